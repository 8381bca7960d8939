// The program's window messages between its own objects, carried as one Qt event type.
// A message is posted with QCoreApplication::postEvent, so it is handled on the receiver's
// thread: a worker hands work to the user-interface thread this way.
#pragma once

#include <QEvent>

#include <cstdint>

class QObject;

// Message numbers (IEM_UPDATE, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT) are shared with the imaging core.
#include "imaging/IEMessages.h"

class TIEMessageEvent : public QEvent {
public:
    TIEMessageEvent(int32_t message, intptr_t wParam = 0, intptr_t lParam = 0);

    // The one event type of every program message (registered once).
    static QEvent::Type EventType();

    int32_t Message() const { return fMessage; }
    intptr_t WParam() const { return fWParam; }
    intptr_t LParam() const { return fLParam; }

private:
    int32_t fMessage;
    intptr_t fWParam;
    intptr_t fLParam;
};

// Posts a message to receiver; safe from any thread. Nothing for a null receiver.
void IEPostMessage(QObject* receiver, int32_t message, intptr_t wParam = 0, intptr_t lParam = 0);
