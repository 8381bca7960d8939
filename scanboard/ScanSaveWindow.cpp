/*
 * Builds the window from the settings, keeps the visible fields in step with the chosen format and
 * counter, and turns them into a TScanSaveChoice when OK is pressed. A change of format, TIFF
 * compression or the multi-page box runs FormatListChange, which ends in NumEdChange. BntOKClick
 * reads the fields through ReadChoice, adds base name and folder, asks about existing files and
 * accepts the window only if all of this succeeds. Choice() and SaveFlags() are therefore complete
 * only after acceptance, and writing the settings with StoreSettings is left to the caller.
 */
#include "scanboard/ScanSaveWindow.h"

#include "scanboard/ScanBoard.h"
#include "shell/FolderPicker.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "shell/TextHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>

namespace {

const QString kNameEmpty = QStringLiteral("File Name cannot be empty.");
// The marker %1% is filled with replace() and not with arg(), which would take %1 alone and leave
// the last percent sign behind.
const QString kFolderMissing = QStringLiteral("Output folder \"%1%\" does NOT exist.\n\nDo you want to create it?");
const QString kFolderFailed = QStringLiteral("Failed to create the output folder!");
const QString kExists = QStringLiteral("\"%1%\" already exists.\n\nDo you want to replace it?");
const QString kBrowsePrompt = QStringLiteral("Select destination folder to store the scanned image(s):");

// A stored index outside the list is pulled to the nearest end: 9 in a list of seven becomes 6.
// items must not be empty, since the upper limit would then be -1, below the lower one.
QComboBox* List(QWidget* parent, const QStringList& items, int32_t index)
{
    auto* c = new QComboBox(parent);
    c->addItems(items);
    c->setCurrentIndex(std::clamp(index, 0, int32_t(items.size()) - 1));
    return c;
}

// Takes the first of Documents and Desktop that exists, else the home folder. The answer ends in a
// slash, like the one BntBrowserClick writes.
QString DefaultFolder()
{
    for (const auto kind : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation}) {
        const QString f = QStandardPaths::writableLocation(kind);
        if (!f.isEmpty() && QDir(f).exists())
            return f + QLatin1Char('/');
    }
    return QDir::homePath() + QLatin1Char('/');
}

}  // namespace

TScanSaveWindow::TScanSaveWindow(TScan_Board& board, TProgramSettings& s)
    : QDialog(&board), board_(board), settings_(s)
{
    setObjectName(QStringLiteral("SaveForm"));
    setWindowTitle(QStringLiteral("Save To File"));
    const QStringList jpeg = {"95", "90", "85", "80", "75", "70", "50"};
    auto* g = new QGridLayout(this);
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("Format:"), this), row, 0);
    FormatList = List(this, {"JPEG Format", "PDF Format", "TIFF Format", "PNG Format"}, s.ScanFormat);
    FormatList->setObjectName(QStringLiteral("FormatList"));
    g->addWidget(FormatList, row, 1);
    ChkMultiPage = new QCheckBox(QStringLiteral("Multi-Page File"), this);
    ChkMultiPage->setToolTip(QStringLiteral("Save all images in a single file"));
    ChkMultiPage->setChecked(s.ScanMPage);
    g->addWidget(ChkMultiPage, row++, 2);
    g->addWidget(new QLabel(QStringLiteral("Quality:"), this), row, 0);
    JPEGQList = List(this, jpeg, s.ScanJpegQ);
    // Seven qualities and Black / White make eight entries, and 100 put in front makes nine. The
    // index is set again because the insertion shifts the selection: a stored 8 is first cut to 7
    // and then set to 8, Black / White. Position 0 therefore means 100 here but 95 in JPEGQList.
    PDFQList = List(this, jpeg.mid(0) + QStringList{"Black / White"}, s.ScanPDFQ);
    PDFQList->insertItem(0, QStringLiteral("100"));
    PDFQList->setCurrentIndex(std::clamp(s.ScanPDFQ, 0, PDFQList->count() - 1));
    TIFFQList = List(this, {"UNCOMPRESSED", "LZW", "JPEG", "G3FAX (Black/White)", "G4FAX (Black/White)"}, s.ScanTiffQ);
    JPEGQList2 = List(this, jpeg, s.ScanJpeg2Q);
    PNGQuality = new QLabel(QStringLiteral("100"), this);
    auto* quality = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(JPEGQList), static_cast<QWidget*>(PDFQList),
                       static_cast<QWidget*>(TIFFQList), static_cast<QWidget*>(JPEGQList2), static_cast<QWidget*>(PNGQuality)})
        quality->addWidget(w);
    g->addLayout(quality, row, 1);
    BntPageSetup = new QPushButton(QStringLiteral("Page Setup..."), this);
    g->addWidget(BntPageSetup, row++, 2);
    g->addWidget(new QLabel(QStringLiteral("File Name:"), this), row, 0);
    FilenameEd = new QLineEdit(this);
    FilenameEd->setObjectName(QStringLiteral("FilenameEd"));
    // A name held only in ScanFN is taken over into ScanFNW in the settings themselves, so it
    // stays there even when the window is cancelled.
    if (s.ScanFNW.isEmpty() && !s.ScanFN.trimmed().isEmpty())
        s.ScanFNW = s.ScanFN;
    QString name = s.ScanFNW;
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    FilenameEd->setText(name);
    g->addWidget(FilenameEd, row, 1);
    Label11 = new QLabel(QStringLiteral("###"), this);
    Label11->setToolTip(QStringLiteral("Counter"));
    g->addWidget(Label11, row++, 2);
    StartUD = new QSpinBox(this);
    StartUD->setRange(0, 32767);
    StartUD->setValue(s.ScanStart);
    IncUD = new QSpinBox(this);
    IncUD->setRange(-2, 2);
    // Zero or a step out of range becomes 1 instead of being cut to the nearest limit: a stored 5
    // gives 1, not 2. The box can still be stepped to 0, which BntOKClick and ReadChoice turn into
    // 1.
    IncUD->setValue(s.ScanInc < -2 || s.ScanInc > 2 || s.ScanInc == 0 ? 1 : s.ScanInc);
    NumUD = new QSpinBox(this);
    NumUD->setRange(0, 5);
    NumUD->setValue(s.ScanNum);
    ChkSkip = new QCheckBox(this);
    ChkSkip->setChecked(s.ScanSkip);
    ChkCounter = new QCheckBox(this);
    ChkCounter->setChecked(s.ScanRemember);
    const std::pair<const char*, QWidget*> counters[] = {{"Starting counter:", StartUD}, {"Increment:", IncUD},
                                                         {"Number of digits:", NumUD}, {"Skip existing files:", ChkSkip},
                                                         {"Remember last counter:", ChkCounter}};
    for (const auto& [label, w] : counters) {
        g->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        g->addWidget(w, row++, 1);
    }
    g->addWidget(new QLabel(QStringLiteral("Output Folder:"), this), row, 0);
    LocationEd = new QLineEdit(this);
    LocationEd->setObjectName(QStringLiteral("LocationEd"));
    LocationEd->setText(s.ScanFolder2.isEmpty() ? DefaultFolder() : s.ScanFolder2);
    g->addWidget(LocationEd, row, 1);
    BntBrowser = new QToolButton(this);
    BntBrowser->setObjectName(QStringLiteral("BntBrowser"));
    BntBrowser->setText(QStringLiteral("..."));
    BntBrowser->setToolTip(QStringLiteral("Select Output Folder"));
    g->addWidget(BntBrowser, row++, 2);
    auto* buttons = new QHBoxLayout;
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    g->addLayout(buttons, row, 0, 1, 3);

    // Connected only after the fields have their values, so no handler runs while a widget it uses
    // is still null. The call of FormatListChange at the end brings the window into its first
    // state.
    connect(FormatList, &QComboBox::currentIndexChanged, this, [this] { FormatListChange(); });
    connect(TIFFQList, &QComboBox::currentIndexChanged, this, [this] { FormatListChange(); });
    connect(ChkMultiPage, &QCheckBox::toggled, this, [this] { FormatListChange(); });
    connect(StartUD, &QSpinBox::valueChanged, this, [this] { NumEdChange(); });
    connect(NumUD, &QSpinBox::valueChanged, this, [this] { NumEdChange(); });
    connect(BntBrowser, &QToolButton::clicked, this, [this] { BntBrowserClick(); });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BntPageSetup, &QPushButton::clicked, this, [this] { board_.EditPdfPageSetup(this); });
    FormatListChange();
}

void TScanSaveWindow::FormatListChange()
{
    const int32_t f = FormatList->currentIndex();
    // The positions are those of FormatList: 0 JPEG, 1 PDF, 2 TIFF, 3 PNG. Hiding the box does not
    // untick it, so ReadChoice can report MultiPage for JPEG or PNG too.
    ChkMultiPage->setVisible(f == 1 || f == 2);
    JPEGQList->setVisible(f == 0);
    PDFQList->setVisible(f == 1);
    BntPageSetup->setVisible(f == 1);
    TIFFQList->setVisible(f == 2);
    // This list belongs to TIFF compression 2, JPEG, which is why a change in TIFFQList also runs
    // this method.
    JPEGQList2->setVisible(f == 2 && TIFFQList->currentIndex() == 2);
    PNGQuality->setVisible(f == 3);
    NumEdChange();
}

void TScanSaveWindow::NumEdChange()
{
    // With no digits there is no counter: the label shows the extension alone and the fields that
    // steer the counter are disabled. NumUD itself stays enabled, otherwise the counter could not
    // be turned on again.
    const int32_t digits = NumUD->value();
    Label11->setText((digits > 0 ? IntToStrZeroPad(StartUD->value(), digits) : QString()) +
                     ScanOutputExtension(FormatList->currentIndex()));
    for (QWidget* w : {static_cast<QWidget*>(StartUD), static_cast<QWidget*>(IncUD), static_cast<QWidget*>(ChkSkip),
                       static_cast<QWidget*>(ChkCounter)})
        w->setEnabled(digits > 0);
}

void TScanSaveWindow::BntBrowserClick()
{
    const QString start = LocationEd->text().trimmed();
    const QString folder = BrowseForFolderDlg(kBrowsePrompt, start, false, browseTreePath_, false, this);
    if (folder.isEmpty())
        return;
    LocationEd->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    LocationEd->setCursorPosition(int(LocationEd->text().size()));
}

void TScanSaveWindow::ReadChoice()
{
    // Qualities and compressions are passed on as list positions, not as values: JpegQuality 2
    // stands for 85. Reordering the list entries would change the meaning of choices and stored
    // settings. BaseName and OutputFolder are set in BntOKClick instead.
    choice_.Format = FormatList->currentIndex();
    choice_.JpegQuality = JPEGQList->currentIndex();
    choice_.PdfQuality = PDFQList->currentIndex();
    choice_.TiffCompression = TIFFQList->currentIndex();
    choice_.TiffJpegQuality = JPEGQList2->currentIndex();
    choice_.MultiPage = ChkMultiPage->isChecked();
    choice_.StartCounter = StartUD->value();
    choice_.Increment = IncUD->value() == 0 ? 1 : IncUD->value();
    choice_.Digits = NumUD->value();
    choice_.SkipExisting = ChkSkip->isChecked();
    choice_.PdfSetup = board_.PdfPageSetup();
}

void TScanSaveWindow::BntOKClick()
{
    if (board_.PageCount() == 0)
        return;
    board_.CommitPendingEdit();
    // Corrected in the field as well as in the choice, so that StoreSettings writes the same step.
    if (IncUD->value() == 0)
        IncUD->setValue(1);
    ReadChoice();
    choice_.BaseName = ScanBaseName(FilenameEd->text());
    // A blank name is allowed when the counter has at least one digit, since the number then names
    // the files.
    if (choice_.BaseName.trimmed().isEmpty() && choice_.Digits < 1) {
        board_.Ask(kNameEmpty, mtError, mbOK);
        FilenameEd->setFocus();
        return;
    }
    QString folder = LocationEd->text().trimmed();
    // Opens the picker once; if the field is still empty after that, the window stays open without
    // a message.
    if (folder.isEmpty()) {
        BntBrowserClick();
        folder = LocationEd->text().trimmed();
        if (folder.isEmpty())
            return;
    }
    if (!QDir(folder).exists()) {
        if (board_.Ask(QString(kFolderMissing).replace(QLatin1String("%1%"), folder), mtConfirmation, mbOK | mbCancel) != mrOk)
            return;
        QDir().mkpath(folder);
        if (!QDir(folder).exists()) {
            board_.Ask(kFolderFailed, mtError, mbOK);
            return;
        }
    }
    choice_.OutputFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    LocationEd->setText(choice_.OutputFolder);
    // One flag per page, 1 to begin with; ConfirmScanOverwrites gets them and SaveFlags() hands
    // them on.
    flags_.assign(static_cast<size_t>(board_.PageCount()), 1);
    // The callback asks about one file name; with many set the user can also cancel or say yes to
    // all. A final answer of false keeps the window open with its fields as they are.
    const bool go = ConfirmScanOverwrites(choice_, board_.PageCount(), flags_, [this](const QString& name, bool many) {
        // In the way of the Return that ended the name: Yes writes over a file.
        const TAskedInTheWay inTheWay;
        return board_.Ask(QString(kExists).replace(QLatin1String("%1%"), name), mtConfirmation,
                          many ? uint16_t(mbYes | mbNo | mbCancel | mbYesToAll) : uint16_t(mbYes | mbNo));
    });
    if (go)
        accept();
}

void TScanSaveWindow::StoreSettings()
{
    TProgramSettings& s = settings_;
    if (!LocationEd->text().trimmed().isEmpty())
        s.ScanFolder2 = LocationEd->text().trimmed();
    s.ScanFormat = FormatList->currentIndex();
    s.ScanJpegQ = JPEGQList->currentIndex();
    s.ScanTiffQ = TIFFQList->currentIndex();
    s.ScanJpeg2Q = JPEGQList2->currentIndex();
    s.ScanPDFQ = PDFQList->currentIndex();
    s.ScanMPage = ChkMultiPage->isChecked();
    QString name = FilenameEd->text();
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    // An empty name is stored as one space: ScanFNW is then not empty, so the constructor does not
    // fall back on ScanFN, and its loop strips the space again.
    s.ScanFNW = name.isEmpty() ? QStringLiteral(" ") : name;
    s.ScanFN.clear();
    s.ScanStart = StartUD->value();
    s.ScanInc = IncUD->value();
    s.ScanNum = NumUD->value();
    s.ScanSkip = ChkSkip->isChecked();
    s.ScanRemember = ChkCounter->isChecked();
}
