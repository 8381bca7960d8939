// Save As: proposed names, the JPEG writer that keeps the metadata and resets the orientation
// of an upright-turned picture, the rewrite of one page of a multi-page TIFF over itself, the
// kept file date, and a failing write that leaves the original file whole. Files written are
// read back by ImageMagick and exiftool.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <sys/resource.h>

#include "shell/FileHelpers.h"
#include "viewer/editing/ViewerTransforms.h"
#include "frame_support.h"
#include "viewer/files/FolderRefresh.h"
#include "viewer/editing/SaveAsWriter.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "dialogs/PictureDialogFilters.h"
#include "dialogs/PictureSaveDialog.h"
#include "codecs/JpegPlugin.h"
#include "io/IEPlugins.h"
#include "support/dng_writer.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "dialogs/SaveOptionsDialog.h"
#include "app/MainWindow.h"
#include "app/PlatformServicesSetup.h"
#include "viewer/display/TiffPages.h"

namespace edit_save_test {

using namespace frametest;
using plindertest::ReadAll;

namespace {

const QString kCorpus = qEnvironmentVariable("PLINDER_CORPUS", QStringLiteral(PLINDER_CORPUS_DIR));

QString Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(plindertest::kWaitLimitMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// How the frame set its save dialog up.
struct TDialogSeen {
    QString FileName, Title, Filter;
    bool TimestampShown = false;
    TOpenOptions Options = 0;
};

// A frame whose save dialog and message boxes answer from the test.
class SaveFrame : public TFImageViewer {
public:
    SaveFrame() : TFImageViewer(nullptr) {}
    std::function<bool(TSaveVaruzIrDialog&)> Dialog;
    TDialogSeen Seen;
    QStringList Questions;
    int32_t Answer = mrYes;

protected:
    bool RunSaveDialog(TSaveVaruzIrDialog& d) override
    {
        Seen = {d.FileName(), d.Title, d.Filter, !d.KeepFileDateCheck->isHidden(), d.Options};
        return Dialog && Dialog(d);
    }
    int32_t AskUser(const QString& text, int32_t, uint16_t) override
    {
        Questions << text;
        return Answer;
    }
};

class SaveAs : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        f_.resize(640, 480);
        f_.show();
    }
    void SaveTo(const QString& target, bool updateTimestamp = true)
    {
        f_.Dialog = [=](TSaveVaruzIrDialog& d) {
            d.SetFileName(target);
            d.KeepFileDateCheck->setChecked(updateTimestamp);
            return true;
        };
    }
    QStringList Leftovers() const
    {
        return QDir(d_).entryList(QStringList{"*.tmp", ".*.tmp"}, QDir::Files | QDir::Hidden);
    }
    struct App {
        App() { EnsureApp(); }
    } app_;  // before the frame: widgets need the application
    QTemporaryDir dir_;
    QString d_;
    SaveFrame f_;
};

}  // namespace

TEST_F(SaveAs, ProposesANameByTheShownFileAndOffersTheWritableFormats)
{
    ASSERT_TRUE(SaveSolid(d_ + "pic.bmp", 40, 30, Qt::red, "BMP"));
    ASSERT_TRUE(f_.OpenImageFile(d_ + "pic.bmp"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.SaveAs().ProposedSaveName(d_, ioBMP), d_ + "pic.bmp");
    EXPECT_EQ(f_.SaveAs().ProposedSaveName(d_, ioCUR), d_ + "pic.png");
    EXPECT_EQ(f_.SaveAs().ProposedSaveName(d_, 20), d_ + "pic.jpg");
    f_.Dialog = nullptr;  // cancelled
    EXPECT_FALSE(SaveAndWait(f_).Written);
    EXPECT_EQ(f_.Seen.FileName, d_ + "pic.bmp");
    EXPECT_EQ(f_.Seen.Title, "Save As");
    EXPECT_TRUE(f_.Seen.TimestampShown);
    EXPECT_EQ(FilterCount(f_.Seen.Filter), 10);
    EXPECT_EQ(FilterDescription(f_.Seen.Filter, FilterIndexOfName(f_.Seen.Filter, f_.Seen.FileName)),
              "BMP Format (*.bmp)");
    EXPECT_EQ(f_.VaruzIr->GetIO()->Params().FILETYPE, ioBMP);
    EXPECT_EQ(TViewerSaveAs::DialogFilter(false),
              "BMP Format (*.bmp)|*.bmp|GIF Format (*.gif)|*.gif|JPEG Format (*.jpg;*.jpeg)|*.jpg;*.jpeg");

    // A picture without a file: the local time and the format of the setting.
    f_.Walk().SetCurrentFile(QString());
    f_.Settings->NewImageSaveFormat = ".png";
    const QString name = QFileInfo(f_.SaveAs().ProposedSaveName(d_, ioBMP)).fileName();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.png$").match(name).hasMatch()) << name.toStdString();
    f_.Settings->NewImageSaveFormat = ".xyz";
    EXPECT_TRUE(f_.SaveAs().ProposedSaveName(d_, ioBMP).endsWith(".jpg"));
    EXPECT_EQ(f_.Settings->NewImageSaveFormat, ".jpg");

}

TEST_F(SaveAs, JpegKeepsTheMetadataAndAnUprightPictureLosesItsTurn)
{
    if (!QFileInfo(kCorpus + "/exif-samples").isDir())
        GTEST_SKIP() << "needs the public test pictures";
    const QString src = d_ + "l6.jpg";
    ASSERT_TRUE(QFile::copy(kCorpus + "/exif-samples/jpg/orientation/landscape_6.jpg", src));
    QFile(src).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f_.Settings->AutoOrientation = true;
    ASSERT_TRUE(f_.OpenImageFile(src));
    EXPECT_TRUE(frametest::WaitShown(f_));
    const QString before = Tool("exiftool", {"-s3", "-Make", "-DateTimeOriginal", src});
    const QString jpg = d_ + "out.jpg", tif = d_ + "out.tif";
    SaveTo(jpg);
    ASSERT_TRUE(SaveAndWait(f_).Written);
    // Shown upright at 600 x 450: written so, orientation 1, the camera's fields kept.
    EXPECT_EQ(Tool("identify", {"-format", "%w %h", jpg}), "600 450");
    EXPECT_EQ(Tool("exiftool", {"-s3", "-n", "-Orientation", "-ExifImageWidth", "-ExifImageHeight", jpg}),
              "1\n600\n450");
    EXPECT_EQ(Tool("exiftool", {"-s3", "-Make", "-DateTimeOriginal", jpg}), before);
    // The source's quality estimate was offered, so the copy is about as large.
    EXPECT_NEAR(Tool("identify", {"-format", "%Q", jpg}).toInt(), Tool("identify", {"-format", "%Q", src}).toInt(), 3);

    SaveTo(tif);
    ASSERT_TRUE(SaveAndWait(f_).Written);
    EXPECT_EQ(Tool("identify", {"-format", "%w %h", tif}), "600 450");
    const QString o = Tool("exiftool", {"-s3", "-n", "-Orientation", tif});
    EXPECT_TRUE(o.isEmpty() || o == "1") << o.toStdString();
    // The shown picture's own record is as it was.
    EXPECT_EQ(f_.VaruzIr->GetIO()->Params().EXIF_ORIENTATION, 6);
    EXPECT_EQ(f_.VaruzIr->GetIO()->Params().FILETYPE, ioJPEG);
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(SaveAs, SavingEditsEmptiesTheUndoListsAndCanKeepTheDate)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.png", 60, 40, Qt::green, "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    const TDateTime old = GetFileDateLocal(d_ + "a.png") - 3;
    SetFileDateLocal(d_ + "a.png", old);
    ASSERT_TRUE(frametest::TurnAndWait(f_, "L"));
    ASSERT_TRUE(f_.Edits().HasUnsavedEdits());
    SaveTo(d_ + "b.bmp", false);
    ASSERT_TRUE(SaveAndWait(f_).Written);
    EXPECT_EQ(Tool("identify", {"-format", "%w %h %e", d_ + "b.bmp"}), "40 60 bmp");
    EXPECT_NEAR((GetFileDateLocal(d_ + "b.bmp") - old) * 86400, 0, 1);
    EXPECT_FALSE(f_.Settings->UpdateTimestamp);
    EXPECT_FALSE(f_.Edits().HasUnsavedEdits());
    EXPECT_TRUE(f_.Shown().SavedEdits);
    EXPECT_TRUE(f_.FolderRefresh().RefreshPending());
    EXPECT_FALSE(f_.SaveAs().InProgress());
    EXPECT_TRUE(f_.SaveAs().LastFolder().isEmpty());
}

TEST_F(SaveAs, AFailingWriteLeavesTheOriginalWholeAndTheEditsKept)
{
    // A noisy picture far larger than the file-size limit set for the write.
    QImage img(800, 800, QImage::Format_RGB32);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            img.setPixel(x, y, qRgb((x * 7919 + y * 104729) & 255, (x * y) & 255, (x ^ y) & 255));
    ASSERT_TRUE(img.save(d_ + "big.png"));
    const QByteArray original = ReadAll(d_ + "big.png");
    ASSERT_TRUE(f_.OpenImageFile(d_ + "big.png"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    ASSERT_TRUE(frametest::TurnAndWait(f_, "H"));
    SaveTo(d_ + "big.png");

    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool saved = SaveAndWait(f_).Written;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadAll(d_ + "big.png"), original);
    EXPECT_EQ(QDir(d_).entryList(QDir::Files | QDir::Hidden), QStringList{"big.png"});
    // The reason is the system's, not a guess.
    ASSERT_FALSE(f_.Questions.isEmpty());
    EXPECT_EQ(f_.Questions.last(), "Failed to save the file. File too large.\n\n" + d_ + "big.png");
    // Nothing counts as saved (the folder's watcher may have seen the temporary file come and go).
    EXPECT_TRUE(f_.Edits().HasUnsavedEdits());
    EXPECT_FALSE(f_.Shown().SavedEdits);
}

namespace {

// Where the namespace run below put its two small file systems: one of 16 KB, one read-only.
constexpr const char* kFullDisk = "PLINDER_FULL_DISK";
constexpr const char* kReadOnlyDisk = "PLINDER_READ_ONLY_DISK";

}  // namespace

TEST_F(SaveAs, AFailedSaveNamesTheFileAndTheReasonTheSystemGave)
{
    struct Case {
        const char* Name;
        QString Source;  // opened, then saved to Target
        QString Target;
        QString Told;
    };
    // Noise: far larger than the full disk, also compressed.
    QImage noise(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) & 255, (x * y) & 255, (x ^ y) & 255));
    ASSERT_TRUE(noise.save(d_ + "a.png"));
    std::vector<Case> cases = {
        {"no such folder", d_ + "a.png", d_ + "gone/b.png",
         "Failed to save the file. No such file or directory.\n\n" + d_ + "gone/b.png"},
    };
    const QString full = qEnvironmentVariable(kFullDisk), readOnly = qEnvironmentVariable(kReadOnlyDisk);
    if (!full.isEmpty()) {
        cases.push_back({"full disk", d_ + "a.png", full + "/b.png",
                         "Failed to save the file. No space left on device.\n\n" + full + "/b.png"});
        cases.push_back({"read-only file system", d_ + "a.png", readOnly + "/b.png",
                         "Failed to save the file. Read-only file system.\n\n" + readOnly + "/b.png"});
        const QString photo = kCorpus + "/exif-samples/jpg/orientation/landscape_1.jpg";
        if (QFileInfo::exists(photo))  // its metadata go along through a writer of their own
            cases.push_back({"full disk, a photo", photo, full + "/b.jpg",
                             "Failed to save the file: " + full + "/b.jpg\nNo space left on device."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(f_.OpenImageFile(c.Source));
        EXPECT_TRUE(frametest::WaitShown(f_));
        f_.Questions.clear();
        SaveTo(c.Target);
        EXPECT_FALSE(SaveAndWait(f_).Written);
        EXPECT_EQ(f_.Questions, QStringList{c.Told});
        EXPECT_FALSE(QFileInfo::exists(c.Target));
    }
    if (!full.isEmpty())
        return;
    // Again on a full disk and a read-only one: small file systems of a mount namespace.
    const QString self = QFileInfo("/proc/self/exe").symLinkTarget();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFullDisk, d_ + "full");
    env.insert(kReadOnlyDisk, d_ + "ro");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(QDir().mkpath(d_ + "full") && QDir().mkpath(d_ + "ro"));
    child.start("unshare", {"-rm", "sh", "-c",
                            "mount -t tmpfs -o size=16k plinder \"$1\" && mount -t tmpfs -o ro plinder \"$2\" || exit 77;"
                            " exec \"$3\" --gtest_filter=SaveAs.AFailedSaveNamesTheFileAndTheReasonTheSystemGave",
                            "sh", d_ + "full", d_ + "ro", self});
    if (!child.waitForStarted(plindertest::kWaitLimitMs))
        GTEST_SKIP() << "unshare is not installed";
    ASSERT_TRUE(child.waitForFinished(plindertest::kWaitLimitMs));
    const QString log = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() == 77 || (child.exitCode() == 1 && !log.contains("[==========]")))
        GTEST_SKIP() << "no mount namespace can be made here: " << log.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

TEST_F(SaveAs, OnePageOfAMultiPageTiffIsWrittenBackIntoTheWholeFile)
{
    const QString tif = d_ + "pages.tif";
    ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "xc:red", "xc:lime", "xc:blue", "-compress", "lzw", tif}),
              0);
    ASSERT_TRUE(f_.OpenImageFile(tif));
    EXPECT_TRUE(frametest::WaitShown(f_));
    ASSERT_TRUE(f_.Pages().NextPage());
    ASSERT_EQ(f_.VaruzIr->GetIO()->Params().TIFF_IMAGEINDEX, 1);
    ASSERT_TRUE(frametest::TurnAndWait(f_, "R"));
    SaveTo(tif);
    ASSERT_TRUE(SaveAndWait(f_).Written);
    EXPECT_EQ(Tool("identify", {"-format", "%w %h %[pixel:p{1,1}]\n", tif}),
              "64 48 srgb(255,0,0)\n48 64 srgb(0,255,0)\n64 48 srgb(0,0,255)");
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_EQ(f_.Shown().CurrentFileSize, QFileInfo(tif).size());
}

TEST_F(SaveAs, WhatAKilledSaveLeftGoesWhenTheFolderIsListed)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.png", 20, 20, Qt::red, "PNG"));
    // Two minutes old: the temporary file of a save that was killed, and a hidden file of the
    // user's that looks much like one.
    const QString ours = ".plinder-0123456789abcdef.tmp", theirs = ".a.png.0123456789abcdef.tmp";
    for (const QString& name : {ours, theirs}) {
        QFile f(d_ + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(f_.OpenFolder(d_));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(QDir(d_).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{theirs, "a.png"}));
}

// A camera file shown from the JPEG preview it holds (the RAW setting's default) saves that
// shown picture, and the save dialog says so, with both sizes; after A (the full picture) the
// full picture is saved and the dialog has nothing to say. The RAW picture's size is dcraw's.
TEST_F(SaveAs, ACameraFileShownFromItsPreviewSaysSoInTheDialog)
{
    const auto plugin = std::filesystem::path(PLINDER_BIN_DIR) / "kvplugin01.so";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << "the RAW plug-in is not built";
    if (!QFileInfo(QStringLiteral("/usr/bin/dcraw")).isExecutable())
        GTEST_SKIP() << "dcraw is missing";
    QByteArray preview;
    {
        QImage small(120, 80, QImage::Format_RGB32);
        small.fill(Qt::green);
        QBuffer buffer(&preview);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "JPEG"));
    }
    const QString dng = d_ + "cam.dng";
    const std::vector<uint8_t> bytes = plindertest::MakeDng(240, 160, 1, std::vector<uint8_t>(preview.begin(), preview.end()));
    WriteBytes(dng, QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    const QString dcraw = Tool("/usr/bin/dcraw", {"-i", "-v", dng});
    const QRegularExpressionMatch size = QRegularExpression("Output size: *(\\d+) x (\\d+)").match(dcraw);
    ASSERT_TRUE(size.hasMatch()) << dcraw.toStdString();
    const QString full = size.captured(1) + " x " + size.captured(2);

    const std::string savedFolder = IEJpegPluginFolder;
    IEJpegPluginFolder = PLINDER_BIN_DIR;
    IEUnloadPlugins();
    // The plug-in takes the built-in RAW record's place: the I/O unit starts again afterwards,
    // once no worker of the frame reads through it any more.
    struct Restore {
        TFImageViewer& frame;
        std::string folder;
        ~Restore()
        {
            frame.StopWorkers();
            IEUnloadPlugins();
            IEJpegPluginFolder = folder;
            IEFinalizeIOUnit();
            IEInitializeIOUnit();
        }
    } restore{f_, savedFolder};
    f_.Settings->RawShowRawTips = false;
    f_.Settings->CanonRawViewSize = 0;
    ASSERT_TRUE(f_.OpenImageFile(dng));
    ASSERT_TRUE(frametest::WaitShown(f_));

    QString note;
    auto saveAs = [&](const QString& target) {
        note = QStringLiteral("not asked");
        f_.Dialog = [&, target](TSaveVaruzIrDialog& d) {
            note = d.NoteLabel->text();
            d.SetFileName(target);
            return true;
        };
        return SaveAndWait(f_).Written;
    };
    ASSERT_TRUE(saveAs(d_ + "preview.png"));
    EXPECT_TRUE(note.contains("120 x 80") && note.contains(full)) << note.toStdString();
    EXPECT_EQ(Tool("identify", {"-format", "%w %h", d_ + "preview.png"}), "120 80");

    f_.Zoom().ZoomActualSize(false, false);
    ASSERT_TRUE(frametest::WaitShown(f_));
    ASSERT_TRUE(saveAs(d_ + "full.png"));
    EXPECT_EQ(note, QString());
    EXPECT_EQ(Tool("identify", {"-format", "%w x %h", d_ + "full.png"}), full);
}

TEST_F(SaveAs, RefusesAnEmptyViewAndAnOverwriteTheUserDeclines)
{
    EXPECT_FALSE(SaveAndWait(f_).Written);
    EXPECT_EQ(f_.Questions, QStringList{"Can NOT save an empty image."});

    ASSERT_TRUE(SaveSolid(d_ + "a.png", 20, 20, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(d_ + "keep.png", 10, 10, Qt::blue, "PNG"));
    const QByteArray keep = ReadAll(d_ + "keep.png");
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    // The dialog asks its own overwrite question when the settings want one; a declined
    // dialog writes nothing.
    EXPECT_TRUE(UseOwnOverwritePrompt);
    f_.Dialog = [&](TSaveVaruzIrDialog& d) {
        d.SetFileName(d_ + "keep.png");
        return false;
    };
    EXPECT_FALSE(SaveAndWait(f_).Written);
    EXPECT_TRUE(f_.Seen.Options & ofOverwritePrompt);
    EXPECT_EQ(ReadAll(d_ + "keep.png"), keep);
    f_.Settings->ShowOverwriteConfirmation = false;
    EXPECT_FALSE(SaveAndWait(f_).Written);
    EXPECT_FALSE(f_.Seen.Options & ofOverwritePrompt);
}

namespace {

// Holds the frame's writer at its gate until opened; then runs atOpen on the worker before the
// write. Opens, and waits for the write's end, on leaving scope.
class WriterGate {
public:
    explicit WriterGate(TFImageViewer& f, std::function<void()> atOpen = {}) : f_(f)
    {
        f.SaveAs().Writer().SetWorkerGate([s = state_, atOpen = std::move(atOpen)](const QString&) {
            {
                std::unique_lock lock(s->mutex);
                ++s->arrived;
                // A generous limit, so that a failed test never keeps the worker.
                s->changed.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [&] { return s->open; });
            }
            if (atOpen)
                atOpen();
        });
    }
    ~WriterGate()
    {
        Open();
        plindertest::WaitFor([&] { return !f_.SaveAs().Writing(); });
        f_.SaveAs().Writer().SetWorkerGate(nullptr);
    }
    WriterGate(const WriterGate&) = delete;
    WriterGate& operator=(const WriterGate&) = delete;
    bool Held()
    {
        std::lock_guard lock(state_->mutex);
        return state_->arrived > 0;
    }
    void Open()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

private:
    struct TState {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        bool open = false;
    };
    TFImageViewer& f_;
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

// Left half red, right half blue.
void WriteHalves(const QString& path)
{
    QImage img(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            img.setPixel(x, y, x < 30 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    ASSERT_TRUE(img.save(path, "PNG"));
}

QRgb ShownPixel(TFImageViewer& f, int x, int y)
{
    const TRGB* p = f.VaruzIr->GetIEBitmap()->PixelRGBAddress(x, y);
    return qRgb(p->r, p->g, p->b);
}

// Starts Save As into target; the outcome lands in *outcome once the write has ended.
std::shared_ptr<std::optional<TSaveAsOutcome>> StartSave(TFImageViewer& f)
{
    auto outcome = std::make_shared<std::optional<TSaveAsOutcome>>();
    f.BntSaveClick([outcome](const TSaveAsOutcome& o) { *outcome = o; });
    return outcome;
}

}  // namespace

// The write is held: the window goes on, and N and L typed meanwhile wait for its end. The file
// holds the picture as it was saved; the two edits come after it, in their order.
TEST_F(SaveAs, EditsTypedDuringTheWriteComeAfterItInTheirOrder)
{
    WriteHalves(d_ + "a.png");
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    ASSERT_TRUE(frametest::WaitShown(f_));
    WriterGate gate(f_);
    SaveTo(d_ + "c.png");
    const auto outcome = StartSave(f_);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Held(); }));
    EXPECT_TRUE(f_.SaveAs().Writing());
    EXPECT_TRUE(f_.SaveAs().InProgress());
    EXPECT_FALSE(outcome->has_value());
    QTest::keyClick(f_.VaruzIr, Qt::Key_N);
    QTest::keyClick(f_.VaruzIr, Qt::Key_L);
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
    EXPECT_EQ(ShownPixel(f_, 1, 1), qRgb(255, 0, 0));
    EXPECT_FALSE(QFileInfo::exists(d_ + "c.png"));

    gate.Open();
    ASSERT_TRUE(plindertest::WaitFor([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->Written);
    EXPECT_TRUE((*outcome)->SamePicture);
    EXPECT_EQ(Tool("identify", {"-format", "%w %h %[pixel:p{1,1}]", d_ + "c.png"}), "60 40 srgb(255,0,0)");
    // The negative, then the quarter turn left: blue comes top left, as yellow.
    ASSERT_TRUE(frametest::WaitCommandsDone(f_));
    ASSERT_EQ(f_.Undo().UndoCount(), 2);
    EXPECT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 40);
    EXPECT_EQ(ShownPixel(f_, 1, 1), qRgb(255, 255, 0));
    EXPECT_TRUE(f_.Edits().HasUnsavedEdits());
    f_.Edits().UndoEdit();
    EXPECT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 60);
    EXPECT_EQ(ShownPixel(f_, 1, 1), qRgb(0, 255, 255));
    EXPECT_TRUE(f_.Questions.isEmpty());
    EXPECT_FALSE(f_.SaveAs().InProgress());
}

namespace {

// A picture that counts the reads of its rows by the interface thread and by the others.
class WatchedBitmap : public TIEBitmap {
public:
    void* Scanline(int32_t row) override
    {
        (QThread::currentThread() == QCoreApplication::instance()->thread() ? onInterface : onWorkers)++;
        return TIEBitmap::Scanline(row);
    }
    std::atomic<int64_t> onInterface{0}, onWorkers{0};
};

}  // namespace

// Return in the dialog hands the picture to the worker, which makes the write's copy of it: the
// window reads none of its rows for that, and the file holds the picture as it was at Return.
TEST_F(SaveAs, TheWorkerCopiesThePictureItWrites)
{
    WriteHalves(d_ + "a.png");
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    ASSERT_TRUE(frametest::WaitShown(f_));
    WatchedBitmap shown;
    shown.Assign(f_.VaruzIr->GetIEBitmap());
    f_.VaruzIr->AttachBitmap(&shown);
    SaveTo(d_ + "c.png");
    shown.onInterface = shown.onWorkers = 0;
    const auto outcome = StartSave(f_);
    EXPECT_EQ(shown.onInterface.load(), 0);
    ASSERT_TRUE(plindertest::WaitFor([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->Written);
    EXPECT_GE(shown.onWorkers.load(), 40);
    EXPECT_EQ(Tool("identify", {"-format", "%w %h %[pixel:p{1,1}] %[pixel:p{58,38}]", d_ + "c.png"}),
              "60 40 srgb(255,0,0) srgb(0,0,255)");
    EXPECT_TRUE(f_.Questions.isEmpty());
    ASSERT_TRUE(frametest::WaitCommandsDone(f_));
    f_.VaruzIr->AttachBitmap(nullptr);
}

// A step while a picture without edits is written: the window moves on at once without a
// question, the file gets the picture as it was saved, and neither the command given for the
// picture left nor the save's outcome touches the picture shown then.
TEST_F(SaveAs, AStepDuringTheWriteGoesOnAndTheOutcomeLeavesTheNewPictureAlone)
{
    WriteHalves(d_ + "a.png");
    ASSERT_TRUE(SaveSolid(d_ + "b.png", 30, 20, Qt::green, "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    ASSERT_TRUE(frametest::WaitShown(f_));
    WriterGate gate(f_);
    SaveTo(d_ + "c.png");
    const auto outcome = StartSave(f_);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Held(); }));
    QTest::keyClick(f_.VaruzIr, Qt::Key_N);
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().CurrentFile, d_ + "b.png");
    EXPECT_TRUE(f_.SaveAs().Writing());

    gate.Open();
    ASSERT_TRUE(plindertest::WaitFor([&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->Written);
    EXPECT_FALSE((*outcome)->SamePicture);
    EXPECT_EQ(Tool("identify", {"-format", "%w %h %[pixel:p{1,1}]", d_ + "c.png"}), "60 40 srgb(255,0,0)");
    EXPECT_EQ(f_.Shown().CurrentFile, d_ + "b.png");
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
    EXPECT_EQ(ShownPixel(f_, 1, 1), qRgb(0, 255, 0));
    EXPECT_FALSE(f_.Shown().SavedEdits);
    EXPECT_TRUE(f_.Questions.isEmpty());
}

// Two steps given while the edited picture is written wait for the write's end, under the wait
// cursor: the edits would be lost if the write failed. Written, the steps go on without a
// question; failed, the question comes once, and Cancel keeps the window on the edited picture
// while No lets both steps go.
TEST_F(SaveAs, StepsFromEditsBeingWrittenWaitForTheWriteAndAFailureAsks)
{
    const QString question = "Do you want to save the changes you have made to this image?";
    const QString failure = "Failed to save the file. No such file or directory.\n\n" + d_ + "out/e.png";
    struct Case {
        const char* Name;
        bool Fails;
        int32_t Answer;
        QString Lands;  // the picture shown at the end
        QStringList Asked;
    };
    const Case cases[] = {
        {"written", false, mrCancel, "d.png", {}},
        {"failed, No", true, mrNo, "d.png", {failure, question}},
        {"failed, Cancel", true, mrCancel, "a.png", {failure, question}},
    };
    ASSERT_TRUE(SaveSolid(d_ + "b.png", 30, 20, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(d_ + "d.png", 30, 20, Qt::yellow, "PNG"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString sub = d_ + "out";
        ASSERT_TRUE(QDir().mkpath(sub));
        WriteHalves(d_ + "a.png");
        ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
        ASSERT_TRUE(frametest::WaitShown(f_));
        ASSERT_TRUE(frametest::TurnAndWait(f_, "H"));
        f_.Questions.clear();
        f_.Answer = c.Answer;
        // The folder goes before the write starts: it cannot be written.
        WriterGate gate(f_, [sub, fails = c.Fails] {
            if (fails)
                QDir(sub).removeRecursively();
        });
        SaveTo(sub + "/e.png");
        const auto outcome = StartSave(f_);
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Held(); }));
        QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
        QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
        EXPECT_EQ(f_.Shown().CurrentFile, d_ + "a.png");
        EXPECT_EQ(f_.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
        EXPECT_TRUE(f_.Questions.isEmpty());

        gate.Open();
        ASSERT_TRUE(plindertest::WaitFor([&] { return outcome->has_value(); }));
        ASSERT_TRUE(frametest::WaitShown(f_));
        EXPECT_EQ((*outcome)->Written, !c.Fails);
        EXPECT_EQ(f_.Questions, c.Asked);
        EXPECT_EQ(f_.Shown().CurrentFile, d_ + c.Lands);
        EXPECT_NE(f_.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
        if (c.Lands == "a.png") {
            // The edits are still there, and no step waits any more.
            EXPECT_EQ(f_.Undo().UndoCount(), 1);
            EXPECT_EQ(ShownPixel(f_, 1, 1), qRgb(0, 0, 255));
            EXPECT_TRUE(f_.Edits().HasUnsavedEdits());
            f_.Undo().ClearAllUndo();
        }
        if (!c.Fails)
            EXPECT_EQ(Tool("identify", {"-format", "%w %h %[pixel:p{1,1}]", sub + "/e.png"}), "60 40 srgb(0,0,255)");
        QDir(sub).removeRecursively();
    }
}

// Yes to the question asked before a step: the step waits for the write and comes once the file
// is written; a write that fails keeps the window on the edited picture, the edits kept.
TEST_F(SaveAs, TheQuestionsYesStepsOnOnceTheFileIsWritten)
{
    const QString question = "Do you want to save the changes you have made to this image?";
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write succeeds");
        const QString sub = d_ + (fails ? "gone" : "kept");
        ASSERT_TRUE(QDir().mkpath(sub));
        WriteHalves(d_ + "a.png");
        ASSERT_TRUE(SaveSolid(d_ + "b.png", 30, 20, Qt::green, "PNG"));
        ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
        ASSERT_TRUE(frametest::WaitShown(f_));
        ASSERT_TRUE(frametest::TurnAndWait(f_, "H"));
        f_.Questions.clear();
        f_.Answer = mrYes;
        // The folder goes before the write starts: it cannot be written.
        WriterGate gate(f_, [sub, fails] {
            if (fails)
                QDir(sub).removeRecursively();
        });
        SaveTo(sub + "/c.png");
        QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Held(); }));
        EXPECT_EQ(f_.Shown().CurrentFile, d_ + "a.png");
        gate.Open();
        ASSERT_TRUE(plindertest::WaitFor([&] { return !f_.SaveAs().Writing(); }));
        ASSERT_TRUE(frametest::WaitShown(f_));
        if (fails) {
            EXPECT_EQ(f_.Questions, (QStringList{question, "Failed to save the file. No such file or directory.\n\n" + sub + "/c.png"}));
            EXPECT_EQ(f_.Shown().CurrentFile, d_ + "a.png");
            EXPECT_EQ(f_.Undo().UndoCount(), 1);
            EXPECT_EQ(ShownPixel(f_, 1, 1), qRgb(0, 0, 255));
        } else {
            EXPECT_EQ(f_.Questions, QStringList{question});
            EXPECT_EQ(f_.Shown().CurrentFile, d_ + "b.png");
            EXPECT_EQ(Tool("identify", {"-format", "%w %h %[pixel:p{1,1}]", sub + "/c.png"}), "60 40 srgb(0,0,255)");
        }
    }
}

}  // namespace edit_save_test

namespace edit_save_test {

// Runs act once on the first modal window of kind T to come up, looking at every turn of the
// event loop (also inside other modal windows); a window of another kind is left alone.
template <typename T>
class TOnModal : public QObject {
public:
    explicit TOnModal(std::function<void(T*)> act) : act_(std::move(act))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer_.stop();
                act_(w);
            }
        });
        timer_.start(5);
    }

private:
    std::function<void(T*)> act_;
    QTimer timer_;
};

// Save As in the program's main window, the save-options window opened from the save dialog's
// "Options..." button: the size that window shows is the size of the file then written, byte
// for byte, whatever the format (a JPEG 2000 file written with its container, a TIFF of a
// picture whose transparency the save puts on white, a gray JPEG 2000).
TEST(SaveAsOptions, TheSizeShownIsTheSizeOfTheFileWritten)
{
    if (!QFileInfo(kCorpus + "/pngsuite").isDir())
        GTEST_SKIP() << "needs the public test pictures";
    EnsureApp();
    QTemporaryDir dir;
    plindertest::TEnvScope env;
    env.Set("HOME", dir.path().toUtf8());
    env.Set("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    env.Set("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    TMForm form(QString(), MakePlatformServices());  // the save-options window among them
    form.FormCreate();
    form.Settings->FirstTimeInFullScreen = false;
    form.resize(640, 480);
    form.show();
    form.LoadingTimerTimerTimer();
    TFImageViewer& v = *form.Viewer;

    struct Case {
        const char* Source;
        const char* Ext;
    };
    const Case cases[] = {{"exif-samples/jpg/Canon_PowerShot_S40.jpg", "png"},
                          {"exif-samples/jpg/Canon_PowerShot_S40.jpg", "jp2"},
                          {"exif-samples/jpg/Canon_PowerShot_S40.jpg", "jpg"},
                          {"pngsuite/basn6a08.png", "tif"},
                          {"pngsuite/basn0g08.png", "jp2"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " as " + c.Ext);
        const QString src = dir.path() + QStringLiteral("/src%1.").arg(n) + QFileInfo(c.Source).suffix();
        const QString target = dir.path() + QStringLiteral("/out%1.").arg(n++) + c.Ext;
        ASSERT_TRUE(QFile::copy(kCorpus + "/" + c.Source, src));
        ASSERT_TRUE(v.OpenImageFile(src));
        ASSERT_TRUE(frametest::WaitShown(v));
        QString shown;
        std::unique_ptr<TOnModal<TfIOPreviews>> optionsWindow;
        // The save dialog: the name typed, "Options...", then Save.
        TOnModal<QFileDialog> saveDialog([&](QFileDialog* save) {
            save->selectFile(target);
            // The options window: its first preview, then OK.
            optionsWindow = std::make_unique<TOnModal<TfIOPreviews>>([&](TfIOPreviews* o) {
                QTest::qWaitFor([&] { return o->NewSize() > 0; }, plindertest::kWaitLimitMs);
                shown = o->SizeAfter->text();
                o->Button1Click();
            });
            for (QPushButton* b : save->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Options..."))
                    b->click();
            QMetaObject::invokeMethod(save, "accept");
        });
        ASSERT_TRUE(SaveAndWait(v).Written);
        const qint64 written = QFileInfo(target).size();
        ASSERT_GT(written, 0);
        EXPECT_TRUE(shown.contains(QLocale().toString(written) + QStringLiteral(" bytes"))) << shown.toStdString()
                                                                                          << " for " << written;
    }
    v.Undo().ClearAllUndo();
    form.close();
}

// In full screen the status bar is hidden: the processing panel over the view tells how far the
// write of Save As (Ctrl+S) got while it runs, and is hidden with its own caption after it.
TEST(SaveAsInFullScreen, TheProcessingPanelTellsOfTheWriteUntilItEnds)
{
    EnsureApp();
    QTemporaryDir dir;
    plindertest::TPrivateSettingsScope settings(dir.path());
    TMForm form;
    form.FormCreate();
    ASSERT_TRUE(form.FormReady);
    form.LoadingTimerTimerTimer();
    ASSERT_NE(form.Viewer, nullptr);
    TFImageViewer& v = *form.Viewer;
    v.Settings->FirstTimeInFullScreen = false;
    form.resize(800, 600);
    form.show();
    WriteHalves(dir.path() + "/a.png");
    ASSERT_TRUE(v.OpenImageFile(dir.path() + "/a.png"));
    ASSERT_TRUE(frametest::WaitShown(v));
    auto* panel = v.findChild<QLabel*>("InnerProcessingPanel");
    ASSERT_NE(panel, nullptr);
    const QString target = dir.path() + "/e.png";

    struct Seen {
        bool entered = false, held = false, shownWhileHeld = false, shownAfter = true, written = false;
        QString textWhileHeld, textAfter;
    } seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!form.InFullScreen || !form.FullScreenWin || !form.FullScreenWin->isVisible())
            return;
        poll.stop();
        seen.entered = true;
        WriterGate gate(v);
        TOnModal<QFileDialog> saveDialog([&](QFileDialog* d) {
            d->selectFile(target);
            QMetaObject::invokeMethod(d, "accept");
        });
        QTest::keyClick(v.VaruzIr, Qt::Key_S, Qt::ControlModifier);
        seen.held = plindertest::WaitFor([&] { return gate.Held(); });
        if (seen.held) {
            plindertest::WaitFor([&] { return panel->isVisible(); });
            seen.shownWhileHeld = panel->isVisible();
            seen.textWhileHeld = panel->text();
        }
        gate.Open();
        plindertest::WaitFor([&] { return !v.SaveAs().Writing(); });
        seen.written = QFileInfo::exists(target);
        seen.shownAfter = panel->isVisible();
        seen.textAfter = panel->text();
        form.BntExitClick();
    });
    poll.start(10);
    form.BntFullScreenClick();
    ASSERT_TRUE(plindertest::WaitFor([&] { return !form.InFullScreen && !form.FullScreenWin; }));
    ASSERT_TRUE(seen.entered) << "full screen was not entered";
    ASSERT_TRUE(seen.held) << "the write did not start";
    EXPECT_TRUE(seen.shownWhileHeld);
    EXPECT_TRUE(QRegularExpression("^Saving e\\.png \\.\\.\\. \\d{1,3}%$").match(seen.textWhileHeld).hasMatch())
        << seen.textWhileHeld.toStdString();
    EXPECT_TRUE(seen.written);
    EXPECT_FALSE(seen.shownAfter);
    EXPECT_EQ(seen.textAfter, "Processing ...");
    form.close();
}

}  // namespace edit_save_test
