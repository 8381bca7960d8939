// The settings dialog ("Settings"): ten pages over the settings object. Every show refills the
// controls from the settings; OK checks the JPEG quality, stores every control in a fixed order,
// applies what changed to the running viewer and saves the settings file; Cancel, Esc and the
// close box store nothing. Reset puts the current page's controls (pages 0 to 6) back to their
// factory values without storing them.
//
// The pages that edit lists (file types, external programs, music) are in OptionsListPages.cpp;
// their working copies reach the program's lists only at OK and only when they were edited.
#pragma once

#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TRunningViewer;
class TMainWindowHost;
class TMySpinEdit;
class TProgramSettings;
struct TExProgram;
struct TSlideShowMP3;

// A colour swatch: a click lets the user pick another colour; nothing is stored before OK.
class TOptionsColorPanel : public QPushButton {
    Q_OBJECT
public:
    explicit TOptionsColorPanel(QWidget* parent);
    uint32_t Color() const { return color_; }  // a TColor, red in the low byte
    void SetColor(uint32_t color);
    // Opens the colour dialog over the settings dialog; true when a colour was taken.
    bool PickColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t color_ = 0;
};

// What the dialog edits and where it reports: the main window's objects in the program,
// private ones in tests.
struct TOptionsTargets {
    TProgramSettings* Settings = nullptr;
    QList<TExProgram>* ExProgramList = nullptr;
    QList<TSlideShowMP3>* SongList = nullptr;
    QString ProgramFolder;  // holds the multiple-instances flag file; ends with "/"
    QString UserFolder;     // the archive history files live in these two; end with "/"
    QString LocalFolder;
    QString ExecutablePath; // what the file types are associated with
    bool LockedMode = false;
    bool WICResampleUsable = false;
    TRunningViewer* Viewer = nullptr;      // the running viewer, null when there is none
    TMainWindowHost* Host = nullptr;       // the main window's services, null without one
    std::function<void()> SaveSettings;    // writes the settings file after an accepted OK
};

class TFOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFOptions(const TOptionsTargets& targets, QWidget* parent = nullptr);
    ~TFOptions() override;

    TOptionsTargets Targets;
    // 1 after an accepted OK, 0 while open or after a cancel.
    int32_t Tag = 0;
    // The Windows 10 association panel does not exist on this system: the page's boxes drive the
    // user's associations directly, so this stays false.
    bool IsWin10 = false;
    bool AssociationsPageSeen = false;
    bool ExProgramsChanged = false;
    bool SongsChanged = false;

    // Shows the dialog modally at page (−1 keeps the last page); answers Tag.
    int32_t Execute(int page, QWidget* owner);

    QTabWidget* Pages = nullptr;
    QWidget* Page[10] = {};
    QPushButton* BntReset = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;

    // Page 0 "Viewer"
    TOptionsColorPanel* NormalScreenBKColor = nullptr;
    TOptionsColorPanel* FullScreenBKColor = nullptr;
    QCheckBox* ChkDisplayFilename = nullptr;
    QLabel* Label11 = nullptr;
    QCheckBox* ChkTextBold = nullptr;
    TOptionsColorPanel* FilenameFontColor = nullptr;
    QCheckBox* ChkFilenameInFullTransparent = nullptr;
    QLabel* Label30 = nullptr;
    TOptionsColorPanel* FilenameBKColor = nullptr;
    QCheckBox* ChkRepeatMode = nullptr;
    QCheckBox* ChkOverwriteConfirm = nullptr;
    QCheckBox* ChkAutoOrientation = nullptr;
    QCheckBox* ChkAutoHideCursor = nullptr;
    QCheckBox* ChkNoHourglassCursorInFullScreen = nullptr;
    QCheckBox* ChkShowWinTaskBar = nullptr;
    QComboBox* LaunchMode = nullptr;
    QComboBox* OpenImagesIn = nullptr;
    QComboBox* DefaultUnit = nullptr;
    QComboBox* ArrowKeysList = nullptr;
    QCheckBox* ChkMultiInstance = nullptr;
    QComboBox* SingleFileDeletionList = nullptr;
    QCheckBox* ChkTopMost = nullptr;
    QComboBox* PgUpDnList = nullptr;
    QComboBox* MouseWheelList = nullptr;
    QCheckBox* ChkResetImagePosition = nullptr;
    QCheckBox* ChkRememberLastFolder = nullptr;
    QComboBox* MouseClickList = nullptr;
    QCheckBox* ChkRemindChanges = nullptr;
    QCheckBox* ChkBottomClick = nullptr;
    QComboBox* TouchScreenEffectList = nullptr;
    // Page 1 "Zoom / Scroll"
    QCheckBox* ChkSmoothMode = nullptr;
    QLabel* LabelZoomAt = nullptr;
    QComboBox* ZoomList = nullptr;
    QLabel* Label34 = nullptr;
    QComboBox* Zoom2FilterList = nullptr;
    QCheckBox* ChkNoZoomFileterWhen = nullptr;
    QCheckBox* ChkNoZoomFileterAbove = nullptr;
    QCheckBox* UseNewZoom = nullptr;
    QLabel* Label20 = nullptr;
    QComboBox* ZoomMultiplier = nullptr;
    QCheckBox* ChkScrollStep = nullptr;
    QLabel* Label21 = nullptr;
    QComboBox* ScrollStep = nullptr;
    // Page 2 "Magnifier"
    QComboBox* MagnifierCombox = nullptr;
    QComboBox* MagnifierSizeCombox = nullptr;
    QComboBox* MagnifierShapeComboBox = nullptr;
    TOptionsColorPanel* MagnifierBackground = nullptr;
    QCheckBox* ChkMagnifierSmooth = nullptr;
    // Page 3 archives
    QCheckBox* ChkAutoJump = nullptr;
    QCheckBox* ChkLastFile = nullptr;
    // Page 4 "JPEG"
    TMySpinEdit* BrightEdit = nullptr;
    QCheckBox* ChkUseOriginalJPEGQuality = nullptr;
    QComboBox* JPEGSubsampling = nullptr;
    QCheckBox* JPEGHuffman = nullptr;
    // Page 5 "RAW"
    QComboBox* CanonViewSizeList = nullptr;
    QCheckBox* ChkRawQuick = nullptr;
    QCheckBox* ChkRawAutoWhite = nullptr;
    QCheckBox* ChkRawCameraWhite = nullptr;
    TMySpinEdit* RawBrightness = nullptr;
    // Page 6 "CMS"
    QCheckBox* ChkUseCMS = nullptr;
    QCheckBox* ChkUseDisPlayICC = nullptr;
    QLabel* Label29 = nullptr;
    QLabel* Label37 = nullptr;
    QLabel* Label50 = nullptr;
    // Page 7 "Associations": one box per row of the association table.
    QWidget* Asso_P1 = nullptr;
    QList<QCheckBox*> AssociationBoxes;
    QPushButton* BntAllExt = nullptr;
    QPushButton* BntNoneExt = nullptr;
    // Page 8 "External Programs"
    QPushButton* BntExAdd = nullptr;
    QPushButton* BntExEdit = nullptr;
    QPushButton* BntExDel = nullptr;
    QPushButton* BntExUp = nullptr;
    QPushButton* BntExDn = nullptr;
    QPushButton* BntExClear = nullptr;
    QTreeWidget* ListView = nullptr;
    QTimer* EPEditTimer = nullptr;
    // Page 9 "Music"
    QPushButton* BntMp3Add = nullptr;
    QPushButton* BntMp3Remove = nullptr;
    QPushButton* BntMp3Clear = nullptr;
    QPushButton* BntMp3Up = nullptr;
    QPushButton* BntMp3Down = nullptr;
    QTreeWidget* ListViewMp3 = nullptr;

    void FormShow();
    void done(int result) override;
    void BntOKClick();
    void BntCancelClick();
    void BntResetClick();
    void PagesChange(int index);
    // Visibility rules of the dependent controls.
    void ChkDisplayFilenameClick();
    void ChkFilenameInFullTransparentClick();
    void ChkSmoothModeClick();
    void UseNewZoomClick();
    void ChkScrollStepClick();
    void MouseClickListClick();
    void ChkUseCMSClick();

    // ---- The list pages (OptionsListPages.cpp) ----
    // The states of the 21 extensions read at show, in the association table's order.
    bool AssociationStates[21] = {};
    void LoadAssociationStates();
    void ApplyAssociations();
    void BntAllExtClick();
    void BntNoneExtClick();
    void FillExternalPrograms();
    void FillSongs();
    void ListViewSelectItem();
    void ListViewMp3SelectItem();
    void BntExAddClick();
    void BntExEditClick();
    void EPEditTimerTimer();
    void BntExDelClick();
    void BntExClearClick();
    void BntExUpClick();
    void BntExDnClick();
    void BntMp3AddClick();
    void BntMp3RemoveClick();
    void BntMp3ClearClick();
    void BntMp3UpClick();
    void BntMp3DownClick();
    void RebuildExPrograms();
    void RebuildSongs();
    // Adds one external program row (after the entry window) and one song row; used by the
    // Add buttons once the user picked the files.
    bool AddExProgramFile(const QString& path);
    void AddSongFiles(QStringList files);

    // What the Add buttons and the entry window ask the user; tests replace them.
    std::function<QString(const QString& startFolder)> ChooseProgramFile;
    std::function<QStringList(const QString& startFolder)> ChooseSongFiles;
    // Runs the entry window for path with displayName and parameters (both in and out); true
    // after its OK.
    std::function<bool(const QString& path, QString& displayName, QString& parameters)> EditExProgram;
    // The program's yes/no question over the dialog; true for Yes.
    std::function<bool(const QString& question)> Confirm;
    // The program's information message over the dialog.
    std::function<void(const QString& message)> Inform;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildViewerPage();
    void BuildZoomPage();
    void BuildMagnifierPage();
    void BuildArchivePage();
    void BuildJpegPage();
    void BuildRawPage();
    void BuildCmsPage();
    void BuildAssociationsPage();
    void BuildExProgramsPage();
    void BuildMusicPage();
    void ResetPage(int page);
    // OK's steps over the pages, in their order; true where the picture must be read again (or
    // drawn again, the look).
    bool ApplyLookSettings();
    bool ApplyZoomFilterSetting();
    bool ApplyBehaviourSettings();
    void ApplySavingAndArchiveSettings();
    bool ApplyOpeningSettings();
    void ApplyMagnifierSettings();
    bool ApplyColourManagement();
    void WriteMultiInstanceFlag();
    void ReloadViewer(bool reload, bool filterChanged);
    void FinishViewer(bool refresh);
    void DeleteArchiveHistory();
    bool ListKey(QTreeWidget* list, int key);
    void SwapRows(QTreeWidget* list, int row, int other);
    void RemoveRow(QTreeWidget* list, int row);

    bool notesPlaced_ = false;
    int noteTops_[3] = {};
};

// The entry window of an external program ("External Program"): the program path, the name
// shown in the menu and the parameter template. Tag is 1 after OK, 0 after Cancel or Esc.
class TExProgramName : public QDialog {
    Q_OBJECT
public:
    explicit TExProgramName(QWidget* parent = nullptr);
    QLabel* ProgramText = nullptr;
    class QLineEdit* EditDisplayName = nullptr;
    class QLineEdit* Parameters = nullptr;
    QPushButton* BntHelp = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BntCancel = nullptr;
    int32_t Tag = 0;
    // The program's information message over this window; tests replace it.
    std::function<void(const QString& message)> Inform;

    void Button1Click();
    void BntHelpClick();
    static QString HelpText();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
