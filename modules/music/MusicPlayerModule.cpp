// The slide show's music player over Qt Multimedia, built as a module of its own.
#include "platform/qt/MusicPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

#include <memory>

namespace {

// Wraps one QMediaPlayer that the first Play creates and later calls reuse. Until then Replay,
// Pause, Resume and Stop do nothing and Playing is false.
class TMultimediaPlayer : public TMusicPlayer {
public:
    bool HasAudioOutput() const override { return !QMediaDevices::audioOutputs().isEmpty(); }

    void Play(const QString& path) override
    {
        // Built on first use, so that creating this object opens no audio output. The signals are
        // connected once here, not per file, or each new file would add another call of the
        // callbacks.
        if (!player_) {
            player_ = std::make_unique<QMediaPlayer>();
            output_ = std::make_unique<QAudioOutput>();
            player_->setAudioOutput(output_.get());
            QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                             [this](QMediaPlayer::MediaStatus s) {
                                 // OnEnded and OnFailed are looked up when the signal arrives, so
                                 // they may be set or replaced after the player exists; an empty
                                 // one is skipped.
                                 if (s == QMediaPlayer::EndOfMedia && OnEnded)
                                     OnEnded();
                                 else if (s == QMediaPlayer::InvalidMedia && OnFailed)
                                     OnFailed();
                             });
            QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                             [this](QMediaPlayer::Error e, const QString&) {
                                 if (e != QMediaPlayer::NoError && OnFailed)
                                     OnFailed();
                             });
        }
        // The previous file is stopped before the source changes, so Play may be called in the
        // middle of a piece.
        player_->stop();
        player_->setSource(QUrl::fromLocalFile(path));
        player_->play();
    }

    void Replay() override
    {
        // Starts the loaded file again from the beginning without setting the source anew.
        if (player_) {
            player_->setPosition(0);
            player_->play();
        }
    }

    void Pause() override
    {
        if (player_ && player_->playbackState() == QMediaPlayer::PlayingState)
            player_->pause();
    }

    void Resume() override
    {
        // Only a paused player goes on; one that was stopped or has reached its end stays silent.
        if (player_ && player_->playbackState() == QMediaPlayer::PausedState)
            player_->play();
    }

    void Stop() override
    {
        if (player_)
            player_->stop();
    }

    bool Playing() const override { return player_ && player_->playbackState() == QMediaPlayer::PlayingState; }

    ~TMultimediaPlayer() override
    {
        if (player_)
            player_->stop();
    }

private:
    // The output outlives the player that plays into it.
    std::unique_ptr<QAudioOutput> output_;
    // Members are destroyed in reverse order, so player_ has to stay declared after output_.
    std::unique_ptr<QMediaPlayer> player_;
};

}  // namespace

// The object comes from new and belongs to the caller.
extern "C" __attribute__((visibility("default"))) TMusicPlayer* PlinderCreateMusicPlayer()
{
    return new TMultimediaPlayer;
}
