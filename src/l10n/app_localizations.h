#pragma once
// Interface texts in every supported language.
//
// The built-in table maps a language code to a map from text key to text. The tables are data
// files, one per language, compiled into the binary as resources; the table is read once, on
// first use. A lookup tries the effective language's own map, then the map of the part of the
// code before the first "_" (so "de_AT" reads "de", "zh_CN" reads "zh"), then English, and
// finally shows the key itself, so a missing text never fails. Texts may hold named parameters
// written as {name}.
//
// The effective language is the one chosen in the settings (overrideLanguageCode, set by the
// application root whenever the settings change), or, when that is empty, the language of the
// locale the instance was made for.
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "l10n/text_keys.h"

namespace zelvar {

// A locale as the application root resolves it: a language code with an optional script and
// region ("zh" + "Hant", "pt" + "BR").
struct AppLocale {
    QString languageCode;
    QString scriptCode;
    QString regionCode;

    // Reads a table code such as "pt_BR", "zh_Hant" or "sr_Latn": a four-letter second part
    // is a script, anything else a region.
    static AppLocale fromCode(const QString& code);
    static AppLocale fromQLocale(const QLocale& locale);
    // The table code form: "pt_BR", "zh_Hant", "en".
    QString toCode() const;
    bool operator==(const AppLocale&) const = default;
};

// The current form of a language code: deprecated codes are replaced by their successors
// ("iw" → "he", "in" → "id", "ji" → "yi", "jw" → "jv", "mo" → "ro"); other codes are unchanged.
QString canonicalLanguageCode(const QString& languageCode);

// The built-in table: 69 codes in their fixed order, 66 distinct maps (the four traditional
// Chinese codes share one map).
class LocalizationTable {
public:
    using TextMap = QHash<QString, QString>;

    static const LocalizationTable& instance();

    // The table's codes in order.
    const QStringList& codes() const { return _codes; }
    bool contains(const QString& code) const { return _maps.contains(code); }
    // The map of a code, or nullptr when the table has no entry for it.
    const TextMap* map(const QString& code) const;

    // The code and data file of each entry, in table order ("zh_TW" → "zh_Hant").
    static const std::vector<std::pair<const char*, const char*>>& entries();
    // Keys that screens read, and keys only the English and Chinese maps keep.
    static const QStringList& screenKeys();
    static const QStringList& tableOnlyKeys();

private:
    LocalizationTable();
    QStringList _codes;
    QHash<QString, TextMap> _maps;
};

using TextParameters = std::vector<std::pair<QString, QString>>;

class AppLocalizations {
public:
    explicit AppLocalizations(AppLocale locale);

    // The instance the application provides, or, when it provides none, an English one (with
    // a warning line in the debug log).
    static AppLocalizations of(const AppLocalizations* provided);

    // The application-wide language chosen in the settings; empty means "follow the system".
    static QString overrideLanguageCode();
    static void setOverrideLanguageCode(const QString& code);

    const AppLocale& locale() const { return _locale; }
    QString effectiveLanguageCode() const;

    // The text of a key with the fallbacks applied; the key itself when no map has it.
    QString getString(const QString& key) const;
    // The text with each parameter, in the order given, put in place of every "{name}".
    // Placeholders without a parameter stay as they are.
    QString getStringWithParam(const QString& key, const TextParameters& parameters) const;

    // One accessor per key, named as the key.
#define ZELVAR_L10N_ACCESSOR(key) \
    QString key() const { return getString(QStringLiteral(#key)); }
#define ZELVAR_L10N_ACCESSOR_NAMED(accessor, key) \
    QString accessor() const { return getString(QStringLiteral(#key)); }
    ZELVAR_SCREEN_TEXT_KEYS(ZELVAR_L10N_ACCESSOR, ZELVAR_L10N_ACCESSOR_NAMED)
    ZELVAR_TABLE_ONLY_TEXT_KEYS(ZELVAR_L10N_ACCESSOR, ZELVAR_L10N_ACCESSOR_NAMED)
#undef ZELVAR_L10N_ACCESSOR
#undef ZELVAR_L10N_ACCESSOR_NAMED

    // Texts with parameters; numbers are written as decimal text.
    QString getBattlefrontName(long long number) const;
    QString getNewbieBattlefrontName(long long number) const;
    QString getDeleteBattlefrontContent(const QString& name) const;
    QString getQuitBattlefrontContent(const QString& name) const;
    QString getLevelFormat(long long level) const;
    QString getNewbieLevelFormat(long long level) const;
    QString getBattlefrontCount(long long count) const;
    QString getStartTimeParam(const QString& time) const;
    QString getEndTimeParam(const QString& time) const;
    QString getMiningMethodParam(const QString& method) const;
    QString getActionsCountParam(long long count) const;
    QString getGameDurationParam(long long seconds) const;
    QString getMinesCount(long long count) const;
    QString getLevelPrefix(long long level) const;
    QString getNewbieLevelPrefix(long long level) const;
    QString getLevelCount(long long count) const;
    QString getBranchMapCount(long long count) const;
    QString getLevel(long long level) const;
    QString getNewbieLevel(long long level) const;
    QString getNextLevel(long long level) const;
    QString getNewbieNextLevel(long long level) const;
    QString getTotalLevelTooltip(long long level, long long totalLevel) const;
    QString getLevelTopCount(long long count, bool isShort) const;
    QString getReplayBattlefrontConfirm(const QString& name) const;
    QString getReplayBattlefrontFailed(const QString& name, const QString& error) const;
    QString getDownloadBattlefrontConfirm(const QString& name) const;
    QString getDownloadBattlefrontSuccess(const QString& name) const;
    QString getDownloadBattlefrontFailed(const QString& name, const QString& error) const;
    QString replayBattlefrontTooltip(const QString& name) const;
    QString downloadBattlefrontTooltip(const QString& name) const;

private:
    AppLocale _locale;
};

// Tells the application root which system languages the table serves and makes instances.
class AppLocalizationsDelegate {
public:
    // True when the locale's canonical language code has a table of its own, or starts with "zh".
    bool isSupported(const AppLocale& locale) const;
    AppLocalizations load(const AppLocale& locale) const { return AppLocalizations(locale); }
    // A change of language goes through overrideLanguageCode, never through a reload.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
    // The locales the application offers, one per table code, in table order.
    static std::vector<AppLocale> supportedLocales();
};

}  // namespace zelvar
