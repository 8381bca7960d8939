// Checks of a window's layout by widget geometry: no two visible controls overlap, and none is
// narrower than its text needs (a label cut short, a number scrolled out of its field); a file
// dialog shows its list's columns and its file-type line whole, also as a window brings it up.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>

#include "support/wait_limit.h"

namespace plindertest {

inline bool IsControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || w->inherits("TMyNumberEditBase");
}

// The visible controls of window, leaving out the parts of a control (the field of a spin box).
inline QList<QWidget*> VisibleControls(QWidget* window, const QList<QWidget*>& skip = {})
{
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !IsControl(w) || skip.contains(w))
            continue;
        bool part = false;
        for (QWidget* a = w->parentWidget(); a && a != window && !part; a = a->parentWidget())
            part = IsControl(a) || skip.contains(a);
        if (!part)
            controls << w;
    }
    return controls;
}

inline QString Describe(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    return QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(w->mapTo(w->window(), QPoint(0, 0)).x())
        .arg(w->mapTo(w->window(), QPoint(0, 0)).y())
        .arg(w->width())
        .arg(w->height());
}

// Every pair of visible controls of window that share pixels, one a line; empty when none do.
inline std::string OverlappingControls(QWidget* window, const QList<QWidget*>& skip = {})
{
    const QList<QWidget*> controls = VisibleControls(window, skip);
    QStringList found;
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect a(controls[i]->mapTo(window, QPoint(0, 0)), controls[i]->size());
            const QRect b(controls[j]->mapTo(window, QPoint(0, 0)), controls[j]->size());
            if (a.intersects(b))
                found << Describe(controls[i]) + QStringLiteral(" covers ") + Describe(controls[j]);
        }
    return found.join(QLatin1Char('\n')).toStdString();
}

// Every visible control of window narrower than its text needs, one a line; empty when none is.
inline std::string CutControls(QWidget* window, const QList<QWidget*>& skip = {})
{
    QStringList found;
    for (QWidget* w : VisibleControls(window, skip)) {
        const auto* label = qobject_cast<const QLabel*>(w);
        if (label && (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()))
            continue;
        int needed = label ? label->sizeHint().width() : w->minimumSizeHint().width();
        QWidget* measured = w;
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
            // A button's text with a little room on each side (its hint adds a style's minimum).
            const QString text = static_cast<QAbstractButton*>(w)->text().remove(QLatin1Char('&'));
            if (text.isEmpty())
                continue;
            needed = w->fontMetrics().horizontalAdvance(text) + 6;
        } else if (w->inherits("TMyNumberEditBase")) {
            // The number field beside the arrows shows its whole number.
            if (auto* field = w->findChild<QLineEdit*>()) {
                measured = field;
                needed = field->fontMetrics().horizontalAdvance(field->text()) + 6;
            }
        }
        if (measured->width() < std::max(needed, 1) || measured->height() < 1)
            found << Describe(w) + QStringLiteral(" needs %1").arg(needed);
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

// What a file dialog of Qt's own cuts short once its folder is listed, one a line: a column of
// its list narrower than what it holds or than its heading, columns beyond the list's width, a
// file-type line narrower than its longest entry. Empty when it shows them all. The measures
// are Qt's own: the list's and the line's size hints.
inline std::string FileDialogCuts(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!tree || !types)
        return "no file list or file-type line";
    if (!QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) > 0; }, kWaitLimitMs))
        return "the folder was never listed";
    QStringList found;
    const QHeaderView* header = tree->header();
    const QAbstractItemView* view = tree;
    int columns = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int needed = std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c));
        if (header->sectionSize(c) < needed)
            found << QStringLiteral("column %1 is %2 wide, needs %3").arg(c).arg(header->sectionSize(c)).arg(needed);
        columns += header->sectionSize(c);
    }
    if (columns > tree->viewport()->width())
        found << QStringLiteral("the columns take %1 of a list %2 wide").arg(columns).arg(tree->viewport()->width());
    if (types->width() < types->sizeHint().width())
        found << QStringLiteral("the file-type line is %1 wide, needs %2").arg(types->width()).arg(types->sizeHint().width());
    return found.join(QLatin1Char('\n')).toStdString();
}

// What the file dialog that open brings up cuts short; the dialog is then cancelled.
inline std::string CutsOfDialogFrom(const std::function<void()>& open)
{
    std::string cuts = "no file dialog came up";
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            cuts = FileDialogCuts(*d);
            d->reject();
        } else if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            other->reject();
        }
    });
    open();
    return cuts;
}

}  // namespace plindertest
