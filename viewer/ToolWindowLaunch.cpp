/*
 * Ties each tool window id to its title and to the function that opens the window. FindToolWindow
 * searches the one shared table, and a caller then runs the function of the row it gets. Rows
 * ending in {} carry a title but no function, so a caller has to test for one before the call.
 */
#include "viewer/ToolWindowLaunch.h"

#include "toolwindows/ColorEnhanceWindow.h"
#include "toolwindows/CropBoard.h"
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/HistogramWindow.h"
#include "toolwindows/ResizeDialog.h"
#include "toolwindows/WallpaperWindow.h"

// The quotes around %1 are part of the text, so the name filled in needs none.
const QString kToolWindowNotAvailable = QStringLiteral("\"%1\" is not available in this version of the program.");

// The table is built on the first call and handed out by reference, so a change to a row is seen
// by later callers. The functions dereference r.Frame unchecked: a request must carry a frame.
std::vector<TToolWindowEntry>& ToolWindowTable()
{
    // A window joins the program by giving its row a function here.
    static std::vector<TToolWindowEntry> table = {
        {TToolWindowId::Resize, QStringLiteral("Resize"), [](const TToolWindowRequest& r) { ShowResizeDialog(*r.Frame); }},
        {TToolWindowId::CropBoard, QStringLiteral("Crop Board"), [](const TToolWindowRequest& r) { ShowCropBoard(*r.Frame); }},
        {TToolWindowId::EnhanceColors, QStringLiteral("Adjust Colors"),
         [](const TToolWindowRequest& r) { ShowColorEnhanceWindow(*r.Frame, r.Page); }},
        {TToolWindowId::SharpenBlur, QStringLiteral("Sharpen / Blur"),
         [](const TToolWindowRequest& r) { ShowEffectsDialog(*r.Frame, r.Page); }},
        {TToolWindowId::Histogram, QStringLiteral("Histogram"), [](const TToolWindowRequest& r) { ShowHistogram(*r.Frame); }},
        {TToolWindowId::DrawBoard, QStringLiteral("Draw"), {}},
        {TToolWindowId::Print, QStringLiteral("Print"), {}},
        {TToolWindowId::Email, QStringLiteral("Email"), {}},
        {TToolWindowId::DownloadMemoryCard, QStringLiteral("Import Photos and Videos"), {}},
        {TToolWindowId::ScanBoard, QStringLiteral("Acquire Images from Scanner"), {}},
        {TToolWindowId::Wallpaper, QStringLiteral("Set as Wallpaper"),
         [](const TToolWindowRequest& r) { ShowWallpaperWindow(*r.Frame); }},
    };
    return table;
}

// Returns a pointer into the table, valid until rows are added or removed, or null when no row has
// the id.
TToolWindowEntry* FindToolWindow(TToolWindowId id)
{
    for (TToolWindowEntry& e : ToolWindowTable())
        if (e.Id == id)
            return &e;
    return nullptr;
}
