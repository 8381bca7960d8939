// The frame's info panel: the EXIF table of camera JPEGs against exiftool's reading, the value
// formats and their edge cases, the GPS position in both formats, the Canon ISO from the maker
// note, the comment page, the file information of a picture without EXIF and of the empty
// viewer, the clipboard copies (table, cell, picture), the dark and light colours, and the
// image-properties window sized to show every label and value whole.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStyle>
#include <QTest>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <map>

#include "frame_support.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "support/timer_hold.h"
#include "support/wait_limit.h"

namespace info_panel_test {

using namespace frametest;

namespace {

// The macro has to expand to a plain string literal, because it is joined with the path text at
// compile time. The closing slash matters: the tests append names such as "Canon_40D.jpg"
// directly.
const QString kCorpus = QStringLiteral(PLINDER_CORPUS_DIR "/exif-samples/jpg/");
const QString kExiftool = QStringLiteral("/usr/bin/exiftool");

// A widget or action of the panel by its object name.
template <class W>
W* Child(QObject& frame, const char* name)
{
    W* child = frame.findChild<W*>(QLatin1String(name));
    // A missing name is reported here, but the null pointer is still returned. The tests
    // dereference the result at once, so a name passed in must exist in the frame.
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Each test gets its own frame and temporary directory. Tests either open a real file or write
// EXIF values straight into the shown picture's parameters, then call BuildTable and read the grid
// back through Value.
class InfoPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes to an
        // invalid directory.
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        // True selects decimal degrees, false degrees, minutes and seconds. It is fixed here
        // because the expected GPS texts depend on it.
        f_.Settings->GpsDFormat = true;
        f_.resize(800, 600);
    }

    // Column 0 holds the label and column 1 the value. The text is what the last build of the
    // table left there, so after writing parameters a test has to call BuildTable first. The row
    // must exist.
    QString Value(int row) const { return f_.Info().Grid()->item(row, 1)->text(); }
    TIOParamsVals& Params() { return f_.VaruzIr->GetIO()->Params(); }

    // A small shown picture whose parameters carry an EXIF block of this test's choosing.
    TIOParamsVals& ExifParams()
    {
        // The picture is opened on the first call only. Later calls in the same test reuse it, so
        // loops over many cases don't pay for a new show each time.
        if (f_.Shown().ShownFile.isEmpty()) {
            const QString file = d_ + "small.png";
            EXPECT_TRUE(SaveSolid(file, 8, 8, Qt::gray, "PNG"));
            EXPECT_TRUE(f_.OpenImageFile(file));
            EXPECT_TRUE(frametest::WaitShown(f_));
        }
        TIOParamsVals& p = Params();
        // The reset wipes what the previous case set, so that, for instance, an old exposure time
        // can't switch on rows that depend on it. The flag is set after the reset so that the
        // block counts as present.
        p.ResetEXIF();
        p.EXIF_HASEXIF = true;
        return p;
    }

    // Members are constructed in order of declaration, and widgets need a running QApplication.
    // This member therefore has to stay above the frame.
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    // Declared last, so it is destroyed first: the frame is gone before the temporary directory
    // with its open picture is removed.
    ScriptedFrame f_;
};

// exiftool's numeric reading of the tags, by "group:name" (so that a maker-note or XMP twin
// never answers for the EXIF tag); an absent tag reads as an empty text.
std::map<QString, QString> Exiftool(const QString& file, const QStringList& tags)
{
    // Numeric values, one bare value per line, and a "-" for a tag that is absent. Without the
    // last option a missing tag would print no line and every later value would move to the wrong
    // name.
    QStringList args = {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-f")};
    for (const QString& t : tags)
        args << QLatin1Char('-') + t;
    QProcess p;
    p.start(kExiftool, args << file);
    std::map<QString, QString> values;
    // A program that fails to start or takes too long gives an empty map. The caller notices
    // because the camera make then reads as empty.
    if (!p.waitForFinished(plindertest::kWaitLimitMs))
        return values;
    // Line i answers tag i. With the tags Make and Software, the output "NIKON", "-" gives "NIKON"
    // and an empty text. The final line break produces one extra empty entry, which the bound on
    // the tag count leaves out.
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (int i = 0; i < tags.size() && i < lines.size(); ++i)
        values[tags[i]] = lines[i].trimmed() == QLatin1String("-") ? QString() : lines[i].trimmed();
    return values;
}

// Rounds to hundredths and drops trailing zeros, as the panel's number texts do: 0.125 becomes
// 12.5, rounds to 13 and gives "0.13", while 8 gives "8" and 5.6 gives "5.6". Ten significant
// digits are few enough to hide the binary remainder of the division.
QString TwoDecimals(double v)
{
    return QString::number(std::round(v * 100) / 100, 'g', 10);
}

TEST_F(InfoPanel, CameraJpegRowsAgreeWithExiftool)
{
    if (!QFileInfo::exists(kExiftool) || !QFileInfo::exists(kCorpus))
        GTEST_SKIP() << "exiftool or the exif-samples corpus is missing";
    // Texts of the flash and metering values these files hold.
    const std::map<int, QString> flash = {{0, "Flash did not fire"},
                                          {9, "Flash fired [auto]"},
                                          {16, "Flash did not fire [off]"},
                                          {24, "Flash did not fire [auto]"}};
    // Both maps are read with at(), which throws for a value not listed. A new sample file with
    // another flash or metering value therefore needs its text added here.
    const std::map<int, QString> metering = {{2, "Center weighted average"}, {3, "Spot"}, {5, "Multi-segment"}};
    const char* files[] = {"gps/DSCN0010.jpg", "Canon_40D.jpg", "Canon_DIGITAL_IXUS_400.jpg", "Canon_PowerShot_S40.jpg",
                           "Nikon_D70.jpg"};
    for (const char* name : files) {
        // Adds the file name to each failure below, since the same checks run for all the files.
        SCOPED_TRACE(name);
        const QString file = kCorpus + name;
        auto x = Exiftool(file, {"EXIF:Make", "EXIF:Model", "EXIF:Software", "EXIF:DateTimeOriginal",
                                 "EXIF:ExposureTime", "EXIF:ExposureCompensation", "EXIF:FNumber",
                                 "EXIF:MaxApertureValue", "EXIF:ISO", "Canon:CameraISO", "EXIF:Flash",
                                 "EXIF:FocalLength", "EXIF:FocalLengthIn35mmFormat", "EXIF:MeteringMode",
                                 "Composite:GPSLatitude", "Composite:GPSLongitude", "GPS:GPSLatitudeRef",
                                 "GPS:GPSLongitudeRef"});
        // An empty make means exiftool gave no usable answer. Stopping here keeps its empty texts
        // from being compared with the panel's as if the tags were absent.
        ASSERT_FALSE(x["EXIF:Make"].isEmpty());
        // The test gives the tick itself: a starved machine could run the timer's during the show.
        const plindertest::TimerHold hold{f_.Info().UpdateTimer()};
        ASSERT_TRUE(f_.OpenImageFile(file));
        EXPECT_TRUE(frametest::WaitShown(f_));
        // The show arms the table's timer; its tick with the panel hidden only marks it stale.
        ASSERT_TRUE(f_.Info().UpdateTimer()->isActive());
        EXPECT_EQ(f_.Info().UpdateTimer()->interval(), 150);
        f_.Info().UpdateTimerTick();
        EXPECT_TRUE(f_.Info().Stale());
        EXPECT_FALSE(f_.Info().UpdateTimer()->isActive());
        // The panel is hidden, so the tick left the table unfilled. The direct call fills it and
        // clears the stale mark.
        f_.Info().BuildTable();
        EXPECT_FALSE(f_.Info().Stale());

        EXPECT_EQ(Value(0), x["EXIF:Make"]);
        EXPECT_EQ(Value(1), x["EXIF:Model"]);
        EXPECT_EQ(Value(2), x["EXIF:Software"]);
        QString date = x["EXIF:DateTimeOriginal"];
        // Only the two colons of the date part change: "2008:10:22 16:28:39" becomes "2008-10-22
        // 16:28:39". Writing to positions 4 and 7 needs a date text of at least eight characters,
        // so each sample file must carry this tag.
        date[4] = date[7] = QLatin1Char('-');
        EXPECT_EQ(Value(3), date);
        const double t = x["EXIF:ExposureTime"].toDouble();
        // Times up to and including 0.1 s are shown as a rounded reciprocal, longer ones as
        // decimals: 0.004 gives "1/250 sec" and 0.5 gives "0.5 sec".
        EXPECT_EQ(Value(4), t <= 0.1 ? QString("1/%1 sec").arg(std::lround(1 / t)) : TwoDecimals(t) + " sec");
        EXPECT_EQ(Value(6), TwoDecimals(x["EXIF:ExposureCompensation"].toDouble()) + " EV");
        EXPECT_EQ(Value(7), "F " + TwoDecimals(x["EXIF:FNumber"].toDouble()));
        const QString maxAperture = x["EXIF:MaxApertureValue"];
        if (maxAperture.isEmpty()) {
            EXPECT_EQ(Value(8), "F 1");  // no tag reads as APEX 0
        } else {
            ASSERT_TRUE(Value(8).startsWith("F "));
            // exiftool converts the APEX value to an F number even in numeric mode, so both sides
            // are F numbers. The panel's text is rounded to hundredths, hence a tolerance of about
            // one hundredth instead of equality.
            EXPECT_NEAR(Value(8).mid(2).toDouble(), maxAperture.toDouble(), 0.011);
        }
        const QString iso = x["EXIF:ISO"];
        // The EXIF tag wins and gets the "ISO " prefix. Only without it does the Canon maker note
        // answer, and its text is shown bare, such as "100".
        EXPECT_EQ(Value(9), iso.isEmpty() ? x["Canon:CameraISO"] : "ISO " + iso);
        EXPECT_EQ(Value(10), flash.at(x["EXIF:Flash"].toInt()));
        EXPECT_EQ(Value(11), TwoDecimals(x["EXIF:FocalLength"].toDouble()) + " mm");
        const QString focal35 = x["EXIF:FocalLengthIn35mmFormat"];
        // A stored 0 is treated like an absent tag, so both leave the row empty.
        EXPECT_EQ(Value(12), focal35.isEmpty() || focal35 == "0" ? QString() : focal35 + " mm");
        EXPECT_EQ(Value(13), metering.at(x["EXIF:MeteringMode"].toInt()));

        const QString lat = x["Composite:GPSLatitude"], lon = x["Composite:GPSLongitude"];
        if (lat.isEmpty()) {
            EXPECT_EQ(Value(14), QString());
            EXPECT_EQ(f_.Info().GpsLatitude(), 0);
            // isHidden tells whether the widget itself was hidden. isVisible would be no use here,
            // because it is false for every child of a panel that is not on screen.
            EXPECT_TRUE(f_.Info().GpsButtons()->isHidden());
        } else {
            EXPECT_NEAR(f_.Info().GpsLatitude(), lat.toDouble(), 1e-7);
            EXPECT_NEAR(f_.Info().GpsLongitude(), lon.toDouble(), 1e-7);
            // The numbers carry the sign for south and west, while the text shows the absolute
            // value followed by the reference letter. Seven decimals and the two spaces on each
            // side of the comma are part of the expected text.
            EXPECT_EQ(Value(14), QString::number(std::fabs(lat.toDouble()), 'f', 7) + " " +
                                     x["GPS:GPSLatitudeRef"] + "  ,  " +
                                     QString::number(std::fabs(lon.toDouble()), 'f', 7) + " " +
                                     x["GPS:GPSLongitudeRef"]);
            EXPECT_FALSE(f_.Info().GpsButtons()->isHidden());
        }
        EXPECT_EQ(Child<QLabel>(f_, "Info_Type")->text(), f_.Shown().FileTypeText);
        EXPECT_FALSE(Child<QLabel>(f_, "Info_Type")->text().isEmpty());
        EXPECT_TRUE(f_.Info().FileNameLabel()->isEnabled());
    }
}

TEST_F(InfoPanel, ValueFormatsAndTheirEdges)
{
    // One row of the table test: Set writes into a freshly reset EXIF block, and Expected is the
    // whole text of that Row, where an empty text means that nothing is shown. The lambdas capture
    // nothing, which lets them convert to the plain function pointer.
    struct Case {
        const char* What;
        void (*Set)(TIOParamsVals&);
        int Row;
        const char* Expected;
    };
    // The pairs pin down where a rule switches. Exposure 0.1 is still a fraction, 0.125 is not.
    // Bias, maximum aperture and flash 0 are shown only next to an exposure time, since their 0
    // can't be told from an absent tag. APEX 3 gives 2^(3/2) = 2.83. A bias of -0.001 must not
    // print as "-0". The make is built with an explicit length of 8 to keep its zero bytes: the
    // inner one turns into a space, the trailing ones disappear.
    const Case cases[] = {
        {"exposure 1/250", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 0.004; }, 4, "1/250 sec"},
        {"exposure 0.1", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 0.1; }, 4, "1/10 sec"},
        {"exposure 0.125", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 0.125; }, 4, "0.13 sec"},
        {"exposure 2", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 2; }, 4, "2 sec"},
        {"no exposure", [](TIOParamsVals&) {}, 4, ""},
        {"bias 0 with exposure", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 1; }, 6, "0 EV"},
        {"bias without exposure", [](TIOParamsVals& p) { p.EXIF_EXPOSUREBIASVALUE = -0.7; }, 6, ""},
        {"tiny negative bias", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 1; p.EXIF_EXPOSUREBIASVALUE = -0.001; }, 6, "0 EV"},
        {"bias -2/3", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 1; p.EXIF_EXPOSUREBIASVALUE = -2.0 / 3; }, 6, "-0.67 EV"},
        {"F 8", [](TIOParamsVals& p) { p.EXIF_FNUMBER = 8; }, 7, "F 8"},
        {"F 5.6", [](TIOParamsVals& p) { p.EXIF_FNUMBER = 5.6; }, 7, "F 5.6"},
        {"max aperture APEX 3", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 1; p.EXIF_MAXAPERTUREVALUE = 3; }, 8, "F 2.83"},
        {"max aperture without exposure", [](TIOParamsVals& p) { p.EXIF_MAXAPERTUREVALUE = 3; }, 8, ""},
        {"negative max aperture", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 1; p.EXIF_MAXAPERTUREVALUE = -1; }, 8, ""},
        {"ISO", [](TIOParamsVals& p) { p.SetEXIF_ISOSpeedRatings(0, 400); }, 9, "ISO 400"},
        {"flash 0 with exposure", [](TIOParamsVals& p) { p.EXIF_EXPOSURETIME = 1; }, 10, "Flash did not fire"},
        {"flash 0 without exposure", [](TIOParamsVals&) {}, 10, ""},
        {"flash 89", [](TIOParamsVals& p) { p.EXIF_FLASH = 89; }, 10, "Flash fired [auto, red eye reduction]"},
        {"flash 31", [](TIOParamsVals& p) { p.EXIF_FLASH = 31; }, 10, "Flash fired [auto]"},
        {"flash unknown", [](TIOParamsVals& p) { p.EXIF_FLASH = 7; }, 10, ""},
        {"focal 0", [](TIOParamsVals&) {}, 11, ""},
        {"focal 7.4", [](TIOParamsVals& p) { p.EXIF_FOCALLENGTH = 7.4; }, 11, "7.4 mm"},
        {"35 mm absent", [](TIOParamsVals& p) { p.EXIF_FocalLengthIn35mmFilm = -1; }, 12, ""},
        {"35 mm", [](TIOParamsVals& p) { p.EXIF_FocalLengthIn35mmFilm = 28; }, 12, "28 mm"},
        {"multi-spot", [](TIOParamsVals& p) { p.EXIF_METERINGMODE = 4; }, 13, " Multi-spot"},
        {"metering other", [](TIOParamsVals& p) { p.EXIF_METERINGMODE = 255; }, 13, ""},
        {"program 6", [](TIOParamsVals& p) { p.EXIF_EXPOSUREPROGRAM = 6; }, 5, "Action(high speed)"},
        {"program 9", [](TIOParamsVals& p) { p.EXIF_EXPOSUREPROGRAM = 9; }, 5, ""},
        {"date", [](TIOParamsVals& p) { p.EXIF_DATETIMEORIGINAL = "2019:05:17 14:22:01"; }, 3, "2019-05-17 14:22:01"},
        {"short date", [](TIOParamsVals& p) { p.EXIF_DATETIMEORIGINAL = "2019:05:17"; }, 3, "2019:05:17"},
        {"make with zeros", [](TIOParamsVals& p) { p.EXIF_MAKE = std::string("Ca\0non\0\0", 8); }, 0, "Ca non"},
    };
    for (const Case& c : cases) {
        TIOParamsVals& p = ExifParams();
        c.Set(p);
        // Writing a parameter doesn't touch the grid, so each case needs its own build before the
        // row is read.
        f_.Info().BuildTable();
        EXPECT_EQ(Value(c.Row), QString::fromUtf8(c.Expected)) << c.What;
    }
}

TEST_F(InfoPanel, GpsPositionInBothFormats)
{
    // Fills in one fixed position and varies only the references. Latitude is 48 + 51/60 +
    // 29.88/3600 = 48.8583, longitude 2 + 17/60 + 40.2/3600 = 2.2945. An empty reference stands
    // for a missing tag.
    auto setGps = [&](const char* latRef, const char* lonRef) {
        TIOParamsVals& p = ExifParams();
        p.EXIF_GPSLatitudeRef = latRef;
        p.EXIF_GPSLatitudeDegrees = 48;
        p.EXIF_GPSLatitudeMinutes = 51;
        p.EXIF_GPSLatitudeSeconds = 29.88;
        p.EXIF_GPSLongitudeRef = lonRef;
        p.EXIF_GPSLongitudeDegrees = 2;
        p.EXIF_GPSLongitudeMinutes = 17;
        p.EXIF_GPSLongitudeSeconds = 40.2;
        f_.Info().BuildTable();
    };
    setGps("N", "E");
    EXPECT_EQ(Value(14), "48.8583000 N  ,  2.2945000 E");
    EXPECT_NEAR(f_.Info().GpsLatitude(), 48.8583, 1e-9);
    EXPECT_NEAR(f_.Info().GpsLongitude(), 2.2945, 1e-9);
    EXPECT_FALSE(f_.Info().GpsButtons()->isHidden());

    // Lower-case references count too and are shown in upper case. South and west make the numbers
    // negative, while the text stays unsigned.
    setGps("s", "w");
    EXPECT_EQ(Value(14), "48.8583000 S  ,  2.2945000 W");
    EXPECT_NEAR(f_.Info().GpsLatitude(), -48.8583, 1e-9);
    EXPECT_NEAR(f_.Info().GpsLongitude(), -2.2945, 1e-9);

    // The format button switches to degrees, minutes and seconds and back.
    Child<QToolButton>(f_, "BntGF")->click();
    EXPECT_FALSE(f_.Settings->GpsDFormat);
    // The row has changed without a call to BuildTable from the test: the button's click both
    // flips the setting and refreshes the text.
    EXPECT_EQ(Value(14), QString::fromUtf8("48° 51' 29.88\" S , 2° 17' 40.20\" W"));
    f_.Info().ToggleGpsFormat();
    EXPECT_TRUE(f_.Settings->GpsDFormat);

    // One reference alone is no position.
    setGps("N", "");
    // The latitude is complete here, yet both numbers fall back to 0 and the buttons hide. This
    // also shows that the position of the earlier calls doesn't linger.
    EXPECT_EQ(Value(14), QString());
    EXPECT_EQ(f_.Info().GpsLatitude(), 0);
    EXPECT_EQ(f_.Info().GpsLongitude(), 0);
    EXPECT_TRUE(f_.Info().GpsButtons()->isHidden());
}

TEST_F(InfoPanel, CanonIsoFromTheMakerNote)
{
    // A maker-note directory whose tag 1 holds `count` SHORT values, value 16 being `iso`.
    auto makerNote = [](uint32_t count, uint16_t iso) {
        QByteArray d;
        // Low byte first, as the directory is written in little-endian order: 0x0102 becomes the
        // bytes 02 01.
        auto le16 = [&](uint16_t v) { d.append(char(v & 0xFF)).append(char(v >> 8)); };
        auto le32 = [&](uint32_t v) { le16(uint16_t(v)), le16(uint16_t(v >> 16)); };
        // The directory starts with its number of entries, here one. The entry follows as tag 1,
        // type 3 (SHORT), the count, and the offset of the values. The offset is 14 because 2
        // bytes of entry count and 12 bytes of entry come first, so the values begin right behind
        // them.
        le16(1);
        le16(1), le16(3), le32(count), le32(14);
        for (uint32_t i = 0; i < count; ++i)
            le16(i == 16 ? iso : 0);
        return d;
    };
    struct Case {
        const char* Make;
        uint32_t Count;
        uint16_t Iso;
        const char* Expected;
    };
    // Values have to be numbered from 0 to read these cases. The make is matched without regard to
    // case and may have more text after it. A count of 33 is enough for value 16 to be used, a
    // count of 32 is not, although the value is present in the bytes. Code 17 gives "100", 15
    // gives "Auto", and 20 has no text. Another make's note is ignored even with the same content.
    const Case cases[] = {
        {"Canon", 46, 17, "100"}, {"CANON INC.", 33, 15, "Auto"}, {"Canon", 46, 20, ""},
        {"Canon", 32, 17, ""},    {"NIKON", 46, 17, ""},
    };
    for (const Case& c : cases) {
        TIOParamsVals& p = ExifParams();
        p.EXIF_MAKE = c.Make;
        const QByteArray note = makerNote(c.Count, c.Iso);
        TMemoryStream& data = p.ExifMakerNoteTags->Data();
        // The order matters: the stream is emptied so that a longer note from the case before
        // leaves no bytes behind, then filled, then parsed by ReadTags. BuildTable comes last
        // because it shows the parsed tags.
        data.Clear();
        data.Write(note.constData(), note.size());
        p.ExifMakerNoteTags->ReadTags();
        f_.Info().BuildTable();
        EXPECT_EQ(Value(9), QLatin1String(c.Expected)) << c.Make << " " << c.Count << " " << c.Iso;
    }
}

TEST_F(InfoPanel, PictureWithoutExifAndItsCopies)
{
    const QString file = d_ + "plain.png";
    ASSERT_TRUE(SaveSolid(file, 2000, 1000, Qt::blue, "PNG"));
    // The size label groups digits by the default locale, so the test fixes one. Saved is
    // initialised with the current default before the constructor body replaces it, and the
    // destructor puts it back even when an ASSERT leaves the test early.
    struct LocaleScope {
        QLocale Saved;
        LocaleScope() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~LocaleScope() { QLocale::setDefault(Saved); }
    } locale;
    ASSERT_TRUE(f_.OpenImageFile(file));
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.Info().BuildTable();
    for (int row = 0; row < 15; ++row)
        EXPECT_EQ(Value(row), QString()) << row;
    EXPECT_TRUE(f_.Info().GpsButtons()->isHidden());
    // 2000 x 1000 is 2,000,000 pixels, hence 2.00MP.
    EXPECT_EQ(f_.Info().AttributesLabel()->text(), "2000 x 1000 (2.00MP)   24bit");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The size is rounded up to whole kilobytes: 1024 bytes give 1KB, 1025 bytes give (1025 +
    // 1023) / 1024 = 2KB.
    EXPECT_EQ(Child<QLabel>(f_, "Info_Size")->text(), us.toString((QFileInfo(file).size() + 1023) / 1024) + "KB");
    EXPECT_EQ(Child<QLabel>(f_, "Info_DateTime")->text(), f_.Shown().FileDateText);
    EXPECT_EQ(Child<QLabel>(f_, "Info_FolderName")->text(), f_.CurrentFolder());
    EXPECT_EQ(f_.Info().Comment()->toPlainText(), QString());

    f_.Info().CopyTableToClipboard();
    // The copy has a line for the file and one for each of the 15 rows, joined by CR LF with none
    // at the end. Rows without a value keep their label, so the number of lines doesn't depend on
    // the picture.
    const QString expected = "File Name: " + file +
                             "\r\nMake: \r\nModel: \r\nSoftware: \r\nDate/Time: \r\nExposure Time: "
                             "\r\nExposure Program: \r\nExposure Bias: \r\nF Number: \r\nMax Aperture: "
                             "\r\nISO Speed ratings: \r\nFlash: \r\nFocal Length: \r\n35mm Equivalent: "
                             "\r\nMetering Mode: \r\nGPS: ";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    // One cell with exactly Ctrl and C or Insert; other sets are left to the grid.
    f_.Info().Grid()->setCurrentCell(4, 0);
    // The return value tells whether the key was taken. The current cell is in column 0, so its
    // label is what gets copied.
    EXPECT_TRUE(f_.Info().GridKeyDown(Qt::Key_Insert, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Exposure Time");
    EXPECT_FALSE(f_.Info().GridKeyDown(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(f_.Info().GridKeyDown(Qt::Key_C, Qt::NoModifier));
    // The two refused key sets must also have left the clipboard alone.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Exposure Time");
}

TEST_F(InfoPanel, CellCopyAndTableCopyOfACameraPicture)
{
    const QString file = kCorpus + "gps/DSCN0010.jpg";
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << "the exif-samples corpus is missing";
    ASSERT_TRUE(f_.OpenImageFile(file));
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.Info().BuildTable();
    f_.Info().Grid()->setCurrentCell(0, 1);
    // The key goes through the grid's own event handling here, where the test above calls
    // GridKeyDown directly. sendEvent delivers at once, so the clipboard can be read on return and
    // the event may live on the stack.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(f_.Info().Grid(), &key);
    // Let go of Ctrl: the application remembers the modifiers of the last key event.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(f_.Info().Grid(), &release);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "NIKON");
    Child<QAction>(f_, "CopyEXIFtoClipboard1")->trigger();
    const QStringList lines = QGuiApplication::clipboard()->text().split("\r\n");
    // One line for the file and 15 for the rows. It is fatal because the checks below index into
    // the list, the last one reading row 14 at index 15.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_TRUE(f_.Shown().CurrentFile.endsWith("/gps/DSCN0010.jpg"));
    EXPECT_EQ(lines[0], "File Name: " + f_.Shown().CurrentFile);
    EXPECT_EQ(lines[1], "Make: NIKON");
    EXPECT_EQ(lines[15], "GPS: " + Value(14));
}

TEST_F(InfoPanel, CommentPageShowsTheTrimmedComSegment)
{
    const QString plain = d_ + "plain.jpg", commented = d_ + "commented.jpg";
    // The same picture is used with and without a comment, so only the inserted segment can
    // account for the difference.
    ASSERT_TRUE(SaveSolid(plain, 64, 48, Qt::red, "JPEG"));
    QFile in(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // Writers often end the text with a zero byte.
    const QByteArray text = QByteArray("  Holiday \xC3\xA0 Paris   \n") + '\0';
    // The marker of a JPEG comment segment. The explicit size makes it exactly two bytes.
    QByteArray com("\xFF\xFE", 2);
    // The length is big-endian and counts its own two bytes but not the marker. The text has 23
    // bytes, the accented letter taking two and the final zero one, so 25 is written as 00 19.
    com.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF)).append(text);
    // Offset 2 is just behind the start-of-image marker, the first place where a segment may
    // stand.
    bytes.insert(2, com);
    WriteBytes(commented, bytes);

    ASSERT_TRUE(f_.OpenImageFile(commented));
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.Info().BuildTable();
    EXPECT_EQ(f_.Info().Comment()->toPlainText(), QString::fromUtf8("Holiday \xC3\xA0 Paris"));
    EXPECT_TRUE(f_.Info().Comment()->isReadOnly());
    // The next picture starts without a comment.
    ASSERT_TRUE(f_.OpenImageFile(plain));
    EXPECT_TRUE(frametest::WaitShown(f_));
    // Checked before BuildTable: the text is already gone once the next picture is shown, not only
    // after the table is rebuilt.
    EXPECT_EQ(f_.Info().CommentText(), QString());
    f_.Info().BuildTable();
    EXPECT_EQ(f_.Info().Comment()->toPlainText(), QString());
}

TEST_F(InfoPanel, EmptyViewerDisablesTheFileLabels)
{
    // The rows are filled first, so that the empty texts checked at the end prove a clearing and
    // not merely a table that was never built.
    TIOParamsVals& p = ExifParams();
    p.EXIF_MAKE = "Canon";
    p.EXIF_GPSLatitudeRef = "N";
    p.EXIF_GPSLongitudeRef = "E";
    p.EXIF_GPSLatitudeDegrees = 10;
    f_.Info().BuildTable();
    EXPECT_EQ(Value(0), "Canon");
    EXPECT_TRUE(f_.Info().FileNameLabel()->isEnabled());
    // With its file deleted, showing the same path again leaves the viewer without a picture.
    ASSERT_TRUE(QFile::remove(f_.Shown().ShownFile));
    f_.ShowImageFile(f_.Shown().ShownFile, 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f_));
    // Nothing of the last picture stays on show.
    EXPECT_EQ(Value(0), QString());
    EXPECT_EQ(Value(14), QString());
    EXPECT_EQ(f_.Info().GpsLatitude(), 0);
    EXPECT_TRUE(f_.Info().GpsButtons()->isHidden());
    // The test calls no BuildTable after the failed show, and no timer is left to do it later, so
    // the rows were emptied by the show itself.
    EXPECT_FALSE(f_.Info().UpdateTimer()->isActive());
    EXPECT_FALSE(f_.Info().FileNameLabel()->isEnabled());
    EXPECT_FALSE(Child<QLabel>(f_, "Info_FolderName")->isEnabled());
    EXPECT_EQ(f_.Info().FileNameLabel()->text(), QString());
    EXPECT_EQ(Child<QLabel>(f_, "Info_Type")->text(), "<N/A>");
    EXPECT_EQ(f_.Info().AttributesLabel()->text(), "N/A");
    EXPECT_EQ(Child<QLabel>(f_, "Info_Size")->text(), "N/A");
    EXPECT_EQ(Child<QLabel>(f_, "Info_DateTime")->text(), "N/A");
    EXPECT_EQ(f_.Status().TitleText(), QString());
}

TEST_F(InfoPanel, CopyImageBlendsTransparencyOntoWhite)
{
    const QString file = d_ + "alpha.png";
    QImage img(4, 3, QImage::Format_ARGB32);
    // Everything is transparent but two pixels: an opaque red one and a blue one at about half
    // opacity, which cover the full, none and partial cases of blending.
    img.fill(Qt::transparent);
    img.setPixel(1, 1, qRgba(255, 0, 0, 255));
    img.setPixel(2, 1, qRgba(0, 0, 255, 128));
    ASSERT_TRUE(img.save(file, "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(file));
    EXPECT_TRUE(frametest::WaitShown(f_));
    // Blending is only tested if the loaded picture really has kept its transparency.
    ASSERT_TRUE(f_.VaruzIr->HasAlphaChannel());

    // An image left on the clipboard by an earlier copy could otherwise pass for this one.
    QGuiApplication::clipboard()->clear();
    f_.CopyImage1Click();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(4, 3));
    EXPECT_EQ(QColor(copied.pixel(0, 0)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(copied.pixel(1, 1)), QColor(255, 0, 0));
    const QColor half(copied.pixel(2, 1));
    // Alpha 128 of 255 leaves 127/255 of the white behind it, so red and green come to about 127
    // and blue stays at 255. The tolerances allow for rounding in the blend.
    EXPECT_NEAR(half.red(), 127, 2);
    EXPECT_NEAR(half.blue(), 255, 1);
    // The shown picture keeps its transparency.
    EXPECT_TRUE(f_.VaruzIr->HasAlphaChannel());

    // An empty view copies nothing.
    f_.ShowImageFile(d_ + "missing.png", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f_));
    // A copy of an image would replace this text, so finding it afterwards shows that the
    // clipboard wasn't touched.
    QGuiApplication::clipboard()->setText("kept");
    f_.CopyImage1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(InfoPanel, CopyImageOfASelectionFillsTheUnselectedPixels)
{
    // A selection of three pixels whose box is 3 x 2; (1, 2) lies in the box but is not selected.
    auto select = [&] {
        TIEMask* mask = f_.VaruzIr->Mask();
        // The mask has to match the 6 pixel wide picture just opened. This would show a mask left
        // over from a picture of another size.
        EXPECT_EQ(mask->Width, 6);
        mask->SetPixel(1, 1, 1);
        mask->SetPixel(2, 1, 1);
        mask->SetPixel(3, 2, 1);
    };
    struct Case {
        const char* What;
        bool Alpha;
        QColor Outside;  // white without transparency, else the view's background
    };
    const Case cases[] = {{"opaque picture", false, QColor(255, 255, 255)}, {"transparent picture", true, QColor(0, 255, 0)}};
    for (const Case& c : cases) {
        const QString file = d_ + (c.Alpha ? "sel-alpha.png" : "sel.bmp");
        QImage img(6, 4, c.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        img.fill(QColor(255, 0, 0));
        // One transparent pixel outside the selection is enough to give the picture an alpha
        // channel. The copied box itself holds opaque red only, so the two cases differ in nothing
        // but the fill.
        if (c.Alpha)
            img.setPixel(5, 3, qRgba(0, 0, 0, 0));
        ASSERT_TRUE(img.save(file, c.Alpha ? "PNG" : "BMP"));
        ASSERT_TRUE(f_.OpenImageFile(file));
        EXPECT_TRUE(frametest::WaitShown(f_));
        ASSERT_EQ(f_.VaruzIr->HasAlphaChannel(), c.Alpha) << c.What;
        f_.VaruzIr->SetBackground(0x00FF00);  // green, red in the low byte
        select();
        f_.CopyImage1Click();
        const QImage copied = QGuiApplication::clipboard()->image();
        ASSERT_EQ(copied.size(), QSize(3, 2)) << c.What;
        // The box starts at (1, 1), so picture coordinates are one higher in x and y: (0, 0) is
        // the selected (1, 1), (2, 1) is the selected (3, 2), and (0, 1) is the unselected (1, 2),
        // which takes the fill colour.
        EXPECT_EQ(QColor(copied.pixel(0, 0)), QColor(255, 0, 0)) << c.What;
        EXPECT_EQ(QColor(copied.pixel(2, 1)), QColor(255, 0, 0)) << c.What;
        EXPECT_EQ(QColor(copied.pixel(0, 1)), c.Outside) << c.What;
        // Removes the selection so that the next case starts with nothing selected.
        f_.VaruzIr->Mask()->Clear();
    }
}

TEST_F(InfoPanel, DarkAndLightColours)
{
    // Asks the grid's style the way a table view does when it draws its lines. The hint comes back
    // as an int and is read as a colour value.
    auto lineColour = [&] {
        QTableWidget* grid = f_.Info().Grid();
        return QColor::fromRgba(QRgb(grid->style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, grid)));
    };
    auto colourOf = [](QWidget* w, QPalette::ColorRole role) { return w->palette().color(role); };
    f_.ApplyViewerTheme(true);
    EXPECT_TRUE(f_.Info().DarkTable());
    EXPECT_EQ(lineColour(), QColor(120, 120, 120));
    EXPECT_EQ(colourOf(f_.Info().Grid(), QPalette::Base), QColor(175, 175, 175));
    EXPECT_EQ(colourOf(f_.Info().Grid(), QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(colourOf(f_.Info().Panel(), QPalette::Window), QColor(160, 160, 160));
    EXPECT_EQ(colourOf(Child<QLabel>(f_, "FileAndAttributesPanel"), QPalette::Window), QColor(175, 175, 175));
    EXPECT_EQ(colourOf(f_.Info().Comment(), QPalette::Base), QColor(200, 200, 200));
    EXPECT_EQ(colourOf(f_.Info().GpsButtons(), QPalette::Window), QColor(175, 175, 175));

    f_.ApplyViewerTheme(false);
    EXPECT_FALSE(f_.Info().DarkTable());
    EXPECT_EQ(lineColour(), QColor(192, 192, 192));
    // The light theme has no fixed colour for the grid and the panel but takes the application's
    // palette, so the expectation is read from there as well.
    EXPECT_EQ(colourOf(f_.Info().Grid(), QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(colourOf(f_.Info().Panel(), QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(colourOf(f_.Info().GpsButtons(), QPalette::Window), QColor(Qt::white));

    // Lines never vanish into a grid of their own colour.
    QPalette pal = f_.Info().Grid()->palette();
    // This is the light theme's own line colour. The style has to look at the grid's current
    // palette when asked, since no theme is applied again before the check, and then gives the
    // darker 128 grey.
    pal.setColor(QPalette::Base, QColor(192, 192, 192));
    f_.Info().Grid()->setPalette(pal);
    EXPECT_EQ(lineColour(), QColor(128, 128, 128));

    // The labels of the table's first column.
    EXPECT_EQ(f_.Info().Grid()->rowCount(), 15);
    EXPECT_EQ(f_.Info().Grid()->item(9, 0)->text(), "ISO Speed ratings");
    EXPECT_EQ(f_.Info().Grid()->item(14, 0)->text(), "GPS");
}

// A frame whose image-properties window is looked at while it shows, instead of being run.
class PropertiesFrame : public ScriptedFrame {
public:
    // Called with the window while it is on screen. It may be left empty, in which case the window
    // is only shown and hidden.
    std::function<void(QDialog&)> Look;

protected:
    // Running the dialog would block until someone closed it. Waiting for exposure matters because
    // sizes and positions are settled only once the window is really shown. If that doesn't happen
    // in time, Look isn't called, so a test has to record that it ran.
    int RunPropertiesWindow(QDialog& window) override
    {
        window.show();
        if (QTest::qWaitForWindowExposed(&window, plindertest::kWaitLimitMs) && Look)
            Look(window);
        window.hide();
        return 0;
    }
};

TEST(ImagePropertiesWindow, ShowsEveryLabelAndValueWholeAndTheMapButtonsHaveIcons)
{
    // This test uses its own kind of frame and so has no fixture to prepare things. The
    // application must exist before the frame is constructed.
    EnsureApp();
    QTemporaryDir dir;
    PropertiesFrame f;
    f.Settings->GpsDFormat = true;
    f.resize(800, 600);
    const QString file = dir.path() + "/small.png";
    ASSERT_TRUE(SaveSolid(file, 8, 8, Qt::gray, "PNG"));
    ASSERT_TRUE(f.OpenImageFile(file));
    EXPECT_TRUE(frametest::WaitShown(f));
    TIOParamsVals& p = f.VaruzIr->GetIO()->Params();
    p.ResetEXIF();
    p.EXIF_HASEXIF = true;
    p.EXIF_MAKE = "NIKON CORPORATION";
    p.EXIF_GPSLatitudeRef = "N";
    p.EXIF_GPSLatitudeDegrees = 11;
    p.EXIF_GPSLatitudeMinutes = 53;
    p.EXIF_GPSLatitudeSeconds = 6.45;
    p.EXIF_GPSLongitudeRef = "E";
    p.EXIF_GPSLongitudeDegrees = 108;
    p.EXIF_GPSLongitudeMinutes = 26;
    p.EXIF_GPSLongitudeSeconds = 42.12;
    f.Info().BuildTable();
    // 11 + 53/60 + 6.45/3600 = 11.885125 and 108 + 26/60 + 42.12/3600 = 108.4450333. This long
    // text is what the value column has to hold, so the measuring below is pointless without it.
    ASSERT_EQ(f.Info().Grid()->item(14, 1)->text(), "11.8851250 N  ,  108.4450333 E");

    // The window's font is larger than the frame's was when it built its table.
    const QFont before = QApplication::font();
    // The application font is shared by all tests in the process. The destructor restores it on
    // every way out, a failed ASSERT included.
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{before};
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.25);
    QApplication::setFont(larger);

    bool looked = false;
    f.Look = [&](QDialog&) {
        looked = true;
        const QFontMetrics fm(f.Info().Grid()->font());
        const int labels = f.Info().Grid()->columnWidth(0);
        // The room for values is what the viewport shows beside the label column, not the width of
        // the second column, which could reach beyond the visible edge.
        const int values = f.Info().Grid()->viewport()->width() - labels;
        for (int row = 0; row < f.Info().Grid()->rowCount(); ++row) {
            const QString label = f.Info().Grid()->item(row, 0)->text();
            const QString value = f.Info().Grid()->item(row, 1)->text();
            // Strictly less, so that a text as wide as its column counts as cut off.
            EXPECT_LT(fm.horizontalAdvance(label), labels) << label.toStdString();
            EXPECT_LT(fm.horizontalAdvance(value), values) << value.toStdString();
        }
        // The map buttons show pictures, and their panel leaves the "GPS" label in sight.
        EXPECT_TRUE(f.Info().GpsButtons()->isVisible());
        QToolButton* earth = Child<QToolButton>(f, "BntGE");
        QToolButton* map = Child<QToolButton>(f, "BntGM");
        const QSize icon = Child<QToolBar>(f, "Toolbar7")->iconSize();
        EXPECT_FALSE(earth->icon().isNull());
        EXPECT_FALSE(map->icon().isNull());
        for (QToolButton* b : {earth, map}) {  // whole, not squeezed into the row
            EXPECT_GE(b->width(), icon.width());
            EXPECT_GE(b->height(), icon.height());
        }
        // The panel and the grid are compared in their parent's coordinates, which requires that
        // both have the same parent.
        EXPECT_GE(f.Info().GpsButtons()->x(), f.Info().Grid()->x() + fm.horizontalAdvance("GPS"));
        QTableWidget* grid = f.Info().Grid();
        // rowViewportPosition counts from the top of the viewport. Adding the grid's top and its
        // frame width turns it into the coordinates of the button panel, so both edges can be
        // checked against the last row.
        const int rowTop = grid->geometry().top() + grid->frameWidth() + grid->rowViewportPosition(14);
        EXPECT_GE(f.Info().GpsButtons()->y(), rowTop);
        EXPECT_LE(f.Info().GpsButtons()->geometry().bottom(), rowTop + f.Info().Grid()->rowHeight(14));
    };
    f.Info().ShowImageProperties();
    // Without this the test would pass with no check made if the window never got exposed.
    EXPECT_TRUE(looked);
}

}  // namespace

}  // namespace info_panel_test
