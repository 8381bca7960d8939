// The pages of a multi-page TIFF shown in the viewer frame. Owned by the frame.
#pragma once

#include <cstdint>
#include <functional>

class TMainWindowHost;
class TProgramSettings;
class TVaruzIrView;
struct TShownFileRecord;

// What the pages ask of the frame that owns them.
struct TTiffPagesHooks {
    std::function<TMainWindowHost*()> host;  // null without a main window
    std::function<bool()> archiveMode;  // the shown picture is an archive member
    std::function<bool()> inFullScreen;
    std::function<bool()> slideShowRunning;
    std::function<void(bool wrap)> goNextImage;
    std::function<void(bool wrap)> goPreviousImage;
    std::function<double()> fitZoom;  // the zoom that fits the shown picture
    std::function<void()> applyZoomFilterSettings;
    std::function<void(bool failed)> showLoadFailure;
    std::function<void()> updateStatusLine;
    // Another page is about to replace the pixels on screen.
    std::function<void()> leavePixels;
};

class TTiffPages {
public:
    // shown: the frame's record of the shown file, which a page change marks as not saved.
    TTiffPages(TVaruzIrView* view, TShownFileRecord& shown, const TProgramSettings& settings, TTiffPagesHooks hooks)
        : view_(view), shown_(shown), settings_(settings), hooks_(std::move(hooks))
    {
    }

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
    // The picture a step reaches now opens at its last page when it has more than one: the
    // step went backwards and the first page is not asked for.
    bool OpensAtLastPage() const;

private:
    TPageLoad ReloadPage();
    void BeginPageChange();
    void EndPageChange();

    TVaruzIrView* view_;
    TShownFileRecord& shown_;
    const TProgramSettings& settings_;
    TTiffPagesHooks hooks_;
    int32_t savedPageCursor_ = -1;  // 0 while the page change shows the wait cursor
    TPageLoad lastLoad_ = TPageLoad::Shown;
    bool keepFirstPage_ = false;
};
