// The language tables as data: every map holds every key a screen reads, keeps the English
// placeholders, has no unknown keys and no English left in place of a translation.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "l10n/app_localizations.h"
#include "qt_print.h"

namespace zelvar {
namespace {

QSet<QString> placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\{[A-Za-z]+\\}"));
    QSet<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

QStringList allKeys() { return LocalizationTable::screenKeys() + LocalizationTable::tableOnlyKeys(); }

class LanguageTable : public ::testing::TestWithParam<QString> {
protected:
    const LocalizationTable::TextMap& map() const { return *LocalizationTable::instance().map(GetParam()); }
    const LocalizationTable::TextMap& english() const { return *LocalizationTable::instance().map("en"); }
};

TEST_P(LanguageTable, HoldsEveryScreenKeyWithText) {
    for (const QString& key : LocalizationTable::screenKeys()) {
        ASSERT_TRUE(map().contains(key)) << "missing " << key.toStdString();
        EXPECT_FALSE(map().value(key).trimmed().isEmpty()) << key.toStdString();
    }
}

TEST_P(LanguageTable, KeepsThePlaceholdersOfTheEnglishText) {
    for (auto it = map().cbegin(); it != map().cend(); ++it) {
        const QSet<QString> expected = placeholders(english().value(it.key()));
        EXPECT_EQ(placeholders(it.value()), expected)
            << it.key().toStdString() << ": " << it.value().toStdString();
        // A brace that is not part of a placeholder is a typo in a placeholder.
        QString rest = it.value();
        for (const QString& p : expected) rest.remove(p);
        EXPECT_FALSE(rest.contains('{') || rest.contains('}')) << it.key().toStdString();
    }
}

TEST_P(LanguageTable, HasOnlyKnownKeys) {
    const QStringList known = allKeys();
    for (auto it = map().cbegin(); it != map().cend(); ++it)
        EXPECT_TRUE(known.contains(it.key())) << "unknown key " << it.key().toStdString();
}

TEST_P(LanguageTable, LeavesNoEnglishSentenceInPlaceOfATranslation) {
    if (GetParam() == "en") GTEST_SKIP();
    // Short labels may rightly match English ("OK", "Zelvar", "Start"); a whole phrase may not.
    for (const QString& key : LocalizationTable::screenKeys()) {
        const QString text = map().value(key);
        if (text.size() > 14) {
            EXPECT_NE(text, english().value(key)) << key.toStdString();
        }
    }
}

// The question before a bare N or R ends as the table's other questions do: "؟" in Arabic,
// Persian and Pashto, ";" in Greek, "？" in Chinese and Japanese, "¿…?" in Spanish, "՞" on the
// stressed vowel in Armenian, a question word and no mark in Thai.
TEST_P(LanguageTable, AsksTheKeyQuestionsAsItsOtherQuestions) {
    const QString other = map().value("getReplayBattlefrontConfirm");
    ASSERT_FALSE(other.isEmpty());
    const QChar last = other.back();
    const bool endsWithMark = QStringLiteral("?？؟;").contains(last);
    for (const char* key : {"newBattleQuestion", "restartQuestion"}) {
        const QString question = map().value(key);
        SCOPED_TRACE(std::string(key) + ": " + question.toStdString());
        if (other.contains(QChar(0x055E))) {
            EXPECT_TRUE(question.contains(QChar(0x055E)));
            EXPECT_FALSE(question.contains('?'));
        } else if (endsWithMark) {
            EXPECT_EQ(question.back(), last);
            EXPECT_EQ(question.startsWith(QChar(0x00BF)), other.startsWith(QChar(0x00BF)));
        } else {
            EXPECT_FALSE(question.contains('?'));
        }
        // Only the mark is added: the question names the action the dialog's button names.
        const QString action = map().value(QString::fromLatin1(key).chopped(int(qstrlen("Question"))));
        if (GetParam() != "th" && GetParam() != "hy") EXPECT_TRUE(question.contains(action));
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageTable, ::testing::ValuesIn(LocalizationTable::instance().codes()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

TEST(LanguageTables, EnglishAndChineseHoldEveryKey) {
    for (const char* code : {"en", "zh", "zh_Hant"}) {
        const auto& map = *LocalizationTable::instance().map(code);
        for (const QString& key : allKeys()) EXPECT_TRUE(map.contains(key)) << code << ": " << key.toStdString();
    }
}

TEST(LanguageTables, KeyListsAreDistinct) {
    const QStringList keys = allKeys();
    EXPECT_EQ(keys.size(), 219);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(LanguageTables, TheLanguageAppearsInItsOwnTexts) {
    // Spot checks that each data file sits under the right code.
    const struct {
        const char* code;
        const char* key;
        const char* text;
    } cases[] = {
        {"en", "newBattle", "New Battle"},     {"zh", "newBattle", "新战线"},
        {"zh_HK", "newBattle", "新戰線"},      {"de", "cancel", "Abbrechen"},
        {"fr", "cancel", "Annuler"},           {"ja", "cancel", "キャンセル"},
        {"ru", "cancel", "Отмена"},            {"sr", "cancel", "Откажи"},
        {"sr_Latn", "cancel", "Otkaži"},       {"pt_BR", "save", "Salvar"},
        {"pt", "save", "Guardar"},             {"ar", "restartQuestion", "إعادة البدء؟"},
        {"fa", "newBattleQuestion", "نبرد جدید؟"}, {"iw", "newBattleQuestion", "קרב חדש?"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalizationTable::instance().map(c.code)->value(c.key), c.text) << c.code;
}

}  // namespace
}  // namespace zelvar
