/*
 * Keeps one shared list of tool windows, each with an id, a caption and a function that opens it,
 * empty until the program installs one. Callers look a row up by id and must test its function
 * before calling it.
 */
#include "viewer/editing/ToolWindowLaunch.h"


const QString kToolWindowNotAvailable = QStringLiteral("\"%1\" is not available in this version of the program.");

std::vector<TToolWindowEntry>& ToolWindowTable()
{
    // The windows live in a folder beside the viewer: the program gives each row its function
    // when it starts (InstallToolWindowOpeners).
    static std::vector<TToolWindowEntry> table = {
        {TToolWindowId::Resize, QStringLiteral("Resize"), {}},
        {TToolWindowId::CropBoard, QStringLiteral("Crop Board"), {}},
        {TToolWindowId::EnhanceColors, QStringLiteral("Adjust Colors"), {}},
        {TToolWindowId::SharpenBlur, QStringLiteral("Sharpen / Blur"), {}},
        {TToolWindowId::Histogram, QStringLiteral("Histogram"), {}},
        {TToolWindowId::DrawBoard, QStringLiteral("Draw"), {}},
        {TToolWindowId::Print, QStringLiteral("Print"), {}},
        {TToolWindowId::Email, QStringLiteral("Email"), {}},
        {TToolWindowId::DownloadMemoryCard, QStringLiteral("Import Photos and Videos"), {}},
        {TToolWindowId::ScanBoard, QStringLiteral("Acquire Images from Scanner"), {}},
        {TToolWindowId::Wallpaper, QStringLiteral("Set as Wallpaper"), {}},
    };
    return table;
}

// Returns a pointer into the shared table, valid as long as no row is added or removed, or null
// for an id without a row.
TToolWindowEntry* FindToolWindow(TToolWindowId id)
{
    for (TToolWindowEntry& e : ToolWindowTable())
        if (e.Id == id)
            return &e;
    return nullptr;
}
