// The settings view's rules in C++: the language choices, which form a window gets, the manual
// width block, and the working copy that writes every change through the settings holder.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSet>
#include <stdexcept>

#include "core/util/debug_print.h"
#include "l10n/app_localizations.h"
#include "memory_database_service.h"
#include "providers/user_settings_notifier.h"
#include "ui/settings_choices.h"
#include "ui/settings_form.h"

namespace zelvar {
namespace {

TEST(SettingsChoices, SixtySevenLanguagesInTheirOrderEachWithATextMap) {
    const auto& choices = languageChoices();
    ASSERT_EQ(choices.size(), 67u);
    EXPECT_EQ(choices.front().code, QString());
    EXPECT_EQ(choices.front().name, QString());  // shown as the text `systemLanguage`
    EXPECT_EQ(choices[1].code, QStringLiteral("af"));
    EXPECT_EQ(choices[2].name, QStringLiteral("العربية (Arabic)"));
    EXPECT_EQ(choices[34].name, QStringLiteral("עברית (Hebrew)"));
    EXPECT_EQ(choices[65].name, QStringLiteral("中文（简体）"));
    EXPECT_EQ(choices.back().code, QStringLiteral("zh_Hant"));
    EXPECT_EQ(choices.back().name, QStringLiteral("中文（繁體）"));

    QSet<QString> codes;
    const QStringList table = LocalizationTable::instance().codes();
    // Starts at 1 because the system entry has neither a name of its own nor a text map to look
    // for.
    for (std::size_t i = 1; i < choices.size(); ++i) {
        SCOPED_TRACE(choices[i].code.toStdString());
        EXPECT_FALSE(choices[i].name.isEmpty());
        EXPECT_TRUE(table.contains(choices[i].code)) << "no text map for the choice";
        codes.insert(choices[i].code);
        // The list runs alphabetically by code after the system entry, the two Chinese last.
        if (i > 1) {
            EXPECT_LT(choices[i - 1].code, choices[i].code);
        }
    }
    // The set drops duplicates, so 66 proves that the 67 choices less the system entry all have
    // different codes.
    EXPECT_EQ(codes.size(), 66);
}

// The shorter side alone decides, and 600 itself counts as enough: 600x600 gets the dialog, while
// 1920x599 gets the sheet despite its width.
TEST(SettingsChoices, DialogForAShorterSideOfSixHundredOrMoreElseSheet) {
    const struct {
        QSize window;
        SettingsLayout form;
    } cases[] = {
        {{1280, 720}, SettingsLayout::dialog}, {{400, 800}, SettingsLayout::sheet},
        {{600, 600}, SettingsLayout::dialog},  {{599, 1200}, SettingsLayout::sheet},
        {{1920, 599}, SettingsLayout::sheet},  {{0, 0}, SettingsLayout::sheet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_EQ(settingsLayoutFor(c.window), c.form);
        // The form state offers the same rule for a separate width and height, and both ways of
        // asking must agree.
        EXPECT_EQ(SettingsFormState::usesDialog(c.window.width(), c.window.height()), c.form == SettingsLayout::dialog);
    }
}

// The expected steps are the whole fifties between 400 and the maximum: 1366 - 400 = 966 gives 19,
// and 1280 - 400 = 880 gives 17. A span of exactly 50 gives 0 rather than 1. A button is off when
// the shown value already sits at its end of the range.
TEST(SettingsChoices, WidthBlockBoundsTheStoredWidthToTheWindow) {
    const struct {
        double longer;
        int stored;
        int maximum, value, steps;
        bool down, up;
    } cases[] = {
        {1366, 1024, 1366, 1024, 19, true, true},  {1024, 1024, 1024, 1024, 12, true, false},
        {1280, 2000, 1280, 1280, 17, true, false},  // a stored 2000 shows as the window's side
        {1280.9, 100, 1280, 400, 17, false, true},  // cut to an integer; a small width rises to 400
        {450, 420, 450, 420, 0, true, true},        // a span of 50 or less slides without steps
        {300, 1024, 400, 400, 0, false, false},     // a window smaller than the smallest width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.longer << " stored " << c.stored);
        const BoardWidthBlock b = boardWidthBlock(c.longer, c.stored);
        EXPECT_EQ(b.maximum, c.maximum);
        EXPECT_EQ(b.value, c.value);
        EXPECT_EQ(b.steps, c.steps);
        EXPECT_EQ(b.canDecrease(), c.down);
        EXPECT_EQ(b.canIncrease(), c.up);
    }
    // A step past an end stops at that end: 430 - 50 = 380 becomes 400, and below, 1250 + 50 =
    // 1300 becomes 1280.
    EXPECT_EQ(boardWidthBlock(1280, 430).decreased(), 400);
    EXPECT_EQ(boardWidthBlock(1280, 1250).increased(), 1280);
}

// A store whose settings writes can be made to fail.
class FlakySettingsDatabase : public MemoryDatabaseService {
public:
    QCoro::Task<> saveUserSettings(UserSettings settings) override {
        // Because this is a coroutine, the exception is kept in the task and reaches whoever
        // awaits it, not the plain call. It is thrown before the base class writes, so a failed
        // save leaves the stored settings as they were.
        if (failSaves) throw std::runtime_error("disk full");
        auto save = MemoryDatabaseService::saveUserSettings(std::move(settings));
        co_await save;
    }
    // Read at the start of each save, so a test can switch failures on and off midway.
    bool failSaves = false;
};

// Loads the settings through a fresh holder, so the result shows what reached the store and not
// what the test's own holder still has in memory.
UserSettings storedThroughNewHolder(DatabaseService& db) {
    UserSettingsNotifier fresh(db);
    QCoro::waitFor(fresh.initialize());
    return fresh.settings();
}

class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The holder is loaded before the form is attached, so these tests begin with settings
        // already present. The last test in the file covers the opposite order.
        QCoro::waitFor(holder.initialize());
        form.setHolder(&holder);
    }
    // The order of these members matters: the holder is built on the store, and the form is given
    // a pointer to the holder. Destruction runs in reverse, so neither is left pointing at a dead
    // object.
    FlakySettingsDatabase db;
    UserSettingsNotifier holder{db};
    SettingsFormState form;
};

TEST_F(SettingsFormTest, EachChangeIsStoredWholeKeepingTheOtherFields) {
    // Fields the view never shows survive its writes.
    QCoro::waitFor(holder.updateSettings(2.5, 900));
    const struct {
        const char* key;
        QVariant value;
        std::function<bool(const UserSettings&)> holds;
    } cases[] = {
        {"showMineCounter", false, [](const UserSettings& s) { return !s.showMineCounter; }},
        {"showTimer", false, [](const UserSettings& s) { return !s.showTimer; }},
        {"showActionCounter", true, [](const UserSettings& s) { return s.showActionCounter; }},
        {"showUnrevealedCounter", false, [](const UserSettings& s) { return !s.showUnrevealedCounter; }},
        {"autoAdjustBoardWidth", false, [](const UserSettings& s) { return !s.autoAdjustBoardWidth; }},
        {"manualBoardWidth", 650, [](const UserSettings& s) { return s.manualBoardWidth == 650; }},
        {"languageCode", QStringLiteral("zh_Hant"), [](const UserSettings& s) { return s.languageCode == "zh_Hant"; }},
    };
    // The form is not reset between cases, so changes pile up, and the checks after the loop can
    // tell whether a later write undid an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(form.updateSetting(QString::fromLatin1(c.key), c.value));
        // Checked before events are processed, since the working copy must change without waiting
        // for the store.
        EXPECT_TRUE(c.holds(form.workingCopy())) << "the view shows the value at once";
        QCoreApplication::processEvents();
        const UserSettings stored = storedThroughNewHolder(db);
        EXPECT_TRUE(c.holds(stored));
        EXPECT_TRUE(c.holds(holder.settings()));
        EXPECT_EQ(stored.boardScale, 2.5);
    }
    const UserSettings stored = storedThroughNewHolder(db);
    EXPECT_FALSE(stored.showMineCounter || stored.showTimer || stored.showUnrevealedCounter);
    EXPECT_TRUE(stored.showActionCounter);
    // The last case chose zh_Hant, the final one of the 67 choices, hence index 66.
    EXPECT_EQ(form.languageIndex(), 66);
}

// The kind of the value must match, not merely be convertible: QVariant could turn true into 1 and
// 7 into "7", yet both are refused. boardScale is a real setting but cannot be changed through
// this form.
TEST_F(SettingsFormTest, UnknownKeysAndWrongKindsChangeNothing) {
    const UserSettings before = holder.settings();
    EXPECT_FALSE(form.updateSetting(QStringLiteral("boardScale"), 3.0));
    EXPECT_FALSE(form.updateSetting(QStringLiteral("operationMode"), 1));
    EXPECT_FALSE(form.updateSetting(QStringLiteral("showTimer"), QStringLiteral("no")));
    EXPECT_FALSE(form.updateSetting(QStringLiteral("manualBoardWidth"), QStringLiteral("wide")));
    EXPECT_FALSE(form.updateSetting(QStringLiteral("manualBoardWidth"), true));
    EXPECT_FALSE(form.updateSetting(QStringLiteral("languageCode"), 7));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.workingCopy(), before);
    // Compares whole settings, so a refused call that touched some other field would fail here
    // too.
    EXPECT_EQ(storedThroughNewHolder(db), before);
}

TEST_F(SettingsFormTest, AFailedStoreIsLoggedAndTheViewKeepsTheNewValue) {
    QStringList lines;
    // The sink writes into a local list, so the previous one is put back before the checks, where
    // a failed ASSERT would leave the test early.
    const DebugSink previous = setDebugSink([&lines](const QString& l) { lines << l; });
    db.failSaves = true;
    // The result says that the key and value were accepted, not that they were stored, so it is
    // true even though the save fails.
    EXPECT_TRUE(form.updateSetting(QStringLiteral("showTimer"), false));
    QCoreApplication::processEvents();
    setDebugSink(previous);

    EXPECT_FALSE(form.showTimer());
    // The form and the holder differ on purpose after a failure: the form keeps the user's choice,
    // while the holder stays with what was last stored.
    EXPECT_TRUE(holder.showTimer()) << "nothing unstored is published";
    db.failSaves = false;
    EXPECT_TRUE(storedThroughNewHolder(db).showTimer);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Settings] Failed to save setting \"showTimer\": ")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("disk full")));
}

TEST_F(SettingsFormTest, ResetStoresTheDefaultsAndRefreshesTheLists) {
    int refreshes = 0;
    holder.setBattlefrontRefresh([&refreshes]() -> QCoro::Task<> {
        ++refreshes;
        co_return;
    });
    QCoro::waitFor(holder.updateSettings(0.5, 500));
    form.updateSetting(QStringLiteral("showActionCounter"), true);
    form.updateSetting(QStringLiteral("languageCode"), QStringLiteral("ar"));
    QCoreApplication::processEvents();
    // Makes sure the store really differs from the defaults; otherwise the checks after the reset
    // would prove nothing.
    ASSERT_EQ(storedThroughNewHolder(db).languageCode, QStringLiteral("ar"));

    form.resetToDefaults();
    QCoreApplication::processEvents();
    // The count covers the whole test, so 1 also shows that the ordinary changes before the reset
    // asked for no refresh.
    EXPECT_EQ(refreshes, 1);
    // The whole value must match, including the board scale of 0.5 that was set through the holder
    // and not through the form.
    EXPECT_EQ(storedThroughNewHolder(db), UserSettings{});
    EXPECT_EQ(form.workingCopy(), UserSettings{});
    EXPECT_EQ(form.languageIndex(), 0);
}

TEST_F(SettingsFormTest, WidthButtonsStepByFiftyWithinTheWindow) {
    form.updateSetting(QStringLiteral("manualBoardWidth"), 1250);
    form.increaseWidth(1280);
    EXPECT_EQ(form.manualBoardWidth(), 1280);
    // A second press at the limit must leave the width where it is.
    form.increaseWidth(1280);
    EXPECT_EQ(form.manualBoardWidth(), 1280);
    form.updateSetting(QStringLiteral("manualBoardWidth"), 2000);
    form.decreaseWidth(1280);  // from the shown 1280, not the stored 2000
    // 2000 is first bounded to the window's 1280, and then 1280 - 50 = 1230. Counting from 2000
    // would give 1950, still beyond the window, and the press would seem to do nothing.
    EXPECT_EQ(form.manualBoardWidth(), 1230);
    form.updateSetting(QStringLiteral("manualBoardWidth"), 420);
    form.decreaseWidth(1280);
    // 420 - 50 = 370 lies below the smallest width, so the result is 400.
    EXPECT_EQ(form.manualBoardWidth(), 400);
    QCoreApplication::processEvents();
    // Events are processed only once after the whole run of changes, so this checks that the last
    // width is the one that ends up stored.
    EXPECT_EQ(storedThroughNewHolder(db).manualBoardWidth, 400);
}

TEST(SettingsFormHolder, AViewOpenedBeforeTheSettingsArriveShowsThemWhenTheyDo) {
    MemoryDatabaseService db;
    QCoro::waitFor(
        db.saveUserSettings(UserSettings{}.copyWith({.showTimer = false, .languageCode = QStringLiteral("ja")})));
    UserSettingsNotifier holder(db);
    SettingsFormState form;
    form.setHolder(&holder);
    EXPECT_FALSE(form.initialized());
    // Until the holder has loaded, the form shows the default, although the store already says
    // false.
    EXPECT_TRUE(form.showTimer());
    QCoro::waitFor(holder.initialize());
    // The form was attached once and is not told again, so it must pick up the loaded settings
    // from the holder by itself.
    EXPECT_TRUE(form.initialized());
    EXPECT_FALSE(form.showTimer());
    EXPECT_EQ(form.languageCode(), QStringLiteral("ja"));
}

}  // namespace
}  // namespace zelvar
