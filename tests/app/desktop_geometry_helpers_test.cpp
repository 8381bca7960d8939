// Fitting rules, zoom steps, undo keys, the desktop setter's commands and clipboard texts.
#include "shell/DesktopHelpers.h"
#include "shell/ViewGeometryHelpers.h"
#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTreeWidget>

namespace desktop_geometry_helpers_test {

using plindertest::EnsureApp;

namespace {

TEST(GeometryHelpers, FitSizesNeverCollapse)
{
    // A 4000x3000 picture in an 800x800 box is limited by its width: the height becomes 3000 * 800
    // / 4000 = 600. A side that would round to nothing is kept at 1, as for 1x10000, where the
    // width works out at 0.01. With a zero picture side or a zero box side there is no ratio to
    // keep, and the box itself comes back unchanged. In the last row 100000 * 90000 is 9e9, well
    // past 32 bits.
    struct Case {
        int w, h, bw, bh;
        QPoint expected;
    } cases[] = {
        {4000, 3000, 800, 800, {800, 600}},
        {3000, 4000, 800, 800, {600, 800}},
        {1, 10000, 100, 100, {1, 100}},
        {0, 300, 800, 600, {800, 600}},
        {400, 300, 0, 600, {0, 600}},
        {100000, 100000, 90000, 90000, {90000, 90000}},  // no 32-bit overflow in the products
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellGeometry::AspectFitSize(c.w, c.h, c.bw, c.bh), c.expected) << c.w << "x" << c.h;
    // The ratio is width over height, and the derived side is rounded: 1000 / 1.5 = 666.67 gives
    // 667. A ratio below 1 makes the height the limiting side, and a ratio of 0 means no
    // constraint, so the full box is returned.
    EXPECT_EQ(FitRatioInSize(1000, 1000, 1.5), QPoint(1000, 667));
    EXPECT_EQ(FitRatioInSize(1000, 1000, 0), QPoint(1000, 1000));
    EXPECT_EQ(FitRatioInSize(1000, 1000, 0.5), QPoint(500, 1000));
}

TEST(GeometryHelpers, DragThresholdsAndInclusiveRects)
{
    // The threshold itself counts as moved: (3, 4) lies exactly 5 away, while (3, 3) is only about
    // 4.24 away.
    EXPECT_TRUE(IsMovedBeyond(QPoint(0, 0), QPoint(3, 4), 5));
    EXPECT_FALSE(IsMovedBeyond(QPoint(0, 0), QPoint(3, 3), 5));
    // The two points are equal, yet the answer is true: (-1, -1) is a special position that
    // bypasses the distance test.
    EXPECT_TRUE(IsMovedBeyond(QPoint(-1, -1), QPoint(-1, -1), 5));
    // The radius test is strict, so a distance of exactly 5 is already outside. It is the
    // complement of the drag test above.
    EXPECT_FALSE(IsWithinRadius(0, 0, 3, 4, 5));
    EXPECT_TRUE(IsWithinRadius(0, 0, 3, 3, 5));
    // QRect built from two corner points includes both of them, so (10, 20) is the last point
    // inside and x = 11 is the first one out.
    EXPECT_TRUE(PointInRectIncl(QPoint(10, 20), QRect(QPoint(0, 0), QPoint(10, 20))));
    EXPECT_FALSE(PointInRectIncl(QPoint(11, 20), QRect(QPoint(0, 0), QPoint(10, 20))));
}

TEST(GeometryHelpers, ZoomStepsPassThroughTheFitZoom)
{
    // The fit zoom takes the place of the table step nearest to it, and stepping then runs over
    // that changed table. With fit 73 the neighbours 60 and 80 are 13 and 7 away, so 80 gives way,
    // and 60 steps up to 73 while 100 steps down to it. Beyond either end of the table, as at 5000
    // or 2, the current zoom is returned unchanged.
    struct Case {
        bool up;
        double current, fit, expected;
    } cases[] = {
        {true, 100, 73, 200},   // 73 replaced 80, which lies below 100
        {true, 60, 73, 73},
        {false, 100, 73, 73},
        {true, 5000, 73, 5000},
        {false, 2, 73, 2},
        {false, 80, 75, 75},
        {true, 70, 70, 100},    // a tie goes to the upper step: 70 replaced 80
        {false, 70, 70, 60},
        {true, 100, 1, 200},    // a fit zoom outside the table replaces nothing
        {true, 80, 100, 100},
    };
    for (const Case& c : cases) {
        const double got = c.up ? NextZoomStepUp(c.current, c.fit) : NextZoomStepDown(c.current, c.fit);
        EXPECT_DOUBLE_EQ(got, c.expected) << (c.up ? "up " : "down ") << c.current << " fit " << c.fit;
    }
    // A picture smaller than the view is not enlarged, and an empty picture also gets 100 instead
    // of a division by zero.
    EXPECT_DOUBLE_EQ(GetFitZoomPercent(100, 100, 200, 200), 100.0);
    EXPECT_DOUBLE_EQ(GetFitZoomPercent(0, 100, 50, 50), 100.0);
    // The view's full width would give 200 / 392, about 51 percent. The expected 50 is 196 / 392,
    // so 4 pixels of the width are left out of the fit.
    EXPECT_DOUBLE_EQ(GetFitZoomPercent(392, 100, 200, 200), 50.0);
}

TEST(GeometryHelpers, ListViewRowsSwap)
{
    EnsureApp();
    QTreeWidget list;
    list.setColumnCount(2);
    for (const char* name : {"a", "b", "c"}) {
        // Constructing the item with the list as parent appends it and hands over ownership, so
        // nothing is deleted here. The upper-case second column and the user data let the test see
        // whether a swap carries the whole row.
        auto* item = new QTreeWidgetItem(&list, {QString(name), QString(name).toUpper()});
        item->setData(0, Qt::UserRole, QString(name));
    }
    SwapListViewItems(&list, 0, 2);
    EXPECT_EQ(list.topLevelItem(0)->text(0), "c");
    EXPECT_EQ(list.topLevelItem(0)->text(1), "C");
    EXPECT_EQ(list.topLevelItem(0)->data(0, Qt::UserRole).toString(), "c");
    EXPECT_EQ(list.topLevelItem(2)->text(0), "a");
    SwapListViewItems(&list, 0, 7);  // outside: nothing
    EXPECT_EQ(list.topLevelItem(0)->text(0), "c");
    EXPECT_EQ(list.topLevelItemCount(), 3);
}

TEST(GeometryHelpers, UndoKeys)
{
    // The key runs from the prefix up to the star, or to the end of the text when there is none.
    // The prefix has to open the text, and an empty prefix yields no key.
    EXPECT_EQ(ExtractUndoKey("TB", "TB12*Text"), "TB12");
    EXPECT_EQ(ExtractUndoKey("TB", "XTB12*"), "");
    EXPECT_EQ(ExtractUndoKey("", "TB12*"), "");
    EXPECT_EQ(ExtractUndoKey("TB", "TB7"), "TB7");
}

// Undo captions newest first: "*" + key must appear in entries 1 .. count - 1; the answer is
// the entry's position minus 1, and the newest entry is never looked at.
TEST(GeometryHelpers, UndoStepsFoundByKey)
{
    // Declared before both processors, the bitmap is destroyed after them, so the address they
    // were given stays valid throughout.
    TIEBitmap bmp;
    ASSERT_TRUE(bmp.Allocate(4, 4, ie24BGR));
    TVaruzIrProc proc;
    proc.AttachIEBitmap(&bmp);
    proc.SetUndoLimit(10);
    EXPECT_EQ(FindUndoStepByKey(proc, "TB1"), -1);  // no entries
    // Saved oldest first, the captions end up numbered from the newest: 0 is "Newest*TB3", 1
    // "Draw", 2 "Text*TB1 moved" and 3 "Oldest*TB2". The limit of 10 set above keeps all four.
    for (const char* caption : {"Oldest*TB2", "Text*TB1 moved", "Draw", "Newest*TB3"})
        ASSERT_TRUE(proc.SaveUndoCaptioned(QString::fromLatin1(caption), 1));
    ASSERT_EQ(proc.UndoCount(), 4);
    EXPECT_EQ(FindUndoStepByKey(proc, "TB1"), 1);  // entry 2
    EXPECT_EQ(FindUndoStepByKey(proc, "TB2"), 2);  // entry 3, the oldest
    EXPECT_EQ(FindUndoStepByKey(proc, "TB3"), -1); // only in the newest
    // The key may be just the beginning of what follows the star, and the search goes from newer
    // to older, so "*TB" stops at entry 2 before it reaches entry 3.
    EXPECT_EQ(FindUndoStepByKey(proc, "TB"), 1);   // the first that contains it
    EXPECT_EQ(FindUndoStepByKey(proc, "Draw"), -1); // no star before it

    TVaruzIrProc one;
    one.AttachIEBitmap(&bmp);
    ASSERT_TRUE(one.SaveUndoCaptioned(QStringLiteral("A*K"), 1));
    EXPECT_EQ(FindUndoStepByKey(one, "K"), -1);  // fewer than two entries
}

TEST(DesktopHelpers, WallpaperAndColourGoThroughTheRunningDesktopsSetter)
{
    // The desktop named here decides which setter is used; with GNOME in it the commands go to
    // gsettings.
    plindertest::TEnvScope env{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}};
    QList<QStringList> calls;
    QByteArray answer = "'#004e98'\n";
    // The runner records each command instead of executing it, so the real desktop stays
    // untouched. It captures locals by reference and therefore has to be removed before the test
    // returns.
    SetDesktopSettingsRunner([&](const QStringList& call, QByteArray* out) {
        calls << call;
        if (out)
            *out = answer;
        return true;
    });
    // The quotes and newline around the answer are stripped. The result holds blue in the high
    // byte and red in the low one, so #004e98 becomes 0x984E00.
    EXPECT_EQ(GetDesktopBackgroundColor(), 0x984E00u);
    calls.clear();
    SetDesktopBackgroundColor(0x984E00);  // the desktop's own: only read
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{"gsettings", "get", "org.gnome.desktop.background", "primary-color"}));
    // In this byte order 0x0000FF is pure red. It differs from the colour the runner reports, so
    // this time settings are written, the shading type last.
    SetDesktopBackgroundColor(0x0000FF);
    EXPECT_EQ(calls.last(), (QStringList{"gsettings", "set", "org.gnome.desktop.background", "color-shading-type", "'solid'"}));
    answer = "garbage";
    EXPECT_EQ(GetDesktopBackgroundColor(), 0u);

    calls.clear();
    SetDesktopWallpaper("/tmp/a b.png", 1, false);
    QStringList flat;
    // Dropping the first three words (program, verb, schema) leaves key and value, which are
    // joined as key=value. The checks then do not depend on the order of the commands.
    for (const QStringList& c : calls)
        flat << c.mid(3).join('=');
    EXPECT_TRUE(flat.contains("picture-uri='file:///tmp/a%20b.png'")) << flat.join(' ').toStdString();
    EXPECT_TRUE(flat.contains("picture-options='wallpaper'"));
    calls.clear();
    SetDesktopWallpaper(QString(), 0, false);
    flat.clear();
    for (const QStringList& c : calls)
        flat << c.mid(3).join('=');
    EXPECT_TRUE(flat.contains("picture-options='none'"));

    // This runner fails without filling the output, and the colour falls back to 0 just as for an
    // unreadable answer.
    SetDesktopSettingsRunner([](const QStringList&, QByteArray*) { return false; });
    EXPECT_EQ(GetDesktopBackgroundColor(), 0u);
    SetDesktopSettingsRunner(nullptr);
}

TEST(DesktopHelpers, ClipboardTexts)
{
    EnsureApp();
    QClipboard* clip = QGuiApplication::clipboard();
    clip->setText("before");
    // Blank text is ignored, so the earlier clipboard content survives.
    SetClipboardTextW("   ");
    EXPECT_EQ(clip->text(), "before");
    SetClipboardTextW(QString::fromUtf8("\u65e5\u672c"));
    EXPECT_EQ(clip->text(), QString::fromUtf8("\u65e5\u672c"));
    PutClipboardData("application/x-test", "abc");
    // The pointer is dereferenced on the next line, so a null has to end the test here.
    ASSERT_NE(clip->mimeData(), nullptr);
    EXPECT_EQ(clip->mimeData()->data("application/x-test"), "abc");
}

}  // namespace

}  // namespace desktop_geometry_helpers_test
