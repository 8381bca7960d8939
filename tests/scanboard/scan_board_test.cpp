// The scan board over SANE's test backend: a feeder batch fills the strip, simulated duplex puts
// the backs after their fronts in both orders, dragging reorders, undo keeps the page in step
// with the view, Esc asks about pages changed since they were saved, and a save writes a
// multi-page TIFF and a multi-page PDF that independent tools read as the pages scanned.
#include "acquire/media/MultiImageIO.h"
#include "app/DrawBoardLaunch.h"
#include "drawboard/TextBoard.h"
#include "drawing/VectorLayer.h"
#include "acquire/scanner/ScannerAcquisition.h"
#include "acquire/sane_world.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "io/TIETWainParams.h"
#include "processing/ImageProcessor.h"
#include "scanboard/ScanBoard.h"
#include "scanboard/ScanOutput.h"
#include "scanboard/ScanSaveWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "support/platform_services.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QLabel>

#include <memory>
#include <vector>

namespace {

// Runs a tool; its standard output, or a failure of the test when it does not end with 0.
QString Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(plindertest::kWaitLimitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Acts on the draw board as soon as the scan board has it on screen (it runs modally).
void OnNextDrawBoard(std::function<void(TTextBoard&)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* drawBoard = qobject_cast<TTextBoard*>(modal)) {
            act(*drawBoard);
            return;
        }
        ADD_FAILURE() << "the draw board is not on screen";
        if (modal)
            modal->close();
    });
}

// A red filled box dragged with the rectangle tool between two points of the page.
void DrawRedBox(TTextBoard& b, QPoint from, QPoint to)
{
    b.SelectTool(TBoardTool::Rectangle2);
    TIEVObject& t = b.Layer()->Store().Template;
    t.PenColor = t.BrushColor = 0x0000FF;
    t.BrushStyle = 0;
    t.PenWidth = 1;
    t.SoftShadow.Enabled = 0;
    TVaruzIrVect& v = *b.Layer();
    auto send = [&](QEvent::Type type, QPoint bitmap, Qt::MouseButtons held) {
        const QPointF p(v.BitmapToClientX(bitmap.x()), v.BitmapToClientY(bitmap.y()));
        QMouseEvent e(type, p, v.viewport()->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, {});
        QApplication::sendEvent(v.viewport(), &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

bool IsRed(TIEBitmap& b, int x, int y)
{
    uint8_t rgb[3];
    saneworld::PixelRGB(b, x, y, rgb);
    return rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 0;
}

bool IsWhite(TIEBitmap& b, int x, int y)
{
    uint8_t rgb[3];
    saneworld::PixelRGB(b, x, y, rgb);
    return (rgb[0] & rgb[1] & rgb[2]) == 255;
}

class ScanBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        saneworld::Enter();
        plindertest::EnsureApp();
        NewBoard();
    }

    // A board of its own, the pages it receives numbered from 1.
    void NewBoard()
    {
        board.reset();
        received = 0;
        messages.clear();
        settings.ScanWinMax = false;
        board = std::make_unique<TScan_Board>(&settings, nullptr, plindertest::MediaServices());
        board->OnMessage = [this](const QString& text, int32_t, uint16_t) {
            messages << text;
            return answer;
        };
        // The test device keeps its options between openings: each scan states them all.
        board->OnSourceDialog = [this](TIETWainParams& tw) {
            saneworld::StateDeviceOptions(tw, (feeder ? "source=Automatic Document Feeder\n" : "") + device);
            tw.Capabilities.FeederEnabled = feeder;
            return true;
        };
        // Pages come numbered in their first pixel, in the order they reach the board.
        auto receive = board->MIO().OnAcquireBitmap;
        board->MIO().OnAcquireBitmap = [this, receive](TVaruzIrMIO* s, TIEBitmap* page, TIOParamsVals*& p, bool& h) {
            static_cast<uint8_t*>(page->Scanline(0))[0] = static_cast<uint8_t>(++received);
            receive(s, page, p, h);
        };
    }

    // The numbers of the strip's pages, in strip order.
    std::vector<int> Order()
    {
        std::vector<int> order;
        for (int i = 0; i < board->MView->GetImageCount(); ++i)
            order.push_back(static_cast<const uint8_t*>(board->Pages().Page(board->MView->GetImageID(i))->Bitmap->Scanline(0))[0]);
        return order;
    }

    TProgramSettings settings;
    std::unique_ptr<TScan_Board> board;
    QStringList messages;
    int32_t answer = mrOk;
    bool feeder = true;
    std::string device;  // more device options, after the others
    int received = 0;
};

TEST_F(ScanBoard, AFeederBatchFillsTheStripAndShowsTheLastPage)
{
    // The rows show the maker and the model SANE gives; two devices of one model are told apart
    // by their names.
    ASSERT_GE(board->ScannerList->count(), 2);
    EXPECT_EQ(board->ScannerList->itemText(0), "Noname frontend-tester (test:0)");
    EXPECT_EQ(board->ScannerList->itemText(1), "Noname frontend-tester (test:1)");
    EXPECT_TRUE(board->BntScan->isEnabled());
    EXPECT_FALSE(board->BntSave->isEnabled());
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 10);
    EXPECT_EQ(board->Pages().PageCount(), 10);
    EXPECT_TRUE(board->windowTitle().endsWith("  -  10 image(s)")) << board->windowTitle().toStdString();
    EXPECT_TRUE(board->BntSave->isEnabled());
    EXPECT_EQ(board->ShownIndex(), 9);
    EXPECT_EQ(board->MIO().GetParams(9)->DPIX, 50);
    EXPECT_EQ(board->VaruzIr->GetIEBitmap()->Width(), 157);
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The chosen scanner is remembered by the checksum of its name.
    EXPECT_EQ(settings.ScannerID, TScan_Board::ScannerChecksum("test:0"));
}

TEST_F(ScanBoard, TheChosenScannerIsKeptByItsDeviceName)
{
    board->ScannerList->setCurrentIndex(1);
    board->ScannerListClick();
    EXPECT_EQ(settings.ScannerID, TScan_Board::ScannerChecksum("test:1"));
    TScan_Board again(&settings, nullptr, plindertest::MediaServices());
    EXPECT_EQ(again.ScannerList->currentIndex(), 1);
}

// The page tool bar at the board's narrowest widths: every button whole and inside the bar.
TEST_F(ScanBoard, ThePageToolBarKeepsEveryButtonWholeInANarrowWindow)
{
    TIEBitmap page;
    page.Allocate(120, 160, ie24BGR);
    TIOParamsVals* params = nullptr;
    board->ReceivePage(&page, params, false);
    board->UpdatePageToolbar();
    board->show();
    board->ShowPage(0, true, true);
    // The zoom read-out has its text also when the page fits at the view's first zoom.
    EXPECT_EQ(board->ZoomTxt->text(), QStringLiteral("100 %"));
    for (const int width : {750, 800, 1024}) {
        board->resize(width, 722);
        QApplication::processEvents();
        ASSERT_TRUE(board->Panel6->isVisible());
        const QRect bar = board->Panel6->rect();
        for (QWidget* w : board->Panel6->findChildren<QWidget*>()) {
            const std::string what = std::to_string(width) + " px: " + (w == board->ZoomTxt ? "zoom" : w->toolTip().toStdString());
            EXPECT_GE(w->width(), w->sizeHint().width()) << what;
            EXPECT_TRUE(bar.contains(w->geometry())) << what;
        }
        // The bar itself lies within the window.
        EXPECT_LE(board->Panel6->mapTo(board.get(), QPoint(bar.width(), 0)).x(), board->width()) << width;
    }
}

// How many pages still come after the stop depends on how far the scanner is ahead: the test
// holds only what does not.
TEST_F(ScanBoard, EscDuringAScanNeitherAsksNorClosesAndTheNextScanRunsWhole)
{
    auto receive = board->MIO().OnAcquireBitmap;
    board->MIO().OnAcquireBitmap = [&](TVaruzIrMIO* s, TIEBitmap* page, TIOParamsVals*& p, bool& h) {
        receive(s, page, p, h);
        if (received == 3)
            board->reject();
    };
    board->BntScanClick();
    const int32_t first = board->PageCount();
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 10);
    EXPECT_TRUE(messages.isEmpty()) << "no question while scanning";
    EXPECT_EQ(board->result(), 0);
    board->BntScanClick();
    EXPECT_EQ(board->PageCount(), first + 10);
}

TEST_F(ScanBoard, SimulatedDuplexPutsEachBackAfterItsFront)
{
    // Order 1 scans the backs 2, 4, 6 ...; order 2 scans them last page first.
    const struct {
        int32_t Order;
        std::vector<int> Strip;
    } cases[] = {
        {1, {1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9, 19, 10, 20}},
        {2, {1, 20, 2, 19, 3, 18, 4, 17, 5, 16, 6, 15, 7, 14, 8, 13, 9, 12, 10, 11}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SetUp();
        board->ChkDuplex->setChecked(true);
        board->OnAskDuplexOrder = [&] { return c.Order; };
        board->BntScanClick();
        EXPECT_EQ(Order(), c.Strip) << "order " << c.Order;
    }
}

TEST_F(ScanBoard, DraggedPagesKeepTogetherInOrderAndTheShownPageIsFollowed)
{
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 10);
    board->ShowPage(1, true, true);
    board->MView->BeginSelectImages();
    for (int i : {1, 2, 3})
        board->MView->SetSelectedImage(i);
    board->MView->EndSelectImages();
    board->MoveSelectedPages(7);
    EXPECT_EQ(Order(), (std::vector<int>{1, 5, 6, 7, 2, 3, 4, 8, 9, 10}));
    EXPECT_EQ(board->ShownIndex(), 4);
    // The ids stay with their pages.
    EXPECT_EQ(board->MView->GetImageID(4), 1);

    // With the mouse: the first page dragged right of the third; a red bar marks the place.
    board->resize(1000, 700);
    board->show();
    board->MView->DeselectAll();
    board->MView->SetSelectedImage(0);
    TVaruzIrMView* m = board->MView;
    m->SetViewX(0);
    auto cell = [m](int i) {
        return QRect(m->GetImageX(i) - m->ViewX(), m->GetImageY(i) - m->ViewY(), m->ThumbWidth(), m->ThumbHeight());
    };
    const QRect first = cell(0), third = cell(2);
    QWidget* strip = board->MView->viewport();
    QTest::mousePress(strip, Qt::LeftButton, {}, first.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(third.right() - 10, third.center().y()),
                     strip->mapToGlobal(QPointF(third.right() - 10, third.center().y())), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(strip, &move);
    EXPECT_TRUE(board->Dragging());
    EXPECT_EQ(board->DropIndex(), 3);
    QImage painted(board->MView->size(), QImage::Format_RGB32);
    board->MView->PaintToBitmap(painted);
    int red = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            red += painted.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 100) << "the insertion mark";
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(third.right() - 10, third.center().y()));
    EXPECT_FALSE(board->Dragging());
    EXPECT_EQ(Order(), (std::vector<int>{5, 6, 1, 7, 2, 3, 4, 8, 9, 10}));
    board->hide();
}

TEST_F(ScanBoard, UndoingEveryStepBringsBackTheAcquiredPageOnlyFromTheAcquiredStep)
{
    feeder = false;
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 1);
    const int32_t id = board->ShownObject();
    board->RotatePages(true);
    board->RotatePages(true);
    // Shown again: the first undo step is the page as acquired.
    board->ShowPage(0, true, true);
    ASSERT_EQ(board->Proc().UndoCount(), 1);
    EXPECT_EQ(board->Proc().GetUndoCaption(0), "OldEditings");
    board->RotatePages(false);
    board->BntUndoClick();
    board->BntUndoClick();
    EXPECT_EQ(board->Proc().UndoCount(), 0);
    TScanObject* page = board->Pages().Page(id);
    EXPECT_FALSE(page->AsScanned) << "back to the acquired page";
    EXPECT_EQ(page->Bitmap->Width(), 157);
    // Redo makes the acquired page the kept one again.
    board->BntRedoClick();
    EXPECT_TRUE(page->AsScanned);

    // With the acquired step dropped by the undo limit, undoing everything keeps what the view
    // shows in the page.
    board->ShowPage(0, true, true);
    board->Proc().SetUndoLimit(2);
    board->RotatePages(true);
    board->RotatePages(true);
    board->RotatePages(true);
    while (board->Proc().UndoCount() > 0)
        board->BntUndoClick();
    TIEBitmap* view = board->VaruzIr->GetIEBitmap();
    EXPECT_EQ(page->Bitmap->Width(), view->Width());
    EXPECT_EQ(page->Bitmap->Height(), view->Height());
    EXPECT_EQ(view->Width(), 196) << "the view shows a turned page";
    EXPECT_TRUE(page->AsScanned);
}

TEST_F(ScanBoard, EscAsksAboutPagesChangedSinceTheirSave)
{
    plindertest::TTempDir out("scanout");
    feeder = false;
    board->BntScanClick();
    answer = mrCancel;
    board->reject();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Exit without saving scanned image(s)?");

    TScanSaveChoice c;
    c.Format = 3;
    c.OutputFolder = QString::fromStdString(out.path.string()) + "/";
    c.BaseName = "Page";
    std::vector<TScanOutputPage> pages{{board->Pages().Page(0)->Bitmap.get(), 50, true}};
    const TScanSaveResult r = WriteScanPages(c, pages);
    ASSERT_EQ(r.SavedCount, 1);
    board->Pages().MarkSaved(0);
    EXPECT_FALSE(board->Pages().AnyUnsaved());
    // A rotation after the save: the page must be saved again.
    board->RotatePages(false);
    EXPECT_TRUE(board->Pages().AnyUnsaved());
    board->Pages().MarkSaved(0);
    // So must an erase (an edit that stays pending in the view).
    board->VaruzIr->Select(10, 10, 60, 60, 0);
    board->EraseSelection();
    EXPECT_TRUE(board->Pages().AnyUnsaved());
}

TEST_F(ScanBoard, TenPagesGoIntoOneTiffThatHoldsEachPageAsScanned)
{
    plindertest::TTempDir out("scanout");
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 10);
    TScanSaveChoice c;
    c.Format = 2;
    c.TiffCompression = 1;  // LZW
    c.MultiPage = true;
    c.OutputFolder = QString::fromStdString(out.path.string()) + "/";
    c.BaseName = "Doc";
    std::vector<TScanOutputPage> pages;
    for (int i = 0; i < 10; ++i)
        pages.push_back({board->Pages().Page(board->MView->GetImageID(i))->Bitmap.get(), 50, true});
    const TScanSaveResult r = WriteScanPages(c, pages);
    EXPECT_EQ(r.SavedCount, 10);
    ASSERT_EQ(r.SavedFiles, QStringList{c.OutputFolder + "Doc001.tif"});
    const QString info = Tool("tiffinfo", {r.SavedFiles[0]});
    EXPECT_EQ(info.count("TIFF Directory at offset"), 10) << info.toStdString();
    EXPECT_TRUE(info.contains("LZW")) << info.toStdString();
    // Each page as the strip has it, read back through an independent converter.
    for (int i = 0; i < 10; ++i) {
        const QString png = QString::fromStdString((out / ("p" + std::to_string(i) + ".png")).string());
        Tool("convert", {r.SavedFiles[0] + "[" + QString::number(i) + "]", png});
        const QImage back(png);
        TIEBitmap* page = pages[size_t(i)].Bitmap;
        ASSERT_EQ(back.size(), QSize(page->Width(), page->Height())) << i;
        int wrong = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                uint8_t rgb[3];
                saneworld::PixelRGB(*page, x, y, rgb);
                wrong += qRed(back.pixel(x, y)) != rgb[0] || qBlue(back.pixel(x, y)) != rgb[2];
            }
        EXPECT_EQ(wrong, 0) << "page " << i;
    }
}

// Save, then the save window answered as a user fills it: one multi-page PDF of lossless pages,
// named Doc, into folder.
void SaveAsOnePdf(TScan_Board& board, const QString& folder)
{
    QTimer::singleShot(0, [folder] {
        auto* window = qobject_cast<TScanSaveWindow*>(QApplication::activeModalWidget());
        if (window == nullptr) {
            ADD_FAILURE() << "the save window is not on screen";
            return;
        }
        window->FormatList->setCurrentIndex(1);
        window->ChkMultiPage->setChecked(true);
        window->PDFQList->setCurrentIndex(0);
        window->NumUD->setValue(0);
        window->FilenameEd->setText("Doc");
        window->LocationEd->setText(folder);
        window->BntOK->click();
        if (window->isVisible()) {
            ADD_FAILURE() << "the save window stayed open";
            window->reject();
        }
    });
    board.BntSaveClick();
}

// The sizes in points that pdfinfo reads for each page of a PDF.
std::vector<QSizeF> PdfPageSizes(const QString& pdf, int pages)
{
    std::vector<QSizeF> sizes;
    const QString info = Tool("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf});
    const QRegularExpression line("Page\\s+\\d+ size:\\s+([0-9.]+) x ([0-9.]+) pts");
    for (auto m = line.globalMatch(info); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        sizes.emplace_back(one.captured(1).toDouble(), one.captured(2).toDouble());
    }
    return sizes;
}

// Each page of the PDF has the size of the paper scanned, from the resolution the scanner
// scanned at: no page setup needed, also for a resolution as low as 40 dpi.
TEST_F(ScanBoard, APdfPageHasTheSizeOfThePaperAtTheScansResolution)
{
    struct Case {
        const char* what;
        bool feeder;
        const char* device;
        int dpi, pages;
        double widthMm, heightMm;
    } const cases[] = {
        {"ten pages at 40 dpi", true, "resolution=40\n", 40, 10, 80, 100},
        {"A4 at 300 dpi", false, "resolution=300\nbr-x=210\nbr-y=297\n", 300, 1, 210, 297},
    };
    for (const Case& k : cases) {
        NewBoard();
        feeder = k.feeder;
        device = k.device;
        plindertest::TTempDir out("scanpdf");
        board->BntScanClick();
        ASSERT_EQ(board->PageCount(), k.pages) << k.what;
        // The pages as scanimage scans them at that resolution.
        const saneworld::TPnm ref = saneworld::Reference({"--resolution", QString::number(k.dpi), "-x",
                                                          QString::number(k.widthMm), "-y", QString::number(k.heightMm)});
        ASSERT_GT(ref.w, 0) << k.what;
        SaveAsOnePdf(*board, QString::fromStdString(out.path.string()));
        ASSERT_EQ(messages.size(), 1) << k.what;
        EXPECT_TRUE(messages[0].startsWith(QString::number(k.pages) + " image(s) have been saved")) << messages[0].toStdString();
        const QString pdf = QString::fromStdString((out / "Doc.pdf").string());
        const std::vector<QSizeF> sizes = PdfPageSizes(pdf, k.pages);
        ASSERT_EQ(sizes.size(), size_t(k.pages)) << k.what;
        for (const QSizeF& page : sizes) {
            // The scan's pixels at its resolution, to the point ...
            EXPECT_NEAR(page.width(), ref.w * 72.0 / k.dpi, 0.5) << k.what;
            EXPECT_NEAR(page.height(), ref.h * 72.0 / k.dpi, 0.5) << k.what;
            // ... which is the paper, but for the part of a pixel a scan leaves out at its edge.
            EXPECT_NEAR(page.width(), k.widthMm / 25.4 * 72, 72.0 / k.dpi + 0.5) << k.what;
            EXPECT_NEAR(page.height(), k.heightMm / 25.4 * 72, 72.0 / k.dpi + 0.5) << k.what;
        }
    }
}

TEST_F(ScanBoard, TenPagesGoIntoOnePdfOnThePageSetupsPaperWithMarginsAndFooter)
{
    plindertest::TTempDir out("scanout");
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 10);
    TIOParamsVals setup;
    setup.PDF_TOBREL_ADVANCEDOPTIONS = true;
    setup.PDF_TOBREL_PAGESIZE = 1;  // A4
    setup.PDF_Tobrel_Landscape = false;
    setup.PDF_TOBREL_TOP = setup.PDF_TOBREL_BOTTOM = setup.PDF_TOBREL_LEFT = setup.PDF_TOBREL_RIGHT = 1000;
    setup.PDF_TOBREL_SHOWPAGEN = true;
    TScanSaveChoice c;
    c.Format = 1;
    c.PdfQuality = 0;
    c.MultiPage = true;
    c.OutputFolder = QString::fromStdString(out.path.string()) + "/";
    c.BaseName = "Doc";
    c.PdfSetup = &setup;
    std::vector<TScanOutputPage> pages;
    for (int i = 0; i < 10; ++i) {
        TIEBitmap* b = board->Pages().Page(board->MView->GetImageID(i))->Bitmap.get();
        // Black pages: the margins stay white around them.
        b->Fill(0);
        pages.push_back({b, 50, true});
    }
    const TScanSaveResult r = WriteScanPages(c, pages);
    EXPECT_EQ(r.SavedCount, 10);
    ASSERT_EQ(r.SavedFiles.size(), 1);
    const QString pdf = r.SavedFiles[0];
    Tool("qpdf", {"--check", pdf});
    const QString info = Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+10\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains("596 x 842 pts")) << info.toStdString();
    // Page 3 at 72 DPI: one point a pixel. One inch of white around the page's picture, which
    // is centred across; the footer "3/10" sits in the bottom margin at the middle.
    const QString prefix = QString::fromStdString((out / "page").string());
    Tool("pdftoppm", {"-r", "72", "-f", "3", "-l", "3", "-png", "-singlefile", pdf, prefix});
    const QImage page(prefix + ".png");
    ASSERT_EQ(page.size(), QSize(596, 842));
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    for (int x = 0; x < 596; x += 7) {
        EXPECT_FALSE(dark(x, 60)) << "top margin at " << x;
        EXPECT_FALSE(dark(x, 842 - 70)) << "bottom margin at " << x;
    }
    for (int y = 0; y < 842; y += 7) {
        EXPECT_FALSE(dark(60, y)) << "left margin at " << y;
        EXPECT_FALSE(dark(596 - 60, y)) << "right margin at " << y;
    }
    // The picture fills the printable width (157 x 196 pixels, height decides: 626 points).
    // The picture (157 x 196 pixels) at 96 pixels an inch, centred on the page.
    EXPECT_TRUE(dark(298, 421));
    EXPECT_FALSE(dark(298, 300));
    int footer = 0;
    for (int y = 842 - 60; y < 842; ++y)
        for (int x = 298 - 30; x < 298 + 30; ++x)
            footer += dark(x, y);
    EXPECT_GT(footer, 10) << "page number in the bottom margin";
}

TEST_F(ScanBoard, DeskewStraightensAPageAndItsUndoStepBringsTheTurnedPageBack)
{
    feeder = false;
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 1);
    // A text page turned by 3 degrees arrives as the next scan.
    TIEBitmap turned;
    turned.Allocate(600, 800, ie24BGR);
    turned.Fill(0x00FFFFFF);
    for (int line = 0; line < 25; ++line)
        for (int y = 100 + line * 24; y < 111 + line * 24; ++y) {
            auto* row = static_cast<uint8_t*>(turned.Scanline(y));
            for (int x = 80; x < 520; ++x)
                if ((x / 30) % 5 != 4)
                    row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
        }
    TVaruzIrProc turn;
    turn.AttachIEBitmap(&turned);
    turn.Rotate(3, true, 2, 0xFFFFFF);
    TIOParamsVals* record = nullptr;
    board->ReceivePage(&turned, record, false);
    board->ShowPage(1, true, true);
    const int32_t width = board->VaruzIr->GetIEBitmap()->Width();
    board->DeskewPages();
    EXPECT_EQ(board->Proc().GetUndoCaption(0), "DeSkew");
    TScanObject* page = board->Pages().Page(board->ShownObject());
    ASSERT_TRUE(page->AsScanned);
    EXPECT_NE(page->Bitmap->Width(), width) << "turned back by about 3 degrees";
    board->BntUndoClick();
    EXPECT_EQ(page->Bitmap->Width(), width);
}

TEST_F(ScanBoard, SelectionCommandsCropEraseExtractAndDeleteKeepIds)
{
    feeder = false;
    board->BntScanClick();
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 2);
    board->ShowPage(0, true, true);
    // Ten pixels or less across is no crop.
    board->VaruzIr->Select(20, 20, 30, 80, 0);
    board->CropSelection();
    EXPECT_EQ(board->VaruzIr->GetIEBitmap()->Width(), 157);
    board->VaruzIr->Select(20, 20, 120, 80, 0);
    board->CropSelection();
    EXPECT_EQ(board->VaruzIr->GetIEBitmap()->Width(), 100);
    EXPECT_EQ(board->Pages().Page(board->ShownObject())->Bitmap->Width(), 100);
    // Extracting moves the area to a new page at the end with the page's DPI.
    board->VaruzIr->Select(10, 10, 40, 30, 0);
    board->ExtractSelection();
    ASSERT_EQ(board->PageCount(), 3);
    TScanObject* added = board->Pages().Page(board->MView->GetImageID(2));
    EXPECT_EQ(added->Bitmap->Width(), 30);
    EXPECT_EQ(added->Bitmap->Height(), 20);
    EXPECT_EQ(board->MIO().GetParams(2)->DPIX, 50);
    uint8_t rgb[3];
    board->CommitPendingEdit();
    saneworld::PixelRGB(*board->Pages().Page(board->ShownObject())->Bitmap, 20, 15, rgb);
    EXPECT_EQ(rgb[0] & rgb[1] & rgb[2], 255) << "white where the area was";
    // Deleting the middle page leaves the ids of the others.
    const int32_t lastId = board->MView->GetImageID(2);
    board->MView->DeselectAll();
    board->MView->SetSelectedImage(1);
    answer = mrYes;
    board->DeletePages(true);
    EXPECT_EQ(messages.last(), "Are you sure you want to delete selected image(s)?");
    ASSERT_EQ(board->PageCount(), 2);
    EXPECT_EQ(board->MView->GetImageID(1), lastId);
    EXPECT_EQ(board->Pages().Page(1), nullptr);
    answer = mrNo;
    board->ClearPages();
    EXPECT_EQ(board->PageCount(), 2);
    answer = mrYes;
    board->ClearPages();
    EXPECT_EQ(board->PageCount(), 0);
    EXPECT_FALSE(board->BntSave->isEnabled());
}

TEST_F(ScanBoard, ASelectionCommandWithoutRoomForItsUndoStepLeavesThePageAndSaysSo)
{
    feeder = false;
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 1);
    board->ShowPage(0, true, true);
    const struct {
        const char* Name;
        void (TScan_Board::*Command)();
    } commands[] = {
        {"crop", &TScan_Board::CropSelection},
        {"erase", &TScan_Board::EraseSelection},
        {"blur", &TScan_Board::BlurSelection},
        {"cut", &TScan_Board::CutSelection},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.Name);
        messages.clear();
        TIEBitmap* page = board->VaruzIr->GetIEBitmap();
        TIEBitmap before;
        before.Assign(page);
        const int32_t steps = board->Proc().UndoCount();
        board->VaruzIr->Select(20, 20, 120, 80, 0);
        // No room for a copy of the page: its undo step cannot be made.
        const int64_t limit = IEMaxPixelBytes;
        IEMaxPixelBytes = int64_t(page->RowLen()) * page->Height() - 1;
        (board.get()->*c.Command)();
        IEMaxPixelBytes = limit;
        ASSERT_EQ(page->Width(), before.Width());
        ASSERT_EQ(page->Height(), before.Height());
        bool same = true;
        for (int32_t y = 0; y < page->Height() && same; ++y)
            same = std::memcmp(page->Scanline(y), before.Scanline(y), size_t(page->RowLen())) == 0;
        EXPECT_TRUE(same);
        EXPECT_EQ(board->Proc().UndoCount(), steps);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], "Failed to apply the changes: there is not enough memory.");
    }
}

TEST_F(ScanBoard, DrawingOnAPageIsOneUndoStepOfThatPageAndStaysEditable)
{
    feeder = false;
    board->BntScanClick();
    TIEBitmap white;
    white.Allocate(200, 150, ie24BGR);
    white.Fill(0x00FFFFFF);
    TIOParamsVals* record = nullptr;
    board->ReceivePage(&white, record, false);
    board->ShowPage(1, true, true);
    TScanObject* page = board->Pages().Page(board->ShownObject());
    TIEBitmap* view = board->VaruzIr->GetIEBitmap();

    // Without the program's draw board the command says so.
    board->DrawOnPage();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), "\"Draw Board (Add text, lines...)\" is not available in this version of the program.");

    board->OnDrawBoard = [](TScanDrawRequest& r) { OpenDrawBoardOnScanPage(r, nullptr); };
    bool fromViewer = true;
    OnNextDrawBoard([&](TTextBoard& b) {
        fromViewer = b.FromViewer;
        DrawRedBox(b, {20, 30}, {60, 70});
        b.BntOKClick();
    });
    board->DrawOnPage();
    EXPECT_FALSE(fromViewer);
    ASSERT_EQ(board->Proc().UndoCount(), 1);
    const QString key = board->Proc().GetUndoCaption(0);
    EXPECT_TRUE(key.startsWith("17688_")) << key.toStdString();
    EXPECT_TRUE(board->BntUndo->isEnabled());
    EXPECT_TRUE(IsRed(*view, 40, 50));
    EXPECT_TRUE(IsWhite(*view, 10, 10));
    board->CommitPendingEdit();
    EXPECT_TRUE(IsRed(*page->Bitmap, 40, 50)) << "the drawing went into the page";
    ASSERT_TRUE(page->AsScanned);
    EXPECT_TRUE(IsWhite(*page->AsScanned, 40, 50));

    // Opened again while the drawing is the newest step: the page from before it and the box
    // as an object; Cancel leaves everything as it was.
    int32_t objects = -1;
    QString reedit;
    bool before = false;
    OnNextDrawBoard([&](TTextBoard& b) {
        b.LoadLastObjectsTimer();
        objects = b.Layer()->ObjectCount();
        reedit = b.ReeditKey;
        before = IsWhite(*b.Layer()->GetIEBitmap(), 40, 50);
        b.BntCancelClick();
    });
    board->DrawOnPage();
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(reedit, key);
    EXPECT_TRUE(before);
    EXPECT_EQ(board->Proc().UndoCount(), 1);
    EXPECT_TRUE(IsRed(*view, 40, 50));

    // Undo brings the page's pixels back; redo the drawing.
    board->BntUndoClick();
    EXPECT_EQ(board->Proc().UndoCount(), 0);
    EXPECT_TRUE(IsWhite(*view, 40, 50));
    EXPECT_TRUE(IsWhite(*page->Bitmap, 40, 50));
    board->BntRedoClick();
    EXPECT_TRUE(IsRed(*page->Bitmap, 40, 50));
    EXPECT_EQ(board->Proc().GetUndoCaption(0), key);
}

TEST_F(ScanBoard, KeysZoomAndTheBlurFollowsThePagesResolution)
{
    feeder = false;
    board->resize(900, 700);
    board->show();
    board->BntScanClick();
    ASSERT_EQ(board->PageCount(), 1);
    const double fit = board->VaruzIr->ZoomPercent();
    QTest::keyClick(board->VaruzIr, Qt::Key_2);
    EXPECT_DOUBLE_EQ(board->VaruzIr->ZoomPercent(), 200);
    EXPECT_EQ(board->ZoomMode(), 1);
    QTest::keyClick(board->VaruzIr, Qt::Key_2);
    EXPECT_DOUBLE_EQ(board->VaruzIr->ZoomPercent(), fit) << "the same key again: best fit";
    EXPECT_EQ(board->ZoomMode(), 0);
    QTest::keyClick(board->VaruzIr, Qt::Key_R);
    EXPECT_EQ(board->VaruzIr->GetIEBitmap()->Width(), 196) << "R turns the page";
    // Blur radius by DPI: 1-bit and other pages.
    EXPECT_EQ(board->BlurRadius(false), 10) << "50 DPI";
    board->hide();
}

}  // namespace
