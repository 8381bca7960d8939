/*
 * Gives classic window, drawing, DPI, scroll-bar and clipboard helper calls their Qt form. The
 * functions work directly on the widget, painter or image they are handed, and most do nothing
 * when it is null. Placement and scaling also read program-wide settings such as IEDialogMonitor,
 * IEScreenPPI and IEDPIScaleLevel. The scroll functions translate between a full range with a
 * visible page and Qt's range, whose maximum is the last reachable position; the shadow functions
 * share the line and gradient helpers defined before them.
 */
#include "platform/qt/IEHelpersQt.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "imaging/CoreServices.h"  // IECenterWindowHook, IEDialogMonitor, DPI settings
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"

QWidget* IEGetOwnerWindowHandle(QObject* component)
{
    // The search starts at the parent, so a component that is itself a widget does not find
    // itself. The nearest widget wins, whether or not it is a top-level window.
    for (QObject* owner = component ? component->parent() : nullptr; owner; owner = owner->parent())
        if (owner->isWidgetType())
            return static_cast<QWidget*>(owner);
    return nullptr;
}

namespace {

// The program's main window: the top-level main window other than the one being placed.
QWidget* MainForm(const QWidget* except)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && qobject_cast<QMainWindow*>(w))
            return w;
    return nullptr;
}

QColor ResolvedQColor(TColor colour)
{
    TRGBTriple rgb;
    IEColorToRGB(colour, rgb);
    return QColor(rgb.r, rgb.g, rgb.b);
}

void SetPixel(QPainter* canvas, int32_t x, int32_t y, const QColor& colour)
{
    canvas->fillRect(QRect(x, y, 1, 1), colour);
}

// An axis-aligned line from (x0, y0) towards (x1, y1), the end point itself left out, as a
// line of the original drawing model is.
void DrawSpan(QPainter* canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const QColor& colour)
{
    // With the end point left out, a line of no length has no pixels.
    if (x0 == x1 && y0 == y1)
        return;
    int64_t left = x0, top = y0, right = x1, bottom = y1;
    if (y0 == y1) {
        // QRect built from two points includes both corners, so the excluded end is moved one
        // pixel inwards: 10 to 14 fills 10..13, and 14 to 10 fills 11..14.
        if (x1 > x0) right = x1 - 1; else { left = x1 + 1; right = x0; }
    } else {
        if (y1 > y0) bottom = y1 - 1; else { top = y1 + 1; bottom = y0; }
    }
    canvas->fillRect(QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom))), colour);
}

// Darkening factor of line k of a soft shadow n lines thick (k = 0 next to the image).
double SoftShadowFactor(int64_t k, int64_t n)
{
    // The result rises with k, so the shadow is darkest beside the image: for n = 10 it is about
    // 0.20 at k = 0 and 0.89 at k = 9. n must be above zero, which both callers check first.
    const double t = 3.0 * double(n - k) / double(n);
    return std::exp(-0.1 - t * t / 6.0);
}

QColor Scaled(TColor colour, double m)
{
    TRGBTriple rgb;
    IEColorToRGB(colour, rgb);
    return QColor(int(rgb.r * m), int(rgb.g * m), int(rgb.b * m));
}

// Gray gradient of a strip n pixels thick and length + 1 pixels long; plot(i, j) receives the
// position across (i) and along (j) the strip.
template <typename Plot>
void GrayGradient(int64_t n, int64_t length, Plot plot)
{
    if (n <= 0 || length <= 0)
        return;
    const double e = std::exp(1.0);
    for (int64_t j = 0; j <= length; ++j) {
        // The level along the strip falls from about 255 at j = 0 to 12 at j = length.
        const int rowLevel = std::min(255, int(std::exp(double(length - 3 * j) / double(length)) / e * 255));
        const int64_t start = std::max<int64_t>(0, j - (length - n + 1));
        for (int64_t i = start; i < n; ++i) {
            // The brighter of the two levels wins. The level across starts at 93 for i = 0, so no
            // pixel is darker than that.
            const int value = std::max(rowLevel, int(std::exp(double(i) / double(n)) / e * 255));
            plot(i, j, QColor(value, value, value));
        }
    }
}

}  // namespace

bool IECenterWindowOnMonitor(QWidget* window)
{
    // An installed hook takes over completely, before the window is even checked for null.
    if (IECenterWindowHook)
        return IECenterWindowHook(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!window || screens.isEmpty())
        return false;
    int32_t index = IEDialogMonitor;
    // An index that names no screen means the screen of the main window, or the first one when
    // there is no other main window. indexOf() may answer -1, which the clamp turns into 0.
    if (index < 0 || index >= screens.size()) {
        index = 0;
        if (const QWidget* main = MainForm(window))
            index = std::clamp<int32_t>(int32_t(screens.indexOf(main->screen())), 0, int32_t(screens.size() - 1));
    }
    // Screens share one coordinate space, so the monitor's own corner is added: an 800 wide window
    // on a 1920 wide monitor starting at x = 1920 goes to 1920 + 560 = 2480.
    const QRect monitor = screens[index]->geometry();
    const QSize size = window->frameGeometry().size();
    // Halves truncate toward zero, so a window larger than the monitor is offset the same way.
    window->move(monitor.left() + (monitor.width() - size.width()) / 2,
                 monitor.top() + (monitor.height() - size.height()) / 2);
    return true;
}

void IEPlotPixel(QPainter* canvas, int32_t x, int32_t y, TColor colour)
{
    if (!canvas)
        return;
    // The pen stays set on the painter after the call, so later lines drawn with it take this
    // colour.
    canvas->setPen(QPen(ResolvedQColor(colour), 1));
    SetPixel(canvas, x, y, canvas->pen().color());
}

TFontStyles IELogFontToFontStyles(const TLogFontA* font)
{
    if (!font)
        return 0;
    TFontStyles styles = 0;
    // Bold starts at 700, so a semi-bold weight of 600 sets no style.
    if (font->lfWeight >= 700) styles |= fsBold;
    if (font->lfItalic) styles |= fsItalic;
    if (font->lfUnderline) styles |= fsUnderline;
    if (font->lfStrikeOut) styles |= fsStrikeOut;
    return styles;
}

void IEDrawRightShadow(QPainter* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shadowType, TColor colour)
{
    // The width of the rectangle is the thickness of the shadow. 64-bit arithmetic keeps extreme
    // coordinates from overflowing before the test.
    const int64_t w = int64_t(x2) - x1 + 1;
    if (!canvas || w <= 0)
        return;
    // The soft and gradient kinds change the composition mode, which restore() puts back. A
    // shadowType other than 1, 2 or 3 draws nothing.
    canvas->save();
    if (shadowType == 1) {
        // The rectangle (x1, y1 + w)-(x2, y2 + 1) with its right and bottom edges left out.
        if (x2 > x1 && int64_t(y2) + 1 > int64_t(y1) + w)
            canvas->fillRect(QRect(QPoint(x1, int(y1 + w)), QPoint(x2 - 1, y2)), canvas->brush());
    } else if (shadowType == 2) {
        // Source mode overwrites what is there instead of blending with it.
        canvas->setCompositionMode(QPainter::CompositionMode_Source);
        // Each line ends one pixel lower than the one before, which slants the shadow's end: with
        // y2 = 100 and w = 5, the last pixel is at 97 for k = 0 and at 101 for k = 4.
        for (int64_t k = 0; k < w; ++k)
            DrawSpan(canvas, x1 + k, y1 + w, x1 + k, y2 + k - w + 3, Scaled(colour, SoftShadowFactor(k, w)));
    } else if (shadowType == 3) {
        canvas->setCompositionMode(QPainter::CompositionMode_Source);
        GrayGradient(w, int64_t(y2) - y1, [&](int64_t i, int64_t j, const QColor& c) { SetPixel(canvas, int(x1 + i), int(y1 + j), c); });
    }
    canvas->restore();
}

void IEDrawBottomShadow(QPainter* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shadowType, TColor colour)
{
    // The same scheme as the right shadow with the axes exchanged: the height is now the
    // thickness, and the lines run horizontally.
    const int64_t h = int64_t(y2) - y1 + 1;
    if (!canvas || h <= 0)
        return;
    canvas->save();
    if (shadowType == 1) {
        // The rectangle (x1 + h, y1)-(x2 + 1, y2) with its right and bottom edges left out.
        if (y2 > y1 && int64_t(x2) + 1 > int64_t(x1) + h)
            canvas->fillRect(QRect(QPoint(int(x1 + h), y1), QPoint(x2, y2 - 1)), canvas->brush());
    } else if (shadowType == 2) {
        canvas->setCompositionMode(QPainter::CompositionMode_Source);
        for (int64_t k = 0; k < h; ++k)
            DrawSpan(canvas, x1 + h, y1 + k, x2 + k - h + 3, y1 + k, Scaled(colour, SoftShadowFactor(k, h)));
    } else if (shadowType == 3) {
        canvas->setCompositionMode(QPainter::CompositionMode_Source);
        // Here i, the position across the strip, goes to y and j to x.
        GrayGradient(h, int64_t(x2) - x1, [&](int64_t i, int64_t j, const QColor& c) { SetPixel(canvas, int(x1 + j), int(y1 + i), c); });
    }
    canvas->restore();
}

// ---- Screen resolution ----

double IEScaleFloatToScreenDPI(double value)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 96 dots per inch is the unscaled size, so at 144 a value of 10 becomes 15. Without a screen
    // the value is unchanged.
    return screen ? value * screen->logicalDotsPerInch() / 96 : value;
}

namespace {

// Integer a * b / c rounded half away from zero.
int ScaleInt(int a, int b, int c)
{
    const int64_t p = int64_t(a) * b;
    // Division truncates toward zero, so half of c is added away from zero first: 5 at 150 percent
    // is (750 + 50) / 100 = 8, and -5 gives -8. c must be positive.
    return int((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

QRect ScaledRect(const QRect& r, int percent)
{
    return QRect(ScaleInt(r.x(), percent, 100), ScaleInt(r.y(), percent, 100), ScaleInt(r.width(), percent, 100),
                 ScaleInt(r.height(), percent, 100));
}

void ScaleChildren(QWidget* parent, int percent)
{
    for (QObject* o : parent->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        // Dialogs and other windows owned by the form are children too, but they have their own
        // place on the screen.
        if (!child || child->isWindow())
            continue;
        // Children placed by a layout follow it; only fixed geometry is scaled here.
        if (!parent->layout())
            child->setGeometry(ScaledRect(child->geometry(), percent));
        // The recursion also enters widgets placed by a layout, as their own children may have
        // fixed geometry. Geometry is relative to the parent, so one scaling per widget is enough.
        ScaleChildren(child, percent);
    }
}

}  // namespace

void IEScaleFormToDPI(QWidget* form)
{
    // A form with a layout is left to that layout. Nothing records that a form was scaled, so a
    // second call would enlarge it again.
    if (!form || !IEScaleFormsSwitch || form->layout() || IEScreenPPI <= 96)
        return;
    // 120 pixels per inch gives 125 percent, 144 gives 150.
    const int percent = int(std::lround(IEScreenPPI / 96.0 * 100));
    form->resize(ScaleInt(form->width(), percent, 100), ScaleInt(form->height(), percent, 100));
    ScaleChildren(form, percent);
}

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;

void ScaleGlyph(QImage& glyph, double factor, TColor transparent)
{
    const int w = glyph.width(), h = glyph.height();
    const int nw = int(std::lround(w * factor)), nh = int(std::lround(h * factor));
    // A TColor holds red in its lowest byte and blue in the third, the reverse of QRgb.
    const QRgb key = qRgb(transparent & 0xFF, (transparent >> 8) & 0xFF, (transparent >> 16) & 0xFF);
    // At a whole factor pixels are only repeated, so magenta stays exact. Other factors blend
    // neighbours, which would leave a magenta fringe; magenta is therefore swapped for the key
    // colour before scaling and restored after it.
    const bool whole = factor == 2 || factor == 3 || factor == 4;
    QImage source = glyph.convertToFormat(QImage::Format_RGB888);
    TIEBitmap work;
    // The glyph is assigned only at the very end, so a failed allocation leaves it as it was.
    if (!work.Allocate(w, h, ie24BGR))
        return;
    for (int y = 0; y < h; ++y) {
        const uchar* s = source.constScanLine(y);
        auto* d = static_cast<uint8_t*>(work.Scanline(y));
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            const bool isKey = s[0] == 255 && s[1] == 0 && s[2] == 255;
            const QRgb c = !whole && isKey ? key : qRgb(s[0], s[1], s[2]);
            // The work bitmap stores blue first, while Format_RGB888 stores red first; the loop
            // after scaling swaps them back.
            d[0] = uint8_t(qBlue(c));
            d[1] = uint8_t(qGreen(c));
            d[2] = uint8_t(qRed(c));
        }
    }
    TIEBitmap big;
    if (!big.Allocate(nw, nh, ie24BGR))
        return;
    if (whole)
        IEResampleNearest(&work, &big);
    else
        ResampleTwoPass(&work, &big, rfHermite);
    QImage result(nw, nh, QImage::Format_RGB888);
    for (int y = 0; y < nh; ++y) {
        const auto* s = static_cast<const uint8_t*>(big.Scanline(y));
        uchar* d = result.scanLine(y);
        for (int x = 0; x < nw; ++x, s += 3, d += 3) {
            QRgb c = qRgb(s[2], s[1], s[0]);
            // Blending shifts the key slightly, so up to 5 per channel still counts: for a key of
            // 240, 240, 240 the pixel 236, 243, 240 turns magenta, while 234, 240, 240 stays.
            if (!whole && std::abs(qRed(c) - qRed(key)) <= 5 && std::abs(qGreen(c) - qGreen(key)) <= 5 &&
                std::abs(qBlue(c) - qBlue(key)) <= 5)
                c = kMagenta;
            d[0] = uchar(qRed(c));
            d[1] = uchar(qGreen(c));
            d[2] = uchar(qBlue(c));
        }
    }
    glyph = std::move(result);
}

}  // namespace

void IEScaleGlyphsToDPI(int32_t PPI, TColor TransparentColour, std::initializer_list<QImage*> Glyphs)
{
    if (IEDPIScaleLevel < 1 || PPI < 120)
        return;
    // The cap keeps very dense screens at three times the size: 144 gives 1.5, 192 gives 2, and
    // 384 gives 3 instead of 4.
    const double factor = std::min(PPI / 96.0, 3.0);
    for (QImage* glyph : Glyphs)
        if (glyph && glyph->width() >= 2 && glyph->height() >= 2)
            ScaleGlyph(*glyph, factor, TransparentColour);
}

// ---- Scroll bars ----

namespace {

QScrollBar* BarOf(QAbstractScrollArea* window, Qt::Orientation bar)
{
    if (!window)
        return nullptr;
    return bar == Qt::Horizontal ? window->horizontalScrollBar() : window->verticalScrollBar();
}

// The last value the position can take for a range and a visible page.
int LastPosition(int64_t max, int64_t page)
{
    // The page covers its own first position, so with a maximum of 99 and a page of 10 the last
    // position is 90. A page of 0 counts as 1.
    return int(std::clamp<int64_t>(max - std::max<int64_t>(page - 1, 0), INT32_MIN, INT32_MAX));
}

}  // namespace

void IESetScrollRange(QAbstractScrollArea* window, Qt::Orientation bar, int32_t min, int32_t max, bool, bool)
{
    if (QScrollBar* b = BarOf(window, bar))
        b->setRange(min, std::max(min, LastPosition(max, b->pageStep())));
}

int32_t IESetScrollInfo(QAbstractScrollArea* window, Qt::Orientation bar, const TIEScrollInfo& info, bool, bool)
{
    QScrollBar* b = BarOf(window, bar);
    if (!b)
        return 0;
    // The full range as it was set, recovered from the bar's last position and page.
    const int64_t oldPage = b->pageStep();
    int64_t min = b->minimum();
    // The reverse of LastPosition(): a bar maximum of 90 and a page of 10 give back 99. Parts that
    // the mask does not name keep these values.
    int64_t max = int64_t(b->maximum()) + std::max<int64_t>(oldPage - 1, 0);
    int64_t page = oldPage;
    if (info.Mask & SIF_RANGE) {
        min = info.Min;
        max = info.Max;
    }
    // A page cannot exceed the number of positions: for 0..99 a page of 150 becomes 100, which
    // leaves 0 as the only position.
    if (info.Mask & SIF_PAGE)
        page = std::min<int64_t>(info.Page, std::max<int64_t>(max - min + 1, 0));
    b->setPageStep(int(std::min<int64_t>(page, INT32_MAX)));
    b->setRange(int(min), std::max(int(min), LastPosition(max, page)));
    // The position goes last because setValue() limits it to the range in force: 95 against a last
    // position of 90 becomes 90, and that is the value returned.
    if (info.Mask & SIF_POS)
        b->setValue(info.Pos);
    return b->value();
}

int32_t IESetScrollPage(QAbstractScrollArea* window, Qt::Orientation bar, int32_t page, bool redraw, bool flat)
{
    TIEScrollInfo info;
    // Only the page is named, so the full range is worked out from the bar and kept. A negative
    // page counts as 0.
    info.Mask = SIF_PAGE;
    info.Page = uint32_t(std::max(page, 0));
    return IESetScrollInfo(window, bar, info, redraw, flat);
}

void IESetScrollPos(QAbstractScrollArea* window, Qt::Orientation bar, int32_t position, bool, bool)
{
    if (QScrollBar* b = BarOf(window, bar))
        b->setValue(position);
}

void IEEnableScrollBar(QAbstractScrollArea* window, Qt::Orientation bar, uint32_t arrows, bool)
{
    // Only disabling both arrows disables the bar; a request for a single arrow leaves it enabled.
    if (QScrollBar* b = BarOf(window, bar))
        b->setEnabled(arrows != ESB_DISABLE_BOTH);
}

void IEShowScrollBar(QAbstractScrollArea* window, Qt::Orientation bar, bool show, bool)
{
    if (!window)
        return;
    // Both policies are fixed, so after this call the bar no longer appears or hides by itself as
    // the contents change.
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (bar == Qt::Horizontal)
        window->setHorizontalScrollBarPolicy(policy);
    else
        window->setVerticalScrollBarPolicy(policy);
}

// ---- Clipboard ----

bool IEOpenClipboard()
{
    // Nothing is opened or locked; the answer only tells whether a clipboard can be reached. The
    // application is tested first because the clipboard needs a GUI application, so a console
    // program gets false.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::clipboard() != nullptr;
}
