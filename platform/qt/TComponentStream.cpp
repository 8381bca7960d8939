/*
 * Writes and reads one component as a binary stream: a signature, class and component name, then
 * properties as name, type byte and value, closed by an empty name and a zero byte for the child
 * list. TComponentWriter appends each piece to data_ as it is called, so the order of calls is the
 * order in the stream, and Finish comes last. ReadComponentStream walks the same layout with a
 * Cursor, leaves the values to ReadValue and stops at the first error, keeping what it had read so
 * far. AnsiToUnicode and UnicodeToAnsi convert the single-byte text.
 */
#include "platform/qt/TComponentStream.h"

#include <QtEndian>

#include <cstring>

namespace {

const char kSignature[4] = {'T', 'P', 'F', '0'};

// Code points of bytes 0x80..0x9F in code page 1252; the five unassigned bytes map to the
// C1 control of the same number, as the system conversion does, so they survive a round trip.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// An empty text counts as ASCII, so WriteText stores it as a vaString of length 0.
bool IsPureAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Bounds-checked cursor over the stream; every read reports failure instead of running over.
class Cursor {
public:
    // Keeps a reference, so the byte array must outlive the cursor.
    explicit Cursor(const QByteArray& d) : d_(d) {}
    // Never negative, as pos_ moves only after a check. The reads compare against this instead of
    // adding to pos_, so a huge length cannot overflow the sum.
    qsizetype Left() const { return d_.size() - pos_; }
    bool Byte(uint8_t& b)
    {
        if (Left() < 1)
            return false;
        b = static_cast<uint8_t>(d_[pos_++]);
        return true;
    }
    bool Bytes(qsizetype n, QByteArray& out)
    {
        if (n < 0 || Left() < n)
            return false;
        out = d_.mid(pos_, n);
        pos_ += n;
        return true;
    }
    // Reads byte by byte order, not host order, and from any offset: values in the stream are not
    // aligned.
    template <typename T>
    bool Le(T& v)
    {
        if (Left() < qsizetype(sizeof(T)))
            return false;
        v = qFromLittleEndian<T>(d_.constData() + pos_);
        pos_ += sizeof(T);
        return true;
    }
    // When the body is short the length byte has already been consumed, so the cursor is of no use
    // for a retry; callers give up at the first failure.
    bool ShortString(QByteArray& out)
    {
        uint8_t n = 0;
        return Byte(n) && Bytes(n, out);
    }

private:
    const QByteArray& d_;
    qsizetype pos_ = 0;
};

// Reads one value of the given type into p; returns an error text or an empty string.
QString ReadValue(Cursor& c, TStreamProperty& p)
{
    const QString truncated = QStringLiteral("the stream ends inside the value of %1").arg(QString::fromLatin1(p.Name));
    switch (p.Type) {
    case TValueType::vaInt8: {
        int8_t v;
        if (!c.Le(v))
            return truncated;
        // The signed type extends the sign: a byte 0xFF becomes -1, not 255.
        p.Int = v;
        return {};
    }
    case TValueType::vaInt16: {
        int16_t v;
        if (!c.Le(v))
            return truncated;
        p.Int = v;
        return {};
    }
    case TValueType::vaInt32: {
        int32_t v;
        if (!c.Le(v))
            return truncated;
        p.Int = v;
        return {};
    }
    // The type byte is itself the value; no bytes follow, and p.Type carries the answer.
    case TValueType::vaFalse:
    case TValueType::vaTrue:
        return {};
    case TValueType::vaIdent:
        return c.ShortString(p.Ident) ? QString() : truncated;
    case TValueType::vaString: {
        QByteArray b;
        if (!c.ShortString(b))
            return truncated;
        p.Text = AnsiToUnicode(b);
        return {};
    }
    // These share a 32-bit length, which counts 16-bit units for vaWString and bytes for the other
    // two.
    case TValueType::vaLString:
    case TValueType::vaUTF8String:
    case TValueType::vaWString: {
        int32_t n;
        if (!c.Le(n))
            return truncated;
        // Doubled in 64 bits, since a length of 0x7FFFFFFF would overflow 32. The limit is tested
        // before Bytes, so a damaged length is reported as such and not as a truncated stream.
        const qint64 bytes = p.Type == TValueType::vaWString ? qint64(n) * 2 : qint64(n);
        if (n < 0 || bytes > kMaxStreamTextBytes)
            return QStringLiteral("the text length of %1 is not plausible").arg(QString::fromLatin1(p.Name));
        QByteArray b;
        if (!c.Bytes(bytes, b))
            return truncated;
        if (p.Type == TValueType::vaLString)
            p.Text = AnsiToUnicode(b);
        else if (p.Type == TValueType::vaUTF8String)
            p.Text = QString::fromUtf8(b);
        else {
            p.Text.resize(n);
            // Takes the text unit by unit, so a surrogate pair simply arrives as two neighbouring
            // units.
            for (int32_t i = 0; i < n; ++i)
                p.Text[i] = QChar(qFromLittleEndian<uint16_t>(b.constData() + 2 * i));
        }
        return {};
    }
    // Members are short strings up to an empty one, which is a single zero byte; the empty string
    // returned there means success.
    case TValueType::vaSet:
        for (;;) {
            QByteArray m;
            if (!c.ShortString(m))
                return truncated;
            if (m.isEmpty())
                return {};
            p.Members.append(m);
        }
    // The size of an unknown value cannot be told, so there is no way to skip it and reach the
    // next property.
    default:
        return QStringLiteral("value type %1 of %2 is not supported")
            .arg(int(p.Type))
            .arg(QString::fromLatin1(p.Name));
    }
}

}  // namespace

QString AnsiToUnicode(const QByteArray& bytes)
{
    QString s;
    s.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        // Outside 0x80..0x9F the byte is the code point. Inside, 0x80 becomes U+20AC, while 0x81
        // has a 0 in the table and stays U+0081.
        char16_t u = b;
        if (b >= 0x80 && b <= 0x9F)
            u = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : u;
        s[i] = QChar(u);
    }
    return s;
}

QByteArray UnicodeToAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char mapped = '?';
        // Searches the table backwards: U+20AC matches at i = 0 and gives 0x80, U+0081 matches the
        // 0 at i = 1. Anything not found stays '?', and a surrogate pair gives two of them.
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == u || (kCp1252High[i] == 0 && u == 0x80 + i)) {
                mapped = char(0x80 + i);
                break;
            }
        out.append(mapped);
    }
    return out;
}

TComponentWriter::TComponentWriter(const QByteArray& className, const QByteArray& componentName)
{
    // The length is explicit because kSignature has no terminating zero.
    data_.append(kSignature, 4);
    WriteShortString(className);
    WriteShortString(componentName);
}

void TComponentWriter::WriteShortString(const QByteArray& s)
{
    // The length must fit in one byte, so a name of 300 bytes is stored as its first 255; without
    // the cut the length byte would disagree with the data.
    const QByteArray cut = s.left(255);
    data_.append(char(cut.size()));
    data_.append(cut);
}

void TComponentWriter::WriteInt32(int32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    data_.append(b, 4);
}

void TComponentWriter::WriteInteger(const QByteArray& name, int32_t value)
{
    WriteShortString(name);
    // Picks the narrowest type that keeps the value: 200 does not fit vaInt8, where it would read
    // back as -56, and goes out as vaInt16 with bytes C8 00.
    if (value >= -128 && value <= 127) {
        data_.append(char(TValueType::vaInt8));
        data_.append(char(int8_t(value)));
    } else if (value >= -32768 && value <= 32767) {
        data_.append(char(TValueType::vaInt16));
        char b[2];
        qToLittleEndian(int16_t(value), b);
        data_.append(b, 2);
    } else {
        data_.append(char(TValueType::vaInt32));
        WriteInt32(value);
    }
}

void TComponentWriter::WriteIdent(const QByteArray& name, const QByteArray& ident)
{
    WriteShortString(name);
    data_.append(char(TValueType::vaIdent));
    WriteShortString(ident);
}

void TComponentWriter::WriteBoolean(const QByteArray& name, bool value)
{
    WriteShortString(name);
    data_.append(char(value ? TValueType::vaTrue : TValueType::vaFalse));
}

// Members must not be empty: a zero length is what ends the set, so the reader would take the rest
// for the next property. An empty set is just the type and the final zero.
void TComponentWriter::WriteSet(const QByteArray& name, const QList<QByteArray>& members)
{
    WriteShortString(name);
    data_.append(char(TValueType::vaSet));
    for (const QByteArray& m : members)
        WriteShortString(m);
    data_.append(char(0));
}

void TComponentWriter::WriteText(const QByteArray& name, const QString& text)
{
    WriteShortString(name);
    if (IsPureAscii(text)) {
        const QByteArray b = text.toLatin1();
        // vaString has a one-byte length, so 255 characters still fit and 256 need vaLString with
        // four.
        if (b.size() <= 255) {
            data_.append(char(TValueType::vaString));
            data_.append(char(b.size()));
        } else {
            data_.append(char(TValueType::vaLString));
            WriteInt32(int32_t(b.size()));
        }
        data_.append(b);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    // Compares UTF-8 bytes with two bytes per UTF-16 unit and takes UTF-8 only when it is shorter:
    // "aé" needs 3 against 4, while "é" alone ties at 2 and goes out as vaWString.
    if (utf8.size() < 2 * text.size()) {
        data_.append(char(TValueType::vaUTF8String));
        WriteInt32(int32_t(utf8.size()));
        data_.append(utf8);
        return;
    }
    data_.append(char(TValueType::vaWString));
    WriteInt32(int32_t(text.size()));
    for (QChar c : text) {
        char b[2];
        qToLittleEndian(uint16_t(c.unicode()), b);
        data_.append(b, 2);
    }
}

// Call once, after the last property: the end marks go into data_ itself, and a second call would
// add two more bytes, which the reader reports as trailing.
QByteArray TComponentWriter::Finish()
{
    data_.append(char(0));  // end of the property list
    data_.append(char(0));  // end of the child list
    return data_;
}

TStreamedComponent ReadComponentStream(const QByteArray& stream)
{
    TStreamedComponent r;
    Cursor c(stream);
    QByteArray sig;
    if (!c.Bytes(4, sig) || std::memcmp(sig.constData(), kSignature, 4) != 0) {
        r.Error = QStringLiteral("not a component stream (no TPF0 signature)");
        return r;
    }
    if (!c.ShortString(r.ClassName) || !c.ShortString(r.ComponentName)) {
        r.Error = QStringLiteral("the stream ends inside its header");
        return r;
    }
    // Set before the properties are read, so both names can be used even when Error reports a
    // fault further on.
    r.HeaderValid = true;
    for (;;) {
        TStreamProperty p;
        if (!c.ShortString(p.Name)) {
            r.Error = QStringLiteral("the stream ends before the end of its property list");
            return r;
        }
        // A zero length byte in place of a name is the end mark of the property list.
        if (p.Name.isEmpty())
            break;
        uint8_t type = 0;
        if (!c.Byte(type)) {
            r.Error = QStringLiteral("the stream ends after the name %1").arg(QString::fromLatin1(p.Name));
            return r;
        }
        // Any byte value may land here; ReadValue turns those it does not know into an error.
        p.Type = TValueType(type);
        r.Error = ReadValue(c, p);
        if (!r.Error.isEmpty())
            return r;
        // Reached only after a full read, so a property whose value failed is not in the list.
        r.Properties.append(std::move(p));
    }
    uint8_t children = 0xFF;
    if (!c.Byte(children)) {
        r.Error = QStringLiteral("the stream ends before the end of its child list");
        return r;
    }
    if (children != 0) {
        r.Error = QStringLiteral("child components are not supported");
        return r;
    }
    if (c.Left() != 0) {
        r.Error = QStringLiteral("%1 bytes follow the end of the component").arg(c.Left());
        return r;
    }
    // Set only when both lists were closed and no byte is left over; every earlier return leaves
    // Error filled instead.
    r.Complete = true;
    return r;
}
