/*
 * Keeps the program settings in a file as a component stream, and decides which folders that file
 * may live in. Writing walks the property table, while reading looks up each record by name, so
 * the order of records in a file does not matter. ReadProgramSettings tries the local, user and
 * program folders in turn and falls back to defaults, so it does not return null. Values come back
 * as they were stored: RepairProgramSettings is a separate step that brings them into range, and
 * the list parsers and GetZoomFilterFor turn single fields into usable values. Folder texts must
 * end in a separator, because file names are appended directly.
 */
#include "shell/SettingsFile.h"
#include "platform/qt/FileNameBytes.h"

#include "platform/qt/TSafeSaveFile.h"
#include "shell/FileHelpers.h"
#include "shell/SystemHelpers.h"
#include "imaging/IENumeric.h"
#include "platform/qt/TComponentStream.h"
#include "platform/qt/TNamedLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>

#include <cerrno>
#include <sys/stat.h>

const QString kSettingsFileName = QStringLiteral("KVPLSettings.db");
const QString kPortableMarkerName = QStringLiteral("Portable.db");

// Without the marker file in the program folder, a user or local folder that is the program folder
// itself is emptied, and ReadProgramSettings skips empty folders in those two places. The
// comparison is by text, so all three folders must be spelled the same way, trailing separator
// included.
void KeepProgramFolderOnlyWhenPortable(const QString& programFolder, QString& userFolder, QString& localFolder)
{
    if (WideFileExistsNoDir(programFolder + kPortableMarkerName))
        return;
    if (userFolder == programFolder)
        userFolder.clear();
    if (localFolder == programFolder)
        localFolder.clear();
}
const QString kSettingsLockName = QStringLiteral("KVPlinder_Lock1Viewer");
const QString kSettingsSubfolder = QStringLiteral("Korvahlen/KVPL/");

std::function<void()> SettingsBeforeCommitHook;

namespace {

struct ColorName {
    TColor Color;
    const char* Name;
};

// Red is in the lowest byte: 0x0000FF is clRed and 0xFF0000 is clBlue. Both lookups take the first
// match, so a second entry with the same value or name would never be found.
const ColorName kColorNames[] = {
    {0x000000, "clBlack"},        {0x000080, "clMaroon"},        {0x008000, "clGreen"},
    {0x008080, "clOlive"},        {0x800000, "clNavy"},          {0x800080, "clPurple"},
    {0x808000, "clTeal"},         {0x808080, "clGray"},          {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},          {0x00FF00, "clLime"},          {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},         {0xFF00FF, "clFuchsia"},       {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},        {0xC0DCC0, "clMoneyGreen"},    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},        {0xA4A0A0, "clMedGray"},       {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},    {0x80000000, "clScrollBar"},   {0x80000001, "clBackground"},
    {0x80000002, "clActiveCaption"}, {0x80000003, "clInactiveCaption"}, {0x80000004, "clMenu"},
    {0x80000005, "clWindow"},     {0x80000006, "clWindowFrame"}, {0x80000007, "clMenuText"},
    {0x80000008, "clWindowText"}, {0x80000009, "clCaptionText"}, {0x8000000A, "clActiveBorder"},
    {0x8000000B, "clInactiveBorder"}, {0x8000000C, "clAppWorkSpace"}, {0x8000000D, "clHighlight"},
    {0x8000000E, "clHighlightText"}, {0x8000000F, "clBtnFace"},  {0x80000010, "clBtnShadow"},
    {0x80000011, "clGrayText"},   {0x80000012, "clBtnText"},     {0x80000013, "clInactiveCaptionText"},
    {0x80000014, "clBtnHighlight"}, {0x80000015, "cl3DDkShadow"}, {0x80000016, "cl3DLight"},
    {0x80000017, "clInfoText"},   {0x80000018, "clInfoBk"},      {0x8000001A, "clHotLight"},
    {0x8000001B, "clGradientActiveCaption"}, {0x8000001C, "clGradientInactiveCaption"},
    {0x8000001D, "clMenuHighlight"}, {0x8000001E, "clMenuBar"},
};

// The position is the bit number in TFontStyles: bold is 1, italic 2, underline 4, strikeout 8, so
// bold with underline is 5. Files hold the names, so reordering this array would change the
// meaning of the bits in memory, not of the files.
const char* const kFontStyleNames[4] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// Largest settings file we read; a real one is a few kilobytes.
constexpr qint64 kMaxSettingsFileBytes = 16 * 1024 * 1024;

QString KindMismatch(const TStreamProperty& p)
{
    return QStringLiteral("%1: value type %2 does not fit the property")
        .arg(QString::fromLatin1(p.Name))
        .arg(int(p.Type));
}

// Applies one record; returns a problem text when it was skipped.
QString ApplyRecord(TProgramSettings& s, const TStreamProperty& p)
{
    const TSettingsProperty* prop = FindSettingsProperty(p.Name);
    if (!prop)
        return QStringLiteral("unknown property %1").arg(QString::fromLatin1(p.Name));
    // Kind selects which member pointer type is taken from Field. The two must agree in the
    // property table, since std::get throws when Field holds another type. A record that is
    // skipped leaves the field at the value the constructor gave it.
    switch (prop->Kind) {
    case TSettingsKind::skInteger:
        if (!p.IsInteger())
            return KindMismatch(p);
        s.*std::get<int32_t TProgramSettings::*>(prop->Field) = p.Int;
        return {};
    case TSettingsKind::skColor: {
        TColor c = 0;
        if (p.IsInteger())
            c = TColor(p.Int);
        else if (p.Type != TValueType::vaIdent)
            return KindMismatch(p);
        else if (!IdentToColor(p.Ident, c))
            return QStringLiteral("%1: unknown colour %2").arg(QString::fromLatin1(p.Name), QString::fromLatin1(p.Ident));
        s.*std::get<TColor TProgramSettings::*>(prop->Field) = c;
        return {};
    }
    case TSettingsKind::skBoolean:
        if (!p.IsBoolean())
            return KindMismatch(p);
        s.*std::get<bool TProgramSettings::*>(prop->Field) = p.Type == TValueType::vaTrue;
        return {};
    case TSettingsKind::skString:
    case TSettingsKind::skWideString:
        if (!p.IsText())
            return KindMismatch(p);
        s.*std::get<QString TProgramSettings::*>(prop->Field) = p.Text;
        return {};
    case TSettingsKind::skFontStyles: {
        if (p.Type != TValueType::vaSet)
            return KindMismatch(p);
        // Collected in a local first, so that one unknown style name rejects the whole set and the
        // field is not left half changed.
        TFontStyles styles = 0;
        for (const QByteArray& m : p.Members) {
            int bit = -1;
            for (int i = 0; i < 4; ++i)
                if (m.compare(kFontStyleNames[i], Qt::CaseInsensitive) == 0)
                    bit = i;
            if (bit < 0)
                return QStringLiteral("%1: unknown style %2").arg(QString::fromLatin1(p.Name), QString::fromLatin1(m));
            styles |= TFontStyles(1u << bit);
        }
        s.*std::get<TFontStyles TProgramSettings::*>(prop->Field) = styles;
        return {};
    }
    }
    return KindMismatch(p);
}

// Keeps a file that was not read cleanly beside itself, since the next save replaces it.
void KeepDamagedCopy(const QString& path)
{
    // The time in the name goes down to seconds; a second copy within the same second is skipped
    // and the first one stays. A failed copy is not reported and does not stop the loading.
    const QString backup =
        path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::exists(backup))
        QFile::copy(path, backup);
}

// Pos and Copy of the list format, 1-based: Pos answers 0 when absent; Copy takes at most
// count characters from start.
qsizetype Pos(const QString& needle, const QString& s)
{
    return s.indexOf(needle) + 1;
}

QString Copy(const QString& s, qsizetype start, qsizetype count)
{
    if (count <= 0)
        return {};
    // A start below 1 moves to 1 without shortening count, so Copy("abc", 0, 2) gives "ab". A
    // start beyond the end gives an empty text.
    if (start < 1)
        start = 1;
    return s.mid(start - 1, count);
}

// The last line break does not make a line of its own: "a\r\nb\r\n" gives "a" and "b", and an
// empty text gives an empty list. Blank lines in the middle stay; the list parsers drop them
// because they hold no separator.
QStringList Lines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Moves a value from the older field to its wide partner, but only while the wide one is empty;
// when both are filled the wide one stands and neither changes. Clearing the narrow field keeps
// the value from being saved twice, since empty texts are not written.
void Widen(QString& narrow, QString& wide)
{
    if (wide.isEmpty() && !narrow.isEmpty()) {
        wide = narrow;
        narrow.clear();
    }
}

const QString kLocationSep = QStringLiteral(":Program_LocationIs:");
const QString kParametersSep = QStringLiteral(":Program_ParametersIs:");
// Paths and parameters are taken whole: a Linux path may be far longer than the old limit.
constexpr qsizetype kWhole = std::numeric_limits<int>::max();

}  // namespace

// An empty result means that the colour has no name, and the caller then stores the number.
QByteArray ColorToIdent(TColor color)
{
    for (const ColorName& c : kColorNames)
        if (c.Color == color)
            return QByteArray(c.Name);
    return {};
}

bool IdentToColor(const QByteArray& ident, TColor& color)
{
    for (const ColorName& c : kColorNames)
        if (ident.compare(c.Name, Qt::CaseInsensitive) == 0) {
            color = c.Color;
            return true;
        }
    return false;
}

QByteArray WriteSettingsStream(const TProgramSettings& s)
{
    TComponentWriter w(QByteArrayLiteral("TProgramSettings"), QByteArray());
    for (int i = 0; i < ProgramSettingsPropertyCount; ++i) {
        const TSettingsProperty& p = ProgramSettingsProperties[i];
        const QByteArray name(p.Name);
        switch (p.Kind) {
        case TSettingsKind::skInteger:
            w.WriteInteger(name, s.*std::get<int32_t TProgramSettings::*>(p.Field));
            break;
        // A named colour is written as its identifier and any other as a number: 0x0000FF becomes
        // clRed, 0x123456 becomes 1193046. ApplyRecord accepts both forms.
        case TSettingsKind::skColor: {
            const TColor c = s.*std::get<TColor TProgramSettings::*>(p.Field);
            const QByteArray ident = ColorToIdent(c);
            if (ident.isEmpty())
                w.WriteInteger(name, int32_t(c));
            else
                w.WriteIdent(name, ident);
            break;
        }
        case TSettingsKind::skBoolean:
            w.WriteBoolean(name, s.*std::get<bool TProgramSettings::*>(p.Field));
            break;
        case TSettingsKind::skString:
        case TSettingsKind::skWideString: {
            // An empty text leaves no record at all, so after reading, the field holds whatever
            // the TProgramSettings constructor puts there.
            const QString& text = s.*std::get<QString TProgramSettings::*>(p.Field);
            if (!text.isEmpty())
                w.WriteText(name, text);
            break;
        }
        case TSettingsKind::skFontStyles: {
            const TFontStyles st = s.*std::get<TFontStyles TProgramSettings::*>(p.Field);
            QList<QByteArray> members;
            for (int b = 0; b < 4; ++b)
                if (st & (1u << b))
                    members.append(QByteArray(kFontStyleNames[b]));
            w.WriteSet(name, members);
            break;
        }
        }
    }
    return w.Finish();
}

// Settings stays null only when the header is invalid or the stream holds another class. After
// that, bad records are skipped one by one and listed in Problems, so a damaged stream still
// yields every value that could be applied.
TSettingsReadResult ReadSettingsStream(const QByteArray& stream, const TSettingsEnvironment& env)
{
    TSettingsReadResult r;
    const TStreamedComponent c = ReadComponentStream(stream);
    if (!c.HeaderValid) {
        r.Problems.append(c.Error);
        return r;
    }
    if (c.ClassName.compare("TProgramSettings", Qt::CaseInsensitive) != 0) {
        r.Problems.append(QStringLiteral("the stream holds a %1, not settings").arg(QString::fromLatin1(c.ClassName)));
        return r;
    }
    r.Settings = std::make_unique<TProgramSettings>(env);
    // Records are applied in stream order, so when a property occurs twice the later valid one
    // wins.
    for (const TStreamProperty& p : c.Properties) {
        const QString problem = ApplyRecord(*r.Settings, p);
        if (!problem.isEmpty())
            r.Problems.append(problem);
    }
    // A stream that breaks off keeps the properties read up to that point, but the result does not
    // count as clean.
    if (!c.Complete)
        r.Problems.append(c.Error);
    r.Clean = r.Problems.isEmpty();
    return r;
}

// Null means that the file could not be opened, was too large or held no usable settings, and lets
// ReadProgramSettings try the next folder. A file with some bad records is copied aside and its
// remaining values are still returned.
std::unique_ptr<TProgramSettings> ReadSettingsFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    // Checked before readAll, so that an oversized file is never loaded into memory.
    if (f.size() > kMaxSettingsFileBytes) {
        f.close();
        KeepDamagedCopy(path);
        return nullptr;
    }
    const QByteArray data = f.readAll();
    f.close();
    TSettingsReadResult r = ReadSettingsStream(data);
    if (!r.Clean) {
        qWarning("Settings file %s: %s", qUtf8Printable(path), qUtf8Printable(r.Problems.join(QStringLiteral("; "))));
        KeepDamagedCopy(path);
    }
    return std::move(r.Settings);
}

// The whole stream is built in memory before the file is opened. A short write cancels the save,
// and only a successful commit gives true.
bool WriteSettingsFile(const QString& path, const TProgramSettings& settings)
{
    const QByteArray data = WriteSettingsStream(settings);
    TSafeSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    // The hook runs when all data has been written but not yet committed; an empty hook is
    // skipped.
    if (SettingsBeforeCommitHook)
        SettingsBeforeCommitHook();
    return f.commit();
}

namespace {

// A user's base folder for configuration or data that is missing (a fresh account has no
// ~/.config yet) is made with its missing parents, each readable by the user only, as the
// desktop's base-folder rules ask. Folders that exist are left as they are.
void MakeMissingBaseFolder(const QString& base)
{
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return;
    // Cleaning the path removes doubled and trailing slashes, so each round of the loop adds
    // exactly one folder name.
    const QByteArray target = EncodeFileNameBytes(QDir::cleanPath(base));
    qsizetype end = 0;
    while (end < target.size()) {
        // Walks from the root downwards: "/home/u/.config" is tested as "/home", then "/home/u",
        // then the whole path. The search starts at end + 1 to step over the slash found last.
        end = target.indexOf('/', end + 1);
        if (end < 0)
            end = target.size();
        const QByteArray part = target.left(end);
        struct stat st {};
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return;
            continue;
        }
        // errno still belongs to the stat call above, so no other call may come between them. Only
        // a part that does not exist is created; any other error, such as a denied access, ends
        // the walk.
        if (errno != ENOENT || ::mkdir(part.constData(), 0700) != 0)
            return;
        ::chmod(part.constData(), 0700);  // whatever the umask took away
    }
}

}  // namespace

// The program folder is the starting answer and stays the user folder when the portable marker
// exists, when winVersionClass is 0 to 4, or when no per-user folder can be had. LocalFolder is
// left empty in those cases, and also when both base paths are the same.
TSettingsFolders ResolveSettingsFoldersFor(const QString& programFolder, int winVersionClass,
                                           const QString& appDataPath, const QString& localAppDataPath)
{
    TSettingsFolders r;
    r.ProgramFolder = IncludeTrailingBackslashW(programFolder);
    r.UserFolder = r.ProgramFolder;
    if (QFileInfo::exists(r.ProgramFolder + kPortableMarkerName))
        return r;
    if (winVersionClass >= 0 && winVersionClass <= 4)
        return r;
    // Gives the settings folder below base, creating what is missing, or an empty text when base
    // is empty or the folder is still absent afterwards. The existence test at the end decides,
    // not the result of mkpath.
    auto perUser = [](const QString& base) -> QString {
        MakeMissingBaseFolder(base);
        if (base.isEmpty() || !WideDirExistsQuiet(base))
            return {};
        const QString path = IncludeTrailingBackslashW(base) + kSettingsSubfolder;
        if (!WideDirExistsQuiet(path))
            QDir().mkpath(path);
        return WideDirExistsQuiet(path) ? path : QString();
    };
    const QString user = perUser(appDataPath);
    if (user.isEmpty())
        return r;
    r.UserFolder = user;
    if (localAppDataPath != appDataPath)
        r.LocalFolder = perUser(localAppDataPath);
    return r;
}

// Brings loaded settings into the ranges the program works with. A value out of range goes to a
// fixed default rather than to the nearest limit: a RawGamma of 50 becomes 600, not 100, while 100
// and 10000 themselves are kept.
void RepairProgramSettings(TProgramSettings& s)
{
    // These three are set whatever the file says, so a stored value has no effect.
    s.ShowZipList = true;
    s.ZoomMin = 6;
    s.ZoomMax = 4;
    if (s.MagnifierShape < 0 || s.MagnifierShape > 2)
        s.MagnifierShape = 0;
    if (s.BestFitWhenOpen < 0 || s.BestFitWhenOpen > 3)
        s.BestFitWhenOpen = 1;
    if (s.CanonRawViewSize < 0 || s.CanonRawViewSize > 2)
        s.CanonRawViewSize = 0;
    auto outside = [](int v, int lo, int hi) { return v < lo || v > hi; };
    if (outside(s.RawGamma, 100, 10000))
        s.RawGamma = 600;
    if (outside(s.RawBrightness, 100, 10000))
        s.RawBrightness = 850;
    if (outside(s.RawRed, 100, 10000))
        s.RawRed = 1000;
    if (outside(s.RawBlue, 100, 10000))
        s.RawBlue = 1000;
    Widen(s.CopyMoveHistoryStringText, s.CopyMove2HistoryStringText);
    Widen(s.MCDisk, s.MCDisk2);
    Widen(s.MCLoation, s.MCLoation2);
    if (outside(s.SS_TransitionalTime, -2, 2))
        s.SS_TransitionalTime = 0;
    // A list that was emptied on purpose comes back with the default sizes too.
    if (s.PaperSizeList.isEmpty())
        s.PaperSizeList = DefaultPaperSizes();
    if (outside(s.ViewerZoomFilter, 0, 3))
        s.ViewerZoomFilter = 0;
    // A negative value means that the choice is taken from ViewerZoomFilter: 1 gives 2, anything
    // else gives 1. The range check that follows therefore only catches values above 3.
    if (s.Viewer2ZoomFilter < 0)
        s.Viewer2ZoomFilter = s.ViewerZoomFilter == 1 ? 2 : 1;
    if (outside(s.Viewer2ZoomFilter, 0, 3))
        s.Viewer2ZoomFilter = 1;
    if (outside(s.Viewer3ZoomFilter, 0, 4))
        s.Viewer3ZoomFilter = 0;
    if (outside(s.MagnifierPMLimit, 4, 15))
        s.MagnifierPMLimit = 5;
    // Must come before the second click function is repaired, which is derived from this one. With
    // LeftRightForNextPrev set, an invalid pair becomes 1 and 2; without it, 0 and 1.
    if (outside(s.MouseClickFunction, 0, 3))
        s.MouseClickFunction = s.LeftRightForNextPrev ? 1 : 0;
    if (outside(s.MouseClick2Function, 0, 5))
        s.MouseClick2Function = outside(s.MouseClickFunction, 0, 3) ? 1 : s.MouseClickFunction + 1;
}

// Each line is a name, the location separator, a path and optionally the parameters separator with
// parameters. In "Edit:Program_LocationIs:/usr/bin/x:Program_ParametersIs:-a", a is 5, start is 25
// and b is 35, so the path takes 10 characters and the parameters begin at 57. The call can also
// change s, because it moves an older list into the wide field.
QList<TExProgram> ParseExProgramList(TProgramSettings& s)
{
    Widen(s.ExProgramsStringText, s.ExPrograms2StringText);
    QList<TExProgram> list;
    for (const QString& line : Lines(s.ExPrograms2StringText)) {
        const qsizetype a = Pos(kLocationSep, line);
        const qsizetype b = Pos(kParametersSep, line);
        const qsizetype start = a + kLocationSep.size();
        QString path;
        if (b <= 0)
            path = Copy(line, start, kWhole);
        else if (start < b)
            path = Copy(line, start, b - start);
        // Without a parameters separator b is 0, and start is at least 20, so the parameters stay
        // empty. The same test covers a separator that stands before the end of the location
        // separator.
        const QString params = start < b ? Copy(line, b + kParametersSep.size(), kWhole) : QString();
        // A position above 1 demands a separator with a name in front of it: 0 means no separator,
        // 1 an empty name. Entries whose file is missing are left out of the list, but their lines
        // stay in the settings text.
        if (a > 1 && WideFileExistsNoDir(path))
            list.append(TExProgram{Copy(line, 1, a - 1), path, -1, params});
    }
    return list;
}

// Reads the same line format as ParseExProgramList, without parameters: everything after the
// location separator is the path. It may likewise move an older text into the wide field of s.
QList<TSlideShowMP3> ParseSongList(TProgramSettings& s)
{
    Widen(s.SlideShowMP3StringText, s.SlideShow2MP3StringText);
    QList<TSlideShowMP3> list;
    for (const QString& line : Lines(s.SlideShow2MP3StringText)) {
        const qsizetype a = Pos(kLocationSep, line);
        const QString path = Copy(line, a + kLocationSep.size(), kWhole);
        if (a > 1 && WideFileExistsNoDir(path))
            list.append(TSlideShowMP3{Copy(line, 1, a - 1), path, -1});
    }
    return list;
}

// wicResampleUsable decides which setting counts: Viewer3ZoomFilter when true, Viewer2ZoomFilter
// when false. The defaults also take in values out of range, so the function gives a filter even
// for settings that were not repaired.
TResampleFilter GetZoomFilterFor(const TProgramSettings& s, bool wicResampleUsable)
{
    if (wicResampleUsable) {
        switch (s.Viewer3ZoomFilter) {
        case 1: return rfLanczos5;
        case 2: return rfLanczos1;
        case 3: return rfLanczos4;
        case 4: return rfBilinear;
        default: return rfIEWic;
        }
    }
    switch (s.Viewer2ZoomFilter) {
    case 0: return rfLanczos5;
    case 2: return rfLanczos4;
    case 3: return rfBilinear;
    default: return rfLanczos1;
    }
}

std::unique_ptr<TProgramSettings> ReadProgramSettings(const QString& localFolder, const QString& userFolder,
                                                     const QString& programFolder)
{
    std::unique_ptr<TProgramSettings> settings;
    bool programFolderFound = false;
    auto holds = [](const QString& folder) { return !folder.isEmpty() && WideFileExistsNoDir(folder + kSettingsFileName); };
    // Folders are compared as they are: Linux names are case-sensitive.
    if (!localFolder.isEmpty() && localFolder != userFolder && holds(localFolder)) {
        // Set even when the read below fails, so that the same file in the program folder is not
        // read and copied aside a second time.
        programFolderFound = localFolder == programFolder;
        settings = ReadSettingsFile(localFolder + kSettingsFileName);
    }
    if (!settings && holds(userFolder)) {
        programFolderFound = programFolderFound || userFolder == programFolder;
        settings = ReadSettingsFile(userFolder + kSettingsFileName);
    }
    // The program folder is the last resort, tried only when neither of the other two was that
    // folder with a settings file in it.
    if (!settings && !programFolderFound && holds(programFolder))
        settings = ReadSettingsFile(programFolder + kSettingsFileName);
    if (!settings)
        settings = std::make_unique<TProgramSettings>();
    return settings;
}

// One size per line, each ended by a line break, the last one included. RepairProgramSettings puts
// this text into an empty PaperSizeList.
QString DefaultPaperSizes()
{
    static const char* const kSizes[] = {
        "1:1 ratio",  "3:2 ratio",  "4:3 ratio",  "640x480 pixel", "800x600 pixel", "5x3 inch",   "5x3.5 inch",
        "5x4 inch",   "6x3.5 inch", "6x4 inch",   "7x4 inch",      "7x5 inch",      "10x4 inch",  "10x8 inch",
        "14x11 inch", "13x9 cm",    "15x10 cm",   "18x13 cm",      "19x13 cm",      "20x15 cm",   "27x18 cm",
        "30x20 cm",   "45x30 cm",   "60x40 cm",   "75x50 cm",
    };
    QString text;
    for (const char* s : kSizes)
        text += QLatin1String(s) + QStringLiteral("\r\n");
    return text;
}
