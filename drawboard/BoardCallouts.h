// The draw board's callouts: the strip of ready-made callout pictures from the program's
// "Callout" folder, the callout tool's template, and the pairs of a callout picture and its
// text box, which the board keeps together. A pair shares a link id from a counter that lives
// as long as the program, so pairs stay apart across openings of the board and kept drawings.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "imaging/IEColorTypes.h"

class QWidget;
class TTextBoardSettings;
class TVaruzIrMView;
class TVaruzIrVect;

// A new link id for a callout pair; never the same twice while the program runs.
int32_t NextCalloutLinkId();
// The first picture (text box) with the board flag and this link id in z-order, -1 when none.
int32_t FindCalloutPicture(const TVaruzIrVect& layer, int32_t link);
int32_t FindCalloutText(const TVaruzIrVect& layer, int32_t link);
bool IsCalloutPicture(const TVaruzIrVect& layer, int32_t hobj);
bool IsCalloutText(const TVaruzIrVect& layer, int32_t hobj);
// The other object of hobj's callout pair; -1 when hobj is no callout or its partner is gone.
int32_t CalloutPartner(const TVaruzIrVect& layer, int32_t hobj);
// Selects the text of every selected callout picture and the picture of every selected text.
void SelectCalloutPartners(TVaruzIrVect& layer);
// Gives every selected callout picture and the selected text of the same link a new common
// link id (what a paste needs, so that the copy stays apart from the original).
void RelinkSelectedCallouts(TVaruzIrVect& layer);

class TBoardCallouts : public QObject {
    Q_OBJECT

public:
    // The strip goes on page, the callout tool's page.
    TBoardCallouts(TVaruzIrVect& layer, QWidget& page, QObject* parent);

    // The folder of the callout pictures (the program folder's "Callout").
    QString Folder;
    TTextBoardSettings* Settings = nullptr;
    int32_t Scale = 1;
    std::function<void()> OnModified;
    // Set while the board fills its controls: a selection in the strip is then not the user's.
    std::function<bool()> UpdatingControls;
    // The text tool's font, size, style, colour and alignment into the layer's template.
    std::function<void()> LoadTextFont;
    // The page's selection and where its changes go.
    std::function<int32_t()> SelectedPage;

    TVaruzIrMView* List() const { return fList; }
    const QStringList& Files() const { return fFiles; }
    bool Loaded() const { return fLoaded; }
    // Reads the folder once: every .png file (sorted as text, case-insensitively), one strip
    // item each, the remembered item selected and centred.
    void LoadCalloutList();
    // Index n left-padded to three digits and the file's name without folder and extension.
    QString CalloutKey(int32_t n) const;
    // The selected strip item inside the file list, -1 otherwise.
    int32_t SelectedIndex() const;
    // Selects item index without acting on it, scrolled to the middle of the strip.
    void ShowItem(int32_t index);

    // The callout tool: false, leaving the layer alone, when there are no callout pictures.
    bool PrepareTool();
    // The user chose strip item index.
    void ItemChosen(int32_t index);
    // After the page's border colour, background colour or weight changed.
    void LookChanged(bool weight);
    // The text box of a callout picture, made in the picture's text area; -1 when the
    // picture's name gives no text area.
    int32_t CreateCalloutText(int32_t picture);
    // Opens the editor on the text of the callout picture (made when missing) or on the
    // callout text itself; false when hobj is neither or has no text area.
    bool EditText(int32_t hobj);
    // The layer moved hobj as a whole by (dx, dy): its text goes along unless selected itself.
    void ObjectMoved(int32_t hobj, int32_t grip, int32_t dx, int32_t dy);
    // The editor grew a callout text: the picture grows until its text area holds the text.
    void TextHeightChanged(int32_t text);

protected:
    // The strip's wheel scrolls it by two items a notch; the mouse over it focuses it.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Loads strip item index into the object's picture in these colours; false when the file
    // is missing or does not load.
    bool LoadPicture(int32_t hobj, int32_t index, TColor border, int32_t weight, TColor back);
    // Places the pair's text at the picture's text area.
    void PlaceText(int32_t picture);
    void Refresh(int32_t hobj);

    TVaruzIrVect& fLayer;
    TVaruzIrMView* fList = nullptr;
    const QObject* fListViewport = nullptr;
    QStringList fFiles;
    bool fLoaded = false;
    bool fSelecting = false;  // the board selects an item itself (the strip's Tag)
};
