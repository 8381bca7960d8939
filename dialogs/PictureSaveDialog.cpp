/*
 * Runs the save variant of the picture dialog around whatever is attached: an IO component, a
 * multi-frame one, or a view that owns one. The file type is worked out from the name box or the
 * filter masks and written into the attached parameters, from which a summary line and the options
 * button's state follow. A timer repeats that step while the dialog is open, so one of the attach
 * calls has to come before Execute for there to be parameters to work on. Those parameters are
 * edited in place; Execute copies them first and puts the copies back on a cancel.
 */
#include "dialogs/PictureSaveDialog.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "acquire/media/MultiImageIO.h"
#include "dialogs/PictureDialogFilters.h"
#include "io/IEFormats.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

// Works only together with ofOverwritePrompt in Options, and is read once as Execute starts.
bool UseOwnOverwritePrompt = false;

namespace {

const char kExistsText[] = "%1% already exists.";
const char kReplaceText[] = "Do you want to replace it?";

// With prefix "GIF: " and colours "256" the result is "GIF: 256 Colors".
QString ColorsOf(const char* prefix, const QString& colours)
{
    return QString::fromLatin1(prefix) + FormatPlaceholders(QStringLiteral("%1% Colors"), colours);
}

}  // namespace

TSaveVaruzIrDialog::TSaveVaruzIrDialog(QObject* owner)
    : TOpenVaruzIrDialog(owner), fBackup(std::make_unique<TIOParamsVals>())
{
    fPreviewSwitch = true;
    // Stays in force only if AutoSetFilter is off; otherwise Execute builds the list again from
    // the registry.
    Filter = BuildSaveDialogFilter();
    // Created here but not started: DoShow starts it and Execute stops it after the dialog has
    // closed.
    SummaryTimer = new QTimer(this);
    SummaryTimer->setInterval(100);
    connect(SummaryTimer, &QTimer::timeout, this, [this] { UpdateOptionSummary(); });
    connect(AdvancedButton, &QPushButton::clicked, this, [this] { ShowOptions(); });
    // A QLabel has no clicked signal, so mouse releases on it are caught in eventFilter.
    ParaPanel->installEventFilter(this);
    // The clicked signal comes from the user only; setting the box from code leaves the name
    // alone.
    connect(AddCrToFileName, &QCheckBox::clicked, this, [this] { ApplyAddCrName(); });
}

TSaveVaruzIrDialog::~TSaveVaruzIrDialog() = default;

// No view is tracked here, so the component must stay alive for as long as it is attached. Null
// detaches and keeps the message language as it was.
void TSaveVaruzIrDialog::SetAttachedVaruzIrIO(TVaruzIrIO* io)
{
    fAttached = io;
    fAttachedMIO = nullptr;
    fAttachedView = nullptr;
    fFromView = false;
    if (io)
        MsgLanguage = io->MsgLanguage;
}

void TSaveVaruzIrDialog::SetAttachedVaruzIrIO(TVaruzIrView* view)
{
    fAttached = view ? view->GetIO() : nullptr;
    fAttachedMIO = nullptr;
    fAttachedView = view;
    // Remembers that a view was given, so that a null fAttachedView later means the view has gone,
    // not that there never was one.
    fFromView = view != nullptr;
}

void TSaveVaruzIrDialog::SetAttachedVaruzIrIO(TVaruzIrMIO* mio)
{
    fAttached = nullptr;
    fAttachedMIO = mio;
    // The component lives as long as its grid: a grid that has gone takes it along.
    fAttachedView = mio ? mio->AttachedMView() : nullptr;
    fFromView = fAttachedView != nullptr;
    if (mio)
        MsgLanguage = mio->MsgLanguage;
}

void TSaveVaruzIrDialog::SetAttachedVaruzIrIO(TVaruzIrMView* grid)
{
    SetAttachedVaruzIrIO(grid ? grid->GetMIO() : static_cast<TVaruzIrMIO*>(nullptr));
    // Set after the call above, because that overload resets both view fields from the component.
    fAttachedView = grid;
    fFromView = grid != nullptr;
}

TVaruzIrIO* TSaveVaruzIrDialog::AttachedVaruzIrIO() const
{
    // A view that has gone takes its component with it.
    if (fFromView && !fAttachedView)
        return nullptr;
    return fAttached;
}

TVaruzIrMIO* TSaveVaruzIrDialog::AttachedVaruzIrMIO() const
{
    if (fFromView && !fAttachedView)
        return nullptr;
    return fAttachedMIO;
}

// For a multi-frame component the first frame stands for the rest, in the summary as well as in
// the type.
TIOParamsVals* TSaveVaruzIrDialog::AttachedParams() const
{
    if (TVaruzIrIO* io = AttachedVaruzIrIO())
        return &io->Params();
    if (TVaruzIrMIO* mio = AttachedVaruzIrMIO())
        return mio->GetParams(0);
    return nullptr;
}

bool TSaveVaruzIrDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ParaPanel && e->type() == QEvent::MouseButtonRelease && ParaPanel->isEnabled())
        ShowOptions();
    return TOpenVaruzIrDialog::eventFilter(watched, e);
}

bool TSaveVaruzIrDialog::Execute()
{
    fPreviewSwitch = (ExOptions & sdShowPreview) != 0;
    // A caller with a filter of its own must turn AutoSetFilter off, or this replaces it.
    if (AutoSetFilter)
        Filter = BuildRegistryFilter(true);
    const bool advanced = (ExOptions & sdShowAdvanced) != 0;
    AdvancedButton->setVisible(advanced);
    ParaPanel->setVisible(advanced);
    PreviewCheck->setVisible(fPreviewSwitch);
    AddCrToFileName->setVisible(ShowAddCr);
    NoteLabel->setVisible(!NoteLabel->text().isEmpty());
    TVaruzIrIO* io = AttachedVaruzIrIO();
    if (io) {
        io->SimplifiedParamsDialogs = false;
        fBackup->Assign(io->Params());
    }
    fFrameBackups.clear();
    // With no frames there is nothing to save, so the dialog is not shown and the caller gets the
    // same false as from a cancel.
    if (TVaruzIrMIO* mio = AttachedVaruzIrMIO()) {
        if (mio->ParamsCount() == 0)
            return false;
        // The options button sets every frame, so a cancel gives every frame its own back.
        for (int32_t i = 0; i < mio->ParamsCount(); ++i) {
            fFrameBackups.push_back(std::make_unique<TIOParamsVals>());
            fFrameBackups.back()->Assign(*mio->GetParams(i));
        }
    }
    // Comes after the backups because it can already write FILETYPE into the attached parameters;
    // a cancel has to bring back the earlier type too.
    UpdateOptionSummary();

    const TOpenOptions asked = Options;
    // When this class asks the question itself, the flag is taken out for the run so that the user
    // is not asked twice. Options of 6 (ofOverwritePrompt and ofHideReadOnly) run as 4 and are 6
    // again afterwards.
    fOverwriteRequest = UseOwnOverwritePrompt && (Options & ofOverwritePrompt);
    if (fOverwriteRequest)
        Options &= ~ofOverwritePrompt;
    bool ok = false;
    ok = ExecuteDialog(true);
    if (asked & ofOverwritePrompt)
        Options |= ofOverwritePrompt;
    fOverwriteRequest = false;
    // A later tick would write the type into the parameters again, even after a cancel has
    // restored them.
    SummaryTimer->stop();
    if (!ok) {
        // Asked for again instead of reusing io, since a view may have gone while the dialog was
        // open.
        if (TVaruzIrIO* still = AttachedVaruzIrIO())
            still->Params().Assign(*fBackup);
        // Bounded by both counts, as the number of frames may have changed during the run.
        if (TVaruzIrMIO* mio = AttachedVaruzIrMIO())
            for (int32_t i = 0; i < mio->ParamsCount() && size_t(i) < fFrameBackups.size(); ++i)
                mio->GetParams(i)->Assign(*fFrameBackups[size_t(i)]);
        return false;
    }
    // A name without a suffix gets the first extension of the chosen filter: "scan" becomes
    // "scan.jpg" when that is ".jpg". A lone dot or ".*" adds nothing, and the first entry of
    // Files is kept equal to the file name.
    if (QFileInfo(fFileName).suffix().isEmpty()) {
        const QString ext = FirstMaskExtension(CurrentMasks);
        if (ext.size() > 1 && ext != QLatin1String(".*"))
            fFileName += ext;
        if (!Files.isEmpty())
            Files.first() = fFileName;
    }
    return true;
}

void TSaveVaruzIrDialog::DoShow()
{
    SummaryTimer->start();
    TOpenVaruzIrDialog::DoShow();
}

// Asks only if the name is an existing file; an empty name or a folder goes straight to the base
// class. Any answer but yes refuses the name.
bool TSaveVaruzIrDialog::ConfirmFileOk()
{
    if (fOverwriteRequest) {
        const QString name = FileName().trimmed();
        const QFileInfo fi(name);
        const TPathFacts there = LookAtPath(name);
        if (!name.isEmpty() && there.Exists && !there.IsFolder) {
            TMyMessager box;
            box.Caption = Title;
            const TAskedInTheWay inTheWay;
            const QString text = FormatPlaceholders(QString::fromLatin1(kExistsText), ShownFileName(fi.fileName())) +
                                 QLatin1Char('\n') + QString::fromLatin1(kReplaceText);
            if (box.ShowMessageBox(text, mtWarning, mbYes | mbNo, 0, fHandle) != mrYes)
                return false;
        }
    }
    return TOpenVaruzIrDialog::ConfirmFileOk();
}

void TSaveVaruzIrDialog::DoTypeChange()
{
    // The name goes first, because the summary reads the type from the name's extension.
    // CurrentMasks must already be those of the newly chosen type.
    ReplaceExtension();
    UpdateOptionSummary();
    TOpenVaruzIrDialog::DoTypeChange();
}

// Tries the extension in the name, then DefaultExt, then the first mask. On false, pages is 0 and
// fileType is ioUnknown; true can still come with 0 pages, for a format without option pages.
bool TSaveVaruzIrDialog::FindFormatPages(uint16_t& pages, int32_t& fileType) const
{
    pages = 0;
    fileType = ioUnknown;
    QString ext = QFileInfo(FileName()).suffix();
    if (ext.isEmpty())
        ext = DefaultExt;
    if (ext.isEmpty())
        ext = FirstMaskExtension(CurrentMasks);
    if (ext.isEmpty() || ext == QLatin1String(".*"))
        return false;
    const TIEFileFormatInfo* r = IEFindFormatByExtension(ext.toStdString());
    if (!r)
        return false;
    pages = r->DialogPage;
    fileType = r->FileType;
    return true;
}

// Formats not listed give an empty text, which UpdateOptionSummary takes as the sign to disable
// the label.
QString TSaveVaruzIrDialog::OptionSummaryText(const TIOParamsVals& p)
{
    const int32_t samples = p.SAMPLESPERPIXEL, bits = p.BITSPERSAMPLE;
    switch (p.FILETYPE) {
    case ioJPEG:
        return FormatPlaceholders(QStringLiteral("JPEG: Quality = %1%"), QString::number(p.JPEG_QUALITY));
    case ioGIF: {
        static const char* names[] = {"B/W", "4", "8", "16", "32", "64", "128", "256"};
        // One bit gives "B/W" and 4 bits give names[3], "16"; a depth outside 1 to 8 falls back to
        // "256".
        return ColorsOf("GIF: ", QString::fromLatin1(names[bits >= 1 && bits <= 8 ? bits - 1 : 7]));
    }
    case ioPNG:
        return ColorsOf("PNG: ", samples == 1 ? (bits == 1 ? QStringLiteral("B/W") : QStringLiteral("256"))
                                              : QStringLiteral("24-bit"));
    case ioBMP: {
        QString c = QStringLiteral("24-bit");
        if (samples == 1)
            c = bits == 1 ? QStringLiteral("B/W")
                : bits <= 4 ? QStringLiteral("16")
                : bits <= 8 ? QStringLiteral("256")
                            : QStringLiteral("24-bit");
        return ColorsOf("BMP: ", c);
    }
    case ioTIFF: {
        QString c = QStringLiteral("24-bit");
        // With one sample, 3 bits read as 16 colours, 8 bits as 256 and 16 bits as 65536.
        if (samples == 1)
            c = bits == 1 ? QStringLiteral("B/W")
                : bits >= 2 && bits <= 4 ? QStringLiteral("16")
                : bits >= 5 && bits <= 8 ? QStringLiteral("256")
                : bits == 16 ? QStringLiteral("65536")
                             : QStringLiteral("24-bit");
        return ColorsOf("TIFF: ", c);
    }
    default:
        return {};
    }
}

void TSaveVaruzIrDialog::UpdateOptionSummary()
{
    uint16_t pages = 0;
    int32_t type = ioUnknown;
    FindFormatPages(pages, type);
    TVaruzIrIO* io = AttachedVaruzIrIO();
    TIOParamsVals* params = AttachedParams();
    // An unrecognised extension, such as one half typed, leaves the last known type in place.
    if (params && type != ioUnknown)
        params->FILETYPE = type;
    // PDF options can be opened without option pages, but only for a single IO component attached
    // to a view and with the advanced setting on.
    const bool pdfSetup = type == ioPDF && io && io->Params().PDF_TOBREL_ADVANCEDOPTIONS &&
                          dynamic_cast<TVaruzIrView*>(io->AttachedVaruzIr()) != nullptr;
    AdvancedButton->setEnabled(pages != 0 || pdfSetup);
    const QString text = params ? OptionSummaryText(*params) : QString();
    ParaPanel->setText(text);
    ParaPanel->setEnabled(!text.isEmpty());
}

void TSaveVaruzIrDialog::ShowOptions()
{
    TVaruzIrIO* io = AttachedVaruzIrIO();
    TVaruzIrMIO* mio = AttachedVaruzIrMIO();
    TIOParamsVals* params = AttachedParams();
    if (!params)
        return;
    // Handled before the page check below, since PDF is opened with page value 0.
    if (io && io->Params().FILETYPE == ioPDF) {
        io->DoPreviews(0, static_cast<QWidget*>(fHandle.data()));
        return;
    }
    uint16_t pages = 0;
    int32_t type = ioUnknown;
    if (!FindFormatPages(pages, type) || pages == 0)
        return;
    params->FILETYPE = type;
    // Without io there must be a mio, because params came from one of the two.
    if (io)
        io->DoPreviews(pages, static_cast<QWidget*>(fHandle.data()));
    else
        mio->DoPreviews(-1, pages);  // the choice goes to every frame
    UpdateOptionSummary();
}

void TSaveVaruzIrDialog::ReplaceExtension()
{
    const QString text = NameBoxText();
    // Set even if the name box is empty, so that ApplyAddCrName adds the extension later.
    ExtensionsShown = TExtensionsShown::Yes;
    if (text.trimmed().isEmpty())
        return;
    SetNameBoxText(ReplaceNameExtension(text, CurrentMasks));
}

// Swaps the whole name box between the two prepared names, dropping what was typed there; it does
// nothing unless both are set. With PlainFileName "scan" and a first mask of ".png", unticking the
// box gives "scan.png".
void TSaveVaruzIrDialog::ApplyAddCrName()
{
    if (PlainFileName.isEmpty() || CrFileName.isEmpty())
        return;
    QString name = AddCrToFileName->isChecked() ? CrFileName : PlainFileName;
    // The desktop shows file extensions, so the name carries its own.
    if (ExtensionsShown == TExtensionsShown::Unknown)
        ExtensionsShown = TExtensionsShown::Yes;
    if (ExtensionsShown == TExtensionsShown::Yes) {
        const QString ext = FirstMaskExtension(CurrentMasks);
        if (ext.startsWith(QLatin1Char('.')) && ext.size() > 1 && ext != QLatin1String(".*"))
            name += ext;
    }
    SetNameBoxText(name);
}
