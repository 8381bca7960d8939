// The program's message box, its modeless progress window and the waiting window.
#pragma once

#include <QDialog>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class TMyProgressBar;

// Button bits of a message box and their modal results.
enum TMsgDlgBtn : uint16_t {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
    mbAll = 1 << 7,
    mbNoToAll = 1 << 8,
    mbYesToAll = 1 << 9,
    mbHelp = 1 << 10,
};
enum TModalResult : int32_t {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrAll = 8, mrNoToAll = 9, mrYesToAll = 10,
};
// Dialog types: 0 warning, 1 error, 2 information, 3 confirmation, 4 custom (no icon).
enum TMsgDlgType : int32_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Where the parts of a message box go, in client pixels, for a screen of dpi pixels per inch.
struct TMessageBoxLayout {
    QRect Icon;
    QRect Text;
    QList<QRect> Buttons;  // in bit order of the set
    int ClientWidth = 0;
    int ClientHeight = 0;
    int DefaultBit = -1;   // button that Enter presses
    int CancelBit = -1;    // button that Esc presses; -1 when that button is not in the set
};
TMessageBoxLayout ComputeMessageBoxLayout(uint16_t buttons, int dpi, int buttonWidth, int textWidth, int textHeight);

// While one lives, the boxes shown come in the way of what the user asked (the save question
// before a step, the replace question after a name, a question a refresh raises): a box takes no
// key typed before it was drawn on screen, nor the auto-repeats of a key held down since then, as
// such keys were typed for what the user asked.
class TAskedInTheWay {
public:
    TAskedInTheWay();
    ~TAskedInTheWay();
    TAskedInTheWay(const TAskedInTheWay&) = delete;
    TAskedInTheWay& operator=(const TAskedInTheWay&) = delete;
    static bool Now();
};

class TMyMessager : public QObject {
    Q_OBJECT
public:
    explicit TMyMessager(QObject* owner = nullptr);

    QString Caption;  // title of every box of this messager when not empty
    QFont Font;       // the buttons' font

    // Shows the box modally, owned by owner when given; returns the button's modal result.
    // defaultResult names the button that Enter presses when it is not the usual one (a question
    // whose Yes destroys something defaults to No).
    int32_t ShowMessageBox(const QString& text, int32_t dlgType, uint16_t buttons, int32_t helpContext,
                           QWidget* owner, int32_t defaultResult = mrNone);

    // Process-wide: the button width in design pixels (75 at load).
    static void SetButtonWidth(int32_t width);
    static int32_t ButtonWidth();
    // Titles of types 0..3, then the captions of OK, Cancel, Yes, No, YesToAll and NoToAll.
    static void SetTexts(const QString& t0, const QString& t1, const QString& t2, const QString& t3,
                         const QString& ok, const QString& cancel, const QString& yes, const QString& no,
                         const QString& yesToAll, const QString& noToAll);
    static QString ButtonCaption(int bit);
    static QString TypeTitle(int32_t dlgType);

    // Builds the box without showing it (the caller owns it).
    QDialog* BuildMessageForm(const QString& text, int32_t dlgType, uint16_t buttons);
};

// A modeless progress window with a label, a progress bar and an optional Cancel button; it
// closes itself when Value reaches MaxValue.
class TMyProgressDialog : public QObject {
    Q_OBJECT
public:
    explicit TMyProgressDialog(QObject* owner = nullptr);
    ~TMyProgressDialog() override;

    QString Caption = QStringLiteral("Process");
    QString LabelCaption;
    int32_t MinValue = 0;
    int32_t MaxValue = 100;
    bool ShowPercent = true;
    bool ShowCancelButton = true;
    bool ShowCloseButton = true;
    bool ShowTitleBar = true;
    // While shown, the program's other windows take no input (work that runs in the window's
    // own thread and lets events through for the Cancel button).
    bool Modal = false;
    std::function<void(TMyProgressDialog*)> OnShow;
    // Called when the window closes before Value reached MaxValue (Cancel or any early close).
    std::function<void(TMyProgressDialog*)> OnCancel;

    int32_t Value() const { return value_; }
    void SetValue(int32_t v);
    // The text above the bar, also while the window is shown.
    void SetLabelCaption(const QString& text);
    // Builds and shows the window; nothing while one is shown.
    void Execute(bool cancelEnabled, QWidget* owner);
    bool Showing() const { return showing_; }
    QDialog* Window() const { return window_; }
    TMyProgressBar* Bar() const { return bar_; }

private:
    void WindowClosed();

    int32_t value_ = 0;
    bool showing_ = false;
    QPointer<QDialog> window_;
    TMyProgressBar* bar_ = nullptr;
    QLabel* label_ = nullptr;
};

// A stay-on-top window with one centred line, shown while a short blocking operation runs.
class TWaitingMessageWindow : public QDialog {
    Q_OBJECT
public:
    explicit TWaitingMessageWindow(QWidget* owner = nullptr);
    QLabel* MessageLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
