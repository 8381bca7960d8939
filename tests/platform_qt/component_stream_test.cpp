// The component stream layer: value encodings, reading back, and damaged streams.
#include "platform/qt/TComponentStream.h"
#include "platform/qt/TNamedLock.h"
#include "platform/qt/TProcessStarter.h"
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace component_stream_test {

namespace {

// Builds the expected bytes of one property: a length byte, the name, then the value given as its
// type byte and payload. The values are ints so that 0x80 and above can be listed without a
// narrowing error.
QByteArray Record(const char* name, std::initializer_list<int> bytes)
{
    QByteArray r;
    r.append(char(qstrlen(name)));
    r.append(name);
    for (int b : bytes)
        r.append(char(b));
    return r;
}

// Holds only for a writer made with class name "X" and an empty component name, since longer names
// would shift the start of the properties.
QByteArray Body(const QByteArray& stream)
{
    // Signature, "X" class name, empty component name: 4 + 2 + 1 bytes; two end markers.
    return stream.mid(7, stream.size() - 9);
}

}  // namespace

TEST(ComponentStream, WriterPicksTheSmallestIntegerAndTheRightTextType)
{
    struct Case {
        const char* what;
        std::function<void(TComponentWriter&)> write;
        QByteArray expected;
    };
    const QString latin = QString::fromUtf8("Grüße");          // UTF-8 7 bytes < 2 * 5
    const QString cjk = QString::fromUtf8("日本");               // UTF-8 6 bytes, not < 2 * 2
    // One character more than a one-byte length can count, which forces the long form with its
    // four-byte length.
    const QString ascii256(256, QLatin1Char('a'));
    // The first byte after the name is the value type, and numbers follow with the low byte first:
    // -129 is 0xFF7F, written 7F FF. Each integer pair sits on both sides of a limit, so 127 takes
    // one byte and -129 two. The UTF-8 form counts bytes, 7 for the first word, while the UTF-16
    // form counts code units, 2 for the second. A set is a run of length-prefixed names ended by a
    // zero byte, so an empty set is that zero alone.
    const Case cases[] = {
        {"int8 low", [](auto& w) { w.WriteInteger("I", -128); }, Record("I", {2, 0x80})},
        {"int8 high", [](auto& w) { w.WriteInteger("I", 127); }, Record("I", {2, 0x7F})},
        {"int16 low", [](auto& w) { w.WriteInteger("I", -129); }, Record("I", {3, 0x7F, 0xFF})},
        {"int16 high", [](auto& w) { w.WriteInteger("I", 32767); }, Record("I", {3, 0xFF, 0x7F})},
        {"int32", [](auto& w) { w.WriteInteger("I", 32768); }, Record("I", {4, 0x00, 0x80, 0, 0})},
        {"int32 negative", [](auto& w) { w.WriteInteger("I", -32769); }, Record("I", {4, 0xFF, 0x7F, 0xFF, 0xFF})},
        {"false", [](auto& w) { w.WriteBoolean("B", false); }, Record("B", {8})},
        {"true", [](auto& w) { w.WriteBoolean("B", true); }, Record("B", {9})},
        {"ident", [](auto& w) { w.WriteIdent("C", "clRed"); }, Record("C", {7, 5, 'c', 'l', 'R', 'e', 'd'})},
        {"empty set", [](auto& w) { w.WriteSet("S", {}); }, Record("S", {11, 0})},
        {"set", [](auto& w) { w.WriteSet("S", {"fsBold", "fsItalic"}); },
         Record("S", {11, 6, 'f', 's', 'B', 'o', 'l', 'd', 8, 'f', 's', 'I', 't', 'a', 'l', 'i', 'c', 0})},
        {"short ascii", [](auto& w) { w.WriteText("T", QStringLiteral("ab")); }, Record("T", {6, 2, 'a', 'b'})},
        {"long ascii", [&](auto& w) { w.WriteText("T", ascii256); },
         Record("T", {12, 0, 1, 0, 0}) + QByteArray(256, 'a')},
        {"utf8", [&](auto& w) { w.WriteText("T", latin); }, Record("T", {20, 7, 0, 0, 0}) + latin.toUtf8()},
        {"utf16", [&](auto& w) { w.WriteText("T", cjk); }, Record("T", {18, 2, 0, 0, 0, 0xE5, 0x65, 0x2C, 0x67})},
    };
    for (const Case& c : cases) {
        TComponentWriter w("X", "");
        c.write(w);
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(Body(w.Finish()).toHex(' '), c.expected.toHex(' ')) << c.what;
    }
}

TEST(ComponentStream, ReadsBackEveryValueType)
{
    const QString latin = QString::fromUtf8("Grüße");
    const QString cjk = QString::fromUtf8("日本語");
    TComponentWriter w("TThing", "Name1");
    // The three numbers take one, two and four bytes in the stream, yet all come back through the
    // same Int field, with their sign kept.
    w.WriteInteger("A", -5);
    w.WriteInteger("B", 1000);
    w.WriteInteger("C", -2000000000);
    w.WriteBoolean("D", true);
    w.WriteIdent("E", "clWhite");
    w.WriteSet("F", {"fsUnderline"});
    w.WriteText("G", QStringLiteral("plain"));
    w.WriteText("H", QString(300, QLatin1Char('x')));
    w.WriteText("I", latin);
    // Three characters are 9 bytes in UTF-8 against 6 in UTF-16, so this one goes through the
    // UTF-16 form and the previous one through UTF-8.
    w.WriteText("J", cjk);
    const TStreamedComponent r = ReadComponentStream(w.Finish());
    ASSERT_TRUE(r.Complete) << r.Error.toStdString();
    EXPECT_EQ(r.ClassName, "TThing");
    EXPECT_EQ(r.ComponentName, "Name1");
    ASSERT_EQ(r.Properties.size(), 10);
    EXPECT_EQ(r.Properties[0].Int, -5);
    EXPECT_EQ(r.Properties[1].Int, 1000);
    EXPECT_EQ(r.Properties[2].Int, -2000000000);
    // A boolean has no payload: its type byte is the value.
    EXPECT_EQ(r.Properties[3].Type, TValueType::vaTrue);
    EXPECT_EQ(r.Properties[4].Ident, "clWhite");
    EXPECT_EQ(r.Properties[5].Members, QList<QByteArray>{"fsUnderline"});
    EXPECT_EQ(r.Properties[6].Text, QStringLiteral("plain"));
    EXPECT_EQ(r.Properties[7].Text, QString(300, QLatin1Char('x')));
    EXPECT_EQ(r.Properties[8].Text, latin);
    EXPECT_EQ(r.Properties[9].Text, cjk);
}

TEST(ComponentStream, EveryTruncationIsReportedAndKeepsTheWholeRecordsBeforeIt)
{
    TComponentWriter w("TThing", "");
    w.WriteInteger("A", 1);
    w.WriteText("B", QString::fromUtf8("ü-text"));
    w.WriteSet("C", {"fsBold"});
    const QByteArray full = w.Finish();
    // Stops one byte short of the full stream, so every prefix must fail, the empty one included.
    // Signature, class name and empty component name take 4 + 7 + 1 = 12 bytes and the first
    // record 4 more, so "A" is whole only from 16 bytes on.
    for (qsizetype n = 0; n < full.size(); ++n) {
        const TStreamedComponent r = ReadComponentStream(full.left(n));
        EXPECT_FALSE(r.Complete) << n;
        EXPECT_FALSE(r.Error.isEmpty()) << n;
        // All three may be there when just the end markers are cut, and the stream still counts as
        // incomplete.
        EXPECT_LE(r.Properties.size(), 3) << n;
        // A record cut in the middle must not show up as a property, so whatever comes first has
        // to be "A" with its value 1.
        if (!r.Properties.isEmpty()) {
            EXPECT_EQ(r.Properties[0].Int, 1) << n;
        }
    }
    EXPECT_TRUE(ReadComponentStream(full).Complete);
}

TEST(ComponentStream, RefusesForeignAndAbsurdInput)
{
    struct Case {
        const char* what;
        QByteArray stream;
        bool header;
    };
    // A valid header of 7 bytes: signature, class name "X", empty component name. The rows built
    // on it fail later, which is why their HeaderValid stays true.
    const QByteArray head = QByteArray("TPF0", 4) + char(1) + 'X' + char(0);
    // The second row is well formed apart from its signature. The text lengths are 0x7FFFFFFF and
    // -1, which must be refused before they are used as a size. In the child row a zero ends the
    // properties and a 1 then stands where the second end marker belongs; the last row has both
    // markers and one zero too many.
    const Case cases[] = {
        {"empty", QByteArray(), false},
        {"other signature", QByteArray("TPF1\x01X\x00\x00\x00", 9), false},
        {"text length beyond the stream", head + Record("T", {12, 0xFF, 0xFF, 0xFF, 0x7F}), true},
        {"negative text length", head + Record("T", {18, 0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"unknown value type", head + Record("T", {5, 0, 0}), true},
        {"child component", head + QByteArray(1, 0) + QByteArray(1, 1), true},
        {"bytes after the end", head + QByteArray(3, 0), true},
    };
    for (const Case& c : cases) {
        const TStreamedComponent r = ReadComponentStream(c.stream);
        EXPECT_EQ(r.HeaderValid, c.header) << c.what;
        EXPECT_FALSE(r.Complete) << c.what;
        EXPECT_FALSE(r.Error.isEmpty()) << c.what;
    }
}

TEST(ComponentStream, AnsiCodePageIsWindows1252)
{
    const QByteArray bytes("\x80\x8A\x9F\xE9\x81", 5);
    const QString text = AnsiToUnicode(bytes);
    // 0x81 has no character in Windows-1252 and becomes U+0081, C2 81 in UTF-8, so that the way
    // back restores the same byte.
    EXPECT_EQ(text, QString::fromUtf8("€ŠŸé\xC2\x81"));
    EXPECT_EQ(UnicodeToAnsi(text), bytes);
    // The other direction can lose text: a character outside the code page turns into a question
    // mark.
    EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("日")), QByteArray("?"));
}

TEST(NamedLock, OneHolderAtATimeAndFreedOnRelease)
{
    QTemporaryDir runtime;
    // Points the lock file into a temporary folder, so the test neither meets nor leaves a lock in
    // the user's own runtime folder.
    const plindertest::TEnvScope env{{"XDG_RUNTIME_DIR", runtime.path().toUtf8()}};
    TNamedLock a(QStringLiteral("KVPlinder_TestLock"));
    // A second object of the same name in the same process is refused too, so the lock belongs to
    // the object and not to the process.
    TNamedLock b(QStringLiteral("KVPlinder_TestLock"));
    EXPECT_EQ(a.FilePath(), runtime.path() + QStringLiteral("/KVPlinder_TestLock.lock"));
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    EXPECT_FALSE(b.Lock(30, 10));  // gives up after its time-out
    a.Unlock();
    EXPECT_TRUE(b.TryLock());
}

TEST(ProcessStarter, PlaceholdersNeverSplitOrInjectArguments)
{
    // The first value holds spaces, quotes and a semicolon; the second is itself the text of a
    // placeholder.
    const QList<QPair<QString, QString>> ph = {
        {QStringLiteral("(filename)"), QStringLiteral("/tmp/my photo \"1\"; rm -rf ~.jpg")},
        {QStringLiteral("(filebodyWithoutExt)"), QStringLiteral("(filename)")},
    };
    // The template is split into arguments by its own spaces and quotes, and values never add a
    // split, so the file name stays one argument with its quotes intact. Replaced text is not
    // searched again: "(filebodyWithoutExt)" gives "(filename)", which stays as it is inside
    // out/(filename).ppm.
    const QStringList args =
        ExpandArgumentTemplate(QStringLiteral("-q \"-o x\" (filename) out/(filebodyWithoutExt).ppm"), ph);
    EXPECT_EQ(args, (QStringList{QStringLiteral("-q"), QStringLiteral("-o x"),
                                 QStringLiteral("/tmp/my photo \"1\"; rm -rf ~.jpg"),
                                 QStringLiteral("out/(filename).ppm")}));
    // A program that can't be started is reported to the caller at once.
    EXPECT_FALSE(StartDetachedProcess(QStringLiteral("/nonexistent/program"), {}));
    qint64 pid = 0;
    EXPECT_TRUE(StartDetachedProcess(QStringLiteral("/bin/true"), {}, {}, &pid));
    EXPECT_GT(pid, 0);
}

}  // namespace component_stream_test
