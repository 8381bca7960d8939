// The scan board's automatic straightening of pages: how far a page is turned (found on a reduced
// copy of its content, refined over a few rounds), the colour of its paper (so that the corners a
// rotation opens are filled with the paper rather than white), and the rotation itself.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>

class TIEBitmap;

// Degrees to turn the page by (counter-clockwise positive) to level it; 0 on any failure.
double DetectPageSkew(TIEBitmap* page);
// The page's paper as a colour value (red in the low byte): the trimmed mean of the near-white
// pixels along its border, or white when there are too few or they are not near white.
uint32_t DetectPaperColor(TIEBitmap* page);
// Rotates the page in place by angle degrees onto its paper colour.
void RotateOnPaper(TIEBitmap* page, double angle, const TIEProgressEvent& progress = {});
