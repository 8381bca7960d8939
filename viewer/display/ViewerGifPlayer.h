// The animated GIF the frame plays in its GIF picture in place of the still view. Owned by the
// frame, whose view, GIF picture and message label it switches between.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLabel;
struct TGifAnimation;
class TGifPicture;
class TVaruzIrView;

class TViewerGifPlayer {
public:
    // archiveMode: whether the shown picture is an archive member, which is not read again.
    TViewerGifPlayer(TVaruzIrView* view, TGifPicture* picture, QLabel* message, std::function<bool()> archiveMode)
        : view_(view), picture_(picture), message_(message), archiveMode_(std::move(archiveMode))
    {
    }

    // The file playing; empty when none is (an archive member plays without a file).
    const QString& PlayingGif() const { return path_; }
    // Plays the animation the document's worker opened from the file at path; true when it
    // plays. Without one (the file could not be read) the GIF picture stays as it was.
    bool LoadAnimatedGif(const QString& path, std::shared_ptr<TGifAnimation> animation);
    // The same for an archive member's animation.
    bool LoadAnimatedGifFromStream(std::shared_ptr<TGifAnimation> animation);
    // Starts the shown file's animation again at its first frame (the picture was resized); the
    // frames read once are not read again, only their pixels decoded again where they were let
    // go.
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
