// The import window on the offscreen platform: a card with a DCIM folder is listed (also when
// it is inserted while the window is open), and an import runs through the copy dialog to its
// summary, handing the first picture to the viewer.
#include <gtest/gtest.h>

#include "import/ImportDialog.h"
#include "import/ImportWindow.h"
#include "support/files.h"
#include "support/message_box_answers.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/waits.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using plindertest::WaitFor;

QString WindowQ(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

TEST(ImportWindow, ACardInsertedLaterIsListedAndSelected)
{
    plindertest::EnsureApp();
    plindertest::TTempDir card("wincard");
    TImportHost host;
    host.Volumes = [&] { return QStringList{WindowQ(card.Path())}; };
    TDownloadMemoryCard w(nullptr, host);
    w.show();
    EXPECT_EQ(w.DriveList->count(), 1);
    EXPECT_EQ(w.DriveList->currentText(), "( Not Found )");
    EXPECT_FALSE(w.BntStart->isEnabled());
    fs::create_directories(card.Path() / "DCIM");
    ASSERT_TRUE(WaitFor([&] { return w.BntStart->isEnabled(); }));
    EXPECT_TRUE(w.DriveList->currentText().endsWith(WindowQ(card.Path() / "DCIM") + "/"));
    EXPECT_EQ(w.SourceKeys, QStringList{WindowQ(card.Path() / "DCIM") + "/"});
    w.close();
}

TEST(ImportWindow, AnImportRunsThroughTheCopyDialogAndOpensTheFirstPicture)
{
    plindertest::EnsureApp();
    plindertest::TTempDir card("wincard2");
    plindertest::TTempDir dest("windest");
    fs::create_directories(card.Path() / "DCIM" / "100TEST");
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "clip.MOV"})
        std::ofstream(card.Path() / "DCIM" / "100TEST" / name) << name;
    QString opened;
    TImportHost host;
    host.ViewableExtensions = {".JPG"};
    host.OpenImported = [&](const QString& file) { opened = file; };
    host.Volumes = [&] { return QStringList{WindowQ(card.Path())}; };
    TDownloadMemoryCard w(nullptr, host);
    w.show();
    ASSERT_TRUE(w.BntStart->isEnabled());
    w.findChild<QLineEdit*>("Location")->setText(WindowQ(dest.Path() / "new" / "folder"));

    // The window asks to create the destination, then shows the copy dialog; both are modal.
    int step = 0;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == &w)
            return;
        if (auto* dialog = qobject_cast<TDownloadDialog*>(modal)) {
            auto buttons = dialog->findChildren<QPushButton*>();
            for (QPushButton* b : buttons) {
                if (step == 1 && b->text() == "Start" && b->isEnabled() && b->isVisible()) {
                    step = 2;
                    b->click();
                } else if (step == 2 && b->text() == "Close") {
                    step = 3;
                    b->click();
                }
            }
        } else if (step == 0) {
            // The question whether to create the destination folder: OK.
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text() == "OK") {
                    step = 1;
                    b->click();
                    break;
                }
        }
    });
    driver.start();
    QTimer::singleShot(0, w.BntStart, &QPushButton::click);
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    driver.stop();
    EXPECT_EQ(step, 3);
    // By the default scheme, in a year's folder and a day's folder below it.
    QStringList copied;
    for (const auto& e : fs::recursive_directory_iterator(dest.Path() / "new" / "folder"))
        if (e.is_regular_file())
            copied << QString::fromStdString(e.path().lexically_relative(dest.Path() / "new" / "folder").string());
    copied.sort();
    ASSERT_EQ(copied.size(), 3);
    const QString day = copied[0].section('/', 0, 1);
    EXPECT_EQ(copied, QStringList({day + "/IMG_0001.JPG", day + "/IMG_0002.JPG", day + "/clip.MOV"}));
    EXPECT_TRUE(opened.endsWith("IMG_0001.JPG")) << opened.toStdString();
}

}  // namespace

namespace {

// What the copy dialog showed once its run had ended.
struct TEndState {
    QString Summary;          // the line under the list
    QString CloseButton;      // the caption of the button that stays
    bool StartShown = true;
    QStringList Statuses;     // the "Status" column, row by row
};

// The window over a card of photos dated 3 May 2019, importing into a destination: Import, OK
// to every message box, Start in the copy dialog (after beforeStart), and Close once it ends.
class ImportWindowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        plindertest::EnsureApp();
        boxes = std::make_unique<plindertest::TBoxAnswers>();
        fs::create_directories(card.Path() / "DCIM" / "100TEST");
    }
    void Photo(const std::string& name)
    {
        const fs::path file = card.Path() / "DCIM" / "100TEST" / name;
        std::ofstream(file) << name;
        std::tm t{};
        t.tm_year = 2019 - 1900, t.tm_mon = 4, t.tm_mday = 3, t.tm_hour = 12, t.tm_isdst = -1;
        const timespec times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    // Runs one import; answers whether the window closed after it. Without a copy dialog to
    // wait for, the run ends once the message boxes it expects were answered. afterRun acts in
    // the copy dialog once its run has ended, before its Close.
    bool Run(const QString& location, int subFolder, const std::function<void()>& beforeStart = {},
             int boxesWithoutDialog = -1, const std::function<void(TDownloadDialog*)>& afterRun = {})
    {
        TImportHost host;
        host.Volumes = [this] { return QStringList{WindowQ(card.Path())}; };
        TDownloadMemoryCard w(nullptr, host);
        w.show();
        EXPECT_TRUE(w.BntStart->isEnabled());
        w.findChild<QLineEdit*>("Location")->setText(location);
        w.findChild<QComboBox*>("SubFolderList")->setCurrentIndex(subFolder);
        bool started = false, done = false;
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TDownloadDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            QPushButton* start = nullptr;
            QPushButton* close = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                if (b->text() == "Start")
                    start = b;
                if (b->text() == "Close")
                    close = b;
            }
            if (!started && start != nullptr && !start->isVisible() && close != nullptr && close->isVisible()) {
                // Nothing to import: the dialog says so and offers only Close.
                started = done = true;
                End.Summary = dialog->findChild<QLabel*>("FilenameCopying")->text();
                End.CloseButton = close->text();
                End.StartShown = false;
                close->click();
            } else if (!started && start != nullptr && start->isEnabled()) {
                started = true;
                if (beforeStart)
                    beforeStart();
                start->click();
            } else if (started && !done && (close != nullptr || clock.elapsed() > plindertest::kWaitLimitMs)) {
                // A run that never ends the dialog is cut off, so that the test fails rather than hangs.
                done = true;
                if (afterRun && close != nullptr)
                    afterRun(dialog);
                End.Summary = dialog->findChild<QLabel*>("FilenameCopying")->text();
                End.CloseButton = close != nullptr ? close->text() : QString();
                End.StartShown = start != nullptr && start->isVisible();
                auto* list = dialog->findChild<QTreeWidget*>("ListView");
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    End.Statuses << list->topLevelItem(i)->text(4);
                if (close != nullptr)
                    close->click();
                else
                    dialog->done(0);
            }
        });
        driver.start();
        QTimer::singleShot(0, w.BntStart, &QPushButton::click);
        // The window closes after a completed import; otherwise it waits once the dialog is gone.
        // The wait outlasts the cut of a dialog that never ends.
        WaitFor([&] {
            const bool settled = QApplication::activeModalWidget() == nullptr;
            return !w.isVisible() || (done && settled) ||
                   (boxesWithoutDialog >= 0 && boxes->Texts.size() >= boxesWithoutDialog && settled);
        }, 2 * plindertest::kWaitLimitMs);
        driver.stop();
        const bool closed = !w.isVisible();
        w.close();
        return closed;
    }

    plindertest::TTempDir card{"runcard"};
    plindertest::TTempDir dest{"rundest"};
    std::unique_ptr<plindertest::TBoxAnswers> boxes;  // made once there is an application
    TEndState End;
};

TEST_F(ImportWindowRun, ARunThatStopsShowsWhyAndWhatItDid)
{
    Photo("IMG_0001.JPG");
    Photo("IMG_0002.JPG");
    // The year's folder of the scheme "Year / Date" cannot be made: a file holds its name.
    std::ofstream(dest.Path() / "2019") << "in the way";
    EXPECT_FALSE(Run(WindowQ(dest.Path()), 3));
    ASSERT_EQ(boxes->Texts.size(), 1);
    EXPECT_TRUE(boxes->Texts[0].startsWith("Failed to create the destination folder: ")) << boxes->Texts[0].toStdString();
    EXPECT_TRUE(boxes->Texts[0].contains("Not a directory")) << boxes->Texts[0].toStdString();
    // Not "Transferring ...", nor Start waiting: the end, its reason and its count.
    EXPECT_TRUE(End.Summary.contains("Not a directory")) << End.Summary.toStdString();
    EXPECT_TRUE(End.Summary.contains("0 of 2 file(s) successfully transferred.")) << End.Summary.toStdString();
    EXPECT_EQ(End.CloseButton, "Close");
    EXPECT_FALSE(End.StartShown);
}

// After an import, "Delete Original Files" asks first with Cancel as the default button: Enter
// deletes nothing; OK deletes the original whose copy is in place.
TEST_F(ImportWindowRun, TheQuestionBeforeDeletingTheOriginalsDefaultsToCancel)
{
    Photo("IMG_0001.JPG");
    const fs::path original = card.Path() / "DCIM" / "100TEST" / "IMG_0001.JPG";
    boxes.reset();  // this test answers the boxes itself
    // Each new message box takes the next key of keys, OK once they are used up; its text is
    // kept in asked.
    QList<Qt::Key> keys;
    QStringList asked;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || box->objectName() != QLatin1String("TMyMessageForm") || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        asked << box->findChild<QLabel*>(QStringLiteral("Message"))->text();
        // The key goes where the user's would: to the control with the focus.
        if (!keys.isEmpty())
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, keys.takeFirst());
        else
            box->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    watcher.start();
    bool keptAfterEnter = false;
    EXPECT_TRUE(Run(WindowQ(dest.Path()), 7, {}, -1, [&](TDownloadDialog* dialog) {
        QPushButton* del = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Delete Original Files")
                del = b;
        ASSERT_NE(del, nullptr);
        ASSERT_TRUE(del->isEnabled());
        keys = {Qt::Key_Return};
        del->click();
        keptAfterEnter = fs::exists(original);
        del->click();  // OK to the question and to the count of files deleted
    }));
    EXPECT_TRUE(keptAfterEnter) << "Enter on the question deleted the original";
    ASSERT_GE(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("Are you sure you want to DELETE these 1 files?")) << asked[0].toStdString();
    EXPECT_FALSE(fs::exists(original)) << "OK on the question kept the original";
    EXPECT_TRUE(fs::exists(dest.Path() / "IMG_0001.JPG"));
}

TEST_F(ImportWindowRun, AFailedFileSaysWhyInItsRow)
{
    Photo("IMG_0001.JPG");
    Photo("IMG_0002.JPG");
    // Gone between the listing and the copy.
    EXPECT_TRUE(Run(WindowQ(dest.Path()), 7, [&] { fs::remove(card.Path() / "DCIM" / "100TEST" / "IMG_0001.JPG"); }));
    EXPECT_EQ(End.Statuses, QStringList({"failed: No such file or directory", "imported"}));
    EXPECT_TRUE(End.Summary.startsWith("1 file(s) FAILED to be transferred.")) << End.Summary.toStdString();
}

TEST_F(ImportWindowRun, ADestinationThatCannotBeMadeSaysWhy)
{
    Photo("IMG_0001.JPG");
    std::ofstream(dest.Path() / "afile") << "not a folder";
    EXPECT_FALSE(Run(WindowQ(dest.Path() / "afile" / "photos"), 7, {}, 2));
    ASSERT_EQ(boxes->Texts.size(), 2);  // whether to make it, and why it could not be made
    EXPECT_TRUE(boxes->Texts[0].contains("does NOT exist"));
    EXPECT_TRUE(boxes->Texts[1].startsWith("Failed to create the destination folder")) << boxes->Texts[1].toStdString();
    EXPECT_TRUE(boxes->Texts[1].contains("Not a directory")) << boxes->Texts[1].toStdString();
}

TEST_F(ImportWindowRun, WhatLinksOutOfTheCardIsNamedAndLeftOut)
{
    Photo("IMG_0001.JPG");
    plindertest::TTempDir outside("runoutside");
    std::ofstream(outside.Path() / "secret.JPG") << "private";
    fs::create_symlink(outside.Path() / "secret.JPG", card.Path() / "DCIM" / "100TEST" / "IMG_0002.JPG");
    EXPECT_TRUE(Run(WindowQ(dest.Path()), 7));
    ASSERT_FALSE(boxes->Texts.isEmpty());
    EXPECT_EQ(boxes->Texts[0], "Left out of the import:\n\n100TEST/IMG_0002.JPG: it links to a file outside the source");
    EXPECT_TRUE(fs::exists(dest.Path() / "IMG_0001.JPG"));
    EXPECT_FALSE(fs::exists(dest.Path() / "IMG_0002.JPG"));
}

// A photo whose name is not UTF-8 is dated by its EXIF date like any other: filed under the day
// it was taken, not under the day it was copied to the card. Its copy bears the very bytes of its
// name, and a second import knows it is there.
TEST_F(ImportWindowRun, APhotoWhoseNameIsNotUtf8IsFiledByItsExifDateUnderItsOwnName)
{
    const fs::path folder = card.Path() / "DCIM" / "100TEST";
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(WindowQ(folder / "plain.jpg"), "JPG"));
    QProcess exiftool;
    exiftool.start("exiftool", {"-overwrite_original", "-DateTimeOriginal=2025:06:04 10:11:12", WindowQ(folder / "plain.jpg")});
    ASSERT_TRUE(exiftool.waitForFinished(plindertest::kWaitLimitMs));
    ASSERT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();
    std::ifstream in(folder / "plain.jpg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const std::string oddName = "IMG_\xff\xfe" "BAD.JPG";
    {
        const int fd = ::open((folder.string() + "/" + oddName).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    fs::remove(folder / "plain.jpg");

    EXPECT_TRUE(Run(WindowQ(dest.Path()), 5));  // a folder for each date
    std::vector<fs::path> copied;
    for (const auto& e : fs::recursive_directory_iterator(dest.Path()))
        if (e.is_regular_file())
            copied.push_back(e.path().lexically_relative(dest.Path()));
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].parent_path(), fs::path("2025-06-04"));
    std::ifstream back(dest.Path() / copied[0], std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>()), bytes);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir((dest.Path() / "2025-06-04").c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{oddName});

    // Imported again, with files imported before left out: nothing is new.
    End = {};
    EXPECT_FALSE(Run(WindowQ(dest.Path()), 5));
    EXPECT_EQ(End.Summary, "No new files found !");
    EXPECT_FALSE(End.StartShown);
}

// A camera with thousands of files is examined while the window answers: the "Analyzing..."
// panel shows, keys are taken, and the panel's Cancel, or Esc, ends the examination without an
// import and without closing the window. Left alone, it leads to the copy dialog with every file.
TEST(ImportWindow, ACameraIsExaminedWhileTheWindowAnswersAndCancelEndsIt)
{
    plindertest::EnsureApp();
    plindertest::TBoxAnswers boxes;
    plindertest::TTempDir camera("bigcam");
    plindertest::TTempDir dest("bigcamdest");
    constexpr int kFiles = 3000;
    plindertest::FillCameraFolder(camera.Path(), kFiles);
    TImportHost host;
    host.Volumes = [] { return QStringList(); };
    host.CameraFolders = {{WindowQ(camera.Path()), "Test Camera"}};
    TDownloadMemoryCard w(nullptr, host);
    w.show();
    ASSERT_EQ(w.DriveList->currentText(), "Test Camera");
    ASSERT_TRUE(w.BntStart->isEnabled());
    auto* location = w.findChild<QLineEdit*>("Location");
    location->setText(WindowQ(dest.Path()));
    auto* panel = w.findChild<QWidget*>("InnerProcessingPanel");
    ASSERT_NE(panel, nullptr);
    // Any copy dialog is counted and closed: a cancelled examination must not lead to one.
    int dialogs = 0, rows = -1;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TDownloadDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Start" && b->isEnabled()) {
                ++dialogs;
                rows = dialog->findChild<QTreeWidget*>("ListView")->topLevelItemCount();
                dialog->close();
            }
    });
    watch.start();

    for (const char* cancel : {"the panel's Cancel", "Esc"}) {
        // The click starts the examination; what comes next in the queue is handled while it
        // runs, whatever the device's speed.
        struct {
            bool acted = false, panel = false, sourceEnabled = true, wait = false;
            QString label, typed;
        } seen;
        QMetaObject::invokeMethod(w.BntStart, &QPushButton::click, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&w, [&] {
            seen.acted = true;
            seen.panel = panel->isVisible();
            seen.label = panel->findChild<QLabel*>("ProcessingLabel")->text();
            seen.sourceEnabled = w.DriveList->isEnabled() || w.BntStart->isEnabled();
            seen.wait = w.cursor().shape() == Qt::WaitCursor;
            QTest::keyClicks(location, "x");
            seen.typed = location->text();
            location->setText(WindowQ(dest.Path()));
            if (std::string(cancel) == "Esc")
                QTest::keyClick(w.focusWidget() != nullptr ? w.focusWidget() : &w, Qt::Key_Escape);
            else
                QTest::mouseClick(panel->findChild<QPushButton*>("BntStopAnalyzing"), Qt::LeftButton);
        }, Qt::QueuedConnection);
        ASSERT_TRUE(WaitFor([&] { return seen.acted && !panel->isVisible(); }, plindertest::kWaitLimitMs)) << cancel;
        EXPECT_TRUE(seen.panel) << cancel;
        EXPECT_EQ(seen.label, "Analyzing...");
        EXPECT_TRUE(seen.wait) << cancel;
        EXPECT_FALSE(seen.sourceEnabled) << cancel << ": the examination could be started again";
        EXPECT_EQ(seen.typed, WindowQ(dest.Path()) + "x") << cancel;
        EXPECT_TRUE(w.isVisible()) << cancel;
        EXPECT_TRUE(w.BntStart->isEnabled()) << cancel;
        EXPECT_TRUE(w.DriveList->isEnabled()) << cancel;
        EXPECT_NE(w.cursor().shape(), Qt::WaitCursor) << cancel;
    }
    EXPECT_EQ(boxes.Texts, QStringList());
    EXPECT_EQ(dialogs, 0);

    // Left alone: every file of the camera in the copy dialog.
    QMetaObject::invokeMethod(w.BntStart, &QPushButton::click, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return dialogs == 1 && QApplication::activeModalWidget() == nullptr; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(rows, kFiles);
    EXPECT_FALSE(panel->isVisible());
    watch.stop();
    w.close();
}

TEST(ImportWindow, FolderSchemesAreWrittenWithSlashes)
{
    plindertest::EnsureApp();
    TDownloadMemoryCard w(nullptr, {});
    w.show();
    auto* list = w.findChild<QComboBox*>("SubFolderList");
    auto* tip = w.findChild<QLabel*>("SubfoolderTips");
    const std::pair<const char*, const char*> schemes[] = {
        {"Year / Month", "YYYY / MM"},          {"Year / Month / Date", "YYYY / MM / YYYY-MM-DD"},
        {"Year / Month / Day", "YYYY / MM / DD"}, {"Year / Date", "YYYY / YYYY-MM-DD"},
        {"Month", "YYYY-MM"},                   {"Date", "YYYY-MM-DD"}};
    for (int i = 0; i < 6; ++i) {
        list->setCurrentIndex(i);
        EXPECT_EQ(list->currentText(), schemes[i].first);
        EXPECT_EQ(tip->text(), schemes[i].second);
    }
    w.close();
}

}  // namespace
