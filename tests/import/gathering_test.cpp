// Which files of a source the import takes: the filter's extension lists, the open, all and
// listed choices, the folder search, and the date range.
#include <gtest/gtest.h>

#include "import/ImportGathering.h"
#include "import/ImportNaming.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QDir>

namespace {

// The tests here run the gathering steps one at a time: a filter text becomes extension lists, a
// folder scan with those lists fills a file list, and a date range then thins such a list. This
// helper turns a scanned list into names that can be compared. It makes each path relative to the
// temporary folder and drops the first part, the test folder's own name, which leaves
// "DCIM/100TEST/A.JPG". Sorting frees the expected lists from the order of the scan.
QStringList GatheredNames(const TImportFileList& files)
{
    QStringList names;
    for (const auto& f : files)
        names << QDir(QDir::tempPath()).relativeFilePath(f->SourcePath).section('/', 1);
    names.sort();
    return names;
}

TEST(ImportGathering, FilterTextsGiveTheirExtensionLists)
{
    // A star parts extensions just as the separators do, so "IMG*.jpg" gives .IMG as well as .JPG.
    // A text of separators alone counts as no filter, and with use false the text is ignored.
    struct Case {
        bool use;
        const char* filter;
        TImportFilterMode mode;
        QStringList import;  // empty: the default list
    } cases[] = {
        {true, "jpg;cr2", TImportFilterMode::Listed, {".CR2", ".JPG"}},
        {true, " *.jpg+*.CR2 ", TImportFilterMode::Listed, {".CR2", ".JPG"}},
        {true, "IMG*.jpg", TImportFilterMode::Listed, {".IMG", ".JPG"}},
        {true, "*.*", TImportFilterMode::All, {}},
        {true, " ;+,. ", TImportFilterMode::Open, {}},
        {true, "", TImportFilterMode::Open, {}},
        {false, "*.png", TImportFilterMode::Open, {}},
    };
    for (const Case& c : cases) {
        const TImportExtensionLists l = BuildExtensionLists(c.use, c.filter);
        EXPECT_EQ(l.Mode, c.mode) << c.filter;
        QStringList got(l.Import.begin(), l.Import.end());
        got.sort();
        if (c.import.isEmpty()) {
            EXPECT_EQ(got.size(), 46) << c.filter;
            // The exclusions go with the default list: 18 for Open and All, none once the user has
            // listed extensions.
            EXPECT_EQ(l.Excluded.size(), c.mode == TImportFilterMode::Listed ? 0 : 18) << c.filter;
        } else {
            EXPECT_EQ(got, c.import) << c.filter;
            EXPECT_TRUE(l.Excluded.isEmpty());
        }
    }
}

TEST(ImportGathering, TheOpenChoiceTakesPhotoFoldersButNotTheirClutter)
{
    plindertest::EnsureApp();
    plindertest::TTempDir card("gather");
    const auto dcim = card.Path() / "DCIM" / "100TEST";
    std::filesystem::create_directories(dcim);
    std::filesystem::create_directories(card.Path() / "MISC");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the scan.
    for (const char* name : {"A.JPG", "B.HEIC", "C", "D.MOV", "A.XMP", "E.longext", ".hidden.jpg"})
        std::ofstream(dcim / name) << "x";
    std::ofstream(card.Path() / "MISC" / "notes.xmp") << "x";  // no photo beside it
    const QString root = QString::fromStdString(card.Path().string());

    TImportFileList files;
    ScanImportFolder(root, BuildExtensionLists(false, {}), false, files);
    EXPECT_EQ(GatheredNames(files), QStringList({"DCIM/100TEST/A.JPG", "DCIM/100TEST/A.XMP", "DCIM/100TEST/D.MOV"}));
    EXPECT_EQ(files[0]->BaseKey.endsWith("/" + ImportFileBody(files[0]->SourcePath)), true);

    files.clear();
    ScanImportFolder(root, BuildExtensionLists(false, {}), true, files);
    EXPECT_TRUE(GatheredNames(files).contains("DCIM/100TEST/.hidden.jpg"));

    files.clear();
    ScanImportFolder(root, BuildExtensionLists(true, "*.*"), false, files);
    // Eight files were made; all but the hidden one are expected, even C without an extension and
    // the lone notes.xmp.
    EXPECT_EQ(files.size(), 7u);

    files.clear();
    ScanImportFolder(root, BuildExtensionLists(true, "heic"), false, files);
    // The open choice passed over B.HEIC, but naming its extension brings it in.
    EXPECT_EQ(GatheredNames(files), QStringList({"DCIM/100TEST/B.HEIC"}));
}

TEST(ImportGathering, TheDateRangeCoversWholeDaysEitherWayRound)
{
    // The later day comes first and both ends are at noon, yet the range must run from 3 May
    // 00:00:00 to 4 May 23:59:59.
    const TImportDateRange r = MakeImportDateRange(EncodeImportDate(2019, 5, 4, 12, 0, 0),
                                                   EncodeImportDate(2019, 5, 3, 12, 0, 0));
    EXPECT_TRUE(InImportDateRange(r, EncodeImportDate(2019, 5, 3, 0, 0, 0)));
    EXPECT_TRUE(InImportDateRange(r, EncodeImportDate(2019, 5, 4, 23, 59, 59)));
    EXPECT_FALSE(InImportDateRange(r, EncodeImportDate(2019, 5, 5, 0, 0, 0)));
    EXPECT_FALSE(InImportDateRange(r, EncodeImportDate(2019, 5, 2, 23, 59, 59)));

    TImportFileList files;
    for (int day : {2, 3, 5}) {
        auto f = std::make_unique<TMCOject>();
        f->SourcePath = QString("/nowhere/%1.MOV").arg(day);
        f->Date = EncodeImportDate(2019, 5, day, 10, 0, 0);
        files.push_back(std::move(f));
    }
    // Files dated outside the range are removed from the list itself: of days 2, 3 and 5 only 3
    // stays.
    EXPECT_TRUE(PrepareImportDates(files, r));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->SourcePath, "/nowhere/3.MOV");
}

}  // namespace
