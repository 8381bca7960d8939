// The settings dialog as the viewer frame opens it: made on first use, kept between uses (it
// remembers its page) and built anew when the skin changed. Owned by the frame.
#pragma once

#include "viewer/options/OptionsWindow.h"

#include <QPointer>

#include <cstdint>

class QWidget;
class TRunningViewer;
class TViewerQuestions;
class TFOptions;
struct TMusicEditResult;

class TViewerOptions : public TOptionsWindow {
public:
    // viewer is also handed on to the dialog, which re-applies the settings to it.
    TViewerOptions(TRunningViewer& viewer, TViewerQuestions& questions) : viewer_(viewer), questions_(questions)
    {
    }

    // Opens it at page (-1: the page it showed last); the dialog applies OK itself.
    void ShowOptions(int32_t page) override;
    // The same over another window; answers the dialog's Tag (1 after an accepted OK).
    int32_t ShowOptionsOver(int32_t page, QWidget* owner);
    // The slide-show settings' "..." button: the songs are managed on the dialog's music page.
    TMusicEditResult EditSongsInOptions(QWidget* owner);
    // The dialog once it was opened; freed with the frame.
    TFOptions* OptionsDialog() const;

private:
    TRunningViewer& viewer_;
    TViewerQuestions& questions_;
    QPointer<TFOptions> form_;
};
