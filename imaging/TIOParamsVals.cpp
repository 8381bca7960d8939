/*
 * Fills, links, copies and describes the record of image and file format parameters.
 * SetDefaultParams gives a record its start state, ResetInfo clears what belongs to one loaded
 * image, and the Assign methods copy all or part of one record into another. Resolution, image
 * index, image count, orientation and the thumbnail flag are each held in several fields; their
 * setters write every copy, so the order of setter calls decides which value remains. The record
 * owns its marker lists, thumbnail, profiles and annotations, and creates some of them only when
 * asked.
 */
#include "imaging/TIOParamsVals.h"

#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEImagingAnnot.h"
#include "imaging/TIEView.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

// Supplies the name of a file type for the text dump. While it is null, RegistryName returns empty
// text and the dump consists of the suffix alone.
TIEFormatNameFunc IEFormatNameHook = nullptr;

// The process-wide LZW hooks live here because every new record copies them; the I/O unit
// installs the coders at start-up.
TGifLzwDecompressFunc IEGifLzwDecompressHook = nullptr;
// SetDefaultParams copies these four pointers into the record. A coder installed later therefore
// does not reach a record that exists already until its defaults are set again.
TGifLzwCompressFunc IEGifLzwCompressHook = nullptr;
TTiffLzwDecompressFunc IETiffLzwDecompressHook = nullptr;
TTiffLzwCompressFunc IETiffLzwCompressHook = nullptr;

// Defined where TIEImagingAnnot is a complete type, which delete needs in order to run the
// destructor. Code that merely holds the pointer can do with a forward declaration.
void TIEImagingAnnotDeleter::operator()(TIEImagingAnnot* annot) const
{
    delete annot;
}

namespace {

// Today's local date as a day count from 30 December 1899, without time of day.
TDateTime CurrentDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a structure of the caller's, whereas localtime returns shared storage that
    // another thread could overwrite between the call and the reads below.
    localtime_r(&now, &local);
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 100 with tm_mon 0 means January 2000.
    const year_month_day ymd{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                             day{static_cast<unsigned>(local.tm_mday)}};
    const year_month_day epoch{year{1899}, December, day{30}};
    // 1 January 2000 gives 36526. The epoch is the same one that the keyword access uses, so
    // TGA_DATE reads back there as the right calendar day.
    return static_cast<TDateTime>((sys_days{ymd} - sys_days{epoch}).count());
}

}  // namespace

// The three helper objects must exist before the body runs, because SetDefaultParams and ResetEXIF
// call into them without a null test. The owner may be null, which gives a record that stands
// alone.
TIOParamsVals::TIOParamsVals(TIEParamsOwner* owner)
    : Owner(owner),
      JpegMarkers(std::make_unique<TIEMarkerList>()),
      IptcDatasets(std::make_unique<TIEIPTCInfoList>()),
      ExifMakerNoteTags(std::make_unique<TIETagsHandler>())
{
    SetDefaultParams();
}

// Defaulted here and not in the class, because destroying the owned objects needs their complete
// types, which the includes above provide.
TIOParamsVals::~TIOParamsVals() = default;

// Keeps the palette and its count in step: both become empty together. clear() alone would hold on
// to the memory; shrink_to_fit asks for its release.
void TIOParamsVals::FreeStoredPalette()
{
    StoredPalette.clear();
    StoredPalette.shrink_to_fit();
    COLORMAPCOUNT = 0;
}

// Replaces the palette with a copy of count colours, so the caller keeps its array. A null pointer
// or a count of 0 or less leaves the record without a palette.
void TIOParamsVals::SetStoredPalette(const TRGB* colours, int32_t count)
{
    // The old colours go before the new ones are read, so the source array must not lie inside
    // this record's own StoredPalette.
    FreeStoredPalette();
    if (colours == nullptr || count <= 0)
        return;
    StoredPalette.assign(colours, colours + count);
    COLORMAPCOUNT = count;
}

// Puts the format settings back to their start values and drops what earlier images left behind.
// It runs from the constructor and can be called again on a record in use, where pointers obtained
// earlier from GetInputICC, GetOutputICC or GetImagingAnnot stop being valid.
void TIOParamsVals::SetDefaultParams()
{
    FreeStoredPalette();
    FILENAME.clear();
    FILETYPE = 0;
    BITSPERSAMPLE = 8;
    SAMPLESPERPIXEL = 3;
    NativePixelFormat = false;
    SkipMetadata = false;
    ICCPending = false;
    DataDamaged = false;
    // Size and resolution are taken over only with an owner; a record without one keeps the WIDTH,
    // HEIGHT, DPIX and DPIY it had.
    if (Owner != nullptr) {
        // The platform bitmap, when there is one, is what the working bitmap shows: same size.
        if (Owner->GetTBitmap() != nullptr && Owner->IEBitmap() != nullptr) {
            // Both bitmaps were tested above, so the working bitmap can be asked for its size. If
            // either is null, the old size stays.
            WIDTH = Owner->IEBitmap()->Width();
            HEIGHT = Owner->IEBitmap()->Height();
        }
        // The setters also pass the default resolution on to the object attached to the owner,
        // which a plain assignment would leave at its old value.
        SetDpiX(IEDefaultDpiX);
        SetDpiY(IEDefaultDpiY);
    }
    // Resets the general index and the five format-specific ones together, which is why no
    // *_IMAGEINDEX field appears in the blocks below.
    SetImageIndex(0);
    IMAGECOUNT = 0;
    // One of three linked flags. The JPEG and RAW copies are cleared in their own blocks, so all
    // three end up false.
    GETTHUMBNAIL = false;

    // Code 5 is the one that ParamsTextSuffix shows as LZW.
    TIFF_COMPRESSION = 5;
    TIFF_PHOTOMETINTEPRET = 2;
    TIFF_PLANARCONF = 1;
    TIFF_XPOS = 0;
    TIFF_YPOS = 0;
    TIFF_DOCUMENTNAME.clear();
    TIFF_IMAGEDESCRIPTION.clear();
    TIFF_PAGENAME.clear();
    TIFF_PAGENUMBER = 0;
    TIFF_PAGECOUNT = 0;
    SetTIFF_Orientation(1);
    TiffAutoUpright = false;
    TIFF_JPEGQUALITY = 80;
    TIFF_JPEGCOLORSPACE = 2;
    TIFF_ZIPCOMPRESSION = 1;
    TIFF_IMAGECOUNT = 0;
    TIFF_FILLORDER = 1;

    GIF_VERSION = "GIF89a";
    GIF_XPOS = 0;
    GIF_YPOS = 0;
    GIF_DELAYTIME = 0;
    GIF_TRANSPARENT = false;
    GIF_TRANSPCOLOR = TRGB{0, 0, 0};
    GIF_INTERLACED = false;
    GIF_WINWIDTH = 0;
    GIF_WINHEIGHT = 0;
    GIF_BACKGROUND = TRGB{0, 0, 0};
    GIF_RATIO = 0;
    GifDisposal = 0;
    GIF_IMAGECOUNT = 0;

    // Code 2 is shown as YCbCr in the text dump.
    JPEG_COLORSPACE = 2;
    JPEG_QUALITY = 80;
    JPEG_DCTMETHOD = 0;
    JPEG_CROMASUBSAMPLING = 2;
    JPEG_SamplingH = 0;
    JPEG_SamplingV = 0;
    JPEG_OPTIMALHUFFMAN = true;
    JPEG_SMOOTH = 0;
    JPEG_PROGRESSIVE = false;
    JPEG_SCALE = 1;
    JpegAppliedScale = 1;
    JpegStoredWidth = 0;
    JpegStoredHeight = 0;
    JPEG_ENABLEADJUSTORIENTATION = false;
    JPEG_GETEXIFTHUMBNAIL = false;

    J2000_COLORSPACE = 1;
    J2000_RATE = 1.0;
    J2000_SCALABLEBY = 0;
    PCX_VERSION = 5;
    PCX_COMPRESSION = 1;
    // A code, not the version number itself: ParamsTextSuffix shows 1 as "ver.3".
    BMP_VERSION = 1;
    BMP_COMPRESSION = 0;
    ICO_BACKGROUND = TRGB{255, 255, 255};
    CUR_XHOTSPOT = 0;
    CUR_YHOTSPOT = 0;
    CUR_BACKGROUND = TRGB{255, 255, 255};
    PNG_INTERLACED = false;
    PNG_BACKGROUND = TRGB{0, 0, 0};
    PNG_FILTER = 0;
    // Start values need not equal the fallbacks of the keyword table: unreadable text for
    // PNG_COMPRESSION writes 1 there, not this 9.
    PNG_COMPRESSION = 9;

    TGA_XPOS = 0;
    TGA_YPOS = 0;
    TGA_COMPRESSED = true;
    TGA_DESCRIPTOR.clear();
    TGA_AUTHOR.clear();
    TGA_IMAGENAME.clear();
    TGA_BACKGROUND = TRGB{0, 0, 0};
    TGA_ASPECTRATIO = 1.0;
    TGA_GAMMA = 2.2;
    TGA_GRAYLEVEL = false;

    // The whole list is emptied first, so entries from an earlier use cannot follow the single
    // default, 64 by 64 at depth 8.
    for (auto& size : IcoWriteSizes)
        size = TIEIcoSize{};
    IcoWriteSizes[0] = TIEIcoSize{64, 64};
    std::fill(std::begin(IcoWriteDepths), std::end(IcoWriteDepths), 0);
    IcoWriteDepths[0] = 8;

    // The helper objects are emptied, not replaced, so their pointers stay non-null for the life
    // of the record.
    JpegMarkers->Clear();
    IptcDatasets->Clear();
    GifCommentList.clear();
    PngTextKeyList.clear();
    PngTextValueList.clear();
    PnmCommentList.clear();

    // The record takes its own copy of the process-wide hooks, so one record can be given other
    // coders without affecting the rest.
    TiffLzwDecodeHook = IETiffLzwDecompressHook;
    TiffLzwEncodeHook = IETiffLzwCompressHook;
    GifLzwDecodeHook = IEGifLzwDecompressHook;
    GifLzwEncodeHook = IEGifLzwCompressHook;

    // The day of this call, so a record kept for a long time goes on holding the day on which its
    // defaults were set.
    TGA_DATE = CurrentDate();
    // Runs after the orientation and DPI setters: EXIF_ORIENTATION and the EXIF resolutions end 0.
    ResetEXIF();

    AviFrameTotal = 0;
    AviFramePeriod = 0;
    // The PS and PDF paper sizes here are the same numbers the keyword table falls back to for
    // unreadable text; change both places together.
    PS_PAPERWIDTH = 595;
    PS_PAPERHEIGHT = 842;
    PS_COMPRESSION = 1;
    PS_TITLE = "No Title";
    PDF_PAPERWIDTH = 595;
    PDF_PAPERHEIGHT = 842;
    PDF_COMPRESSION = 2;
    PDF_TITLE.clear();
    PDF_AUTHOR.clear();
    PDF_SUBJECT.clear();
    PDF_KEYWORDS.clear();
    PDF_CREATOR.clear();
    PDF_PRODUCER.clear();
    PDF_TOBREL_ADVANCEDOPTIONS = false;
    PDF_TOBREL_QUALITY = 0;
    PDF_TOBREL_GRAY = false;
    PDF_TOBREL_PAGESIZE = 2;
    PDF_TOBREL_PAGECENTERED = true;
    PDF_TOBREL_TOP = 300;
    PDF_TOBREL_BOTTOM = 300;
    PDF_TOBREL_LEFT = 300;
    PDF_TOBREL_RIGHT = 300;
    PDF_Tobrel_Landscape = true;
    PDF_TOBREL_SHOWPAGEN = false;
    PDF_TOBREL_SHOWDATE = false;
    PDF_TOBREL_SHOWTIME = false;

    RAW_HALFSIZE = false;
    RAW_GAMMA = 0.6;
    RAW_BRIGHT = 1.0;
    RAW_REDSCALE = 1.0;
    RAW_BLUESCALE = 1.0;
    RAW_QUICKINTERPOLATE = true;
    RAW_USEAUTOWB = false;
    RAW_USECAMERAWB = false;
    RAW_FOURCOLORRGB = false;
    RAW_CAMERA.clear();
    RAW_GETEXIFTHUMBNAIL = false;
    RAW_AUTOADJUSTCOLORS = false;

    // These objects are dropped and not merely emptied. The Get methods build new ones on demand,
    // and Assign reads a null pointer as "the source has none".
    TiffAnnotations.reset();
    EmbeddedProfile.reset();
    OutputProfile.reset();
    XMP_INFO.clear();
}

// Empties the EXIF fields, the thumbnail and the maker note. SetDefaultParams and ResetInfo both
// use it, so a new EXIF field that is cleared here is covered in both.
void TIOParamsVals::ResetEXIF()
{
    EXIF_HASEXIF = false;
    ExifThumbnailImage.reset();
    EXIF_IMAGEDESCRIPTION.clear();
    EXIF_GPSLatitudeRef.clear();
    EXIF_GPSLatitudeDegrees = 0;
    EXIF_GPSLatitudeMinutes = 0;
    EXIF_GPSLatitudeSeconds = 0;
    EXIF_GPSLongitudeRef.clear();
    EXIF_GPSLongitudeDegrees = 0;
    EXIF_GPSLongitudeMinutes = 0;
    EXIF_GPSLongitudeSeconds = 0;
    // -1 marks "not given" for this field instead of the 0 used for its neighbours; unreadable
    // keyword text stores the same -1.
    EXIF_FocalLengthIn35mmFilm = -1;
    EXIF_MAKE.clear();
    EXIF_MODEL.clear();
    // Written directly, on purpose not through the coupled setters: those would also zero
    // TiffOrientationCode, DPIX and DPIY, and clearing EXIF data must not cost the image its
    // resolution.
    EXIF_ORIENTATION = 0;
    EXIF_XRESOLUTION = 0;
    EXIF_YRESOLUTION = 0;
    EXIF_RESOLUTIONUNIT = 0;
    EXIF_SOFTWARE.clear();
    EXIF_Artist.clear();
    EXIF_DATETIME.clear();
    std::fill(std::begin(EXIF_WhitePoint), std::end(EXIF_WhitePoint), 0.0);
    std::fill(std::begin(EXIF_PrimaryChromaticities), std::end(EXIF_PrimaryChromaticities), 0.0);
    std::fill(std::begin(EXIF_YCbCrCoefficients), std::end(EXIF_YCbCrCoefficients), 0.0);
    EXIF_YCbCrPositioning = 0;
    std::fill(std::begin(EXIF_ReferenceBlackWhite), std::end(EXIF_ReferenceBlackWhite), 0.0);
    EXIF_COPYRIGHT.clear();
    EXIF_EXPOSURETIME = 0;
    EXIF_FNUMBER = 0;
    EXIF_EXPOSUREPROGRAM = 0;
    EXIF_ISOSpeedRatings[0] = EXIF_ISOSpeedRatings[1] = 0;
    EXIF_EXIFVERSION.clear();
    EXIF_DATETIMEORIGINAL.clear();
    EXIF_DATETIMEDIGITIZED.clear();
    EXIF_COMPRESSEDBITSPERPIXEL = 0;
    EXIF_SHUTTERSPEEDVALUE = 0;
    EXIF_APERTUREVALUE = 0;
    EXIF_BRIGHTNESSVALUE = 0;
    EXIF_EXPOSUREBIASVALUE = 0;
    EXIF_MAXAPERTUREVALUE = 0;
    EXIF_SUBJECTDISTANCE = 0;
    EXIF_METERINGMODE = 0;
    EXIF_LIGHTSOURCE = 0;
    EXIF_FLASH = 0;
    EXIF_FOCALLENGTH = 0;
    EXIF_SUBSECTIME.clear();
    EXIF_SUBSECTIMEORIGINAL.clear();
    EXIF_SUBSECTIMEDIGITIZED.clear();
    EXIF_FLASHPIXVERSION.clear();
    EXIF_COLORSPACE = 0;
    EXIF_EXIFIMAGEWIDTH = 0;
    EXIF_EXIFIMAGEHEIGHT = 0;
    EXIF_RELATEDSOUNDFILE.clear();
    EXIF_FOCALPLANEXRESOLUTION = 0;
    EXIF_FOCALPLANEYRESOLUTION = 0;
    EXIF_FOCALPLANERESOLUTIONUNIT = 0;
    EXIF_EXPOSUREINDEX = 0;
    EXIF_SENSINGMETHOD = 0;
    EXIF_FILESOURCE = 0;
    EXIF_SCENETYPE = 0;
    EXIF_USERCOMMENT.clear();
    EXIF_USERCOMMENTCODE.clear();
    ExifMakerNoteTags->Data().Clear();
    // The tags are read again from the emptied stream, so that the handler does not go on
    // describing the old bytes.
    ExifMakerNoteTags->ReadTags();
    EXIF_XPTitle.clear();
    EXIF_XPComment.clear();
    EXIF_XPAuthor.clear();
    EXIF_XPKeywords.clear();
    EXIF_XPSubject.clear();
    ExifGpsDirectory.clear();
}

// Clears what one image brought with it: texts, comments, markers, annotations, EXIF data and
// profiles. Compression settings, size, resolution, palette and image index stay, which is the
// difference from SetDefaultParams.
void TIOParamsVals::ResetInfo()
{
    IptcDatasets->Clear();
    TiffAnnotations.reset();
    ICCPending = false;
    DataDamaged = false;
    JPEG_SamplingH = 0;
    JPEG_SamplingV = 0;
    JpegMarkers->Clear();
    // EXIF_ORIENTATION and the EXIF resolutions become 0 here, while TiffOrientationCode, DPIX and
    // DPIY keep their values.
    ResetEXIF();
    GifCommentList.clear();
    PngTextKeyList.clear();
    PngTextValueList.clear();
    PnmCommentList.clear();
    TIFF_DOCUMENTNAME.clear();
    TIFF_IMAGEDESCRIPTION.clear();
    TIFF_PAGENAME.clear();
    TGA_DESCRIPTOR.clear();
    TGA_AUTHOR.clear();
    TGA_IMAGENAME.clear();
    XMP_INFO.clear();
    // Pointers handed out by GetInputICC and GetOutputICC before this call are no longer valid;
    // ask again afterwards.
    EmbeddedProfile.reset();
    OutputProfile.reset();
}

// ---- Coupled setters ----

void TIOParamsVals::SetDpiX(int32_t value)
{
    // Unlike the setter of TIEView, this one stores 0 too. A caller that means "leave unchanged"
    // must not call it.
    DPIX = value;
    EXIF_XRESOLUTION = value;
    // A record may have no owner, and an owner may have nothing attached, so both are tested
    // before the value is passed on.
    if (Owner != nullptr && Owner->AttachedVaruzIr() != nullptr)
        Owner->AttachedVaruzIr()->SetDpiX(value);
}

void TIOParamsVals::SetDpiY(int32_t value)
{
    // Independent of the horizontal value: the two directions may differ, and SetDpi is the call
    // that makes them equal.
    DPIY = value;
    EXIF_YRESOLUTION = value;
    if (Owner != nullptr && Owner->AttachedVaruzIr() != nullptr)
        Owner->AttachedVaruzIr()->SetDpiY(value);
}

void TIOParamsVals::SetDpi(int32_t value)
{
    SetDpiX(value);
    SetDpiY(value);
}

namespace {

// Truncation toward zero, saturated so that a huge or NaN resolution cannot overflow.
int32_t TruncResolution(double value)
{
    // NaN is the one value that does not equal itself. It has to be caught first, because both
    // range comparisons below are false for it and it would reach the cast.
    if (!(value == value))
        return 0;
    // Casting a double outside the int32_t range is undefined, so larger values stop at the limit:
    // 1e12 becomes 2147483647.
    if (value >= 2147483647.0)
        return 2147483647;
    // The limit is built by subtraction because 2147483648 does not fit an int, so the minus sign
    // would be applied to a value of a wider type.
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    // The fraction is cut off, not rounded: 72.9 becomes 72.
    return static_cast<int32_t>(value);
}

}  // namespace

// The EXIF field is a double, but it ends up holding the truncated number, since SetDpiX writes it
// back: 72.5 leaves 72 in both EXIF_XRESOLUTION and DPIX.
void TIOParamsVals::SetEXIF_XResolution(double value) { SetDpiX(TruncResolution(value)); }

void TIOParamsVals::SetEXIF_YResolution(double value) { SetDpiY(TruncResolution(value)); }

// One index for all multi-image formats, so a caller can select an image without knowing the file
// type. Assigning a single one of these fields directly breaks the agreement until the next call.
// The value is not checked against IMAGECOUNT.
void TIOParamsVals::SetImageIndex(int32_t value)
{
    IMAGEINDEX = value;
    TIFF_IMAGEINDEX = value;
    DCX_IMAGEINDEX = value;
    GIF_IMAGEINDEX = value;
    ICO_IMAGEINDEX = value;
    CUR_IMAGEINDEX = value;
}

// Keeps the general count and the counts for TIFF, GIF, AVI and media files equal. The keyword
// IMAGECOUNT comes through here, while MEDIAFILE_FRAMECOUNT written by keyword changes that field
// alone.
void TIOParamsVals::SetImageCount(int32_t value)
{
    IMAGECOUNT = value;
    TIFF_IMAGECOUNT = value;
    AviFrameTotal = value;
    GIF_IMAGECOUNT = value;
    MEDIAFILE_FRAMECOUNT = value;
}

// The three keywords for this flag all lead here, so setting any of them switches thumbnail
// loading for JPEG and RAW alike.
void TIOParamsVals::SetGetThumbnail(bool value)
{
    GETTHUMBNAIL = value;
    JPEG_GETEXIFTHUMBNAIL = value;
    RAW_GETEXIFTHUMBNAIL = value;
}

// Orientation is held once for TIFF and once for EXIF. Either orientation setter writes both, so
// the last call decides.
void TIOParamsVals::SetTIFF_Orientation(int32_t value)
{
    TiffOrientationCode = value;
    EXIF_ORIENTATION = value;
}

void TIOParamsVals::SetEXIF_Orientation(int32_t value)
{
    TiffOrientationCode = value;
    EXIF_ORIENTATION = value;
}

// ---- Objects created on first use ----

TIEICC* TIOParamsVals::GetInputICC()
{
    // Created empty on the first call. The record keeps ownership, so the caller must not delete
    // the pointer, nor keep it across a reset or an Assign from a record without a profile.
    if (!EmbeddedProfile)
        EmbeddedProfile = std::make_unique<TIEICC>();
    return EmbeddedProfile.get();
}

TIEICC* TIOParamsVals::GetOutputICC()
{
    // A new output profile starts as sRGB, so a caller gets a usable target without loading one.
    // Merely asking creates it, and from then on Assign copies it along.
    if (!OutputProfile) {
        OutputProfile = std::make_unique<TIEICC>();
        OutputProfile->LoadSRGB();
    }
    return OutputProfile.get();
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot()
{
    // make_unique cannot be used here, because it yields a pointer with the default deleter while
    // this one carries TIEImagingAnnotDeleter.
    if (!TiffAnnotations)
        TiffAnnotations.reset(new TIEImagingAnnot());
    return TiffAnnotations.get();
}

// ---- Copying ----

void TIOParamsVals::Assign(const TIOParamsVals& source)
{
    // A record copied onto itself is done already; returning early also spares the helper objects
    // an Assign from themselves.
    if (&source == this)
        return;

    // The target keeps its own Owner, NativePixelFormat and SkipMetadata: they are not part of the
    // copy.
    BITSPERSAMPLE = source.BITSPERSAMPLE;
    FILENAME = source.FILENAME;
    SAMPLESPERPIXEL = source.SAMPLESPERPIXEL;
    WIDTH = source.WIDTH;
    HEIGHT = source.HEIGHT;
    FILETYPE = source.FILETYPE;
    IMAGECOUNT = source.IMAGECOUNT;
    // Provisional: SetGetThumbnail near the end overwrites it with the source's JPEG flag.
    GETTHUMBNAIL = source.GETTHUMBNAIL;

    TIFF_COMPRESSION = source.TIFF_COMPRESSION;
    TIFF_PHOTOMETINTEPRET = source.TIFF_PHOTOMETINTEPRET;
    TIFF_PLANARCONF = source.TIFF_PLANARCONF;
    TIFF_XPOS = source.TIFF_XPOS;
    TIFF_YPOS = source.TIFF_YPOS;
    TIFF_DOCUMENTNAME = source.TIFF_DOCUMENTNAME;
    TIFF_IMAGEDESCRIPTION = source.TIFF_IMAGEDESCRIPTION;
    TIFF_PAGENAME = source.TIFF_PAGENAME;
    TIFF_PAGENUMBER = source.TIFF_PAGENUMBER;
    TIFF_PAGECOUNT = source.TIFF_PAGECOUNT;
    // The hooks come from the source record, not from the process-wide ones, so coders chosen for
    // one record travel with it.
    TiffLzwDecodeHook = source.TiffLzwDecodeHook;
    TiffLzwEncodeHook = source.TiffLzwEncodeHook;
    TiffAutoUpright = source.TiffAutoUpright;
    TIFF_JPEGQUALITY = source.TIFF_JPEGQUALITY;
    TIFF_JPEGCOLORSPACE = source.TIFF_JPEGCOLORSPACE;
    TIFF_ZIPCOMPRESSION = source.TIFF_ZIPCOMPRESSION;
    TIFF_IMAGECOUNT = source.TIFF_IMAGECOUNT;
    TIFF_FILLORDER = source.TIFF_FILLORDER;

    GIF_VERSION = source.GIF_VERSION;
    GIF_XPOS = source.GIF_XPOS;
    GIF_YPOS = source.GIF_YPOS;
    GIF_DELAYTIME = source.GIF_DELAYTIME;
    GIF_TRANSPARENT = source.GIF_TRANSPARENT;
    GIF_TRANSPCOLOR = source.GIF_TRANSPCOLOR;
    GIF_INTERLACED = source.GIF_INTERLACED;
    GIF_WINWIDTH = source.GIF_WINWIDTH;
    GIF_WINHEIGHT = source.GIF_WINHEIGHT;
    GIF_BACKGROUND = source.GIF_BACKGROUND;
    GIF_RATIO = source.GIF_RATIO;
    GifCommentList = source.GifCommentList;
    GifDisposal = source.GifDisposal;
    GifLzwDecodeHook = source.GifLzwDecodeHook;
    GifLzwEncodeHook = source.GifLzwEncodeHook;
    GIF_IMAGECOUNT = source.GIF_IMAGECOUNT;

    JPEG_COLORSPACE = source.JPEG_COLORSPACE;
    JPEG_QUALITY = source.JPEG_QUALITY;
    JPEG_DCTMETHOD = source.JPEG_DCTMETHOD;
    JPEG_CROMASUBSAMPLING = source.JPEG_CROMASUBSAMPLING;
    JPEG_SamplingH = source.JPEG_SamplingH;
    JPEG_SamplingV = source.JPEG_SamplingV;
    JPEG_OPTIMALHUFFMAN = source.JPEG_OPTIMALHUFFMAN;
    JPEG_SMOOTH = source.JPEG_SMOOTH;
    JPEG_PROGRESSIVE = source.JPEG_PROGRESSIVE;
    JPEG_SCALE = source.JPEG_SCALE;
    // Copies the contents into this record's own list, so the two records never share markers.
    JpegMarkers->Assign(source.JpegMarkers.get());
    JpegAppliedScale = source.JpegAppliedScale;
    JpegStoredWidth = source.JpegStoredWidth;
    JpegStoredHeight = source.JpegStoredHeight;
    JPEG_ENABLEADJUSTORIENTATION = source.JPEG_ENABLEADJUSTORIENTATION;

    J2000_COLORSPACE = source.J2000_COLORSPACE;
    J2000_RATE = source.J2000_RATE;
    J2000_SCALABLEBY = source.J2000_SCALABLEBY;
    PCX_VERSION = source.PCX_VERSION;
    PCX_COMPRESSION = source.PCX_COMPRESSION;
    BMP_VERSION = source.BMP_VERSION;
    BMP_COMPRESSION = source.BMP_COMPRESSION;
    ICO_BACKGROUND = source.ICO_BACKGROUND;
    CUR_XHOTSPOT = source.CUR_XHOTSPOT;
    CUR_YHOTSPOT = source.CUR_YHOTSPOT;
    CUR_BACKGROUND = source.CUR_BACKGROUND;
    PNG_INTERLACED = source.PNG_INTERLACED;
    PNG_BACKGROUND = source.PNG_BACKGROUND;
    PNG_FILTER = source.PNG_FILTER;
    PNG_COMPRESSION = source.PNG_COMPRESSION;
    PngTextKeyList = source.PngTextKeyList;
    PngTextValueList = source.PngTextValueList;

    TGA_XPOS = source.TGA_XPOS;
    TGA_YPOS = source.TGA_YPOS;
    TGA_COMPRESSED = source.TGA_COMPRESSED;
    TGA_DESCRIPTOR = source.TGA_DESCRIPTOR;
    TGA_AUTHOR = source.TGA_AUTHOR;
    TGA_DATE = source.TGA_DATE;
    TGA_IMAGENAME = source.TGA_IMAGENAME;
    TGA_BACKGROUND = source.TGA_BACKGROUND;
    TGA_ASPECTRATIO = source.TGA_ASPECTRATIO;
    TGA_GAMMA = source.TGA_GAMMA;
    TGA_GRAYLEVEL = source.TGA_GRAYLEVEL;
    IptcDatasets->Assign(source.IptcDatasets.get());
    // GetImagingAnnot creates the target object when there is none yet. A source without
    // annotations removes those held here, so none survive from an earlier image.
    if (source.TiffAnnotations)
        GetImagingAnnot()->Assign(source.TiffAnnotations.get());
    else
        TiffAnnotations.reset();
    PnmCommentList = source.PnmCommentList;
    EXIF_HASEXIF = source.EXIF_HASEXIF;
    // A thumbnail already held is kept when the source has none.
    if (source.ExifThumbnailImage) {
        // The bitmap is created only when needed and then filled from the source, so each record
        // owns its own thumbnail.
        if (!ExifThumbnailImage)
            ExifThumbnailImage = std::make_unique<TIEBitmap>();
        ExifThumbnailImage->Assign(source.ExifThumbnailImage.get());
    }

    // Brings over the descriptive EXIF fields. EXIF_HASEXIF was copied above, and orientation and
    // resolution follow through the coupled setters at the end.
    AssignEXIF(source);

    AviFrameTotal = source.AviFrameTotal;
    AviFramePeriod = source.AviFramePeriod;
    PS_PAPERWIDTH = source.PS_PAPERWIDTH;
    PS_PAPERHEIGHT = source.PS_PAPERHEIGHT;
    PS_COMPRESSION = source.PS_COMPRESSION;
    PS_TITLE = source.PS_TITLE;
    PDF_PAPERWIDTH = source.PDF_PAPERWIDTH;
    PDF_PAPERHEIGHT = source.PDF_PAPERHEIGHT;
    PDF_COMPRESSION = source.PDF_COMPRESSION;
    PDF_TITLE = source.PDF_TITLE;
    PDF_AUTHOR = source.PDF_AUTHOR;
    PDF_SUBJECT = source.PDF_SUBJECT;
    PDF_KEYWORDS = source.PDF_KEYWORDS;
    PDF_CREATOR = source.PDF_CREATOR;
    PDF_PRODUCER = source.PDF_PRODUCER;
    PDF_TOBREL_ADVANCEDOPTIONS = source.PDF_TOBREL_ADVANCEDOPTIONS;
    PDF_TOBREL_QUALITY = source.PDF_TOBREL_QUALITY;
    PDF_TOBREL_GRAY = source.PDF_TOBREL_GRAY;
    PDF_TOBREL_PAGESIZE = source.PDF_TOBREL_PAGESIZE;
    PDF_TOBREL_PAGECENTERED = source.PDF_TOBREL_PAGECENTERED;
    PDF_TOBREL_TOP = source.PDF_TOBREL_TOP;
    PDF_TOBREL_BOTTOM = source.PDF_TOBREL_BOTTOM;
    PDF_TOBREL_LEFT = source.PDF_TOBREL_LEFT;
    PDF_TOBREL_RIGHT = source.PDF_TOBREL_RIGHT;
    PDF_Tobrel_Landscape = source.PDF_Tobrel_Landscape;
    PDF_TOBREL_SHOWPAGEN = source.PDF_TOBREL_SHOWPAGEN;
    PDF_TOBREL_SHOWDATE = source.PDF_TOBREL_SHOWDATE;
    PDF_TOBREL_SHOWTIME = source.PDF_TOBREL_SHOWTIME;

    RAW_HALFSIZE = source.RAW_HALFSIZE;
    RAW_GAMMA = source.RAW_GAMMA;
    RAW_BRIGHT = source.RAW_BRIGHT;
    RAW_REDSCALE = source.RAW_REDSCALE;
    RAW_BLUESCALE = source.RAW_BLUESCALE;
    RAW_QUICKINTERPOLATE = source.RAW_QUICKINTERPOLATE;
    RAW_USEAUTOWB = source.RAW_USEAUTOWB;
    RAW_USECAMERAWB = source.RAW_USECAMERAWB;
    RAW_FOURCOLORRGB = source.RAW_FOURCOLORRGB;
    RAW_CAMERA = source.RAW_CAMERA;
    RAW_AUTOADJUSTCOLORS = source.RAW_AUTOADJUSTCOLORS;
    XMP_INFO = source.XMP_INFO;
    ICCPending = source.ICCPending;
    DataDamaged = source.DataDamaged;
    // The stored palette is kept whole; a count that claims more entries than held is capped.
    StoredPalette = source.StoredPalette;
    // Example: a source that claims 256 colours but holds 16 gives a count of 16 here, so the
    // count never exceeds the copied vector.
    COLORMAPCOUNT = std::min<int32_t>(source.COLORMAPCOUNT, static_cast<int32_t>(StoredPalette.size()));
    std::copy(std::begin(source.IcoWriteSizes), std::end(source.IcoWriteSizes), IcoWriteSizes);
    std::copy(std::begin(source.IcoWriteDepths), std::end(source.IcoWriteDepths), IcoWriteDepths);
    // The same pattern as for the annotations: copy into an object of this record's own, or drop
    // the old one when the source has none.
    if (source.EmbeddedProfile)
        GetInputICC()->Assign(source.EmbeddedProfile.get());
    else
        EmbeddedProfile.reset();
    // When no output profile is held yet, GetOutputICC first loads sRGB into a new one, and Assign
    // then puts the source's profile over it.
    if (source.OutputProfile)
        GetOutputICC()->Assign(source.OutputProfile.get());
    else
        OutputProfile.reset();

    // The coupled fields last, in this order: it decides where the copies end up.
    SetDpiX(source.DPIX);
    // The EXIF resolutions follow the DPI fields here: a source with DPIY 300 and EXIF_YRESOLUTION
    // 0 leaves 300 in both fields of the target.
    SetDpiY(source.DPIY);
    // Each of these five calls writes all six index fields, so the last one, with the source's
    // CUR_IMAGEINDEX, decides. When the source was set through SetImageIndex the values are equal
    // and the order makes no difference.
    SetImageIndex(source.TIFF_IMAGEINDEX);
    SetImageIndex(source.GIF_IMAGEINDEX);
    SetImageIndex(source.DCX_IMAGEINDEX);
    SetImageIndex(source.ICO_IMAGEINDEX);
    SetImageIndex(source.CUR_IMAGEINDEX);
    // Both orientation fields take the source's TIFF code. A freshly reset source, with code 1 and
    // EXIF_ORIENTATION 0, gives 1 in both.
    SetTIFF_Orientation(source.TiffOrientationCode);
    SetGetThumbnail(source.JPEG_GETEXIFTHUMBNAIL);
    // Must follow SetGetThumbnail, which has just written the JPEG flag here; this puts back the
    // RAW flag's own value.
    RAW_GETEXIFTHUMBNAIL = source.RAW_GETEXIFTHUMBNAIL;
}

// Neither the EXIF flag nor orientation and resolution are named in the request, because the last
// two would go through the setters and change this record's DPI and TIFF orientation as well.
void TIOParamsVals::AssignEXIF(const TIOParamsVals& source)
{
    IECopyExifFields(source, *this, iecFull | iecDescription);
}

// Copies EXIF fields from s to d; the bits in parts add groups to a basic set that is copied even
// when parts is 0. The thumbnail is not among them, so a caller that wants it must copy it itself,
// as Assign does.
void IECopyExifFields(const TIOParamsVals& s, TIOParamsVals& d, uint32_t parts)
{
    if (parts & iecHasExif)
        d.EXIF_HASEXIF = s.EXIF_HASEXIF;
    if (parts & iecDescription)
        d.EXIF_IMAGEDESCRIPTION = s.EXIF_IMAGEDESCRIPTION;
    // The larger group: GPS data, lens and colour description, image size and the XP texts. The
    // maker note belongs to it too but is dealt with at the end.
    if (parts & iecFull) {
        d.EXIF_GPSLatitudeRef = s.EXIF_GPSLatitudeRef;
        d.EXIF_GPSLatitudeDegrees = s.EXIF_GPSLatitudeDegrees;
        d.EXIF_GPSLatitudeMinutes = s.EXIF_GPSLatitudeMinutes;
        d.EXIF_GPSLatitudeSeconds = s.EXIF_GPSLatitudeSeconds;
        d.EXIF_GPSLongitudeRef = s.EXIF_GPSLongitudeRef;
        d.EXIF_GPSLongitudeDegrees = s.EXIF_GPSLongitudeDegrees;
        d.EXIF_GPSLongitudeMinutes = s.EXIF_GPSLongitudeMinutes;
        d.EXIF_GPSLongitudeSeconds = s.EXIF_GPSLongitudeSeconds;
        d.ExifGpsDirectory = s.ExifGpsDirectory;
        d.EXIF_FocalLengthIn35mmFilm = s.EXIF_FocalLengthIn35mmFilm;
        // These members are plain arrays, which cannot be assigned as a whole, so they are copied
        // element by element.
        std::copy(std::begin(s.EXIF_WhitePoint), std::end(s.EXIF_WhitePoint), d.EXIF_WhitePoint);
        std::copy(std::begin(s.EXIF_PrimaryChromaticities), std::end(s.EXIF_PrimaryChromaticities),
                  d.EXIF_PrimaryChromaticities);
        std::copy(std::begin(s.EXIF_YCbCrCoefficients), std::end(s.EXIF_YCbCrCoefficients),
                  d.EXIF_YCbCrCoefficients);
        d.EXIF_YCbCrPositioning = s.EXIF_YCbCrPositioning;
        std::copy(std::begin(s.EXIF_ReferenceBlackWhite), std::end(s.EXIF_ReferenceBlackWhite),
                  d.EXIF_ReferenceBlackWhite);
        d.EXIF_COLORSPACE = s.EXIF_COLORSPACE;
        d.EXIF_EXIFIMAGEWIDTH = s.EXIF_EXIFIMAGEWIDTH;
        d.EXIF_EXIFIMAGEHEIGHT = s.EXIF_EXIFIMAGEHEIGHT;
        d.EXIF_RELATEDSOUNDFILE = s.EXIF_RELATEDSOUNDFILE;
        d.EXIF_XPTitle = s.EXIF_XPTitle;
        d.EXIF_XPComment = s.EXIF_XPComment;
        d.EXIF_XPAuthor = s.EXIF_XPAuthor;
        d.EXIF_XPKeywords = s.EXIF_XPKeywords;
        d.EXIF_XPSubject = s.EXIF_XPSubject;
    }
    // Goes through the setter, so the TIFF orientation of d changes along with the EXIF one.
    if (parts & iecOrientation)
        d.SetEXIF_Orientation(s.EXIF_ORIENTATION);
    // Also sets the DPI of d, cut to whole numbers. A source without EXIF resolutions, both 0,
    // therefore sets DPIX and DPIY to 0, so request this part only when the source values count.
    if (parts & iecResolution) {
        d.SetEXIF_XResolution(s.EXIF_XRESOLUTION);
        d.SetEXIF_YResolution(s.EXIF_YRESOLUTION);
    }
    // The camera and exposure fields, which every copy takes.
    d.EXIF_MAKE = s.EXIF_MAKE;
    d.EXIF_MODEL = s.EXIF_MODEL;
    // The unit belongs to the basic set and not to the resolution part, so it is copied even when
    // the two resolutions are not.
    d.EXIF_RESOLUTIONUNIT = s.EXIF_RESOLUTIONUNIT;
    d.EXIF_SOFTWARE = s.EXIF_SOFTWARE;
    d.EXIF_Artist = s.EXIF_Artist;
    d.EXIF_DATETIME = s.EXIF_DATETIME;
    d.EXIF_COPYRIGHT = s.EXIF_COPYRIGHT;
    d.EXIF_EXPOSURETIME = s.EXIF_EXPOSURETIME;
    d.EXIF_FNUMBER = s.EXIF_FNUMBER;
    d.EXIF_EXPOSUREPROGRAM = s.EXIF_EXPOSUREPROGRAM;
    d.EXIF_ISOSpeedRatings[0] = s.EXIF_ISOSpeedRatings[0];
    d.EXIF_ISOSpeedRatings[1] = s.EXIF_ISOSpeedRatings[1];
    d.EXIF_EXIFVERSION = s.EXIF_EXIFVERSION;
    d.EXIF_DATETIMEORIGINAL = s.EXIF_DATETIMEORIGINAL;
    d.EXIF_DATETIMEDIGITIZED = s.EXIF_DATETIMEDIGITIZED;
    d.EXIF_COMPRESSEDBITSPERPIXEL = s.EXIF_COMPRESSEDBITSPERPIXEL;
    d.EXIF_SHUTTERSPEEDVALUE = s.EXIF_SHUTTERSPEEDVALUE;
    d.EXIF_APERTUREVALUE = s.EXIF_APERTUREVALUE;
    d.EXIF_BRIGHTNESSVALUE = s.EXIF_BRIGHTNESSVALUE;
    d.EXIF_EXPOSUREBIASVALUE = s.EXIF_EXPOSUREBIASVALUE;
    d.EXIF_MAXAPERTUREVALUE = s.EXIF_MAXAPERTUREVALUE;
    d.EXIF_SUBJECTDISTANCE = s.EXIF_SUBJECTDISTANCE;
    d.EXIF_METERINGMODE = s.EXIF_METERINGMODE;
    d.EXIF_LIGHTSOURCE = s.EXIF_LIGHTSOURCE;
    d.EXIF_FLASH = s.EXIF_FLASH;
    d.EXIF_FOCALLENGTH = s.EXIF_FOCALLENGTH;
    d.EXIF_SUBSECTIME = s.EXIF_SUBSECTIME;
    d.EXIF_SUBSECTIMEORIGINAL = s.EXIF_SUBSECTIMEORIGINAL;
    d.EXIF_SUBSECTIMEDIGITIZED = s.EXIF_SUBSECTIMEDIGITIZED;
    d.EXIF_FLASHPIXVERSION = s.EXIF_FLASHPIXVERSION;
    d.EXIF_FOCALPLANEXRESOLUTION = s.EXIF_FOCALPLANEXRESOLUTION;
    d.EXIF_FOCALPLANEYRESOLUTION = s.EXIF_FOCALPLANEYRESOLUTION;
    d.EXIF_FOCALPLANERESOLUTIONUNIT = s.EXIF_FOCALPLANERESOLUTIONUNIT;
    d.EXIF_EXPOSUREINDEX = s.EXIF_EXPOSUREINDEX;
    d.EXIF_SENSINGMETHOD = s.EXIF_SENSINGMETHOD;
    d.EXIF_FILESOURCE = s.EXIF_FILESOURCE;
    d.EXIF_SCENETYPE = s.EXIF_SCENETYPE;
    d.EXIF_USERCOMMENT = s.EXIF_USERCOMMENT;
    d.EXIF_USERCOMMENTCODE = s.EXIF_USERCOMMENTCODE;
    // The maker note last: reading its tags is the one step here that can fail on bad data.
    if ((parts & iecFull) && s.ExifMakerNoteTags && d.ExifMakerNoteTags &&
        s.ExifMakerNoteTags != d.ExifMakerNoteTags) {
        // The pointers were compared above because s and d may be the same record: from and to
        // would then be one stream, and clearing to would destroy the data before it is copied.
        TMemoryStream& from = s.ExifMakerNoteTags->Data();
        TMemoryStream& to = d.ExifMakerNoteTags->Data();
        to.Clear();
        // An empty source leaves the target empty and skips a write of nothing, so a maker note
        // from an earlier image does not survive.
        if (from.Size() > 0)
            to.Write(from.Memory(), from.Size());
        // The tags are read only after the bytes are in place, so the tag list of d describes its
        // new data.
        d.ExifMakerNoteTags->ReadTags();
    }
}

// Takes over how pixels are to be encoded: sample layout, compression codes, qualities, coders.
// Size, resolution, texts, EXIF details, palette and image index stay, so a record can adopt
// another one's saving options and still describe its own image.
void TIOParamsVals::AssignCompression(const TIOParamsVals& source)
{
    if (&source == this)
        return;
    BITSPERSAMPLE = source.BITSPERSAMPLE;
    SAMPLESPERPIXEL = source.SAMPLESPERPIXEL;
    TIFF_COMPRESSION = source.TIFF_COMPRESSION;
    TIFF_PHOTOMETINTEPRET = source.TIFF_PHOTOMETINTEPRET;
    TIFF_PLANARCONF = source.TIFF_PLANARCONF;
    // The one setter in this copy: it also writes EXIF_ORIENTATION, so the EXIF orientation of
    // this record changes as well.
    SetTIFF_Orientation(source.TiffOrientationCode);
    TiffLzwDecodeHook = source.TiffLzwDecodeHook;
    TiffLzwEncodeHook = source.TiffLzwEncodeHook;
    TiffAutoUpright = source.TiffAutoUpright;
    TIFF_JPEGQUALITY = source.TIFF_JPEGQUALITY;
    TIFF_JPEGCOLORSPACE = source.TIFF_JPEGCOLORSPACE;
    TIFF_ZIPCOMPRESSION = source.TIFF_ZIPCOMPRESSION;
    TIFF_FILLORDER = source.TIFF_FILLORDER;
    GIF_INTERLACED = source.GIF_INTERLACED;
    GifLzwDecodeHook = source.GifLzwDecodeHook;
    GifLzwEncodeHook = source.GifLzwEncodeHook;
    JPEG_COLORSPACE = source.JPEG_COLORSPACE;
    JPEG_QUALITY = source.JPEG_QUALITY;
    JPEG_DCTMETHOD = source.JPEG_DCTMETHOD;
    JPEG_CROMASUBSAMPLING = source.JPEG_CROMASUBSAMPLING;
    JPEG_SamplingH = source.JPEG_SamplingH;
    JPEG_SamplingV = source.JPEG_SamplingV;
    JPEG_OPTIMALHUFFMAN = source.JPEG_OPTIMALHUFFMAN;
    JPEG_SMOOTH = source.JPEG_SMOOTH;
    JPEG_PROGRESSIVE = source.JPEG_PROGRESSIVE;
    J2000_COLORSPACE = source.J2000_COLORSPACE;
    J2000_RATE = source.J2000_RATE;
    J2000_SCALABLEBY = source.J2000_SCALABLEBY;
    PCX_VERSION = source.PCX_VERSION;
    PCX_COMPRESSION = source.PCX_COMPRESSION;
    BMP_VERSION = source.BMP_VERSION;
    BMP_COMPRESSION = source.BMP_COMPRESSION;
    PNG_INTERLACED = source.PNG_INTERLACED;
    PNG_FILTER = source.PNG_FILTER;
    PNG_COMPRESSION = source.PNG_COMPRESSION;
    TGA_COMPRESSED = source.TGA_COMPRESSED;
    TGA_GRAYLEVEL = source.TGA_GRAYLEVEL;
}

// ---- Text dump ----

std::string TIOParamsVals::GetParamsText() const
{
    // A convenience form: the overload that fills a caller's string does the work, so both give
    // the same text.
    std::string text;
    GetParamsText(text);
    return text;
}

namespace {

// Describes the variant of the format from the field that matters for the file type. Each
// non-empty result begins with a blank, so it can be appended to the name directly, and as a
// string literal it needs no freeing.
const char* ParamsTextSuffix(const TIOParamsVals& p)
{
    switch (p.FILETYPE) {
    case 1:
        switch (p.TIFF_COMPRESSION) {
        case 0: return " Uncompressed";
        case 1: return " Huffman";
        case 2: return " Group 3 Fax";
        case 3: return " Group 3 Fax 2D";
        case 4: return " Group 4 Fax";
        case 5: return " LZW";
        case 6: return " Jpeg v.5";
        case 7: return " Jpeg";
        case 8: return " PackBits RLE";
        // Two codes for the same kind of compression; the text does not tell them apart.
        case 9:
        case 10: return " ZIP";
        default: return "";
        }
    case 2: return p.GIF_INTERLACED ? " Interlaced" : "";
    case 3:
        switch (p.JPEG_COLORSPACE) {
        case 1: return " Gray level";
        case 2: return " YCbCr";
        case 3: return " CMYK";
        case 4: return " YCbCrK";
        default: return "";
        }
    // Only the unusual case is named for this type: compressed data adds nothing, unlike type 11,
    // which states both.
    case 4: return p.PCX_COMPRESSION == 0 ? " Uncompressed" : "";
    case 5:
        switch (p.BMP_VERSION) {
        // The stored code is an index into these names, so 0 stands for version 1 and 1 for
        // version 3.
        case 0: return " ver.1";
        case 1: return " ver.3";
        case 2: return " OS/2 v.1";
        case 3: return " OS/2 v.2";
        default: return "";
        }
    case 8: return p.PNG_INTERLACED ? " Interlaced" : "";
    case 11: return p.TGA_COMPRESSED ? " Compressed" : " Uncompressed";
    // Both file types use the same colour space field and so share one set of names.
    case 13:
    case 14:
        switch (p.J2000_COLORSPACE) {
        case 0: return " Gray level";
        case 1: return " RGB";
        case 2: return " YCbCr";
        default: return "";
        }
    // Type 20 ends here as well; its camera name is added by GetParamsText, because it is not a
    // fixed literal.
    default: return "";
    }
}

// The registry's "description (EXT)" of a file type, empty when the registry does not know it.
std::string RegistryName(int32_t fileType)
{
    // Without an installed hook the name is empty and no call is made, so the dump works before
    // start-up has finished.
    return IEFormatNameHook != nullptr ? IEFormatNameHook(fileType) : std::string();
}

}  // namespace

void TIOParamsVals::GetParamsText(std::string& text) const
{
    // Replaces whatever the string held. With a registry name of "Tagged (TIF)", FILETYPE 1 and
    // TIFF_COMPRESSION 5 the result is "Tagged (TIF) LZW".
    text = RegistryName(FILETYPE);
    text += ParamsTextSuffix(*this);
    // The brackets are written even when no camera name is held, so an empty RAW_CAMERA gives "
    // ()".
    if (FILETYPE == 20)
        text += " (" + RAW_CAMERA + ")";
}
