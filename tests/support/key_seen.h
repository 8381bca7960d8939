// Notes the press of a key anywhere in the program; a shortcut that takes it sees the override
// first. Both are handled before the event loop looks again.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace plindertest {

class TKeySeen : public QObject {
public:
    explicit TKeySeen(int key) : key_(key) { qApp->installEventFilter(this); }
    bool Seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->key() == key_)
            Seen = true;
        return false;
    }

private:
    int key_;
};

}  // namespace plindertest
