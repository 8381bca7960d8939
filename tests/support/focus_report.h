// Where the keys go, told to the driving scripts through a file: "<active window's title> |
// focus: <class of the focused control> <its name>", and " | popup: <class> <chosen item>" while
// a menu or another popup is open (the item's text without its key or mnemonic mark). The name
// is the control's own object name, or that of the control it stands in for (a spin box's or a
// combo box's line edit reports the box); "@" and its address for a control without one. The
// file is replaced whole on each change, so that a reader never sees half of it. Made in a test
// program that acts as the program, or in the program under test through the generic plug-in
// of focus_report_plugin/, which the runs of TXvfbSession load.
//
// A second file, the first's name with ".view" added, tells the focused list's or tree's current
// item: "<its text> | row <n> of <rows beside it> | shown" (its row lies whole inside the view)
// or "| hidden", then " | top <text of the row at the top of the view>". A third, with ".status"
// added, tells the message of the first visible window's status bar that shows one.
#pragma once

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QObject>
#include <QSaveFile>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace plindertest {

class TFocusReport : public QObject {
public:
    explicit TFocusReport(const QString& file, QObject* parent = nullptr) : QObject(parent), file_(file)
    {
        // A poll, not the focus signals: a popup's chosen item and a window's title change
        // without them.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { Report(); });
        poll->start(10);
    }

    // What the report says now.
    static QString Now()
    {
        QWidget* w = QApplication::activeWindow();
        QWidget* focus = w ? w->focusWidget() : nullptr;
        QString text = focus ? w->windowTitle() + QStringLiteral(" | focus: ") + focus->metaObject()->className() +
                                   QLatin1Char(' ') + NameOrIdentity(focus)
                             : QString();
        if (QWidget* popup = QApplication::activePopupWidget()) {
            text += QStringLiteral(" | popup: ") + popup->metaObject()->className();
            if (auto* menu = qobject_cast<QMenu*>(popup); menu && menu->activeAction())
                text += QLatin1Char(' ') + menu->activeAction()->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        }
        return text;
    }

    // What the second file says now; empty without a focused item view and its current item.
    static QString ViewNow()
    {
        QWidget* w = QApplication::activeWindow();
        auto* view = w ? qobject_cast<QAbstractItemView*>(w->focusWidget()) : nullptr;
        const QModelIndex current = view ? view->currentIndex() : QModelIndex();
        if (!current.isValid())
            return {};
        const bool shown = view->viewport()->rect().contains(view->visualRect(current));
        const int rows = view->model()->rowCount(current.parent());
        return current.data().toString() + QStringLiteral(" | row %1 of %2 | ").arg(current.row() + 1).arg(rows) +
               (shown ? QStringLiteral("shown") : QStringLiteral("hidden")) + QStringLiteral(" | top ") +
               view->indexAt(QPoint(1, 1)).data().toString();
    }

    // What the third file says now: the message a visible window's status bar shows.
    static QString StatusNow()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QStatusBar* bar : top->findChildren<QStatusBar*>())
                if (!bar->currentMessage().isEmpty())
                    return bar->currentMessage();
        }
        return {};
    }

private:
    // A control without a name is told apart from the next one by where it lives, so that a
    // script sees the focus move between two of them.
    static QString NameOrIdentity(const QWidget* w)
    {
        const QString name = OwnName(w);
        return name.isEmpty() ? QStringLiteral("@%1").arg(quintptr(w), 0, 16) : name;
    }
    static QString OwnName(const QWidget* w)
    {
        while (w) {
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                return w->objectName();
            const QWidget* parent = w->isWindow() ? nullptr : w->parentWidget();
            w = parent && parent->focusProxy() == w ? parent : nullptr;
        }
        return {};
    }

    void Report()
    {
        Write(file_, Now(), last_);
        Write(file_ + QStringLiteral(".view"), ViewNow(), lastView_);
        Write(file_ + QStringLiteral(".status"), StatusNow(), lastStatus_);
    }
    static void Write(const QString& file, const QString& now, QString& last)
    {
        if (now == last)
            return;
        last = now;
        QSaveFile f(file);
        if (f.open(QIODevice::WriteOnly) && f.write(now.toUtf8()) >= 0)
            f.commit();
    }

    QString file_;
    QString last_, lastView_, lastStatus_;
};

}  // namespace plindertest
