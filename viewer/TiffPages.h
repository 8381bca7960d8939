// The pages of a multi-page TIFF shown in the viewer frame. Owned by the frame.
#pragma once

#include <cstdint>

class TFImageViewer;

class TTiffPages {
public:
    explicit TTiffPages(TFImageViewer& frame) : frame_(frame) {}

    // The shown picture is a TIFF file of more than one page (archive members are not paged).
    bool IsMultiPageTiff() const;
    // The next (previous) page of the shown TIFF; at its last (first) page a step to the next
    // (previous) image, and false.
    bool NextPage();
    bool PreviousPage();

    // What became of the last page change: shown, or unreadable (a page gone from a file that
    // changed, a damaged page), which the frame shows as for a picture that does not load.
    enum class TPageLoad { Shown, Unreadable };
    TPageLoad LastPageLoad() const { return lastLoad_; }
    // A step backwards opens the picture reached at its first page while this is on.
    void SetKeepFirstPage(bool keep) { keepFirstPage_ = keep; }
    bool KeepsFirstPage() const { return keepFirstPage_; }

private:
    TPageLoad ReloadPage();
    void BeginPageChange();
    void EndPageChange();

    TFImageViewer& frame_;
    int32_t savedPageCursor_ = -1;  // 0 while the page change shows the wait cursor
    TPageLoad lastLoad_ = TPageLoad::Shown;
    bool keepFirstPage_ = false;
};
