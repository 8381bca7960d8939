// The import window on the offscreen platform: a card with a DCIM folder is listed (also when
// it is inserted while the window is open), and an import runs through the copy dialog to its
// summary, handing the first picture to the viewer.
#include <gtest/gtest.h>

#include "import/ImportDialog.h"
#include "import/ImportWindow.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

namespace fs = std::filesystem;

// Runs the event loop until done() holds or a generous time passed; answers done().
bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString WindowQ(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

TEST(ImportWindow, ACardInsertedLaterIsListedAndSelected)
{
    plindertest::EnsureApp();
    plindertest::TTempDir card("wincard");
    TDownloadMemoryCard w(nullptr, {});
    w.VolumeRoots = {WindowQ(card.Path())};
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
    TDownloadMemoryCard w(nullptr, host);
    w.VolumeRoots = {WindowQ(card.Path())};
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
