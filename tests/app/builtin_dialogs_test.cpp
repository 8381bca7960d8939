// The small built-in windows, driven while they run modally: the text prompt, the message box
// with a chosen default or a check box, the standard-dialog runner and the folder picker.
#include "shell/BuiltInDialogs.h"
#include "shell/FolderPicker.h"
#include "shell/MessageBoxes.h"

#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <functional>

namespace builtin_dialogs_test {

using plindertest::EnsureApp;

namespace {

// Runs action on the modal window once it is up (polled, never a fixed wait).
void WhenModal(std::function<void(QWidget*)> action)
{
    // On the heap, because this function returns before the dialog runs: the caller arms the
    // action first and then makes the call that blocks until the dialog closes.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // Null until the dialog is up. The interval of 0 makes the timer fire again on each pass
        // of the event loop, including the dialog's own.
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before the action runs, so the action happens once even if it runs events
            // itself. The deletion is deferred because this code runs inside the timer's own
            // signal.
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

QPushButton* ButtonWithResult(QWidget* box, int result)
{
    // A button without the property reads as 0, so only a result other than 0 finds its button
    // reliably.
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->property("ModalResult").toInt() == result)
            return b;
    return nullptr;
}

}  // namespace

TEST(InputTextDialog, OkTakesTheTextUpTo255CharactersCancelAndEscapeKeepTheValue)
{
    EnsureApp();
    QString value = "start";
    WhenModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("Edit");
        ASSERT_NE(edit, nullptr);
        // The old value comes up selected, so typing replaces it.
        EXPECT_EQ(edit->selectedText(), "start");
        // 45 characters over the limit; the value handed back below must hold exactly 255.
        edit->setText(QString(300, QChar('x')));
        w->findChild<QPushButton*>("OK")->click();
    });
    EXPECT_TRUE(InputTextDialog("Title", "Name:", value, nullptr));
    EXPECT_EQ(value, QString(255, QChar('x')));

    value = "kept";
    WhenModal([](QWidget* w) {
        w->findChild<QLineEdit*>("Edit")->setText("changed");
        w->findChild<QPushButton*>("Cancel")->click();
    });
    EXPECT_FALSE(InputTextDialog("Title", "Name:", value, nullptr));
    EXPECT_EQ(value, "kept");
    // The key goes to the dialog itself, not to a button, so this covers the keyboard's way out as
    // well as Cancel's.
    WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_FALSE(InputTextDialog("Title", "Name:", value, nullptr));
    EXPECT_EQ(value, "kept");
}

TEST(MessageDlgDefault, TheChosenButtonIsTheOnlyDefaultAndAnUnknownResultLeavesNone)
{
    EnsureApp();
    WhenModal([](QWidget* w) {
        QPushButton* no = ButtonWithResult(w, mrNo);
        ASSERT_NE(no, nullptr);
        EXPECT_TRUE(no->isDefault());
        EXPECT_FALSE(ButtonWithResult(w, mrYes)->isDefault());
        // Sent to the box and not to a button: that mrNo comes back shows Return reaching the
        // default, not just the flag being set.
        QTest::keyClick(w, Qt::Key_Return);
    });
    EXPECT_EQ(MessageDlgDefault("Overwrite?", mtConfirmation, mbYes | mbNo, mrNo, 0, nullptr), mrNo);

    // mrAll belongs to neither Yes nor No, so no button may be the default. Yes is then clicked
    // directly, since there is no default to rely on for closing the box.
    WhenModal([](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
        ButtonWithResult(w, mrYes)->click();
    });
    EXPECT_EQ(MessageDlgDefault("Overwrite?", mtConfirmation, mbYes | mbNo, mrAll, 0, nullptr), mrYes);
}

TEST(MessageDlgWithCheckBox, TheBoxSitsAboveTheButtonsAndHandsBackItsState)
{
    EnsureApp();
    bool state = false;
    WhenModal([](QWidget* w) {
        auto* box = w->findChild<QCheckBox*>("CheckBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Do not ask again");
        EXPECT_FALSE(box->isChecked());
        QPushButton* ok = ButtonWithResult(w, mrOk);
        // The check box's last row lies above the button's first, so the two cannot overlap.
        EXPECT_LT(box->geometry().bottom(), ok->y());
        box->setChecked(true);
        ok->click();
    });
    EXPECT_EQ(MessageDlgWithCheckBox("Done.", "Do not ask again", state, mtInformation, mbOK, nullptr), mrOk);
    EXPECT_TRUE(state);
}

TEST(ExecuteCommonDialog, RunsStandardDialogsOverTheOwnerAndRefusesOthers)
{
    EnsureApp();
    // No action is armed for these two calls: they must return at once, without running a dialog
    // that nothing here would close.
    QDialog plain;
    EXPECT_FALSE(ExecuteCommonDialog(&plain, nullptr));
    EXPECT_FALSE(ExecuteCommonDialog(nullptr, nullptr));

    QWidget owner;
    owner.show();
    QColorDialog colours;
    // Qt's own dialog is needed here: a native one would not be a widget that the polling finds
    // and accepts.
    colours.setOption(QColorDialog::DontUseNativeDialog, true);
    // Noted while the dialog runs, because the parent is put back before the call returns.
    QWidget* seenParent = nullptr;
    WhenModal([&](QWidget* w) {
        seenParent = w->parentWidget();
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(ExecuteCommonDialog(&colours, &owner));
    EXPECT_EQ(seenParent, &owner);
    EXPECT_EQ(colours.parentWidget(), nullptr) << "the owner is given back after the run";
}

class FolderPicker : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
    // Made anew for each test and removed with its contents when the fixture goes.
    QTemporaryDir dir_;
};

TEST_F(FolderPicker, CreateFolderTakesTheFirstFreeNameAndOpensItForRenaming)
{
    // With the plain name and number 2 taken, the first free name is "New Folder (3)".
    QDir(dir_.path()).mkdir("New Folder");
    QDir(dir_.path()).mkdir("New Folder (2)");
    TMyBrowseForFolder picker;
    picker.Prepare("Pick one:", dir_.path(), QString(), false);
    EXPECT_EQ(picker.TitleTxt->text(), "Pick one:");
    EXPECT_EQ(picker.SelectedFolder(), dir_.path());
    picker.show();
    picker.BntCreateClick();
    EXPECT_TRUE(QDir(dir_.path() + "/New Folder (3)").exists());
    EXPECT_EQ(picker.SelectedFolder(), dir_.path() + "/New Folder (3)");
    EXPECT_TRUE(picker.ShellTree->Editing());
    picker.hide();
}

TEST_F(FolderPicker, OkOnAFolderThatIsGoneNeedsAcceptNonFolder)
{
    QDir(dir_.path()).mkdir("gone");
    const QString gone = dir_.path() + "/gone";
    TMyBrowseForFolder picker;
    picker.Prepare(QString(), gone, QString(), false);
    ASSERT_EQ(picker.SelectedFolder(), gone);
    // Removed only after it was selected, so the picker still points at a path that no longer
    // exists when OK comes.
    QDir(gone).removeRecursively();
    picker.BntOKClick();
    EXPECT_FALSE(picker.Chosen);
    picker.AcceptNonFolder = true;
    picker.BntOKClick();
    EXPECT_TRUE(picker.Chosen);
    // Accepting a path that is no folder leaves the folder empty; only the tree path tells what
    // was selected.
    EXPECT_EQ(picker.ChosenFolder, "");
    EXPECT_EQ(picker.ChosenTreePath, gone);
}

TEST_F(FolderPicker, TheDialogAnswersTheChosenFolderAndItsTreePathOrNothing)
{
    QDir(dir_.path()).mkpath("a/b");
    const QString b = dir_.path() + "/a/b";
    QString treePath;
    WhenModal([](QWidget* w) { w->findChild<QPushButton*>("BntOK")->click(); });
    // The start folder is given with a trailing slash and comes back without it.
    EXPECT_EQ(BrowseForFolderDlg("Choose:", b + "/", false, treePath, false, nullptr), b);
    EXPECT_EQ(treePath, b);

    // The tree path wins over a start folder that names the same place; Esc chooses nothing.
    WhenModal([&](QWidget* w) {
        // Holds because the only modal window at this point is the picker that the call below
        // opens.
        auto* picker = static_cast<TMyBrowseForFolder*>(w);
        EXPECT_EQ(picker->SelectedFolder(), b);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // treePath goes in still holding the first run's answer, and Esc must clear it, not leave the
    // old choice behind.
    EXPECT_EQ(BrowseForFolderDlg(QString(), b, false, treePath, false, nullptr), "");
    EXPECT_EQ(treePath, "");
}

// A folder whose name is not UTF-8 cannot be reached through the toolkit's file list: the tree
// leaves it out, beside its listed sisters.
TEST_F(FolderPicker, TheTreeLeavesOutAFolderWhoseNameIsNotUtf8)
{
    plindertest::TTempDir dir("picker");
    const std::filesystem::path root = dir.Path();
    std::filesystem::create_directory(root / "ok");
    // The byte 0xFF occurs in no valid UTF-8 text, while the file system takes the name as plain
    // bytes.
    std::filesystem::create_directory(root / std::string("bad\xff"));
    const QString folder = QString::fromStdString(root.string());
    TMyBrowseForFolder picker;
    QStringList loaded;
    // Connected before Prepare, since the model lists folders in the background and reports each
    // one once it is loaded; a later connection could miss the signal.
    QObject::connect(picker.Model, &QFileSystemModel::directoryLoaded, [&](const QString& p) { loaded << p; });
    // Starting at "ok" makes the tree open its parent, the folder whose listing is checked.
    picker.Prepare(QString(), folder + "/ok", QString(), false);
    picker.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.contains(folder); }, plindertest::kWaitLimitMs));
    const QModelIndex parent = picker.Model->index(folder);
    // Counted only after the folder has loaded, as an earlier count could be low for the wrong
    // reason. Two folders are on disk, so a single row means one was left out, and the next check
    // shows that "ok" is the one listed.
    ASSERT_EQ(picker.Model->rowCount(parent), 1);
    EXPECT_EQ(picker.Model->index(0, 0, parent).data().toString(), "ok");
    picker.hide();
}

}  // namespace builtin_dialogs_test
