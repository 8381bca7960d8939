// The viewer frame's info panel: the file information block, the two-column table of camera data
// from the shown picture's EXIF block with its GPS position, and the JPEG comment page. The frame
// owns it; the panel reads the shown picture from the frame and keeps its own widgets and state.
#pragma once

#include "viewer/info/InfoDisplay.h"

#include "viewer/info/GpsPlacemark.h"

#include <QObject>
#include <QString>

#include <cstdint>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerQuestions;
class TViewerPeers;

class TViewerInfoPanel : public QObject, public TInfoDisplay {
public:
    // Builds the panel hidden, as a child of the frame; its host window or the full-screen edge
    // shows it.
    explicit TViewerInfoPanel(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                              TViewerQuestions& questions, TViewerPeers& peers);

    // The info panel in a window of its own (in full screen: the panel itself).
    void ShowImageProperties();
    // The file's name, folder, size, date, owner and access (ViewerInfoPanelWindows.cpp).
    void Info_FileNameClick();

    QFrame* Panel() const override { return panel_; }
    QTableWidget* Grid() const { return grid_; }
    QTabWidget* Pages() const { return pages_; }
    QPlainTextEdit* Comment() const { return comment_; }
    // The GPS buttons' panel; shown while the picture has a position.
    QFrame* GpsButtons() const { return gpsPanel_; }
    QLabel* FileNameLabel() const override { return fileName_; }
    QLabel* PrintSizeLabel() const override { return printSize_; }
    QLabel* AttributesLabel() const override { return attributes_; }
    // Armed with 150 ms by the show paths; its tick rebuilds the table (or marks it stale).
    QTimer* UpdateTimer() const { return updateTimer_; }
    void ScheduleUpdate() override;
    void CancelUpdate();
    // The timer's tick: the zoom filter and label, the background, and the table when it shows.
    void UpdateTimerTick();

    // While the panel sits in the image-properties window, the full-screen edge leaves it alone.
    bool InPropertiesWindow() const override { return inPropertiesWindow_; }
    void SetInPropertiesWindow(bool in) { inPropertiesWindow_ = in; }
    // The table was not rebuilt for the shown picture because the panel was hidden.
    bool Stale() const { return stale_; }
    // The table rebuilt when it is stale.
    void RefreshIfStale() override;
    // Signed decimal degrees of the shown picture (south and west negative); 0 without a position.
    double GpsLatitude() const { return gpsLatitude_; }
    double GpsLongitude() const { return gpsLongitude_; }
    // The JPEG comment of the shown picture, trimmed.
    const QString& CommentText() const { return commentText_; }
    void ClearComment() override { commentText_.clear(); }

    void SetLabels();
    void BuildTable();
    // Widens the table's label column to its longest label in the font the panel shows in now,
    // and answers how many pixels the value column then lacks for its longest value at the
    // panel's present width (0 when every value shows whole).
    int32_t FitColumns() override;
    // The GPS buttons' panel in the label cell of the GPS row.
    void PlaceGpsPanel() override;
    // Tall enough for every row of the table, 300 pixels wide (unless in the properties window).
    void FitHeightToTable();
    void ApplyTheme(bool dark);
    bool DarkTable() const { return darkGrid_; }
    // The "*" button: the position in degrees, minutes and seconds or in decimal degrees.
    void ToggleGpsFormat();
    // The GPS position as a placemark file opened by the desktop, and as a web map.
    void BntGEClick();
    void BntGMClick();
    // key is a Qt key code; true when the key was taken (Ctrl+C or Ctrl+Insert copy the cell).
    bool GridKeyDown(int key, Qt::KeyboardModifiers shift) override;
    void GridMouseUp(Qt::MouseButton button);
    void GridClick();
    // The table as text, after the file's name.
    void CopyTableToClipboard();
    // The mouse is over the visible table.
    bool MouseOverGrid() const override;

private:
    // The constructor's steps.
    void MakeFileBlock(QVBoxLayout* outer);
    void MakeExifTable(QWidget* exifPage);
    void MakeGpsPanel(QWidget* exifPage);
    void GiveFocusBackFromGrid();

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    QFrame* panel_ = nullptr;
    QWidget* fileBlock_ = nullptr;
    QLabel* fileHeading_ = nullptr;
    QLabel* fileNameCaption_ = nullptr;  // "File Name:"
    QLabel* fileName_ = nullptr;
    QLabel* folderName_ = nullptr;
    QLabel* type_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* dateTime_ = nullptr;
    QLabel* attributes_ = nullptr;
    QLabel* printSize_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTableWidget* grid_ = nullptr;
    bool darkGrid_ = false;
    QFrame* gpsPanel_ = nullptr;
    bool gpsPanelLaidOut_ = false;
    QToolBar* gpsToolbar_ = nullptr;
    QToolButton* gpsFormatButton_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QMenu* gridMenu_ = nullptr;
    QTimer* updateTimer_ = nullptr;
    bool inPropertiesWindow_ = false;
    bool stale_ = false;
    double gpsLatitude_ = 0, gpsLongitude_ = 0;
    TGpsPlacemark gpsPlacemark_;
    QString commentText_;
};
