// "Import Photos and Videos": the window that lists the sources (memory cards and removable
// drives with a DCIM folder, cameras and phones, folders the user picks), the destination with
// its subfolder scheme, the renaming template and numbering, the filters, and starts an import
// through the copy dialog. A card or camera attached later is listed within two seconds.
#pragma once

#include "import/DeviceWalk.h"
#include "import/ImportFile.h"
#include "import/ImportGathering.h"
#include "import/ImportNaming.h"
#include "import/PortableDevices.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TIEPortableDevices;
class TProgramSettings;

// What the window needs of the program around it.
struct TImportHost {
    QStringList ViewableExtensions;                       // upper case with the dot
    std::function<void(const QString& file)> OpenImported; // hands the first imported picture to the viewer
    // The mounted volumes whose "DCIM" folder is a source, and the cameras and phones attached:
    // the program hands in the system's (SystemImportVolumes, IEDetectCameras). Without them
    // the window lists neither, only the folders the user picks.
    std::function<QStringList()> Volumes;
    TCameraDetection Cameras;
    // Folders read as cameras, listed with them by name: (folder, name). The program hands in none.
    std::vector<std::pair<QString, QString>> CameraFolders;
};

// The roots of the volumes mounted now, but the system's own root.
QStringList SystemImportVolumes();

// A source of the list: a folder (ending in "/") or a device.
extern const QString kDeviceSourceKey;

class TDownloadMemoryCard : public QDialog {
    Q_OBJECT
public:
    TDownloadMemoryCard(QWidget* owner, TImportHost host);
    ~TDownloadMemoryCard() override;

    QComboBox* DriveList = nullptr;
    QPushButton* BntStart = nullptr;
    QStringList SourceKeys;

    void BuildSourceList();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int result) override;

private:
    // The parts of the window, built in the order of its tab chain, each with its buttons' handlers.
    QGroupBox* BuildSourceGroup();
    QGroupBox* BuildDestinationGroup();
    QGroupBox* BuildFileNamesGroup();
    QHBoxLayout* BuildBottomRow();
    std::function<void()> Guarded(const char* where, void (TDownloadMemoryCard::*m)());
    void FormShow();
    void BntRefreshClick();
    void BntSelectClick();
    void BntBrowserClick();
    // The folder pickers list hidden folders when the settings show hidden files.
    bool ShowHiddenFolders() const;
    void BntStartClick();
    void BntTemplateClick();
    // Runs work with the progress window and its Cancel; false when cancelled.
    bool RunWithProgress(const std::function<bool(const std::function<bool(size_t, size_t)>&)>& work);
    void UpdateDependentControls();
    TImportNamingOptions NamingOptions() const;
    // Checks the template and the destination; false when the import cannot go on.
    bool CheckTemplate();
    void ImportFromDisk(const TImportExtensionLists& lists, const TImportDateRange& range);
    void ImportFromPortableDevice(const TImportExtensionLists& lists, const TImportDateRange& range);
    // While a device is examined: the "Analyzing..." panel with its Cancel and the wait cursor;
    // what would start other work on the devices waits.
    void ShowAnalyzing(bool on);
    void DestinationStep(class TImportSource& source, TIEPortableDevices* devices, const TImportDateRange& range,
                         bool datesPrepared);
    void Message(const QString& text, int type);
    // The settings as the window shows them, kept however it closes.
    void StoreSettings();

    TImportHost host_;
    std::unique_ptr<TIEPortableDevices> devices_;
    TDeviceWalk walk_;  // ends before the devices it walks
    TImportFileList files_;
    bool shown_ = false;
    // Where each folder picker was left, to open it there again.
    QString sourceTreePath_;
    QString destinationTreePath_;
    QTimer* DetectTimer = nullptr;
    QCheckBox* ChkSelectPhoto = nullptr;
    QCheckBox* UseFilter = nullptr;
    QLineEdit* FileFilter = nullptr;
    QPushButton* BntHelp2 = nullptr;
    QCheckBox* DateRange = nullptr;
    QLabel* FromLabel = nullptr;
    QLabel* ToLabel = nullptr;
    QDateEdit* DateRange1 = nullptr;
    QDateEdit* DateRange2 = nullptr;
    QLineEdit* Location = nullptr;
    QComboBox* SubFolderList = nullptr;
    QLineEdit* SubFolder = nullptr;
    QLabel* SubfoolderTips = nullptr;
    QCheckBox* RenameFilename = nullptr;
    QLabel* ExampleFilename = nullptr;
    QComboBox* FilenameTemplateX = nullptr;
    QComboBox* ExtCaseList = nullptr;
    QLabel* SNLabel = nullptr;
    QComboBox* SNStartsFrom = nullptr;
    QSpinBox* SNEdit = nullptr;
    QCheckBox* ChkShowNewFiles = nullptr;
    QGroupBox* SourceGroup = nullptr;
    QWidget* InnerProcessingPanel = nullptr;
    QLabel* ProcessingLabel = nullptr;
    QPushButton* BntStopAnalyzing = nullptr;
    double exampleDate_ = 0;
};

// Opens the window modally, owned by owner.
void ShowImportWindow(QWidget* owner, const TImportHost& host);
