/*
 * Builds the drop shadow window and moves a shadow record in and out of its controls. The caller
 * fills it with SetParams, shows it, and reads GetParams once the window was accepted. Darkness
 * has two controls that copy each other's value, but only from the first showing on, so code that
 * fills the window earlier must set both.
 */
#include "drawboard/ShadowSettingsWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWheelEvent>

#include "shell/JumpTrackBar.h"
#include "shell/ProgramWindow.h"

TShadowSettings::TShadowSettings(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Drop Shadow"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    // Adds one labelled row. The box spans two columns because the darkness row below needs them
    // for its slider and edit.
    auto spin = [&](const char* label, int row, int lo, int hi, int value) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        auto* s = new QSpinBox(this);
        s->setRange(lo, hi);
        s->setValue(value);
        grid->addWidget(s, row, 1, 1, 2);
        return s;
    };
    HDValue = spin("Horizontal Depth:", 0, -30, 30, 3);
    VDValue = spin("Vertical Depth:", 1, -30, 30, 3);
    BValue = spin("Blur:", 2, 0, 30, 4);
    grid->addWidget(new QLabel(QStringLiteral("Darkness:"), this), 3, 0);
    IntensitySlider = new TTobrelTrackBar(this);
    IntensitySlider->setOrientation(Qt::Horizontal);
    IntensitySlider->setRange(0, 100);
    IntensitySlider->setSingleStep(10);
    IntensitySlider->setValue(100);
    grid->addWidget(IntensitySlider, 3, 1);
    IntensitySlider->installEventFilter(this);
    IntensityEdit = new QSpinBox(this);
    IntensityEdit->setRange(0, 100);
    IntensityEdit->setValue(100);
    grid->addWidget(IntensityEdit, 3, 2);
    // The comparison ends the echo: the edit's own change comes back here with an equal value and
    // stops.
    connect(IntensitySlider, &QSlider::valueChanged, this, [this](int v) {
        if (SyncOn && IntensityEdit->value() != v)
            IntensityEdit->setValue(v);
    });
    connect(IntensityEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (SyncOn && IntensitySlider->value() != v)
            IntensitySlider->setValue(v);
    });
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 4, 0, 1, 3);
    connect(ok, &QPushButton::clicked, this, [this] {
        // This is the window's own flag, which hides QDialog's result code of the same name.
        Accepted = true;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The spin boxes and the slider clamp to their ranges, so a depth of 50 is shown, and later
// returned, as 30.
void TShadowSettings::SetParams(const TShadowParams& p)
{
    HDValue->setValue(p.Shadow2);
    VDValue->setValue(p.Shadow3);
    BValue->setValue(p.Shadow1);
    IntensitySlider->setValue(p.Shadow4);
    IntensityEdit->setValue(p.Shadow4);
}

TShadowParams TShadowSettings::GetParams() const
{
    TShadowParams p;
    p.Shadow2 = HDValue->value();
    p.Shadow3 = VDValue->value();
    p.Shadow1 = BValue->value();
    p.Shadow4 = IntensitySlider->value();
    return p;
}

void TShadowSettings::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CenterFormOnMainMonitor(this);
    // Clears the answer of an earlier showing, so a reused window that is cancelled doesn't still
    // report OK.
    Accepted = false;
    SyncOn = true;
}

bool TShadowSettings::eventFilter(QObject* watched, QEvent* e)
{
    // A wheel notch moves the darkness by 10, whatever the desktop's scroll step.
    if (watched == IntensitySlider && e->type() == QEvent::Wheel) {
        // Qt reports 120 per notch of a common wheel: 240 moves the darkness by 20, and less than
        // a full notch gives 0.
        const int notches = static_cast<QWheelEvent*>(e)->angleDelta().y() / 120;
        if (notches != 0)
            IntensitySlider->setValue(IntensitySlider->value() + notches * 10);
        // Swallows the event even when nothing moved; otherwise the slider would add its own
        // scroll step.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
