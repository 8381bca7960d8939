// The print window printing into a PDF file on the offscreen platform: the pages, page breaks,
// copies, auto-rotation, aspect ratio, margins and positions of each job, read back with pdfinfo
// and pdftoppm. Then its units, settings, preview turn, cancel, removal and dragging.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "shell/NumericEdits.h"
#include "output/PrintLayoutRules.h"
#include "output/PrintStripTouch.h"
#include "output/PrintWindow.h"
#include "output/PrinterChoice.h"
#include "shell/PreviewWorker.h"
#include "output_support.h"
#include "views/ThumbnailGrid.h"
#include "support/wait_limit.h"
#include "support/worker_gate.h"

using namespace outputtest;
using plindertest::EnsureApp;

namespace {

// One expected colour at one spot of a printed page. The point is given in inches and the page is
// rendered at 20 pixels per inch, so {1, 2.5, 1.5, 'r'} reads pixel (50, 30) of page 1 and wants
// red there.
struct Probe {
    int Page;       // from 1
    double X, Y;    // inches from the page's top left
    char Colour;    // 'r' red, 'g' green, 'b' blue, 'w' white
};

// The thresholds leave room for the blending and rounding that rendering brings. A colour between
// the bands, such as an edge pixel, gives '?', which no expected value uses, so a probe that lands
// on it fails the test.
char Classify(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 230 && g > 230 && b > 230)
        return 'w';
    if (r > 180 && g < 90 && b < 90)
        return 'r';
    if (g > 100 && r < 90 && b < 90)
        return 'g';
    if (b > 180 && r < 90 && g < 90)
        return 'b';
    return '?';
}

// Waits for the program to end and returns its standard output. A program that cannot start, runs
// past the wait limit or exits with an error gives an empty string, so the caller's search in the
// text then fails.
QString Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(plindertest::kWaitLimitMs) || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The window set up to print into a PDF file on US Letter paper.
struct PdfWindow {
    // Chooses the last entry of the printer list, through which the job goes into PdfFileName, and
    // then sets Letter paper, so the paper size does not depend on the choice made before it.
    // FormActivate is called directly so that the setup need not wait for the platform to activate
    // the window.
    PdfWindow(const QString& pdf) : window(host, nullptr, &printer)
    {
        window.Printer_List->setCurrentIndex(window.Printers().Count() - 1);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        window.PdfFileName = pdf;
        window.show();
        window.FormActivate();
    }
    // Margins top, left, right, bottom; position button; size mode radio; landscape; auto-rotate.
    void Layout(double top, double left, double right, double bottom, int position, QRadioButton* size,
                bool landscape, bool autoRotate)
    {
        window.DEdit1->SetValue(top);
        window.DEdit2->SetValue(left);
        window.DEdit3->SetValue(right);
        window.DEdit4->SetValue(bottom);
        // Positions count from 1 here and the buttons from 0, row by row: 1 is the top left, 5 the
        // middle and 9 the bottom right.
        window.SpeedButtons[position - 1]->setChecked(true);
        size->setChecked(true);
        (landscape ? window.RadLandscape : window.RadPortrait)->setChecked(true);
        window.ChkAutoRotate->setChecked(autoRotate);
    }
    // The window holds on to the host and the printer, so both are declared before it: they are
    // built first and destroyed after it.
    TFakeHost host;
    QPrinter printer{QPrinter::HighResolution};
    TPrintWindow window;
};

// The window shown width pixels wide with one strip item for each name, each a small picture.
struct StripWindow {
    // The pictures are 30 x 30 pixels at 100 dpi. A constructor cannot use ASSERT_TRUE, which
    // returns from the function, so a failed write is reported with EXPECT_TRUE and the setup goes
    // on.
    StripWindow(const QStringList& names, int width) : window(host, nullptr, &printer)
    {
        for (const QString& n : names) {
            EXPECT_TRUE(WritePicture(dir.filePath(n), 30, 30, 100));
            window.AppendItem(nullptr, dir.filePath(n), 1);
        }
        // The width decides how much of the strip is in view, and with it how far the strip can
        // scroll.
        window.resize(width, 600);
        window.show();
        window.FormActivate();
    }
    // Declared first so that the folder with the pictures outlives the window that shows them.
    QTemporaryDir dir;
    QPrinter printer{QPrinter::HighResolution};
    TFakeHost host;
    TPrintWindow window;
};

// The preview's picture, made on a worker, has come.
bool PreviewMade(TPrintWindow& w)
{
    // The event loop runs while waiting, which lets the worker's result be delivered. With no
    // worker running this returns true at once, so it tells that nothing is pending, not that a
    // picture was made.
    return QTest::qWaitFor([&] { return !w.PreviewMaker().Running(); }, plindertest::kWaitLimitMs);
}

// Fills from half the height downwards. The rectangle reaches past the bottom edge and is clipped
// there, and the upper half keeps the red that the picture starts with. The two halves show which
// way a picture was turned.
void TopRedBottomBlue(QPainter& p)
{
    p.fillRect(0, p.device()->height() / 2, p.device()->width(), p.device()->height(), Qt::blue);
}

}  // namespace

TEST(PrintWindow, PrintsIntoAPdfFileAsLaidOut)
{
    // The printed pages can be read back only with both tools, so the test is skipped before any
    // file is made.
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    EnsureApp();
    QTemporaryDir dir;
    const auto file = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    // Pixels divided by dpi give the printed size: wide is 2 x 1 inches, tall 1 x 2, strip 3 x 1,
    // huge 20 x 10 and small-blue 1 x 1. The probes below are worked out from these sizes.
    ASSERT_TRUE(WritePicture(file("wide.png"), 200, 100, 100));
    ASSERT_TRUE(WritePicture(file("tall.png"), 100, 200, 100, TopRedBottomBlue));
    ASSERT_TRUE(WritePicture(file("strip.png"), 300, 100, 100));
    ASSERT_TRUE(WritePicture(file("huge.png"), 2000, 1000, 100));
    ASSERT_TRUE(WritePicture(file("small-blue.png"), 100, 100, 100, [](QPainter& p) { p.fillRect(0, 0, 100, 100, Qt::blue); }));
    {
        // Three pages: red, green, blue.
        TIEBitmap page;
        // One bitmap and one reader-writer serve all three pages: the loop refills the bitmap and
        // then writes it at the next index.
        TVaruzIrIO io(&page);
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i) {
            QImage img(100, 100, QImage::Format_RGB32);
            img.fill(colours[i]);
            page.Allocate(100, 100, ie24BGR);
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    // A pixel of an ie24BGR bitmap is three bytes in the order blue, green, red,
                    // the reverse of the way QRgb is usually read.
                    auto* px = static_cast<uint8_t*>(page.Scanline(y)) + 3 * x;
                    px[0] = uint8_t(qBlue(img.pixel(x, y)));
                    px[1] = uint8_t(qGreen(img.pixel(x, y)));
                    px[2] = uint8_t(qRed(img.pixel(x, y)));
                }
            // 100 pixels at 100 dpi print as one inch.
            io.Params().SetDpi(100);
            io.Params().TIFF_COMPRESSION = 0;
            // The place of the page in the file. Page 0 creates the file, and pages 1 and 2 are
            // inserted into it, so the loop has to run in this order.
            io.Params().TIFF_IMAGEINDEX = i;
            if (i == 0)
                io.SaveToFileTIFF(ToPath(file("three.tif")));
            else
                io.InsertToFileTIFF(ToPath(file("three.tif")));
            ASSERT_FALSE(io.Aborting);
        }
    }

    // One print job. Setup fills the strip and the layout of a window that is already set to print
    // into a PDF; after that the loop below prints and compares the page count, the paper and the
    // probes.
    struct Case {
        const char* What;
        std::function<void(PdfWindow&)> Setup;
        int Pages;
        // In points, 72 to the inch: Letter is 612 x 792 upright and 792 x 612 in landscape.
        const char* PageSize;
        std::vector<Probe> Probes;
    };
    const std::vector<Case> cases = {
        {"margins, top left, own size",
         [&](PdfWindow& w) {
             // The 2 x 1 inch picture starts 1.5 inches from the left and 1 from the top, so it
             // covers 1.5 to 3.5 across and 1 to 2 down. The four white probes lie just outside
             // its four sides.
             w.window.AppendItem(nullptr, file("wide.png"), 1);
             w.Layout(1, 1.5, 0.5, 0.5, 1, w.window.ChkNormal, true, false);
         },
         1, "792 x 612",
         {{1, 2.5, 1.5, 'r'}, {1, 1.3, 1.5, 'w'}, {1, 2.5, 0.8, 'w'}, {1, 3.7, 1.5, 'w'}, {1, 2.5, 2.2, 'w'}}},
        {"bottom right against the margins",
         [&](PdfWindow& w) {
             // On 11 x 8.5 inch paper the margins end at 10.5 and 8.0, so the picture covers 8.5
             // to 10.5 across and 7 to 8 down.
             w.window.AppendItem(nullptr, file("wide.png"), 1);
             w.Layout(0.5, 0.5, 0.5, 0.5, 9, w.window.ChkNormal, true, false);
         },
         1, "792 x 612", {{1, 9.5, 7.5, 'r'}, {1, 10.7, 7.5, 'w'}, {1, 9.5, 8.2, 'w'}, {1, 8.3, 7.5, 'w'}}},
        {"a tall picture turned clockwise for landscape paper",
         [&](PdfWindow& w) {
             // Turned, the 1 x 2 inch picture covers 4.5 to 6.5 across and 3.75 to 4.75 down. A
             // clockwise turn puts its red top on the right, so blue is expected at 5.0 and red at
             // 6.0; a turn the other way would swap them.
             w.window.AppendItem(nullptr, file("tall.png"), 1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkNormal, true, true);
         },
         1, "792 x 612", {{1, 5.0, 4.25, 'b'}, {1, 6.0, 4.25, 'r'}, {1, 5.5, 3.5, 'w'}}},
        {"the same without auto-rotation",
         [&](PdfWindow& w) {
             // Upright, the picture covers 5 to 6 across and 3.25 to 5.25 down, with red changing
             // to blue at 4.25.
             w.window.AppendItem(nullptr, file("tall.png"), 1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkNormal, true, false);
         },
         1, "792 x 612", {{1, 5.5, 3.5, 'r'}, {1, 5.5, 5.0, 'b'}, {1, 4.8, 4.25, 'w'}}},
        {"specified 6 x 4 inches keeping the aspect ratio",
         [&](PdfWindow& w) {
             // The 3:1 picture fills the width of the 6 x 4 box and becomes 6 x 2 inches, covering
             // 1.25 to 7.25 across and 4.5 to 6.5 down. Auto-rotation is on, yet the probes expect
             // the picture to lie unturned on the upright paper.
             w.window.AppendItem(nullptr, file("strip.png"), 1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkSpecified, false, true);
             w.window.DEdit5->SetValue(6);
             w.window.DEdit6->SetValue(4);
             w.window.ChkAspectRatio->setChecked(true);
         },
         1, "612 x 792",
         {{1, 1.5, 5.5, 'r'}, {1, 7.0, 5.5, 'r'}, {1, 4.25, 4.3, 'w'}, {1, 4.25, 6.7, 'w'}, {1, 1.0, 5.5, 'w'}}},
        {"specified 6 x 4 inches stretched",
         [&](PdfWindow& w) {
             // Without the aspect ratio the picture takes the full 6 x 4 inches, from 3.5 to 7.5
             // down. The red probe at 4.0 tells the cases apart, as the picture above begins at
             // 4.5.
             w.window.AppendItem(nullptr, file("strip.png"), 1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkSpecified, false, true);
             w.window.DEdit5->SetValue(6);
             w.window.DEdit6->SetValue(4);
             w.window.ChkAspectRatio->setChecked(false);
         },
         1, "612 x 792", {{1, 4.25, 4.0, 'r'}, {1, 4.25, 3.3, 'w'}}},
        {"two copies of two pictures: four pages",
         [&](PdfWindow& w) {
             // Copies come out as whole sets: red, blue, red, blue, not both reds first.
             w.window.AppendItem(nullptr, file("wide.png"), 1);
             w.window.AppendItem(nullptr, file("small-blue.png"), 1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkNormal, true, false);
             w.window.Edit8->SetValue(2);
         },
         4, "792 x 612", {{1, 5.5, 4.25, 'r'}, {2, 5.5, 4.25, 'b'}, {3, 5.5, 4.25, 'r'}, {4, 5.5, 4.25, 'b'}}},
        {"every page of a three-page file",
         [&](PdfWindow& w) {
             // The last argument is the number of pages in the file, so this single item prints
             // three pages.
             w.window.AppendItem(nullptr, file("three.tif"), 3);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkNormal, false, false);
         },
         3, "612 x 792", {{1, 4.25, 5.5, 'r'}, {2, 4.25, 5.5, 'g'}, {3, 4.25, 5.5, 'b'}}},
        {"the current page only",
         [&](PdfWindow& w) {
             w.window.AppendItem(nullptr, file("wide.png"), 1);
             w.window.AppendItem(nullptr, file("three.tif"), 3);
             // Makes the three-page file the current item. Without the check box below, the two
             // items would give 1 + 3 = 4 pages.
             w.window.VaruzIrMView1->SetSelectedImage(1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkNormal, false, false);
             w.window.ChkPrintCurrentPage->setChecked(true);
         },
         1, "612 x 792", {{1, 4.25, 5.5, 'r'}}},
        {"a picture too large is fitted, the next keeps its own size",
         [&](PdfWindow& w) {
             // 20 x 10 inches do not fit the 10 x 7.5 between the margins, so the picture shrinks
             // to 10 x 5 and covers 1.75 to 6.75 down. The blue picture must not inherit that
             // scale: it stays 1 x 1 inch, from 5 to 6 across and 3.75 to 4.75 down.
             w.window.AppendItem(nullptr, file("huge.png"), 1);
             w.window.AppendItem(nullptr, file("small-blue.png"), 1);
             w.Layout(0.5, 0.5, 0.5, 0.5, 5, w.window.ChkNormal, true, false);
         },
         2, "792 x 612",
         {{1, 0.6, 4.25, 'r'}, {1, 5.5, 1.6, 'w'}, {1, 5.5, 1.9, 'r'}, {2, 5.5, 4.25, 'b'}, {2, 5.5, 3.5, 'w'},
          {2, 4.8, 4.25, 'w'}}},
        {"the viewer's picture with no resolution counts 96 dpi",
         [&](PdfWindow& w) {
             // The item's name equals the host's current file and no such file exists on disk, so
             // the picture has to come from the host's bitmap.
             w.host.Current = file("not-on-disk.png");
             w.host.Shown.Allocate(96, 96, ie24BGR);
             // The low byte of the colour value is red, as the probe in the middle expects.
             w.host.Shown.Fill(0x0000FF);
             // Zero means that no resolution is known. At 96 dpi the 96 pixels make one inch, from
             // 3.75 to 4.75 across. At 72 dpi they would make 1.33 inches and cover both white
             // probes.
             w.host.ShownDpi = 0;
             w.window.AppendItem(nullptr, w.host.Current, 1);
             w.Layout(0.3, 0.3, 0.3, 0.3, 5, w.window.ChkNormal, false, false);
         },
         1, "612 x 792", {{1, 4.25, 5.5, 'r'}, {1, 3.6, 5.5, 'w'}, {1, 4.9, 5.5, 'w'}}},
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A new name for each job, so a file left by an earlier case cannot pass the check that
        // the PDF exists.
        const QString pdf = dir.filePath(QStringLiteral("job%1.pdf").arg(n++));
        PdfWindow w(pdf);
        c.Setup(w);
        // The whole job runs inside this call, so its results can be checked as soon as it
        // returns.
        w.window.PrintImageList();
        ASSERT_TRUE(QFileInfo::exists(pdf));
        EXPECT_FALSE(w.window.isVisible()) << "a finished job closes the window";
        const QString info = Tool("pdfinfo", {pdf});
        // The line break at the end of the pattern keeps an expected count of 1 from matching 12.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(c.Pages))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Page size:       %1 pts").arg(QString::fromLatin1(c.PageSize))))
            << info.toStdString();
        // Copies count as pages: two copies of two pictures make 4.
        EXPECT_EQ(w.window.PagesPrinted(), c.Pages);
        // Every page at 20 pixels per inch.
        Tool("pdftoppm", {"-r", "20", "-png", pdf, pdf});
        for (const Probe& p : c.Probes) {
            // pdftoppm adds the page number to the name it is given. It pads the number with zeros
            // once a document has ten pages or more, so this name holds for jobs of up to nine
            // pages.
            const QImage page(pdf + QStringLiteral("-%1.png").arg(p.Page));
            ASSERT_FALSE(page.isNull()) << "page " << p.Page;
            // A pixel covers 0.05 inch. The probes keep at least 0.1 inch away from a picture's
            // edge, so the rounding down here cannot move one across it.
            const QPoint at(int(p.X * 20), int(p.Y * 20));
            EXPECT_EQ(Classify(page.pixel(at)), p.Colour)
                << "page " << p.Page << " at " << p.X << ", " << p.Y << " in: #" << std::hex << page.pixel(at);
        }
    }
}

TEST(PrintWindow, UnitsConvertTheLengthsAndTheSettingsFollowTheProgramUnit)
{
    EnsureApp();
    QPrinter printer(QPrinter::HighResolution);
    TFakeHost host;
    // Unit 0 is inches and 1 is centimetres. The lengths are stored in thousandths of the print
    // unit, so 300 is 0.3 inch and 6000 is 6 inches. The two units differ here to make the window
    // convert as it opens.
    host.Prefs.Print_Unit = 0;
    host.Prefs.DefaultUnit = 1;  // changed elsewhere to cm
    host.Prefs.Print_Top = 300;
    host.Prefs.Print_CustomedWidth = 6000;
    TPrintWindow w(host, nullptr, &printer);
    w.show();
    // The stored inches are shown in cm and written back in cm.
    EXPECT_EQ(w.ComboBox2->currentIndex(), 1);
    // 0.3 inch is 0.762 cm, rounded to two decimals.
    EXPECT_DOUBLE_EQ(w.DEdit1->Value(), 0.76);
    EXPECT_DOUBLE_EQ(w.DEdit5->Value(), 15.24);
    // The rounded value is what gets stored, 760 and not 762, and it is already there without a
    // button being pressed.
    EXPECT_EQ(host.Prefs.Print_Top, 760);
    EXPECT_EQ(host.Prefs.Print_CustomedWidth, 15240);
    EXPECT_TRUE(w.MarginsGroup->title().contains(QStringLiteral("(cm)")));

    // Back to inches: 0.76 / 2.54 is 0.299, which rounds to 0.3 again, so the rounding on the way
    // to centimetres leaves no trace here.
    w.ComboBox2->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(w.DEdit1->Value(), 0.3);
    EXPECT_DOUBLE_EQ(w.DEdit5->Value(), 6.0);
    EXPECT_DOUBLE_EQ(w.DEdit6->Value(), 4.0);
    EXPECT_DOUBLE_EQ(w.DEdit7->Value(), 1.0);
    EXPECT_EQ(w.Label8->text(), QStringLiteral("inch"));

    // Reset goes back to the fitted size and the middle position; the 4 inch height is the same as
    // before it.
    w.BntResetClick();
    EXPECT_TRUE(w.ChkFit->isChecked());
    EXPECT_TRUE(w.SpeedButtons[4]->isChecked());
    EXPECT_DOUBLE_EQ(w.DEdit6->Value(), 4.0);
    // Position and orientation are set by hand after the reset, so the stored values checked below
    // must come from the controls.
    w.SpeedButtons[8]->setChecked(true);
    w.RadPortrait->setChecked(true);
    // No job is running, so this click does not cancel anything; the preferences checked next are
    // what the window has stored.
    w.Button2->click();
    // Stored from 1, so button index 8 becomes 9.
    EXPECT_EQ(host.Prefs.Print_Position, 9);
    EXPECT_EQ(host.Prefs.Print_Size, 1);
    EXPECT_EQ(host.Prefs.Print_Orientation, 0);
    EXPECT_EQ(host.Prefs.Print_Unit, 0);
    // The unit chosen in the window also becomes the program's own unit, which was 1 at the start.
    EXPECT_EQ(host.Prefs.DefaultUnit, 0);

    // The time is written with underscores in place of colons, and the number at the end is the
    // count of images.
    EXPECT_EQ(PrintJobTitle(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), 2),
              QStringLiteral("Korvahlen Plinder 2026-03-04 05_06_07 - 2 Image(s)"));
    // Both results fit the formula (third x first + second) / (first x fourth): (1 x 2 + 2) / (2 x
    // 2) is 100 percent, and (0 x 3 + 1) / (3 x 2) is 16.67, cut down to 16.
    EXPECT_EQ(PrintProgress(2, 2, 1, 2), 100);
    EXPECT_EQ(PrintProgress(3, 1, 0, 2), 16);
}

namespace {

// The colour of the page preview at a fraction of its width and height.
char PreviewColour(TPrintWindow& w, double fx, double fy)
{
    // Reads the page from the view's own bitmap, so nothing has to be painted on a screen. The
    // fractions must stay below 1, as 1.0 would give a column or row just past the end.
    TIEBitmap* page = w.VaruzIrView1->GetIEBitmap();
    const int x = int(fx * page->Width()), y = int(fy * page->Height());
    // The bytes lie as blue, green, red and are swapped into the order that qRgb takes.
    const auto* px = static_cast<const uint8_t*>(page->Scanline(y)) + 3 * x;
    return Classify(qRgb(px[2], px[1], px[0]));
}

}  // namespace

// The steps run one after another on a single window, so each starts from the state the last one
// left. That shows that a turn is undone when the paper turns back, and that turns do not add up.
TEST(PrintWindow, ThePreviewTurnsWithThePaperAndBack)
{
    EnsureApp();
    QTemporaryDir dir;
    // 6.67 x 10 inches: larger than the preview draws, so the preview works on a reduced copy.
    const QString tall = dir.filePath("tall.png");
    ASSERT_TRUE(WritePicture(tall, 2000, 3000, 300, TopRedBottomBlue));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    TFakeHost host;
    TPrintWindow w(host, nullptr, &printer);
    w.Printer_List->setCurrentIndex(w.Printers().Count() - 1);
    // Set a second time because the printer was chosen in between; the probes need Letter paper
    // whatever that choice did to it.
    printer.setPageSize(QPageSize(QPageSize::Letter));
    w.AppendItem(nullptr, tall, 1);
    w.VaruzIrMView1->SetSelectedImage(0);
    w.show();
    w.FormActivate();
    // The probes need the finished picture, so the layout steps start only after the worker's
    // result has come.
    ASSERT_TRUE(PreviewMade(w));
    for (TMyDoubleEdit* e : {w.DEdit1, w.DEdit2, w.DEdit3, w.DEdit4})
        e->SetValue(0.3);
    w.SpeedButtons[4]->setChecked(true);
    w.ChkNormal->setChecked(true);

    struct Step {
        const char* What;
        std::function<void()> Do;
        // The expected turn in degrees: -90 is clockwise and 0 is upright.
        int32_t Rotation;
        std::vector<std::tuple<double, double, char>> Probes;  // fractions of the page, colour
    };
    const std::vector<Step> steps = {
        // Turned clockwise: 10 x 6.67 inches in the middle of 11 x 8.5, the top (red) on the right.
        {"landscape paper turns the picture",
         [&] {
             w.RadLandscape->setChecked(true);
             w.ChkAutoRotate->setChecked(true);
         },
         -90, {{0.3, 0.5, 'b'}, {0.7, 0.5, 'r'}, {0.5, 0.05, 'w'}, {0.5, 0.95, 'w'}}},
        // Upright at its own size on 8.5 x 11: from 0.92 to 7.58 inches across.
        {"portrait paper turns it back",
         [&] { w.RadPortrait->setChecked(true); },
         0, {{0.5, 0.3, 'r'}, {0.5, 0.7, 'b'}, {0.08, 0.3, 'w'}, {0.14, 0.3, 'r'}, {0.86, 0.3, 'r'}, {0.92, 0.3, 'w'}}},
        {"landscape again", [&] { w.RadLandscape->setChecked(true); }, -90, {{0.3, 0.5, 'b'}, {0.7, 0.5, 'r'}}},
        // Upright on landscape paper it is too tall, so it is fitted: 5.27 x 7.9 inches.
        {"without auto-rotation",
         [&] { w.ChkAutoRotate->setChecked(false); },
         0, {{0.5, 0.3, 'r'}, {0.5, 0.7, 'b'}, {0.2, 0.5, 'w'}, {0.8, 0.5, 'w'}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        // The preview is read straight after the change with no wait, so a layout change has to
        // redraw the page before the control's call returns.
        step.Do();
        EXPECT_EQ(w.RotationState(), step.Rotation);
        for (const auto& [fx, fy, colour] : step.Probes)
            EXPECT_EQ(PreviewColour(w, fx, fy), colour) << "at " << fx << ", " << fy;
    }
}

namespace {

// The viewer's picture, larger than the preview keeps: red grows to the right, green downwards.
constexpr int kGradientW = 2400, kGradientH = 1600;

// The colour of a pixel tells where it came from: red runs from 0 to 255 across and green from 0
// to 255 down. At x = 1200 red is 1200 x 255 / 2399 = 127. Blue stays 0, so blue in the preview
// would mean that something else was drawn there.
void Gradient(TIEBitmap& b)
{
    b.Allocate(kGradientW, kGradientH, ie24BGR);
    for (int y = 0; y < kGradientH; ++y) {
        auto* row = static_cast<uint8_t*>(b.Scanline(y));
        for (int x = 0; x < kGradientW; ++x) {
            row[3 * x] = 0;
            row[3 * x + 1] = uint8_t(y * 255 / (kGradientH - 1));
            row[3 * x + 2] = uint8_t(x * 255 / (kGradientW - 1));
        }
    }
}

// The window over the viewer's gradient (24 x 16 inches at 100 DPI) on US Letter paper fitted
// in landscape, the preview's worker held at the gate with the picture lent to it.
struct HeldPreview {
    // The gate is set before the item is added and selected; set later, the worker could run
    // through before the test sees it held. The layout is changed afterwards, so the picture has
    // to be placed by the layout in force when it arrives.
    HeldPreview()
    {
        Gradient(host.Shown);
        host.ShownDpi = 100;
        window.Printer_List->setCurrentIndex(window.Printers().Count() - 1);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        window.PdfFileName = dir.filePath("held.pdf");
        // The worker calls the first function and waits there. The second opens the gate from the
        // window's side, so the window can end a held worker without the test's help, as the roads
        // for Delete and Escape need.
        window.PreviewMaker().SetWorkerGate([this] { gate.Pass(); }, [this] { gate.Open(); });
        // The item has no file name; its picture is the host's bitmap, which is lent out while the
        // worker uses it.
        window.AppendItem(nullptr, QString(), 1);
        window.VaruzIrMView1->SetSelectedImage(0);
        window.show();
        window.FormActivate();
        for (TMyDoubleEdit* e : {window.DEdit1, window.DEdit2, window.DEdit3, window.DEdit4})
            e->SetValue(0.3);
        window.SpeedButtons[4]->setChecked(true);
        window.ChkFit->setChecked(true);
        window.RadLandscape->setChecked(true);
        window.ChkAutoRotate->setChecked(false);
    }
    QTemporaryDir dir;
    TFakeHost host;
    QPrinter printer{QPrinter::HighResolution};
    plindertest::TWorkerGate gate;
    // Declared last and so destroyed first, while the gate, printer, host and folder that it uses
    // still exist.
    TPrintWindow window{host, nullptr, &printer};
};

}  // namespace

// The preview's picture is made on a worker: while it is held the window takes its controls and
// draws nothing, the viewer's picture stays lent; once made, the page shows the picture as the
// layout places it (10.4 x 6.93 inches from 0.3 and 0.78 inches on 11 x 8.5), every pixel of
// it the gradient's colour there, and the strip's item takes its picture from the same copy.
TEST(PrintWindow, ThePreviewIsMadeOnAWorkerAndShowsThePictureAsPlaced)
{
    EnsureApp();
    HeldPreview h;
    TPrintWindow& w = h.window;
    // Once the worker stands at the gate, the checks below see the held state and not one before
    // the worker began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.gate.Waiting(); }, plindertest::kWaitLimitMs));
    EXPECT_EQ(h.host.LoansOut, 1);
    EXPECT_TRUE(w.VaruzIrView1->IsEmpty());
    EXPECT_FALSE(w.VaruzIrMView1->HasImage(0));
    // The key has its effect while the worker is held, so making the picture does not block the
    // window's own thread.
    QTest::keyClick(w.VaruzIrMView1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(w.VaruzIrMView1->IsSelected(0));

    h.gate.Open();
    ASSERT_TRUE(PreviewMade(w));
    EXPECT_EQ(h.host.LoansOut, 0);
    EXPECT_TRUE(w.VaruzIrMView1->HasImage(0));
    TIEBitmap* page = w.VaruzIrView1->GetIEBitmap();
    // Preview pixels per inch, taken from the 11 inch width of the paper. The height may differ by
    // 1.5 pixels because the page has whole pixels.
    const double scale = page->Width() / 11.0;
    ASSERT_GT(scale, 20);
    EXPECT_NEAR(page->Height(), 8.5 * scale, 1.5);
    // The width is 11 less the two margins, 10.4 inches, and the height follows from the shape of
    // the gradient: 10.4 x 1600 / 2400 = 6.93.
    const double left = 0.3 * scale, width = 10.4 * scale, height = width * kGradientH / kGradientW;
    // Between the margins 7.9 inches are free. Half of the remaining 0.97 is added to the margin:
    // 0.3 + 0.48 = 0.78.
    const double top = (0.3 + (7.9 - 10.4 * kGradientH / kGradientW) / 2) * scale;
    int worst = 0, checked = 0;
    // Three pixels in from the edges, which the margin box's outline may cross.
    for (int y = int(top) + 3; y <= int(top + height) - 3; ++y) {
        const auto* row = static_cast<const uint8_t*>(page->Scanline(y));
        for (int x = int(left) + 3; x <= int(left + width) - 3; ++x) {
            // The centre of the pixel as a fraction of the picture. Times 255 it gives the
            // expected colour: halfway across, red should be about 128.
            const double u = (x + 0.5 - left) / width, v = (y + 0.5 - top) / height;
            // Blue should be 0, so its value is itself the error. The largest error of any channel
            // is kept.
            worst = std::max({worst, std::abs(row[3 * x + 2] - int(std::lround(u * 255))),
                              std::abs(row[3 * x + 1] - int(std::lround(v * 255))), int(row[3 * x])});
            ++checked;
        }
    }
    // Guards against a loop that ran over nothing and left the worst error at 0. Even at 20 pixels
    // per inch the picture is about 208 x 139 pixels, well above this count.
    EXPECT_GT(checked, 10000);
    // 6 of 255 is about 2.4 percent of the picture's width or height, so rounding and resampling
    // pass while a visible shift or a wrong scale does not.
    EXPECT_LE(worst, 6);
    EXPECT_EQ(PreviewColour(w, 0.5, 0.04), 'w');  // above the picture
}

// Every road that reaches the preview's picture while the worker is held: the worker is stopped
// or its result dropped, the viewer's picture is given back, and what the window shows or
// prints is right.
TEST(PrintWindow, RoadsToThePreviewWhileItsPictureIsMade)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString blue = dir.filePath("blue.png");
    ASSERT_TRUE(WritePicture(blue, 60, 40, 100, [](QPainter& p) { p.fillRect(p.window(), Qt::blue); }));
    // Go does something while the worker stands at the gate, and Check looks at the window
    // afterwards. Each road gets a window of its own, and the loop checks for all of them that the
    // loan has ended.
    struct Road {
        const char* What;
        std::function<void(HeldPreview&)> Go;
        std::function<void(HeldPreview&)> Check;
    };
    const std::vector<Road> roads = {
        {"another item is clicked, through the selection timer",
         [&](HeldPreview& h) {
             h.window.AppendItem(nullptr, blue, 1);
             TVaruzIrMView& strip = *h.window.VaruzIrMView1;
             // Item positions are counted along the whole strip, so the scroll offset is taken off
             // to get a point in the viewport, here 20 pixels inside the second item.
             const QPoint at(strip.GetImageX(1) - strip.ViewX() + 20, strip.GetImageY(1) - strip.ViewY() + 20);
             QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, at);
             // A failed ASSERT in these lambdas leaves only the lambda; Check and the loan count
             // still run after it.
             ASSERT_EQ(strip.SelectedImage(), 1);
             // The test does not open the gate on this road, so the new selection has to bring the
             // loan back by itself.
             ASSERT_TRUE(QTest::qWaitFor([&] { return h.host.LoansOut == 0; }, plindertest::kWaitLimitMs));
             ASSERT_TRUE(PreviewMade(h.window));
         },
         [](HeldPreview& h) {
             // The file's picture, not the viewer's that came too late.
             EXPECT_EQ(PreviewColour(h.window, 0.5, 0.5), 'b');
             // The first item's picture was to come from the dropped result, so it still has none.
             EXPECT_FALSE(h.window.VaruzIrMView1->HasImage(0));
         }},
        {"Delete removes the only item",
         [](HeldPreview& h) {
             QTest::keyClick(h.window.VaruzIrMView1, Qt::Key_Delete);
             // Lets work that the key press queued run before the checks.
             QCoreApplication::processEvents();
         },
         [](HeldPreview& h) {
             EXPECT_EQ(h.window.VaruzIrMView1->GetImageCount(), 0);
             EXPECT_FALSE(h.window.PreviewMaker().Running());
             EXPECT_TRUE(h.window.VaruzIrView1->IsEmpty());
         }},
        {"Escape closes the window",
         [](HeldPreview& h) { QTest::keyClick(&h.window, Qt::Key_Escape); },
         [](HeldPreview& h) {
             EXPECT_FALSE(h.window.isVisible());
             EXPECT_FALSE(h.window.PreviewMaker().Running());
         }},
        {"Print prints the viewer's picture and closes",
         [](HeldPreview& h) { h.window.Button1->click(); },
         [](HeldPreview& h) {
             EXPECT_EQ(h.window.PagesPrinted(), 1);
             EXPECT_TRUE(QFileInfo(h.window.PdfFileName).size() > 0);
             EXPECT_FALSE(h.window.isVisible());
         }},
        {"the picture comes while a job prints",
         [&](HeldPreview& h) {
             h.window.AppendItem(nullptr, blue, 1);
             // Runs inside the job, between the pages. Opening the gate and waiting here makes the
             // worker's result arrive in the middle of printing, which must neither stop the job
             // nor leave the loan open.
             h.window.OnPagePrinted = [&h](int32_t page) {
                 // Acts after the first page only, as the gate needs opening once.
                 if (page != 1)
                     return;
                 h.gate.Open();
                 // The job hands the result over at its next item.
                 ASSERT_TRUE(QTest::qWaitFor([&] { return h.host.LoansOut == 0; }, plindertest::kWaitLimitMs));
             };
             h.window.Button1->click();
         },
         [](HeldPreview& h) {
             // Both items are printed, the viewer's picture and the file, though the loan ended
             // between them.
             EXPECT_EQ(h.window.PagesPrinted(), 2);
             EXPECT_FALSE(h.window.PreviewMaker().Running());
             EXPECT_FALSE(h.window.isVisible());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.What);
        HeldPreview h;
        // Without this wait an action could come before the worker has begun, and the road would
        // test nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.gate.Waiting(); }, plindertest::kWaitLimitMs));
        road.Go(h);
        road.Check(h);
        EXPECT_EQ(h.host.LoansOut, 0) << "the viewer's picture was not given back";
    }
}

// The second button is pressed from the callback after page 1 of 3, while the job is still on the
// stack. The job then stops before page 2, and the window is ready for another one.
TEST(PrintWindow, CancelEndsTheJobAndKeepsTheWindow)
{
    EnsureApp();
    QTemporaryDir dir;
    for (const char* n : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(WritePicture(dir.filePath(QString::fromLatin1(n)), 50, 50, 100));
    const QString pdf = dir.filePath("cancelled.pdf");
    PdfWindow w(pdf);
    for (const char* n : {"a.png", "b.png", "c.png"})
        w.window.AppendItem(nullptr, dir.filePath(QString::fromLatin1(n)), 1);
    w.window.OnPagePrinted = [&](int32_t page) {
        if (page == 1)
            w.window.Button2->click();
    };
    w.window.PrintImageList();
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(w.window.Button1->isEnabled());
    EXPECT_FALSE(w.window.PBar->isVisible());
    EXPECT_FALSE(w.window.Printing());
    // The page printed before the cancel still counts, even though its file is gone.
    EXPECT_EQ(w.window.PagesPrinted(), 1);
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "a cancelled PDF is not left behind";
}

TEST(PrintWindow, RemovingEverythingClearsThePreviewAndPrintingThenSaysSo)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(WritePicture(dir.filePath("a.png"), 50, 50, 100));
    PdfWindow w(dir.filePath("never.pdf"));
    // Collects the texts of the message boxes in the order they come; they are compared at the
    // end.
    TBoxAnswers answers;
    // Called on an empty list, so it gives the first message and changes nothing.
    w.window.RemoveSelectedImages();
    w.window.AppendItem(nullptr, dir.filePath("a.png"), 1);
    w.window.VaruzIrMView1->SetSelectedImage(0);
    // Calls the timer's handler directly instead of waiting for the selection timer to run out.
    w.window.SelectionTimerTimer();
    ASSERT_TRUE(PreviewMade(w.window));
    EXPECT_FALSE(w.window.VaruzIrView1->IsEmpty());
    // The item is selected this time, so the removal brings no message: only two texts are
    // expected below.
    w.window.BntRemove->click();
    EXPECT_EQ(w.window.VaruzIrMView1->GetImageCount(), 0);
    EXPECT_TRUE(w.window.VaruzIrView1->IsEmpty());
    EXPECT_TRUE(w.window.windowTitle().startsWith(QStringLiteral("Print  -  0 image")));
    // Printing with an empty list gives the second message and must not create the PDF.
    w.window.Button1->click();
    EXPECT_EQ(answers.Texts, (QStringList{QStringLiteral("No image is selected."),
                                          QStringLiteral("No image is listed in the list.")}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("never.pdf")));
}

TEST(PrintWindow, DraggingSelectedPicturesBehindTheLastKeepsTheirOrder)
{
    EnsureApp();
    StripWindow s({"a.png", "b.png", "c.png", "d.png"}, 1000);
    TPrintWindow& w = s.window;
    TVaruzIrMView& strip = *w.VaruzIrMView1;
    // Between Begin and End the selections add up, so items 0 and 1 end up selected together.
    strip.BeginSelectImages();
    strip.SetSelectedImage(0);
    strip.SetSelectedImage(1);
    strip.EndSelectImages();
    QWidget* vp = strip.viewport();
    const QPoint start(strip.GetImageX(0) - strip.ViewX() + 20, strip.GetImageY(0) - strip.ViewY() + 20);
    // Five pixels inside the right edge of the last item, near enough to its far side to mean the
    // place behind it.
    const QPoint end(strip.GetImageX(3) - strip.ViewX() + strip.ThumbWidth() - 5, start.y());
    // Sends the event straight to the viewport; it is handled before the call returns, so the
    // state of the drag can be checked on the next line.
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, vp->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // A short move of 30 pixels gets the drag going before the pointer goes to its target.
    send(QEvent::MouseMove, start + QPoint(30, 0), Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    EXPECT_TRUE(w.Dragging());
    // The index names a gap between items, not an item: with four items the gaps run from 0 to 4,
    // and 4 is behind the last.
    EXPECT_EQ(w.DropIndex(), 4);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    QStringList order;
    for (int i = 0; i < strip.GetImageCount(); ++i)
        order << QFileInfo(strip.GetImageFileName(i)).fileName();
    // Gap 4 is counted in the old list. Taking out the two dragged items before it moves it to 2,
    // so a and b land at 2 and 3 in their old order, and the selection goes with them.
    EXPECT_EQ(order, (QStringList{"c.png", "d.png", "a.png", "b.png"}));
    EXPECT_TRUE(strip.IsSelected(2));
    EXPECT_TRUE(strip.IsSelected(3));
    EXPECT_FALSE(strip.IsSelected(0));
    EXPECT_FALSE(w.Dragging());
}

// Touch on the strip, as a finger gives it: the strip follows one finger sideways, a flick runs
// out slowing down and stops at the strip's end, and a tap selects the item under it.
TEST(PrintWindow, OneFingerPansTheStripAndATapSelects)
{
    EnsureApp();
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QString("p%1.png").arg(i);
    // Twelve items in a window 800 pixels wide make the strip longer than its view, so there is
    // something to scroll.
    StripWindow s(names, 800);
    TPrintWindow& w = s.window;
    TVaruzIrMView& strip = *w.VaruzIrMView1;
    TPrintStripTouch& touch = *w.StripTouch;
    QWidget* vp = strip.viewport();
    const int limit = strip.GetScrollLimitX();
    // The first drag alone takes 300 pixels; the rest leaves the flick room to run before it meets
    // the end.
    ASSERT_GT(limit, 600);
    QPointingDevice* device = QTest::createTouchDevice();
    const int y = vp->height() / 2;
    // One finger from x0 to x1 in steps of 20 pixels, then lifted.
    auto drag = [&](int x0, int x1) {
        // A touch sequence sends its event when the temporary object is destroyed at the end of
        // the statement, so press, moves and release arrive as separate events.
        QTest::touchEvent(vp, device).press(0, QPoint(x0, y), vp);
        // From 600 to 300 this gives 15 moves of 20 pixels. A drag shorter than 20 still gets one
        // move, which also avoids a division by zero below.
        const int steps = std::max(1, std::abs(x1 - x0) / 20);
        for (int i = 1; i <= steps; ++i)
            QTest::touchEvent(vp, device).move(0, QPoint(x0 + (x1 - x0) * i / steps, y), vp);
        QTest::touchEvent(vp, device).release(0, QPoint(x1, y), vp);
    };
    // Steps the run-out by hand instead of waiting for the timer. The limit of 1000 steps makes a
    // flick that does not stop fail the test and not hang it.
    auto runOut = [&] {
        for (int i = 0; i < 1000 && touch.InertiaTimer->isActive(); ++i)
            touch.InertiaTimerTimer();
        return !touch.InertiaTimer->isActive();
    };

    // The finger pulls the content left by 300 pixels: the strip shows 300 pixels further right,
    // and the flick goes on, slowing down, until it stops.
    drag(600, 300);
    // The strip moves by the finger's full 300 pixels; nothing is lost to a starting threshold.
    EXPECT_EQ(strip.ViewX(), 300);
    ASSERT_TRUE(touch.InertiaTimer->isActive());
    EXPECT_GT(touch.Velocity(), 1);
    int before = strip.ViewX();
    double speed = touch.Velocity();
    // One step of the run-out: the strip goes on in the same direction, but the speed must drop.
    touch.InertiaTimerTimer();
    EXPECT_GT(strip.ViewX(), before);
    EXPECT_LT(touch.Velocity(), speed);
    ASSERT_TRUE(runOut());
    EXPECT_GT(strip.ViewX(), before);
    EXPECT_LE(strip.ViewX(), limit);

    // Pulled past the end, the strip stops at its last item, and the run-out with it.
    drag(700, 700 - (limit + 200));
    // The drag is 200 pixels longer than the whole scroll range, so it would overshoot from any
    // position; the view is held at the limit.
    EXPECT_EQ(strip.ViewX(), limit);
    ASSERT_TRUE(runOut());
    EXPECT_EQ(strip.ViewX(), limit);
    // And back to the start, which it does not pass.
    drag(100, 100 + limit + 200);
    EXPECT_EQ(strip.ViewX(), 0);
    ASSERT_TRUE(runOut());
    EXPECT_EQ(strip.ViewX(), 0);

    // A tap on the third item selects it; the strip does not move.
    const QPoint third(strip.GetImageX(2) - strip.ViewX() + 30, strip.GetImageY(2) - strip.ViewY() + 30);
    QTest::touchEvent(vp, device).press(0, third, vp);
    // A finger is never quite still: a shift of 3 and 2 pixels must still count as a tap, neither
    // moving the strip nor starting a flick.
    QTest::touchEvent(vp, device).move(0, third + QPoint(3, 2), vp);
    QTest::touchEvent(vp, device).release(0, third + QPoint(3, 2), vp);
    EXPECT_EQ(strip.SelectedImage(), 2);
    EXPECT_EQ(strip.ViewX(), 0);
    EXPECT_FALSE(touch.InertiaTimer->isActive());
}
