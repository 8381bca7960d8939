// Destination names and folders of imported files: the template tokens, the number field, the
// five numbering modes, the per-folder scan, companion files, order, and names from devices or
// templates that must stay inside the destination.
#include <gtest/gtest.h>

#include "platform/qt/FileNameBytes.h"
#include "import/ImportNaming.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

namespace {

// 3 May 2019, 14:05:09. The value counts in days, so the tests below add 1.0 / 86400 for one
// second and 3 for three days.
const TDateTime NamingkMay3 = EncodeImportDate(2019, 5, 3, 14, 5, 9);

// Builds a list entry by hand, as if a source had been scanned. The default sequence "7" lets a
// test expand a name without running AssignSequenceNumbers first.
std::unique_ptr<TMCOject> NamingEntry(const QString& path, TDateTime date, const QString& sequence = "7")
{
    auto e = std::make_unique<TMCOject>();
    e->SourcePath = path;
    // The path without its extension: "/card/IMG_0042.JPG" gives "/card/IMG_0042". A path without
    // a dot is kept whole, since left(-1) returns the entire string.
    e->BaseKey = path.left(path.lastIndexOf('.'));
    e->Date = date;
    e->SequenceText = sequence;
    return e;
}

// Options that rename by the given template; mode goes into SNStartsFrom, which picks how files
// are numbered. What isn't set here keeps its default, so a test sets only what it is about.
TImportNamingOptions NamingRenaming(const QString& templ, int32_t mode = 0)
{
    TImportNamingOptions o;
    o.Rename = true;
    o.Template = templ;
    o.SNStartsFrom = mode;
    o.DestinationFolder = "/dest/";
    return o;
}

TEST(ImportNaming, TemplatesExpandAsTheWindowShowsThem)
{
    // The columns feed the entry and the options. A duplicate of 0 adds nothing, while 2 puts "_2"
    // before the extension; extCase 0 keeps the extension's case, 1 lowers it and 2 raises it. The
    // number is padded to the length of the first run of "#" but never cut: "7" in "####" gives
    // "0007", "123" in "##" stays "123". A later run stays as text, and an empty sequence leaves
    // nothing in its place.
    struct Case {
        const char* templ;
        int32_t mode;
        int32_t duplicate;
        int32_t extCase;
        const char* source;
        const char* sequence;
        const char* expected;
    } cases[] = {
        {"$Y-$M-$D_$H.$N.$S", 0, 0, 0, "IMG_0042.JPG", "7", "2019-05-03_14.05.09.JPG"},
        {"$Y-$M-$D_####", 0, 0, 0, "IMG_0042.JPG", "7", "2019-05-03_0007.JPG"},
        {"IMG_####", 0, 0, 0, "IMG_0042.JPG", "7", "IMG_0007.JPG"},
        {"IMG_####", 4, 0, 0, "IMG_0042.JPG", "0042", "IMG_0042.JPG"},
        {"IMG_####", 0, 2, 0, "IMG_0042.JPG", "7", "IMG_0007_2.JPG"},
        {"IMG_##", 0, 0, 0, "IMG_0042.JPG", "123", "IMG_123.JPG"},
        {"IMG_####_#", 0, 0, 0, "IMG_0042.JPG", "7", "IMG_0007_#.JPG"},
        {"IMG_####", 4, 0, 0, "PICTURE.JPG", "", "IMG_.JPG"},
        {"$y$m$d-$f", 0, 0, 1, "DSC_0001.NEF", "1", "20190503-DSC_0001.nef"},
        {"$F_$Y", 0, 0, 2, "a$Yb.jpeg", "1", "a$Yb_2019.JPEG"},  // tokens inside the file name stay
        // Characters a file system refuses, and separators: kept inside the destination.
        {"../../$F", 0, 0, 0, "x.jpg", "1", "x.jpg"},
        {"$Y/$M/IMG_####", 0, 0, 0, "x.jpg", "3", "2019/05/IMG_0003.jpg"},
        {"a\\..\\b\x01\x1f_#", 0, 0, 0, "x.jpg", "5", "a/b_5.jpg"},
        {"/", 0, 0, 0, "x.jpg", "1", "unnamed.jpg"},
        // Nothing comes out hidden.
        {"$Y/.x/.IMG_####", 0, 0, 0, "x.jpg", "3", "2019/x/IMG_0003.jpg"},
    };
    for (const Case& c : cases) {
        TImportNamingOptions o = NamingRenaming(c.templ, c.mode);
        o.ExtCase = c.extCase;
        // The folders in front of the source name must not show up in the result: both $F and $f
        // give the bare name without its extension.
        auto e = NamingEntry(QString("/card/DCIM/") + c.source, NamingkMay3, c.sequence);
        EXPECT_EQ(ExpandImportFileName(*e, c.duplicate, false, o).toStdString(), c.expected) << c.templ;
    }
}

// With default options the sequence number plays no part, and only a duplicate number above 0
// changes the name, going in before the extension. The last check is the contrast: with a template
// the stem comes from the template and the sequence "7", yet the extension still comes from the
// source.
TEST(ImportNaming, WithoutRenamingTheSourceNameStaysAndDuplicatesGetANumber)
{
    TImportNamingOptions o;
    auto e = NamingEntry("/card/DSC_0001.NEF", NamingkMay3);
    EXPECT_EQ(ExpandImportFileName(*e, 0, false, o), "DSC_0001.NEF");
    EXPECT_EQ(ExpandImportFileName(*e, 3, false, o), "DSC_0001_3.NEF");
    EXPECT_EQ(ExpandImportFileName(*e, 0, true, NamingRenaming("IMG_####")), "IMG_0007.NEF");
}

TEST(ImportNaming, DeviceNamesCannotLeaveTheDestination)
{
    TImportNamingOptions o;
    o.DestinationFolder = "/dest/";
    // 304 bytes in all. The expected name keeps the four bytes of ".JPG" and cuts the stem to 251,
    // which makes exactly 255.
    const std::string longName = std::string(300, 'a') + ".JPG";
    struct Case {
        // A std::string rather than a char pointer, because one source name holds a zero byte,
        // which would end a C string after its first letter.
        std::string source;
        std::string expected;
    } cases[] = {
        {"../../etc/passwd", "passwd"},
        {"..\\..\\x.jpg", "x.jpg"},
        {"..", "unnamed"},
        {".", "unnamed"},
        {std::string("a\0b\nc.jpg", 9), "abc.jpg"},
        {"/abs/olute.jpg", "olute.jpg"},
        {".IMG_0001.JPG", "IMG_0001.JPG"},
        {"..x.jpg", "x.jpg"},
        {".jpg", "unnamed.jpg"},
        {longName, std::string(251, 'a') + ".JPG"},
    };
    for (const Case& c : cases) {
        // The size is passed along so that the conversion doesn't stop at the zero byte either.
        auto e = NamingEntry(QString::fromUtf8(c.source.data(), static_cast<qsizetype>(c.source.size())), NamingkMay3);
        const QString name = ExpandImportFileName(*e, 0, false, o);
        EXPECT_EQ(name.toStdString(), c.expected);
        // The limit is on UTF-8 bytes, not characters, as Linux file systems commonly allow 255
        // bytes for a name.
        EXPECT_LE(name.toUtf8().size(), 255);
        // Checks the folder and the name joined, as the copy would use them, so a name that climbs
        // out only in combination would fail here too.
        EXPECT_TRUE(IsInsideFolder(ImportSubfolderPath(*e, o) + name, "/dest/"));
    }
    // A long name of multi-byte characters is cut between characters, never inside one.
    auto e = NamingEntry(QString(200, QChar(0x00E9)) + ".jpg", NamingkMay3);
    // 200 characters of two bytes each and the extension make 404 bytes, so the name is too long
    // in bytes although it has only 204 characters.
    const QString name = ExpandImportFileName(*e, 0, false, o);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(".jpg"));
    // ".." parts are dropped, not resolved: resolving them would give "../x", which is outside the
    // destination.
    EXPECT_EQ(SafeRelativePath("SPECIFIED/../../x"), "SPECIFIED/x");
}

TEST(ImportNaming, SubfolderSchemesFollowTheDate)
{
    // The position in this table is the SubFolderIndex. Both 6 and 7 put the files straight into
    // the destination.
    const char* expected[] = {"/dest/2019/05/",           "/dest/2019/05/2019-05-03/", "/dest/2019/05/03/",
                              "/dest/2019/2019-05-03/",   "/dest/2019-05/",            "/dest/2019-05-03/",
                              "/dest/",                   "/dest/"};
    auto e = NamingEntry("/card/a.jpg", NamingkMay3);
    for (int i = 0; i < 8; ++i) {
        TImportNamingOptions o;
        o.DestinationFolder = "/dest/";
        o.SubFolderIndex = i;
        EXPECT_EQ(ImportSubfolderPath(*e, o).toStdString(), expected[i]) << i;
    }
    // A fixed destination wins over the date scheme: index 0 would otherwise add "2019/05/". The
    // result also gains the closing slash, which callers rely on when they append the name.
    TImportNamingOptions fixed;
    fixed.SubFolderIndex = 0;
    fixed.FixedDestination = "/fixed";
    EXPECT_EQ(ImportSubfolderPath(*e, fixed), "/fixed/");
}

// The last run of digits in the name counts, even with letters after it ("DSC0042a" gives "0042"),
// and the extension is left out of the search. Leading zeros stay because the result is text. The
// flag decides what a name without digits gives: "0" when true, an empty string when false.
TEST(ImportNaming, TrailingDigits)
{
    EXPECT_EQ(TrailingDigits("IMG_0042.JPG", false), "0042");
    EXPECT_EQ(TrailingDigits("/x/DSC0042a.NEF", false), "0042");
    EXPECT_EQ(TrailingDigits("2019-05-03_x", false), "03");
    EXPECT_EQ(TrailingDigits("name.jpg", false), "");
    EXPECT_EQ(TrailingDigits("name.jpg", true), "0");
}

TEST(ImportNaming, HighestNumberOfEachFolderCountsOnAndOversizedRunsArePassedOver)
{
    plindertest::TTempDir dir("naming");
    const QString folder = QString::fromStdString(dir.Path().string());
    dir.Write("IMG_0099.JPG", "x");
    dir.Write("notes.txt", "x");
    dir.Write("IMG_99999999999999999999999.JPG", "x");  // does not fit 64 bits
    QDir(folder).mkdir("IMG_5000");                      // a folder counts for nothing
    TSequenceNumbers numbers;
    // IMG_0099 is the highest number that counts, so the next is 100.
    EXPECT_EQ(numbers.NextSequenceNumber(folder), 100);
    // No file was written in between, so 101 comes from what the object remembers of the folder.
    // It also shows that a closing slash doesn't make it a different folder.
    EXPECT_EQ(numbers.NextSequenceNumber(folder + "/"), 101);
    // This folder doesn't exist; its numbering starts at 1 instead of failing.
    EXPECT_EQ(numbers.NextSequenceNumber(folder + "/new-empty"), 1);
}

TEST(ImportNaming, NumberingModes)
{
    const TDateTime day1 = EncodeImportDate(2019, 5, 3, 10, 0, 0);
    const TDateTime day2 = EncodeImportDate(2019, 5, 4, 9, 0, 0);
    // Makes a new list for each use, since AssignSequenceNumbers writes its results into the
    // entries.
    auto list = [&] {
        TImportFileList files;
        files.push_back(NamingEntry("/c/IMG_0010.CR2", day1));
        files.push_back(NamingEntry("/c/IMG_0010.JPG", day1));  // same shot: same number
        files.push_back(NamingEntry("/c/IMG_0011.JPG", day1 + 1.0 / 86400));
        files.push_back(NamingEntry("/c/IMG_0012.JPG", day2));
        files.push_back(NamingEntry("/c/PICT.JPG", day2 + 1.0 / 86400));
        // Clears the helper's default "7", so that a number found afterwards can only come from
        // the assignment.
        for (auto& f : files)
            f->SequenceText.clear();
        return files;
    };
    // Mode 0 counts through the whole list, 1 starts again with each day, 3 starts at the given
    // number and 4 takes the digits of the source name, of which PICT.JPG has none. In each of
    // them the CR2 and JPG of one shot share a number and use up only one.
    struct Case {
        int32_t mode;
        int64_t start;
        std::vector<QString> expected;
    } cases[] = {
        {0, 1, {"1", "1", "2", "3", "4"}},
        {1, 1, {"1", "1", "2", "1", "2"}},
        {3, 500, {"500", "500", "501", "502", "503"}},
        {4, 1, {"0010", "0010", "0011", "0012", ""}},
    };
    for (const Case& c : cases) {
        TImportFileList files = list();
        TImportNamingOptions o = NamingRenaming("IMG_####", c.mode);
        o.SNEdit = c.start;
        // A new object for each case, because it remembers the numbers it has given out and would
        // carry them into the next mode.
        TSequenceNumbers numbers;
        AssignSequenceNumbers(files, o, numbers);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(files[i]->SequenceText, c.expected[i]) << "mode " << c.mode << " file " << i;
    }
    // Highest in the destination: each day's subfolder counts on its own.
    plindertest::TTempDir dir("numbers");
    const QString dest = QString::fromStdString(dir.Path().string()) + "/";
    QDir(dest).mkpath("2019-05-03");
    // An empty file is enough, as only its name matters to the numbering.
    QFile f(dest + "2019-05-03/IMG_0041.JPG");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TImportFileList files = list();
    TImportNamingOptions o = NamingRenaming("IMG_####", 2);
    o.DestinationFolder = dest;
    // Scheme 5 gives one folder per day, here "2019-05-03/", which is the folder made above.
    o.SubFolderIndex = 5;
    TSequenceNumbers numbers;
    AssignSequenceNumbers(files, o, numbers);
    // The first day goes on after IMG_0041 with 42 and 43, and the second day, whose folder
    // doesn't exist yet, starts at 1.
    const std::vector<QString> expected = {"42", "42", "43", "1", "2"};
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i]->SequenceText, expected[i]) << i;
}

TEST(ImportNaming, CompanionFilesShareTheFirstDateAndOrderIsNatural)
{
    TImportFileList files;
    files.push_back(NamingEntry("/c/IMG_10.JPG", NamingkMay3));
    files.push_back(NamingEntry("/c/img_9.JPG", NamingkMay3 + 0.5));
    files.push_back(NamingEntry("/c/IMG_9.CR2", NamingkMay3 + 1.0 / 86400));
    files.push_back(NamingEntry("/c/IMG_9.THM", NamingkMay3 + 3));  // more than a day apart
    // Puts 9 before 10 by value, where plain text order would do the opposite, and takes "img_9"
    // and "IMG_9" as the same name, so the three companions end up side by side with the CR2
    // first.
    SortByName(files);
    std::vector<QString> order;
    for (auto& f : files)
        order.push_back(f->SourcePath);
    EXPECT_EQ(order, (std::vector<QString>{"/c/IMG_9.CR2", "/c/img_9.JPG", "/c/IMG_9.THM", "/c/IMG_10.JPG"}));
    // Runs on the list sorted by name, where the CR2 leads its group. The JPEG, half a day off,
    // takes the CR2's date, while the THM, about three days off, keeps its own.
    PropagateCompanionDates(files);
    EXPECT_EQ(files[1]->Date, NamingkMay3 + 1.0 / 86400);  // the JPEG takes the RAW file's date
    EXPECT_EQ(files[2]->Date, NamingkMay3 + 3);
    // IMG_10 now comes first, being one second older than the pair. The CR2 and JPEG have equal
    // dates after the step above, and the CR2 stays ahead.
    SortByDateThenName(files);
    EXPECT_EQ(files[0]->SourcePath, "/c/IMG_10.JPG");
    EXPECT_EQ(files[1]->SourcePath, "/c/IMG_9.CR2");
    EXPECT_EQ(files[2]->SourcePath, "/c/img_9.JPG");
}

// A name's bytes that are not UTF-8 survive the text the naming works with: the template's
// original name and the copy's name on disk hold the same bytes; valid UTF-8 reads as usual.
TEST(ImportNaming, NamesThatAreNotUtf8KeepTheirBytes)
{
    // Some literals are split after "\xfe" because a hex escape takes in every hex digit that
    // follows, and the letters of "BAD" are hex digits.
    const QByteArray names[] = {
        "IMG_\xff\xfe" "BAD.JPG",
        "caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg",  // valid: two and four bytes
        "\xe9t\xe9.jpg",                      // ISO 8859-1
        "\xc0\xaf.jpg",                       // an overlong "/"
        "\xed\xa0\x80.jpg",                   // an encoded surrogate
        "\xf4\x90\x80\x80.jpg",               // past U+10FFFF
        "cut\xe2\x82",                        // a sequence cut short at the end
        "\x80\xbf\xfe\xff",
    };
    for (const QByteArray& bytes : names) {
        const QString text = DecodeFileNameBytes(bytes);
        EXPECT_EQ(EncodeFileNameBytes(text), bytes) << bytes.toHex().toStdString();
        // A replacement character would mean that the original byte was lost and the file could no
        // longer be found by this name.
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << bytes.toHex().toStdString();
        if (QByteArrayView(bytes).isValidUtf8()) {
            EXPECT_EQ(text, QString::fromUtf8(bytes));
        } else {
            // The text for display differs from the text used for naming, so only the latter can
            // be turned back into the bytes on disk.
            EXPECT_NE(ShownFileName(text), text);
        }
    }
    // The bytes are decoded before the entry is made, so the naming code works on text, and the
    // checks encode its result again to compare bytes. They cover the kept name, the duplicate
    // number and the template's $F.
    auto e = NamingEntry(DecodeFileNameBytes("/card/IMG_\xff\xfe" "BAD.JPG"), NamingkMay3);
    TImportNamingOptions keep;
    keep.DestinationFolder = "/dest/";
    EXPECT_EQ(EncodeFileNameBytes(ExpandImportFileName(*e, 0, false, keep)), QByteArray("IMG_\xff\xfe" "BAD.JPG"));
    EXPECT_EQ(EncodeFileNameBytes(ExpandImportFileName(*e, 2, false, keep)), QByteArray("IMG_\xff\xfe" "BAD_2.JPG"));
    EXPECT_EQ(EncodeFileNameBytes(ExpandImportFileName(*e, 0, false, NamingRenaming("$Y-$F"))),
              QByteArray("2019-IMG_\xff\xfe" "BAD.JPG"));
    // For display, each of the two undecodable bytes becomes one replacement character.
    EXPECT_EQ(ShownFileName(ExpandImportFileName(*e, 0, false, keep)), QString::fromUtf8("IMG_\uFFFD\uFFFDBAD.JPG"));
}

}  // namespace
