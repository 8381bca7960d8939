// The paper-ratio preset list editor and its one-entry dialog. The list is the settings'
// PaperSizeList text, one entry per line; the editor writes it back only on OK and reports the
// entry selected then.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TProgramSettings;

class TNewPaperRatio : public QDialog {
    Q_OBJECT
public:
    TNewPaperRatio(TProgramSettings* settings, QWidget* owner = nullptr);

    QLineEdit* SWidth = nullptr;
    QLineEdit* SHeight = nullptr;
    QComboBox* PUnit = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    // Given in (empty: a new entry) and handed back; unchanged means nothing was made.
    QString Entry;

    void FormShow();
    void BntOKClick();
    std::function<void(const QString&)> MessageHook;
    QString LastMessage;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    TProgramSettings* settings_ = nullptr;
    bool shown_ = false;
};

class TPaperRatioSettings : public QDialog {
    Q_OBJECT
public:
    TPaperRatioSettings(TProgramSettings* settings, QWidget* owner = nullptr);

    QListWidget* PSizeList = nullptr;
    QToolButton* BntExUp = nullptr;
    QToolButton* BntExDn = nullptr;
    QPushButton* BntAdd = nullptr;
    QPushButton* BntEdit = nullptr;
    QPushButton* BntRemove = nullptr;
    QPushButton* BntDefaults = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* BntCancel = nullptr;
    bool Modified = false;
    int32_t PickedIndex = -1;

    void FormShow();
    void UpdateButtons();
    void BntAddClick();
    void BntEditClick();
    void BntRemoveClick();
    void BntExUpClick();
    void BntExDnClick();
    void BntDefaultsClick();
    void Button5Click();

    // Runs the entry dialog modally; tests replace it. Returns when the dialog has closed.
    std::function<void(TNewPaperRatio&)> RunEntryDialog;
    // Asks "Load the default sizes ?"; tests replace it. True for Yes.
    std::function<bool(const QString&)> AskHook;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString RunEntry(const QString& entry, bool editing);
    void SelectRow(int row);
    TProgramSettings* settings_ = nullptr;
    bool shown_ = false;
};

// Opens the list editor owned by owner; returns the picked index (-1 for none or Cancel).
int32_t ShowPaperRatioSettings(TProgramSettings& settings, QWidget* owner);
