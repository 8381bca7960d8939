// The slide show's background music: the songs play one after another and start over; a single
// song repeats. Without an audio output the music stays silent and nothing is reported; a file
// that cannot be played is reported once per show and the next song is tried.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <random>
#include <vector>

class TMusicPlayer;

class TSlideShowMusic : public QObject {
    Q_OBJECT
public:
    explicit TSlideShowMusic(QObject* parent = nullptr);
    ~TSlideShowMusic() override;

    // Called once with the path of the first song that fails to play.
    std::function<void(const QString& path)> OnSongError;

    void SetSongs(const QStringList& songs) { songs_ = songs; index_ = 0; }
    const QStringList& Songs() const { return songs_; }
    int SongIndex() const { return index_; }
    // Starts the current song from its beginning; nothing when the list is empty or there is
    // no audio output.
    void PlayCurrent();
    void Pause();
    void Resume();
    void Stop();
    bool Playing() const;
    // Opens the music module on the first call; false also when the module is missing.
    bool HasAudioOutput();
    // Called when a song has reached its end: the next one, or the same one again.
    void SongEnded();

private:
    void PlayPath(const QString& path);
    void Failed();

    QStringList songs_;
    int index_ = 0;
    bool audioChecked_ = false;
    bool audioAvailable_ = false;
    bool errorReported_ = false;
    int failuresInRow_ = 0;
    std::unique_ptr<TMusicPlayer> player_;
};

// Whether music can be heard: the music module is there and the system has an audio output.
bool SlideShowAudioOutputAvailable();

// Random permutation of 0 .. n-1 drawn from rng (empty for n <= 0).
std::vector<int> ShuffleOrder(int n, std::mt19937& rng);
