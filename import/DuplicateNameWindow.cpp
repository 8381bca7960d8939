/*
 * Builds a modal window with two boxes side by side and hands the user's answer back in Choice.
 * The caller fills in the public fields before exec, because exec creates the widgets from them.
 * FileBox describes a path from the disk when a file is there and from the passed values
 * otherwise, and Preview chooses the picture's source the same way. The OK handler turns the radio
 * buttons into Choice.
 */
#include "import/DuplicateNameWindow.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "import/ImportLog.h"
#include "import/ImportNaming.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ImageView.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A small picture of the file (its embedded thumbnail where it has one), or none.
QWidget* Preview(const QString& path, const QByteArray& encoded)
{
    const bool fromFile = LookAtPath(path).IsFile;
    // The file on disk wins over the encoded bytes; only with neither is there no view at all.
    if (!fromFile && encoded.isEmpty())
        return nullptr;
    auto* view = new TVaruzIrView;
    view->setFixedSize(162, 122);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->SetZoomFilter(rfLanczos3);
    GuardHandler(lcImport(), "duplicate preview", [&] {
        TVaruzIrIO* io = view->GetIO();
        io->Params().SetGetThumbnail(true);
        if (fromFile) {
            io->LoadFromFile(FileSystemPath(path));
        } else {
            TCustomMemoryStream stream(encoded.constData(), encoded.size());
            io->LoadFromStream(stream);
        }
        view->SetAutoFit(true);
        view->Fit();
    });
    return view;
}

// Picks one of three descriptions. A file on disk gives its own date and size, and its own name
// unless one is passed. Without a file, a passed name with a date above 0 is shown with the passed
// values. Otherwise the name reads "(None)" and date and size stay blank.
QGroupBox* FileBox(const QString& caption, const QString& path, const QString& name, double date, int64_t size,
                   const QByteArray& preview = {})
{
    auto* box = new QGroupBox(caption);
    auto* lay = new QVBoxLayout(box);
    if (QWidget* view = Preview(path, preview))
        lay->addWidget(view, 0, Qt::AlignHCenter);
    const TPathFacts facts = LookAtPath(path);
    QString n = name, d, s;
    if (facts.IsFile) {
        n = n.isEmpty() ? QFileInfo(path).fileName() : n;
        d = ImportDateText(GetFileDateLocal(path));
        s = FormatFileSizeText(facts.Size, QStringLiteral(" "));
    } else if (!name.isEmpty() && date > 0) {
        d = ImportDateText(date);
        s = size > 0 ? FormatFileSizeText(size, QStringLiteral(" ")) : QStringLiteral("n/a");
    } else {
        n = QStringLiteral("(None)");
    }
    // An empty date or size still gets its label, so both boxes have three text lines.
    for (const QString& t : {ShownFileName(n), d, s}) {
        auto* l = new QLabel(t);
        l->setAlignment(Qt::AlignHCenter);
        lay->addWidget(l);
    }
    return box;
}

}  // namespace

TDuplicateNameWin::TDuplicateNameWin(QWidget* owner, bool information) : QDialog(owner), information_(information)
{
    setWindowTitle(information ? QStringLiteral("File Information") : QStringLiteral("Duplicate File Names Found"));
}

int TDuplicateNameWin::exec()
{
    auto* lay = new QVBoxLayout(this);
    auto* files = new QHBoxLayout;
    // When asking about a file on disk, the incoming box shows the name both files would take:
    // a.jpg meeting Trip_1.jpg appears as Trip_1.jpg. Information mode and device files show
    // IncomingName.
    files->addWidget(FileBox(information_ ? QStringLiteral("Source") : QStringLiteral("Incoming file"), IncomingPath,
                             ImportFileNamePart(information_ || IncomingPath.isEmpty() ? IncomingName : ExistingPath),
                             IncomingDate, IncomingSize, IncomingPreview));
    files->addWidget(FileBox(information_ ? QStringLiteral("Destination") : QStringLiteral("Existing file"),
                             ExistingPath, {}, 0, 0));
    lay->addLayout(files);
    if (!information_) {
        auto* choice = new QGroupBox;
        auto* c = new QVBoxLayout(choice);
        c->addWidget(new QLabel(QStringLiteral(
            "Some incoming files have same names as existing files in the destination folder. Select an option:")));
        rd1_ = new QRadioButton(
            QStringLiteral("Automatically attach a number to the incoming names to ensure every name is UNIQUE"));
        rd1_->setChecked(true);
        c->addWidget(rd1_);
        c->addWidget(new QLabel(QStringLiteral("Pattern: Name, Name_2, Name_3, Name_4 ...")));
        rd2_ = new QRadioButton(QStringLiteral("Replace ALL existing files that have duplicate names"));
        rd3_ = new QRadioButton(QStringLiteral("Skip ALL incoming files that have duplicate names"));
        c->addWidget(rd2_);
        c->addWidget(rd3_);
        lay->addWidget(choice);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] {
        // information_ is tested first because the radio buttons are null in that mode. Otherwise
        // one of the three is preset and they exclude each other within their group box, so with
        // the first two off it must be the third.
        Choice = information_ ? 0 : rd1_->isChecked() ? 1 : rd2_->isChecked() ? 2 : 3;
        accept();
    });
    if (!information_) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        buttons->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    buttons->addStretch();
    lay->addLayout(buttons);
    // Cancel, Esc and closing the window leave Choice alone, so it is cleared before the window
    // runs and reads 0 after them.
    Choice = 0;
    return QDialog::exec();
}
