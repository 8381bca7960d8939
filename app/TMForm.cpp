// The main window object's fields and the helpers every dialog calls on it.
#include "app/TMForm.h"

#include "app/TProgramSettings.h"
#include "app/TobrelUtils.h"

#include <QGuiApplication>
#include <QScreen>

#include <cfenv>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

TMForm* MForm = nullptr;

namespace {
std::fenv_t g_savedFloatEnv;

void ClearOverrideCursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}
}  // namespace

TMForm::TMForm(QWidget* parent) : QMainWindow(parent)
{
    if (!MForm)
        MForm = this;
    SaveFPUControlWord();
}

TMForm::~TMForm()
{
    FormReady = false;
    if (MForm == this)
        MForm = nullptr;
}

void TMForm::ShowWaitCursor()
{
    if (Viewer && ((InFullScreen && Settings && Settings->NoHourglassCursorInFullScreen) || NoWaitCursor))
        return;
    ForceWaitCursor();
}

void TMForm::ForceWaitCursor()
{
    ClearOverrideCursors();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMForm::ShowDefaultCursor()
{
    ClearOverrideCursors();
}

void TMForm::CenterFormOnMainMonitor(QWidget* form)
{
    if (!form)
        return;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect mon = screen->geometry();  // full bounds, not the work area
    const QSize size = form->frameGeometry().size();
    const int top = mon.top() + int(std::nearbyint((mon.height() - size.height()) / 2.0));
    const int left = mon.left() + int(std::nearbyint((mon.width() - size.width()) / 2.0));
    form->move(left, top);
}

void TMForm::SetFormClientSize(QWidget* form, int width, int height)
{
    // A Qt widget's size is its client size: the frame lies outside it.
    if (form)
        form->resize(width, height);
}

void TMForm::SaveFPUControlWord()
{
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t cw;
    _FPU_GETCW(cw);
    SavedFPUControlWord = uint16_t(cw);
#endif
    std::fegetenv(&g_savedFloatEnv);
}

void TMForm::RestoreFPUControlWord()
{
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t cw;
    _FPU_GETCW(cw);
    if (uint16_t(cw) != SavedFPUControlWord) {
        fpu_control_t saved = SavedFPUControlWord;
        _FPU_SETCW(saved);
    }
#endif
    // The SSE unit does the arithmetic on 64-bit builds: put its rounding and masks back too.
    std::fenv_t now;
    std::fegetenv(&now);
    if (std::fegetround() != FE_TONEAREST || std::memcmp(&now, &g_savedFloatEnv, sizeof now) != 0)
        std::fesetenv(&g_savedFloatEnv);
}
