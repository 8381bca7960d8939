// The page geometry of a PDF page setup: the paper and its margins in points, how a tall image is
// cut into pages (each break moved to the quietest rows just above it) and where each piece sits
// on its page. The page setup window's preview and the PDF writer both follow it, so what the user
// sees in the preview is what is written.
#pragma once

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;

// The page setup as the record's PDF_TOBREL_* values hold it.
struct TPdfPageSetup {
    int32_t PageSize = 2;  // 0 like the image, 1 A4, 2 Letter
    bool Landscape = true;
    bool Centered = true;
    int32_t TopMils = 300, BottomMils = 300, LeftMils = 300, RightMils = 300;  // 1/1000 inch
    int32_t Quality = 0;   // 0 lossless, 1..3 JPEG high, medium, low
    bool Gray = false;
    bool ShowPageNumber = false, ShowDate = false, ShowTime = false;
};
TPdfPageSetup PdfPageSetupOf(const TIOParamsVals& params);
// The JPEG quality of the setup's quality choices 1..3; 0 for the lossless choice.
int32_t PdfSetupJpegQuality(int32_t quality);

// The paper in inches and points and the margins in points (each at most a third of the page).
struct TPdfPageFrame {
    double WidthIn = 11, HeightIn = 8.5;
    int32_t WidthPt = 792, HeightPt = 612;
    int32_t TopPt = 0, BottomPt = 0, LeftPt = 0, RightPt = 0;
    bool LikeImage = false;
};
// Margins given in inches (the setup's own values divided by 1000 unless the caller edits them).
TPdfPageFrame PdfPageFrame(const TPdfPageSetup& setup, int32_t imageWidth, int32_t imageHeight);

// How the image is cut: PageCount pieces of SliceHeight rows; FreeWidth white columns beside the
// image when it fits across the page at 96 pixels per inch.
struct TPdfSlicing {
    bool Sliced = false;
    int32_t PageCount = 1;
    int32_t SliceHeight = 0;
    int32_t FreeWidth = 0;
};
TPdfSlicing PdfSlicing(const TPdfPageFrame& frame, int32_t imageWidth, int32_t imageHeight);

// One page's piece of the image and the white around it, in the picture's own pixels.
struct TPdfPiece {
    int32_t Row0 = 0, Row1 = 0;  // image rows, both included
    int32_t PictureWidth = 0;    // the image plus the free width
    int32_t ImageX = 0;          // where the image starts in that width
    int32_t LeftPad = 0, TopPad = 0, RightPad = 0, BottomPad = 0;
};
// Page index page (0-based) of the slicing; image gives the rows and the quiet rows.
TPdfPiece PdfPiece(const TPdfPageFrame& frame, const TPdfSlicing& slicing, const TPdfPageSetup& setup,
                   TIEBitmap* image, int32_t page);

// The row near r at which a page break disturbs least: the middle of the calmest of the 15 bands of
// three rows at and above r; r itself when the first band is calmest or the image is not 24-bit.
int32_t PdfQuietRow(TIEBitmap* image, int32_t r);

// Where the piece's image lands on the page, in points from the bottom left corner.
struct TPdfPlacement {
    double X = 0, Y = 0, Width = 0, Height = 0;
};
TPdfPlacement PdfPlacement(const TPdfPageFrame& frame, const TPdfPiece& piece, int32_t imageWidth);
