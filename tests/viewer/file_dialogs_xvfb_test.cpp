// The program's file dialogs on a virtual X display of 1024 x 768: Open, Save As, the crop
// board's Crop to File, the print window's Print to file, the settings window's program and
// music pickers and the draw board's watermark picker each open wide enough for the list's
// columns (name, size, type, date) and the file-type line, by Qt's own size hints once the
// folder is listed; and the Delete of each one's list sends the file to the trash, whole. The
// test runs itself again on the display on the X platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QStandardPaths>
#include <QTest>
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

// Selects victim in the list of the file dialog that open brings up and chooses Delete in the
// list's menu, answering Yes to the question that comes; the dialog is then cancelled. Empty when
// victim went to the private home's trash whole, after the program's own question; else what
// happened.
std::string TrashedFromDialogOf(const std::function<void()>& open, const QString& victim)
{
    const QByteArray bytes = plindertest::ReadAll(victim);
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/";
    std::string outcome = "no file dialog came up";
    QString asked;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) {
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
            return;
        }
        // The list in view: the detail list or the plain one, which share the model.
        QAbstractItemView* list = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!list || !list->isVisible())
            list = d->findChild<QListView*>(QStringLiteral("listView"));
        auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
        if (!model) {
            outcome = "no file list";
            d->reject();
            return;
        }
        QModelIndex row;
        const auto listed = [&] { return (row = model->index(victim)).isValid() && row.parent() == list->rootIndex(); };
        if (!QTest::qWaitFor(listed, plindertest::kWaitLimitMs)) {
            outcome = "the file was never listed";
            d->reject();
            return;
        }
        list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The menu's Delete is chosen by its letter; whatever question comes is answered Yes.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // Posted: the question comes while the letter is handled, and this poll must be
                // free to answer it.
                QMetaObject::invokeMethod(menu, [menu] { QTest::keyClick(menu, Qt::Key_D); }, Qt::QueuedConnection);
                return;
            }
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == d)
                return;
            asked = w->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(w, Qt::Key_Y);
        });
        answer.start(10);
        emit list->customContextMenuRequested(list->visualRect(row).center());
        answer.stop();
        outcome.clear();
        d->reject();
    });
    open();
    if (!outcome.empty())
        return outcome;
    if (QFile::exists(victim))
        return "the file is still there";
    if (asked != "Delete File")
        return "asked under \"" + asked.toStdString() + "\"";
    if (plindertest::ReadAll(trash + QFileInfo(victim).fileName()) != bytes)
        return "the file is not in the trash whole";
    // The next check's file of the same name finds the trash free again.
    QFile::remove(trash + QFileInfo(victim).fileName());
    QFile::remove(trash + "../info/" + QFileInfo(victim).fileName() + ".trashinfo");
    return {};
}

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

    // Each dialog once for its layout, once for its Delete; a victim for each of its lists.
    const QString victim = dir.path() + "/victim.jpg", victimTune = dir.path() + "/victim.mp3";
    const auto check = [&](const char* name, const std::function<void()>& open, const QString& victimFile) {
        EXPECT_EQ(plindertest::CutsOfDialogFrom(open), "") << name;
        WriteBytes(victimFile, QByteArray("bytes of ") + name);
        EXPECT_EQ(TrashedFromDialogOf(open, victimFile), "") << name;
    };
    check("Open", [&] { f.Buttons().OpenFileDialog(); }, victim);
    check("Save As", [&] { f.SaveAs().Run(); }, victim);
    {
        TCropBoard board(&f.ToolHost());
        board.show();
        QCoreApplication::processEvents();
        board.FormActivate();
        board.VaruzIrView1->Select(8, 8, 40, 40, 0);
        check("Crop to File", [&] { board.CropToFile(); }, victim);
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
        check("Print to file", [&] { window.PdfFileName.clear(); window.PrintImageList(); }, documents + "/victim.pdf");
    }
    {
        TOptionsTargets targets;
        targets.Settings = f.Settings;
        targets.Viewer = &f;
        TFOptions options(targets);
        WriteBytes(dir.path() + "/a tune.mp3", QByteArray(64, '\0'));  // the music picker lists only music
        check("Settings, program", [&] { options.ChooseProgramFile(dir.path()); }, victim);
        check("Settings, music", [&] { options.ChooseSongFiles(dir.path()); }, victimTune);
    }
    {
        TTextBoard board(&f.ToolHost());
        check("Draw board, watermark", [&] { board.ChooseWatermarkFile(photo); }, victim);
    }
}

}  // namespace

TEST(FileDialogsOnXDisplay, EachOpensShowingItsColumnsWholeAndDeletesToTheTrash)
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
