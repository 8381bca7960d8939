// "Which files do you want to download?": the gathered files as a grid of thumbnails, all
// selected at first, from which the user keeps the ones to import.
#pragma once

#include "import/ImportFile.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class TFilePickerTouch;
class TVaruzIrMView;

class TDownloadBrowser : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadBrowser(QWidget* owner);

    QString CountFormat = QStringLiteral("%1% selected");
    bool SelectionAccepted = false;
    TVaruzIrMView* MView1 = nullptr;
    TFilePickerTouch* Touch = nullptr;  // taps and swipes on the grid

    // One cell per file in list order: a disk file's picture is made by the grid's workers, a
    // device file shows the preview it sent.
    void AddFiles(const TImportFileList& files);
    void BntAllClick();
    void BntNoneClick();
    int32_t SelectedCount() const;
    // The text under a cell: the name, or its longest beginning with "---" and the extension
    // that fits width pixels.
    static QString CellName(const QString& name, const QFontMetrics& metrics, int width);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int result) override;

private:
    void UpdateCount();

    QLabel* Label2 = nullptr;
    QPushButton* BntOK = nullptr;
    QTimer* Timer1 = nullptr;
};

// Runs the picker over files: when accepted, the files left out leave the list and the rest
// are marked Selected; when cancelled the list is emptied. Answers whether it was accepted.
bool RunFilePicker(QWidget* owner, TImportFileList& files);
