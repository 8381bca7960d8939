// The save-options dialog: the size it shows is the size of the file that its options then
// write, for every quality and compression; the working copy's rules; the debounce; pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "dialog_support.h"
#include "dialogs/SaveOptionsDialog.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "support/layout_checks.h"
#include "support/qt_app.h"
#include "views/ImageView.h"

using namespace dialogtest;
using plindertest::EnsureApp;

namespace {

std::filesystem::path ToPath(const QString& p)
{
    // encodeName gives the bytes that Qt itself uses for file names, so the writer and the
    // QFileInfo that measures the result mean the same file.
    return std::filesystem::path(QFile::encodeName(p).toStdString());
}

// The dialog open on a source and record, its first preview made.
struct OpenDialog {
    // The source and the record are kept as pointers and must outlive this object. The checks use
    // EXPECT because an ASSERT returns from its function, which a constructor does not allow.
    explicit OpenDialog(TIEBitmap& source, TIOParamsVals& params, uint16_t pages)
    {
        dialog.Params = &params;
        dialog.SetSource(&source);
        EXPECT_TRUE(dialog.SetPreviewParams(pages));
        dialog.show();
        // Called by hand after show, so that the first preview exists when the constructor ends
        // and does not hang on the window system activating the window.
        dialog.FormActivate();
    }
    TfIOPreviews dialog;
};

// The page of a tab caption.
void Activate(TfIOPreviews& d, TSaveOptionsPage page)
{
    // A page's enum value is also its tab index. This holds with some pages hidden too, since
    // hidden tabs keep their place.
    d.PageControl1->setCurrentIndex(int(page));
}

// Accepts the dialog and writes the picture with the record it leaves, as Save As does; the size
// of that file.
int64_t WriteWithAcceptedOptions(TfIOPreviews& d, TIEBitmap& source, TIOParamsVals& params, const QString& file)
{
    // OK must come first: it copies the dialog's working values into params, which the writer then
    // takes. In the other order the file would be written with the old options.
    d.Button1Click();
    TVaruzIrIO writer(&source);
    writer.Params().Assign(params);
    writer.SaveToFileByExtension(ToPath(file));
    // An aborted save returns -1, so that it cannot be taken for the size of a file.
    return writer.Aborting ? -1 : QFileInfo(file).size();
}

}  // namespace

TEST(SaveOptionsDialog, ShowsTheSizeOfTheFileItsOptionsWrite)
{
    EnsureApp();
    QTemporaryDir dir;
    TIEBitmap colour;
    // Neither 97 nor 61 is a multiple of 8, so the pictures end in partly filled bytes and blocks,
    // where a size worked out instead of encoded would easily differ.
    FillTexture(colour, 97, 61);
    TIEBitmap bilevel;
    bilevel.Allocate(97, 61, ie1bit);
    for (int32_t y = 0; y < 61; ++y) {
        auto* row = static_cast<uint8_t*>(bilevel.Scanline(y));
        // At one bit a pixel, 97 pixels take (97 + 7) / 8 = 13 bytes. The pattern changes with row
        // and byte, so that neighbouring rows differ: the first byte is 0x5A in row 0 and 0x5A ^
        // 13 = 0x57 in row 1.
        for (int32_t i = 0; i < (97 + 7) / 8; ++i)
            row[i] = uint8_t(0x5A ^ (y * 13 + i));
    }

    // MustWrite marks the combinations that have to produce a file. The others may fail, but if
    // they do write, their size must match as well.
    struct Case {
        const char* What;
        TIEBitmap* Source;
        TSaveOptionsPage Page;
        const char* Ext;
        std::function<void(TfIOPreviews&)> Choose;
        bool MustWrite;
    };
    std::vector<Case> cases;
    // The quality is captured by value, because the stored functions run long after this loop has
    // ended.
    for (int q : {10, 55, 90, 100})
        cases.push_back({"JPEG quality", &colour, TSaveOptionsPage::JPEG, ".jpg",
                         [q](TfIOPreviews& d) { d.TrackBar13->setValue(q); }, true});
    cases.push_back({"JPEG progressive without subsampling", &colour, TSaveOptionsPage::JPEG, ".jpg",
                     [](TfIOPreviews& d) {
                         d.TrackBar13->setValue(70);
                         d.ComboBox1->setCurrentIndex(0);
                         d.CheckBox3->setChecked(true);
                     },
                     true});
    for (int level : {0, 1, 6, 9})
        cases.push_back({"PNG level", &colour, TSaveOptionsPage::PNG, ".png",
                         [level](TfIOPreviews& d) { d.ComboBox12->setCurrentIndex(level); }, true});
    cases.push_back({"PNG paeth interlaced", &colour, TSaveOptionsPage::PNG, ".png",
                     [](TfIOPreviews& d) {
                         d.ComboBox11->setCurrentIndex(2);
                         d.CheckBox6->setChecked(true);
                     },
                     true});
    for (TIEBitmap* source : {&colour, &bilevel})
        for (int index = 0; index < 9; ++index) {
            // Positions 1 to 4 of the list are the fax methods, which are for black and white. The
            // colour picture is therefore not required to write with them, while the bilevel one
            // must write with everything except position 6.
            const bool fax = index >= 1 && index <= 4;
            cases.push_back({"TIFF compression", source, TSaveOptionsPage::TIFF, ".tif",
                             [index](TfIOPreviews& d) { d.ComboBox2->setCurrentIndex(index); },
                             source == &bilevel ? index != 6 : !fax});
        }

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.What) + " #" + std::to_string(n));
        // A new record and a new dialog for each case, so that no option chosen in one case
        // reaches the next.
        TIOParamsVals params;
        params.SAMPLESPERPIXEL = c.Source->PixelFormat() == ie1bit ? 1 : 3;
        params.BITSPERSAMPLE = c.Source->PixelFormat() == ie1bit ? 1 : 8;
        params.JPEG_OPTIMALHUFFMAN = false;
        OpenDialog open(*c.Source, params, ppJPEG | ppTIFF | ppPNG);
        TfIOPreviews& d = open.dialog;
        Activate(d, c.Page);
        c.Choose(d);
        // Encodes at once instead of waiting for the timer that the option change has started.
        d.UpdatePreview();
        // Taken before the dialog is accepted, so it is what the user would have seen when
        // pressing OK.
        const int64_t shown = d.NewSize();
        // The counter goes up only here, after the trace above has used it, so the number in a
        // failure message is also the name of the file.
        const QString file = dir.filePath(QString::number(n++) + QString::fromLatin1(c.Ext));
        const int64_t written = WriteWithAcceptedOptions(d, *c.Source, params, file);
        if (c.MustWrite) {
            EXPECT_GT(written, 0);
        }
        // A combination that could not be written has no size to compare with the one shown.
        if (written > 0) {
            EXPECT_EQ(shown, written);
            EXPECT_EQ(d.SizeAfter->text(), TfIOPreviews::FormatSizeText(written));
        }
    }
}

TEST(SaveOptionsDialog, SizesReadAsBytesOrKilobytes)
{
    struct Case {
        int64_t Size;
        const char* Text;
    };
    // Kilobytes as a file manager shows them, then the exact bytes.
    const Case cases[] = {{-1, "N/A"},
                          {0, "N/A"},
                          {1, "1 bytes"},
                          {10239, "10,239 bytes"},
                          {10240, "10.0 KB (10,240 bytes)"},
                          {102399, "99.9 KB (102,399 bytes)"},
                          {102400, "100 KB (102,400 bytes)"},
                          {118961, "117 KB (118,961 bytes)"},
                          {1048577, "1,025 KB (1,048,577 bytes)"}};
    for (const Case& c : cases)
        EXPECT_EQ(TfIOPreviews::FormatSizeText(c.Size), QString::fromLatin1(c.Text)) << c.Size;
}

TEST(SaveOptionsDialog, TiffCompressionListWithAndWithoutLzw)
{
    struct Case {
        int Value, WithLzw, WithoutLzw;
    };
    // Without the LZW compressor an LZW file is offered as uncompressed, never as another method.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {4, 4, 4}, {5, 5, 0}, {6, 0, 0},
                          {7, 6, 5}, {8, 7, 6}, {9, 8, 7}, {10, 8, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(TiffCompressionToIndex(c.Value, true), c.WithLzw) << c.Value;
        EXPECT_EQ(TiffCompressionToIndex(c.Value, false), c.WithoutLzw) << c.Value;
    }
    // Each row is a position, its value with LZW and its value without. Position 5 means 5 or 7
    // depending on the list, and 8 lies past the end of the shorter list and gives 0. As 9 and 10
    // share an entry, 10 comes back as 9.
    const int back[][3] = {{0, 0, 0}, {3, 3, 3}, {5, 5, 7}, {6, 7, 8}, {7, 8, 9}, {8, 9, 0}};
    for (const auto& b : back) {
        EXPECT_EQ(TiffIndexToCompression(b[0], true), b[1]) << b[0];
        EXPECT_EQ(TiffIndexToCompression(b[0], false), b[2]) << b[0];
    }
}

TEST(SaveOptionsDialog, TiffColoursFollowPhotometricAndCompression)
{
    struct Case {
        int Samples, Bits, Photometric, Compression;
        int Colors, ShownPhotometric;
        bool Enabled;
    };
    // In the colours column 0 is black and white, 2 is 256 colours and 3 is 24-bit. The last row
    // shows that 16 bits a sample are listed as 24-bit too.
    const Case cases[] = {
        {1, 1, 0, 0, 0, 0, true},  // B/W on gray
        {1, 1, 2, 0, 3, 2, true},  // B/W is no RGB: 24-bit
        {1, 8, 2, 0, 2, 3, true},  // 256 colours in RGB are a palette
        {1, 8, 1, 0, 2, 1, true},  // gray stays gray
        {3, 8, 5, 0, 3, 5, true},  // CMYK
        {1, 1, 0, 4, 0, 0, false}, // G4FAX: black and white only
        {3, 16, 2, 5, 3, 2, true},
    };
    for (const Case& c : cases) {
        const TTiffPageState s = TiffPageState(c.Samples, c.Bits, c.Photometric, c.Compression);
        EXPECT_EQ(s.Colors, c.Colors) << c.Samples << "x" << c.Bits << " p" << c.Photometric;
        EXPECT_EQ(s.Photometric, c.ShownPhotometric) << c.Samples << "x" << c.Bits << " p" << c.Photometric;
        EXPECT_EQ(s.ColorsEnabled, c.Enabled);
    }

    EnsureApp();
    TIEBitmap source;
    FillTexture(source, 20, 20);
    TIOParamsVals params;
    params.TIFF_COMPRESSION = 5;
    OpenDialog open(source, params, ppTIFF);
    TfIOPreviews& d = open.dialog;
    // Photometric CMYK writes four samples; RGBPalette with 24-bit colours becomes RGB.
    d.ComboBox3->setCurrentIndex(5);
    EXPECT_EQ(d.Working().TiffSamples, 4);
    EXPECT_EQ(d.Working().TiffBits, 8);
    // 256 colours cannot stay CMYK, so the photometric list moves to palette, 3. Going back to
    // 24-bit then turns the palette into RGB, 2.
    d.ComboBox4->setCurrentIndex(2);
    EXPECT_EQ(d.ComboBox3->currentIndex(), 3);
    d.ComboBox4->setCurrentIndex(3);
    EXPECT_EQ(d.ComboBox3->currentIndex(), 2);
    // G4FAX disables colours and photometric; LZW enables them again.
    d.ComboBox2->setCurrentIndex(4);
    EXPECT_FALSE(d.ComboBox4->isEnabled());
    EXPECT_FALSE(d.ComboBox3->isEnabled());
    // The position depends on whether an LZW compressor is installed. Without one it is 0,
    // uncompressed, which allows the colours just as well.
    d.ComboBox2->setCurrentIndex(TiffCompressionToIndex(5, IETiffLzwCompressHook != nullptr));
    EXPECT_TRUE(d.ComboBox4->isEnabled());
}

TEST(SaveOptionsDialog, ListsWaitBrieflySlidersWaitLongerAnEmptyQualityWaitsForever)
{
    EnsureApp();
    TIEBitmap source;
    FillTexture(source, 30, 20);
    TIOParamsVals params;
    params.JPEG_QUALITY = 80;
    OpenDialog open(source, params, ppJPEG);
    TfIOPreviews& d = open.dialog;
    d.ComboBox13->setCurrentIndex(1);
    EXPECT_TRUE(d.UpdateTimer->isActive());
    EXPECT_EQ(d.UpdateTimer->interval(), 50);
    d.TrackBar13->setValue(40);
    // The slider restarts the running timer with the longer interval, so a drag through many
    // values is encoded once it rests and not at each step.
    EXPECT_EQ(d.UpdateTimer->interval(), 1000);
    EXPECT_EQ(d.Edit22->text(), QStringLiteral("40"));
    // Typing 75 moves the slider and waits a second.
    d.UpdateTimer->stop();
    d.Edit22->setText(QStringLiteral("75"));
    EXPECT_EQ(d.TrackBar13->value(), 75);
    EXPECT_TRUE(d.UpdateTimer->isActive());
    EXPECT_EQ(d.UpdateTimer->interval(), 1000);
    // An empty quality encodes nothing.
    d.Edit22->setText(QString());
    EXPECT_FALSE(d.UpdateTimer->isActive());
    // An empty field leaves the last valid quality in the working copy, so there is still a usable
    // value if OK is pressed now.
    EXPECT_EQ(d.Working().JpegQuality, 75);
}

TEST(SaveOptionsDialog, PagesOpenByTypeDropUnsavedChangesAndOkKeepsTheActivePage)
{
    EnsureApp();
    TIEBitmap source;
    FillTexture(source, 40, 30);
    {
        // A type without a page shows nothing.
        TIOParamsVals params;
        params.FILETYPE = ioWMF;
        TfIOPreviews d;
        d.Params = &params;
        // The return value tells the caller not to show the dialog at all.
        EXPECT_FALSE(d.SetPreviewParams(ppAUTO));
    }
    TIOParamsVals params;
    params.FILETYPE = ioTIFF;
    params.TIFF_COMPRESSION = 5;
    params.JPEG_QUALITY = 80;
    // ppAUTO adds the page of the record's own type, here TIFF, and opens on it; the other two
    // flags add their pages, and GIF stays hidden.
    OpenDialog open(source, params, ppAUTO | ppJPEG | ppPNG);
    TfIOPreviews& d = open.dialog;
    EXPECT_EQ(d.ActivePage(), TSaveOptionsPage::TIFF);
    EXPECT_FALSE(d.PageControl1->isTabVisible(int(TSaveOptionsPage::GIF)));
    EXPECT_GT(d.NewSize(), 0);

    // TIFF changes, away to PNG and back: they are gone.
    d.ComboBox2->setCurrentIndex(7);
    Activate(d, TSaveOptionsPage::PNG);
    Activate(d, TSaveOptionsPage::TIFF);
    EXPECT_EQ(d.Working().TiffCompression, 5);

    // From JPEG to PNG the JPEG result stays until a PNG option changes; OK keeps PNG's values.
    Activate(d, TSaveOptionsPage::JPEG);
    d.TrackBar13->setValue(30);
    d.UpdatePreview();
    const int64_t jpegSize = d.NewSize();
    Activate(d, TSaveOptionsPage::PNG);
    // Changing the page does not encode by itself: the size is still that of the JPEG at quality
    // 30.
    EXPECT_EQ(d.NewSize(), jpegSize);
    d.ComboBox12->setCurrentIndex(1);
    d.UpdatePreview();
    EXPECT_NE(d.NewSize(), jpegSize);
    d.Button1Click();
    EXPECT_EQ(params.FILETYPE, ioPNG);
    EXPECT_EQ(params.PNG_COMPRESSION, 1);
    // The 30 set on the JPEG page was dropped on leaving it, so OK writes only the PNG values and
    // the record keeps its 80.
    EXPECT_EQ(params.JPEG_QUALITY, 80);
}

TEST(SaveOptionsDialog, HoldToCompareShowsTheResultOverTheSource)
{
    EnsureApp();
    TIEBitmap source;
    FillTexture(source, 40, 30);
    TIOParamsVals params;
    OpenDialog open(source, params, ppJPEG);
    TfIOPreviews& d = open.dialog;
    d.BntOverPreviewMouseDown();
    EXPECT_TRUE(d.VaruzIr3->isVisible());
    // The result lies exactly over the source view, so the picture changes in place while the
    // button is held.
    EXPECT_EQ(d.VaruzIr3->geometry(), d.VaruzIr1->geometry());
    EXPECT_EQ(d.Label1->text(), QStringLiteral("After"));
    EXPECT_EQ(d.VaruzIr3->GetIEBitmap()->Width(), 40);
    d.BntOverPreviewMouseUp();
    EXPECT_FALSE(d.VaruzIr3->isVisible());
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Before"));

    // The full-screen comparison gets both pictures and both sizes.
    TFullCompareRequest seen;
    // Takes the place of the full-screen window and only keeps the request. The bitmaps in it are
    // the dialog's own and not copies, so they are valid no longer than the dialog.
    d.FullCompare = [&](const TFullCompareRequest& r) { seen = r; };
    d.ShowFullCompare();
    EXPECT_EQ(seen.Before, d.VaruzIr1->GetIEBitmap());
    EXPECT_EQ(seen.After, d.VaruzIr2->GetIEBitmap());
    EXPECT_EQ(seen.NewSize, d.NewSize());
    EXPECT_EQ(seen.LeftView, d.VaruzIr1);
}

TEST(SaveOptionsDialog, ZoomStepsTakeTheFitZoomIntoTheirRow)
{
    EXPECT_EQ(TfIOPreviews::NextZoomUp(100, 100), 125);
    EXPECT_EQ(TfIOPreviews::NextZoomDown(100, 100), 80);
    // A fit of 33 % takes the place of 30 %.
    EXPECT_EQ(TfIOPreviews::NextZoomUp(33, 20), 33);
    // The fit is met from both sides: 20 goes up to it and 40 goes down to it. A step is always a
    // real change, so from 33 itself the next one up is 40.
    EXPECT_EQ(TfIOPreviews::NextZoomDown(33, 40), 33);
    EXPECT_EQ(TfIOPreviews::NextZoomUp(33, 33), 40);
    // Beyond either end of the row the zoom stays as it is, here 5000 going up and 2 going down.
    EXPECT_EQ(TfIOPreviews::NextZoomUp(100, 5000), 5000);
    EXPECT_EQ(TfIOPreviews::NextZoomDown(100, 2), 2);
}

TEST(SaveOptionsDialog, EveryPageShowsItsControlsWholeAndApart)
{
    EnsureApp();
    TIEBitmap source;
    source.Allocate(64, 48, ie24BGR);
    source.Fill(0x336699);
    TIOParamsVals params;
    params.FILETYPE = ioJPEG;
    OpenDialog o(source, params, 1);
    for (int page = 0; page < kSaveOptionsPageCount; ++page) {
        SCOPED_TRACE(o.dialog.PageControl1->tabText(page).toStdString());
        o.dialog.PageControl1->setCurrentIndex(page);
        // Lets the layout of the page just shown take effect; the checks below measure the
        // controls' real positions and sizes.
        QCoreApplication::processEvents();
        // With every page shown the tabs scroll; their arrows are the tab bar's own.
        const QList<QWidget*> tabs{o.dialog.PageControl1->tabBar()};
        EXPECT_EQ(plindertest::CutControls(&o.dialog, tabs), "");
        EXPECT_EQ(plindertest::OverlappingControls(&o.dialog, tabs), "");
    }
}
