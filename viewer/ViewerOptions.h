// The settings dialog as the viewer frame opens it: made on first use, kept between uses (it
// remembers its page) and built anew when the skin changed. Owned by the frame.
#pragma once

#include <QPointer>

#include <cstdint>

class QWidget;
class TFImageViewer;
class TViewerSurface;
class TViewerQuestions;
class TFOptions;
struct TMusicEditResult;

class TViewerOptions {
public:
    // frame is only handed on to the dialog, which applies its changes to the running viewer.
    TViewerOptions(TViewerSurface& surface, TViewerQuestions& questions, TFImageViewer& frame)
        : surface_(surface), questions_(questions), frame_(frame)
    {
    }

    // Opens it at page (-1: the page it showed last); the dialog applies OK itself.
    void ShowOptions(int32_t page);
    // The same over another window; answers the dialog's Tag (1 after an accepted OK).
    int32_t ShowOptionsOver(int32_t page, QWidget* owner);
    // The slide-show settings' "..." button: the songs are managed on the dialog's music page.
    TMusicEditResult EditSongsInOptions(QWidget* owner);
    // The dialog once it was opened; freed with the frame.
    TFOptions* OptionsDialog() const;

private:
    TViewerSurface& surface_;
    TViewerQuestions& questions_;
    TFImageViewer& frame_;
    QPointer<TFOptions> form_;
};
