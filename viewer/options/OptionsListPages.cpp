// The settings dialog's pages that edit lists: file types, external programs and music, and the
// entry window of an external program.
#include "viewer/options/OptionsDialog.h"

#include "shell/BuiltInDialogs.h"
#include "shell/FileAssociations.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/ProgramWindow.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using dpiscale::S;

// A stored line reads name, this separator, path, then optionally the parameters separator and the
// parameters. Both rebuild methods write this form and LinesOfMissingFiles reads it back, so
// changing either separator makes lines already held in the settings unreadable.
const QString kListLocationSep = QStringLiteral(":Program_LocationIs:");
const QString kListParametersSep = QStringLiteral(":Program_ParametersIs:");
// Stands in wherever a program entry would otherwise end up with blank parameters. It is also one
// of the four placeholders the help text explains.
const QString kFileNameParameter = QStringLiteral("(filename)");

// The extensions whose states the page reads, in this order.
const char* const kStateExtensions[21] = {"jpg", "jpeg", "bmp", "gif", "tif", "tiff", "png", "pcx", "psd", "wmf", "tga",
                                          "crw", "cr2",  "nef", "orf", "raf", "dng",  "mrw", "pef", "srf", "arw"};

// State indexes kStateExtensions and AssociationStates alike. Two writes may share one state: jpe
// has none of its own and is judged by that of jpg, index 0.
struct TAssociationWrite {
    const char* Ext;
    int State;  // index into the states read at show
};
// The position of a row in kAssociationRows is also the index of its box in AssociationBoxes and
// of its entry in kShownState. Adding, removing or moving a row means changing kShownState and the
// loops that count to 19 along with it.
struct TAssociationRow {
    const char* Name;
    const char* Caption;
    int Icon;
    // Slots a row leaves out are zero-initialized, so their Ext is null. ApplyAssociations relies
    // on that to skip them.
    TAssociationWrite Writes[3];
};
// One row per box; a box stands for up to three extensions, each compared with its own state.
const TAssociationRow kAssociationRows[19] = {
    {"chkJPGRegister", " JPG,JPE,JPEG", 4, {{"jpg", 0}, {"jpe", 0}, {"jpeg", 1}}},
    {"chkBMPRegister", " BMP", 0, {{"bmp", 2}}},
    {"chkGIFRegister", " GIF", 3, {{"gif", 3}}},
    {"chkTIFRegister", " TIF,TIFF", 10, {{"tif", 4}, {"tiff", 5}}},
    {"chkPNGRegister", " PNG", 7, {{"png", 6}}},
    {"chkPCXRegister", " PCX", 6, {{"pcx", 7}}},
    {"chkPSDRegister", " PSD (Adobe)", 8, {{"psd", 8}}},
    {"chkWMFRegister", " WMF", 11, {{"wmf", 9}}},
    {"chkTGARegister", " TGA", 9, {{"tga", 10}}},
    {"chkCRWRegister", " CRW (Canon)", 2, {{"crw", 11}}},
    {"chkCR2Register", " CR2 (Canon)", 1, {{"cr2", 12}}},
    {"chkNEFRegister", " NEF (Nikon)", 5, {{"nef", 13}}},
    {"chkORFRegister", " ORF (Olympus)", 12, {{"orf", 14}}},
    {"chkRAFRegister", " RAF (Fuji)", 13, {{"raf", 15}}},
    {"chkDNGRegister", " DNG (Adobe)", 14, {{"dng", 16}}},
    {"chkMRWRegister", " MRW (Minolta)", 15, {{"mrw", 17}}},
    {"chkPEFRegister", " PEF (Pentax)", 16, {{"pef", 18}}},
    {"chkSRFRegister", " SRF (Sony)", 17, {{"srf", 19}}},
    {"chkARWRegister", " ARW (Sony)", 18, {{"arw", 20}}},
};
// The state each box shows.
const int kShownState[19] = {0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Makes a page button whose object name matches its member. The parent owns the button.
QPushButton* Button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // A push button inside a QDialog is auto-default unless told otherwise, and would then take
    // the Enter key meant for the dialog's own default button.
    b->setAutoDefault(false);
    return b;
}

// Builds the flat, read-only table used for both the programs and the songs. Single selection
// matters: the button states and the row moves work on one row at a time.
QTreeWidget* List(QWidget* parent, const QString& name, const QStringList& columns)
{
    auto* l = new QTreeWidget(parent);
    l->setObjectName(name);
    l->setRootIsDecorated(false);
    l->setHeaderLabels(columns);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells can't be edited in place, so texts change only through the handlers, which also set
    // the changed flags.
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->setIconSize(QSize(16, 16));
    return l;
}

QIcon SystemIcon(const QString& path)
{
    // One provider serves all rows. As a static inside the function it is constructed at the first
    // call, when the GUI already runs, and not during program start-up.
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

// The lines of a list setting whose file is missing now (an unmounted disc, say): they are kept
// when the list is rebuilt, so that the entry comes back with its file.
QStringList LinesOfMissingFiles(const QString& text)
{
    QStringList kept;
    // The pair \r\n comes first in the pattern so that it counts as one break. Empty parts are
    // skipped, which also drops the piece after the final line break that the rebuild methods
    // write.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts)) {
        const qsizetype a = line.indexOf(kListLocationSep);
        // Covers both a missing separator (-1) and an empty name (0); such lines are not carried
        // over.
        if (a <= 0)
            continue;
        // Example: in "Paint:Program_LocationIs:/mnt/d/pt:Program_ParametersIs:-x" the separator
        // is found at 5 and is 20 long, so start is 25. The second separator is at 34, and the
        // path is the 9 characters between them. Song lines have no second separator, so b is -1
        // and the path runs to the end of the line.
        const qsizetype start = a + kListLocationSep.size();
        const qsizetype b = line.indexOf(kListParametersSep, start);
        const QString path = b < 0 ? line.mid(start) : line.mid(start, b - start);
        // The line is kept whole, so its name and parameters survive along with the path.
        if (!path.isEmpty() && !WideFileExistsNoDir(path))
            kept.append(line);
    }
    return kept;
}

}  // namespace

// ---- Building ----

void TFOptions::BuildAssociationsPage()
{
    auto* outer = new QVBoxLayout(Page[7]);
    Asso_P1 = new QWidget(Page[7]);
    Asso_P1->setObjectName(QStringLiteral("Asso_P1"));
    outer->addWidget(Asso_P1);
    auto* g = new QGridLayout(Asso_P1);
    g->addWidget(new QLabel(QStringLiteral("Associated file extensions with Korvahlen Plinder :"), Asso_P1), 0, 0, 1, 4);
    // Boxes are appended in the order of kAssociationRows; loading and applying later reach them
    // by that index. Four go in each grid row below the label: box 18 lands in row 1 + 18 / 4 = 5,
    // column 2.
    for (int i = 0; i < 19; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kAssociationRows[i].Caption), Asso_P1);
        box->setObjectName(QString::fromLatin1(kAssociationRows[i].Name));
        AssociationBoxes.append(box);
        g->addWidget(box, 1 + i / 4, i % 4);
    }
    BntAllExt = Button(Asso_P1, QStringLiteral("BntAllExt"), QStringLiteral("Select All"));
    BntNoneExt = Button(Asso_P1, QStringLiteral("BntNoneExt"), QStringLiteral("Select None"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BntAllExt);
    buttons->addWidget(BntNoneExt);
    buttons->addStretch();
    g->addLayout(buttons, 7, 0, 1, 4);
    // The empty row below the buttons takes the spare height, which keeps the boxes together at
    // the top.
    g->setRowStretch(8, 1);
    connect(BntAllExt, &QPushButton::clicked, this, &TFOptions::BntAllExtClick);
    connect(BntNoneExt, &QPushButton::clicked, this, &TFOptions::BntNoneExtClick);
}

// Besides the widgets, this sets the two function members ChooseProgramFile and EditExProgram. The
// handlers reach the file chooser and the entry window through them, so either can be replaced
// without touching the handlers.
void TFOptions::BuildExProgramsPage()
{
    QWidget* p = Page[8];
    auto* v = new QVBoxLayout(p);
    v->addWidget(new QLabel(QStringLiteral("Programs can be used via \"Edit with External Program\"  menu."), p));
    v->addWidget(new QLabel(QStringLiteral("Press E key to open the first (top in this list) external program."), p));
    ListView = List(p, QStringLiteral("ListView"), {QStringLiteral("External Program"), QStringLiteral("Location"),
                                                    QStringLiteral("Parameters")});
    ListView->header()->resizeSection(0, S(130));
    ListView->header()->resizeSection(1, S(390));
    ListView->header()->resizeSection(2, S(250));
    BntExAdd = Button(p, QStringLiteral("BntExAdd"), QStringLiteral("Add"));
    BntExEdit = Button(p, QStringLiteral("BntExEdit"), QStringLiteral("Edit"));
    BntExDel = Button(p, QStringLiteral("BntExDel"), QStringLiteral("Remove"));
    BntExUp = Button(p, QStringLiteral("BntExUp"), QStringLiteral("Up"));
    BntExDn = Button(p, QStringLiteral("BntExDn"), QStringLiteral("Down"));
    BntExClear = Button(p, QStringLiteral("BntExClear"), QStringLiteral("Clear"));
    auto* h = new QHBoxLayout;
    h->addWidget(ListView, 1);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {BntExAdd, BntExEdit, BntExDel, BntExUp, BntExDn, BntExClear}) {
        side->addWidget(b);
        // With no rows yet, Add is the one action that can work. ListViewSelectItem takes over the
        // other buttons once the list is filled.
        b->setEnabled(b == BntExAdd);
    }
    side->addStretch();
    h->addLayout(side);
    v->addLayout(h);
    // Editing is started through this timer, so the click, double click or key event that asked
    // for it has finished before the modal entry window opens.
    EPEditTimer = new QTimer(this);
    EPEditTimer->setSingleShot(true);
    EPEditTimer->setInterval(30);
    connect(EPEditTimer, &QTimer::timeout, this, &TFOptions::EPEditTimerTimer);
    connect(BntExAdd, &QPushButton::clicked, this, &TFOptions::BntExAddClick);
    connect(BntExEdit, &QPushButton::clicked, this, &TFOptions::BntExEditClick);
    connect(BntExDel, &QPushButton::clicked, this, &TFOptions::BntExDelClick);
    connect(BntExUp, &QPushButton::clicked, this, &TFOptions::BntExUpClick);
    connect(BntExDn, &QPushButton::clicked, this, &TFOptions::BntExDnClick);
    connect(BntExClear, &QPushButton::clicked, this, &TFOptions::BntExClearClick);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TFOptions::ListViewSelectItem);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ListView->currentItem() && ListView->currentItem()->isSelected())
            BntExEditClick();
    });
    // Brings the list's key presses to eventFilter, where Insert, Delete and F2 are handled.
    ListView->installEventFilter(this);

    ChooseProgramFile = [this](const QString& startFolder) {
        const QStringList chosen = ChooseExistingFiles(this, startFolder, QStringLiteral("External Program (*)"), false);
        return chosen.isEmpty() ? QString() : chosen.first();
    };
    // The name and parameters are both input and output. They are written back only after OK, so a
    // cancelled entry leaves the caller's strings as they were.
    EditExProgram = [this](const QString& path, QString& displayName, QString& parameters) {
        TExProgramName entry(this);
        entry.ProgramText->setText(path);
        entry.EditDisplayName->setText(displayName);
        entry.Parameters->setText(parameters);
        entry.exec();
        // The outcome is read from Tag, not from the result of exec(); Button1Click sets it to 1
        // once the name has passed its check.
        if (entry.Tag != 1)
            return false;
        displayName = entry.EditDisplayName->text();
        parameters = entry.Parameters->text();
        return true;
    };
}

// Follows the same pattern as the programs page, but without an Edit button or timer, since a song
// entry has nothing to edit.
void TFOptions::BuildMusicPage()
{
    QWidget* p = Page[9];
    auto* h = new QHBoxLayout(p);
    ListViewMp3 = List(p, QStringLiteral("ListViewMp3"), {QStringLiteral("Slide Show Music"), QStringLiteral("Location")});
    ListViewMp3->header()->resizeSection(0, S(200));
    BntMp3Add = Button(p, QStringLiteral("BntMp3Add"), QStringLiteral("Add"));
    BntMp3Remove = Button(p, QStringLiteral("BntMp3Remove"), QStringLiteral("Remove"));
    BntMp3Clear = Button(p, QStringLiteral("BntMp3Clear"), QStringLiteral("Clear"));
    BntMp3Up = Button(p, QStringLiteral("BntMp3Up"), QStringLiteral("Up"));
    BntMp3Down = Button(p, QStringLiteral("BntMp3Down"), QStringLiteral("Down"));
    h->addWidget(ListViewMp3, 1);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {BntMp3Add, BntMp3Remove, BntMp3Clear, BntMp3Up, BntMp3Down}) {
        side->addWidget(b);
        b->setEnabled(b == BntMp3Add);
    }
    side->addStretch();
    h->addLayout(side);
    connect(BntMp3Add, &QPushButton::clicked, this, &TFOptions::BntMp3AddClick);
    connect(BntMp3Remove, &QPushButton::clicked, this, &TFOptions::BntMp3RemoveClick);
    connect(BntMp3Clear, &QPushButton::clicked, this, &TFOptions::BntMp3ClearClick);
    connect(BntMp3Up, &QPushButton::clicked, this, &TFOptions::BntMp3UpClick);
    connect(BntMp3Down, &QPushButton::clicked, this, &TFOptions::BntMp3DownClick);
    connect(ListViewMp3, &QTreeWidget::itemSelectionChanged, this, &TFOptions::ListViewMp3SelectItem);
    ListViewMp3->installEventFilter(this);

    // The final true lets the user pick several songs at once, where the program chooser passes
    // false and takes a single file.
    ChooseSongFiles = [this](const QString& startFolder) {
        return ChooseExistingFiles(this, startFolder,
                                   QStringLiteral("All Audio (*.mp3 *.wma *.wav *.mid *.midi);;MP3 Music (*.mp3);;"
                                                  "Windows Media File (*.wma);;Windows Audio File (*.wav);;"
                                                  "MIDI File (*.mid *.midi)"),
                                   true);
    };
}

// ---- Associations ----

void TFOptions::LoadAssociationStates()
{
    // Takes a snapshot of all 21 states, which ApplyAssociations later compares with the boxes. It
    // must therefore run after the page is built and before anything is applied.
    for (int i = 0; i < 21; ++i)
        AssociationStates[i] = IsExtensionAssociated(QString::fromLatin1(kStateExtensions[i]));
    // Two boxes stand for more than one state, and they show the first: jpg for the JPEG box and
    // tif for the TIFF box.
    for (int i = 0; i < 19; ++i)
        AssociationBoxes[i]->setChecked(AssociationStates[kShownState[i]]);
}

// Writes only the extensions whose box differs from the state in the snapshot, so associations
// that already match are left alone.
void TFOptions::ApplyAssociations()
{
    bool called = false;
    GuardHandler(lcViewer(), "options: file associations", [&] {
        for (int i = 0; i < 19; ++i) {
            const bool wanted = AssociationBoxes[i]->isChecked();
            for (const TAssociationWrite& w : kAssociationRows[i].Writes) {
                // Example: jpg is associated and jpeg is not, so the box shows checked. If it
                // stays checked, jpg and jpe match state 0 and are skipped, while jpeg differs
                // from state 1 and gets associated. An untouched box can thus still cause a write.
                if (!w.Ext || wanted == AssociationStates[w.State])
                    continue;
                const QString ext = QString::fromLatin1(w.Ext);
                // Set before the write and declared outside the guarded block, so it already holds
                // true if the call below leaves the loop by an exception.
                called = true;
                if (wanted)
                    AssociateExtension(ext, Targets.ExecutablePath, kAssociationRows[i].Icon);
                else
                    RemoveAssociation(ext);
            }
        }
    });
    // One notice covers the whole batch, and none is sent when nothing was written.
    if (called)
        NotifyAssocChanged();
}

// Changes the boxes alone; the associations themselves wait for ApplyAssociations.
void TFOptions::BntAllExtClick()
{
    for (QCheckBox* box : AssociationBoxes)
        box->setChecked(true);
}

void TFOptions::BntNoneExtClick()
{
    for (QCheckBox* box : AssociationBoxes)
        box->setChecked(false);
}

// ---- Shared list handling ----

bool TFOptions::eventFilter(QObject* watched, QEvent* event)
{
    // The cast further down holds because watched has just been matched against the two trees.
    if (event->type() == QEvent::KeyPress && (watched == ListView || watched == ListViewMp3)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key with a modifier, such as Shift+Delete, isn't taken here. Returning true consumes
        // the event, so the tree doesn't act on the same key as well.
        if (key->modifiers() == Qt::NoModifier && ListKey(static_cast<QTreeWidget*>(watched), key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns whether the key was used. The keys call the click handlers directly, even while the
// matching button is disabled, which is why those handlers check the row or the count themselves.
bool TFOptions::ListKey(QTreeWidget* list, int key)
{
    const bool programs = list == ListView;
    switch (key) {
    case Qt::Key_Insert:
        programs ? BntExAddClick() : BntMp3AddClick();
        return true;
    case Qt::Key_Delete:
        programs ? BntExDelClick() : BntMp3RemoveClick();
        return true;
    case Qt::Key_F2:
        if (programs)
            BntExEditClick();
        // F2 has no meaning in the music list, so there it is reported as unused and goes on to
        // the normal handling.
        return programs;
    default:
        return false;
    }
}

// Exchanges the contents of two rows and leaves the items where they are. The rows keep their item
// pointers, and only texts and icon travel. Does nothing if either index is out of range.
void TFOptions::SwapRows(QTreeWidget* list, int row, int other)
{
    if (row < 0 || other < 0 || row >= list->topLevelItemCount() || other >= list->topLevelItemCount())
        return;
    QTreeWidgetItem* a = list->topLevelItem(row);
    QTreeWidgetItem* b = list->topLevelItem(other);
    // Counting the columns lets the same code serve the three-column program list and the
    // two-column music list.
    for (int c = 0; c < list->columnCount(); ++c) {
        const QString text = a->text(c);
        a->setText(c, b->text(c));
        b->setText(c, text);
    }
    const QIcon icon = a->icon(0);
    a->setIcon(0, b->icon(0));
    b->setIcon(0, icon);
    // The moved entry now lives in b, so the selection follows it there. Repeated clicks on Up or
    // Down therefore keep carrying the same entry along.
    list->setCurrentItem(b);
    b->setSelected(true);
    list->scrollToItem(b);
    list->setFocus();
}

// The row must be a valid index: it is used again to choose the next selection. Callers get it
// from a current item they have checked for null.
void TFOptions::RemoveRow(QTreeWidget* list, int row)
{
    // takeTopLevelItem hands ownership to the caller, so the item has to be deleted here.
    delete list->takeTopLevelItem(row);
    const int count = list->topLevelItemCount();
    if (count == 0)
        return;
    // Selects the row that moved up into the gap, or the new last row if the end was removed. With
    // three rows, removing row 2 leaves a count of 2 and selects min(2, 1) = 1; removing row 0
    // selects the former row 1.
    QTreeWidgetItem* next = list->topLevelItem(std::min(row, count - 1));
    list->setCurrentItem(next);
    next->setSelected(true);
}

// ---- External programs ----

void TFOptions::FillExternalPrograms()
{
    ListView->clear();
    if (Targets.ExProgramList) {
        for (const TExProgram& p : *Targets.ExProgramList) {
            if (!WideFileExistsNoDir(p.ProgramPath))
                continue;
            auto* item = new QTreeWidgetItem(ListView, {p.DisplayName, p.ProgramPath, p.Parameters});
            item->setIcon(0, SystemIcon(p.ProgramPath));
        }
    }
    // Called directly because adding rows doesn't change the selection, while Clear depends on the
    // number of rows.
    ListViewSelectItem();
}

// Sets the buttons from the selection and the row count. It runs on selection changes, and the
// handlers also call it after altering the list, when the count or position may have changed
// without such a signal.
void TFOptions::ListViewSelectItem()
{
    const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
    const int row = selected.isEmpty() ? -1 : ListView->indexOfTopLevelItem(selected.first());
    BntExEdit->setEnabled(row >= 0);
    BntExDel->setEnabled(row >= 0);
    BntExUp->setEnabled(row > 0);
    // The test for row >= 0 is needed: without a selection row is -1, which would pass as less
    // than the last index. With three rows, row 0 allows Down but not Up, and row 2 the reverse.
    BntExDn->setEnabled(row >= 0 && row < ListView->topLevelItemCount() - 1);
    BntExClear->setEnabled(ListView->topLevelItemCount() > 0);
}

void TFOptions::BntExAddClick()
{
    TProgramSettings& s = *Targets.Settings;
    QString start;
    // The remembered folder may have been removed since, so it is checked first. If the programs
    // folder doesn't exist either, start stays empty.
    if (!s.EXEInitialPath2.isEmpty() && WideDirExistsQuiet(s.EXEInitialPath2))
        start = s.EXEInitialPath2;
    else if (WideDirExistsQuiet(GetProgramFilesDir()))
        start = GetProgramFilesDir();
    // An empty path means that nothing was chosen, or that no chooser is set.
    const QString path = ChooseProgramFile ? ChooseProgramFile(start) : QString();
    if (!path.isEmpty())
        AddExProgramFile(path);
    ListView->setFocus();
    ListViewSelectItem();
}

// Adds a program by path, after asking for its name and parameters. Returns true only if a row was
// added; a missing file, a cancelled entry or a blank name gives false.
bool TFOptions::AddExProgramFile(const QString& path)
{
    if (!WideFileExistsNoDir(path))
        return false;
    // Stored before the entry window opens, so the folder is remembered even if the user then
    // cancels.
    Targets.Settings->EXEInitialPath2 = QFileInfo(path).absolutePath();
    // The file's own name is offered as the display name, and the parameters start as the file
    // name placeholder.
    QString name = ExtractFileBody(path);
    QString parameters = kFileNameParameter;
    if (!EditExProgram || !EditExProgram(path, name, parameters) || name.trimmed().isEmpty())
        return false;
    parameters = parameters.trimmed();
    if (parameters.isEmpty())
        parameters = kFileNameParameter;
    // The constructor with a parent tree appends the row, so a new program goes to the end and the
    // existing order stands.
    auto* item = new QTreeWidgetItem(ListView, {name.trimmed(), path, parameters});
    item->setIcon(0, SystemIcon(path));
    ListView->setCurrentItem(item);
    item->setSelected(true);
    ListView->scrollToItem(item);
    ExProgramsChanged = true;
    ListViewSelectItem();
    return true;
}

void TFOptions::BntExEditClick()
{
    // Starting a running timer restarts it, so several requests within 30 ms open the window once.
    EPEditTimer->start();
}

// Opens the entry window for the selected row and writes back name and parameters; the path isn't
// editable.
void TFOptions::EPEditTimerTimer()
{
    EPEditTimer->stop();
    // The entry window runs its own event loop, in which this timer could fire again. Tag is 1
    // while it is open and blocks a second one. Before the first use the property is unset, which
    // reads as 0.
    if (EPEditTimer->property("Tag").toInt() == 1)
        return;
    QTreeWidgetItem* item = ListView->currentItem();
    // The selection may have changed between the request and the timeout, so it is looked up now
    // and not passed along.
    if (!item || !item->isSelected())
        return;
    EPEditTimer->setProperty("Tag", 1);
    const QString path = item->text(1).trimmed();
    QString name = item->text(0).trimmed();
    QString parameters = item->text(2).trimmed();
    if (parameters.isEmpty())
        parameters = kFileNameParameter;
    if (EditExProgram && EditExProgram(path, name, parameters) && !name.trimmed().isEmpty()) {
        parameters = parameters.trimmed();
        item->setText(0, name.trimmed());
        item->setText(2, parameters.isEmpty() ? kFileNameParameter : parameters);
        ExProgramsChanged = true;
    }
    // Must be reached after each opening, cancelled or not; otherwise the check above would refuse
    // all later edits.
    EPEditTimer->setProperty("Tag", 0);
}

void TFOptions::BntExDelClick()
{
    // An item can be current without being selected, so both are tested before the user is asked.
    QTreeWidgetItem* item = ListView->currentItem();
    if (!item || !item->isSelected())
        return;
    if (!Confirm(QStringLiteral("Do you want to remove the selected item?")))
        return;
    RemoveRow(ListView, ListView->indexOfTopLevelItem(item));
    ExProgramsChanged = true;
    ListViewSelectItem();
}

void TFOptions::BntExClearClick()
{
    // The count is tested first, so an empty list brings up no question.
    if (ListView->topLevelItemCount() == 0 || !Confirm(QStringLiteral("Do you want to remove all the items?")))
        return;
    ListView->clear();
    ExProgramsChanged = true;
    ListViewSelectItem();
}

void TFOptions::BntExUpClick()
{
    // Without a current item the index is -1, which the next test rejects together with the top
    // row.
    const int row = ListView->indexOfTopLevelItem(ListView->currentItem());
    if (row <= 0)
        return;
    SwapRows(ListView, row, row - 1);
    ExProgramsChanged = true;
    ListViewSelectItem();
}

void TFOptions::BntExDnClick()
{
    const int row = ListView->indexOfTopLevelItem(ListView->currentItem());
    // The last row has nothing below it to change places with; -1 stands for no current item.
    if (row < 0 || row >= ListView->topLevelItemCount() - 1)
        return;
    SwapRows(ListView, row, row + 1);
    ExProgramsChanged = true;
    ListViewSelectItem();
}

// Turns the rows into the program list and the stored text. Row order becomes list order, so Up
// and Down take effect through here.
void TFOptions::RebuildExPrograms()
{
    TProgramSettings& s = *Targets.Settings;
    QStringList lines;
    QList<TExProgram> list;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView->topLevelItem(i);
        const QString name = item->text(0), path = item->text(1), parameters = item->text(2).trimmed();
        // The parameters separator is written only if parameters follow it; LinesOfMissingFiles
        // accepts both forms.
        lines.append(parameters.isEmpty() ? name + kListLocationSep + path
                                          : name + kListLocationSep + path + kListParametersSep + parameters);
        list.append(TExProgram{name, path, -1, parameters});
    }
    // Has to happen before the stored text is cleared below, since it reads the old lines from it.
    // They go after the rows shown, and only into the text, not into the program list.
    lines += LinesOfMissingFiles(s.ExPrograms2StringText);
    // The list may be null; the settings text is then still rebuilt.
    if (Targets.ExProgramList)
        *Targets.ExProgramList = list;
    s.ExPrograms2StringText.clear();
    for (const QString& line : lines)
        s.ExPrograms2StringText += line + QStringLiteral("\r\n");
}

// ---- Music ----

void TFOptions::FillSongs()
{
    ListViewMp3->clear();
    if (Targets.SongList) {
        for (const TSlideShowMP3& song : *Targets.SongList) {
            if (!WideFileExistsNoDir(song.FilePath))
                continue;
            auto* item = new QTreeWidgetItem(ListViewMp3, {song.DisplayName, song.FilePath});
            item->setIcon(0, SystemIcon(song.FilePath));
        }
    }
    ListViewMp3SelectItem();
}

void TFOptions::ListViewMp3SelectItem()
{
    const QList<QTreeWidgetItem*> selected = ListViewMp3->selectedItems();
    const int row = selected.isEmpty() ? -1 : ListViewMp3->indexOfTopLevelItem(selected.first());
    BntMp3Remove->setEnabled(row >= 0);
    BntMp3Up->setEnabled(row > 0);
    // Same rule as for the programs: -1 must be excluded first, or Down would be enabled with
    // nothing selected.
    BntMp3Down->setEnabled(row >= 0 && row < ListViewMp3->topLevelItemCount() - 1);
    BntMp3Clear->setEnabled(ListViewMp3->topLevelItemCount() > 0);
}

void TFOptions::BntMp3AddClick()
{
    TProgramSettings& s = *Targets.Settings;
    QString start;
    if (!s.Mp3InitialPath2.isEmpty() && WideDirExistsQuiet(s.Mp3InitialPath2))
        start = s.Mp3InitialPath2;
    else
        start = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // A cancelled choice that yields an empty list adds nothing, but AddSongFiles still drops the
    // selection.
    if (ChooseSongFiles)
        AddSongFiles(ChooseSongFiles(start));
    ListViewMp3->setFocus();
    ListViewMp3SelectItem();
}

// Appends the files to the list. The parameter is taken by value because it is sorted here. Paths
// already listed are not looked for, so a song can appear twice.
void TFOptions::AddSongFiles(QStringList files)
{
    // QString compares by character code, not by locale or number: "10.mp3" comes before "2.mp3",
    // and "Z.mp3" before "a.mp3".
    std::sort(files.begin(), files.end());
    for (const QString& path : files) {
        if (!WideFileExistsNoDir(path))
            continue;
        auto* item = new QTreeWidgetItem(ListViewMp3, {QFileInfo(path).fileName(), path});
        item->setIcon(0, SystemIcon(path));
        ListViewMp3->scrollToItem(item);
        SongsChanged = true;
        // Set for each file added, so the folder of the last one in sorted order remains.
        Targets.Settings->Mp3InitialPath2 = QFileInfo(path).absolutePath();
    }
    // No row is left selected or current after adding, so Remove, Up and Down stay off until the
    // user picks one.
    ListViewMp3->clearSelection();
    ListViewMp3->setCurrentItem(nullptr);
    ListViewMp3SelectItem();
}

void TFOptions::BntMp3RemoveClick()
{
    QTreeWidgetItem* item = ListViewMp3->currentItem();
    if (!item || !item->isSelected())
        return;
    // Songs are removed without a question, unlike programs. RemoveRow selects a neighbour, so
    // repeated presses of Delete work down the list.
    RemoveRow(ListViewMp3, ListViewMp3->indexOfTopLevelItem(item));
    SongsChanged = true;
    ListViewMp3SelectItem();
}

void TFOptions::BntMp3ClearClick()
{
    if (ListViewMp3->topLevelItemCount() == 0)
        return;
    ListViewMp3->clear();
    SongsChanged = true;
    ListViewMp3SelectItem();
}

void TFOptions::BntMp3UpClick()
{
    // As with the programs, no current item gives -1 and is rejected along with the top row.
    const int row = ListViewMp3->indexOfTopLevelItem(ListViewMp3->currentItem());
    if (row <= 0)
        return;
    SwapRows(ListViewMp3, row, row - 1);
    SongsChanged = true;
    ListViewMp3SelectItem();
}

void TFOptions::BntMp3DownClick()
{
    const int row = ListViewMp3->indexOfTopLevelItem(ListViewMp3->currentItem());
    if (row < 0 || row >= ListViewMp3->topLevelItemCount() - 1)
        return;
    SwapRows(ListViewMp3, row, row + 1);
    SongsChanged = true;
    ListViewMp3SelectItem();
}

// The counterpart of RebuildExPrograms for songs: rows go to the song list and to the stored text,
// in the order shown.
void TFOptions::RebuildSongs()
{
    TProgramSettings& s = *Targets.Settings;
    QStringList lines;
    QList<TSlideShowMP3> list;
    for (int i = 0; i < ListViewMp3->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListViewMp3->topLevelItem(i);
        // Song lines end with the path, as there are no parameters to store.
        lines.append(item->text(0) + kListLocationSep + item->text(1));
        list.append(TSlideShowMP3{item->text(0), item->text(1), -1});
    }
    // Reads the old text, so it must stay ahead of the clear() below.
    lines += LinesOfMissingFiles(s.SlideShow2MP3StringText);
    if (Targets.SongList)
        *Targets.SongList = list;
    s.SlideShow2MP3StringText.clear();
    // Each line gets its own break, the last one included; the reader skips the empty piece this
    // leaves.
    for (const QString& line : lines)
        s.SlideShow2MP3StringText += line + QStringLiteral("\r\n");
}

// ---- The entry window ----

TExProgramName::TExProgramName(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TExProgramName"));
    setWindowTitle(QStringLiteral("External Program"));
    ProgramText = new QLabel(this);
    ProgramText->setObjectName(QStringLiteral("ProgramText"));
    // Qt labels guess at rich text by default. Plain text makes a path containing something like
    // "<b>" appear exactly as it is.
    ProgramText->setTextFormat(Qt::PlainText);
    EditDisplayName = new QLineEdit(this);
    EditDisplayName->setObjectName(QStringLiteral("EditDisplayName"));
    Parameters = new QLineEdit(this);
    Parameters->setObjectName(QStringLiteral("Parameters"));
    BntHelp = new QPushButton(QStringLiteral("?"), this);
    BntHelp->setAutoDefault(false);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    // Enter in either edit field thus acts as OK, and the two other buttons give up auto-default
    // so that they don't take it over.
    Button1->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setAutoDefault(false);
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Program:"), this), 0, 0);
    g->addWidget(ProgramText, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Display name:"), this), 1, 0);
    g->addWidget(EditDisplayName, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Parameters:"), this), 2, 0);
    g->addWidget(Parameters, 2, 1, 1, 2);
    g->addWidget(BntHelp, 2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(BntCancel);
    g->addLayout(buttons, 3, 0, 1, 4);
    connect(Button1, &QPushButton::clicked, this, &TExProgramName::Button1Click);
    // Cancel records its outcome in Tag because the caller in BuildExProgramsPage reads Tag after
    // exec().
    connect(BntCancel, &QPushButton::clicked, this, [this] {
        Tag = 0;
        reject();
    });
    connect(BntHelp, &QPushButton::clicked, this, &TExProgramName::BntHelpClick);
    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, false, false);
    // Messages go through a function member, so they can be redirected. The default uses the
    // program window's messager if there is one, and otherwise the local object, which lives just
    // for this call.
    Inform = [this](const QString& message) {
        TMyMessager messager;
        TMyMessager* program = ProgramWindow() ? ProgramWindow()->ProgramMessager() : nullptr;
        TMyMessager& m = program ? *program : messager;
        m.ShowMessageBox(message, mtInformation, mbOK, 0, this);
    };
}

void TExProgramName::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SetFormClientSize(this, ScaleByDpi(376), ScaleByDpi(151));
    // Centring comes after the resize, because the position depends on the final size.
    CenterFormOnMainMonitor(this);
    EditDisplayName->setFocus();
}

void TExProgramName::keyPressEvent(QKeyEvent* event)
{
    // QDialog would also reject on Escape, but without setting Tag, so the key is handled here
    // first. Other keys, Enter among them, go to the base class.
    if (event->key() == Qt::Key_Escape) {
        Tag = 0;
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Closes the window only with a usable name. A blank one, spaces included, brings a message, and
// the window stays open with the focus back in the name field.
void TExProgramName::Button1Click()
{
    if (EditDisplayName->text().trimmed().isEmpty()) {
        Inform(QStringLiteral("Display name can not be empty."));
        EditDisplayName->setFocus();
        return;
    }
    Tag = 1;
    accept();
}

void TExProgramName::BntHelpClick()
{
    Inform(HelpText());
}

// Explains the placeholders by one sample file. In the last example (filepath) ends with a slash,
// so it can be joined directly to (filebodyWithoutExt).
QString TExProgramName::HelpText()
{
    // The examples name a file of this system's own form.
    return QStringLiteral("(filename) - the full name of the file including the path\n"
                          "(filepath) - the path of the file\n"
                          "(filebodyWithExt) - the body part of the file name WITH extension\n"
                          "(filebodyWithoutExt) - the body part of the file name WITHOUT extension\n"
                          "\n"
                          "Take /home/me/images/ABC.jpg for example:\n"
                          "   Example1: (filename)=/home/me/images/ABC.jpg\n"
                          "   Example2: (filepath)=/home/me/images/\n"
                          "   Example3: (filebodyWithExt)=ABC.jpg\n"
                          "   Example4: (filebodyWithoutExt)=ABC\n"
                          "\n"
                          "A complicated example:\n"
                          "   -q -h (filename) (filepath)(filebodyWithoutExt).ppm\n"
                          "   is equal to:\n"
                          "   -q -h /home/me/images/ABC.jpg /home/me/images/ABC.ppm");
}
