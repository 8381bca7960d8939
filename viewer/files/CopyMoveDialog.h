// The window in which the user picks the destination folder of "Copy to Folder" and "Move to
// Folder": a path edit with folder completion, a Browse button and the history of the folders
// used before, kept in the settings. A missing folder can be created on the spot. The window
// only chooses; the caller copies or moves.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TProgramSettings;

class TCopyMoveFolder : public QDialog {
    Q_OBJECT
public:
    TCopyMoveFolder(QWidget* owner, TProgramSettings* settings);
    ~TCopyMoveFolder() override;

    // Set by the caller before each show.
    QString FileName;
    int32_t MoveMode = 0;  // 0 copy, 1 move
    QWidget* CallerForm = nullptr;
    QString CurrentFolder;  // the viewer's folder: relative names and Browse start there
    // Emptied at every show; set by a successful OK.
    QString ChosenFolder;

    QLabel* Label1 = nullptr;
    QLineEdit* FolderText = nullptr;
    QPushButton* BntFolderSelect = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* HisListView = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QPushButton* BntClear = nullptr;

    void LoadHistory(const QString& text);
    QString GetHistoryText() const;
    void AddToHistory(const QString& folder);

    void BntOKClick();
    void BntFolderSelectClick();
    void BntClearClick();

protected:
    // The questions and the folder picker; tests answer instead.
    virtual int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons);
    virtual QString BrowseForFolder(const QString& start);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activate();
    TProgramSettings* settings_;
    // Where the folder picker was left, to open it there again.
    QString browseTreePath_;
};
