#include "acquire/scanner/ScannerSettingsStore.h"

#include "acquire/scanner/SaneSourceManager.h"

#include <QSettings>

namespace {

// A device's name may hold the characters that make groups of a key ('/' and '\\').
QString Key(const std::string& device)
{
    QString name = QString::fromStdString(device);
    name.replace(QLatin1Char('%'), QStringLiteral("%25"))
        .replace(QLatin1Char('/'), QStringLiteral("%2F"))
        .replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return QStringLiteral("Scanners/") + name;
}

}  // namespace

void IEKeepScannerSettingsIn(const QString& file)
{
    if (file.isEmpty()) {
        IESaneSetSettingsMemory({});
        return;
    }
    // A settings object each time: the calls come from the sessions' threads.
    IESaneSetSettingsMemory(TSaneSettingsMemory{
        [file](const std::string& device) {
            const QSettings store(file, QSettings::IniFormat);
            return store.value(Key(device)).toString().toStdString();
        },
        [file](const std::string& device, const std::string& settings) {
            QSettings store(file, QSettings::IniFormat);
            store.setValue(Key(device), QString::fromStdString(settings));
            store.sync();
        }});
}
