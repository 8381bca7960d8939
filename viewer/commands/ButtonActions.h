// The toolbar buttons' actions and states as the other owned objects use them. Implemented by
// ViewerButtons.h.
#pragma once

class TIEBitmap;

class TButtonActions {
public:
    virtual void BntCloseClick() = 0;
    virtual void BntNextClick() = 0;
    virtual void BntPreviousClick() = 0;
    virtual void EnableImageButtons(bool enabled) = 0;
    virtual bool NavigationAllowed(bool next) const = 0;
    virtual void OpenFileDialog() = 0;
    virtual void OpenInExplorer() = 0;
    virtual void UpdateNavigationButtons() = 0;
    virtual void VaruzIrGetBestFitBmp(TIEBitmap*& bitmap) = 0;

protected:
    ~TButtonActions() = default;
};
