// The draw board's property pages: one page of controls per tool (colours, width, opacity,
// drop shadow, arrow, round corners, background, blur, line space). The controls edit the one
// selected object when it belongs to the page shown, and the tool settings (and through them
// the template of new objects) always; the shown page follows the tool or the selection.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "drawboard/TextBoard.h"
#include "imaging/IEColorTypes.h"
#include "shell/TextHelpers.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QWidget;
class TTobrelTrackBar;
class TTextBoardSettings;
class TVaruzIrVect;

// Which control of a page.
enum class TPageControl : int32_t { PenColour, BrushColour, TextBorderColour, Weight, Opacity, Shadow, Round, Arrow,
                                    Background, Blur, Space };

class TBoardPages : public QObject {
    Q_OBJECT

public:
    TBoardPages(QStackedWidget& pages, TVaruzIrVect& layer, QObject* parent);
    ~TBoardPages() override;

    TTextBoardSettings* Settings = nullptr;
    int32_t Scale = 1;  // the interface scale of widths and shadows
    bool UpdatingControls = false;
    // The active tool (its template is rebuilt after a change) and the change notice.
    std::function<TBoardTool()> CurrentTool;
    std::function<void()> OnModified;
    // The colour dialog; tests replace it. Answers false when cancelled.
    std::function<bool(TColor& colour)> PickColour;
    // The drop shadow window on a record; answers false when cancelled. Tests replace it.
    std::function<bool(TShadowParams& params)> EditShadow;
    // A callout's look changed on its page (weight: the weight did), and a callout picture was
    // shown in the controls.
    std::function<void(bool weight)> OnCalloutLook;
    std::function<void(int32_t picture)> OnCalloutShown;

    // Every control from the settings.
    void LoadToolSettings();
    int32_t PageOfObject(int32_t hobj) const;
    // The page of the single selected object, 0 otherwise.
    int32_t SelectedPage() const;
    int32_t SingleSelection() const;
    // The page the mode and the template or the selection call for.
    int32_t PageForState() const;
    // Fills the page's controls from the single selected object when it belongs to that page.
    void ObjectToControls(int32_t page);

    // The controls as the user changes them (a colour through PickColour).
    void ClickColour(int32_t page, TPageControl which);
    // The page's "..." button: its shadow record edited in the drop shadow window.
    void ShadowSettingsClick(int32_t page);
    void SetValue(int32_t page, TPageControl which, int32_t value);
    int32_t Value(int32_t page, TPageControl which) const;
    TColor Colour(int32_t page, TPageControl which) const;
    QWidget* Control(int32_t page, TPageControl which) const;

private:
    struct TPage;
    void Build(QStackedWidget& pages);
    void Changed(int32_t page, TPageControl which);
    void ShowColour(QPushButton* b, TColor c);
    // The object a change of the selection's page goes to: a callout text's picture (none when
    // that is missing), else the object itself.
    int32_t Redirected(int32_t hobj) const;

    TVaruzIrVect& fLayer;
    // The controls of pages 1 to 11 (the widgets belong to the pages).
    std::array<std::unique_ptr<TPage>, 12> fPages;
};
