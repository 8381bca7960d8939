/*
 * Builds the option row on each drawing tool's page and keeps three things in step: the controls,
 * the tool settings and the selected object. FieldsOf says which settings a page shows, Build
 * makes widgets for those, and their signals meet in Changed. Changed writes the setting first,
 * then the selected object, then the template of the current tool. The other way, LoadToolSettings
 * and ObjectToControls fill the controls from the settings or from an object, with
 * UpdatingControls raised so that the widgets' own signals are not taken for user input. Page
 * numbers run from 1 to 11, and 0 means no page.
 */
#include "drawboard/BoardPages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>

#include "drawboard/BoardCallouts.h"
#include "drawboard/BoardPictures.h"
#include "drawboard/BoardTools.h"
#include "drawboard/ShadowSettingsWindow.h"
#include "drawing/VectorLayer.h"
#include "shell/DrawBoardSettings.h"
#include "shell/JumpTrackBar.h"
#include "shell/TextHelpers.h"

namespace {

using S = TTextBoardSettings;

// Where each page's controls keep their values in the tool settings; null: the page has no
// such control.
struct TPageFields {
    // Pen and PenLabel have to stay the first two members: FieldsOf fills them by position, as in
    // {&S::SLineColor, "Line Color"}.
    TColor S::* Pen = nullptr;
    const char* PenLabel = "Border Color";
    TColor S::* Brush = nullptr;
    const char* BrushLabel = "Background Color";
    TColor S::* TextBorder = nullptr;
    int32_t S::* Weight = nullptr;
    // A page whose weight may be 0 sets this to 0; with the default of 1 the spin box can't reach
    // 0.
    int32_t WeightMin = 1;
    int32_t S::* Trans = nullptr;
    bool S::* Shadow = nullptr;
    QString S::* ShadowValue = nullptr;
    bool S::* Round = nullptr;
    bool S::* Arrow = nullptr;
    bool S::* Background = nullptr;
    bool S::* Blur = nullptr;
    int32_t S::* Space = nullptr;
};

// The page numbers here must agree with PageOfObject, PageForState and BoardToolPage, since
// Changed compares them to decide what an edit touches. A page without a case gets no controls at
// all.
TPageFields FieldsOf(int32_t page)
{
    TPageFields f;
    switch (page) {
    case 1:
        f.TextBorder = &S::TextBorderColor;
        f.Brush = &S::TextBackgroundColor;
        f.Background = &S::TextChkBackground;
        f.Weight = &S::TextWeight;
        f.WeightMin = 0;
        f.Round = &S::TextRoundCorner;
        f.Space = &S::TextSpace;
        f.Trans = &S::TextTrans;
        f.Shadow = &S::TextShadow;
        break;
    // The braces assign a whole new TPageFields, which puts the members not named back to their
    // defaults. That assignment must therefore come before the single fields, or it would wipe
    // them.
    case 2: f = {&S::FreeHandColor, "Line Color"}; f.Weight = &S::FreeHandWeight; f.Trans = &S::FreeHandTrans; f.Shadow = &S::FreeHandShadow; break;
    case 3: f = {&S::SLineColor, "Line Color"}; f.Weight = &S::SLineWeight; f.Arrow = &S::SLineArrow; f.Trans = &S::SLineTrans; f.Shadow = &S::SLineShadow; break;
    case 4: f.Pen = &S::RectColor; f.Weight = &S::RectWeight; f.Round = &S::RectRoundCorner; f.Trans = &S::RectTrans; f.Shadow = &S::RectShadow; break;
    case 5:
        f.Pen = &S::Rect2FColor;
        f.Brush = &S::Rect2BColor;
        f.Weight = &S::Rect2Weight;
        f.WeightMin = 0;
        f.Round = &S::Rect2RoundCorner;
        f.Trans = &S::Rect2Trans;
        f.Shadow = &S::Rect2Shadow;
        break;
    case 6: f.Pen = &S::EllipseColor; f.Weight = &S::EllipseWeight; f.Trans = &S::EllipseTrans; f.Shadow = &S::EllipseShadow; break;
    case 7:
        f.Pen = &S::Ellipse2FColor;
        f.Brush = &S::Ellipse2BColor;
        f.Weight = &S::Ellipse2Weight;
        f.WeightMin = 0;
        f.Trans = &S::Ellipse2Trans;
        f.Shadow = &S::Ellipse2Shadow;
        break;
    case 8: f.Brush = &S::MarkerColor; f.BrushLabel = "Highlight Color"; f.Trans = &S::MarkerTrans; f.Shadow = &S::MarkerShadow; f.Blur = &S::MarkerBlur; break;
    case 9: f.Background = &S::WatermarkBackground; f.Trans = &S::WatermarkTrans; f.Shadow = &S::WatermarkShadow; break;
    case 10:
        f = {&S::FreeHand2Color, "Line Color"};
        f.Weight = &S::FreeHand2Weight;
        f.Trans = &S::FreeHand2Trans;
        f.Shadow = &S::FreeHand2Shadow;
        f.Blur = &S::Freehand2Blur;
        break;
    case 11:
        f.Pen = &S::CalloutFColor;
        f.Brush = &S::CalloutBColor;
        f.Weight = &S::CalloutWeight;
        f.WeightMin = 0;
        f.Trans = &S::CalloutTrans;
        f.Shadow = &S::CalloutShadow;
        break;
    default: break;
    }
    // The shadow's on/off flag and its parameters are separate settings: Shadow above is a bool,
    // ShadowValue the text that ShadowSettingsClick turns into numbers and back.
    switch (page) {
    case 1: f.ShadowValue = &S::TextShadowValue; break;
    case 2: f.ShadowValue = &S::FreehandShadowValue; break;
    case 3: f.ShadowValue = &S::SlineShadowValue; break;
    case 4: f.ShadowValue = &S::RectShadowValue; break;
    case 5: f.ShadowValue = &S::Rect2ShadowValue; break;
    case 6: f.ShadowValue = &S::EllipseShadowValue; break;
    case 7: f.ShadowValue = &S::Ellipse2ShadowValue; break;
    case 8: f.ShadowValue = &S::MarkerShadowValue; break;
    case 9: f.ShadowValue = &S::WatermarkShadowValue; break;
    case 10: f.ShadowValue = &S::Freehand2ShadowValue; break;
    case 11: f.ShadowValue = &S::CalloutShadowValue; break;
    default: break;
    }
    return f;
}

// A TColor keeps red in its lowest byte, then green, then blue. 0x00FF8000 gives red 0, green 128,
// blue 255; bits above the third byte are dropped.
QColor QtColour(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace

// A page's fields and the widgets made for them. A pointer stays null when the page lacks that
// control, and the code tests it before use. The widgets belong to their Qt parent, not to this
// struct.
struct TBoardPages::TPage {
    TPageFields Fields;
    QPushButton* Pen = nullptr;
    QPushButton* Brush = nullptr;
    QPushButton* TextBorder = nullptr;
    QSpinBox* Weight = nullptr;
    TTobrelTrackBar* Opacity = nullptr;
    QCheckBox* Shadow = nullptr;
    QCheckBox* Round = nullptr;
    QCheckBox* Arrow = nullptr;
    QCheckBox* Background = nullptr;
    QCheckBox* Blur = nullptr;
    QSpinBox* Space = nullptr;
};

// The two dialogs are set as function members before Build, and code that uses them checks that
// they are set. Both keep a reference to pages as their parent window, so the stack has to outlive
// their use.
TBoardPages::TBoardPages(QStackedWidget& pages, TVaruzIrVect& layer, QObject* parent) : QObject(parent), fLayer(layer)
{
    EditShadow = [&pages](TShadowParams& params) {
        TShadowSettings window(&pages);
        window.SetParams(params);
        window.exec();
        if (!window.Accepted)
            return false;
        // Reached after an accepted dialog; on a cancel params keeps the caller's values, and
        // ShadowSettingsClick then stops without storing anything.
        params = window.GetParams();
        return true;
    };
    PickColour = [&pages](TColor& colour) {
        const QColor c = QColorDialog::getColor(QtColour(colour), &pages, QString(), QColorDialog::DontUseNativeDialog);
        if (!c.isValid())
            return false;
        // The reverse of QtColour: red 255, green 128, blue 0 become 0x000080FF. An invalid
        // colour, which is what Qt returns on a cancel, has already left with the argument
        // untouched.
        colour = TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
        return true;
    };
    Build(pages);
}

// Defined here and not in the header because TPage is complete only in this file, and unique_ptr
// needs the complete type to delete it.
TBoardPages::~TBoardPages() = default;

// Paints the button alone. The colour itself lives in the settings or in the object, so nothing
// can be read back from the swatch.
void TBoardPages::ShowColour(QPushButton* b, TColor c)
{
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(QtColour(c).name()));
}

// Adds the controls from left to right in the order of the tests below. Page 0 gets none, and if
// the stack has fewer than 12 pages the remaining entries of fPages stay null, which is why the
// other methods check for that.
void TBoardPages::Build(QStackedWidget& pages)
{
    for (int32_t i = 1; i < 12 && i < pages.count(); ++i) {
        fPages[size_t(i)] = std::make_unique<TPage>();
        TPage* page = fPages[size_t(i)].get();
        page->Fields = FieldsOf(i);
        QWidget* w = pages.widget(i);
        auto* row = new QHBoxLayout(w);
        // The helper itself works by reference and stores the new button straight into the page's
        // member. The click handler runs long after this loop, so it copies i and which instead.
        auto swatch = [&](const char* label, QPushButton*& button, TPageControl which) {
            auto* l = new QLabel(QString::fromLatin1(label), w);
            row->addWidget(l);
            button = new QPushButton(w);
            button->setFixedSize(28, 20);
            row->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, i, which] { ClickColour(i, which); });
        };
        auto box = [&](const char* label, QCheckBox*& check, TPageControl which) {
            check = new QCheckBox(QString::fromLatin1(label), w);
            row->addWidget(check);
            connect(check, &QCheckBox::toggled, this, [this, i, which] { Changed(i, which); });
        };
        const TPageFields& f = page->Fields;
        if (f.Background)
            box("Background", page->Background, TPageControl::Background);
        if (f.TextBorder)
            swatch("Border Color", page->TextBorder, TPageControl::TextBorderColour);
        if (f.Pen)
            swatch(f.PenLabel, page->Pen, TPageControl::PenColour);
        if (f.Brush)
            swatch(f.BrushLabel, page->Brush, TPageControl::BrushColour);
        if (f.Weight) {
            row->addWidget(new QLabel(i == 1 ? QStringLiteral("Border:") : QStringLiteral(" Width:"), w));
            page->Weight = new QSpinBox(w);
            // The range is set before the signal is connected. A minimum of 1 lifts a new spin box
            // from 0 to 1, and with the connection already made that would reach Changed as if the
            // user had edited the width.
            page->Weight->setRange(f.WeightMin, 60);
            row->addWidget(page->Weight);
            connect(page->Weight, &QSpinBox::valueChanged, this, [this, i] { Changed(i, TPageControl::Weight); });
        }
        if (f.Round)
            box("Round Corners", page->Round, TPageControl::Round);
        if (f.Arrow)
            box("Arrow", page->Arrow, TPageControl::Arrow);
        if (f.Space) {
            row->addWidget(new QLabel(QStringLiteral("Line Space:"), w));
            page->Space = new QSpinBox(w);
            page->Space->setRange(0, 60);
            row->addWidget(page->Space);
            connect(page->Space, &QSpinBox::valueChanged, this, [this, i] { Changed(i, TPageControl::Space); });
        }
        if (f.Trans) {
            row->addWidget(new QLabel(QStringLiteral("Opacity:"), w));
            page->Opacity = new TTobrelTrackBar(w);
            page->Opacity->setOrientation(Qt::Horizontal);
            page->Opacity->setRange(0, 100);
            page->Opacity->setFixedWidth(120);
            row->addWidget(page->Opacity);
            // The tooltip is renewed before Changed is called, so it follows the slider even when
            // UpdatingControls makes Changed return early.
            connect(page->Opacity, &QSlider::valueChanged, this, [this, i](int v) {
                fPages[size_t(i)]->Opacity->setToolTip(QString::number(v));
                Changed(i, TPageControl::Opacity);
            });
        }
        if (f.Shadow) {
            box("Drop Shadow", page->Shadow, TPageControl::Shadow);
            auto* more = new QPushButton(QStringLiteral("..."), w);
            more->setFixedWidth(28);
            row->addWidget(more);
            connect(more, &QPushButton::clicked, this, [this, i] { ShadowSettingsClick(i); });
        }
        if (f.Blur)
            box("Blur", page->Blur, TPageControl::Blur);
        row->addStretch(1);
    }
}

// Fills the controls from the tool settings; without settings they stay as they are. The selected
// object is not touched.
void TBoardPages::LoadToolSettings()
{
    if (!Settings)
        return;
    // Without this flag each setValue or setChecked that alters a widget would run Changed, end a
    // text edit in progress and write the tool's value into a selected object of that page.
    UpdatingControls = true;
    S& s = *Settings;
    for (int32_t i = 1; i < 12; ++i) {
        TPage* p = fPages[size_t(i)].get();
        if (!p)
            continue;
        const TPageFields& f = p->Fields;
        if (p->Pen)
            ShowColour(p->Pen, s.*f.Pen);
        if (p->Brush)
            ShowColour(p->Brush, s.*f.Brush);
        if (p->TextBorder)
            ShowColour(p->TextBorder, s.*f.TextBorder);
        if (p->Weight)
            p->Weight->setValue(s.*f.Weight);
        if (p->Opacity)
            p->Opacity->setValue(s.*f.Trans);
        if (p->Shadow)
            p->Shadow->setChecked(s.*f.Shadow);
        if (p->Round)
            p->Round->setChecked(s.*f.Round);
        if (p->Arrow)
            p->Arrow->setChecked(s.*f.Arrow);
        if (p->Background)
            p->Background->setChecked(s.*f.Background);
        if (p->Blur)
            p->Blur->setChecked(s.*f.Blur);
        if (p->Space)
            p->Space->setValue(s.*f.Space);
    }
    UpdatingControls = false;
}

// Tells which page an object belongs to, 0 for none. AltMode and the brush style separate tools
// that share a kind: a box with AltMode is on page 8, otherwise on page 4 with brush style 1 and
// on page 5 with another style. A callout's text and picture both give 11.
int32_t TBoardPages::PageOfObject(int32_t hobj) const
{
    const TIEVObject* o = const_cast<TVaruzIrVect&>(fLayer).ObjectOf(hobj);
    // A non-null pointer is not enough to go by; a negative handle is turned down as well, here
    // and in the methods that edit objects.
    if (!o || hobj < 0)
        return 0;
    switch (o->Kind) {
    case vokMemo: return o->AltMode && o->UserTag >= 1 ? 11 : 1;
    case vokPolyline: return o->AltMode ? 10 : 2;
    case vokLine: return 3;
    case vokBox: return o->AltMode ? 8 : (o->BrushStyle == 1 ? 4 : 5);
    case vokEllipse: return o->BrushStyle == 1 ? 6 : 7;
    case vokPicture: return o->AltMode ? 11 : 9;
    default: return 0;
    }
}

// Gives a handle when exactly one object is selected. With none or several it gives hobjNone, so
// edits made on a page then reach no object.
int32_t TBoardPages::SingleSelection() const
{
    return fLayer.SelectedCount() == 1 ? fLayer.SelectedObject(0) : hobjNone;
}

int32_t TBoardPages::SelectedPage() const
{
    return fLayer.SelectedCount() == 1 ? PageOfObject(fLayer.SelectedObject(0)) : 0;
}

// In select mode the page follows the selection. In a creation mode it follows the template that
// new objects are made from, by the same AltMode and brush style tests as PageOfObject, so the two
// must be changed together.
int32_t TBoardPages::PageForState() const
{
    const uint16_t mode = fLayer.GetCreationMode();
    const TIEVObject& t = const_cast<TVaruzIrVect&>(fLayer).Store().Template;
    // The mode is tested bit by bit and the first match wins, so select comes before the creation
    // modes.
    if (mode & kModeSelect)
        return SelectedPage();
    if (mode & kModeMemo)
        return 1;
    if (mode & kModePolyline)
        return t.AltMode ? 10 : 2;
    if (mode & kModeLine)
        return 3;
    if (mode & kModeBox)
        return t.AltMode ? 8 : (t.BrushStyle == 1 ? 4 : 5);
    if (mode & kModeEllipse)
        return t.BrushStyle == 1 ? 6 : 7;
    if (mode & kModePicture)
        return t.AltMode ? 11 : 9;
    return 0;
}

// Turns a callout's text into the picture with the same user tag; other handles come back
// unchanged. Callers still check the result before they use the object.
int32_t TBoardPages::Redirected(int32_t hobj) const
{
    return IsCalloutText(fLayer, hobj) ? FindCalloutPicture(fLayer, fLayer.GetObjectUserTag(hobj)) : hobj;
}

// Shows the selected object's values on its page, and does nothing if the single selected object
// belongs to another page. The settings are not changed, so the tool keeps its own values for the
// next new object.
void TBoardPages::ObjectToControls(int32_t page)
{
    TPage* p = page > 0 && page < 12 ? fPages[size_t(page)].get() : nullptr;
    const int32_t selected = SingleSelection();
    if (!p || selected < 0 || PageOfObject(selected) != page)
        return;
    // A callout shows its picture's values.
    const int32_t h = Redirected(selected);
    TIEVObject* o = fLayer.ObjectOf(h);
    if (!o || h < 0)
        return;
    UpdatingControls = true;
    if (p->Pen)
        ShowColour(p->Pen, TColor(o->PenColor));
    if (p->Brush)
        ShowColour(p->Brush, TColor(o->BrushColor));
    if (p->TextBorder)
        ShowColour(p->TextBorder, TColor(o->BorderColor));
    // Objects hold widths multiplied by Scale, the controls hold them without it: at Scale 2 a
    // PenWidth of 6 shows as 3. The max keeps a Scale of 0 from dividing by zero.
    if (p->Weight)
        p->Weight->setValue(o->PenWidth / std::max(1, Scale));
    if (p->Opacity) {
        // Alpha runs from 0 to 255 and the slider from 0 to 100, so 128 gives 50.2 and shows as
        // 50. The tooltip is set by hand because the slider sends no signal when its value stays
        // the same.
        p->Opacity->setValue(int32_t(std::lround(o->Alpha / 255.0 * 100)));
        p->Opacity->setToolTip(QString::number(p->Opacity->value()));
    }
    if (p->Shadow)
        p->Shadow->setChecked(o->SoftShadow.Enabled != 0);
    if (p->Round)
        p->Round->setChecked(o->IsRoundBox());
    if (p->Space)
        p->Space->setValue(o->MemoValue1);
    if (p->Background)
        p->Background->setChecked(o->BrushStyle == 0);
    // Arrow and Blur read the same field, LineEndMode. No page has both, so the two meanings don't
    // meet.
    if (p->Arrow)
        p->Arrow->setChecked(o->LineEndMode == 2);
    if (p->Blur)
        p->Blur->setChecked(o->LineEndMode == 2);
    // Called while UpdatingControls is still set, so controls of these pages that the hook changes
    // don't write back to the object.
    if (page == 11 && OnCalloutShown)
        OnCalloutShown(h);
    UpdatingControls = false;
}

// Lets the user pick a colour, stores it and passes it on through Changed. Any control other than
// pen or brush is taken as the text border, so which has to be one of the three colours.
void TBoardPages::ClickColour(int32_t page, TPageControl which)
{
    TPage* p = page > 0 && page < 12 ? fPages[size_t(page)].get() : nullptr;
    if (!p || !Settings)
        return;
    TColor S::* member = which == TPageControl::PenColour     ? p->Fields.Pen
                         : which == TPageControl::BrushColour ? p->Fields.Brush
                                                              : p->Fields.TextBorder;
    if (!member)
        return;
    fLayer.EndTextEditing();
    TColor c = Settings->*member;
    if (!PickColour || !PickColour(c))
        return;
    // The setting must be written before Changed runs, because Changed takes the object's new
    // colour from there and not from the button.
    Settings->*member = c;
    ShowColour(which == TPageControl::PenColour     ? p->Pen
               : which == TPageControl::BrushColour ? p->Brush
                                                    : p->TextBorder,
               c);
    Changed(page, which);
}

// Works through the widget, so a value that differs from the present one goes on to Changed like a
// user's edit, while an equal one sends no signal. Values outside a spin box's or slider's range
// are clamped; colour buttons are ignored.
void TBoardPages::SetValue(int32_t page, TPageControl which, int32_t value)
{
    if (QWidget* w = Control(page, which)) {
        if (auto* spin = qobject_cast<QSpinBox*>(w))
            spin->setValue(value);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            check->setChecked(value != 0);
        else if (auto* slider = qobject_cast<QSlider*>(w))
            slider->setValue(value);
    }
}

// Check boxes answer 1 or 0. A colour button or a control the page lacks also gives 0, so 0
// doesn't prove that the control exists.
int32_t TBoardPages::Value(int32_t page, TPageControl which) const
{
    if (QWidget* w = Control(page, which)) {
        if (auto* spin = qobject_cast<QSpinBox*>(w))
            return spin->value();
        if (auto* check = qobject_cast<QCheckBox*>(w))
            return check->isChecked() ? 1 : 0;
        if (auto* slider = qobject_cast<QSlider*>(w))
            return slider->value();
    }
    return 0;
}

// Reads the tool setting, which can differ from the swatch while a selected object's colour is
// shown. The 0 for a missing page, setting or control is also the value of black.
TColor TBoardPages::Colour(int32_t page, TPageControl which) const
{
    const TPage* p = page > 0 && page < 12 ? fPages[size_t(page)].get() : nullptr;
    if (!p || !Settings)
        return 0;
    TColor S::* member = which == TPageControl::PenColour     ? p->Fields.Pen
                         : which == TPageControl::BrushColour ? p->Fields.Brush
                                                              : p->Fields.TextBorder;
    return member ? Settings->*member : 0;
}

QWidget* TBoardPages::Control(int32_t page, TPageControl which) const
{
    const TPage* p = page > 0 && page < 12 ? fPages[size_t(page)].get() : nullptr;
    if (!p)
        return nullptr;
    switch (which) {
    case TPageControl::PenColour: return p->Pen;
    case TPageControl::BrushColour: return p->Brush;
    case TPageControl::TextBorderColour: return p->TextBorder;
    case TPageControl::Weight: return p->Weight;
    case TPageControl::Opacity: return p->Opacity;
    case TPageControl::Shadow: return p->Shadow;
    case TPageControl::Round: return p->Round;
    case TPageControl::Arrow: return p->Arrow;
    case TPageControl::Background: return p->Background;
    case TPageControl::Blur: return p->Blur;
    case TPageControl::Space: return p->Space;
    }
    return nullptr;
}

// Takes one edit from control to setting, object and template. The page must really have the
// control named by which, since its member pointer and widget are used without a test.
void TBoardPages::Changed(int32_t page, TPageControl which)
{
    TPage* p = page > 0 && page < 12 ? fPages[size_t(page)].get() : nullptr;
    if (!p || !Settings)
        return;
    const bool colour = which == TPageControl::PenColour || which == TPageControl::BrushColour ||
                        which == TPageControl::TextBorderColour;
    // Colours pass even while the controls are being filled: no widget signal reports them, they
    // come from ClickColour after a choice.
    if (UpdatingControls && !colour)
        return;
    fLayer.EndTextEditing();
    S& s = *Settings;
    const TPageFields& f = p->Fields;
    // The settings follow the controls at once; the template is rebuilt from them below.
    switch (which) {
    case TPageControl::Weight: s.*f.Weight = p->Weight->value(); break;
    case TPageControl::Opacity: s.*f.Trans = p->Opacity->value(); break;
    case TPageControl::Shadow: s.*f.Shadow = p->Shadow->isChecked(); break;
    case TPageControl::Round: s.*f.Round = p->Round->isChecked(); break;
    case TPageControl::Arrow: s.*f.Arrow = p->Arrow->isChecked(); break;
    case TPageControl::Background: s.*f.Background = p->Background->isChecked(); break;
    case TPageControl::Blur: s.*f.Blur = p->Blur->isChecked(); break;
    case TPageControl::Space: s.*f.Space = p->Space->value(); break;
    default: break;
    }
    // The selected object of this page takes the change; a callout text passes it to its
    // picture, all but the weight.
    const int32_t selected = SingleSelection();
    // An object on another page is left alone, although the setting and perhaps the template still
    // change.
    const bool onPage = selected >= 0 && PageOfObject(selected) == page;
    const int32_t h = onPage && which != TPageControl::Weight ? Redirected(selected) : selected;
    TIEVObject* o = fLayer.ObjectOf(h);
    if (o && h >= 0 && onPage) {
        switch (which) {
        case TPageControl::PenColour:
            o->PenColor = int32_t(s.*f.Pen);
            if (page == 3)
                o->BrushColor = o->PenColor;
            break;
        case TPageControl::BrushColour:
            o->BrushColor = int32_t(s.*f.Brush);
            // Page 1 has its own Background box, so a new colour there doesn't turn the fill on by
            // itself. The other pages with a brush colour get style 0, which also keeps a box on
            // page 5, as style 1 would make it page 4.
            o->BrushStyle = page == 1 ? (s.TextChkBackground ? 0 : 1) : 0;
            break;
        case TPageControl::TextBorderColour: o->BorderColor = int32_t(s.*f.TextBorder); break;
        case TPageControl::Weight:
            o->PenWidth = p->Weight->value() * Scale;
            // These pages allow a width of 0, which is stored as pen style 5; any other width puts
            // the style back to 0. Page 1 does the same with its border style.
            if (page == 5 || page == 7)
                o->PenStyle = p->Weight->value() == 0 ? 5 : 0;
            if (page == 1)
                o->BorderStyle = p->Weight->value() == 0 ? 5 : 0;
            break;
        case TPageControl::Opacity: o->Alpha = OpacityToAlpha(p->Opacity->value()); break;
        case TPageControl::Shadow: o->SoftShadow.Enabled = p->Shadow->isChecked() ? 1 : 0; break;
        // StyleName also serves as a picture's file path in the watermark branch below. The
        // picture pages have no Round box, so this doesn't overwrite a path.
        case TPageControl::Round: o->StyleName = p->Round->isChecked() ? "Round" : ""; break;
        case TPageControl::Arrow:
            if (o->Kind == vokLine)
                o->LineEndMode = p->Arrow->isChecked() ? 2 : 0;
            break;
        case TPageControl::Background: {
            const bool on = p->Background->isChecked();
            o->BrushStyle = on ? 0 : 1;
            if (page == 9) {
                // The watermark is read again from its file, its corner colour cleared or kept.
                const QString path = !o->WideName.empty() ? QString::fromStdU16String(o->WideName)
                                                          : QString::fromLocal8Bit(o->StyleName.c_str());
                LoadWatermarkPicture(fLayer, h, path, on);
                // Fetched again after the load, so that the lines below don't rely on the pointer
                // from before it.
                o = fLayer.ObjectOf(h);
            }
            // A text box keeps its text area: the border it gains or loses changes its size.
            if (page == 1 && o->PenWidth > 0) {
                // The border takes its width on both sides, hence twice PenWidth. With a PenWidth
                // of 3, a box from X1 10 to X2 110 grows to 116 and shrinks back to 110. A
                // shrinking box keeps at least 5 units: X2 18 would become 12 and is held at 15.
                const int32_t d = 2 * o->PenWidth;
                o->X2 = on ? o->X2 + d : std::max(o->X1 + 5, o->X2 - d);
                o->Y2 = on ? o->Y2 + d : std::max(o->Y1 + 5, o->Y2 - d);
            }
            break;
        }
        case TPageControl::Blur: o->LineEndMode = p->Blur->isChecked() ? 2 : 0; break;
        case TPageControl::Space: o->MemoValue1 = p->Space->value(); break;
        }
        fLayer.InvalidateObjectMask(o->Identity);
        fLayer.Update();
        if (OnModified)
            OnModified();
    }
    // The template is rebuilt only when the active tool belongs to this page, so the next object
    // drawn has the new values. A missing CurrentTool hook counts as the select tool, which has no
    // template to load.
    const TBoardTool tool = CurrentTool ? CurrentTool() : TBoardTool::Select;
    if (tool != TBoardTool::Select && BoardToolPage(tool) == page)
        LoadToolTemplate(fLayer, tool, s, Scale);
    if (page == 11 && OnCalloutLook &&
        (which == TPageControl::PenColour || which == TPageControl::BrushColour || which == TPageControl::Weight))
        OnCalloutLook(which == TPageControl::Weight);
}

// The dialog opens with the tool's stored values, not the selected object's. Once accepted, they
// go to the settings, to the selected object of this page and to the current tool's template.
void TBoardPages::ShadowSettingsClick(int32_t page)
{
    TPage* p = page > 0 && page < 12 ? fPages[size_t(page)].get() : nullptr;
    if (!p || !p->Fields.ShadowValue || !Settings || !EditShadow)
        return;
    TShadowParams params = TextToShadowParams(Settings->*p->Fields.ShadowValue);
    if (!EditShadow(params))
        return;
    fLayer.EndTextEditing();
    Settings->*p->Fields.ShadowValue = ShadowParamsToText(params);
    const int32_t selected = SingleSelection();
    const int32_t h = selected >= 0 && PageOfObject(selected) == page ? Redirected(selected) : hobjNone;
    if (TIEVObject* o = fLayer.ObjectOf(h); o && h >= 0) {
        // Offsets and radius are lengths and grow with Scale, so a Shadow1 of 5 at Scale 2 gives a
        // radius of 10; the intensity is copied as it is. Enabled stays untouched: editing the
        // parameters doesn't switch the shadow on.
        o->SoftShadow.OffsetX = params.Shadow2 * Scale;
        o->SoftShadow.OffsetY = params.Shadow3 * Scale;
        o->SoftShadow.Radius = params.Shadow1 * Scale;
        o->SoftShadow.Intensity = params.Shadow4;
        fLayer.InvalidateObjectMask(o->Identity);
        fLayer.Update();
        if (OnModified)
            OnModified();
    }
    const TBoardTool tool = CurrentTool ? CurrentTool() : TBoardTool::Select;
    if (tool != TBoardTool::Select && BoardToolPage(tool) == page)
        LoadToolTemplate(fLayer, tool, *Settings, Scale);
}
