// The debug log file: which options choose which file, its format, silent failure, and that
// lines reach the disk without an explicit flush.
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include "core/util/clock.h"
#include "platform_fixture.h"
#include "platform/log_file_service.h"

namespace zelvar::test {
namespace {

using Kind = LogFileService::Choice::Kind;

TEST(LogFileOptions, TheFirstMatchingArgumentDecides) {
    struct Case {
        QStringList args;
        Kind kind;
        QString path;
    };
    // "--log-file" takes the next argument whatever it looks like, even another option, and counts
    // as no match when nothing follows. "--log-file=" with nothing after it is still an explicit
    // choice with an empty path, not Kind::None. "--log-files=" shows that the name must match in
    // full up to the equals sign.
    const Case cases[] = {
        {{}, Kind::None, {}},
        {{QStringLiteral("--other"), QStringLiteral("x")}, Kind::None, {}},
        {{QStringLiteral("--debug-log")}, Kind::Default, {}},
        {{QStringLiteral("--log-file"), QStringLiteral("/p/a.log"), QStringLiteral("--debug-log")}, Kind::Explicit, QStringLiteral("/p/a.log")},
        {{QStringLiteral("--debug-log"), QStringLiteral("--log-file"), QStringLiteral("/p/a.log")}, Kind::Default, {}},
        {{QStringLiteral("--log-file=/p/b.log")}, Kind::Explicit, QStringLiteral("/p/b.log")},
        {{QStringLiteral("--log-file=")}, Kind::Explicit, QString()},
        {{QStringLiteral("--log-file")}, Kind::None, {}},
        {{QStringLiteral("--log-file"), QStringLiteral("--debug-log")}, Kind::Explicit, QStringLiteral("--debug-log")},
        {{QStringLiteral("x"), QStringLiteral("--log-file")}, Kind::None, {}},
        {{QStringLiteral("--log-file"), QStringLiteral("--log-file=/p/c.log")}, Kind::Explicit, QStringLiteral("--log-file=/p/c.log")},
        {{QStringLiteral("--log-files=/p/d.log")}, Kind::None, {}},
    };
    for (const Case& c : cases) {
        const auto choice = LogFileService::chooseFromArguments(c.args);
        EXPECT_EQ(choice.kind, c.kind) << c.args.join(u' ').toStdString();
        EXPECT_EQ(choice.path, c.path) << c.args.join(u' ').toStdString();
    }
}

// Keeps the default path and the debug sink under control for one test. LOCALAPPDATA is removed
// because it would win over the application data directory, and the sink found at the start is put
// back at the end, whatever a service installed meanwhile.
struct LogFixture {
    Installation inst;
    ScopedEnv localAppData{"LOCALAPPDATA", std::nullopt};
    DebugSink saved = setDebugSink({});
    ~LogFixture() { setDebugSink(std::move(saved)); }
    // Usable only while hasAppSupport is true, since storeDir() throws without it.
    QString appLog() const { return inst.storeDir() + QStringLiteral("/logs/zelvar_debug.log"); }
};

TEST(LogFileService, DefaultPathIsLocalAppDataOrTheApplicationDataDirectory) {
    LogFixture f;
    LogFileService service(f.inst.paths);
    EXPECT_EQ(runTask(service.defaultPath()), f.appLog());
    {
        // Under LOCALAPPDATA the service adds a "Zelvar" folder of its own; the application data
        // directory is used as given.
        ScopedEnv env("LOCALAPPDATA", f.inst.tmp.path() + QStringLiteral("/lad"));
        EXPECT_EQ(runTask(service.defaultPath()), f.inst.tmp.path() + QStringLiteral("/lad/Zelvar/logs/zelvar_debug.log"));
    }
    // The variable is gone again after the inner scope, so with this directory missing too only
    // the temporary directory is left.
    f.inst.dirs->hasAppSupport = false;
    EXPECT_EQ(runTask(service.defaultPath()), f.inst.tmp.path() + QStringLiteral("/tmp/logs/zelvar_debug.log"));
}

TEST(LogFileService, TheOptionsPickTheRightFile) {
    LogFixture f;
    // Neither "given" nor "dir" exists yet, so the service has to create the parent directories.
    const QString given = f.inst.tmp.path() + QStringLiteral("/given/dir/a.log");
    struct Case {
        QStringList args;
        QString expected;  // empty: no log
    };
    const Case cases[] = {
        {{QStringLiteral("--log-file"), given, QStringLiteral("--debug-log")}, given},
        {{QStringLiteral("--log-file=") + given}, given},
        {{QStringLiteral("--debug-log")}, f.appLog()},
        {{QStringLiteral("--log-file=")}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Files left by an earlier row would make the existence checks below meaningless.
        QFile::remove(given);
        QFile::remove(f.appLog());
        LogFileService service(f.inst.paths);
        runTask(service.tryConfigure(c.args));
        debugPrint(QStringLiteral("hello"));
        // Lines may still be waiting in memory, so they are flushed before the file is read.
        service.flush();
        EXPECT_EQ(service.path(), c.expected) << c.args.join(u' ').toStdString();
        EXPECT_EQ(QFileInfo::exists(given), c.expected == given);
        EXPECT_EQ(QFileInfo::exists(f.appLog()), c.expected == f.appLog());
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(readFile(c.expected).contains("] hello\n"));
        }
    }
}

TEST(LogFileService, FileFormatAndASecondStartEmptiesTheLog) {
    LogFixture f;
    // The clock moves only when told to, which makes the exact file text predictable.
    ManualClock clock(DateTime::local({.year = 2025, .month = 1, .day = 31, .hour = 8, .minute = 5, .second = 9, .millisecond = 123}));
    ScopedClock scoped(clock);
    const QString path = f.inst.tmp.path() + QStringLiteral("/z.log");
    {
        LogFileService service(f.inst.paths);
        runTask(service.tryConfigure({QStringLiteral("--log-file"), path}));
        // The time is now .123456 and prints with six digits. The later step of 1000 - 456 = 544
        // microseconds lands on .124 exactly, which prints with three.
        clock.advance(std::chrono::microseconds(456));
        // A message of several lines gets one time stamp, and its inner line break is kept.
        debugPrint(QStringLiteral("第一行\n  #0 trace"));
        debugPrint(QString());  // a null message is not written
        clock.advance(std::chrono::microseconds(1000 - 456));
        // An empty string that is not null does get written, as a time stamp alone, unlike the
        // null message above.
        service.write(QStringLiteral(""));
    }
    // There was no flush: the end of the service's scope has to bring the remaining lines to disk.
    EXPECT_EQ(readFile(path), QByteArray("=== Zelvar Debug Log Started at 2025-01-31T08:05:09.123 ===\n"
                                         "[2025-01-31T08:05:09.123456] 第一行\n  #0 trace\n"
                                         "[2025-01-31T08:05:09.124] \n"));
    {
        LogFileService service(f.inst.paths);
        runTask(service.tryConfigure({QStringLiteral("--log-file"), path}));
        debugPrint(QStringLiteral("second"));
    }
    EXPECT_EQ(readFile(path), QByteArray("=== Zelvar Debug Log Started at 2025-01-31T08:05:09.124 ===\n"
                                         "[2025-01-31T08:05:09.124] second\n"));
    debugPrint(QStringLiteral("after the service ended"));  // goes nowhere, and does not crash
}

TEST(LogFileService, FailuresTurnLoggingOffSilently) {
    LogFixture f;
    // A regular file in the place of a directory makes creating anything below it fail, whatever
    // rights the test runs with.
    writeFile(f.inst.tmp.path() + QStringLiteral("/blocker"), "a file");
    const QString cases[] = {
        f.inst.tmp.path() + QStringLiteral("/blocker/sub/a.log"),  // parent cannot be created
        f.inst.tmp.path(),                                         // a directory, not a file
    };
    for (const QString& path : cases) {
        LogCapture capture;  // whatever was installed before
        LogFileService service(f.inst.paths);
        runTask(service.tryConfigure({QStringLiteral("--log-file"), path}));
        // The failure shows only here; tryConfigure itself finishes without an error to catch.
        EXPECT_FALSE(service.isOpen());
        debugPrint(QStringLiteral("dropped"));
        EXPECT_TRUE(capture.lines.isEmpty()) << "the discarding sink replaced the capture";
    }
}

TEST(LogFileService, LinesReachTheDiskWithoutAnExplicitFlush) {
    LogFixture f;
    const QString path = f.inst.tmp.path() + QStringLiteral("/t.log");
    LogFileService service(f.inst.paths, {.flushInterval = std::chrono::milliseconds(5)});
    runTask(service.tryConfigure({QStringLiteral("--log-file=") + path}));
    debugPrint(QStringLiteral("soon on disk"));
    bool seen = false;
    // Waits at least 400 x 5 ms = 2 s before giving up, and stops at the first sight of the text.
    // The sleeps run no event loop, so the flush cannot depend on a timer of this thread.
    for (int i = 0; i < 400 && !seen; ++i) {
        QThread::msleep(5);
        seen = readFile(path).contains("soon on disk");
    }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zelvar::test
