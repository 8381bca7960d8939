// The settings object and its file: byte layout, round trips, repairs, damaged files, folders,
// atomic and concurrent saves, and a reading by an independent component-stream reader.
#include "shell/SettingsFile.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/TComponentStream.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace settings_file_test {

using plindertest::EnsureApp;
using plindertest::ReadAll;

namespace {

// Every stream is written and read back against this fixed environment, so no expected byte
// depends on the machine's own screen. The width of 1024 is the first at which Maximized defaults
// to false, and with 96 and 17 the ZipWidth default is 335 + 17 - 17 = 335.
const TSettingsEnvironment kEnv{1024, 96, 17};

// Hands the bytes back so that a caller can write a file and keep its content for a later
// comparison in one expression. The QFile closes on return, so a load that follows sees everything
// written.
QByteArray Write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return data;
}

// Sets every property to a value that differs from its default and from its neighbours.
void MakeDistinct(TProgramSettings& s)
{
    // The walk goes by the property table, so a new property is covered without a change here.
    // Kind picks the member-pointer type held in the Field variant; if the two disagree, std::get
    // throws and the test fails.
    for (int i = 0; i < ProgramSettingsPropertyCount; ++i) {
        const TSettingsProperty& p = ProgramSettingsProperties[i];
        switch (p.Kind) {
        case TSettingsKind::skInteger:
            // Index 0 gives -131, 1 gives 1108 and 3 gives -3062. No result fits in a signed byte,
            // so these values test the wider integer encodings; the one-byte form is checked in
            // the byte layout test.
            s.*std::get<int32_t TProgramSettings::*>(p.Field) = (i % 3 == 0 ? -1 : 1) * (i * 977 + 131);
            break;
        case TSettingsKind::skBoolean:
            // Flipping is the one way for a boolean to differ from its default; neighbours may
            // still end up equal.
            s.*std::get<bool TProgramSettings::*>(p.Field) ^= true;
            break;
        case TSettingsKind::skColor:
            // Odd indexes get pure red, which has a name and is written as an identifier. Even
            // ones get a value offset by the index, which is written as a number. Both colour
            // encodings are exercised this way.
            s.*std::get<TColor TProgramSettings::*>(p.Field) = i % 2 ? 0x000000FFu : 0x00123456u + i;
            break;
        case TSettingsKind::skString:
        case TSettingsKind::skWideString:
            // Odd indexes carry an accented letter and a line break, even ones letters beyond
            // Latin-1, and the index keeps each text unique. The 8-bit kind gets the same texts as
            // the wide kind, so neither may lose characters.
            s.*std::get<QString TProgramSettings::*>(p.Field) =
                QString::fromUtf8(i % 2 ? "v%1 é\r\nline" : "w%1 日本").arg(i);
            break;
        case TSettingsKind::skFontStyles:
            // One fixed set is enough because the schema holds a single property of this kind. The
            // listing test at the end expects these two styles by name, so the two places change
            // together.
            s.*std::get<TFontStyles TProgramSettings::*>(p.Field) = fsItalic | fsStrikeOut;
            break;
        }
    }
}

// Compares property by property and stops at the first difference. That property's name goes into
// which, which stays untouched when all are equal.
bool SameValues(const TProgramSettings& a, const TProgramSettings& b, QString* which)
{
    for (int i = 0; i < ProgramSettingsPropertyCount; ++i) {
        const TSettingsProperty& p = ProgramSettingsProperties[i];
        // The generic lambda is compiled for each member-pointer type in the variant, so this
        // comparison needs no switch over the kinds.
        const bool same = std::visit([&](auto field) { return a.*field == b.*field; }, p.Field);
        if (!same) {
            *which = QString::fromLatin1(p.Name);
            return false;
        }
    }
    return true;
}

// The byte offset of a property's record in a stream (its length byte), or -1.
qsizetype RecordAt(const QByteArray& stream, const char* name)
{
    // The length byte in front makes the match exact. StartUpFolder is sought with 0x0D before it
    // and so cannot match the record of StartUpFolderW, which has 0x0E there.
    const QByteArray key = char(qstrlen(name)) + QByteArray(name);
    // The search starts past the 22 bytes of the header: 4 of signature, 1 of length, 16 of class
    // name and 1 for the empty object name.
    return stream.indexOf(key, 22);
}

}  // namespace

TEST(ProgramSettings, SchemaHasEveryPropertyOnceWithItsKind)
{
    // The total and the counts by kind (118 + 118 + 29 + 17 + 15 + 1 = 298) are pinned on purpose:
    // adding, removing or retyping a property must be a deliberate change here too.
    EXPECT_EQ(ProgramSettingsPropertyCount, 298);
    int counts[6] = {};
    QSet<QByteArray> names;
    for (int i = 0; i < ProgramSettingsPropertyCount; ++i) {
        ++counts[int(ProgramSettingsProperties[i].Kind)];
        // Names go in as lower case because the reader ignores case: two properties that differ
        // only in case would collide in a file.
        names.insert(QByteArray(ProgramSettingsProperties[i].Name).toLower());
    }
    EXPECT_EQ(names.size(), 298);
    EXPECT_EQ(counts[int(TSettingsKind::skInteger)], 118);
    EXPECT_EQ(counts[int(TSettingsKind::skBoolean)], 118);
    EXPECT_EQ(counts[int(TSettingsKind::skString)], 29);
    EXPECT_EQ(counts[int(TSettingsKind::skColor)], 17);
    EXPECT_EQ(counts[int(TSettingsKind::skWideString)], 15);
    EXPECT_EQ(counts[int(TSettingsKind::skFontStyles)], 1);
    // The first and last names pin the ends of the declaration order, which is also the order of
    // the records in the stream.
    EXPECT_STREQ(ProgramSettingsProperties[0].Name, "ThumbnailSize");
    EXPECT_STREQ(ProgramSettingsProperties[297].Name, "GpsDFormat");
}

TEST(ProgramSettings, ScreenDependentDefaults)
{
    struct Case {
        TSettingsEnvironment env;
        bool maximized;
        int zipWidth;
    };
    // ZipWidth is 335 scaled by DPI / 96 and rounded, plus the environment's third field, minus
    // 17. For the last row 335 * 1.25 = 418.75 rounds to 419, and 419 + 100 - 17 = 502.
    const Case cases[] = {
        {{1023, 96, 17}, true, 335},
        {{1024, 96, 17}, false, 335},
        {{1920, 144, 0}, false, 502 - 17},  // 335 * 1.5 = 502.5 -> 502 (half to even)
        {{800, 120, 100}, true, 419 + 100 - 17},
    };
    for (const Case& c : cases) {
        const TProgramSettings s(c.env);
        EXPECT_EQ(s.Maximized, c.maximized) << c.env.ScreenWidth;
        EXPECT_EQ(s.ZipWidth, c.zipWidth) << c.env.ScreenDPI;
    }
}

TEST(SettingsFile, FreshObjectMatchesTheByteLayout)
{
    TProgramSettings s(kEnv);
    const QByteArray fresh = WriteSettingsStream(s);
    // The lengths are given explicitly here and below because the expected bytes contain zeros, at
    // which a plain C string would end.
    EXPECT_EQ(fresh.left(22), QByteArray("TPF0\x10TProgramSettings\x00", 22));
    // The 17 bytes are the name's length, the 13 letters, the type byte for a one-byte integer,
    // the value 2, and then the length byte of the next record, which shows that nothing stands
    // between two records.
    EXPECT_EQ(fresh.mid(22, 17), QByteArray("\x0DThumbnailSize\x02\x02\x0F", 17));
    // After the last record's true value (0x09), one zero ends the property list and a second ends
    // the list of child components.
    EXPECT_TRUE(fresh.endsWith(QByteArray("\x0AGpsDFormat\x09\x00\x00", 14)));
    EXPECT_EQ(fresh.size(), 4369);

    // Records stand in declaration order; empty texts are left out.
    const TStreamedComponent r = ReadComponentStream(fresh);
    ASSERT_TRUE(r.Complete);
    // 298 - 261 = 37 records are missing, all of them empty texts. Of the 44 text properties, only
    // 7 therefore have a default that gets written.
    EXPECT_EQ(r.Properties.size(), 261);
    // The cursor only moves forward, skipping properties left out of the stream. A record that
    // stands before its predecessor in the table is never found again, and the cursor runs off the
    // end.
    int next = 0;
    for (const TStreamProperty& p : r.Properties) {
        while (next < ProgramSettingsPropertyCount && p.Name != ProgramSettingsProperties[next].Name)
            ++next;
        ASSERT_LT(next, ProgramSettingsPropertyCount) << p.Name.constData() << " out of order";
    }

    struct Enc {
        const char* name;
        QByteArray bytes;  // type byte and value
    };
    // Type bytes: 02, 03 and 04 are integers of one, two and four bytes, signed and low byte first
    // (E8 03 is 1000, FF is -1); 06 is a text with a one-byte length, 07 an identifier, 08 false,
    // 09 true, and 0B a set ended by an empty name. Some literals are split after the length
    // because a following c or digit would be read as part of the hex escape.
    const Enc table[] = {
        {"NormalBKColor", QByteArray("\x07\x07" "clBlack", 9)},
        {"FilenameInFullColor", QByteArray("\x07\x06" "clLime", 8)},
        {"MagnifierBKColor", QByteArray("\x07\x06" "clGray", 8)},
        {"SS_TextBackgroundColor", QByteArray("\x07\x05" "clRed", 7)},
        {"SS_TextColor", QByteArray("\x07\x07" "clWhite", 9)},
        {"BrowserBKColor", QByteArray("\x04\xEB\xEB\xEB\x00", 5)},
        {"BorderColor", QByteArray("\x04\xA0\xA0\xA0\x00", 5)},
        {"SelectedBorderColor", QByteArray("\x04\x31\x6A\xC5\x00", 5)},
        {"JPEGQuality", QByteArray("\x02\x5A", 2)},
        {"SS_Mp3FileNO", QByteArray("\x02\xFF", 2)},
        {"RawBrightness", QByteArray("\x03\xE8\x03", 3)},
        {"Print_CustomedWidth", QByteArray("\x03\x70\x17", 3)},
        {"SS_TextStyle", QByteArray("\x0B\x00", 2)},
        {"SS_EffectList", QByteArray("\x06\x03" "1\r\n", 5)},
        {"SS_Text", QByteArray("\x06\x04($H)", 6)},
        {"ArrowKeysForScroll", QByteArray("\x09", 1)},
        {"PgupdnForScroll", QByteArray("\x08", 1)},
        {"MouseClickFunction", QByteArray("\x02\xFF", 2)},
    };
    for (const Enc& e : table) {
        const qsizetype at = RecordAt(fresh, e.name);
        ASSERT_GT(at, 0) << e.name;
        // The value starts after the length byte and the name. Both sides are compared as hex so
        // that a failure prints readable bytes.
        EXPECT_EQ(fresh.mid(at + 1 + qstrlen(e.name), e.bytes.size()).toHex(' '), e.bytes.toHex(' ')) << e.name;
    }
    for (const char* absent : {"StartUpFolder", "StartUpFolderW", "PaperSizeList", "ExPrograms2StringText"})
        EXPECT_LT(RecordAt(fresh, absent), 0) << absent;

    RepairProgramSettings(s);
    const QByteArray repaired = WriteSettingsStream(s);
    // The growth from 4369 to 4658 is 289 bytes, exactly the PaperSizeList record that the repair
    // fills in: 1 + 13 for the name, 5 for type and length, 270 of text. The other repairs of a
    // fresh object change values but no sizes.
    EXPECT_EQ(repaired.size(), 4658);
    const qsizetype paper = RecordAt(repaired, "PaperSizeList");
    // The offset 14 skips the length byte and the 13 letters. At 0x010E = 270 bytes the text is
    // too long for a one-byte length, so it takes the long form, 0C with a four-byte length.
    EXPECT_EQ(repaired.mid(paper + 14, 5), QByteArray("\x0C\x0E\x01\x00\x00", 5));
}

TEST(SettingsFile, EveryPropertyRoundTrips)
{
    TProgramSettings s(kEnv);
    MakeDistinct(s);
    const TSettingsReadResult r = ReadSettingsStream(WriteSettingsStream(s), kEnv);
    ASSERT_TRUE(r.Settings);
    // Equal values alone would not be enough: a reader that noted a problem and fell back to a
    // default must fail here as well.
    EXPECT_TRUE(r.Clean) << r.Problems.join(QStringLiteral("; ")).toStdString();
    QString which;
    EXPECT_TRUE(SameValues(s, *r.Settings, &which)) << which.toStdString();

    // Colours with a name go by it, others by number; both come back.
    for (TColor c : {0x1FFFFFFFu, 0x80000018u, 0x8000001Au, 0x80000019u, 0x00ABCDEFu}) {
        TProgramSettings t(kEnv);
        t.SS_BColor = c;
        const TSettingsReadResult back = ReadSettingsStream(WriteSettingsStream(t), kEnv);
        ASSERT_TRUE(back.Settings);
        EXPECT_EQ(back.Settings->SS_BColor, c) << std::hex << c;
    }
}

TEST(SettingsFile, EmptyTextsComeBackAsTheirDefaults)
{
    // Because the writer leaves out empty texts, the reader cannot tell a text that was emptied
    // from one never set, and the default stays. An empty value does not survive a save for a
    // property whose default is not empty.
    TProgramSettings s(kEnv);
    s.SS_Text.clear();
    s.ScanFN.clear();
    s.NewImageSaveFormat.clear();
    const TSettingsReadResult r = ReadSettingsStream(WriteSettingsStream(s), kEnv);
    ASSERT_TRUE(r.Settings);
    EXPECT_EQ(r.Settings->SS_Text, QStringLiteral("($H)"));
    EXPECT_EQ(r.Settings->ScanFN, QStringLiteral("ScanImage"));
    EXPECT_EQ(r.Settings->NewImageSaveFormat, QStringLiteral(".png"));
}

TEST(SettingsFile, LoadRepairs)
{
    EnsureApp();
    struct Case {
        const char* what;
        std::function<void(TProgramSettings&)> set;
        std::function<bool(const TProgramSettings&)> check;
    };
    // Each case starts from a fresh object, so its check also depends on the defaults. The second
    // click function, when it has to be filled in, is the first one plus 1: 0 gives 1, 1 gives 2,
    // 3 gives 4. Likewise Viewer2ZoomFilter becomes the old filter plus 1: a fresh 0 gives 1, and
    // 1 gives 2.
    const Case cases[] = {
        {"forced every load", [](auto& s) { s.ShowZipList = false; s.ZoomMin = 1; s.ZoomMax = 1; },
         [](auto& s) { return s.ShowZipList && s.ZoomMin == 6 && s.ZoomMax == 4; }},
        {"magnifier shape", [](auto& s) { s.MagnifierShape = 3; }, [](auto& s) { return s.MagnifierShape == 0; }},
        {"best fit", [](auto& s) { s.BestFitWhenOpen = -1; }, [](auto& s) { return s.BestFitWhenOpen == 1; }},
        {"raw view size", [](auto& s) { s.CanonRawViewSize = 3; }, [](auto& s) { return s.CanonRawViewSize == 0; }},
        {"raw gamma", [](auto& s) { s.RawGamma = 99; }, [](auto& s) { return s.RawGamma == 600; }},
        {"raw brightness 50", [](auto& s) { s.RawBrightness = 50; }, [](auto& s) { return s.RawBrightness == 850; }},
        {"raw brightness 100 stays", [](auto& s) { s.RawBrightness = 100; },
         [](auto& s) { return s.RawBrightness == 100; }},
        {"raw red and blue", [](auto& s) { s.RawRed = 10001; s.RawBlue = 0; },
         [](auto& s) { return s.RawRed == 1000 && s.RawBlue == 1000; }},
        {"8-bit forms widened",
         [](auto& s) { s.CopyMoveHistoryStringText = "a"; s.MCDisk = "b"; s.MCLoation = "c"; s.MCDisk2 = "keep"; },
         [](auto& s) {
             // An 8-bit text moves to its wide twin only while the twin is empty, and is then
             // cleared. MCDisk2 already holds a text, so it wins and MCDisk keeps its own value.
             return s.CopyMove2HistoryStringText == "a" && s.CopyMoveHistoryStringText.isEmpty()
                 && s.MCDisk2 == "keep" && s.MCDisk == "b" && s.MCLoation2 == "c" && s.MCLoation.isEmpty();
         }},
        {"transition time", [](auto& s) { s.SS_TransitionalTime = 3; },
         [](auto& s) { return s.SS_TransitionalTime == 0; }},
        {"paper sizes", [](auto&) {},
         [](auto& s) { return s.PaperSizeList.count(QStringLiteral("\r\n")) == 25 && s.PaperSizeList.startsWith("1:1 ratio\r\n3:2"); }},
        {"paper sizes kept", [](auto& s) { s.PaperSizeList = "3:2 ratio\r\n"; },
         [](auto& s) { return s.PaperSizeList == "3:2 ratio\r\n"; }},
        {"old zoom filter", [](auto& s) { s.ViewerZoomFilter = 9; }, [](auto& s) { return s.ViewerZoomFilter == 0; }},
        {"zoom filter from old 1", [](auto& s) { s.ViewerZoomFilter = 1; },
         [](auto& s) { return s.Viewer2ZoomFilter == 2; }},
        {"zoom filter fresh", [](auto&) {}, [](auto& s) { return s.Viewer2ZoomFilter == 1; }},
        {"zoom filter too big", [](auto& s) { s.Viewer2ZoomFilter = 4; }, [](auto& s) { return s.Viewer2ZoomFilter == 1; }},
        {"scaler filter", [](auto& s) { s.Viewer3ZoomFilter = 5; }, [](auto& s) { return s.Viewer3ZoomFilter == 0; }},
        {"magnifier limit", [](auto& s) { s.MagnifierPMLimit = 16; }, [](auto& s) { return s.MagnifierPMLimit == 5; }},
        {"click fresh", [](auto&) {},
         [](auto& s) { return s.MouseClickFunction == 0 && s.MouseClick2Function == 1; }},
        {"click from left-right", [](auto& s) { s.LeftRightForNextPrev = true; },
         [](auto& s) { return s.MouseClickFunction == 1 && s.MouseClick2Function == 2; }},
        {"click2 kept", [](auto& s) { s.MouseClickFunction = 2; s.MouseClick2Function = 5; },
         [](auto& s) { return s.MouseClickFunction == 2 && s.MouseClick2Function == 5; }},
        {"click2 from click", [](auto& s) { s.MouseClickFunction = 3; s.MouseClick2Function = 6; },
         [](auto& s) { return s.MouseClick2Function == 4; }},
    };
    for (const Case& c : cases) {
        TProgramSettings s(kEnv);
        c.set(s);
        RepairProgramSettings(s);
        EXPECT_TRUE(c.check(s)) << c.what;
    }
}

TEST(SettingsFile, ListsOfProgramsAndSongs)
{
    QTemporaryDir dir;
    // The space in the file name checks that paths are not split at blanks. The file has to exist,
    // since entries whose file is missing are dropped.
    const QString exe = dir.filePath(QStringLiteral("edit or"));
    Write(exe, "x");
    struct Case {
        QString line;
        int count;
        QString name, path, params;
    };
    const QString loc = QStringLiteral(":Program_LocationIs:");
    const QString par = QStringLiteral(":Program_ParametersIs:");
    // The 600 letters in the last row go past the 255 that a one-byte length could hold, so a
    // parser that cuts long fields would be caught.
    const Case cases[] = {
        {"Gimp" + loc + exe + par + "(filename)", 1, "Gimp", exe, "(filename)"},
        {"Gimp" + loc + exe, 1, "Gimp", exe, ""},
        {loc + exe, 0, "", "", ""},                           // no name
        {"Gone" + loc + exe + "-missing", 0, "", "", ""},     // file missing
        {"NoSeparator " + exe, 0, "", "", ""},
        {"Long" + loc + exe + par + QString(600, 'p'), 1, "Long", exe, QString(600, 'p')},
    };
    for (const Case& c : cases) {
        TProgramSettings s(kEnv);
        s.ExProgramsStringText = c.line + "\r\n";  // the 8-bit form is widened first
        // Parsing changes the settings it is given: the 8-bit list moves to the wide property
        // before any line is read, even when no line turns out to be usable.
        const QList<TExProgram> list = ParseExProgramList(s);
        EXPECT_TRUE(s.ExProgramsStringText.isEmpty());
        EXPECT_EQ(s.ExPrograms2StringText, c.line + "\r\n");
        // This has to stop the test on a mismatch, because the checks below read list[0].
        ASSERT_EQ(list.size(), c.count) << c.line.toStdString();
        if (c.count) {
            EXPECT_EQ(list[0].DisplayName, c.name);
            EXPECT_EQ(list[0].ProgramPath, c.path);
            EXPECT_EQ(list[0].Parameters, c.params);
            EXPECT_EQ(list[0].IconIndex, -1);
        }
    }
    TProgramSettings s(kEnv);
    // Only the first of the three lines has both a name and an existing file; the second lacks the
    // name, the third the file.
    s.SlideShow2MP3StringText = "Song" + loc + exe + "\r\n" + loc + exe + "\r\nX" + loc + "/no/such.mp3\r\n";
    const QList<TSlideShowMP3> songs = ParseSongList(s);
    ASSERT_EQ(songs.size(), 1);
    EXPECT_EQ(songs[0].DisplayName, QStringLiteral("Song"));
    EXPECT_EQ(songs[0].FilePath, exe);
}

TEST(SettingsFile, ZoomFilterTable)
{
    struct Case {
        bool wic;
        int value;
        TResampleFilter filter;
    };
    // The wic flag selects both the setting that is read and the table that maps it. Out-of-range
    // values fall back to the entry the repair would choose: entry 0 for Viewer3ZoomFilter (9
    // gives rfIEWic) and entry 1 for Viewer2ZoomFilter (-1 gives rfLanczos1).
    const Case cases[] = {
        {true, 0, rfIEWic},      {true, 1, rfLanczos5}, {true, 2, rfLanczos1}, {true, 3, rfLanczos4},
        {true, 4, rfBilinear},   {true, 9, rfIEWic},    {false, 0, rfLanczos5}, {false, 1, rfLanczos1},
        {false, 2, rfLanczos4},  {false, 3, rfBilinear}, {false, -1, rfLanczos1},
    };
    for (const Case& c : cases) {
        TProgramSettings s(kEnv);
        (c.wic ? s.Viewer3ZoomFilter : s.Viewer2ZoomFilter) = c.value;
        EXPECT_EQ(GetZoomFilterFor(s, c.wic), c.filter) << c.wic << " " << c.value;
    }
}

TEST(SettingsFile, ForgivingReaderKeepsWhatItCanRead)
{
    // A stream with records the settings do not know or cannot take.
    TComponentWriter w("TProgramSettings", "");
    w.WriteInteger("JPEGQuality", 77);
    w.WriteInteger("FutureSetting", 5);            // unknown property
    w.WriteText("jpegsubsampling", QStringLiteral("x"));  // wrong type for an Integer
    w.WriteIdent("SS_BColor", "clUnheardOf");     // unknown colour
    w.WriteSet("SS_TextStyle", {"fsBold", "fsShadow"});  // unknown style
    w.WriteBoolean("darkskin", true);              // names are not case-sensitive
    w.WriteInteger("SS_TextColor", 0x123456);      // a colour by number
    const QByteArray good = w.Finish();
    TSettingsReadResult r = ReadSettingsStream(good, kEnv);
    ASSERT_TRUE(r.Settings);
    EXPECT_FALSE(r.Clean);
    // One problem each for the unknown property, the wrong type, the unknown colour and the
    // unknown style. None of them stops the reading, so the records after them still count.
    EXPECT_EQ(r.Problems.size(), 4);
    EXPECT_EQ(r.Settings->JPEGQuality, 77);
    // The wrongly typed record was matched to its property despite the lower case, but its text
    // was not taken, so the default 2 stands.
    EXPECT_EQ(r.Settings->JPEGSubsampling, 2);
    EXPECT_EQ(r.Settings->SS_BColor, 0u);
    // One unknown style voids the whole set: fsBold is not kept either, and the property stays at
    // its empty default.
    EXPECT_EQ(r.Settings->SS_TextStyle, 0);
    EXPECT_TRUE(r.Settings->DarkSkin);
    EXPECT_EQ(r.Settings->SS_TextColor, 0x123456u);

    // A cut stream keeps the records before the cut.
    TProgramSettings s(kEnv);
    // The two marks sit on either side of the cut: JPEGQuality in the first half of the stream,
    // GpsDFormat as its very last record. After the cut the first must come back as 55 and the
    // second as its default, true.
    s.JPEGQuality = 55;
    s.GpsDFormat = false;
    const QByteArray full = WriteSettingsStream(s);
    r = ReadSettingsStream(full.left(full.size() / 2), kEnv);
    ASSERT_TRUE(r.Settings);
    EXPECT_FALSE(r.Clean);
    EXPECT_EQ(r.Settings->JPEGQuality, 55);
    EXPECT_TRUE(r.Settings->GpsDFormat);

    // Foreign streams give nothing.
    EXPECT_FALSE(ReadSettingsStream(QByteArray("PK\x03\x04 not settings"), kEnv).Settings);
    // This stream is well formed but names another class, so the class name is checked and not
    // just the signature. Unlike a cut stream, it yields no settings object at all.
    TComponentWriter other("TForm1", "");
    EXPECT_FALSE(ReadSettingsStream(other.Finish(), kEnv).Settings);
}

// Gives each test its own temporary tree with a program folder and the two per-user base folders,
// so no test touches the real settings of the account. The tree is deleted when the test ends.
class SettingsFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        // The trailing slash is needed because file names are appended directly to the program
        // folder. The two base folders go without it, as the resolver adds its own path below
        // them.
        program = root.filePath("prog") + "/";
        appData = root.filePath("config");
        local = root.filePath("share");
        QDir().mkpath(program);
        QDir().mkpath(appData);
        QDir().mkpath(local);
    }
    QTemporaryDir root;
    QString program, appData, local;
};

TEST_F(SettingsFolders, ResolutionPortableAndPerUser)
{
    TSettingsFolders f = ResolveSettingsFoldersFor(program, 7, appData, local);
    EXPECT_EQ(f.ProgramFolder, program);
    EXPECT_EQ(f.UserFolder, appData + "/Korvahlen/KVPL/");
    EXPECT_EQ(f.LocalFolder, local + "/Korvahlen/KVPL/");
    // Resolving is not a mere computation: it also creates the folders it returns.
    EXPECT_TRUE(QFileInfo(f.LocalFolder).isDir());

    f = ResolveSettingsFoldersFor(program, 7, appData, appData);  // same path: no local folder
    EXPECT_TRUE(f.LocalFolder.isEmpty());
    // A base folder that cannot be made (a file stands in its place) is not used.
    Write(root.filePath("blocked"), "");
    f = ResolveSettingsFoldersFor(program, 7, root.filePath("blocked") + "/config", local);
    EXPECT_EQ(f.UserFolder, program);
    EXPECT_TRUE(f.LocalFolder.isEmpty());
    f = ResolveSettingsFoldersFor(program, 4, appData, local);  // old systems keep the program folder
    EXPECT_EQ(f.UserFolder, program);

    // The file is empty, so its presence alone makes the installation portable. This step has to
    // stay last, because the file remains and would turn every later resolution in this test to
    // the program folder.
    Write(program + "Portable.db", "");
    f = ResolveSettingsFoldersFor(program, 7, appData, local);
    EXPECT_EQ(f.UserFolder, program);
    EXPECT_TRUE(f.LocalFolder.isEmpty());
}

// A fresh account has no base folders yet: they are made, private to the user, and used.
TEST_F(SettingsFolders, FreshHomeGetsPrivateBaseFolders)
{
    const QString home = root.filePath("fresh");
    // Only the home folder itself is made; the resolver has to create .config, .local and
    // .local/share, including the middle one.
    QDir().mkpath(home);
    const TSettingsFolders f = ResolveSettingsFoldersFor(program, 7, home + "/.config", home + "/.local/share");
    EXPECT_EQ(f.UserFolder, home + "/.config/Korvahlen/KVPL/");
    EXPECT_EQ(f.LocalFolder, home + "/.local/share/Korvahlen/KVPL/");
    // Mode 0700 as Qt reports it: for a file owned by the current user the permissions hold both
    // the Owner and the User flags, so an exact comparison needs both sets.
    const auto privateOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    for (const char* made : {"/.config", "/.local", "/.local/share"})
        EXPECT_EQ(QFileInfo(home + made).permissions(), privateOnly) << made;

    TProgramSettings s(kEnv);
    s.lastWidth = 777;
    ASSERT_TRUE(WriteSettingsFile(f.UserFolder + "KVPLSettings.db", s));
    auto back = ReadSettingsFile(f.UserFolder + "KVPLSettings.db");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastWidth, 777);
}

TEST_F(SettingsFolders, LoadOrderAndSaveToBothPerUserFolders)
{
    TMForm form;
    const TSettingsFolders f = ResolveSettingsFoldersFor(program, 7, appData, local);
    form.ProgramFolder = f.ProgramFolder;
    form.UserFolder = f.UserFolder;
    form.LocalFolder = f.LocalFolder;

    // The quality serves as a mark that tells which folder's file was loaded.
    auto fileWith = [](int quality) {
        TProgramSettings s(kEnv);
        s.JPEGQuality = quality;
        return WriteSettingsStream(s);
    };
    // Only the program folder holds a file: read at the first start, never written again.
    const QByteArray inProgram = Write(program + "KVPLSettings.db", fileWith(11));
    // The user and local folders are still empty here, so the load falls back to the program
    // folder.
    form.LoadProgramSettings();
    EXPECT_EQ(form.Settings->JPEGQuality, 11);
    form.Settings->JPEGQuality = 22;
    form.SaveSettingsLocked();
    // Compared byte for byte, since rewriting the same values would already break the rule that
    // this file is only read.
    EXPECT_EQ(ReadAll(program + "KVPLSettings.db"), inProgram);
    for (const QString& folder : {form.UserFolder, form.LocalFolder}) {
        const TSettingsReadResult r = ReadSettingsStream(ReadAll(folder + "KVPLSettings.db"), kEnv);
        ASSERT_TRUE(r.Settings) << folder.toStdString();
        EXPECT_TRUE(r.Clean);
        EXPECT_EQ(r.Settings->JPEGQuality, 22);
    }

    // The local folder's file wins; a foreign one there falls through to the user folder and
    // is kept aside, not silently replaced.
    Write(form.LocalFolder + "KVPLSettings.db", fileWith(33));
    form.LoadProgramSettings();
    EXPECT_EQ(form.Settings->JPEGQuality, 33);
    Write(form.LocalFolder + "KVPLSettings.db", "garbage, not settings");
    form.LoadProgramSettings();
    // 22 is the value that the earlier save put into the user folder, which shows that the load
    // moved on to the next folder and did not start from defaults.
    EXPECT_EQ(form.Settings->JPEGQuality, 22);
    const QStringList kept = QDir(form.LocalFolder).entryList({"KVPLSettings.db.bad-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadAll(form.LocalFolder + kept[0]), QByteArray("garbage, not settings"));
    form.SaveSettingsLocked();
    EXPECT_TRUE(ReadSettingsStream(ReadAll(form.LocalFolder + "KVPLSettings.db"), kEnv).Clean);
}

TEST_F(SettingsFolders, DamagedFileKeepsItsReadableValuesAndACopy)
{
    TMForm form;
    form.ProgramFolder = program;
    // User and program folder are the same, as in a portable installation, and LocalFolder is left
    // unset: there is no second file to fall back on.
    form.UserFolder = program;
    TProgramSettings s(kEnv);
    s.JPEGQuality = 44;
    const QByteArray full = WriteSettingsStream(s);
    // Losing 40 bytes takes the end marks and the last records, while JPEGQuality stands well
    // before the cut. Such a file is both used and kept aside, unlike a foreign one, which is only
    // kept aside.
    const QByteArray cut = full.left(full.size() - 40);
    Write(program + "KVPLSettings.db", cut);
    form.LoadProgramSettings();
    EXPECT_EQ(form.Settings->JPEGQuality, 44);
    const QStringList kept = QDir(program).entryList({"KVPLSettings.db.bad-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadAll(program + kept[0]), cut);
    form.SaveSettingsLocked();
    const TSettingsReadResult r = ReadSettingsStream(ReadAll(program + "KVPLSettings.db"), kEnv);
    EXPECT_TRUE(r.Clean);
    EXPECT_EQ(r.Settings->JPEGQuality, 44);
}

namespace {
// Stands in for the viewer frame: SaveProgramSettings asks it for the live values through this
// interface, and the test sets them in the public fields.
class FakeFrame : public TViewerFrameSettingsSource {
public:
    QString folder;
    double zoom = 100;
    double factor = 2.0;
    int historySaves = 0;
    QString CurrentFolder() const override { return folder; }
    int MagnifierSize() const override { return 300; }
    double MagnifierFactor() const override { return factor; }
    double ViewZoom() const override { return zoom; }
    void SaveArchiveHistory() override { ++historySaves; }
};
}  // namespace

TEST_F(SettingsFolders, SaveTakesTheFramesLiveValues)
{
    TMForm form;
    form.ProgramFolder = form.UserFolder = program;
    form.Settings = std::make_unique<TProgramSettings>(kEnv);
    FakeFrame frame;
    form.ViewerSettingsSource = &frame;
    struct Case {
        double zoom;
        double factor;
        int lastZoom;
        int magnifierZoom;
    };
    // The cases build on each other, as a zoom outside 5 to 5000 leaves the previous value: 4.9
    // keeps the default 100, and 5000.1 keeps the 250 of the row before. The magnifier factor is
    // stored times ten, halves rounded to even: 12.5 gives 12 and 13.5 gives 14.
    const Case cases[] = {{4.9, 1.25, 100, 12}, {5000, 1.35, 5000, 14}, {250.5, 3, 250, 30}, {5000.1, 1.5, 250, 15}};
    for (const Case& c : cases) {
        frame.zoom = c.zoom;
        frame.factor = c.factor;
        form.SaveProgramSettings();
        EXPECT_EQ(form.Settings->LastZoomValue, c.lastZoom) << c.zoom;
        EXPECT_EQ(form.Settings->MagnifierZoom, c.magnifierZoom) << c.factor;
    }
    EXPECT_EQ(form.Settings->MagnifierSize, 300);
    // Four cases, four saves: the archive history is saved once with each save of the settings.
    EXPECT_EQ(frame.historySaves, 4);

    form.Settings->StartUpFolder = "old";
    frame.folder = root.path();
    form.SaveProgramSettings();
    EXPECT_EQ(form.Settings->StartUpFolderW, root.path() + "/");
    // The 8-bit form is cleared when the wide one is written, so that an old folder cannot come
    // back from it.
    EXPECT_TRUE(form.Settings->StartUpFolder.isEmpty());
    // This folder was never created. The last folder that existed stays remembered, so the next
    // start does not open a missing one.
    frame.folder = root.filePath("gone");
    form.SaveProgramSettings();
    EXPECT_EQ(form.Settings->StartUpFolderW, root.path() + "/");
}

TEST(SettingsFile, WindowRectIsKeptOnlyWhenPlausible)
{
    EnsureApp();
    TMForm form;
    form.Settings = std::make_unique<TProgramSettings>(kEnv);
    // The two widths sit on either side of the limit: 100 is refused and leaves lastWidth at 0,
    // 101 is stored.
    for (int w : {100, 101}) {
        form.setGeometry(10, 20, w, 300);
        form.SaveWindowRect();
        EXPECT_EQ(form.Settings->lastWidth, w == 101 ? 101 : 0) << w;
    }
    EXPECT_EQ(form.Settings->lastX, 10);
    EXPECT_EQ(form.Settings->lastY, 20);
    EXPECT_GT(form.Settings->lastScreenWidth, 0);
}

// A child run of this program: saves settings when asked to by the parent test.
TEST(SettingsChild, Run)
{
    const QByteArray mode = qgetenv("PLINDER_SETTINGS_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as a child of the save tests";
    EnsureApp();
    const QString path = QString::fromLocal8Bit(qgetenv("PLINDER_SETTINGS_PATH"));
    TProgramSettings s(kEnv);
    s.JPEGQuality = qgetenv("PLINDER_SETTINGS_VALUE").toInt();
    // A text of 20000 letters makes the file large, so that a partial or mixed write would show as
    // damage.
    s.PaperSizeList = QString(20000, QLatin1Char(mode == "kill" ? 'k' : 'v'));
    if (mode == "kill") {
        // The hook runs inside WriteSettingsFile just before the new file takes the old one's
        // place. SIGKILL cannot be caught, so no destructor or cleanup gets to run, as in a real
        // kill.
        SettingsBeforeCommitHook = [] { std::raise(SIGKILL); };
        WriteSettingsFile(path, s);
        return;
    }
    TMForm form;
    form.ProgramFolder = form.UserFolder = QFileInfo(path).absolutePath() + "/";
    form.Settings = std::make_unique<TProgramSettings>(s);
    // Many saves in a row make it likely that the two child processes overlap.
    for (int i = 0; i < 40; ++i)
        form.SaveSettingsLocked();
}

namespace {
// Runs this same program again with only the child test, steered through the environment. The
// caller owns the returned process and has to wait for it; returning before the child ends is what
// lets two of them run at once.
QProcess* StartChild(const char* mode, const QString& path, int value)
{
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLINDER_SETTINGS_CHILD", mode);
    env.insert("PLINDER_SETTINGS_PATH", path);
    env.insert("PLINDER_SETTINGS_VALUE", QString::number(value));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsChild.Run"});
    return p;
}
}  // namespace

TEST(SettingsFile, KilledSaveLeavesThePreviousFileWhole)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.filePath("KVPLSettings.db");
    TProgramSettings before(kEnv);
    before.JPEGQuality = 12;
    ASSERT_TRUE(WriteSettingsFile(path, before));
    const QByteArray old = ReadAll(path);
    std::unique_ptr<QProcess> child(StartChild("kill", path, 99));
    ASSERT_TRUE(child->waitForFinished(plindertest::kWaitLimitMs));
    // Proves that the child really died in the middle of its save. Without this check, an
    // unchanged file could also mean that the child never tried to write.
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ReadAll(path), old);
}

TEST(SettingsFile, TwoProcessesSavingLeaveOneWholeFile)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.filePath("KVPLSettings.db");
    // Both are started before either is waited for; waiting in between would make the saves run
    // one after the other.
    std::unique_ptr<QProcess> a(StartChild("save", path, 61));
    std::unique_ptr<QProcess> b(StartChild("save", path, 62));
    ASSERT_TRUE(a->waitForFinished(plindertest::kWaitLimitMs));
    ASSERT_TRUE(b->waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);
    const TSettingsReadResult r = ReadSettingsStream(ReadAll(path), kEnv);
    ASSERT_TRUE(r.Settings);
    EXPECT_TRUE(r.Clean);
    // Either process may save last, so both values are right; what matters is that the file comes
    // whole from one of them.
    EXPECT_TRUE(r.Settings->JPEGQuality == 61 || r.Settings->JPEGQuality == 62);
    // Hidden files are counted too, so a left-over temporary file, a lock file or a copy set aside
    // as damaged would fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

// Decodes a Pascal string expression as the independent reader prints it: quoted runs with ''
// for a quote, #nnn character codes, joined directly or by " +" across lines.
QString DecodePascal(const QString& expr)
{
    // For example 'it''s'#13#10 +'x' decodes to it's, a carriage return, a line feed and x. The
    // index i stands at the start of a part at each turn of the outer loop.
    QString out;
    qsizetype i = 0;
    while (i < expr.size()) {
        const QChar c = expr[i];
        if (c == QLatin1Char('\'')) {
            for (++i; i < expr.size(); ++i) {
                if (expr[i] == QLatin1Char('\'')) {
                    // Two quotes in a row stand for one quote inside the text: this step and the
                    // loop's own step together pass both.
                    if (i + 1 < expr.size() && expr[i + 1] == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        ++i;
                        continue;
                    }
                    // The break skips the loop's increment, so the closing quote is stepped over
                    // here; otherwise it would be taken as the start of a new run.
                    ++i;
                    break;
                }
                out += expr[i];
            }
        } else if (c == QLatin1Char('#')) {
            qsizetype j = i + 1;
            while (j < expr.size() && expr[j].isDigit())
                ++j;
            const uint code = expr.mid(i + 1, j - i - 1).toUInt();
            // Codes above 0xFFFF do not fit in one QChar and have to become a surrogate pair.
            out += code > 0xFFFF ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1) : QString(QChar(code));
            i = j;
        } else {
            ++i;  // blanks, "+" and line breaks between parts
        }
    }
    return out;
}

}  // namespace

namespace {

const QString kReferenceFolder = QStringLiteral(PLINDER_SOURCE_DIR "/tests/app/settings_reference");

// The settings written for the independent reader: every property distinct, texts beyond ASCII.
TProgramSettings ReferenceSettings()
{
    TProgramSettings s(kEnv);
    // This goes first, as it sets every property; the three texts below then replace its values.
    // The result must be the same on every run, because the stored reference file is compared with
    // it byte for byte.
    MakeDistinct(s);
    // The quotes in this text test the doubling of quotes in the listing, and the other letters
    // its character codes.
    s.SS_Text = QString::fromUtf8("Grüße ✓ 'quoted'");
    s.StartUpFolderW = QString::fromUtf8("/home/ü/日本/");
    s.PaperSizeList = TMForm::GetDefaultPaperSizes();
    return s;
}

}  // namespace

// tests/app/settings_reference/make-reference.sh runs this to write the file that the independent
// reader lists.
TEST(SettingsFile, WritesTheReferenceFileWhenAsked)
{
    const QString folder = qEnvironmentVariable("PLINDER_SETTINGS_REFERENCE");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only for make-reference.sh";
    EnsureApp();
    ASSERT_TRUE(WriteSettingsFile(folder + "/KVPLSettings.db", ReferenceSettings()));
}

// Free Pascal's component-stream reader (ObjectBinaryToText) listed the file that this program's
// writer wrote (tests/app/settings_reference, made by its make-reference.sh): the writer must
// still write exactly that file, the listing must show every property with the value written,
// and the reader must read the file back.
TEST(SettingsFile, IndependentComponentStreamReaderListsEveryProperty)
{
    EnsureApp();
    const TProgramSettings s = ReferenceSettings();
    const QByteArray reference = ReadAll(kReferenceFolder + "/KVPLSettings.db");
    ASSERT_FALSE(reference.isEmpty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the hint and not two whole binary
    // files.
    EXPECT_TRUE(WriteSettingsStream(s) == reference)
        << "the writer's output changed: see tests/app/settings_reference/make-reference.sh";
    const TSettingsReadResult back = ReadSettingsStream(reference, kEnv);
    ASSERT_TRUE(back.Settings);
    QString which;
    EXPECT_TRUE(SameValues(s, *back.Settings, &which)) << which.toStdString();

    const QStringList lines = QString::fromUtf8(ReadAll(kReferenceFolder + "/KVPLSettings.txt")).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0].trimmed(), QStringLiteral("object TProgramSettings"));

    // name -> value text, joining continuation lines of long strings.
    QList<QPair<QString, QString>> listed;
    for (const QString& line : lines.mid(1)) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t == QLatin1String("end"))
            continue;
        // A line starts a new property only if it has an equals sign and does not begin with a
        // quote or #. Continuation lines begin with one of those, so a text that itself contains "
        // = " is not taken for a property.
        const qsizetype eq = t.indexOf(QStringLiteral(" = "));
        if (eq > 0 && !t.startsWith(QLatin1Char('\'')) && !t.startsWith(QLatin1Char('#')))
            listed.append({t.left(eq), t.mid(eq + 3)});
        else if (!listed.isEmpty())
            listed.last().second += t;
    }
    // All 298 are expected although the writer leaves out empty texts, because the reference
    // settings leave no text empty.
    ASSERT_EQ(listed.size(), ProgramSettingsPropertyCount);
    for (int i = 0; i < ProgramSettingsPropertyCount; ++i) {
        const TSettingsProperty& p = ProgramSettingsProperties[i];
        // Compared by index, so the listing has to follow the declaration order as well as hold
        // every name.
        ASSERT_EQ(listed[i].first, QLatin1String(p.Name)) << i;
        const QString& v = listed[i].second;
        QString expected;
        switch (p.Kind) {
        case TSettingsKind::skInteger:
            expected = QString::number(s.*std::get<int32_t TProgramSettings::*>(p.Field));
            break;
        case TSettingsKind::skBoolean:
            expected = s.*std::get<bool TProgramSettings::*>(p.Field) ? "True" : "False";
            break;
        case TSettingsKind::skColor: {
            const TColor c = s.*std::get<TColor TProgramSettings::*>(p.Field);
            const QByteArray ident = ColorToIdent(c);
            // A colour without a name is listed as a signed 32-bit number, so a value with the top
            // bit set would appear as negative.
            expected = ident.isEmpty() ? QString::number(int32_t(c)) : QString::fromLatin1(ident);
            break;
        }
        case TSettingsKind::skFontStyles:
            expected = "[fsItalic, fsStrikeOut]";
            break;
        case TSettingsKind::skString:
        case TSettingsKind::skWideString:
            // Texts are decoded and compared here, since the listing may break and escape them in
            // more than one way; the continue then passes over the plain comparison below.
            EXPECT_EQ(DecodePascal(v), s.*std::get<QString TProgramSettings::*>(p.Field)) << p.Name;
            continue;
        }
        EXPECT_EQ(v, expected) << p.Name;
    }
}

}  // namespace settings_file_test
