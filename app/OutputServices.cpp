/*
 * Answers what the output windows ask of the viewer and hooks those windows into the tool-window
 * table. An adapter over the viewer frame serves settings, paths and pictures; the print and
 * e-mail openers build one on the stack for each opening, while the factory hands out one on the
 * heap. The save-options hook goes into the services object instead and passes along a function
 * that opens the before/after comparison.
 */
#include "app/OutputServices.h"

#include <QWidget>

#include "dialogs/SaveOptionsDialog.h"
#include "io/PlatformServices.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/EmailWindow.h"
#include "output/MailHandOff.h"
#include "output/OutputHost.h"
#include "output/PrintWindow.h"
#include "processing/ImageProcessor.h"
#include "shell/ToolWindowHost.h"
#include "toolwindows/BeforeAfterWindow.h"
#include "viewer/editing/ToolWindowLaunch.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/loading/ViewerLoadServices.h"
#include "views/ImageView.h"

namespace {

class TViewerOutputHost : public TOutputHost {
public:
    // Keeps only a reference: the frame must outlive the host.
    explicit TViewerOutputHost(TFImageViewer& viewer) : v_(viewer) {}

    TProgramSettings& Settings() override { return *v_.Settings; }
    QString CurrentFile() const override { return v_.Shown().CurrentFile; }
    QString CurrentFolder() const override { return v_.CurrentFolder(); }
    // Gives the caller its own copy, of the selection if it has an area, else of the whole
    // picture. With an empty view it returns false and leaves both arguments untouched.
    bool CopyViewerImage(TIEBitmap& bitmap, TIOParamsVals& params) override
    {
        TVaruzIrView* view = v_.VaruzIr;
        if (view->IsEmpty())
            return false;
        TIEBitmap* shown = view->GetIEBitmap();
        int32_t x1, y1, x2, y2;
        TIEMask* mask = nullptr;
        // Right and bottom are exclusive: a selection from (10, 20) to (110, 70) gives a 100 x 50
        // bitmap. One without width or height counts as none.
        if (v_.Undo().GetSelection(x1, y1, x2, y2, mask) && x2 > x1 && y2 > y1) {
            bitmap.Allocate(x2 - x1, y2 - y1, shown->PixelFormat());
            shown->CopyRectTo(&bitmap, x1, y1, 0, 0, x2 - x1, y2 - y1);
        } else {
            bitmap.Assign(shown);
        }
        params.Assign(view->GetIO()->Params());
        // Set after the copy, so that the view's resolution stands in the parameters.
        params.SetDpiX(view->DpiX());
        params.SetDpiY(view->DpiY());
        return true;
    }
    // Lends the shown picture instead of copying it; a selection only sets the loan's area. An Id
    // of 0 means no loan, and the area is then left alone.
    TPictureLoan LendViewerImage(std::function<void()> stop) override
    {
        TPictureLoan loan = v_.ToolHost().LendShownPicture(std::move(stop));
        int32_t x1, y1, x2, y2;
        TIEMask* mask = nullptr;
        if (loan.Id != 0 && v_.Undo().GetSelection(x1, y1, x2, y2, mask) && x2 > x1 && y2 > y1)
            loan.Area = QRect(x1, y1, x2 - x1, y2 - y1);
        return loan;
    }
    void ReturnViewerImage(int32_t loan) override { v_.ToolHost().ReturnShownPicture(loan); }
    void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex) override
    {
        v_.LoadServices().LoadImageToView(path, view, pageIndex);
    }
    void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t width, int32_t height) override
    {
        v_.LoadServices().LoadImageToViewSized(path, view, width, height);
    }
    void LoadCustomCursors() override { TViewerCursors::LoadCustomCursors(); }

private:
    TFImageViewer& v_;
};

void FullCompare(const TFullCompareRequest& r)
{
    TBeforeAfterSetup setup;
    setup.Before = r.Before;
    setup.After = r.After;
    setup.LeftCaption = r.BeforeCaption;
    setup.RightCaption = r.AfterCaption;
    setup.OldFileSize = r.OldSize;
    setup.NewFileSize = r.NewSize;
    setup.SourceLeftView = r.LeftView;
    setup.SourceRightView = r.RightView;
    ShowBeforeAfterPreview(setup, r.Owner);
}

}  // namespace

std::unique_ptr<TOutputHost> MakeViewerOutputHost(TFImageViewer& viewer)
{
    return std::make_unique<TViewerOutputHost>(viewer);
}

void AddSaveOptionsDialog(TIEPlatformServices& services)
{
    // The parent window the core passes on is a widget of ours.
    services.SaveOptionsDialog = [](TVaruzIrIO& component, uint16_t pages, void* parentWindow) {
        // The cast is right only if the pointer was a QWidget* when it became void*.
        return RunSaveOptionsDialog(component, pages, static_cast<QWidget*>(parentWindow), FullCompare);
    };
}

void InstallOutputServices()
{
    // A table without this entry is passed over.
    if (TToolWindowEntry* print = FindToolWindow(TToolWindowId::Print))
        print->Open = [](const TToolWindowRequest& r) {
            // The host and the captured request are borrowed, so neither may be used after this
            // opener returns.
            TViewerOutputHost host(*r.Frame);
            ShowPrintWindow(host, r.Owner, r.Bitmap, r.Path, r.Pages,
                            [&r](QDialog* window) { return r.Frame->Tools().RunModalOwned(window); });
        };
    if (TToolWindowEntry* email = FindToolWindow(TToolWindowId::Email))
        email->Open = [](const TToolWindowRequest& r) {
            TViewerOutputHost host(*r.Frame);
            TEmailWindow window(host, r.Owner);
            // Empties the window's view before the modal run starts.
            window.VaruzIrView1->ClearImage();
            r.Frame->Tools().RunModalOwned(&window);
        };
    TEmailAttachmentFolder::RemoveStale(TEmailAttachmentFolder::DefaultBase());
}
