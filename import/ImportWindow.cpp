/*
 * Runs the modal dialog that imports photos and videos from a portable device or a folder. The
 * constructor builds the widgets, the first show fills them from the program settings, and closing
 * writes them back. The source combo and SourceKeys run in parallel, row for row; an empty
 * SourceKeys means that the combo holds no usable source. Import takes one of two paths by the
 * chosen key, a device walk or a folder scan. Both fill files_, may show the file picker, and meet
 * in DestinationStep, which checks the target folder and hands everything to the download dialog.
 */
#include "import/ImportWindow.h"

#include "import/FilePicker.h"
#include "import/ImportDialog.h"
#include "import/ImportLog.h"
#include "import/PortableDevices.h"
#include "import/TemplateEditor.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FolderPicker.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramWindow.h"
#include "shell/TProgramSettings.h"
#include "shell/UiHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// Stands in SourceKeys where a folder source has its path. Every device row carries this same key,
// so a device is told apart by its caption in DriveList.
const QString kDeviceSourceKey = QStringLiteral("$PWDC18298$");

namespace {

// What the window keeps for the rest of the program run.
struct TImportRunMemory {
    // False until the first window of the run has set both dates to today; later windows then find
    // the dates the previous one left.
    bool DatesKept = false;
    QDate From, To;
    QString SubfolderText;
};
// The static is built at the first call and lives until the program ends, so what one window
// stores at closing is there for the next.
TImportRunMemory& RunMemory()
{
    static TImportRunMemory memory;
    return memory;
}

// The caption of a row that has no entry in SourceKeys. StoreSettings compares against it so that
// it is not saved as the last source.
const QString kNotFound = QStringLiteral("( Not Found )");

// An empty folder becomes "/", so a caller that must reject an empty path has to test the text
// before it comes here, as DestinationStep does.
QString WithSlash(const QString& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

// Noon lies twelve hours from either midnight, so a small rounding of the value cannot tip it into
// a neighbouring day.
TDateTime DayToDateTime(const QDate& d)
{
    return EncodeImportDate(d.year(), d.month(), d.day(), 12, 0, 0);
}

}  // namespace

TDownloadMemoryCard::TDownloadMemoryCard(QWidget* owner, TImportHost host) : QDialog(owner), host_(std::move(host))
{
    setObjectName(QStringLiteral("DownloadMemoryCard"));
    setWindowTitle(QStringLiteral("Import Photos and Videos"));
    // The first window of a run switches the date range off even if the settings had it on,
    // because the dates themselves are not saved with the settings.
    if (!RunMemory().DatesKept) {
        if (TProgramSettings* s = ProgramSettingsOrNull())
            s->MCDateRange = false;
        RunMemory().From = RunMemory().To = QDate::currentDate();
        RunMemory().DatesKept = true;
    }
    // Reads the member host_, because the parameter of nearly the same name has already been moved
    // from.
    devices_ = std::make_unique<TIEPortableDevices>(host_.Cameras);
    for (const auto& [folder, name] : host_.CameraFolders)
        devices_->AddFolderDevice(folder, name);
    auto* lay = new QVBoxLayout(this);

    lay->addWidget(BuildSourceGroup());
    lay->addWidget(BuildDestinationGroup());
    lay->addWidget(BuildFileNamesGroup());
    lay->addLayout(BuildBottomRow());
    RefreshEditFonts(this);

    DetectTimer = new QTimer(this);
    DetectTimer->setInterval(2000);
    // Looks for sources every two seconds while none is listed, so a camera plugged in later
    // appears by itself. A list with entries is left alone, which keeps the user's selection, and
    // so is a running walk, which is using devices_.
    connect(DetectTimer, &QTimer::timeout, this, [this] {
        GuardHandler(lcImport(), "DetectTimerTimer", [&] {
            if (SourceKeys.isEmpty() && !walk_.Running())
                BuildSourceList();
        });
    });
    // These connections come after all four groups are built. UpdateDependentControls reads
    // widgets from several groups, and a combo box already signals a change when its first item is
    // added, so connecting inside the builders would reach pointers not yet set.
    for (QCheckBox* c : {UseFilter, DateRange, RenameFilename})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateDependentControls(); });
    for (QComboBox* c : {SubFolderList, SNStartsFrom, ExtCaseList})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { UpdateDependentControls(); });
    connect(FilenameTemplateX, &QComboBox::editTextChanged, this, [this] { UpdateDependentControls(); });
    connect(SNEdit, &QSpinBox::valueChanged, this, [this] { UpdateDependentControls(); });
}

// A handler that runs member m, with errors caught and logged under where.
std::function<void()> TDownloadMemoryCard::Guarded(const char* where, void (TDownloadMemoryCard::*m)())
{
    // The returned function keeps where as a bare pointer until the signal arrives, so callers
    // must pass a string literal or something that lives as long as the window.
    return [this, where, m] { GuardHandler(lcImport(), where, [&] { (this->*m)(); }); };
}

// The source location with its filters.
QGroupBox* TDownloadMemoryCard::BuildSourceGroup()
{
    auto* source = new QGroupBox(QStringLiteral("Source (Cell Phone, Camera, Card Reader and Disk)"));
    // Kept as a member so that ShowAnalyzing can disable the whole group at once.
    SourceGroup = source;
    auto* sl = new QVBoxLayout(source);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Location:")));
    DriveList = new QComboBox;
    DriveList->setObjectName(QStringLiteral("DriveList"));
    DriveList->setMinimumWidth(360);
    row->addWidget(DriveList, 1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    auto* select = new QPushButton(QStringLiteral("..."));
    select->setObjectName(QStringLiteral("BntSelect"));
    select->setToolTip(QStringLiteral("Select Source Folder"));
    auto* open = new QPushButton(QStringLiteral("O"));
    open->setToolTip(QStringLiteral("Open in the file manager"));
    for (QPushButton* b : {refresh, select, open})
        row->addWidget(b);
    sl->addLayout(row);
    ChkSelectPhoto = new QCheckBox(QStringLiteral("Show file picker"));
    ChkSelectPhoto->setObjectName(QStringLiteral("ChkSelectPhoto"));
    sl->addWidget(ChkSelectPhoto);
    auto* filters = new QHBoxLayout;
    UseFilter = new QCheckBox(QStringLiteral("Use file filter"));
    FileFilter = new QLineEdit;
    BntHelp2 = new QPushButton(QStringLiteral("?"));
    BntHelp2->setToolTip(QStringLiteral("Help"));
    DateRange = new QCheckBox(QStringLiteral("Specify date range"));
    DateRange1 = new QDateEdit;
    DateRange2 = new QDateEdit;
    for (QDateEdit* d : {DateRange1, DateRange2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    filters->addWidget(UseFilter);
    filters->addWidget(FileFilter);
    filters->addWidget(BntHelp2);
    filters->addWidget(DateRange);
    FromLabel = new QLabel(QStringLiteral("From:"));
    ToLabel = new QLabel(QStringLiteral("To:"));
    filters->addWidget(FromLabel);
    filters->addWidget(DateRange1);
    filters->addWidget(ToLabel);
    filters->addWidget(DateRange2);
    sl->addLayout(filters);

    connect(refresh, &QPushButton::clicked, this, Guarded("BntRefreshClick", &TDownloadMemoryCard::BntRefreshClick));
    connect(select, &QPushButton::clicked, this, Guarded("BntSelectClick", &TDownloadMemoryCard::BntSelectClick));
    connect(open, &QPushButton::clicked, this, [this] {
        const int i = DriveList->currentIndex();
        // The index is checked against SourceKeys and not against the combo: with the placeholder
        // row the index is 0 while SourceKeys has size 0.
        if (i < 0 || i >= SourceKeys.size()) {
            Message(QStringLiteral("Source folder does not exist."), mtInformation);
            return;
        }
        // A device has no path to open, so for a device row the click does nothing.
        if (SourceKeys[i] != kDeviceSourceKey && QFileInfo(SourceKeys[i]).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(SourceKeys[i]));
    });
    connect(BntHelp2, &QPushButton::clicked, this, [this] {
        Message(QStringLiteral("Apply a filter (case-insensitive) to the source file list.\n\nFor example:\n\n"
                               "*.jpg :  get JPEG files only\n*.cr2 :  get CR2 raw files only\n"
                               "*.jpg+*.cr2 :  get both JPEG and CR2 raw files"),
                mtInformation);
    });
    return source;
}

// The destination folder and its subfolder.
QGroupBox* TDownloadMemoryCard::BuildDestinationGroup()
{
    auto* destination = new QGroupBox(QStringLiteral("Destination"));
    auto* dl = new QFormLayout(destination);
    auto* locRow = new QHBoxLayout;
    Location = new QLineEdit;
    Location->setObjectName(QStringLiteral("Location"));
    // Feeds the completer with folders only, as the filter leaves files out. The model reads
    // directories in a thread of its own, so typing does not wait for the disk.
    auto* dirs = new QFileSystemModel(this);
    dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    dirs->setRootPath(QString());
    Location->setCompleter(new QCompleter(dirs, this));
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("BntBrowser"));
    browse->setToolTip(QStringLiteral("Select Destination Folder"));
    auto* open2 = new QPushButton(QStringLiteral("O"));
    open2->setToolTip(QStringLiteral("Open in the file manager"));
    locRow->addWidget(Location, 1);
    locRow->addWidget(browse);
    locRow->addWidget(open2);
    dl->addRow(QStringLiteral("Location:"), locRow);
    auto* subRow = new QHBoxLayout;
    SubFolderList = new QComboBox;
    SubFolderList->setObjectName(QStringLiteral("SubFolderList"));
    // The position of a caption is the value stored as MCSubFolder and passed on as
    // SubFolderIndex, so the order must not change: 6 is the typed folder and 7 none, and both are
    // tested by number below.
    for (const char* c : kSubFolderCaptions)
        SubFolderList->addItem(QString::fromUtf8(c));
    SubFolder = new QLineEdit;
    SubfoolderTips = new QLabel;
    SubfoolderTips->setObjectName(QStringLiteral("SubfoolderTips"));
    subRow->addWidget(SubFolderList);
    subRow->addWidget(SubFolder, 1);
    subRow->addWidget(SubfoolderTips, 1);
    dl->addRow(QStringLiteral("Create subfolder:"), subRow);

    connect(browse, &QPushButton::clicked, this, Guarded("BntBrowserClick", &TDownloadMemoryCard::BntBrowserClick));
    connect(open2, &QPushButton::clicked, this, [this] {
        const QString folder = Location->text().trimmed();
        if (QFileInfo(folder).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        else
            Message(QStringLiteral("Destination folder does not exist."), mtInformation);
    });
    return destination;
}

// Renaming: the template, the extension case and the sequential number.
QGroupBox* TDownloadMemoryCard::BuildFileNamesGroup()
{
    auto* names = new QGroupBox(QStringLiteral("File Names"));
    auto* nl = new QFormLayout(names);
    auto* renameRow = new QHBoxLayout;
    RenameFilename = new QCheckBox(QStringLiteral("Rename files"));
    RenameFilename->setObjectName(QStringLiteral("RenameFilename"));
    ExampleFilename = new QLabel;
    renameRow->addWidget(RenameFilename);
    renameRow->addWidget(ExampleFilename, 1);
    nl->addRow(renameRow);
    auto* templRow = new QHBoxLayout;
    FilenameTemplateX = new QComboBox;
    FilenameTemplateX->setObjectName(QStringLiteral("FilenameTemplateX"));
    FilenameTemplateX->setEditable(true);
    // Starting choices, which FormShow replaces when the settings hold a list of their own.
    FilenameTemplateX->addItems({"$Y-$M-$D_$H.$N.$S", "$Y-$M-$D_####", "$Y-$M-$D_$H.$N.$S_####", "IMG_####"});
    auto* help = new QPushButton(QStringLiteral("?"));
    help->setToolTip(QStringLiteral("Help"));
    ExtCaseList = new QComboBox;
    // The row numbers are the values of ExtCase: 0 unchanged, 1 lower, 2 upper.
    ExtCaseList->addItems({"No Change", "lower", "UPPER"});
    auto* editTemplates = new QPushButton(QStringLiteral("..."));
    editTemplates->setToolTip(QStringLiteral("Edit Template List"));
    templRow->addWidget(FilenameTemplateX, 1);
    templRow->addWidget(help);
    templRow->addWidget(editTemplates);
    templRow->addWidget(new QLabel(QStringLiteral("Ext Case:")));
    templRow->addWidget(ExtCaseList);
    nl->addRow(QStringLiteral("Template:"), templRow);
    auto* snRow = new QHBoxLayout;
    SNLabel = new QLabel(QStringLiteral("Sequential #:"));
    SNStartsFrom = new QComboBox;
    SNStartsFrom->setObjectName(QStringLiteral("SNStartsFrom"));
    // The row numbers are the values of SNStartsFrom, 0 to 4. Row 3 is the one that brings up
    // SNEdit, so a row inserted before it would break UpdateDependentControls and the stored
    // settings.
    SNStartsFrom->addItems({"Start from 1", "Start from 1, reset on a new date",
                            "Start from HIGHEST sequential # in destination folder", "Start from SPECIFIED number",
                            "Use same sequential # from original file name"});
    SNEdit = new QSpinBox;
    SNEdit->setRange(0, 200000000);
    SNEdit->setValue(1);
    snRow->addWidget(SNLabel);
    snRow->addWidget(SNStartsFrom, 1);
    snRow->addWidget(SNEdit);
    InnerProcessingPanel = new QWidget;
    InnerProcessingPanel->setObjectName(QStringLiteral("InnerProcessingPanel"));
    auto* processing = new QHBoxLayout(InnerProcessingPanel);
    processing->setContentsMargins(0, 0, 0, 0);
    ProcessingLabel = new QLabel(QStringLiteral("Analyzing..."));
    ProcessingLabel->setObjectName(QStringLiteral("ProcessingLabel"));
    QFont bold = ProcessingLabel->font();
    bold.setBold(true);
    ProcessingLabel->setFont(bold);
    BntStopAnalyzing = new QPushButton(QStringLiteral("Cancel"));
    BntStopAnalyzing->setObjectName(QStringLiteral("BntStopAnalyzing"));
    // Not the window's default: Return while the device is examined does not stop it.
    BntStopAnalyzing->setAutoDefault(false);
    // ShowAnalyzing sets a wait cursor on the window, which child widgets inherit unless they have
    // one of their own. The arrow shows that this button can still be pressed.
    BntStopAnalyzing->setCursor(Qt::ArrowCursor);
    processing->addWidget(ProcessingLabel);
    processing->addWidget(BntStopAnalyzing);
    InnerProcessingPanel->hide();
    snRow->addWidget(InnerProcessingPanel);
    nl->addRow(snRow);

    connect(help, &QPushButton::clicked, this, [this] {
        Message(QStringLiteral("#  - One digit of the sequential number\n$Y - Year, $M - Month, $D - Day\n"
                               "$H - Hour, $N - Minute, $S - Second\n$F - Original file name"),
                mtInformation);
    });
    connect(editTemplates, &QPushButton::clicked, this,
            Guarded("BntTemplateClick", &TDownloadMemoryCard::BntTemplateClick));
    // The click arrives while ImportFromPortableDevice is still inside walk_.Run, which then
    // returns false and ends the import there.
    connect(BntStopAnalyzing, &QPushButton::clicked, this, [this] { walk_.Cancel(); });
    return names;
}

QHBoxLayout* TDownloadMemoryCard::BuildBottomRow()
{
    auto* bottom = new QHBoxLayout;
    ChkShowNewFiles = new QCheckBox(QStringLiteral("SKIP files that have already been imported to the destination location"));
    ChkShowNewFiles->setObjectName(QStringLiteral("ChkShowNewFiles"));
    BntStart = new QPushButton(QStringLiteral("Import"));
    BntStart->setObjectName(QStringLiteral("BntStart"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    bottom->addWidget(ChkShowNewFiles, 1);
    bottom->addWidget(BntStart);
    bottom->addWidget(close);

    connect(BntStart, &QPushButton::clicked, this, Guarded("BntStartClick", &TDownloadMemoryCard::BntStartClick));
    // QDialog::reject ends in done, so closing by this button stores the settings just as Esc
    // does.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    return bottom;
}

// Defaulted here, where PortableDevices.h is included, so that the unique_ptr in devices_ deletes
// a complete type.
TDownloadMemoryCard::~TDownloadMemoryCard() = default;

void TDownloadMemoryCard::Message(const QString& text, int type)
{
    TMyMessager().ShowMessageBox(text, type, mbOK, 0, this);
}

void TDownloadMemoryCard::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A window can receive several show events, and filling the form again would overwrite what
    // the user has entered. The flag is set before FormShow runs, so a failure in it does not lead
    // to a second attempt.
    if (!shown_) {
        shown_ = true;
        GuardHandler(lcImport(), "FormShow", [&] { FormShow(); });
    }
}

void TDownloadMemoryCard::FormShow()
{
    // Taken once, so the example file name keeps the same time while the user edits the template.
    exampleDate_ = NowLocalDateTime();
    BuildSourceList();
    TProgramSettings defaults;
    // Without program settings the local defaults stand in. The pointer may therefore refer to
    // this stack object and must not be kept beyond the function.
    const TProgramSettings* s = ProgramSettingsOrNull() ? ProgramSettingsOrNull() : &defaults;
    if (TProgramSettings* kept = ProgramSettingsOrNull()) {
        if (kept->MCFilter.trimmed().isEmpty())
            kept->MCFilter = QStringLiteral("*.jpg");
        // The wide forms of the older template settings are read by nothing.
        kept->MCTemplateW.clear();
        kept->MCTemplateListW.clear();
    }
    ChkSelectPhoto->setChecked(s->MCSelectFiles);
    UseFilter->setChecked(s->MCUseFilter);
    // The empty filter is tested again because s may point to the defaults, which the block above
    // does not touch.
    FileFilter->setText(s->MCFilter.trimmed().isEmpty() ? QStringLiteral("*.jpg") : s->MCFilter);
    DateRange1->setDate(RunMemory().From);
    DateRange2->setDate(RunMemory().To);
    DateRange->setChecked(s->MCDateRange);
    SubFolder->setText(RunMemory().SubfolderText.isEmpty() ? QDate::currentDate().toString("yyyy-MM-dd")
                                                           : RunMemory().SubfolderText);
    // A stored index outside the rows falls back to the first one, so 9 gives 0. The extension
    // case and the numbering below are handled the same way.
    SubFolderList->setCurrentIndex(s->MCSubFolder >= 0 && s->MCSubFolder <= 7 ? s->MCSubFolder : 0);
    RenameFilename->setChecked(s->MCRename);
    // The list in MCTemplateListX wins and the plain one is a fallback. StoreSettings writes the
    // first and clears the second, so an older list is taken over once and not read again.
    const QString list = !s->MCTemplateListX.isEmpty() ? s->MCTemplateListX : s->MCTemplateList;
    if (!list.trimmed().isEmpty()) {
        FilenameTemplateX->clear();
        // Empty lines are dropped, so "A", an empty line and "B" give two rows.
        FilenameTemplateX->addItems(list.split('\n', Qt::SkipEmptyParts));
    }
    const QString templ = !s->MCTemplateX.isEmpty() ? s->MCTemplateX : s->MCTemplate;
    FilenameTemplateX->setEditText(templ.trimmed().isEmpty() ? FilenameTemplateX->itemText(0) : templ.trimmed());
    ExtCaseList->setCurrentIndex(s->MCExtCase >= 0 && s->MCExtCase <= 2 ? s->MCExtCase : 0);
    SNStartsFrom->setCurrentIndex(s->MCSNStartsFrom >= 0 && s->MCSNStartsFrom <= 4 ? s->MCSNStartsFrom : 0);
    ChkShowNewFiles->setChecked(s->MCShowNewFiles);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    Location->setText(WithSlash(s->MCLoation2.trimmed().isEmpty() ? pictures : s->MCLoation2.trimmed()));
    // The setters above signal only when a value really changes, so this call is needed for a form
    // whose stored values equal those the widgets started with.
    UpdateDependentControls();
    DetectTimer->start();
}

void TDownloadMemoryCard::keyPressEvent(QKeyEvent* e)
{
    // Esc while a device is examined ends that, not the window.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && walk_.Running()) {
        walk_.Cancel();
        return;
    }
    // Esc with no walk running, or with a modifier held, goes the normal way of a dialog.
    QDialog::keyPressEvent(e);
}

void TDownloadMemoryCard::done(int result)
{
    // A device still examined is left at its next file; the import it was for does not run.
    walk_.Cancel();
    // However the window closes (Close, Esc, the title bar, after an import).
    GuardHandler(lcImport(), "FormClose", [&] {
        // Stopped first, so that no tick rebuilds the source list of a window that is closing.
        DetectTimer->stop();
        StoreSettings();
        files_.clear();
    });
    // Outside the guard, so the window still closes when storing the settings fails.
    QDialog::done(result);
}

void TDownloadMemoryCard::StoreSettings()
{
    if (TProgramSettings* s = ProgramSettingsOrNull()) {
        s->MCSelectFiles = ChkSelectPhoto->isChecked();
        s->MCUseFilter = UseFilter->isChecked();
        s->MCFilter = FileFilter->text().trimmed();
        s->MCDateRange = DateRange->isChecked();
        s->MCSubFolder = SubFolderList->currentIndex();
        s->MCRename = RenameFilename->isChecked();
        s->MCTemplateX = FilenameTemplateX->currentText().trimmed();
        QStringList items;
        for (int i = 0; i < FilenameTemplateX->count(); ++i)
            items << FilenameTemplateX->itemText(i);
        s->MCTemplateListX = items.join('\n');
        // Cleared because FormShow falls back to these two when the X settings are empty; an old
        // template would otherwise return after the user has emptied the field.
        s->MCTemplate.clear();
        s->MCTemplateList.clear();
        s->MCExtCase = ExtCaseList->currentIndex();
        s->MCSNStartsFrom = SNStartsFrom->currentIndex();
        s->MCShowNewFiles = ChkShowNewFiles->isChecked();
        s->MCLoation2 = Location->text().trimmed();
        // The caption is stored, not the key. With the placeholder showing, the last real source
        // stays in the settings and can be selected again when it is back.
        if (DriveList->currentText() != kNotFound)
            s->MCDisk2 = DriveList->currentText();
    }
    // Kept outside the settings block, so the dates and the typed subfolder survive to the next
    // window even when there are no program settings.
    RunMemory().From = DateRange1->date();
    RunMemory().To = DateRange2->date();
    RunMemory().SubfolderText = SubFolder->text().trimmed();
}

void TDownloadMemoryCard::BuildSourceList()
{
    // Taken before the clear. It is true for the first fill and while nothing was listed, and then
    // the last used source is looked for; a refresh of a filled list does neither that nor the
    // fallback below.
    const bool wasEmpty = SourceKeys.isEmpty();
    SourceKeys.clear();
    DriveList->clear();
    QStringList captions;
    if (devices_->RefreshDevices())
        for (int32_t i = 0; i < devices_->DeviceCount(); ++i) {
            captions << devices_->GetDevice(i).FriendlyName;
            // Each caption gets its key in the same step. A row without a key, or the reverse,
            // would make every later row start the wrong source.
            SourceKeys << kDeviceSourceKey;
        }
    const QStringList roots = host_.Volumes ? host_.Volumes() : QStringList();
    for (const QString& root : roots) {
        // A mounted volume counts as a source only with this folder at its top: the root
        // "/media/card" is listed when "/media/card/DCIM/" exists.
        const QString dcim = WithSlash(root) + QStringLiteral("DCIM/");
        if (!QFileInfo(dcim).isDir())
            continue;
        QString name = QStorageInfo(root).displayName().trimmed();
        if (name.isEmpty())
            name = QFileInfo(root).fileName();
        if (name.isEmpty())
            continue;
        captions << name + QStringLiteral(" - ") + dcim;
        SourceKeys << dcim;
    }
    const TProgramSettings* s = ProgramSettingsOrNull();
    const QString last = s ? s->MCDisk2 : QString();
    // A folder chosen by hand has its path as caption, so the stored text can be tested as a
    // folder. The caption of a volume, such as "CARD - /media/card/DCIM/", is no path and ends at
    // the placeholder. When a filled list comes up empty on refresh, the combo stays empty here
    // and BntRefreshClick completes it.
    if (wasEmpty && SourceKeys.isEmpty()) {
        if (!last.isEmpty() && QFileInfo(last).isDir()) {
            captions << last;
            SourceKeys << WithSlash(last);
        } else {
            captions << kNotFound;
        }
    }
    DriveList->addItems(captions);
    BntStart->setEnabled(!SourceKeys.isEmpty());
    int select = 0;
    if (wasEmpty && !last.isEmpty())
        for (int i = 0; i < captions.size(); ++i)
            if (captions[i].compare(last, Qt::CaseInsensitive) == 0) {
                select = i;
                break;
            }
    // Row 0 unless the last source was found; -1 leaves nothing selected in an empty combo.
    DriveList->setCurrentIndex(DriveList->count() > 0 ? select : -1);
}

void TDownloadMemoryCard::BntRefreshClick()
{
    // Remembers the rows before the rebuild, because folders picked by hand are not found by
    // BuildSourceList and would vanish on a refresh. The placeholder gives one row and no key,
    // fails the size test and is not kept.
    QList<std::pair<QString, QString>> kept;
    if (!SourceKeys.isEmpty() && SourceKeys.size() == DriveList->count())
        for (int i = 0; i < SourceKeys.size(); ++i)
            kept.append({DriveList->itemText(i), SourceKeys[i]});
    BuildSourceList();
    for (const auto& [caption, key] : kept) {
        // Devices come back only through the new search. A folder is added again when neither its
        // path nor its caption is listed and it still exists, so a removed card drops out.
        if (key == kDeviceSourceKey || SourceKeys.contains(key, Qt::CaseInsensitive) ||
            DriveList->findText(caption, Qt::MatchFixedString) >= 0 || !QFileInfo(key).isDir())
            continue;
        // Without keys, anything left in the combo is a row with no source and must go before the
        // first pair is added, or rows and keys would be one apart.
        if (SourceKeys.isEmpty())
            DriveList->clear();
        DriveList->addItem(caption);
        SourceKeys << key;
    }
    BntStart->setEnabled(!SourceKeys.isEmpty());
    if (DriveList->count() == 0) {
        SourceKeys.clear();
        DriveList->addItem(kNotFound);
        DriveList->setCurrentIndex(0);
    }
}

void TDownloadMemoryCard::BntSelectClick()
{
    const int i = DriveList->currentIndex();
    // A device row has no folder to start from, so the folder dialog then opens without one.
    const QString start = i >= 0 && i < SourceKeys.size() && SourceKeys[i] != kDeviceSourceKey ? SourceKeys[i] : QString();
    const QString folder = BrowseForFolderDlg(QStringLiteral("Select Source Folder"), start, ShowHiddenFolders(),
                                              sourceTreePath_, false, this);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (SourceKeys.isEmpty())
        DriveList->clear();
    // Caption and key go in at the same position, 0, to keep both lists in step. The path itself
    // is the caption, which lets BuildSourceList find the folder again from the settings.
    DriveList->insertItem(0, WithSlash(folder));
    SourceKeys.insert(0, WithSlash(folder));
    BntStart->setEnabled(true);
    DriveList->setCurrentIndex(0);
}

void TDownloadMemoryCard::BntBrowserClick()
{
    const QString folder = BrowseForFolderDlg(QStringLiteral("Select Destination Folder"), Location->text().trimmed(),
                                              ShowHiddenFolders(), destinationTreePath_, false, this);
    if (!folder.isEmpty())
        Location->setText(WithSlash(folder));
}

bool TDownloadMemoryCard::ShowHiddenFolders() const
{
    const TProgramSettings* s = ProgramSettingsOrNull();
    return s && s->ShowHiddenFiles;
}

void TDownloadMemoryCard::UpdateDependentControls()
{
    // From here on the method sets everything from the current state of the widgets and keeps no
    // state of its own, so it can run after any change and in any order.
    FileFilter->setVisible(UseFilter->isChecked());
    BntHelp2->setVisible(UseFilter->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{FromLabel, DateRange1, ToLabel, DateRange2})
        w->setVisible(DateRange->isChecked());
    const int sub = SubFolderList->currentIndex();
    SubFolder->setVisible(sub == 6);
    SubfoolderTips->setVisible(sub != 6);
    // There are tips for indexes 0 to 5 only. Index 7 and an empty selection, -1, show the fixed
    // text instead of reading past the array.
    SubfoolderTips->setText(sub >= 0 && sub < 6 ? QString::fromUtf8(kSubFolderTips[sub]) : QStringLiteral("(No subfolder)"));
    const bool rename = RenameFilename->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{FilenameTemplateX, ExtCaseList, ExampleFilename, SNLabel,
                                                       SNStartsFrom, SNEdit})
        w->setEnabled(rename);
    // The numbering controls matter only for a template with a "#": "IMG_####" shows them,
    // "$Y-$M-$D_$H.$N.$S" hides them.
    const bool hasNumber = FilenameTemplateX->currentText().contains('#');
    SNLabel->setVisible(hasNumber);
    SNStartsFrom->setVisible(hasNumber);
    SNEdit->setVisible(hasNumber && SNStartsFrom->currentIndex() == 3);
    // A made-up entry is run through the same ExpandImportFileName that names real files, so the
    // example follows the template, the extension case and the number without code of its own.
    TMCOject example;
    example.SourcePath = QStringLiteral("<original file name>.jpg");
    example.Date = exampleDate_;
    const int mode = SNStartsFrom->currentIndex();
    // Modes 0 to 2 show 1, mode 3 shows the number in SNEdit, for example 25, and mode 4 a
    // placeholder, since there is no real file name to take digits from.
    example.SequenceText = mode <= 2 ? QStringLiteral("1") : mode == 3 ? QString::number(SNEdit->value())
                                                                       : QStringLiteral("<original #>");
    ExampleFilename->setText(ExpandImportFileName(example, 0, true, NamingOptions()) + QStringLiteral("   (Example)"));
}

TImportNamingOptions TDownloadMemoryCard::NamingOptions() const
{
    TImportNamingOptions o;
    o.Rename = RenameFilename->isChecked();
    o.Template = FilenameTemplateX->currentText().trimmed();
    o.SNStartsFrom = SNStartsFrom->currentIndex();
    o.SNEdit = SNEdit->value();
    o.ExtCase = ExtCaseList->currentIndex();
    o.SubFolderIndex = SubFolderList->currentIndex();
    o.DestinationFolder = WithSlash(Location->text().trimmed());
    if (o.SubFolderIndex == 6) {
        // The typed folder stays a folder inside the destination.
        const QString sub = SafeRelativePath(SubFolder->text().trimmed());
        // With "/photos/" as location, "../trip" becomes "/photos/trip/", because the ".." is
        // dropped. When nothing usable remains the files go into the location itself.
        if (!sub.isEmpty())
            o.DestinationFolder += sub + '/';
    }
    return o;
}

bool TDownloadMemoryCard::CheckTemplate()
{
    // An empty template matters only when renaming is on. Both import paths call this before
    // scanning, so the user hears of it before the long part.
    if (RenameFilename->isChecked() && FilenameTemplateX->currentText().trimmed().isEmpty()) {
        Message(QStringLiteral("Filename template has not been specified."), mtInformation);
        FilenameTemplateX->setFocus();
        return false;
    }
    return true;
}

void TDownloadMemoryCard::BntStartClick()
{
    TImportDateRange range;
    if (DateRange->isChecked()) {
        // Reversed dates are exchanged in the fields too, so the window shows the range that is
        // really used: from the 10th to the 1st becomes from the 1st to the 10th.
        if (DateRange1->date() > DateRange2->date()) {
            const QDate d = DateRange1->date();
            DateRange1->setDate(DateRange2->date());
            DateRange2->setDate(d);
        }
        range = MakeImportDateRange(DayToDateTime(DateRange1->date()), DayToDateTime(DateRange2->date()));
    }
    const int i = DriveList->currentIndex();
    if (i < 0 || i >= SourceKeys.size())
        return;
    // Begun after the last early return, and the guard below catches errors, so each begin is
    // matched by the end at the bottom.
    PreventSleepBegin();
    const TImportExtensionLists lists = BuildExtensionLists(UseFilter->isChecked(), FileFilter->text());
    GuardHandler(lcImport(), "import", [&] {
        if (SourceKeys[i] == kDeviceSourceKey)
            ImportFromPortableDevice(lists, range);
        else
            ImportFromDisk(lists, range);
    });
    // An error during the walk leaves ImportFromPortableDevice before it can switch the panel off;
    // without this the source group would stay disabled.
    if (InnerProcessingPanel->isVisible())
        ShowAnalyzing(false);
    PreventSleepEnd();
}

void TDownloadMemoryCard::ImportFromDisk(const TImportExtensionLists& lists, const TImportDateRange& range)
{
    const QString folder = SourceKeys[DriveList->currentIndex()];
    // The list may be older than the disk: a card can have been taken out since it was built.
    if (!QFileInfo(folder).isDir()) {
        Message(QStringLiteral("Source folder not found."), mtError);
        return;
    }
    if (!CheckTemplate())
        return;
    files_.clear();
    const TProgramSettings* s = ProgramSettingsOrNull();
    QStringList skipped;
    ScanImportFolder(folder, lists, s ? s->ShowHiddenFiles : false, files_, &skipped);
    if (!skipped.isEmpty()) {
        // Keeps the message box to a readable height: with 23 names, 20 are shown, followed by
        // "... and 3 more".
        constexpr int kShown = 20;
        QString text = QStringLiteral("Left out of the import:\n\n") + skipped.mid(0, kShown).join('\n');
        if (skipped.size() > kShown)
            text += QStringLiteral("\n... and %1 more").arg(skipped.size() - kShown);
        Message(text, mtInformation);
    }
    if (files_.empty()) {
        Message(QStringLiteral("No files found in the Source."), mtInformation);
        return;
    }
    // Tells the download step whether the range and the dates were already dealt with here.
    // Without the picker it stays false and the range is passed on for that step to use.
    bool datesPrepared = false;
    if (ChkSelectPhoto->isChecked()) {
        // The range is applied here, with the EXIF dates, so the picker shows only what counts.
        if (range.Active) {
            if (!RunWithProgress([&](const std::function<bool(size_t, size_t)>& step) {
                    return PrepareImportDates(files_, range, step);
                })) {
                files_.clear();
                return;
            }
            datesPrepared = true;
        }
        SortByDateThenName(files_);
        // Tested a second time because applying the date range can empty a list that the scan had
        // filled.
        if (files_.empty()) {
            Message(QStringLiteral("No files found in the Source."), mtInformation);
            return;
        }
        if (!RunFilePicker(this, files_))
            return;
    }
    // Lives on the stack, which is enough because DestinationStep runs its dialog modally and
    // returns before the source goes out of scope.
    TDiskImportSource source(folder);
    DestinationStep(source, nullptr, range, datesPrepared);
}

// The work must call the function it receives after each item, with a zero-based index and the
// count, and stop with false when that returns false. The result is true only for work that ran to
// its end uncancelled.
bool TDownloadMemoryCard::RunWithProgress(const std::function<bool(const std::function<bool(size_t, size_t)>&)>& work)
{
    TMyProgressDialog progress(this);
    progress.Caption = windowTitle();
    progress.LabelCaption = QStringLiteral("Loading thumbnails ...");
    bool cancelled = false;
    progress.OnCancel = [&](TMyProgressDialog*) { cancelled = true; };
    progress.Execute(true, nullptr);
    QCoreApplication::processEvents();
    const bool finished = work([&](size_t index, size_t count) {
        // Item 49 of 200 gives 50 * 100 / 200 = 25 percent. The lower bound of 1 avoids a division
        // by zero for a count of 0.
        progress.SetValue(static_cast<int32_t>((index + 1) * 100 / std::max<size_t>(1, count)));
        // The Cancel click is delivered here, so the flag has to be read after this call.
        QCoreApplication::processEvents();
        return !cancelled;
    });
    progress.SetValue(progress.MaxValue);
    return finished && !cancelled;
}

void TDownloadMemoryCard::BntTemplateClick()
{
    TFileTemplateWin editor(this);
    QStringList items;
    for (int i = 0; i < FilenameTemplateX->count(); ++i)
        items << FilenameTemplateX->itemText(i);
    editor.TemplatesText = items.join('\n');
    const QString current = FilenameTemplateX->currentText().trimmed();
    // A typed template that is not in the list gives -1, meaning that no row is preselected.
    editor.InitialIndex = static_cast<int32_t>(items.indexOf(current));
    editor.exec();
    if (!editor.Accepted)
        return;
    const int32_t chosen = editor.SelectedIndex();
    if (editor.ListModified) {
        FilenameTemplateX->clear();
        FilenameTemplateX->addItems(editor.TemplatesText.split('\n', Qt::SkipEmptyParts));
    }
    // The index refers to the list as edited, so the combo is refilled first. Without a valid
    // choice the earlier text is put back, because clearing the combo has emptied the edit field
    // as well.
    if (chosen >= 0 && chosen < FilenameTemplateX->count())
        FilenameTemplateX->setCurrentIndex(chosen);
    else
        FilenameTemplateX->setEditText(current);
    UpdateDependentControls();
}

void TDownloadMemoryCard::ImportFromPortableDevice(const TImportExtensionLists& lists, const TImportDateRange& range)
{
    if (!CheckTemplate())
        return;
    files_.clear();
    // The device is looked up by its caption, since its key is the same for all devices.
    const QString deviceID = devices_->FindDeviceID(DriveList->currentText());
    ShowAnalyzing(true);
    const bool walked = walk_.Run(*devices_, deviceID);
    ShowAnalyzing(false);
    // A cancelled walk ends quietly; the window stays open for another try.
    if (!walked)
        return;
    if (devices_->ObjectCount() == 0) {
        Message(QStringLiteral("Source folder not found."), mtInformation);
        return;
    }
    GatherDeviceFiles(*devices_, lists, range, files_);
    if (files_.empty()) {
        Message(QStringLiteral("No files found in the Source."), mtInformation);
        return;
    }
    if (ChkSelectPhoto->isChecked()) {
        // The device's own previews, never the whole files.
        const bool open = devices_->OpenDevice();
        const bool finished = RunWithProgress([&](const std::function<bool(size_t, size_t)>& step) {
            for (size_t i = 0; i < files_.size(); ++i) {
                // A device that did not open still steps through the list, so the picker appears,
                // only without previews.
                if (open)
                    devices_->ReadObjectToStream(files_[i]->ObjectID, files_[i]->ThumbnailData, true, 8u << 20);
                if (!step(i, files_.size()))
                    return false;
            }
            return true;
        });
        // Closed before the result is examined, so that a cancelled run leaves the device closed
        // too.
        devices_->CloseDevice();
        if (!finished) {
            files_.clear();
            return;
        }
        SortByDateThenName(files_);
        if (!RunFilePicker(this, files_))
            return;
    }
    TDeviceImportSource source(*devices_);
    // True because GatherDeviceFiles has already been given the date range, whether or not the
    // picker was shown.
    DestinationStep(source, devices_.get(), range, true);
    devices_->CloseDevice();
}

void TDownloadMemoryCard::ShowAnalyzing(bool on)
{
    // Keeps the chosen row and the source list from changing under the walk, during which the
    // window still handles clicks.
    SourceGroup->setEnabled(!on);
    BntStart->setEnabled(!on && !SourceKeys.isEmpty());
    InnerProcessingPanel->setVisible(on);
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TDownloadMemoryCard::DestinationStep(TImportSource& source, TIEPortableDevices* devices,
                                          const TImportDateRange& range, bool datesPrepared)
{
    // Tests the typed text and not the built path, which would be "/" for an empty field and so
    // would pass as an existing folder.
    if (Location->text().trimmed().isEmpty()) {
        Message(QStringLiteral("Destination location has not been specified."), mtError);
        Location->setFocus();
        return;
    }
    TImportRun run;
    run.Naming = NamingOptions();
    // Already includes the typed subfolder when that scheme is chosen, so the question and the
    // creation below cover both levels. The date schemes are not part of it.
    const QString folder = run.Naming.DestinationFolder;
    if (!QFileInfo(folder).isDir()) {
        const QString question =
            QStringLiteral("Destination folder \"%1\" does NOT exist.\n\nDo you want to create it?").arg(folder);
        if (TMyMessager().ShowMessageBox(question, mtConfirmation, mbOK | mbCancel, 0, this) != mrOk)
            return;
        QString reason;
        if (!MakeImportFolder(folder, reason)) {
            Message(DestinationFolderError(folder, reason), mtError);
            return;
        }
    }
    // The run holds plain pointers to files_, the source and the devices. All of them must outlive
    // the dialog, which they do because exec blocks until it is closed.
    run.Files = &files_;
    run.Source = &source;
    run.Devices = devices;
    run.Range = range;
    run.DatesPrepared = datesPrepared;
    run.SkipImported = ChkShowNewFiles->isChecked();
    run.ViewableExtensions = host_.ViewableExtensions;
    // Replaces the date order used for the picker. By name, a RAW file and its JPEG become
    // neighbours, as PropagateCompanionDates requires, and IMG_9 comes before IMG_10 because digit
    // runs compare by value.
    SortByName(files_);
    TDownloadDialog dialog(this, run);
    dialog.exec();
    // An import that was not completed returns to this window with its settings unchanged.
    if (!dialog.Completed)
        return;
    // Closed as any other way closes it: what it shows is kept.
    accept();
    // Accepting has already run done, which emptied files_, so what to open is taken from the
    // dialog. The host is called while this window is hidden but its exec has not yet returned.
    if (!dialog.OpenAfterImport.isEmpty() && host_.OpenImported)
        host_.OpenImported(dialog.OpenAfterImport);
}

QStringList SystemImportVolumes()
{
    QStringList roots;
    // Leaves out the system's root volume and volumes that are not ready. Whether a volume holds
    // pictures is not tested here; BuildSourceList does that with the DCIM folder.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !v.isRoot())
            roots << v.rootPath();
    return roots;
}

void ShowImportWindow(QWidget* owner, const TImportHost& host)
{
    // The window lives on the stack and exec blocks, so the call returns once the window is
    // closed, and the settings have been stored by then.
    TDownloadMemoryCard window(owner, host);
    window.exec();
}
