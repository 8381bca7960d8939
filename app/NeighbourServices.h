// What the start-up and the main window set or call of the codecs and of the drawing layer,
// in the least form those subsystems allow today. The drawing layer reads its three values
// when it is built.
#pragma once

#include <cstdint>

// IsWicAvailable and IEGlobalWICDecode: the system codec layer of the imaging core.
#include "imaging/IESystemCodec.h"

// JpegTurboInitialize and JpegTurboFinalize: the optional JPEG decoding plug-in of the codecs.
#include "codecs/JpegPlugin.h"

// Drawing layer: the factor for the sizes of new drawing objects (1 at start); the grip and
// pen scale of the vector layer and its grip outline colour are the layer's own.
extern int32_t DrawBoardScale;
#include "drawing/ShapePrimitives.h"  // IEVectGripScale, IEVectGripPenColor
