// Every kind of picture the program reads opens on each road a user takes to a file: named on the
// command line, stepped to in its folder or in an archive, chosen in the open dialog and dropped on
// the window; each shows the pixels ImageMagick decodes from the same file. The files are written by
// ImageMagick and netpbm.
#include "viewer/frame_support.h"
#include "app/MainWindow.h"
#include "dialogs/PictureOpenDialog.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/commands/ViewerButtons.h"
#include "viewer/files/FileDrop.h"

#include "support/files.h"
#include "support/pixels.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <map>

namespace picture_formats_roads_test {

using plindertest::EnsureApp;
using namespace frametest;

namespace {

struct TKind {
    const char* Name;
    // Writes $OUT from $SRC, a 24 x 16 colour picture in a PPM file.
    const char* Make;
    // Largest difference of a channel from ImageMagick's decode: JPEG and JPEG 2000 decoders may
    // round their own ways.
    int Tolerance;
    // Shown from an archive too. Members are told by their content or their name's format, and
    // neither knows PSD, which files reach through their extension alone.
    bool Member = true;
};

const TKind kKinds[] = {
    {"a.bmp", "convert $SRC BMP3:$OUT", 0},
    {"a.jpg", "convert $SRC -quality 90 $OUT", 2},
    {"a.png", "convert $SRC $OUT", 0},
    {"a.gif", "convert $SRC $OUT", 0},
    {"a.tif", "convert $SRC -compress lzw $OUT", 0},
    {"a.jp2", "convert $SRC $OUT", 2},
    {"a.j2k", "convert $SRC $OUT", 2},
    // Named: by default the header names the source's path, and at 40 bytes ImageMagick takes the
    // file for a DIB.
    {"a.tga", "ppmtotga -name=picture $SRC >$OUT 2>/dev/null", 0},
    {"a.pcx", "ppmtopcx $SRC >$OUT 2>/dev/null", 0},
    {"a.dcx", "convert $SRC $OUT", 0},
    {"p1.pbm", "ppmtopgm $SRC | pgmtopbm -threshold | pnmtoplainpnm >$OUT", 0},
    {"p2.pgm", "ppmtopgm $SRC | pnmtoplainpnm >$OUT", 0},
    {"p3.ppm", "pnmtoplainpnm $SRC >$OUT", 0},
    {"p4.pbm", "ppmtopgm $SRC | pgmtopbm -threshold >$OUT", 0},
    {"p5.pgm", "ppmtopgm $SRC >$OUT", 0},
    {"p6.ppm", "cp $SRC $OUT", 0},
    {"w16.pgm", "ppmtopgm $SRC | pnmdepth 65535 >$OUT", 0},
    {"w16.ppm", "pnmdepth 65535 $SRC >$OUT", 0},
    {"a.wbmp", "ppmtopgm $SRC | pgmtopbm -threshold | pbmtowbmp >$OUT", 0},
    {"a.ico", "convert $SRC $OUT", 0},
    {"a.cur", "convert $SRC $OUT", 0},
    {"a.psd", "convert $SRC $OUT", 0, false},
};

bool HaveTools()
{
    for (const char* tool :
         {"convert", "ppmtopcx", "ppmtotga", "ppmtopgm", "pgmtopbm", "pnmtoplainpnm", "pnmdepth", "pbmtowbmp", "zip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// The pictures of every kind in pics, and ImageMagick's decode of each.
class PictureFiles {
public:
    PictureFiles()
    {
        pics_ = dir_.path() + "/pics";
        QDir().mkpath(pics_);
        QDir().mkpath(dir_.path() + "/other");
        EXPECT_TRUE(SaveSolid(Elsewhere(), 8, 8, Qt::green, "PNG"));
        const std::string src = plindertest::Quote((dir_.path() + "/src.ppm").toStdString());
        // Smooth colours with every channel in play, and a black-to-white ramp for the bilevel kinds.
        int status = 0;
        plindertest::Run("convert -size 24x16 gradient:'#f03010'-'#20c0e0' \\( -size 16x24 gradient:black-white "
                         "-rotate 90 \\) -compose screen -composite -depth 8 " + src + " 2>&1",
                         &status);
        EXPECT_EQ(status, 0);
        for (const TKind& k : kKinds) {
            const std::string out = plindertest::Quote(Path(k).toStdString());
            std::string make = k.Make;
            for (const auto& [from, to] : {std::pair{"$SRC", src}, std::pair{"$OUT", out}})
                for (size_t at; (at = make.find(from)) != std::string::npos;)
                    make.replace(at, std::strlen(from), to);
            plindertest::Run("/bin/sh -c " + plindertest::Quote(make) + " 2>&1", &status);
            EXPECT_EQ(status, 0) << make;
            // ImageMagick records a TGA's bottom-up origin as an orientation rather than turning it.
            expected_[k.Name] = plindertest::ParsePam(plindertest::Run(
                "convert " + plindertest::Quote((Path(k) + "[0]").toStdString()) + " -auto-orient -depth 8 pam:- 2>/dev/null"));
            EXPECT_GT(expected_[k.Name].w, 0) << k.Name;
        }
        plindertest::Run("cd " + plindertest::Quote(pics_.toStdString()) + " && zip -q " +
                             plindertest::Quote(Archive().toStdString()) + " * 2>&1",
                         &status);
        EXPECT_EQ(status, 0);
    }
    QString Folder() const { return pics_; }
    // A ZIP of all the pictures.
    QString Archive() const { return dir_.path() + "/all.zip"; }
    // A picture in another folder, shown between two roads to the same file.
    QString Elsewhere() const { return dir_.path() + "/other/x.png"; }
    QString Path(const TKind& k) const { return pics_ + "/" + k.Name; }
    const plindertest::TRGBAImage& Expected(const TKind& k) { return expected_[k.Name]; }

private:
    QTemporaryDir dir_;
    QString pics_;
    std::map<std::string, plindertest::TRGBAImage> expected_;
};

// Whether the frame shows the picture expected, within tolerance.
::testing::AssertionResult ShowsPixels(TFImageViewer& v, const plindertest::TRGBAImage& expected, int tolerance)
{
    if (v.Shown().LoadFailed)
        return ::testing::AssertionFailure() << "the file could not be read";
    TIEBitmap shown;
    shown.Assign(v.VaruzIr->GetIEBitmap());
    shown.SetPixelFormat(ie24BGR);
    if (shown.Width() != expected.w || shown.Height() != expected.h)
        return ::testing::AssertionFailure() << "size " << shown.Width() << " x " << shown.Height();
    int worst = 0;
    for (int y = 0; y < expected.h; ++y)
        for (int x = 0; x < expected.w; ++x) {
            const TRGB* p = shown.PixelRGBAddress(x, y);
            const uint8_t* e = expected.At(x, y);
            worst = std::max({worst, std::abs(p->r - e[0]), std::abs(p->g - e[1]), std::abs(p->b - e[2])});
        }
    if (worst > tolerance)
        return ::testing::AssertionFailure() << "a channel differs by " << worst;
    return ::testing::AssertionSuccess();
}

// Whether the frame shows the file at path, in folder mode, with its picture.
::testing::AssertionResult ShowsFile(TFImageViewer& v, const QString& path, const plindertest::TRGBAImage& expected,
                                     int tolerance)
{
    if (v.Shown().ShownFile != path || v.ArchiveMode())
        return ::testing::AssertionFailure() << "shows '" << v.Shown().ShownFile.toStdString() << "'";
    return ShowsPixels(v, expected, tolerance);
}

// Steps from the entry shown through every entry of the frame's list: for each kind's name, whether
// it came up with its picture.
std::map<std::string, bool> Walk(TFImageViewer& v, PictureFiles& files)
{
    std::map<std::string, bool> seen;
    for (qsizetype i = 0; i < v.Files().size(); ++i) {
        if (i > 0) {
            v.GoNextImage(false);
            EXPECT_TRUE(WaitShown(v));
        }
        const std::string name = QFileInfo(v.Shown().CurrentFile).fileName().toStdString();
        for (const TKind& k : kKinds)
            if (name == k.Name)
                seen[name] = ShowsPixels(v, files.Expected(k), k.Tolerance);
    }
    return seen;
}

// A frame whose open dialog chooses Choice.
class DialogFrame : public ScriptedFrame {
public:
    QString Choice;

protected:
    bool ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog) override
    {
        dialog.SetFileName(Choice);
        return true;
    }
};

void Drop(QWidget& target, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &drop);
}

}  // namespace

TEST(PictureFormatsRoads, EveryKindOpensOnEveryRoadWithItsPixels)
{
    EnsureApp();
    if (!HaveTools())
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    PictureFiles files;
    QTemporaryDir home;
    plindertest::TEnvScope env;
    env.Set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    env.Set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    {
        // A start on a file opens in the window rather than full screen.
        TProgramSettings settings;
        settings.LaunchMode = 1;
        QDir().mkpath(home.path() + "/config/Korvahlen/KVPL");
        ASSERT_TRUE(WriteSettingsFile(home.path() + "/config/Korvahlen/KVPL/KVPLSettings.db", settings));
    }

    for (const TKind& k : kKinds) {
        SCOPED_TRACE(k.Name);
        const QString path = files.Path(k);
        TMForm form(path);
        form.FormCreate();
        form.ShowAtStart();
        form.LoadingTimerTimerTimer();
        ASSERT_NE(form.Viewer, nullptr);
        EXPECT_TRUE(WaitShown(*form.Viewer));
        EXPECT_EQ(form.ExitStatus, 0) << "refused as a start target";
        EXPECT_TRUE(ShowsFile(*form.Viewer, path, files.Expected(k), k.Tolerance)) << "command line";
        form.close();
    }

    DialogFrame f;
    f.resize(400, 300);
    f.show();
    // The folder's walk, from its first picture one step after another; the same in an archive of
    // the pictures.
    ASSERT_TRUE(f.OpenFolder(files.Folder() + "/"));
    ASSERT_TRUE(WaitShown(f));
    const std::map<std::string, bool> walked = Walk(f, files);
    ASSERT_TRUE(OpenArchiveShown(f, files.Archive()));
    const std::map<std::string, bool> unpacked = Walk(f, files);
    for (const TKind& k : kKinds) {
        SCOPED_TRACE(k.Name);
        EXPECT_TRUE(walked.contains(k.Name) && walked.at(k.Name)) << "folder walk";
        if (k.Member) {
            EXPECT_TRUE(unpacked.contains(k.Name) && unpacked.at(k.Name)) << "archive member";
        }

        f.Choice = files.Path(k);
        f.Buttons().OpenFileDialog();
        EXPECT_TRUE(WaitShown(f));
        EXPECT_TRUE(ShowsFile(f, files.Path(k), files.Expected(k), k.Tolerance)) << "open dialog";

        f.OpenImageFile(files.Elsewhere());
        EXPECT_TRUE(WaitShown(f));
        Drop(f, files.Path(k));
        f.FileDrop()->DropFileTimerTimer();
        EXPECT_TRUE(WaitShown(f));
        EXPECT_TRUE(ShowsFile(f, files.Path(k), files.Expected(k), k.Tolerance)) << "drop";
    }
}

// The real program named each file on its command line, on an X display: it shows the file (the
// full-screen window bears its name) rather than refusing it, and Escape ends it cleanly.
TEST(PictureFormatsRoads, TheProgramOpensEveryKindNamedOnItsCommandLine)
{
    EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    if (!HaveTools())
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    {
        // Past the tip that the first full screen brings.
        TProgramSettings settings;
        settings.FirstTimeInFullScreen = false;
        ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    }
    PictureFiles files;
    QStringList names;
    for (const TKind& k : kKinds) {
        ASSERT_TRUE(QFile::copy(files.Path(k), session.Pics + "/" + k.Name));
        names << k.Name;
    }
    ASSERT_NO_FATAL_FAILURE(session.Run(R"sh(
for f in $KINDS; do
  name="^$(printf '%s' "$f" | sed 's/\./\\./g') - Korvahlen"
  : >"$OUT/program.log"
  start "$PICS/$f"
  shown_or_refused() { xdotool search --onlyvisible --name "$name" >/dev/null || grep -q '^plinder: ' "$OUT/program.log"; }
  until_holds shown_or_refused || exit 3
  ! grep '^plinder: ' "$OUT/program.log" >&2 || exit 4
  w=$(window "$name") || exit 5
  xdotool windowfocus --sync "$w"
  xdotool key Escape
  ends_cleanly || { echo "$f: the program did not end cleanly" >&2; exit 6; }
done
exit 0
)sh",
                                        {{"KINDS", names.join(' ')}}));
}

}  // namespace picture_formats_roads_test
