/*
 * Shows the ready-made callout pictures in a scrolling strip and puts the chosen one either into
 * the layer's template or into the selected callout. The free functions find and join the two
 * halves of a pair: both carry AltMode, and a link id in UserTag ties them together.
 * LoadCalloutList fills the file list once, and from then on a strip index is also an index into
 * that list. The chosen file's index and name become the picture's StyleName, from which
 * CalloutTextRect works out where the text goes. The remaining methods make, place, move and grow
 * one half to suit the other.
 */
#include "drawboard/BoardCallouts.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "drawboard/BoardPictures.h"
#include "drawboard/DrawBoardLog.h"
#include "drawing/ObjectBoxes.h"
#include "drawing/VectorLayer.h"
#include "imaging/NumberHelpers.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/DrawBoardSettings.h"
#include "shell/TextHelpers.h"
#include "views/ThumbnailGrid.h"

namespace {

constexpr int32_t kThumbSide = 45;
constexpr int32_t kHorizBorder = 7;
constexpr int32_t kStripWidth = 420;
constexpr TColor kTeal = 0x808000;

// The list index a callout picture's name starts with; 0 when it has none.
int32_t IndexOfKey(const std::string& name)
{
    // CalloutKey puts three digits in front of the file name, so "007Bubble" gives 7. A name under
    // four characters, or one whose first three are no number, gives 0, which is also the index of
    // the first item.
    if (name.size() < 4)
        return 0;
    bool ok = false;
    const int32_t n = QString::fromLocal8Bit(name.substr(0, 3).c_str()).toInt(&ok);
    return ok ? n : 0;
}

}  // namespace

int32_t NextCalloutLinkId()
{
    // Counting starts at 1, which leaves 0 free to mean that an object has no link; the lookups
    // below reject 0 and negative ids.
    static int32_t counter = 0;
    return ++counter;
}

namespace {

int32_t FindLinked(const TVaruzIrVect& layer, int32_t link, TIEVObjectKind kind)
{
    // The cast lets a lookup take a const layer although ObjectOf is called on a non-const one;
    // nothing is changed through it here.
    auto& l = const_cast<TVaruzIrVect&>(layer);
    // The walk goes up from z-index 0, so when two objects share kind and link the lower one is
    // returned. That is why a pasted copy needs a link id of its own.
    for (int32_t z = 0; z < l.ObjectCount(); ++z) {
        const int32_t h = l.ObjectAtZ(z);
        const TIEVObject* o = l.ObjectOf(h);
        if (o && o->Kind == kind && o->AltMode && o->UserTag == link)
            return h;
    }
    return -1;
}

}  // namespace

int32_t FindCalloutPicture(const TVaruzIrVect& layer, int32_t link)
{
    return link > 0 ? FindLinked(layer, link, vokPicture) : -1;
}

int32_t FindCalloutText(const TVaruzIrVect& layer, int32_t link)
{
    return link > 0 ? FindLinked(layer, link, vokMemo) : -1;
}

bool IsCalloutPicture(const TVaruzIrVect& layer, int32_t hobj)
{
    const TIEVObject* o = hobj >= 0 ? const_cast<TVaruzIrVect&>(layer).ObjectOf(hobj) : nullptr;
    // No link is required here: a callout picture whose text box was not made yet still counts. A
    // text box, in contrast, needs a link above 0, because a memo without one belongs to no
    // picture.
    return o && o->Kind == vokPicture && o->AltMode;
}

bool IsCalloutText(const TVaruzIrVect& layer, int32_t hobj)
{
    const TIEVObject* o = hobj >= 0 ? const_cast<TVaruzIrVect&>(layer).ObjectOf(hobj) : nullptr;
    return o && o->Kind == vokMemo && o->AltMode && o->UserTag > 0;
}

int32_t CalloutPartner(const TVaruzIrVect& layer, int32_t hobj)
{
    // A picture that was not linked yet has tag 0, which FindCalloutText turns into -1, so it
    // needs no test of its own.
    if (IsCalloutPicture(layer, hobj))
        return FindCalloutText(layer, layer.GetObjectUserTag(hobj));
    if (IsCalloutText(layer, hobj))
        return FindCalloutPicture(layer, layer.GetObjectUserTag(hobj));
    return -1;
}

void SelectCalloutPartners(TVaruzIrVect& layer)
{
    // The loop runs over a copy because AddToSelection changes the layer's own selection
    // meanwhile.
    for (int32_t h : std::vector<int32_t>(layer.Store().Selection())) {
        const int32_t partner = CalloutPartner(layer, h);
        if (partner >= 0 && !layer.IsObjectSelected(partner))
            layer.AddToSelection(partner);
    }
}

void RelinkSelectedCallouts(TVaruzIrVect& layer)
{
    const std::vector<int32_t> selection = layer.Store().Selection();
    for (int32_t h : selection) {
        const int32_t link = layer.GetObjectUserTag(h);
        // Texts are not visited for their own sake; they get their new id through their picture. A
        // selected text whose picture is not selected therefore keeps its old link.
        if (!IsCalloutPicture(layer, h) || link <= 0)
            continue;
        const int32_t fresh = NextCalloutLinkId();
        for (int32_t t : selection)
            if (IsCalloutText(layer, t) && layer.GetObjectUserTag(t) == link) {
                // Example: a pair with link 4 is pasted, so four objects carry 4. The selected
                // copies both get a fresh id, say 9, and the originals keep 4.
                layer.ObjectOf(t)->UserTag = fresh;
                break;
            }
        // The picture is relinked even when no selected text matched; otherwise it would go on
        // finding the text of the picture it was copied from.
        layer.ObjectOf(h)->UserTag = fresh;
    }
}

// ---- The strip ----

TBoardCallouts::TBoardCallouts(TVaruzIrVect& layer, QWidget& page, QObject* parent) : QObject(parent), fLayer(layer)
{
    fList = new TVaruzIrMView(&page);
    fList->setObjectName(QStringLiteral("CalloutList"));
    fList->SetBackground(kTeal);
    fList->ThumbnailsBackground = kTeal;
    fList->SetScrollBars(ssHorizontal);
    fList->StoreType = ietThumb;
    fList->SetThumbWidth(GetDPIScaled(kThumbSide));
    fList->SetThumbHeight(GetDPIScaled(kThumbSide));
    fList->SetHorizBorder(GetDPIScaled(kHorizBorder));
    fList->SetVertBorder(GetDPIScaled(2));
    fList->SetBottomGap(GetDPIScaled(4));
    fList->SetUpperGap(GetDPIScaled(7));
    fList->SetSelectionWidth(GetDPIScaled(2));
    fList->SetSelectionColor(0x0000FF);
    fList->SetSelectionStyle(iessACD);
    fList->SetStyle(iemsFlat);
    fList->SetThumbnailsBorderColor(0);
    fList->SetRemoveCorrupted(true);
    fList->SetThreadPoolSize(1);
    fList->SetEnableAlphaChannel(true);
    // One row: every item beside the last.
    fList->SetGridWidth(1);
    // The height adds up the thumbnail, the upper gap of 7, the bottom gap of 4 and the vertical
    // border of 2 on both sides, 60 before scaling, plus room for the scroll bar. Change these
    // numbers together with the setters above.
    fList->setFixedSize(GetDPIScaled(kStripWidth),
                        GetDPIScaled(kThumbSide + 7 + 4 + 2 * 2) + fList->horizontalScrollBar()->sizeHint().height());
    fList->OnImageSelect = [this](TVaruzIrMView*, int32_t index) {
        GuardHandler(lcDrawBoard(), "CalloutListImageSelect", [&] { ItemChosen(index); });
    };
    fList->viewport()->installEventFilter(this);
    // Kept so that eventFilter can compare addresses without calling into the list.
    fListViewport = fList->viewport();
}

void TBoardCallouts::LoadCalloutList()
{
    if (fLoaded)
        return;
    // Set before the folder is read, so an empty folder or a failed read is not tried again at the
    // next call.
    fLoaded = true;
    GuardHandler(lcDrawBoard(), "LoadCalloutList", [&] {
        const QFileInfoList entries = QDir(Folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& f : entries) {
            const QString ext = f.suffix().toUpper();
            if (ext == QLatin1String("PNG") || ext == QLatin1String("WMF"))
                fFiles << f.absoluteFilePath();
        }
        // This order decides the indexes that go into StyleName and Settings->CalloutIndex, so
        // another sort rule would make stored indexes point to other pictures.
        std::sort(fFiles.begin(), fFiles.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        fList->LockPaint();
        // As many columns as files keeps the strip in one row; an empty folder still gets one
        // column. Items are appended in the order of fFiles, since the other methods use a strip
        // index to look up a file.
        fList->SetGridWidth(std::max<int32_t>(1, int32_t(fFiles.size())));
        for (const QString& f : fFiles)
            fList->SetImageLoadName(fList->AppendImage(), f);
        fList->UnlockPaint();
        if (fFiles.isEmpty())
            return;
        // A remembered index that lies outside the present list, for instance after files were
        // removed, falls back to the first item.
        const int32_t index = Settings && Settings->CalloutIndex >= 0 && Settings->CalloutIndex < fFiles.size()
                                  ? Settings->CalloutIndex
                                  : 0;
        ShowItem(index);
        // A strip wider than its items gives the room to the page's other controls.
        const int32_t cell = fList->ThumbWidth() + fList->HorizBorder();
        // Example with unscaled sizes: a cell is 45 + 7 = 52 wide, so 5 files need 260 and the
        // strip shrinks from 420 to 265. With 9 files, 468 are needed and the strip stays at 420
        // and scrolls.
        const int32_t needed = int32_t(fFiles.size()) * cell;
        if (needed < fList->width())
            fList->setFixedWidth(needed + GetDPIScaled(5));
    });
}

QString TBoardCallouts::CalloutKey(int32_t n) const
{
    // Item 7 with the file Bubble.png gives "007Bubble". An index outside the list gives the
    // digits alone.
    const QString body = n >= 0 && n < fFiles.size() ? ExtractFileBody(fFiles[n]) : QString();
    return IntToStrZeroPad(n, 3) + body;
}

int32_t TBoardCallouts::SelectedIndex() const
{
    const int32_t i = fList->SelectedImage();
    return i >= 0 && i < fFiles.size() ? i : -1;
}

void TBoardCallouts::ShowItem(int32_t index)
{
    if (index < 0 || index >= fList->GetImageCount())
        return;
    // SetSelectedImage may report the selection through OnImageSelect; with the flag up,
    // ItemChosen returns at once and no object is changed.
    fSelecting = true;
    fList->SetSelectedImage(index);
    fSelecting = false;
    const int32_t cell = fList->ThumbWidth() + fList->HorizBorder();
    // Half of the room left beside one cell goes to its left. With a cell of 52 and a client width
    // of 420, item 5 starts at 260 and the view at 260 - 184 = 76. The first items would give a
    // negative position and are held at 0.
    fList->SetViewX(std::max(0, index * cell - (fList->ClientWidth() - cell) / 2));
}

bool TBoardCallouts::eventFilter(QObject* watched, QEvent* e)
{
    // The strip is compared by its viewport's address: it may be half destroyed when the
    // viewport's last events pass here.
    if ((e->type() == QEvent::Wheel || e->type() == QEvent::MouseMove) && watched == fListViewport) {
        if (e->type() == QEvent::Wheel) {
            // Two items a notch; never a zoom.
            const int32_t cell = fList->ThumbWidth() + fList->HorizBorder();
            const int32_t delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
            // Just the sign of the wheel's delta counts, not its size. Turning towards the user
            // moves to later items, and the position does not go below 0.
            fList->SetViewX(std::max(0, fList->ViewX() + (delta < 0 ? 2 : -2) * cell));
            // Consuming the event keeps the list's own wheel handling from running as well.
            return true;
        }
        // While a text is being edited the focus stays where it is, so moving the mouse across the
        // strip does not take it from the editor.
        if (e->type() == QEvent::MouseMove && !fLayer.IsEditingText())
            fList->setFocus();
    }
    return QObject::eventFilter(watched, e);
}

// ---- The tool and the chosen picture ----

bool TBoardCallouts::LoadPicture(int32_t hobj, int32_t index, TColor border, int32_t weight, TColor back)
{
    if (index < 0 || index >= fFiles.size() || !QFileInfo(fFiles[index]).isFile())
        return false;
    bool loaded = false;
    GuardHandler(lcDrawBoard(), "callout picture", [&] {
        TIEBitmap picture;
        TVaruzIrIO io(&picture, fLayer.IOServices);
        // The path is built from UTF-16, so file names outside the local 8-bit code page work too.
        io.LoadFromFile(std::filesystem::path(fFiles[index].toStdU16String()));
        if (io.Aborting || picture.IsEmpty())
            return;
        // The colours go on a picture freshly read from its file, not on the one the object
        // already has, so repeated colour changes do not build up. The flag below is set last: an
        // aborted or empty load leaves the object's picture alone and reports false.
        ColorizeCallout(picture, border, weight, back);
        fLayer.SetObjectPicture(hobj, &picture);
        loaded = true;
    });
    return loaded;
}

bool TBoardCallouts::PrepareTool()
{
    // The folder is read on first use of the tool; later calls return at once.
    LoadCalloutList();
    if (fFiles.isEmpty())
        return false;
    int32_t b = SelectedIndex();
    if (b < 0) {
        ShowItem(0);
        fList->SetViewX(0);
        b = 0;
    }
    // New callouts are made from this template, so it carries what marks and describes one:
    // AltMode for the lookups above and the key in StyleName for the text area.
    TIEVObject& t = fLayer.Store().Template;
    t.StyleName = CalloutKey(b).toLocal8Bit().toStdString();
    t.AltMode = 1;
    t.DashStyle = 0;
    if (Settings)
        LoadPicture(hobjTemplate, b, Settings->CalloutFColor, Settings->CalloutWeight, Settings->CalloutBColor);
    t.X1 = t.Y1 = 0;
    t.X2 = GetDPIScaled(200);
    t.Y2 = GetDPIScaled(150);
    t.BrushStyle = 1;
    return true;
}

void TBoardCallouts::ItemChosen(int32_t index)
{
    // Choices made by ShowItem or while the board fills its controls are dropped here, as are
    // indexes without a file.
    if (fSelecting || (UpdatingControls && UpdatingControls()) || index < 0 || index >= fFiles.size() || !Settings)
        return;
    fLayer.EndTextEditing();
    const int32_t page = SelectedPage ? SelectedPage() : 0;
    // On page 11 the choice changes the selected callout, on page 0 the template for the next one;
    // other pages ignore it.
    if (page == 11) {
        int32_t picture = fLayer.SelectedObject(0);
        if (IsCalloutText(fLayer, picture))
            picture = FindCalloutPicture(fLayer, fLayer.GetObjectUserTag(picture));
        if (picture < 0)
            return;
        // Choosing the item the callout already shows ends here, without loading the picture again
        // or reporting a change.
        if (IndexOfKey(fLayer.GetObjectStyleName(picture)) == index || !QFileInfo(fFiles[index]).isFile())
            return;
        // The name has to change before PlaceText, which derives the text area from it. The other
        // way round, the text would land in the old picture's area.
        fLayer.ObjectOf(picture)->StyleName = CalloutKey(index).toLocal8Bit().toStdString();
        LoadPicture(picture, index, Settings->CalloutFColor, Settings->CalloutWeight, Settings->CalloutBColor);
        PlaceText(picture);
        Refresh(picture);
    } else if (page == 0 && QFileInfo(fFiles[index]).isFile()) {
        fLayer.Store().Template.StyleName = CalloutKey(index).toLocal8Bit().toStdString();
        LoadPicture(hobjTemplate, index, Settings->CalloutFColor, Settings->CalloutWeight, Settings->CalloutBColor);
    }
}

// Works on the strip's selected item, which supplies the file to colour anew. The text box is not
// placed again, since neither the picture's rectangle nor its name changes here.
void TBoardCallouts::LookChanged(bool weight)
{
    const int32_t index = SelectedIndex();
    if (index < 0 || !Settings || !QFileInfo(fFiles[index]).isFile())
        return;
    const int32_t page = SelectedPage ? SelectedPage() : 0;
    if (page == 11) {
        int32_t picture = fLayer.SelectedObject(0);
        if (IsCalloutText(fLayer, picture))
            picture = FindCalloutPicture(fLayer, fLayer.GetObjectUserTag(picture));
        if (picture < 0)
            return;
        if (weight)
            fLayer.ObjectOf(picture)->PenWidth = Settings->CalloutWeight * Scale;
        LoadPicture(picture, index, Settings->CalloutFColor, Settings->CalloutWeight, Settings->CalloutBColor);
        Refresh(picture);
    } else if (page == 0) {
        LoadPicture(hobjTemplate, index, Settings->CalloutFColor, Settings->CalloutWeight, Settings->CalloutBColor);
    }
}

void TBoardCallouts::Refresh(int32_t hobj)
{
    if (TIEVObject* o = fLayer.ObjectOf(hobj))
        fLayer.InvalidateObjectMask(o->Identity);
    fLayer.Update();
    if (OnModified)
        OnModified();
}

// ---- The pair ----

void TBoardCallouts::PlaceText(int32_t picture)
{
    const int32_t text = FindCalloutText(fLayer, fLayer.GetObjectUserTag(picture));
    if (text < 0)
        return;
    // CalloutTextRect receives the picture's rectangle and turns these four variables into the
    // text area in place; when it returns false the text stays where it is.
    int32_t x = fLayer.GetObjectLeft(picture), y = fLayer.GetObjectTop(picture);
    int32_t w = fLayer.GetObjectWidth(picture), h = fLayer.GetObjectHeight(picture);
    if (!CalloutTextRect(x, y, w, h, QString::fromLocal8Bit(fLayer.GetObjectStyleName(picture).c_str())))
        return;
    // Corners are inclusive, hence the - 1: an area at 10 with width 100 ends at 109.
    fLayer.SetObjectRect(text, x, y, x + w - 1, y + h - 1);
    if (TIEVObject* o = fLayer.ObjectOf(text))
        fLayer.InvalidateObjectMask(o->Identity);
}

int32_t TBoardCallouts::CreateCalloutText(int32_t picture)
{
    int32_t x = fLayer.GetObjectLeft(picture), y = fLayer.GetObjectTop(picture);
    int32_t w = fLayer.GetObjectWidth(picture), h = fLayer.GetObjectHeight(picture);
    if (!CalloutTextRect(x, y, w, h, QString::fromLocal8Bit(fLayer.GetObjectStyleName(picture).c_str())))
        return -1;
    // Linking waits until the text area is known, so a picture without one keeps its tag. A
    // picture whose earlier text is gone gets a new id here instead of its old one.
    const int32_t link = NextCalloutLinkId();
    fLayer.ObjectOf(picture)->UserTag = link;
    TIEVObject& t = fLayer.Store().Template;
    // The template is borrowed to build the memo and put back after AddObjectFromTemplate, so the
    // tool in use keeps its settings. Everything that fills it, LoadTextFont included, must run
    // between these two points.
    const TIEVObject saved = t;
    t.Kind = vokMemo;
    if (Settings) {
        t.BorderColor = int32_t(Settings->TextBorderColor);
        t.BrushColor = int32_t(Settings->TextBackgroundColor);
        const TShadowParams p = TextToShadowParams(Settings->TextShadowValue);
        t.SoftShadow.Radius = double(p.Shadow1 * Scale);
        t.SoftShadow.OffsetX = p.Shadow2 * Scale;
        t.SoftShadow.OffsetY = p.Shadow3 * Scale;
        t.SoftShadow.Intensity = p.Shadow4;
    }
    t.SoftShadow.Enabled = 0;
    t.BrushStyle = 1;
    t.PenWidth = 0;
    t.BorderStyle = 5;
    t.Alpha = 255;
    t.AltMode = 1;
    t.StyleName.clear();
    t.DashStyle = 0;
    if (LoadTextFont)
        LoadTextFont();
    t.MemoFlag = 0;
    t.MemoValue1 = 2;
    t.Text = std::u16string();
    t.MemoCharAttr.clear();
    t.MemoFormats.clear();
    IESetObjectRect(t, x, y, x + w - 1, y + h - 1);
    const int32_t text = fLayer.AddObjectFromTemplate();
    fLayer.Store().Template = saved;
    // The link is written to the new object and not to the template, so objects made later do not
    // inherit it.
    if (TIEVObject* o = fLayer.ObjectOf(text))
        o->UserTag = link;
    return text;
}

bool TBoardCallouts::EditText(int32_t hobj)
{
    int32_t text = -1;
    if (IsCalloutPicture(fLayer, hobj)) {
        text = FindCalloutText(fLayer, fLayer.GetObjectUserTag(hobj));
        // A callout gets its text box the first time its text is edited, not when it is drawn.
        if (text < 0)
            text = CreateCalloutText(hobj);
    } else if (fLayer.GetObjectKind(hobj) == vokMemo || fLayer.GetObjectKind(hobj) == vokText) {
        text = hobj;
    }
    if (text < 0)
        return false;
    fLayer.StartTextEditing(text);
    return true;
}

void TBoardCallouts::ObjectMoved(int32_t hobj, int32_t grip, int32_t dx, int32_t dy)
{
    if (grip != 3 || !IsCalloutPicture(fLayer, hobj))
        return;
    const int32_t text = FindCalloutText(fLayer, fLayer.GetObjectUserTag(hobj));
    // A selected text is left to the layer's own move of the selection; moving it here too would
    // shift it twice.
    if (text < 0 || fLayer.IsObjectSelected(text))
        return;
    // The layer repaints only what its selection covers: the text's places are added.
    const QRect before = fLayer.ObjectClientReach(text);
    fLayer.MoveObjectBy(text, dx, dy);
    if (TIEVObject* o = fLayer.ObjectOf(text))
        fLayer.InvalidateObjectMask(o->Identity);
    // The area before and the area after the move are joined, so the text is drawn at its new
    // place and wiped from the old one.
    fLayer.InvalidateRectangle(before.united(fLayer.ObjectClientReach(text)));
}

void TBoardCallouts::TextHeightChanged(int32_t text)
{
    if (!IsCalloutText(fLayer, text))
        return;
    const int32_t picture = FindCalloutPicture(fLayer, fLayer.GetObjectUserTag(text));
    if (picture < 0)
        return;
    // The top and bottom percentages of the picture's text area.
    int32_t x = 0, top = 0, w = 100, h = 100;
    // Feeding a 100 by 100 square at the origin through CalloutTextRect makes its results readable
    // as percentages: a top of 10 and a height of 70 mean that the text area spans 10 to 80
    // percent of the picture.
    if (!CalloutTextRect(x, top, w, h, QString::fromLocal8Bit(fLayer.GetObjectStyleName(picture).c_str())))
        return;
    const int32_t topPercent = top, bottomPercent = top + h;
    const int32_t px = fLayer.GetObjectLeft(picture), pw = fLayer.GetObjectWidth(picture);
    int32_t py = fLayer.GetObjectTop(picture), ph = fLayer.GetObjectHeight(picture);
    const int32_t ty = fLayer.GetObjectTop(text), th = fLayer.GetObjectHeight(text);
    // Rounding up at the top and down at the bottom makes the area come out slightly small rather
    // than large, so text that fits the result fits the picture.
    auto areaTop = [&] { return py + int32_t(std::ceil(ph * topPercent / 100.0)); };
    auto areaBottom = [&] { return py + int32_t(std::floor(ph * bottomPercent / 100.0)); };
    // Growing the picture moves its text area's top down again, so the two steps take turns.
    for (int32_t round = 0; round < 10; ++round) {
        // Example with 10 and 80 percent, a picture at 100 with height 100 and a text at 110 with
        // height 100: the rounds give a height of 138, then top 96 and height 143, then top 95 and
        // height 144. Now the area runs from 110 to 210 and nothing changes any more. The top is
        // not raised past 0, and the picture does not shrink when the text does.
        while (areaTop() > ty && py > 0)
            --py;
        // A text area without height never reaches the text.
        while (bottomPercent > 0 && areaBottom() < ty + th)
            ++ph;
    }
    // Left edge and width are kept; the text box itself is not touched, because the picture adapts
    // to it.
    fLayer.SetObjectRect(picture, px, py, px + pw - 1, py + ph - 1);
    Refresh(picture);
}
