/*
 * Runs the draw board: the user draws vector objects over a copy of the caller's picture, and OK
 * merges them into the original. Buttons choose a tool, which sets the layer's creation mode,
 * cursor and template; a timer and the layer's events keep the property page in step with the tool
 * or the selection. On OK the objects are also kept as a stream under a key written into the undo
 * captions, so a later board can open them again. The caller sets the sources, settings and
 * ReeditKey before showing the board, since the first showing reads them. The ways out shown here
 * pass through done, which saves the settings and releases the working picture.
 */
#include "drawboard/TextBoard.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "drawboard/BoardCallouts.h"
#include "drawboard/BoardNavigation.h"
#include "drawboard/BoardPictures.h"
#include "drawboard/BoardPages.h"
#include "drawboard/BoardTools.h"
#include "drawboard/TextStyleWindow.h"
#include "drawboard/DrawBoardLog.h"
#include "drawing/VectorLayer.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "shell/BuiltInDialogs.h"
#include "shell/DrawBoardSettings.h"
#include "shell/InputHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramIcons.h"
#include "shell/ProgramWindow.h"
#include "shell/ToolWindowHost.h"
#include "shell/UiHelpers.h"
#include "views/ThumbnailGrid.h"

// Begins the keys that NewDrawKey makes for kept drawings.
const QString kDrawKeyPrefix = QStringLiteral("17688_");

namespace {

// The buttons from top to bottom. This isn't the order of the page numbers, so look a button up by
// its tool value and not by its place here.
constexpr TBoardTool kColumnOrder[] = {
    TBoardTool::Select,     TBoardTool::Text,       TBoardTool::Line,     TBoardTool::Callout,
    TBoardTool::Polyline,   TBoardTool::Rectangle1, TBoardTool::Rectangle2, TBoardTool::Ellipse1,
    TBoardTool::Ellipse2,   TBoardTool::LMarker,    TBoardTool::Marker,   TBoardTool::Watermark};

// Converts a length meant for 96 DPI: 26 becomes 39 at 144 DPI. Lower densities leave it
// unchanged, and so does a missing program window.
int32_t Scaled(int32_t v)
{
    const TProgramWindow* w = ProgramWindow();
    const int32_t dpi = w ? w->ProgramScreenDPI() : 96;
    return dpi > 96 ? int32_t(std::lround(double(v) * dpi / 96)) : v;
}

// 1, or 2 on screens of 168 DPI and more: widths and shadow sizes are stored times this.
int32_t InterfaceScale()
{
    const TProgramWindow* w = ProgramWindow();
    return w && w->ProgramScreenDPI() >= 168 ? 2 : 1;
}

// A button picture of the icon collection, at the size of the board's buttons.
QIcon BoardIcon(int32_t index)
{
    return QIcon(DrawCollectionIcon(index, Scaled(20), DarkSkinOn));
}

// 1233 and 1780 are the numbers LoadCustomCursors makes sure are registered.
TCursor ToolCursor(TBoardTool tool)
{
    switch (tool) {
    case TBoardTool::Select: return crDefault;
    case TBoardTool::Polyline:
    case TBoardTool::LMarker: return 1233;
    default: return 1780;
    }
}

}  // namespace

// With no host the caller has to set SourceView and SourceUndo itself; Merge does nothing while
// either is missing.
TTextBoard::TTextBoard(TToolWindowHost* host, QWidget* owner) : QDialog(owner), host_(host)
{
    FormCreate();
    if (host_) {
        SourceView = host_->VaruzIr();
        SourceUndo = &host_->Undo();
    }
}

TTextBoard::~TTextBoard() = default;

void TTextBoard::LoadCustomCursors()
{
    // The program's own cursors when the viewer registered them; plain shapes otherwise.
    if (!IECursorRegistered(1780))
        IERegisterCursor(1780, QCursor(Qt::CrossCursor));
    if (!IECursorRegistered(1233))
        IERegisterCursor(1233, QCursor(Qt::CrossCursor));
}

// The order matters. The page, navigation and callout helpers take a reference to the layer, the
// helpers need the page widgets, and the text style bar is given the layer. Placement comes after
// the builders because a resize lays out the controls they make.
void TTextBoard::FormCreate()
{
    setWindowTitle(QStringLiteral("Draw"));
    Changed = false;
    FromViewer = true;

    BuildLayer();
    BuildToolButtons();
    BuildPages();
    BuildPageHelpers();
    BuildTextOptions();
    BuildButtons();
    ScaleTrackBars(this);
    PlaceOnScreen();
    // No page has this number, so ShowPage(0) doesn't take the first page for one already shown.
    CurrentPage = -1;
    ShowPage(0);
    SetDefaultQuestions();
}

// The vector layer the drawing is made on, over a copy of the caller's picture.
void TTextBoard::BuildLayer()
{
    VaruzIrV = new TVaruzIrVect(this);
    VaruzIrV->setObjectName(QStringLiteral("VaruzIrV"));
    VaruzIrV->SetBackground(0xC0C0C0);
    VaruzIrV->SetEnableAlphaChannel(true);
    VaruzIrV->SetScrollBars(ssNone);
    // Stays hidden until FormResize has given it a place and scroll bars.
    VaruzIrV->hide();
    VaruzIrV->PickDistanceLimit = 10;
    VaruzIrV->ObjAutoEditText = true;
    VaruzIrV->ObjAllowOutside = true;
    // A drag on empty space pans the picture instead.
    VaruzIrV->ObjRubberBand = false;
    // Starting values for a board without settings; with settings, LoadToolTemplate replaces them
    // for the tool chosen.
    TIEVSoftShadow& shadow = VaruzIrV->Store().Template.SoftShadow;
    shadow.OffsetX = shadow.OffsetY = 5 * InterfaceScale();
    shadow.Radius = 4 * InterfaceScale();
    VaruzIrV->SetCreationMode(kModeSelect);
    VaruzIrV->SetCursor(crDefault);
    VaruzIrV->SetBitmapResampleFilter(rfLinear);
    VaruzIrV->OnVectorialChanged = [this](TVaruzIrVect*) { Modified = true; };
    VaruzIrV->OnNewObject = [this](TVaruzIrVect*, int32_t) {
        // The pencils go on drawing; every other tool hands back to select.
        if (VaruzIrV->GetCreationMode() & kModePolyline)
            SelectTool(fTool);
        else
            SelectTool(TBoardTool::Select);
    };
}

// The tool buttons, Delete Object and the two zoom buttons.
void TTextBoard::BuildToolButtons()
{
    fToolGroup = new QButtonGroup(this);
    fToolGroup->setExclusive(true);
    for (TBoardTool tool : kColumnOrder) {
        auto* b = new QToolButton(this);
        b->setCheckable(true);
        b->setToolTip(BoardToolHint(tool));
        b->setIcon(BoardIcon(BoardToolIcon(tool)));
        fToolGroup->addButton(b, int(tool));
        fToolButtons[int(tool)] = b;
        // Qt has already checked the clicked button in the exclusive group by now. A tool that
        // can't start must therefore check the previous button again, as the watermark and callout
        // handlers do.
        connect(b, &QToolButton::clicked, this, [this, tool] {
            GuardHandler(lcDrawBoard(), "tool button", [&] {
                if (tool == TBoardTool::Watermark)
                    BntWatermarkClick();
                else if (tool == TBoardTool::Callout)
                    BntCalloutClick();
                else
                    SelectTool(tool);
            });
        });
    }
    fToolButtons[int(TBoardTool::Select)]->setChecked(true);
    BntDelete = new QToolButton(this);
    BntDelete->setToolTip(QStringLiteral("Delete Object"));
    BntDelete->setIcon(BoardIcon(ciDeleteObject));
    // fNav doesn't exist yet; it is looked up at the click, after BuildPageHelpers has made it.
    connect(BntDelete, &QToolButton::clicked, this,
            [this] { GuardHandler(lcDrawBoard(), "BntDeleteClick", [&] { fNav->DeleteSelection(); }); });
    // A group of its own, so that a zoom button and a tool button can be down at the same time.
    auto* zoomGroup = new QButtonGroup(this);
    BntOriginalSize = new QToolButton(this);
    BntOriginalSize->setToolTip(QStringLiteral("100%"));
    BntOriginalSize->setIcon(BoardIcon(ciActualSize));
    BntFit = new QToolButton(this);
    BntFit->setToolTip(QStringLiteral("Fit"));
    BntFit->setIcon(BoardIcon(ciFit));
    for (QToolButton* b : {BntOriginalSize, BntFit}) {
        b->setCheckable(true);
        zoomGroup->addButton(b);
    }
    BntOriginalSize->setChecked(true);
    connect(BntOriginalSize, &QToolButton::clicked, this,
            [this] { GuardHandler(lcDrawBoard(), "BntOriginalSizeClick", [&] { fNav->OriginalSize(false); }); });
    connect(BntFit, &QToolButton::clicked, this, [this] { GuardHandler(lcDrawBoard(), "BntFitClick", [&] { fNav->Fit(); }); });
}

// The property pages, one for each tool, and the tip on the first.
void TTextBoard::BuildPages()
{
    PagesPanel = new QWidget(this);
    PageCaption = new QLabel(PagesPanel);
    Pages = new QStackedWidget(PagesPanel);
    // The index of a page is the number BoardToolPage gives for its tool, with 0 for select.
    for (int32_t i = 0; i < 12; ++i) {
        auto* page = new QWidget(Pages);
        page->setObjectName(QStringLiteral("Page%1").arg(i));
        Pages->addWidget(page);
    }
    auto* tip = new QLabel(QStringLiteral("This tool allows you to add Text, Lines, Rectangles, Ellipses, Highlighted "
                                          "areas and Watermarks to the image"),
                           Pages->widget(0));
    tip->setObjectName(QStringLiteral("TipText"));
    tip->setWordWrap(true);
    tip->setGeometry(8, 8, Scaled(700), Scaled(40));
}

// The helpers that run the pages, the navigation and the callout strip.
void TTextBoard::BuildPageHelpers()
{
    fPages = new TBoardPages(*Pages, *VaruzIrV, this);
    fPages->Scale = InterfaceScale();
    fPages->CurrentTool = [this] { return fTool; };
    fPages->OnModified = [this] { Modified = true; };
    // Covers a change of selection between two objects of the same page, which UpdatePage doesn't
    // notice because the page number stays the same. SelectedPage is 0 unless exactly one object
    // is selected, and then the controls are left as they are.
    VaruzIrV->OnSelectObject = [this](TVaruzIrVect*) {
        const int32_t page = fPages->SelectedPage();
        if (page > 0)
            fPages->ObjectToControls(page);
    };
    fNav = new TBoardNavigation(*VaruzIrV, this);
    fNav->OnModified = [this] { Modified = true; };
    fNav->PressZoomButton = [this](bool fit) { (fit ? BntFit : BntOriginalSize)->setChecked(true); };
    fNav->OriginalSizeDown = [this] { return BntOriginalSize->isChecked(); };
    fNav->ChooseSelectTool = [this] { SelectTool(TBoardTool::Select); };
    fNav->SelectToolDown = [this] { return fTool == TBoardTool::Select; };
    fNav->ToolCursor = [this] { return ToolCursor(fTool); };
    fNav->PageOfObject = [this](int32_t h) { return fPages->PageOfObject(h); };

    fCallouts = new TBoardCallouts(*VaruzIrV, *Pages->widget(11), this);
    if (auto* row = qobject_cast<QBoxLayout*>(Pages->widget(11)->layout())) {
        row->insertWidget(0, fCallouts->List());
        // The strip takes the page's height.
        row->setContentsMargins(Scaled(4), 0, Scaled(4), 0);
    }
    // Only remembered here. It is handed to the strip just before the list is loaded, so it can
    // still be changed after construction.
    CalloutFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/Callout/");
    fCallouts->Scale = InterfaceScale();
    fCallouts->OnModified = [this] { Modified = true; };
    fCallouts->UpdatingControls = [this] { return fPages->UpdatingControls; };
    fCallouts->SelectedPage = [this] { return fPages->SelectedPage(); };
    fCallouts->LoadTextFont = [this] {
        if (Settings) {
            // The style bar may hold newer choices than the settings, so they are saved before the
            // template's font is read from them.
            TextOptions->SaveToSettings(*Settings);
            LoadTextToolFont(*VaruzIrV, *Settings);
        }
    };
    fPages->OnCalloutLook = [this](bool weight) { fCallouts->LookChanged(weight); };
    fPages->OnCalloutShown = [this](int32_t picture) {
        const std::string name = VaruzIrV->GetObjectStyleName(picture);
        // The name has to begin with a three-digit item number: "012" and more text shows item 12.
        // Names of three characters or fewer are ignored, and a start that isn't a number shows
        // item 0.
        if (name.size() <= 3)
            return;
        bool ok = false;
        const int32_t index = QString::fromLocal8Bit(name.substr(0, 3).c_str()).toInt(&ok);
        fCallouts->ShowItem(ok ? index : 0);
    };
    fNav->EditText = [this](int32_t h) { fCallouts->EditText(h); };
    VaruzIrV->OnObjectDblClick = [this](TVaruzIrVect*, int32_t h) {
        GuardHandler(lcDrawBoard(), "VaruzIrVObjectDblClick", [&] {
            // A callout picture opens its text; texts open themselves.
            if (VaruzIrV->SelectedCount() == 1 && VaruzIrV->SelectedObject(0) == h && IsCalloutPicture(*VaruzIrV, h))
                fCallouts->EditText(h);
        });
    };
    VaruzIrV->OnObjectMoveResize = [this](TVaruzIrVect*, int32_t h, int32_t grip, int32_t& dx, int32_t& dy) {
        GuardHandler(lcDrawBoard(), "VaruzIrVObjectMoveResize", [&] { fCallouts->ObjectMoved(h, grip, dx, dy); });
    };
    VaruzIrV->OnTextHeightChange = [this](TVaruzIrVect*, int32_t h, int32_t) {
        GuardHandler(lcDrawBoard(), "VaruzIrVTextHeightChange", [&] { fCallouts->TextHeightChanged(h); });
    };
}

// The floating text style bar and the timer that keeps the page in step.
void TTextBoard::BuildTextOptions()
{
    TextOptions = new TTextOptionsWin(this);
    TextOptions->Layer = VaruzIrV;
    TextOptions->PlaceOnBoard(this);
    VaruzIrV->OnActivateTextEdit = [this](TVaruzIrVect*) {
        TextOptions->show();
        TextOptions->TextToControls();
    };
    VaruzIrV->OnDeactivateTextEdit = [this](TVaruzIrVect*) { TextOptions->hide(); };
    VaruzIrV->OnTextEditCursorMoved = [this](QObject*) { TextOptions->TextToControls(); };
    Timer1 = new QTimer(this);
    // Four checks a second keep the page in step with changes that raise no event here. A tick
    // that finds the same page changes nothing, because ShowPage returns at once.
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, [this] { GuardHandler(lcDrawBoard(), "Timer1Timer", [&] { UpdatePage(); }); });
    Timer1->start();
}

void TTextBoard::BuildButtons()
{
    ChkAntialias = new QCheckBox(QStringLiteral("Anti-alias"), this);
    ChkAntialias->setChecked(true);
    // The box is never shown in this code but still carries a setting: FormShow reads AntiAlias
    // into it and FormClose writes it back.
    ChkAntialias->hide();
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto default unless told otherwise, and Enter in a page's
    // control could then press OK or Cancel.
    BntOK->setAutoDefault(false);
    BntCancel->setAutoDefault(false);
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { BntCancelClick(); });

    // Started by FormShow only when a kept drawing is to be opened again.
    LoadLastObjects = new QTimer(this);
    LoadLastObjects->setSingleShot(true);
    connect(LoadLastObjects, &QTimer::timeout, this, [this] { LoadLastObjectsTimer(); });
}

void TTextBoard::PlaceOnScreen()
{
    // Four fifths of the main window's monitor, centred on it; opened maximized.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (const TProgramWindow* w = ProgramWindow(); w && const_cast<TProgramWindow*>(w)->ProgramWidget())
        screen = const_cast<TProgramWindow*>(w)->ProgramWidget()->screen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, Scaled(1160), Scaled(719));
    // This is the size the window returns to when it leaves the maximized state: 1536 by 864 on a
    // 1920 by 1080 monitor. The move below centres by rect(), so the resize has to come first.
    resize(int(std::lround(area.width() * 0.8)), int(std::lround(area.height() * 0.8)));
    move(area.center() - rect().center());
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
}

// The watermark file dialog and the message boxes; tests replace them.
void TTextBoard::SetDefaultQuestions()
{
    ChooseWatermarkFile = [this](const QString& start) {
        const QStringList chosen =
            ChooseExistingFiles(this, start,
                                QStringLiteral("All graphics (*.tif *.tiff *.jpg *.jpeg *.jpe *.pcx *.bmp "
                                               "*.ico *.cur *.png *.wmf *.emf *.tga *.pnm *.pbm *.pgm *.ppm);;"
                                               "All files (*)"),
                                false);
        // An empty answer stands for a cancelled dialog, and BntWatermarkClick then keeps the
        // current tool.
        return chosen.isEmpty() ? QString() : chosen.first();
    };
    AskUser = [this](const QString& text) {
        TProgramWindow* w = ProgramWindow();
        if (w && w->ProgramMessager())
            return w->ProgramMessager()->ShowMessageBox(text, mtConfirmation, mbYes | mbNo, 0, this, mrNo);
        // Without a program window or its messager the question still appears, through a messager
        // made just for it.
        TMyMessager messager;
        return messager.ShowMessageBox(text, mtConfirmation, mbYes | mbNo, 0, this, mrNo);
    };
    TellUser = [this](const QString& text) {
        TProgramWindow* w = ProgramWindow();
        TMyMessager own;
        TMyMessager* messager = w && w->ProgramMessager() ? w->ProgramMessager() : &own;
        messager->ShowMessageBox(text, mtWarning, mbOK, 0, this);
    };
}

// An undo index of 0 or more fetches the picture from that undo step, as needed to edit a drawing
// again over the picture from before it. -1 copies the caller's current picture. With neither
// source the board stays empty.
void TTextBoard::LoadWorkingImage(int32_t undoIndex)
{
    VaruzIrV->SetZoom(100);
    VaruzIrV->ClearImage();
    if (undoIndex >= 0 && SourceUndo) {
        SourceUndo->RestoreUndoInto(undoIndex, VaruzIrV->GetIEBitmap());
        VaruzIrV->Update();
    } else if (SourceView) {
        VaruzIrV->Assign(SourceView);
    }
    VaruzIrV->SetBackground(0xC0C0C0);
}

void TTextBoard::SelectTool(TBoardTool tool)
{
    // Closes an open text editor before the mode and the template change under it.
    VaruzIrV->EndTextEditing();
    fTool = tool;
    // Select keeps the selection, so an object that has just been drawn can stay selected when
    // OnNewObject hands back to this tool.
    if (tool != TBoardTool::Select)
        VaruzIrV->DeselectAllObjects();
    VaruzIrV->SetCreationMode(BoardToolMode(tool));
    fToolButtons[int(tool)]->setChecked(true);
    VaruzIrV->SetCursor(ToolCursor(tool));
    if (Settings) {
        // New text boxes take the style bar's font.
        if (tool == TBoardTool::Text)
            TextOptions->SaveToSettings(*Settings);
        LoadToolTemplate(*VaruzIrV, tool, *Settings, InterfaceScale());
    }
    UpdatePage();
}

// Fills the controls only when the page changes while selecting; doing it on each timer tick would
// keep writing over what the user is setting. The comparison must come before ShowPage, which
// updates CurrentPage.
void TTextBoard::UpdatePage()
{
    const int32_t page = fPages->PageForState();
    if (page != CurrentPage && (VaruzIrV->GetCreationMode() & kModeSelect) && page > 0)
        fPages->ObjectToControls(page);
    ShowPage(page);
}

void TTextBoard::BntWatermarkClick()
{
    const QString last = Settings ? Settings->WatermarkLastFN : QString();
    // The last file is offered as a start only while it still exists.
    const QString path = ChooseWatermarkFile ? ChooseWatermarkFile(QFileInfo(last).isFile() ? last : QString()) : QString();
    const bool background = !Settings || Settings->WatermarkBackground;
    // The picture goes into the template before the tool is switched, so a cancelled dialog or an
    // unreadable file leaves the current tool active. Only its button has to be checked again.
    if (path.isEmpty() || !LoadWatermarkPicture(*VaruzIrV, hobjTemplate, path, background)) {
        fToolButtons[int(fTool)]->setChecked(true);
        return;
    }
    VaruzIrV->EndTextEditing();
    if (Settings)
        Settings->WatermarkLastFN = path;
    fTool = TBoardTool::Watermark;
    VaruzIrV->SetCreationMode(kModePicture);
    fToolButtons[int(fTool)]->setChecked(true);
    VaruzIrV->SetCursor(ToolCursor(fTool));
    if (Settings)
        LoadToolTemplate(*VaruzIrV, fTool, *Settings, InterfaceScale());
    // Set after LoadToolTemplate, which leaves these fields alone for a watermark. The path is
    // stored twice, in the local 8-bit encoding and as UTF-16, which also holds characters the
    // first can't. Brush style 0 keeps the picture's background and 1 stands for the cleared one.
    TIEVObject& t = VaruzIrV->Store().Template;
    t.StyleName = path.toLocal8Bit().toStdString();
    t.WideName = path.toStdU16String();
    t.BrushStyle = background ? 0 : 1;
    UpdatePage();
}

void TTextBoard::BntCalloutClick()
{
    // Set and restored outside the guard. The early return below leaves only the lambda, so the
    // wait cursor is taken back on that path too.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    GuardHandler(lcDrawBoard(), "BntCalloutClick", [&] {
        fCallouts->Folder = CalloutFolder;
        fCallouts->Settings = Settings;
        fCallouts->LoadCalloutList();
        // Without callout files the tool can't start, and the button of the tool still active is
        // checked again.
        if (fCallouts->Files().isEmpty()) {
            fToolButtons[int(fTool)]->setChecked(true);
            return;
        }
        VaruzIrV->EndTextEditing();
        VaruzIrV->DeselectAllObjects();
        fTool = TBoardTool::Callout;
        VaruzIrV->SetCreationMode(kModePicture);
        fToolButtons[int(fTool)]->setChecked(true);
        VaruzIrV->SetCursor(ToolCursor(fTool));
        if (Settings)
            LoadToolTemplate(*VaruzIrV, fTool, *Settings, InterfaceScale());
        // Comes after the template has its colours and weight; the strip then adds the picture and
        // its name.
        fCallouts->PrepareTool();
        UpdatePage();
    });
    QApplication::restoreOverrideCursor();
}

// Does nothing for the page already shown or a number outside the stack, so callers may call it
// freely.
void TTextBoard::ShowPage(int32_t page)
{
    if (page == CurrentPage || page < 0 || page >= Pages->count())
        return;
    // The callout page can also appear because a callout was selected, without a click on the tool
    // button, so the list is loaded here the first time.
    if (page == 11 && !fCallouts->Loaded()) {
        fCallouts->Folder = CalloutFolder;
        fCallouts->Settings = Settings;
        fCallouts->LoadCalloutList();
    }
    // One caption for each page, in page order; a new page needs its entry here.
    static const char* const captions[] = {
        "Ready",
        "Text (Tip: Double click on a Text object to edit its content)",
        "Pencil (Tip: Hold Ctrl key down to draw horizontal line)",
        "Line",
        "Rectangle (Border only)",
        "Rectangle",
        "Ellipse (Border only)",
        "Ellipse",
        "Rectangle Highlighter",
        "Watermark",
        "Line Highlighter (Tip: Hold Ctrl key down to draw horizontal line)",
        "Callout (Tip: Place the Callout and double click on it to bring the Text field in front for editing. This "
        "Text field can be moved freely)"};
    PageCaption->setText(QString::fromLatin1(captions[page]));
    Pages->setCurrentIndex(page);
    CurrentPage = page;
}

// ---- Showing and layout ----

void TTextBoard::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Later show events, such as a return from the minimized state, must not load the settings
    // again or clear Modified.
    if (fShown)
        return;
    fShown = true;
    GuardHandler(lcDrawBoard(), "FormShow", [&] { FormShow(); });
}

// Does what has to wait until the caller has set Settings, SourceView and ReeditKey, which are
// filled in after construction.
void TTextBoard::FormShow()
{
    fPages->Settings = Settings;
    // Pictures put on the layer are read as the caller reads its own (metafiles included).
    if (SourceView)
        VaruzIrV->IOServices = SourceView->IOServices;
    fPages->LoadToolSettings();
    if (Settings)
        TextOptions->LoadFromSettings(*Settings);
    if (Settings)
        ChkAntialias->setChecked(Settings->AntiAlias);
    VaruzIrV->SetBackground(0xC8C8C8);
    TIEBitmap* work = VaruzIrV->GetIEBitmap();
    // A one-bit picture has no room for the colours of the objects, so the working copy becomes
    // 24-bit. PrepareMerge does the same to the caller's picture.
    if (work && work->PixelFormat() == ie1bit) {
        work->SetPixelFormat(ie24BGR);
        VaruzIrV->Update();
    }
    BoardCaption = QStringLiteral("Korvahlen Draw");
    const QString file = FromViewer && host_ ? host_->CurrentFile() : QString();
    if (!file.isEmpty())
        BoardCaption += QStringLiteral(" - ") + QFileInfo(file).fileName();
    setWindowTitle(BoardCaption);
    // The short delay lets the window open before the kept objects are read.
    if (!ReeditKey.isEmpty())
        LoadLastObjects->start(50);
    // Filling the controls may have counted as a change, so the flag is cleared after it.
    Modified = false;
    // The board opens on the same top-left picture point as the caller's view (the board is at 100 %).
    if (SourceView && SourceView->ZoomPercent() > 0)
        VaruzIrV->SetViewXY(int32_t(std::lround(SourceView->ScrollOriginX() * 100.0 / SourceView->ZoomPercent())),
                            int32_t(std::lround(SourceView->ScrollOriginY() * 100.0 / SourceView->ZoomPercent())));
}

void TTextBoard::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    GuardHandler(lcDrawBoard(), "FormResize", [&] { FormResize(); });
}

void TTextBoard::FormResize()
{
    const int32_t w = width(), h = height();
    // The panel below the picture is taller by the height of a scroll bar, and the layer gives up
    // the same amount.
    const int32_t bar = VaruzIrV->horizontalScrollBar()->sizeHint().height();
    const int32_t buttonW = Scaled(26), buttonH = Scaled(26);
    for (QToolButton* b : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        b->setIconSize(QSize(Scaled(20), Scaled(20)));
    const QScreen* screen = this->screen();
    // The button column starts 70 down, or higher in a low window: at 96 DPI a height of 400 gives
    // 50. Screens up to 650 high use 10, and the next line keeps at least 4.
    int32_t y = screen && screen->geometry().height() <= 650 ? Scaled(10) : std::min(Scaled(70), (h - Scaled(300)) / 2);
    y = std::max(y, Scaled(4));
    for (TBoardTool tool : kColumnOrder) {
        fToolButtons[int(tool)]->setGeometry(Scaled(3), y, buttonW, buttonH);
        y += buttonH + Scaled(4);
    }
    y += Scaled(10);
    BntDelete->setGeometry(Scaled(3), y, buttonW, buttonH);
    y += buttonH + Scaled(20);
    BntOriginalSize->setGeometry(Scaled(3), y, buttonW, buttonH);
    y += buttonH + Scaled(20);
    BntFit->setGeometry(Scaled(3), y, buttonW, buttonH);
    VaruzIrV->setGeometry(Scaled(31), 0, std::max(1, w - Scaled(33)), std::max(1, h - Scaled(86) - bar));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. At 96 DPI with a height
    // of 800 and a bar of 17 the layer is 697 high, the panel starts at 699 and it ends at 798.
    const int32_t pagesTop = VaruzIrV->geometry().bottom() + 1 + Scaled(2);
    PagesPanel->setGeometry(Scaled(8), pagesTop, std::max(Scaled(10), w - Scaled(118)), bar + Scaled(82));
    PageCaption->setGeometry(0, 0, PagesPanel->width(), Scaled(20));
    Pages->setGeometry(0, Scaled(20), PagesPanel->width(), PagesPanel->height() - Scaled(20));
    ChkAntialias->setGeometry(PagesPanel->geometry().right() + Scaled(4), pagesTop, Scaled(90), Scaled(20));
    BntOK->setGeometry(w - Scaled(78), h - Scaled(65), Scaled(72), Scaled(27));
    BntCancel->setGeometry(w - Scaled(78), h - Scaled(31), Scaled(72), Scaled(27));
    // The layer was hidden with its scroll bars off since BuildLayer; it appears once it has its
    // place.
    VaruzIrV->SetScrollBars(ssBoth);
    VaruzIrV->show();
}

// ---- Keys and closing ----

void TTextBoard::keyPressEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
    // Esc belongs to an open editor: the board never closes on it.
    if (VaruzIrV->IsEditingText())
        return;
    GuardHandler(lcDrawBoard(), "FormKeyDown", [&] {
        FlushKeyMessages();
        if (HasChanges()) {
            // In the way of the Esc that closes: Yes drops the drawing.
            const TAskedInTheWay inTheWay;
            if (AskUser(QStringLiteral("Exit and discard the changes?")) != mrYes)
                return;
        }
        fClosingChecked = true;
        done(QDialog::Rejected);
    });
}

void TTextBoard::reject()
{
    // Esc reaches here only through keyPressEvent; the title bar's close asks nothing, as Cancel.
    done(QDialog::Rejected);
}

// QDialog's handler calls reject, so the title bar's close also passes through done and FormClose.
void TTextBoard::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
}

// OK, Cancel, Esc and the title bar end here. The guard keeps an error while saving from holding
// the window open.
void TTextBoard::done(int r)
{
    GuardHandler(lcDrawBoard(), "FormClose", [&] { FormClose(); });
    QDialog::done(r);
}

// Has to run after a merge, because it shrinks the working picture to one pixel and leaves nothing
// to merge.
void TTextBoard::FormClose()
{
    // Text still in the editor is finished while the layer is intact.
    VaruzIrV->EndTextEditing();
    Timer1->stop();
    // The controls write the settings as they change; what is left is the saved-only box.
    if (Settings) {
        Settings->AntiAlias = ChkAntialias->isChecked();
        TextOptions->SaveToSettings(*Settings);
        // No selected callout leaves the remembered index as it was.
        if (fCallouts->SelectedIndex() >= 0)
            Settings->CalloutIndex = fCallouts->SelectedIndex();
    }
    TextOptions->hide();
    // The working picture goes before the caller frees the board.
    if (TIEBitmap* work = VaruzIrV->GetIEBitmap())
        work->Allocate(1, 1, ie24BGR);
}

void TTextBoard::BntCancelClick()
{
    done(QDialog::Rejected);
}

// Ends text editing first, so that text still being typed counts. If that fails the answer is
// true, so the user is asked before leaving and OK still tries to merge.
bool TTextBoard::HasChanges()
{
    try {
        VaruzIrV->EndTextEditing();
    } catch (const std::exception& e) {
        LogCaughtError(lcDrawBoard(), "HasChanges", e);
        return true;
    }
    // A new drawing has changes when any object is left; one drawn and deleted again counts as
    // none. A reopened drawing starts with objects, so there Modified decides, and deleting all of
    // them is a change too.
    return ReeditKey.isEmpty() ? VaruzIrV->ObjectCount() > 0 : Modified;
}

void TTextBoard::LoadLastObjectsTimer()
{
    LoadLastObjects->stop();
    // With no key there is nothing to read, which counts as success. Otherwise it stays false when
    // the key isn't in the store, the stream is refused or reading throws.
    bool read = ReeditKey.isEmpty();
    GuardHandler(lcDrawBoard(), "LoadLastObjectsTimer", [&] {
        if (!read && DrawStreamsRef && DrawStreamsRef->contains(ReeditKey)) {
            const QByteArray bytes = DrawStreamsRef->value(ReeditKey);
            TMemoryStream stream;
            stream.Write(bytes.constData(), bytes.size());
            // Writing left the position at the end; reading has to start at the beginning.
            stream.SetPosition(0);
            read = VaruzIrV->ReadVectLayerStream(stream);
        }
    });
    // A guard of its own, so this also runs after an exception stopped the reading above.
    if (!read)
        GuardHandler(lcDrawBoard(), "LoadLastObjectsTimer", [&] { DropUnreadableReedit(); });
    // Reading objects into the layer may report a change, but the user hasn't made one yet.
    Modified = false;
}

void TTextBoard::DropUnreadableReedit()
{
    // Editing the picture from before the drawing without its objects would make OK take the
    // drawing, and every drawing merged before it, out of the picture.
    qCWarning(lcDrawBoard) << "the kept drawing" << ReeditKey << "could not be read";
    // With the key gone, OK takes the path of a new drawing: its own undo step, and objects added
    // to the picture as it is now.
    ReeditKey.clear();
    // LoadWorkingImage sets its own background, so the one in use is saved here and put back.
    const uint32_t background = VaruzIrV->Background();
    LoadWorkingImage(-1);
    VaruzIrV->SetBackground(background);
    if (TIEBitmap* work = VaruzIrV->GetIEBitmap(); work && work->PixelFormat() == ie1bit) {
        work->SetPixelFormat(ie24BGR);
        VaruzIrV->Update();
    }
    if (TellUser)
        TellUser(QStringLiteral("The drawing could not be opened again for editing. It stays in the picture as it "
                                "is, and what you draw now is added to it."));
}

// ---- Merge ----

QString TTextBoard::NewDrawKey() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The milliseconds are cut to 32 bits and so can repeat. The loop steps past a number already
    // in use: if 1000 is taken, 1001 is tried next.
    uint32_t tick = uint32_t(ms.count());
    // Two merges within one millisecond must not share a key.
    while (DrawStreamsRef && DrawStreamsRef->contains(kDrawKeyPrefix + QString::number(tick)))
        ++tick;
    return kDrawKeyPrefix + QString::number(tick);
}

void TTextBoard::BntOKClick()
{
    bool keepOpen = false;
    GuardHandler(lcDrawBoard(), "BntOKClick", [&] {
        // Read before the merge, which crops the working picture and so loses the board's scroll
        // position.
        const int32_t originX = VaruzIrV->ScrollOriginX(), originY = VaruzIrV->ScrollOriginY();
        if (HasChanges()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            TImageEditOperation::TResult merged = TImageEditOperation::TResult::Done;
            try {
                merged = Merge();
            } catch (const std::exception& e) {
                LogCaughtError(lcDrawBoard(), "merge", e);
            }
            // The exception was caught above, so this line is reached either way, and the messages
            // below appear with the normal cursor.
            QApplication::restoreOverrideCursor();
            if (merged == TImageEditOperation::TResult::UndoRefused ||
                merged == TImageEditOperation::TResult::Failed) {
                // The drawing stays on the board: the user may free memory and press OK again.
                TellUser(merged == TImageEditOperation::TResult::UndoRefused
                             ? QStringLiteral("The drawing was not merged: there is not enough memory to keep the "
                                              "picture for Undo.")
                             : ImageEditNoRoomText());
                // The return leaves only the guarded lambda; this flag tells the code after it not
                // to close the board.
                keepOpen = true;
                return;
            }
        }
        // The caller keeps its zoom (a viewer at fit stays at fit, so that its arrow keys still
        // step through the folder); it shows the part of the picture the board showed.
        if (SourceView && VaruzIrV->ZoomPercent() == 100 && (FromViewer || SourceView->ZoomPercent() == 100))
            SourceView->SetViewXY(int32_t(std::lround(originX * SourceView->ZoomPercent() / 100.0)),
                                  int32_t(std::lround(originY * SourceView->ZoomPercent() / 100.0)));
    });
    if (!keepOpen)
        done(QDialog::Accepted);
}

// A new drawing gets an undo step of its own, while a reopened one uses the step it already has.
// The drawing is stored under a fresh key in both cases. With a source, its undo list or the store
// missing, nothing is merged and the answer is still Done.
TImageEditOperation::TResult TTextBoard::Merge()
{
    using TResult = TImageEditOperation::TResult;
    if (!SourceView || !SourceUndo || !DrawStreamsRef)
        return TResult::Done;
    const QString key = NewDrawKey();
    TResult result = TResult::Done;
    if (!ReeditKey.isEmpty()) {
        MergeReedit(key);
    } else {
        // The keyed undo step comes first: a picture that cannot be taken back is not changed.
        QByteArray drawing;
        result = TImageEditOperation(*SourceUndo, key).Run([&] {
            // Runs inside the undo operation because it may change the pixel format of the
            // caller's picture. It must also come before the drawing step, which removes the
            // objects it writes out.
            drawing = PrepareMerge();
            DrawObjectsIntoSource();
        });
        if (result == TResult::Done) {
            GuardHandler(lcDrawBoard(), "keeping the drawing", [&] {
                // Empty when the objects couldn't be written: the merge still stands, but there is
                // nothing to open again.
                if (!drawing.isEmpty())
                    DrawStreamsRef->insert(key, drawing);
                // Marks the neighbouring step with the key, once: with key K, "Crop" becomes
                // "Crop*K". MergeReedit looks for this mark when the key changes. A list with a
                // single step has no index 1.
                if (SourceUndo->UndoCount() > 1 && !SourceUndo->GetUndoCaption(1).contains(key))
                    SourceUndo->SetUndoCaption(1, SourceUndo->GetUndoCaption(1) + QLatin1Char('*') + key);
            });
        }
    }
    if (result == TResult::Done)
        Changed = true;
    if (host_) {
        host_->RefreshAfterEdit();
    } else {
        SourceView->Update();
    }
    return result;
}

// Saves the objects as bytes and readies the caller's picture for colour. An error while writing
// gives an empty array and doesn't stop the merge, so callers must check for that.
QByteArray TTextBoard::PrepareMerge()
{
    TIEBitmap* target = SourceView->GetIEBitmap();
    if (target->PixelFormat() == ie1bit)
        target->SetPixelFormat(ie24BGR);
    QByteArray drawing;
    GuardHandler(lcDrawBoard(), "keeping the drawing", [&] {
        TMemoryStream stream;
        VaruzIrV->WriteVectLayerStream(stream);
        // The array copies the bytes, since the stream's memory ends with this block.
        drawing = QByteArray(static_cast<const char*>(stream.Memory()), int(stream.Size()));
    });
    return drawing;
}

// Replaces the result of an earlier merge without adding an undo step. The drawing moves to a new
// key, the picture goes back to its state before the drawing, and the objects as they are now are
// drawn into it.
void TTextBoard::MergeReedit(const QString& key)
{
    TIEBitmap* target = SourceView->GetIEBitmap();
    const QByteArray drawing = PrepareMerge();
    // The kept drawing and the captions; a failure here does not stop the merge.
    GuardHandler(lcDrawBoard(), "keeping the drawing", [&] {
        if (drawing.isEmpty())
            return;
        DrawStreamsRef->insert(key, drawing);
        DrawStreamsRef->remove(ReeditKey);
        // The newest step's caption is taken to be the old key itself, while other captions carry
        // it after a '*'. With K1 as the old key and K2 as the new one, "Crop*K1" becomes
        // "Crop*K2".
        const QString old = QLatin1Char('*') + SourceUndo->GetUndoCaption(0);
        for (int32_t i = 0; i < SourceUndo->UndoCount(); ++i) {
            QString caption = SourceUndo->GetUndoCaption(i);
            if (caption.contains(old))
                SourceUndo->SetUndoCaption(i, caption.replace(old, QLatin1Char('*') + key));
        }
        // Must follow the loop, and the old caption must be read before it; otherwise the old key
        // could no longer be found.
        SourceUndo->SetUndoCaption(0, key);
        // The board's picture is the one from before the drawing.
        target->Assign(VaruzIrV->GetIEBitmap());
        SourceUndo->ClearAllRedo();
    });
    // Outside the guard, so the objects are drawn even when the bookkeeping above failed.
    DrawObjectsIntoSource();
}

// Merges only the part of the picture under the objects: the working picture is cropped to their
// bounds, the objects are drawn into it, and the piece is copied back to its place. Afterwards the
// board holds just that piece and no objects.
void TTextBoard::DrawObjectsIntoSource()
{
    if (VaruzIrV->ObjectCount() == 0)
        return;
    TIEBitmap* target = SourceView->GetIEBitmap();
    TIEBitmap* work = VaruzIrV->GetIEBitmap();
    TIEVRect b = VaruzIrV->AllObjectsBounds();
    const int32_t iw = work->Width(), ih = work->Height();
    // The bounds are inclusive, so the last valid column is iw - 1. Objects reaching over an edge
    // are cut off there.
    b.Left = std::max(b.Left, 0);
    b.Top = std::max(b.Top, 0);
    b.Right = std::min(b.Right, iw - 1);
    b.Bottom = std::min(b.Bottom, ih - 1);
    if (b.Right < b.Left || b.Bottom < b.Top) {
        // Every object lies outside the picture: nothing to draw into it.
        VaruzIrV->RemoveAllObjects();
        return;
    }
    // A drawing that ends inside the picture is copied back one pixel short there, as the merged
    // drawing has always been.
    const int32_t trimRight = b.Right < iw - 1 && b.Right - b.Left > 5 ? 1 : 0;
    const int32_t trimBottom = b.Bottom < ih - 1 && b.Bottom - b.Top > 5 ? 1 : 0;
    // The crop makes (Left, Top) the new origin, so the objects move by the same amount: with
    // bounds starting at (120, 80), an object at (130, 95) goes to (10, 15). Without this they
    // would be drawn in the wrong place.
    VaruzIrV->MoveAllObjects(-b.Left, -b.Top);
    TVaruzIrProc crop;
    crop.AttachIEBitmap(work);
    crop.Crop(b.Left, b.Top, b.Right, b.Bottom);
    if (VaruzIrV->ZoomPercent() != 100)
        VaruzIrV->InvalidateAllMasks();
    VaruzIrV->MergeObjectsIntoImage(false);
    // The objects are part of the pixels now; left on the layer, they would be drawn over them a
    // second time.
    VaruzIrV->RemoveAllObjects();
    VaruzIrV->Update();
    work->CopyRectTo(target, 0, 0, b.Left, b.Top, work->Width() - trimRight, work->Height() - trimBottom);
}
