// The focus report (focus_report.h) in the program under test: a generic plug-in, which Qt makes
// as the program's application starts when QT_QPA_GENERIC_PLUGINS names it, with the report's
// file after a colon ("plinderfocus:/path/to/file"). The application frees it as it ends.
#include "support/focus_report.h"

#include <QGenericPlugin>

class TFocusReportPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "focus_report_plugin.json")
public:
    QObject* create(const QString& key, const QString& file) override
    {
        return key == QLatin1String("plinderfocus") && !file.isEmpty() ? new plindertest::TFocusReport(file) : nullptr;
    }
};

#include "focus_report_plugin.moc"
