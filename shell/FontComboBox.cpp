/*
 * Fills a combo box with the installed scalable fonts and keeps recently used ones as extra rows
 * on top. Each item is a string with a type marker after "="; ItemName strips it for drawing and
 * for callers, while the delegate reads it to choose how a row is painted. The first historyCount_
 * rows are copies of rows from the sorted list below, so code that inserts, removes or clears rows
 * has to keep that count in step. SetFontName, SetFontHistoryText and the user's choices all go
 * through AddToFontHistory, which also makes the selection.
 */
#include "shell/FontComboBox.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEditHeight = 16;
// Row height at 96 dpi; sizeHint scales it.
constexpr int kListItemHeight = 22;

// Draws each list item in its own typeface; symbol fonts show their name in the control's
// font and a sample in the symbol font. A grey line separates the recent fonts from the rest.
class FontItemDelegate : public QStyledItemDelegate {
public:
    explicit FontItemDelegate(TMyFontComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const double scale = combo_->logicalDpiY() / 96.0;
        // Scales up but never down: 144 dpi gives 22 * 1.5 = 33, while 72 dpi stays at 22.
        s.setHeight(int(std::nearbyint(kListItemHeight * std::max(1.0, scale))));
        return s;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        // The base class paint is not called, so background, text colour and separator are all
        // drawn here.
        p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const QString item = index.data().toString();
        const QString name = TMyFontComboBox::ItemName(item);
        QRect r = option.rect.adjusted(4, 0, 0, 0);
        QFont own = combo_->font();
        own.setPointSize(11);
        if (TMyFontComboBox::IsSymbolItem(item)) {
            p->setFont(own);
            p->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, name);
            const int nameRight = r.left() + p->fontMetrics().horizontalAdvance(name);
            // The sample starts 60 pixels after the name, or closer if the row is short, but at
            // least 20 after it. With the name ending at 100, a right edge of 300 gives 160, one
            // of 130 gives 130 and one of 110 gives 120; the width is then held at 0 instead of
            // going negative.
            const int left = std::max(nameRight + 20, std::min(nameRight + 60, option.rect.right()));
            QFont sym(name);
            sym.setPointSize(11);
            p->setFont(sym);
            p->drawText(QRect(left, r.top(), std::max(0, option.rect.right() - left), r.height()),
                        Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("abcdefg"));
        } else {
            QFont f(name);
            f.setPointSize(11);
            p->setFont(f);
            p->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, name);
        }
        const int h = combo_->HistoryCount();
        if (combo_->UseFontHistory() && h > 0) {
            p->setPen(QColor(0x80, 0x80, 0x80));
            // Each row paints its own side of the border, as rows can be repainted singly. With
            // three recent fonts, row 2 draws its bottom edge and row 3 its top edge.
            if (index.row() == h - 1)
                p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            else if (index.row() == h)
                p->drawLine(option.rect.topLeft(), option.rect.topRight());
        }
    }

private:
    TMyFontComboBox* combo_;
};

}  // namespace

TMyFontComboBox::TMyFontComboBox(QWidget* parent) : QComboBox(parent)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(10);
    setFont(f);
    setMaxVisibleItems(28);
    setMinimumContentsLength(0);
    resize(200, height());
    // The delegate's parent is the combo box, which therefore deletes it.
    setItemDelegate(new FontItemDelegate(this));
    SetFontItems(InstalledFontItems());
    // activated comes from user choices, not from setCurrentIndex, so the selection made in
    // AddToFontHistory does not lead back here. While the list is open nothing is moved, since
    // that would shift rows under the user.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!view()->isVisible())
            AddToFontHistory(index);
    });
}

QStringList TMyFontComboBox::InstalledFontItems()
{
    QStringList items;
    QSet<QString> names;
    for (const QString& family : QFontDatabase::families()) {
        if (family.startsWith(QLatin1Char('@')) || !QFontDatabase::isSmoothlyScalable(family))
            continue;
        // A family that several foundries make is listed once, by its family name alone.
        const QString name = FamilyName(family);
        if (name.isEmpty() || names.contains(name))
            continue;
        names.insert(name);
        // Asked with the full family string, foundry included, as the font database knows it. When
        // "Name [A]" and "Name [B]" both exist, the first one listed decides the marker.
        const bool symbol = QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol);
        // The space before "=" matters: SetFontName searches for the name followed by " =".
        items << name + (symbol ? QStringLiteral(" =TS") : QStringLiteral(" =TA"));
    }
    return items;
}

QString TMyFontComboBox::FamilyName(const QString& family)
{
    // Cuts only when the text also ends in "]": "Mono [X]" becomes "Mono", while "Mono [X" stays
    // whole.
    const qsizetype bracket = family.indexOf(QStringLiteral(" ["));
    return (bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family).trimmed();
}

QString TMyFontComboBox::StandIn(const QString& name)
{
    // QFontInfo reports the font really used for a request, which may differ from the name asked
    // for. The foundry is dropped so that the result can match a list item.
    return FamilyName(QFontInfo(QFont(name)).family());
}

void TMyFontComboBox::paintEvent(QPaintEvent*)
{
    // The closed box shows the family name alone, as the list does.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Only the drawing option changes, so "Arial =TA" is shown as "Arial" while the item keeps its
    // marker.
    option.currentText = ItemName(option.currentText);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TMyFontComboBox::SetFontItems(QStringList items)
{
    std::sort(items.begin(), items.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    clear();
    // Reset together with clear(), because the count would otherwise mark ordinary rows as recent
    // ones.
    historyCount_ = 0;
    addItems(items);
}

QString TMyFontComboBox::ItemName(const QString& item)
{
    // The last "=" is the marker's, so a name may contain one itself: "A=B =TA" gives "A=B".
    const int eq = item.lastIndexOf(QLatin1Char('='));
    return (eq >= 0 ? item.left(eq) : item).trimmed();
}

bool TMyFontComboBox::IsSymbolItem(const QString& item)
{
    return item.endsWith(QStringLiteral("=TS"));
}

QString TMyFontComboBox::GetFontName() const
{
    // With nothing selected, callers still get a usable name, Arial.
    const QString name = currentIndex() >= 0 ? ItemName(currentText()) : QString();
    return name.isEmpty() ? QStringLiteral("Arial") : name;
}

void TMyFontComboBox::SetFontName(const QString& name)
{
    // Selecting works by putting the font on top of the history, so with the history off this call
    // changes nothing.
    if (!useHistory_)
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    auto item = [this](const QString& n) {
        // Ending the key in " =" keeps "Arial" from matching "Arial Black =TA".
        const QString key = n + QStringLiteral(" =");
        for (int i = 0; i < count(); ++i)
            if (itemText(i).contains(key))
                return i;
        return -1;
    };
    // A face that is not installed is shown by the one the font configuration puts in its place.
    auto find = [&](const QString& n) {
        const int i = item(n);
        return i >= 0 ? i : item(StandIn(n));
    };
    int n = find(trimmed);
    if (n < 0)
        n = find(QStringLiteral("Arial"));
    if (n < 0)
        n = find(font().family());
    if (n >= 0)
        AddToFontHistory(n);
}

void TMyFontComboBox::AddToFontHistory(int32_t n)
{
    if (!useHistory_ || n < 0 || n >= count())
        return;
    // Copied first, since the row numbers shift as soon as rows are removed or inserted.
    const QString text = itemText(n);
    if (text.trimmed().isEmpty())
        return;
    setUpdatesEnabled(false);
    // Runs backwards so that a removal does not move rows still to be checked. Only the history
    // rows are searched; the font's row in the sorted list stays.
    for (int i = historyCount_ - 1; i >= 0; --i) {
        if (itemText(i) == text) {
            removeItem(i);
            --historyCount_;
        }
    }
    insertItem(0, text);
    ++historyCount_;
    // With a limit of 10, an eleventh font makes the count 11, and row 10, the oldest, is dropped.
    if (historyCount_ > historyMax_) {
        removeItem(historyCount_ - 1);
        --historyCount_;
    }
    setCurrentIndex(0);
    setUpdatesEnabled(true);
}

QString TMyFontComboBox::GetFontHistoryText() const
{
    QString text;
    if (historyCount_ > 0 && historyCount_ < count())
        for (int i = 0; i < historyCount_; ++i)
            text += ItemName(itemText(i)) + QStringLiteral("\r\n");
    return text;
}

void TMyFontComboBox::SetFontHistoryText(const QString& text)
{
    if (!useHistory_ || text.trimmed().isEmpty())
        return;
    const QStringList lines = text.split(QStringLiteral("\n"));
    QStringList clean;
    for (const QString& l : lines) {
        QString t = l;
        // Accepts lines ending in LF as well as the CR LF that GetFontHistoryText writes.
        if (t.endsWith(QLatin1Char('\r')))
            t.chop(1);
        clean << t;
    }
    // A final line break leaves an empty last piece, which would use up one of the historyMax_
    // places.
    if (!clean.isEmpty() && clean.last().isEmpty() && text.endsWith(QLatin1Char('\n')))
        clean.removeLast();
    // Each call puts its font on top, so the lines are added last to first: for A, B, C the order
    // is C, B, A, and A ends up on top and selected. Rows already in the history are pushed down,
    // not cleared.
    for (int i = std::min<int>(clean.size(), historyMax_) - 1; i >= 0; --i)
        SetFontName(clean[i]);
}
