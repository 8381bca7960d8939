// The frame's reports about the shown picture in the main window: the status bar panels, the
// position box, the zoom box, the title line, the info labels and the window caption; the
// full-screen title by window width; the processing notice; hiding the cursor in full screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTemporaryDir>
#include <QWindow>

#include <filesystem>

#include "shell/NumericEdits.h"
#include "viewer/frame_support.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "shell/SystemHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "shell/NumericEdits.h"
#include "io/ImageIO.h"
#include "support/qt_app.h"
#include "support/timer_hold.h"
#include "support/wait_limit.h"
#include "support/waits.h"
#include "viewer/files/FolderRefresh.h"
#include "toolwindows/CropBoard.h"
#include "toolwindows/ResizeDialog.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/display/StatusTexts.h"
#include "views/ImageView.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/display/ViewerStatus.h"

namespace status_line_test {

using plindertest::EnsureApp;

namespace {

const QString kTitle = QStringLiteral("Korvahlen Plinder 3.3");

// Sets the process's default locale for the scope of a test.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

TEST(StatusNumbers, KilobytesRoundUpAndNumbersGroupByTheLocale)
{
    const std::pair<int64_t, int64_t> kb[] = {{0, 0}, {-1, 0}, {1, 1}, {1024, 1}, {1025, 2}, {2500000, 2442}};
    for (const auto& [bytes, expected] : kb)
        EXPECT_EQ(SizeInKB(bytes), expected) << bytes;

    struct Case {
        double Value;
        int Decimals;
        const char* Us;
        const char* German;  // groups with "." there: a blank takes its place
    };
    const Case cases[] = {
        {12.0, 2, "12.00", "12.00"},
        {2442, 0, "2,442", "2 442"},
        {999, 0, "999", "999"},
        {1000, 0, "1,000", "1 000"},
        {1234567.891, 2, "1,234,567.89", "1 234 567.89"},
        {25.4, 2, "25.40", "25.40"},
        {-1234.5, 2, "-1,234.50", "-1 234.50"},
        {-0.001, 2, "0.00", "0.00"},
    };
    for (const Case& c : cases) {
        {
            LocaleScope us(QLocale(QLocale::English, QLocale::UnitedStates));
            EXPECT_EQ(FormatGroupedNumber(c.Value, c.Decimals), QString::fromUtf8(c.Us)) << c.Value;
        }
        LocaleScope de(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(FormatGroupedNumber(c.Value, c.Decimals), QString::fromUtf8(c.German)) << c.Value;
    }
}

TEST(StatusNumbers, FullScreenTitleByWindowWidth)
{
    const QString caption = "cat.jpg - " + kTitle;
    const std::pair<int, QString> cases[] = {{1280, caption}, {1024, caption}, {1023, kTitle},
                                             {1000, kTitle},   {800, kTitle},    {799, {}},
                                             {640, {}}};
    for (const auto& [width, expected] : cases)
        EXPECT_EQ(FullScreenTitleFor(width, caption), expected) << width;
}

// A main window with its frame, in a private user world, over a folder of pictures.
class StatusLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        QDir().mkpath(dir_.path() + "/config");
        QDir().mkpath(dir_.path() + "/data");
        pics_ = dir_.path() + "/pics/";
        QDir().mkpath(pics_);
        form_.FormCreate();
        ASSERT_TRUE(form_.FormReady);
        form_.LoadingTimerTimerTimer();
        ASSERT_NE(form_.Viewer, nullptr);
        v_ = form_.Viewer;
        form_.resize(1000, 700);
    }

    void TearDown() override
    {
        form_.InFullScreen = false;
        form_.FullScreenWin = nullptr;
    }

    // A picture of w x h at 300 DPI, padded after its end to exactly `bytes` when given.
    QString MakeJpeg(const QString& name, int w, int h, qint64 bytes = 0)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(200, 120, 40));
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        const QString path = pics_ + name;
        EXPECT_TRUE(img.save(path, "JPEG", 90));
        if (bytes > 0) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::Append));
            EXPECT_LT(f.size(), bytes);
            f.write(QByteArray(bytes - f.size(), '\0'));
        }
        return path;
    }

    void MakePng(const QString& name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        ASSERT_TRUE(img.save(pics_ + name, "PNG"));
    }

    QString Panel(int i) const { return form_.StatusPanels[i]->text(); }
    QString ZoomBox() const { return form_.ZoomCombobox1->currentText(); }

    struct App {
        App() { EnsureApp(); }
    } app_;  // before the window: widgets need the application
    LocaleScope locale_{QLocale(QLocale::English, QLocale::UnitedStates)};
    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
    QString pics_;
    TMForm form_;
    TFImageViewer* v_ = nullptr;
};

TEST_F(StatusLine, ShownPictureFillsPanelsTitleLabelsAndCaption)
{
    // Position 3 of 10; the third is 4000 x 3000 at 300 DPI, 2,500,000 bytes.
    for (int i = 1; i <= 10; ++i)
        if (i != 3)
            MakePng(QString("a%1.png").arg(i, 2, 10, QChar('0')), 30, 20);
    const QString path = MakeJpeg("a03.jpg", 4000, 3000, 2500000);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime));
    }
    v_->Settings->BestFitWhenOpen = 0;  // full-size decode
    v_->Settings->DefaultUnit = 0;
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    v_->Walk().GoToImage(2);
    EXPECT_TRUE(frametest::WaitShown(*v_));
    ASSERT_EQ(v_->Shown().CurrentFile, path);

    EXPECT_EQ(Panel(0), "4000 x 3000 = 12.00 MP");
    EXPECT_EQ(Panel(1), "2,442 KB");
    EXPECT_EQ(Panel(2), "2021-03-04 05:06:07");
    EXPECT_EQ(Panel(3), " " + path);
    EXPECT_EQ(form_.FileIDLabel->text(), "3 / 10");
    EXPECT_EQ(v_->Status().TitleText(), " a03.jpg  ( 4000 x 3000 = 12.00MP  ,  2,442KB )  [ 3 / 10 ]");
    EXPECT_FALSE(v_->Status().TitleIsUnicode());
    EXPECT_EQ(v_->Info().FileNameLabel()->text(), "a03.jpg   [ 3 / 10 ]");
    EXPECT_EQ(v_->Info().PrintSizeLabel()->text(), "13.33 x 10.00 inches ,   DPI: 300 x 300");
    EXPECT_EQ(v_->Info().AttributesLabel()->text(), "4000 x 3000 (12.00MP)   24bit");
    EXPECT_EQ(form_.windowTitle(), "a03.jpg - " + kTitle);
    EXPECT_EQ(ZoomBox(), "100%");

    v_->Settings->DefaultUnit = 1;
    v_->Status().UpdateStatusLine();
    EXPECT_EQ(v_->Info().PrintSizeLabel()->text(), "33.87 x 25.40 cm ,   DPI: 300 x 300");

    // An animated GIF at frame 5 of 12 follows the frame form of the title.
    TIOParamsVals& p = v_->VaruzIr->GetIO()->Params();
    p.FILETYPE = 2;
    p.GIF_IMAGECOUNT = 12;
    p.GIF_IMAGEINDEX = 4;
    v_->Status().UpdateStatusLine();
    EXPECT_EQ(v_->Status().TitleText(), " a03.jpg { 5 of 12 }  ( 4000 x 3000 = 12.00MP  ,  2,442KB )  [ 3 / 10 ]");

    // A picture without resolution leaves the print size and the attributes empty.
    p.DPIX = 0;
    v_->Status().UpdateStatusLine();
    EXPECT_TRUE(v_->Info().PrintSizeLabel()->text().isEmpty());
    EXPECT_TRUE(v_->Info().AttributesLabel()->text().isEmpty());
}

// The position and the zoom are written into boxes of the main window: the user must see them.
TEST_F(StatusLine, FollowsTheSizeAfterATurnAResizeACropAndTheirUndo)
{
    MakePng("a.png", 400, 300);
    ASSERT_TRUE(v_->OpenImageFile(pics_ + "a.png"));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    EXPECT_EQ(Panel(0).toStdString(), "400 x 300 = 0.12 MP");
    ASSERT_TRUE(frametest::TurnAndWait(*v_, "R"));
    EXPECT_EQ(Panel(0).toStdString(), "300 x 400 = 0.12 MP");
    {
        TResizeImage resize(&v_->ToolHost());
        resize.FormShow();
        resize.PixelWidth->SetValue(150);  // the ratio is kept
        resize.BntOKClick();
    }
    EXPECT_EQ(Panel(0).toStdString(), "150 x 200 = 0.03 MP");
    {
        TCropBoard board(&v_->ToolHost());
        board.resize(946, 575);
        board.show();
        board.FormActivate();
        board.SWidth->setValue(100);
        board.SHeight->setValue(50);
        board.BntOKClick();
    }
    EXPECT_EQ(Panel(0).toStdString(), "100 x 50 = 0.01 MP");
    v_->Edits().UndoEdit();
    EXPECT_EQ(Panel(0).toStdString(), "150 x 200 = 0.03 MP");
    v_->Edits().RedoEdit();
    EXPECT_EQ(Panel(0).toStdString(), "100 x 50 = 0.01 MP");
}

TEST_F(StatusLine, PositionAndZoomBoxesAreOnShow)
{
    MakePng("a.png", 30, 20);
    MakePng("b.png", 30, 20);
    v_->Settings->BestFitWhenOpen = 0;
    form_.show();
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    v_->Walk().GoToImage(1);
    EXPECT_TRUE(frametest::WaitShown(*v_));
    QApplication::processEvents();
    EXPECT_EQ(form_.FileIDLabel->text(), "2 / 2");
    EXPECT_EQ(ZoomBox(), "100%");
    for (QWidget* box : {static_cast<QWidget*>(form_.FileIDLabel), static_cast<QWidget*>(form_.ZoomCombobox1)}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->visibleRegion().isEmpty());
        const QRect inWindow(box->mapTo(&form_, QPoint(0, 0)), box->size());
        EXPECT_TRUE(form_.rect().contains(inWindow)) << inWindow.x() << "," << inWindow.y();
    }
}

TEST_F(StatusLine, ZoomBoxChoiceOrTypedValueZoomsThePicture)
{
    MakePng("p.png", 300, 200);
    v_->Settings->BestFitWhenOpen = 0;
    form_.show();
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    QComboBox* box = form_.ZoomCombobox1;
    const int items = box->count();
    const auto choose = [box](const char* item) {
        const int index = box->findText(QString::fromLatin1(item));
        ASSERT_GE(index, 0) << item;
        box->setCurrentIndex(index);
        emit box->activated(index);
    };

    choose("200%");
    EXPECT_DOUBLE_EQ(v_->VaruzIr->ZoomPercent(), 200);

    // Keys go where the window system sends them: to the focus widget, which is the box, not its
    // edit field.
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    const auto typeIn = [box](const char* keys) {
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->lineEdit()->hasFocus(); }));
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), keys);
    };
    const auto pressReturn = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };

    // A value the list does not hold.
    typeIn("37");
    pressReturn();
    EXPECT_DOUBLE_EQ(v_->VaruzIr->ZoomPercent(), 37);
    EXPECT_EQ(ZoomBox(), "37%");
    EXPECT_EQ(box->count(), items);  // a typed value is no new item

    // A view change while the user types (an edit made on a worker ending) keeps what is typed,
    // and Return still applies it; after that the box follows the view again.
    typeIn("250");
    v_->VaruzIr->SetZoom(75);
    EXPECT_EQ(ZoomBox(), "250");
    pressReturn();
    EXPECT_DOUBLE_EQ(v_->VaruzIr->ZoomPercent(), 250);
    EXPECT_EQ(ZoomBox(), "250%");
    v_->VaruzIr->SetZoom(80);
    EXPECT_EQ(ZoomBox(), "80%");

    // Values that begin items of the list ("300%", "200%", "50%") are not completed to them.
    const std::pair<const char*, double> prefixes[] = {{"30", 30}, {"20", 20}, {"5", 5}};
    for (const auto& [keys, zoom] : prefixes) {
        typeIn(keys);
        EXPECT_EQ(ZoomBox(), QString::fromLatin1(keys));
        pressReturn();
        EXPECT_DOUBLE_EQ(v_->VaruzIr->ZoomPercent(), zoom) << keys;
        EXPECT_EQ(ZoomBox(), QString::fromLatin1(keys) + "%");
    }
    v_->VaruzIr->SetZoom(80);
    EXPECT_EQ(ZoomBox(), "80%");

    // The old value selected to be typed over, then the view changes before the first digit:
    // the new value is shown, still selected, and the digits replace it.
    typeIn("");
    v_->VaruzIr->SetZoom(60);
    EXPECT_EQ(ZoomBox(), "60%");
    QTest::keyClicks(QApplication::focusWidget(), "25");
    pressReturn();
    EXPECT_DOUBLE_EQ(v_->VaruzIr->ZoomPercent(), 25);
    v_->VaruzIr->SetZoom(80);

    // While the program itself holds the box, a choice does nothing.
    form_.ZoomCombobox1Tag = 1;
    choose("300%");
    form_.ZoomCombobox1Tag = 0;
    EXPECT_DOUBLE_EQ(v_->VaruzIr->ZoomPercent(), 80);
}

TEST_F(StatusLine, ReducedJpegReportsItsFullSizeAndZoom)
{
    MakeJpeg("big.jpg", 4000, 3000);
    form_.show();
    v_->Settings->BestFitWhenOpen = 1;
    v_->Settings->SmoothView2 = true;
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    TIEBitmap* bmp = v_->VaruzIr->GetIEBitmap();
    ASSERT_EQ(v_->Prefetch().OriginalWidth(), 4000);
    ASSERT_LT(bmp->Width(), 4000);  // a reduced decode is on show
    EXPECT_EQ(Panel(0), "4000 x 3000 = 12.00 MP");
    EXPECT_NE(v_->Status().TitleText().indexOf("( 4000 x 3000 = 12.00MP"), -1) << v_->Status().TitleText().toStdString();

    // The zoom box gives the share of the full picture, not of the reduced one.
    const double scale = double(bmp->Width()) / 4000;
    v_->VaruzIr->SetZoom(100);
    EXPECT_EQ(ZoomBox(), QString("%1%").arg(std::nearbyint(100 * scale)));
    v_->VaruzIr->SetZoom(80);
    EXPECT_EQ(ZoomBox(), QString("%1%").arg(std::nearbyint(80 * scale)));
}

// While the next picture is read, the one on screen is a screen-size copy whose full size was
// told: the status line goes on telling that size, not the copy's, and the next picture's own
// once it has come.
TEST_F(StatusLine, WhileTheNextPictureIsReadTheScreenCopyKeepsItsFullSize)
{
    MakeJpeg("a.jpg", 2000, 1500);
    MakeJpeg("b.jpg", 2000, 1500);
    MakeJpeg("c.jpg", 1600, 1200);
    form_.show();
    v_->Settings->BestFitWhenOpen = 1;
    v_->Settings->SmoothView2 = true;
    ASSERT_TRUE(v_->OpenFolder(pics_));
    ASSERT_TRUE(frametest::WaitShown(*v_));
    v_->GoNextImage(false);
    ASSERT_TRUE(frametest::WaitShown(*v_));
    v_->GoPreviousImage(false);  // back to a screen copy of the first
    ASSERT_TRUE(frametest::WaitShown(*v_));
    ASSERT_EQ(v_->Shown().ShownFile, pics_ + "a.jpg");
    ASSERT_EQ(v_->Prefetch().OriginalWidth(), 2000);
    ASSERT_LT(v_->VaruzIr->GetIEBitmap()->Width(), 2000);
    ASSERT_EQ(Panel(0), "2000 x 1500 = 3.00 MP");

    // Not the neighbour read ahead: the last picture is read when asked for, and held.
    v_->Prefetch().ForgetNeighbourPrefetch(true);
    frametest::LoadGate gate(*v_, pics_ + "c.jpg");
    v_->Walk().GoLastImage();
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Panel(0), "2000 x 1500 = 3.00 MP");
        EXPECT_NE(v_->Status().TitleText().indexOf("( 2000 x 1500 = 3.00MP"), -1) << v_->Status().TitleText().toStdString();
        v_->Status().UpdateStatusLine();  // a later rewrite says the same
    }
    gate.Open();
    ASSERT_TRUE(frametest::WaitShown(*v_));
    EXPECT_EQ(v_->Shown().ShownFile, pics_ + "c.jpg");
    EXPECT_EQ(Panel(0), "1600 x 1200 = 1.92 MP");
}

TEST_F(StatusLine, ZoomBoxFollowsTheViewUnlessTheProgramHoldsIt)
{
    MakePng("p.png", 300, 200);
    v_->Settings->BestFitWhenOpen = 0;
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    EXPECT_EQ(ZoomBox(), "100%");
    // Rounded to the nearest, halves to even.
    const std::pair<double, const char*> cases[] = {{250, "250%"}, {12.5, "12%"}, {13.5, "14%"}, {33.4, "33%"},
                                                    {5000, "5000%"}};
    for (const auto& [zoom, text] : cases) {
        v_->VaruzIr->SetZoom(zoom);
        EXPECT_EQ(ZoomBox(), text) << zoom;
    }
    form_.ZoomCombobox1Tag = 1;
    v_->VaruzIr->SetZoom(75);
    EXPECT_EQ(ZoomBox(), "5000%");
    form_.ZoomCombobox1Tag = 0;
    v_->Status().UpdateZoomLabel();
    EXPECT_EQ(ZoomBox(), "75%");

    // A view change puts off a pending full-resolution swap that is about to happen.
    const int32_t delay = v_->Prefetch().SwapDelaySteps();
    const std::pair<int32_t, int32_t> swaps[] = {{0, 0}, {1, delay}, {3, delay}, {40, 40}};
    double zoom = 60;
    for (const auto& [before, after] : swaps) {
        v_->Prefetch().SetSwapCountdown(before);
        v_->VaruzIr->SetZoom(zoom++);
        EXPECT_EQ(v_->Prefetch().SwapCountdown(), after) << before;
    }
    v_->Prefetch().SetSwapCountdown(0);
}

TEST_F(StatusLine, UnreadableFileAndEmptyFolder)
{
    QFile f(pics_ + "broken.png");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1025, 'x'));
    f.close();
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    EXPECT_EQ(v_->Status().TitleText(), " broken.png ( Unknown Format, 2KB )  [ 1 / 1 ]");
    EXPECT_EQ(Panel(0), "0 x 0 = 0.00 MP");  // not the size of the placeholder picture
    EXPECT_EQ(Panel(1), "2 KB");
    EXPECT_EQ(form_.windowTitle(), "broken.png - " + kTitle);
    EXPECT_EQ(v_->Message()->text(), "Failed to read the file.");

    const QString empty = dir_.path() + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(v_->OpenFolder(empty));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Panel(i).isEmpty()) << i;
    EXPECT_TRUE(form_.FileIDLabel->text().isEmpty());
    EXPECT_TRUE(v_->Status().TitleText().isEmpty());
    EXPECT_TRUE(v_->Info().FileNameLabel()->text().isEmpty());
    EXPECT_EQ(form_.windowTitle(), kTitle);
    EXPECT_EQ(ZoomBox(), "100%");
}

// A GIF whose first frame has an initial code size no LZW code has: the caption names the format
// its header declares, as ImageMagick reads it there, and the message says the file is damaged,
// as ImageMagick finds it when it decodes it.
TEST_F(StatusLine, ADamagedGifIsNamedByItsHeaderAndSaidToBeDamaged)
{
    if (!std::filesystem::exists("/usr/bin/identify"))
        GTEST_SKIP() << "needs /usr/bin/identify";
    // 2 x 2, a table of two colours, one frame whose data start with the code size 12.
    const QByteArray gif = QByteArray("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
                                      "\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x0C\x02\x4C\x01\x00\x3B",
                                      32);
    QFile f(pics_ + "dmg.gif");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gif);
    f.close();
    QProcess identify;
    identify.start("/usr/bin/identify", {"-ping", "-format", "%m", f.fileName()});
    ASSERT_TRUE(identify.waitForFinished(plindertest::kWaitLimitMs));
    const QString declared = QString::fromLatin1(identify.readAllStandardOutput()).trimmed();
    ASSERT_EQ(declared, "GIF");
    identify.start("/usr/bin/identify", {f.fileName()});
    ASSERT_TRUE(identify.waitForFinished(plindertest::kWaitLimitMs));
    ASSERT_TRUE(identify.readAllStandardError().contains("corrupt image"));
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    EXPECT_TRUE(v_->Shown().LoadFailed);
    const QString title = v_->Status().TitleText();
    EXPECT_TRUE(title.startsWith(" dmg.gif ( ") && title.endsWith(", 1KB )  [ 1 / 1 ]")) << title.toStdString();
    EXPECT_TRUE(title.contains("(" + declared + ")")) << title.toStdString();
    EXPECT_FALSE(title.contains("Unknown Format")) << title.toStdString();
    EXPECT_EQ(v_->Message()->text(), "Failed to read the file.\n\nThe file is damaged.");
}

TEST_F(StatusLine, UnicodeAndUnusualNamesShowAsTheyAre)
{
    // Characters outside the ANSI code page, a markup look-alike, the title's modified marker.
    const QString name = QString::fromUtf8("日本 <i>x [*] ") + QString(40, 'n') + ".png";
    MakePng(name, 40, 30);
    form_.show();
    ASSERT_TRUE(v_->OpenFolder(pics_));
    EXPECT_TRUE(frametest::WaitShown(*v_));
    const QString path = pics_ + name;
    ASSERT_EQ(v_->Shown().CurrentFile, path);
    EXPECT_TRUE(v_->Status().TitleIsUnicode());
    EXPECT_EQ(Panel(3), " " + path);
    // Shown literally: a label left to guess would render "<i>" as markup and drop it.
    EXPECT_EQ(form_.StatusPanels[3]->textFormat(), Qt::PlainText);
    ASSERT_NE(form_.windowHandle(), nullptr);
    EXPECT_EQ(form_.windowHandle()->title(), name + " - " + kTitle);
}

TEST_F(StatusLine, CaptionNamesTheFileOrTheArchive)
{
    v_->Walk().SetCurrentFile("/photos/cat.jpg");
    v_->Status().UpdateWindowCaption();
    EXPECT_EQ(form_.windowTitle(), "cat.jpg - " + kTitle);

    // An archive opened for real: the caption keeps its name while a member is shown.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage day(8, 8, QImage::Format_RGB32);
    day.fill(Qt::red);
    ASSERT_TRUE(day.save(dir.filePath("day1.png")));
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start("zip", {"-q", "holiday.zip", "day1.png"});
    ASSERT_TRUE(zip.waitForFinished(plindertest::kWaitLimitMs) && zip.exitCode() == 0) << "zip is needed";
    ASSERT_TRUE(frametest::OpenArchiveShown(*v_, dir.filePath("holiday.zip"), false));
    EXPECT_EQ(v_->Shown().CurrentFile, "day1.png");
    v_->Status().UpdateWindowCaption();
    EXPECT_EQ(form_.windowTitle(), "holiday.zip - " + kTitle);

    v_->Archives().LeaveArchiveMode();
    v_->Walk().SetCurrentFile(QString());
    v_->Status().UpdateWindowCaption();
    EXPECT_EQ(form_.windowTitle(), kTitle);
}

// Another program renames the shown picture's file while the question about its edits is up,
// before a step: one question is asked, and once it is answered (stay) the caption and the
// position name the file by its new name, with the edits kept.
TEST_F(StatusLine, TheCaptionFollowsAFileRenamedWhileTheSaveQuestionIsUp)
{
    for (const char* name : {"a.png", "b.png", "c.png"})
        MakePng(name, 40, 30);
    form_.show();
    // The test gives the ticks itself.
    plindertest::TimerHold hold{v_->FolderRefresh().SmartRefreshTimer};
    ASSERT_TRUE(v_->OpenImageFile(pics_ + "b.png"));
    ASSERT_TRUE(frametest::WaitShown(*v_));
    ASSERT_EQ(form_.windowTitle(), "b.png - " + kTitle);
    ASSERT_TRUE(frametest::TurnAndWait(*v_, "H"));
    ASSERT_TRUE(v_->Edits().HasUnsavedEdits());

    int questions = 0;
    bool renamed = false;
    // Answers every question box with Cancel once it is up; under the first, the file is renamed
    // and the refresh tick comes.
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        ++questions;
        QPushButton* cancel = nullptr;
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->property("ModalResult").toInt() == mrCancel)
                cancel = b;
        ASSERT_NE(cancel, nullptr);
        QPointer<QPushButton> button(cancel);
        QTimer::singleShot(0, [&, button] {
            if (!renamed) {
                renamed = true;
                EXPECT_TRUE(QFile::rename(pics_ + "b.png", pics_ + "b2.png"));
                EXPECT_TRUE(plindertest::WaitFor([&] { return v_->FolderRefresh().RefreshPending(); }));
                v_->FolderRefresh().SmartRefreshTimerTimer();
            }
            if (button)
                button->click();
        });
    });
    answerer.start();
    v_->GoNextImage(false);
    answerer.stop();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(renamed);
    // The next tick, after the answer, if the one under the question left the folder for later.
    v_->FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(form_.windowTitle(), "b2.png - " + kTitle);
    EXPECT_EQ(v_->Shown().CurrentFile, pics_ + "b2.png");
    EXPECT_EQ(v_->Shown().CurrentIndex, 1);
    EXPECT_EQ(Panel(3), " " + pics_ + "b2.png");
    EXPECT_TRUE(v_->Edits().HasUnsavedEdits());
}

// The full-screen window does not exist yet: a plain widget stands in for it (only its presence
// is read); the width comes from the window that holds the menu panel.
TEST_F(StatusLine, FullScreenTopPanelTitleByWidth)
{
    QWidget stand;
    v_->Walk().SetCurrentFile("/photos/cat.jpg");
    v_->Status().UpdateWindowCaption();
    form_.TopMenuPanelCaption->setText("old");
    v_->Status().UpdateFullScreenTitle();
    EXPECT_EQ(form_.TopMenuPanelCaption->text(), "old");  // not in full screen

    form_.InFullScreen = true;
    form_.FullScreenWin = reinterpret_cast<TFullScreeWin*>(&stand);
    const std::pair<int, QString> cases[] = {{1000, kTitle}, {1280, "cat.jpg - " + kTitle}, {640, {}}};
    for (const auto& [width, expected] : cases) {
        form_.resize(width, 600);
        ASSERT_EQ(form_.width(), width);
        v_->Status().UpdateFullScreenTitle();
        EXPECT_EQ(form_.TopMenuPanelCaption->text(), expected) << width;
    }
}

TEST_F(StatusLine, ProcessingPanelShowsCentredAndGoesBackToTheFrame)
{
    QLabel* panel = v_->Status().ProcessingPanel();
    form_.show();
    EXPECT_EQ(panel->text(), "Processing ...");
    EXPECT_FALSE(panel->isVisible());
    v_->Status().ShowProcessingPanel(true);
    EXPECT_EQ(panel->parentWidget(), v_->ImagePanel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->x(), int(std::nearbyint((v_->VaruzIr->width() - panel->width()) / 2.0)));
    EXPECT_EQ(panel->y(), int(std::nearbyint((v_->VaruzIr->height() - panel->height()) / 2.0)));
    v_->Status().ShowProcessingPanel(false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), v_);
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
}

// While the window waits for a file that another program writes, the status bar names it, or in
// full screen (which hides the bar) the notice over the picture does, ahead of a progress shown
// there, which comes back after; the view shows the wait cursor until the wait is over.
TEST_F(StatusLine, TheWaitForAFileInUseNamesTheFile)
{
    QWidget stand;
    form_.show();
    QLabel* panel = v_->Status().ProcessingPanel();
    QStatusBar* bar = form_.TBXStatusBar1;
    const QCursor cursor = v_->VaruzIr->viewport()->cursor();
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        form_.InFullScreen = fullScreen;
        form_.FullScreenWin = fullScreen ? reinterpret_cast<TFullScreeWin*>(&stand) : nullptr;
        if (fullScreen)
            v_->Status().ShowProgressNotice("Saving b.png ... 40%");
        v_->Status().ShowFileWait(pics_ + "held picture.jpg");
        const QString shown = fullScreen ? panel->text() : bar->currentMessage();
        EXPECT_TRUE(shown.contains("held picture.jpg")) << shown.toStdString();
        EXPECT_EQ(panel->isVisible(), fullScreen);
        EXPECT_EQ(v_->VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
        v_->Status().ShowFileWait({});
        EXPECT_TRUE(bar->currentMessage().isEmpty());
        EXPECT_EQ(v_->VaruzIr->viewport()->cursor().shape(), cursor.shape());
        if (fullScreen) {
            EXPECT_EQ(panel->text(), "Saving b.png ... 40%");
            v_->Status().ShowProgressNotice({});
        }
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->text(), "Processing ...");
    }
}

// The notice over the picture is as wide as its text where the view has room for it: a name of
// any length shows whole, never cut by a width rounded below what its letters take.
TEST_F(StatusLine, TheWaitNoticeInFullScreenShowsWholeWhereThereIsRoom)
{
    QWidget stand;
    form_.show();
    form_.InFullScreen = true;
    form_.FullScreenWin = reinterpret_cast<TFullScreeWin*>(&stand);
    QLabel* panel = v_->Status().ProcessingPanel();
    QString name = QStringLiteral("g");
    for (const QChar letter : QStringLiteral("rowing picture of the lake at dawn")) {
        name += letter;
        v_->Status().ShowFileWait(pics_ + name + ".jpg");
        const QString notice = QStringLiteral("Waiting for %1.jpg: another program is still writing it ...").arg(name);
        ASSERT_LT(QFontMetrics(panel->font()).horizontalAdvance(notice) + 200, v_->VaruzIr->width()) << "no room";
        EXPECT_EQ(panel->text().toStdString(), notice.toStdString());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_GE(panel->contentsRect().width(), QFontMetricsF(panel->font()).horizontalAdvance(notice)) << name.toStdString();
    }
    v_->Status().ShowFileWait({});
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(StatusLine, CursorHidesInFullScreenOnlyWhenNothingHoldsIt)
{
    QWidget stand;
    form_.show();
    QApplication::setActiveWindow(&form_);
    ASSERT_TRUE(v_->isActiveWindow());
    // Key clicks of earlier tests can leave the application's modifier state set.
    QTest::keyClick(&stand, Qt::Key_Shift);
    ASSERT_FALSE(IsModifierDown());
    struct Case {
        const char* Name;
        bool FullScreen, Setting, Busy, MenuShown, Hides;
        bool CtrlHeld = false;
        bool InfoShown = false;
    };
    const Case cases[] = {
        {"idle in full screen", true, true, false, false, true},
        {"not in full screen", false, true, false, false, false},
        {"setting off", true, false, false, false, false},
        {"button held on the view", true, true, true, false, false},
        {"menu panel open", true, true, false, true, false},
        {"Ctrl held", true, true, false, false, false, true},
        {"info panel open", true, true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        v_->VaruzIr->SetCursor(crDefault);
        v_->Cursors().Hiding().CountMove(QPoint(), false);  // a move since the last hiding
        form_.InFullScreen = c.FullScreen;
        form_.FullScreenWin = c.FullScreen ? reinterpret_cast<TFullScreeWin*>(&stand) : nullptr;
        v_->Settings->AutoHideMouseCursorInFullScreen = c.Setting;
        v_->Cursors().SetViewBusy(c.Busy);
        form_.MenuPanel->setVisible(c.MenuShown);
        v_->Info().Panel()->setVisible(c.InfoShown);
        ASSERT_EQ(v_->Info().Panel()->isVisible(), c.InfoShown) << c.Name;
        if (c.CtrlHeld)
            QTest::keyPress(&stand, Qt::Key_Control, Qt::ControlModifier);
        v_->Cursors().AutoHideCursor();
        if (c.CtrlHeld)
            QTest::keyRelease(&stand, Qt::Key_Control);
        EXPECT_EQ(v_->VaruzIr->Cursor() == crNone, c.Hides) << c.Name;
        EXPECT_EQ(v_->VaruzIr->viewport()->cursor().shape() == Qt::BlankCursor, c.Hides) << c.Name;
        EXPECT_EQ(v_->Cursors().Hiding().MovesSinceHidden() == 0, c.Hides) << c.Name;
    }
    form_.MenuPanel->hide();
    v_->Info().Panel()->hide();
    v_->Cursors().SetViewBusy(false);
}

}  // namespace

}  // namespace status_line_test
