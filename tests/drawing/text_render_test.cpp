// Text as the layer draws it, judged by facts that hold for any glyph shapes: dark ink inside the
// object's box, ink about as tall as the font's pixel size, a text turned by its escapement laid
// along the turned direction, and a text box that follows the view's zoom like a shape does. The
// fonts are DejaVu Sans, which the install script installs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <numbers>

#include "drawing/LayerTextEditing.h"
#include "drawing/TextEditControl.h"
#include "drawing_support.h"

using namespace drawtest;

namespace text_render_test {

namespace {

// The box around the dark pixels of an area of a rendering, and how many there are.
struct TInk {
    QRect Box;
    int32_t Count = 0;
};

TInk InkIn(const QImage& img, const QRect& area)
{
    TInk ink;
    for (int32_t y = area.top(); y <= area.bottom(); ++y)
        for (int32_t x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                ink.Box = ink.Box.isNull() ? QRect(x, y, 1, 1) : ink.Box.united(QRect(x, y, 1, 1));
                ++ink.Count;
            }
    return ink;
}

// The direction, in degrees counter-clockwise from the right (0 to 180), along which the dark
// pixels of an area spread most: the main axis of their scatter.
double InkDirection(const QImage& img, const QRect& area)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t y = area.top(); y <= area.bottom(); ++y)
        for (int32_t x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                // Upwards is positive, as angles are read on paper.
                const double u = x, w = -y;
                n += 1;
                sx += u;
                sy += w;
                sxx += u * u;
                syy += w * w;
                sxy += u * w;
            }
    const double cxx = sxx / n - (sx / n) * (sx / n), cyy = syy / n - (sy / n) * (sy / n);
    const double cxy = sxy / n - (sx / n) * (sy / n);
    double a = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / std::numbers::pi;
    return a < 0 ? a + 180 : a;
}

// A black single-line text of DejaVu Sans, pixels high, on no background, in the box.
int32_t AddText(TVaruzIrVect& v, const QRect& box, const char16_t* text, int32_t pixels, int32_t escapement = 0)
{
    TIEVObject& t = v.Store().Template;
    t.PenColor = 0;
    t.PenWidth = 0;
    t.BrushStyle = 1;
    t.SoftShadow.Enabled = 0;
    t.TextAlign = 0;
    t.FontRecord = IEMakeLogFont("DejaVu Sans", -pixels);
    t.FontRecord->lfEscapement = escapement;
    const int32_t h = Add(v, vokText, box.left(), box.top(), box.right(), box.bottom());
    v.ObjectOf(h)->Text = std::u16string(text);
    return h;
}

void Mouse(TVaruzIrVect& v, QEvent::Type type, QPoint p, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), v.viewport()->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QApplication::sendEvent(v.viewport(), &e);
}

}  // namespace

TEST(TextRendering, StraightTextIsInkOfTheFontsHeightInsideItsBox)
{
    auto v = MakeLayer(300, 200);
    const QRect box(20, 40, 260, 80);
    AddText(*v, box, u"Hg", 40);
    const QImage shot = Render(*v);
    const TInk ink = InkIn(shot, shot.rect());
    ASSERT_GT(ink.Count, 100);
    EXPECT_TRUE(box.contains(ink.Box)) << ink.Box.x() << "," << ink.Box.y() << " " << ink.Box.width() << "x"
                                       << ink.Box.height();
    // From the top of the capital to the bottom of the descender: about one font height.
    EXPECT_GE(ink.Box.height(), 32);
    EXPECT_LE(ink.Box.height(), 44);
    // Left-aligned: it starts near the box's left edge.
    EXPECT_LT(ink.Box.left() - box.left(), 12);
}

TEST(TextRendering, EscapementTurnsTheTextCounterClockwise)
{
    struct TCase {
        int32_t Escapement;
        double Direction;  // degrees counter-clockwise from the right
    };
    for (const TCase c : {TCase{0, 0}, TCase{450, 45}, TCase{900, 90}}) {
        SCOPED_TRACE(c.Escapement);
        auto v = MakeLayer(300, 300);
        AddText(*v, QRect(20, 20, 260, 260), u"HHHHHHHH", 24, c.Escapement);
        const QImage shot = Render(*v);
        const TInk ink = InkIn(shot, shot.rect());
        ASSERT_GT(ink.Count, 200);
        const double d = InkDirection(shot, shot.rect());
        // 0 and 180 are one axis.
        EXPECT_LT(std::min(std::abs(d - c.Direction), 180 - std::abs(d - c.Direction)), 6.0) << d;
        // Eight capitals run about 8 x 0.77 font heights along that axis.
        const double length = std::hypot(ink.Box.width(), ink.Box.height());
        EXPECT_GT(length, 8 * 24 * 0.6);
    }
}

TEST(TextRendering, TextBoxFollowsTheZoomLikeAShape)
{
    auto v = MakeLayer(400, 300);
    v->SetCreationMode(kModeMemo);
    TIEVObject& t = v->Store().Template;
    t.PenColor = 0;
    t.BrushStyle = 1;
    t.PenWidth = 0;
    t.SoftShadow.Enabled = 0;
    t.FontRecord = IEMakeLogFont("DejaVu Sans", -32);
    Mouse(*v, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    Mouse(*v, QEvent::MouseMove, {150, 80}, Qt::LeftButton);
    Mouse(*v, QEvent::MouseMove, {380, 120}, Qt::LeftButton);
    Mouse(*v, QEvent::MouseButtonRelease, {380, 120}, Qt::NoButton);
    ASSERT_TRUE(v->IsEditingText());
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v->TextEditing())->MemoEditor();
    QTest::keyClicks(editor, "HgHg");
    v->EndTextEditing();
    // A black box beside it, as a shape that follows the picture.
    t.PenColor = t.BrushColor = 0;
    t.BrushStyle = 0;
    t.PenWidth = 1;
    Add(*v, vokBox, 20, 200, 119, 249);
    v->DeselectAllObjects();

    const QImage full = Render(*v);
    const TInk text100 = InkIn(full, QRect(0, 0, 400, 150));
    const TInk box100 = InkIn(full, QRect(0, 150, 400, 150));
    ASSERT_GT(text100.Count, 100);
    // Zoomed as the board zooms: the kept renderings go first.
    v->InvalidateAllMasks();
    v->SetZoom(50);
    const QImage half = Render(*v);
    const int32_t ox = v->BitmapToClientX(0), oy = v->BitmapToClientY(0);
    const TInk text50 = InkIn(half, QRect(ox, oy, 200, 75));
    const TInk box50 = InkIn(half, QRect(ox, oy + 75, 200, 75));
    ASSERT_GT(text50.Count, 20);
    EXPECT_NEAR(box50.Box.width(), box100.Box.width() / 2.0, 2);
    // The text halves with the box: its ink, and where it stands in the picture.
    EXPECT_NEAR(text50.Box.height(), text100.Box.height() / 2.0, 3);
    EXPECT_NEAR(text50.Box.width(), text100.Box.width() / 2.0, 4);
    EXPECT_NEAR(text50.Box.left() - ox, text100.Box.left() / 2.0, 3);
    EXPECT_NEAR(text50.Box.top() - oy, text100.Box.top() / 2.0, 3);
}

// After each memo paint the layer holds the memo's text as its lines were laid out: a line end
// at every wrap and every line feed, runs of blanks kept.
TEST(TextRendering, MemoPaintLeavesItsLaidOutTextWithTheLayer)
{
    auto v = MakeLayer(400, 300);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    const QFontMetrics fm(font);
    // A text area wider than "aaaa " and narrower than "aaaa bbbb" (margins of 3 and 2 pixels
    // beside the text, 5 inside the frame).
    const int32_t area =
        (fm.horizontalAdvance(QStringLiteral("aaaa ")) + fm.horizontalAdvance(QStringLiteral("aaaa bbbb"))) / 2 + 8;
    auto memo = [&](int32_t x, int32_t width, const char16_t* text, uint8_t brush) {
        TIEVObject& t = v->Store().Template;
        t.PenWidth = 0;
        t.BrushStyle = brush;
        t.SoftShadow.Enabled = 0;
        t.FontRecord = IEMakeLogFont("DejaVu Sans", -20);
        const int32_t h = Add(*v, vokMemo, x, 20, x + width + 10, 200);
        v->ObjectOf(h)->Text = std::u16string(text);
        return h;
    };
    struct TCase {
        const char16_t* Text;
        int32_t Width;
        uint8_t Brush;
        const char* Laid;
    };
    for (const TCase c : {TCase{u"Ab  cd\nef", 300, 0, "Ab  cd\nef\n"}, TCase{u"aaaa bbbb", area, 0, "aaaa \nbbbb\n"},
                          TCase{u"aaaa bbbb", area, 1, "aaaa \nbbbb\n"}, TCase{u"x\n\ny", 300, 1, "x\n\ny\n"}}) {
        SCOPED_TRACE(c.Laid);
        v->RemoveAllObjects();
        memo(20, c.Width, c.Text, c.Brush);
        Render(*v);
        EXPECT_EQ(v->MemoResultText(), c.Laid);
    }
    // Of two memos, the one painted last.
    v->RemoveAllObjects();
    memo(10, 150, u"first", 0);
    memo(200, 150, u"second", 0);
    Render(*v);
    EXPECT_EQ(v->MemoResultText(), "second\n");
}

}  // namespace text_render_test
