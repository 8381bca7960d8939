// The picture file dialogs' base and the open-picture dialog. Each Execute runs the toolkit's
// file dialog (its own widgets, never the desktop's, so that panels can be added) with a picture
// panel beside it: while the user moves from file to file it shows a preview of the selected
// picture with its size, colours and resolution, and a double click on the preview opens it in a
// window of its own. The filter list is built from the format registry when asked to.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/IEResample.h"
#include "io/ImageIO.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TIOParamsVals;
class TVaruzIrView;

// Options of the file dialogs, as bits.
using TOpenOptions = uint32_t;
constexpr TOpenOptions ofReadOnly = 1u << 0;
constexpr TOpenOptions ofOverwritePrompt = 1u << 1;
constexpr TOpenOptions ofHideReadOnly = 1u << 2;
constexpr TOpenOptions ofNoChangeDir = 1u << 3;
constexpr TOpenOptions ofAllowMultiSelect = 1u << 6;
constexpr TOpenOptions ofExtensionDifferent = 1u << 7;
constexpr TOpenOptions ofPathMustExist = 1u << 8;
constexpr TOpenOptions ofFileMustExist = 1u << 9;
constexpr TOpenOptions ofEnableIncludeNotify = 1u << 17;
constexpr TOpenOptions ofForceShowHidden = 1u << 20;

enum TIEDBorderStyle : int32_t { iepsDefault, iepsCropped, iepsCropShadow };

// The file dialog that the picture dialogs run: a name it is about to accept is confirmed first.
class TPictureFileDialog : public QFileDialog {
    Q_OBJECT
public:
    using QFileDialog::QFileDialog;
    // Asked before a file name is accepted; false keeps the dialog open.
    std::function<bool()> OnFileOk;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What was last typed into the name box, as typed.
    QString typedName_;
    bool typedNameWatched_ = false;
};

class TIECommonDialog : public QObject {
    Q_OBJECT
public:
    explicit TIECommonDialog(QObject* owner = nullptr);
    ~TIECommonDialog() override;

    bool Ctl3D = true;
    int32_t HelpContext = 0;
    TMsgLanguage MsgLanguage = msSystem;
    bool ShowPlacesBar = true;
    bool ExtendedDialog = true;
    std::function<void(TIECommonDialog* Sender)> OnClose;
    std::function<void(TIECommonDialog* Sender)> OnShow;
    // The window the dialog belongs to; null: the program's active window.
    QWidget* OwnerHandle = nullptr;
    // The dialog window while Execute runs, else null.
    TPictureFileDialog* Handle() const { return fHandle; }

    virtual bool Execute() = 0;

protected:
    // Runs the dialog modally over its owner; true when it was accepted.
    bool RunModal(TPictureFileDialog& dialog);
    virtual void DoClose();
    virtual void DoShow();

    QPointer<TPictureFileDialog> fHandle;
};

class TOpenVaruzIrDialog : public TIECommonDialog {
    Q_OBJECT
public:
    explicit TOpenVaruzIrDialog(QObject* owner = nullptr);
    ~TOpenVaruzIrDialog() override;

    // ---- Properties ----
    QString DefaultExt;
    // While the dialog is open, the path it would return now.
    QString FileName() const;
    void SetFileName(const QString& name) { fFileName = name; }
    QString Filter;
    // 1-based; 0 makes Execute pick the entry that holds the file name's extension.
    int32_t FilterIndex() const;
    void SetFilterIndex(int32_t index) { fFilterIndex = index; }
    QString InitialDir() const { return fInitialDir; }
    void SetInitialDir(const QString& folder);
    TOpenOptions Options = ofHideReadOnly;
    QString Title;
    std::function<void(TOpenVaruzIrDialog* Sender, bool& CanClose)> OnCanClose;
    std::function<void(TOpenVaruzIrDialog* Sender)> OnFolderChange;
    std::function<void(TOpenVaruzIrDialog* Sender)> OnSelectionChange;
    std::function<void(TOpenVaruzIrDialog* Sender)> OnTypeChange;
    bool AutoSetFilter = true;
    bool AlwaysAnimate() const { return fAlwaysAnimate; }
    void SetAlwaysAnimate(bool value);
    bool ShowAllFrames = true;
    TIEDBorderStyle PreviewBorderStyle() const { return fBorderStyle; }
    void SetPreviewBorderStyle(TIEDBorderStyle style);
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    TResampleFilter ZoomFilter() const;
    void SetZoomFilter(TResampleFilter filter);

    // ---- Result and state ----
    QStringList Files;
    QString CurrentMasks;
    int32_t FrameCount = 0;

    bool Execute() override;

    // ---- Controls (built once, placed in each run's dialog) ----
    QWidget* InfoPanel = nullptr;
    QPushButton* AdvancedButton = nullptr;
    QCheckBox* KeepFileDateCheck = nullptr;
    QCheckBox* AddCrToFileName = nullptr;
    QCheckBox* PreviewCheck = nullptr;
    QLabel* ParaPanel = nullptr;
    // A line under the others on what the file will hold, set by a save dialog's caller; shown
    // only when it has a text.
    QLabel* NoteLabel = nullptr;
    QWidget* PicturePanel = nullptr;
    QLabel* PicLabel1 = nullptr;
    QLabel* PicLabel2 = nullptr;
    QLabel* PicLabel3 = nullptr;
    TVaruzIrView* VaruzIrView = nullptr;

    // The picture information of params in the three labels; nullptr clears them.
    void ShowPictureInfo(const TIOParamsVals* params);
    // The selection preview for a path (what a selection change runs).
    void PreviewFile(const QString& path);
    // The preview in a window of its own, modal.
    void ShowPreviewForm();
    // The text of the name box while the dialog is open; writing replaces it.
    QString NameBoxText() const;
    void SetNameBoxText(const QString& text);

protected:
    bool ExecuteDialog(bool save);
    virtual bool ConfirmFileOk();
    virtual void PlacePanels();
    virtual void DoTypeChange();
    void DoSelectionChange(const QString& path);
    void ClearPreview();
    void TakePanelsBack();
    bool fPreviewSwitch = true;
    QString fFileName;
    int32_t fFilterIndex = 1;
    int32_t fLastIndex = 1;

private:
    QString fInitialDir;
    // The name offered when the dialog came: the name box shows it as a person reads it, and
    // what the user leaves of it is taken back as its own bytes.
    QString fOfferedName;
    bool fAlwaysAnimate = false;
    bool fInPreview = false;
    TIEDBorderStyle fBorderStyle = iepsDefault;
    std::unique_ptr<QWidget> fHolder;  // keeps the panels between runs
    QString fPreviewPath;
};

// The picture information texts: "W x H pixel" (", N frames" when more than one), the colour
// count ("16777216 Colors (24 bit)") and the resolution ("300 x 300 dpi").
QString PictureSizeText(const TIOParamsVals& params, int32_t frames);
QString PictureColorsText(int32_t samples, int32_t bits);
QString PictureResolutionText(const TIOParamsVals& params);
// Client size of the preview window for a picture on a screen: each side the picture's, at
// least 100 and at most the screen's.
QSize PreviewWindowClientSize(const QSize& picture, const QSize& screen);
