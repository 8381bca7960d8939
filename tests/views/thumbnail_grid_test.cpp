// The thumbnail grid: layout, hit tests, selection by mouse and keys, scrolling, storage of
// pictures (scaled to the cell or not), loading of files on the workers with the placeholder
// before and the error cell for damaged files, write-back of the shown bitmap, playback.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "acquire/media/MultiImageIO.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/VirtualImageList.h"
#include "processing/ImageProcessor.h"
#include "support/qt_app.h"
#include "views/ThumbnailGrid.h"

namespace thumbnail_grid_test {

namespace {

using plindertest::EnsureApp;

// A shown frameless grid of count empty items with a client area of w x h and no scroll bars.
std::unique_ptr<TVaruzIrMView> MakeGrid(int w, int h, int count, int gridWidth = -1)
{
    // A QWidget can't be created without a QApplication, so this comes before the grid's
    // constructor.
    EnsureApp();
    auto g = std::make_unique<TVaruzIrMView>();
    g->setFrameShape(QFrame::NoFrame);
    g->SetScrollBars(ssNone);
    g->resize(w, h);
    // A positive width fixes the number of columns, 0 keeps the items in one row, and -1 fits as
    // many columns as the client area holds.
    g->SetGridWidth(gridWidth);
    g->show();
    // Painting is held back while the items go in, so the grid isn't redrawn per item.
    g->LockPaint();
    for (int i = 0; i < count; ++i)
        g->InsertImage(i);
    g->UnlockPaint();
    return g;
}

// The image is not filled beforehand, so what the tests read from it has to come from
// PaintToBitmap.
QImage Render(TVaruzIrMView& g)
{
    QImage img(g.viewport()->size(), QImage::Format_RGB32);
    g.PaintToBitmap(img);
    return img;
}

// Gathers the distinct colours of a rectangle. A set of one colour means that nothing is drawn
// there beyond a plain fill. QRect's bottom and right are inclusive, and r has to lie inside the
// image.
QSet<QRgb> Colours(const QImage& img, const QRect& r)
{
    QSet<QRgb> set;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            set.insert(img.pixel(x, y));
    return set;
}

// Red sits in the low byte here, the reverse of QRgb: 0x00FFFF comes out as red 255, green 255,
// blue 0.
QRgb FromTColor(uint32_t c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Takes red, green, blue, but TRGB is stored blue first, hence the reversed order in the loop.
std::unique_ptr<TIEBitmap> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    auto bmp = TIEBitmap::CreateSized(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(bmp->Scanline(y));
        for (int x = 0; x < w; ++x)
            row[x] = TRGB{b, g, r};
    }
    return bmp;
}

// GetImageX and GetImageY count from the start of the content, so the view offset is taken off to
// get viewport coordinates. The 10 pixels land inside the cell; the item must be scrolled into
// view for the click to reach it.
void Click(TVaruzIrMView& g, int index, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPoint p(g.GetImageX(index) - g.ViewX() + 10, g.GetImageY(index) - g.ViewY() + 10);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, mods, p);
}

// Sorted by index, so the tests compare which items are selected and not the order in which they
// were picked.
std::vector<int32_t> MultiSelection(const TVaruzIrMView& g)
{
    std::vector<int32_t> v;
    for (int i = 0; i < g.GetMultiSelectedImagesCount(); ++i)
        v.push_back(g.GetMultiSelectedImage(i));
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// Column c starts at 4 + c * 104 and rows follow the same rule; the content ends one pitch after
// the start of the last column or row. With a client width of 500, (500 - 4) / 104 gives 4
// columns, so 7 items need two rows. Single mode puts the item at 0, 0 and reports one pitch of
// content, though the column count stays 2.
TEST(ThumbnailGridLayout, CellsColumnsAndContentForGridWidthsAndModes)
{
    struct Case {
        const char* name;
        int clientW;
        int gridWidth;
        TIEMDisplayMode mode;
        // 0 stands for one unwrapped row, which is also what a client narrower than a cell falls
        // back to.
        int columns;
        int index;  // item whose cell is checked
        int cellX, cellY;
        int contentW, contentH;
    };
    // Cells 100 x 100, borders 4: pitch 104.
    const Case cases[] = {
        {"never wraps", 500, 0, mdGrid, 0, 6, 4 + 6 * 104, 4, 4 + 6 * 104 + 104, 4 + 104},
        {"two columns", 500, 2, mdGrid, 2, 5, 4 + 104, 4 + 2 * 104, 4 + 104 + 104, 4 + 3 * 104 + 104},
        {"as many as fit", 500, -1, mdGrid, 4, 5, 4 + 104, 4 + 104, 4 + 3 * 104 + 104, 4 + 104 + 104},
        {"narrower than a cell", 90, -1, mdGrid, 0, 6, 4 + 6 * 104, 4, 4 + 6 * 104 + 104, 4 + 104},
        {"single", 500, 2, mdSingle, 2, 6, 0, 0, 104, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = MakeGrid(c.clientW, 300, 7, c.gridWidth);
        g->SetDisplayMode(c.mode);
        EXPECT_EQ(g->Columns(), c.columns);
        EXPECT_EQ(g->GetImageX(c.index), c.cellX);
        EXPECT_EQ(g->GetImageY(c.index), c.cellY);
        EXPECT_EQ(g->ContentWidth(), c.contentW);
        EXPECT_EQ(g->ContentHeight(), c.contentH);
    }
}

TEST(ThumbnailGridLayout, HitTestsCellsGapsAndPastTheLastItem)
{
    auto g = MakeGrid(420, 300, 6, 4);  // rows of 4: items 4 and 5 on the second row
    EXPECT_EQ(g->ImageAtPos(4, 4), 0);
    // Cell 0 covers 4..103 in both directions, so this is its last pixel.
    EXPECT_EQ(g->ImageAtPos(103, 103), 0);
    EXPECT_EQ(g->ImageAtPos(105, 50), -1);  // gap between columns
    EXPECT_EQ(g->ImageAtPos(50, 106), -1);  // gap between rows
    EXPECT_EQ(g->ImageAtPos(4 + 104 + 1, 4 + 104 + 1), 5);
    // Row 1, column 2 would be item 6, but the items end at 5.
    EXPECT_EQ(g->ImageAtPos(4 + 2 * 104 + 10, 4 + 104 + 10), -1);  // right of the last item
    // 2 means wholly in view, 1 partly, 0 not in view or no such item. Row 1 covers y 108..207, so
    // it fits in 300 pixels and is cut by a client height of 150.
    EXPECT_EQ(g->ItemVisibility(5), 2);
    g->resize(420, 150);
    EXPECT_EQ(g->ItemVisibility(5), 1);
    EXPECT_EQ(g->ItemVisibility(99), 0);
}

// The steps build on each other: the anchor for Shift and the selected group carry over from one
// click to the next, so reordering them changes the expected lists.
TEST(ThumbnailGridSelection, ClickShiftAndCtrlWithMultiSelect)
{
    auto g = MakeGrid(420, 420, 12, 4);
    g->SetEnableMultiSelect(true);
    std::vector<int32_t> selectEvents;
    g->OnImageSelect = [&](TVaruzIrMView*, int32_t i) { selectEvents.push_back(i); };

    // Shift before any plain click: from item 0 to the clicked one.
    Click(*g, 3, Qt::ShiftModifier);
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(g->SelectedImage(), 3);

    Click(*g, 5);
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{5}));
    Click(*g, 7, Qt::ControlModifier);
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(g->SelectedImage(), 7);
    // Ctrl+click on a selected item takes it out and leaves nothing current.
    Click(*g, 7, Qt::ControlModifier);
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{5}));
    EXPECT_EQ(g->SelectedImage(), -1);

    // Shift from the anchor (the last click without Shift, 7) to 9.
    Click(*g, 9, Qt::ShiftModifier);
    // Item 7 was just taken out of the selection, yet it still serves as the anchor, and the range
    // replaces the earlier selection of 5.
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{7, 8, 9}));

    // A press on a member keeps the group; the release without a drag selects only it.
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, QPoint(g->GetImageX(8) + 10, g->GetImageY(8) + 10));
    // The group has to survive the press because a drag of several items may start there; only the
    // release settles it.
    EXPECT_EQ(MultiSelection(*g).size(), 3u);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, QPoint(g->GetImageX(8) + 10, g->GetImageY(8) + 10));
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{8}));

    // A click in a gap changes nothing; a selection by program raises no event.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(106, 50));
    EXPECT_EQ(g->SelectedImage(), 8);
    const size_t events = selectEvents.size();
    EXPECT_GT(events, 0u);
    g->SetSelectedImage(2);
    EXPECT_EQ(g->SelectedImage(), 2);
    EXPECT_EQ(selectEvents.size(), events);

    // Region option: Shift selects the rectangle of rows and columns.
    g->MultiSelectionOptions = iemoRegion;
    Click(*g, 1);
    Click(*g, 10, Qt::ShiftModifier);  // rows 0..2, columns 1..2
    // Item 1 is row 0, column 1 and item 10 is row 2, column 2. Without the region option the same
    // clicks would give the run 1..10.
    EXPECT_EQ(MultiSelection(*g), (std::vector<int32_t>{1, 2, 5, 6, 9, 10}));
}

// Movements stop at the ends instead of wrapping: Up from 1 goes to 0, Down from 18 to 19. In a
// single row (width 0) Up and Down step by one item. A new grid per case keeps the scroll position
// of one from affecting the next.
TEST(ThumbnailGridSelection, EightKeyMovementsAndScrollingToTheCurrentItem)
{
    struct Case {
        int gridWidth;
        int from;
        Qt::Key key;
        int to;
    };
    // 3 columns, 20 items, client of two full rows: a page is 6 items.
    const Case cases[] = {
        {3, 4, Qt::Key_Left, 3},      {3, 0, Qt::Key_Left, 0},     {3, 4, Qt::Key_Right, 5},
        {3, 19, Qt::Key_Right, 19},   {3, 4, Qt::Key_Up, 1},       {3, 1, Qt::Key_Up, 0},
        {3, 4, Qt::Key_Down, 7},      {3, 18, Qt::Key_Down, 19},   {3, 10, Qt::Key_Home, 0},
        {3, 2, Qt::Key_End, 19},      {3, 4, Qt::Key_PageDown, 10}, {3, 17, Qt::Key_PageDown, 19},
        {3, 10, Qt::Key_PageUp, 4},   {3, 2, Qt::Key_PageUp, 0},   {0, 4, Qt::Key_Down, 5},
        {0, 4, Qt::Key_Up, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gridWidth) + " " + std::to_string(c.from) + " key " + std::to_string(c.key));
        // Two rows of pitch 104 plus the leading border of 4 show two full rows, which makes a
        // page 2 * 3 items.
        auto g = MakeGrid(320, 2 * 104 + 4, 20, c.gridWidth);
        g->SetSelectedImage(c.from);
        QTest::keyClick(g.get(), c.key);
        EXPECT_EQ(g->SelectedImage(), c.to);
        // The new item must be wholly in view, which in the one-row cases requires scrolling
        // sideways: item 5 starts at x = 524 in a client 320 wide.
        EXPECT_EQ(g->ItemVisibility(g->SelectedImage()), 2);
    }
    // With no items there is no last one to go to, so End must leave nothing selected.
    auto empty = MakeGrid(320, 212, 0, 3);
    QTest::keyClick(empty.get(), Qt::Key_End);
    EXPECT_EQ(empty->SelectedImage(), -1);
}

TEST(ThumbnailGridSelection, DeletingAndMovingKeepASensibleCurrentItem)
{
    auto g = MakeGrid(420, 300, 5, 4);
    g->SetSelectedImage(2);
    g->DeleteImage(2);
    // The index stays the same but now names the former item 3.
    EXPECT_EQ(g->SelectedImage(), 2);  // the item that took its place
    g->SetSelectedImage(3);
    g->DeleteImage(3);
    EXPECT_EQ(g->SelectedImage(), 2);  // the current last item gone: the new last
    g->DeselectAll();
    g->DeleteImage(0);
    // With nothing current before the deletion, none is chosen after it.
    EXPECT_EQ(g->SelectedImage(), -1);
    EXPECT_EQ(g->GetLastOperation(), 0);  // reset once the callbacks ran

    // The ID travels with its item and tells it apart after the move. Two items are left by now,
    // so index 50 becomes 1.
    g->SetImageID(0, 100);
    g->SetSelectedImage(0);
    g->MoveImage(0, 50);  // past the end: it goes last and stays current
    EXPECT_EQ(g->GetImageID(1), 100);
    EXPECT_EQ(g->SelectedImage(), 1);
}

TEST(ThumbnailGridScrolling, WheelBarsAndLimits)
{
    auto g = MakeGrid(320, 212, 30, 3);  // 10 rows: content 4 + 10 * 104
    // Content height less client height: 1044 - 212 = 832.
    EXPECT_EQ(g->GetScrollLimitY(), 4 + 10 * 104 - 212);
    // An angle delta of -120 is one notch of an ordinary wheel towards the user, and it moves the
    // view by one row, 104 pixels.
    QWheelEvent down(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(g->viewport(), &down);
    EXPECT_EQ(g->ViewY(), 104);
    g->SetViewY(100000);
    // A position past the end is cut to the limit, not refused.
    EXPECT_EQ(g->ViewY(), g->GetScrollLimitY());
    g->SetScrollBars(ssVertical);
    EXPECT_TRUE(g->verticalScrollBar()->isVisibleTo(g.get()));
    g->verticalScrollBar()->setValue(300);
    EXPECT_EQ(g->ViewY(), 300);
    EXPECT_EQ(g->ImageAtPos(10, 10), 6);   // content y 310: the last pixel row of row 2 (212..311)
    EXPECT_EQ(g->ImageAtPos(10, 14), -1);  // content y 314: the gap above row 3
}

TEST(ThumbnailGridStorage, ScalingToTheCellTransparencyAndOneBitPages)
{
    auto g = MakeGrid(420, 300, 3, 4);
    // With this type the list stores pictures scaled to the cell, which is why the stored width is
    // 100 for a 10-pixel source.
    g->StoreType = ietThumb;
    auto small = Solid(10, 10, 200, 0, 0);
    g->SetImage(0, small.get());
    EXPECT_EQ(g->ImageList()->ImageWidth(g->Item(0)->Image), 100);
    g->SetEnlargeSmallImages(false);
    // The picture is set again because the option counts when a picture is stored; the one already
    // held was enlarged.
    g->SetImage(0, small.get());
    EXPECT_EQ(g->ImageList()->ImageWidth(g->Item(0)->Image), 10);
    EXPECT_EQ(g->GetImageSourceWidth(0), 10);

    // Transparent pixels come back gray and still transparent; the caller's picture is untouched.
    auto clear = Solid(400, 200, 255, 0, 0);
    TIEBitmap* alpha = clear->GetAlphaChannel();
    // Alpha 0 throughout makes the whole red picture transparent.
    alpha->Fill(0);
    alpha->Full = false;
    g->SetImage(1, clear.get());
    TIEBitmap out;
    ASSERT_TRUE(g->ImageList()->LoadBitmap(g->Item(1)->Image, &out));
    // 400 x 200 is fitted into 100 x 100 with its proportions kept, which gives 100 x 50.
    EXPECT_EQ(out.Width(), 100);
    EXPECT_EQ(out.Height(), 50);
    const auto* px = static_cast<TRGB*>(out.Scanline(10));
    EXPECT_EQ(px[10], (TRGB{128, 128, 128}));
    ASSERT_TRUE(out.HasAlphaChannel());
    EXPECT_EQ(static_cast<uint8_t*>(out.GetAlphaChannel()->Scanline(10))[10], 0);
    EXPECT_EQ(static_cast<TRGB*>(clear->Scanline(10))[10], (TRGB{0, 0, 255}));

    // A 1-bit page becomes a 24-bit gray-shaded thumbnail.
    auto page = TIEBitmap::CreateSized(800, 800, ie1bit);
    // A row of 800 one-bit pixels is 100 bytes. Black and white bands of 4 rows alternate, and the
    // reduction is 8 to 1, so a thumbnail row takes in one band of each and must come out as a mid
    // gray, not pure black or white.
    for (int y = 0; y < 800; ++y)
        std::memset(page->Scanline(y), (y / 4) % 2 ? 0xFF : 0x00, 100);
    g->SetImage(2, page.get());
    ASSERT_TRUE(g->ImageList()->LoadBitmap(g->Item(2)->Image, &out));
    EXPECT_EQ(out.PixelFormat(), ie24BGR);
    const auto* gray = static_cast<TRGB*>(out.Scanline(50));
    EXPECT_GT(gray[50].r, 20);
    EXPECT_LT(gray[50].r, 235);
}

// The shown bitmap is a working copy of the current item that may be edited directly. No call here
// announces the edit, so choosing another item has to store it.
TEST(ThumbnailGridStorage, ChangesThroughTheShownBitmapSurviveAnotherSelection)
{
    auto g = MakeGrid(420, 300, 2, 4);
    auto red = Solid(50, 50, 255, 0, 0);
    g->SetImage(0, red.get());
    g->SetImage(1, red.get());
    g->SetSelectedImage(0);
    TIEBitmap* shown = g->GetIEBitmap();
    ASSERT_NE(shown, nullptr);
    // Asking again returns the same object, so pointers held by callers stay good while the item
    // is current.
    EXPECT_EQ(g->GetIEBitmap(), shown);
    static_cast<TRGB*>(shown->Scanline(5))[5] = TRGB{0, 255, 0};
    // The bitmap of item 0 is written back here and given up; shown must not be used from this
    // point on.
    g->SetSelectedImage(1);
    TIEBitmap out;
    ASSERT_TRUE(g->ImageList()->LoadBitmap(g->Item(0)->Image, &out));
    EXPECT_EQ(static_cast<TRGB*>(out.Scanline(5))[5], (TRGB{0, 255, 0}));
    // -1 tells that the list no longer holds item 0's picture as a shown one.
    EXPECT_EQ(g->ImageList()->IndexOfShown(g->Item(0)->Image), -1);
}

TEST(ThumbnailGridLoading, FilesArriveFromTheWorkersAfterThePlaceholderDamagedFilesGetTheErrorCell)
{
    EnsureApp();
    QTemporaryDir dir;
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        QImage img(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                img.setPixel(x, y, qRgb((x + i * 20) & 255, (y * 2) & 255, ((x + y) / 3) & 255));
        ASSERT_TRUE(img.save(dir.filePath(QString("p%1.jpg").arg(i)), "JPEG", 90));
    }
    QFile bad(dir.filePath("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The start looks like a JPEG, so the file gets as far as the decoder and fails there.
    bad.write("\xFF\xD8\xFF\xE0 not really a picture");
    bad.close();

    // Four columns and four rows fit, so the 12 good files and the damaged one are in view
    // together and can be loaded by one painting.
    auto g = MakeGrid(4 * 104 + 4, 4 * 104 + 4, 0, -1);
    g->StoreType = ietThumb;
    g->LockPaint();
    for (int i = 0; i <= count; ++i) {
        g->InsertImage(i);
        // Setting the name does not load anything yet; a picture is fetched when its cell is
        // wanted.
        g->SetImageLoadName(i, i < count ? dir.filePath(QString("p%1.jpg").arg(i)) : bad.fileName());
    }
    g->UnlockPaint();
    // The view is not scrolled, so content positions can be used as image positions directly.
    const QRect cell0(g->GetImageX(0), g->GetImageY(0), 100, 100);
    const QRect cellBad(g->GetImageX(count), g->GetImageY(count), 100, 100);

    QImage before = Render(*g);
    // The whole cell is one colour as long as its picture is not there.
    EXPECT_EQ(Colours(before, cell0), QSet<QRgb>{FromTColor(g->ThumbnailsBackground)});
    EXPECT_FALSE(g->HasImage(0));
    g->WaitLoads();
    // Runs up to and including the damaged file, which also counts as having an image because its
    // cell holds the error picture.
    for (int i = 0; i <= count; ++i)
        EXPECT_TRUE(g->HasImage(i)) << i;
    QImage after = Render(*g);
    EXPECT_GT(Colours(after, cell0).size(), 100);
    EXPECT_EQ(Render(*g), after);  // drawn again from the cached cells
    EXPECT_EQ(g->GetImageSourceWidth(0), 640);  // the JPEG's own size, not the reduced decode
    // 640 x 480 fitted into 100 pixels of width gives a height of 75.
    EXPECT_EQ(g->GetImageRect(0), QRect(0, 0, 100, 75));
    // The error cell: white with the blue question mark.
    const QSet<QRgb> error = Colours(after, cellBad);
    EXPECT_TRUE(error.contains(qRgb(255, 255, 255)));
    EXPECT_TRUE(error.contains(qRgb(0, 0, 255)));

    // The same at once, in the calling thread.
    EXPECT_FALSE(g->SetImageFromFile(0, bad.fileName()));
    EXPECT_TRUE(g->SetImageFromFile(1, dir.filePath("p3.jpg")));
    EXPECT_EQ(g->GetImageSourceHeight(1), 480);

    // Without workers the painter loads a picture in view itself.
    g->SetThreadPoolSize(0);
    g->SetImageLoadName(2, dir.filePath("p5.jpg"));
    // With no workers the name alone still loads nothing; the Render below does it and leaves no
    // load pending.
    EXPECT_FALSE(g->HasImage(2));
    Render(*g);
    EXPECT_TRUE(g->HasImage(2));
    EXPECT_EQ(g->PendingLoads(), 0);
}

TEST(ThumbnailGridPainting, SelectionFrameFocusAndFilledStyle)
{
    auto g = MakeGrid(420, 300, 2, 4);
    g->SetSelectedImage(0);
    const QRgb red = qRgb(255, 0, 0);
    // Unfocused: one ring just outside the cell (cell 0 starts at 4, 4).
    g->clearFocus();
    QImage img = Render(*g);
    EXPECT_EQ(img.pixel(3, 50), red);
    EXPECT_NE(img.pixel(2, 50), red);
    g->SetSelectionStyle(iessACD);
    img = Render(*g);
    // This style fills the cell itself and draws no ring outside it. The point (154, 50) checked
    // last lies in cell 1, which is not selected.
    EXPECT_EQ(img.pixel(50, 50), red);
    EXPECT_NE(img.pixel(3, 50), red);
    EXPECT_NE(img.pixel(104 + 50, 50), red);
}

// PlaybackIndex names the item that comes next, not the one on show. Playback starts at item 0
// whatever was selected, reports no selection while it runs, and puts the earlier display mode and
// selection back when it stops.
TEST(ThumbnailGridPlayback, StepsThroughTheItemsAndRestoresTheGrid)
{
    auto g = MakeGrid(420, 300, 3, 4);
    g->SetSelectedImage(1);
    g->SetPlaying(true);
    EXPECT_EQ(g->DisplayMode(), mdSingle);
    EXPECT_EQ(g->PlaybackIndex(), 1);  // item 0 shown, the next one due
    g->SetSelectedImage(2);            // ignored while playing
    EXPECT_EQ(g->SelectedImage(), -1);
    // The first step shows item 1 and the second shows item 2, after which the index wraps to 0.
    g->PlayStep();
    g->PlayStep();
    EXPECT_EQ(g->PlaybackIndex(), 0);  // after the last item, the first again
    g->SetPlaying(false);
    EXPECT_EQ(g->DisplayMode(), mdGrid);
    EXPECT_EQ(g->SelectedImage(), 1);

    auto empty = MakeGrid(420, 300, 0, 4);
    empty->SetPlaying(true);
    // An empty grid must accept playback without an item to show.
    EXPECT_EQ(empty->PlaybackIndex(), 0);
    empty->SetPlaying(false);
    empty->InsertImage(0);
    empty->SetPlaying(true);
    EXPECT_EQ(empty->PlaybackIndex(), 0);  // one item: shown, then back to it
    EXPECT_TRUE(empty->Playing());
}

TEST(ThumbnailGridComponents, ParameterRecordsFollowInsertDeleteMoveAndClear)
{
    auto g = MakeGrid(420, 300, 3, 4);
    TVaruzIrMIO* mio = g->GetMIO();
    ASSERT_EQ(g->GetMIO(), mio);
    ASSERT_EQ(mio->ParamsCount(), 3);
    // The widths serve as tags, 100 to 102, so the lists below show which record went where; a new
    // record reads 0.
    for (int i = 0; i < 3; ++i)
        mio->GetParams(i)->WIDTH = 100 + i;
    const auto widths = [&] {
        std::vector<int32_t> v;
        for (int i = 0; i < mio->ParamsCount(); ++i)
            v.push_back(mio->GetParams(i)->WIDTH);
        return v;
    };
    g->InsertImage(1);
    EXPECT_EQ(widths(), (std::vector<int32_t>{100, 0, 101, 102}));
    // With an item current, the deletion also changes the selection. The check makes sure that
    // this does not remove or shift a second record.
    g->SetSelectedImage(3);
    g->DeleteImage(0);  // a new selection follows the deletion
    EXPECT_EQ(widths(), (std::vector<int32_t>{0, 101, 102}));
    // The last record goes to the front and the others move up by one, in step with the items.
    g->MoveImage(2, 0);
    EXPECT_EQ(widths(), (std::vector<int32_t>{102, 0, 101}));
    g->MoveImage(0, 50);  // past the end: last
    EXPECT_EQ(widths(), (std::vector<int32_t>{0, 101, 102}));
    g->AppendImage();
    EXPECT_EQ(widths(), (std::vector<int32_t>{0, 101, 102, 0}));
    // The valid indexes are 0..3; anything outside gives null, which callers must be ready for.
    EXPECT_EQ(mio->GetParams(4), nullptr);
    EXPECT_EQ(mio->GetParams(-1), nullptr);
    g->Clear();
    EXPECT_EQ(mio->ParamsCount(), 0);
}

TEST(ThumbnailGridComponents, LoadsFillTheRecordsAndReportProgress)
{
    EnsureApp();
    QTemporaryDir dir;
    QImage img(320, 200, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(img.save(dir.filePath("p.jpg"), "JPEG", 90));
    ASSERT_TRUE(img.save(dir.filePath("p.bmp"), "BMP"));
    QFile bad(dir.filePath("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xFF\xD8\xFF\xE0 not really a picture");
    bad.close();

    auto g = MakeGrid(420, 300, 3, 4);
    g->StoreType = ietThumb;
    std::vector<int32_t> percents;
    g->OnIOProgress = [&](void*, int32_t per) { percents.push_back(per); };
    EXPECT_TRUE(g->SetImageFromFile(0, dir.filePath("p.bmp")));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Progress may repeat a value but must not go back, and the last report has to be 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(g->GetMIO()->GetParams(0)->WIDTH, 320);
    EXPECT_EQ(g->GetMIO()->GetParams(0)->FILETYPE, 5);
    EXPECT_FALSE(g->SetImageFromFile(1, bad.fileName()));
    // The failed load must not leave the record looking like the BMP loaded just before.
    EXPECT_NE(g->GetMIO()->GetParams(1)->FILETYPE, 5);

    // Loads made by the workers fill the records as well.
    g->SetImageLoadName(2, dir.filePath("p.jpg"));
    // Painting is what asks for the picture of item 2, so it has to come before the wait.
    Render(*g);
    g->WaitLoads();
    ASSERT_TRUE(g->HasImage(2));
    EXPECT_EQ(g->GetMIO()->GetParams(2)->FILETYPE, 3);
    EXPECT_EQ(g->GetMIO()->GetParams(2)->JpegStoredWidth, 320);
}

TEST(ThumbnailGridComponents, ProcessingWorksOnTheCurrentItemAndGetsTheProgressHandler)
{
    auto g = MakeGrid(420, 300, 2, 4);
    auto red = Solid(50, 50, 255, 0, 0);
    g->SetImage(0, red.get());
    g->SetImage(1, red.get());
    int early = 0, late = 0;
    // Set before the processing object exists, so GetProc has to pass the handler on to it.
    g->SetOnProgress([&](void*, int32_t) { ++early; });
    TVaruzIrProc* proc = g->GetProc();
    ASSERT_EQ(g->GetProc(), proc);
    g->SetSelectedImage(0);
    proc->Negative();
    EXPECT_GT(early, 0);
    // Replacing the handler must reach the processing object and the MIO object that already
    // exist; late counts only what follows.
    g->SetOnProgress([&](void*, int32_t) { ++late; });
    EXPECT_TRUE(static_cast<bool>(g->GetMIO()->OnProgress));
    g->SetSelectedImage(1);
    proc->ConvertToGray();
    EXPECT_GT(late, 0);

    // Each change went into its own item's stored image.
    TIEBitmap out;
    // Selecting item 1 above stored the change to item 0, so its picture is read from the list
    // here.
    ASSERT_TRUE(g->ImageList()->LoadBitmap(g->Item(0)->Image, &out));
    // The negative of red is cyan, which is blue 255, green 255, red 0 in TRGB order.
    EXPECT_EQ(static_cast<TRGB*>(out.Scanline(5))[5], (TRGB{255, 255, 0}));
    // Moves the selection off item 1 so that its gray version is stored before being read.
    g->SetSelectedImage(0);
    ASSERT_TRUE(g->ImageList()->LoadBitmap(g->Item(1)->Image, &out));
    const TRGB gray = static_cast<TRGB*>(out.Scanline(5))[5];
    // Equal channels alone would also fit black or white; the limits make sure that a real gray
    // came out.
    EXPECT_TRUE(gray.r == gray.g && gray.g == gray.b && gray.r > 0 && gray.r < 255);
    // The painted cell shows the change.
    const QImage img = Render(*g);
    EXPECT_EQ(img.pixel(4 + 50, 4 + 50), qRgb(0, 255, 255));
    g->DeselectAll();
    proc->Negative();  // nothing current: nothing to do, nothing breaks
}

TEST(ThumbnailGridPainting, CaptionsDrawInTheirStripsAndTheInfoLineShrinksTheImageArea)
{
    auto g = MakeGrid(420, 300, 2, 4);
    g->SetUpperGap(16);
    g->SetBottomGap(16);
    g->SetStyle(iemsFlat);
    auto red = Solid(100, 100, 255, 0, 0);
    g->SetImage(0, red.get());
    g->SetImage(1, red.get());
    QImage img = Render(*g);
    // The two strips of 16 leave 68 of the cell's 100 pixels in height, and the square picture
    // shrinks to that in both directions.
    EXPECT_EQ(g->GetImageRect(0), QRect(0, 0, 68, 68));
    const QRect bottom0(4, 4 + 84, 100, 16), top0(4, 4, 100, 16);
    EXPECT_EQ(Colours(img, bottom0).size(), 1);  // empty captions draw nothing

    TIEMText* text = g->GetImageBottomText(0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Position(), iemtpBottom);
    // A new caption starts with the grid's own background, so it does not stand out until it is
    // given a colour.
    EXPECT_EQ(text->Background, g->Background());
    // The grid has items 0 and 1, so index 2 has no caption to return.
    EXPECT_EQ(g->GetImageBottomText(2), nullptr);
    text->Caption = QStringLiteral("a caption far too long to fit into one hundred pixels of cell");
    text->Background = 0x00FFFF;  // yellow
    g->GetImageTopText(0)->Caption = QStringLiteral("top");
    g->GetImageTopText(0)->FontColor = 0xFF0000;  // blue
    TIEMText* info = g->GetImageInfoText(0);
    info->Caption = QStringLiteral("640 x 480");
    // The captions are plain fields that don't tell the grid of a change, so it has to be asked to
    // redraw.
    g->Update();
    img = Render(*g);
    const QSet<QRgb> strip = Colours(img, bottom0);
    // Smoothed text blends with its background, so the text colour is looked for within limits
    // instead of by an exact match.
    const auto has = [](const QSet<QRgb>& set, auto near) { return std::any_of(set.begin(), set.end(), near); };
    EXPECT_TRUE(strip.contains(qRgb(255, 255, 0)));
    EXPECT_TRUE(has(strip, [](QRgb c) { return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90; }));
    EXPECT_TRUE(has(Colours(img, top0), [](QRgb c) { return qBlue(c) > 160 && qRed(c) < 90 && qGreen(c) < 90; }));
    // The long caption stays within its cell: the gap right of it is untouched.
    EXPECT_EQ(Colours(img, QRect(104, 4 + 84, 4, 16)), QSet<QRgb>{FromTColor(g->Background())});
    const int infoH = info->TextHeight();
    ASSERT_GT(infoH, 0);
    // The info line takes its height from the image area, and the square picture loses the same
    // amount in width.
    EXPECT_EQ(g->GetImageRect(0), QRect(0, 0, 68 - infoH, 68 - infoH));
    EXPECT_EQ(g->GetImageRect(1), QRect(0, 0, 68, 68));  // captions are per item
    // The line lies right below the reduced image area: cell top 4, upper strip 16, then 68 -
    // infoH. More than one colour there means that its text was drawn.
    EXPECT_GT(Colours(img, QRect(4, 4 + 16 + 68 - infoH, 100, infoH)).size(), 1);
}

// The flat look is a style sheet on the bar. Switching it on or off must keep the position, the
// range and the link between the bar and the view.
TEST(ThumbnailGridScrolling, FlatBarsTakeTheirLookAndStillScroll)
{
    auto g = MakeGrid(420, 200, 20, 4);
    g->SetScrollBars(ssVertical);
    ASSERT_TRUE(g->verticalScrollBar()->isVisible());
    g->SetViewY(150);
    g->SetFlatScrollBars(true);
    EXPECT_TRUE(g->FlatScrollBars());
    EXPECT_FALSE(g->verticalScrollBar()->styleSheet().isEmpty());
    EXPECT_EQ(g->ViewY(), 150);
    g->UpdateEx(false);
    EXPECT_TRUE(g->verticalScrollBar()->isVisible());
    EXPECT_EQ(g->verticalScrollBar()->maximum(), g->GetScrollLimitY());
    // A single step is one row: 150 + 104 = 254, still below the limit of 4 + 5 * 104 - 200 = 324,
    // so the move is not cut short.
    g->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g->ViewY(), 150 + 104);
    g->SetFlatScrollBars(false);
    EXPECT_TRUE(g->verticalScrollBar()->styleSheet().isEmpty());
    EXPECT_EQ(g->ViewY(), 150 + 104);
}

}  // namespace thumbnail_grid_test
