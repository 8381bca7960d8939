// The frame's editing commands: the quick colour effects on the shown picture and the launches
// of the editing and output windows through the launch table (what each launch refuses, hands
// over and restores around the window), and what the frame keeps for the windows between uses
// (the histogram's channel, the draw board's passes and tool settings). Their commands come with
// the picture's full size: a picture shown reduced is swapped for it before they run.
#pragma once

#include "viewer/editing/DesktopWallpaper.h"
#include "viewer/editing/ToolWindowLaunch.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

class QDialog;
class TFImageViewer;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerQuestions;
class TViewerPeers;
class TIEBitmap;
class TVaruzIrView;
class TTextBoardSettings;

class TToolWindowLauncher {
public:
    // frame is only handed on in each window's request (the windows show their results in it);
    // the launcher itself reaches the frame through the faces.
    TToolWindowLauncher(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerQuestions& questions,
                        TViewerPeers& peers, TFImageViewer& frame);
    ~TToolWindowLauncher();

    // The crop board is open: the loads keep the picture at full size meanwhile.
    void SetCropBoardActive(bool active);
    bool IsCropBoardActive() const;

    // One undo step each, on the selection's box when there is one.
    enum class TQuickEffect { Gray, Sepia, Negative };
    void ApplyQuickEffect(TQuickEffect effect);
    void Menu_GrayClick() { ApplyQuickEffect(TQuickEffect::Gray); }
    void Menu_SepiaClick() { ApplyQuickEffect(TQuickEffect::Sepia); }
    void Menu_NegativeClick() { ApplyQuickEffect(TQuickEffect::Negative); }
    // The histogram of the shown picture.
    void Histogram1Click();
    void Menu_PrintClick();
    void Menu_EmailClick();

    // Opens the table's window; false when it has none yet (the user is told) or the id is
    // unknown. The commands that open an editing window run once the picture the window is going
    // to show is there, at its full size (ViewerCommands.cpp): the window edits that one.
    bool Launch(TToolWindowId id, const TToolWindowRequest& request);
    // Runs form modally in front of the main window, or of the full-screen window while that is
    // shown; the main window's ModalDialogShown is set meanwhile.
    int32_t RunModalOwned(QDialog* form);

    void Resize();
    void CropBoard();
    // A window over the full-size picture, opened at one of its pages.
    void AtPage(TToolWindowId id, int32_t page);
    void Histogram(TVaruzIrView* view, const QString& fileName);
    void DrawBoard();
    void DownloadMemoryCard(const QString& sourcePath);
    void ScanBoard();
    void Wallpaper();
    // Sets the desktop wallpaper as the wallpaper window chose it; the user is told when it
    // cannot be set.
    void SetWallpaper(TIEBitmap* source, TWallpaperStyle style, const TWallpaperCover& cover = {});
    TDesktopWallpaper& DesktopWallpaper() { return wallpaper_; }

    // The histogram's channel (0..4) the next histogram opens at.
    int32_t HistogramChannel() const { return histogramChannel_; }
    void SetHistogramChannel(int32_t channel) { histogramChannel_ = channel; }
    // The object stream of a drawing pass by its undo key; a pass with a stream is edited again.
    void KeepDrawBoardState(const QString& key, const QByteArray& state) { drawBoardStates_[key] = state; }
    QByteArray DrawBoardState(const QString& key) const { return drawBoardStates_.value(key); }
    // The draw board keeps and drops passes in the list itself (its list of kept drawings).
    QHash<QString, QByteArray>& DrawBoardStates() { return drawBoardStates_; }
    // The undo entry before the drawing pass key (the picture it was drawn on), -1 none.
    int32_t FindDrawUndoIndex(const QString& key) const;
    // The draw board's tool settings: loaded on first use (null before); written back and
    // dropped by the save.
    TTextBoardSettings* TextBoardSettings() const { return textBoardSettings_.get(); }
    void LoadTextBoardSettings();
    void SaveTextBoardSettings();

private:
    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    TFImageViewer& frame_;
    int32_t histogramChannel_ = 0;
    QHash<QString, QByteArray> drawBoardStates_;
    std::unique_ptr<TTextBoardSettings> textBoardSettings_;
    TDesktopWallpaper wallpaper_;
};
