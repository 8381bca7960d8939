// The picture control in which the viewer plays an animated GIF: it shows the animation's first
// picture at once and each next one when it is due, drawn centred (or stretched keeping its
// proportions). A worker of its own composes the pictures from the animation's source a little
// ahead of their time, so the interface thread only shows them, and only those few are held.
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>

struct TGifAnimation;
struct TGIFComposedFrame;
class TWorkerLane;

class TGifPicture : public QWidget {
    Q_OBJECT
public:
    explicit TGifPicture(QWidget* parent = nullptr);
    // Stops the worker and waits for the picture it composes.
    ~TGifPicture() override;

    // Plays animation from its first picture; nullptr clears the picture.
    void SetAnimation(std::shared_ptr<TGifAnimation> animation);
    void clear() { SetAnimation(nullptr); }
    // The animation starts again at its first frame.
    void Restart();
    bool HasGraphic() const { return animation_ != nullptr; }
    // The size the picture is composed at: its logical screen, or as far as its frames reach on
    // a screen too large to compose whole (empty without a picture).
    QSize NaturalSize() const { return natural_; }

    bool Stretch() const { return stretch_; }
    bool Proportional() const { return proportional_; }
    void SetStretch(bool stretch);
    void SetProportional(bool proportional);

    // The frame shown now (-1 when none is).
    int32_t ActiveFrame() const;
    // Where the picture is drawn in the control: centred, at its own size or stretched.
    QRect DestRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TBatch;
    // Asks the worker for the next pictures while fewer than enough are waiting.
    void RequestPictures(bool restart = false);
    void TakeBatch(TBatch& batch);
    // Shows the pictures that are due and waits for the next.
    void ShowDue();

    std::shared_ptr<TGifAnimation> animation_;
    QSize natural_;
    // The picture on screen (the first one or one taken from waiting_), and those composed
    // ahead, in order, with the bytes they hold.
    const TGIFComposedFrame* shown_ = nullptr;
    std::unique_ptr<TGIFComposedFrame> current_;
    std::deque<TGIFComposedFrame> waiting_;
    int64_t waitingBytes_ = 0;
    bool ended_ = false;  // the source has no picture after those taken
    bool requested_ = false;  // pictures are asked of the worker and not yet taken
    int64_t startMs_ = 0;  // the clock's time at which the round's time 0 falls
    QRect playRect_;       // where the round on show started
    QTimer timer_;
    QElapsedTimer clock_;
    bool stretch_ = false;
    bool proportional_ = false;
    QThreadPool pool_;
    std::unique_ptr<TWorkerLane> lane_;
};
