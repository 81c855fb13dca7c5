// zelvar-tool l10n: reads the built-in language tables.
//   l10n dump --lang CODE          that language's own map, one JSON object with sorted keys
//   l10n get --lang CODE KEY [--param name=value ...]
//                                  the text as the game shows it, fallbacks and parameters applied
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "command.h"
#include "l10n/app_localizations.h"

namespace zelvar::tool {

namespace {

// Parses the command line into one argument record, then either prints a language's whole table or
// resolves a single text. The dump reads the language's own map directly and accepts exact codes
// only, while the single lookup goes through the localization class and also accepts a code whose
// language part is in the table. Bad input throws std::invalid_argument before anything is
// printed.
struct L10nArgs {
    QString action;
    QString lang;
    bool hasLang = false;
    QStringList positional;
    TextParameters params;
};

// "--name value" and "--name=value"; --param may repeat, so Options (one value a name) does not fit.
L10nArgs parseArgs(const QStringList& args) {
    L10nArgs a;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        QString value;
        bool inlineValue = false;
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            // Splits at the first '=' only, so "--param=name=a=b" leaves "name=a=b" as the value,
            // which is split again below into "name" and "a=b".
            if (eq > 0) {
                value = arg.mid(eq + 1);
                arg = arg.left(eq);
                inlineValue = true;
            }
            if (arg != QLatin1String("--lang") && arg != QLatin1String("--param"))
                throw std::invalid_argument(("unknown option " + arg).toStdString());
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw std::invalid_argument(("option " + arg + " needs a value").toStdString());
                // Takes the next word whatever it looks like, even one that starts with "--", and
                // moves the index past it so that it is not parsed again.
                value = args[++i];
            }
            if (arg == QLatin1String("--lang")) {
                a.lang = value;
                a.hasLang = true;
            } else {
                const qsizetype eq = value.indexOf(QLatin1Char('='));
                // Rejects both a missing '=' (-1) and an empty name (0); "name=" passes and gives
                // an empty value.
                if (eq <= 0)
                    throw std::invalid_argument(("--param takes name=value, not \"" + value + "\"").toStdString());
                a.params.emplace_back(value.left(eq), value.mid(eq + 1));
            }
        } else if (a.action.isEmpty()) {
            a.action = arg;
        } else {
            a.positional << arg;
        }
    }
    if (!a.hasLang) throw std::invalid_argument("--lang CODE is required");
    return a;
}

int dump(const L10nArgs& a) {
    if (!a.positional.isEmpty()) throw std::invalid_argument("dump takes no key");
    const LocalizationTable& table = LocalizationTable::instance();
    const LocalizationTable::TextMap* map = table.map(a.lang);
    if (!map)
        throw std::invalid_argument(("unknown language code \"" + a.lang + "\" (codes: " +
                                     table.codes().join(QLatin1String(", ")) + ")")
                                        .toStdString());
    // std::map orders the keys by their UTF-8 bytes, so the output does not depend on the
    // iteration order of the table's map.
    std::map<std::string, std::string> sorted;
    for (auto it = map->cbegin(); it != map->cend(); ++it) sorted[it.key().toStdString()] = it.value().toStdString();
    const nlohmann::json out(sorted);
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

int get(const L10nArgs& a) {
    if (a.positional.size() != 1) throw std::invalid_argument("get takes exactly one KEY");
    const QString& key = a.positional.front();
    const LocalizationTable& table = LocalizationTable::instance();
    const qsizetype cut = a.lang.indexOf(QLatin1Char('_'));
    // A code with a region passes if its language alone is known: for "pt_BR" the cut is 2, so
    // "pt" is tried as well.
    if (a.lang.isEmpty() || (!table.contains(a.lang) && !table.contains(cut < 0 ? a.lang : a.lang.left(cut))))
        throw std::invalid_argument(
            ("unknown language code \"" + a.lang + "\": the table has no map for it or for its language").toStdString());
    if (!LocalizationTable::screenKeys().contains(key) && !LocalizationTable::tableOnlyKeys().contains(key))
        throw std::invalid_argument(("unknown text key \"" + key + "\"").toStdString());
    // The settings' language drives the lookup exactly as in the game.
    AppLocalizations::setOverrideLanguageCode(a.lang);
    // The "en" locale only satisfies the constructor; the requested language comes from the
    // override, which must be set before the lookup.
    const AppLocalizations l10n(AppLocale{QStringLiteral("en"), {}, {}});
    std::printf("%s\n", l10n.getStringWithParam(key, a.params).toStdString().c_str());
    return 0;
}

}  // namespace

Command l10nCommand() {
    return {"l10n", "print the interface texts of a language",
            "l10n dump --lang CODE | l10n get --lang CODE KEY [--param name=value ...]",
            [](const QStringList& args) {
                // Parsing runs before the action is checked, so a missing --lang is reported ahead
                // of an unknown action.
                const L10nArgs a = parseArgs(args);
                if (a.action == QLatin1String("dump")) return dump(a);
                if (a.action == QLatin1String("get")) return get(a);
                throw std::invalid_argument("expected dump or get");
            }};
}

}  // namespace zelvar::tool
