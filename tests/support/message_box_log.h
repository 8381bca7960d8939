// What the program under test said in its message boxes, read back from its log: the run sets
// kMessageBoxLog's variables, so that the program logs each box's text as one
// <<category|message>> entry, told apart from the lines around it however many lines it has.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>

namespace plindertest {

inline const std::pair<const char*, QString> kMessageBoxLog[] = {
    {"QT_LOGGING_RULES", "plinder.shell.messages.debug=true"},
    {"QT_MESSAGE_PATTERN", "<<%{category}|%{message}>>"}};

// The text of every message box in the log, in order.
inline QStringList MessageBoxTexts(const QString& log)
{
    QStringList texts;
    const QRegularExpression box(QStringLiteral("<<plinder\\.shell\\.messages\\|message box: (.*?)>>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    for (auto it = box.globalMatch(log); it.hasNext();)
        texts << it.next().captured(1);
    return texts;
}

}  // namespace plindertest
