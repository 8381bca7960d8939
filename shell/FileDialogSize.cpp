// File dialogs that open showing their list's columns and their file-type line whole.
#include "shell/FileDialogSize.h"

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace {

enum TColumn { kName = 0, kSize = 1, kType = 2, kDate = 3 };

// The longest type the list may write: the descriptions of the extensions the dialog's
// filters offer, and a folder's.
QString WidestType(const QFileDialog& dialog, const QTreeView& tree, const QFontMetrics& fm)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    QMimeDatabase db;
    QString widest;
    if (const auto* model = qobject_cast<const QFileSystemModel*>(tree.model()); model && model->iconProvider())
        widest = model->iconProvider()->type(QFileInfo(QDir::tempPath()));
    int count = 0;
    for (const QString& filter : dialog.nameFilters()) {
        for (auto it = pattern.globalMatch(filter); it.hasNext() && count < 64; ++count) {
            const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + it.next().captured(1), QMimeDatabase::MatchExtension);
            const QString text = type.comment().isEmpty() ? type.name() : type.comment();
            if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest))
                widest = text;
        }
    }
    return widest;
}

// The columns' widths for the texts the list writes: sizes and dates as the system's locale
// writes them, types as the filters' extensions are described.
void WidenColumns(const QFileDialog& dialog, QTreeView& tree)
{
    QHeaderView* header = tree.header();
    const QFontMetrics fm(tree.font());
    // An item's text keeps a focus margin and a pixel on each side.
    const int margin = 2 * (tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1);
    const QLocale locale = QLocale::system();
    auto widen = [&](int column, const QString& text) {
        if (column >= header->count())
            return;
        const int want = std::max(header->sectionSizeHint(column), fm.horizontalAdvance(text) + margin);
        if (header->sectionSize(column) < want)
            header->resizeSection(column, want);
    };
    widen(kSize, locale.formattedDataSize(qint64(999.99 * 1024 * 1024)));
    widen(kType, WidestType(dialog, tree, fm));
    widen(kDate, locale.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat));
}

// Once the folder is read, a column still too narrow for what it holds takes its width.
void WidenToContents(QTreeView& tree)
{
    QHeaderView* header = tree.header();
    const QAbstractItemView& view = tree;
    for (int column = kSize; column <= kDate && column < header->count(); ++column) {
        const int want = view.sizeHintForColumn(column);
        if (!header->isSectionHidden(column) && want > header->sectionSize(column))
            header->resizeSection(column, want);
    }
}

// How much wider the dialog must be for the list's columns and the file-type line.
int MissingWidth(QTreeView* tree, QComboBox* types)
{
    int missing = 0;
    if (tree) {
        const QHeaderView* header = tree->header();
        int columns = 0;
        for (int i = 0; i < header->count(); ++i)
            if (!header->isSectionHidden(i))
                columns += header->sectionSize(i);
        const int chrome = 2 * tree->frameWidth() + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
        missing = columns + chrome - tree->width();
    }
    if (types)
        missing = std::max(missing, types->sizeHint().width() - types->width());
    return missing;
}

void Fit(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (tree) {
        WidenColumns(dialog, *tree);
        if (auto* model = qobject_cast<QFileSystemModel*>(tree->model()))
            QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] { WidenToContents(*tree); });
    }
    // The dialog places itself about its owner's centre after this, at the size it then has.
    const QScreen* screen = dialog.screen();
    const int room = screen ? screen->availableGeometry().width() : 0;
    // The dialog's own layout shares out what it grows by: a few rounds give the list its part.
    for (int round = 0; round < 3; ++round) {
        const int missing = MissingWidth(tree, types);
        if (missing <= 0)
            break;
        int width = dialog.width() + missing;
        if (room > 0)
            width = std::min(width, room);
        if (width <= dialog.width())
            break;
        dialog.resize(width, dialog.height());
    }
}

// Fits the dialog when it shows: only then are its parts laid out.
class TFitOnShow : public QObject {
public:
    explicit TFitOnShow(QFileDialog* dialog) : QObject(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            watched->removeEventFilter(this);
            Fit(*static_cast<QFileDialog*>(watched));
            deleteLater();
        }
        return false;
    }
};

}  // namespace

void FitFileDialogToItsColumns(QFileDialog& dialog)
{
    dialog.installEventFilter(new TFitOnShow(&dialog));
}
