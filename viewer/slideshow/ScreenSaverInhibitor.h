// Keeps the desktop from blanking the screen or locking it while a slide show runs, through
// the freedesktop screen-saver service on the session bus. Without a session bus or that
// service nothing happens: the show runs as before and says nothing.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TScreenSaverInhibitor {
public:
    // How the request reaches the desktop: inhibit answers a cookie (0 when refused or
    // unavailable), uninhibit hands it back. Tests replace them.
    struct TBackend {
        std::function<uint32_t(const QString& application, const QString& reason)> Inhibit;
        std::function<void(uint32_t cookie)> UnInhibit;
    };
    // The session bus's org.freedesktop.ScreenSaver.
    static TBackend SessionBusBackend();

    explicit TScreenSaverInhibitor(TBackend backend = SessionBusBackend());
    ~TScreenSaverInhibitor();
    TScreenSaverInhibitor(const TScreenSaverInhibitor&) = delete;
    TScreenSaverInhibitor& operator=(const TScreenSaverInhibitor&) = delete;

    // Asks once; a second call while active does nothing. True when the desktop agreed.
    bool Inhibit(const QString& reason);
    // Gives the request back; nothing when none is held.
    void Release();
    bool Active() const { return cookie_ != 0; }

private:
    TBackend backend_;
    uint32_t cookie_ = 0;
};
