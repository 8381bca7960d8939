#include "shell/EarlyKeysDrop.h"

#include "platform/qt/X11Connection.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kTakesKeys[] = "_PLINDER_TAKES_KEYS";
// Past this the time is asked in a round trip: the box's own change never came back.
constexpr int kChangeAtMostMs = 1000;

uint32_t TakesKeysAtom(xcb_connection_t* c)
{
    static uint32_t atom = 0;
    if (atom == 0) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kTakesKeys - 1, kTakesKeys), nullptr);
        if (reply) {
            atom = reply->atom;
            std::free(reply);
        }
    }
    return atom;
}

void SetTakesKeys(xcb_connection_t* c, uint32_t window, uint32_t atom, bool yes)
{
    const char* value = yes ? "yes" : "no";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_STRING, 8, uint32_t(std::strlen(value)), value);
    xcb_flush(c);
}

}  // namespace

TEarlyKeysDrop::TEarlyKeysDrop(QWidget* box) : box_(box)
{
    xcb_connection_t* c = X11Connection();
    if (!c || !box)
        return;
    property_ = TakesKeysAtom(c);
    if (property_ == 0)
        return;
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
}

TEarlyKeysDrop::~TEarlyKeysDrop()
{
    qApp->removeNativeEventFilter(this);
    qApp->removeEventFilter(this);
    if (keysDownAsked_ != 0)
        if (xcb_connection_t* c = X11Connection())
            xcb_discard_reply(c, keysDownAsked_);
}

bool TEarlyKeysDrop::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (!box_)
        return false;
    // The window is made by now and not yet mapped.
    if (type == QEvent::Show && watched == box_ && window_ == 0) {
        if (xcb_connection_t* c = X11Connection()) {
            window_ = uint32_t(box_->winId());
            SetTakesKeys(c, window_, property_, false);
        }
        return false;
    }
    // Drawn: painted (the box or a control of it) in a window that is exposed, in either order;
    // an expose flushes what was painted before it.
    if (type == QEvent::Paint || type == QEvent::Expose) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        QWindow* window = box_->windowHandle();
        if (widget ? widget->window() == box_ : (window && watched == window)) {
            paintedOnce_ = paintedOnce_ || type == QEvent::Paint;
            if (!painted_ && paintedOnce_ && window && window->isExposed()) {
                painted_ = true;
                // The paint goes out to the server with the flush that ends this same pass.
                QMetaObject::invokeMethod(this, [this] { Painted(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }
    if (type == QEvent::WindowActivate && watched == box_ && shown_) {
        ForgetKeysLetGo();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget ? widget->window() != box_ : watched != box_->windowHandle())
        return false;
    // A key goes through here more than once (its window, then the focused control and the
    // controls it passes up to): what a key has counted as stays so.
    auto* key = static_cast<QKeyEvent*>(e);
    const uint32_t code = key->nativeScanCode();
    const uint32_t stamp = uint32_t(key->timestamp());
    bool counts = false;
    if (type == QEvent::KeyRelease) {
        counts = AfterShown(stamp) && held_.count(code) == 0;
        if (held_.count(code) != 0)
            releasedAt_[code] = stamp;
    } else {
        counts = PressCounts(code, stamp);
        if (type == QEvent::KeyPress)
            NotePress(code, stamp);
    }
    if (counts)
        return false;
    // Taken by the box, so that no shortcut acts on it either.
    e->accept();
    return true;
}

bool TEarlyKeysDrop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    // The first change is "no", made as the box was built. The change's own time wins over the
    // round trip's: a starved program can run the timer first and take a time later than keys
    // typed once the window said "yes", which come after this change.
    if (change->window == window_ && change->atom == property_ && ++changesSeen_ == 2)
        Shown(change->time);
    return false;
}

void TEarlyKeysDrop::Painted()
{
    xcb_connection_t* c = X11Connection();
    if (!c || !box_)
        return;
    // The keys down are asked before the time is made: a key pressed in between is stamped
    // before it, and its press, dropped, marks it as held.
    keysDownAsked_ = xcb_query_keymap(c).sequence;
    SetTakesKeys(c, window_, property_, true);
    QTimer::singleShot(kChangeAtMostMs, this, [this] {
        if (!shown_)
            Shown(X11ServerTime());
    });
}

void TEarlyKeysDrop::Shown(uint32_t stamp)
{
    if (xcb_connection_t* c = X11Connection(); c && keysDownAsked_ != 0) {
        xcb_query_keymap_cookie_t asked{keysDownAsked_};
        keysDownAsked_ = 0;
        if (xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, asked, nullptr)) {
            for (uint32_t code = 0; code < 256; ++code)
                if (reply->keys[code / 8] & (1u << (code % 8)))
                    held_.insert(code);
            std::free(reply);
        }
    }
    shownAt_ = stamp;
    shown_ = true;
}

void TEarlyKeysDrop::ForgetKeysLetGo()
{
    const std::array<uint8_t, 32> down = X11KeysDown();
    for (auto it = held_.begin(); it != held_.end();) {
        if (down[*it / 8] & (1u << (*it % 8))) {
            ++it;
        } else {
            releasedAt_.erase(*it);
            it = held_.erase(it);
        }
    }
}

bool TEarlyKeysDrop::AfterShown(uint32_t stamp) const
{
    // The server's time is in milliseconds and wraps: an earlier key is at most half the range
    // before.
    return shown_ && int32_t(stamp - shownAt_) >= 0;
}

bool TEarlyKeysDrop::PressCounts(uint32_t key, uint32_t stamp) const
{
    if (!AfterShown(stamp))
        return false;
    if (held_.count(key) == 0)
        return true;
    // An auto-repeat comes alone or right after a release of the same stamp.
    const auto released = releasedAt_.find(key);
    return released != releasedAt_.end() && released->second != stamp;
}

void TEarlyKeysDrop::NotePress(uint32_t key, uint32_t stamp)
{
    const auto released = releasedAt_.find(key);
    const bool letGo = released != releasedAt_.end() && released->second != stamp;
    if (released != releasedAt_.end())
        releasedAt_.erase(released);
    if (letGo)
        held_.erase(key);
    // Pressed before the box showed: its repeats are as early as the press.
    if (!AfterShown(stamp))
        held_.insert(key);
}
