// The animated GIF the frame plays in its GIF picture in place of the still view. Owned by the
// frame, whose view, GIF picture and message label it switches between.
#pragma once

#include <QString>

#include <functional>

class QLabel;
class TGifPicture;
class TVaruzIrView;

class TViewerGifPlayer {
public:
    // archiveMode: whether the shown picture is an archive member, which is not read again.
    TViewerGifPlayer(TVaruzIrView* view, TGifPicture* picture, QLabel* message, std::function<bool()> archiveMode)
        : view_(view), picture_(picture), message_(message), archiveMode_(std::move(archiveMode))
    {
    }

    // The file playing; empty when none is.
    const QString& PlayingGif() const { return path_; }
    // Plays the GIF file; a file that cannot be read leaves the GIF picture as it was, one whose
    // frames are too large to compose leaves it empty (PlayingGif stays empty either way).
    void LoadAnimatedGif(const QString& path);
    // Starts the shown GIF again from its file (the file was rewritten).
    void ReplayGif();
    void ClearGif();
    // The still view or the GIF picture shows the image; the other is hidden.
    void ShowGifPicture(bool gif);

private:
    TVaruzIrView* view_;
    TGifPicture* picture_;
    QLabel* message_;
    std::function<bool()> archiveMode_;
    QString path_;
};
