// Closes and full-screen switches asked for by keys, buttons, timers, the session and the start's
// failure box. Each is kept as a state and carried out once the program is back at the level its
// window runs at: no modal window up, no event loop deeper than the window's own (full screen's,
// while it is on) and no command of the picture on the stack. Carried out from inside a question
// or a dialog, a switch would tear the window down beneath the dialog's caller, or cover the
// dialog with the full-screen window where no key reaches it. A close also waits while the
// picture is being edited, written or has commands waiting: it comes after them, and asks about
// their edits then.
//
// Switches are carried out in the order asked, each as its key means it when its turn comes (Esc
// typed right after F leaves the full screen that F entered). Once a close is wanted, what is asked
// after it is dropped.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

class TWindowSwitches : public QObject {
public:
    enum class TSwitch {
        Escape,         // the Esc key: back to the window, or the end
        FullScreenKey,  // F or Return: into full screen, or back to the window
        FullScreenButton,  // the menus' and buttons' Full Screen: the same, with no picture too
        Toggle,         // full screen on, or off as its start asked
        Exit,           // back to the window
        Close,          // the end of the program
    };
    struct THooks {
        // No modal window is up, no loop runs deeper than the window's own and no command is on
        // the stack.
        std::function<bool()> atWindowLevel;
        // Carries the switch out; false when it must wait (a close behind an edit).
        std::function<bool(TSwitch)> run;
    };

    explicit TWindowSwitches(THooks hooks, QObject* parent = nullptr);

    void Ask(TSwitch what);
    // As Ask, but carried out at once when nothing else waits and the program is at its
    // window's level: for a caller that no control's handler is under (a timer).
    void AskNow(TSwitch what);
    bool CloseWanted() const;
    bool Wanted() const { return !wanted_.empty(); }
    bool AtWindowLevel() const { return hooks_.atWindowLevel(); }

private:
    void Carry();

    THooks hooks_;
    std::deque<TSwitch> wanted_;
    QTimer next_;
};
