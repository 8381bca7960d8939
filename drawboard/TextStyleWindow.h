// TTextOptionsWin, the floating "Text Style" bar of the draw board: shows the font, size,
// style, alignment and colour of the text at the in-place editor's caret and applies changes
// to the selection; its values are also the font of new text boxes, kept in the tool settings.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "imaging/IEColorTypes.h"

class QComboBox;
class TMyFontComboBox;
class QPushButton;
class QSpinBox;
class QToolButton;
class TTextBoardSettings;
class TVaruzIrVect;

class TTextOptionsWin : public QDialog {
    Q_OBJECT

public:
    explicit TTextOptionsWin(QWidget* owner = nullptr);

    TVaruzIrVect* Layer = nullptr;
    bool Updating = false;
    // The colour dialog (tests replace it); false when cancelled.
    std::function<bool(TColor& colour)> PickColour;

    // Fills the controls from the editor's format at the caret (nothing while no editor is open).
    void TextToControls();
    // Applies the controls to the editor's selection; what: 1 name, 2 size, 3 style, 4 colour,
    // 6 alignment, 0 everything.
    void Controls2Text(int32_t what);
    // The controls from and into the tool settings (the font of new text boxes).
    void LoadFromSettings(const TTextBoardSettings& s);
    void SaveToSettings(TTextBoardSettings& s) const;
    void PlaceOnBoard(QWidget* board);

    TMyFontComboBox* FontNameList = nullptr;
    QComboBox* FontSize = nullptr;
    QToolButton* BoldButton = nullptr;
    QToolButton* ItalicButton = nullptr;
    QToolButton* UnderlineButton = nullptr;
    QToolButton* LeftAlign = nullptr;
    QToolButton* CenterAlign = nullptr;
    QToolButton* RightAlign = nullptr;
    QToolButton* JustifyAlign = nullptr;
    QPushButton* ColorSelect = nullptr;
    TColor Colour = 0;

protected:
    void showEvent(QShowEvent* e) override;
    // The font list's keys while it is closed: Enter applies the font, Esc goes back to the text.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SetColour(TColor c);
    // The size box's value within 1..150; 10 when it is not a number.
    int32_t SizeValue() const;
    uint8_t AlignmentValue() const;
};
