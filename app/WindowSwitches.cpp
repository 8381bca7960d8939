#include "app/WindowSwitches.h"

#include <algorithm>

namespace {

// How often a switch that waits looks again; what it waits for (a dialog's answer, an edit's end)
// comes at the user's pace or a worker's.
constexpr int kSwitchLookAgainMs = 20;

}  // namespace

TWindowSwitches::TWindowSwitches(THooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks))
{
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &TWindowSwitches::Carry);
}

void TWindowSwitches::Ask(TSwitch what)
{
    if (CloseWanted())
        return;
    wanted_.push_back(what);
    // Not from the handler that asks: the switch moves the controls that handle the key.
    if (!next_.isActive())
        next_.start(0);
}

void TWindowSwitches::AskNow(TSwitch what)
{
    Ask(what);
    if (wanted_.size() == 1 && wanted_.front() == what)
        Carry();
}

bool TWindowSwitches::CloseWanted() const
{
    return std::find(wanted_.begin(), wanted_.end(), TSwitch::Close) != wanted_.end();
}

void TWindowSwitches::Carry()
{
    if (wanted_.empty())
        return;
    if (!hooks_.atWindowLevel()) {
        next_.start(kSwitchLookAgainMs);
        return;
    }
    const TSwitch what = wanted_.front();
    wanted_.pop_front();
    // Entering full screen returns only when it ends: the next switch is looked at from inside.
    next_.start(0);
    if (!hooks_.run(what)) {
        wanted_.push_front(what);
        next_.start(kSwitchLookAgainMs);
    }
}
