/*
 * Shows an import's file list, runs the copy on a worker thread, and afterwards offers to delete
 * the originals. A timer started with the window leads to Prepare, which dates, sorts and names
 * the files and fills the list; Start then builds the copy engine and its thread, and RunFinished
 * collects the result. The threads touch no widget themselves: their reports are posted to the
 * window's thread. The file list is shared, so the handlers that read or change it stay out while
 * worker_ is set. Closing waits for a running thread by refusing the close and cancelling first.
 */
#include "import/ImportDialog.h"

#include "import/DuplicateNameWindow.h"
#include "platform/qt/FileNameBytes.h"
#include "import/ImportLog.h"
#include "import/PortableDevices.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/BuiltInDialogs.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramWindow.h"
#include "shell/TProgramSettings.h"
#include "shell/TextHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

// A file copied in this run and one found to be imported earlier read the same in the list, though
// the delete button treats them differently. A status not listed here reads as "failed".
QString ImportStatusText(int32_t status)
{
    switch (status) {
    case isNew: return QStringLiteral("new");
    case isImportedBefore:
    case isImported: return QStringLiteral("imported");
    case isDiffSize: return QStringLiteral("DIFF SIZE");
    case isReplaced: return QStringLiteral("replaced");
    case isSkipped: return QStringLiteral("skipped");
    default: return QStringLiteral("failed");
    }
}

TDownloadDialog::TDownloadDialog(QWidget* owner, TImportRun run) : QDialog(owner), run_(std::move(run))
{
    setObjectName(QStringLiteral("DownloadDialog"));
    setWindowTitle(QStringLiteral("Import Process"));
    resize(735, 528);
    auto* lay = new QVBoxLayout(this);
    ListView = new QTreeWidget;
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setHeaderLabels({"Original File Name", "New File Name", "Size", "Date", "Status", "Destination", "Source"});
    // One width for each header label above; the restore below and closeEvent count on the same
    // seven columns.
    const int widths[] = {150, 180, 80, 145, 100, 600, 300};
    for (int i = 0; i < 7; ++i)
        ListView->setColumnWidth(i, widths[i]);
    lay->addWidget(ListView);
    auto* status = new QHBoxLayout;
    FileNumber = new QLabel;
    FilenameCopying = new QLabel;
    FilenameCopying->setObjectName(QStringLiteral("FilenameCopying"));
    FilenameCopying->setWordWrap(true);
    status->addWidget(FileNumber);
    status->addWidget(FilenameCopying, 1);
    lay->addLayout(status);
    PBar = new QProgressBar;
    PBar->setFormat(QStringLiteral("%p%"));
    lay->addWidget(PBar);
    auto* buttons = new QHBoxLayout;
    BntDownload = new QPushButton(QStringLiteral("Start"));
    // Start stays disabled until Prepare has a filled list to copy.
    BntDownload->setEnabled(false);
    BntCancel = new QPushButton(QStringLiteral("Cancel"));
    BntDel = new QPushButton(QStringLiteral("Delete Original Files"));
    BntDel->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(BntDownload);
    buttons->addWidget(BntCancel);
    buttons->addStretch();
    buttons->addWidget(BntDel);
    lay->addLayout(buttons);
    lay->addWidget(new QLabel(QStringLiteral("Tip: Double click on the list to see file information")));
    connect(BntDownload, &QPushButton::clicked, this, [this] { GuardHandler(lcImport(), "BntDownloadClick", [&] { BntDownloadClick(); }); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { BntCancelClick(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        GuardHandler(lcImport(), "ListViewDblClick", [&] {
            const int row = ListView->indexOfTopLevelItem(item);
            // The copy thread writes to the entries while it runs, so they aren't read here until
            // worker_ is null again. The row number serves as the index into the file list,
            // because FillListView adds the rows in list order.
            if (worker_ != nullptr || row < 0 || row >= static_cast<int>(run_.Files->size()))
                return;
            const TMCOject& f = *(*run_.Files)[static_cast<size_t>(row)];
            AskDuplicate(run_.Source->IsDisk() ? f.SourcePath : QString(), f.DestinationPath, f.SourcePath, f.Date,
                         f.Size, f.ObjectID, true);
        });
    });
    connect(BntDel, &QPushButton::clicked, this, [this] { GuardHandler(lcImport(), "BntDelClick", [&] { BntDelClick(); }); });
    // The last size and column widths: "1" when maximized, then seven widths, all accepted or none.
    if (const TProgramSettings* s = ProgramSettingsOrNull(); s != nullptr && !s->MCDialogPos.isEmpty()) {
        // For example "0,150,180,80,145,100,600,300" gives a normal window, seven widths and a
        // firstFive of 150+180+80+145+100 = 655, so the widths are taken.
        const QStringList fields = s->MCDialogPos.split(',');
        if (fields.value(0) == QLatin1String("1"))
            setWindowState(windowState() | Qt::WindowMaximized);
        QList<int> w;
        int firstFive = 0;
        for (int i = 1; i <= 7 && i < fields.size(); ++i) {
            // Text that isn't a number turns into 0 and ends the loop like a width out of range; w
            // then holds fewer than seven values and the default widths stay.
            const int v = fields[i].trimmed().toInt();
            if (v < 1 || v > 1000)
                break;
            w << v;
            if (i <= 5)
                firstFive += v;
        }
        // The sum keeps out a set of widths that would squeeze the first five columns to almost
        // nothing: seven widths of 50 give 250 and are refused.
        if (w.size() == 7 && firstFive > 300)
            for (int i = 0; i < 7; ++i)
                ListView->setColumnWidth(i, w[i]);
    }
    // The delay lets the window appear before the preparation starts. With this as the timer's
    // context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(200, this, [this] { GuardHandler(lcImport(), "StartTimerTimer", [&] { Prepare(); }); });
}

// The copy thread uses engine_ and run_, so it has to end before the members are destroyed;
// cancelling first keeps the wait to the piece in hand.
TDownloadDialog::~TDownloadDialog()
{
    if (engine_)
        engine_->Cancel();
    if (worker_ != nullptr) {
        worker_->wait();
        delete worker_;
    }
}

// Runs once, from the timer. The order matters: dates first, then the sort that depends on them,
// then names and statuses, and last the rows, whose positions must match the finished list.
void TDownloadDialog::Prepare()
{
    TImportFileList& files = *run_.Files;
    if (run_.Source->IsDisk() && !run_.DatesPrepared) {
        // This step runs on the window's thread, so events are processed by hand between files;
        // that is how a click on Cancel gets through and sets cancelled_. The second file of four
        // shows (1 + 1) * 100 / 4 = 50%.
        PrepareImportDates(files, run_.Range, [this](size_t i, size_t n) {
            FilenameCopying->setText(QStringLiteral("Preparing to transfer files (%1%) ...").arg((i + 1) * 100 / n));
            QCoreApplication::processEvents();
            return !cancelled_;
        });
    }
    // No close is needed here: preparing_ is still null in this step, so BntCancelClick has
    // already closed the window itself.
    if (cancelled_)
        return;
    PropagateCompanionDates(files);
    SortByDateThenName(files);
    // Knowing a file by its earlier copy may compare their bytes: that runs beside the window,
    // which stays alive, and Cancel is seen between files.
    TSequenceNumbers numbers;
    // The local loop keeps the window responsive while this function stays on the stack, which is
    // what lets the thread's lambda hold files and numbers by reference. The list view has no rows
    // yet, so a double click can't reach the entries being changed.
    QEventLoop wait;
    preparing_ = QThread::create([&] {
        GuardThread(lcImport(), "import preparation", [&] {
            PrepareImportList(files, run_.Naming, numbers, *run_.Source, run_.SkipImported, [this](size_t i, size_t n) {
                const size_t percent = (i + 1) * 100 / n;
                // Posted to the window's thread, since labels may not be touched from this one;
                // percent is captured by value because the call runs later.
                QMetaObject::invokeMethod(this, [this, percent] {
                    FilenameCopying->setText(QStringLiteral("Preparing to transfer files (%1%) ...").arg(percent));
                });
                return !cancelled_.load();
            });
        });
    });
    // Connected before the start, so that a thread that finishes at once still ends the loop: its
    // quit is queued and handled as soon as exec runs.
    connect(preparing_, &QThread::finished, &wait, &QEventLoop::quit);
    preparing_->start();
    wait.exec();
    preparing_->wait();
    delete preparing_;
    // Must be null before the close below, because closeEvent refuses to close while a preparation
    // is set.
    preparing_ = nullptr;
    if (cancelled_) {
        close();
        return;
    }
    FillListView();
    UpdateDeleteButton();
    // The maximum is at least 1, because a QProgressBar with the range 0 to 0 shows a moving busy
    // bar instead of an empty one.
    PBar->setRange(0, std::max<int>(1, static_cast<int>(files.size())));
    PBar->setValue(0);
    FileNumber->setText(QStringLiteral("0 of %1").arg(files.size()));
    if (!files.empty()) {
        FilenameCopying->setText(QStringLiteral("Click on \"Start\" button to start the import process"));
        BntDownload->setEnabled(true);
    } else {
        FilenameCopying->setText(QStringLiteral("No new files found !"));
        FileNumber->hide();
        BntCancel->setText(QStringLiteral("Close"));
        // Tells BntCancelClick that the button now merely closes, so it no longer marks the import
        // as cancelled.
        BntCancel->setProperty("closeOnly", true);
        BntCancel->setDefault(true);
        BntDownload->hide();
    }
}

// Rebuilds the rows in list order, so that row i shows entry i; the double click and the engine's
// callbacks find rows by that index. It has to run again whenever entries leave the list.
void TDownloadDialog::FillListView()
{
    ListView->clear();
    for (const auto& f : *run_.Files) {
        auto* item = new QTreeWidgetItem(ListView);
        item->setTextAlignment(2, Qt::AlignRight);
        item->setTextAlignment(4, Qt::AlignHCenter);
        item->setText(0, ShownFileName(ImportFileNamePart(f->SourcePath)));
        item->setText(2, f->Size > 0 ? FormatFileSizeText(f->Size, QStringLiteral(" ")) : QStringLiteral("n/a"));
        item->setText(3, f->DateText);
        // A disk file shows its folder; a device file has its object ID here instead.
        item->setText(6, run_.Source->IsDisk() ? ShownFileName(QFileInfo(f->SourcePath).path()) : f->ObjectID);
        UpdateListRow(ListView->topLevelItemCount() - 1, *f);
    }
}

// Refreshes the columns a run can change. OnFileDone passes an entry holding just DestinationPath,
// Status and FailReason, so reading another field here would show a blank or default value during
// the copy.
void TDownloadDialog::UpdateListRow(int row, const TMCOject& entry)
{
    QTreeWidgetItem* item = ListView->topLevelItem(row);
    if (item == nullptr)
        return;
    item->setText(1, ShownFileName(QFileInfo(entry.DestinationPath).fileName()));
    // Why a file failed is said where its status is.
    const QString status = ImportStatusText(entry.Status);
    item->setText(4, entry.Status == isFailed && !entry.FailReason.isEmpty() ? status + QStringLiteral(": ") + entry.FailReason
                                                                             : status);
    // The tooltip gives the whole text when a long failure reason doesn't fit the column.
    item->setToolTip(4, item->text(4));
    item->setText(5, ShownFileName(QFileInfo(entry.DestinationPath).path()));
}

// Originals may be deleted only for entries both verified and imported or replaced; one that was
// merely recognised as imported before doesn't enable the button. BntDelClick counts with the same
// condition, so the two must change together.
void TDownloadDialog::UpdateDeleteButton()
{
    bool any = false;
    for (const auto& f : *run_.Files)
        any = any || (f->Verified && (f->Status == isImported || f->Status == isReplaced));
    BntDel->setEnabled(any);
}

// Shows the two files side by side in a modal window and returns the choice made. It creates
// widgets, so it must run on the window's thread; the double click uses it with information set
// and ignores the answer.
int32_t TDownloadDialog::AskDuplicate(const QString& incoming, const QString& existing, const QString& name,
                                      double date, int64_t size, const QString& objectID, bool information)
{
    TDuplicateNameWin win(this, information);
    // A device file shows itself when the viewer reads its type directly, else its preview.
    if (run_.Devices != nullptr && !objectID.isEmpty()) {
        // The device is left as it was found: during a run it is already open for the copy and
        // must stay so, while before the run it is opened for the preview and closed again.
        const bool wasOpen = run_.Devices->IsOpen();
        if (wasOpen || run_.Devices->OpenDevice())
            run_.Devices->ReadObjectToStream(objectID, win.IncomingPreview, !IsDirectlyReadable(name), 32u << 20);
        if (!wasOpen)
            run_.Devices->CloseDevice();
    }
    win.IncomingPath = incoming;
    win.ExistingPath = existing;
    win.IncomingName = name;
    win.IncomingDate = date;
    win.IncomingSize = size;
    win.exec();
    return win.Choice;
}

// Starts the run: settles a first duplicate, opens the device, wires the engine's callbacks and
// hands the engine to a new thread. Both buttons are disabled first, and only a cancelled question
// enables them again.
void TDownloadDialog::BntDownloadClick()
{
    if (cancelled_ || worker_ != nullptr)
        return;
    BntDownload->setEnabled(false);
    const bool delWas = BntDel->isEnabled();
    BntDel->setEnabled(false);
    TImportFileList& files = *run_.Files;
    const int32_t first = FirstDuplicateToAsk(files, *run_.Source);
    if (first >= 0 && duplicateChoice_ == dcNotAsked) {
        const TMCOject& f = *files[static_cast<size_t>(first)];
        duplicateChoice_ = AskDuplicate(run_.Source->IsDisk() ? f.SourcePath : QString(), f.DestinationPath,
                                        f.SourcePath, f.Date, f.Size, f.ObjectID, false);
        if (duplicateChoice_ == dcCancel) {
            // Back to not asked, so the next Start puts the question again rather than taking the
            // cancel as the answer for the import.
            duplicateChoice_ = dcNotAsked;
            BntDownload->setEnabled(true);
            BntDel->setEnabled(delWas);
            return;
        }
    }
    if (run_.Devices != nullptr && !run_.Devices->OpenDevice()) {
        // With cancelled_ set and Start still disabled, a device that can't be opened leaves
        // nothing to do but close the window.
        cancelled_ = true;
        TMyMessager().ShowMessageBox(QStringLiteral("failed"), mtError, mbOK, 0, this);
        return;
    }
    engine_ = std::make_unique<TImportCopyEngine>(files, *run_.Source, run_.Naming);
    // An answer already given goes along, so the engine doesn't ask a second time.
    engine_->DuplicateChoice = duplicateChoice_;
    // Captured by value, because the test may run on the copy thread. The extension is upper-cased
    // before the lookup, so the list has to hold upper-case entries to match.
    const QStringList viewable = run_.ViewableExtensions;
    engine_->IsViewable = [viewable](const QString& path) {
        return viewable.isEmpty() ? IsDirectlyReadable(path) : viewable.contains(ImportFileExt(path).toUpper());
    };
    // The question and the rows go to this window's thread; the copy waits for the answer.
    engine_->AskDuplicate = [this](const TMCOject& e, const QString& existing) {
        int32_t answer = dcCancel;
        const QString incoming = run_.Source->IsDisk() ? e.SourcePath : QString();
        const QString name = e.SourcePath;
        const double date = e.Date;
        const int64_t size = e.Size;
        const QString objectID = e.ObjectID;
        // The blocking call keeps the copy thread waiting, which makes the references to its
        // locals valid and keeps it off the device while the preview is read. It must come from a
        // thread other than the window's, or it would wait for itself. The answer starts as
        // dcCancel, so a call that isn't carried out stops the import rather than replacing a
        // file.
        QMetaObject::invokeMethod(
            this, [&] { answer = AskDuplicate(incoming, existing, name, date, size, objectID, false); },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    // Taken before the thread starts, so the progress text needn't read the shared list during the
    // run.
    const size_t count = files.size();
    engine_->OnFileDone = [this, count](size_t index, const TMCOject& e) {
        // The posted call runs after the engine has moved on, so it gets its own copy of the
        // fields UpdateListRow reads.
        TMCOject copy;
        copy.DestinationPath = e.DestinationPath;
        copy.Status = e.Status;
        copy.FailReason = e.FailReason;
        QMetaObject::invokeMethod(this, [this, index, count, copy] {
            UpdateListRow(static_cast<int>(index), copy);
            PBar->setValue(static_cast<int>(index + 1));
            FileNumber->setText(QStringLiteral("%1 of %2").arg(index + 1).arg(count));
        });
    };
    engine_->OnFilePercent = [this](size_t index, int32_t percent) {
        QMetaObject::invokeMethod(this, [this, index, percent] {
            const QTreeWidgetItem* item = ListView->topLevelItem(static_cast<int>(index));
            FilenameCopying->setText(QStringLiteral("Transferring : %1  %2%")
                                         .arg(item != nullptr ? item->text(1) : QString())
                                         .arg(percent));
        });
    };
    FilenameCopying->setText(QStringLiteral("Transferring ..."));
    TImportCopyEngine* engine = engine_.get();
    worker_ = QThread::create([this, engine] {
        // Stays false unless Run returns true, so a run that breaks off is reported as unfinished.
        // RunFinished is posted in either case, as the thread's last step.
        bool finished = false;
        GuardThread(lcImport(), "import copy", [&] { finished = engine->Run(); });
        QMetaObject::invokeMethod(this, [this, finished] { RunFinished(finished); });
    });
    worker_->start();
}

// Runs on the window's thread once the copy is over, and moves the dialog to its final state:
// results taken from the engine, rows refreshed, and Start gone.
void TDownloadDialog::RunFinished(bool finished)
{
    // The thread posted this call just before ending and may still be winding down; deleting a
    // QThread that is running aborts the program. worker_ is cleared before the close below, which
    // closeEvent would otherwise refuse.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    Counters = engine_->Counters;
    OpenAfterImport = engine_->OpenAfterImport;
    // Every row as the run left it.
    for (size_t i = 0; i < run_.Files->size(); ++i)
        UpdateListRow(static_cast<int>(i), *(*run_.Files)[i]);
    UpdateDeleteButton();
    if (!engine_->StopMessage.isEmpty())
        TMyMessager().ShowMessageBox(engine_->StopMessage, mtError, mbOK, 0, this);
    // Cancel (or Esc) asked for the window to close once the copy in hand had ended.
    if (!finished && cancelled_) {
        close();
        return;
    }
    // Done, or stopped before the end: what was done stays shown, and only Close remains.
    Completed = finished;
    BntCancel->setText(QStringLiteral("Close"));
    BntCancel->setProperty("closeOnly", true);
    BntCancel->setDefault(true);
    BntDownload->hide();
    FileNumber->hide();
    const int n = static_cast<int>(run_.Files->size());
    QString summary;
    if (!finished) {
        summary = (engine_->StopMessage.isEmpty() ? QStringLiteral("The import was cancelled.") : engine_->StopMessage) +
                  QStringLiteral("     ");
    }
    // With 2 failed and 7 copied of 10, this gives "2 file(s) FAILED to be transferred.     7 of
    // 10 file(s) successfully transferred." An unfinished run takes this form even when no file
    // failed.
    if (Counters.Failed > 0 || !finished) {
        summary += QStringLiteral("%1 file(s) FAILED to be transferred.     %2 of %3 file(s) successfully transferred.")
                       .arg(Counters.Failed).arg(Counters.Succeeded).arg(n);
        FilenameCopying->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    } else {
        summary = QStringLiteral("%1 of %2 file(s) successfully transferred.").arg(Counters.Succeeded).arg(n);
        FilenameCopying->setStyleSheet(QStringLiteral("font-weight: bold"));
    }
    if (Counters.Skipped > 0)
        summary += QStringLiteral("     %1 file(s) SKIPPED.").arg(Counters.Skipped);
    FilenameCopying->setText(summary);
}

// While a thread runs, this just asks it to stop, and the window closes later from Prepare or
// RunFinished. With no thread it closes at once.
void TDownloadDialog::BntCancelClick()
{
    if (!BntCancel->property("closeOnly").toBool()) {
        cancelled_ = true;
        if (engine_)
            engine_->Cancel();
    }
    if (worker_ == nullptr && preparing_ == nullptr)
        close();
}

void TDownloadDialog::closeEvent(QCloseEvent* e)
{
    // A copy in flight ends at its next piece (a preparation at its next file) first; the
    // window closes once it has.
    if (worker_ != nullptr || preparing_ != nullptr) {
        cancelled_ = true;
        if (engine_)
            engine_->Cancel();
        e->ignore();
        return;
    }
    // Reached only when the window really closes. The constructor reads this same layout, the
    // maximized flag and then seven widths, so both ends must change together; a saved width of 0
    // or above 1000 makes it keep its defaults.
    if (TProgramSettings* s = ProgramSettingsOrNull()) {
        QStringList fields = {isMaximized() ? QStringLiteral("1") : QStringLiteral("0")};
        for (int i = 0; i < 7; ++i)
            fields << QString::number(ListView->columnWidth(i));
        s->MCDialogPos = fields.join(',');
    }
    QDialog::closeEvent(e);
}

void TDownloadDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // QDialog's own handling of Esc would hide the dialog without passing through closeEvent,
        // leaving a copy running and the column widths unsaved.
        BntCancelClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TDownloadDialog::BntDelClick()
{
    // The engine of the finished run is needed, since it deletes the originals whose copies it
    // verified itself; without a run there is nothing to delete.
    if (!engine_ || worker_ != nullptr)
        return;
    int k = 0;
    for (const auto& f : *run_.Files)
        k += f->Verified && (f->Status == isImported || f->Status == isReplaced) ? 1 : 0;
    if (k == 0) {
        TMyMessager().ShowMessageBox(
            QStringLiteral("It only deletes original files that have been successfully imported. No such files found!"),
            mtInformation, mbOK, 0, this);
        return;
    }
    const QString question = QStringLiteral("%1 of %2 original files in the source folder have been imported "
                                            "successfully.\n\nAre you sure you want to DELETE these %3 files?")
                                 .arg(k).arg(run_.Files->size()).arg(k);
    // Cancel is the default button, so a stray Enter deletes nothing.
    if (MessageDlgDefault(question, mtConfirmation, mbOK | mbCancel, mrCancel, 0, this) != mrOk)
        return;
    if (run_.Devices != nullptr)
        run_.Devices->OpenDevice();
    // The count can be lower than the k in the question, because a copy is compared with its
    // original again before the deletion. Deleted entries leave the list and shift the later ones,
    // so the rows are rebuilt rather than updated.
    const int32_t deleted = engine_->DeleteImportedOriginals();
    FillListView();
    UpdateDeleteButton();
    TMyMessager().ShowMessageBox(QStringLiteral("%1 original files in the source folder have been deleted!").arg(deleted),
                                 mtInformation, mbOK, 0, this);
}
