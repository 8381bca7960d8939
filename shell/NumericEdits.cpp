/*
 * Provides two number entry fields, one for whole and one for real numbers, each a line edit with
 * up and down arrows. The base class owns the widgets and turns keys, wheel, arrows, paste and
 * focus changes into virtual calls, which the two subclasses answer with their own parsing, limits
 * and formatting. Typed text goes through TextChanged, which updates value_ and reports through
 * OnChange, while corrections the control writes itself go through ShowText, which mutes that
 * path. SetValue writes to the line edit directly, so its text is handled like typed text.
 */
#include "shell/NumericEdits.h"

#include "shell/JumpTrackBar.h"
#include "shell/UiHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// sizeHint and resizeEvent both reserve this plus a gap of 1 pixel, so they have to change
// together.
constexpr int kArrowsWidth = 16;
// A text of this length is already refused: 19 characters, outer spaces included, is the longest
// paste.
constexpr int kMaxPasteLength = 20;

}  // namespace

double ParseFloatLenient(const QString& text, double fallback, bool* ok)
{
    QLocale locale;
    // Without this, a locale that groups with commas would read "1,234" as 1234; rejected here, it
    // becomes 1.234 in the second attempt.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool good = false;
    double v = locale.toDouble(text.trimmed(), &good);
    if (!good) {
        QString t = text.trimmed();
        const int comma = t.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            t[comma] = QLatin1Char('.');
        } else {
            const int point = t.indexOf(QLatin1Char('.'));
            if (point >= 0)
                t[point] = QLatin1Char(',');
        }
        v = locale.toDouble(t, &good);
    }
    if (ok)
        *ok = good;
    return good ? v : fallback;
}

// ---- Shared part ----

TMyNumberEditBase::TMyNumberEditBase(QWidget* parent) : QWidget(parent)
{
    edit_ = new QLineEdit(this);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // The arrows take no focus, so clicking one raises no FocusOut in the edit; the press case in
    // eventFilter clamps the text instead. Mouse tracking delivers moves with no button held,
    // which MouseMovedOver depends on.
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMouseTracking(true);
        b->installEventFilter(this);
    }
    edit_->setMouseTracking(true);
    edit_->installEventFilter(this);
    connect(up_, &QToolButton::clicked, this, [this] { Step(true); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(false); });
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (!updating_)
            TextChanged();
    });
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resize(57, 21);
}

// Room for the longer of the two limits, so the hint changes with the limits and the decimals;
// their setters call updateGeometry() for that reason.
QSize TMyNumberEditBase::sizeHint() const
{
    const QFontMetrics fm = edit_->fontMetrics();
    const int frame = edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_);
    const QMargins margins = edit_->textMargins();
    // The line edit keeps 2 pixels of its own on each side, and one more for the cursor.
    const int text = fm.horizontalAdvance(WidestText()) + 2 * frame + margins.left() + margins.right() + 4 + 1;
    const int width = std::max(ScaleByDpi(57), text + kArrowsWidth + 1);
    return QSize(width, std::max(ScaleByDpi(21), edit_->sizeHint().height()));
}

QSize TMyNumberEditBase::minimumSizeHint() const
{
    return sizeHint();
}

void TMyNumberEditBase::SetEnabled(bool value)
{
    setEnabled(value);
    edit_->setEnabled(value);
    up_->setEnabled(value);
    down_->setEnabled(value);
}

void TMyNumberEditBase::FocusEdit()
{
    if (edit_->isEnabled())
        edit_->setFocus();
}

bool TMyNumberEditBase::IsEditFocused() const
{
    return edit_->isEnabled() && edit_->hasFocus();
}

// updating_ keeps the textChanged signal from reaching TextChanged. The old value is restored, not
// cleared, so a call made while the flag is already set leaves it set. In a focused edit the new
// text is selected, so the next key typed replaces it.
void TMyNumberEditBase::ShowText(const QString& text)
{
    const bool was = updating_;
    updating_ = true;
    edit_->setText(text);
    updating_ = was;
    if (edit_->hasFocus())
        edit_->selectAll();
}

// The search starts at index 1, so a leading minus is fine: "-5" passes, while "5-" and "--5" are
// misplaced.
bool TMyNumberEditBase::MinusMisplaced() const
{
    return edit_->text().indexOf(QLatin1Char('-'), 1) >= 1;
}

// The lower arrow takes the odd pixel. At 57 by 21 the edit is 40 wide and the arrows start at x
// 41, with heights 10 and 11.
void TMyNumberEditBase::resizeEvent(QResizeEvent*)
{
    const int ew = std::max(0, width() - kArrowsWidth - 1);
    edit_->setGeometry(0, 0, ew, height());
    const int half = height() / 2;
    up_->setGeometry(ew + 1, 0, kArrowsWidth, half);
    down_->setGeometry(ew + 1, half, kArrowsWidth, height() - half);
}

// One step for each event, however large its delta. Accepting it keeps a scrolling parent from
// moving as well.
void TMyNumberEditBase::wheelEvent(QWheelEvent* event)
{
    Step(event->angleDelta().y() > 0);
    event->accept();
}

// Watches the edit and both arrows. Returning true swallows the event and false lets the widget
// handle it, so a refused character never gets into the text.
bool TMyNumberEditBase::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint pos = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Only a real change of position counts, and the first one seen is just recorded, so a
        // field that appears under a resting mouse does not react.
        if (pos != lastMouse_) {
            const bool first = lastMouse_ == QPoint(-1, -1);
            lastMouse_ = pos;
            if (!first)
                MouseMovedOver();
        }
        break;
    }
    case QEvent::MouseButtonPress:
        if (watched == up_ || watched == down_)
            ClampText();
        break;
    case QEvent::FocusIn:
        // Delayed until the current event is done: the click that gave the focus also places the
        // cursor, which would drop a selection made right away.
        if (watched == edit_)
            QTimer::singleShot(0, edit_, [e = edit_] { e->selectAll(); });
        break;
    case QEvent::FocusOut:
        if (watched == edit_)
            ClampText();
        break;
    case QEvent::KeyPress: {
        if (watched != edit_)
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up);
            return true;
        }
        if (key->modifiers() == Qt::ControlModifier) {
            switch (key->key()) {
            case Qt::Key_A:
                edit_->selectAll();
                return true;
            case Qt::Key_C:
            case Qt::Key_X:
                // Cutting would leave an empty number behind: both keys only copy.
                if (edit_->hasSelectedText())
                    QApplication::clipboard()->setText(edit_->selectedText());
                return true;
            case Qt::Key_V: {
                // Only the clipboard text is checked here. It may land in the middle of the
                // existing number, and the result then passes through TextChanged.
                const QString text = QApplication::clipboard()->text();
                if (CanPaste(text))
                    edit_->insert(text.trimmed());
                return true;
            }
            default:
                return false;
            }
        }
        if (key->key() == Qt::Key_Backspace)
            return false;
        // Keys without a printable character, such as Delete or Home, go on to the line edit.
        const QString typed = key->text();
        if (typed.size() == 1 && typed[0].isPrint())
            return !AcceptChar(typed[0]);
        return false;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Integer entry ----

TMySpinEdit::TMySpinEdit(QWidget* parent) : TMyNumberEditBase(parent)
{
    ShowText(QStringLiteral("0"));
}

// Empty text, a lone minus and numbers beyond 32 bits all count as 0.
int32_t TMySpinEdit::TextNumber() const
{
    bool ok = false;
    const int32_t n = edit_->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool TMySpinEdit::AcceptChar(QChar c)
{
    if (c == QLatin1Char('-'))
        return min_ < 0;
    return c.isDigit();
}

// Works from value_, not from the text. A maximum below the minimum is first raised to it, so the
// limits cannot pull the value in opposite directions.
void TMySpinEdit::Step(bool up)
{
    if (max_ < min_)
        max_ = min_;
    value_ = up ? std::min(value_ + 1, max_) : std::max(value_ - 1, min_);
    ShowText(QString::number(value_));
}

// Runs on each edit that ShowText did not make. A misplaced minus brings back the last value, then
// the number is held to the limits. With limits 1 to 50, typing 60 shows 50, and clearing the
// field shows 1, because empty counts as 0.
void TMySpinEdit::TextChanged()
{
    if (min_ < 0 && MinusMisplaced())
        ShowText(QString::number(value_));
    const int32_t n = TextNumber();
    if (n < min_ || n > max_) {
        // std::clamp needs its low bound not above its high one, hence the inner max.
        value_ = std::clamp(n, min_, std::max(min_, max_));
        ShowText(QString::number(value_));
    } else {
        value_ = n;
    }
    // Read again because the text may have been rewritten above. With a maximum below the minimum
    // no number qualifies, and OnChange stays silent.
    const int32_t again = TextNumber();
    if (OnChange && again >= min_ && again <= max_)
        OnChange(this);
}

void TMySpinEdit::ClampText()
{
    const int32_t n = TextNumber();
    if (n < min_)
        value_ = min_;
    else if (n > max_)
        value_ = max_;
    else
        return;
    ShowText(QString::number(value_));
}

// The text must be a whole number that fits 32 bits; "12.5" is refused.
bool TMySpinEdit::CanPaste(const QString& text) const
{
    bool ok = false;
    const QString t = text.trimmed();
    if (t.isEmpty() || text.size() >= kMaxPasteLength)
        return false;
    t.toInt(&ok);
    return ok;
}

// Hovering hands the focus to the linked slider, but not while the user is in the edit. Acting on
// every third move keeps a slight touch of the mouse from taking the focus.
void TMySpinEdit::MouseMovedOver()
{
    if (++moveCount_ % 3 != 0)
        return;
    if (Slider && edit_->isEnabled() && !edit_->hasFocus() && Slider->isEnabled() && !Slider->hasFocus())
        Slider->setFocus(Qt::OtherFocusReason);
}

// Compares character counts, so for limits -100 and 99 it returns "-100".
QString TMySpinEdit::WidestText() const
{
    const QString a = QString::number(min_), b = QString::number(max_);
    return a.size() > b.size() ? a : b;
}

void TMySpinEdit::SetValue(int32_t v)
{
    if (v < min_ && value_ > max_)
        return;
    value_ = v;
    edit_->setText(QString::number(v));  // runs the change handling, which clamps
}

// Goes by the number shown, not by value_. The correction uses ShowText, so OnChange is not
// called.
void TMySpinEdit::SetMinValue(int32_t v)
{
    min_ = v;
    updateGeometry();
    if (TextNumber() < v) {
        value_ = v;
        ShowText(QString::number(v));
    }
}

void TMySpinEdit::SetMaxValue(int32_t v)
{
    max_ = v;
    updateGeometry();
    if (TextNumber() > v) {
        value_ = v;
        ShowText(QString::number(v));
    }
}

// ---- Real-number entry ----

TMyDoubleEdit::TMyDoubleEdit(QWidget* parent) : TMyNumberEditBase(parent)
{
    ShowText(FormatValue(0.0));
}

// The result must be readable by ParseFloatLenient, which rejects group separators, so they are
// left out. With two decimals, 1234.56 has 4 integer digits, is scaled by 10 to 12345.6, rounded
// to 12346 and shown as 1234.60.
QString TMyDoubleEdit::FormatValue(double v) const
{
    // Five significant digits, then the fixed decimals; a wider integer part goes scientific.
    if (v != 0.0 && std::fabs(v) >= 1e5)
        return QLocale().toString(v, 'g', 5);
    // Zero is skipped because its logarithm is not finite.
    if (v != 0.0) {
        const int magnitude = int(std::floor(std::log10(std::fabs(v)))) + 1;
        const double scale = std::pow(10.0, 5 - magnitude);
        v = std::nearbyint(v * scale) / scale;
    }
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', decNumbers_);
}

// One point at most, and none when no decimals are shown.
bool TMyDoubleEdit::AcceptChar(QChar c)
{
    if (c == QLatin1Char('.'))
        return decNumbers_ > 0 && !edit_->text().contains(QLatin1Char('.'));
    if (c == QLatin1Char('-'))
        return min_ < 0;
    return c.isDigit();
}

// Starts from the number in the text, so a step continues from what the user sees. With a maximum
// of 1, a step of 0.5 up from 0.75 gives 1.
void TMyDoubleEdit::Step(bool up)
{
    const double x = ParseFloatLenient(edit_->text(), 0.0) + (up ? step_ : -step_);
    value_ = std::min(max_, std::max(x, min_));
    ShowText(FormatValue(value_));
}

// Text within the limits is left as typed: with two decimals, "1.5" is not turned into "1.50"
// while the user is still typing. Only a number outside them is rewritten.
void TMyDoubleEdit::TextChanged()
{
    if (min_ < 0 && MinusMisplaced())
        ShowText(FormatValue(value_));
    const double x = ParseFloatLenient(edit_->text(), 0.0);
    value_ = std::min(max_, std::max(x, min_));
    if (x < min_ || x > max_)
        ShowText(FormatValue(value_));
    if (OnChange)
        OnChange(this);
}

void TMyDoubleEdit::ClampText()
{
    const double x = ParseFloatLenient(edit_->text(), 0.0);
    if (x < min_)
        value_ = min_;
    else if (x > max_)
        value_ = max_;
    else
        return;
    ShowText(FormatValue(value_));
}

bool TMyDoubleEdit::CanPaste(const QString& text) const
{
    bool ok = false;
    if (text.trimmed().isEmpty() || text.size() >= kMaxPasteLength)
        return false;
    ParseFloatLenient(text, 0.0, &ok);
    return ok;
}

void TMyDoubleEdit::MouseMovedOver()
{
    if (Slider && edit_->isEnabled() && !edit_->hasFocus() && Slider->isEnabled() && !Slider->hasFocus())
        Slider->setFocus(Qt::OtherFocusReason);
}

QString TMyDoubleEdit::WidestText() const
{
    const QString a = FormatValue(min_), b = FormatValue(max_);
    return a.size() > b.size() ? a : b;
}

// value_ ends up as the number shown: with two decimals, 1.234 is written as 1.23, and TextChanged
// reads that back. If the text does not change, Qt sends no signal and OnChange is not called.
void TMyDoubleEdit::SetValue(double v)
{
    if (v < min_ && value_ > max_)
        return;
    value_ = v;
    edit_->setText(FormatValue(v));
}

void TMyDoubleEdit::SetMinValue(double v)
{
    min_ = v;
    updateGeometry();
    if (value_ < v) {
        value_ = v;
        ShowText(FormatValue(v));
    }
}

void TMyDoubleEdit::SetMaxValue(double v)
{
    max_ = v;
    updateGeometry();
    if (value_ > v) {
        value_ = v;
        ShowText(FormatValue(v));
    }
}

// With 0 decimals the step becomes a whole number of at least 1, since a smaller one could leave
// the shown number unchanged: 0.4 would round to 0 and is raised to 1.
void TMyDoubleEdit::SetDecNumbers(int32_t n)
{
    decNumbers_ = std::clamp(n, 0, 3);
    updateGeometry();
    if (n == 0) {
        value_ = std::nearbyint(value_);
        step_ = std::max(std::nearbyint(step_), 1.0);
    }
    ShowText(FormatValue(value_));
}
