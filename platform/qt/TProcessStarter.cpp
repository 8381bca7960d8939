/*
 * Starts programs that run on independently of this one, and builds their argument lists from a
 * template with placeholders.
 */
#include "platform/qt/TProcessStarter.h"

#include <QProcess>

bool StartDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingFolder,
                          qint64* pid)
{
    if (program.isEmpty())
        return false;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.setStandardInputFile(QProcess::nullDevice());
    return p.startDetached(pid);
}

QStringList ExpandArgumentTemplate(const QString& parameters, const QList<QPair<QString, QString>>& placeholders)
{
    // Splitting comes before replacing, so a value with spaces, such as "/a b.txt", stays one
    // argument.
    QStringList args = QProcess::splitCommand(parameters);
    for (QString& a : args) {
        // One pass from left to right, so a replacement is never searched again.
        QString out;
        qsizetype i = 0;
        while (i < a.size()) {
            bool hit = false;
            // The first matching key in list order wins, so a key that begins with another must
            // come before it. An empty key would match without advancing i and loop forever.
            for (const auto& [key, value] : placeholders)
                if (!key.isEmpty() && QStringView(a).mid(i).startsWith(key)) {
                    out += value;
                    i += key.size();
                    hit = true;
                    break;
                }
            if (!hit)
                out += a[i++];
        }
        a = out;
    }
    return args;
}
