// The About window's home page: Return on the window hands the address to the desktop's opener;
// when no program of the desktop takes it, the user is told which address could not be opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "support/message_box_answers.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "viewer/commands/AboutDialog.h"
#include "shell/UiHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace about_window_test {

namespace {

// The desktop's opener as it answers a request: it notes the address and ends with code. It is
// read once the opener has ended.
void WriteOpener(const QString& folder, const QString& noted, int code)
{
    QDir().mkpath(folder);
    const QString path = folder + "/xdg-open";
    plindertest::WriteFile(path, "#!/bin/sh\nprintf '%s' \"$1\" >\"" + noted.toUtf8() + "\"\nexit " + QByteArray::number(code) + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// Return pressed on the shown window; waits until the opener's answer was taken (its process
// gone) and answers the message boxes shown meanwhile.
QStringList MessagesAfterReturn()
{
    plindertest::TBoxAnswers boxes;
    TAboutWindow about;
    about.show();
    about.activateWindow();
    EXPECT_TRUE(plindertest::WaitFor([&] { return about.BntHome->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const auto openers = [] {
        int n = 0;
        for (const QProcess* p : qApp->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly))
            n += p->arguments() == QStringList{QString::fromLatin1(kMakerHomePage)} ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(plindertest::WaitFor([&] { return openers() == 0 && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(about.isVisible());
    return boxes.Texts;
}

}  // namespace

// The window has its design size, and what it shows fills it from top to bottom: no blank band
// lies between its lines, wider than the gaps its layout keeps between them.
TEST(AboutWindow, ItsLinesFillTheWindowOfItsDesignSize)
{
    plindertest::EnsureApp();
    TAboutWindow about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.size(), QSize(ScaleByDpi(323), ScaleByDpi(258)));
    std::vector<std::pair<int, int>> rows;
    for (QWidget* w : about.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            rows.emplace_back(w->geometry().top(), w->geometry().bottom());
    std::sort(rows.begin(), rows.end());
    ASSERT_GE(rows.size(), 5u);
    int reached = 0, widest = 0;
    for (const auto& [top, bottom] : rows) {
        widest = std::max(widest, top - reached);
        reached = std::max(reached, bottom + 1);
    }
    widest = std::max(widest, about.height() - reached);
    EXPECT_LE(widest, ScaleByDpi(16)) << "a blank band of " << widest << " pixels";
}

// The web address and the e-mail address stand right after their captions, whole, with the
// window's width beyond them to spare rather than against its right edge.
TEST(AboutWindow, TheAddressesFollowTheirCaptionsWhole)
{
    plindertest::EnsureApp();
    TAboutWindow about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    int captionsEnd = 0;
    for (QLabel* l : about.findChildren<QLabel*>())
        if (l->text().endsWith(':'))
            captionsEnd = std::max(captionsEnd, l->x() + l->fontMetrics().horizontalAdvance(l->text()));
    ASSERT_GT(captionsEnd, 0);
    const int margin = about.layout()->contentsMargins().right();
    for (QLabel* link : {about.LblWebsite, about.LblEmail}) {
        SCOPED_TRACE(link->text().toStdString());
        const int textEnd = link->x() + int(std::ceil(QFontMetricsF(link->font()).horizontalAdvance(link->text())));
        EXPECT_LE(link->x() - captionsEnd, ScaleByDpi(16));
        EXPECT_LE(textEnd, link->x() + link->contentsRect().width());
        EXPECT_LE(textEnd, about.width() - 2 * margin);
    }
}

TEST(AboutWindow, AHomePageNothingOpensIsNamedInAMessage)
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    const QString home = QString::fromLatin1(kMakerHomePage);
    const QString noted = dir.path() + "/noted";
    plindertest::TEnvScope env;
    env.Unset("BROWSER");

    // No opener at all.
    env.Set("PATH", dir.filePath("empty").toUtf8());
    QStringList shown = MessagesAfterReturn();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(home)) << shown[0].toStdString();

    // An opener that finds no program for the address, as one without a browser answers.
    WriteOpener(dir.filePath("none"), noted, 3);
    env.Set("PATH", dir.filePath("none").toUtf8());
    shown = MessagesAfterReturn();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(home)) << shown[0].toStdString();
    QFile asked(noted);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll(), home.toUtf8());
    asked.close();
    asked.remove();

    // One that opens it: nothing to say.
    WriteOpener(dir.filePath("browser"), noted, 0);
    env.Set("PATH", dir.filePath("browser").toUtf8());
    EXPECT_EQ(MessagesAfterReturn(), QStringList());
    EXPECT_TRUE(QFile::exists(noted));
}

}  // namespace about_window_test
