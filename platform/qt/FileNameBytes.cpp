/*
 * Converts file names between raw bytes and text without loss, and builds the path and URL helpers
 * on that pair. Decoding copies valid UTF-8 and turns each other byte into one lone low surrogate;
 * encoding reverses this. ShownFileName() replaces those surrogates for display without changing
 * the length, which is what lets KeptNameOfEdited() put the kept bytes back into a name the user
 * edited.
 */
#include "platform/qt/FileNameBytes.h"

#include <QByteArrayView>
#include <QUrl>

namespace {

constexpr char16_t kKeptByteBase = 0xDC00;

bool IsKeptByte(char16_t u)
{
    // Bytes below 0x80 are valid UTF-8 by themselves, so kept ones start at 0x80: the byte 0xE9
    // becomes U+DCE9, and its low eight bits give the byte back.
    return u >= 0xDC80 && u <= 0xDCFF;
}

bool InRange(const QByteArray& s, qsizetype i, uint8_t low, uint8_t high)
{
    // Past the end counts as out of range, so a sequence cut off by the end of the name is
    // invalid.
    if (i >= s.size())
        return false;
    const auto b = static_cast<uint8_t>(s[i]);
    return b >= low && b <= high;
}

// The length of the valid UTF-8 sequence at i, 0 when the byte there starts none.
qsizetype SequenceAt(const QByteArray& s, qsizetype i)
{
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80)
        return 1;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    qsizetype length = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        // Lone continuation bytes (0x80 to 0xBF) end here, as do 0xC0, 0xC1 and 0xF5 upwards,
        // which start no valid sequence.
        return 0;
    }
    if (!InRange(s, i + 1, low, high))
        return 0;
    for (qsizetype k = 2; k < length; ++k)
        if (!InRange(s, i + k, 0x80, 0xBF))
            return 0;
    return length;
}

}  // namespace

QString DecodeFileNameBytes(const QByteArray& bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = SequenceAt(bytes, i);
        // Only one byte is consumed, so decoding picks up again at the very next one: a name
        // ending in the cut sequence E2 82 yields U+DCE2 and U+DC82.
        if (length == 0) {
            name += QChar(char16_t(kKeptByteBase | static_cast<uint8_t>(bytes[i])));
            ++i;
        } else {
            name += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        }
    }
    return name;
}

QByteArray EncodeFileNameBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0;  // where the text not yet encoded begins
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        // The low half of a real pair can lie in the kept range: U+1F480 is D83D DC80. Without
        // this skip its second half would be written as the single byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;  // a pair: one character of the text
            continue;
        }
        if (!IsKeptByte(u))
            continue;
        bytes += QStringView(name).mid(run, i - run).toUtf8();
        bytes += static_cast<char>(u & 0xFF);
        run = i + 1;
    }
    bytes += QStringView(name).mid(run).toUtf8();
    return bytes;
}

QString ShownFileName(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t u = shown[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            ++i;
        else if (IsKeptByte(u))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

std::filesystem::path FileSystemPath(const QString& path)
{
    return EncodeFileNameBytes(path).toStdString();
}

QString PathOfFileSystem(const std::filesystem::path& path)
{
    return DecodeFileNameBytes(QByteArray::fromStdString(path.native()));
}

QString LocalPathOfUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The decoded forms of QUrl turn a byte that is no UTF-8 into U+FFFD: the encoded path is
    // decoded here, byte for byte.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    const QString path = DecodeFileNameBytes(bytes);
    return host.isEmpty() ? path : QStringLiteral("//") + host + path;
}

QUrl UrlOfLocalPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(path);
    // Everything but the slash and the unreserved characters is encoded, so a # or ? in a name
    // does not start a fragment or query, and a kept byte 0xE9 goes out as %E9.
    return QUrl::fromEncoded("file://" + EncodeFileNameBytes(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString KeptNameOfEdited(const QString& kept, const QString& edited)
{
    const QString shown = ShownFileName(kept);
    if (shown == kept)
        return edited;
    const qsizetype slash = kept.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = kept.lastIndexOf(QLatin1Char('.'));
    // A dot counts as the start of an extension only after at least one character of the last path
    // part: ".profile" and "a.b/c" are all stem.
    const qsizetype stemLength = dot > slash + 1 ? dot : kept.size();
    // Shown and kept text have the same length: one character stands for each kept byte.
    if (!edited.startsWith(QStringView(shown).left(stemLength)))
        return edited;
    const QStringView rest = QStringView(edited).mid(stemLength);
    // With the stem "caf" plus a kept byte, changing .jpg to .png keeps the byte, while adding "
    // 2.png" makes the whole text the user's.
    if (!rest.isEmpty() && (!rest.startsWith(QLatin1Char('.')) || rest.contains(QLatin1Char('/'))))
        return edited;
    return kept.left(stemLength) + rest.toString();
}
