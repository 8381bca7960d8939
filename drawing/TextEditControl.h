// TIETextControl, the in-place rich-text editor of memo objects: the text model and its layout
// in a widget that shows them over the layer, with a caret, a selection, the editor's keys,
// mouse selection and the clipboard (plain text, and the per-character formats under a MIME type
// of our own). TIEEdit is the single-line editor of text objects.
#pragma once

#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "drawing/TextEditModel.h"
#include "drawing/TextLayout.h"
#include "views/ImageViewInput.h"

// The clipboard type of the editor's format block (n x 280 bytes, one record per character).
extern const char* const kTextMemoMimeType;

class TIETextControl : public QWidget {
    Q_OBJECT

public:
    explicit TIETextControl(QWidget* parent = nullptr);

    TIETextModel Model;
    TIETextLayoutParams Params;  // Width and Height are set from the layout size at each paint
    // When both are above 0, the layout size in unzoomed pixels; else the client size / Zoom.
    int32_t LayoutWidth = 0, LayoutHeight = 0;
    // The picture behind the editor (the layer's back buffer) and where the editor stands on it.
    QImage BackgroundImage;
    // The default format: the control font and text brush (and DefaultAlignment).
    TIEMemoCharFormat ControlFormat{};

    // Asked to enlarge the object when the text outgrows the editor: growth in client pixels;
    // the handler may set a new layout height.
    std::function<void(int32_t growth, int32_t& layoutHeight)> OnHeightChange;
    std::function<void()> OnCursorMoved;
    // Before the editor's own handling; a handler that sets key to 0 consumes it.
    std::function<void(int32_t& key, TIEShiftState shift)> OnKeyDown;

    // Prepares freshly lent text and formats (the model's fields).
    void ResetEditor();
    void SetSingleFormat(bool value);
    // The caret to the character at a client point of the editor (a double click on the layer).
    void PlaceCaretAt(QPoint point);
    void CaretToTextStart();
    // Lays the text out at the current size without showing it, so that the cells are current.
    void RenderToBuffer();
    const TIETextLayout& Layout() const { return fLayout; }

    // The editor's keys (Qt key codes with the modifiers); true when the key was the editor's.
    bool HandleKey(int32_t key, Qt::KeyboardModifiers mods, const QString& text);
    void CopyToClipboard();
    void PasteFromClipboard();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void Relayout();
    void Changed();  // lay out, grow, repaint and tell the host the caret moved
    void GrowToText();
    void MoveBy(int32_t index, bool shift, bool atLineEnd = false);
    TIETextLayoutParams CurrentParams() const;

    TIETextLayout fLayout;
    QPoint fPress;
    qint64 fLastDoubleClick = 0;
};

// The single-line editor of text objects: Tab is no character.
class TIEEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TIEEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
    std::function<void(int32_t& key, TIEShiftState shift)> OnKeyDown;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }
};
