// The magnifier: while the left button is held on a picture that fits the view, a lens of fixed
// size centred on the mouse (or, at size 0, the whole view) shows the picture's own pixels
// multiplied by 1 to 3, whatever the view's zoom. The magnified copy is made once per picture;
// each repaint copies only the rectangle under the lens.
#pragma once

#include "imaging/TIEBitmap.h"

#include <QObject>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>

class TVaruzIrView;
class TProgramSettings;

class TMagnifier : public QObject {
    Q_OBJECT
public:
    TMagnifier(TVaruzIrView* view, QObject* parent);
    ~TMagnifier() override;

    // Settings: factor from MagnifierZoom (10..30 in steps of 5, else 20), size in pixels (0 =
    // the whole view; unknown sizes give 500), shape 0 square, 1 rounded, 2 round.
    void ApplySettings(const TProgramSettings& s);
    double MagnifierFactor = 2.0;
    int32_t MagnifierSize = 500;
    int32_t MagnifierShape = 0;
    uint32_t MagnifierBKColor = 0x808080;
    bool MagnifierSmooth = true;
    bool Enabled = true;  // the left button's function is the magnifier

    // The factor used for drawing: reduced for large pictures so the copy stays bounded.
    static double ComputeMagnifierFactor(double factor, int64_t width, int64_t height, double viewZoom);
    double ComputeMagnifierFactor() const;

    // Builds the magnified copy unless it is valid and force is false.
    void PrepareMagnifierBitmap(bool force);
    // A new picture, page or edit: the copy is rebuilt on the next start.
    void Invalidate() { MagnifierValid = false; }

    // True when a left press at pos (client point) may start the magnifier.
    bool CanStart(const QPoint& pos) const;
    void Start(const QPoint& pos);
    // buttonHeld false takes the magnifier down.
    void Move(const QPoint& pos, bool buttonHeld);
    void HideMagnifier();

    bool MagnifierActive = false;
    bool MagnifierValid = false;
    QPoint MagnifierCentre;
    int32_t MagnifierMoveCount = 0;
    QPoint MagnifierSourceOrigin{-1, -1};
    QPoint MagnifierDestOffset;
    TIEBitmap MagnifierBitmap;

    QWidget* PaintPanel() const { return panel_; }
    // Draws the lens as it stands into an image of the panel's size (what the panel paints).
    QImage RenderLens();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlacePanel();
    TIEBitmap* ShownBitmap() const;
    bool CopyHeld(double f) const;

    TVaruzIrView* view_;
    QWidget* panel_ = nullptr;
    QPoint lastPainted_;
};
