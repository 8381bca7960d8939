// The import's copy dialog: it prepares the gathered list (dates, numbers, new names, what was
// imported before), shows it, copies on "Start" off the window's thread with progress and
// Cancel, asks the duplicate question once, sums up, and offers to delete the originals whose
// copies verified.
#pragma once

#include "import/ImportCopyEngine.h"
#include "import/ImportGathering.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTreeWidget;
class TIEPortableDevices;

struct TImportRun {
    TImportFileList* Files = nullptr;
    TImportSource* Source = nullptr;
    TIEPortableDevices* Devices = nullptr;  // for a device source
    TImportNamingOptions Naming;
    TImportDateRange Range;
    bool DatesPrepared = false;
    bool SkipImported = true;
    QStringList ViewableExtensions;  // upper case with the dot
};

class TDownloadDialog : public QDialog {
    Q_OBJECT
public:
    TDownloadDialog(QWidget* owner, TImportRun run);
    ~TDownloadDialog() override;

    bool Completed = false;
    QString OpenAfterImport;
    TImportCounters Counters;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Prepare();
    void FillListView();
    void UpdateListRow(int row, const TMCOject& entry);
    void UpdateDeleteButton();
    void BntDownloadClick();
    void BntCancelClick();
    void BntDelClick();
    void RunFinished(bool finished);
    // The duplicate question (or, with information, the file beside its destination).
    int32_t AskDuplicate(const QString& incoming, const QString& existing, const QString& name, double date,
                         int64_t size, const QString& objectID, bool information);

    TImportRun run_;
    std::unique_ptr<TImportCopyEngine> engine_;
    QThread* worker_ = nullptr;     // the copy run
    QThread* preparing_ = nullptr;  // the search for earlier copies
    std::atomic<bool> cancelled_{false};
    int32_t duplicateChoice_ = -1;
    QTreeWidget* ListView = nullptr;
    QLabel* FileNumber = nullptr;
    QLabel* FilenameCopying = nullptr;
    QProgressBar* PBar = nullptr;
    QPushButton* BntDownload = nullptr;
    QPushButton* BntCancel = nullptr;
    QPushButton* BntDel = nullptr;
};

// The text of a status code in the list.
QString ImportStatusText(int32_t status);
