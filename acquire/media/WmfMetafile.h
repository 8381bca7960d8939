// Windows metafiles (WMF, with or without the placeable header) read through libwmf, which
// turns the records into SVG, and drawn by Qt's SVG renderer at any size over any background.
// Enhanced metafiles (EMF) have no reader here.
#pragma once

#include "io/IEMediaHooks.h"

#include <filesystem>
#include <memory>

// nullptr when the file is not a WMF that libwmf can play.
std::unique_ptr<TIEMetafile> IEOpenWmfMetafile(const std::filesystem::path& fileName);
