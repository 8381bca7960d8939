// The scanner's own settings window over SANE's test backend: what it lists, values reaching
// the device, the settings-only session keeping them, a scan with the user's values, a cancel.
#include "acquire/scanner/SaneSourceManager.h"
#include "acquire/scanner/ScannerAcquisition.h"
#include "acquire/scanner/ScannerSettingsDialog.h"
#include "acquire/scanner/ScannerSettingsStore.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"
#include "support/platform_services.h"
#include "sane_world.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Plays the user once the settings window shows.
class TUser : public QObject {
public:
    // Played on the interface thread with the window that was shown, or with null if it is gone by
    // then. A test sets it before a session that may show a window, since calling an empty
    // std::function throws.
    std::function<void(TScannerSettingsDialog*)> Act;
    // Counts show events. Act is played only when the count goes from 0 to 1, so a test sets it
    // back to 0 before another session.
    int Windows = 0;

protected:
    // Installed on the application, so the cast has to pick out the settings windows. It returns
    // false so that the show event still reaches the window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<TScannerSettingsDialog*>(watched);
        if (dialog != nullptr && event->type() == QEvent::Show) {
            // Act is queued rather than called here, so it runs after the show event has been
            // handled, from the event loop that serves the window, and can wait for signals in
            // loops of its own. The QPointer turns null if the window is destroyed before or
            // during Act.
            if (++Windows == 1)
                QMetaObject::invokeMethod(
                    this,
                    [this, shown = QPointer<TScannerSettingsDialog>(dialog)] {
                        Act(shown);
                        // A case stopped by a failure leaves the window open: it is closed, so
                        // that the test fails rather than waits.
                        if (shown && shown->isVisible() && ::testing::Test::HasFailure())
                            shown->reject();
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
};

// A value given as the user gives it, and the window shown again with the device's answer.
void Choose(TScannerSettingsDialog* dialog, const char* option, const QString& text)
{
    // Editors carry the option's SANE name as their object name, which is how these helpers and
    // the tests find them. A failed ASSERT leaves just the helper: the caller goes on to its next
    // step.
    auto* combo = dialog->findChild<QComboBox*>(option);
    ASSERT_NE(combo, nullptr) << option;
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << option << " " << text.toStdString();
    // The wait below counts just the signals that arrive after it begins, so the window has to
    // show its options again from the event loop and not within the emit.
    QSignalSpy shown(dialog, &TScannerSettingsDialog::OptionsShown);
    combo->setCurrentIndex(i);
    // setCurrentIndex sends no activated signal, which Qt keeps for the user's own choice, so it
    // is emitted by hand.
    emit combo->activated(i);
    ASSERT_TRUE(shown.wait(plindertest::kWaitLimitMs)) << option;
}

// Relies on the spin box's own change signal, which Qt sends only when the value differs from the
// one held. Callers give a new value, such as 150 to a box that shows 50.
void SetNumber(TScannerSettingsDialog* dialog, const char* option, double value)
{
    auto* spin = dialog->findChild<QDoubleSpinBox*>(option);
    ASSERT_NE(spin, nullptr) << option;
    QSignalSpy shown(dialog, &TScannerSettingsDialog::OptionsShown);
    spin->setValue(value);
    ASSERT_TRUE(shown.wait(plindertest::kWaitLimitMs)) << option;
}

void Press(TScannerSettingsDialog* dialog, const char* button)
{
    auto* b = dialog->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

// A test fills user.Act, calls Run and then reads what the session left in the fields below. The
// window hook and the event filter belong to the process, so TearDown takes them back.
class ScannerSettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        saneworld::Enter();
        plindertest::EnsureApp();
        plindertest::MediaServices();
        IEInstallScannerSettingsWindow();
        qApp->installEventFilter(&user);
        // Stated before the source is opened, so that a test begins with Gray, 50 dpi and the 80
        // by 100 mm area whatever the last one left in the device.
        saneworld::StateDeviceOptions(tw);
        tw.FillSourceList();
        tw.SetSelectedSource(0);
        // The device's own values stand: only the window changes them.
        tw.MinimalNegotiation = true;
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&user);
        IESaneSetSettingsWindow({});
        // A test's memory file lies in a temporary folder that is gone once its body ends, so the
        // name must not stay for the next test.
        IEKeepScannerSettingsIn({});
    }

    bool Run() { return Run(tw); }
    // Holds the caller until the session ends; the window, Act and the page callback run in the
    // meantime. The result is false when the user cancels or the session is refused. The page
    // count is added to, not reset, so a test that scans twice clears it itself.
    bool Run(TIETWainParams& params)
    {
        TIETWainAcquireRequest request;
        request.Params = &params;
        request.Page = [this](TIEBitmap* page, const TIOParamsVals&, TIOParamsVals*& params) {
            ++pages;
            width = page->Width();
            format = page->PixelFormat();
            // This params is the callback's own and hides the session's parameters outside.
            // Handing back the address of record makes the session put the page's values there, so
            // record must outlive the run.
            params = &record;
        };
        return IERunScannerAcquisition(request);
    }

    // The kept settings are lines of option=value. The newline put in front lets a search that
    // begins and ends with a newline match a whole line even when it is the first.
    std::string Kept()
    {
        std::string text(static_cast<size_t>(tw.SourceCustomData.Size()), '\0');
        tw.SourceCustomData.SetPosition(0);
        tw.SourceCustomData.Read(text.data(), static_cast<int64_t>(text.size()));
        return "\n" + text;
    }

    TIETWainParams tw{nullptr, true, plindertest::MediaServices()};
    TUser user;
    TIOParamsVals record;
    int pages = 0;
    int32_t width = 0;
    TIEPixelFormat format = ieNone;
};

TEST_F(ScannerSettingsWindow, SettingsOnlyListsTheOptionsAndKeepsTheUsersValues)
{
    tw.SourceSettingsOnly = true;
    // Stays false if the window never shows or an ASSERT in the lambda returns early.
    bool looked = false;
    user.Act = [&](TScannerSettingsDialog* dialog) {
        // Groups, units, and an option the device switched off is hidden until the mode needs it.
        QStringList groups;
        for (auto* g : dialog->findChildren<QGroupBox*>())
            groups << g->title();
        EXPECT_TRUE(groups.contains(QStringLiteral("Geometry"))) << groups.join(',').toStdString();
        auto* resolution = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("resolution"));
        auto* topLeft = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("tl-x"));
        auto* threePass = dialog->findChild<QWidget*>(QStringLiteral("three-pass"));
        ASSERT_TRUE(resolution != nullptr && topLeft != nullptr && threePass != nullptr);
        EXPECT_EQ(resolution->suffix(), QStringLiteral(" dpi"));
        EXPECT_EQ(topLeft->suffix(), QStringLiteral(" mm"));
        EXPECT_EQ(resolution->value(), 50);
        // isVisibleTo leaves out whether the dialog itself is on screen and tells whether the
        // editor was hidden within it.
        EXPECT_FALSE(threePass->isVisibleTo(dialog));
        Choose(dialog, "mode", QStringLiteral("Color"));
        // The device reloaded its options: colour brings its own.
        threePass = dialog->findChild<QWidget*>(QStringLiteral("three-pass"));
        ASSERT_NE(threePass, nullptr);
        EXPECT_TRUE(threePass->isVisibleTo(dialog));
        SetNumber(dialog, "resolution", 150);
        looked = true;
        Press(dialog, "accept");
    };
    EXPECT_TRUE(Run());
    EXPECT_TRUE(looked);
    EXPECT_EQ(pages, 0);
    const std::string kept = Kept();
    EXPECT_NE(kept.find("\nmode=Color\n"), std::string::npos) << kept;
    // The options stated in SetUp hold resolution=50 and no 150, so this line can come only from
    // the window.
    EXPECT_NE(kept.find("\nresolution=150\n"), std::string::npos) << kept;
    EXPECT_FALSE(IETWBusy);
}

TEST_F(ScannerSettingsWindow, ScanTakesTheUsersValuesAndCancelScansNothing)
{
    for (bool cancel : {false, true}) {
        pages = 0;
        user.Windows = 0;
        tw.ShowSourceUI = true;
        user.Act = [&](TScannerSettingsDialog* dialog) {
            Choose(dialog, "mode", QStringLiteral("Color"));
            SetNumber(dialog, "resolution", 100);
            Press(dialog, cancel ? "cancel" : "accept");
        };
        const bool ok = Run();
        EXPECT_EQ(user.Windows, 1);
        if (cancel) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(pages, 0);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(pages, 1);
            EXPECT_EQ(record.DPIX, 100);
            // 80 / 25.4 * 100 is 314.96, and the part of a pixel is dropped.
            EXPECT_EQ(width, 314);  // 80 mm at 100 dpi
            EXPECT_EQ(format, ie24BGR);
        }
        EXPECT_FALSE(IETWBusy);
    }
}

// The user's mode, resolution and area are where the device starts in the next run of the
// program, which begins with the device at its defaults.
TEST_F(ScannerSettingsWindow, TheUsersValuesComeBackInTheNextRun)
{
    plindertest::TTempDir folder("scanner-memory");
    const QString file = QString::fromStdString((folder / "scanners.ini").string());
    IEKeepScannerSettingsIn(file);
    user.Act = [&](TScannerSettingsDialog* dialog) {
        Choose(dialog, "mode", QStringLiteral("Color"));
        SetNumber(dialog, "resolution", 100);
        SetNumber(dialog, "br-x", 40);
        Press(dialog, "accept");
    };
    ASSERT_TRUE(Run());
    ASSERT_EQ(pages, 1);
    const int32_t chosenWidth = width;
    // 40 / 25.4 * 100 is 157.48, hence 157. The default 80 mm at 50 dpi also makes 157, so the
    // width does not tell the two apart; the format and the editors' values in the next run do.
    EXPECT_EQ(chosenWidth, 157);  // 40 mm at 100 dpi
    EXPECT_EQ(format, ie24BGR);

    // The next run: the device at its defaults, nothing kept by the scanner parameters.
    IEKeepScannerSettingsIn({});
    {
        // The test device keeps its options for the life of the process, so a settings-only
        // session with the memory off puts them back. What the last run shows can then come only
        // from the file.
        TIETWainParams defaults(nullptr, true, plindertest::MediaServices());
        const std::string all = "mode=Gray\nresolution=50\ntl-x=0\ntl-y=0\nbr-x=80\nbr-y=100\n";
        defaults.SourceCustomData.Write(all.data(), static_cast<int64_t>(all.size()));
        defaults.FillSourceList();
        defaults.MinimalNegotiation = true;
        defaults.SourceSettingsOnly = true;
        user.Windows = 0;
        user.Act = [&](TScannerSettingsDialog* dialog) { Press(dialog, "accept"); };
        ASSERT_TRUE(Run(defaults));
    }
    IEKeepScannerSettingsIn(file);
    // Fresh parameters with nothing written to SourceCustomData: options stated there would be a
    // second source for the values.
    TIETWainParams next(nullptr, true, plindertest::MediaServices());
    next.FillSourceList();
    next.MinimalNegotiation = true;
    pages = 0;
    user.Windows = 0;
    user.Act = [&](TScannerSettingsDialog* dialog) {
        auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("mode"));
        auto* resolution = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("resolution"));
        auto* right = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("br-x"));
        ASSERT_TRUE(mode != nullptr && resolution != nullptr && right != nullptr);
        EXPECT_EQ(mode->currentText(), QStringLiteral("Color"));
        EXPECT_EQ(resolution->value(), 100);
        EXPECT_EQ(right->value(), 40);
        Press(dialog, "accept");
    };
    ASSERT_TRUE(Run(next));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(width, chosenWidth);
    EXPECT_EQ(format, ie24BGR);
}

// Each kind of option gets its editor; read-only and hardware-set ones are disabled, arrays have
// none. The device's test options appear once the user switches them on (the device reloads).
TEST_F(ScannerSettingsWindow, EachKindOfOptionGetsItsEditor)
{
    tw.SourceSettingsOnly = true;
    user.Act = [&](TScannerSettingsDialog* dialog) {
        auto* hidden = dialog->findChild<QWidget*>(QStringLiteral("int"));
        // An inactive option has its editor all along, only hidden, so the lookup must succeed
        // before the test options are on.
        ASSERT_NE(hidden, nullptr);
        EXPECT_FALSE(hidden->isVisibleTo(dialog));
        auto* enable = dialog->findChild<QCheckBox*>(QStringLiteral("enable-test-options"));
        ASSERT_NE(enable, nullptr);
        QSignalSpy shown(dialog, &TScannerSettingsDialog::OptionsShown);
        enable->click();
        ASSERT_TRUE(shown.wait(plindertest::kWaitLimitMs));
        struct TCase {
            const char* name;
            const char* kind;  // class of the editor, or nullptr for none
            bool enabled;
        };
        const TCase cases[] = {
            {"bool-soft-select-soft-detect", "QCheckBox", true},
            {"bool-soft-detect", "QCheckBox", false},
            {"bool-hard-select", "QCheckBox", false},
            {"int", "QSpinBox", true},
            {"int-constraint-range", "QSpinBox", true},
            {"int-constraint-word-list", "QComboBox", true},
            {"int-constraint-array", nullptr, false},
            {"fixed-constraint-range", "QDoubleSpinBox", true},
            {"fixed-constraint-word-list", "QComboBox", true},
            {"string", "QLineEdit", true},
            {"string-constraint-string-list", "QComboBox", true},
            {"button", "QPushButton", true},
        };
        for (const TCase& k : cases) {
            // Found as a plain QWidget, so an editor of the wrong class fails at the class name
            // below rather than as a missing one.
            QWidget* editor = dialog->findChild<QWidget*>(QString::fromLatin1(k.name));
            if (k.kind == nullptr) {
                EXPECT_EQ(editor, nullptr) << k.name;
                continue;
            }
            ASSERT_NE(editor, nullptr) << k.name;
            EXPECT_STREQ(editor->metaObject()->className(), k.kind) << k.name;
            EXPECT_EQ(editor->isEnabled(), k.enabled) << k.name;
            EXPECT_TRUE(editor->isVisibleTo(dialog)) << k.name;
        }
        auto* range = dialog->findChild<QSpinBox*>(QStringLiteral("int-constraint-range"));
        EXPECT_EQ(range->minimum(), 4);
        EXPECT_EQ(range->maximum(), 192);
        EXPECT_EQ(range->singleStep(), 2);
        EXPECT_EQ(range->suffix(), QStringLiteral(" px"));
        auto* words = dialog->findChild<QComboBox*>(QStringLiteral("int-constraint-word-list"));
        EXPECT_EQ(words->count(), 9);
        EXPECT_EQ(words->currentText(), QStringLiteral("42 bit"));
        // The text goes to the device and comes back as it keeps it.
        auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("string"));
        text->setText(QStringLiteral("from the window"));
        // setText alone sends no editingFinished; the emit stands for the user leaving the field.
        emit text->editingFinished();
        ASSERT_TRUE(shown.wait(plindertest::kWaitLimitMs));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("string"))->text(), QStringLiteral("from the window"));
        Press(dialog, "cancel");
    };
    EXPECT_FALSE(Run());
    EXPECT_EQ(user.Windows, 1);
}

// Without a window the source scans at once, and a settings-only session is refused.
TEST_F(ScannerSettingsWindow, WithoutAWindowSettingsOnlyIsRefused)
{
    IESaneSetSettingsWindow({});
    tw.SourceSettingsOnly = true;
    user.Act = [](TScannerSettingsDialog*) {};
    EXPECT_FALSE(Run());
    EXPECT_EQ(user.Windows, 0);
    tw.SourceSettingsOnly = false;
    // The same parameters scan once settings-only is off, so the refusal above came from that
    // setting.
    EXPECT_TRUE(Run());
    EXPECT_EQ(pages, 1);
}

}  // namespace
