// External editors: the argument list built from a template, and a real start of a recording
// script with file names that a shell would split or run.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include "frame_support.h"
#include "viewer/files/ExternalPrograms.h"
#include "support/wait_limit.h"

namespace external_programs_test {

namespace {

using namespace frametest;

TEST(ExternalProgramArguments, TemplatesAndPlaceholders)
{
    const QString file = "/tmp/my pics/a b.jpg";
    struct Case {
        const char* tmpl;
        QStringList expect;
    };
    const Case cases[] = {
        {"", {file}},
        {"(filename)", {file}},
        {"-x --y", {file, "-x", "--y"}},  // no "(filename)": the file, then the template unchanged
        {"-o (FILENAME)", {"-o", file}},
        {"(filename) (filepath) (filebodyWithExt) (filebodyWithoutExt)", {file, "/tmp/my pics/", "a b.jpg", "a b"}},
        {"--in=(filename) \"(filepath)out dir\"", {"--in=" + file, "/tmp/my pics/out dir"}},
        {"-x (filepath)", {file, "-x", "(filepath)"}},  // other placeholders stay without "(filename)"
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExternalProgramArguments(c.tmpl, file), c.expect) << c.tmpl;
    // A name that itself looks like a placeholder is not replaced again.
    EXPECT_EQ(ExternalProgramArguments("(filename)x", "/t/(filepath).png"), QStringList{"/t/(filepath).pngx"});
}

class ExternalProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        // The script writes each argument it got on a line of its own.
        script_ = d_ + "record args.sh";
        WriteBytes(script_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
        QFile::setPermissions(script_, QFile::permissions(script_) | QFileDevice::ExeOwner);
        programs_.append({"Recorder", script_, -1, "(filename) --name=(filebodyWithExt)"});
        programs_.append({"Gone", d_ + "missing", -1, ""});
        ext_.Programs = &programs_;
        // Waits for the program so the test can read what it recorded.
        ext_.Launch = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            return p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0;
        };
    }
    QStringList Recorded() const
    {
        QFile f(d_ + "args.txt");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir_;
    QString d_, script_;
    QList<TExProgram> programs_;
    TExternalPrograms ext_{nullptr};
};

TEST_F(ExternalProgramRun, EveryNameArrivesAsOneArgumentAndNothingIsRunByAShell)
{
    EnsureApp();
    const char* names[] = {"two words.png", "quote\"d 'x'.png", "semi;colon.png", "$(touch pwned).png",
                           "back`tick`.png"};
    for (const char* n : names) {
        const QString file = d_ + n;
        WriteBytes(file, "x");
        ASSERT_TRUE(ext_.RunExternalEditor(0, file)) << n;
        EXPECT_EQ(Recorded(), (QStringList{file, QString("--name=") + n})) << n;
    }
    EXPECT_FALSE(QFile::exists(d_ + "pwned"));
    EXPECT_FALSE(QFile::exists("pwned"));
}

TEST_F(ExternalProgramRun, MissingFilesProgramsAndIndexesDoNothing)
{
    EnsureApp();
    WriteBytes(d_ + "a.png", "x");
    EXPECT_FALSE(ext_.RunExternalEditor(0, d_ + "none.png"));
    EXPECT_FALSE(ext_.RunExternalEditor(5, d_ + "a.png"));
    EXPECT_FALSE(ext_.RunExternalEditor(-1, d_ + "a.png"));
    EXPECT_FALSE(ext_.RunExternalEditor(1, d_ + "a.png"));
    EXPECT_TRUE(Recorded().isEmpty());
}

TEST_F(ExternalProgramRun, TheMenuListsTheProgramsThatExist)
{
    EnsureApp();
    QMenu menu;
    menu.addSeparator();
    menu.addAction("Add/Remove Programs");
    int clicked = -1;
    ext_.RebuildMenu(&menu, [&](int32_t i) { clicked = i; });
    QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);  // the missing program gets no item
    EXPECT_EQ(items[0]->text(), "Recorder");
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::Key_E));
    items[0]->trigger();
    EXPECT_EQ(clicked, 0);
    // The count still differs from the list: rebuilt, not doubled.
    ext_.RebuildMenu(&menu, [&](int32_t) {});
    EXPECT_EQ(menu.actions().size(), 3);
    // A third program: the index keeps its own shortcut.
    programs_.append({"Third", script_, -1, ""});
    ext_.RebuildMenu(&menu, [&](int32_t) {});
    items = menu.actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1]->text(), "Third");
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_3));
}

}  // namespace

}  // namespace external_programs_test
