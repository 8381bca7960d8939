// What the desktop's own tool (gio) says about the programs of a MIME type, in the XDG world the
// test set up in its environment: the tests' independent view of associations and installs.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "support/wait_limit.h"

namespace plindertest {

struct TMimePrograms {
    QString Default;         // the default program's desktop entry; empty when none
    QStringList Registered;  // every program that says it opens the type
    bool Answered = false;   // gio ran and answered
};

inline TMimePrograms GioMimePrograms(const QString& mimeType,
                                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    TMimePrograms out;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return out;
    QProcess p;
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(e);
    p.start(gio, {QStringLiteral("mime"), mimeType});
    if (!p.waitForFinished(kWaitLimitMs) || p.exitStatus() != QProcess::NormalExit)
        return out;
    out.Answered = true;
    bool inRegistered = false;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Default application for")))
            out.Default = line.section(QStringLiteral(": "), -1).trimmed();
        else if (line.startsWith(QLatin1Char('\t')) && inRegistered)
            out.Registered.append(line.trimmed());
        if (!line.startsWith(QLatin1Char('\t')))
            inRegistered = line.startsWith(QLatin1String("Registered applications"));
    }
    return out;
}

}  // namespace plindertest
