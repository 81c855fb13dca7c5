// Lookup, fallbacks, parameters, canonical codes and the delegate, over the real language tables.
#include <gtest/gtest.h>

#include "core/util/debug_print.h"
#include "l10n/app_localizations.h"
#include "qt_print.h"

namespace zelvar {
namespace {

// Sets the settings' language for one test and restores "follow the system" afterwards.
class ChosenLanguage {
public:
    // The choice is static, so while this object lives it affects every AppLocalizations,
    // including those made earlier.
    explicit ChosenLanguage(const QString& code) { AppLocalizations::setOverrideLanguageCode(code); }
    // Clears the choice instead of bringing back an earlier one, so these objects must not be
    // nested.
    ~ChosenLanguage() { AppLocalizations::setOverrideLanguageCode(QString()); }
};

AppLocalizations forLocale(const QString& code) { return AppLocalizations(AppLocale::fromCode(code)); }

// Reads one map directly, without the fallbacks under test. An unknown code and a missing key both
// give an empty string.
QString textIn(const QString& code, const QString& key) {
    const auto* map = LocalizationTable::instance().map(code);
    return map ? map->value(key) : QString();
}

TEST(AppLocalizationsTable, HasTheCodesInOrderAndSharesTheTraditionalMap) {
    const QStringList& codes = LocalizationTable::instance().codes();
    ASSERT_EQ(codes.size(), 69);
    EXPECT_EQ(codes.mid(0, 7), (QStringList{"en", "zh", "zh_TW", "zh_HK", "zh_MO", "zh_Hant", "af"}));
    // A regional code follows its base language directly.
    EXPECT_EQ(codes.indexOf("es_ES"), codes.indexOf("es") + 1);
    EXPECT_EQ(codes.indexOf("pt_BR"), codes.indexOf("pt") + 1);
    EXPECT_EQ(codes.last(), "uz");
    // removeDuplicates edits the list and returns how many entries it removed, so it needs a copy.
    QStringList distinct = codes;
    EXPECT_EQ(distinct.removeDuplicates(), 0);

    // Compares the contents of the maps, not their addresses.
    for (const char* alias : {"zh_TW", "zh_HK", "zh_MO"})
        EXPECT_EQ(*LocalizationTable::instance().map(alias), *LocalizationTable::instance().map("zh_Hant")) << alias;
    // The Hebrew texts are kept under "iw", so the current code has no map of its own.
    EXPECT_EQ(LocalizationTable::instance().map("he"), nullptr);
    // Simplified Chinese is reached through the base language "zh".
    EXPECT_EQ(LocalizationTable::instance().map("zh_CN"), nullptr);
}

TEST(AppLocalizationsLookup, ChosenLanguageUsesItsOwnMapBeforeItsBaseLanguage) {
    struct Case {
        const char* chosen;
        const char* ownMap;
        const char* baseMap;
    };
    // Each full code must win over the map of its base language, whose text differs.
    for (const Case& c : {Case{"pt_BR", "pt_BR", "pt"}, Case{"es_ES", "es_ES", "es"}, Case{"zh_Hant", "zh_Hant", "zh"},
                          Case{"zh_TW", "zh_Hant", "zh"}}) {
        SCOPED_TRACE(c.chosen);
        ChosenLanguage chosen(c.chosen);
        // The locale is English throughout, so any other text must come from the choice.
        const AppLocalizations l10n = forLocale("en");
        EXPECT_EQ(l10n.effectiveLanguageCode(), c.chosen);
        // If both maps had the same text, the checks below could not tell which one was read.
        ASSERT_NE(textIn(c.ownMap, "settings"), textIn(c.baseMap, "settings"));
        EXPECT_EQ(l10n.settings(), textIn(c.ownMap, "settings"));
        EXPECT_EQ(l10n.newBattle(), textIn(c.ownMap, "newBattle"));
    }
}

TEST(AppLocalizationsLookup, UnknownFullCodeFallsBackToBaseLanguageThenEnglishThenKey) {
    {
        // There is no map for "de_AT", so "de" answers. The French locale must play no part.
        ChosenLanguage chosen("de_AT");
        const AppLocalizations l10n = forLocale("fr");
        EXPECT_EQ(l10n.newBattle(), textIn("de", "newBattle"));
        EXPECT_NE(l10n.newBattle(), textIn("en", "newBattle"));
        // "gameRecords" is kept only by the English and Chinese maps.
        ASSERT_FALSE(LocalizationTable::instance().map("de")->contains("gameRecords"));
        // The German map lacks this key, so the fallback goes on to English for this one text.
        EXPECT_EQ(l10n.gameRecords(), "Game Records");
        // A key that no map holds is shown as it is.
        EXPECT_EQ(l10n.getString("noSuchKeyAnywhere"), "noSuchKeyAnywhere");
    }
    {
        ChosenLanguage chosen("zh_CN");
        // "zh_CN" has no map either; the text comes from "zh", not from English.
        EXPECT_EQ(forLocale("en").appTitle(), "Zelvar - 泽尔瓦");
        EXPECT_EQ(forLocale("en").gameRecords(), "游戏记录");
    }
    {
        ChosenLanguage chosen("xx_YY");
        // Neither "xx_YY" nor "xx" has a map. The result is English and not German: a choice
        // replaces the locale even when it leads nowhere.
        EXPECT_EQ(forLocale("de").newBattle(), "New Battle");
    }
}

TEST(AppLocalizationsLookup, EmptyChoiceFollowsTheLocaleInCanonicalForm) {
    // Everything below depends on no choice being left over from another test.
    ASSERT_TRUE(AppLocalizations::overrideLanguageCode().isEmpty());
    EXPECT_EQ(forLocale("de_DE").effectiveLanguageCode(), "de");
    EXPECT_EQ(forLocale("de_DE").newBattle(), textIn("de", "newBattle"));
    // The locale's language alone decides: a Taiwanese system locale reads simplified Chinese.
    EXPECT_EQ(forLocale("zh_TW").effectiveLanguageCode(), "zh");
    EXPECT_EQ(forLocale("pt_BR").effectiveLanguageCode(), "pt");

    // Old language codes that systems may still report, each with the code that replaced it.
    const struct {
        const char* deprecated;
        const char* current;
    } renamed[] = {{"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    for (const auto& r : renamed) {
        EXPECT_EQ(canonicalLanguageCode(r.deprecated), r.current);
        EXPECT_EQ(forLocale(r.deprecated).effectiveLanguageCode(), r.current);
    }
    // The canonical code is used for the lookup too: "in" finds the Indonesian map under "id".
    EXPECT_EQ(forLocale("in").newBattle(), textIn("id", "newBattle"));
    EXPECT_EQ(forLocale("mo").newBattle(), textIn("ro", "newBattle"));
}

TEST(AppLocalizationsLookup, ChosenLanguageIsTakenAsWrittenAndFollowedAtOnce) {
    // One object serves the whole test, before, during and after the choice, which shows that the
    // choice is read at each lookup and not stored when the object is made.
    const AppLocalizations l10n = forLocale("fr");
    EXPECT_EQ(l10n.newBattle(), textIn("fr", "newBattle"));
    {
        // A chosen code is not made canonical. Turned into "he" it would miss the Hebrew map,
        // which is listed as "iw".
        ChosenLanguage chosen("iw");
        EXPECT_EQ(l10n.effectiveLanguageCode(), "iw");
        EXPECT_EQ(l10n.newBattle(), textIn("iw", "newBattle"));
    }
    EXPECT_EQ(l10n.newBattle(), textIn("fr", "newBattle"));
}

TEST(AppLocalizationsLookup, HebrewSystemLocaleIsUnsupportedAndReadsEnglish) {
    const AppLocalizationsDelegate delegate;
    // All three become "he", which has no map. So even a system that reports "iw" reads English,
    // and Hebrew appears only when chosen.
    for (const char* code : {"he", "he_IL", "iw"}) {
        SCOPED_TRACE(code);
        const AppLocalizations l10n = forLocale(code);
        EXPECT_EQ(l10n.effectiveLanguageCode(), "he");
        EXPECT_FALSE(delegate.isSupported(AppLocale::fromCode(code)));
        EXPECT_EQ(l10n.newBattle(), "New Battle");
    }
}

TEST(AppLocalizationsDelegateTest, SupportsTheListedLanguagesAndEveryChinese) {
    const AppLocalizationsDelegate delegate;
    // Regional forms count through their base language, as "en_GB" does through "en", and old
    // codes through the current one, as "in" does through "id".
    for (const char* code : {"en", "en_GB", "de_AT", "af", "ast", "uz", "no", "nn", "sr_Latn", "in", "zh", "zh_CN",
                             "zh_Hant", "zh_TW"})
        EXPECT_TRUE(delegate.isSupported(AppLocale::fromCode(code))) << code;
    for (const char* code : {"xx", "he", "yi", ""})
        EXPECT_FALSE(delegate.isSupported(AppLocale::fromCode(code))) << code;
    // System locales as Qt reports them.
    EXPECT_EQ(AppLocale::fromQLocale(QLocale("he_IL")), (AppLocale{"he", "", "IL"}));
    EXPECT_FALSE(delegate.isSupported(AppLocale::fromQLocale(QLocale("he_IL"))));
    EXPECT_TRUE(delegate.isSupported(AppLocale::fromQLocale(QLocale("pt_BR"))));
    // Only the language part is kept, as with the other locales: "nb_NO" gives "nb".
    EXPECT_EQ(AppLocalizations(AppLocale::fromQLocale(QLocale("nb_NO"))).effectiveLanguageCode(), "nb");
    EXPECT_FALSE(delegate.shouldReload(delegate));
    EXPECT_EQ(delegate.load(AppLocale::fromCode("fr")).locale(), AppLocale::fromCode("fr"));

    const std::vector<AppLocale> locales = AppLocalizationsDelegate::supportedLocales();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(locales.size(), 69u);
    // "Hant" is a script and "TW" a region, so the two codes fill different fields.
    EXPECT_EQ(locales[5], (AppLocale{"zh", "Hant", ""}));
    EXPECT_EQ(locales[2], (AppLocale{"zh", "", "TW"}));
    // Locales and codes keep the same order, and each locale turns back into the code it came
    // from.
    for (std::size_t i = 0; i < locales.size(); ++i)
        EXPECT_EQ(locales[i].toCode(), LocalizationTable::instance().codes()[qsizetype(i)]);
}

TEST(AppLocalizationsOf, MissingInstanceGivesEnglishWithAWarning) {
    QStringList lines;
    // The sink writes into a local list, so the previous one is put back before that list goes
    // away.
    const DebugSink previous = setDebugSink([&](const QString& line) { lines << line; });
    const AppLocalizations fallback = AppLocalizations::of(nullptr);
    const AppLocalizations provided(AppLocale::fromCode("de"));
    // An instance that is given is used as it is and must add no warning; the single line expected
    // below covers that.
    const AppLocalizations same = AppLocalizations::of(&provided);
    setDebugSink(previous);

    EXPECT_EQ(fallback.locale(), AppLocale::fromCode("en"));
    EXPECT_EQ(fallback.newBattle(), "New Battle");
    EXPECT_EQ(same.locale(), provided.locale());
    EXPECT_EQ(lines, QStringList{"[AppLocalizations] WARNING: Localizations not available, using fallback"});
}

TEST(AppLocalizationsParameters, FillsNamedPlaceholdersAndLeavesTheRest) {
    const AppLocalizations en = forLocale("en");
    EXPECT_EQ(en.getTotalLevelTooltip(3, 12), "Level 3 of 12");
    EXPECT_EQ(en.getBattlefrontName(4), "Battlefront 4");
    EXPECT_EQ(en.getLevelTopCount(25, false), "Leaderboard: 25 battlefronts");
    EXPECT_EQ(en.getLevelTopCount(25, true), "Ranked: 25");
    EXPECT_EQ(en.getReplayBattlefrontFailed("Alpha", "timeout"), "Could not replay \"Alpha\": timeout");
    EXPECT_EQ(en.getLevel(-5), "Level -5");

    // A placeholder without a parameter stays; a parameter without a placeholder changes nothing.
    EXPECT_EQ(en.getStringWithParam("totalLevelTooltip", {{"level", "3"}}), "Level 3 of {totalLevel}");
    EXPECT_EQ(en.getStringWithParam("newBattle", {{"level", "3"}}), "New Battle");
    // The unknown key comes back as the text and is then filled in like any other, at both places.
    EXPECT_EQ(en.getStringWithParam("noSuchKey {x} and {x}", {{"x", "1"}}), "noSuchKey 1 and 1");
    // Only the complete {x} is replaced. The outer braces and the unclosed one stay.
    EXPECT_EQ(en.getStringWithParam("{{x}} {x", {{"x", "1"}}), "{1} {x");
    // A value is inserted as it is: a name that looks like a placeholder is not filled in again.
    EXPECT_EQ(en.getDownloadBattlefrontFailed("{error}", "offline"), "Could not download \"{error}\": offline");
    // When a name is given twice, the first value counts.
    EXPECT_EQ(en.getStringWithParam("levelFormat", {{"level", "7"}, {"level", "8"}}), "Level 7");

    ChosenLanguage chosen("zh");
    // The object was made for an English locale, yet it fills the Chinese text, since the choice
    // now decides the map.
    EXPECT_EQ(en.getTotalLevelTooltip(3, 12), "第 3 关 / 共 12 关");
    EXPECT_EQ(en.getNewbieBattlefrontName(3), "新手战线 3");
}

}  // namespace
}  // namespace zelvar
