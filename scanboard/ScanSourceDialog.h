// The scanner's settings before a scan where the scanner layer shows no settings window of its
// own: the board asks for the colour mode, the resolution and the paper source (flatbed or
// document feeder) that the source offers, and hands them to the scanner parameters.
#pragma once

#include <QDialog>

class QComboBox;
class QSpinBox;
class TIETWainParams;

class TScanSourceDialog : public QDialog {
    Q_OBJECT
public:
    TScanSourceDialog(TIETWainParams& params, QWidget* owner);
    QComboBox* ModeList = nullptr;
    QSpinBox* Resolution = nullptr;
    QComboBox* PaperSource = nullptr;
    // Writes the choices into the parameters.
    void Apply();

private:
    TIETWainParams& params_;
};

// Shows the dialog for params; false when the user cancelled.
bool RunScanSourceDialog(TIETWainParams& params, QWidget* owner);
