// The names the scan board gives its files, the overwrite questions, the base name kept inside
// the output folder, the result message, and the geometry of the PDF page setup.
#include "codecs/PdfPageLayout.h"
#include "imaging/TIEBitmap.h"
#include "scanboard/PdfPageSetupDialog.h"
#include "scanboard/ScanOutput.h"
#include "shell/FileHelpers.h"
#include "shell/MessageBoxes.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include "imaging/TIOParamsVals.h"

#include <vector>

namespace {

// The path ends in a slash because expected names are formed by plain concatenation, such as
// Folder(dir) + "Doc001.tif".
QString Folder(const plindertest::TTempDir& dir)
{
    return QString::fromStdString(dir.path.string()) + "/";
}

// Leaves an empty file, cutting an existing one to length zero. A failed assertion here leaves
// only this helper; the calling test runs on.
void Touch(const QString& name)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// A save of the pages as "Scan" with the format's extension in dir: no counter, one file for
// all pages with multiPage.
TScanSaveChoice SaveAsScan(const plindertest::TTempDir& dir, int32_t format, bool multiPage)
{
    TScanSaveChoice choice;
    choice.Format = format;
    choice.MultiPage = multiPage;
    // With skipping off, a file that is already there keeps its name in the save and is replaced.
    // The multi-page TIFF tests rely on this to write Scan.tif over an earlier one.
    choice.SkipExisting = false;
    // Zero digits choose the bracketed names: Scan.pdf, Scan[2].pdf, Scan[3].pdf.
    choice.Digits = 0;
    choice.BaseName = "Scan";
    choice.OutputFolder = Folder(dir);
    return choice;
}

// With digits, the number is the start plus the page index times the increment, padded with zeros:
// start 5, increment -1 and two digits give 05, 04, 03. Without digits, the first page has the
// bare base and later ones their place in brackets. Blanks around the base go in the bracketed
// form, while "Scan " before a counter keeps its blank.
TEST(ScanOutputNames, FollowTheCounterOrTheBracketedForm)
{
    plindertest::TTempDir dir("names");
    const struct {
        int32_t Format, Start, Increment, Digits;
        QString Base;
        QStringList Names;
    } cases[] = {
        {2, 1, 1, 3, "Doc", {"Doc001.tif", "Doc002.tif", "Doc003.tif"}},
        {0, 5, -1, 2, "Doc", {"Doc05.jpg", "Doc04.jpg", "Doc03.jpg"}},
        {2, 1, 1, 0, "Doc", {"Doc.tif", "Doc[2].tif", "Doc[3].tif"}},
        {3, 1, 2, 3, "", {"001.png", "003.png", "005.png"}},
        {1, 7, 1, 1, "Scan ", {"Scan 7.pdf", "Scan 8.pdf", "Scan 9.pdf"}},
        {1, 1, 1, 0, " Doc ", {"Doc.pdf", "Doc[2].pdf", "Doc[3].pdf"}},
    };
    for (const auto& c : cases) {
        TScanSaveChoice choice;
        choice.Format = c.Format;
        choice.StartCounter = c.Start;
        choice.Increment = c.Increment;
        choice.Digits = c.Digits;
        choice.BaseName = c.Base;
        choice.OutputFolder = Folder(dir);
        // This object carries a running counter, so each case needs a fresh one, asked for its
        // pages in order. PredictScanOutputName gets only the choice and the index and must still
        // arrive at the same name: start 1, increment 2, index 2 gives 005.
        TScanOutputNames names(choice);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(names.Make(i), Folder(dir) + c.Names[i]) << c.Base.toStdString() << " " << i;
            EXPECT_EQ(PredictScanOutputName(choice, i, 3), Folder(dir) + c.Names[i]) << i;
        }
        // The bracketed form uses no counter.
        EXPECT_EQ(names.Counter(), c.Digits > 0 ? c.Start + 3 * c.Increment : c.Start);
    }
}

TEST(ScanOutputNames, SkipExistingFilesWithoutAQuestionOrAskWhenNotSkipping)
{
    plindertest::TTempDir dir("skip");
    Touch(Folder(dir) + "Doc001.pdf");
    TScanSaveChoice choice;
    choice.Format = 1;
    choice.MultiPage = false;
    choice.BaseName = "Doc";
    choice.OutputFolder = Folder(dir);
    TScanOutputNames names(choice);
    // The name that is taken uses up its number: the first page steps over 001 to 002, so the
    // second goes on at 003.
    EXPECT_EQ(names.Make(0), Folder(dir) + "Doc002.pdf");
    EXPECT_EQ(names.Make(1), Folder(dir) + "Doc003.pdf");

    std::vector<QString> asked;
    // Builds a question callback that notes each name and gives one fixed answer. The answer is
    // captured by value because the returned lambda outlives the parameter; the list is captured
    // by reference so that the test sees what was asked.
    auto ask = [&](int32_t answer) {
        return [&asked, answer](const QString& name, bool) {
            asked.push_back(name);
            return answer;
        };
    };
    std::vector<uint8_t> flags;
    EXPECT_TRUE(ConfirmScanOverwrites(choice, 2, flags, ask(mrNo)));
    EXPECT_TRUE(asked.empty()) << "skipping asks nothing";

    choice.SkipExisting = false;
    // Now both pages meet an existing file, Doc001.pdf and Doc002.pdf, so a question can come up
    // for each.
    Touch(Folder(dir) + "Doc002.pdf");
    // The answers, each for both existing files of two pages.
    const struct {
        int32_t Answer;
        // Whether the save goes on. Answering No twice leaves no page to write, so it gives false
        // just as Cancel does.
        bool Go;
        // One entry per page, 1 for a page still to be written. Cancel at the first question gives
        // {0, 1}: the second page was never reached.
        std::vector<uint8_t> Flags;
        // Yes to all is asked once and covers the second file too, whereas a plain Yes is asked
        // for each file.
        size_t Asked;
    } cases[] = {
        {mrYes, true, {1, 1}, 2},
        {mrNo, false, {0, 0}, 2},
        {mrCancel, false, {0, 1}, 1},
        {mrYesToAll, true, {1, 1}, 1},
    };
    for (const auto& c : cases) {
        asked.clear();
        // Every page starts as chosen, and the flags are filled anew so that one case's refusals
        // do not carry over into the next.
        flags.assign(2, 1);
        EXPECT_EQ(ConfirmScanOverwrites(choice, 2, flags, ask(c.Answer)), c.Go) << c.Answer;
        EXPECT_EQ(flags, c.Flags) << c.Answer;
        EXPECT_EQ(asked.size(), c.Asked) << c.Answer;
    }
    asked.clear();
    flags.assign(2, 1);
    ASSERT_TRUE(ConfirmScanOverwrites(choice, 2, flags, ask(mrYes)));
    EXPECT_EQ(asked[0], Folder(dir) + "Doc001.pdf");
}

// Both kinds of slash separate folders, and only the part after the last one counts: "a\..\b.tif"
// gives b.tif, then b without its extension. Nothing is left of ".." or "folder/", a control
// character is dropped from within the name, and ".hidden" is not taken for a bare extension.
TEST(ScanOutputNames, TheBaseNameStaysInsideTheOutputFolder)
{
    const struct {
        // A hex escape takes in every hex digit that follows it. "\x01name" works because n is not
        // one; a letter from a to f there would become part of the escape.
        const char* Typed;
        const char* Base;
    } cases[] = {
        {"Report", "Report"},         {"  Report.pdf", "Report"}, {"../../etc/cron.d/job", "job"},
        {"/tmp/x", "x"},              {"a\\..\\b.tif", "b"},       {"..", ""},
        {"folder/", ""},              {"bad\x01name", "badname"}, {".hidden", ".hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanBaseName(QString::fromUtf8(c.Typed)), QString::fromUtf8(c.Base)) << c.Typed;
}

TEST(ScanOutputResult, ListsNineNamesThenTheLastOfElevenFiles)
{
    TScanSaveResult r;
    for (int i = 1; i <= 11; ++i)
        r.SavedFiles << QStringLiteral("/out/Doc%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    // The count is kept apart from the list of names, so both have to be set; the text's opening
    // is worked out from the count and the total.
    r.SavedCount = 11;
    const QString text = ScanSaveResultText(r, 11);
    EXPECT_TRUE(text.startsWith("11 image(s) have been saved successfully to:")) << text.toStdString();
    // With eleven files the tenth is the only name left out.
    EXPECT_TRUE(text.contains("Doc009.jpg\n...\nDoc011.jpg")) << text.toStdString();
    EXPECT_FALSE(text.contains("Doc010.jpg"));
    // 11 pages with 9 saved makes 2 failures, and the failure sentence comes before the success
    // text.
    r.SavedCount = 9;
    EXPECT_TRUE(ScanSaveResultText(r, 11).startsWith("2 image(s) failed to be saved!\n\n9 image(s) have been"));
    EXPECT_EQ(ScanSaveResultText(TScanSaveResult{}, 3), "3 image(s) failed to be saved!");
}

TEST(ScanOutputWrite, EachPdfPageHasTheSizeOfItsScan)
{
    plindertest::TTempDir dir("pdfsize");
    TIEBitmap page;
    page.Allocate(1200, 600, ie24BGR);
    page.Fill(0x00FFFFFF);
    TScanSaveChoice choice = SaveAsScan(dir, 1, false);
    // 600 DPI: 144 x 72 points; 30 DPI, a resolution scanners offer too: 2880 x 1440; a page
    // without a resolution counts as 96; above 5000 as well.
    const TScanSaveResult r = WriteScanPages(
        choice, {{&page, 600, true}, {&page, 30, true}, {&page, 0, true}, {&page, 9600, true}, {&page, 96, false}});
    // The fifth page is passed with false and is not written. This has to be an assertion, since
    // the loop below indexes four saved names.
    ASSERT_EQ(r.SavedCount, 4);
    EXPECT_EQ(r.SavedFiles, (QStringList{Folder(dir) + "Scan.pdf", Folder(dir) + "Scan[2].pdf", Folder(dir) + "Scan[3].pdf",
                                         Folder(dir) + "Scan[4].pdf"}));
    EXPECT_FALSE(QFileInfo::exists(Folder(dir) + "Scan[5].pdf"));
    // A side in points is pixels * 72 / resolution: 1200 * 72 / 600 = 144 and 1200 * 72 / 30 =
    // 2880. The last two pages fall back to 96: 1200 * 72 / 96 = 900.
    for (const auto& [file, size] : {std::pair{r.SavedFiles[0], "144 x 72 pts"}, std::pair{r.SavedFiles[1], "2880 x 1440 pts"},
                                     std::pair{r.SavedFiles[2], "900 x 450 pts"}, std::pair{r.SavedFiles[3], "900 x 450 pts"}}) {
        QProcess p;
        p.start("pdfinfo", {file});
        // This also returns false when the program cannot be started, so a machine without pdfinfo
        // fails the test.
        ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs));
        const QString info = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_TRUE(info.contains(QString::fromLatin1(size))) << info.toStdString();
    }
}

// The multi-page TIFF is coded into a temporary file beside the target: the target is replaced
// only once every page is in, and nothing of ours is left in the folder either way.
TEST(ScanOutputWrite, MultiPageTiffReplacesTheTargetWholeAndLeavesNoTemporaryFile)
{
    plindertest::TTempDir dir("tiffmulti");
    TIEBitmap a, b;
    a.Allocate(300, 200, ie24BGR);
    a.Fill(0x00FFFFFF);
    b.Allocate(120, 90, ie24BGR);
    b.Fill(0x00204080);
    TScanSaveChoice choice = SaveAsScan(dir, 2, true);
    choice.TiffCompression = 1;  // LZW
    // An empty file stands at the target beforehand; tiffinfo could not read two pages below
    // unless it had been replaced.
    Touch(Folder(dir) + "Scan.tif");
    // The middle page is passed with false, so b goes in once although it is listed twice.
    const TScanSaveResult r = WriteScanPages(choice, {{&a, 300, true}, {&b, 300, false}, {&b, 150, true}});
    ASSERT_EQ(r.SavedCount, 2);
    EXPECT_EQ(r.SavedFiles, QStringList{Folder(dir) + "Scan.tif"});
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(Folder(dir)).entryList(QDir::Files | QDir::Hidden), QStringList{"Scan.tif"});
    QProcess p;
    p.start("tiffinfo", {Folder(dir) + "Scan.tif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs));
    const QString info = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(info.count("Image Width: 300 Image Length: 200"), 1) << info.toStdString();
    EXPECT_EQ(info.count("Image Width: 120 Image Length: 90"), 1) << info.toStdString();
    EXPECT_EQ(info.count("LZW"), 2) << info.toStdString();

    // A folder that is not there: nothing saved, nothing written.
    choice.OutputFolder = Folder(dir) + "missing/";
    const TScanSaveResult none = WriteScanPages(choice, {{&a, 300, true}});
    EXPECT_EQ(none.SavedCount, 0);
    EXPECT_TRUE(none.SavedFiles.isEmpty());
    // Folders are listed as well here: the save must not create the missing one.
    EXPECT_EQ(QDir(Folder(dir)).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"Scan.tif"});
}

// "Open Output Location" hands the folder to the desktop's opener when no file manager listens
// on the session bus (there is none here); an opener that fails, or none at all, is reported.
TEST(ScanOutputLocation, TheOpenerGetsTheFolderAndItsFailureIsReported)
{
    plindertest::EnsureApp();
    plindertest::TTempDir dir("opener");
    const QString folder = Folder(dir);
    Touch(folder + "Scan.pdf");
    // The environment belongs to the whole process. Other tests start pdfinfo and the TIFF tools
    // by name, so PATH has to be put back.
    const QByteArray path = qgetenv("PATH"), bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    struct TCase {
        // In the stubs $0 is the script's own path, so the argument they receive lands beside them
        // in xdg-open.args.
        const char* stub;  // the opener's script, or nullptr for none on the PATH
        bool failed;
    } const cases[] = {{"echo \"$1\" >\"$0.args\"; exit 0", false}, {"echo \"$1\" >\"$0.args\"; exit 3", true}, {nullptr, true}};
    for (const TCase& k : cases) {
        // The pointer difference is the case's index, giving bin0, bin1 and bin2. With a folder of
        // its own, no case can find an earlier case's opener or its noted argument.
        const QString bin = folder + "bin" + QString::number(&k - cases) + "/";
        QDir().mkpath(bin);
        if (k.stub != nullptr) {
            QFile script(bin + "xdg-open");
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\n") + k.stub + "\n");
            // The script has to be closed before it is run: that writes out its text, and Linux
            // refuses to execute a file still open for writing.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Only this case's folder is searched, so a real xdg-open on the machine is not found. The
        // stub still runs, as /bin/sh is given by full path and echo is built into the shell.
        qputenv("PATH", bin.toLocal8Bit());
        bool failed = false;
        ShowFileInExplorer(folder + "Scan.pdf", [&] { failed = true; });
        qputenv("PATH", path);
        // The opener's answer comes once it ends.
        QDeadlineTimer limit(plindertest::kWaitLimitMs);
        // The opener counts as ended once the application object has no QProcess child left.
        // Events must be processed meanwhile, since the process's end is reported through them.
        while (!qApp->findChildren<QProcess*>().isEmpty() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Objects given to deleteLater may still be waiting; they are deleted now instead of in a
        // later round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(failed, k.failed) << (k.stub ? k.stub : "no opener");
        if (k.stub != nullptr) {
            QFile args(bin + "xdg-open.args");
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            // The opener is given the folder, not the file. absolutePath drops the trailing slash,
            // and trimmed drops the newline echo adds.
            EXPECT_EQ(QString::fromLocal8Bit(args.readAll()).trimmed(), QFileInfo(folder).absolutePath());
        }
    }
    // A null value means the variable was not set at the start, and then it stays unset.
    if (!bus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

// What libtiff's tools read in a multi-page TIFF of the board: each page numbered by its place
// among all the pages, and with JPEG the subsampling of each page's data.
TEST(ScanOutputWrite, MultiPageTiffNumbersItsPagesAndTellsTheJpegSubsampling)
{
    plindertest::TTempDir dir("tiffpages");
    TIEBitmap a;
    a.Allocate(64, 48, ie24BGR);
    a.Fill(0x00204080);
    TScanSaveChoice choice = SaveAsScan(dir, 2, true);
    struct TCase {
        int32_t compression, jpegQuality;  // list indices
        // "1 1" is colour at full resolution, "2 2" colour halved in both directions. Quality
        // index 0 gives the first, index 4 the second.
        const char* sampling;              // tiffdump's YCbCrSubsampling values, or nullptr for none
    } const cases[] = {{1, 0, nullptr}, {2, 0, "1 1"}, {2, 4, "2 2"}};
    for (const TCase& k : cases) {
        choice.TiffCompression = k.compression;
        choice.TiffJpegQuality = k.jpegQuality;
        const std::string what = "compression " + std::to_string(k.compression) + ", quality " + std::to_string(k.jpegQuality);
        // Each round replaces the same Scan.tif, so the tools below read the file of the current
        // case.
        ASSERT_EQ(WriteScanPages(choice, {{&a, 300, true}, {&a, 300, true}, {&a, 300, true}}).SavedCount, 3) << what;
        QProcess p;
        p.start("tiffdump", {Folder(dir) + "Scan.tif"});
        ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs));
        const QString dump = QString::fromLocal8Bit(p.readAllStandardOutput());
        for (int page = 0; page < 3; ++page)
            EXPECT_EQ(dump.count(QString("PageNumber (297) SHORT (3) 2<%1 3>").arg(page)), 1) << what << "\n" << dump.toStdString();
        EXPECT_EQ(dump.count("YCbCrSubsampling (530) SHORT (3) 2<" + QString::fromLatin1(k.sampling ? k.sampling : "") + ">"),
                  k.sampling ? 3 : 0) << what << "\n" << dump.toStdString();
        // With -D tiffinfo also reads the image data, so pages that do not decode are noticed. Its
        // messages come on the error stream, which is why both streams are joined.
        p.start("tiffinfo", {"-D", Folder(dir) + "Scan.tif"});
        ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs));
        const QString info = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(info.count("Page Number: "), 3) << what;
        EXPECT_FALSE(info.contains("Warning", Qt::CaseInsensitive)) << what << "\n" << info.toStdString();
        EXPECT_FALSE(info.contains("Error", Qt::CaseInsensitive)) << what << "\n" << info.toStdString();
    }
}

TEST(PdfPageLayout, CutsATallImageIntoPagesOfThePrintableHeight)
{
    TPdfPageSetup s;
    s.PageSize = 2;
    s.Landscape = false;
    const TPdfPageFrame f = PdfPageFrame(s, 800, 6000);
    EXPECT_EQ(f.TopPt, 22);
    EXPECT_EQ(f.LeftPt, 22);
    const TPdfSlicing slicing = PdfSlicing(f, 800, 6000);
    // Margins of 22 points leave 568 x 748 of the 612 x 792 page. 800 pixels across 568 points
    // make 748 points equal to 748 * 800 / 568 = 1053.5 rows, cut down to 1053.
    EXPECT_EQ(slicing.SliceHeight, 1053);
    // Five full slices take 5265 rows, and the remaining 735 need a sixth page.
    EXPECT_EQ(slicing.PageCount, 6);
    // Never cut: a ratio of 1.6 or less, or a picture lower than the page.
    EXPECT_FALSE(PdfSlicing(PdfPageFrame(s, 1000, 1500), 1000, 1500).Sliced);
    // The ratio here is 9, so it is the low height alone that keeps this picture whole.
    EXPECT_FALSE(PdfSlicing(PdfPageFrame(s, 100, 900), 100, 900).Sliced);
    // A margin beyond a third of the page is drawn as a third.
    s.TopMils = 9000;
    // 9000 mils are 9 inches or 648 points; the limit is 264.
    EXPECT_EQ(PdfPageFrame(s, 800, 6000).TopPt, 792 / 3);
    // A4 is 596 points across.
    s.PageSize = 1;
    EXPECT_EQ(PdfPageFrame(s, 1, 1).WidthPt, 596);
}

TEST(PdfPageLayout, PagesOfACutImageMeetAtTheQuietRowsAndCoverEveryRow)
{
    // Busy rows everywhere except calm bands: each break moves up to a calm row near it.
    TIEBitmap image;
    image.Allocate(800, 6000, ie24BGR);
    for (int y = 0; y < 6000; ++y) {
        auto* row = static_cast<uint8_t*>(image.Scanline(y));
        // Calm are the last 10 rows of every 1000 and the last 23 of every 1053, so a calm band
        // ends just above each regular break: rows 1030 to 1052 for the first.
        const bool calm = y % 1000 >= 990 || y % 1053 >= 1030;
        for (int x = 0; x < 800; ++x)
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = calm ? 255 : ((x / 2) % 2 ? 0 : 255);
    }
    TPdfPageSetup s;
    s.PageSize = 2;
    s.Landscape = false;
    const TPdfPageFrame f = PdfPageFrame(s, 800, 6000);
    const TPdfSlicing slicing = PdfSlicing(f, 800, 6000);
    ASSERT_EQ(slicing.PageCount, 6);
    // The row at which the next piece must start. Together with the final check for 6000 it proves
    // that no row is lost or printed twice.
    int32_t next = 0;
    for (int p = 0; p < slicing.PageCount; ++p) {
        const TPdfPiece piece = PdfPiece(f, slicing, s, &image, p);
        EXPECT_EQ(piece.Row0, next) << p;
        if (p > 0) {
            // The bound counts from the regular break p * 1053, not from the previous piece, so
            // the upward shifts may not add up from page to page.
            EXPECT_GE(piece.Row0, p * 1053 - 45) << p;
        }
        // Row1 is the last row of the piece itself, hence the one added.
        next = piece.Row1 + 1;
        const TPdfPlacement at = PdfPlacement(f, piece, 800);
        EXPECT_NEAR(at.X, 22, 1) << p;
        EXPECT_NEAR(at.X + at.Width, 612 - 22, 1) << p;
        EXPECT_GE(at.Y, 22 - 1) << p;
    }
    EXPECT_EQ(next, 6000);
    EXPECT_EQ(PdfQuietRow(&image, 1053), 1049) << "the calmest band above the break";
}

TEST(PdfPageSetupWindow, ReadsMarginsWithEitherSeparatorAndWritesOnlyOnOK)
{
    plindertest::EnsureApp();
    EXPECT_DOUBLE_EQ(PdfMarginValue("0,5"), 0.5);
    EXPECT_DOUBLE_EQ(PdfMarginValue("0.30"), 0.3);
    EXPECT_DOUBLE_EQ(PdfMarginValue("abc"), 0.0);
    TIOParamsVals params;
    // Neither 5 nor 7 is a valid list index for its field; the window's constructor has to put
    // both right.
    params.PDF_TOBREL_PAGESIZE = 5;
    params.PDF_TOBREL_QUALITY = 7;
    {
        // The window works on the caller's record. The inner scope destroys it before a second
        // window opens on the same record.
        TPDFOptionsWin window(params, nullptr, nullptr);
        // Out of range values are mended at once.
        EXPECT_EQ(params.PDF_TOBREL_PAGESIZE, 0);
        EXPECT_EQ(params.PDF_TOBREL_QUALITY, 0);
        EXPECT_EQ(window.Edit1->text(), "0.30");
        EXPECT_FALSE(window.Edit1->isEnabled()) << "margins are off for the image's own size";
        window.BntResetClick();
        window.reject();
    }
    EXPECT_EQ(params.PDF_TOBREL_PAGESIZE, 0) << "Reset and Cancel leave the record";
    TIEBitmap tall;
    tall.Allocate(800, 6000, ie24BGR);
    tall.Fill(0x00FFFFFF);
    TPDFOptionsWin window(params, &tall, nullptr);
    window.PageSizeList->setCurrentIndex(2);
    window.PDF_Portrait->setChecked(true);
    window.Edit1->setText("0,5");
    // Called directly, so that the page count below belongs to the values just set.
    window.RebuildPreview();
    EXPECT_GT(window.PageCount(), 1);
    window.BntOKClick();
    EXPECT_EQ(params.PDF_TOBREL_PAGESIZE, 2);
    // Margins are kept in thousandths of an inch, so "0,5" becomes 500.
    EXPECT_EQ(params.PDF_TOBREL_TOP, 500);
    EXPECT_FALSE(params.PDF_Tobrel_Landscape);
}

}  // namespace
