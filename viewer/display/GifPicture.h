// The picture control in which the viewer plays an animated GIF: it holds the image it is given,
// draws it centred (or stretched keeping its proportions), and steps the image's painter on a
// timer of the user-interface thread.
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>

class TGIFImage;
class TGIFPainter;
struct TGIFCanvas;

class TGifPicture : public QWidget {
    Q_OBJECT
public:
    explicit TGifPicture(QWidget* parent = nullptr);
    ~TGifPicture() override;

    // Plays image, which nothing else changes any more (a copy of a picture of thousands of
    // frames would cost as much as its read); nullptr clears the picture.
    void SetGraphic(std::shared_ptr<TGIFImage> image);
    void clear() { SetGraphic(nullptr); }
    // The animation starts again at its first frame.
    void Restart();
    bool HasGraphic() const { return image_ != nullptr; }
    // The size the picture is composed at: its logical screen, or as far as its frames reach on
    // a screen too large to compose whole (empty without a picture, or when even that is too
    // large to play).
    QSize NaturalSize() const { return natural_; }

    bool Stretch() const { return stretch_; }
    bool Proportional() const { return proportional_; }
    void SetStretch(bool stretch);
    void SetProportional(bool proportional);

    // The frame the painter shows now (-1 when none plays).
    int32_t ActiveFrame() const;
    // Where the picture is drawn in the control: centred, at its own size or stretched.
    QRect DestRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void StartPainter(const QRect& rect);
    void StopPainter();
    void StepPainter();

    std::shared_ptr<TGIFImage> image_;
    std::unique_ptr<TGIFPainter> painter_;
    std::unique_ptr<TGIFCanvas> still_;
    QSize natural_;
    QRect painterRect_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool stretch_ = false;
    bool proportional_ = false;
};
