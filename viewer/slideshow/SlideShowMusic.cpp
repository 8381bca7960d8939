/*
 * Plays the slide show's songs through a player that a separately loaded module supplies, and
 * builds shuffled index orders. The player is created by the first audio check, which PlayCurrent
 * makes before it plays; until then pausing, resuming and stopping do nothing. When a song ends or
 * fails, the player's callbacks lead to SongEnded, which moves index_ on through songs_ and wraps
 * at the end.
 */
#include "viewer/slideshow/SlideShowMusic.h"

#include "platform/core/LazyLibrary.h"
#include "platform/qt/MusicPlayer.h"
#include "viewer/ViewerLog.h"

#include <QFileInfo>

namespace {

// The multimedia libraries come with the module, the first time the music is asked for.
TMusicPlayer* NewMusicPlayer()
{
    // The static initializer runs once, so a failed load is kept as null and not tried again while
    // the program runs.
    static const TCreateMusicPlayer create = []() -> TCreateMusicPlayer {
        static const std::string path = (IEProgramFolder() / kMusicModuleFile).string();
        // Static as well, because the returned entry points into this library and is used after
        // the lambda ends.
        static TLazyLibrary module("slide show music", {path.c_str()});
        TCreateMusicPlayer entry = nullptr;
        if (!module.Open() || !module.Resolve(entry, kCreateMusicPlayerEntry)) {
            qCWarning(lcViewer) << "no music: the module" << QString::fromStdString(path) << "cannot be used";
            return nullptr;
        }
        return entry;
    }();
    return create != nullptr ? create() : nullptr;
}

}  // namespace

bool SlideShowAudioOutputAvailable()
{
    const std::unique_ptr<TMusicPlayer> player(NewMusicPlayer());
    return player && player->HasAudioOutput();
}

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
            // Both bounds are inclusive, hence the minus one; the loop condition keeps an empty
            // pool from wrapping it around.
            std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
            const size_t r = pick(rng);
            order.push_back(pool[r]);
            pool.erase(pool.begin() + std::ptrdiff_t(r));
        }
        // Refills the emptied pool for the next round: with n = 3, picks 1, 0, 0 give 1, 0, 2, and
        // round two draws from that.
        pool = order;
    }
    return order;
}

TSlideShowMusic::TSlideShowMusic(QObject* parent) : QObject(parent) {}

TSlideShowMusic::~TSlideShowMusic()
{
    if (player_)
        player_->Stop();
}

bool TSlideShowMusic::HasAudioOutput()
{
    if (!audioChecked_) {
        // Set before the attempt, so a negative answer is cached too.
        audioChecked_ = true;
        player_.reset(NewMusicPlayer());
        audioAvailable_ = player_ && player_->HasAudioOutput();
        if (player_) {
            player_->OnEnded = [this] {
                // Only a song that ends clears the count; Failed calls SongEnded directly, so
                // consecutive failures add up.
                failuresInRow_ = 0;
                SongEnded();
            };
            player_->OnFailed = [this] { Failed(); };
        }
    }
    return audioAvailable_;
}

void TSlideShowMusic::PlayCurrent()
{
    if (songs_.isEmpty() || !HasAudioOutput())
        return;
    if (index_ < 0 || index_ >= songs_.size())
        index_ = 0;
    PlayPath(songs_[index_]);
}

void TSlideShowMusic::PlayPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile() || !player_)
        return;
    player_->Play(path);
}

void TSlideShowMusic::Failed()
{
    // Reported once per object, however many songs fail later.
    if (!errorReported_) {
        errorReported_ = true;
        if (OnSongError && index_ >= 0 && index_ < songs_.size())
            OnSongError(songs_[index_]);
    }
    // Every song failing in a row: the music stops instead of cycling through errors.
    if (++failuresInRow_ >= songs_.size()) {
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
    if (songs_.size() == 1) {
        if (player_)
            player_->Replay();
        return;
    }
    index_ = index_ + 1;
    // With three songs, index 2 becomes 3 and wraps to 0.
    if (index_ < 0 || index_ >= songs_.size())
        index_ = 0;
    PlayPath(songs_[index_]);
}

void TSlideShowMusic::Pause()
{
    if (player_)
        player_->Pause();
}

void TSlideShowMusic::Resume()
{
    if (player_)
        player_->Resume();
}

void TSlideShowMusic::Stop()
{
    if (player_)
        player_->Stop();
}

bool TSlideShowMusic::Playing() const
{
    return player_ && player_->Playing();
}
