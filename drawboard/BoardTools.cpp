/*
 * Turns a draw board tool into what the board needs to run it: a creation mode for the layer, a
 * property page, a hint, an icon and a template for new objects. The first four are plain lookups.
 * The template is filled in two steps: first the parts that the drawing tools share (opacity,
 * shadow, highlighter flag), then the colours, widths and styles of the one tool. It lives in the
 * layer's store, so it has to be loaded again whenever the tool or its settings change.
 */
#include "drawboard/BoardTools.h"

#include <QFont>

#include <cmath>

#include "drawing/VectorLayer.h"
#include "imaging/NumberHelpers.h"
#include "shell/DrawBoardSettings.h"
#include "shell/ProgramIcons.h"
#include "shell/TextHelpers.h"

// Several tools share a mode, so the mode alone doesn't tell which tool is active: Rectangle1,
// Rectangle2 and Marker all give kModeBox. What sets them apart is the template that
// LoadToolTemplate fills.
uint16_t BoardToolMode(TBoardTool tool)
{
    switch (tool) {
    case TBoardTool::Select: return kModeSelect;
    case TBoardTool::Text: return kModeMemo;
    case TBoardTool::Polyline:
    case TBoardTool::LMarker: return kModePolyline;
    case TBoardTool::Line: return kModeLine;
    case TBoardTool::Rectangle1:
    case TBoardTool::Rectangle2:
    case TBoardTool::Marker: return kModeBox;
    case TBoardTool::Ellipse1:
    case TBoardTool::Ellipse2: return kModeEllipse;
    case TBoardTool::Watermark:
    case TBoardTool::Callout: return kModePicture;
    }
    return kModeSelect;
}

// The numbers are indexes into the board's page stack and into the caption list in
// TTextBoard::ShowPage, so the three must change together. They don't follow the button order: the
// line highlighter has page 10, after the watermark.
int32_t BoardToolPage(TBoardTool tool)
{
    switch (tool) {
    case TBoardTool::Select: return 0;
    case TBoardTool::Text: return 1;
    case TBoardTool::Polyline: return 2;
    case TBoardTool::Line: return 3;
    case TBoardTool::Rectangle1: return 4;
    case TBoardTool::Rectangle2: return 5;
    case TBoardTool::Ellipse1: return 6;
    case TBoardTool::Ellipse2: return 7;
    case TBoardTool::Marker: return 8;
    case TBoardTool::Watermark: return 9;
    case TBoardTool::LMarker: return 10;
    case TBoardTool::Callout: return 11;
    }
    return 0;
}

QString BoardToolHint(TBoardTool tool)
{
    switch (tool) {
    case TBoardTool::Select: return QStringLiteral("Select Object");
    case TBoardTool::Text: return QStringLiteral("Text");
    case TBoardTool::Polyline: return QStringLiteral("Pencil");
    case TBoardTool::Line: return QStringLiteral("Line");
    case TBoardTool::Rectangle1: return QStringLiteral("Rectangle (Border only)");
    case TBoardTool::Rectangle2: return QStringLiteral("Rectangle");
    case TBoardTool::Ellipse1: return QStringLiteral("Ellipse (Border only)");
    case TBoardTool::Ellipse2: return QStringLiteral("Ellipse");
    case TBoardTool::Marker: return QStringLiteral("Rectangle Highlighter");
    case TBoardTool::Watermark: return QStringLiteral("Watermark Image");
    case TBoardTool::LMarker: return QStringLiteral("Line Highlighter");
    case TBoardTool::Callout: return QStringLiteral("Callout");
    }
    return {};
}

int32_t BoardToolIcon(TBoardTool tool)
{
    switch (tool) {
    case TBoardTool::Select: return ciSelect;
    case TBoardTool::Text: return ciText;
    case TBoardTool::Polyline: return ciPencil;
    case TBoardTool::Line: return ciLine;
    case TBoardTool::Rectangle1: return ciRectangleBorder;
    case TBoardTool::Rectangle2: return ciRectangle;
    case TBoardTool::Ellipse1: return ciEllipseBorder;
    case TBoardTool::Ellipse2: return ciEllipse;
    case TBoardTool::Marker: return ciRectangleHighlighter;
    case TBoardTool::Watermark: return ciWatermark;
    case TBoardTool::LMarker: return ciLineHighlighter;
    case TBoardTool::Callout: return ciCallout;
    }
    return ciSelect;
}

// Values outside 0 to 100 are clamped first. 100 gives 255, and 50 gives 127.5, which rounds to
// 128.
int32_t OpacityToAlpha(int32_t percent)
{
    return int32_t(std::lround(std::clamp(percent, 0, 100) / 100.0 * 255));
}

namespace {

// The settings that the drawing tools have in common, gathered so that LoadToolTemplate can apply
// them in one place. The defaults, full opacity without a shadow, are what Select gets.
struct TToolLook {
    // An opacity in percent, whatever the name suggests: 100 is fully opaque.
    int32_t Trans = 100;
    bool Shadow = false;
    QString ShadowText;
};

TToolLook LookOf(TBoardTool tool, const TTextBoardSettings& s)
{
    switch (tool) {
    case TBoardTool::Text: return {s.TextTrans, s.TextShadow, s.TextShadowValue};
    case TBoardTool::Polyline: return {s.FreeHandTrans, s.FreeHandShadow, s.FreehandShadowValue};
    case TBoardTool::Line: return {s.SLineTrans, s.SLineShadow, s.SlineShadowValue};
    case TBoardTool::Rectangle1: return {s.RectTrans, s.RectShadow, s.RectShadowValue};
    case TBoardTool::Rectangle2: return {s.Rect2Trans, s.Rect2Shadow, s.Rect2ShadowValue};
    case TBoardTool::Ellipse1: return {s.EllipseTrans, s.EllipseShadow, s.EllipseShadowValue};
    case TBoardTool::Ellipse2: return {s.Ellipse2Trans, s.Ellipse2Shadow, s.Ellipse2ShadowValue};
    case TBoardTool::Marker: return {s.MarkerTrans, s.MarkerShadow, s.MarkerShadowValue};
    case TBoardTool::LMarker: return {s.FreeHand2Trans, s.FreeHand2Shadow, s.Freehand2ShadowValue};
    case TBoardTool::Watermark: return {s.WatermarkTrans, s.WatermarkShadow, s.WatermarkShadowValue};
    case TBoardTool::Callout: return {s.CalloutTrans, s.CalloutShadow, s.CalloutShadowValue};
    case TBoardTool::Select: break;
    }
    return {};
}

}  // namespace

// A field that a tool's case doesn't set keeps the value an earlier tool left in the template. A
// new case must therefore set whatever its objects depend on.
void LoadToolTemplate(TVaruzIrVect& layer, TBoardTool tool, const TTextBoardSettings& s, int32_t scale)
{
    if (tool == TBoardTool::Select)
        return;
    TIEVObject& t = layer.Store().Template;
    const TToolLook look = LookOf(tool, s);
    // Tells the highlighters and the callout from the other tools with the same creation mode,
    // such as Marker from the rectangles and Callout from Watermark.
    t.AltMode = tool == TBoardTool::Marker || tool == TBoardTool::LMarker || tool == TBoardTool::Callout ? 1 : 0;
    t.Alpha = OpacityToAlpha(look.Trans);
    // The sizes are loaded even when the shadow is off, so the template holds them with Enabled at
    // 0.
    const TShadowParams p = TextToShadowParams(look.ShadowText);
    t.SoftShadow.Enabled = look.Shadow ? 1 : 0;
    // Lengths grow with the interface scale and the intensity doesn't: at scale 2 a radius of 4
    // becomes 8, while the darkness keeps its value.
    t.SoftShadow.Radius = double(p.Shadow1 * scale);
    t.SoftShadow.OffsetX = p.Shadow2 * scale;
    t.SoftShadow.OffsetY = p.Shadow3 * scale;
    t.SoftShadow.Intensity = p.Shadow4;
    t.DashStyle = 0;
    // "Clear" is 5 for pens and borders but 1 for brushes, so the two sets must not be mixed.
    const uint8_t solid = 0, clear = 5, brushSolid = 0, brushClear = 1;
    switch (tool) {
    case TBoardTool::Text: {
        t.BorderColor = int32_t(s.TextBorderColor);
        t.BrushColor = int32_t(s.TextBackgroundColor);
        t.BrushStyle = s.TextChkBackground ? brushSolid : brushClear;
        t.PenWidth = s.TextWeight * scale;
        // A weight of 0 hides the border through its style, not just through a zero width.
        // Rectangle2 and Ellipse2 treat their pens the same way.
        t.BorderStyle = s.TextWeight != 0 ? solid : clear;
        t.StyleName = s.TextRoundCorner ? "Round" : "";
        LoadTextToolFont(layer, s);
        t.MemoFlag = 0;
        t.MemoValue1 = s.TextSpace;
        // The starting box for a new text, 200 by 80 before DPI scaling.
        t.X1 = t.Y1 = 0;
        t.X2 = GetDPIScaled(200);
        t.Y2 = GetDPIScaled(80);
        break;
    }
    case TBoardTool::Polyline:
        t.PenColor = int32_t(s.FreeHandColor);
        t.PenWidth = s.FreeHandWeight * scale;
        t.PenStyle = solid;
        // The line highlighter shares this creation mode and may have left LineEndMode at 2 for
        // its blur, so the pencil has to reset it.
        t.LineStartMode = t.LineEndMode = 0;
        break;
    case TBoardTool::Line:
        t.PenColor = int32_t(s.SLineColor);
        t.PenWidth = s.SLineWeight * scale;
        t.BrushStyle = brushSolid;
        t.BrushColor = int32_t(s.SLineColor);
        t.LineStartMode = 0;
        // 2 puts the arrow on the end of the line; the start has none.
        t.LineEndMode = s.SLineArrow ? 2 : 0;
        break;
    case TBoardTool::Rectangle1:
        t.PenColor = int32_t(s.RectColor);
        t.PenWidth = s.RectWeight * scale;
        t.PenStyle = solid;
        t.BrushStyle = brushClear;
        t.StyleName = s.RectRoundCorner ? "Round" : "";
        break;
    case TBoardTool::Rectangle2:
        t.PenColor = int32_t(s.Rect2FColor);
        t.PenWidth = s.Rect2Weight * scale;
        t.PenStyle = s.Rect2Weight == 0 ? clear : solid;
        t.BrushColor = int32_t(s.Rect2BColor);
        t.BrushStyle = brushSolid;
        t.StyleName = s.Rect2RoundCorner ? "Round" : "";
        break;
    case TBoardTool::Ellipse1:
        t.PenColor = int32_t(s.EllipseColor);
        t.PenWidth = s.EllipseWeight * scale;
        t.PenStyle = solid;
        t.BrushStyle = brushClear;
        break;
    case TBoardTool::Ellipse2:
        t.PenColor = int32_t(s.Ellipse2FColor);
        t.PenWidth = s.Ellipse2Weight * scale;
        t.PenStyle = s.Ellipse2Weight == 0 ? clear : solid;
        t.BrushColor = int32_t(s.Ellipse2BColor);
        t.BrushStyle = brushSolid;
        break;
    case TBoardTool::Marker:
        t.BrushColor = int32_t(s.MarkerColor);
        t.BrushStyle = brushSolid;
        // The highlighter's pen has a fixed width and colour; the settings supply only the fill.
        t.PenWidth = 3 * scale;
        t.PenColor = 0x0000FF;
        t.PenStyle = solid;
        // For the highlighters this field carries the blur flag, 2 for on, although the line tool
        // uses the same field for its arrow.
        t.LineEndMode = s.MarkerBlur ? 2 : 0;
        break;
    case TBoardTool::LMarker:
        t.PenColor = int32_t(s.FreeHand2Color);
        t.PenWidth = s.FreeHand2Weight * scale;
        t.PenStyle = solid;
        t.LineEndMode = s.Freehand2Blur ? 2 : 0;
        break;
    case TBoardTool::Callout:
        // The picture and its name come from the callout strip.
        t.PenColor = int32_t(s.CalloutFColor);
        t.BrushColor = int32_t(s.CalloutBColor);
        t.PenWidth = s.CalloutWeight * scale;
        t.BrushStyle = brushClear;
        break;
    // The board writes the watermark's name and brush style itself after this call, in
    // TTextBoard::BntWatermarkClick.
    case TBoardTool::Watermark:
    case TBoardTool::Select: break;
    }
}

void LoadTextToolFont(TVaruzIrVect& layer, const TTextBoardSettings& s)
{
    QFont font(s.TextFontName);
    // QFont accepts only point sizes above 0.
    font.setPointSize(std::max(1, s.TextSize));
    font.setBold(s.TextBold);
    font.setItalic(s.TextItalic);
    font.setUnderline(s.TextUnderline);
    // hobjTemplate addresses the template, so the font goes to new texts and not to the ones
    // already drawn.
    layer.SetObjectFont(hobjTemplate, font, s.TextColor);
    // The setting counts 0 left, 1 centre, 2 right, else justified; the object 0 left,
    // 1 right, 2 centre, 3 justified.
    const int32_t a = s.TextAlign;
    layer.Store().Template.TextAlign = a == 0 ? 0 : a == 1 ? 2 : a == 2 ? 1 : 3;
}
