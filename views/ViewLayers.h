// The layers of the image view: layer 0 is the image itself, further layers are drawn over it
// at their own place and opacity. The view's current bitmap is always the current layer's, so
// pixel changes made through the view land in the layer they were made on.
#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QImage;
class QPainter;
class TIEBitmap;
class TVaruzIrView;

class TIELayer {
public:
    // With useGiven the layer takes bitmap itself; otherwise it creates its own bitmap of the
    // same size, format and storage (contents not copied). Either way it owns its bitmap.
    TIELayer(TVaruzIrView* view, bool useGiven, TIEBitmap* bitmap);
    ~TIELayer();
    TIELayer(const TIELayer&) = delete;
    TIELayer& operator=(const TIELayer&) = delete;

    TVaruzIrView* Owner = nullptr;
    TIEBitmap* Bitmap = nullptr;
    bool OwnsBitmap = true;
    bool Visible = true;
    bool ShowsFrame = true;
    int32_t Transparency = 255;  // opacity 0..255
    int32_t PosX = 0, PosY = 0;  // bitmap pixels of the view
    int32_t DisplayWidth = 0, DisplayHeight = 0;  // 0: the bitmap's own size
    QRect ClientRect;  // where the layer was drawn last
    bool Locked = false;
};

// (Sender, layer, event): 0 became current, 1 a mouse move ended, 2 a mouse resize ended,
// 3 moved during a drag, 4 resized during a drag.
using TIELayerNotifyEvent = std::function<void(TVaruzIrView* Sender, int32_t Layer, int32_t Event)>;

class TIEViewLayers {
public:
    explicit TIEViewLayers(TVaruzIrView& view);
    ~TIEViewLayers();

    int32_t Count() const { return int32_t(fLayers.size()); }
    TIELayer* Layer(int32_t index) const;
    TIELayer* Current() const { return Layer(fCurrent); }
    int32_t CurrentIndex() const { return fCurrent; }
    void SetCurrent(int32_t index);
    int32_t Add();
    void Remove(int32_t index);
    bool LayersSync() const { return fSync; }
    void SetLayersSync(bool value);
    // Stores the view's bitmap into the current layer and sets the image extent; with
    // synchronisation, brings every layer to the largest size.
    void Sync();
    // The top-most layer whose client rectangle holds (x, y), -1 for none.
    int32_t LayerAt(int32_t x, int32_t y) const;
    // Draws the layers above layer 0 into a client-size back buffer, limited to clip.
    void Render(QImage& target, const QRect& clip);
    // The frame and grips of the current layer while a layer mode is on.
    void DrawFrame(QPainter& p);
    // Grip 1..8 of the current layer under client point (x, y), 0 for none.
    int32_t GripAt(int32_t x, int32_t y) const;

    // Mouse steps of the layer modes.
    bool MouseDown(int32_t x, int32_t y);
    void MouseMove(int32_t x, int32_t y, bool alt);
    void MouseUp();
    void Hover(int32_t x, int32_t y);

    TIELayerNotifyEvent OnLayerNotify;

private:
    TVaruzIrView& fView;
    std::vector<std::unique_ptr<TIELayer>> fLayers;
    int32_t fCurrent = 0;
    bool fSync = true;
    QRect fPressRect;
    QPoint fLastBitmap;
    int32_t fPressOriginX = 0, fPressOriginY = 0;
};
