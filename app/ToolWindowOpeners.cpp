/*
 * Connects tool ids to the functions that show their windows, by writing the Open callback of
 * entries in the launch table. The lambdas turn a request into what a window takes: the frame's
 * tool host, for some also the page. The draw board and the import window take the request itself.
 */
#include "app/ToolWindowOpeners.h"

#include "app/DrawBoardLaunch.h"
#include "app/ImportWindowLaunch.h"
#include "scanboard/PdfPageSetupDialog.h"
#include "scanboard/ScanBoard.h"
#include "shell/MainWindowHost.h"
#include "shell/ToolWindowHost.h"
#include "toolwindows/ColorEnhanceWindow.h"
#include "toolwindows/CropBoard.h"
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/HistogramWindow.h"
#include "toolwindows/ResizeDialog.h"
#include "toolwindows/WallpaperWindow.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ToolWindowLaunch.h"
#include "viewer/editing/ToolWindowLauncher.h"

void InstallToolWindowOpeners()
{
    // Later calls return here, so an Open callback changed after the first call is not
    // overwritten.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const struct {
        TToolWindowId Id;
        TToolWindowOpener Open;
    } openers[] = {
        {TToolWindowId::Resize, [](const TToolWindowRequest& r) { ShowResizeDialog(r.Frame->ToolHost()); }},
        {TToolWindowId::CropBoard, [](const TToolWindowRequest& r) { ShowCropBoard(r.Frame->ToolHost()); }},
        {TToolWindowId::EnhanceColors, [](const TToolWindowRequest& r) { ShowColorEnhanceWindow(r.Frame->ToolHost(), r.Page); }},
        {TToolWindowId::SharpenBlur, [](const TToolWindowRequest& r) { ShowEffectsDialog(r.Frame->ToolHost(), r.Page); }},
        {TToolWindowId::Histogram, [](const TToolWindowRequest& r) { ShowHistogram(r.Frame->ToolHost()); }},
        {TToolWindowId::DrawBoard, OpenDrawBoard},
        {TToolWindowId::Wallpaper, [](const TToolWindowRequest& r) { ShowWallpaperWindow(r.Frame->ToolHost()); }},
        {TToolWindowId::DownloadMemoryCard, OpenImportWindow},
        {TToolWindowId::ScanBoard,
         [](const TToolWindowRequest& r) {
             // Without a main window host, the frame's own widget stands in for its window, the
             // user folder is empty and the platform services are null.
             TToolWindowHost& host = r.Frame->ToolHost();
             TFImageViewer* frame = r.Frame;
             ShowScanBoard(host.Settings(), host.Host() ? host.Host()->Window() : host.FrameWidget(),
                           [frame](TScanDrawRequest& q) { OpenDrawBoardOnScanPage(q, frame); },
                           host.Host() ? host.Host()->UserFolder() : QString(),
                           host.Host() ? host.Host()->PlatformServices() : nullptr);
             // The draw tools' settings changed on the board's pages reach the file as the board closes.
             frame->Tools().SaveTextBoardSettings();
         }},
    };
    // FindToolWindow gives a pointer to the entry, so the table is changed in place. An id without
    // an entry is skipped.
    for (const auto& o : openers)
        if (TToolWindowEntry* e = FindToolWindow(o.Id))
            e->Open = o.Open;
}
