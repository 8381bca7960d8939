/*
 * Turns the tool settings into a component stream and back, and finds or stores the file that
 * holds it. One table, kProperties, pairs each stored name with a pointer to its member; Write
 * walks the table and Read looks names up in it, so both agree on names and types.
 * LoadTextBoardSettingsFrom feeds a file to Read and always hands back an object, while
 * SaveTextBoardSettingsTo calls Write once and puts the same bytes in up to two folders.
 */
#include "shell/DrawBoardSettings.h"

#include "platform/qt/TComponentStream.h"
#include "platform/qt/TSafeSaveFile.h"

#include <QFile>
#include <QFileInfo>

const QString kTextBoardSettingsFileName = QStringLiteral("TBSettings.db");

namespace {

const QByteArray kClassName = QByteArrayLiteral("TTextBoardSettings");

using T = TTextBoardSettings;
// The stored name is the member's own spelling, so renaming a member also changes its key: files
// written before would no longer fill it.
#define PROP(n) {#n, &T::n}
const T::Property kProperties[] = {
    PROP(TextChkBackground), PROP(TextBorderColor), PROP(TextBackgroundColor), PROP(TextWeight),
    PROP(TextRoundCorner), PROP(TextTrans), PROP(TextShadow), PROP(TextShadowValue), PROP(TextSpace),
    PROP(TextFontName), PROP(TextSize), PROP(TextBold), PROP(TextItalic), PROP(TextUnderline),
    PROP(TextAlign), PROP(TextColor), PROP(FreeHandColor), PROP(FreeHandWeight), PROP(FreeHandTrans),
    PROP(FreeHandShadow), PROP(FreehandShadowValue), PROP(SLineColor), PROP(SLineWeight), PROP(SLineArrow),
    PROP(SLineTrans), PROP(SLineShadow), PROP(SlineShadowValue), PROP(RectColor), PROP(RectWeight),
    PROP(RectRoundCorner), PROP(RectTrans), PROP(RectShadow), PROP(RectShadowValue), PROP(Rect2FColor),
    PROP(Rect2BColor), PROP(Rect2Weight), PROP(Rect2RoundCorner), PROP(Rect2Trans), PROP(Rect2Shadow),
    PROP(Rect2ShadowValue), PROP(EllipseColor), PROP(EllipseWeight), PROP(EllipseTrans), PROP(EllipseShadow),
    PROP(EllipseShadowValue), PROP(Ellipse2FColor), PROP(Ellipse2BColor), PROP(Ellipse2Weight),
    PROP(Ellipse2Trans), PROP(Ellipse2Shadow), PROP(Ellipse2ShadowValue), PROP(MarkerColor), PROP(MarkerTrans),
    PROP(MarkerShadow), PROP(MarkerShadowValue), PROP(MarkerBlur), PROP(FreeHand2Color), PROP(FreeHand2Weight),
    PROP(FreeHand2Trans), PROP(FreeHand2Shadow), PROP(Freehand2ShadowValue), PROP(Freehand2Blur),
    PROP(WatermarkBackground), PROP(WatermarkTrans), PROP(WatermarkShadow), PROP(WatermarkShadowValue),
    PROP(WatermarkLastFN), PROP(CalloutFColor), PROP(CalloutBColor), PROP(CalloutWeight), PROP(CalloutTrans),
    PROP(CalloutIndex), PROP(CalloutShadow), PROP(CalloutShadowValue), PROP(AntiAlias), PROP(FontHistory),
};
#undef PROP

// Merges several lambdas into one callable, so that std::visit picks the branch from the member
// pointer's type.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

bool WriteOne(const QString& path, const QByteArray& data)
{
    // Written aside and renamed over the old file, so a failed write leaves the old one whole.
    TSafeSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write counts as a failure; cancelling keeps the partial data from replacing the old
    // file.
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

}  // namespace

const T::Property* TTextBoardSettings::Properties(int* count)
{
    // The table is static, so the pointer stays valid and the caller must not free it; count may
    // be null.
    if (count)
        *count = int(std::size(kProperties));
    return kProperties;
}

QByteArray TTextBoardSettings::Write() const
{
    TComponentWriter w(kClassName, UnicodeToAnsi(Name));
    // Left out at 0, which is the value a new object starts with, so Read gets the same result.
    if (Tag != 0)
        w.WriteInteger("Tag", Tag);
    for (const Property& p : kProperties) {
        // The type of the member pointer selects the call. A colour goes out as int32_t and Read
        // casts it back, so 13172735 survives the trip unchanged.
        std::visit(Overload{
                       [&](bool T::*m) { w.WriteBoolean(p.Name, this->*m); },
                       [&](int32_t T::*m) { w.WriteInteger(p.Name, this->*m); },
                       [&](TColor T::*m) { w.WriteInteger(p.Name, int32_t(this->*m)); },
                       [&](QString T::*m) {
                           // An empty text is not written, and on reading the member then keeps
                           // its default.
                           if (!(this->*m).isEmpty())
                               w.WriteText(p.Name, this->*m);
                       },
                   },
                   p.Member);
    }
    return w.Finish();
}

std::unique_ptr<TTextBoardSettings> TTextBoardSettings::Read(const QByteArray& stream)
{
    const TStreamedComponent c = ReadComponentStream(stream);
    // A stream cut short is not trusted in part: the whole file counts as damaged.
    if (!c.HeaderValid || !c.Complete || c.ClassName != kClassName)
        return nullptr;
    auto s = std::make_unique<TTextBoardSettings>();
    s->Name = AnsiToUnicode(c.ComponentName);
    // Starts from the defaults and lets each stream property overwrite one member. Names missing
    // from the table are passed over, a value of the wrong kind leaves the member as it was, and
    // of two valid entries with one name the later wins.
    for (const TStreamProperty& r : c.Properties) {
        if (r.Name == "Tag" && r.IsInteger()) {
            s->Tag = r.Int;
            continue;
        }
        for (const Property& p : kProperties) {
            if (r.Name != p.Name)
                continue;
            std::visit(Overload{
                           [&](bool T::*m) {
                               if (r.IsBoolean())
                                   s.get()->*m = r.Type == TValueType::vaTrue;
                           },
                           [&](int32_t T::*m) {
                               if (r.IsInteger())
                                   s.get()->*m = r.Int;
                           },
                           [&](TColor T::*m) {
                               if (r.IsInteger())
                                   s.get()->*m = TColor(r.Int);
                           },
                           [&](QString T::*m) {
                               if (r.IsText())
                                   s.get()->*m = r.Text;
                           },
                       },
                       p.Member);
            break;
        }
    }
    return s;
}

std::unique_ptr<TTextBoardSettings> LoadTextBoardSettingsFrom(const QString& localFolder, const QString& userFolder,
                                                              const QString& programFolder)
{
    QStringList candidates;
    // A blank local folder is skipped, since the bare file name would be looked up in the current
    // directory.
    if (!localFolder.trimmed().isEmpty())
        candidates << localFolder + kTextBoardSettingsFileName;
    candidates << userFolder + kTextBoardSettingsFileName << programFolder + kTextBoardSettingsFileName;
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        // Only the first file found is read: a damaged one gives the defaults.
        QFile f(path);
        std::unique_ptr<TTextBoardSettings> s;
        if (f.open(QIODevice::ReadOnly))
            s = TTextBoardSettings::Read(f.readAll());
        // s is null both when the file could not be opened and when Read refused it.
        return s ? std::move(s) : std::make_unique<TTextBoardSettings>();
    }
    return std::make_unique<TTextBoardSettings>();
}

void SaveTextBoardSettingsTo(const TTextBoardSettings& settings, const QString& localFolder, const QString& userFolder)
{
    const QByteArray data = settings.Write();
    // With both folders the same, one write is enough.
    if (!localFolder.isEmpty() && localFolder.toUpper() != userFolder.toUpper())
        WriteOne(localFolder + kTextBoardSettingsFileName, data);
    WriteOne(userFolder + kTextBoardSettingsFileName, data);
}
