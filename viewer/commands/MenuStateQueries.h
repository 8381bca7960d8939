// Whether the picture's menu is up, and the conditions its items are enabled by. Implemented by
// ViewerMenuStates.h.
#pragma once

// What the menus' rules look at.
struct TViewerMenuConditions {
    bool Empty = true;    // the view's picture is smaller than 2 x 2
    bool File = false;    // the shown file exists on disk
    bool Jpeg = false;    // ... and is a JPEG
    bool Archive = false; // archive mode
    bool Member = false;  // an archive member is shown from its stream
    bool Locked = false;  // restricted mode
    bool Full = false;    // full screen
};

class TMenuStateQueries {
public:
    virtual TViewerMenuConditions MenuConditions() const = 0;
    virtual bool PopupShowing() const = 0;
    virtual void SetPopupShowing(bool showing) = 0;

protected:
    ~TMenuStateQueries() = default;
};
