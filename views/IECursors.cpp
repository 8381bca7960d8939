// The screen cursor table: cursor ids shared by the image view and the windows around it,
// mapped onto Qt cursors.
#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include <cstring>
#include <map>

#include "views/ImageViewInput.h"

namespace {

// Cursors hold pixmaps, which must go before the application does.
std::map<TCursor, QCursor>& Table()
{
    static auto* table = [] {
        auto* t = new std::map<TCursor, QCursor>;
        qAddPostRoutine([] { Table().clear(); });
        return t;
    }();
    return *table;
}

enum class TBadge { None, Plus, Minus };

// A magnifying glass, hot spot in the lens centre.
QCursor LensCursor(TBadge badge)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.drawLine(QPointF(18, 18), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.drawLine(QPointF(18, 18), QPointF(28, 28));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (badge == TBadge::Plus)
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    p.end();
    return QCursor(pm, 12, 12);
}

// A thin cross with a small plus or minus beside it, hot spot in the cross's centre.
QCursor CrossCursor(TBadge badge)
{
    if (badge == TBadge::None)
        return QCursor(Qt::CrossCursor);
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
        p.setPen(QPen(colour, width));
        p.drawLine(10, 2, 10, 18);
        p.drawLine(2, 10, 18, 10);
        p.drawLine(21, 25, 29, 25);
        if (badge == TBadge::Plus)
            p.drawLine(25, 21, 25, 29);
    }
    p.end();
    return QCursor(pm, 10, 10);
}

QCursor ResourceCursor(const char* name)
{
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("ZOOMPIU"))
        return LensCursor(TBadge::Plus);
    if (is("ZOOMMENO"))
        return LensCursor(TBadge::Minus);
    if (is("CROCE3+") || is("CROCE2+"))
        return CrossCursor(TBadge::Plus);
    if (is("CROCE3-") || is("CROCE2-"))
        return CrossCursor(TBadge::Minus);
    if (is("MOVE") || is("MOVE1") || is("MOVE2"))
        return QCursor(Qt::SizeAllCursor);
    if (is("MOVEX"))
        return QCursor(Qt::SizeHorCursor);
    if (is("MOVEY"))
        return QCursor(Qt::SizeVerCursor);
    if (is("PENNA"))
        return QCursor(Qt::PointingHandCursor);
    return CrossCursor(TBadge::None);  // the crosses, the eraser and the numbered tool cursors
}

// Resource names of the view's cursors, id = 1777 + entry; entries 3 and 5 are left to the
// program. Names made of digits are names, not numbers.
struct TCursorEntry {
    TCursor Id;
    const char* Name;
};
constexpr TCursorEntry kViewCursors[] = {
    {1778, "ZOOMMENO"}, {1779, "ZOOMPIU"}, {1781, "GOMMA"}, {1783, "PENNA"}, {1784, "CROCE1"},
    {1785, "CROCE3"},   {1786, "MOVE2"},   {1787, "MOVEY"}, {1788, "MOVE1"}, {1789, "MOVEX"},
    {1790, "MOVE"},     {1791, "CROCE3+"}, {1792, "CROCE3-"}, {1793, "CROCE2"}, {1794, "CROCE2+"},
    {1795, "CROCE2-"},  {1796, "CROCE2-"}, {1797, "1795"},  {1798, "1796"},  {1799, "1797"},
    {1800, "1798"},     {1801, "1799"},    {1802, "1800"},  {1803, "1801"},  {1804, "1802"},
    {1805, "1803"},     {1806, "1803"},    {1807, "1805"},  {1808, "1806"},  {1809, "1807"},
    {1810, "1808"},
};

}  // namespace

void IERegisterCursor(TCursor id, const QCursor& cursor)
{
    Table()[id] = cursor;
}

bool IECursorRegistered(TCursor id)
{
    return Table().count(id) != 0;
}

QCursor IECursor(TCursor id)
{
    const auto& t = Table();
    if (auto it = t.find(id); it != t.end())
        return it->second;
    switch (id) {
    case crNone:
        return QCursor(Qt::BlankCursor);
    case crSizeNESW:
        return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
        return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE:
        return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE:
        return QCursor(Qt::SizeHorCursor);
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crSizeAll:
        return QCursor(Qt::SizeAllCursor);
    case crHandPoint:
        return QCursor(Qt::PointingHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

void IERegisterViewCursors()
{
    if (IECursorRegistered(kViewCursors[0].Id))
        return;
    for (const TCursorEntry& e : kViewCursors)
        IERegisterCursor(e.Id, ResourceCursor(e.Name));
    // The program brings its own hands and cross; until it does, Qt's shapes stand in.
    if (!IECursorRegistered(crMyOpenHand))
        IERegisterCursor(crMyOpenHand, QCursor(Qt::OpenHandCursor));
    if (!IECursorRegistered(crMyCross))
        IERegisterCursor(crMyCross, QCursor(Qt::CrossCursor));
    if (!IECursorRegistered(crMyCloseHand))
        IERegisterCursor(crMyCloseHand, QCursor(Qt::ClosedHandCursor));
}
