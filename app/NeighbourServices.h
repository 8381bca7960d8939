// What the start-up and the main window set or call of the codecs and of the drawing layer,
// in the least form those subsystems allow today. The drawing layer reads its three values
// when it is built.
#pragma once

#include <cstdint>

// IsWicAvailable and IEGlobalWICDecode: the system codec layer of the imaging core.
#include "imaging/IESystemCodec.h"

// JpegTurboInitialize and JpegTurboFinalize: the optional JPEG decoding plug-in of the codecs.
#include "codecs/JpegPlugin.h"

// Drawing layer: the factor for the sizes of new drawing objects (1 at start), the grip and
// pen scale of the vector layer (1.0) and its grip outline colour (TColor, RGB 30, 30, 30).
extern int32_t DrawBoardScale;
extern double IEVectGripScale;
extern uint32_t IEVectGripPenColor;
