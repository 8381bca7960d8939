/*
 * Moves text formatting both ways between a small tool bar and the text editor open on a layer. A
 * user's change runs from a control's signal to Controls2Text, which hands the editor a format
 * built from the controls; TextToControls reads the format back from the editor. Both set Updating
 * while they work and return at once when it is already set, so neither direction sets off the
 * other. Without an open text editor the two do nothing, and the controls simply hold the values
 * that LoadFromSettings and SaveToSettings exchange with the tool settings.
 */
#include "drawboard/TextStyleWindow.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "drawboard/DrawBoardLog.h"
#include "drawing/LayerTextEditing.h"
#include "drawing/LogFontConversion.h"
#include "drawing/VectorLayer.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/DrawBoardSettings.h"
#include "shell/FontComboBox.h"
#include "shell/ProgramIcons.h"
#include "shell/UiHelpers.h"

namespace {

// Sizes are points in the box and pixels (at 96 per inch) in the editor's formats.
int32_t PointsToPixels(int32_t pt) { return std::max(1, int32_t(std::lround(pt * 96.0 / 72))); }
// The inverse of PointsToPixels. Whole points survive the trip: 10 pt gives 13.33, rounded to 13
// pixels, and 13 pixels give 9.75, rounded back to 10.
int32_t PointsOf(const QFont& font) { return std::max(1, int32_t(std::lround(IEFontPixelHeight(font) * 72.0 / 96))); }

// Null for no layer, for a layer without an open text editor and for an editor of another type, so
// callers need a single test.
TIEVLayerTextEditing* EditingOf(TVaruzIrVect* layer)
{
    return layer && layer->IsEditingText() ? dynamic_cast<TIEVLayerTextEditing*>(layer->TextEditing()) : nullptr;
}

}  // namespace

// The controls get their starting values before the signals are connected, so nothing set up here
// runs Controls2Text.
TTextOptionsWin::TTextOptionsWin(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Text Style"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // Showing the bar must not take the keyboard from the text being edited.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    FontNameList = new TMyFontComboBox(this);
    FontNameList->setFixedWidth(204);
    FontNameList->SetUseFontHistory(true);
    FontNameList->SetFontName(QStringLiteral("Arial"));
    FontNameList->installEventFilter(this);
    row->addWidget(FontNameList);
    FontSize = new QComboBox(this);
    FontSize->setEditable(true);
    FontSize->setToolTip(QStringLiteral("Font Size"));
    FontSize->setMaxVisibleItems(20);
    FontSize->setInsertPolicy(QComboBox::NoInsert);
    for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 48, 72})
        FontSize->addItem(QString::number(s));
    // The default completer would fill in while typing, turning a typed 1 into 10.
    FontSize->setCompleter(nullptr);
    // Letters are no size.
    FontSize->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    FontSize->setFixedWidth(56);
    row->addWidget(FontSize);
    auto tool = [&](const char* hint, int32_t icon, bool exclusive) {
        auto* b = new QToolButton(this);
        b->setIcon(QIcon(DrawCollectionIcon(icon, 16, DarkSkinOn)));
        b->setToolTip(QString::fromLatin1(hint));
        b->setCheckable(true);
        // Qt groups auto-exclusive buttons of the same parent: checking one alignment unchecks the
        // other three, while bold, italic and underline toggle independently.
        b->setAutoExclusive(exclusive);
        row->addWidget(b);
        return b;
    };
    BoldButton = tool("Bold", ciBold, false);
    ItalicButton = tool("Italic", ciItalic, false);
    UnderlineButton = tool("Underline", ciUnderline, false);
    LeftAlign = tool("Align Left", ciAlignLeft, true);
    CenterAlign = tool("Center", ciAlignCenter, true);
    RightAlign = tool("Align Right", ciAlignRight, true);
    JustifyAlign = tool("Justified", ciJustify, true);
    // An exclusive group starts with nothing checked, which AlignmentValue would report as
    // justified.
    LeftAlign->setChecked(true);
    ColorSelect = new QPushButton(this);
    ColorSelect->setToolTip(QStringLiteral("Font Color"));
    ColorSelect->setFixedSize(24, 22);
    row->addWidget(ColorSelect);
    SetColour(0);
    // A TColor holds red in its lowest byte, then green, then blue, so 0x0000FF is pure red. The
    // argument is left as it was when the dialog is cancelled, which QColorDialog reports by an
    // invalid colour.
    PickColour = [this](TColor& colour) {
        const QColor c = QColorDialog::getColor(QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)),
                                                this, QString(), QColorDialog::DontUseNativeDialog);
        if (!c.isValid())
            return false;
        colour = TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
        return true;
    };

    auto apply = [this](int32_t what) {
        return [this, what] { GuardHandler(lcDrawBoard(), "Controls2Text", [&] { Controls2Text(what); }); };
    };
    // A font picked from the open list (the list has put it on top of the recent fonts).
    connect(FontNameList, &QComboBox::activated, this, apply(1));
    // Runs on typing as well as on picking from the list. Typing 200 puts 10 in the box, and
    // Controls2Text then reads that 10 through SizeValue. The blocker keeps the replacement text
    // from emitting this signal again.
    connect(FontSize, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!text.isEmpty() && ok && (v > 150 || v < 1)) {
            // Out of range: back to 10, selected for typing over.
            const QSignalBlocker block(FontSize);
            FontSize->setEditText(QStringLiteral("10"));
            FontSize->lineEdit()->selectAll();
        }
        if (text.isEmpty() || (ok && v == 0))
            return;  // nothing reaches the editor until there is a size
        GuardHandler(lcDrawBoard(), "FontSizeChange", [&] { Controls2Text(2); });
    });
    // clicked, unlike toggled, is not emitted by setChecked, so loading the controls from the text
    // or the settings does not apply them.
    for (QToolButton* b : {BoldButton, ItalicButton, UnderlineButton})
        connect(b, &QToolButton::clicked, this, apply(3));
    for (QToolButton* b : {LeftAlign, CenterAlign, RightAlign, JustifyAlign})
        connect(b, &QToolButton::clicked, this, apply(6));
    connect(ColorSelect, &QPushButton::clicked, this, [this] {
        TColor c = Colour;
        if (PickColour && PickColour(c))
            SetColour(c);
        GuardHandler(lcDrawBoard(), "ColorSelectClick", [&] { Controls2Text(4); });
        if (Layer)
            Layer->setFocus();
    });
}

// Colour is the value the other methods read, and the button merely shows it; changing it here
// keeps the two together.
void TTextOptionsWin::SetColour(TColor c)
{
    Colour = c;
    ColorSelect->setStyleSheet(QStringLiteral("background-color: %1")
                                   .arg(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).name()));
}

// An empty box fails the conversion too, so SaveToSettings stores 10 for it.
int32_t TTextOptionsWin::SizeValue() const
{
    bool ok = false;
    const int v = FontSize->currentText().toInt(&ok);
    return ok ? std::clamp(v, 1, 150) : 10;
}

// The editor's numbering: 0 left, 1 right, 2 centre, 3 justified. The settings swap 1 and 2, so
// the two must not be mixed.
uint8_t TTextOptionsWin::AlignmentValue() const
{
    if (LeftAlign->isChecked())
        return 0;
    if (CenterAlign->isChecked())
        return 2;
    if (RightAlign->isChecked())
        return 1;
    return 3;
}

void TTextOptionsWin::Controls2Text(int32_t what)
{
    if (Updating)
        return;
    TIEVLayerTextEditing* editing = EditingOf(Layer);
    if (!editing)
        return;
    Updating = true;
    // Starting from the editor's present format keeps whatever fields are not replaced below.
    TIEMemoEditCharInfo info = editing->GetMemoEditCharInfo();
    QFont font(FontNameList->GetFontName());
    font.setPixelSize(PointsToPixels(SizeValue()));
    font.setBold(BoldButton->isChecked());
    font.setItalic(ItalicButton->isChecked());
    font.setUnderline(UnderlineButton->isChecked());
    info.Font = font;
    info.Color = Colour;
    info.Alignment = AlignmentValue();
    editing->SetMemoEditCharInfo(info, what);
    // A size is typed digit by digit, and each digit arrives here. Moving the focus to the layer
    // after the 1 of 12 would send the 2 into the text.
    if (what != 2 && Layer)
        Layer->setFocus();
    Updating = false;
}

void TTextOptionsWin::TextToControls()
{
    if (Updating)
        return;
    TIEVLayerTextEditing* editing = EditingOf(Layer);
    if (!editing)
        return;
    Updating = true;
    const TIEMemoEditCharInfo info = editing->GetMemoEditCharInfo();
    // Updating alone would not do: the size box's handler checks the range before it reaches
    // Controls2Text, and would replace the size of a 200 pt text by 10.
    const QSignalBlocker b1(FontNameList), b2(FontSize);
    FontNameList->SetFontName(info.Font.family().trimmed());
    FontSize->setEditText(QString::number(PointsOf(info.Font)));
    BoldButton->setChecked(info.Font.bold());
    ItalicButton->setChecked(info.Font.italic());
    UnderlineButton->setChecked(info.Font.underline());
    SetColour(info.Color);
    // Numbered as in AlignmentValue. Checking one button unchecks the others of its group.
    switch (info.Alignment) {
    case 1: RightAlign->setChecked(true); break;
    case 2: CenterAlign->setChecked(true); break;
    case 3: JustifyAlign->setChecked(true); break;
    default: LeftAlign->setChecked(true); break;
    }
    Updating = false;
}

void TTextOptionsWin::LoadFromSettings(const TTextBoardSettings& s)
{
    Updating = true;
    const QSignalBlocker b1(FontNameList), b2(FontSize);
    FontNameList->SetFontHistoryText(s.FontHistory);
    FontNameList->SetFontName(s.TextFontName);
    FontSize->setEditText(QString::number(std::clamp(s.TextSize, 1, 150)));
    BoldButton->setChecked(s.TextBold);
    ItalicButton->setChecked(s.TextItalic);
    UnderlineButton->setChecked(s.TextUnderline);
    // The settings count 0 left, 1 centre, 2 right, else justified.
    (s.TextAlign == 0 ? LeftAlign : s.TextAlign == 1 ? CenterAlign : s.TextAlign == 2 ? RightAlign : JustifyAlign)
        ->setChecked(true);
    SetColour(s.TextColor);
    Updating = false;
}

void TTextOptionsWin::SaveToSettings(TTextBoardSettings& s) const
{
    s.TextFontName = FontNameList->GetFontName();
    s.FontHistory = FontNameList->GetFontHistoryText();
    s.TextSize = SizeValue();
    s.TextBold = BoldButton->isChecked();
    s.TextItalic = ItalicButton->isChecked();
    s.TextUnderline = UnderlineButton->isChecked();
    // Must stay the reverse of the mapping in LoadFromSettings; AlignmentValue counts differently.
    s.TextAlign = LeftAlign->isChecked() ? 0 : CenterAlign->isChecked() ? 1 : RightAlign->isChecked() ? 2 : 3;
    s.TextColor = Colour;
}

void TTextOptionsWin::PlaceOnBoard(QWidget* board)
{
    // Gives width() its final value before the right edge is worked out: on a 1920 pixel wide
    // screen starting at 0, a bar 500 wide goes to x = 1919 - 500 - 30 = 1389.
    adjustSize();
    const QScreen* screen = board ? board->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.right() - width() - 30, area.top() + 40);
}

void TTextOptionsWin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Off the edited text: above it, else below it.
    TIEVLayerTextEditing* editing = EditingOf(Layer);
    if (!editing || !Layer)
        return;
    const QRect r = editing->GetTextEditorRect();
    if (r.isEmpty())
        return;
    const QRect edited(Layer->viewport()->mapToGlobal(r.topLeft()), r.size());
    // The bar also counts as in the way when the text begins within 20 pixels below it.
    if (geometry().adjusted(0, 0, 0, 20).intersects(edited)) {
        const QScreen* screen = Layer->screen();
        const int top = screen ? screen->geometry().top() : 0;
        // With the text's top at 300 and a bar 40 high, y becomes 230. With the top at 20 the
        // result is held at the screen's top, the bar still overlaps, and it goes below the text
        // instead, no lower than the viewport's bottom edge allows.
        move(x(), std::max(top, edited.top() - height() - 30));
        if (geometry().intersects(edited))
            move(x(), std::min(Layer->viewport()->mapToGlobal(QPoint(0, Layer->viewport()->height())).y() - height(),
                               edited.bottom() + 80));
    }
}

bool TTextOptionsWin::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != FontNameList || e->type() != QEvent::KeyPress || FontNameList->view()->isVisible())
        return QDialog::eventFilter(watched, e);
    // Closed, the list never changes the font by itself: no stepping through it with keys.
    const auto* k = static_cast<QKeyEvent*>(e);
    // Keys that reach the end of this method are swallowed by returning true, so letters and plain
    // arrows cannot change the font. Enter applies the name shown; Esc puts back the font of the
    // text.
    const int key = k->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_F4 ||
        (k->modifiers().testFlag(Qt::AltModifier) && (key == Qt::Key_Down || key == Qt::Key_Up)))
        return QDialog::eventFilter(watched, e);  // focus moves on, the list opens
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        GuardHandler(lcDrawBoard(), "FontNameListKeyPress", [&] {
            if (key == Qt::Key_Escape) {
                if (Layer && Layer->IsEditingText())
                    TextToControls();
            } else {
                FontNameList->AddToFontHistory(FontNameList->currentIndex());
                Controls2Text(1);
            }
            if (Layer)
                Layer->setFocus();
        });
    }
    return true;
}

void TTextOptionsWin::keyPressEvent(QKeyEvent* e)
{
    // QDialog would close the bar on Esc. Here the key ends the text editing, unless one of the
    // two lists is open, and is accepted so that it goes no further.
    if (e->key() == Qt::Key_Escape) {
        if (!FontNameList->view()->isVisible() && !FontSize->view()->isVisible() && Layer && Layer->IsEditingText())
            Layer->EndTextEditing();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
