// TTextBoard, the draw board: the modal window in which the user puts text, lines, shapes,
// highlighter strokes, callouts and watermark pictures on a copy of a picture and merges them
// into the picture of the window that opened it (the viewer frame or the scan board).
//
// Each merge leaves the drawing's objects with the caller under a key "17688_" + a tick count;
// the same key is the caption of the caller's undo step that holds the picture as it was
// before. While that step is the newest, the board opens on that picture again with the
// objects loaded, so the drawing stays editable (re-editing).
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

#include "processing/ImageEditOperation.h"

class QButtonGroup;
class TBoardCallouts;
class TBoardNavigation;
class TBoardPages;
class TTextOptionsWin;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class TTextBoardSettings;
class TToolWindowHost;
class TVaruzIrProc;
class TVaruzIrVect;
class TVaruzIrView;

// The board's tools, in the order of their buttons' group (the column order is the layout's).
enum class TBoardTool : int32_t {
    Select,
    Text,
    Polyline,
    Line,
    Rectangle1,
    Rectangle2,
    Ellipse1,
    Ellipse2,
    LMarker,
    Marker,
    Watermark,
    Callout,
};

// The draw key's prefix; a key is the prefix and a tick count.
extern const QString kDrawKeyPrefix;

class TTextBoard : public QDialog {
    Q_OBJECT

public:
    // host: the viewer frame whose picture is drawn on; without one (a scan page, a test) the
    // caller sets SourceView and SourceUndo.
    explicit TTextBoard(TToolWindowHost* host = nullptr, QWidget* owner = nullptr);
    ~TTextBoard() override;

    // ---- Set by the caller before the window is shown ----
    // The caller's view whose picture is drawn on, and the processor that keeps its undo steps
    // (the host's when there is one).
    TVaruzIrView* SourceView = nullptr;
    TVaruzIrProc* SourceUndo = nullptr;
    // The caller's kept drawings: key -> layer stream.
    QHash<QString, QByteArray>* DrawStreamsRef = nullptr;
    bool FromViewer = true;
    // Key of the kept drawing being edited again; empty for a first edit.
    QString ReeditKey;
    // The tool settings the controls start from and are saved back into (the caller's).
    TTextBoardSettings* Settings = nullptr;
    // The folder of the callout pictures; the program folder's "Callout" unless the caller says.
    QString CalloutFolder;
    // The watermark picture's file, starting from a path; empty when cancelled (tests replace it).
    std::function<QString(const QString& start)> ChooseWatermarkFile;
    // The Esc question; returns the message box's result (tests replace it).
    std::function<int32_t(const QString& text)> AskUser;
    // A warning with an OK button (tests replace it).
    std::function<void(const QString& text)> TellUser;

    // ---- Read by the caller after the window closed ----
    bool Changed = false;

    // ---- State ----
    bool Modified = false;
    int32_t CurrentPage = -1;
    QString BoardCaption;

    TVaruzIrVect* Layer() const { return VaruzIrV; }
    TBoardPages* PropertyPages() const { return fPages; }
    TBoardNavigation* Navigation() const { return fNav; }
    TBoardCallouts* Callouts() const { return fCallouts; }
    // The floating text style bar, shown while text is edited in place.
    TTextOptionsWin* TextOptions = nullptr;
    // Keeps the shown page in step with the tool or the selection (what the timer does).
    void UpdatePage();
    // Copies the caller's picture into the working image (a first edit), or the caller's undo
    // step (a re-edit).
    void LoadWorkingImage(int32_t undoIndex);
    // Registers the board's named cursors.
    static void LoadCustomCursors();

    // ---- Operations of the window ----
    void SelectTool(TBoardTool tool);
    // The watermark tool: a picture file chosen and placed by the next click or drag.
    void BntWatermarkClick();
    // The callout tool: the strip's picture placed by the next click or drag.
    void BntCalloutClick();
    TBoardTool CurrentTool() const { return fTool; }
    void BntOKClick();
    void BntCancelClick();
    // Ends text editing; whether there is anything to merge.
    bool HasChanges();
    // Loads the kept objects of a re-edit (what the timer does once the window is shown). A kept
    // drawing that cannot be read is not edited again: the board tells so and works on the
    // caller's picture as it is, the drawing merged in, as a first edit.
    void LoadLastObjectsTimer();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void done(int r) override;

private:
    TToolWindowHost* host_ = nullptr;
    void FormCreate();
    void BuildLayer();
    void BuildToolButtons();
    void BuildPages();
    void BuildPageHelpers();
    void BuildTextOptions();
    void BuildButtons();
    void PlaceOnScreen();
    void SetDefaultQuestions();
    void FormShow();
    void FormResize();
    void FormClose();
    void ShowPage(int32_t page);
    // Merges the drawing into the caller's picture, with its undo step and kept drawing: Done, or
    // UndoRefused when the undo step could not be saved, Failed when the merge broke off; the
    // caller's picture is then as it was.
    TImageEditOperation::TResult Merge();
    // A re-edit's merge: the keyed step of the first edit stays and takes the new key.
    void MergeReedit(const QString& key);
    // A 1-bit caller's picture becomes 24-bit for the drawing; the drawing's layer stream, empty
    // when it could not be written (the merge goes on without keeping it).
    QByteArray PrepareMerge();
    // Draws the board's objects into the caller's picture.
    void DrawObjectsIntoSource();
    // A kept drawing that cannot be read: the board edits the picture as it is and says so.
    void DropUnreadableReedit();
    QString NewDrawKey() const;

    TVaruzIrVect* VaruzIrV = nullptr;
    QButtonGroup* fToolGroup = nullptr;
    QToolButton* fToolButtons[12] = {};
    QToolButton* BntDelete = nullptr;
    QToolButton* BntOriginalSize = nullptr;
    QToolButton* BntFit = nullptr;
    QWidget* PagesPanel = nullptr;
    QStackedWidget* Pages = nullptr;
    QLabel* PageCaption = nullptr;
    QCheckBox* ChkAntialias = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QTimer* LoadLastObjects = nullptr;
    QTimer* Timer1 = nullptr;
    TBoardPages* fPages = nullptr;
    TBoardNavigation* fNav = nullptr;
    TBoardCallouts* fCallouts = nullptr;
    TBoardTool fTool = TBoardTool::Select;
    bool fClosingChecked = false;
    bool fShown = false;
};
