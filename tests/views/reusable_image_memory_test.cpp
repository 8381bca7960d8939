// Pictures laid on memory that is kept for the next one: a smaller picture takes the same memory,
// never while someone else still shares the picture on it; the view's back buffer shows the
// right pixels after the view narrows, widens and narrows again.
#include <gtest/gtest.h>

#include "view_support.h"
#include "views/ReusableImageMemory.h"

namespace reusable_image_memory_test {

using namespace viewtest;

TEST(ReusableImageMemory, SmallerPicturesTakeTheHeldMemoryUnlessItIsShared)
{
    TReusableImageMemory m;
    QImage a = m.Make(QImage(), 100, 80, QImage::Format_RGB32);
    ASSERT_EQ(a.size(), QSize(100, 80));
    a.fill(Qt::red);
    const uchar* first = a.constBits();

    // Narrower, and an odd width of a 24-bit format: the same memory, rows of whole words.
    QImage b = m.Make(a, 61, 80, QImage::Format_RGB888);
    a = QImage();
    ASSERT_EQ(b.size(), QSize(61, 80));
    EXPECT_EQ(b.format(), QImage::Format_RGB888);
    EXPECT_EQ(b.constBits(), first);
    EXPECT_EQ(b.bytesPerLine() % 4, 0);
    b.fill(Qt::blue);
    EXPECT_EQ(b.pixel(60, 79), QColor(Qt::blue).rgb());

    // A copy of the picture still in someone's hands keeps its pixels: new memory for the next.
    const QImage kept = b;
    QImage c = m.Make(b, 50, 50, QImage::Format_RGB32);
    b = QImage();
    EXPECT_NE(c.constBits(), first);
    c.fill(Qt::green);
    EXPECT_EQ(kept.pixel(0, 0), QColor(Qt::blue).rgb());

    // Larger than the memory held, or a picture that does not lie on it: memory of its own.
    QImage d = m.Make(c, 200, 200, QImage::Format_RGB32);
    EXPECT_NE(d.constBits(), c.constBits());
    c = QImage();
    const QImage outsider(10, 10, QImage::Format_RGB32);
    EXPECT_NE(m.Make(outsider, 10, 10, QImage::Format_RGB32).constBits(), d.constBits());
}

TEST(ReusableImageMemory, ViewShowsTheRightPixelsAfterResizes)
{
    auto v = MakeView(160, 90, 300, 200);
    v->SetScrollBars(ssNone);
    v->SetViewXY(20, 30);
    for (const QSize size : {QSize(160, 90), QSize(97, 90), QSize(180, 120), QSize(33, 40)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        v->resize(size);
        v->SetViewXY(20, 30);
        const QImage screen = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), size);
        EXPECT_EQ(screen, v->BackBuffer());
        EXPECT_EQ(screen, Render(*v));
        EXPECT_EQ(screen.pixel(5, 7), Rgb(PatternPixel(25, 37)));
    }
}

}  // namespace reusable_image_memory_test
