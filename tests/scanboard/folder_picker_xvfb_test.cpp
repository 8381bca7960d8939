// The scan board's save window's folder picker on a virtual X display of 1024 x 768: it opens
// wide enough for its list's columns (name, size, type, date), by Qt's own size hints once the
// folder is listed. The test runs itself again on the display on the X platform.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <string>

#include "scanboard/ScanBoard.h"
#include "scanboard/ScanSaveWindow.h"
#include "shell/TProgramSettings.h"
#include "support/layout_checks.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace scan_folder_picker_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_SCAN_FOLDER_PICKER_ON_SCREEN";

void PickerOnScreen()
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    const QString folders = dir.path();
    for (const char* name : {"Holidays 2024", "b"})
        ASSERT_TRUE(QDir().mkpath(folders + "/" + name));
    TProgramSettings settings;
    TScan_Board board(&settings);
    TScanSaveWindow save(board, settings);
    save.show();
    save.LocationEd->setText(folders);
    EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { save.BntBrowser->click(); }), "");
}

}  // namespace

TEST(ScanFolderPickerOnXDisplay, OpensShowingItsColumnsWhole)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        PickerOnScreen();
        return;
    }
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    session.RunSelf(kChildVariable, "ScanFolderPickerOnXDisplay.*");
}

}  // namespace scan_folder_picker_xvfb_test
