/*
 * Builds and runs the program's modal message boxes, a progress window and a small waiting window,
 * all laid out by hand in scaled pixels. For a box, ShowMessageBox has BuildMessageForm create the
 * widgets from a pure layout computation, may move the default button, then runs the dialog and
 * returns its result. Captions, titles and the button width are process-wide, so a change reaches
 * the boxes built afterwards. The progress object outlives its windows: Execute creates one,
 * SetValue drives it, and a single callback from the window resets the object and decides whether
 * the closing counts as a cancel.
 */
#include "shell/MessageBoxes.h"

#include "shell/EarlyKeysDrop.h"
#include "shell/SmallControls.h"
#include "shell/ProgramWindow.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <utility>
#include <cmath>

// What every box says, at debug level and off unless asked for
// (QT_LOGGING_RULES="plinder.shell.messages.debug=true"), so that it can be read back where no
// one looks at the screen.
Q_LOGGING_CATEGORY(lcMessageBoxes, "plinder.shell.messages", QtInfoMsg)

namespace {

// Name becomes the widget's object name and stays fixed, while SetTexts may replace Caption. A
// button's position in the array is its bit number, so the entries must keep the order of the mb
// bits.
struct TButtonKind {
    const char* Name;
    QString Caption;
    int32_t Result;
};

// Bit order 0..10. Help closes nothing (result 0).
TButtonKind g_buttons[11] = {
    {"Yes", QStringLiteral("&Yes"), mrYes},          {"No", QStringLiteral("&No"), mrNo},
    {"OK", QStringLiteral("OK"), mrOk},              {"Cancel", QStringLiteral("Cancel"), mrCancel},
    {"Abort", QStringLiteral("Abort"), mrAbort},     {"Retry", QStringLiteral("Retry"), mrRetry},
    {"Ignore", QStringLiteral("Ignore"), mrIgnore},  {"All", QStringLiteral("All"), mrAll},
    {"NoToAll", QStringLiteral("NoToAll"), mrNoToAll}, {"YesToAll", QStringLiteral("YesToAll"), mrYesToAll},
    {"Help", QStringLiteral("Help"), mrNone},
};
// Indexed by dialog type. SetTexts fills 0 to 3; an empty entry makes BuildMessageForm use its
// fixed title.
QString g_titles[5];
// In design pixels: ComputeMessageBoxLayout scales it, so a width that is already scaled would be
// enlarged twice.
int32_t g_buttonWidth = 75;
constexpr int kIconSize = 32;

// Prefers the program window's DPI; without that window it takes the primary screen's rounded
// value, at least 96, or 96 when there is no screen.
int ScreenDpi()
{
    if (ProgramWindow())
        return ProgramWindow()->ProgramScreenDPI();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? qMax(96, int(std::lround(s->logicalDotsPerInch()))) : 96;
}

// The message window: Enter presses the default button, or the button the user moved the focus
// to, Esc the cancel button (nothing when that button is not in the set), and closing from the
// title bar answers Cancel.
class TMyMessageForm : public QDialog {
public:
    using QDialog::QDialog;
    QPushButton* CancelButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Moved to No, Enter means No: the default button would replace a file the user kept.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // With the focus on something other than a push button, QDialog's own handling presses
            // the default button.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
                focused->click();
                e->accept();
                return;
            }
        }
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            // Esc is accepted even without a cancel button, as QDialog would otherwise turn it
            // into reject(), which answers mrCancel.
            if (CancelButton)
                CancelButton->click();
            e->accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }
    // QDialog's own reject() finishes with 0, which is mrNone here and would not count as an
    // answer.
    void reject() override { done(mrCancel); }
};

// The progress window reports its closing once, however it was closed.
class TProgressWindow : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> Closed;

    // QDialog::done runs first, so the window is already hidden when Closed is called. A title bar
    // close can pass both here and through closeEvent, so Fire has to tolerate a second call.
    void done(int r) override
    {
        QDialog::done(r);
        Fire();
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        QDialog::closeEvent(e);
        if (e->isAccepted())
            Fire();
    }

private:
    void Fire()
    {
        // The callback is taken out before it runs, so another call, even one made from inside f,
        // finds nothing left to report.
        if (auto f = std::exchange(Closed, nullptr))
            f();
    }
};

// A count and not a flag, so that TAskedInTheWay objects can nest: with two alive, ending the
// inner one leaves 1 and Now() stays true.
int g_inTheWay = 0;

}  // namespace

TAskedInTheWay::TAskedInTheWay()
{
    ++g_inTheWay;
}

TAskedInTheWay::~TAskedInTheWay()
{
    --g_inTheWay;
}

bool TAskedInTheWay::Now()
{
    return g_inTheWay > 0;
}

// Computes positions only and touches no widget. buttonWidth is scaled here, but textWidth and
// textHeight are measured pixels and used as they are. Example with a scale factor of 1, Yes and
// No, width 75 and a text of 100 by 13: the row takes 2 * 75 + 15 = 165 and the text ends at 57 +
// 100 = 157, so the client is 165 + 80 = 245 wide and 50 + 25 + 13 = 88 high, with the buttons at
// x 40 and 130, y 53.
TMessageBoxLayout ComputeMessageBoxLayout(uint16_t buttons, int dpi, int buttonWidth, int textWidth, int textHeight)
{
    auto S = [dpi](int v) { return ScaleByDpiAt(v, dpi); };
    TMessageBoxLayout l;
    // Bits above 10 have no button; left in, popcount would count them and widen the row.
    const uint16_t set = buttons & 0x7FF;
    const int bw = S(buttonWidth), bh = S(25), gap = S(15);
    const int n = std::popcount(set);
    const int total = n == 0 ? 0 : n * bw + (n - 1) * gap;
    l.Icon = QRect(S(10), S(10), kIconSize, kIconSize);
    l.Text = QRect(S(25) + kIconSize, S(15), textWidth, textHeight);
    l.ClientHeight = S(50) + bh + textHeight;
    const int rightEdge = l.Text.left() + textWidth;
    l.ClientWidth = total < rightEdge ? rightEdge + S(80) : total + S(80);
    int x = (l.ClientWidth - total) / 2;
    for (int bit = 0; bit <= 10; ++bit) {
        if (!(set & (1u << bit)))
            continue;
        l.Buttons.append(QRect(x, l.ClientHeight - bh - S(10), bw, bh));
        x += bw + gap;
    }
    const uint8_t low = uint8_t(set & 0xFF);
    // The default is OK, else Yes, else Retry; the cancel button is Cancel, else No, else OK. The
    // last choice may be missing from the set, which the checks below turn into -1: Abort, Retry
    // and Ignore give default bit 5 and no cancel button.
    const int def = (low & mbOK) ? 2 : (low & mbYes) ? 0 : 5;
    const int cancel = (low & mbCancel) ? 3 : (low & mbNo) ? 1 : 2;
    l.DefaultBit = (set & (1u << def)) ? def : -1;
    l.CancelBit = (set & (1u << cancel)) ? cancel : -1;
    return l;
}

TMyMessager::TMyMessager(QObject* owner) : QObject(owner), Font(QStringLiteral("Tahoma"), 8)
{
}

void TMyMessager::SetButtonWidth(int32_t width)
{
    g_buttonWidth = width;
}

int32_t TMyMessager::ButtonWidth()
{
    return g_buttonWidth;
}

// Captions are stored by bit number, not in parameter order: yes goes to 0, ok to 2, yesToAll to
// 9. Boxes already built keep the captions they were created with.
void TMyMessager::SetTexts(const QString& t0, const QString& t1, const QString& t2, const QString& t3,
                           const QString& ok, const QString& cancel, const QString& yes, const QString& no,
                           const QString& yesToAll, const QString& noToAll)
{
    g_titles[0] = t0;
    g_titles[1] = t1;
    g_titles[2] = t2;
    g_titles[3] = t3;
    g_buttons[2].Caption = ok;
    g_buttons[3].Caption = cancel;
    g_buttons[0].Caption = yes;
    g_buttons[1].Caption = no;
    g_buttons[9].Caption = yesToAll;
    g_buttons[8].Caption = noToAll;
}

QString TMyMessager::ButtonCaption(int bit)
{
    return bit >= 0 && bit <= 10 ? g_buttons[bit].Caption : QString();
}

QString TMyMessager::TypeTitle(int32_t dlgType)
{
    return dlgType >= 0 && dlgType <= 4 ? g_titles[dlgType] : QString();
}

// The form has no parent, so the caller must delete it. The message label is measured before the
// layout is computed, because its size decides the client size and where the button row goes.
QDialog* TMyMessager::BuildMessageForm(const QString& text, int32_t dlgType, uint16_t buttons)
{
    auto* form = new TMyMessageForm(nullptr);
    form->setObjectName(QStringLiteral("TMyMessageForm"));
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QString title = Caption.isEmpty() ? TypeTitle(dlgType) : Caption;
    form->setWindowTitle(title.isEmpty() ? QStringLiteral("Korvahlen") : title);

    qCDebug(lcMessageBoxes).noquote() << "message box:" << text;
    auto* message = new QLabel(text, form);
    message->setObjectName(QStringLiteral("Message"));
    message->setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Keeps Qt from detecting rich text, so a message that contains tags is shown as written.
    message->setTextFormat(Qt::PlainText);
    message->adjustSize();
    const TMessageBoxLayout l =
        ComputeMessageBoxLayout(buttons, ScreenDpi(), g_buttonWidth, message->width(), message->height());
    message->setGeometry(l.Text);

    static const QStyle::StandardPixmap kIcons[4] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                     QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
    auto* image = new QLabel(form);
    image->setObjectName(QStringLiteral("Image"));
    image->setGeometry(l.Icon);
    if (dlgType >= 0 && dlgType <= 3)
        image->setPixmap(form->style()->standardIcon(kIcons[dlgType]).pixmap(kIconSize, kIconSize));

    form->setFixedSize(l.ClientWidth, l.ClientHeight);
    // The layout holds rectangles only for the buttons in the set, so index counts buttons made
    // and not bits: with Yes and Cancel, bit 3 takes rectangle 1.
    int index = 0;
    for (int bit = 0; bit <= 10; ++bit) {
        if (!(buttons & (1u << bit)))
            continue;
        auto* b = new QPushButton(g_buttons[bit].Caption, form);
        b->setObjectName(QLatin1String(g_buttons[bit].Name));
        // ShowMessageBox finds the button for defaultResult through this property.
        b->setProperty("ModalResult", g_buttons[bit].Result);
        b->setGeometry(l.Buttons[index++]);
        b->setFont(Font);
        // The button drawn as the default is the one Enter presses: the look follows the focus.
        b->setAutoDefault(true);
        const int32_t result = g_buttons[bit].Result;
        if (result != mrNone)
            QObject::connect(b, &QPushButton::clicked, form, [form, result] { form->done(result); });
        // The focus has to go with the default mark, since TMyMessageForm lets Enter click the
        // focused button.
        if (bit == l.DefaultBit) {
            b->setDefault(true);
            b->setFocus();
        }
        if (bit == l.CancelBit)
            form->CancelButton = b;
    }
    return form;
}

// Blocks in exec(), which runs its own event loop, so other program code can run before this
// returns. The parent is set together with the window flags, because setParent without flags would
// make the box a plain child widget.
int32_t TMyMessager::ShowMessageBox(const QString& text, int32_t dlgType, uint16_t buttons, int32_t helpContext,
                                    QWidget* owner, int32_t defaultResult)
{
    std::unique_ptr<QDialog> form(BuildMessageForm(text, dlgType, buttons));
    if (defaultResult != mrNone) {
        const QList<QPushButton*> all = form->findChildren<QPushButton*>();
        const auto chosen = std::find_if(all.begin(), all.end(), [&](const QPushButton* b) {
            return b->property("ModalResult").toInt() == defaultResult;
        });
        // A defaultResult that no button carries leaves the layout's default in place.
        if (chosen != all.end()) {
            for (QPushButton* b : all)
                b->setDefault(b == *chosen);
            (*chosen)->setFocus();
        }
    }
    form->setProperty("HelpContext", helpContext);
    // Without an owner the box still belongs to a window, so that it opens in front of it.
    if (QWidget* window = DialogOwnerWindow(owner))
        form->setParent(window, form->windowFlags());
    // Without an owner the whole program is blocked, even when DialogOwnerWindow has supplied a
    // parent.
    form->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // Declared after form, so it is destroyed before the dialog it was given. It is created before
    // exec() because it concerns keys typed before the box is drawn.
    std::optional<TEarlyKeysDrop> earlyKeys;
    if (TAskedInTheWay::Now())
        earlyKeys.emplace(form.get());
    const int32_t result = form->exec();
    // Takes the box out of its parent's children, leaving the unique_ptr as the one owner when it
    // is deleted.
    form->setParent(nullptr);
    return result;
}

// ---- TMyProgressDialog ----

TMyProgressDialog::TMyProgressDialog(QObject* owner) : QObject(owner)
{
}

// window_ is null when Qt has already deleted the window along with its parent. Closed is emptied
// first, so that deleting the window cannot call back into this object or run OnCancel.
TMyProgressDialog::~TMyProgressDialog()
{
    if (window_) {
        auto* w = static_cast<TProgressWindow*>(window_.data());
        w->Closed = nullptr;
        delete w;
    }
}

// Sizes follow the font: a is the mean width of 52 letters, h the line height. With a = 6 and h =
// 13 the client is 162 * 6 / 3 = 324 wide and the label starts at x = 8 * 6 / 4 = 12, y = 13.
void TMyProgressDialog::Execute(bool cancelEnabled, QWidget* owner)
{
    if (showing_)
        return;
    // A window closed earlier may still be waiting for its deleteLater(); Qt drops that pending
    // event when the object is deleted here.
    delete window_.data();
    auto* form = new TProgressWindow(DialogOwnerWindow(owner));
    window_ = form;
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint;
    flags |= ShowTitleBar ? (Qt::WindowTitleHint | Qt::WindowCloseButtonHint) : Qt::FramelessWindowHint;
    if (!owner)
        flags |= Qt::WindowStaysOnTopHint;
    form->setWindowFlags(flags);
    form->setWindowTitle(Caption);
    const QFont font(QStringLiteral("Tahoma"), 8);
    form->setFont(font);
    const QFontMetrics fm(font);
    const int a = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const int h = fm.height();
    auto mulDiv = [](int n, int num, int den) { return int(std::lround(double(n) * num / den)); };
    const int clientWidth = mulDiv(162, a, 3);
    auto S = [](int v) { return ScaleByDpi(v); };

    label_ = new QLabel(LabelCaption, form);
    label_->setFont(font);
    label_->setTextFormat(Qt::PlainText);
    label_->move(mulDiv(8, a, 4), mulDiv(8, h, 8));
    label_->setMaximumWidth(mulDiv(147, a, 3));
    label_->adjustSize();

    bar_ = new TMyProgressBar(form);
    bar_->SetMin(MinValue);
    bar_->SetMax(MaxValue);
    if (ShowPercent)
        bar_->SetProgressText(QStringLiteral("%"));
    // Starts from the value kept by SetValue, which may have been called before the window
    // existed.
    bar_->SetPosition(value_);
    bar_->setFont(font);
    const int barLeft = label_->x();
    bar_->setGeometry(barLeft, label_->y() + label_->height() + S(5), clientWidth - barLeft - S(13), S(18));
    const int barBottom = bar_->y() + bar_->height();
    int clientHeight = barBottom + S(15);
    if (ShowCancelButton) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), form);
        cancel->setFont(font);
        cancel->setGeometry(bar_->x() + bar_->width() - S(85), barBottom + S(15), S(85), S(25));
        cancel->setEnabled(cancelEnabled);
        connect(cancel, &QPushButton::clicked, form, [form] { form->done(mrCancel); });
        clientHeight = cancel->y() + cancel->height() + S(13);
    }
    form->setFixedSize(clientWidth, clientHeight);
    form->Closed = [this] { WindowClosed(); };
    if (Modal)
        form->setWindowModality(Qt::ApplicationModal);
    // Set before show() and OnShow, so that a SetValue or SetLabelCaption made from there reaches
    // the widgets.
    showing_ = true;
    form->show();
    // Paints the label at once, without waiting for the caller to get back to the event loop.
    label_->repaint();
    if (OnShow)
        OnShow(this);
}

// The value is stored first, so that closing at the maximum is not taken for a cancel. close()
// leads through Closed to WindowClosed, which sets bar_ to null, so bar_ must not be used after
// it.
void TMyProgressDialog::SetValue(int32_t v)
{
    value_ = v;
    if (!showing_ || !bar_)
        return;
    bar_->SetPosition(v);
    if (bar_->Position() == bar_->Max() && window_)
        window_->close();
}

void TMyProgressDialog::SetLabelCaption(const QString& text)
{
    LabelCaption = text;
    if (showing_ && label_) {
        label_->setText(text);
        label_->adjustSize();
    }
}

// Runs inside the window's own done() or closeEvent(), hence deleteLater() and not delete. The
// label and bar are children of that window, so their pointers are dropped here. With a MaxValue
// of 100, a close at 40 calls OnCancel and a close at 100 does not.
void TMyProgressDialog::WindowClosed()
{
    showing_ = false;
    bar_ = nullptr;
    label_ = nullptr;
    if (window_)
        window_->deleteLater();
    if (value_ != MaxValue && OnCancel)
        OnCancel(this);
}

// ---- TWaitingMessageWindow ----

TWaitingMessageWindow::TWaitingMessageWindow(QWidget* owner)
    : QDialog(DialogOwnerWindow(owner),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Message"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // An unscaled starting size, which showEvent replaces.
    resize(348, 55);
    MessageLabel = new QLabel(QStringLiteral("Message"), this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setGeometry(2, 20, 344, 13);
    MessageLabel->setAlignment(Qt::AlignCenter);
    QFont bold(QStringLiteral("Arial"), 8);
    bold.setBold(true);
    MessageLabel->setFont(bold);
}

// The scaled size is worked out again on each show. Centring comes last because it depends on the
// final size.
void TWaitingMessageWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const int w = ScaleByDpi(348), h = ScaleByDpi(55);
    setFixedSize(w, h);
    MessageLabel->setGeometry(ScaleByDpi(2), ScaleByDpi(20), w - 2 * ScaleByDpi(2), ScaleByDpi(13));
    CenterFormOnMainMonitor(this);
}
