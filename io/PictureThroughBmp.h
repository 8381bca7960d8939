// Pictures that only a graphic class of the PSD reader's registry reads, loaded into the I/O
// component as a BMP image.
#pragma once

#include <filesystem>

class TVaruzIrIO;

// Loads the picture file through its graphic class and hands the bitmap to io as a BMP stream
// (content-detected like any stream load). False when any step fails or io reports an abort;
// io keeps its image then unless its own load began.
bool LoadPictureThroughBmp(TVaruzIrIO& io, const std::filesystem::path& fileName);
