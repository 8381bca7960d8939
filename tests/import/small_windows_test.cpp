// The template list editor and the file picker on the offscreen platform.
#include <gtest/gtest.h>

#include "import/DuplicateNameWindow.h"
#include "import/FilePicker.h"
#include "import/TemplateEditor.h"
#include "platform/qt/FileNameBytes.h"
#include "shell/TextHelpers.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Drives three modal windows through their widgets: the template list editor, the file picker and
// the duplicate name window. Where a window or prompt runs its own event loop, the call that opens
// it blocks, so each test queues a timer beforehand; the timer fires inside that loop, checks what
// is shown and presses a button. The results are read once the blocking call has returned, from
// the window's fields or from the list passed in. The two helpers read back the editor's rows and
// find a button by its caption.
QStringList Rows(const TFileTemplateWin& w)
{
    QStringList rows;
    for (int i = 0; i < w.TemplateList->topLevelItemCount(); ++i)
        rows << w.TemplateList->topLevelItem(i)->text(0);
    return rows;
}

// Searches all descendants of the window for an exact caption and returns null when none matches.
// The tests use the result without a check, so a renamed caption shows up as a crash here rather
// than a failed expectation.
QPushButton* Button(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(TemplateEditor, AddEditMoveAndRemoveKeepTheSelectionWhereTheUserExpectsIt)
{
    plindertest::EnsureApp();
    TFileTemplateWin w(nullptr);
    w.TemplatesText = "A\nB\nC";
    w.InitialIndex = 1;
    // One answer for each prompt in the order the test causes them: the first Add, the second Add,
    // then Edit. A further prompt would call takeFirst on an empty list, so a new step that asks
    // for text needs its own entry.
    QStringList answers = {"  D  ", "   ", "B2"};
    w.AskText = [&](const QString&, const QString&, QString& text) {
        text = answers.takeFirst();
        return true;
    };
    w.show();
    EXPECT_EQ(w.SelectedIndex(), 1);
    EXPECT_FALSE(w.ListModified);
    w.BntAddClick();  // trimmed and appended, selected
    EXPECT_EQ(Rows(w), QStringList({"A", "B", "C", "D"}));
    EXPECT_EQ(w.SelectedIndex(), 3);
    EXPECT_FALSE(Button(w, "Move down")->isEnabled());
    w.BntAddClick();  // blank: ignored
    EXPECT_EQ(Rows(w).size(), 4);
    // Works on D, still selected at row 3, and swaps it with C at row 2.
    w.BntExUpClick();
    EXPECT_EQ(Rows(w), QStringList({"A", "B", "D", "C"}));
    // Edit acts on the current row, so B is selected first; "B2" is the answer left in the queue.
    w.TemplateList->setCurrentItem(w.TemplateList->topLevelItem(1));
    w.BntEditClick();
    EXPECT_EQ(Rows(w), QStringList({"A", "B2", "D", "C"}));
    // Removing the last row selects the one before it.
    w.TemplateList->setCurrentItem(w.TemplateList->topLevelItem(3));
    w.BntRemoveClick();
    EXPECT_EQ(w.SelectedIndex(), 2);
    // Nothing is selected between the passes, so the three remaining rows vanish only if every
    // removal leaves another row current.
    for (int i = 0; i < 3; ++i)
        w.BntRemoveClick();
    EXPECT_TRUE(Rows(w).isEmpty());
    for (const char* b : {"Edit", "Remove", "Move up", "Move down"})
        EXPECT_FALSE(Button(w, b)->isEnabled()) << b;
    w.BntOKClick();
    EXPECT_TRUE(w.Accepted);
    EXPECT_EQ(w.TemplatesText, "");
}

// Add and Edit ask in the program's one-line prompt: a template takes at most 255 characters
// however many are typed, and Esc leaves the row as it was.
TEST(TemplateEditor, AddAndEditAskForATemplateOfAtMost255Characters)
{
    plindertest::EnsureApp();
    TFileTemplateWin w(nullptr);
    w.TemplatesText = "IMG_####";
    w.show();
    QString title, prompt;
    // Types into the prompt once it is the modal window, as a user would, then the key.
    const auto answer = [&](const QString& typed, Qt::Key key) {
        // On the heap because answer returns before the prompt exists. The click that follows
        // blocks in the prompt's modal loop, and the timer ticks there until it finds the prompt.
        auto* timer = new QTimer;
        timer->setInterval(0);
        // The typed text, the key and the timer pointer are copied, since this handler runs after
        // answer has returned; the window and the two result strings outlive it and are held by
        // reference.
        QObject::connect(timer, &QTimer::timeout, [=, &w, &title, &prompt] {
            QWidget* ask = QApplication::activeModalWidget();
            if (ask == nullptr || ask == &w)
                return;
            // Stopped before any typing, so that a later tick cannot answer the same prompt twice.
            timer->stop();
            timer->deleteLater();
            title = ask->windowTitle();
            prompt.clear();
            for (QLabel* label : ask->findChildren<QLabel*>())
                prompt += label->text();
            auto* edit = ask->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // Makes the typed text replace whatever the field already holds instead of being added
            // to it.
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, key);
        });
        timer->start();
    };
    answer(QString(300, QChar('x')), Qt::Key_Return);
    Button(w, "Add")->click();
    EXPECT_EQ(title, "Add");
    EXPECT_EQ(prompt, "New Filename Template:");
    EXPECT_EQ(Rows(w), QStringList({"IMG_####", QString(255, QChar('x'))}));
    answer("$Y-$M-$D", Qt::Key_Escape);
    Button(w, "Edit")->click();
    EXPECT_EQ(title, "Edit");
    EXPECT_EQ(prompt, "Change Filename Template:");
    EXPECT_EQ(Rows(w), QStringList({"IMG_####", QString(255, QChar('x'))}));
    w.close();
}

TEST(FilePicker, NamesAreShortenedAndOnlyTheChosenFilesStay)
{
    plindertest::EnsureApp();
    const QFont font("Tahoma", 8);
    const QFontMetrics metrics(font);
    const QString longName = QString(36, 'x') + ".JPG";
    const QString shown = TDownloadBrowser::CellName(longName, metrics, 110);
    EXPECT_TRUE(shown.endsWith("---.JPG"));
    // The cell is 110 wide and the name may take 104 of it, which leaves 6 pixels spare.
    EXPECT_LE(metrics.horizontalAdvance(shown), 104);
    // "---.JPG" is itself 7 characters, so a longer result proves that part of the name's
    // beginning was kept.
    EXPECT_GT(shown.size(), 7);
    EXPECT_EQ(TDownloadBrowser::CellName("a.JPG", metrics, 110), "a.JPG");

    plindertest::TTempDir dir("picker");
    // Only the paths matter here: none of the three files is written to disk.
    TImportFileList files;
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
        auto f = std::make_unique<TMCOject>();
        f->SourcePath = QString::fromStdString((dir / name).string());
        files.push_back(std::move(f));
    }
    // "None" leaves OK disabled; then the first and the last are chosen and OK pressed.
    int step = 0;
    // One driver serves both picker runs, and step tells it where it is: 0 clears and chooses, 1
    // presses OK, 2 idles, 3 presses Cancel, 4 is done.
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* picker = qobject_cast<TDownloadBrowser*>(QApplication::activeModalWidget());
        if (picker == nullptr)
            return;
        if (step == 0) {
            EXPECT_EQ(picker->SelectedCount(), 3);
            picker->BntNoneClick();
            EXPECT_FALSE(Button(*picker, "OK")->isEnabled());
            picker->MView1->BeginSelectImages();
            picker->MView1->SetSelectedImage(0);
            picker->MView1->SetSelectedImage(2);
            picker->MView1->EndSelectImages();
            step = 1;
        } else if (step == 1 && picker->SelectedCount() == 2 && Button(*picker, "OK")->isEnabled()) {
            // Advanced before the click, so a tick that arrives while the picker is closing does
            // not press OK again.
            step = 2;
            Button(*picker, "OK")->click();
        } else if (step == 3) {
            step = 4;
            Button(*picker, "Cancel")->click();
        }
    });
    driver.start();
    ASSERT_TRUE(RunFilePicker(nullptr, files));
    // The list is cut down in place: of entries 0, 1 and 2 the middle one goes, and "three.jpg"
    // moves to index 1.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0]->SourcePath.endsWith("one.jpg"));
    EXPECT_TRUE(files[1]->SourcePath.endsWith("three.jpg"));

    // Cancel discards the whole list.
    step = 3;
    EXPECT_FALSE(RunFilePicker(nullptr, files));
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(files.empty());
}

}  // namespace

namespace {

TEST(DuplicateNameWindow, TheAnswerFollowsTheChosenOptionAndInformationHasOnlyOk)
{
    plindertest::EnsureApp();
    plindertest::TTempDir dir("dup");
    const auto incoming = dir.Write("IMG_0001.JPG", "incoming picture");
    struct Case {
        bool information;
        const char* option;  // the radio button to check, or none
        const char* button;
        int32_t choice;
    } cases[] = {
        {false, nullptr, "OK", 1},
        {false, "Replace ALL existing files that have duplicate names", "OK", 2},
        {false, "Skip ALL incoming files that have duplicate names", "OK", 3},
        {false, nullptr, "Cancel", 0},
        {true, nullptr, "OK", 0},
    };
    for (const Case& c : cases) {
        TDuplicateNameWin w(nullptr, c.information);
        w.IncomingPath = QString::fromStdString(incoming.string());
        w.ExistingPath = QString::fromStdString((dir / "gone.JPG").string());  // vanished meanwhile
        // Queued before exec, which blocks, so it runs once the window's own loop is turning.
        QTimer::singleShot(0, &w, [&] {
            QStringList buttons;
            for (QPushButton* b : w.findChildren<QPushButton*>())
                buttons << b->text();
            EXPECT_EQ(buttons, c.information ? QStringList{"OK"} : QStringList({"OK", "Cancel"}));
            QStringList labels;
            for (QLabel* l : w.findChildren<QLabel*>())
                labels << l->text();
            EXPECT_TRUE(labels.contains("(None)"));
            // With no option named, the window's preset choice stands, and OK is then expected to
            // give 1.
            for (QRadioButton* r : w.findChildren<QRadioButton*>())
                if (c.option && r->text() == c.option)
                    r->setChecked(true);
            Button(w, c.button)->click();
        });
        w.exec();
        EXPECT_EQ(w.Choice, c.choice) << c.button;
    }
}

// Files whose names are not UTF-8, as a card written elsewhere holds them: both windows read
// each file by its bytes (its picture, size and date) and show its name as a person reads it.
TEST(DuplicateNameWindow, FilesWhoseNamesAreNotUtf8AreShownWithTheirPictures)
{
    plindertest::EnsureApp();
    plindertest::TTempDir dir("dupbytes");
    // The literal is split because a hex escape takes in every hex digit after it: B, A and D
    // would otherwise be read as part of \xfe.
    const std::string name("IMG_\xff\xfe" "BAD.JPG");
    std::filesystem::create_directory(dir / "dest");
    const auto jpeg = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes.toStdString();
    };
    const std::string incoming = jpeg(64, 48), existing = jpeg(128, 96);
    // Goes through DecodeFileNameBytes because a plain UTF-8 conversion would replace the two bad
    // bytes, and the path would no longer lead to the file.
    const QString incomingPath = DecodeFileNameBytes(QByteArray::fromStdString(dir.Write(name, incoming).string()));
    const QString existingPath =
        DecodeFileNameBytes(QByteArray::fromStdString(dir.Write("dest/" + name, existing).string()));
    // Each of the two undecodable bytes is shown as one replacement character.
    const QString shown = QStringLiteral("IMG_\uFFFD\uFFFDBAD.JPG");
    for (const bool information : {false, true}) {
        TDuplicateNameWin w(nullptr, information);
        w.IncomingPath = incomingPath;
        w.IncomingName = incomingPath;
        w.ExistingPath = existingPath;
        QTimer::singleShot(0, &w, [&] {
            QStringList labels;
            for (QLabel* l : w.findChildren<QLabel*>())
                labels << l->text();
            // Both files bear the same name in different folders, so it must appear once for each,
            // without the folder even though IncomingName holds the full path.
            EXPECT_EQ(labels.count(shown), 2) << labels.join('|').toStdString();
            EXPECT_TRUE(labels.contains(FormatFileSizeText(int64_t(incoming.size()), QStringLiteral(" "))));
            EXPECT_TRUE(labels.contains(FormatFileSizeText(int64_t(existing.size()), QStringLiteral(" "))));
            EXPECT_FALSE(labels.contains("(None)"));
            const QList<TVaruzIrView*> previews = w.findChildren<TVaruzIrView*>();
            EXPECT_EQ(previews.size(), 2);
            for (TVaruzIrView* v : previews)
                EXPECT_FALSE(v->IsEmpty());
            Button(w, "OK")->click();
        });
        w.exec();
    }
}

}  // namespace
