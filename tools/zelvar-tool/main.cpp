// zelvar-tool: the command-line companion of the game.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "command.h"
#include "core/util/app_version.h"
#include "storage/database_initialization_service.h"

namespace zelvar::tool {

// With no flags named, every option parsed this way needs a value. The assignment can't recurse,
// because parse() starts from the private default constructor.
Options::Options(const QStringList& args) { *this = parse(args, {}); }

// Walks the arguments once, sorting them into named values and positionals. With --verbose as a
// flag, "board --after 5 --verbose" gives the positional "board", --after = "5" and --verbose =
// "1". A name given twice keeps its last value, since insert() replaces the earlier one.
Options Options::parse(const QStringList& args, const QStringList& flags) {
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A bare "--" and words with a single dash, such as "-h", count as positionals.
        if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            const int eq = a.indexOf(QLatin1Char('='));
            if (eq > 0) {
                // Only the first '=' splits, so "--name=a=b" stores "a=b".
                o._values.insert(a.left(eq), a.mid(eq + 1));
            } else if (flags.contains(a)) {
                o._values.insert(a, QStringLiteral("1"));
            } else {
                if (i + 1 >= args.size()) throw std::invalid_argument(("option " + a + " needs a value").toStdString());
                // The next argument is taken whatever it looks like, so "--level -5" works, but
                // "--seed --count" makes "--count" the seed's value.
                o._values.insert(a, args[++i]);
            }
        } else {
            o._positional << a;
        }
    }
    return o;
}

long long Options::integer(const QString& name, long long fallback) const {
    // The fallback covers only an absent option; one that is present but empty or malformed throws
    // below.
    if (!has(name)) return fallback;
    bool ok = false;
    const long long v = value(name).toLongLong(&ok);
    if (!ok) throw std::invalid_argument((name + " takes a whole number, not \"" + value(name) + "\"").toStdString());
    return v;
}

double Options::real(const QString& name, double fallback) const {
    if (!has(name)) return fallback;
    bool ok = false;
    const double v = value(name).toDouble(&ok);
    if (!ok) throw std::invalid_argument((name + " takes a number, not \"" + value(name) + "\"").toStdString());
    return v;
}

}  // namespace zelvar::tool

using namespace zelvar::tool;

// The order here is the order in which the help lists the commands.
static std::vector<Command> commands() {
    return {gridCommand(), boxCommand(), l10nCommand(), keysCommand(), mapgenCommand(), cloudCommand(), autoplayCommand(), statsCommand(), replayCommand(), renameCommand()};
}

static void printHelp() {
    std::printf("zelvar-tool %s: the command-line companion of Zelvar\n\n", qPrintable(zelvar::appVersionText()));
    std::printf("usage: zelvar-tool COMMAND [ARGS...]\n       zelvar-tool --help | --version\n\ncommands:\n");
    for (const auto& c : commands()) std::printf("  %-12s %s\n", c.name, c.summary);
    std::printf("\n");
    for (const auto& c : commands()) std::printf("  %s\n", c.usage);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        printHelp();
        // Help that was asked for succeeds; a call without arguments prints the same text but
        // counts as a usage error.
        return args.isEmpty() ? 2 : 0;
    }
    if (args[0] == QLatin1String("--version")) {
        std::printf("zelvar-tool %s\n", qPrintable(zelvar::appVersionText()));
        return 0;
    }
    const QString name = args.takeFirst();
    for (const auto& c : commands()) {
        if (name != QLatin1String(c.name)) continue;
        // Checked before run(), so asking for usage never opens a data folder.
        if (args.contains(QLatin1String("--help"))) {
            std::printf("usage: %s\n", c.usage);
            return 0;
        }
        // Stays 2 if run() throws; catching the exception here lets the report on set-aside files
        // still follow.
        int status = 2;
        try {
            status = c.run(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zelvar-tool %s: %s\n", c.name, e.what());
        }
        // Box files that did not open were set aside when the installation was opened: said
        // again at the end, and a status of its own.
        const auto setAside = zelvar::localStorageSetAside();
        if (!setAside.empty()) {
            std::fprintf(stderr,
                         "zelvar-tool %s: data set aside: %s could not be read and %s moved, unchanged, to %s; the "
                         "boxes were opened empty in their place\n",
                         c.name, qPrintable(setAside.files.join(QStringLiteral(", "))),
                         setAside.files.size() == 1 ? "was" : "were", qPrintable(setAside.folder));
            // Only a success becomes 3; a command's own failure status is kept.
            if (status == 0) status = kDataSetAsideStatus;
        }
        return status;
    }
    std::fprintf(stderr, "zelvar-tool: unknown command \"%s\" (see zelvar-tool --help)\n", qPrintable(name));
    return 2;
}
