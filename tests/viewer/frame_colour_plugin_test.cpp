// The viewer frame and the colour-management plug-in: a frame made while colour management is
// on tries the plug-in again, whatever an earlier attempt gave.
#include "frame_support.h"

#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

namespace frame_colour_plugin_test {

using namespace frametest;

TEST(FrameColourPlugin, AFrameTriesThePluginAgainWhenItIsMade)
{
    EnsureApp();
    const std::filesystem::path bin = PLINDER_BIN_DIR;
    if (!std::filesystem::exists(bin / "kvplugin04.so"))
        GTEST_SKIP() << "kvplugin04.so not built";
    const std::string savedFolder = IEJpegPluginFolder;
    UnloadColorPlugin();
    // Tried where there is no plug-in: failed, and not tried again by a later load.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    IEJpegPluginFolder = empty.path().toStdString();
    EXPECT_FALSE(LoadColorPlugin("4"));
    IEJpegPluginFolder = bin.string();
    EXPECT_FALSE(LoadColorPlugin("4"));
    EXPECT_EQ(IEColorPluginState(), -1);
    {
        ScriptedFrame frame;
        ASSERT_TRUE(frame.Settings->UseCMS2);
        EXPECT_EQ(IEColorPluginState(), 1);
        EXPECT_TRUE(IEColorManagementOn);
    }
    UnloadColorPlugin();
    IEColorManagementOn = false;
    IEJpegPluginFolder = savedFolder;
}

}  // namespace frame_colour_plugin_test
