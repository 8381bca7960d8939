/*
 * Reads and writes the wallpaper and background colour through the desktop's own settings:
 * gsettings for GNOME, Cinnamon and MATE, xfconf-query for XFCE, and a script sent over the
 * session bus for Plasma. The operations of TDesktopBackground switch on kind_ and build argument
 * lists, which pass through Call to the replaceable Runner, by default RunCall. Writes answer Done
 * or Refused, or UnknownDesktop for an unknown kind; colour reads answer nothing when the call
 * fails or its text is not understood. RunCall blocks its caller until the answer comes or the
 * time is up.
 */
#include "shell/DesktopBackground.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

// Marks a call for the session bus rather than a program. Such a call has five entries: this
// marker, the service, the object path, interface and method joined by a dot, and one text
// argument.
const QString kSessionBusCall = QStringLiteral("session-bus");

namespace {

// Runs one call and waits for it; true means it succeeded. output may be null when the answer is
// not wanted, and its content counts only when the result is true.
bool RunCall(const QStringList& call, QByteArray* output)
{
    if (call.size() == 5 && call[0] == kSessionBusCall) {
        // A connection of its own to the bus the environment names now, given back after the
        // call: the process's shared connection keeps the address of its first use.
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        const QString name = QStringLiteral("plinder-desktop-settings");
        QDBusConnection bus = address.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(address, name);
        QDBusMessage reply;
        if (bus.isConnected()) {
            // Split at the last dot: org.kde.PlasmaShell.evaluateScript becomes the interface
            // org.kde.PlasmaShell and the method evaluateScript.
            const qsizetype dot = call[3].lastIndexOf(QLatin1Char('.'));
            QDBusMessage m = QDBusMessage::createMethodCall(call[1], call[2], call[3].left(dot), call[3].mid(dot + 1));
            m << call[4];
            reply = bus.call(m, QDBus::Block, 15000);
        }
        // Only the named connection is closed; the shared one of the process is left to its other
        // users.
        if (!address.isEmpty())
            QDBusConnection::disconnectFromBus(name);
        // A reply that was never filled, because the bus could not be reached, has the type
        // InvalidMessage and fails here too.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        if (output)
            *output = reply.arguments().value(0).toString().toUtf8();
        return true;
    }
    if (call.isEmpty())
        return false;
    QProcess p;
    // The arguments reach the program as they are, without a shell, so spaces and quotes in a path
    // need no protection from one.
    p.start(call[0], call.mid(1));
    if (!p.waitForStarted(5000))
        return false;
    // A tool that hangs is killed after 15 seconds and then given one more second to end.
    if (!p.waitForFinished(15000)) {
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
    // Created on first use, so it is ready no matter which file's static objects are set up first.
    static TDesktopSettingsRunner runner = RunCall;
    return runner;
}

bool Call(const QStringList& call, QByteArray* output = nullptr)
{
    return Runner()(call, output);
}

TDesktopAnswer AnswerOf(bool done)
{
    return done ? TDesktopAnswer::Done : TDesktopAnswer::Refused;
}

// ---- Colours as the desktops write them ----

// "#rrggbb", "#rrrrggggbbbb", "rgb(r,g,b)" or "r,g,b"; none for anything else.
std::optional<TColor> ParseColor(const QString& text)
{
    const QString t = text.trimmed();
    // Red goes into the lowest byte: 18, 52, 86 (hex 12, 34, 56) become 0x563412.
    auto bgr = [](uint32_t r, uint32_t g, uint32_t b) { return TColor(r | (g << 8) | (b << 16)); };
    if (t.startsWith(QLatin1Char('#')) && (t.size() == 7 || t.size() == 13)) {
        bool ok = false;
        const int w = (t.size() - 1) / 3;
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) {
            c[i] = t.mid(1 + i * w, w).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            // Of four digits the upper two are kept: 80ff becomes 80.
            if (w == 4)
                c[i] >>= 8;
        }
        return bgr(c[0], c[1], c[2]);
    }
    // Tied to the start only, so an alpha part or a closing bracket after the third number is
    // ignored: rgba(18,52,86,1) reads as 18, 52, 86.
    static const QRegularExpression rgb(QStringLiteral("^(?:rgba?\\()?\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)"));
    const QRegularExpressionMatch m = rgb.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const uint32_t r = m.captured(1).toUInt(), g = m.captured(2).toUInt(), b = m.captured(3).toUInt();
    if (r > 255 || g > 255 || b > 255)
        return std::nullopt;
    return bgr(r, g, b);
}

// The reverse of the packing in ParseColor: 0x563412 gives #123456.
QString HexColor(TColor c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// ---- GNOME, Cinnamon and MATE: gsettings ----

struct TGsettingsDesktop {
    QString Schema;
    QString PictureKey;      // the wallpaper: an address (picture-uri) or a path
    bool PictureIsAddress;
    bool HasDarkPicture;     // GNOME keeps a second wallpaper for its dark style
};

// Any kind other than Cinnamon and MATE gets GNOME's entry, so callers sort out XFCE, Plasma and
// Unknown first. MATE takes a plain path where the others take an address.
TGsettingsDesktop GsettingsOf(TDesktopKind kind)
{
    switch (kind) {
    case TDesktopKind::Cinnamon:
        return {QStringLiteral("org.cinnamon.desktop.background"), QStringLiteral("picture-uri"), true, false};
    case TDesktopKind::Mate:
        return {QStringLiteral("org.mate.background"), QStringLiteral("picture-filename"), false, false};
    default:
        return {QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri"), true, true};
    }
}

// A text as a settings value: single-quoted, so that the tool takes it as it stands.
QString Quoted(const QString& text)
{
    QString q = text;
    // Backslashes are doubled first; the other way round, those added before the quotes would be
    // doubled too. The text it's becomes 'it\'s'.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The text of a value the tool printed ('text' or "text" with backslash escapes).
QString Unquoted(const QByteArray& printed)
{
    const QString t = QString::fromUtf8(printed).trimmed();
    // A value without matching quotes at both ends, such as a number, is returned as printed.
    if (t.size() < 2 || (t[0] != QLatin1Char('\'') && t[0] != QLatin1Char('"')) || t.back() != t[0])
        return t;
    QString out;
    for (qsizetype i = 1; i + 1 < t.size(); ++i) {
        // A backslash is dropped and the character after it taken as it stands. The limit keeps
        // the closing quote out of the text when a backslash stands right before it.
        if (t[i] == QLatin1Char('\\') && i + 2 < t.size())
            ++i;
        out += t[i];
    }
    return out;
}

bool GsettingsSet(const TGsettingsDesktop& d, const QString& key, const QString& value)
{
    return Call({QStringLiteral("gsettings"), QStringLiteral("set"), d.Schema, key, Quoted(value)});
}

std::optional<QString> GsettingsGet(const TGsettingsDesktop& d, const QString& key)
{
    QByteArray out;
    if (!Call({QStringLiteral("gsettings"), QStringLiteral("get"), d.Schema, key}, &out))
        return std::nullopt;
    return Unquoted(out);
}

QString PictureValue(const TGsettingsDesktop& d, const QString& file)
{
    return d.PictureIsAddress && !file.isEmpty() ? QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) : file;
}

// Both pictures the desktop may show; the dark one is skipped where the desktop has none (an
// older GNOME refuses the key).
bool GsettingsSetPictures(const TGsettingsDesktop& d, const QString& options, const QString& file)
{
    const QString value = PictureValue(d, file);
    // The picture is written only if the options were accepted, and these two writes alone decide
    // the result; the answer for the dark picture is not counted.
    bool done = GsettingsSet(d, QStringLiteral("picture-options"), options) && GsettingsSet(d, d.PictureKey, value);
    if (done && d.HasDarkPicture)
        GsettingsSet(d, QStringLiteral("picture-uri-dark"), value);
    return done;
}

bool GsettingsShows(const TGsettingsDesktop& d, const QString& file)
{
    // The same conversion as for writing, because the stored text is compared letter for letter.
    const QString value = PictureValue(d, file);
    for (const QString& key : {d.PictureKey, d.HasDarkPicture ? QStringLiteral("picture-uri-dark") : QString()})
        if (!key.isEmpty() && GsettingsGet(d, key).value_or(QString()) == value)
            return true;
    return false;
}

// ---- XFCE: xfconf-query, one setting per monitor and workspace ----

const QString kXfconf = QStringLiteral("xfconf-query");

QStringList XfconfArgs(const QStringList& rest)
{
    return QStringList{kXfconf, QStringLiteral("-c"), QStringLiteral("xfce4-desktop")} + rest;
}

// Every monitor's workspace that has a backdrop: "/backdrop/screen0/monitorHDMI-1/workspace0".
QStringList XfceBackdrops()
{
    QByteArray out;
    QStringList found;
    if (Call(XfconfArgs({QStringLiteral("-l")}), &out)) {
        // The pattern cuts the property name off, so the last-image and image-style lines of one
        // workspace give a single entry.
        static const QRegularExpression backdrop(QStringLiteral("^(/backdrop/screen[^/]+/monitor[^/]+/workspace[^/]+)/"));
        for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            const QString prefix = backdrop.match(line.trimmed()).captured(1);
            if (!prefix.isEmpty() && !found.contains(prefix))
                found.append(prefix);
        }
    }
    // Keeps the list from ever being empty, also when the tool fails. BackgroundColor depends on
    // this when it calls first().
    if (found.isEmpty())
        found.append(QStringLiteral("/backdrop/screen0/monitor0/workspace0"));
    return found;
}

bool XfconfSet(const QString& property, const QString& type, const QString& value)
{
    // -n creates the property where it is missing, and for that the tool needs the type.
    return Call(XfconfArgs({QStringLiteral("-p"), property, QStringLiteral("-n"), QStringLiteral("-t"), type,
                            QStringLiteral("-s"), value}));
}

std::optional<QString> XfconfGet(const QString& property)
{
    QByteArray out;
    if (!Call(XfconfArgs({QStringLiteral("-p"), property}), &out))
        return std::nullopt;
    return QString::fromUtf8(out);
}

// The numbers of an array property as the tool prints it, one a line after its heading.
QList<double> XfconfNumbers(const QString& printed)
{
    QList<double> out;
    for (const QString& line : printed.split(QLatin1Char('\n'))) {
        bool ok = false;
        const double v = line.trimmed().toDouble(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}

std::optional<TColor> XfceColor(const QString& backdrop)
{
    // rgba1 holds fractions of one; older versions keep color1 in 16-bit steps.
    for (const auto& [key, full] : {std::pair{QStringLiteral("/rgba1"), 1.0}, std::pair{QStringLiteral("/color1"), 65535.0}}) {
        // A property that cannot be read yields no numbers, so the next key is tried. Numbers
        // after the third, such as the opacity, are not used.
        const QList<double> c = XfconfNumbers(XfconfGet(backdrop + key).value_or(QString()));
        if (c.size() < 3)
            continue;
        // Scales to 0..255, rounds and clamps: 0.5 of 1.0 gives 127.5 and so 128, and 65535 of
        // 65535 gives 255.
        auto byte = [full](double v) { return uint32_t(std::clamp(std::lround(v / full * 255), 0L, 255L)); };
        return TColor(byte(c[0]) | (byte(c[1]) << 8) | (byte(c[2]) << 16));
    }
    return std::nullopt;
}

// ---- KDE Plasma: a script for its shell ----

// A text inside the script as a string literal, so that no text can end it.
QString ScriptLiteral(const QString& text)
{
    // A JSON document holds an array or an object at its top level, so the text is packed into an
    // array, and the [0] takes it out again inside the script.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]");
}

std::optional<QString> PlasmaScript(const QString& script)
{
    QByteArray out;
    // The answer is what the script printed. An empty one is still a value, so scripts that only
    // write are judged with has_value().
    if (!Call({kSessionBusCall, QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
               QStringLiteral("org.kde.PlasmaShell.evaluateScript"), script},
              &out))
        return std::nullopt;
    return QString::fromUtf8(out);
}

// Carries its own quotes, since it is put into the scripts as a ready literal.
const QString kPlasmaImage = QStringLiteral("'org.kde.image'");

}  // namespace

void SetDesktopSettingsRunner(TDesktopSettingsRunner runner)
{
    // An empty runner brings RunCall back.
    Runner() = runner ? std::move(runner) : TDesktopSettingsRunner(RunCall);
}

TDesktopKind DesktopKindOf(const QString& currentDesktop, const QString& session)
{
    // The first known name wins and unknown ones are passed over: ubuntu:GNOME skips UBUNTU and
    // gives Gnome. The session name is consulted only when no name here fits.
    for (const QString& name : currentDesktop.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String("KDE"))
            return TDesktopKind::Plasma;
        if (name == QLatin1String("XFCE"))
            return TDesktopKind::Xfce;
        if (name == QLatin1String("MATE"))
            return TDesktopKind::Mate;
        if (name == QLatin1String("X-CINNAMON") || name == QLatin1String("CINNAMON"))
            return TDesktopKind::Cinnamon;
        // These keep their background in GNOME's settings.
        for (const char* gnome : {"GNOME", "UNITY", "BUDGIE", "PANTHEON", "GNOME-FLASHBACK", "GNOME-CLASSIC"})
            if (name == QLatin1String(gnome))
                return TDesktopKind::Gnome;
    }
    const QString s = session.toLower();
    // Comparing the start lets variants such as gnome-xorg through; kde, mate and ubuntu must
    // match whole.
    if (s.startsWith(QLatin1String("plasma")) || s == QLatin1String("kde"))
        return TDesktopKind::Plasma;
    if (s.startsWith(QLatin1String("xfce")))
        return TDesktopKind::Xfce;
    if (s == QLatin1String("mate"))
        return TDesktopKind::Mate;
    if (s.startsWith(QLatin1String("cinnamon")))
        return TDesktopKind::Cinnamon;
    if (s.startsWith(QLatin1String("gnome")) || s == QLatin1String("ubuntu"))
        return TDesktopKind::Gnome;
    return TDesktopKind::Unknown;
}

TDesktopKind RunningDesktopKind()
{
    // Read anew at each call; unset variables give empty texts and so Unknown.
    return DesktopKindOf(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("DESKTOP_SESSION"));
}

TDesktopAnswer TDesktopBackground::SetWallpaper(const QString& file, TWallpaperPlacement placement) const
{
    switch (kind_) {
    case TDesktopKind::Gnome:
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate: {
        const QString options = placement == TWallpaperPlacement::Tiled       ? QStringLiteral("wallpaper")
                                : placement == TWallpaperPlacement::Stretched ? QStringLiteral("stretched")
                                                                              : QStringLiteral("centered");
        return AnswerOf(GsettingsSetPictures(GsettingsOf(kind_), options, file));
    }
    case TDesktopKind::Xfce: {
        // XFCE's image styles: 1 centred, 2 tiled, 3 stretched; 0, used for clearing, shows no
        // picture.
        const QString style = placement == TWallpaperPlacement::Tiled       ? QStringLiteral("2")
                              : placement == TWallpaperPlacement::Stretched ? QStringLiteral("3")
                                                                            : QStringLiteral("1");
        bool done = true;
        // done stands last in the condition, so a failure on one backdrop is remembered while the
        // remaining ones are still written.
        for (const QString& b : XfceBackdrops())
            done = XfconfSet(b + QStringLiteral("/last-image"), QStringLiteral("string"), file) &&
                   XfconfSet(b + QStringLiteral("/image-style"), QStringLiteral("int"), style) && done;
        return AnswerOf(done);
    }
    case TDesktopKind::Plasma: {
        // Fill modes of the picture wallpaper: 0 stretched, 3 tiled, 6 centred.
        const QString mode = placement == TWallpaperPlacement::Tiled       ? QStringLiteral("3")
                             : placement == TWallpaperPlacement::Stretched ? QStringLiteral("0")
                                                                           : QStringLiteral("6");
        const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        // All texts go in through one arg() call, which replaces the markers in a single pass.
        // With chained calls a %20 in the encoded address would be taken for a marker.
        return AnswerOf(PlasmaScript(QStringLiteral("var u = %1; desktops().forEach(function (d) { d.wallpaperPlugin = %2; "
                                                    "d.currentConfigGroup = ['Wallpaper', %2, 'General']; "
                                                    "d.writeConfig('Image', u); d.writeConfig('FillMode', %3); });")
                                         .arg(ScriptLiteral(uri), kPlasmaImage, mode))
                            .has_value());
    }
    case TDesktopKind::Unknown:
        break;
    }
    return TDesktopAnswer::UnknownDesktop;
}

TDesktopAnswer TDesktopBackground::ClearWallpaper() const
{
    switch (kind_) {
    case TDesktopKind::Gnome:
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate:
        return AnswerOf(GsettingsSetPictures(GsettingsOf(kind_), QStringLiteral("none"), QString()));
    case TDesktopKind::Xfce: {
        bool done = true;
        // Only the style changes; last-image keeps its path.
        for (const QString& b : XfceBackdrops())
            done = XfconfSet(b + QStringLiteral("/image-style"), QStringLiteral("int"), QStringLiteral("0")) && done;
        return AnswerOf(done);
    }
    case TDesktopKind::Plasma:
        return AnswerOf(
            PlasmaScript(QStringLiteral("desktops().forEach(function (d) { d.wallpaperPlugin = 'org.kde.color'; });"))
                .has_value());
    case TDesktopKind::Unknown:
        break;
    }
    return TDesktopAnswer::UnknownDesktop;
}

TDesktopAnswer TDesktopBackground::ClearWallpaperShowing(const QString& file) const
{
    switch (kind_) {
    case TDesktopKind::Gnome:
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate:
        // Another picture on the desktop is no failure: with nothing to clear the answer is Done.
        return GsettingsShows(GsettingsOf(kind_), file) ? ClearWallpaper() : TDesktopAnswer::Done;
    case TDesktopKind::Xfce: {
        bool done = true;
        // Each backdrop is checked on its own, so those with another picture keep it. The tool's
        // line end is trimmed off before comparing.
        for (const QString& b : XfceBackdrops())
            if (XfconfGet(b + QStringLiteral("/last-image")).value_or(QString()).trimmed() == file)
                done = XfconfSet(b + QStringLiteral("/image-style"), QStringLiteral("int"), QStringLiteral("0")) && done;
        return AnswerOf(done);
    }
    case TDesktopKind::Plasma: {
        // The setting may hold an address or a plain path, so the script compares with both forms.
        const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        return AnswerOf(
            PlasmaScript(QStringLiteral("var u = %1, p = %2; desktops().forEach(function (d) { "
                                        "d.currentConfigGroup = ['Wallpaper', %3, 'General']; var shown = d.readConfig('Image'); "
                                        "if (d.wallpaperPlugin == %3 && (shown == u || shown == p)) "
                                        "d.wallpaperPlugin = 'org.kde.color'; });")
                             .arg(ScriptLiteral(uri), ScriptLiteral(file), kPlasmaImage))
                .has_value());
    }
    case TDesktopKind::Unknown:
        break;
    }
    return TDesktopAnswer::UnknownDesktop;
}

std::optional<TColor> TDesktopBackground::BackgroundColor() const
{
    switch (kind_) {
    case TDesktopKind::Gnome:
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate:
        if (const std::optional<QString> c = GsettingsGet(GsettingsOf(kind_), QStringLiteral("primary-color")))
            return ParseColor(*c);
        return std::nullopt;
    case TDesktopKind::Xfce:
        // The first backdrop speaks for all of them.
        return XfceColor(XfceBackdrops().first());
    case TDesktopKind::Plasma:
        // Asks the wallpaper plugin that is active on the first desktop, as each plugin has its
        // own configuration group.
        if (const std::optional<QString> c =
                PlasmaScript(QStringLiteral("var d = desktops()[0]; d.currentConfigGroup = ['Wallpaper', d.wallpaperPlugin, "
                                            "'General']; print(d.readConfig('Color'));")))
            return ParseColor(*c);
        return std::nullopt;
    case TDesktopKind::Unknown:
        break;
    }
    return std::nullopt;
}

TDesktopAnswer TDesktopBackground::SetBackgroundColor(TColor color) const
{
    if (kind_ == TDesktopKind::Unknown)
        return TDesktopAnswer::UnknownDesktop;
    // ParseColor and XfceColor fill 24 bits only, so higher bits would make equal colours differ
    // in the comparison below.
    color &= 0xFFFFFF;
    // A colour that could not be read compares as unequal, so the new one is written then.
    if (BackgroundColor() == color)
        return TDesktopAnswer::Done;
    switch (kind_) {
    case TDesktopKind::Gnome:
    case TDesktopKind::Cinnamon:
    case TDesktopKind::Mate: {
        const TGsettingsDesktop d = GsettingsOf(kind_);
        // The shading is set to solid so that no gradient to a second colour is drawn.
        return AnswerOf(GsettingsSet(d, QStringLiteral("primary-color"), HexColor(color)) &&
                        GsettingsSet(d, QStringLiteral("color-shading-type"), QStringLiteral("solid")));
    }
    case TDesktopKind::Xfce: {
        // Turns one byte into a fraction: for 0x563412 the parts are 0.070588, 0.203922 and
        // 0.337255, which XfceColor rounds back to 18, 52 and 86.
        auto part = [color](int shift) { return QString::number(((color >> shift) & 0xFF) / 255.0, 'f', 6); };
        bool done = true;
        for (const QString& b : XfceBackdrops()) {
            // The four pairs of type and value in one call make one array property: red, green,
            // blue and full opacity.
            done = Call(XfconfArgs({QStringLiteral("-p"), b + QStringLiteral("/rgba1"), QStringLiteral("-n"),
                                    QStringLiteral("-t"), QStringLiteral("double"), QStringLiteral("-s"), part(0),
                                    QStringLiteral("-t"), QStringLiteral("double"), QStringLiteral("-s"), part(8),
                                    QStringLiteral("-t"), QStringLiteral("double"), QStringLiteral("-s"), part(16),
                                    QStringLiteral("-t"), QStringLiteral("double"), QStringLiteral("-s"), QStringLiteral("1.000000")})) &&
                   XfconfSet(b + QStringLiteral("/color-style"), QStringLiteral("int"), QStringLiteral("0")) && done;
        }
        return AnswerOf(done);
    }
    case TDesktopKind::Plasma:
        // Written for the picture plugin and the plain colour plugin alike, so the colour is still
        // there after ClearWallpaper switches from one to the other.
        return AnswerOf(PlasmaScript(QStringLiteral("var c = %1; desktops().forEach(function (d) { "
                                                    "[%2, 'org.kde.color'].forEach(function (p) { "
                                                    "d.currentConfigGroup = ['Wallpaper', p, 'General']; "
                                                    "d.writeConfig('Color', c); }); });")
                                         .arg(ScriptLiteral(HexColor(color)), kPlasmaImage))
                            .has_value());
    case TDesktopKind::Unknown:
        break;
    }
    return TDesktopAnswer::UnknownDesktop;
}
