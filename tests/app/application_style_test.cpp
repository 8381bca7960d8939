// The program's style reads the toolbars' overflow arrows itself: they must look exactly as the
// style it wraps draws them, in every size, state and direction.
#include "app/ApplicationStyle.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

// Makes two separate instances of the running application's style by its name, keeps one plain and
// hands the other to the wrapper, then asks both for the same icon with the same option. The
// available sizes are compared first and then the rendered pixels, so a difference in either
// shows. A fourth, unrelated icon goes through the same loop to show that the wrapper leaves it as
// the plain style draws it.
TEST(ApplicationStyle, OverflowArrowsMatchTheWrappedStyleAndOtherIconsPassThrough)
{
    plindertest::EnsureApp();
    const QString name = QApplication::style()->name();
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
    ASSERT_TRUE(plain);
    TApplicationStyle ours(QStyleFactory::create(name));
    struct Case {
        const char* Name;
        QStyle::StandardPixmap Icon;
        Qt::LayoutDirection Direction;
    };
    const Case cases[] = {
        {"horizontal", QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight},
        {"horizontal, right to left", QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft},
        {"vertical", QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight},
        {"another icon", QStyle::SP_MessageBoxWarning, Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        QStyleOption option;
        option.direction = c.Direction;
        const QIcon expected = plain->standardIcon(c.Icon, &option);
        const QIcon got = ours.standardIcon(c.Icon, &option);
        ASSERT_FALSE(expected.isNull()) << c.Name;
        EXPECT_EQ(got.availableSizes(), expected.availableSizes()) << c.Name;
        // 23 widths by 6 heights by 3 modes, 414 comparisons for each case, most of them not
        // square. The first mismatch ends the whole test.
        for (int w = 4; w <= 48; w += 2)
            for (int h : {5, 8, 16, 20, 32, 40})
                for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                    ASSERT_EQ(got.pixmap(QSize(w, h), mode).toImage(), expected.pixmap(QSize(w, h), mode).toImage())
                        << c.Name << " at " << w << "x" << h << " mode " << int(mode);
                }
    }
}
