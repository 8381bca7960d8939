// The settings dialog of the running program on a virtual X display, from a fresh private home:
// F12 (the Settings menu item) opens it over the main window at its first page, Ctrl+Tab walks
// to the external-programs page, each page is captured, Esc closes the dialog and the program
// ends normally.
#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QImage>

namespace options_dialog_xvfb_test {

namespace {

const char* const kScript = R"sh(start
win=$(window '^Korvahlen Plinder') || exit 3
xdotool windowfocus --sync "$win"
xdotool key F12
dlg=$(window '^Settings$') || { echo "no settings dialog" >&2; exit 4; }
xdotool windowfocus --sync "$dlg"
import -window "$dlg" "$OUT/viewer.png" || exit 5
for i in 1 2 3 4 5 6 7 8; do xdotool key ctrl+Tab; done
# The page has changed once a capture differs from the first one.
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do
  import -window "$dlg" "$OUT/programs.png" || exit 6
  [ "$(compare -metric AE "$OUT/viewer.png" "$OUT/programs.png" null: 2>&1 | cut -d' ' -f1)" != "0" ] && break
done
xdotool key Escape
gone '^Settings$'
xdotool search --onlyvisible --name '^Settings$' >/dev/null && { echo "the dialog stayed open" >&2; exit 7; }
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || exit 8
exit 0
)sh";

// Share of pixels that differ between two captures of the same size.
double DifferentShare(const QImage& a, const QImage& b)
{
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            different += a.pixel(x, y) != b.pixel(x, y);
    return double(different) / (a.width() * a.height());
}

}  // namespace

TEST(OptionsDialogOnXDisplay, OpensFromTheMenuKeyAndShowsTwoDifferentPages)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"compare"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript, {}));

    const QString out = session.Out;
    const QImage viewer(out + "/viewer.png"), programs(out + "/programs.png");
    ASSERT_FALSE(viewer.isNull());
    ASSERT_FALSE(programs.isNull());
    ASSERT_EQ(viewer.size(), programs.size());
    EXPECT_GT(viewer.width(), 300);
    EXPECT_GT(viewer.height(), 200);
    // The pages hold different controls: a good part of the dialog changes between them.
    EXPECT_GT(DifferentShare(viewer, programs), 0.05);
}

}  // namespace options_dialog_xvfb_test
