#pragma once
// The debug log file. At start-up tryConfigure reads the command line and decides where the
// process-wide debug-print function sends its lines: to a log file, or nowhere.
//
// Options, examined in order, the first match deciding:
//   --debug-log           the default path (below); no log when it cannot be worked out
//   --log-file PATH       PATH (a "--log-file" that is the last argument matches nothing)
//   --log-file=PATH       PATH ("--log-file=" alone gives the empty path, which cannot be opened)
// Default path: $LOCALAPPDATA/Zelvar/logs/zelvar_debug.log when LOCALAPPDATA is set, else the
// application-data directory + "/logs/zelvar_debug.log" (the persistent-files directory when
// the platform has no directory service).
//
// File format, UTF-8, every line ended by "\n" (times local, see DateTime::toIso8601):
//   === Zelvar Debug Log Started at 2025-01-31T08:05:09.123 ===
//   [2025-01-31T08:05:09.123456] message, unchanged (it may span lines)
//
// Lines are handed to a writer thread and never wait for the disk; the thread writes what it
// has at least once a second and everything that is left when the service ends (process exit),
// so a crash loses at most about a second of log. Every failure silently turns logging off.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/store_path_provider.h"

namespace zelvar {

class LogFileService {
public:
    struct Options {
        std::chrono::milliseconds flushInterval{1000};
    };
    // The process-wide instance over the system's directories.
    static LogFileService& instance();

    explicit LogFileService(StorePathProvider paths) : LogFileService(std::move(paths), Options{}) {}
    LogFileService(StorePathProvider paths, Options options);
    ~LogFileService();  // writes what is pending and closes the file
    LogFileService(const LogFileService&) = delete;
    LogFileService& operator=(const LogFileService&) = delete;

    // arguments: the command line after the program's name. Installs the process-wide
    // debug-print function (a discarding one when there is no log). Never fails.
    QCoro::Task<void> tryConfigure(QStringList arguments);
    // Appends one entry when a file is open.
    void write(const QString& message);
    // Hands everything pending to the disk and waits for it (tests, orderly shutdown).
    void flush();

    bool isOpen() const;
    // The file in use; empty when there is none.
    QString path() const;

    // What the options choose: the explicit path, the default path (nullopt = use the
    // default), or no log at all.
    struct Choice {
        enum Kind { None, Default, Explicit } kind = None;
        QString path;
    };
    static Choice chooseFromArguments(const QStringList& arguments);
    // The default path; throws when it cannot be worked out.
    QCoro::Task<QString> defaultPath() const;

private:
    class Writer;
    StorePathProvider _paths;
    Options _options;
    std::shared_ptr<Writer> _writer;
};

}  // namespace zelvar
