// What each tool of the draw board makes: its creation mode, and the template for new objects
// loaded from the tool's remembered settings (colours, widths, opacity, shadow, arrow, corners,
// highlighter flags). Widths and shadow sizes are stored in objects multiplied by the interface
// scale (1, or 2 on very dense screens).
#pragma once

#include <cstdint>

#include "drawboard/TextBoard.h"

class TTextBoardSettings;
class TVaruzIrVect;

uint16_t BoardToolMode(TBoardTool tool);
// The property page of a tool (0 for select).
int32_t BoardToolPage(TBoardTool tool);
// The tool's hint.
QString BoardToolHint(TBoardTool tool);
// The tool button's picture in the program's icon collection.
int32_t BoardToolIcon(TBoardTool tool);
// Loads the layer's template for the tool from the settings; select leaves it alone.
void LoadToolTemplate(TVaruzIrVect& layer, TBoardTool tool, const TTextBoardSettings& settings, int32_t scale);
// The text tool's font, size, style, colour and alignment into the template.
void LoadTextToolFont(TVaruzIrVect& layer, const TTextBoardSettings& settings);
// Opacity control value (0..100) as an object's alpha.
int32_t OpacityToAlpha(int32_t percent);
