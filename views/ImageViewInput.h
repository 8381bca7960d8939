// Types of the image view's mouse, wheel and keyboard handling: the mouse modes, the modifier
// state passed to the input events, the screen cursor ids and the events themselves.
#pragma once

#include <QChar>
#include <QPoint>
#include <Qt>

#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "imaging/IEResample.h"

class QCursor;
class TVaruzIrView;

enum TIEMouseInteractItems : uint32_t {
    miZoom,
    miScroll,
    miSelect,
    miSelectPolygon,
    miSelectCircle,
    miSelectZoom,
    miSelectMagicWand,
    miSelectLasso,
    miMoveLayers,
    miResizeLayers,
};

// A set of mouse modes.
class TIEMouseInteract {
public:
    constexpr TIEMouseInteract() = default;
    constexpr TIEMouseInteract(std::initializer_list<TIEMouseInteractItems> items)
    {
        for (TIEMouseInteractItems i : items)
            bits_ |= Bit(i);
    }
    constexpr bool Has(TIEMouseInteractItems i) const { return (bits_ & Bit(i)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TIEMouseInteract& operator+=(TIEMouseInteractItems i)
    {
        bits_ |= Bit(i);
        return *this;
    }
    constexpr TIEMouseInteract& operator-=(TIEMouseInteractItems i)
    {
        bits_ &= ~Bit(i);
        return *this;
    }
    // Items held by both sets.
    constexpr TIEMouseInteract operator*(TIEMouseInteract other) const
    {
        TIEMouseInteract r;
        r.bits_ = bits_ & other.bits_;
        return r;
    }
    constexpr bool operator==(const TIEMouseInteract&) const = default;

private:
    static constexpr uint32_t Bit(TIEMouseInteractItems i) { return uint32_t(1) << uint32_t(i); }
    uint32_t bits_ = 0;
};

// Modifier keys and mouse buttons held at an input event. Keys holds Shift, Control and Alt
// only, so a set can be compared whole (Control alone is not Control + Shift).
struct TIEShiftState {
    Qt::KeyboardModifiers Keys;
    Qt::MouseButtons Buttons;
    bool Double = false;  // the press of a double click
    bool operator==(const TIEShiftState&) const = default;
};

// Screen cursor ids. Standard shapes have ids of 0 and below; the view's own cursors take
// 1777 + n, and the program registers its hands and cross (1225, 1780, 1782) beside them.
using TCursor = int32_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;
constexpr TCursor crMyOpenHand = 1225;
constexpr TCursor crMyCross = 1780;
constexpr TCursor crMyCloseHand = 1782;

// Registers (or replaces) the cursor shown for id. Needs the application object.
void IERegisterCursor(TCursor id, const QCursor& cursor);
bool IECursorRegistered(TCursor id);
// The cursor for id: a registered one, the standard shape of a standard id, else the arrow.
QCursor IECursor(TCursor id);
// Registers the view's cursors 1778 to 1810, and stand-ins for the program's hands and cross
// where the program has not registered its own. Runs once; later calls do nothing.
void IERegisterViewCursors();

// Client coordinates in the events are the view's device pixels, like all its geometry.
using TIEMouseEvent =
    std::function<void(TVaruzIrView* Sender, Qt::MouseButton Button, TIEShiftState Shift, int32_t X, int32_t Y)>;
using TIEMouseMoveEvent = std::function<void(TVaruzIrView* Sender, TIEShiftState Shift, int32_t X, int32_t Y)>;
using TIETobrelMouseUpEvent = std::function<void(Qt::MouseButton Button, TIEShiftState Shift, int32_t X, int32_t Y)>;
using TIETobrelRightClickEvent = std::function<void(TIEShiftState Shift, int32_t X, int32_t Y)>;
// WheelDelta in eighths of a degree (120 a notch); MousePos in client coordinates.
using TIEMouseWheelEvent =
    std::function<void(TVaruzIrView* Sender, TIEShiftState Shift, int32_t WheelDelta, QPoint MousePos, bool& Handled)>;
using TIEMouseWheelUpDownEvent =
    std::function<void(TVaruzIrView* Sender, TIEShiftState Shift, QPoint MousePos, bool& Handled)>;
// Key is a Qt::Key value; a handler that sets it to 0 consumes the key.
using TIEKeyEvent = std::function<void(TVaruzIrView* Sender, int32_t& Key, TIEShiftState Shift)>;
using TIEKeyPressEvent = std::function<void(TVaruzIrView* Sender, QChar& Key)>;
using TIESpecialKeyEvent = std::function<void(TVaruzIrView* Sender, int32_t CharCode, bool& Handled)>;
using TIEZoomEvent = std::function<void(TVaruzIrView* Sender, double& NewZoom)>;
using TIEMouseInResizingGripEvent = std::function<void(TVaruzIrView* Sender, int32_t Grip)>;

// Mouse state of one view between press, moves and release.
struct TIEMouseState {
    QPoint Press;         // clamped to the image area
    QPoint RawPress;
    QPoint ScrollAnchor;  // scroll origin at the press
    QPoint PressBitmap{-1, -1};
    QPoint Last, LastClamped, LastRaw;
    int32_t PolygonPointsAtPress = 0;
    TResampleFilter SavedZoomFilter = rfNone;
    bool Captured = false;  // a left press on the view, until its release
    // Operations of the left button.
    bool DrawingRectangle = false, DrawingPolygon = false, DrawingLasso = false, DrawingCircle = false;
    int32_t Grip = 0;             // grip being dragged, 1..8
    int32_t MovingSelection = -1;
    int32_t MovingLayer = -1;
    int32_t ResizingLayer = 0;
    // Right-button drag.
    bool RightPress = false;
    bool RightDragPossible = false;
    QPoint RightPressScreen{INT_MAX, INT_MAX};
    QPoint RightPressOrigin;
    TCursor SavedCursor = crDefault;
    bool CursorSwitched = false;
    bool AutoScrolling = false;
    int32_t WheelRemainder = 0;  // part of a notch from fine-grained wheels
};
