// The archive panel's own rules (caption cutting, columns, tree height, keys) and its
// controls on a frame with an open archive made in the test by the system's zip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <vector>

#include "app/MainWindow.h"
#include "frame_support.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "support/worker_gate.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ArchiveReader.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ArchivePanelRules.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "views/ThumbnailGrid.h"

namespace archive_panel_test {

using namespace frametest;

// ---- Rules ----

TEST(ArchivePanelRules, ThumbnailCaptionCuts)
{
    // Six pixels per code unit: a pair is twelve, so a split pair would still "fit".
    const auto width = [](const QString& t) { return int32_t(t.size() * 6); };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString high(QChar(0xD83D)), low(QChar(0xDE00));
    const struct {
        const char* what;
        QString name;
        int32_t available, limit;
        QString expected;
    } cases[] = {
        {"short name whole", QStringLiteral("a.jpg"), 130, 125, QStringLiteral("a.jpg")},
        {"exactly the width", QString(20, QLatin1Char('x')), 120, 115, QString(20, QLatin1Char('x'))},
        {"long name cut", QStringLiteral("abcdefghijklmnopqrstuvwxyz.jpg"), 130, 125, QStringLiteral("abcdefghijklmnopq...")},
        {"pair at the cut stays out whole", QString(16, QLatin1Char('a')) + emoji + QStringLiteral("bbbbbbbb"), 130, 125,
         QString(16, QLatin1Char('a')) + QStringLiteral("...")},
        {"pair before the cut kept whole", QString(14, QLatin1Char('a')) + emoji + QStringLiteral("bbbbbbbb"), 130, 125,
         QString(14, QLatin1Char('a')) + emoji + QStringLiteral("b...")},
        {"lone high surrogate at the end", QString(10, QLatin1Char('a')) + high, 30, 200,
         QString(10, QLatin1Char('a')) + QStringLiteral("...")},
        {"lone low surrogate left out", QStringLiteral("ab") + low + QStringLiteral("cdefghijklmnopqrstuvwxyz"), 130, 125,
         QStringLiteral("abcdefghijklmnopq...")},
        {"nothing fits", QStringLiteral("abcdef"), 10, 10, QStringLiteral("...")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutThumbnailCaption(c.name, c.available, c.limit, width), c.expected) << c.what;
}

TEST(ArchivePanelRules, StripColumnsAndTreeHeight)
{
    const struct {
        int32_t panel, bar, cell, gap, columns;
    } strips[] = {
        {340, 17, 150, 4, 2},  // 150 px cells at 96 DPI beside a 17 px scroll bar
        {330, 17, 150, 4, 2},
        {329, 17, 150, 4, 2},
        {328, 17, 150, 4, 1},
        {100, 17, 150, 4, 1},  // never fewer than one
        {0, 17, 150, 4, 1},
        {640, 17, 150, 4, 4},
        {680, 34, 300, 8, 2},  // 192 DPI
    };
    for (const auto& s : strips)
        EXPECT_EQ(ArchiveStripColumns(s.panel, s.bar, s.cell, s.gap), s.columns) << s.panel;

    const struct {
        int32_t panel, tree, expected;
    } trees[] = {
        {600, 200, 200},  // room to spare: unchanged
        {300, 200, 200},
        {299, 200, 199},
        {250, 200, 150},
        {120, 200, 50},   // never below the minimum
    };
    for (const auto& t : trees)
        EXPECT_EQ(ArchiveTreeHeightFor(t.panel, t.tree, 100, 50), t.expected) << t.panel << " " << t.tree;
}

TEST(ArchivePanelRules, KeysStayOrGoToTheViewer)
{
    using C = TArchivePanelControl;
    const struct {
        C control;
        int key;
        bool keeps;
    } cases[] = {
        {C::List, Qt::Key_Up, true},      {C::List, Qt::Key_Down, true},     {C::List, Qt::Key_Left, true},
        {C::List, Qt::Key_Right, true},   {C::List, Qt::Key_PageUp, true},   {C::List, Qt::Key_PageDown, true},
        {C::List, Qt::Key_Home, false},   {C::List, Qt::Key_End, false},     {C::List, Qt::Key_Space, false},
        {C::Tree, Qt::Key_Up, true},      {C::Tree, Qt::Key_Down, true},     {C::Tree, Qt::Key_PageUp, true},
        {C::Tree, Qt::Key_PageDown, true}, {C::Tree, Qt::Key_Left, false},   {C::Tree, Qt::Key_Right, false},
        {C::Tree, Qt::Key_Home, false},   {C::Tree, Qt::Key_Delete, false},
        {C::Strip, Qt::Key_Left, true},   {C::Strip, Qt::Key_Right, true},   {C::Strip, Qt::Key_Up, true},
        {C::Strip, Qt::Key_Down, true},   {C::Strip, Qt::Key_PageUp, true},  {C::Strip, Qt::Key_PageDown, true},
        {C::Strip, Qt::Key_End, false},   {C::Strip, Qt::Key_Return, false}, {C::Strip, Qt::Key_1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchivePanelKeepsKey(c.control, c.key), c.keeps) << int(c.control) << " key " << c.key;
}

TEST(ArchivePanelRules, ClosedTipNamesTheMenuItem)
{
    EXPECT_EQ(ArchivePanelClosedTip(QStringLiteral("Show Archive (zip, rar, 7z) File List")),
              QStringLiteral("To show this file list again: \n\n"
                             "* Select menu \"View\" ---> \"Show Archive (zip, rar, 7z) File List\".\n\n"
                             "* When in full screen mode, move mouse pointer to the left border of the screen."));
}

// ---- The panel on an open archive ----

namespace {

bool HaveZip()
{
    return !QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty();
}

// A zip of solid pictures made in a temporary folder: relative path -> colour.
struct ZipFixture {
    QTemporaryDir dir;
    QString Zip(const QList<QPair<QString, QColor>>& pictures)
    {
        const QString src = dir.path() + QStringLiteral("/src");
        QStringList names;
        for (const auto& [name, colour] : pictures) {
            const QString path = src + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            // An invalid colour stands for a damaged picture.
            if (!colour.isValid())
                WriteBytes(path, "not a picture at all");
            else if (!SaveSolid(path, 64, 48, colour, "PNG"))
                return {};
            names << name;
        }
        const QString zip = dir.path() + QStringLiteral("/a.zip");
        QProcess p;
        p.setWorkingDirectory(src);
        p.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), zip} + names);
        return p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0 ? zip : QString();
    }
};

struct PanelFrame : ScriptedFrame {
    PanelFrame()
    {
        Settings->ZipLastFile = false;
        Settings->ShowZipList = true;
    }
};

// A press and its release: a key left held would scroll diagonally in every later test.
void SendKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Answers the next modal box with its default and records its text.
struct BoxWatcher {
    QStringList Texts;
    QTimer timer;
    BoxWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                const auto* label = d->findChild<QLabel*>(QStringLiteral("Message"));
                Texts << (label ? label->text() : QString());
                d->accept();
            }
        });
        timer.start();
    }
};

}  // namespace

class ArchivePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        if (!HaveZip())
            GTEST_SKIP() << "zip is needed";
    }
};

// The toggles switch between the list and the strip and store the setting; the progress bar
// shows only with the strip while the walk runs (a damaged member counts too), and the walk
// waits while the list is chosen.
TEST_F(ArchivePanelTest, TogglesSwitchListAndStripWithTheProgressBar)
{
    ZipFixture fx;
    QList<QPair<QString, QColor>> pictures;
    for (int i = 0; i < 12; ++i)
        pictures.append({QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), i == 11 ? QColor() : QColor(Qt::red)});
    const QString zip = fx.Zip(pictures);
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    f.Settings->ThumbnailView = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    EXPECT_TRUE(panel.ChkFileList->isChecked());
    EXPECT_FALSE(panel.ChkThumbnail->isChecked());
    QCoreApplication::processEvents();  // the queued start of the walk
    ASSERT_TRUE(panel.ThumbsActive());
    EXPECT_TRUE(panel.ZipPBar->isHidden());
    EXPECT_EQ(f.Archives().Thumbnails()->Stored(), 0);  // waits for the strip

    // The program setting the toggles itself is no click.
    panel.ChkThumbnailTag = 1;
    panel.ChkThumbnail->click();
    EXPECT_FALSE(f.Settings->ThumbnailView);
    EXPECT_TRUE(panel.MView->isHidden());
    panel.ChkThumbnailTag = 0;
    panel.SetThumbnailView(false);

    panel.ChkThumbnail->click();
    EXPECT_TRUE(f.Settings->ThumbnailView);
    EXPECT_FALSE(panel.MView->isHidden());
    EXPECT_TRUE(panel.ZipListView->isHidden());
    EXPECT_FALSE(panel.ZipPBar->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.ThumbsActive(); }, plindertest::kWaitLimitMs));
    EXPECT_EQ(f.Archives().Thumbnails()->Stored(), 11);
    EXPECT_TRUE(panel.ZipPBar->isHidden());
    EXPECT_EQ(panel.ZipPBar->value(), 100);
    // An ended walk brings no bar back.
    panel.ChkFileList->click();
    panel.ChkThumbnail->click();
    EXPECT_TRUE(panel.ZipPBar->isHidden());

    panel.ChkFileList->click();
    EXPECT_FALSE(f.Settings->ThumbnailView);
    EXPECT_FALSE(panel.ZipListView->isHidden());
    EXPECT_TRUE(panel.MView->isHidden());
    // A stopped walk hides the bar at once.
    panel.ChkThumbnail->click();
    f.Archives().StartArchiveThumbs();
    EXPECT_FALSE(panel.ZipPBar->isHidden());
    f.Archives().StopArchiveThumbs();
    EXPECT_TRUE(panel.ZipPBar->isHidden());
    EXPECT_EQ(panel.ZipPBar->value(), 0);
}

// The archive vanishes before the thumbnails start: no worker can open it, the walk ends at
// once (the bar goes, the cells stay empty) and a later start of the same archive, back in
// place, fills every cell.
TEST_F(ArchivePanelTest, ThumbnailsOfAnArchiveThatCannotBeOpenedEnd)
{
    ZipFixture fx;
    const QString zip = fx.Zip({{QStringLiteral("a.png"), Qt::red}, {QStringLiteral("b.png"), Qt::green}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    f.Settings->ThumbnailView = true;
    ASSERT_TRUE(f.Archives().OpenArchive(zip));
    TArchivePanel& panel = *f.Archives().Panel();
    const QString aside = zip + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(zip, aside));
    // The walk starts once the first member, read from memory, is on screen; before it starts
    // the panel is not busy either, so the wait is for its start and then its end.
    QSignalSpy started(f.Archives().Thumbnails(), &TArchiveThumbnails::WalkStarted);
    ASSERT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, plindertest::kWaitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.ThumbsActive(); }, plindertest::kWaitLimitMs));
    EXPECT_TRUE(panel.ZipPBar->isHidden());
    EXPECT_FALSE(f.Archives().Thumbnails()->Running());
    EXPECT_EQ(f.Archives().Thumbnails()->Stored(), 0);

    ASSERT_TRUE(QFile::rename(aside, zip));
    f.Archives().StartArchiveThumbs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Archives().Thumbnails()->Stored() == 2; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(panel.MView->GetImageUserValue1(0), 1);
    EXPECT_EQ(panel.MView->GetImageUserValue1(1), 1);
}

// A walk whose workers cannot open the archive is over only when the last of them is, though
// the first ones may fail and end before the next have even started. In each round every worker
// but the last to start fails at once and that last one is held until the test lets it go: the
// walk must report its end once, after that, with no worker left. The many rounds and workers
// give the early ones every chance to end between two starts.
TEST(ArchiveThumbnailsWalk, EndsWhenItsLastWorkerHasEnded)
{
    EnsureApp();
    constexpr int32_t kWorkers = 8;
    std::vector<TArchiveThumbnails::Item> items(kWorkers);
    for (int32_t i = 0; i < kWorkers; ++i)
        items[size_t(i)] = {QStringLiteral("m%1.png").arg(i), i, 100};
    int32_t early = 0, stillRunning = 0, ends = 0;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        TArchiveThumbnails thumbs;
        plindertest::TWorkerGate gate;
        std::atomic<int32_t> opened{0};
        bool released = false;
        QObject::connect(&thumbs, &TArchiveThumbnails::WalkStopped, [&] {
            early += released ? 0 : 1;
            stillRunning += thumbs.Running() ? 1 : 0;
            ++ends;
        });
        thumbs.Start(
            [&]() -> std::unique_ptr<TArchiveReader> {
                if (++opened == kWorkers)
                    gate.Pass();
                return nullptr;
            },
            items, nullptr, 148, 114, kWorkers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Waiting(); }, plindertest::kWaitLimitMs));
        QCoreApplication::processEvents();
        released = true;
        gate.Open();
        const int32_t before = ends;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ends > before || early > 0; }, plindertest::kWaitLimitMs));
        thumbs.StopAndWait();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(early, 0) << "rounds whose walk ended while a worker was held";
    EXPECT_EQ(stillRunning, 0) << "ends reported with a worker still counted";
    EXPECT_EQ(ends, kRounds);
}

// A list row shows its member unless it is the one on show; a thumbnail shows its member
// even then. The names under the thumbnails are white for the selected cell, else black,
// and stay inside the caption's rectangle.
TEST_F(ArchivePanelTest, MembersFromListAndStripAndTheirCaptions)
{
    ZipFixture fx;
    const QString zip = fx.Zip({{QStringLiteral("a.png"), Qt::red},
                                {QStringLiteral("b_with_a_name_far_too_long_for_its_cell.png"), Qt::green}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    f.resize(800, 600);
    f.Settings->ThumbnailView = true;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    ASSERT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');

    f.VaruzIr->ClearImage();
    panel.ShowMember(0, false);
    EXPECT_TRUE(f.VaruzIr->IsEmpty());
    panel.ShowMember(0, true);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    panel.ZipListView->setCurrentRow(1);
    EXPECT_EQ(f.Shown().CurrentIndex, 1);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_EQ(panel.MView->SelectedImage(), 1);
    // Out of range: nothing.
    panel.ShowMember(5, true);
    EXPECT_EQ(f.Shown().CurrentIndex, 1);

    const int32_t cell = panel.ThumbCellSize();
    QImage canvas(cell, cell, QImage::Format_RGB32);
    const QRect box(10, cell - 25, cell - 20, 20);
    auto draw = [&](int32_t index) {
        canvas.fill(QColor(128, 128, 128));
        QPainter p(&canvas);
        panel.MViewImageDraw(index, 0, 0, p);
    };
    auto count = [&](QRgb colour, bool inside) {
        int n = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x)
                if (box.contains(x, y) == inside && canvas.pixel(x, y) == colour)
                    ++n;
        return n;
    };
    draw(1);  // selected
    EXPECT_GT(count(qRgb(255, 255, 255), true), 0);
    EXPECT_EQ(count(qRgb(255, 255, 255), false), 0);
    EXPECT_EQ(count(qRgb(0, 0, 0), true), 0);
    draw(0);
    EXPECT_GT(count(qRgb(0, 0, 0), true), 0);
    EXPECT_EQ(count(qRgb(0, 0, 0), false), 0);

    // On the strip itself the selected cell is dark behind its white name.
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, plindertest::kWaitLimitMs));
    ASSERT_TRUE(panel.MView->isVisible());
    const QImage strip = panel.MView->viewport()->grab().toImage();
    const QRect name = box.translated(panel.MView->GetImageX(1) - panel.MView->ViewX(),
                                      panel.MView->GetImageY(1) - panel.MView->ViewY()) &
                       strip.rect();
    ASSERT_FALSE(name.isEmpty());
    int white = 0, dark = 0;
    for (int y = name.top(); y <= name.bottom(); ++y)
        for (int x = name.left(); x <= name.right(); ++x) {
            const QColor c = strip.pixelColor(x, y);
            white += c == QColor(Qt::white);
            dark += c.lightness() < 128;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(dark, name.width() * name.height() / 2) << "the name's ground is not dark";
}

// A folder that holds no image itself empties the list, the strip, the count and the view
// and lets the shown member's bytes go; a folder with images shows its first member.
TEST_F(ArchivePanelTest, TreeFolderWithoutImagesEmptiesEverything)
{
    ZipFixture fx;
    const QString zip =
        fx.Zip({{QStringLiteral("top.png"), Qt::red}, {QStringLiteral("deep/inner/p.png"), Qt::blue}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    f.resize(800, 600);
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    ASSERT_EQ(f.Archives().Browser().CurrentTreeNode, 0);
    ASSERT_EQ(f.Archives().Browser().TreeNodeCount, 3);
    QTreeWidgetItem* deep = panel.ZipTree->topLevelItem(0)->child(0);
    ASSERT_NE(deep, nullptr);
    ASSERT_EQ(deep->text(0), QStringLiteral("deep"));

    panel.ZipTree->setCurrentItem(deep);
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 1);
    EXPECT_TRUE(deep->isExpanded());
    EXPECT_EQ(panel.ZipListView->count(), 0);
    EXPECT_EQ(panel.MView->GetImageCount(), 0);
    EXPECT_TRUE(panel.ZipStatustxt->text().isEmpty());
    EXPECT_EQ(f.Shown().CurrentIndex, -1);
    EXPECT_TRUE(f.VaruzIr->IsEmpty());
    EXPECT_EQ(f.Archives().Browser().ArchiveStream, nullptr);

    panel.ZipTree->setCurrentItem(deep->child(0));
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 2);
    EXPECT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_EQ(panel.ZipStatustxt->text(), QStringLiteral(" 1 images"));
}

// Keys on the list, the tree and the strip: their moving keys stay with them (and so select
// members), others go to the viewer.
TEST_F(ArchivePanelTest, KeysOnListTreeAndStrip)
{
    ZipFixture fx;
    const QString zip = fx.Zip({{QStringLiteral("1.png"), Qt::red}, {QStringLiteral("2.png"), Qt::green},
                                {QStringLiteral("3.png"), Qt::blue}, {QStringLiteral("4.png"), Qt::red}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    f.resize(800, 600);
    f.Settings->ThumbnailView = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    ASSERT_EQ(f.Shown().CurrentIndex, 0);
    SendKey(panel.ZipListView, Qt::Key_End);  // to the viewer: the last member
    EXPECT_EQ(f.Shown().CurrentIndex, 3);
    EXPECT_EQ(panel.ZipListView->currentRow(), 3);
    SendKey(panel.ZipListView, Qt::Key_Up);  // the list's own: its row and so its member
    EXPECT_EQ(f.Shown().CurrentIndex, 2);
    SendKey(panel.ZipTree, Qt::Key_Home);
    EXPECT_EQ(f.Shown().CurrentIndex, 0);
    SendKey(panel.ZipTree, Qt::Key_Right);  // the tree unfolds nothing: the next member
    EXPECT_EQ(f.Shown().CurrentIndex, 1);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');

    panel.ChkThumbnail->click();
    SendKey(panel.MView, Qt::Key_Right);  // the strip's own: its next cell and so its member
    EXPECT_EQ(panel.MView->SelectedImage(), 2);
    EXPECT_EQ(f.Shown().CurrentIndex, 2);
    SendKey(panel.MView, Qt::Key_Home);
    EXPECT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_EQ(panel.MView->SelectedImage(), 0);
}

// Closing the panel hides it and clears the setting; the first time only, a tip tells how to
// bring it back. In full screen the setting stays on and no tip comes.
TEST_F(ArchivePanelTest, CloseButtonAndItsTip)
{
    ZipFixture fx;
    const QString zip = fx.Zip({{QStringLiteral("a.png"), Qt::red}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    f.Settings->ZipTipsShown = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    panel.Show(true);
    EXPECT_EQ(panel.BntShowZipList->toolTip(), QStringLiteral("Close"));
    BoxWatcher boxes;
    panel.BntShowZipListClick(nullptr);  // not the button: nothing
    EXPECT_TRUE(panel.IsShown());
    panel.BntShowZipList->click();
    EXPECT_FALSE(panel.IsShown());
    EXPECT_FALSE(f.Settings->ShowZipList);
    EXPECT_TRUE(f.Settings->ZipTipsShown);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts[0], ArchivePanelClosedTip(QStringLiteral("Show Archive (zip, rar, 7z) File List")));
    f.Archives().ShowArchiveList();
    EXPECT_TRUE(panel.IsShown());
    panel.BntShowZipList->click();
    EXPECT_FALSE(panel.IsShown());
    EXPECT_EQ(boxes.Texts.size(), 1);

    f.Settings->ShowZipList = true;
    f.Settings->ZipTipsShown = false;
    panel.Show(true);
    TMForm form;
    HostScope host(f, form);
    form.InFullScreen = true;
    panel.BntShowZipList->click();
    EXPECT_FALSE(panel.IsShown());
    EXPECT_TRUE(f.Settings->ShowZipList);
    EXPECT_FALSE(f.Settings->ZipTipsShown);
    EXPECT_EQ(boxes.Texts.size(), 1);
    form.InFullScreen = false;
}

// The drag bars: beside the view widths below 100 are refused and the width is stored; in full
// screen the panel stays between 100 and the window's width less 100.
TEST_F(ArchivePanelTest, DragBarsKeepTheirLimits)
{
    ZipFixture fx;
    const QString zip = fx.Zip({{QStringLiteral("a.png"), Qt::red}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    auto drag = [](QWidget* bar, int from, int to) {
        auto send = [bar](QEvent::Type type, int x, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(1, 1), QPointF(x, 10), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    panel.PlaceInLayout(300);
    panel.Show(true);
    drag(panel.Splitter1, 500, 290);  // 90 wide: refused
    EXPECT_EQ(panel.ZipListPanel->width(), 300);
    drag(panel.Splitter1, 500, 350);
    EXPECT_EQ(panel.ZipListPanel->width(), 150);
    EXPECT_EQ(f.Settings->ZipWidth, 150);

    panel.DragLimitWidth = 600;
    panel.PlaceOver(QRect(0, 0, 300, 400));
    EXPECT_TRUE(panel.BntShowZipList->isHidden());
    EXPECT_TRUE(panel.Splitter1->isHidden());
    drag(panel.MSplit, 500, 100);
    EXPECT_EQ(panel.ZipListPanel->width(), 100);
    drag(panel.MSplit, 100, 900);
    EXPECT_EQ(panel.ZipListPanel->width(), 500);
    EXPECT_EQ(f.Settings->ZipWidth, 500 - panel.MSplit->width());
    panel.PlaceInLayout(200);
    EXPECT_FALSE(panel.BntShowZipList->isHidden());

    // A panel made low keeps 100 pixels for the list below the tree.
    panel.SetTreeHeight(300);
    panel.ZipListPanel->resize(200, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.TreeHeight(), 220);
}

// While a folder of the tree is being filled the window takes no input; afterwards it does
// again and the tree has the focus back.
TEST_F(ArchivePanelTest, FolderChangeIsBusyAndGivesTheFocusBack)
{
    ZipFixture fx;
    const QString zip = fx.Zip({{QStringLiteral("top.png"), Qt::red}, {QStringLiteral("sub/p.png"), Qt::blue}});
    ASSERT_FALSE(zip.isEmpty());
    PanelFrame f;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
    TArchivePanel& panel = *f.Archives().Panel();
    TMForm form;
    HostScope host(f, form);
    form.FormReady = true;
    form.ClientPanel = new QWidget(&form);
    struct EnabledLog : QObject {
        QList<bool> states;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::EnabledChange)
                states << static_cast<QWidget*>(o)->isEnabled();
            return false;
        }
    } log;
    form.ClientPanel->installEventFilter(&log);
    panel.Show(true);
    panel.ZipListPanel->activateWindow();
    const bool active = QTest::qWaitForWindowActive(panel.ZipListPanel, plindertest::kWaitLimitMs);
    panel.ZipTree->setFocus();

    panel.ZipTree->setCurrentItem(panel.ZipTree->topLevelItem(0)->child(0));
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 1);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_EQ(log.states, (QList<bool>{false, true}));
    EXPECT_TRUE(form.ClientPanel->isEnabled());
    EXPECT_TRUE(active);
    if (active) {
        EXPECT_TRUE(panel.ZipTree->hasFocus());
    }
    form.ClientPanel->removeEventFilter(&log);
    form.FormReady = false;
}

}  // namespace archive_panel_test
