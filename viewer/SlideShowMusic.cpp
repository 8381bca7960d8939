/*
 * Plays a list of songs one after another through a single media player, created when the first
 * existing file is played. PlayCurrent starts at index_, and the end of a song leads through
 * SongEnded to the next one, wrapping to the first. A song that cannot be played goes through
 * Failed, which steps on as well until the failures in a row reach the size of the list.
 * ShuffleOrder stands apart and returns a random order of indices.
 */
#include "viewer/SlideShowMusic.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

// Returns each index from 0 to n - 1 once, or nothing when n is zero or less. In one round over
// the pool {0, 1, 2}, the draws r = 1, 1, 0 give the order {1, 2, 0}.
std::vector<int> ShuffleOrder(int n, std::mt19937& rng)
{
    std::vector<int> order;
    if (n <= 0)
        return order;
    std::vector<int> pool(n);
    for (int i = 0; i < n; ++i)
        pool[i] = i;
    // Two rounds of drawing without replacement, each a uniform permutation.
    for (int round = 0; round < 2; ++round) {
        order.clear();
        while (!pool.empty()) {
            // Both bounds are inclusive, hence size() - 1; the loop condition keeps that from
            // wrapping on an empty pool.
            std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
            const size_t r = pick(rng);
            order.push_back(pool[r]);
            pool.erase(pool.begin() + std::ptrdiff_t(r));
        }
        pool = order;
    }
    return order;
}

TSlideShowMusic::TSlideShowMusic(QObject* parent) : QObject(parent)
{
    audioAvailable_ = !QMediaDevices::audioOutputs().isEmpty();
}

TSlideShowMusic::~TSlideShowMusic()
{
    if (player_)
        player_->stop();
}

void TSlideShowMusic::PlayCurrent()
{
    if (songs_.isEmpty() || !audioAvailable_)
        return;
    if (index_ < 0 || index_ >= songs_.size())
        index_ = 0;
    PlayPath(songs_[index_]);
}

void TSlideShowMusic::PlayPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (!player_) {
        player_ = std::make_unique<QMediaPlayer>();
        output_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(output_.get());
        connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia) {
                // A song played to its end breaks the run of failures counted in Failed.
                failuresInRow_ = 0;
                SongEnded();
            } else if (s == QMediaPlayer::InvalidMedia) {
                Failed();
            }
        });
        connect(player_.get(), &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error e, const QString&) {
                    if (e != QMediaPlayer::NoError)
                        Failed();
                });
    }
    player_->stop();
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

void TSlideShowMusic::Failed()
{
    if (!errorReported_) {
        errorReported_ = true;
        if (OnSongError && index_ >= 0 && index_ < songs_.size())
            OnSongError(songs_[index_]);
    }
    // Every song failing in a row: the music stops instead of cycling through errors.
    if (++failuresInRow_ >= songs_.size()) {
        // With three songs, the third failure without a finished song in between ends here.
        Stop();
        return;
    }
    if (songs_.size() > 1)
        SongEnded();
}

void TSlideShowMusic::SongEnded()
{
    if (songs_.isEmpty())
        return;
    // A single song restarts from the source already loaded instead of setting it again.
    if (songs_.size() == 1) {
        if (player_) {
            player_->setPosition(0);
            player_->play();
        }
        return;
    }
    index_ = index_ + 1;
    if (index_ < 0 || index_ >= songs_.size())
        index_ = 0;
    PlayPath(songs_[index_]);
}

void TSlideShowMusic::Pause()
{
    if (player_ && player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
}

void TSlideShowMusic::Resume()
{
    // Acts on a paused player only, so a stopped one stays silent.
    if (player_ && player_->playbackState() == QMediaPlayer::PausedState)
        player_->play();
}

void TSlideShowMusic::Stop()
{
    if (player_)
        player_->stop();
}

bool TSlideShowMusic::Playing() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}
