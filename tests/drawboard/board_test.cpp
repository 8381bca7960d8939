// The draw board against a caller of its own: a view with a picture, the processor holding the
// view's undo steps and the list of kept drawings. Objects are drawn with real mouse events; OK
// must merge them into the caller's pixels as one keyed undo step, and opening the board again
// while that step is the newest must bring the objects back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include "drawboard/BoardCallouts.h"
#include "drawboard/BoardNavigation.h"
#include "drawboard/BoardPages.h"
#include "drawboard/BoardPictures.h"
#include "drawboard/ShadowSettingsWindow.h"
#include "drawboard/TextStyleWindow.h"
#include "drawing/MaskCache.h"
#include "drawing/MemoCharFormat.h"
#include "shell/JumpTrackBar.h"
#include "drawboard/TextBoard.h"
#include "drawing/LayerTextEditing.h"
#include "drawing/TextEditControl.h"
#include "drawing/VectorLayer.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "shell/DrawBoardSettings.h"
#include "shell/FontComboBox.h"
#include "shell/MessageBoxes.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "views/ImageView.h"

namespace {

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kRed{0, 0, 255};  // blue, green, red

TRGB At(TIEBitmap& b, int32_t x, int32_t y)
{
    return *b.PixelRGBAddress(x, y);
}

// The caller: a view over a white picture, its undo processor and its kept drawings.
struct Caller {
    std::unique_ptr<TVaruzIrView> view;
    TVaruzIrProc undo;
    QHash<QString, QByteArray> kept;
    QStringList told;  // the warnings the boards gave

    Caller()
    {
        plindertest::EnsureApp();
        view = std::make_unique<TVaruzIrView>();
        view->resize(300, 200);
        TIEBitmap* b = view->GetIEBitmap();
        b->Allocate(200, 150, ie24BGR);
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x)
                *b->PixelRGBAddress(x, y) = kWhite;
        view->Update();
        undo.SetAttachedVaruzIr(view.get());
        undo.SetUndoLimit(10);
    }

    // What the viewer frame does before it shows the board.
    std::unique_ptr<TTextBoard> OpenBoard()
    {
        auto board = std::make_unique<TTextBoard>();
        board->SourceView = view.get();
        board->SourceUndo = &undo;
        board->DrawStreamsRef = &kept;
        board->TellUser = [this](const QString& text) { told << text; };
        int32_t undoIndex = -1;
        const QString newest = undo.GetUndoCaption(0);
        const QString key = newest.startsWith(kDrawKeyPrefix) ? newest.section(QLatin1Char('*'), 0, 0) : QString();
        if (!key.isEmpty() && kept.contains(key)) {
            undoIndex = undo.UndoCount() - 1;
            for (int32_t i = 1; i < undo.UndoCount(); ++i)
                if (undo.GetUndoCaption(i).contains(QLatin1Char('*') + key)) {
                    undoIndex = i - 1;
                    break;
                }
            board->ReeditKey = key;
        }
        board->LoadWorkingImage(undoIndex);
        board->resize(600, 450);
        board->show();
        if (!board->ReeditKey.isEmpty())
            board->LoadLastObjectsTimer();
        board->Modified = false;
        return board;
    }

    // A first edit whose controls start from the given tool settings.
    std::unique_ptr<TTextBoard> OpenBoardWith(TTextBoardSettings& settings)
    {
        auto board = std::make_unique<TTextBoard>();
        board->SourceView = view.get();
        board->SourceUndo = &undo;
        board->DrawStreamsRef = &kept;
        board->Settings = &settings;
        board->LoadWorkingImage(-1);
        board->resize(600, 450);
        board->show();
        return board;
    }
};

// The box around the dark pixels of an area of a picture; empty when there are none.
QRect InkIn(TIEBitmap& b, const QRect& area)
{
    QRect ink;
    for (int32_t y = area.top(); y <= area.bottom(); ++y)
        for (int32_t x = area.left(); x <= area.right(); ++x) {
            const TRGB p = At(b, x, y);
            if (p.r < 100 && p.g < 100 && p.b < 100)
                ink = ink.isNull() ? QRect(x, y, 1, 1) : ink.united(QRect(x, y, 1, 1));
        }
    return ink;
}

void Send(TVaruzIrVect& v, QEvent::Type type, QPoint p, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), v.viewport()->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QApplication::sendEvent(v.viewport(), &e);
}

// Drags between two bitmap points of the board's layer.
void Drag(TTextBoard& board, QPoint from, QPoint to)
{
    TVaruzIrVect& v = *board.Layer();
    auto client = [&](QPoint b) { return QPoint(v.BitmapToClientX(b.x()), v.BitmapToClientY(b.y())); };
    Send(v, QEvent::MouseButtonPress, client(from), Qt::LeftButton);
    Send(v, QEvent::MouseMove, client((from + to) / 2), Qt::LeftButton);
    Send(v, QEvent::MouseMove, client(to), Qt::LeftButton);
    Send(v, QEvent::MouseButtonRelease, client(to), Qt::NoButton);
}

// A red filled box without outline effects, drawn with the rectangle tool.
void DrawRedBox(TTextBoard& board, QPoint from, QPoint to)
{
    board.SelectTool(TBoardTool::Rectangle2);
    TIEVObject& t = board.Layer()->Store().Template;
    t.PenColor = t.BrushColor = 0x0000FF;
    t.BrushStyle = 0;
    t.PenWidth = 1;
    t.SoftShadow.Enabled = 0;
    Drag(board, from, to);
}

}  // namespace

TEST(DrawBoard, OkMergesAsOneKeyedStepAndReeditingRestoresTheObjects)
{
    Caller c;
    auto board = c.OpenBoard();
    DrawRedBox(*board, {20, 30}, {60, 70});
    ASSERT_EQ(board->Layer()->ObjectCount(), 1);
    EXPECT_EQ(board->CurrentTool(), TBoardTool::Select);  // shapes hand back to select
    board->BntOKClick();
    EXPECT_TRUE(board->Changed);
    TIEBitmap& pic = *c.view->GetIEBitmap();
    EXPECT_EQ(At(pic, 40, 50), kRed);
    EXPECT_EQ(At(pic, 20, 30), kRed);
    EXPECT_EQ(At(pic, 10, 10), kWhite);
    EXPECT_EQ(At(pic, 80, 50), kWhite);
    ASSERT_EQ(c.undo.UndoCount(), 1);
    const QString key = c.undo.GetUndoCaption(0);
    EXPECT_TRUE(key.startsWith(QStringLiteral("17688_")));
    EXPECT_TRUE(c.kept.contains(key));

    // Undo in the caller gives the picture from before the drawing.
    {
        TIEBitmap before;
        c.undo.RestoreUndoInto(0, &before);
        EXPECT_EQ(At(before, 40, 50), kWhite);
    }

    // Opened again: the picture from before, the box back as an object.
    board = c.OpenBoard();
    EXPECT_EQ(board->ReeditKey, key);
    ASSERT_EQ(board->Layer()->ObjectCount(), 1);
    const TIEVObject* box = board->Layer()->ObjectOf(board->Layer()->ObjectAtZ(0));
    EXPECT_EQ((TIEVRect{box->X1, box->Y1, box->X2, box->Y2}), (TIEVRect{20, 30, 60, 70}));
    EXPECT_EQ(At(*board->Layer()->GetIEBitmap(), 40, 50), kWhite);

    // Moving it and pressing OK replaces the drawing and the key; still one undo step.
    board->Layer()->SelectObject(board->Layer()->ObjectAtZ(0));
    Drag(*board, {40, 50}, {140, 50});
    board->BntOKClick();
    EXPECT_EQ(c.undo.UndoCount(), 1);
    const QString key2 = c.undo.GetUndoCaption(0);
    EXPECT_NE(key2, key);
    EXPECT_FALSE(c.kept.contains(key));
    EXPECT_TRUE(c.kept.contains(key2));
    EXPECT_EQ(At(pic, 40, 50), kWhite);
    EXPECT_EQ(At(pic, 140, 50), kRed);
}

// A kept drawing that cannot be read: the board says so and works on the picture as it is, so
// OK adds a drawing on top of the merged one as a step of its own.
TEST(DrawBoard, UnreadableKeptDrawingLeavesTheMergedDrawingsInThePicture)
{
    Caller c;
    auto board = c.OpenBoard();
    DrawRedBox(*board, {20, 30}, {60, 70});
    board->BntOKClick();
    board = c.OpenBoard();
    DrawRedBox(*board, {120, 30}, {150, 70});  // added to the first in the same drawing
    board->BntOKClick();
    ASSERT_EQ(c.undo.UndoCount(), 1);
    const QString key = c.undo.GetUndoCaption(0);
    ASSERT_TRUE(c.kept.contains(key));
    c.kept[key].truncate(c.kept[key].size() / 2);
    TIEBitmap& pic = *c.view->GetIEBitmap();

    board = c.OpenBoard();
    EXPECT_EQ(c.told.size(), 1);
    EXPECT_TRUE(board->ReeditKey.isEmpty());
    EXPECT_EQ(board->Layer()->ObjectCount(), 0);
    // The board shows the picture with both boxes merged, not the one from before them.
    EXPECT_EQ(At(*board->Layer()->GetIEBitmap(), 40, 50), kRed);
    EXPECT_EQ(At(*board->Layer()->GetIEBitmap(), 130, 50), kRed);
    DrawRedBox(*board, {80, 100}, {100, 120});
    board->BntOKClick();
    EXPECT_EQ(At(pic, 40, 50), kRed);
    EXPECT_EQ(At(pic, 130, 50), kRed);
    EXPECT_EQ(At(pic, 90, 110), kRed);
    // One undo step back is the picture with both boxes and without the new one.
    ASSERT_EQ(c.undo.UndoCount(), 2);
    TIEBitmap before;
    c.undo.RestoreUndoInto(0, &before);
    EXPECT_EQ(At(before, 40, 50), kRed);
    EXPECT_EQ(At(before, 130, 50), kRed);
    EXPECT_EQ(At(before, 90, 110), kWhite);
    // The new drawing is the one opened next.
    board = c.OpenBoard();
    EXPECT_EQ(c.told.size(), 1);
    EXPECT_EQ(board->Layer()->ObjectCount(), 1);
}

TEST(DrawBoard, OkWithoutChangesChangesNothing)
{
    Caller c;
    // A first edit without objects.
    auto board = c.OpenBoard();
    board->BntOKClick();
    EXPECT_FALSE(board->Changed);
    EXPECT_EQ(c.undo.UndoCount(), 0);
    EXPECT_TRUE(c.kept.isEmpty());

    // A re-edit whose objects were loaded and left alone.
    board = c.OpenBoard();
    DrawRedBox(*board, {20, 30}, {60, 70});
    board->BntOKClick();
    const QString key = c.undo.GetUndoCaption(0);
    board = c.OpenBoard();
    board->BntOKClick();
    EXPECT_FALSE(board->Changed);
    EXPECT_EQ(c.undo.GetUndoCaption(0), key);

    // A re-edit that deletes every object puts the picture from before back, keeping an
    // empty drawing under a new key.
    board = c.OpenBoard();
    board->Layer()->RemoveAllObjects();
    board->BntOKClick();
    EXPECT_TRUE(board->Changed);
    EXPECT_EQ(c.undo.UndoCount(), 1);
    EXPECT_EQ(At(*c.view->GetIEBitmap(), 40, 50), kWhite);
    EXPECT_NE(c.undo.GetUndoCaption(0), key);
    EXPECT_TRUE(c.kept.contains(c.undo.GetUndoCaption(0)));
}

TEST(DrawBoard, DrawingEndingInsideIsCopiedOnePixelShort)
{
    // The board's picture is made blue so that what is copied back shows in the caller's.
    auto paintBlue = [](TTextBoard& board) {
        TIEBitmap* w = board.Layer()->GetIEBitmap();
        for (int32_t y = 0; y < w->Height(); ++y)
            for (int32_t x = 0; x < w->Width(); ++x)
                *w->PixelRGBAddress(x, y) = TRGB{255, 0, 0};
    };
    Caller c;
    auto board = c.OpenBoard();
    paintBlue(*board);
    DrawRedBox(*board, {20, 30}, {60, 70});
    const TIEVRect b = board->Layer()->AllObjectsBounds();
    board->BntOKClick();
    TIEBitmap& pic = *c.view->GetIEBitmap();
    EXPECT_NE(At(pic, b.Left, b.Top), kWhite);
    EXPECT_NE(At(pic, b.Right - 1, b.Bottom - 1), kWhite);
    EXPECT_EQ(At(pic, b.Right, (b.Top + b.Bottom) / 2), kWhite);
    EXPECT_EQ(At(pic, (b.Left + b.Right) / 2, b.Bottom), kWhite);
    EXPECT_EQ(At(pic, b.Left - 1, b.Top), kWhite);

    // Reaching the right and bottom edges: copied to the last column and row.
    Caller edge;
    board = edge.OpenBoard();
    paintBlue(*board);
    DrawRedBox(*board, {150, 100}, {199, 149});
    board->BntOKClick();
    EXPECT_NE(At(*edge.view->GetIEBitmap(), 199, 149), kWhite);
    EXPECT_NE(At(*edge.view->GetIEBitmap(), 199, 120), kWhite);
}

TEST(DrawBoard, EscAsksBeforeDroppingChanges)
{
    Caller c;
    auto board = c.OpenBoard();
    int asked = 0;
    int32_t answer = mrNo;
    board->AskUser = [&](const QString& text) {
        ++asked;
        EXPECT_EQ(text, QStringLiteral("Exit and discard the changes?"));
        return answer;
    };
    auto esc = [&] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(board.get(), &e);
    };
    // Nothing drawn: Esc closes at once.
    esc();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(board->isVisible());

    board = c.OpenBoard();
    board->AskUser = [&](const QString&) { ++asked; return answer; };
    DrawRedBox(*board, {20, 30}, {60, 70});
    esc();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(board->isVisible());
    answer = mrYes;
    esc();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(board->isVisible());
    EXPECT_FALSE(board->Changed);
    EXPECT_EQ(c.undo.UndoCount(), 0);
}

TEST(DrawBoard, EscInTheTextEditorEndsTheEditOnlyAndTheQuestionKeepsTheDrawingOnEnter)
{
    Caller c;
    auto board = c.OpenBoard();
    const auto ownQuestion = board->AskUser;
    int asked = 0;
    board->AskUser = [&](const QString&) { return ++asked, int32_t(mrYes); };
    board->SelectTool(TBoardTool::Text);
    Drag(*board, {20, 20}, {180, 100});
    TVaruzIrVect& v = *board->Layer();
    ASSERT_TRUE(v.IsEditingText());
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
    QTest::keyClicks(editor, "Hi");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(v.IsEditingText());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(board->isVisible());
    ASSERT_EQ(v.ObjectCount(), 1);
    EXPECT_EQ(*v.ObjectOf(v.ObjectAtZ(0))->Text, u"Hi");

    // The board's own question: Enter answers No and the drawing stays.
    board->AskUser = ownQuestion;
    QString question;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == board.get())
            return;
        if (const QLabel* text = box->findChild<QLabel*>(QStringLiteral("Message")))
            question = text->text();
        answer.stop();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(10);
    QTest::keyClick(&v, Qt::Key_Escape);
    answer.stop();
    EXPECT_EQ(question, QStringLiteral("Exit and discard the changes?"));
    EXPECT_TRUE(board->isVisible());
    EXPECT_EQ(v.ObjectCount(), 1);
}

TEST(DrawBoard, OkThatCannotSaveTheUndoStepLeavesThePictureAndTellsTheUser)
{
    Caller c;
    auto board = c.OpenBoard();
    QStringList told;
    board->TellUser = [&](const QString& text) { told << text; };
    DrawRedBox(*board, {20, 30}, {60, 70});
    // No room for a second copy of the caller's picture: the undo step cannot be made.
    const int64_t limit = IEMaxPixelBytes;
    IEMaxPixelBytes = int64_t(c.view->GetIEBitmap()->RowLen()) * c.view->GetIEBitmap()->Height() - 1;
    board->BntOKClick();
    IEMaxPixelBytes = limit;
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("not merged"))) << told[0].toStdString();
    EXPECT_EQ(At(*c.view->GetIEBitmap(), 40, 50), kWhite);
    EXPECT_EQ(c.undo.UndoCount(), 0);
    EXPECT_TRUE(c.kept.isEmpty());
    EXPECT_FALSE(board->Changed);
    // The drawing is still there to merge once there is room.
    EXPECT_TRUE(board->isVisible());
    EXPECT_EQ(board->Layer()->ObjectCount(), 1);
    board->BntOKClick();
    EXPECT_TRUE(board->Changed);
    EXPECT_EQ(At(*c.view->GetIEBitmap(), 40, 50), kRed);
    EXPECT_EQ(c.undo.UndoCount(), 1);
}

TEST(DrawBoard, TypedTextIsMergedWithTheDrawing)
{
    Caller c;
    auto board = c.OpenBoard();
    board->SelectTool(TBoardTool::Text);
    Drag(*board, {20, 20}, {180, 100});
    TVaruzIrVect& v = *board->Layer();
    ASSERT_TRUE(v.IsEditingText());
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
    QTest::keyClicks(editor, "Hello");
    board->BntOKClick();
    EXPECT_TRUE(board->Changed);
    // The text box's background (light yellow by default) and its dark text are in the picture.
    TIEBitmap& pic = *c.view->GetIEBitmap();
    int dark = 0;
    for (int32_t y = 20; y < 100; ++y)
        for (int32_t x = 20; x < 180; ++x) {
            const TRGB p = At(pic, x, y);
            dark += p.r < 100 && p.g < 100 && p.b < 100;
        }
    EXPECT_GT(dark, 10);
    ASSERT_EQ(c.kept.size(), 1);
    // The kept drawing holds the text for editing again.
    board = c.OpenBoard();
    ASSERT_EQ(board->Layer()->ObjectCount(), 1);
    EXPECT_EQ(*board->Layer()->ObjectOf(board->Layer()->ObjectAtZ(0))->Text, u"Hello");
}

TEST(DrawBoard, PropertyPagesFollowTheToolAndTheSelection)
{
    Caller c;
    TTextBoardSettings settings;
    settings.Rect2Weight = 0;  // no outline
    settings.Rect2Trans = 50;
    auto board = c.OpenBoardWith(settings);
    TBoardPages& pages = *board->PropertyPages();
    TVaruzIrVect& v = *board->Layer();

    // The controls start from the settings; the tool's template from them.
    EXPECT_EQ(pages.Value(5, TPageControl::Weight), 0);
    EXPECT_EQ(pages.Value(5, TPageControl::Opacity), 50);
    board->SelectTool(TBoardTool::Rectangle2);
    EXPECT_EQ(board->CurrentPage, 5);
    Drag(*board, {20, 20}, {80, 60});
    const int32_t box = v.ObjectAtZ(0);
    EXPECT_EQ(v.ObjectOf(box)->PenStyle, 5);
    EXPECT_EQ(v.ObjectOf(box)->Alpha, 128);
    EXPECT_EQ(board->CurrentTool(), TBoardTool::Select);

    // Selected alone, the box's page shows and its controls edit it and the settings.
    board->UpdatePage();
    EXPECT_EQ(board->CurrentPage, 5);
    pages.SetValue(5, TPageControl::Weight, 4);
    EXPECT_EQ(v.ObjectOf(box)->PenWidth, 4);
    EXPECT_EQ(v.ObjectOf(box)->PenStyle, 0);
    EXPECT_EQ(settings.Rect2Weight, 4);
    pages.PickColour = [](TColor& colour) {
        colour = 0x00FF00;
        return true;
    };
    pages.ClickColour(5, TPageControl::BrushColour);
    EXPECT_EQ(v.ObjectOf(box)->BrushColor, 0x00FF00);
    EXPECT_EQ(settings.Rect2BColor, TColor(0x00FF00));
    EXPECT_TRUE(board->Modified);

    // The pencil stays active after a stroke; a highlighter rectangle has page 8.
    board->SelectTool(TBoardTool::Polyline);
    Drag(*board, {100, 100}, {150, 120});
    EXPECT_EQ(board->CurrentTool(), TBoardTool::Polyline);
    board->SelectTool(TBoardTool::Marker);
    Drag(*board, {100, 20}, {150, 50});
    const int32_t marker = v.ObjectAtZ(v.ObjectCount() - 1);
    EXPECT_EQ(pages.PageOfObject(marker), 8);
    board->UpdatePage();
    EXPECT_EQ(board->CurrentPage, 8);
    // Two selected objects: the "Ready" page.
    v.AddToSelection(box);
    board->UpdatePage();
    EXPECT_EQ(board->CurrentPage, 0);

    // Clearing "Background" of a text box with a border of 3 shrinks it by 6 each way.
    board->SelectTool(TBoardTool::Text);
    Drag(*board, {20, 80}, {120, 140});
    v.EndTextEditing();
    const int32_t text = v.ObjectAtZ(v.ObjectCount() - 1);
    v.SelectObject(text);
    ASSERT_EQ(pages.PageOfObject(text), 1);
    v.ObjectOf(text)->PenWidth = 3;
    const TIEVObject before = *v.ObjectOf(text);
    pages.SetValue(1, TPageControl::Background, 0);
    EXPECT_EQ(v.ObjectOf(text)->BrushStyle, 1);
    EXPECT_EQ(v.ObjectOf(text)->X2, before.X2 - 6);
    EXPECT_EQ(v.ObjectOf(text)->Y2, before.Y2 - 6);
}

TEST(DrawBoard, DropShadowWindowAndThePagesRecords)
{
    plindertest::EnsureApp();
    TShadowSettings window;
    window.SetParams(TextToShadowParams(QStringLiteral("5,6,7,80")));
    window.show();
    EXPECT_EQ(window.HDValue->value(), 5);
    EXPECT_EQ(window.VDValue->value(), 6);
    EXPECT_EQ(window.BValue->value(), 7);
    window.IntensityEdit->setValue(55);
    EXPECT_EQ(window.IntensitySlider->value(), 55);
    QWheelEvent notch(QPointF(5, 5), window.IntensitySlider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.IntensitySlider, &notch);
    EXPECT_EQ(window.IntensitySlider->value(), 45);
    EXPECT_EQ(window.IntensityEdit->value(), 45);
    EXPECT_EQ(ShadowParamsToText(window.GetParams()), QStringLiteral("5,6,7,45"));
    window.hide();

    // A page's "..." edits its record, the selected object of the page, and nothing on cancel.
    Caller c;
    TTextBoardSettings settings;
    auto board = std::make_unique<TTextBoard>();
    board->SourceView = c.view.get();
    board->SourceUndo = &c.undo;
    board->DrawStreamsRef = &c.kept;
    board->Settings = &settings;
    board->LoadWorkingImage(-1);
    board->show();
    TBoardPages& pages = *board->PropertyPages();
    board->SelectTool(TBoardTool::Ellipse1);
    Drag(*board, {20, 20}, {80, 60});
    TVaruzIrVect& v = *board->Layer();
    const int32_t h = v.ObjectAtZ(0);
    v.SelectObject(h);
    pages.EditShadow = [](TShadowParams&) { return false; };
    pages.ShadowSettingsClick(6);
    EXPECT_EQ(settings.EllipseShadowValue, QStringLiteral("2,2,3,100"));
    pages.EditShadow = [](TShadowParams& p) {
        p = TextToShadowParams(QStringLiteral("4,-2,6,70"));
        return true;
    };
    pages.ShadowSettingsClick(6);
    EXPECT_EQ(settings.EllipseShadowValue, QStringLiteral("4,-2,6,70"));
    const TIEVSoftShadow& sh = v.ObjectOf(h)->SoftShadow;
    EXPECT_EQ(sh.OffsetX, 4);
    EXPECT_EQ(sh.OffsetY, -2);
    EXPECT_EQ(sh.Radius, 6);
    EXPECT_EQ(sh.Intensity, 70);
}

TEST(DrawBoard, TextStyleBarFollowsAndStylesTheEditedText)
{
    Caller c;
    TTextBoardSettings settings;
    settings.TextSize = 20;
    settings.TextBold = false;
    auto board = std::make_unique<TTextBoard>();
    board->SourceView = c.view.get();
    board->SourceUndo = &c.undo;
    board->DrawStreamsRef = &c.kept;
    board->Settings = &settings;
    board->LoadWorkingImage(-1);
    board->show();
    TTextOptionsWin& bar = *board->TextOptions;
    EXPECT_EQ(bar.FontSize->currentText(), QStringLiteral("20"));
    board->SelectTool(TBoardTool::Text);
    Drag(*board, {20, 20}, {180, 100});
    TVaruzIrVect& v = *board->Layer();
    ASSERT_TRUE(v.IsEditingText());
    EXPECT_TRUE(bar.isVisible());
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
    QTest::keyClicks(editor, "abc");
    // New text takes the bar's size: 20 points are 27 pixels.
    EXPECT_EQ(memofmt::Height(editor->Model.FormatOf(0)), -27);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    bar.BoldButton->click();
    EXPECT_EQ(memofmt::Style(editor->Model.FormatOf(1)), memofmt::kBold);
    // A size out of range becomes 10 before it reaches the text; letters are no size.
    bar.FontSize->setEditText(QStringLiteral("200"));
    EXPECT_EQ(bar.FontSize->currentText(), QStringLiteral("10"));
    EXPECT_EQ(memofmt::Height(editor->Model.FormatOf(1)), -13);
    QTest::keyClicks(bar.FontSize->lineEdit(), "x");
    EXPECT_EQ(bar.FontSize->currentText(), QStringLiteral("10"));
    // The caret moving into other text shows its format without applying anything.
    editor->Model.ApplyFont(editor->Model.FormatOf(0), 0);
    TIEMemoCharFormat big = editor->Model.FormatOf(2);
    memofmt::SetHeight(big, -48);
    memofmt::SetStyle(big, 0);
    editor->Model.StoreFormat(2, big);
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_End);
    EXPECT_EQ(bar.FontSize->currentText(), QStringLiteral("36"));
    EXPECT_FALSE(bar.BoldButton->isChecked());
    EXPECT_EQ(memofmt::Style(editor->Model.FormatOf(1)), memofmt::kBold);
    v.EndTextEditing();
    EXPECT_FALSE(bar.isVisible());
}

TEST(DrawBoard, EveryTextBoxTakesTheBarsSizeAndOkPutsItOnThePicture)
{
    Caller c;
    TTextBoardSettings settings;
    settings.TextFontName = QStringLiteral("DejaVu Sans");
    settings.TextSize = 24;  // 32 pixels
    settings.TextBold = false;
    settings.TextShadow = false;
    settings.TextChkBackground = false;
    auto board = c.OpenBoardWith(settings);
    TVaruzIrVect& v = *board->Layer();
    TTextOptionsWin& bar = *board->TextOptions;
    for (const QRect& box : {QRect(10, 10, 180, 60), QRect(10, 80, 180, 60)}) {
        SCOPED_TRACE(box.top());
        board->SelectTool(TBoardTool::Text);
        EXPECT_EQ(v.Store().Template.FontRecord->lfHeight, -32);
        Drag(*board, box.topLeft(), box.bottomRight());
        ASSERT_TRUE(v.IsEditingText());
        TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
        QTest::keyClicks(editor, "Hg");
        EXPECT_EQ(memofmt::Height(editor->Model.FormatOf(0)), -32);
        v.EndTextEditing();
        EXPECT_EQ(bar.FontSize->currentText().toStdString(), "24");
    }
    board->BntOKClick();
    ASSERT_TRUE(board->Changed);
    EXPECT_EQ(settings.TextSize, 24);
    // Both texts are on the picture, each inside its box and about one font height tall.
    for (const QRect& box : {QRect(10, 10, 180, 60), QRect(10, 80, 180, 60)}) {
        SCOPED_TRACE(box.top());
        const QRect ink = InkIn(*c.view->GetIEBitmap(), box.adjusted(2, 2, -2, -2));
        ASSERT_FALSE(ink.isNull());
        EXPECT_GE(ink.height(), 26);
        EXPECT_LE(ink.height(), 36);
    }
}

TEST(DrawBoard, TheFontBoxShowsFamilyNamesAndTheFaceThatStandsInForAMissingOne)
{
    plindertest::EnsureApp();
    // The font configuration's own answer for the default face.
    QProcess match;
    match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family[0]}"), QStringLiteral("Arial")});
    if (!match.waitForFinished(plindertest::kWaitLimitMs) || match.exitCode() != 0)
        GTEST_SKIP() << "fc-match did not answer";
    const QString standIn = QString::fromUtf8(match.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(standIn.isEmpty());

    TTextOptionsWin bar;
    TMyFontComboBox& box = *bar.FontNameList;
    EXPECT_EQ(box.GetFontName().toStdString(), standIn.toStdString());
    bar.LoadFromSettings(TTextBoardSettings());
    EXPECT_EQ(box.GetFontName().toStdString(), standIn.toStdString());
    // Below the recent fonts every family is listed once, by its name alone.
    QStringList names;
    for (int i = box.HistoryCount(); i < box.count(); ++i)
        names << TMyFontComboBox::ItemName(box.itemText(i));
    EXPECT_FALSE(names.isEmpty());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const QString& n : names)
        EXPECT_FALSE(n.contains(QLatin1Char('['))) << n.toStdString();
    // Closed, such a box looks exactly like one that holds nothing but the family's name.
    TMyFontComboBox own;
    own.SetUseFontHistory(true);
    own.SetFontName(QStringLiteral("Arial"));
    QComboBox plain;
    plain.setFont(own.font());
    plain.addItem(standIn);
    own.resize(204, own.sizeHint().height());
    plain.resize(own.size());
    EXPECT_EQ(own.grab().toImage(), plain.grab().toImage());
}

TEST(DrawBoard, KeysZoomMoveCopyAndPaste)
{
    Caller c;
    auto board = c.OpenBoard();
    TVaruzIrVect& v = *board->Layer();
    DrawRedBox(*board, {20, 30}, {60, 70});
    const int32_t box = v.ObjectAtZ(0);
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&v, k, m); };
    auto boxOf = [&](int32_t h) {
        const TIEVObject* o = v.ObjectOf(h);
        return TIEVRect{o->X1, o->Y1, o->X2, o->Y2};
    };
    // Arrows move the selection by a pixel; with Shift they resize it.
    v.SelectObject(box);
    board->Modified = false;
    key(Qt::Key_Right);
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(boxOf(box), (TIEVRect{21, 31, 61, 71}));
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(boxOf(box), (TIEVRect{21, 31, 60, 71}));
    EXPECT_TRUE(board->Modified);

    // Copy and paste: the copy lands 10 pixels right of and below the original.
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(v.ObjectCount(), 2);
    const int32_t copy = v.ObjectAtZ(1);
    EXPECT_EQ(boxOf(copy), (TIEVRect{31, 41, 70, 81}));
    EXPECT_TRUE(v.IsObjectSelected(copy));
    EXPECT_FALSE(v.IsObjectSelected(box));

    // Ctrl+A selects all, Delete removes the selection, Ctrl+D on nothing changes nothing.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(v.SelectedCount(), 2);
    key(Qt::Key_Delete);
    EXPECT_EQ(v.ObjectCount(), 0);

    // B fits the picture into the board, A brings it back to 100 %.
    c.view->GetIEBitmap()->Allocate(1, 1, ie24BGR);
    TIEBitmap* work = v.GetIEBitmap();
    work->Allocate(2000, 1500, ie24BGR);
    v.Update();
    key(Qt::Key_B);
    EXPECT_LT(v.ZoomPercent(), 100);
    // The whole picture shows (the scroll bars it no longer needs give it a little more room).
    EXPECT_LE(2000 * v.ZoomPercent() / 100, v.GetClientWidthExt() + 1);
    EXPECT_LE(1500 * v.ZoomPercent() / 100, v.GetClientHeightExt() + 1);
    EXPECT_GT(v.ZoomPercent(), board->Navigation()->FitZoom() * 0.9);
    key(Qt::Key_A);
    EXPECT_EQ(v.ZoomPercent(), 100);
}

// OK leaves the caller at its zoom (a viewer at fit stays at fit).
TEST(DrawBoard, OkKeepsTheCallersZoom)
{
    Caller c;
    c.view->SetZoom(50);
    auto board = c.OpenBoard();
    DrawRedBox(*board, {20, 30}, {60, 70});
    board->BntOKClick();
    EXPECT_TRUE(board->Changed);
    EXPECT_EQ(c.view->ZoomPercent(), 50);
    EXPECT_EQ(At(*c.view->GetIEBitmap(), 40, 50), kRed);
}

// Large pastes: shadowed boxes copied from the board, pasted with the drawings made under a
// progress window.
struct LargePaste {
    Caller c;
    std::unique_ptr<TTextBoard> board = c.OpenBoard();
    TVaruzIrVect& v = *board->Layer();
    int32_t count = 0;

    explicit LargePaste(int32_t objects) : count(objects)
    {
        for (int32_t i = 0; i < count; ++i) {
            TIEVObject o = v.Store().Template;
            o.Kind = vokBox;
            o.BrushStyle = 0;
            o.BrushColor = o.PenColor = 0x0000FF + uint32_t(i % 7) * 0x002000;
            o.X1 = i % 30 * 6;
            o.Y1 = i / 30 % 20 * 6;
            o.X2 = o.X1 + 8;
            o.Y2 = o.Y1 + 6;
            o.SoftShadow = {1, 3, 2, 2, 50};
            v.AddObjectFromRecord(o);
        }
        v.SelectAllObjects();
        board->Navigation()->CopyObjects();
        v.RemoveAllObjects();
        v.PurgeMaskCache();
    }
    // The Cancel button of a progress window in front of the board, once there is one.
    QPushButton* ProgressCancel() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != board.get() && w->isVisible())
                for (QPushButton* b : w->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Cancel"))
                        return b;
        return nullptr;
    }
    // Handles events until done answers true; false at the common limit.
    static bool WaitUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer limit(plindertest::kWaitLimitMs);
        while (!done() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }
    // The drawings one paste makes, until it shows.
    int64_t Paste()
    {
        const int64_t before = v.DrawingsMade();
        board->Navigation()->PasteObjects();
        EXPECT_TRUE(WaitUntil([&] { return !board->Navigation()->PasteBeingDrawn(); }));
        return v.DrawingsMade() - before;
    }
    QImage Frame()
    {
        QImage shot(v.GetClientWidthExt(), v.GetClientHeightExt(), QImage::Format_RGB32);
        v.RenderToBackBuffer(shot, nullptr);
        return shot;
    }
};

// Each paste makes the drawings of its own objects and no others, also when the kept drawings
// cannot hold every object's; the paint after it makes none, and the board shows exactly what
// drawing every object anew shows.
TEST(DrawBoard, EachLargePasteMakesOnlyItsOwnDrawings)
{
    LargePaste p(kPasteDrawingsWithProgress + 100);
    EXPECT_EQ(p.Paste(), p.count);
    EXPECT_EQ(p.v.ObjectCount(), p.count);
    p.Frame();
    EXPECT_EQ(p.v.DrawnObjectsCount(), 0);
    // Room for one paste and a half.
    p.v.MaskCache().SetBudget(p.v.MaskCache().Bytes() * 3 / 2);
    for (int32_t paste = 2; paste <= 4; ++paste) {
        EXPECT_EQ(p.Paste(), p.count) << paste;
        EXPECT_EQ(p.v.ObjectCount(), paste * p.count);
        EXPECT_EQ(p.v.SelectedCount(), p.count);
        p.Frame();
        EXPECT_EQ(p.v.DrawnObjectsCount(), 0) << paste;
    }
    const QImage shown = p.Frame();
    p.v.MaskCache().SetBudget(TIEVMaskCache::kDefaultBudget);
    p.v.InvalidateAllMasks();
    EXPECT_EQ(p.Frame(), shown);
    EXPECT_EQ(p.v.DrawnObjectsCount(), 4 * p.count);
}

// Cancel closes the progress window and takes the paste back at once, while the workers still
// hold drawings of it; the board answers at once and shows what it showed before the paste.
TEST(DrawBoard, CancelOfALargePasteTakesItBackAtOnce)
{
    LargePaste p(3000);
    EXPECT_EQ(p.Paste(), p.count);
    // As the next paste leaves it: nothing selected.
    p.v.DeselectAllObjects();
    const QImage before = p.Frame();
    bool cancelled = false, answered = false;
    p.board->Navigation()->PasteObjects();
    ASSERT_TRUE(p.board->Navigation()->PasteBeingDrawn());
    // Posted now, handled after the first part of the drawings.
    QTimer::singleShot(0, p.board.get(), [&] {
        QPushButton* cancel = p.ProgressCancel();
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(p.board->Navigation()->PasteBeingDrawn());
        EXPECT_EQ(p.v.ObjectCount(), 2 * p.count);
        cancel->click();
        cancelled = true;
        EXPECT_EQ(p.ProgressCancel(), nullptr);
        EXPECT_FALSE(p.board->Navigation()->PasteBeingDrawn());
        EXPECT_EQ(p.v.ObjectCount(), p.count);
        EXPECT_EQ(p.v.SelectedCount(), 0);
        QTimer::singleShot(0, p.board.get(), [&] { answered = true; });
    });
    ASSERT_TRUE(LargePaste::WaitUntil([&] { return answered; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(p.Frame(), before);
    EXPECT_EQ(p.v.DrawnObjectsCount(), 0);

    // A paste after it is drawn whole.
    EXPECT_EQ(p.Paste(), p.count);
    EXPECT_EQ(p.v.ObjectCount(), 2 * p.count);
    EXPECT_EQ(p.v.DrawingsToMake(), 0);
    EXPECT_EQ(p.ProgressCancel(), nullptr);
    p.Frame();
    EXPECT_EQ(p.v.DrawnObjectsCount(), 0);
}

TEST(DrawBoard, ObjectMenuOrdersAndDeletes)
{
    Caller c;
    auto board = c.OpenBoard();
    TVaruzIrVect& v = *board->Layer();
    DrawRedBox(*board, {20, 30}, {60, 70});
    DrawRedBox(*board, {40, 50}, {90, 90});
    const int32_t lower = v.ObjectAtZ(0), upper = v.ObjectAtZ(1);
    TBoardNavigation& nav = *board->Navigation();
    v.DeselectAllObjects();
    v.SelectObject(lower);
    ASSERT_TRUE(nav.PrepareObjectMenu());
    nav.BringToFront();
    EXPECT_EQ(v.ObjectAtZ(1), lower);
    nav.SendToBack();
    EXPECT_EQ(v.ObjectAtZ(0), lower);
    EXPECT_EQ(v.ObjectAtZ(1), upper);
    // Two selected objects have no menu.
    v.AddToSelection(upper);
    EXPECT_FALSE(nav.PrepareObjectMenu());
}

TEST(DrawBoard, RecentFontsComeFirstAndOutliveTheBoard)
{
    Caller c;
    TTextBoardSettings settings;
    const QStringList fonts{QStringLiteral("Alpha Sans =TA"), QStringLiteral("Beta Serif =TA"),
                            QStringLiteral("Gamma Mono =TA")};
    auto open = [&] {
        auto board = std::make_unique<TTextBoard>();
        board->SourceView = c.view.get();
        board->SourceUndo = &c.undo;
        board->DrawStreamsRef = &c.kept;
        board->Settings = &settings;
        board->TextOptions->FontNameList->SetFontItems(fonts);
        board->LoadWorkingImage(-1);
        board->show();
        return board;
    };
    auto board = open();
    TTextOptionsWin& bar = *board->TextOptions;
    TMyFontComboBox& list = *bar.FontNameList;
    board->SelectTool(TBoardTool::Text);
    Drag(*board, {20, 20}, {180, 100});
    TVaruzIrVect& v = *board->Layer();
    ASSERT_TRUE(v.IsEditingText());
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
    QTest::keyClicks(editor, "abc");
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);

    // Closed, the list does not step through the fonts; Enter applies the chosen one and puts
    // it on top of the recent fonts.
    const int32_t before = list.HistoryCount();
    list.setCurrentIndex(list.findText(fonts[2]));
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.currentText(), fonts[2]);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.itemText(0), fonts[2]);
    EXPECT_EQ(list.HistoryCount(), before + 1);
    EXPECT_EQ(memofmt::FontName(editor->Model.FormatOf(1)), "Gamma Mono");
    v.EndTextEditing();

    // The next board starts with the same recent fonts on top.
    board->BntCancelClick();
    EXPECT_TRUE(settings.FontHistory.startsWith(QStringLiteral("Gamma Mono\r\n")));
    EXPECT_EQ(settings.TextFontName, QStringLiteral("Gamma Mono"));
    board = open();
    EXPECT_EQ(board->TextOptions->FontNameList->itemText(0), fonts[2]);
    EXPECT_EQ(board->TextOptions->FontNameList->GetFontName(), QStringLiteral("Gamma Mono"));
}

TEST(DrawBoard, FingersReachTheGripsFromFurtherAway)
{
    Caller c;
    auto board = c.OpenBoard();
    TVaruzIrVect& v = *board->Layer();
    DrawRedBox(*board, {20, 30}, {60, 70});
    const int32_t box = v.ObjectAtZ(0);
    v.DeselectAllObjects();
    v.SelectObject(box);
    // The mouse events a touch screen's finger makes, as the platform delivers them.
    QPointingDevice* finger = QTest::createTouchDevice();
    auto touch = [&](QEvent::Type type, QPoint b, Qt::MouseButtons held) {
        const QPointF p(v.BitmapToClientX(b.x()), v.BitmapToClientY(b.y()));
        QMouseEvent e(type, p, v.viewport()->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, {}, finger);
        QApplication::sendEvent(v.viewport(), &e);
    };
    // 14 pixels beyond the bottom-right grip: out of a mouse's reach, within a finger's.
    int32_t index = -1;
    EXPECT_EQ(v.GripAt(v.BitmapToClientX(74), v.BitmapToClientY(84), index), 0);
    touch(QEvent::MouseButtonPress, {74, 84}, Qt::LeftButton);
    touch(QEvent::MouseMove, {94, 94}, Qt::LeftButton);
    EXPECT_EQ(v.GripMargin, kTouchGripMargin);
    touch(QEvent::MouseButtonRelease, {94, 94}, Qt::NoButton);
    EXPECT_EQ(v.GripMargin, 0);
    const TIEVObject* o = v.ObjectOf(box);
    EXPECT_EQ(o->X1, 20);
    EXPECT_EQ(o->Y1, 30);
    EXPECT_EQ(o->X2, 80);
    EXPECT_EQ(o->Y2, 80);
}

namespace {

// Clicks (a press and a release on the spot, or a double click) at a bitmap point of the layer.
void Click(TTextBoard& board, QPoint at, bool twice = false)
{
    TVaruzIrVect& v = *board.Layer();
    const QPoint p(v.BitmapToClientX(at.x()), v.BitmapToClientY(at.y()));
    Send(v, QEvent::MouseButtonPress, p, Qt::LeftButton);
    Send(v, QEvent::MouseButtonRelease, p, Qt::NoButton);
    if (twice) {
        Send(v, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        Send(v, QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
}

TIEVRect BoxOf(TVaruzIrVect& v, int32_t h)
{
    const TIEVObject* o = v.ObjectOf(h);
    return o ? TIEVRect{o->X1, o->Y1, o->X2, o->Y2} : TIEVRect{};
}

// A board over a larger picture with the shipped callout pictures and its own settings.
struct CalloutBoard {
    Caller c;
    TTextBoardSettings settings;
    std::unique_ptr<TTextBoard> board;

    CalloutBoard()
    {
        TIEBitmap* b = c.view->GetIEBitmap();
        b->Allocate(600, 400, ie24BGR);
        b->Fill(0xFFFFFF);
        c.view->Update();
        settings.CalloutShadow = false;
        settings.TextFontName = QStringLiteral("DejaVu Sans");
        board = std::make_unique<TTextBoard>();
        board->SourceView = c.view.get();
        board->SourceUndo = &c.undo;
        board->DrawStreamsRef = &c.kept;
        board->Settings = &settings;
        board->CalloutFolder = QStringLiteral(PLINDER_BIN_DIR "/Callout/");
        board->LoadWorkingImage(-1);
        board->resize(900, 600);
        board->show();
    }
    TVaruzIrVect& v() { return *board->Layer(); }
    // Places the strip's selected callout by dragging 200 x 150 from at; its handle.
    int32_t Place(QPoint at)
    {
        board->BntCalloutClick();
        EXPECT_EQ(board->CurrentTool(), TBoardTool::Callout);
        Drag(*board, at, at + QPoint(200, 150));
        return v().ObjectAtZ(v().ObjectCount() - 1);
    }
};

}  // namespace

TEST(DrawBoardCallouts, ShippedPicturesFollowTheNamingAndColourRules)
{
    plindertest::EnsureApp();
    const QFileInfoList files = QDir(QStringLiteral(PLINDER_BIN_DIR "/Callout")).entryInfoList(QDir::Files);
    ASSERT_GE(files.size(), 4);
    for (const QFileInfo& f : files) {
        SCOPED_TRACE(f.fileName().toStdString());
        EXPECT_EQ(f.suffix(), QStringLiteral("png"));
        const QImage pic = QImage(f.filePath()).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(pic.isNull());
        int32_t x = 0, y = 0, w = pic.width(), h = pic.height();
        ASSERT_TRUE(CalloutTextRect(x, y, w, h, f.completeBaseName()));
        ASSERT_GT(w, pic.width() / 4);
        ASSERT_GT(h, pic.height() / 5);
        // The text area lies on light opaque fill, every corner of the picture outside, and a
        // dark opaque outline crosses the way from the area's middle to the left edge.
        for (QPoint p : {QPoint(x, y), QPoint(x + w - 1, y), QPoint(x, y + h - 1), QPoint(x + w - 1, y + h - 1),
                         QPoint(x + w / 2, y + h / 2)}) {
            const QRgb c = pic.pixel(p);
            EXPECT_EQ(qAlpha(c), 255) << p.x() << "," << p.y();
            EXPECT_GT(qGray(c), 100) << p.x() << "," << p.y();
        }
        for (QPoint p : {QPoint(0, 0), QPoint(pic.width() - 1, 0)})
            EXPECT_LE(qAlpha(pic.pixel(p)), 100);
        bool outline = false;
        for (int32_t px = x; px >= 0 && !outline; --px) {
            const QRgb c = pic.pixel(px, y + h / 2);
            outline = qAlpha(c) > 100 && qRed(c) <= 100 && qGreen(c) <= 100 && qBlue(c) <= 100;
        }
        EXPECT_TRUE(outline);
    }
}

TEST(DrawBoardCallouts, PlacedCalloutGetsItsTextAndTheStripFollows)
{
    CalloutBoard b;
    TVaruzIrVect& v = b.v();
    TBoardCallouts& callouts = *b.board->Callouts();
    b.settings.CalloutIndex = 1;
    b.settings.CalloutFColor = 0x0000FF;
    const int32_t picture = b.Place({50, 40});
    ASSERT_EQ(v.ObjectCount(), 1);
    ASSERT_GE(callouts.Files().size(), 2);
    // The remembered item, the board flag and the key as its name.
    const TIEVObject& pic = *v.ObjectOf(picture);
    EXPECT_EQ(pic.Kind, vokPicture);
    EXPECT_EQ(pic.AltMode, 1);
    EXPECT_EQ(QString::fromStdString(pic.StyleName), callouts.CalloutKey(1));
    EXPECT_TRUE(QString::fromStdString(pic.StyleName).startsWith(QStringLiteral("001")));
    EXPECT_EQ(BoxOf(v, picture), (TIEVRect{50, 40, 250, 190}));
    EXPECT_EQ(b.board->PropertyPages()->PageOfObject(picture), 11);
    EXPECT_EQ(b.board->CurrentTool(), TBoardTool::Select);
    // Recoloured: the outline in the border colour.
    TIEBitmap* bitmap = v.GetObjectPicture(picture);
    ASSERT_TRUE(bitmap && bitmap->HasAlphaChannel());

    // A double click opens the editor on a new text in the picture's text area, linked to it.
    v.SelectObject(picture);
    Click(*b.board, {150, 110}, true);
    ASSERT_EQ(v.ObjectCount(), 2);
    const int32_t text = v.ObjectAtZ(1);
    EXPECT_EQ(v.TextEditObject(), text);
    EXPECT_TRUE(IsCalloutText(v, text));
    EXPECT_GT(v.GetObjectUserTag(text), 0);
    EXPECT_EQ(v.GetObjectUserTag(text), v.GetObjectUserTag(picture));
    int32_t x = 50, y = 40, w = 201, h = 151;
    ASSERT_TRUE(CalloutTextRect(x, y, w, h, QString::fromStdString(pic.StyleName)));
    EXPECT_EQ(BoxOf(v, text), (TIEVRect{x, y, x + w - 1, y + h - 1}));
    EXPECT_EQ(b.board->PropertyPages()->PageOfObject(text), 11);
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v.TextEditing())->MemoEditor();
    QTest::keyClicks(editor, "Hg");
    v.EndTextEditing();
    // The typed text is drawn in the picture's text area, one font height (12 points) tall.
    {
        v.DeselectAllObjects();
        QImage shot(v.GetClientWidthExt(), v.GetClientHeightExt(), QImage::Format_RGB32);
        v.RenderToBackBuffer(shot, nullptr);
        const QRect area(v.BitmapToClientX(x), v.BitmapToClientY(y), w, h);
        QRect ink;
        for (int32_t py = area.top() + 1; py < area.bottom(); ++py)
            for (int32_t px = area.left() + 1; px < area.right(); ++px)
                if (qGray(shot.pixel(px, py)) < 100)
                    ink = ink.isNull() ? QRect(px, py, 1, 1) : ink.united(QRect(px, py, 1, 1));
        ASSERT_FALSE(ink.isNull());
        EXPECT_GE(ink.height(), 12);
        EXPECT_LE(ink.height(), 20);
    }

    // Choosing the item it shows changes nothing; another renames it and moves the text.
    v.SelectObject(text);
    b.board->UpdatePage();
    EXPECT_EQ(callouts.SelectedIndex(), 1);
    const TIEVRect textBefore = BoxOf(v, text);
    callouts.ItemChosen(1);
    EXPECT_EQ(BoxOf(v, text), textBefore);
    callouts.ItemChosen(0);
    EXPECT_EQ(QString::fromStdString(v.ObjectOf(picture)->StyleName), callouts.CalloutKey(0));
    x = 50, y = 40, w = 201, h = 151;
    CalloutTextRect(x, y, w, h, callouts.CalloutKey(0));
    EXPECT_EQ(BoxOf(v, text), (TIEVRect{x, y, x + w - 1, y + h - 1}));

    // A colour chosen while the text is selected goes to the picture.
    b.board->PropertyPages()->PickColour = [](TColor& c) {
        c = 0x00FF00;
        return true;
    };
    b.board->PropertyPages()->ClickColour(11, TPageControl::PenColour);
    EXPECT_EQ(v.ObjectOf(picture)->PenColor, 0x00FF00);
    EXPECT_NE(v.ObjectOf(text)->PenColor, 0x00FF00);
}

TEST(DrawBoardCallouts, PairStaysTogether)
{
    CalloutBoard b;
    TVaruzIrVect& v = b.v();
    TBoardNavigation& nav = *b.board->Navigation();
    const int32_t picture = b.Place({50, 40});
    ASSERT_TRUE(b.board->Callouts()->EditText(picture));
    v.EndTextEditing();
    const int32_t text = CalloutPartner(v, picture);
    ASSERT_GE(text, 0);
    DrawRedBox(*b.board, {300, 300}, {340, 340});
    auto only = [&](int32_t h) {
        v.DeselectAllObjects();
        v.SelectObject(h);
    };

    // Dragging the picture by its body takes the text along; keys move it too.
    const TIEVRect t0 = BoxOf(v, text);
    only(picture);
    Drag(*b.board, {60, 60}, {90, 80});
    EXPECT_EQ(BoxOf(v, picture), (TIEVRect{80, 60, 280, 210}));
    EXPECT_EQ(BoxOf(v, text), (TIEVRect{t0.Left + 30, t0.Top + 20, t0.Right + 30, t0.Bottom + 20}));
    nav.MoveSelection(1, 0);
    EXPECT_EQ(BoxOf(v, text).Left, t0.Left + 31);

    // The text always sits directly above its picture.
    nav.BringToFront();
    EXPECT_EQ(v.ObjectAtZ(1), picture);
    EXPECT_EQ(v.ObjectAtZ(2), text);
    only(text);
    nav.SendToBack();
    EXPECT_EQ(v.ObjectAtZ(0), picture);
    EXPECT_EQ(v.ObjectAtZ(1), text);
    ASSERT_TRUE(nav.PrepareObjectMenu());

    // Copy and paste: the copy is a pair of its own.
    only(picture);
    nav.CopyObjects();
    nav.PasteObjects();
    ASSERT_EQ(v.ObjectCount(), 5);
    int32_t pastedPicture = v.ObjectAtZ(3), pastedText = v.ObjectAtZ(4);
    if (!IsCalloutPicture(v, pastedPicture))
        std::swap(pastedPicture, pastedText);
    EXPECT_TRUE(IsCalloutPicture(v, pastedPicture));
    EXPECT_EQ(CalloutPartner(v, pastedPicture), pastedText);
    EXPECT_NE(v.GetObjectUserTag(pastedPicture), v.GetObjectUserTag(picture));
    EXPECT_EQ(CalloutPartner(v, picture), text);

    // Deleting a text alone leaves its picture; deleting a picture takes its text.
    only(pastedText);
    nav.DeleteSelection();
    EXPECT_EQ(v.ObjectCount(), 4);
    only(picture);
    nav.DeleteSelection();
    ASSERT_EQ(v.ObjectCount(), 2);
    EXPECT_EQ(v.GetObjectKind(v.ObjectAtZ(0)), vokBox);
    EXPECT_TRUE(IsCalloutPicture(v, v.ObjectAtZ(1)));
}

TEST(DrawBoardCallouts, GrowingTextGrowsThePicture)
{
    CalloutBoard b;
    TVaruzIrVect& v = b.v();
    const int32_t picture = b.Place({50, 100});
    const int32_t text = b.board->Callouts()->CreateCalloutText(picture);
    ASSERT_GE(text, 0);
    v.EndTextEditing();
    const TIEVRect p0 = BoxOf(v, picture);
    // The text grows by 60 pixels: the picture grows until its text area holds the text again.
    TIEVObject& t = *v.ObjectOf(text);
    t.Y2 += 60;
    b.board->Callouts()->TextHeightChanged(text);
    const TIEVRect p1 = BoxOf(v, picture);
    EXPECT_EQ(p1.Left, p0.Left);
    EXPECT_EQ(p1.Right, p0.Right);
    EXPECT_GT(p1.Bottom - p1.Top, p0.Bottom - p0.Top + 60);
    int32_t x = p1.Left, y = p1.Top, w = p1.Right - p1.Left + 1, h = p1.Bottom - p1.Top + 1;
    ASSERT_TRUE(CalloutTextRect(x, y, w, h, QString::fromStdString(v.ObjectOf(picture)->StyleName)));
    EXPECT_LE(y, t.Y1);
    EXPECT_GE(y + h, t.Y2 + 1);
}
