// The binary component stream ("TPF0") in which the program keeps its settings object: a
// signature, the class name, the component name, then a list of named, self-describing
// property values. Only a flat component is handled (no child components, collections or
// binary properties): that is all the settings file needs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Value-type bytes of the stream. Only the ones the settings file uses are read and written.
enum class TValueType : uint8_t {
    vaNull = 0,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaSet = 11,
    vaLString = 12,
    vaWString = 18,
    vaUTF8String = 20,
};

// 8-bit text of the stream (types 6 and 12, identifiers, names) is in the Windows ANSI code
// page 1252. These convert between it and Unicode; unmappable characters become "?".
QString AnsiToUnicode(const QByteArray& bytes);
QByteArray UnicodeToAnsi(const QString& text);

// One property record as it stands in a stream.
struct TStreamProperty {
    QByteArray Name;
    TValueType Type = TValueType::vaNull;
    int32_t Int = 0;           // vaInt8, vaInt16, vaInt32
    QString Text;              // vaString, vaLString, vaWString, vaUTF8String
    QByteArray Ident;          // vaIdent
    QList<QByteArray> Members; // vaSet, in stream order

    bool IsInteger() const
    {
        return Type == TValueType::vaInt8 || Type == TValueType::vaInt16 || Type == TValueType::vaInt32;
    }
    bool IsBoolean() const { return Type == TValueType::vaFalse || Type == TValueType::vaTrue; }
    bool IsText() const
    {
        return Type == TValueType::vaString || Type == TValueType::vaLString || Type == TValueType::vaWString
            || Type == TValueType::vaUTF8String;
    }
};

// Writes one flat component. Call the Write* functions in property order, then Finish().
class TComponentWriter {
public:
    TComponentWriter(const QByteArray& className, const QByteArray& componentName);

    void WriteInteger(const QByteArray& name, int32_t value);  // smallest of types 2, 3, 4
    void WriteIdent(const QByteArray& name, const QByteArray& ident);
    void WriteBoolean(const QByteArray& name, bool value);
    void WriteSet(const QByteArray& name, const QList<QByteArray>& members);
    // Picks type 6, 12, 20 or 18 by content; the caller leaves out empty texts.
    void WriteText(const QByteArray& name, const QString& text);

    // Ends the property list and the (empty) child list and hands the stream over.
    QByteArray Finish();

private:
    void WriteShortString(const QByteArray& s);
    void WriteInt32(int32_t v);
    QByteArray data_;
};

// Result of reading a component stream. Reading never throws: it stops at the first byte it
// cannot understand and says why, keeping the records before it.
struct TStreamedComponent {
    QByteArray ClassName;
    QByteArray ComponentName;
    QList<TStreamProperty> Properties;
    bool HeaderValid = false;  // signature and names read
    bool Complete = false;     // both end markers reached, no bytes left over
    QString Error;             // empty when Complete
};

// Texts longer than this are refused as damage rather than allocated.
constexpr int32_t kMaxStreamTextBytes = 16 * 1024 * 1024;

TStreamedComponent ReadComponentStream(const QByteArray& stream);
