// The picture open and save dialogs, run for real on the offscreen platform: the filter index
// from a typed name, multi-selection, the preview of a selected file, the extension replaced on a
// type change, the dialog's own overwrite question, the option summary and the "_cr" switch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <vector>

#include "acquire/media/MultiImageIO.h"
#include "dialog_support.h"
#include "dialogs/PictureDialogFilters.h"
#include "dialogs/PictureOpenDialog.h"
#include "dialogs/PictureSaveDialog.h"
#include "io/PlatformServices.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "support/qt_app.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

using namespace dialogtest;
using plindertest::EnsureApp;

namespace {

// The list holds four types, and filter indexes count from 1: BMP 1, GIF 2, JPEG 3, PNG 4. The
// JPEG entry has two masks, so .jpg and .jpeg both lead to 3.
const QString kThreeTypes = QStringLiteral("Windows Bitmap (BMP)|*.bmp|CompuServe Bitmap (GIF)|*.gif|"
                                           "JPEG Bitmap (JPG)|*.jpg;*.jpeg|Portable Network Graphics (PNG)|*.png");

// Runs the dialog; act runs once it is up and must end it (accept or reject).
template <typename D, typename F>
bool RunWith(D& dialog, F act)
{
    // The callback stays set on the dialog after Execute returns. It holds act as a copy but the
    // dialog, and whatever act captured by reference, only as references, so these must outlive a
    // later Execute of the same dialog.
    dialog.OnShow = [&dialog, act](TIECommonDialog*) { act(*dialog.Handle()); };
    return dialog.Execute();
}

// Chooses a file type as the user does in the type list.
void ChooseType(QFileDialog& d, int index)
{
    // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
    // because the helper returns void.
    auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    // Qt emits activated and textActivated for a choice made by the user, not for setCurrentIndex,
    // so both are sent by hand. The index counts from 0 here: 3 is PNG, which FilterIndex then
    // reports as 4.
    emit combo->activated(index);
    emit combo->textActivated(combo->itemText(index));
}

}  // namespace

TEST(PictureDialogs, FilterIndexFromATypedName)
{
    struct Case {
        const char* Name;
        int Index;
    };
    // Case is ignored, and a dot in a directory name is no extension: "/a/b.c/photo.jpeg" gives 3.
    // The extension must match a mask whole, so "x.jp" and "x.bm" fall back to entry 1, as does
    // ".gif", which has nothing before its dot.
    const Case cases[] = {{"photo.JPG", 3}, {"/a/b.c/photo.jpeg", 3}, {"x.png", 4}, {"x.GIF", 2}, {".gif", 1},
                          {"x.wbmp", 1},    {"no-extension", 1},      {"x.jp", 1}, {"x.bm", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(FilterIndexOfName(kThreeTypes, QString::fromLatin1(c.Name)), c.Index) << c.Name;

    EnsureApp();
    // Index 0 picks the entry of the name's extension when the dialog opens.
    TOpenVaruzIrDialog d;
    // Switched off so that the four types assigned next are the ones the dialog works with.
    d.AutoSetFilter = false;
    d.Filter = kThreeTypes;
    d.SetFilterIndex(0);
    d.SetFileName(QStringLiteral("holiday.JPG"));
    QString shownFilter;
    int32_t liveIndex = 0;
    RunWith(d, [&](TPictureFileDialog& f) {
        shownFilter = f.selectedNameFilter();
        // Read while the dialog is still up, so this is the index that 0 was resolved to on
        // opening and not one set by closing. "holiday.JPG" matches the third entry.
        liveIndex = d.FilterIndex();
        f.reject();
    });
    EXPECT_EQ(liveIndex, 3);
    EXPECT_TRUE(shownFilter.startsWith(QStringLiteral("JPEG Bitmap (JPG)"))) << shownFilter.toStdString();
}

TEST(PictureDialogs, ExtensionsAreReplacedOnlyAtTheEnd)
{
    struct Case {
        const char* Name;
        const char* Masks;
        const char* Result;
    };
    // Only the last extension goes, so "a.b.jpg" keeps its "a.b". With several masks the first one
    // counts, a directory in front of the name is dropped, and "*.*" names no extension, which
    // leaves the bare "keep".
    const Case cases[] = {{"a.b.jpg", "*.png", "a.b.png"},
                          {"name", "*.tif;*.tiff", "name.tif"},
                          {"/x/y.d/z.jpeg", "*.bmp", "z.bmp"},
                          {"keep.jpg", "*.*", "keep"}};
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceNameExtension(QString::fromLatin1(c.Name), QString::fromLatin1(c.Masks)),
                  QString::fromLatin1(c.Result))
            << c.Name;
    EXPECT_EQ(NormalizeInitialDir(QStringLiteral("/a/b/")), QStringLiteral("/a/b"));
    // The root keeps its slash, since cutting it would leave an empty directory.
    EXPECT_EQ(NormalizeInitialDir(QStringLiteral("/")), QStringLiteral("/"));

    // The registry's own lists: the open list leads with the common and all-files entries.
    const QString open = BuildRegistryFilter(false);
    EXPECT_TRUE(open.startsWith(QStringLiteral("Common Graphic Files|"))) << open.left(80).toStdString();
    // FilterMasks counts entries from 1, as filter indexes do: 1 is the common entry and 2 the one
    // for all files.
    EXPECT_TRUE(FilterMasks(open, 1).contains(QStringLiteral("*.jpg")));
    EXPECT_EQ(FilterMasks(open, 2), QStringLiteral("*.*"));
    EXPECT_FALSE(BuildRegistryFilter(true).contains(QStringLiteral("Common Graphic Files")));
    // FilterNameFilters returns a plain list counted from 0, so at(2) is the third entry. The
    // semicolons between masks become the spaces that Qt's name filters expect.
    EXPECT_EQ(FilterNameFilters(kThreeTypes).at(2), QStringLiteral("JPEG Bitmap (JPG) (*.jpg *.jpeg)"));
}

TEST(PictureDialogs, MultiSelectionGivesFullPathsInOrder)
{
    EnsureApp();
    QTemporaryDir dir;
    // The files must really exist, because the dialogs below run with ofFileMustExist.
    for (const char* n : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(SaveSolid(dir.filePath(QString::fromLatin1(n)), 8, 8, Qt::red, "PNG"));
    struct Case {
        bool Multi;
        const char* Typed;
        QStringList Files;
    };
    // The first case types c before a, so a result sorted by name would fail. Several names are
    // typed in quotes with a space between them; a single name needs none, with or without
    // multi-selection.
    const Case cases[] = {
        {true, "\"c.png\" \"a.png\"", {dir.filePath("c.png"), dir.filePath("a.png")}},
        {true, "b.png", {dir.filePath("b.png")}},
        {false, "b.png", {dir.filePath("b.png")}},
    };
    for (const Case& c : cases) {
        TOpenVaruzIrDialog d;
        d.AutoSetFilter = false;
        d.Filter = QStringLiteral("Portable Network Graphics (PNG)|*.png");
        d.Options = ofHideReadOnly | ofFileMustExist | (c.Multi ? ofAllowMultiSelect : 0);
        // The slash is added on purpose: InitialDir must give the directory back without it.
        d.SetInitialDir(dir.path() + "/");
        EXPECT_EQ(d.InitialDir(), dir.path());
        const bool ok = RunWith(d, [&](TPictureFileDialog& f) {
            d.SetNameBoxText(QString::fromLatin1(c.Typed));
            f.accept();
        });
        ASSERT_TRUE(ok) << c.Typed;
        EXPECT_EQ(d.Files, c.Files) << c.Typed;
        // FileName is the first of Files also when several are chosen, here "c.png" in the first
        // case.
        EXPECT_EQ(d.FileName(), c.Files.first());
    }
}

TEST(PictureDialogs, TheSelectedFileIsPreviewedWithItsInformation)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString png = dir.filePath("wide.png"), jpg = dir.filePath("photo.jpg");
    ASSERT_TRUE(SaveSolid(png, 40, 30, QColor(255, 0, 255), "PNG"));
    ASSERT_TRUE(SaveSolid(jpg, 800, 600, Qt::green, "JPEG"));
    QFile zip(dir.filePath("pack.zip"));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write("PK\x03\x04 not really");
    // Closed before the preview reads it, so that the bytes are in the file and not in a buffer.
    zip.close();

    TOpenVaruzIrDialog d;
    d.AutoSetFilter = false;
    d.SetInitialDir(dir.path());
    // The texts and the pixel are copied out while the dialog is up and compared after it has
    // ended.
    QString label1, label2;
    uint32_t centre = 0;
    RunWith(d, [&](TPictureFileDialog& f) {
        // The dialog's own selection signal drives the preview.
        f.selectFile(QStringLiteral("wide.png"));
        // Sent by hand with the full path, so that the check does not depend on whether
        // selectFile, called from code, emits it.
        emit f.currentChanged(png);
        label1 = d.PicLabel1->text();
        label2 = d.PicLabel2->text();
        TIEBitmap* b = d.VaruzIrView->GetIEBitmap();
        // Without the expected preview the bitmap may have no row 15 to read. The pixel is then
        // skipped, centre stays 0 and the comparison after the run fails.
        if (b->Width() == 40) {
            // Row 15 and column 20 are the middle of the 40 x 30 picture; at three bytes a pixel,
            // column 20 starts at byte 60.
            const auto* px = static_cast<const uint8_t*>(b->Scanline(15)) + 3 * 20;
            // The bytes lie in the order blue, green, red and are packed as 0xRRGGBB, which makes
            // the magenta of the file 0xFF00FF.
            centre = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
        }
        f.reject();
    });
    EXPECT_EQ(label1, QStringLiteral("40 x 30 pixel"));
    EXPECT_EQ(label2, QStringLiteral("16777216 Colors (24 bit)"));
    EXPECT_EQ(centre, 0xFF00FFu);

    // A JPEG is decoded at a reduced scale for the panel, but its stored size is what is told.
    d.PreviewFile(jpg);
    EXPECT_EQ(d.PicLabel1->text(), QStringLiteral("800 x 600 pixel"));
    EXPECT_LT(d.VaruzIrView->GetIEBitmap()->Width(), 800);
    // Archives and missing files clear the panel.
    d.PreviewFile(dir.filePath("pack.zip"));
    EXPECT_TRUE(d.PicLabel1->text().isEmpty());
    // Fills the panel again first; otherwise the labels would be empty already from the archive,
    // and the missing file would show nothing.
    d.PreviewFile(jpg);
    d.PreviewFile(dir.filePath("gone.png"));
    EXPECT_TRUE(d.PicLabel3->text().isEmpty());
    // Without the preview only the parameters are read.
    d.PreviewCheck->setChecked(false);
    d.PreviewFile(png);
    EXPECT_EQ(d.PicLabel1->text(), QStringLiteral("40 x 30 pixel"));

    struct Colours {
        int Samples, Bits;
        const char* Text;
    };
    // The bit count is samples times bits, but a fourth sample adds no colours: 4 x 8 reads 32 bit
    // with the same 16777216 as 3 x 8. With 3 x 16 the number is written as a power, 2^48.
    const Colours colours[] = {{3, 8, "16777216 Colors (24 bit)"},
                               {4, 8, "16777216 Colors (32 bit)"},
                               {3, 16, "2^48 Colors (48 bit)"},
                               {1, 1, "2 Colors (1 bit)"}};
    for (const Colours& c : colours)
        EXPECT_EQ(PictureColorsText(c.Samples, c.Bits), QString::fromLatin1(c.Text));
    // Width and height are limited separately, to at least 100 and at most the screen: 50 x 50
    // grows to 100 x 100, while 4000 x 300 is cut to 1024 in width and keeps its height.
    EXPECT_EQ(PreviewWindowClientSize({50, 50}, {1024, 768}), QSize(100, 100));
    EXPECT_EQ(PreviewWindowClientSize({4000, 300}, {1024, 768}), QSize(1024, 300));
}

TEST(PictureDialogs, ATypeChangeReplacesTheExtensionAndANameGetsOne)
{
    EnsureApp();
    QTemporaryDir dir;
    TSaveVaruzIrDialog d;
    d.AutoSetFilter = false;
    d.Filter = kThreeTypes;
    d.SetFilterIndex(0);
    // The name has a dot of its own, so the type change must replace ".jpg" and leave ".v2" alone.
    // Its directory is also the one that the bare name typed later is completed with.
    d.SetFileName(dir.filePath("trip.v2.jpg"));
    QString afterType;
    const bool ok = RunWith(d, [&](TPictureFileDialog& f) {
        ChooseType(f, 3);  // PNG
        afterType = d.NameBoxText();
        // A name without an extension gets that of the type now chosen, so "plain" comes back as
        // "plain.png".
        d.SetNameBoxText(QStringLiteral("plain"));
        f.accept();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(afterType, QStringLiteral("trip.v2.png"));
    EXPECT_EQ(d.FileName(), dir.filePath("plain.png"));
    EXPECT_EQ(d.FilterIndex(), 4);
}

TEST(PictureDialogs, TheDialogAsksItsOwnOverwriteQuestion)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString existing = dir.filePath("there.jpg");
    ASSERT_TRUE(SaveSolid(existing, 4, 4, Qt::blue, "JPEG"));
    // This switch is global and outlasts the dialog. It is set back right after the run, ahead of
    // the ASSERT that could leave the test early, so that later tests do not inherit it.
    UseOwnOverwritePrompt = true;
    TSaveVaruzIrDialog d;
    d.AutoSetFilter = false;
    d.Filter = kThreeTypes;
    d.Title = QStringLiteral("Save As");
    d.Options = ofHideReadOnly | ofOverwritePrompt;
    d.SetFileName(existing);
    // The answers are used in this order: the first accept meets "No" and must leave the dialog
    // open, the second meets "Yes" and ends it. Texts collects the questions asked, one for each
    // of the two.
    TBoxAnswers answers({QStringLiteral("No"), QStringLiteral("Yes")});
    bool stillOpenAfterNo = false;
    const bool ok = RunWith(d, [&](TPictureFileDialog& f) {
        f.accept();
        stillOpenAfterNo = f.isVisible();
        f.accept();
    });
    UseOwnOverwritePrompt = false;
    EXPECT_TRUE(ok);
    EXPECT_TRUE(stillOpenAfterNo);
    ASSERT_EQ(answers.Texts.size(), 2);
    EXPECT_EQ(answers.Texts.first(), QStringLiteral("there.jpg already exists.\nDo you want to replace it?"));
    // The caller's options must come back with the flag still set, although the dialog asked the
    // question itself.
    EXPECT_TRUE(d.Options & ofOverwritePrompt);

    // A new name asks nothing.
    TSaveVaruzIrDialog fresh;
    fresh.AutoSetFilter = false;
    fresh.Filter = kThreeTypes;
    fresh.Options = ofOverwritePrompt;
    fresh.SetFileName(dir.filePath("new.jpg"));
    UseOwnOverwritePrompt = true;
    // No answers are prepared, as no question is expected; one that did come up would be recorded
    // in Texts.
    TBoxAnswers none;
    EXPECT_TRUE(RunWith(fresh, [](TPictureFileDialog& f) { f.accept(); }));
    UseOwnOverwritePrompt = false;
    EXPECT_TRUE(none.Texts.isEmpty());
}

TEST(PictureDialogs, OptionSummaryAndACancelGivesTheOptionsBack)
{
    struct Case {
        int Type, Samples, Bits, Quality;
        const char* Text;
    };
    // Colours are two to the power of the bits for one sample: 3 bits give 8 and 16 give 65536,
    // with 1 bit written as B/W. JPEG shows its quality instead, BMP reads 24-bit even with four
    // samples, and PCX has no summary.
    const Case cases[] = {{ioTIFF, 1, 1, 0, "TIFF: B/W Colors"},   {ioTIFF, 1, 16, 0, "TIFF: 65536 Colors"},
                          {ioJPEG, 3, 8, 85, "JPEG: Quality = 85"}, {ioBMP, 4, 8, 0, "BMP: 24-bit Colors"},
                          {ioGIF, 1, 3, 0, "GIF: 8 Colors"},        {ioPNG, 1, 8, 0, "PNG: 256 Colors"},
                          {ioPCX, 3, 8, 0, ""}};
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.FILETYPE = c.Type;
        p.SAMPLESPERPIXEL = c.Samples;
        p.BITSPERSAMPLE = c.Bits;
        p.JPEG_QUALITY = c.Quality;
        EXPECT_EQ(TSaveVaruzIrDialog::OptionSummaryText(p), QString::fromLatin1(c.Text));
    }

    EnsureApp();
    QTemporaryDir dir;
    TIEBitmap picture;
    FillTexture(picture, 10, 10);
    TVaruzIrIO io(&picture);
    io.Params().JPEG_QUALITY = 70;
    TSaveVaruzIrDialog d;
    d.SetAttachedVaruzIrIO(&io);
    d.AutoSetFilter = false;
    d.Filter = kThreeTypes;
    d.SetFilterIndex(0);
    d.SetFileName(dir.filePath("a.jpg"));
    QString summary;
    bool optionsEnabled = false;
    EXPECT_FALSE(RunWith(d, [&](TPictureFileDialog& f) {
        d.UpdateOptionSummary();
        summary = d.ParaPanel->text();
        optionsEnabled = d.AdvancedButton->isEnabled();
        // As if the options dialog had been accepted, then the user cancels the save.
        io.Params().JPEG_QUALITY = 20;
        f.reject();
    }));
    EXPECT_EQ(summary, QStringLiteral("JPEG: Quality = 70"));
    EXPECT_TRUE(optionsEnabled);
    EXPECT_EQ(io.Params().JPEG_QUALITY, 70);
}

TEST(PictureDialogs, AGridShowsItsFirstFramesOptionsSetsEveryFrameAndACancelGivesThemBack)
{
    EnsureApp();
    QTemporaryDir dir;
    // A grid without frames: nothing to save, no dialog.
    TVaruzIrMView empty;
    TSaveVaruzIrDialog none;
    none.SetAttachedVaruzIrIO(&empty);
    bool shown = false;
    EXPECT_FALSE(RunWith(none, [&](TPictureFileDialog& f) {
        shown = true;
        // Should the dialog open after all, this ends it, so the test fails on shown instead of
        // hanging.
        f.reject();
    }));
    EXPECT_FALSE(shown);

    const auto services = std::make_shared<TIEPlatformServices>();
    // Stands in for the options window: it sets the quality to 33 and returns true, as if the user
    // had pressed OK.
    services->SaveOptionsDialog = [](TVaruzIrIO& io, uint16_t, void*) {
        io.Params().JPEG_QUALITY = 33;
        return true;
    };
    TVaruzIrMView grid;
    grid.IOServices = services;
    grid.resize(400, 300);
    TIEBitmap picture;
    FillTexture(picture, 20, 20);
    for (int i = 0; i < 3; ++i) {
        grid.InsertImage(i);
        grid.SetImage(i, &picture);
    }
    TVaruzIrMIO* mio = grid.GetMIO();
    // The frames get 60, 61 and 62. The different values show that the summary takes the first
    // frame's, and that a cancel gives back each frame's own value and not one value for all
    // three.
    for (int i = 0; i < 3; ++i)
        mio->GetParams(i)->JPEG_QUALITY = 60 + i;
    TSaveVaruzIrDialog d;
    d.SetAttachedVaruzIrIO(&grid);
    d.AutoSetFilter = false;
    d.Filter = kThreeTypes;
    d.SetFilterIndex(0);
    d.SetFileName(dir.filePath("a.jpg"));
    QString before, after;
    std::vector<int> chosen;
    EXPECT_FALSE(RunWith(d, [&](TPictureFileDialog& f) {
        d.UpdateOptionSummary();
        before = d.ParaPanel->text();
        d.ShowOptions();
        after = d.ParaPanel->text();
        // Collected before the reject, because the cancel undoes what ShowOptions has set.
        for (int i = 0; i < 3; ++i)
            chosen.push_back(mio->GetParams(i)->JPEG_QUALITY);
        f.reject();
    }));
    EXPECT_EQ(before, QStringLiteral("JPEG: Quality = 60"));
    EXPECT_EQ(after, QStringLiteral("JPEG: Quality = 33"));
    EXPECT_EQ(chosen, (std::vector<int>{33, 33, 33}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mio->GetParams(i)->JPEG_QUALITY, 60 + i) << "frame " << i;
}

TEST(PictureDialogs, TheCrBoxSwitchesBetweenTheTwoNames)
{
    EnsureApp();
    QTemporaryDir dir;
    TSaveVaruzIrDialog d;
    d.AutoSetFilter = false;
    d.Filter = kThreeTypes;
    // Entry 3 is JPEG. The two names below have no extension, so the ".jpg" seen in the name box
    // comes from the dialog.
    d.SetFilterIndex(3);
    d.SetInitialDir(dir.path());
    d.SetFileName(QStringLiteral("photo.jpg"));
    d.PlainFileName = QStringLiteral("photo");
    d.CrFileName = QStringLiteral("photo_cr");
    d.ShowAddCr = true;
    QStringList names;
    bool shown = false;
    RunWith(d, [&](TPictureFileDialog& f) {
        // isHidden asks about the box itself, whereas isVisible would also depend on its parents
        // being shown.
        shown = !d.AddCrToFileName->isHidden();
        // The box starts unchecked, so the first click gives "photo_cr.jpg" and the second goes
        // back to "photo.jpg".
        d.AddCrToFileName->click();
        names << d.NameBoxText();
        d.AddCrToFileName->click();
        names << d.NameBoxText();
        f.reject();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(names, (QStringList{QStringLiteral("photo_cr.jpg"), QStringLiteral("photo.jpg")}));
}
