// The scan board's save: the save window, writing the pages and the result message.
#include "scanboard/ScanBoard.h"

#include "acquire/media/MultiImageIO.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/qt/ErrorGuards.h"
#include "scanboard/PdfPageSetupDialog.h"
#include "scanboard/ScanBoardLog.h"
#include "scanboard/ScanOutput.h"
#include "scanboard/ScanSaveWindow.h"
#include "shell/BuiltInDialogs.h"
#include "shell/FileHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>

namespace {

// The "%1%" marker is filled with QString::replace, not arg(), so the text must keep it exactly as
// written.
const QString kNoFileManager = QStringLiteral("Failed to open the output location \"%1%\": no file manager was found.");

}  // namespace

void TScan_Board::BntSaveClick()
{
    if (PageCount() == 0)
        return;
    TScanSaveWindow window(*this, *settings_);
    const bool confirmed = window.exec() == QDialog::Accepted;
    // Runs before the confirmation check, so a cancelled window goes through StoreSettings as
    // well.
    window.StoreSettings();
    if (!confirmed)
        return;
    const TScanSaveChoice choice = window.Choice();
    std::vector<TScanOutputPage> pages;
    std::vector<int32_t> ids;
    // Builds pages and ids in step, one entry per board position, so that PageSaved[i] can later
    // be matched to ids[i]. A page missing from the store still gets an entry with a null bitmap,
    // which WriteScanPages does not write.
    for (int32_t i = 0; i < PageCount(); ++i) {
        const int32_t id = MView->GetImageID(i);
        TScanObject* page = pages_.Page(id);
        TIOParamsVals* record = MIO().GetParams(i);
        TScanOutputPage p;
        p.Bitmap = page ? page->Bitmap.get() : nullptr;
        p.Dpi = record ? record->DPIX : 0;
        p.Write = window.SaveFlags()[static_cast<size_t>(i)] != 0;
        pages.push_back(p);
        ids.push_back(id);
    }
    ShowProgress(QStringLiteral("Saving to file ..."), 100);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TScanSaveResult result;
    GuardHandler(lcScanBoard(), "SavePages", [&] {
        result = WriteScanPages(choice, pages, [this](int32_t percent) {
            PBar->setValue(percent);
            // Lets the bar repaint during the save. User input stays excluded because pages holds
            // raw bitmap pointers into the page store, and a click that removed a page would leave
            // one dangling.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    });
    QApplication::restoreOverrideCursor();
    HideProgress();
    PBar->setFormat(QString());
    // The second bound covers a save that ended before result was assigned: PageSaved is then
    // empty and no page is marked.
    for (size_t i = 0; i < ids.size() && i < result.PageSaved.size(); ++i)
        if (result.PageSaved[i])
            pages_.MarkSaved(ids[i]);
    if (choice.Digits > 0 && window.ChkCounter->isChecked())
        settings_->ScanStart = result.NextCounter;
    const QString text = ScanSaveResultText(result, PageCount());
    if (result.SavedFiles.isEmpty()) {
        Ask(text, mtError, mbOK);
        return;
    }
    // An installed OnMessage handler replaces the dialog, and with it the offer to open the
    // folder.
    if (OnMessage) {
        OnMessage(text, mtInformation, mbOK);
        return;
    }
    bool open = settings_->ScanOpenFolder;
    const int32_t answer = MessageDlgWithCheckBox(text, QStringLiteral("Open Output Location"), open, mtInformation, mbOK, this);
    settings_->ScanOpenFolder = open;
    if (answer == mrOk && open && QFileInfo::exists(result.SavedFiles.first())) {
        const QString folder = QFileInfo(result.SavedFiles.first()).absolutePath();
        // The callback may run after the board is gone. QPointer then reads as null, and folder is
        // captured by value so that it outlives this method.
        ShowFileInExplorer(result.SavedFiles.first(), [board = QPointer<TScan_Board>(this), folder] {
            if (board)
                board->Ask(QString(kNoFileManager).replace(QLatin1String("%1%"), folder), mtError, mbOK);
        });
    }
}

void TScan_Board::EditPdfPageSetup(QWidget* owner)
{
    // Created on first use and kept in the board, so a later call starts from the same object.
    if (!pdfSetup_) {
        pdfSetup_ = std::make_unique<TIOParamsVals>();
        pdfSetup_->PDF_TOBREL_ADVANCEDOPTIONS = true;
    }
    // Must precede fetching the preview pointer: if the commit goes through StoreBitmap, the
    // page's Bitmap may become a different object.
    CommitPendingEdit();
    TIEBitmap* preview = nullptr;
    if (TScanObject* page = pages_.Page(shownObject_))
        preview = page->Bitmap.get();
    else if (PageCount() > 0)
        if (TScanObject* first = pages_.Page(MView->GetImageID(0)))
            preview = first->Bitmap.get();
    RunPdfPageSetup(*pdfSetup_, preview, owner ? owner : this);
}
