// A scanner's own settings window. SANE drivers bring none, so it is built from the options the
// device describes: its groups, numbers with their ranges or lists, lists of words, switches and
// buttons, each with its unit; options the device has switched off are hidden and those only
// the device sets are shown disabled. A value the user gives goes to the device at once, and
// the window shows the options again as the device answers (one option may change others).
#pragma once

#include "acquire/scanner/SaneDevice.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QFormLayout;
class QVBoxLayout;

class TScannerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // settingsOnly: the accepting button keeps the settings instead of scanning.
    TScannerSettingsDialog(const QString& deviceName, bool settingsOnly, QWidget* parent = nullptr);

    // Shows the options as the device has them now. Each option's editor is named after it.
    void ShowOptions(const std::vector<TSaneOption>& options);
    // Hears each value the user gives, as the option with its new value.
    std::function<void(const TSaneOption&)> OnChange;

signals:
    void OptionsShown();

private:
    void Build(const std::vector<TSaneOption>& options);
    QWidget* MakeEditor(const TSaneOption& option);
    void ShowValue(QWidget* editor, const TSaneOption& option);
    void Changed(const TSaneOption& option);

    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    std::vector<TSaneOption> options_;
    // By option index: the editor and the form it is a row of.
    std::map<int32_t, QWidget*> editors_;
    std::map<int32_t, QFormLayout*> forms_;
};

// Makes this window the scanner sources' own user interface.
void IEInstallScannerSettingsWindow();
