// The import window's folder pickers, for its source and its destination, on a virtual X display
// of 1024 x 768: each opens wide enough for its list's columns (name, size, type, date), by Qt's
// own size hints once the folder is listed. The test runs itself again on the display on the X
// platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <string>

#include "import/ImportWindow.h"
#include "support/layout_checks.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace import_folder_picker_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_IMPORT_FOLDER_PICKER_ON_SCREEN";

void PickersOnScreen()
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    const QString folders = dir.path();
    for (const char* name : {"Holidays 2024", "b"})
        ASSERT_TRUE(QDir().mkpath(folders + "/" + name));
    TImportHost host;
    host.Volumes = [] { return QStringList(); };
    TDownloadMemoryCard import(nullptr, host);
    import.show();
    import.findChild<QLineEdit*>("Location")->setText(folders);
    EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { import.findChild<QPushButton*>("BntBrowser")->click(); }), "")
        << "destination";
    import.DriveList->insertItem(0, folders + "/");
    import.SourceKeys.insert(0, folders + "/");
    import.DriveList->setCurrentIndex(0);
    EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { import.findChild<QPushButton*>("BntSelect")->click(); }), "")
        << "source";
    import.close();
}

}  // namespace

TEST(ImportFolderPickersOnXDisplay, OpenShowingTheirColumnsWhole)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        PickersOnScreen();
        return;
    }
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    session.RunSelf(kChildVariable, "ImportFolderPickersOnXDisplay.*");
}

}  // namespace import_folder_picker_xvfb_test
