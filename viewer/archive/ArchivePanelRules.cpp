/*
 * Stateless calculations that work from their arguments alone, so their results can be checked
 * without a panel. Text measuring comes in as a callback, which makes the caption cutter follow
 * whatever font the caller measures with.
 */
#include "viewer/archive/ArchivePanelRules.h"

#include <algorithm>

QString CutThumbnailCaption(const QString& name, int32_t available, int32_t limit,
                            const std::function<int32_t(const QString&)>& width)
{
    if (width(name) <= available)
        return name;
    const QString ellipsis = QStringLiteral("...");
    QString caption;
    const qsizetype n = name.size();
    // The caption grows by one whole code point at a time and is measured together with the dots,
    // so the dots always have their room reserved. If not even the first character fits, the
    // result is the bare "...", even when that is wider than limit.
    for (qsizetype i = 0; i < n;) {
        const QChar c = name.at(i);
        qsizetype take = 1;
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !name.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            take = 2;
        } else if (c.isLowSurrogate()) {
            ++i;
            continue;
        }
        const QString ch = name.mid(i, take);
        if (width(caption + ch + ellipsis) > limit)
            break;
        caption += ch;
        i += take;
    }
    return caption + ellipsis;
}

int32_t ArchiveStripColumns(int32_t panelWidth, int32_t scrollBarWidth, int32_t cellSize, int32_t gap)
{
    const int32_t pitch = cellSize + gap;
    if (pitch <= 0)
        return 1;
    // One extra gap is taken off first because n columns have n + 1 gaps around them. With a panel
    // of 300, a scroll bar of 16, cells of 90 and a gap of 4, this is 280 / 94 = 2 columns.
    return std::max(1, (panelWidth - scrollBarWidth - gap) / pitch);
}

int32_t ArchiveTreeHeightFor(int32_t panelHeight, int32_t treeHeight, int32_t reserve, int32_t minimum)
{
    // With a panel of 500, a reserve of 200 and a tree of 350, the tree becomes 300. The minimum
    // wins over the reserve in a very low panel.
    if (panelHeight - reserve < treeHeight)
        return std::max(minimum, panelHeight - reserve);
    return treeHeight;
}

bool ArchivePanelKeepsKey(TArchivePanelControl control, int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The tree's left and right would fold and unfold folders: they step the pictures.
        return control != TArchivePanelControl::Tree;
    default:
        return false;
    }
}

QString ArchivePanelClosedTip(const QString& menuCaption)
{
    // The message box breaks lines only at line feeds; a carriage return would show as a blank.
    const QString gap = QStringLiteral("\n\n");
    return QStringLiteral("To show this file list again: ") + gap + QStringLiteral("* Select menu ") +
           QStringLiteral("\"View\"") + QStringLiteral(" ---> ") + QLatin1Char('"') + menuCaption + QLatin1Char('"') +
           QLatin1Char('.') + gap +
           QStringLiteral("* When in full screen mode, move mouse pointer to the left border of the screen.");
}
