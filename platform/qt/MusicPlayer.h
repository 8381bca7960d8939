// The player behind the slide show's music. It lives in a module of the program folder
// (plinder-music.so, over Qt Multimedia), opened the first time music is asked for, so that
// the program starts without the multimedia libraries.
#pragma once

#include <QString>

#include <functional>

class TMusicPlayer {
public:
    virtual ~TMusicPlayer() = default;
    // Whether the system has an audio output at all.
    virtual bool HasAudioOutput() const = 0;
    // Plays path from its beginning; OnEnded comes at its end, OnFailed when it cannot be played.
    virtual void Play(const QString& path) = 0;
    // The current song again from its beginning.
    virtual void Replay() = 0;
    virtual void Pause() = 0;   // only while playing
    virtual void Resume() = 0;  // only while paused
    virtual void Stop() = 0;
    virtual bool Playing() const = 0;

    std::function<void()> OnEnded;
    std::function<void()> OnFailed;
};

// The module's entry point: a new player, owned by the caller.
using TCreateMusicPlayer = TMusicPlayer* (*)();
inline constexpr const char* kMusicModuleFile = "plinder-music.so";
inline constexpr const char* kCreateMusicPlayerEntry = "PlinderCreateMusicPlayer";
