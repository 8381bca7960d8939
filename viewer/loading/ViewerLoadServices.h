// Loads of single files into other windows' views (print, duplicate names, memory-card
// download), read as the viewer frame reads them: camera RAW and PSD files included, with the
// frame's settings. Owned by the frame; the frame's own view is never touched.
#pragma once

#include "io/PlatformServices.h"

#include <QString>

#include <cstdint>
#include <utility>

class TCameraRawLoader;
class TProgramSettings;
class TVaruzIrView;

class TViewerLoadServices {
public:
    // raw: the frame's RAW loader, whose plug-in and converter the loads share; services: the
    // frame's, given to a target view that has none (a metafile needs the platform's reader).
    TViewerLoadServices(TCameraRawLoader& raw, const TProgramSettings& settings, TIEPlatformServicesPtr services)
        : raw_(raw), settings_(settings), services_(std::move(services))
    {
    }

    // pageIndex is 1-based, 0 for the file's default page.
    void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex);
    // A small picture fitted into width x height, read reduced where the format allows.
    void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t width, int32_t height);

private:
    void GeneralLoadToView(const QString& path, TVaruzIrView* view);
    void LoadRawThumbnail(const QString& path, TVaruzIrView* view);
    void LoadCrwThumbnail(const QString& path, TVaruzIrView* view);
    void HandServices(TVaruzIrView* view) const;

    TCameraRawLoader& raw_;
    const TProgramSettings& settings_;
    const TIEPlatformServicesPtr services_;
};
