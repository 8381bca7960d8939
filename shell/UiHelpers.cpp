// DPI scaling, dark skin and control helpers of the utility unit.
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"

#include "shell/ProgramWindow.h"

#include "views/ThumbnailGrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QSlider>
#include <QToolBar>

// Only ApplyDarkThemeToForm reads the flag here; ApplyDarkThemeToControl darkens whatever it says,
// so its callers decide for themselves.
bool DarkSkinOn = false;

namespace {

// n / d rounded to nearest, halves to the even neighbour (d > 0).
int DivRoundEven(int64_t n, int64_t d)
{
    int64_t q = n / d;
    int64_t r = n % d;
    // C++ division truncates towards zero, so a negative remainder is moved into 0 .. d - 1 and
    // the quotient becomes the floor: -600 / 96 gives -6 and -24, then -7 and 72, and the rounding
    // below returns -6.
    if (r < 0) {
        r += d;
        --q;
    }
    // After flooring only a step up can be needed. 240 / 96 is a tie at 2, which is even and
    // stays; 720 / 96 is a tie at 7 and goes to 8.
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
    // The palette colour alone would not be painted by a plain widget; this makes Qt fill the
    // background with it.
    w->setAutoFillBackground(true);
}

// The first test that matches decides, so a widget gets at most one treatment and the order of the
// tests matters. Returning early does not spare the children, as Walk still visits them.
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
    // The exact class name is compared because labels and scroll areas derive from QFrame too, and
    // a qobject_cast would colour them as well.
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
        // All three channels are 0x40, so the order of red and blue in the number makes no
        // difference.
        w->setProperty("Background", QVariant::fromValue<uint>(0x404040));
        return;
    }
    if (progressBarsToo && qobject_cast<QProgressBar*>(w))
        w->setProperty("Tag", 555);
}

// Parent first, then its children in depth. Child windows such as owned dialogs are skipped,
// though the widget the walk starts from may itself be a window.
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
    // The product is formed in 64 bits so that it cannot overflow before the division. 18 at 144
    // DPI gives 27; at 96 DPI or less nothing shrinks.
    return dpi > 96 ? DivRoundEven(int64_t(value) * dpi, 96) : value;
}

int UnscaleByDpiAt(int value, int dpi)
{
    // Undoes ScaleByDpiAt only up to rounding: 3 at 192 DPI is a tie that becomes 2, and 2 scales
    // back to 4.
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

namespace {

// A slider's thumb of a given length across the groove, over the program's style.
class TThumbLengthStyle : public QProxyStyle {
public:
    explicit TThumbLengthStyle(int length) : length_(length) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Both metrics are measured across the groove, so the slider becomes as thick as its
        // thumb. The thumb's extent along the groove stays with the base style.
        if (metric == PM_SliderThickness || metric == PM_SliderControlThickness)
            return length_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int length_;
};

// One style for each length, living as long as the application.
QStyle* ThumbLengthStyle(int length)
{
    static QHash<int, QStyle*> styles;
    // A new length inserts a null pointer, and the reference lets it be filled in place; nothing
    // may be inserted into the hash before that.
    QStyle*& style = styles[length];
    if (!style) {
        style = new TThumbLengthStyle(length);
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

template <class T>
QList<T*> TreeOf(QWidget* control)
{
    QList<T*> found;
    if (!control)
        return found;
    if (auto* t = qobject_cast<T*>(control))
        found.append(t);
    // findChildren searches all levels but leaves out the control itself, hence the separate test
    // before it.
    found.append(control->findChildren<T*>());
    return found;
}

// True also means that the main window exists, which RefreshEditFonts relies on when it uses
// ProgramWindow() unchecked.
bool AboveDesignDpi()
{
    return ProgramWindow() && ProgramWindow()->ProgramScreenDPI() > 96;
}

}  // namespace

void ScaleTrackBars(QWidget* control)
{
    if (!AboveDesignDpi())
        return;
    for (QSlider* slider : TreeOf<QSlider>(control)) {
        // Scaled from a constant, not from the present thickness, so calling this again does not
        // enlarge the thumb further.
        slider->setStyle(ThumbLengthStyle(ScaleByDpi(18)));
        slider->updateGeometry();
    }
}

// Each call scales the values left by the last one, so it must run once for a set of design
// values: at 144 DPI a gap of 10 becomes 15, and a second call makes it 22.
void ScaleMViewMetrics(TVaruzIrMView* view)
{
    if (!view || !AboveDesignDpi())
        return;
    view->SetThumbWidth(ScaleByDpi(view->ThumbWidth()));
    view->SetThumbHeight(ScaleByDpi(view->ThumbHeight()));
    view->SetBottomGap(ScaleByDpi(view->BottomGap()));
    view->SetHorizBorder(ScaleByDpi(view->HorizBorder()));
    view->SetSelectionWidth(ScaleByDpi(view->SelectionWidth()));
    view->SetUpperGap(ScaleByDpi(view->UpperGap()));
    view->SetVertBorder(ScaleByDpi(view->VertBorder()));
}

void RefreshEditFonts(QWidget* control)
{
    if (!AboveDesignDpi())
        return;
    QWidget* main = ProgramWindow()->ProgramWidget();
    const QMenuBar* menu = main ? main->findChild<QMenuBar*>(QStringLiteral("TBToolbar1")) : nullptr;
    const QString family = menu ? menu->font().family() : QApplication::font("QMenuBar").family();
    // Only the family is replaced; size and weight stay as each control has them.
    const auto refamily = [&family](QWidget* w) {
        QFont f = w->font();
        f.setFamily(family);
        w->setFont(f);
    };
    for (QComboBox* combo : TreeOf<QComboBox>(control)) {
        refamily(combo);
        if (combo->lineEdit())
            combo->lineEdit()->deselect();
    }
    // This search also reaches the inner edits of editable combo boxes, since they are children in
    // the same tree.
    for (QLineEdit* edit : TreeOf<QLineEdit>(control))
        refamily(edit);
}

void SetToolbarItemMargins(QToolBar* toolbar, QAction* item, int marginH, int marginW)
{
    QWidget* button = toolbar && item ? toolbar->widgetForAction(item) : nullptr;
    if (!button)
        return;
    // The margins are kept as properties because ToolbarItemMargins reads them back from there.
    // With a 16 x 16 icon, marginH 2 and marginW 4 the button is at least 24 x 20.
    button->setProperty("MarginSpaceH", marginH);
    button->setProperty("MarginSpaceW", marginW);
    const QSize icon = toolbar->iconSize();
    button->setMinimumSize(icon.width() + 2 * marginW, icon.height() + 2 * marginH);
}

QSize ToolbarItemMargins(QToolBar* toolbar, QAction* item)
{
    const QWidget* button = toolbar && item ? toolbar->widgetForAction(item) : nullptr;
    if (!button)
        return {};
    // Width comes first here, the reverse of the argument order of SetToolbarItemMargins.
    return QSize(button->property("MarginSpaceW").toInt(), button->property("MarginSpaceH").toInt());
}

void ScaleToolbarItemMargins(QToolBar* toolbar, int kind)
{
    if (!toolbar)
        return;
    struct TKind {
        int DesignH, DesignW, NewH, NewW;
    };
    const auto s = [](int v) { return ScaleByDpi(v); };
    // Pairs are height, then width. No DPI test guards this: even at 96 DPI kind 1 turns (1, 3)
    // into (2, 4).
    TKind k{1, 1, s(2), s(2)};
    switch (kind) {
    case 1: k = {1, 3, s(2), s(4)}; break;
    case 2: k = {1, 2, s(2), s(4)}; break;
    case 3: k = {1, 3, s(2), s(3)}; break;
    case 4: k = {1, 2, s(2), s(3)}; break;
    case 5: k = {0, 2, s(1), s(3)}; break;
    case 6:
    // The extra pixel is added after scaling: at 144 DPI s(5) is 8, so the width margin is 9.
    case 7: k = {1, 3, s(2), s(5) + 1}; break;
    case 8: k = {1, 3, s(2), s(4) + 1}; break;
    default: break;
    }
    for (QAction* item : toolbar->actions()) {
        const QSize m = ToolbarItemMargins(toolbar, item);
        // Every design width is above zero, so items without recorded margins never match. The new
        // height always exceeds the design height, so repeating the same kind changes nothing.
        if (m.height() == k.DesignH && m.width() == k.DesignW)
            SetToolbarItemMargins(toolbar, item, k.NewH, k.NewW);
    }
}

void ApplyDarkThemeToForm(QWidget* form, bool viewsToo, bool progressBarsToo)
{
    if (DarkSkinOn && form)
        ApplyDarkThemeToControl(form, viewsToo, progressBarsToo);
}

// Former colours are not recorded, so the change cannot be undone from here; a second run just
// sets the same values.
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
    // Centres the target on the reference: y 10 and height 24 with a target 21 high gives 11. The
    // others take the target's top, not its centre, and all positions are relative to each
    // widget's parent.
    target->move(target->x(), reference->y() + (reference->height() - target->height()) / 2);
    for (QWidget* o : {other1, other2, other3, other4, other5})
        if (o)
            o->move(o->x(), target->y());
}

void SafeSetFocus(QWidget* control)
{
    // A request that fails these tests is dropped, not remembered for when the control is shown.
    if (control && QGuiApplication::applicationState() == Qt::ApplicationActive && !control->hasFocus()
        && control->isVisible())
        control->setFocus();
}

bool EditCtrlKeys(QLineEdit* edit, int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is ignored, but Ctrl+Shift+A is refused and left to the caller.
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

// Locks are not counted: after two of them a single unlock turns painting on again.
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
    // An inactive tab is filled 2 pixels past its lower edge, and its caption sits 2 pixels lower.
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
    // QRect::right() is the last pixel inside, so the width needs the + 1. The black pen stays set
    // on the painter afterwards.
    painter.drawText(QRect(x, y, rect.right() - x + 1, h), Qt::AlignLeft | Qt::AlignVCenter, caption);
}
