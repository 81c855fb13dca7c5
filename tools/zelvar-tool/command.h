#pragma once
// A subcommand of zelvar-tool: its name, a one-line summary, its usage and its entry point.
// The entry receives the arguments after the subcommand's name and returns the exit status.
#include <QHash>
#include <QStringList>
#include <functional>

#include "core/util/run_task.h"

namespace zelvar::tool {

struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    std::function<int(const QStringList& args)> run;
};

// The exit status of a command that ran but found box files that did not open, which were
// set aside (moved into a damaged_boxes_* folder of the data folder) and replaced by empty
// boxes. 1 and 2 are the commands' own failures.
inline constexpr int kDataSetAsideStatus = 3;

// Every subcommand file defines one of these; main.cpp lists them.
Command gridCommand();
Command boxCommand();
Command l10nCommand();
Command keysCommand();
Command mapgenCommand();
Command cloudCommand();
Command autoplayCommand();
Command statsCommand();
Command replayCommand();
Command renameCommand();

// Options of the form "--name value"; returns nullptr-like empty when absent.
class Options {
public:
    explicit Options(const QStringList& args);
    bool has(const QString& name) const { return _values.contains(name); }
    QString value(const QString& name, const QString& fallback = {}) const { return _values.value(name, fallback); }
    // The value as an integer; throws std::invalid_argument with a clear message when bad.
    long long integer(const QString& name, long long fallback) const;
    double real(const QString& name, double fallback) const;
    const QStringList& positional() const { return _positional; }
    // Flags that take no value must be named here before parsing.
    static Options parse(const QStringList& args, const QStringList& flags);

private:
    Options() = default;
    QHash<QString, QString> _values;
    QStringList _positional;
};

// For the commands that take --data-dir DIR (cmd_keys.cpp): points the process's store
// directory at DIR (which must exist) before any storage service is made, so the installation
// opens the way the game's start-up opens it; --verbose sends the debug lines to stderr.
// With `checkKey`, a database key file in DIR that exists but gives no key throws its
// DatabaseKeyError (naming the file) before anything is changed. Returns DIR as an absolute path.
QString openDataDir(const Options& o, bool checkKey = true);
// box dump --data-dir DIR BOX: prints the live entries of BOX of the installation in DIR, read
// with its database key without changing anything (cmd_box.cpp).
int boxDumpFromDataDir(const Options& o, const QString& boxName);

}  // namespace zelvar::tool
