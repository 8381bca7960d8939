#include "shell/DesktopHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

namespace {

const QString kBackgroundSchema = QStringLiteral("org.gnome.desktop.background");

bool RunGsettings(const QStringList& args, QByteArray* output)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), args);
    if (!p.waitForStarted(3000))
        return false;
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TDesktopSettingsRunner& Runner()
{
    static TDesktopSettingsRunner runner = RunGsettings;
    return runner;
}

bool Set(const QString& key, const QString& value)
{
    return Runner()(QStringList{QStringLiteral("set"), kBackgroundSchema, key, value}, nullptr);
}

}  // namespace

void SetDesktopSettingsRunner(TDesktopSettingsRunner runner)
{
    Runner() = runner ? std::move(runner) : TDesktopSettingsRunner(RunGsettings);
}

TColor GetDesktopBackgroundColor()
{
    QByteArray out;
    if (!Runner()(QStringList{QStringLiteral("get"), kBackgroundSchema, QStringLiteral("primary-color")}, &out))
        return 0;
    // The tool prints a quoted string: '#rrggbb'.
    const QString text = QString::fromUtf8(out).trimmed().remove(QLatin1Char('\''));
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#')))
        return 0;
    bool ok = false;
    const uint32_t rgb = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return 0;
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

void SetDesktopBackgroundColor(TColor color)
{
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
    Set(QStringLiteral("color-shading-type"), QStringLiteral("solid"));
    Set(QStringLiteral("primary-color"), hex);
}

void SetDesktopWallpaper(const QString& filePath, uint8_t tile, bool stretch)
{
    if (filePath.isEmpty()) {
        Set(QStringLiteral("picture-options"), QStringLiteral("none"));
        Set(QStringLiteral("picture-uri"), QString());
        Set(QStringLiteral("picture-uri-dark"), QString());
        return;
    }
    const QString uri = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
    Set(QStringLiteral("picture-uri"), uri);
    Set(QStringLiteral("picture-uri-dark"), uri);
    const QString style = stretch ? QStringLiteral("stretched")
                          : tile == 1 ? QStringLiteral("wallpaper")
                                      : QStringLiteral("centered");
    Set(QStringLiteral("picture-options"), style);
}

void PutClipboardData(const QString& mimeType, const QByteArray& data, bool append)
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip)
        return;
    auto* mime = new QMimeData;
    if (append) {
        if (const QMimeData* old = clip->mimeData())
            for (const QString& f : old->formats())
                mime->setData(f, old->data(f));
    }
    mime->setData(mimeType, data);
    clip->setMimeData(mime);
}

void SetClipboardTextW(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->setText(text);
}
