// The e-mail window with a stand-in xdg-email first on PATH: what it is handed, where the
// attachment lies and what it holds, the names it is given, and the failures the user is told.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "io/IEFormats.h"
#include "output/EmailPreviewTouch.h"
#include "output/EmailWindow.h"
#include "output/MailHandOff.h"
#include "output/PrintWindow.h"
#include "output_support.h"
#include "platform/core/Streams.h"
#include "support/layout_checks.h"
#include "support/wait_limit.h"

using namespace outputtest;
using plindertest::EnsureApp;
using plindertest::TEnvScope;

namespace {

// A stand-in for the desktop's mail hand-off: keeps its arguments, one per NUL, and ends with
// the code the test asks for.
const char kFakeXdgEmail[] = R"sh(#!/bin/sh
: > "$XDG_EMAIL_RECORD"
for a in "$@"; do printf '%s\0' "$a" >> "$XDG_EMAIL_RECORD"; done
exit "${XDG_EMAIL_EXIT:-0}"
)sh";

class EmailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        bin_ = dir_.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin_));
        QFile script(bin_ + "/xdg-email");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kFakeXdgEmail);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        record_ = dir_.filePath("args");
        env_.Set("PATH", (bin_ + ":" + qgetenv("PATH")).toUtf8());
        env_.Set("XDG_EMAIL_RECORD", record_.toUtf8());
        host_.Current = dir_.filePath("holiday photo.png");
        host_.Shown.Allocate(1200, 900, ie24BGR);
        for (int y = 0; y < 900; ++y) {
            auto* row = static_cast<uint8_t*>(host_.Shown.Scanline(y));
            for (int x = 0; x < 3 * 1200; ++x)
                row[x] = uint8_t((x * 7 + y * 13) ^ (x / 5));
        }
        host_.ShownDpi = 300;
    }

    // The arguments the stand-in was run with.
    QStringList Recorded() const
    {
        const QByteArray all = plindertest::ReadAll(record_);
        QStringList args;
        for (const QByteArray& a : all.split('\0'))
            if (!a.isEmpty())
                args << QString::fromUtf8(a);
        return args;
    }

    // Opens the window, chooses the format and quality and the name, and sends.
    QStringList Send(TEmailWindow& w, int format, int quality, const QString& name)
    {
        w.show();
        w.FormatList->setCurrentIndex(format);
        w.QualityList->setCurrentIndex(quality);
        if (!name.isNull())
            w.Filename->setText(name);
        TBoxAnswers answers;
        w.BntSendClick();
        return answers.Texts;
    }

    QTemporaryDir dir_;
    QString bin_, record_;
    TEnvScope env_;
    TFakeHost host_;
};

}  // namespace

TEST_F(EmailTest, TheConvertedPictureIsAttachedInTheChosenFormatAndQuality)
{
    struct Case {
        int Format, Quality;
        const char* Ext;
        int FileType;
    };
    const Case cases[] = {{2, 0, "jpg", ioJPEG}, {2, 8, "jpg", ioJPEG}, {3, 7, "png", ioPNG}, {4, 7, "tif", ioTIFF}};
    for (const Case& c : cases) {
        TEmailWindow w(host_);
        const QStringList messages = Send(w, c.Format, c.Quality, QString());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        const QStringList args = Recorded();
        ASSERT_EQ(args.size(), 3) << args.join(' ').toStdString();
        EXPECT_EQ(args[0], QStringLiteral("--utf8"));
        EXPECT_EQ(args[1], QStringLiteral("--attach"));
        const QFileInfo sent(args[2]);
        EXPECT_EQ(sent.fileName(), QStringLiteral("holiday_photo.") + QString::fromLatin1(c.Ext));
        EXPECT_EQ(sent.absolutePath(), TEmailAttachmentFolder::ForThisRun().Path());
        ASSERT_TRUE(sent.isFile()) << "the attachment stays for the mail program";
        EXPECT_EQ(sent.size(), w.Attachment().Size());
        EXPECT_EQ(IEFindFileFormat(ToPath(args[2]), false), c.FileType);
        if (c.FileType == ioJPEG) {
            EXPECT_EQ(IEJpegQualityOfFile(ToPath(args[2])), w.QualityList->currentText().toInt());
        }
        // Only the owner may enter the folder.
        EXPECT_EQ(QFileInfo(sent.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                  QFile::Permissions());
    }
    EXPECT_EQ(host_.Prefs.EmailFormat, 4);
}

TEST_F(EmailTest, TypedNamesArriveAsOneArgumentAndStayInTheFolder)
{
    const QString folder = TEmailAttachmentFolder::ForThisRun().Path();
    ASSERT_FALSE(folder.isEmpty());
    struct Case {
        const char* Typed;
        const char* Stored;
    };
    const Case cases[] = {
        {"my photo 'x' \"y\"; $(touch pwned).jpg", "my_photo__x___y_____touch_pwned_.jpg"},
        {"../../x", "x"},
        {"a\\b\\c.png", "c.png"},
        {"  spaced.jpg  ", "spaced.jpg"},
    };
    // Two folders up is a shared folder where another program may have put an "x" of its own.
    const QString escaped = QDir(folder).filePath("../../x");
    const bool escapedBefore = QFileInfo::exists(escaped);
    for (const Case& c : cases) {
        TEmailWindow w(host_);
        Send(w, 2, 7, QString::fromUtf8(c.Typed));
        const QStringList args = Recorded();
        ASSERT_EQ(args.size(), 3) << c.Typed;
        EXPECT_EQ(args[2], QDir(folder).filePath(QString::fromLatin1(c.Stored))) << c.Typed;
    }
    EXPECT_TRUE(escapedBefore || !QFileInfo::exists(escaped));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));

    // Nothing usable: the window says so and hands nothing over.
    for (const char* typed : {"", "..", "/tmp/"}) {
        QFile::remove(record_);
        TEmailWindow w(host_);
        const QStringList messages = Send(w, 2, 7, QString::fromLatin1(typed));
        EXPECT_EQ(messages, QStringList{QStringLiteral("Filename is invalid")}) << typed;
        EXPECT_FALSE(QFileInfo::exists(record_));
    }
}

TEST_F(EmailTest, FailuresOfTheHandOffAreToldInTheirOwnWords)
{
    struct Case {
        const char* Path;  // empty: the stand-in first on PATH
        const char* Exit;
        const char* Message;
    };
    const QString empty = dir_.filePath("empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    const Case cases[] = {
        {"", "0", nullptr},
        {"", "4", "Error in sending images: The mail program failed"},
        {"", "2", "Error in sending images: Attachment not found"},
        {"empty", "0", "Error in sending images: No mail program was found"},
    };
    for (const Case& c : cases) {
        TEnvScope scope;
        scope.Set("XDG_EMAIL_EXIT", c.Exit);
        if (*c.Path)
            scope.Set("PATH", dir_.filePath(QString::fromLatin1(c.Path)).toUtf8());
        TEmailWindow w(host_);
        const QStringList messages = Send(w, 3, 7, QStringLiteral("p.png"));
        if (c.Message) {
            EXPECT_EQ(messages, QStringList{QString::fromLatin1(c.Message)});
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        // Sent or not, the window is done and the attachment waits in the folder.
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(QFileInfo::exists(w.SentFile()));
    }
}

TEST_F(EmailTest, NamesSizesStoredChoicesAndThePdfPage)
{
    struct Size {
        int64_t Bytes;
        const char* Text;
    };
    for (const Size& s : {Size{0, "0KB"}, Size{1, "1KB"}, Size{1024, "1KB"}, Size{1025, "2KB"}, Size{1048577, "1,025KB"}})
        EXPECT_EQ(TEmailWindow::SizeText(s.Bytes), QString::fromLatin1(s.Text));

    host_.Prefs.EmailFormat = 9;
    host_.Prefs.JPEGEmailQuality = 12;
    TEmailWindow w(host_);
    EXPECT_EQ(w.FormatList->currentText(), QStringLiteral("PNG"));
    EXPECT_EQ(w.QualityList->currentText(), QStringLiteral("90"));
    EXPECT_EQ(w.Filename->text(), QStringLiteral("holiday photo.png"));
    EXPECT_FALSE(w.QualityList->isVisibleTo(&w));
    w.FormatList->setCurrentIndex(2);
    EXPECT_EQ(w.Filename->text(), QStringLiteral("holiday photo.jpg"));
    EXPECT_TRUE(w.QualityList->isVisibleTo(&w));

    // A 1200 x 900 picture at 300 dpi is a 288 x 216 point page.
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        return;
    TEmailWindow pdf(host_);
    Send(pdf, 5, 7, QStringLiteral("page.pdf"));
    QProcess info;
    info.start("pdfinfo", {pdf.SentFile()});
    ASSERT_TRUE(info.waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_TRUE(QString::fromLocal8Bit(info.readAllStandardOutput()).contains(QStringLiteral("Page size:       288 x 216 pts")));
}

TEST(EmailAttachmentFolder, FoldersOfEndedRunsAreRemovedAtStart)
{
    EnsureApp();
    QTemporaryDir base;
    const QString stale = base.filePath("plinder-email-999999999-abcdef");
    const QString live = base.filePath(QStringLiteral("plinder-email-%1-ghijkl").arg(QCoreApplication::applicationPid()));
    const QString other = base.filePath("something-else");
    for (const QString& d : {stale, live, other})
        ASSERT_TRUE(QDir().mkpath(d + "/inner"));
    TEmailAttachmentFolder::RemoveStale(base.path());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(other));

    // This run's folder goes when the run ends.
    QString made;
    {
        TEmailAttachmentFolder folder(base.path());
        made = folder.Path();
        ASSERT_TRUE(QFileInfo(made).isDir());
        EXPECT_EQ(folder.Path(), made);
    }
    EXPECT_FALSE(QFileInfo::exists(made));

    TMAPIMail mail;
    mail.Recipients = {"a@example.org", "cc: b@example.org", "BCC:c@example.org"};
    mail.Subject = "s";
    mail.Attachments = {"/x y/z"};
    EXPECT_EQ(mail.Arguments(), (QStringList{"--utf8", "--cc", "b@example.org", "--bcc", "c@example.org", "--subject", "s",
                                             "--attach", "/x y/z", "a@example.org"}));
}

TEST_F(EmailTest, ThePrintAndEmailWindowsShowTheirControlsWholeAndApart)
{
    // The print window with the size fields shown (the specified size), and the e-mail window with
    // its quality list (JPEG).
    TPrintWindow print(host_);
    print.show();
    print.ChkSpecified->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(plindertest::CutControls(&print), "");
    EXPECT_EQ(plindertest::OverlappingControls(&print), "");

    TEmailWindow email(host_);
    email.show();
    email.FormatList->setCurrentIndex(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(plindertest::CutControls(&email), "");
    EXPECT_EQ(plindertest::OverlappingControls(&email), "");
}

TEST_F(EmailTest, TouchPansAndPinchesThePreview)
{
    TEmailWindow w(host_);
    w.resize(740, 500);
    w.FormatList->setCurrentIndex(3);
    w.show();
    TVaruzIrView* v = w.VaruzIrView1;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    QWidget* vp = v->viewport();
    QPointingDevice* device = QTest::createTouchDevice();
    const QPoint c = vp->rect().center();

    // One finger: the picture follows it from where it was put down.
    QTest::touchEvent(vp, device).press(0, c, vp);
    QTest::touchEvent(vp, device).move(0, c - QPoint(40, 30), vp);
    EXPECT_EQ(QPoint(v->ScrollOriginX(), v->ScrollOriginY()), QPoint(40, 30));
    QTest::touchEvent(vp, device).move(0, c - QPoint(100, 60), vp);
    EXPECT_EQ(QPoint(v->ScrollOriginX(), v->ScrollOriginY()), QPoint(100, 60));
    QTest::touchEvent(vp, device).release(0, c - QPoint(100, 60), vp);
    EXPECT_FALSE(w.Touch->TouchActive());

    // Two fingers spread from 100 to 120 pixels apart: the zoom grows by their ratio and a tenth,
    // applied once the fingers rest.
    auto fingers = [&](int apart, bool press) {
        auto seq = QTest::touchEvent(vp, device);
        const QPoint a = c - QPoint(apart / 2, 0), b = c + QPoint(apart - apart / 2, 0);
        if (press)
            seq.press(0, a, vp).press(1, b, vp);
        else
            seq.move(0, a, vp).move(1, b, vp);
    };
    fingers(90, true);
    fingers(100, false);
    fingers(120, false);
    EXPECT_NEAR(w.Touch->TargetZoom(), 100 * 1.2 * 1.1, 0.01);
    QSignalSpy applied(w.Touch->TouchZoom_ClickTimer, &QTimer::timeout);
    ASSERT_TRUE(applied.wait(plindertest::kWaitLimitMs));
    EXPECT_NEAR(v->ZoomPercent(), 132, 0.01);

    // A jump of the distance (a finger put down again) starts a new pinch instead of zooming.
    fingers(200, false);
    EXPECT_LT(w.Touch->TargetZoom(), 0);
    EXPECT_FALSE(w.Touch->TouchZoom_ClickTimer->isActive());
    QTest::touchEvent(vp, device).release(0, c, vp).release(1, c, vp);
    EXPECT_FALSE(w.Touch->TouchActive());

    // Pinched together at a small zoom: the zoom stops at 2 percent.
    v->SetZoom(2.5);
    fingers(90, true);
    fingers(100, false);
    fingers(76, false);
    EXPECT_DOUBLE_EQ(w.Touch->TargetZoom(), 2.0);
    QTest::touchEvent(vp, device).release(0, c, vp).release(1, c, vp);
}
