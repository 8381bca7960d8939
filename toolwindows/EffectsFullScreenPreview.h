// The whole-screen look at the effect of the sharpen, blur and effects dialog: the whole
// picture processed, shown reduced to the screen or at full size with zoom and scrolling, and
// compared with the original while a button or, for sharpen and blur, a mouse button is held.
#pragma once

#include <QDialog>
#include <QPoint>

class QGridLayout;
class QLabel;
class TIEBitmap;
class QPushButton;
class QToolButton;
class TSharp_Blur;
class TVaruzIrView;

class TEffectsFullScreenPreview : public QDialog {
    Q_OBJECT
public:
    explicit TEffectsFullScreenPreview(TSharp_Blur& dialog);
    ~TEffectsFullScreenPreview() override;

    // Computes the whole preview, shows it and runs modally until closed.
    void Open();
    // The dialog computed a new whole result.
    void ResultChanged();
    TVaruzIrView* View() const { return view_; }
    QWidget* Panel() const { return panel_; }
    bool Reduced() const { return reduced_; }
    bool ShowingOriginal() const { return showingOriginal_; }
    void Fit();
    void ZoomIn();
    void ZoomOut();
    void ZoomTo(double zoom);
    void ShowOriginal(bool original);
    // The pointer moved over the window (from: the control under it): the view takes the focus,
    // the cursor tells whether the picture can be dragged, a finished bar goes away.
    void PointerMoved(QObject* from);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ShowFullSize();
    void UpdateZoomLabel();
    void UpdateCursor();
    void PlacePanel();
    // Sharpen and blur keep the original at full size and put the result into the visible
    // part only, so a view change first takes the old part back to the original.
    template <class F> void ChangeView(F&& change);
    void CopyVisible(TIEBitmap* from);
    void Scroll(int32_t dx, int32_t dy);

    TSharp_Blur& dialog_;
    TVaruzIrView* view_ = nullptr;
    QWidget* panel_ = nullptr;
    QGridLayout* rows_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    bool reduced_ = true;
    bool showingOriginal_ = false;
    // The picture point to centre once the window is shown at full size.
    QPoint centre_;
    bool centrePending_ = false;
};
