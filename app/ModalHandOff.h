// A path handed over by a second start while a modal window is up waits for that window:
// opened at once, it would run the viewer beneath the modal window's own caller. Only the last
// path is kept (the one the user handed over last); it goes to the deliverer once no modal
// window is left, the window's nested loop has returned to the level the program's window runs
// at (full screen's own loop while it is on) and the owner is not busy.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class TModalHandOffKeeper : public QObject {
    Q_OBJECT
public:
    using TDeliver = std::function<void(const QString& path)>;
    using TBusy = std::function<bool()>;

    // atWindowLevel: no loop runs deeper than the one the window runs in, nor a modal window.
    TModalHandOffKeeper(TDeliver deliver, TBusy busy, std::function<bool()> atWindowLevel, QObject* parent = nullptr);

    // Keeps path (replacing one kept before) when a modal window is up; false otherwise.
    bool KeepWhileModal(const QString& path);
    // The owner's busy state has ended: a kept path may go now.
    void Resume();
    bool HasKept() const { return kept_.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QWidget* modal);
    void WatchedClosed();
    void Schedule();
    void TryDeliver();

    TDeliver deliver_;
    TBusy busy_;
    std::function<bool()> atWindowLevel_;
    std::optional<QString> kept_;
    QPointer<QWidget> watched_;
};
