// The command line as a terminal and a file manager give it: options, paths and file://
// addresses, the uninstall switches as the first argument only, and which of several files the
// window reaches.
#include "app/CommandLine.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

namespace command_line_test {

using plindertest::WriteFile;

TEST(CommandLine, OptionsFilesAndAddresses)
{
    struct Case {
        QStringList Arguments;
        TCommandLine::TAction Action;
        QString Target;
        QStringList Others;
    };
    const Case cases[] = {
        {{}, TCommandLine::Run, "", {}},
        {{"a.jpg", "b c.png"}, TCommandLine::Run, "a.jpg", {"b c.png"}},
        {{"file:///home/u/my%20pics/a%25.jpg"}, TCommandLine::Run, "/home/u/my pics/a%.jpg", {}},
        {{"FILE://localhost/tmp/x.png", "file:///tmp/y.png"}, TCommandLine::Run, "/tmp/x.png", {"/tmp/y.png"}},
        {{"--help", "a.jpg"}, TCommandLine::Help, "", {}},
        {{"a.jpg", "-h"}, TCommandLine::Help, "", {}},
        {{"--version"}, TCommandLine::Version, "", {}},
        {{"--", "-h", "--version"}, TCommandLine::Run, "-h", {"--version"}},
        {{"-"}, TCommandLine::Run, "-", {}},
        {{"-Unstall", "whatever"}, TCommandLine::Uninstall, "", {}},
        {{"-RemoveSettings"}, TCommandLine::RemoveSettings, "", {}},
        // The switches count only first and exactly as written.
        {{"a.jpg", "-Unstall"}, TCommandLine::WrongOption, "", {}},
        {{"-unstall"}, TCommandLine::WrongOption, "", {}},
        {{"--bogus"}, TCommandLine::WrongOption, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        const TCommandLine line = ParseCommandLine(c.Arguments);
        EXPECT_EQ(line.Action, c.Action);
        EXPECT_EQ(line.Target, c.Target);
        EXPECT_EQ(line.Others, c.Others);
    }
    EXPECT_EQ(ParseCommandLine({"x", "-Zoom"}).Option, "-Zoom");
}

TEST(CommandLine, OnlyThePicturesOfTheShownFolderAreReached)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.PNG"), text = dir.filePath("notes.txt");
    const QString other = dir.filePath("sub/c.jpg"), zip = dir.filePath("album.zip");
    for (const QString& f : {a, b, text, other, zip})
        WriteFile(f, "x");
    // A picture shows its folder: the folder's other pictures are a step away.
    EXPECT_EQ(FilesNotShown(a, {b, text, other, zip, dir.filePath("missing.jpg")}),
              (QStringList{text, other, zip, dir.filePath("missing.jpg")}));
    // The same folder reached by another spelling of its path.
    EXPECT_EQ(FilesNotShown(a, {dir.filePath("sub/../b.PNG")}), QStringList());
    // A folder shows its own pictures; an archive shows its members, so nothing else.
    EXPECT_EQ(FilesNotShown(dir.path(), {b, other}), QStringList{other});
    EXPECT_EQ(FilesNotShown(zip, {a}), QStringList{a});
}

}  // namespace command_line_test
