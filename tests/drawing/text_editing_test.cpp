// The in-place editors hosted by the layer: a memo drawn with the mouse opens its editor, typed
// keys and the editor's Ctrl keys land in the memo's text and formats when editing ends, the
// memo grows while the text outgrows it, and the memo's text is then drawn by the layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>

#include "drawing/LayerTextEditing.h"
#include "drawing/MemoCharFormat.h"
#include "drawing/TextEditControl.h"
#include "drawing_support.h"

using namespace drawtest;

namespace text_editing_test {

namespace {

void Mouse(TVaruzIrVect& v, QEvent::Type type, QPoint p, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), v.viewport()->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QApplication::sendEvent(v.viewport(), &e);
}

TIETextControl* Editor(TVaruzIrVect& v)
{
    return static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
}

// A memo drawn from (20, 20) to (180, 80) in memo mode: its editor is open afterwards.
int32_t DrawMemo(TVaruzIrVect& v)
{
    v.SetCreationMode(kModeMemo);
    TIEVObject& t = v.Store().Template;
    t.PenColor = 0x0000FF;  // red text
    t.BrushStyle = 1;
    t.FontRecord = IEMakeLogFont("DejaVu Sans", -14);
    Mouse(v, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    Mouse(v, QEvent::MouseMove, {100, 50}, Qt::LeftButton);
    Mouse(v, QEvent::MouseMove, {180, 80}, Qt::LeftButton);
    Mouse(v, QEvent::MouseButtonRelease, {180, 80}, Qt::NoButton);
    return v.ObjectAtZ(v.ObjectCount() - 1);
}

}  // namespace

TEST(LayerTextEditing, TypedTextAndFormatsAreWrittenBack)
{
    auto v = MakeLayer(300, 200);
    int changes = 0;
    v->OnVectorialChanged = [&](TVaruzIrVect*) { ++changes; };
    const int32_t h = DrawMemo(*v);
    ASSERT_TRUE(v->IsEditingText());
    EXPECT_EQ(changes, 0);  // the change stays open while the text is edited
    TIETextControl* ed = Editor(*v);
    ASSERT_TRUE(ed->isVisible());
    QTest::keyClicks(ed, "Hello world");
    QTest::keyClick(ed, Qt::Key_Left, Qt::ControlModifier);  // to "world"
    QTest::keyClick(ed, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(ed, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_Return);
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_FALSE(v->IsEditingText());
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(changes, 1);
    const TIEVObject* o = v->ObjectOf(h);
    ASSERT_TRUE(o->Text.has_value());
    EXPECT_EQ(*o->Text, u"\nHello world");
    ASSERT_EQ(o->MemoCharAttr.size(), o->Text->size());
    auto styleOf = [&](size_t i) { return memofmt::Style(o->MemoFormats[size_t(o->MemoCharAttr[i])]); };
    EXPECT_EQ(styleOf(1), 0);
    EXPECT_EQ(styleOf(7), memofmt::kBold);
    EXPECT_EQ(styleOf(11), memofmt::kBold);
    // Every record left is used by some character.
    for (size_t f = 0; f < o->MemoFormats.size(); ++f)
        EXPECT_NE(std::count(o->MemoCharAttr.begin(), o->MemoCharAttr.end(), int32_t(f)), 0) << f;

    // The layer now draws the text: red pixels inside the memo, none outside it.
    const QImage shot = Render(*v);
    int red = 0;
    for (int y = 20; y <= 80; ++y)
        for (int x = 20; x <= 180; ++x)
            red += qRed(shot.pixel(x, y)) > 180 && qGreen(shot.pixel(x, y)) < 90;
    EXPECT_GT(red, 20);
    EXPECT_EQ(qRed(shot.pixel(250, 150)), 255);
    EXPECT_EQ(qGreen(shot.pixel(250, 150)), 255);

    // A double click opens the editor again with the caret at the clicked character.
    v->SetCreationMode(kModeSelect);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(28, 50), v->viewport()->mapToGlobal(QPointF(28, 50)),
                    Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(v->viewport(), &dbl);
    Mouse(*v, QEvent::MouseButtonRelease, {28, 50}, Qt::NoButton);
    ASSERT_TRUE(v->IsEditingText());
    EXPECT_EQ(v->TextEditObject(), h);
    EXPECT_EQ(Editor(*v)->Model.Text, u"\nHello world");
    v->EndTextEditing();
    EXPECT_EQ(*v->ObjectOf(h)->Text, u"\nHello world");
}

TEST(LayerTextEditing, TheMemoGrowsWithItsText)
{
    auto v = MakeLayer(300, 300);
    int32_t grown = 0;
    v->OnTextHeightChange = [&](TVaruzIrVect*, int32_t, int32_t dy) { grown += dy; };
    const int32_t h = DrawMemo(*v);
    const int32_t before = v->ObjectOf(h)->Y2;
    TIETextControl* ed = Editor(*v);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClicks(ed, "line");
        QTest::keyClick(ed, Qt::Key_Return);
    }
    ed->repaint();
    EXPECT_GT(grown, 0);
    EXPECT_EQ(v->ObjectOf(h)->Y2, before + grown);
    v->EndTextEditing();
}

}  // namespace text_editing_test
