// The animated GIF the frame plays in place of the still view.
#include "viewer/display/ViewerGifPlayer.h"

#include "codecs/AnimatedGifImage.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/display/GifPicture.h"
#include "views/ImageView.h"

#include <QFile>
#include <QLabel>

#include <filesystem>

void TViewerGifPlayer::LoadAnimatedGif(const QString& path)
{
    GuardHandler(lcViewer(), "LoadAnimatedGif", [&] {
        TGIFImage image;
        image.LoadFromFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
        image.SetAnimationOptions(223);
        ClearGif();
        picture_->SetGraphic(&image);
        // Frames too large to compose are not played: the still view shows the first.
        if (picture_->NaturalSize().isEmpty()) {
            ClearGif();
            return;
        }
        path_ = path;
    });
}

void TViewerGifPlayer::ReplayGif()
{
    if (!picture_->isHidden() && !archiveMode_() && !path_.isEmpty() && WideFileExistsNoDir(path_))
        LoadAnimatedGif(path_);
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
        if (!picture_->isHidden() || picture_->HasGraphic()) {
            ClearGif();
            picture_->hide();
        }
        if (view_->isHidden()) {
            view_->show();
            view_->raise();
        }
    }
    message_->raise();
}
