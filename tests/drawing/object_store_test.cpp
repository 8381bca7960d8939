// The object store and the layer's object operations: handles, lists, pictures shared by
// count, the template, units, the creation mode and the polygon measures.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "drawing/ObjectStore.h"
#include "drawing/VectorLayer.h"
#include "drawing_support.h"
#include "imaging/TIEBitmap.h"
#include "views/ViewSelection.h"

using namespace drawtest;

namespace {

std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, TRGB colour)
{
    auto b = std::make_unique<TIEBitmap>();
    FillPicture(*b, w, h, colour);
    return b;
}

}  // namespace

TEST(ObjectStore, HandlesStayValidAcrossRemovalsAndGrowth)
{
    TIEVObjectStore s;
    std::vector<int32_t> h;
    for (int32_t i = 0; i < 600; ++i) {
        TIEVObject o;
        o.Kind = vokBox;
        o.UserTag = i;
        h.push_back(s.AddObjectFromRecord(o));
    }
    EXPECT_EQ(h[512], 512);  // the 513th object: every earlier handle still names its object
    for (int32_t i : {0, 511, 599})
        EXPECT_EQ(s.Resolve(h[size_t(i)])->UserTag, i);

    // A gap stays where an older object went; the next add appends.
    s.RemoveObject(h[3]);
    EXPECT_EQ(s.ObjectCount(), 599);
    EXPECT_EQ(s.ArrayCount(), 600);
    EXPECT_EQ(s.Resolve(h[4])->UserTag, 4);
    TIEVObject o;
    EXPECT_EQ(s.AddObjectFromRecord(o), 600);
    // The newest record is given back and its handle reused.
    s.RemoveObject(600);
    EXPECT_EQ(s.AddObjectFromRecord(o), 600);

    EXPECT_EQ(s.Resolve(hobjTemplate), &s.Template);
    EXPECT_EQ(s.Resolve(hobjNewest), s.Resolve(600));
    EXPECT_EQ(s.Resolve(hobjAll), nullptr);
    EXPECT_EQ(s.Resolve(hobjNone), nullptr);
    EXPECT_EQ(s.Resolve(5000), nullptr);
}

TEST(ObjectStore, AddedObjectsOwnTheirPartsAndNormaliseBoxes)
{
    TIEVObjectStore s;
    TIEVObject& t = s.Template;
    t.Kind = vokText;
    t.Text = u"first";
    t.FontRecord = IEMakeLogFont("Arial", -11);
    t.SoftShadow.Radius = 4;
    t.X1 = 50;
    t.X2 = 10;
    const int32_t text = s.AddObjectFromRecord(t);
    t.Text = u"changed";
    t.FontRecord->lfHeight = -40;
    t.SoftShadow.Radius = 9;
    EXPECT_EQ(*s.Resolve(text)->Text, u"first");
    EXPECT_EQ(s.Resolve(text)->FontRecord->lfHeight, -11);
    EXPECT_EQ(s.Resolve(text)->SoftShadow.Radius, 4);
    EXPECT_EQ(s.Resolve(text)->X1, 10);  // a text box is ordered

    // Lines keep their direction; kinds without text drop text and font.
    t.Kind = vokLine;
    const int32_t line = s.AddObjectFromRecord(t);
    EXPECT_EQ(s.Resolve(line)->X1, 50);
    EXPECT_FALSE(s.Resolve(line)->Text.has_value());
    EXPECT_FALSE(s.Resolve(line)->FontRecord.has_value());
}

TEST(ObjectStore, EqualPicturesShareOneCountedEntry)
{
    TIEVObjectStore s;
    auto red = Picture(4, 3, {0, 0, 255});
    auto sameRed = Picture(4, 3, {0, 0, 255});
    TIEVObject o;
    o.Kind = vokPicture;
    const int32_t a = s.AddObjectFromRecord(o);
    const int32_t b = s.AddObjectFromRecord(o);
    s.AttachPicture(*s.Resolve(a), red.get());
    s.AttachPicture(*s.Resolve(b), sameRed.get());
    ASSERT_EQ(s.Pictures().size(), 1u);
    EXPECT_EQ(s.Pictures()[0].RefCount, 2);
    s.RemoveObject(a);
    EXPECT_NE(s.PictureOfSlot(s.Resolve(b)->PictureSlot), nullptr);
    EXPECT_EQ(s.Pictures()[0].RefCount, 1);
    // Attaching the picture an object already holds keeps it alive through the release.
    s.AttachPicture(*s.Resolve(b), s.PictureOfSlot(s.Resolve(b)->PictureSlot));
    ASSERT_NE(s.PictureOfSlot(s.Resolve(b)->PictureSlot), nullptr);
    EXPECT_EQ(s.PictureOfSlot(s.Resolve(b)->PictureSlot)->Width(), 4);

    s.ShareBitmaps = false;
    const int32_t c = s.AddObjectFromRecord(*s.Resolve(b));
    EXPECT_NE(s.Resolve(c)->PictureSlot, s.Resolve(b)->PictureSlot);
    EXPECT_EQ(s.FindEqualPicture(red.get()), s.Resolve(c)->PictureSlot);  // the highest equal slot
}

TEST(VectorLayer, TemplatePictureSurvivesRemovingEverything)
{
    auto v = MakeLayer();
    TIEBitmap* before = v->GetObjectPicture(hobjTemplate);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Width(), 64);
    auto pic = Picture(5, 5, {1, 2, 3});
    const int32_t h = Add(*v, vokPicture, 0, 0, 9, 9);
    v->SetObjectPicture(h, pic.get());
    v->RemoveAllObjects();
    EXPECT_EQ(v->ObjectCount(), 0);
    ASSERT_EQ(v->Store().Pictures().size(), 1u);
    // A new picture object drawn without a picture of its own shows the template's.
    const int32_t again = v->AddObjectFromTemplate();
    v->SetObjectKind(again, vokPicture);
    EXPECT_EQ(v->GetObjectPicture(hobjTemplate)->Width(), 64);
}

TEST(VectorLayer, SelectionAndZOrderRules)
{
    auto v = MakeLayer();
    int32_t events = 0;
    v->OnSelectObject = [&](TVaruzIrVect*) { ++events; };
    const int32_t a = Add(*v, vokBox, 0, 0, 9, 9), b = Add(*v, vokBox, 5, 5, 20, 20), c = Add(*v, vokLine, 1, 1, 3, 3);
    v->ObjectOf(c)->Style &= ~kStyleSelectable;
    v->AddToSelection(c);
    EXPECT_EQ(v->SelectedCount(), 0);
    EXPECT_EQ(events, 1);  // fired although nothing was added
    v->DeselectAllObjects();
    EXPECT_EQ(events, 2);  // fired on an empty selection too
    v->SelectAllObjects();
    EXPECT_EQ(v->SelectedCount(), 2);
    EXPECT_EQ(v->SelectedObject(0), a);
    EXPECT_EQ(v->SelectedObject(2), hobjNone);  // not handle 0, which is a live object
    v->DeselectObject(hobjNewest);  // c, not selected: nothing
    EXPECT_EQ(events, 3);

    v->BringObjectAbove(a, -1);
    EXPECT_EQ(v->ObjectAtZ(2), a);
    v->SendObjectBelow(c, -1);
    EXPECT_EQ(v->ObjectAtZ(0), c);
    v->SendObjectBelow(a, b);
    EXPECT_EQ(v->ZIndexOf(a), v->ZIndexOf(b) - 1);
    EXPECT_EQ(v->ObjectAtZ(v->ObjectCount()), -1);
}

TEST(VectorLayer, SettersRepaintUnlessForTheTemplate)
{
    auto v = MakeLayer();
    const int32_t h = Add(*v, vokBox, 0, 0, 9, 9);
    QCoreApplication::processEvents();  // exposes the window, so that a repaint paints
    v->viewport()->repaint();
    ASSERT_FALSE(v->BackBufferDirty());
    v->SetObjectPenColor(hobjTemplate, 0x0000FF);
    EXPECT_FALSE(v->BackBufferDirty());
    EXPECT_EQ(v->GetObjectPenColor(hobjTemplate), 0x0000FFu);
    v->SetObjectPenColor(h, 0x00FF00);
    EXPECT_TRUE(v->BackBufferDirty());
    EXPECT_EQ(v->GetObjectPenColor(h), 0x00FF00u);
}

TEST(VectorLayer, BoxesAndPolylinePoints)
{
    auto v = MakeLayer();
    const int32_t memo = Add(*v, vokMemo, 10, 10, 40, 30);
    v->SetObjectWidth(memo, 0);
    EXPECT_EQ(v->GetObjectWidth(memo), 1);
    const int32_t box = Add(*v, vokBox, 10, 10, 40, 30);
    v->SetObjectLeft(box, 100);
    EXPECT_EQ(v->GetObjectLeft(box), 100);
    EXPECT_EQ(v->GetObjectWidth(box), 31);

    const int32_t poly = Add(*v, vokPolyline, 0, 0, 0, 0);
    v->SetObjectPolylinePoints(poly, {}, true);
    const TIEVObject& p = *v->ObjectOf(poly);
    EXPECT_EQ(p.PointCount(), 0);
    EXPECT_EQ((TIEVRect{p.X1, p.Y1, p.X2, p.Y2}), (TIEVRect{1000000, 1000000, -1000000, -1000000}));
    v->AddObjectPolylinePoint(poly, 5, 6);
    v->AddObjectPolylinePoint(poly, 5, 6);
    v->AddObjectPolylinePoint(poly, 9, 2);
    EXPECT_EQ(p.PointCount(), 2);
    EXPECT_EQ(p.PointsBox, (TIEVRect{5, 2, 9, 6}));
}

TEST(VectorLayer, UnitScaleFollowsUnitResolutionAndUserScale)
{
    auto v = MakeLayer();
    v->SetDpi(254, 127);
    v->SetMUnit(ieuMILLIMETERS);
    EXPECT_DOUBLE_EQ(v->UnitScaleX(), 0.1);
    EXPECT_DOUBLE_EQ(v->UnitScaleY(), 0.2);
    EXPECT_EQ(v->Store().Template.MeasureUnit, ieuMILLIMETERS);
    v->SetUserScale(3);
    EXPECT_DOUBLE_EQ(v->UnitScaleX(), 0.3);
    v->SetMUnit(ieuPIXELS);
    EXPECT_DOUBLE_EQ(v->UnitScaleX(), 3.0);
    // A picture without a resolution measures as 96 pixels per inch, not as infinity.
    EXPECT_DOUBLE_EQ(IEUnitPerPixel(ieuINCHES, 0), 1.0 / 96);
    EXPECT_DOUBLE_EQ(IEUnitPerPixel(ieuINCHES | 0x80, 96), 1.0 / 96);  // only the low seven bits count
    EXPECT_STREQ(IEUnitLabel(ieuMETERS), "mt");
}

TEST(VectorLayer, CreationModeTakesTheFirstNewBit)
{
    auto v = MakeLayer();
    v->SetMouseInteract({miSelect});
    v->SetCreationMode(kModeLine);
    EXPECT_EQ(v->GetCreationMode(), kModeLine);
    EXPECT_TRUE(v->MouseInteract().Empty());
    v->SetCreationMode(kModeBox | kModeLine);
    EXPECT_EQ(v->GetCreationMode(), kModeBox);
    v->SetCreationMode(kModeBox | kModeNoClick);  // no new mode bit: the word as given
    EXPECT_EQ(v->GetCreationMode(), kModeBox | kModeNoClick);
    v->SetCreationMode(kModeLabelLine | kModeLine | kModeNoClick);
    EXPECT_EQ(v->GetCreationMode(), kModeLine | kModeNoClick);  // line comes before labelled line
    // A measure mode shows the hint and keeps the view's own polygon drawing.
    v->SetMouseInteract({miSelectPolygon});
    EXPECT_EQ(v->GetCreationMode(), kModeNoClick);
    v->SetCreationMode(kModeMeasureArea);
    EXPECT_TRUE(v->MeasureHintVisible());
    EXPECT_FALSE(v->MouseInteract().Empty());
}

TEST(VectorLayer, PolygonMeasures)
{
    auto v = MakeLayer();
    TIEViewSelection& sel = v->Selection();
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}})
        sel.AddPoint(x, y);
    EXPECT_DOUBLE_EQ(v->MeasuredPolygonArea(), 100);
    EXPECT_DOUBLE_EQ(v->MeasuredPolygonLength(), 40);
    // A second polygon after a separator adds its own area and perimeter.
    sel.AddSeparator();
    for (auto [x, y] : {std::pair{20, 0}, {24, 0}, {24, 3}})
        sel.AddPoint(x, y);
    EXPECT_DOUBLE_EQ(v->MeasuredPolygonArea(), 106);
    EXPECT_DOUBLE_EQ(v->MeasuredPolygonLength(), 52);
    v->SetDpi(254, 254);
    v->SetMUnit(ieuCENTIMETERS);
    EXPECT_NEAR(v->MeasuredPolygonArea(), 0.0106, 1e-12);
    EXPECT_EQ(v->FormatMeasure(12.5), "12.50");
}
