// The program's file dialogs on a virtual X display of 1024 x 768: Open, Save As, the crop
// board's Crop to File, the print window's Print to file, the settings window's program and
// music pickers and the draw board's watermark picker each open wide enough for the list's
// columns (name, size, type, date) and the file-type line, by Qt's own size hints once the
// folder is listed. The test runs itself again on the display on the X platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <string>

#include "app/OutputServices.h"
#include "drawboard/TextBoard.h"
#include "frame_support.h"
#include "output/OutputHost.h"
#include "output/PrintWindow.h"
#include "output/PrinterChoice.h"
#include "support/layout_checks.h"
#include "support/xvfb_session.h"
#include "toolwindows/CropBoard.h"
#include "viewer/options/OptionsDialog.h"
#include "views/ImageView.h"

namespace file_dialogs_xvfb_test {

using namespace frametest;

namespace {

constexpr const char* kChildVariable = "PLINDER_FILE_DIALOGS_ON_SCREEN";

void DialogsOnScreen()
{
    EnsureApp();
    QTemporaryDir dir;
    const QString photo = dir.path() + "/a photo with a long name.jpg";
    ASSERT_TRUE(SaveSolid(photo, 64, 48, Qt::red, "JPEG"));
    ScriptedFrame f;
    f.setGeometry(0, 0, 800, 600);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(photo));
    ASSERT_TRUE(frametest::WaitShown(f));

    EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { f.Buttons().OpenFileDialog(); }), "") << "Open";
    EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { f.SaveAs().Run(); }), "") << "Save As";
    {
        TCropBoard board(&f.ToolHost());
        board.show();
        QCoreApplication::processEvents();
        board.FormActivate();
        board.VaruzIrView1->Select(8, 8, 40, 40, 0);
        EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { board.CropToFile(); }), "") << "Crop to File";
    }
    {
        // The print window offers its file in the documents folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        ASSERT_TRUE(QDir().mkpath(documents));
        QFile earlier(documents + "/an earlier print.pdf");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("%PDF-1.4\n");
        earlier.close();
        const std::unique_ptr<TOutputHost> host = MakeViewerOutputHost(f);
        QPrinter printer(QPrinter::HighResolution);
        TPrintWindow window(*host, nullptr, &printer);
        window.AppendItem(nullptr, photo, 1);
        window.show();
        window.FormActivate();
        const int pdf = window.Printers().Count() - 1;
        ASSERT_TRUE(window.Printers().IsPdf(pdf));
        window.Printer_List->setCurrentIndex(pdf);
        window.PdfFileName.clear();
        EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { window.PrintImageList(); }), "") << "Print to file";
    }
    {
        TOptionsTargets targets;
        targets.Settings = f.Settings;
        targets.Viewer = &f;
        TFOptions options(targets);
        WriteBytes(dir.path() + "/a tune.mp3", QByteArray(64, '\0'));  // the music picker lists only music
        EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { options.ChooseProgramFile(dir.path()); }), "") << "Settings, program";
        EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { options.ChooseSongFiles(dir.path()); }), "") << "Settings, music";
    }
    {
        TTextBoard board(&f.ToolHost());
        EXPECT_EQ(plindertest::CutsOfDialogFrom([&] { board.ChooseWatermarkFile(photo); }), "") << "Draw board, watermark";
    }
}

}  // namespace

TEST(FileDialogsOnXDisplay, OpenShowingTheirColumnsAndFileTypeLineWhole)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        DialogsOnScreen();
        return;
    }
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    session.RunSelf(kChildVariable, "FileDialogsOnXDisplay.*");
}

}  // namespace file_dialogs_xvfb_test
