// The shared utility unit: formatting, name keys, DPI scaling, version classes, work areas,
// paths and file operations.
#include "app/MainWindow.h"
#include "shell/FileHelpers.h"
#include "shell/SystemHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace shared_utils_test {

using plindertest::EnsureApp;

namespace {

// Opening with WriteOnly truncates, so the result is exactly one byte long even if the file
// existed; PathHelpers relies on that size. The destructor of f closes the file, so the byte is on
// disk when this returns.
void Touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

}  // namespace

TEST(UtilsText, Placeholders)
{
    // Substitution runs number by number over the whole text. With s1 = "%2%" and s2 = "x", "%1%
    // %2%" first becomes "%2% %2%" and then "x x". An empty argument blanks its placeholder only
    // if a later argument is non-empty; otherwise the placeholder stays as it is, as in "3 of
    // %2%".
    struct Case {
        QString templ, s1, s2, expected;
    };
    const Case cases[] = {
        {"%1% of %2%", "3", "", "3 of %2%"},
        {"%1% of %2%", "", "9", " of 9"},
        {"%1%/%1%", "a", "", "a/a"},
        {"%1% %2%", "%2%", "x", "x x"},  // a replacement is scanned only by later numbers
        {"%2% %1%", "%1%", "", "%2% %1%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPlaceholders(c.templ, c.s1, c.s2), c.expected) << c.templ.toStdString();
    EXPECT_EQ(FormatPlaceholdersW("%3%%4%", "", "", "c", "d"), QStringLiteral("cd"));
}

TEST(UtilsText, FileBodyCountersAndNulls)
{
    // Only the last dot starts the extension, a leading dot does not count as one, and dots in
    // folder names are ignored.
    EXPECT_EQ(ExtractFileBody("/x/photo.final.jpg"), QStringLiteral("photo.final"));
    EXPECT_EQ(ExtractFileBody(".hidden"), QStringLiteral(".hidden"));
    EXPECT_EQ(ExtractFileBody("readme"), QStringLiteral("readme"));
    EXPECT_EQ(ExtractFileBody("/a.b/file"), QStringLiteral("file"));
    EXPECT_EQ(ExtractFileBody(QString::fromUtf8("/x/日本.v2.png")), QString::fromUtf8("日本.v2"));
    // The width is a minimum: longer numbers keep all their digits.
    EXPECT_EQ(IntToStrZeroPad(7, 3), QStringLiteral("007"));
    EXPECT_EQ(IntToStrZeroPad(1234, 3), QStringLiteral("1234"));
    EXPECT_EQ(RepeatString("#", 3), QStringLiteral("###"));
    // A negative count gives an empty string.
    EXPECT_EQ(RepeatString("#", -1), QString());
    // A NUL between two parts turns into a space, while NULs at the end vanish.
    EXPECT_EQ(CleanNulString(QString("a") + QChar(0) + "b" + QChar(0) + QChar(0)), QStringLiteral("a b"));
    EXPECT_EQ(FloatToStrTrimmed(2.5, 15, 2), QStringLiteral("2.5"));
    // Rounding to two decimals comes before trimming: 2.999 becomes 3.00, and then the zeros and
    // the point go.
    EXPECT_EQ(FloatToStrTrimmed(2.999, 15, 2), QStringLiteral("3"));
    EXPECT_EQ(FloatToStrTrimmed(0.125, 15, 1), QStringLiteral("0.1"));
}

TEST(UtilsText, FileSizeText)
{
    struct Case {
        int64_t size;
        const char* text;
    };
    // Sizes show about three digits, cut below 100 units but rounded up from there: 10239 bytes
    // are 9.999 KB and read "9.99 KB", while 102401 bytes are just over 100 KB and read "101 KB".
    // MB is the largest unit used here, so 4294967296 bytes, a value beyond 32 bits, stay "4,096
    // MB".
    const Case cases[] = {
        {-5, "-5 Bytes"},         {0, "0 Bytes"},          {1023, "1023 Bytes"},     {1024, "1.00 KB"},
        {10239, "9.99 KB"},       {10240, "10.0 KB"},      {102399, "99.9 KB"},      {102400, "100 KB"},
        {102401, "101 KB"},       {1048575, "1,024 KB"},   {1048576, "1.00 MB"},     {10485759, "9.99 MB"},
        {10485760, "10.0 MB"},    {104857599, "99.9 MB"},  {104857600, "100 MB"},    {4294967296LL, "4,096 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFileSizeText(c.size, " "), QString::fromLatin1(c.text)) << c.size;
}

TEST(UtilsText, ShadowParams)
{
    struct Case {
        const char* text;
        const char* back;
    };
    // Each field falls back on its own, with 3,3,4,80 as the result for empty text. One of the
    // first three numbers counts only when a comma follows it, so "7" changes nothing and "5,6"
    // keeps just the 5. A fourth field that is present but unreadable gives 3, not the 80 used
    // when it is absent.
    const Case cases[] = {
        {"", "3,3,4,80"},   {"7", "3,3,4,80"},   {"5,6", "5,3,4,80"},
        {"5,x,7,9", "5,3,7,9"}, {"1,2,3,4", "1,2,3,4"}, {"1,2,3,y", "1,2,3,3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadowParamsToText(TextToShadowParams(c.text)), QLatin1String(c.back)) << c.text;
    // Four different values pin the order in the text, which is not the order of the field
    // numbers: Shadow2, Shadow3, Shadow1, Shadow4. Code that writes this text by hand must keep
    // that order.
    const TShadowParams p = TextToShadowParams("10,20,30,40");
    EXPECT_EQ(p.Shadow2, 10);
    EXPECT_EQ(p.Shadow3, 20);
    EXPECT_EQ(p.Shadow1, 30);
    EXPECT_EQ(p.Shadow4, 40);
}

TEST(UtilsText, GpsCoordinates)
{
    // The sign comes from the reference letter alone, which is trimmed and may be lower case: 10 +
    // 30/60 = 10.5, negated for S. A minus on the degrees is dropped, so -10 with N or with no
    // letter gives 10.
    EXPECT_DOUBLE_EQ(GpsDmsToDegrees(" s ", 10, 30, 0), -10.5);
    EXPECT_DOUBLE_EQ(GpsDmsToDegrees("W", 1, 0, 36), -1.01);
    EXPECT_DOUBLE_EQ(GpsDmsToDegrees("N", -10, 0, 0), 10.0);
    EXPECT_DOUBLE_EQ(GpsDmsToDegrees("", -10, 0, 0), 10.0);
    // Minutes are padded to two digits and seconds rounded to two decimals, 3.456 to 3.46; the
    // letter is put in upper case. In the carry case below, 59.999 rounds to 60.00, which makes
    // minute 60, which in turn makes degree 11.
    EXPECT_EQ(FormatGpsDms("n", 48, 8, 3.456), QString::fromUtf8("48° 08' 3.46\" N"));
    // Seconds that round up carry into the minutes instead of showing "60.00".
    EXPECT_EQ(FormatGpsDms("E", 10, 59, 59.999), QString::fromUtf8("11° 00' 0.00\" E"));
}

TEST(UtilsText, NameKeysAndDigest)
{
    // The exact digest is pinned because any change to the calculation would give existing names a
    // different key.
    EXPECT_EQ(WideNameToAnsiDigest("abc"), QStringLiteral("886-3038"));
    EXPECT_EQ(WideNameToAnsiDigest(""), QString());
    EXPECT_EQ(WideNameToAnsiKey("Photo.JPG", true), QStringLiteral("Photo.JPG"));
    EXPECT_EQ(WideNameToAnsiKey(QString::fromUtf8("Café.jpg"), false), QString::fromUtf8("Café.jpg"));
    const QString cjk = QString::fromUtf8("日本.jpg");
    // Names that fit the ANSI set come back unchanged, as the two above do. This one does not fit,
    // so its key is built differently: it contains '=' and its extension is put in upper case.
    const QString key = WideNameToAnsiKey(cjk, true);
    EXPECT_TRUE(key.contains(QLatin1Char('='))) << key.toStdString();
    EXPECT_TRUE(key.endsWith(QStringLiteral(".JPG")));
    // The four characters cut off are ".JPG", so both functions must build the same body for a
    // name.
    EXPECT_EQ(WideNameToAnsiKeyNoExt(cjk), key.left(key.size() - 4));
    EXPECT_TRUE(HasNonAnsiChars(cjk));
    // The euro sign counts as ANSI, as in Windows-1252; a plain Latin-1 check would wrongly report
    // it.
    EXPECT_FALSE(HasNonAnsiChars(QString::fromUtf8("€uro")));
    // Paths are keyed exactly: two names that differ only in case are two files here.
    EXPECT_NE(PathToAnsiKey("/p/A.jpg"), PathToAnsiKey("/p/a.jpg"));
    // A question mark becomes an underscore, and backslashes become forward slashes, so they still
    // separate folders.
    EXPECT_EQ(SanitizeArchivePath("a?b\\c/d"), QStringLiteral("a_b/c/d"));
}

TEST(UtilsUi, ScaleByDpi)
{
    struct Case {
        int dpi, value, scaled;
    };
    // Scaling is value * dpi / 96 with exact halves going to the even neighbour: at 144 dpi, 3
    // gives 4.5 and then 4, while 5 gives 7.5 and then 8. Below 96 dpi nothing shrinks, so 5 stays
    // 5 at 72.
    const Case cases[] = {
        {96, 5, 5},   {72, 5, 5},    {120, 2, 2},   {120, 6, 8},   {144, 1, 2},   {144, 3, 4},
        {144, 5, 8},  {144, -3, -4}, {192, 18, 36}, {144, 335, 502}, {120, 335, 419},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleByDpiAt(c.value, c.dpi), c.scaled) << c.dpi << " " << c.value;
    EXPECT_EQ(UnscaleByDpiAt(5, 144), 3);
    // The round trip is exact for factors above 1: scaling is off by at most half a pixel, and
    // dividing by 1.25 or more leaves an error of at most 0.4, which rounds back to v.
    for (int dpi : {120, 144, 168, 192, 240})
        for (int v = -50; v <= 50; ++v)
            ASSERT_EQ(UnscaleByDpiAt(ScaleByDpiAt(v, dpi), dpi), v) << dpi << " " << v;
}

TEST(UtilsUi, EditKeysNeedCtrlAlone)
{
    // Qt needs an application object before the first widget is created.
    EnsureApp();
    QLineEdit edit("hello");
    // An extra modifier makes the helper refuse the key and leave the selection alone, so the
    // caller can handle Ctrl+Shift+A itself.
    EXPECT_FALSE(EditCtrlKeys(&edit, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(edit.hasSelectedText());
    EXPECT_TRUE(EditCtrlKeys(&edit, Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("hello"));
    // Ctrl+D is the counterpart that clears the selection; it needs the selection made just above
    // to prove anything.
    EXPECT_TRUE(EditCtrlKeys(&edit, Qt::Key_D, Qt::ControlModifier));
    EXPECT_FALSE(edit.hasSelectedText());
    EXPECT_FALSE(EditCtrlKeys(nullptr, Qt::Key_A, Qt::ControlModifier));
}

TEST(UtilsSystem, VersionClassesAndProcessors)
{
    struct Case {
        int platform, major, minor;
        const char* sp;
        int cls;
    };
    // The suffix is compared with its spaces: 4.10 is class 2 with " A " but class 1 with "A".
    // Versions 5.1 and 5.2 share class 6, and a combination the table does not know gives -1.
    const Case cases[] = {
        {1, 4, 0, "", 0},    {1, 4, 10, " A ", 2}, {1, 4, 10, "A", 1}, {1, 4, 90, "", 3}, {1, 5, 0, "", -1},
        {2, 3, 51, "", 4},   {2, 5, 0, "", 5},     {2, 5, 1, "", 6},   {2, 5, 2, "", 6},  {2, 6, 2, "", 7},
        {2, 10, 0, "", -1},  {3, 6, 0, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsVersionClassOf(c.platform, c.major, c.minor, c.sp), c.cls)
            << c.platform << " " << c.major << "." << c.minor;
    // These read the running system rather than arguments. Class 7 goes together with the NT 6,
    // Windows 8 and Windows 10 checks all being true, although 10.0 passed to
    // WindowsVersionClassOf gives -1.
    EXPECT_EQ(GetWindowsVersionClass(), 7);
    EXPECT_TRUE(IsWinNT6x());
    EXPECT_TRUE(IsWin8OrLater());
    EXPECT_TRUE(IsWindows10());
    EXPECT_FALSE(IsWinVistaOr7());
    // The count is held between 1 and 5, so the test does not depend on how many cores the machine
    // has.
    EXPECT_GE(GetProcessorCount(), 1);
    EXPECT_LE(GetProcessorCount(), 5);
}

TEST(UtilsSystem, WorkAreaWithoutTheTaskbar)
{
    const TRect mon{0, 0, 1920, 1080};
    struct Case {
        const char* where;
        TRect tray, work;
    };
    // Rectangles are left, top, right, bottom. The taskbar is taken off only if it spans a whole
    // edge of this monitor: the bottom bar moves the lower edge from 1080 to 1040, but the
    // floating one runs only from 100 to 900 and leaves the monitor untouched.
    const Case cases[] = {
        {"bottom", {0, 1040, 1920, 1080}, {0, 0, 1920, 1040}},
        {"top", {0, 0, 1920, 40}, {0, 40, 1920, 1080}},
        {"left", {0, 0, 60, 1080}, {60, 0, 1920, 1080}},
        {"right", {1860, 0, 1920, 1080}, {0, 0, 1860, 1080}},
        {"floating", {100, 1040, 900, 1080}, mon},
        {"other monitor", {1920, 1040, 3840, 1080}, mon},
        {"none", {-1, -1, -1, -1}, mon},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtractTaskbarFromRect(mon, c.tray), c.work) << c.where;
    const TRect bottomBar{0, 1040, 1920, 1080};
    // The bar's centre (960, 1060) is inside the monitor, and the monitor's middle, 540, is above
    // the bar's top, 1040.
    EXPECT_TRUE(IsTaskbarInLowerHalf(mon, bottomBar));
    EXPECT_FALSE(IsTaskbarInLowerHalf({0, 1000, 1920, 1080}, bottomBar));  // middle below its top
    EXPECT_FALSE(IsTaskbarInLowerHalf(mon, {1920, 1040, 3840, 1080}));    // centre outside
}

TEST(UtilsFiles, PathHelpers)
{
    // Empty stays empty; adding a slash would turn "no path" into the root folder.
    EXPECT_EQ(IncludeTrailingBackslashW(""), QString());
    EXPECT_EQ(IncludeTrailingBackslashW("/a"), QStringLiteral("/a/"));
    EXPECT_EQ(IncludeTrailingBackslashW("/a/"), QStringLiteral("/a/"));
    // The root keeps its slash, since removing it would leave an empty path.
    EXPECT_EQ(ExcludeTrailingBackslashW("/"), QStringLiteral("/"));
    EXPECT_EQ(ExcludeTrailingBackslashW("/a/"), QStringLiteral("/a"));
    EXPECT_EQ(ExcludeTrailingBackslashW("/a\\"), QStringLiteral("/a"));
    QTemporaryDir dir;
    Touch(dir.filePath("f"));
    // The two existence checks exclude each other: a folder is not a file here, and a file is not
    // a folder.
    EXPECT_TRUE(WideFileExistsNoDir(dir.filePath("f")));
    EXPECT_FALSE(WideFileExistsNoDir(dir.path()));
    EXPECT_TRUE(WideDirExistsQuiet(dir.path()));
    EXPECT_FALSE(WideDirExistsQuiet(dir.filePath("f")));
    // The folder sub does not exist, so ".." has to be resolved from the text of the path and not
    // from the disk.
    EXPECT_EQ(ExpandPathFrom(dir.path(), "sub/../f"), dir.filePath("f"));
    EXPECT_TRUE(SameFolderPath(dir.path(), dir.path() + "/./"));
    EXPECT_EQ(GetFileSizeByName(dir.filePath("f")), 1);
    // A missing file gives -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(GetFileSizeByName(dir.filePath("none")), -1);
    EXPECT_EQ(GetFileSizeTimeKey(dir.filePath("none")), QPoint(-1, -1));
    EXPECT_TRUE(GetTempFolderA().endsWith(QLatin1Char('/')));
}

TEST(UtilsFiles, ProcessesTakeArgumentListsAndTimeOut)
{
    QTemporaryDir dir;
    // A shell would split this name at the spaces and run a second command after the semicolon.
    // Passed as one list element, it must reach touch unchanged and create a single file.
    const QString odd = dir.filePath("a b; touch injected \"q\"");
    EXPECT_EQ(RunProcessAndWait("/usr/bin/touch", {odd}, plindertest::kWaitLimitMs), 0);
    EXPECT_TRUE(QFile::exists(odd));
    EXPECT_FALSE(QFile::exists(dir.filePath("injected")));
    EXPECT_EQ(RunProcessAndWait("/bin/sh", {"-c", "exit 3"}, plindertest::kWaitLimitMs), 3);
    // A program that cannot be started and one that runs past its limit both return -1, so callers
    // cannot tell the two apart by the result.
    EXPECT_EQ(RunProcessAndWait("/nonexistent/tool", {}, 1000), -1);
    EXPECT_EQ(RunProcessAndWait("/bin/sleep", {"30"}, 200), -1);  // too slow: killed
}

// Points the configuration and data folders at a temporary folder for each test, so that deleting,
// trashing and cleaning up never reach the real user's files.
class UtilsFileOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        env_.Set("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
        env_.Set("XDG_DATA_HOME", root.filePath("share").toUtf8());
        QDir().mkpath(root.filePath("config"));
        QDir().mkpath(root.filePath("share"));
    }
    // Answers the next modal question with the given button.
    static void Answer(QMessageBox::StandardButton button, bool* asked)
    {
        // The timer fires once an event loop runs, which is inside the modal dialog itself. Answer
        // must therefore be called before the operation that asks, and the bool behind asked must
        // live until the timer has run.
        QTimer::singleShot(0, [=] {
            // QMessageBox is tested first because it is also a QDialog and would otherwise land in
            // the general branch. With no modal window open, nothing is clicked and *asked keeps
            // its value.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *asked = true;
                box->button(button)->click();
            } else if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                *asked = true;
                button == QMessageBox::Yes ? dlg->accept() : dlg->reject();
            }
        });
    }
    // Declared before env_, so it is destroyed after it and the folder still exists while env_ is
    // torn down.
    QTemporaryDir root;
    plindertest::TEnvScope env_;
};

TEST_F(UtilsFileOps, RemoveUserDataFilesTakesOnlyTheProgramsOwnFiles)
{
    EXPECT_EQ(GetAppDataPath(), root.filePath("config"));
    EXPECT_EQ(GetLocalAppDataPath(), root.filePath("share"));
    const QString a = root.filePath("config/Korvahlen/KVPL/");
    const QString b = root.filePath("share/Korvahlen/KVPL/");
    QDir().mkpath(a);
    QDir().mkpath(b);
    // Each folder gets two of the program's files and one of the user's; the listings below must
    // then show only the user's file.
    for (const QString& f : {a + "KVPLSettings.db", a + "TBSettings.db", b + "KVPLSettings2.db",
                             b + "KVViewerWallPaper.bmp", a + "my notes.txt", b + "photo.jpg"})
        Touch(f);
    RemoveUserDataFiles();
    EXPECT_EQ(QDir(a).entryList(QDir::Files), QStringList{"my notes.txt"});
    EXPECT_EQ(QDir(b).entryList(QDir::Files), QStringList{"photo.jpg"});
}

TEST_F(UtilsFileOps, DeleteModes)
{
    const QString folder = root.filePath("share/pics/");
    QDir().mkpath(folder);
    // A button is prepared even for modes that should not ask. There it is No, so a question shown
    // by mistake would also stop the deletion and fail the case.
    struct Case {
        int mode;
        QMessageBox::StandardButton answer;
        bool asked;
        bool result;
        bool gone;
    };
    const Case cases[] = {
        {0, QMessageBox::No, true, false, false},   // the recycle question answered No
        {7, QMessageBox::No, true, false, false},   // unknown modes count as 0
        {0, QMessageBox::Yes, true, true, true},    // to the trash
        {1, QMessageBox::No, false, true, true},    // trash without asking
        {2, QMessageBox::No, true, false, false},   // permanent deletion asks
        {2, QMessageBox::Yes, true, true, true},
        {3, QMessageBox::No, false, true, true},    // the user chose no question
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case keeps files left over from declined deletions out of the later
        // ones.
        const QString f = folder + QString::number(n++) + ".jpg";
        Touch(f);
        bool asked = false;
        Answer(c.answer, &asked);
        EXPECT_EQ(ShellDeleteFile(nullptr, f, c.mode), c.result) << c.mode;
        // A timer left pending could answer the next case's question with this case's button, or
        // write to asked after it has gone out of scope.
        QCoreApplication::processEvents();  // lets an unused answer timer run out
        EXPECT_EQ(asked, c.asked) << c.mode;
        EXPECT_EQ(!QFile::exists(f), c.gone) << c.mode;
    }
    // A file that is already gone counts as deleted.
    bool asked = false;
    Answer(QMessageBox::No, &asked);
    EXPECT_TRUE(ShellDeleteFile(nullptr, folder + "never.jpg", 3));
    QCoreApplication::processEvents();
}

TEST_F(UtilsFileOps, CopyAndMoveNeverHalfWriteTheTarget)
{
    const QString src = root.filePath("src.jpg");
    const QString dst = root.filePath("dst");
    QDir().mkpath(dst);
    Touch(src);
    // The target is a folder, and the copy keeps the source's file name inside it.
    EXPECT_TRUE(ShellCopyMoveFile(nullptr, false, src, dst));
    EXPECT_TRUE(QFile::exists(dst + "/src.jpg"));
    bool asked = false;
    Answer(QMessageBox::No, &asked);
    EXPECT_FALSE(ShellCopyMoveFile(nullptr, true, src, dst));  // exists: the user declines
    EXPECT_TRUE(asked);
    // Declining must leave the source in place, since a move removes it only after the target has
    // been written.
    EXPECT_TRUE(QFile::exists(src));
    Answer(QMessageBox::Yes, &asked);
    EXPECT_TRUE(ShellCopyMoveFile(nullptr, true, src, dst));
    EXPECT_FALSE(QFile::exists(src));
    // Hidden files are listed too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden), QStringList{"src.jpg"});
}

// A copy across to another folder goes through a temporary file of its own: a file of the
// user's that happens to carry a temporary-looking name beside the target stays untouched.
TEST_F(UtilsFileOps, CopyLeavesTheUsersOtherFilesAlone)
{
    const QString src = root.filePath("photo.jpg");
    const QString dst = root.filePath("out");
    QDir().mkpath(dst);
    QByteArray content(3 << 20, Qt::Uninitialized);  // more than one chunk
    // i * 7 alone repeats every 256 bytes, so the i / 4096 term is added to make neighbouring
    // blocks differ: byte 0 is 0 and byte 4096 is 1. A block that is repeated or shifted by one
    // place then shows.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Group may read but others may not, a mix that the copy has to take over from the source.
    QFile::setPermissions(src, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    for (const char* name : {"photo.jpg.part", "photo.jpg.tmp"}) {
        QFile f(dst + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    EXPECT_TRUE(ShellCopyMoveFile(nullptr, false, src, dst));
    QFile copy(dst + "/photo.jpg");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure does not print 3 MiB of bytes.
    EXPECT_TRUE(copy.readAll() == content);
    // The mask keeps the user, group and other bits and drops Qt's separate owner bits above them.
    EXPECT_EQ(copy.permissions() & 0x0FFF, QFile::permissions(src) & 0x0FFF);
    for (const char* name : {"photo.jpg.part", "photo.jpg.tmp"}) {
        QFile f(dst + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("the user's own file")) << name;
    }
    EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"photo.jpg", "photo.jpg.part", "photo.jpg.tmp"}));
}

TEST(TMFormHelpers, ClientSizeCentringAndWaitCursor)
{
    EnsureApp();
    TMForm form;
    QWidget dialog;
    // The size is passed already scaled, 300 * 1.5 = 450 and 200 * 1.5 = 300, and must not be
    // scaled a second time.
    form.SetFormClientSize(&dialog, ScaleByDpiAt(300, 144), ScaleByDpiAt(200, 144));
    EXPECT_EQ(dialog.size(), QSize(450, 300));
    form.CenterFormOnMainMonitor(&dialog);
    const QRect mon = form.screen()->geometry();
    // One pixel of difference is allowed because halving an odd size rounds.
    EXPECT_LE(std::abs(dialog.frameGeometry().center().x() - mon.center().x()), 1);
    EXPECT_LE(std::abs(dialog.frameGeometry().center().y() - mon.center().y()), 1);

    form.ShowWaitCursor();
    // An assertion, since the next line dereferences the pointer, which is null when no override
    // cursor is set.
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    form.ShowDefaultCursor();
    // Qt stacks override cursors, so a null pointer here shows that the wait cursor was taken off
    // and not covered by another one.
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

}  // namespace shared_utils_test
