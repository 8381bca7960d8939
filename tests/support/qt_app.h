// Qt set-up shared by the widget and application tests: one application object per test
// program, small file helpers and a private user world for child processes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "support/waits.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

namespace plindertest {

// The test program's own runtime folder, removed when the program ends: the program's sockets
// and named locks, Qt's and the sound server's runtime files land there rather than in the
// desktop's runtime folder or, without one, as folders and files left in the temp folder.
inline void EnsurePrivateRuntimeFolder()
{
    // A run on a Wayland compositor finds the compositor's socket in the runtime folder its
    // parent test made private already.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("wayland"))
        return;
    static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/plinder-runtime-XXXXXX"));
    static const bool set = runtime.isValid() && qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    (void)set;
}

// Creates the test program's QApplication once, offscreen unless the caller chose a platform.
// Its argv[0], which Qt also takes for the application name, is the test program's file name.
inline void EnsureApp()
{
    EnsurePrivateRuntimeFolder();
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::error_code ec;
    static QByteArray argv0 = QByteArray::fromStdString(std::filesystem::read_symlink("/proc/self/exe", ec).filename().string());
    if (argv0.isEmpty())
        argv0 = "test";
    static int argc = 1;
    static char* argv[] = {argv0.data(), nullptr};
    new QApplication(argc, argv);
}

// The whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes data to path, creating its folders.
inline void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// Sets environment variables for its lifetime, then gives each back its previous value, or
// unsets it when it had none, so that a failing test leaves nothing behind.
class TEnvScope {
public:
    TEnvScope() = default;
    TEnvScope(std::initializer_list<std::pair<const char*, QByteArray>> vars)
    {
        for (const auto& [name, value] : vars)
            Set(name, value);
    }
    ~TEnvScope()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->set)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;

    void Set(const char* name, const QByteArray& value)
    {
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    void Unset(const char* name)
    {
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qunsetenv(name);
    }

private:
    struct TSaved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<TSaved> saved_;
};

// Settings and data read and written below a private folder for the scope's life, as a new
// user has them.
class TPrivateSettingsScope {
public:
    explicit TPrivateSettingsScope(const QString& folder)
    {
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_DATA_HOME", "/data"}}) {
            QDir().mkpath(folder + sub);
            env_.Set(name, (folder + sub).toUtf8());
        }
    }

private:
    TEnvScope env_;
};

// The environment of a child process that lives in a private home: its settings and data go
// below home, its single-instance socket and locks into runtime.
inline QProcessEnvironment PrivateUserEnvironment(const QString& home, const QString& runtime,
                                                  const QString& configHome = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? home + "/config" : configHome);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

// Runs test, a disabled test of this same test program, in a child process with the given
// environment; its output goes to out. True when it ran and passed, not skipped.
inline bool ChildTestPasses(const QString& test, const QProcessEnvironment& env, QByteArray& out)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    std::error_code ec;
    child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe", ec).string()),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
    const bool ended = child.waitForFinished(180000);
    out = child.readAll();
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           out.contains("[  PASSED  ] 1 test") && !out.contains("SKIPPED");
}

}  // namespace plindertest
