// A file whose name is not valid UTF-8, as another system may have written it, on every road of
// the viewer: the folder's list and the steps through it, an open by path and by a drop, delete to
// the trash, rename, copy and move to a folder, Save As beside it and the lossless turn. Each
// reaches the file by its own bytes and shows its name with a replacement character; what is on
// disk afterwards is looked at by those bytes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QImage>
#include <QMimeData>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/PictureSaveDialog.h"
#include "frame_support.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/FileNameBytes.h"
#include "shell/FileHelpers.h"
#include "shell/LosslessJpegPlugin.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/files/FileDrop.h"
#include "viewer/files/RenameDialog.h"
#include "viewer/files/ViewerFileOps.h"

namespace non_utf8_names_test {

using namespace frametest;
using plindertest::TEnvScope;

namespace {

// Two bytes that start no UTF-8 sequence, in the middle of a name.
const QByteArray kBadName("IMG_\xff\xfe" "BAD.JPG");
const QString kShownBad = QStringLiteral("IMG_\uFFFD\uFFFDBAD.JPG");

// The bytes of a file, read by its raw name; empty when it cannot be read.
QByteArray RawRead(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, n);
    ::close(fd);
    return bytes;
}

bool RawExists(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

// A frame whose destination window, rename window, questions and save dialog answer from the test.
class NamesFrame : public ScriptedFrame {
public:
    QString Folder;
    QString NewName;
    QString CopyMoveName;  // the name the destination window was given
    std::function<void(TSaveVaruzIrDialog&, TPictureFileDialog&)> SaveDialog;

    // The frame's own Save As, with its dialog.
    void BntSaveClick(std::function<void(const TSaveAsOutcome&)> done = {}) override
    {
        TFImageViewer::BntSaveClick(std::move(done));
    }

protected:
    QString RunCopyMoveDialog(int32_t, const QString& fileName) override
    {
        CopyMoveName = fileName;
        return Folder;
    }
    QString AskRenameName(const QString& oldName) override { return NewName.isEmpty() ? oldName : NewName; }
    bool RunSaveDialog(TSaveVaruzIrDialog& d) override
    {
        if (!SaveDialog)
            return false;
        d.OnShow = [this, &d](TIECommonDialog*) { SaveDialog(d, *d.Handle()); };
        return d.Execute();
    }
};

class NonUtf8Names : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = Dir() + "/pics/";
        ASSERT_TRUE(QDir().mkpath(folder_) && QDir().mkpath(Dir() + "/data") && QDir().mkpath(Dir() + "/to"));
        env_.Set("XDG_DATA_HOME", (Dir() + "/data").toUtf8());
        ASSERT_TRUE(SaveSolid(folder_ + "IMG_0002.JPG", 32, 16, Qt::green, "JPEG"));
        // Written under a plain name, then given the bad one by its bytes.
        ASSERT_TRUE(SaveSolid(folder_ + "bad.jpg", 32, 16, Qt::red, "JPEG"));
        ASSERT_EQ(::rename((folder_ + "bad.jpg").toUtf8().constData(), Raw(kBadName).constData()), 0);
        original_ = RawRead(Raw(kBadName));
        ASSERT_FALSE(original_.isEmpty());
        f_.resize(400, 300);
        f_.show();
    }
    QByteArray Raw(const QByteArray& name, const QString& folder = {}) const
    {
        return (folder.isEmpty() ? folder_ : folder).toUtf8() + name;
    }
    // The path of the bad file as the program carries it.
    QString Bad() const { return DecodeFileNameBytes(Raw(kBadName)); }
    // Whether the frame shows the bad file (in the folder given, else the pictures' folder): its
    // name, its picture (red) and its own size.
    void ExpectBadShown(int position, int count, const QString& folder = {})
    {
        ASSERT_TRUE(WaitShown(f_));
        EXPECT_EQ(EncodeFileNameBytes(f_.Shown().ShownFile), Raw(kBadName, folder));
        const QString title = f_.Status().TitleText();
        EXPECT_TRUE(title.contains(kShownBad)) << title.toStdString();
        EXPECT_TRUE(title.contains(QStringLiteral("[ %1 / %2 ]").arg(position).arg(count))) << title.toStdString();
        EXPECT_EQ(f_.Shown().CurrentFileSize, original_.size());
        TIEBitmap* bmp = f_.VaruzIr->GetIEBitmap();
        ASSERT_TRUE(bmp && bmp->Width() == 32 && bmp->Height() == 16);
        const auto* bgr = static_cast<const uint8_t*>(bmp->Scanline(8)) + 16 * 3;
        EXPECT_TRUE(bgr[2] > 200 && bgr[1] < 60) << int(bgr[2]) << " " << int(bgr[1]);
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    // Removed by the names' bytes, as Qt's own removal would miss them.
    plindertest::TTempDir dir_{"names"};
    QString Dir() const { return QString::fromStdString(dir_.Path().string()); }
    QString folder_;
    QByteArray original_;
    TEnvScope env_;
    NamesFrame f_;
};

}  // namespace

TEST_F(NonUtf8Names, TheFolderListsTheFileAndAStepAndAnOpenByPathReachIt)
{
    ASSERT_TRUE(f_.OpenFolder(folder_));
    ASSERT_TRUE(WaitShown(f_));
    ASSERT_EQ(f_.Files().count(), 2);
    EXPECT_EQ(EncodeFileNameBytes(f_.Files().at(1).Path), Raw(kBadName));
    EXPECT_EQ(f_.Files().at(1).Size, original_.size());
    f_.Walk().GoNextImage(false);
    ExpectBadShown(2, 2);

    NamesFrame other;
    other.resize(400, 300);
    other.show();
    ASSERT_TRUE(other.OpenImageFile(Bad()));
    ASSERT_TRUE(WaitShown(other));
    EXPECT_EQ(other.Files().count(), 2);
    EXPECT_EQ(other.Shown().CurrentIndex, 1);
    EXPECT_EQ(EncodeFileNameBytes(other.Shown().ShownFile), Raw(kBadName));
}

TEST_F(NonUtf8Names, ADropNamesTheFileByItsEncodedBytes)
{
    QMimeData data;
    // What a file manager offers: the address with each byte of the name percent-encoded.
    data.setData(QStringLiteral("text/uri-list"), "file://" + Raw(kBadName).toPercentEncoding("/") + "\r\n");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&f_, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&f_, &drop);
    ASSERT_TRUE(drop.isAccepted());
    f_.FileDrop()->DropFileTimerTimer();
    ExpectBadShown(2, 2);
}

TEST_F(NonUtf8Names, DeleteSendsTheFileToTheTrashUnderItsOwnName)
{
    f_.Settings->SingleFileDeletion = 1;  // to the trash without a question
    ASSERT_TRUE(f_.OpenImageFile(Bad()));
    ExpectBadShown(2, 2);
    f_.FileOps().DeleteCurrentFile();
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_FALSE(RawExists(Raw(kBadName)));
    const QString trash = Dir() + "/data/Trash/";
    EXPECT_EQ(RawRead(Raw(kBadName, trash + "files/")), original_);
    // The record keeps the path's bytes, percent-encoded, as the file managers read it back.
    const QByteArray info = RawRead(Raw(kBadName + ".trashinfo", trash + "info/"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("\nPath=" + Raw(kBadName).toPercentEncoding("/") + "\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
    EXPECT_EQ(f_.Files().count(), 1);
    EXPECT_EQ(f_.Shown().ShownFile, folder_ + "IMG_0002.JPG");
}

TEST_F(NonUtf8Names, RenameCopyAndMoveReachTheFile)
{
    ASSERT_TRUE(f_.OpenImageFile(Bad()));
    ExpectBadShown(2, 2);
    const QString to = Dir() + "/to/";
    f_.Folder = to;
    f_.FileOps().CopyCurrentFileToFolder();
    EXPECT_EQ(EncodeFileNameBytes(f_.CopyMoveName), kBadName);
    EXPECT_EQ(RawRead(Raw(kBadName, to)), original_);
    EXPECT_EQ(RawRead(Raw(kBadName)), original_);
    EXPECT_TRUE(f_.Questions.isEmpty()) << f_.Questions.join('\n').toStdString();

    // Over the copy: the question names the file as a person reads it.
    f_.Answers = {mrYes};
    f_.FileOps().MoveCurrentFileToFolder();
    ASSERT_EQ(f_.Questions.size(), 1);
    EXPECT_TRUE(f_.Questions.first().contains("\"" + kShownBad + "\"")) << f_.Questions.first().toStdString();
    EXPECT_FALSE(RawExists(Raw(kBadName)));
    EXPECT_EQ(RawRead(Raw(kBadName, to)), original_);

    // The moved file, opened from its new folder, renamed there to a name the user typed.
    ASSERT_TRUE(f_.OpenImageFile(DecodeFileNameBytes(Raw(kBadName, to))));
    ExpectBadShown(1, 1, to);
    f_.NewName = QStringLiteral("typed \u00e9.JPG");
    f_.FileOps().RenameCurrentFile();
    EXPECT_FALSE(RawExists(Raw(kBadName, to)));
    EXPECT_EQ(RawRead(Raw("typed \xc3\xa9.JPG", to)), original_);
    EXPECT_EQ(f_.Shown().CurrentFile, to + QStringLiteral("typed \u00e9.JPG"));
}

TEST(NonUtf8NameRename, TheWindowShowsTheNameAndKeepsWhatTheUserLeftOfIt)
{
    EnsureApp();
    const QString kept = DecodeFileNameBytes(kBadName);
    struct Case {
        bool extensionShown;
        const char* typed;  // nullptr: left as offered
        QByteArray result;
    } cases[] = {
        {false, nullptr, kBadName},
        {true, nullptr, kBadName},
        {true, "IMG_\xef\xbf\xbd\xef\xbf\xbd" "BAD.jpeg", QByteArray("IMG_\xff\xfe" "BAD.jpeg")},
        {false, "new", QByteArray("new.JPG")},
        // A replacement character the user typed in a new name is the user's.
        {false, "IMG_\xef\xbf\xbd\xef\xbf\xbd" "BAD_2", QByteArray("IMG_\xef\xbf\xbd\xef\xbf\xbd" "BAD_2.JPG")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "as offered");
        TFilesRename w(nullptr);
        w.ExtensionList = {".JPG", ".JPEG"};
        w.OldName = w.NewName = kept;
        QTimer::singleShot(0, &w, [&] {
            EXPECT_EQ(w.Label_oldName->text(), kShownBad);
            if (w.ChkExtension->isChecked() != c.extensionShown)
                w.ChkExtension->click();
            EXPECT_EQ(w.newNameEdit->text(), c.extensionShown ? kShownBad : kShownBad.chopped(4));
            if (c.typed)
                w.newNameEdit->setText(QString::fromUtf8(c.typed));
            // A changed extension is asked about: the question is answered Yes.
            QTimer::singleShot(0, [] {
                if (auto* box = QApplication::activeModalWidget(); box && box->windowTitle() != "Rename")
                    for (QPushButton* b : box->findChildren<QPushButton*>())
                        if (b->text().remove('&') == "Yes")
                            b->click();
            });
            w.BntOK->click();
        });
        w.exec();
        EXPECT_EQ(EncodeFileNameBytes(w.NewName), c.result);
    }
}

TEST_F(NonUtf8Names, SaveAsBesideTheFileKeepsItsName)
{
    ASSERT_TRUE(f_.OpenImageFile(Bad()));
    ExpectBadShown(2, 2);
    QString offered;
    f_.SaveDialog = [&](TSaveVaruzIrDialog& d, TPictureFileDialog& dialog) {
        offered = d.NameBoxText();
        // The user picks PNG in the type list: the box's name takes its extension.
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        const int png = combo ? combo->findText(QStringLiteral("PNG"), Qt::MatchContains) : -1;
        if (png >= 0) {
            combo->setCurrentIndex(png);
            emit combo->activated(png);
            emit combo->textActivated(combo->itemText(png));
        }
        dialog.accept();
    };
    EXPECT_TRUE(SaveAndWait(f_).Written);
    EXPECT_EQ(offered, kShownBad);
    const QByteArray png = RawRead(Raw("IMG_\xff\xfe" "BAD.png"));
    EXPECT_TRUE(png.startsWith("\x89PNG")) << png.left(8).toHex().toStdString();
    EXPECT_EQ(QImage::fromData(png).size(), QSize(32, 16));
    EXPECT_EQ(RawRead(Raw(kBadName)), original_);
}

TEST_F(NonUtf8Names, TheLosslessTurnRewritesTheFile)
{
    if (!LosslessJpegPlugin().LoadJpegPlugin())
        GTEST_SKIP() << "the lossless plug-in is not built: " << LosslessJpegPlugin().PluginPath().toStdString();
    ASSERT_TRUE(f_.OpenImageFile(Bad()));
    ExpectBadShown(2, 2);
    TTransformResult outcome{TTransformResult::TKind::Started, QString()};
    f_.Transforms().ApplyLosslessJpegTransform(f_.Shown().CurrentFile, QStringLiteral("R"),
                                               [&](const TTransformResult& r) { outcome = r; });
    f_.Transforms().FinishLosslessTransforms();
    EXPECT_EQ(outcome.Kind, TTransformResult::TKind::Done) << outcome.Message.toStdString();
    EXPECT_EQ(QImage::fromData(RawRead(Raw(kBadName))).size(), QSize(16, 32));
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 16);
}

}  // namespace non_utf8_names_test
