// The animated GIF the frame plays in place of the still view.
#include "viewer/display/ViewerGifPlayer.h"

#include "shell/FileHelpers.h"
#include "viewer/display/GifPicture.h"
#include "views/ImageView.h"

#include <QLabel>

bool TViewerGifPlayer::LoadAnimatedGif(const QString& path, std::shared_ptr<TGifAnimation> animation)
{
    if (!LoadAnimatedGifFromStream(std::move(animation)))
        return false;
    // Set only after the call above, whose ClearGif empties path_; set earlier, the path would be
    // lost and ReplayGif would do nothing.
    path_ = path;
    return true;
}

bool TViewerGifPlayer::LoadAnimatedGifFromStream(std::shared_ptr<TGifAnimation> animation)
{
    // Checked before ClearGif, so a null animation leaves the one already playing, and its path,
    // untouched.
    if (!animation)
        return false;
    ClearGif();
    picture_->SetAnimation(std::move(animation));
    return true;
}

void TViewerGifPlayer::ReplayGif()
{
    if (!picture_->isHidden() && !archiveMode_() && !path_.isEmpty() && WideFileExistsNoDir(path_))
        picture_->Restart();
}

void TViewerGifPlayer::ClearGif()
{
    path_.clear();
    picture_->clear();
}

void TViewerGifPlayer::ShowGifPicture(bool gif)
{
    if (gif) {
        view_->hide();
        picture_->show();
        picture_->raise();
    } else {
        // A hidden picture that still holds an animation is cleared too, which also empties path_.
        if (!picture_->isHidden() || picture_->HasGraphic()) {
            ClearGif();
            picture_->hide();
        }
        if (view_->isHidden()) {
            view_->show();
            view_->raise();
        }
    }
    // The raise calls above put a sibling on top, so the message label is raised last.
    message_->raise();
}
