/*
 * Checks the map bitmap, game records, copies, enumerations and display texts. Game records behave
 * as values: addAction, complete and copyWith return a new record, so tests keep the old one and
 * compare. Where a modification stamp matters, a ManualClock installed through ScopedClock
 * supplies the time. Failure tests pass a callable to messageOf and compare the whole text, error
 * type included.
 */
#include <gtest/gtest.h>

#include "core/records/battlefront.h"
#include "core/records/display_helpers.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/records/user_settings.h"
#include "core/util/base64.h"
#include "core/util/clock.h"
#include "core/util/errors.h"

using namespace zelvar;
using namespace std::chrono_literals;

namespace {
const DateTime t0 = DateTime::local({.year = 2025, .month = 5, .day = 1, .hour = 10});

// Fills in the identifiers and start time a case leaves out, so each case states just the fields
// it is about. A start time equal to DateTime() counts as not given. The constructor runs its
// checks here, so a broken combination throws out of this helper.
GameRecord record(GameRecord::Init i = {}) {
    if (i.uuid.isEmpty()) i.uuid = QStringLiteral("r");
    if (i.mapUuid.isEmpty()) i.mapUuid = QStringLiteral("m");
    if (i.startTime == DateTime()) i.startTime = t0;
    return GameRecord(std::move(i));
}

// Returns a marker text when nothing is thrown, so a missing error shows up as a readable mismatch
// in the caller's comparison. Exceptions not derived from ZelvarError pass through and fail the
// test.
QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZelvarError& e) {
        return e.toString();
    }
    return QStringLiteral("(no error)");
}
}  // namespace

TEST(MapDataBitmap, CornerMinesSetTheOuterBits) {
    std::vector<bool> mines(16 * 30, false);
    mines[0] = true;             // (0, 0)
    // Cells are numbered y * width + x, which makes this cell 479, the last of 480.
    mines[29 * 16 + 15] = true;  // (15, 29)
    const QByteArray bytes = MapData::encodeBitmap(mines, 16, 30);
    // 480 cells at one bit each fill 60 bytes. Cell 479 is 59 * 8 + 7, the lowest bit of byte 59,
    // because the first cell of a byte takes its highest bit.
    ASSERT_EQ(bytes.size(), 60);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(bytes[59]), 0x01);
    for (int i = 1; i < 59; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Base64 turns each 3 bytes into 4 characters, so 60 bytes give 80 with no padding.
    EXPECT_EQ(MapData::encodeBitmapBase64(mines, 16, 30).size(), 80);
}

TEST(MapDataBitmap, GridCountsNeighboursAndTreatsMissingBytesAsFree) {
    // Byte 0 = 0b0100'0000: the mine is cell 1, i.e. (1, 0).
    MapData m;
    // One byte describes 8 cells; the other 472 have no data.
    m.bitmapBase64 = base64::encode(QByteArray("\x40", 1));
    const Grid g = m.grid();
    ASSERT_EQ(g.size(), 30u);
    ASSERT_EQ(g[0].size(), 16u);
    EXPECT_EQ(g[0][1], 9);
    EXPECT_EQ(g[0][0], 1);
    EXPECT_EQ(g[0][2], 1);
    EXPECT_EQ(g[1][0], 1);
    // Column 3 is two away from the mine in column 1, so it counts nothing.
    EXPECT_EQ(g[1][3], 0);
    int mines = 0;
    for (const auto& row : g)
        for (int v : row) mines += v == 9;
    EXPECT_EQ(mines, 1) << "cells past the decoded bytes are free";
    // Round trip through the encoder.
    EXPECT_EQ(MapData::decodeBitmap(MapData::encodeBitmap(MapData::decodeBitmap(QByteArray("\x40", 1), 16, 30), 16, 30), 16, 30)[1],
              true);
}

TEST(GameRecordChecks, EveryBrokenInvariantFailsWithItsMessage) {
    // The build step is a callable so that the throw happens inside messageOf and not while the
    // table is being set up. Each case sets enough other fields to break a single rule: the early
    // end time comes with isCompleted, and the win without completion has an end time.
    struct Case {
        const char* what;
        std::function<void()> build;
        const char* message;
    } cases[] = {
        {"completed without end", [] { record({.isCompleted = true}); }, "ArgumentError: 已完成游戏记录必须包含结束时间"},
        {"won not completed", [] { record({.endTime = t0, .isWin = true}); }, "ArgumentError: 胜利的游戏记录必须标记为已完成"},
        {"end before start", [] { record({.endTime = t0 - 1ms, .isCompleted = true}); },
         "ArgumentError: 结束时间不能早于开始时间"},
        {"negative duration", [] { record({.duration = -1s}); }, "ArgumentError: 游戏时长不能为负数"},
        {"copy breaking a check", [] { record().copyWith({.isWin = true}); },
         "ArgumentError: 胜利的游戏记录必须标记为已完成"},
        {"copy with negative duration", [] { record().withDuration(-5s); }, "ArgumentError: 游戏时长不能为负数"},
    };
    for (const auto& c : cases) EXPECT_EQ(messageOf(c.build), QString::fromUtf8(c.message)) << c.what;
}

TEST(GameRecordChecks, CompletingTwiceIsRefused) {
    ManualClock clock(t0 + 5s);
    ScopedClock use(clock);
    // A completed record that is not a win has the status lose; there is no separate flag for
    // losing.
    const GameRecord done = record().complete(t0 + 5s, false);
    EXPECT_TRUE(done.isCompleted());
    EXPECT_EQ(done.status(), GameRecordStatus::lose);
    // The second call passes a later end and the opposite result, and is still refused. It is a
    // StateError, since the arguments would be valid on an unfinished record.
    EXPECT_EQ(messageOf([&] { done.complete(t0 + 6s, true); }),
              QString::fromUtf8("StateError: 游戏记录已完成，无法再次完成"));
}

TEST(GameRecordHelpers, DerivedValuesAndStampedCopies) {
    ManualClock clock(t0 + 1h);
    ScopedClock use(clock);
    // 59.9 seconds must be cut down to 59, not rounded to 60, and is then shown padded as 059.
    GameRecord r = record({.duration = 59900ms});
    EXPECT_EQ(r.durationSeconds(), 59);
    EXPECT_EQ(formatGameDuration(r.duration()), "059");
    EXPECT_EQ(r.lastModifiedTime(), t0) << "defaults to the start time";
    EXPECT_EQ(r.totalActions(), 0);
    EXPECT_EQ(r.status(), GameRecordStatus::playing);

    // Kind 4 carries settings. It is stored and stamps the copy with the clock's time, yet
    // totalActions stays at 0.
    const GameRecord one = r.addAction(GameAction{.s = 1, .a = 4, .st = Json{{"operationMode", 0}}});
    EXPECT_EQ(r.actions().size(), 0u) << "the original is untouched";
    EXPECT_EQ(one.totalActions(), 0);
    EXPECT_EQ(one.lastModifiedTime(), t0 + 1h);
    GameRecord five = one;
    // Adds steps 2 to 5, four left clicks by default, so five stored actions give a total of 4.
    for (int s = 2; s <= 5; ++s) five = five.addAction(GameAction{.s = s, .x = 1, .y = 2});
    EXPECT_EQ(five.totalActions(), 4);
    EXPECT_EQ(five.withMiningMethod().miningMethod(), MiningMethod::flag);
    // The end time is the argument, an hour ahead of the manual clock, and the start time has to
    // survive the chain of copies.
    const GameRecord won = five.complete(t0 + 2h, true);
    EXPECT_EQ(won.status(), GameRecordStatus::win);
    EXPECT_EQ(won.startTime(), t0);
}

// An optional field in a copy has three cases: left out keeps the old value, Clear empties it, and
// a value replaces it. A plain optional could not tell the first two apart.
TEST(CopyWith, ClearableFieldsTellNotGivenClearAndSetApart) {
    // Differs from t0, so replacing the sync time can be told from keeping it.
    const DateTime synced = t0 + 1h;
    Battlefront b{.uuid = "b", .name = "n", .createdAt = t0, .lastUpdated = t0, .lastSyncAt = synced,
                  .remoteDeviceNickname = QStringLiteral("nick")};
    EXPECT_EQ(b.copyWith({.name = QStringLiteral("x")}).lastSyncAt, synced) << "not given keeps";
    EXPECT_FALSE(b.copyWith({.lastSyncAt = Clear}).lastSyncAt) << "Clear drops";
    EXPECT_EQ(b.copyWith({.lastSyncAt = t0}).lastSyncAt, t0);
    EXPECT_EQ(b.copyWith({.name = QStringLiteral("x")}).remoteDeviceNickname, QStringLiteral("nick"));

    MapData m{.uuid = "m", .lastSyncAt = synced, .spareFlag = true, .completedAt = synced};
    const MapData cleared = m.copyWith({.lastSyncAt = Clear, .completedAt = Clear});
    EXPECT_FALSE(cleared.lastSyncAt);
    EXPECT_FALSE(cleared.completedAt);
    EXPECT_FALSE(cleared.spareFlag) << "a copy always resets the spare flag";
    // Also shows that clearing fields in the earlier copy left m itself unchanged.
    EXPECT_EQ(m.copyWith({}).completedAt, synced);

    const GameRecord r = record({.lastSyncAt = synced});
    EXPECT_FALSE(r.copyWith({.lastSyncAt = Clear}).lastSyncAt());
    EXPECT_EQ(r.copyWith({.uuid = QStringLiteral("r2")}).lastSyncAt(), synced);

    // Starts from the defaults and changes two fields; showTimer stands for those not given.
    const UserSettings s = UserSettings{}.copyWith({.boardScale = 2.5, .languageCode = QStringLiteral("de")});
    EXPECT_EQ(s.boardScale, 2.5);
    EXPECT_EQ(s.languageCode, "de");
    EXPECT_TRUE(s.showTimer);
}

TEST(Enumerations, UnknownCodesDecodeToTheFirstValueAndTextFormsNameTheType) {
    EXPECT_EQ(battlefrontOriginFromCode(7), BattlefrontOrigin::local);
    EXPECT_EQ(battlefrontOriginFromCode(2), BattlefrontOrigin::replay);
    EXPECT_EQ(battlefrontMiningMethodFromCode(-1), BattlefrontMiningMethod::allBlind);
    EXPECT_EQ(battlefrontMiningMethodFromCode(2), BattlefrontMiningMethod::allFlag);
    // Code 2 is valid for the battlefront's mining method but not for a record's, so the two
    // decoders must not be swapped.
    EXPECT_EQ(miningMethodFromCode(2), MiningMethod::blind);
    EXPECT_EQ(miningMethodFromCode(1), MiningMethod::flag);
    EXPECT_EQ(actionTypeFromCode(5), ActionType::leftClick);
    // The action keeps the raw 9 in its field; the fallback happens when action() decodes it.
    EXPECT_EQ(GameAction{.a = 9}.action(), ActionType::leftClick);
    EXPECT_EQ(toString(ActionType::leftClick), "ActionType.leftClick");
    EXPECT_EQ(toString(BattlefrontMiningMethod::hasBlind), "BattlefrontMiningMethod.hasBlind");
    EXPECT_EQ(toString(StartGameType::resetCurrentMap), "StartGameType.resetCurrentMap");
}

TEST(DisplayHelpers, TextsAndColours) {
    ManualClock clock(t0);
    ScopedClock use(clock);
    EXPECT_EQ(getRecordStatusText(nullptr), "notStarted");
    const GameRecord playing = record();
    EXPECT_EQ(getRecordStatusText(&playing), "inProgress");
    // Both results come from the same unfinished record, which works because complete leaves it
    // unchanged. The end equals the start here, so a game of zero length is accepted.
    const GameRecord won = playing.complete(t0, true), lost = playing.complete(t0, false);
    EXPECT_EQ(getRecordStatusText(&won), "victory");
    EXPECT_EQ(getRecordStatusText(&lost), "defeat");
    EXPECT_EQ(getRecordMiningMethodText(MiningMethod::flag), "miningMethodFlag");
    EXPECT_EQ(getBattlefrontCompletionStatusText(false), "inProgress");
    EXPECT_EQ(getBattlefrontColor(Battlefront{.origin = BattlefrontOrigin::remote}), 0xFF1E88E5u);
    EXPECT_EQ(getBattlefrontColor(Battlefront{.origin = BattlefrontOrigin::replay}), 0xFF1976D2u);
    EXPECT_EQ(getRankColor(1), 0xFFF57C00u);
    EXPECT_EQ(getRankColor(3), 0xFFFFB74Du);
    EXPECT_EQ(getRankColor(0), 0xFF757575u);
    // Six characters are exactly at the default limit and stay whole. The next text has seven, so
    // six are kept and three dots follow; the limit counts characters, not UTF-8 bytes.
    EXPECT_EQ(limitText(QStringLiteral("abcdef")), "abcdef");
    EXPECT_EQ(limitText(QStringLiteral("战线一二三四五")), QStringLiteral("战线一二三四..."));
    // The year is written without padding, while the other parts take two digits.
    EXPECT_EQ(formatDateTime(DateTime::local({.year = 987, .month = 3, .day = 4, .hour = 5, .minute = 6, .second = 7})),
              "987-03-04 05:06:07");
    EXPECT_EQ(formatGameDuration(7s), "007");
    // Three digits is a minimum width: longer games are neither cut nor split into minutes.
    EXPECT_EQ(formatGameDuration(1234s), "1234");
}
