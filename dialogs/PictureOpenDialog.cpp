/*
 * Runs Qt's file dialog with a picture preview, for opening or saving. ExecuteDialog sets up a
 * fresh dialog, lends it the preview and info panels, runs it through RunModal and, once accepted,
 * stores the names, the filter entry and the option flags. Meanwhile a selection change goes
 * through DoSelectionChange to PreviewFile, which loads the picture or reads its parameters and
 * fills the labels. The panels belong to a holder widget between runs and must return to it before
 * the dialog is destroyed. While fHandle is set, the accessors answer from the running dialog
 * instead of the stored values.
 */
#include "dialogs/PictureOpenDialog.h"
#include "platform/qt/FileNameBytes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <new>

#include "dialogs/DialogsLog.h"
#include "shell/FileDialogSize.h"
#include "shell/FileDialogTrash.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "dialogs/PictureDialogFilters.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "views/ImageView.h"

namespace {

std::filesystem::path ToPath(const QString& path)
{
    return FileSystemPath(path);
}

// The kinds the preview loads whole; others are only described.
const char kPreviewExtensions[] = ".JPG.JPE.JPEG.BMP.GIF.TIF.TIFF.CUR.ICO.PNG.PCX.JP2.J2K.TGA.PPM.WMF.PSD";

// The preview view in a window of its own; Esc closes it.
class TPreviewForm : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            reject();
            return;
        }
        QDialog::keyPressEvent(e);
    }
};

// The 1-based entry the type list shows; 0 when none. The list shows descriptions only, so the
// entry is found by its place, not by its text.
int32_t ShownFilterIndex(const QFileDialog& dialog)
{
    // The combo box is a child of Qt's own dialog, found by its object name. Its index is -1 with
    // nothing chosen, which gives 0. The fallback goes by text and so finds the first of two equal
    // entries.
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        return combo->currentIndex() + 1;
    return int32_t(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

// The rows of the file list that a name typed into the name box selected on its way and that
// the box no longer names. The dialog drops them as the name grows only while the box has the
// keyboard; typed into a window that is not yet active (keys typed ahead and handed to it), a
// full path leaves every folder on its way selected, and the first of them was entered in place
// of the file named. Only when the name box holds the keys: a folder chosen in the list stays.
void DropRowsTheNameBoxDoesNotName(QFileDialog& dialog)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!edit || !list || !list->selectionModel() || dialog.focusWidget() != edit || edit->text().isEmpty())
        return;
    const QString text = edit->text();
    QStringList names;
    // Several files stand in the box as "a.png" "b.png". Cut at the quotes, the names are the odd
    // pieces and the blanks between them the even ones.
    if (text.contains(QLatin1Char('"'))) {
        const QStringList parts = text.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < parts.size(); i += 2)
            names << parts[i];
    } else {
        names << text;
    }
    QStringList named;
    // Both sides are compared as cleaned absolute paths, so a bare name, a relative one and a full
    // path to the same file all match its row.
    for (const QString& name : names)
        named << QDir::cleanPath(dialog.directory().absoluteFilePath(name));
    QItemSelectionModel* selection = list->selectionModel();
    // Unheard: the dialog would write the name of a row still selected over the path typed.
    const QSignalBlocker quiet(selection);
    // selectedRows returns a list of its own, so taking rows out of the selection does not disturb
    // the loop.
    for (const QModelIndex& row : selection->selectedRows())
        if (!named.contains(QDir::cleanPath(row.data(QFileSystemModel::FilePathRole).toString())))
            selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

}  // namespace

// ---- TPictureFileDialog ----

void TPictureFileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    // A name typed while the dialog was last shown is not this time's.
    typedName_.clear();
    // The event comes at each showing, but the signal must be connected once.
    if (typedNameWatched_)
        return;
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        typedNameWatched_ = true;
        // textEdited reports typing, not setText, so a name that the dialog itself writes into the
        // box does not replace the typed one.
        connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { typedName_ = text; });
    }
}

void TPictureFileDialog::accept()
{
    // Typed into a window that is not yet active, a full path into another folder selects the
    // file's row there, and the dialog writes that row's bare name over the path: the name would
    // then be looked for in the folder shown. The path typed is what was meant.
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // With "/pics/b/x.png" typed and "x.png" in the box, the full path goes back in. Any other
    // text in the box means that another name was chosen since, and it stays.
    if (edit && focusWidget() == edit && QDir::isAbsolutePath(typedName_) && edit->text() != typedName_ &&
        edit->text() == QFileInfo(typedName_).fileName())
        edit->setText(typedName_);
    // This must come after the path is restored and before selectedFiles is read, as both the box
    // and the selected rows bear on the result.
    DropRowsTheNameBoxDoesNotName(*this);
    const QStringList files = selectedFiles();
    // A folder typed or chosen is entered, as the dialog does by itself.
    if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    // Returning without the base call leaves the dialog open, so a handler can refuse the chosen
    // name. Entering a folder, above, does not ask it.
    if (OnFileOk && !OnFileOk())
        return;
    QFileDialog::accept();
}

// ---- TIECommonDialog ----

TIECommonDialog::TIECommonDialog(QObject* owner) : QObject(owner) {}

TIECommonDialog::~TIECommonDialog() = default;

bool TIECommonDialog::RunModal(TPictureFileDialog& dialog)
{
    // fHandle stays set until DoClose has run, so an OnClose handler can still read the name and
    // filter from the dialog. A caught error leaves accepted false, and the caller sees it as a
    // cancel.
    fHandle = &dialog;
    bool accepted = false;
    try {
        accepted = dialog.exec() == QDialog::Accepted;
    } catch (const EPlinderError& e) {
        qCWarning(lcDialogs) << "file dialog failed:" << e.what();
    } catch (const std::bad_alloc&) {
        qCWarning(lcDialogs) << "file dialog failed: out of memory";
    }
    DoClose();
    fHandle = nullptr;
    return accepted;
}

void TIECommonDialog::DoClose()
{
    if (OnClose)
        OnClose(this);
}

void TIECommonDialog::DoShow()
{
    if (OnShow)
        OnShow(this);
}

// ---- TOpenVaruzIrDialog ----

TOpenVaruzIrDialog::TOpenVaruzIrDialog(QObject* owner) : TIECommonDialog(owner), fHolder(std::make_unique<QWidget>())
{
    // The holder has no parent and is not shown. It keeps the panels, with their check marks and
    // view settings, from one dialog to the next.
    QWidget* holder = fHolder.get();
    InfoPanel = new QWidget(holder);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    auto* rows = new QVBoxLayout(InfoPanel);
    rows->setContentsMargins(6, 6, 6, 6);
    auto* info = new QHBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(info);
    KeepFileDateCheck = new QCheckBox(QStringLiteral("Update file timestamp"), InfoPanel);
    AddCrToFileName = new QCheckBox(InfoPanel);
    PreviewCheck = new QCheckBox(QStringLiteral("Preview"), InfoPanel);
    PreviewCheck->setChecked(true);
    ParaPanel = new QLabel(InfoPanel);
    ParaPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ParaPanel->setCursor(Qt::PointingHandCursor);
    ParaPanel->setToolTip(QStringLiteral("Click for File Format Options"));
    ParaPanel->setEnabled(false);
    AdvancedButton = new QPushButton(QStringLiteral("Options..."), InfoPanel);
    // The row's controls start hidden, and the code that runs a dialog shows those it wants, as
    // Execute does with PreviewCheck.
    for (QWidget* w : {static_cast<QWidget*>(KeepFileDateCheck), static_cast<QWidget*>(AddCrToFileName),
                       static_cast<QWidget*>(PreviewCheck), static_cast<QWidget*>(ParaPanel),
                       static_cast<QWidget*>(AdvancedButton)}) {
        info->addWidget(w);
        w->hide();
    }
    // Place 3 is right after the three check boxes, so the stretch pushes the label and the button
    // to the right edge.
    info->insertStretch(3, 1);
    NoteLabel = new QLabel(InfoPanel);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->setWordWrap(true);
    NoteLabel->hide();
    rows->addWidget(NoteLabel);

    PicturePanel = new QWidget(holder);
    PicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    auto* pic = new QVBoxLayout(PicturePanel);
    pic->setContentsMargins(6, 6, 6, 6);
    VaruzIrView = new TVaruzIrView(PicturePanel);
    VaruzIrView->setObjectName(QStringLiteral("VaruzIrView"));
    VaruzIrView->setFixedSize(ScaleByDpi(133), ScaleByDpi(139));
    VaruzIrView->SetBackground(0xFFFFFF);
    VaruzIrView->SetBackgroundStyle(iebsChessboard);
    VaruzIrView->SetChessboardStyle(12, Qt::SolidPattern);
    VaruzIrView->SetCenter(true);
    VaruzIrView->SetZoomFilter(rfFastLinear);
    VaruzIrView->SetEnableAlphaChannel(true);
    VaruzIrView->SetMouseInteract({miScroll});
    VaruzIrView->OnDblClick = [this](TVaruzIrView*) { ShowPreviewForm(); };
    pic->addWidget(VaruzIrView);
    PicLabel1 = new QLabel(PicturePanel);
    PicLabel2 = new QLabel(PicturePanel);
    PicLabel3 = new QLabel(PicturePanel);
    for (QLabel* l : {PicLabel1, PicLabel2, PicLabel3})
        pic->addWidget(l);
    pic->addStretch(1);
    // Connected after the box was first checked and the view created, so building the panels
    // starts no preview. Checking it later previews the last selected path, provided a dialog is
    // running.
    QObject::connect(PreviewCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            if (fHandle)
                PreviewFile(fPreviewPath);
        } else {
            ShowPictureInfo(nullptr);
            VaruzIrView->SetBackground(0xFFFFFF);
            VaruzIrView->ClearImage();
            VaruzIrView->SetZoom(100);
        }
    });
    Filter = BuildRegistryFilter(false);
}

TOpenVaruzIrDialog::~TOpenVaruzIrDialog()
{
    // Panels back under the holder are deleted together with it.
    TakePanelsBack();
}

QString TOpenVaruzIrDialog::FileName() const
{
    // The selection of the running dialog comes first; with nothing selected the stored name is
    // returned.
    if (fHandle) {
        const QStringList files = fHandle->selectedFiles();
        if (!files.isEmpty())
            return KeptNameOfEdited(fOfferedName, files.first());
    }
    return fFileName;
}

int32_t TOpenVaruzIrDialog::FilterIndex() const
{
    // fLastIndex follows the type list while the dialog is open. fFilterIndex takes the choice
    // over once the dialog is accepted, so a cancel does not change it.
    return fHandle ? fLastIndex : fFilterIndex;
}

void TOpenVaruzIrDialog::SetInitialDir(const QString& folder)
{
    fInitialDir = NormalizeInitialDir(folder);
}

void TOpenVaruzIrDialog::SetAlwaysAnimate(bool value)
{
    // Switching this on also switches ShowAllFrames on; switching it off leaves ShowAllFrames as
    // it is.
    fAlwaysAnimate = value;
    if (value)
        ShowAllFrames = true;
}

void TOpenVaruzIrDialog::SetPreviewBorderStyle(TIEDBorderStyle style)
{
    fBorderStyle = style;
    switch (style) {
    case iepsDefault:
        VaruzIrView->SetBackgroundStyle(iebsSolid);
        VaruzIrView->setFrameShape(QFrame::StyledPanel);
        break;
    case iepsCropped:
        VaruzIrView->SetBackgroundStyle(iebsCropped);
        VaruzIrView->setFrameShape(QFrame::NoFrame);
        break;
    case iepsCropShadow:
        VaruzIrView->SetBackgroundStyle(iebsCropShadow);
        VaruzIrView->setFrameShape(QFrame::NoFrame);
        break;
    }
}

TResampleFilter TOpenVaruzIrDialog::ZoomFilter() const
{
    return VaruzIrView->ZoomFilter();
}

void TOpenVaruzIrDialog::SetZoomFilter(TResampleFilter filter)
{
    VaruzIrView->SetZoomFilter(filter);
}

QString TOpenVaruzIrDialog::NameBoxText() const
{
    if (!fHandle)
        return {};
    if (auto* edit = fHandle->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    return {};
}

void TOpenVaruzIrDialog::SetNameBoxText(const QString& text)
{
    if (!fHandle)
        return;
    // Writing to the box directly keeps the text as given. selectFile stands in if the box is not
    // found.
    if (auto* edit = fHandle->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(text);
    else
        fHandle->selectFile(text);
}

bool TOpenVaruzIrDialog::Execute()
{
    PreviewCheck->setVisible(true);
    // With AutoSetFilter on, a Filter set by the caller is replaced at each run, so that it
    // matches the formats registered now.
    if (AutoSetFilter)
        Filter = BuildRegistryFilter(false);
    return ExecuteDialog(false);
}

bool TOpenVaruzIrDialog::ExecuteDialog(bool save)
{
    // The results of the last run are cleared, but fFileName stays, as it is the name offered in
    // this one.
    Files.clear();
    FrameCount = 0;
    // Index 0 means no entry was chosen yet, and the offered name's extension decides: "a.png"
    // picks the first entry that holds ".png".
    if (fFilterIndex == 0)
        fFilterIndex = FilterIndexOfName(Filter, fFileName);
    fLastIndex = fFilterIndex;

    QWidget* owner = DialogOwnerWindow(OwnerHandle);
    TPictureFileDialog dialog(owner, Title);
    // The panels go into the dialog's own grid and its parts are found by object name, which a
    // native dialog would not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (Options & ofAllowMultiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (Options & ofFileMustExist)
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so the question is turned off unless this is a save
    // with ofOverwritePrompt set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (Options & ofOverwritePrompt)));
    if (Options & ofForceShowHidden)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!ShowPlacesBar)
        if (QWidget* side = dialog.findChild<QWidget*>(QStringLiteral("sidebar")))
            side->hide();

    const QStringList nameFilters = FilterNameFilters(Filter);
    dialog.setNameFilters(nameFilters);
    if (fFilterIndex >= 1 && fFilterIndex <= nameFilters.size())
        dialog.selectNameFilter(nameFilters[fFilterIndex - 1]);
    CurrentMasks = FilterMasks(Filter, fLastIndex);

    QString ext = DefaultExt;
    // Without a DefaultExt the first mask supplies the suffix: "*.jpg;*.jpeg" gives "jpg", while
    // "*.*" gives none and leaves a typed name as it is.
    if (ext.isEmpty()) {
        ext = FirstMaskExtension(CurrentMasks);
        if (ext == QLatin1String(".*"))
            ext.clear();
    }
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    dialog.setDefaultSuffix(ext);

    const QFileInfo named(fFileName);
    // fInitialDir wins over the folder of the offered name. With neither, the dialog's own
    // starting folder stays. It is set before selectFile, which is given the bare name.
    QString folder = fInitialDir;
    if (folder.isEmpty() && !fFileName.isEmpty() && fFileName.contains(QLatin1Char('/')))
        folder = named.absolutePath();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    fOfferedName = fFileName;
    if (!fFileName.trimmed().isEmpty())
        dialog.selectFile(ShownFileName(fFileName.contains(QLatin1Char('/')) ? named.fileName() : fFileName));
    else
        ShowPictureInfo(nullptr);

    // The signals are connected after the filter, folder and name are set, so this setup does not
    // call the handlers below.
    QObject::connect(&dialog, &QFileDialog::currentChanged, this, [this](const QString& path) { DoSelectionChange(path); });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, this, [this] {
        if (OnFolderChange)
            OnFolderChange(this);
    });
    QObject::connect(&dialog, &QFileDialog::filterSelected, this, [this, &dialog](const QString&) {
        const int32_t index = ShownFilterIndex(dialog);
        CurrentMasks = FilterMasks(Filter, index);
        QString e = FirstMaskExtension(CurrentMasks);
        if (fHandle)
            fHandle->setDefaultSuffix(e == QLatin1String(".*") ? QString() : e.mid(1));
        // The masks and the suffix are already updated here, and fLastIndex before the call, so an
        // OnTypeChange handler sees the new entry. Choosing the same entry again does not call it.
        if (index != fLastIndex) {
            fLastIndex = index;
            DoTypeChange();
        }
    });
    dialog.OnFileOk = [this] { return ConfirmFileOk(); };

    // Set ahead of RunModal because PlacePanels needs the dialog before it is shown.
    fHandle = &dialog;
    PlacePanels();
    FitFileDialogToItsColumns(dialog);
    SendFileDialogDeletesToTrash(dialog);
    // The timer fires once the dialog's event loop runs, so OnShow is called with the dialog up
    // and not before exec. With the dialog as its context, it is dropped if the dialog goes first.
    QTimer::singleShot(0, &dialog, [this] { DoShow(); });
    const bool accepted = RunModal(dialog);
    fHandle = nullptr;
    // The dialog deletes its child widgets when it leaves scope, so the panels must be out of it
    // on the cancelled path too.
    TakePanelsBack();
    if (!accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    Files = chosen;
    // The offered name went through ShownFileName, so the first chosen name is matched against the
    // original. Further names are stored as the dialog gives them.
    Files.first() = KeptNameOfEdited(fOfferedName, chosen.first());
    fFileName = Files.first();
    fFilterIndex = ShownFilterIndex(dialog);
    if (fFilterIndex < 1)
        fFilterIndex = fLastIndex;
    // Both flags are cleared, so none is left from an earlier run. With DefaultExt ".jpg" the name
    // "a.JPG" leaves ofExtensionDifferent off and "a.png" sets it.
    Options &= ~ofReadOnly;
    Options &= ~ofExtensionDifferent;
    if (!DefaultExt.isEmpty()) {
        const QString want = DefaultExt.startsWith(QLatin1Char('.')) ? DefaultExt.mid(1) : DefaultExt;
        if (QFileInfo(fFileName).suffix().compare(want, Qt::CaseInsensitive) != 0)
            Options |= ofExtensionDifferent;
    }
    return true;
}

void TOpenVaruzIrDialog::PlacePanels()
{
    if (!fHandle)
        return;
    auto* grid = qobject_cast<QGridLayout*>(fHandle->layout());
    if (!grid)
        return;
    // The counts are taken before anything is added. The preview goes into a new column at the
    // right over all old rows, the info panel into a new row below, one column wider so that it
    // also runs under the preview.
    const int rows = grid->rowCount(), cols = grid->columnCount();
    if (fPreviewSwitch) {
        PicturePanel->setParent(fHandle);
        grid->addWidget(PicturePanel, 0, cols, rows, 1);
        VaruzIrView->SetBackground(0xFFFFFF);
        VaruzIrView->SetCenter(true);
        PicturePanel->show();
    }
    if (ExtendedDialog) {
        InfoPanel->setParent(fHandle);
        grid->addWidget(InfoPanel, rows, 0, 1, cols + 1);
        InfoPanel->show();
    } else {
        for (QLabel* l : {PicLabel1, PicLabel2, PicLabel3})
            l->hide();
    }
}

void TOpenVaruzIrDialog::TakePanelsBack()
{
    if (!fHolder)
        return;
    for (QWidget* w : {PicturePanel, InfoPanel}) {
        // A panel already in the holder is skipped, so a second call, as from the destructor,
        // changes nothing. Others leave the dialog's layout before they change parent.
        if (w && w->parentWidget() != fHolder.get()) {
            if (w->parentWidget() && w->parentWidget()->layout())
                w->parentWidget()->layout()->removeWidget(w);
            w->setParent(fHolder.get());
            w->hide();
        }
    }
}

void TOpenVaruzIrDialog::DoTypeChange()
{
    if (OnTypeChange)
        OnTypeChange(this);
}

bool TOpenVaruzIrDialog::ConfirmFileOk()
{
    // Closing is allowed unless an OnCanClose handler turns it off.
    bool canClose = true;
    if (OnCanClose)
        OnCanClose(this, canClose);
    return canClose;
}

void TOpenVaruzIrDialog::ClearPreview()
{
    ShowPictureInfo(nullptr);
    VaruzIrView->ClearImage();
    FrameCount = 0;
}

void TOpenVaruzIrDialog::DoSelectionChange(const QString& path)
{
    // A change that arrives during a preview is dropped whole: neither the path nor the handler is
    // touched.
    if (fInPreview)
        return;
    // The path is kept even with the preview off, for the check box and for the title of the
    // preview window.
    fPreviewPath = path;
    if (fPreviewSwitch)
        PreviewFile(path);
    if (OnSelectionChange)
        OnSelectionChange(this);
}

void TOpenVaruzIrDialog::PreviewFile(const QString& path)
{
    if (fInPreview)
        return;
    fInPreview = true;
    const QFileInfo fi(path);
    const QString ext = QLatin1Char('.') + fi.suffix().toUpper();
    // Archives, told by their extension, and paths that are not an existing file clear the preview
    // before any reader is called.
    if (ext == QLatin1String(".ZIP") || ext == QLatin1String(".RAR") || !WideFileExistsNoDir(path)) {
        ClearPreview();
        fInPreview = false;
        return;
    }
    VaruzIrView->SetScrollBars(ssNone);
    try {
        TVaruzIrIO* io = VaruzIrView->GetIO();
        TIOParamsVals& p = io->Params();
        if (PreviewCheck->isChecked()) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            VaruzIrView->SetBackground(0xFFFFFF);
            VaruzIrView->ClearImage();
            // These settings go in before the load because the reader works from this same record.
            // Afterwards the type, the frame count and the label texts are taken from it.
            p.WIDTH = VaruzIrView->GetClientWidthExt();
            p.HEIGHT = VaruzIrView->GetClientHeightExt();
            p.JPEG_SCALE = 0;
            p.RAW_HALFSIZE = true;
            p.SetGetThumbnail(true);
            io->AutoAdjustDPI = AutoAdjustDPI;
            io->FilteredAdjustDPI = FilteredAdjustDPI;
            bool loaded = false;
            // The list is cut at its dots and compared by whole entries, so ".JP" does not pass as
            // a part of ".JPG", and a name without an extension matches nothing.
            if (QString::fromLatin1(kPreviewExtensions).split(QLatin1Char('.'), Qt::SkipEmptyParts).contains(ext.mid(1))) {
                io->LoadFromFile(ToPath(path));
                loaded = !io->Aborting;
            }
            if (!loaded)
                VaruzIrView->ClearImage();
            // GIF and TIFF bring their count along in the record; for ICO and DCX the file is
            // asked separately.
            switch (p.FILETYPE) {
            case ioGIF: FrameCount = p.GIF_IMAGECOUNT; break;
            case ioTIFF: FrameCount = p.TIFF_IMAGECOUNT; break;
            case ioICO: FrameCount = IEICOImageCount(ToPath(path)); break;
            case ioDCX: FrameCount = IEDCXImageCount(ToPath(path)); break;
            default: FrameCount = 1; break;
            }
            ShowPictureInfo(loaded && !VaruzIrView->IsEmpty() ? &p : nullptr);
            VaruzIrView->Fit();
            VaruzIrView->Update();
            QGuiApplication::restoreOverrideCursor();
        } else {
            // With the box unchecked the file's parameters are read and described, but no picture
            // is loaded. An unknown type clears the labels.
            io->ParamsFromFile(ToPath(path));
            FrameCount = 1;
            ShowPictureInfo(!io->Aborting && p.FILETYPE != ioUnknown ? &p : nullptr);
        }
    } catch (const EPlinderError& e) {
        // The load may have stopped with the wait cursor on, so it is undone here. The error goes
        // no further: the preview is emptied and the dialog goes on.
        qCDebug(lcDialogs) << "preview failed:" << e.what();
        QGuiApplication::restoreOverrideCursor();
        ClearPreview();
    } catch (const std::bad_alloc&) {
        QGuiApplication::restoreOverrideCursor();
        ClearPreview();
    }
    // Caught errors come through here as well; left set, the flag would block all later previews.
    fInPreview = false;
}

void TOpenVaruzIrDialog::ShowPictureInfo(const TIOParamsVals* p)
{
    if (!p) {
        for (QLabel* l : {PicLabel1, PicLabel2, PicLabel3})
            l->clear();
        return;
    }
    PicLabel1->setText(PictureSizeText(*p, FrameCount));
    PicLabel2->setText(PictureColorsText(p->SAMPLESPERPIXEL, p->BITSPERSAMPLE));
    PicLabel3->setText(PictureResolutionText(*p));
}

void TOpenVaruzIrDialog::ShowPreviewForm()
{
    if (VaruzIrView->IsEmpty())
        return;
    QWidget* owner = fHandle && fHandle->isVisible() ? static_cast<QWidget*>(fHandle) : nullptr;
    TPreviewForm form(owner);
    form.setObjectName(QStringLiteral("PreviewForm"));
    form.setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    form.setWindowTitle(QFileInfo(fPreviewPath).fileName());
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TVaruzIrView(&form);
    view->setObjectName(QStringLiteral("VaruzIrView"));
    view->SetMouseInteract({miScroll});
    view->SetScrollBars(ssBoth);
    view->SetBackground(0xFFFFFF);
    view->SetBackgroundStyle(iebsChessboard);
    view->SetEnableAlphaChannel(true);
    view->SetCenter(true);
    view->Assign(VaruzIrView);
    layout->addWidget(view);
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // 1024 x 768 stands in when no screen is known, and the window is then not centred.
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    TIEBitmap* b = VaruzIrView->GetIEBitmap();
    form.resize(PreviewWindowClientSize(QSize(b->Width(), b->Height()), screenSize));
    if (screen)
        form.move(screen->geometry().center() - form.rect().center());
    form.exec();
}

QString PictureSizeText(const TIOParamsVals& p, int32_t frames)
{
    int32_t w = p.WIDTH, h = p.HEIGHT;
    // A JPEG shows its stored size where the record has one, in place of WIDTH and HEIGHT. Three
    // frames of 640 x 480 read "640 x 480 pixel , 3 frames".
    if (p.FILETYPE == ioJPEG && p.JpegStoredWidth > 0 && p.JpegStoredHeight > 0) {
        w = p.JpegStoredWidth;
        h = p.JpegStoredHeight;
    }
    QString s = QString::number(w) + QStringLiteral(" x ") + QString::number(h) + QStringLiteral(" pixel");
    if (frames > 1)
        s += QStringLiteral(" , ") + QString::number(frames) + QStringLiteral(" frames");
    return s;
}

QString PictureColorsText(int32_t samples, int32_t bits)
{
    // 3 samples of 8 bits give "16777216 Colors (24 bit)". 4 of 8 show the same count with 32 bit,
    // since the first case names it outright. From 32 bits on the count is written as a power, so
    // 4 of 16 gives "2^64".
    const int64_t total = int64_t(samples) * bits;
    QString count;
    if (samples == 4 && bits == 8)
        count = QStringLiteral("16777216");
    else if (samples == 3 && bits == 16)
        count = QStringLiteral("2^48");
    else if (total >= 0 && total < 32)
        count = QString::number(int64_t(1) << total);
    else
        count = QStringLiteral("2^") + QString::number(total);
    return count + QLatin1Char(' ') + QStringLiteral("Colors") + QStringLiteral(" (") + QString::number(total) +
           QStringLiteral(" bit)");
}

QString PictureResolutionText(const TIOParamsVals& p)
{
    return QString::number(p.DPIX) + QStringLiteral(" x ") + QString::number(p.DPIY) + QStringLiteral(" dpi");
}

QSize PreviewWindowClientSize(const QSize& picture, const QSize& screen)
{
    // Each side is at least 100 and a larger one stops at the screen: a 60 x 3000 picture on a
    // 1920 x 1080 screen gets 100 x 1080.
    auto side = [](int image, int limit) { return image <= 100 ? 100 : std::min(image, limit); };
    return {side(picture.width(), screen.width()), side(picture.height(), screen.height())};
}
