// The per-image parameter record: defaults, resets, coupled fields, copying and the text dump.
#include "imaging/TIOParamsVals.h"

#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEView.h"
#include "io/ImageIO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace params_test {

namespace {

// Without an owner there is nothing to supply a resolution, so both DPI fields stay 0; the owner
// test below gets 300 from the same defaults. The other values are the documented starting point
// that the reset tests return to, so a changed default has to be changed here and there together.
TEST(Params, DefaultsWithoutOwner)
{
    TIOParamsVals p;
    EXPECT_EQ(p.Owner, nullptr);
    EXPECT_EQ(p.DPIX, 0);
    EXPECT_EQ(p.DPIY, 0);
    EXPECT_EQ(p.WIDTH, 0);
    EXPECT_EQ(p.HEIGHT, 0);
    EXPECT_EQ(p.BITSPERSAMPLE, 8);
    EXPECT_EQ(p.SAMPLESPERPIXEL, 3);
    EXPECT_EQ(p.JPEG_QUALITY, 80);
    EXPECT_EQ(p.TIFF_COMPRESSION, 5);
    EXPECT_EQ(p.PNG_COMPRESSION, 9);
    EXPECT_DOUBLE_EQ(p.TGA_GAMMA, 2.2);
    EXPECT_EQ(p.PS_PAPERWIDTH, 595);
    EXPECT_EQ(p.PDF_PAPERHEIGHT, 842);
    EXPECT_EQ(p.PDF_COMPRESSION, 2);
    EXPECT_DOUBLE_EQ(p.RAW_GAMMA, 0.6);
    EXPECT_EQ(p.PS_TITLE, "No Title");
    EXPECT_EQ(p.GIF_VERSION, "GIF89a");
    EXPECT_EQ(p.ICO_BACKGROUND, (TRGB{255, 255, 255}));
    EXPECT_EQ(p.PNG_BACKGROUND, (TRGB{0, 0, 0}));
    EXPECT_EQ(p.IcoWriteSizes[0], (TIEIcoSize{64, 64}));
    EXPECT_EQ(p.IcoWriteSizes[1], (TIEIcoSize{0, 0}));
    EXPECT_EQ(p.IcoWriteDepths[0], 8);
    EXPECT_EQ(p.IcoWriteDepths[15], 0);
    EXPECT_EQ(p.TiffOrientationCode, 1);
    EXPECT_EQ(p.EXIF_ORIENTATION, 0);
    // "Not known" is -1 for this field but 0 for the orientation above. Code that asks whether a
    // load filled an EXIF field can't use one common test value.
    EXPECT_EQ(p.EXIF_FocalLengthIn35mmFilm, -1);
    EXPECT_TRUE(p.ReadICCProfile && p.ConvertICCOnLoadJPEG && p.ConvertICCOnLoadTIFF);
    EXPECT_FALSE(p.ICCPending);
    // Profiles and the thumbnail start out null and exist only once a load or a getter makes them.
    // The three lists below are different: they are there from construction, and the other tests
    // dereference them without a check.
    EXPECT_EQ(p.EmbeddedProfile, nullptr);
    EXPECT_EQ(p.OutputProfile, nullptr);
    EXPECT_EQ(p.ExifThumbnailImage, nullptr);
    EXPECT_EQ(p.PluginOutputStream, nullptr);
    ASSERT_NE(p.JpegMarkers, nullptr);
    ASSERT_NE(p.IptcDatasets, nullptr);
    ASSERT_NE(p.ExifMakerNoteTags, nullptr);
    // TGA_DATE is today, as a whole day count from 30 December 1899.
    const double daysSinceUnixEpoch = static_cast<double>(std::time(nullptr)) / 86400.0;
    // 25569 is the day number of 1 January 1970 in this count. The expected value still carries
    // the time of day while TGA_DATE has dropped it, which alone can put them almost a day apart:
    // at 18:00 the gap is 0.75. The remaining half day allows for a date that changes at another
    // moment than UTC midnight.
    EXPECT_NEAR(p.TGA_DATE, 25569.0 + daysSinceUnixEpoch, 1.5);
    // The cast drops any fraction, so the two sides are equal only when the stored date is a whole
    // number.
    EXPECT_EQ(p.TGA_DATE, static_cast<double>(static_cast<int64_t>(p.TGA_DATE)));
}

// A view that records the resolution it is told.
class DpiView : public TIEView {
public:
    // These four overrides do nothing with the resolution; they are here so that the class can be
    // instantiated.
    TIEBitmap* GetIEBitmap() override { return &bitmap; }
    TBitmap* GetBitmap() override { return nullptr; }
    void Update() override {}
    void ImageChange() override {}
    // Values are appended rather than overwritten, so a test can see how often the view was told
    // as well as what it was told last.
    void SetDpiX(int32_t value) override { toldX.push_back(value); }
    void SetDpiY(int32_t value) override { toldY.push_back(value); }
    TIEBitmap bitmap;
    std::vector<int32_t> toldX, toldY;
};

// The record belongs to the I/O component and reaches the view through it. Here the three ways a
// resolution can change are tried in turn: a reset, a single setter or keyword, and a copy from
// another record.
TEST(Params, OwnerGetsTheDefaultResolutionAndTellsItsView)
{
    TVaruzIrIO io;
    TIOParamsVals& p = io.Params();
    EXPECT_EQ(p.Owner, &io);
    EXPECT_EQ(p.DPIX, 300);
    EXPECT_EQ(p.DPIY, 300);
    EXPECT_DOUBLE_EQ(p.EXIF_XRESOLUTION, 0.0);  // ResetEXIF runs after the DPI setters

    // The record took its defaults while no view was attached, so a second SetDefaultParams is
    // needed before the view hears anything.
    DpiView view;
    io.SetAttachedVaruzIr(&view);
    p.SetDefaultParams();
    // Comparing the whole vector requires exactly one call per axis during the reset; a setter
    // that ran twice would give {300, 300} and fail.
    EXPECT_EQ(view.toldX, std::vector<int32_t>{300});
    EXPECT_EQ(view.toldY, std::vector<int32_t>{300});
    // The keyword route parses the text and still ends in the DPI setter, as the view is told 72.
    // The EXIF setter does the same for the other axis, after cutting 96.5 to 96.
    p.SetParamByKeyword("DPIX", "72");
    p.SetEXIF_YResolution(96.5);
    EXPECT_EQ(view.toldX.back(), 72);
    EXPECT_EQ(view.toldY.back(), 96);

    // A record copied into another component passes its resolution to that view too.
    TIOParamsVals source;
    source.SetDpi(150);
    p.Assign(source);
    EXPECT_EQ(view.toldX.back(), 150);
    // Assign leaves the owner alone. Had it copied the null owner of the source, this record would
    // have lost its way to the view.
    EXPECT_EQ(p.Owner, &io);
    // Locals are destroyed in reverse order, so the view goes before the component. Detaching it
    // first keeps the component from holding a pointer to a destroyed view.
    io.SetAttachedVaruzIr(nullptr);
}

// A record takes its LZW coders from the global hooks when it is built and again at each
// SetDefaultParams. In between it keeps its own copies, whatever happens to the globals.
TEST(Params, DefaultsCopyTheProcessWideLzwHooks)
{
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // types of the hooks.
    auto gifDecode = [](TStream*, int32_t, int32_t, uint8_t*, bool) {};
    auto tiffDecode = [](uint8_t*, int32_t, void**) -> uint8_t* { return nullptr; };
    // The I/O unit's start-up may have installed coders already: keep them for later tests.
    const auto savedGifDecode = IEGifLzwDecompressHook;
    const auto savedGifEncode = IEGifLzwCompressHook;
    const auto savedTiffDecode = IETiffLzwDecompressHook;
    IEGifLzwDecompressHook = gifDecode;
    IEGifLzwCompressHook = nullptr;
    IETiffLzwDecompressHook = tiffDecode;
    // The record must be built while the test hooks are installed. Clearing the globals right
    // afterwards shows that the checks below read the record's copies.
    TIOParamsVals p;
    IEGifLzwDecompressHook = nullptr;
    IETiffLzwDecompressHook = nullptr;
    EXPECT_EQ(p.GifLzwDecodeHook, static_cast<TGifLzwDecompressFunc>(gifDecode));
    EXPECT_EQ(p.TiffLzwDecodeHook, static_cast<TTiffLzwDecompressFunc>(tiffDecode));
    EXPECT_EQ(p.GifLzwEncodeHook, nullptr);
    // The reset reads the globals again; they are null by now, so the decoder held since
    // construction is dropped.
    p.SetDefaultParams();
    EXPECT_EQ(p.GifLzwDecodeHook, nullptr);
    // The checks above use EXPECT, not ASSERT, so these restoring lines run even when one of them
    // fails.
    IEGifLzwDecompressHook = savedGifDecode;
    IEGifLzwCompressHook = savedGifEncode;
    IETiffLzwDecompressHook = savedTiffDecode;
}

// Several fields hold the same fact for different formats, and the setters keep them equal.
// Writing such a field directly skips that, which the Assign test further down relies on.
TEST(Params, CoupledSetters)
{
    TIOParamsVals p;
    // The orientation is coupled both ways: the EXIF setter writes the TIFF code, and the TIFF
    // setter writes the EXIF value.
    p.SetEXIF_Orientation(6);
    EXPECT_EQ(p.TiffOrientationCode, 6);
    EXPECT_EQ(p.EXIF_ORIENTATION, 6);
    p.SetTIFF_Orientation(3);
    EXPECT_EQ(p.EXIF_ORIENTATION, 3);

    // The value is cut to a whole number first and that number goes into both fields, so
    // EXIF_XRESOLUTION reads 299.0 and the .9 is lost.
    p.SetEXIF_XResolution(299.9);
    EXPECT_EQ(p.DPIX, 299);
    EXPECT_DOUBLE_EQ(p.EXIF_XRESOLUTION, 299.0);
    // Cutting goes toward zero: -72.7 becomes -72, where rounding down would give -73. A negative
    // resolution is stored as it comes.
    p.SetEXIF_YResolution(-72.7);
    EXPECT_EQ(p.DPIY, -72);
    p.SetDpi(96);
    EXPECT_EQ(p.DPIX, 96);
    EXPECT_DOUBLE_EQ(p.EXIF_YRESOLUTION, 96.0);

    // One call sets the index of each multi-image format, so a reader can use its own field
    // without knowing which one the caller set.
    p.SetImageIndex(3);
    for (int32_t v : {p.IMAGEINDEX, p.TIFF_IMAGEINDEX, p.DCX_IMAGEINDEX, p.GIF_IMAGEINDEX, p.ICO_IMAGEINDEX,
                      p.CUR_IMAGEINDEX})
        EXPECT_EQ(v, 3);
    p.SetImageCount(5);
    for (int32_t v : {p.IMAGECOUNT, p.TIFF_IMAGECOUNT, p.AviFrameTotal, p.GIF_IMAGECOUNT, p.MEDIAFILE_FRAMECOUNT})
        EXPECT_EQ(v, 5);
    p.SetGetThumbnail(true);
    EXPECT_TRUE(p.GETTHUMBNAIL && p.JPEG_GETEXIFTHUMBNAIL && p.RAW_GETEXIFTHUMBNAIL);

    // Index 1 is the second of the two EXIF white point numbers and index 5 the last of the six
    // reference values, so the upper ends of those arrays are covered.
    p.SetEXIF_WhitePoint(1, 0.5);
    p.SetEXIF_ISOSpeedRatings(0, 400);
    p.SetEXIF_ReferenceBlackWhite(5, 255);
    EXPECT_DOUBLE_EQ(p.GetEXIF_WhitePoint(1), 0.5);
    EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(0), 400);
    EXPECT_DOUBLE_EQ(p.GetEXIF_ReferenceBlackWhite(5), 255.0);
}

// Fills every kind of field that a load produces.
void FillLoadedInfo(TIOParamsVals& p)
{
    // Four bytes are enough for both the marker and the profile, since neither is parsed here; the
    // Assign test later checks the length 4 and the last byte.
    const uint8_t bytes[] = {1, 2, 3, 4};
    p.JpegMarkers->AddMarker(0xE1, bytes, 4);
    p.IptcDatasets->AddItem(2, 120, "caption", 7);
    p.GifCommentList = {"gif comment"};
    p.PngTextKeyList = {"Title"};
    p.PngTextValueList = {"A title"};
    p.PnmCommentList = {"pnm comment"};
    p.TIFF_DOCUMENTNAME = "doc";
    p.TIFF_IMAGEDESCRIPTION = "desc";
    p.TIFF_PAGENAME = "page";
    p.TGA_DESCRIPTOR = "tga";
    p.TGA_AUTHOR = "author";
    p.TGA_IMAGENAME = "name";
    p.XMP_INFO = "<x:xmpmeta/>";
    p.JPEG_SamplingH = 2;
    p.JPEG_SamplingV = 2;
    p.ICCPending = true;
    // The getter creates the profile holder on first use, so there is something to load into. The
    // next call is made only for that effect: it leaves an output profile behind for the resets to
    // free.
    p.GetInputICC()->LoadFromBuffer(bytes, 4);
    p.GetOutputICC();
    p.EXIF_HASEXIF = true;
    p.EXIF_MAKE = "Maker";
    p.EXIF_FNUMBER = 2.8;
    p.EXIF_FocalLengthIn35mmFilm = 50;
    p.EXIF_XPTitle = u"title";
    p.SetEXIF_PrimaryChromaticities(5, 0.06);
    // Width and height differ so that a copy with swapped sides would be noticed.
    p.ExifThumbnailImage = std::make_unique<TIEBitmap>(3, 2, ie24BGR);
    // A maker note IFD with one SHORT entry (tag 1, value 7).
    const uint8_t ifd[] = {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    // Write only puts the raw bytes in the buffer. ReadTags has to come after it, to turn them
    // into the tags that HasTag and GetTagArrayValue look up.
    p.ExifMakerNoteTags->Data().Write(ifd, sizeof ifd);
    p.ExifMakerNoteTags->ReadTags();
}

// ResetInfo separates what came from a file from what the user chose: the first group is emptied,
// the second must survive. A new field has to be put in one of the two groups.
TEST(Params, ResetInfoClearsWhatALoadFillsAndKeepsOptions)
{
    TIOParamsVals p;
    FillLoadedInfo(p);
    p.SetEXIF_Orientation(6);
    p.JPEG_QUALITY = 55;
    p.TIFF_COMPRESSION = 8;
    p.PDF_PAPERWIDTH = 612;
    p.SetImageIndex(2);
    p.SetDpi(150);
    // Proves that the tag was readable before the reset; otherwise its absence afterwards would
    // mean nothing.
    ASSERT_TRUE(p.ExifMakerNoteTags->HasTag(1));

    p.ResetInfo();
    EXPECT_EQ(p.JpegMarkers->Count(), 0);
    EXPECT_EQ(p.IptcDatasets->Count(), 0);
    EXPECT_TRUE(p.GifCommentList.empty() && p.PngTextKeyList.empty() && p.PngTextValueList.empty() &&
                p.PnmCommentList.empty());
    EXPECT_TRUE(p.TIFF_DOCUMENTNAME.empty() && p.TIFF_IMAGEDESCRIPTION.empty() && p.TIFF_PAGENAME.empty());
    EXPECT_TRUE(p.TGA_DESCRIPTOR.empty() && p.TGA_AUTHOR.empty() && p.TGA_IMAGENAME.empty());
    EXPECT_TRUE(p.XMP_INFO.empty());
    EXPECT_EQ(p.JPEG_SamplingH, 0);
    EXPECT_FALSE(p.ICCPending);
    EXPECT_EQ(p.EmbeddedProfile, nullptr);
    EXPECT_EQ(p.OutputProfile, nullptr);
    EXPECT_FALSE(p.EXIF_HASEXIF);
    EXPECT_TRUE(p.EXIF_MAKE.empty());
    EXPECT_EQ(p.EXIF_FNUMBER, 0.0);
    // Back to -1, not 0: the reset restores the "not known" value of the field.
    EXPECT_EQ(p.EXIF_FocalLengthIn35mmFilm, -1);
    EXPECT_EQ(p.GetEXIF_PrimaryChromaticities(5), 0.0);
    EXPECT_TRUE(p.EXIF_XPTitle.empty());
    EXPECT_EQ(p.ExifThumbnailImage, nullptr);
    EXPECT_FALSE(p.ExifMakerNoteTags->HasTag(1));
    // The EXIF halves of the coupled pairs are zeroed on their own, without the coupled setters.
    // After a reset they therefore differ from their partners: EXIF orientation 0 beside TIFF code
    // 6, EXIF resolution 0 beside 150 DPI.
    EXPECT_EQ(p.EXIF_ORIENTATION, 0);
    EXPECT_DOUBLE_EQ(p.EXIF_XRESOLUTION, 0.0);

    // Options and the values ResetEXIF leaves alone survive.
    EXPECT_EQ(p.JPEG_QUALITY, 55);
    EXPECT_EQ(p.TIFF_COMPRESSION, 8);
    EXPECT_EQ(p.PDF_PAPERWIDTH, 612);
    EXPECT_EQ(p.GIF_IMAGEINDEX, 2);
    EXPECT_EQ(p.TiffOrientationCode, 6);
    EXPECT_EQ(p.DPIX, 150);
}

// SetDefaultParams goes further than ResetInfo and also restores options, file name and palette. A
// few fields stay out of it, as the last three checks show.
TEST(Params, SetDefaultParamsStartsOver)
{
    TIOParamsVals p;
    FillLoadedInfo(p);
    p.CUR_XHOTSPOT = 5;
    p.CUR_YHOTSPOT = 6;
    p.FILENAME = "x.bmp";
    p.FILETYPE = 5;
    p.NativePixelFormat = true;
    p.SkipMetadata = true;
    p.ReadICCProfile = false;
    p.MEDIAFILE_FRAMECOUNT = 9;
    p.JpegWarningCount = 2;
    // The colours don't matter, only that two are stored, so that the count and the list both have
    // something to lose.
    const TRGB palette[2] = {};
    p.SetStoredPalette(palette, 2);
    // This slot is past the default entry, so the reset must clear the rest of the array and not
    // just rewrite its start.
    p.IcoWriteSizes[3] = {16, 16};

    p.SetDefaultParams();
    EXPECT_EQ(p.CUR_XHOTSPOT, 0);
    EXPECT_EQ(p.CUR_YHOTSPOT, 0);
    EXPECT_TRUE(p.FILENAME.empty());
    EXPECT_EQ(p.FILETYPE, 0);
    EXPECT_FALSE(p.NativePixelFormat || p.SkipMetadata);
    EXPECT_EQ(p.COLORMAPCOUNT, 0);
    EXPECT_TRUE(p.StoredPalette.empty());
    EXPECT_EQ(p.IcoWriteSizes[3], (TIEIcoSize{0, 0}));
    EXPECT_EQ(p.JpegMarkers->Count(), 0);
    EXPECT_EQ(p.EmbeddedProfile, nullptr);
    EXPECT_EQ(p.ExifThumbnailImage, nullptr);
    // The pair ends up unequal here too: the TIFF code returns to its default 1 while the EXIF
    // value is 0.
    EXPECT_EQ(p.TiffOrientationCode, 1);
    EXPECT_EQ(p.EXIF_ORIENTATION, 0);
    // Not touched by a reset.
    EXPECT_FALSE(p.ReadICCProfile);
    EXPECT_EQ(p.MEDIAFILE_FRAMECOUNT, 9);
    EXPECT_EQ(p.JpegWarningCount, 2);
}

// The source is put in states the setters would never leave, by writing coupled fields directly.
// What arrives in the destination then shows which field of each group decides.
TEST(Params, AssignMakesDeepCopiesAndRunsTheCoupledSettersInOrder)
{
    TIOParamsVals source;
    FillLoadedInfo(source);
    // The two indexes disagree on purpose. All six fields of the copy end up as 2, so the cursor
    // index prevails over the TIFF index 5.
    source.CUR_IMAGEINDEX = 2;
    source.TIFF_IMAGEINDEX = 5;
    source.SetTIFF_Orientation(8);
    source.EXIF_ORIENTATION = 3;  // broken equality: the TIFF code wins
    source.SetDpiX(200);
    // A direct write leaves EXIF_YRESOLUTION behind at 0. The copy has 100 there, which it can
    // only get from the DPI setter and not from a field by field copy.
    source.DPIY = 100;
    // Only the JPEG flag is on. Copying it also turns on GETTHUMBNAIL in the destination, although
    // that is false in the source, while the RAW flag keeps its own value.
    source.JPEG_GETEXIFTHUMBNAIL = true;
    source.GETTHUMBNAIL = false;
    source.RAW_GETEXIFTHUMBNAIL = false;
    const TRGB palette[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    source.SetStoredPalette(palette, 3);
    // Each value from here to the warning count differs from the default, so a field copied by
    // mistake would show up below.
    source.SkipMetadata = true;
    source.NativePixelFormat = true;
    source.ReadICCProfile = false;
    source.MEDIAFILE_FRAMECOUNT = 9;
    source.JpegWarningCount = 4;
    source.FILENAME = "a.jpg";

    TIOParamsVals dest;
    dest.Assign(source);
    for (int32_t v : {dest.IMAGEINDEX, dest.TIFF_IMAGEINDEX, dest.DCX_IMAGEINDEX, dest.GIF_IMAGEINDEX,
                      dest.ICO_IMAGEINDEX, dest.CUR_IMAGEINDEX})
        EXPECT_EQ(v, 2);
    EXPECT_EQ(dest.TiffOrientationCode, 8);
    EXPECT_EQ(dest.EXIF_ORIENTATION, 8);
    EXPECT_EQ(dest.DPIX, 200);
    EXPECT_EQ(dest.DPIY, 100);
    EXPECT_DOUBLE_EQ(dest.EXIF_YRESOLUTION, 100.0);
    EXPECT_TRUE(dest.GETTHUMBNAIL && dest.JPEG_GETEXIFTHUMBNAIL);
    EXPECT_FALSE(dest.RAW_GETEXIFTHUMBNAIL);
    EXPECT_EQ(dest.FILENAME, "a.jpg");

    // Not copied.
    EXPECT_FALSE(dest.SkipMetadata || dest.NativePixelFormat);
    EXPECT_TRUE(dest.ReadICCProfile);
    EXPECT_EQ(dest.MEDIAFILE_FRAMECOUNT, 0);
    EXPECT_EQ(dest.JpegWarningCount, 0);

    // Deep copies: changing the source afterwards leaves the destination alone.
    ASSERT_EQ(dest.JpegMarkers->Count(), 1);
    EXPECT_EQ(dest.JpegMarkers->MarkerData(0)[3], 4);
    ASSERT_EQ(dest.IptcDatasets->Count(), 1);
    EXPECT_EQ(dest.IptcDatasets->ItemLength(0), 7);
    ASSERT_EQ(dest.COLORMAPCOUNT, 3);
    EXPECT_EQ(dest.StoredPalette[2], (TRGB{7, 8, 9}));
    ASSERT_NE(dest.EmbeddedProfile, nullptr);
    EXPECT_EQ(dest.EmbeddedProfile->Length(), 4);
    // Different addresses mean that each record owns its profile, so clearing one can't free the
    // other's.
    EXPECT_NE(dest.EmbeddedProfile.get(), source.EmbeddedProfile.get());
    ASSERT_NE(dest.OutputProfile, nullptr);
    ASSERT_NE(dest.ExifThumbnailImage, nullptr);
    EXPECT_NE(dest.ExifThumbnailImage.get(), source.ExifThumbnailImage.get());
    EXPECT_EQ(dest.ExifThumbnailImage->Width(), 3);
    EXPECT_EQ(dest.ExifThumbnailImage->Height(), 2);
    EXPECT_TRUE(dest.ExifMakerNoteTags->HasTag(1));
    EXPECT_EQ(dest.ExifMakerNoteTags->GetTagArrayValue(1, 0), 7);
    EXPECT_EQ(dest.EXIF_XPTitle, u"title");
    EXPECT_EQ(dest.PngTextValueList, std::vector<std::string>{"A title"});
    // Clearing the source and overwriting a palette entry would show through in the destination if
    // any of this storage were shared.
    source.ResetInfo();
    source.StoredPalette[0] = TRGB{9, 9, 9};
    EXPECT_EQ(dest.JpegMarkers->Count(), 1);
    EXPECT_EQ(dest.StoredPalette[0], (TRGB{1, 2, 3}));
    EXPECT_TRUE(dest.ExifMakerNoteTags->HasTag(1));

    // From a record without profiles: the destination's are freed; its thumbnail is kept.
    dest.Assign(source);
    EXPECT_EQ(dest.EmbeddedProfile, nullptr);
    EXPECT_EQ(dest.OutputProfile, nullptr);
    EXPECT_NE(dest.ExifThumbnailImage, nullptr);
    EXPECT_EQ(dest.JpegMarkers->Count(), 0);
    EXPECT_FALSE(dest.ExifMakerNoteTags->HasTag(1));

    // An Assign that emptied the destination before reading the source would lose the palette
    // here. Its three colours are still present because ResetInfo did not remove them from the
    // source that was copied last.
    dest.Assign(dest);  // self-assignment keeps everything
    EXPECT_EQ(dest.COLORMAPCOUNT, 3);
}

// AssignCompression takes over how to write an image, not which image or where. The PDF paper
// width is not part of that, so the destination keeps its default 595.
TEST(Params, AssignCompressionCopiesOnlyWriterOptions)
{
    TIOParamsVals source;
    source.JPEG_QUALITY = 42;
    source.TIFF_COMPRESSION = 8;
    source.PNG_FILTER = 3;
    source.TGA_GRAYLEVEL = true;
    source.SetTIFF_Orientation(5);
    source.FILENAME = "a.tif";
    source.PDF_PAPERWIDTH = 612;
    source.EXIF_MAKE = "Maker";
    source.SetImageIndex(4);

    TIOParamsVals dest;
    dest.AssignCompression(source);
    EXPECT_EQ(dest.JPEG_QUALITY, 42);
    EXPECT_EQ(dest.TIFF_COMPRESSION, 8);
    EXPECT_EQ(dest.PNG_FILTER, 3);
    EXPECT_TRUE(dest.TGA_GRAYLEVEL);
    // Orientation does count as a writer option, and it goes through the coupled setter, since the
    // EXIF value follows.
    EXPECT_EQ(dest.EXIF_ORIENTATION, 5);
    EXPECT_TRUE(dest.FILENAME.empty());
    EXPECT_EQ(dest.PDF_PAPERWIDTH, 595);
    EXPECT_TRUE(dest.EXIF_MAKE.empty());
    EXPECT_EQ(dest.TIFF_IMAGEINDEX, 0);
}

// Both getters create their holder on the first call and return the same one afterwards, so a
// pointer taken earlier stays usable. A new holder is empty, hence IsValid has to be asked as well
// as null.
TEST(Params, ObjectsCreatedOnFirstUse)
{
    TIOParamsVals p;
    TIEICC* in = p.GetInputICC();
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(in->IsValid());
    EXPECT_EQ(p.GetInputICC(), in);
    // The output profile "loaded with sRGB" holds no bytes: the colour library makes sRGB itself.
    TIEICC* out = p.GetOutputICC();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(out->IsValid());
    EXPECT_EQ(p.GetOutputICC(), out);
}

TEST(ICC, HolderCopiesBytes)
{
    // The zero at the end has to be kept: the length comes from the argument, and the bytes are
    // not treated as a C string.
    const uint8_t bytes[] = {'a', 'c', 's', 'p', 0};
    TIEICC a;
    a.LoadFromBuffer(bytes, 5);
    EXPECT_TRUE(a.IsValid());
    EXPECT_EQ(a.Length(), 5);
    EXPECT_NE(a.Data(), bytes);
    EXPECT_EQ(std::memcmp(a.Data(), bytes, 5), 0);

    // The copy is made before the original is cleared, so a length of 5 afterwards proves that b
    // has bytes of its own.
    TIEICC b;
    b.Assign(&a);
    a.Clear();
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(b.Length(), 5);
    b.Assign(&a);  // an empty source empties the holder
    EXPECT_FALSE(b.IsValid());

    // Loaded again so that LoadSRGB has bytes to drop.
    b.LoadFromBuffer(bytes, 5);
    b.LoadSRGB();
    EXPECT_FALSE(b.IsValid());
    b.LoadFromBuffer(bytes, 0);
    EXPECT_FALSE(b.IsValid());
    // A null pointer wins over the length: the holder ends up empty and nothing is read.
    b.LoadFromBuffer(nullptr, 5);
    EXPECT_FALSE(b.IsValid());
}

// One row of the table below: a file type, a change made to a default record, and the ending its
// text must have. The change is a plain function pointer, so the lambdas in the table can't
// capture anything.
struct TextCase {
    int32_t fileType;
    void (*setup)(TIOParamsVals&);
    const char* suffix;
};

TEST(Params, ParamsTextSuffixes)
{
    // Only the ending is compared, as the text before it is not what these rows are about. An
    // empty suffix matches every text, so those rows only require that the call returns. The
    // leading blank is part of the match: it keeps " Compressed" apart from " Uncompressed".
    const TextCase cases[] = {
        {1, [](TIOParamsVals& p) { p.TIFF_COMPRESSION = 7; }, " Jpeg"},
        {1, [](TIOParamsVals& p) { p.TIFF_COMPRESSION = 10; }, " ZIP"},
        {1, [](TIOParamsVals& p) { p.TIFF_COMPRESSION = 11; }, ""},
        {2, [](TIOParamsVals& p) { p.GIF_INTERLACED = true; }, " Interlaced"},
        {3, [](TIOParamsVals& p) { p.JPEG_COLORSPACE = 1; }, " Gray level"},
        {3, [](TIOParamsVals& p) { p.JPEG_COLORSPACE = 4; }, " YCbCrK"},
        {4, [](TIOParamsVals& p) { p.PCX_COMPRESSION = 0; }, " Uncompressed"},
        {4, [](TIOParamsVals&) {}, ""},
        {5, [](TIOParamsVals& p) { p.BMP_VERSION = 2; }, " OS/2 v.1"},
        {5, [](TIOParamsVals&) {}, " ver.3"},
        {8, [](TIOParamsVals&) {}, ""},
        {11, [](TIOParamsVals&) {}, " Compressed"},
        {11, [](TIOParamsVals& p) { p.TGA_COMPRESSED = false; }, " Uncompressed"},
        {13, [](TIOParamsVals& p) { p.J2000_COLORSPACE = 0; }, " Gray level"},
        {14, [](TIOParamsVals& p) { p.J2000_COLORSPACE = 2; }, " YCbCr"},
        {20, [](TIOParamsVals& p) { p.RAW_CAMERA = "Cam X"; }, " (Cam X)"},
        {12, [](TIOParamsVals&) {}, ""},
    };
    for (const auto& c : cases) {
        // A new record for each row, so that a setting from one row can't reach the next.
        TIOParamsVals p;
        p.FILETYPE = c.fileType;
        c.setup(p);
        const std::string text = p.GetParamsText();
        const std::string suffix = c.suffix;
        // Stops before the subtraction below, which is unsigned and would wrap to a huge position
        // if the text were shorter than the suffix.
        ASSERT_GE(text.size(), suffix.size()) << c.fileType;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << c.fileType << ": " << text;
    }
    TIOParamsVals unknown;
    // For a type that is not known the whole text is empty, which is compared exactly and not by
    // its ending.
    unknown.FILETYPE = 999;
    EXPECT_EQ(unknown.GetParamsText(), "");
}

}  // namespace

}  // namespace params_test
