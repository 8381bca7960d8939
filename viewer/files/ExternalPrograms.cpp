/*
 * Turns a list of programs into menu items, and a chosen entry into a running process. The two
 * halves meet in the list index: RebuildMenu ties it to each item and passes it to the click
 * callback, and RunExternalEditor takes such an index and launches that entry with arguments built
 * from its template. Both read the list through List at each call, so Programs may be set after
 * construction.
 */
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "viewer/files/ExternalPrograms.h"

#include <QAction>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>

namespace {

const QString kFileName = QStringLiteral("(filename)");

}  // namespace

QStringList ExternalProgramArguments(const QString& parameterTemplate, const QString& file)
{
    const QFileInfo info(file);
    if (parameterTemplate.trimmed().isEmpty() || parameterTemplate.trimmed() == kFileName)
        return {info.absoluteFilePath()};
    // Double quotes group words and are removed here, before any name is put in. For /p/b c.jpg,
    // -o "(filepath)out" (filename) ends as -o, /p/out and /p/b c.jpg.
    QStringList args = QProcess::splitCommand(parameterTemplate);
    // In this case the other placeholders are passed on as typed.
    if (!parameterTemplate.contains(kFileName, Qt::CaseInsensitive))
        return QStringList{info.absoluteFilePath()} + args;
    // A file in the root already has "/" as its folder; adding another would give "//".
    const QString folder = info.absolutePath().endsWith(QLatin1Char('/')) ? info.absolutePath()
                                                                          : info.absolutePath() + QLatin1Char('/');
    for (QString& a : args) {
        // One pass over the argument so a replaced name is never searched for placeholders again.
        QString out;
        for (int i = 0; i < a.size();) {
            struct Rule {
                const char* Name;
                QString Value;
            };
            // For /p/a.tar.gz the last two values are a.tar.gz and a.tar: only the last suffix is
            // cut.
            const Rule rules[] = {{"(filename)", info.absoluteFilePath()},
                                  {"(filepath)", folder},
                                  {"(filebodyWithExt)", info.fileName()},
                                  {"(filebodyWithoutExt)", info.completeBaseName()}};
            bool hit = false;
            for (const Rule& r : rules) {
                const QString name = QLatin1String(r.Name);
                if (a.mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                    out += r.Value;
                    i += int(name.size());
                    hit = true;
                    break;
                }
            }
            if (!hit)
                out += a.at(i++);
        }
        a = out;
    }
    return args;
}

TExternalPrograms::TExternalPrograms(QObject* parent) : QObject(parent)
{
    Launch = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
}

QList<TExProgram>& TExternalPrograms::List()
{
    // Callers get a reference, so the empty list must outlive the call.
    static QList<TExProgram> none;
    if (Programs)
        return *Programs;
    return none;
}

bool TExternalPrograms::RunExternalEditor(int32_t index, const QString& fileName)
{
    bool started = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    GuardHandler(lcViewer(), "RunExternalEditor", [&] {
        const QList<TExProgram>& list = List();
        if (!fileName.isEmpty() && QFileInfo::exists(fileName) && index >= 0 && index < list.size()) {
            const TExProgram& p = list.at(index);
            started = Launch(p.ProgramPath, ExternalProgramArguments(p.Parameters, fileName));
        }
    });
    QApplication::restoreOverrideCursor();
    return started;
}

void TExternalPrograms::RebuildMenu(QMenu* menu, const std::function<void(int32_t)>& clicked)
{
    if (!menu)
        return;
    try {
        QList<TExProgram>& list = List();
        QList<QAction*> items = menu->actions();
        // The menu must hold one item per entry plus the two fixed ones. An entry skipped below
        // for a missing program leaves it one short, so the next call builds again and finds the
        // program if it has appeared.
        bool stale = items.size() != list.size() + 2;
        for (const TExProgram& p : list)
            stale = stale || p.IconIndex < 1;
        if (!stale)
            return;
        // Works on a copy of the action list, so removals do not shift the indexes.
        for (int i = 0; i + 2 < items.size(); ++i) {
            menu->removeAction(items[i]);
            delete items[i];
        }
        QAction* before = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        QFileIconProvider icons;
        // Runs backwards, inserting each item before the last one made: entries 2, 1, 0 end up as
        // 0, 1, 2.
        for (int32_t i = int32_t(list.size()) - 1; i >= 0; --i) {
            TExProgram& p = list[i];
            if (!QFileInfo::exists(p.ProgramPath))
                continue;
            auto* a = new QAction(p.DisplayName, menu);
            a->setData(i);
            // Entry 0 gets E, entries 1 to 8 get Alt+2 to Alt+9, later ones none.
            if (i == 0)
                a->setShortcut(QKeySequence(Qt::Key_E));
            else if (i <= 8)
                a->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)));
            a->setIcon(icons.icon(QFileInfo(p.ProgramPath)));
            p.IconIndex = i + 1;  // the icon is held by the item from now on
            // i is the place in the list, not in the menu, so skipped entries do not shift it.
            QObject::connect(a, &QAction::triggered, menu, [clicked, i] { clicked(i); });
            menu->insertAction(before, a);
            before = a;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "RebuildMenu", e);
    }
}
