/*
 * Finds the next zoom percentage in a fixed table and applies it about the view's centre. The fit
 * zoom is worked out anew on each step and stands in for its nearest table entry, so stepping in
 * either direction stops at it. Both searches compare strictly with the current zoom, which
 * therefore need not be a table value.
 */
#include "toolwindows/CropZoomSteps.h"

#include <algorithm>

#include "imaging/TIEBitmap.h"
#include "views/ImageView.h"

double FitZoom(TVaruzIrView* view)
{
    TIEBitmap* b = view ? view->GetIEBitmap() : nullptr;
    if (!b || b->Width() == 0 || b->Height() == 0)
        return 100;
    const int cw = view->GetClientWidthExt(), ch = view->GetClientHeightExt();
    if (b->Width() <= cw && b->Height() <= ch)
        return 100;
    return std::min(std::min(double(cw) / b->Width(), double(ch) / b->Height()) * 100.0, 5000.0);
}

namespace {
// The table index whose step the fit zoom replaces; -1 when none does.
int FitIndex(double fit)
{
    if (!(fit > 2 && fit < 5000))
        return -1;
    for (int c = 0; c + 1 < int(CropZoomSteps.size()); ++c) {
        if (fit >= CropZoomSteps[c] && fit <= CropZoomSteps[c + 1]) {
            // The nearer step goes; the upper one on a tie.
            if (!(CropZoomSteps[c + 1] - fit > fit - CropZoomSteps[c]))
                ++c;
            return c;
        }
    }
    return -1;
}

double StepAt(int i, int fitIndex, double fit)
{
    return i == fitIndex ? fit : CropZoomSteps[size_t(i)];
}
}  // namespace

double NextZoomUp(double current, double fit)
{
    const int c = FitIndex(fit);
    for (int i = 0; i < int(CropZoomSteps.size()); ++i)
        if (StepAt(i, c, fit) > current)
            return StepAt(i, c, fit);
    // Past the last step the zoom is returned unchanged, and ZoomIn then leaves the view alone.
    return current;
}

double NextZoomDown(double current, double fit)
{
    const int c = FitIndex(fit);
    for (int i = int(CropZoomSteps.size()) - 1; i >= 0; --i)
        if (StepAt(i, c, fit) < current)
            return StepAt(i, c, fit);
    return current;
}

void ZoomIn(TVaruzIrView* view)
{
    const double z = NextZoomUp(view->ZoomPercent(), FitZoom(view));
    if (z != view->ZoomPercent())
        view->ZoomAt(view->GetClientWidthExt() / 2, view->GetClientHeightExt() / 2, z, true);
}

void ZoomOut(TVaruzIrView* view)
{
    const double z = NextZoomDown(view->ZoomPercent(), FitZoom(view));
    if (z != view->ZoomPercent())
        view->ZoomAt(view->GetClientWidthExt() / 2, view->GetClientHeightExt() / 2, z, true);
}
