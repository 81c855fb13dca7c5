/*
 * Loads the JSON language files from the program's resources into one shared table and answers
 * text lookups from it. The table is built on the first call to LocalizationTable::instance() and
 * stays unchanged afterwards; the override code is the other shared state and may change at run
 * time. Accessors with parameters go through getStringWithParam to getString, which asks
 * effectiveLanguageCode where to start and then walks the fallbacks. An AppLocalizations object
 * holds just a locale, so existing instances follow a changed override at their next lookup.
 */
#include "l10n/app_localizations.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "core/util/debug_print.h"

namespace zelvar {

namespace {

// The ":/" prefix addresses Qt's resource system, not the disk. This constant is set during static
// initialization, so the table should first be used after that, from main onwards.
const QString kResourceFolder = QStringLiteral(":/zelvar/l10n/");

// The single storage behind the override getter and setter. Being a function-local static, it is
// constructed on first use, whichever of them is called first.
QString& overrideCode() {
    static QString code;
    return code;
}

// Reads one language file: a JSON object from key to text. A damaged file yields an empty map
// (its language then reads English) and a line in the debug log.
LocalizationTable::TextMap loadMap(const QString& file) {
    LocalizationTable::TextMap map;
    QFile f(kResourceFolder + file);
    // A missing file is not fatal: the empty map makes each lookup in it fail, and getString moves
    // on to its next fallback.
    if (!f.open(QIODevice::ReadOnly)) {
        debugPrint(QStringLiteral("[AppLocalizations] missing language file ") + file);
        return map;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // Valid JSON is not enough: a file holding an array parses without error but has no keys to
    // read, so it is rejected too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        debugPrint(QStringLiteral("[AppLocalizations] unreadable language file ") + file + QStringLiteral(": ") +
                   error.errorString());
        return map;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A wrong value costs just its own key. From {"ok": "OK", "level": 3} the text "ok" is
        // loaded, and "level" is left to the fallbacks.
        if (!it.value().isString()) {
            debugPrint(QStringLiteral("[AppLocalizations] ") + file + QStringLiteral(": text of \"") + it.key() +
                       QStringLiteral("\" is not a string"));
            continue;
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// QString::number ignores the locale, so 1234 becomes "1234" in every language, without grouping
// or local digits.
QString numberText(long long n) { return QString::number(n); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locales and codes

AppLocale AppLocale::fromCode(const QString& code) {
    AppLocale locale;
    // Splits at the first underscore; without one, the whole code is the language and the other
    // two parts stay empty.
    const qsizetype cut = code.indexOf(QLatin1Char('_'));
    locale.languageCode = cut < 0 ? code : code.left(cut);
    if (cut >= 0) {
        const QString rest = code.mid(cut + 1);
        // The length alone decides: "Hant" in "zh_Hant" has four characters and becomes the
        // script, "BR" in "pt_BR" has two and becomes the region.
        if (rest.size() == 4)
            locale.scriptCode = rest;
        else
            locale.regionCode = rest;
    }
    return locale;
}

AppLocale AppLocale::fromQLocale(const QLocale& locale) {
    AppLocale result;
    result.languageCode = QLocale::languageToCode(locale.language());
    // The script of the QLocale is not carried over. An unspecified territory leaves the region
    // empty, so that toCode adds no suffix for it.
    if (locale.territory() != QLocale::AnyTerritory) result.regionCode = QLocale::territoryToCode(locale.territory());
    return result;
}

QString AppLocale::toCode() const {
    // The script goes before the region. Table codes have at most one suffix, and for those
    // fromCode followed by toCode gives back the same code.
    QString code = languageCode;
    if (!scriptCode.isEmpty()) code += QLatin1Char('_') + scriptCode;
    if (!regionCode.isEmpty()) code += QLatin1Char('_') + regionCode;
    return code;
}

QString canonicalLanguageCode(const QString& languageCode) {
    static const QHash<QString, QString> deprecated = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    // The code serves as its own default: "mo" gives "ro", while "fr" is not in the hash and comes
    // back as it is.
    return deprecated.value(languageCode, languageCode);
}

// ---------------------------------------------------------------------------------------------
// The table

const std::vector<std::pair<const char*, const char*>>& LocalizationTable::entries() {
    // The order here becomes the order of codes() and supportedLocales(). A new language needs its
    // file in the resources as well, and its base code in the list of isSupported, or system
    // locales in that language are refused.
    static const std::vector<std::pair<const char*, const char*>> list = {
        {"en", "en.json"},           {"zh", "zh.json"},           {"zh_TW", "zh_Hant.json"},
        {"zh_HK", "zh_Hant.json"},   {"zh_MO", "zh_Hant.json"},   {"zh_Hant", "zh_Hant.json"},
        {"af", "af.json"},           {"ar", "ar.json"},           {"ast", "ast.json"},
        {"be", "be.json"},           {"bg", "bg.json"},           {"br", "br.json"},
        {"bs", "bs.json"},           {"ca", "ca.json"},           {"co", "co.json"},
        {"cs", "cs.json"},           {"cy", "cy.json"},           {"da", "da.json"},
        {"de", "de.json"},           {"el", "el.json"},           {"eo", "eo.json"},
        {"es", "es.json"},           {"es_ES", "es_ES.json"},     {"et", "et.json"},
        {"eu", "eu.json"},           {"fa", "fa.json"},           {"fi", "fi.json"},
        {"fr", "fr.json"},           {"ga", "ga.json"},           {"gd", "gd.json"},
        {"gl", "gl.json"},           {"hi", "hi.json"},           {"hr", "hr.json"},
        {"hu", "hu.json"},           {"hy", "hy.json"},           {"id", "id.json"},
        {"is", "is.json"},           {"it", "it.json"},           {"iw", "iw.json"},
        {"ja", "ja.json"},           {"ka", "ka.json"},           {"ko", "ko.json"},
        {"ku", "ku.json"},           {"lb", "lb.json"},           {"lt", "lt.json"},
        {"lv", "lv.json"},           {"mk", "mk.json"},           {"mn", "mn.json"},
        {"ms", "ms.json"},           {"nl", "nl.json"},           {"nn", "nn.json"},
        {"no", "no.json"},           {"pl", "pl.json"},           {"ps", "ps.json"},
        {"pt", "pt.json"},           {"pt_BR", "pt_BR.json"},     {"ro", "ro.json"},
        {"ru", "ru.json"},           {"sk", "sk.json"},           {"sl", "sl.json"},
        {"sq", "sq.json"},           {"sr", "sr.json"},           {"sr_Latn", "sr_Latn.json"},
        {"sv", "sv.json"},           {"th", "th.json"},           {"tr", "tr.json"},
        {"tt", "tt.json"},           {"uk", "uk.json"},           {"uz", "uz.json"},
    };
    return list;
}

const QStringList& LocalizationTable::screenKeys() {
// Each key expands to a string literal followed by a comma, which together form the initializer
// list; the trailing comma is allowed there. The named form uses its second argument, so the
// accessor deleteText contributes "delete".
#define ZELVAR_L10N_KEY(key) QStringLiteral(#key),
#define ZELVAR_L10N_KEY_NAMED(accessor, key) QStringLiteral(#key),
    static const QStringList keys = {ZELVAR_SCREEN_TEXT_KEYS(ZELVAR_L10N_KEY, ZELVAR_L10N_KEY_NAMED)};
    return keys;
}

const QStringList& LocalizationTable::tableOnlyKeys() {
    // Relies on the two macros defined inside screenKeys, so this function has to come after it.
    // The preprocessor ignores function scope, which is why they can be undefined after the
    // return.
    static const QStringList keys = {ZELVAR_TABLE_ONLY_TEXT_KEYS(ZELVAR_L10N_KEY, ZELVAR_L10N_KEY_NAMED)};
    return keys;
#undef ZELVAR_L10N_KEY
#undef ZELVAR_L10N_KEY_NAMED
}

LocalizationTable::LocalizationTable() {
    // Caches the maps by file name so that a file shared by several codes is parsed once. The
    // copies stored in _maps are cheap, because QHash shares its data until one copy is modified.
    QHash<QString, TextMap> byFile;
    for (const auto& [code, file] : entries()) {
        const QString fileName = QString::fromLatin1(file);
        // Tests for presence rather than for a filled map, so a shared file that failed to load is
        // not read and logged again for the next code.
        if (!byFile.contains(fileName)) byFile.insert(fileName, loadMap(fileName));
        _codes << QString::fromLatin1(code);
        _maps.insert(QString::fromLatin1(code), byFile.value(fileName));
    }
}

const LocalizationTable& LocalizationTable::instance() {
    // The language runtime guarantees one construction even when several threads arrive first
    // together. That first call pays for reading every language file.
    static const LocalizationTable table;
    return table;
}

const LocalizationTable::TextMap* LocalizationTable::map(const QString& code) const {
    const auto it = _maps.constFind(code);
    // Points into _maps, which is filled in the constructor and not modified later, so the pointer
    // stays valid as long as the table.
    return it == _maps.cend() ? nullptr : &it.value();
}

// ---------------------------------------------------------------------------------------------
// Lookup

AppLocalizations::AppLocalizations(AppLocale locale) : _locale(std::move(locale)) {}

AppLocalizations AppLocalizations::of(const AppLocalizations* provided) {
    if (provided) return *provided;
    debugPrint(QStringLiteral("[AppLocalizations] WARNING: Localizations not available, using fallback"));
    // This English locale matters only while no override is set, since effectiveLanguageCode looks
    // at the override first.
    return AppLocalizations(AppLocale{QStringLiteral("en"), {}, {}});
}

QString AppLocalizations::overrideLanguageCode() { return overrideCode(); }

// The code is not checked against the table; an unknown one shows its effect in getString, which
// falls back to the base language or English.
void AppLocalizations::setOverrideLanguageCode(const QString& code) { overrideCode() = code; }

QString AppLocalizations::effectiveLanguageCode() const {
    const QString& chosen = overrideCode();
    // The override is used as it stands, without canonicalLanguageCode, so it should be a code
    // exactly as the table spells it, such as "zh_Hant".
    if (!chosen.isEmpty()) return chosen;
    // Script and region are left out here: a locale of "pt" with region "BR" gives "pt" and reads
    // pt.json, not pt_BR.json.
    return canonicalLanguageCode(_locale.languageCode);
}

QString AppLocalizations::getString(const QString& key) const {
    const LocalizationTable& table = LocalizationTable::instance();
    const QString code = effectiveLanguageCode();
    // Returns null both for an unknown code and for a missing key, so the caller can simply try
    // the next candidate. A key that is present with an empty text counts as found and ends the
    // search.
    const auto textIn = [&](const QString& candidate) -> const QString* {
        const LocalizationTable::TextMap* map = table.map(candidate);
        if (!map) return nullptr;
        const auto it = map->constFind(key);
        return it == map->cend() ? nullptr : &it.value();
    };
    if (const QString* text = textIn(code)) return *text;
    const qsizetype cut = code.indexOf(QLatin1Char('_'));
    // With the override "es_ES", a key absent from es_ES.json is looked up in "es" before English.
    // For a code without an underscore this repeats the first lookup and misses again.
    if (const QString* text = textIn(cut < 0 ? code : code.left(cut))) return *text;
    if (const QString* text = textIn(QStringLiteral("en"))) return *text;
    return key;
}

// One pass over the text: every "{name}" with a parameter of that name (the first one given
// wins) takes its value. An inserted value is never scanned again, so a battlefront called
// "{error}" keeps its name instead of receiving the error text.
QString AppLocalizations::getStringWithParam(const QString& key, const TextParameters& parameters) const {
    // For "a{x}b" with x = "7": the brace is at 1, so "a" is copied; the closing one is at 3, the
    // name is "x", "7" is added and i becomes 4. No further brace is found, and the tail "b"
    // completes "a7b".
    const QString text = getString(key);
    if (parameters.empty()) return text;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), i);
        if (open < 0) break;
        result += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        // An opening brace that is never closed is plain text. Everything before it has been
        // copied already, so i goes back to the brace and the tail keeps it.
        if (close < 0) {
            i = open;
            break;
        }
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        // The whole name must match, including case and spaces, so "{ name }" does not take the
        // parameter "name".
        const auto found = std::find_if(parameters.begin(), parameters.end(),
                                        [&](const auto& parameter) { return parameter.first == name; });
        if (found != parameters.end()) {
            result += found->second;
            i = close + 1;
        } else {
            // Copies just the brace and resumes right behind it, because a real placeholder may
            // start inside the unmatched part. "{{x}}" with x = "7" first sees the name "{x", then
            // finds "x", and ends as "{7}".
            result += QLatin1Char('{');
            i = open + 1;
        }
    }
    // Adds what follows the last handled position; when the text ended with a placeholder, i
    // equals its size and this adds nothing.
    result += QStringView(text).mid(i);
    return result;
}

// Parameterised texts.
#define ZELVAR_L10N_NUMBER(method, key, param)                                               \
    QString AppLocalizations::method(long long param) const {                                \
        return getStringWithParam(QStringLiteral(key), {{QStringLiteral(#param), numberText(param)}}); \
    }
// The parameter's name is turned into a string and serves as the placeholder name, so it is part
// of the contract with the language files.
#define ZELVAR_L10N_TEXT(method, key, param)                                                  \
    QString AppLocalizations::method(const QString& param) const {                           \
        return getStringWithParam(QStringLiteral(key), {{QStringLiteral(#param), param}});    \
    }

// Each line's last argument must equal the placeholder in the text: getLevelFormat(5) replaces
// "{level}" in "levelFormat" with "5". Renaming it here without changing the files would leave the
// placeholder visible on screen.
ZELVAR_L10N_NUMBER(getBattlefrontName, "battlefrontName", number)
ZELVAR_L10N_NUMBER(getNewbieBattlefrontName, "newbieBattlefrontName", number)
ZELVAR_L10N_TEXT(getDeleteBattlefrontContent, "deleteBattlefrontContent", name)
ZELVAR_L10N_TEXT(getQuitBattlefrontContent, "quitBattlefrontContent", name)
ZELVAR_L10N_NUMBER(getLevelFormat, "levelFormat", level)
ZELVAR_L10N_NUMBER(getNewbieLevelFormat, "newbieLevelFormat", level)
ZELVAR_L10N_NUMBER(getBattlefrontCount, "battlefrontCount", count)
ZELVAR_L10N_TEXT(getStartTimeParam, "startTimeParam", time)
ZELVAR_L10N_TEXT(getEndTimeParam, "endTimeParam", time)
ZELVAR_L10N_TEXT(getMiningMethodParam, "miningMethodParam", method)
ZELVAR_L10N_NUMBER(getActionsCountParam, "actionsCountParam", count)
ZELVAR_L10N_NUMBER(getGameDurationParam, "gameDurationParam", seconds)
ZELVAR_L10N_NUMBER(getMinesCount, "minesCount", count)
ZELVAR_L10N_NUMBER(getLevelPrefix, "levelPrefix", level)
ZELVAR_L10N_NUMBER(getNewbieLevelPrefix, "newbieLevelPrefix", level)
ZELVAR_L10N_NUMBER(getLevelCount, "levelCount", count)
ZELVAR_L10N_NUMBER(getBranchMapCount, "getBranchMapCount", count)
ZELVAR_L10N_NUMBER(getLevel, "level", level)
ZELVAR_L10N_NUMBER(getNewbieLevel, "newbieLevel", level)
ZELVAR_L10N_NUMBER(getNextLevel, "nextLevel", level)
ZELVAR_L10N_NUMBER(getNewbieNextLevel, "newbieNextLevel", level)
ZELVAR_L10N_TEXT(getReplayBattlefrontConfirm, "getReplayBattlefrontConfirm", name)
ZELVAR_L10N_TEXT(getDownloadBattlefrontConfirm, "getDownloadBattlefrontConfirm", name)
ZELVAR_L10N_TEXT(getDownloadBattlefrontSuccess, "getDownloadBattlefrontSuccess", name)
ZELVAR_L10N_TEXT(replayBattlefrontTooltip, "replayBattlefrontTooltip", name)
ZELVAR_L10N_TEXT(downloadBattlefrontTooltip, "downloadBattlefrontTooltip", name)
#undef ZELVAR_L10N_NUMBER
#undef ZELVAR_L10N_TEXT

QString AppLocalizations::getTotalLevelTooltip(long long level, long long totalLevel) const {
    // Names are compared whole, so "{totalLevel}" is not mistaken for "{level}", and a translation
    // may use the two in either order.
    return getStringWithParam(QStringLiteral("totalLevelTooltip"), {{QStringLiteral("level"), numberText(level)},
                                                                     {QStringLiteral("totalLevel"), numberText(totalLevel)}});
}

QString AppLocalizations::getLevelTopCount(long long count, bool isShort) const {
    // Both variants are separate texts with the same "{count}" placeholder, so a translation can
    // word the short one freely.
    return getStringWithParam(isShort ? QStringLiteral("levelTopCountShort") : QStringLiteral("levelTopCount"),
                              {{QStringLiteral("count"), numberText(count)}});
}

QString AppLocalizations::getReplayBattlefrontFailed(const QString& name, const QString& error) const {
    return getStringWithParam(QStringLiteral("getReplayBattlefrontFailed"),
                              {{QStringLiteral("name"), name}, {QStringLiteral("error"), error}});
}

QString AppLocalizations::getDownloadBattlefrontFailed(const QString& name, const QString& error) const {
    return getStringWithParam(QStringLiteral("getDownloadBattlefrontFailed"),
                              {{QStringLiteral("name"), name}, {QStringLiteral("error"), error}});
}

// ---------------------------------------------------------------------------------------------
// Delegate

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
    // Holds base codes only, as the region and script of the locale are not examined: "pt" covers
    // a "pt" locale with region "BR". Chinese is absent because the prefix test below accepts it.
    static const QStringList supported = {
        "af", "ar", "ast", "be", "bg", "br", "bs", "ca", "co", "cs", "cy", "da", "de", "el", "en", "eo",
        "es", "et", "eu", "fa", "fi", "fr", "ga", "gd", "gl", "hi", "hr", "hu", "hy", "id", "is", "it",
        "iw", "ja", "ka", "ko", "ku", "lb", "lt", "lv", "mk", "mn", "ms", "nl", "nn", "no", "pl", "ps",
        "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "th", "tr", "tt", "uk", "uz",
    };
    const QString code = canonicalLanguageCode(locale.languageCode);
    return supported.contains(code) || code.startsWith(QLatin1String("zh"));
}

std::vector<AppLocale> AppLocalizationsDelegate::supportedLocales() {
    std::vector<AppLocale> locales;
    // Builds the table if this is its first use. Codes that share a file still yield separate
    // locales, such as "zh" with region "TW" and "zh" with script "Hant".
    for (const QString& code : LocalizationTable::instance().codes()) locales.push_back(AppLocale::fromCode(code));
    return locales;
}

}  // namespace zelvar
