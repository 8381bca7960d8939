// The full-screen window: a borderless window over one monitor that hosts the main window's
// client panel (with the viewer frame), its menu panel and toolbars while full screen is on.
// It has no controls of its own; keys, the wheel and touch input go to the main window's
// handlers, so full screen behaves like the windowed view. The main window creates it, waits
// until it closes and frees it (TMForm::ToggleFullScreen).
#pragma once

#include <QString>
#include <QWidget>

class TMForm;

// The first-time tip shown with the first full screen.
QString FullScreenFirstTimeText();

class TFullScreeWin : public QWidget {
    Q_OBJECT
public:
    // owner: the window it stays above (the main window when that is visible), or null.
    TFullScreeWin(TMForm& form, QWidget* owner);

    // A file, archive or folder to open once the window is active; emptied after use.
    QString FileToOpen;
    // Takes the bounds of the monitor that holds the main window (less the taskbar when the
    // settings keep it visible).
    void PlaceOnMonitor();
    // Places and shows the window as the settings ask.
    void ShowOnMonitor();
    void FitImageForFullScreen();
    bool Activated() const { return activated_; }
    bool Closing() const { return closed_; }

signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void FormShow();
    void FormActivate();
    void ShowFirstTimeTip();
    void RenewPrefetchForLargerView();
    TMForm& form_;
    bool shown_ = false;
    bool activated_ = false;
    // Set by the close: an activation still queued then takes nothing back from the main window.
    bool closed_ = false;
};
