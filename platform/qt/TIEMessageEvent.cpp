#include "platform/qt/TIEMessageEvent.h"

#include "imaging/TIEView.h"

#include <QCoreApplication>
#include <QObject>

TIEMessageEvent::TIEMessageEvent(int32_t message, intptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), fMessage(message), fWParam(wParam), fLParam(lParam)
{
}

QEvent::Type TIEMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void IEPostMessage(QObject* receiver, int32_t message, intptr_t wParam, intptr_t lParam)
{
    if (receiver != nullptr)
        QCoreApplication::postEvent(receiver, new TIEMessageEvent(message, wParam, lParam));
}

// Background jobs of the imaging core reach a view through this hook: the message is queued
// for the view's own (user-interface) thread.
namespace {
const bool kCoreMessageHookInstalled = [] {
    IEPostMessageHook = [](TIEView* view, int32_t message, intptr_t wParam, intptr_t lParam) {
        IEPostMessage(dynamic_cast<QObject*>(view), message, wParam, lParam);
    };
    return true;
}();
}  // namespace
