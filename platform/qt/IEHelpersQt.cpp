#include "platform/qt/IEHelpersQt.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "imaging/zivuviriv.h"  // IECenterWindowHook, IEDialogMonitor

QWidget* IEGetOwnerWindowHandle(QObject* component)
{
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

QColor ToQColor(TColor colour)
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
    if (x0 == x1 && y0 == y1)
        return;
    int64_t left = x0, top = y0, right = x1, bottom = y1;
    if (y0 == y1) {
        if (x1 > x0) right = x1 - 1; else { left = x1 + 1; right = x0; }
    } else {
        if (y1 > y0) bottom = y1 - 1; else { top = y1 + 1; bottom = y0; }
    }
    canvas->fillRect(QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom))), colour);
}

// Darkening factor of line k of a soft shadow n lines thick (k = 0 next to the image).
double SoftShadowFactor(int64_t k, int64_t n)
{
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
        const int rowLevel = std::min(255, int(std::exp(double(length - 3 * j) / double(length)) / e * 255));
        const int64_t start = std::max<int64_t>(0, j - (length - n + 1));
        for (int64_t i = start; i < n; ++i) {
            const int value = std::max(rowLevel, int(std::exp(double(i) / double(n)) / e * 255));
            plot(i, j, QColor(value, value, value));
        }
    }
}

}  // namespace

bool IECenterWindowOnMonitor(QWidget* window)
{
    if (IECenterWindowHook)
        return IECenterWindowHook(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!window || screens.isEmpty())
        return false;
    int32_t index = IEDialogMonitor;
    if (index < 0 || index >= screens.size()) {
        index = 0;
        if (const QWidget* main = MainForm(window))
            index = std::clamp<int32_t>(int32_t(screens.indexOf(main->screen())), 0, int32_t(screens.size() - 1));
    }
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
    canvas->setPen(QPen(ToQColor(colour), 1));
    SetPixel(canvas, x, y, canvas->pen().color());
}

TFontStyles IELogFontToFontStyles(const TLogFontA* font)
{
    if (!font)
        return 0;
    TFontStyles styles = 0;
    if (font->lfWeight >= 700) styles |= fsBold;
    if (font->lfItalic) styles |= fsItalic;
    if (font->lfUnderline) styles |= fsUnderline;
    if (font->lfStrikeOut) styles |= fsStrikeOut;
    return styles;
}

void IEDrawRightShadow(QPainter* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shadowType, TColor colour)
{
    const int64_t w = int64_t(x2) - x1 + 1;
    if (!canvas || w <= 0)
        return;
    canvas->save();
    if (shadowType == 1) {
        // The rectangle (x1, y1 + w)-(x2, y2 + 1) with its right and bottom edges left out.
        if (x2 > x1 && int64_t(y2) + 1 > int64_t(y1) + w)
            canvas->fillRect(QRect(QPoint(x1, int(y1 + w)), QPoint(x2 - 1, y2)), canvas->brush());
    } else if (shadowType == 2) {
        canvas->setCompositionMode(QPainter::CompositionMode_Source);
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
        GrayGradient(h, int64_t(x2) - x1, [&](int64_t i, int64_t j, const QColor& c) { SetPixel(canvas, int(x1 + j), int(y1 + i), c); });
    }
    canvas->restore();
}
