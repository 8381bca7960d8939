// What the print and e-mail windows need of the viewer they are opened from. The viewer's side
// hands one in; the windows never reach the viewer otherwise.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "shell/PictureLoan.h"

class TIEBitmap;
class TIOParamsVals;
class TProgramSettings;
class TVaruzIrView;

class TOutputHost {
public:
    virtual ~TOutputHost() = default;

    virtual TProgramSettings& Settings() = 0;
    // The shown file and its folder; empty when none.
    virtual QString CurrentFile() const = 0;
    virtual QString CurrentFolder() const = 0;
    // The shown picture (its selected area when there is one, with its unsaved edits) and its
    // parameters with its resolution; false, with nothing changed, when the viewer shows none.
    virtual bool CopyViewerImage(TIEBitmap& bitmap, TIOParamsVals& params) = 0;
    // The same picture lent to a worker instead (see TPictureLoan): its area the selected one;
    // stop is called when the viewer would like it back early. Nothing lent (Id 0) when the
    // viewer shows none or cannot lend it; CopyViewerImage still serves then.
    virtual TPictureLoan LendViewerImage(std::function<void()> stop) = 0;
    virtual void ReturnViewerImage(int32_t loan) = 0;
    // Page pageIndex (from 1) of a file into another window's view, as the viewer reads it.
    virtual void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex) = 0;
    // The first page of a file into a view, reduced to fit width x height when larger.
    virtual void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t width, int32_t height) = 0;
    virtual void LoadCustomCursors() = 0;
};
