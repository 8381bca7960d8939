// DPI scaling, dark skin and control helpers of the utility unit.
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"

#include "shell/ProgramWindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>

bool DarkSkinOn = false;

namespace {

// n / d rounded to nearest, halves to the even neighbour (d > 0).
int DivRoundEven(int64_t n, int64_t d)
{
    int64_t q = n / d;
    int64_t r = n % d;
    if (r < 0) {
        r += d;
        --q;
    }
    if (2 * r > d || (2 * r == d && (q & 1)))
        ++q;
    return int(q);
}

const QColor kDarkForm(155, 155, 155);
const QColor kDarkView(64, 64, 64);

void SetBackground(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void DarkenOne(QWidget* w, bool viewsToo, bool progressBarsToo)
{
    if (qobject_cast<QCheckBox*>(w)) {
        SetBackground(w, kDarkForm);
        return;
    }
    // The program's own panels carry a "Style" property: only style 0 changes, to 15.
    const QVariant style = w->property("Style");
    if (style.isValid()) {
        if (style.toInt() == 0) {
            SetBackground(w, kDarkForm);
            w->setProperty("Style", 15);
        }
        return;
    }
    if (qstrcmp(w->metaObject()->className(), "QFrame") == 0) {  // a plain panel
        SetBackground(w, kDarkForm);
        return;
    }
    if (qobject_cast<QGroupBox*>(w)) {
        w->setProperty("Tag", 555);
        return;
    }
    if (w->isWindow()) {
        SetBackground(w, kDarkForm);
        return;
    }
    // Image views expose their background colour as the TColor property "Background".
    if (viewsToo && w->metaObject()->indexOfProperty("Background") >= 0) {
        w->setProperty("Background", QVariant::fromValue<uint>(0x404040));
        return;
    }
    if (progressBarsToo && qobject_cast<QProgressBar*>(w))
        w->setProperty("Tag", 555);
}

void Walk(QWidget* w, bool viewsToo, bool progressBarsToo)
{
    DarkenOne(w, viewsToo, progressBarsToo);
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            Walk(cw, viewsToo, progressBarsToo);
}

}  // namespace

int ScaleByDpiAt(int value, int dpi)
{
    return dpi > 96 ? DivRoundEven(int64_t(value) * dpi, 96) : value;
}

int UnscaleByDpiAt(int value, int dpi)
{
    return dpi > 96 ? DivRoundEven(int64_t(value) * 96, dpi) : value;
}

int ScaleByDpi(int value)
{
    return ScaleByDpiAt(value, ProgramWindow() ? ProgramWindow()->ProgramScreenDPI() : 96);
}

int UnscaleByDpi(int value)
{
    return UnscaleByDpiAt(value, ProgramWindow() ? ProgramWindow()->ProgramScreenDPI() : 96);
}

void ApplyDarkThemeToForm(QWidget* form, bool viewsToo, bool progressBarsToo)
{
    if (DarkSkinOn && form)
        ApplyDarkThemeToControl(form, viewsToo, progressBarsToo);
}

void ApplyDarkThemeToControl(QWidget* control, bool viewsToo, bool progressBarsToo)
{
    if (control)
        Walk(control, viewsToo, progressBarsToo);
}

bool AnyComboDroppedDown(QWidget* control)
{
    if (!control)
        return false;
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->view() && combo->view()->isVisible())
        return true;
    for (QComboBox* combo : control->findChildren<QComboBox*>())
        if (combo->view() && combo->view()->isVisible())
            return true;
    return false;
}

void AlignRowControls(QWidget* reference, QWidget* target, QWidget* other1, QWidget* other2, QWidget* other3,
                      QWidget* other4, QWidget* other5)
{
    if (!reference || !target)
        return;
    target->move(target->x(), reference->y() + (reference->height() - target->height()) / 2);
    for (QWidget* o : {other1, other2, other3, other4, other5})
        if (o)
            o->move(o->x(), target->y());
}

void SafeSetFocus(QWidget* control)
{
    if (control && QGuiApplication::applicationState() == Qt::ApplicationActive && !control->hasFocus()
        && control->isVisible())
        control->setFocus();
}

bool EditCtrlKeys(QLineEdit* edit, int key, Qt::KeyboardModifiers modifiers)
{
    if (!edit || (modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    if (key == Qt::Key_A) {
        FlushKeyMessages();
        edit->selectAll();
        return true;
    }
    if (key == Qt::Key_D) {
        FlushKeyMessages();
        edit->deselect();
        return true;
    }
    return false;
}

bool ComboCtrlKeys(QComboBox* combo, int key, Qt::KeyboardModifiers modifiers)
{
    return combo && EditCtrlKeys(combo->lineEdit(), key, modifiers);
}

void SetControlRedraw(QWidget* control, bool lock)
{
    if (!control)
        return;
    control->setUpdatesEnabled(!lock);
    if (!lock)
        control->update();
}

void DrawPageControlTab(QPainter& painter, const QRect& rect, const QString& caption, bool active, int xOffset)
{
    const QRect fill = active ? rect : rect.adjusted(0, 0, 0, 2);
    QLinearGradient g(fill.topLeft(), fill.bottomLeft());
    g.setColorAt(0, active ? QColor(245, 245, 245) : QColor(180, 180, 180));
    g.setColorAt(1, active ? QColor(230, 234, 236) : QColor(230, 230, 230));
    painter.fillRect(fill, g);
    if (caption.trimmed().isEmpty())
        return;
    const int x = rect.left() + (active ? 8 : 4) + xOffset;
    const int h = painter.fontMetrics().height();
    const int y = rect.top() + (rect.height() - h) / 2 + (active ? 0 : 2);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, y, rect.right() - x + 1, h), Qt::AlignLeft | Qt::AlignVCenter, caption);
}
