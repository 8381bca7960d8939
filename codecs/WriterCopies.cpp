/*
 * Builds converted copies in new bitmaps that the returned pointer owns, so a writer can drop its
 * copy simply by leaving scope.
 */
#include "codecs/WriterCopies.h"

#include "imaging/AlphaChecks.h"
#include "imaging/IEBitRoutines.h"

std::unique_ptr<TIEBitmap> WriterCopyAs(TIEBitmap* source, TIEPixelFormat format)
{
    auto copy = std::make_unique<TIEBitmap>();
    copy->CopyWithoutAlpha(source);
    copy->SetPixelFormat(format);
    return copy;
}

std::unique_ptr<TIEBitmap> WriterCopyAs1bit(TIEBitmap* source)
{
    // Keeps the 24-bit copy alive while colour points to it.
    std::unique_ptr<TIEBitmap> rgb;
    TIEBitmap* colour = source;
    if (source->PixelFormat() != ie24BGR) {
        rgb = WriterCopyAs(source, ie24BGR);
        colour = rgb.get();
    }
    TRGB c1, c2;
    // An empty result means the two-colour conversion did not apply, and the plain one takes over.
    std::unique_ptr<TIEBitmap> copy = IEConvertTo1bitTwoColors(colour, c1, c2);
    return copy ? std::move(copy) : WriterCopyAs(colour, ie1bit);
}

std::unique_ptr<TIEBitmap> WriterCopyFlattened(TIEBitmap* source)
{
    if (!IEAlphaHasTransparency(source))
        return nullptr;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source);
    IEFlattenAlphaOnColor(copy.get(), 0xFFFFFF, 0);
    return copy;
}
