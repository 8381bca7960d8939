// The scan board's "Save To File" window: format and quality, multi-page file, base name and
// counter, output folder; OK checks the choices, creates a missing folder and asks before files
// are replaced.
#pragma once

#include "scanboard/ScanOutput.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TProgramSettings;
class TScan_Board;

class TScanSaveWindow : public QDialog {
    Q_OBJECT
public:
    TScanSaveWindow(TScan_Board& board, TProgramSettings& settings);

    QComboBox* FormatList = nullptr;
    QCheckBox* ChkMultiPage = nullptr;
    QComboBox *JPEGQList = nullptr, *PDFQList = nullptr, *TIFFQList = nullptr, *JPEGQList2 = nullptr;
    QLabel* PNGQuality = nullptr;
    QPushButton* BntPageSetup = nullptr;
    QLineEdit* FilenameEd = nullptr;
    QLabel* Label11 = nullptr;
    QSpinBox *StartUD = nullptr, *IncUD = nullptr, *NumUD = nullptr;
    QCheckBox *ChkSkip = nullptr, *ChkCounter = nullptr;
    QLineEdit* LocationEd = nullptr;
    QToolButton* BntBrowser = nullptr;
    QPushButton *BntOK = nullptr, *BntCancel = nullptr;

    void FormatListChange();
    void NumEdChange();
    void BntBrowserClick();
    // Checks and completes the choices; closes the window when they are good.
    void BntOKClick();
    // The choices as the window holds them (after OK: with the output folder and base name).
    TScanSaveChoice Choice() const { return choice_; }
    const std::vector<uint8_t>& SaveFlags() const { return flags_; }
    // Writes the choices into the settings.
    void StoreSettings();

private:
    void ReadChoice();
    TScan_Board& board_;
    TProgramSettings& settings_;
    TScanSaveChoice choice_;
    std::vector<uint8_t> flags_;
    // Where the folder picker was left, to open it there again.
    QString browseTreePath_;
};
