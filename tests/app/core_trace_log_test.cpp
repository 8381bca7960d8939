// The core's trace reaches the program's log: a failure that a boundary of the Qt-free core
// caught arrives at Qt's message handler under "plinder.core", with the area that caught it.
#include "app/CoreTraceLog.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <stdexcept>
#include <vector>

namespace core_trace_log_test {

namespace {

struct TLogged {
    QtMsgType type;
    QString category;
    QString text;
};
std::vector<TLogged> gLogged;

void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    gLogged.push_back({type, QString::fromLatin1(context.category), text});
}

// Routes the trace as the program does at its start, captures Qt's messages for one test and
// puts both back afterwards.
struct TLogScope {
    QtMessageHandler previous;
    TLogScope()
    {
        gLogged.clear();
        RouteCoreTraceToLog();
        previous = qInstallMessageHandler(Capture);
    }
    ~TLogScope()
    {
        qInstallMessageHandler(previous);
        CoreTraceHook = nullptr;
    }
    std::vector<TLogged> Core() const
    {
        std::vector<TLogged> out;
        for (const TLogged& m : gLogged)
            if (m.category == QLatin1String("plinder.core"))
                out.push_back(m);
        return out;
    }
};

// A stream whose every read fails as a vanished disk would.
class TVanishedStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { throw EReadError("the disk went away"); }
    int64_t Write(const void*, int64_t) override { throw EWriteError("the disk went away"); }
    int64_t Seek(int64_t, TSeekOrigin) override { throw EReadError("the disk went away"); }
};

}  // namespace

TEST(CoreTraceLog, AFailedLoadInTheCoreIsAWarningOfTheCoreCategory)
{
    TLogScope scope;
    TVaruzIrIO io;
    TVanishedStream stream;
    io.LoadFromStreamPNG(stream);
    EXPECT_TRUE(io.Aborting);
    const auto core = scope.Core();
    ASSERT_EQ(core.size(), 1u);
    EXPECT_EQ(core[0].type, QtWarningMsg);
    EXPECT_EQ(core[0].text, QStringLiteral("image io: the disk went away"));
}

TEST(CoreTraceLog, AnUnexpectedErrorCaughtByTheCoreIsCritical)
{
    TLogScope scope;
    // What a plug-in's entry catches from foreign code.
    EXPECT_FALSE(CoreGuardEntry("plug-in", [] { throw std::logic_error("a fault of theirs"); }));
    const auto core = scope.Core();
    ASSERT_EQ(core.size(), 1u);
    EXPECT_EQ(core[0].type, QtCriticalMsg);
    EXPECT_EQ(core[0].text, QStringLiteral("plug-in: unexpected: a fault of theirs"));
}

}  // namespace core_trace_log_test
