// The texts a user reads name this desktop's things: the Trash, the desktop panel, the busy
// cursor; none names a thing of another system (its recycle bin, taskbar or hourglass), and the
// first full-screen tip lists only the edges that open something here.
#include "viewer/commands/AboutDialog.h"
#include "app/FullScreenWindow.h"
#include "viewer/options/OptionsDialog.h"
#include "shell/FileHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using plindertest::EnsureApp;

namespace {

// Only the capitalised "Windows" matches, so a text may still speak of windows in general.
const QRegularExpression kForeignWords(QStringLiteral("Windows|Recycle|[Tt]askbar|[Hh]ourglass"));

// Every text the window shows (labels, buttons, list items, page captions, hints) that names
// another system's thing.
QStringList ForeignTexts(QWidget* window)
{
    QStringList texts;
    // The search is recursive and also returns widgets that are not visible, such as those on tab
    // pages behind the current one. It leaves out the window itself, which is added afterwards for
    // its own hint.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets << window;
    for (QWidget* w : widgets) {
        texts << w->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts << b->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
    }
    // The offending texts are returned rather than a count, so a failed comparison with the empty
    // list prints them.
    QStringList found;
    for (const QString& t : texts)
        if (t.contains(kForeignWords))
            found << t;
    return found;
}

TEST(DesktopWords, SettingsAndAboutWindowsNameThisDesktopsThings)
{
    EnsureApp();
    QTemporaryDir dir;
    TProgramSettings settings;
    QList<TExProgram> programs;
    QList<TSlideShowMP3> songs;
    // The targets hold the addresses of the locals above, which are declared before the options
    // window and so outlive it.
    TOptionsTargets t;
    t.Settings = &settings;
    t.ExProgramList = &programs;
    t.SongList = &songs;
    t.ProgramFolder = t.UserFolder = t.LocalFolder = dir.path() + "/";
    TFOptions options(t);
    // Called by hand because the window is not put on screen here; the texts are read after it has
    // run.
    options.FormShow();
    EXPECT_EQ(ForeignTexts(&options), QStringList());
    // The sentences stay, with this desktop's words.
    EXPECT_EQ(options.ChkShowWinTaskBar->text(), "Always show desktop panel in Full Screen");
    EXPECT_EQ(options.ChkNoHourglassCursorInFullScreen->text(), "No busy cursor in Full Screen");
    // The list is checked by position: entry 0 uses the Trash and asks, entry 3 does neither.
    EXPECT_EQ(options.SingleFileDeletionList->itemText(0), "Trash, Confirmation");
    EXPECT_EQ(options.SingleFileDeletionList->itemText(3), "No Trash, No Confirmation");

    TAboutWindow about;
    EXPECT_EQ(ForeignTexts(&about), QStringList());
}

TEST(DesktopWords, TheFirstFullScreenTipListsTheEdgesThatOpenSomething)
{
    const QStringList lines = FullScreenFirstTimeText().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    // Comparing the last line shows that no other edge is listed after the right one.
    EXPECT_EQ(lines.last(), "   - Right:  Image Properties including EXIF metadata");
    EXPECT_FALSE(FullScreenFirstTimeText().contains(kForeignWords));
}

TEST(DesktopWords, TheDeleteQuestionSendsToTheTrash)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString file = dir.path() + "/cat.jpg";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QStringList shown;
    // The question is modal and blocks its caller, so the answer has to be queued first. The timer
    // fires inside the dialog's own event loop, collects the label texts and rejects it. The
    // labels are copied into a list that outlives the dialog, and the checks run after the call
    // has returned.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            for (QLabel* l : box->findChildren<QLabel*>())
                shown << l->text();
            box->reject();
        }
    });
    // Rejecting the dialog counts as a no: the function returns false and the file is still there.
    // The file was created for real above, so its existence afterwards means something.
    EXPECT_FALSE(ConfirmRecycleFile(file));
    EXPECT_TRUE(shown.contains("Are you sure you want to send \"cat.jpg\" to the Trash?")) << shown.join('|').toStdString();
    EXPECT_TRUE(QFile::exists(file));
}

}  // namespace
