/*
 * Offers a scanner's colour modes, resolutions and paper source and writes the user's choice back
 * into its parameters. RunScanSourceDialog shows the dialog and calls Apply only after it was
 * accepted. Apply also keeps the choice in one record shared by the whole process, from which the
 * next dialog preselects its fields. Cancelling skips both.
 */
#include "scanboard/ScanSourceDialog.h"

#include "io/TIETWainParams.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// The last choices of this run of the program, offered again.
struct TLastChoice {
    // -1 means that no mode was kept yet, and a Dpi of 0 no resolution; the constructor then takes
    // the scanner's current values.
    int32_t PixelType = -1;
    int32_t Dpi = 0;
    bool Feeder = false;
};
TLastChoice& Last()
{
    static TLastChoice last;
    return last;
}

}  // namespace

TScanSourceDialog::TScanSourceDialog(TIETWainParams& params, QWidget* owner) : QDialog(owner), params_(params)
{
    setWindowTitle(QStringLiteral("Scanner Settings"));
    auto* form = new QFormLayout(this);
    ModeList = new QComboBox(this);
    TIEIntegerList& types = params.GetPixelType();
    static const char* const names[] = {"Black / White", "Gray", "Color"};
    for (int32_t i = 0; i < types.Count(); ++i) {
        // The mode number travels as item data because list positions can differ from it: with
        // only 0 and 2 offered, Color stands at position 1 but carries 2.
        const int32_t t = types.GetItem(i);
        if (t >= 0 && t <= 2)
            ModeList->addItem(QString::fromLatin1(names[t]), t);
    }
    const int32_t wanted = Last().PixelType >= 0 ? Last().PixelType : types.Current();
    // findData gives -1 for a mode this scanner does not offer; the first entry is taken then.
    ModeList->setCurrentIndex(std::max(0, ModeList->findData(wanted)));
    form->addRow(QStringLiteral("Mode:"), ModeList);

    Resolution = new QSpinBox(this);
    TIEDoubleList& dpi = params.GetXResolution();
    // Reported limits of 0 and 0 become 1 and 1, so the range is never reversed. QSpinBox pulls
    // the value set below into the range, for example a kept 600 down to a maximum of 300.
    const int32_t lo = std::max(1, int32_t(std::lround(dpi.MinValue())));
    const int32_t hi = std::max(lo, int32_t(std::lround(dpi.MaxValue())));
    Resolution->setRange(lo, std::max(hi, lo));
    Resolution->setSuffix(QStringLiteral(" DPI"));
    Resolution->setValue(Last().Dpi > 0 ? Last().Dpi : int32_t(std::lround(dpi.Current())));
    form->addRow(QStringLiteral("Resolution:"), Resolution);

    PaperSource = new QComboBox(this);
    PaperSource->addItem(QStringLiteral("Flatbed"));
    PaperSource->addItem(QStringLiteral("Document Feeder"));
    PaperSource->setCurrentIndex(Last().Feeder || params.GetFeederEnabled() ? 1 : 0);
    form->addRow(QStringLiteral("Paper source:"), PaperSource);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Scan"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void TScanSourceDialog::Apply()
{
    TIETWainCapabilities& c = params_.Capabilities;
    // A scanner that offered none of the three modes keeps its PixelType, and -1 is remembered for
    // the next dialog.
    if (ModeList->count() > 0)
        c.PixelType.SetCurrent(ModeList->currentData().toInt());
    c.XResolution.SetCurrent(Resolution->value());
    c.YResolution.SetCurrent(Resolution->value());
    c.FeederEnabled = PaperSource->currentIndex() == 1;
    Last() = {ModeList->count() > 0 ? ModeList->currentData().toInt() : -1, Resolution->value(), c.FeederEnabled};
}

bool RunScanSourceDialog(TIETWainParams& params, QWidget* owner)
{
    TScanSourceDialog dialog(params, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Apply();
    return true;
}
