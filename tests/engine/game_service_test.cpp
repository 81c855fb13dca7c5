// The engine as the game page drives it, over a real store.
#include "engine/engine_fixture.h"

using namespace zelvar;
using namespace zelvar::testing;
using namespace std::chrono_literals;

namespace {

TEST_F(Engine, FirstClickOfANewbieBattleCreatesBattlefrontMapAndRecord) {
    // With true the battle starts at level -15 with 15 mines; with false, as in the other tests,
    // it starts at level 0 with 81.
    run(game->startNewBattle(QStringLiteral("Alpha"), true));
    EXPECT_EQ(game->battlefrontName(), "Alpha");
    EXPECT_EQ(game->mineCount(), 15);
    EXPECT_EQ(game->gameState(), GameState::Ready);
    // Time spent before the first click is not play: the click's gap is still 0 in the record read
    // below.
    clock.advance(1500ms);
    click(0, 0);

    ASSERT_TRUE(game->battlefront());
    const Battlefront b = *db->getBattlefront(game->battlefront()->uuid);
    EXPECT_EQ(b.name, "Alpha");
    EXPECT_EQ(b.latestLevel, -15);
    EXPECT_FALSE(b.isCompleted);
    const MapData m = *db->getMap(game->map()->uuid);
    EXPECT_EQ(m.level, -15);
    EXPECT_FALSE(m.previousMapUuid);
    EXPECT_EQ(m.battlefrontUuid, b.uuid);
    EXPECT_EQ(made.size(), 1u);
    const GameRecord r = storedRecord();
    // The record opens with the settings in force at the first click, and the click itself follows
    // as entry 1. Only the click counts as an action, so totalActions is 1 while the record holds
    // two entries.
    ASSERT_EQ(r.actions().size(), 2u);
    EXPECT_EQ(r.actions()[0].action(), ActionType::changeSettings);
    EXPECT_EQ(r.actions()[0].st, (Json{{"operationMode", 0}}));
    EXPECT_EQ(r.actions()[1], (GameAction{.s = 2, .x = 0, .y = 0, .a = 0, .t = 0}));
    EXPECT_EQ(game->gameState(), GameState::Playing);
    EXPECT_EQ(game->totalActions(), 1);
    // The three mines are all the neighbours this corner cell has, so the opening that spreads
    // from (0,0) cannot reach it.
    EXPECT_EQ(game->getCellState(15, 29), CellState::Hidden);
    EXPECT_EQ(game->getCellState(5, 5), CellState::Revealed);
}

TEST_F(Engine, FirstClickInFlagModeMakesTheMapThenFlagsTheCell) {
    run(game->startNewBattle(QStringLiteral("F"), false));
    // The mode is switched while there is no map or record yet, so it has to be carried into the
    // record's opening settings entry, which reads operationMode 1 below.
    game->toggleOperationMode();
    click(3, 4);
    EXPECT_EQ(game->getCellState(3, 4), CellState::Flagged);
    // 81 is the mine count of level 0, not the number of mines drawn: layoutMap takes the count
    // from the level, so one flag leaves 80 although the board has three mines.
    EXPECT_EQ(game->remainingMines(), 81 - 1);
    const GameRecord r = storedRecord();
    EXPECT_EQ(r.actions()[0].st, (Json{{"operationMode", 1}}));
    EXPECT_EQ(r.miningMethod(), MiningMethod::flag);
}

TEST_F(Engine, ANewBattleNameWinsOverThePreviousBattlefront) {
    run(game->startNewBattle(QStringLiteral("First"), false));
    // This click creates the first battlefront, so there is an old name that could hide the new
    // one. The second battle is not clicked: its name has to show before its own battlefront is
    // stored.
    click(0, 0);
    run(game->startNewBattle(QStringLiteral("Second"), false));
    EXPECT_EQ(game->battlefrontName(), "Second");
}

TEST_F(Engine, WinningThenNextLevelKeepsTheWinAndDropsTheOtherGames) {
    run(game->startNewBattle(QStringLiteral("B"), false));
    click(0, 0);
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    const MapData won = *db->getMap(game->map()->uuid);
    ASSERT_TRUE(won.completedAt);
    const Battlefront b = *db->getBattlefront(game->battlefront()->uuid);
    EXPECT_TRUE(b.isCompleted);
    // Neither click placed a flag, so the only win of this battlefront is a blind one.
    EXPECT_EQ(b.miningMethod, BattlefrontMiningMethod::allBlind);
    const GameRecord winning = storedRecord();
    EXPECT_TRUE(winning.isWin());
    EXPECT_EQ(game->totalActions(), 2) << "the winning click counts";
    // An abandoned game on the same map goes when the next level starts.
    const GameRecord abandoned({.uuid = QStringLiteral("abandoned"), .mapUuid = won.uuid, .startTime = now()});
    // Saved straight to the store, so the engine does not hold this record: the clean-up has to
    // find it by its map, and must spare the winning record of that same map.
    run(db->saveRecord(abandoned));

    run(game->startNextLevel(won));
    EXPECT_EQ(game->gameState(), GameState::Ready);
    EXPECT_EQ(game->currentLevel(), 1);
    EXPECT_EQ(game->mineCount(), 87);
    // The new map is made by this click, not by startNextLevel. The click also hands the won map's
    // uuid to the generator, which links the levels into a chain.
    click(2, 2);
    EXPECT_EQ(made.back().previous, won.uuid);
    EXPECT_EQ(game->map()->previousMapUuid, won.uuid);
    EXPECT_FALSE(db->getRecord(QStringLiteral("abandoned")));
    EXPECT_TRUE(db->getRecord(winning.uuid()));
    const Battlefront next = *db->getBattlefront(b.uuid);
    EXPECT_EQ(next.latestLevel, 1);
    // The win had set this flag on the battlefront; moving to an unplayed level takes it back.
    EXPECT_FALSE(next.isCompleted);
}

// Issue 37: a player wins level 1 (level 0 inside), goes home and starts a new battle; the
// new battle's first click runs the level-zero clean-up, which keeps the won battlefront with
// its map and winning record (its latestLevel is still 0) and removes one given up unwon.
TEST_F(Engine, ANewBattleKeepsABattlefrontWhoseFirstLevelWasWon) {
    run(game->startNewBattle(QStringLiteral("Given up"), false));
    click(0, 0);
    const QString givenUp = game->battlefront()->uuid;

    run(game->startNewBattle(QStringLiteral("Won"), false));
    click(0, 0);
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    const QString won = game->battlefront()->uuid;
    const QString wonMap = game->map()->uuid;
    const QString winning = game->state().currentRecord()->uuid();
    // Winning leaves latestLevel at 0; it rises only with startNextLevel. Level 0 alone therefore
    // cannot tell this battlefront from the one given up, and the clean-up has to look at the win
    // as well.
    ASSERT_EQ(db->getBattlefront(won)->latestLevel, 0);

    run(game->startNewBattle(QStringLiteral("Next"), false));
    click(0, 0);
    EXPECT_FALSE(db->getBattlefront(givenUp)) << "given up before any win: cleaned up";
    ASSERT_TRUE(db->getBattlefront(won));
    EXPECT_TRUE(db->getMap(wonMap));
    ASSERT_TRUE(db->getRecord(winning));
    EXPECT_TRUE(db->getRecord(winning)->isWin());
    // The two left are the won battlefront and the one that the last click created.
    EXPECT_EQ(db->getNotReplayBattlefronts(false).size(), 2u);
    EXPECT_EQ(db->getRecordByBattlefront(*db->getBattlefront(won))->uuid(), winning);
}

TEST_F(Engine, RestartAfterALossMakesANewMapAndDeletesTheLostOne) {
    run(game->startNewBattle(QStringLiteral("R"), false));
    click(0, 0);
    // The first click did not open this cell, since a mine stays hidden, so the click loses the
    // game. It is the third entry of the record, after the settings and the first click.
    click(14, 29);  // a mine
    ASSERT_EQ(game->gameState(), GameState::Lost);
    const QString lostMap = game->map()->uuid;
    const QString lostRecord = game->state().currentRecord()->uuid();
    EXPECT_TRUE(storedRecord().isCompleted());
    click(15, 29);  // after the end: nothing, not recorded
    EXPECT_EQ(storedRecord().actions().size(), 3u);

    // The lost map was generated here, so a restart discards it and waits in Ready for a first
    // click to make another at the same level. A map from the cloud is kept instead, as a later
    // test shows.
    run(game->restartCurrentLevel());
    EXPECT_EQ(game->gameState(), GameState::Ready);
    click(1, 1);
    EXPECT_NE(game->map()->uuid, lostMap);
    EXPECT_EQ(game->map()->level, 0);
    EXPECT_FALSE(db->getMap(lostMap));
    EXPECT_FALSE(db->getRecord(lostRecord));
    // One map left means that the new one replaced the lost one and was not stored beside it.
    EXPECT_EQ(db->getMapsByBattlefrontUuid(game->battlefront()->uuid).size(), 1u);
}

TEST_F(Engine, MiningMethodFollowsTheWinsOfTheBattlefront) {
    run(game->startNewBattle(QStringLiteral("M"), false));
    click(0, 0);
    click(0, 0, false, true);  // a right click on an opened empty cell still counts as flagging
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    EXPECT_EQ(db->getBattlefront(game->battlefront()->uuid)->miningMethod, BattlefrontMiningMethod::allFlag);
    // The second level is won without any flagging, so the battlefront goes from allFlag to
    // hasBlind: one blind win among the flagged ones is enough.
    run(game->startNextLevel(*game->map()));
    click(0, 0);
    click(15, 29);
    EXPECT_EQ(db->getBattlefront(game->battlefront()->uuid)->miningMethod, BattlefrontMiningMethod::hasBlind);
}

TEST_F(Engine, AChordThatLosesCompletesTheRecordOnce) {
    // Cell (1,1) touches the mines at (0,0) and (2,2), so it shows 2 and nothing spreads from it.
    // The mine at (8,8) is not among its neighbours.
    mines = {{0, 0}, {2, 2}, {8, 8}};
    run(game->startNewBattle(QStringLiteral("C"), false));
    click(1, 1);  // a 2: opens only itself
    ASSERT_EQ(game->getCellValue(1, 1), 2);
    // Two flags match the number 2, which is what lets the chord open the rest, even though both
    // stand on cells without a mine.
    click(1, 0, false, true);  // two wrong flags
    click(0, 1, false, true);
    click(1, 1);  // chord: opens both mines and every other hidden neighbour
    EXPECT_EQ(game->gameState(), GameState::Lost);
    const GameRecord r = storedRecord();
    EXPECT_TRUE(r.isCompleted());
    EXPECT_FALSE(r.isWin());
    // These six are the eight neighbours of (1,1) less the two flagged ones. The chord does not
    // stop at the first mine it opens.
    for (auto [x, y] : {std::pair{0, 0}, {2, 2}, {2, 0}, {2, 1}, {0, 2}, {1, 2}})
        EXPECT_EQ(game->getCellState(x, y), CellState::Revealed) << x << "," << y;
    // The three counted actions are the first click and the two flags.
    EXPECT_EQ(game->totalActions(), 3) << "the losing chord is not counted";
}

// What a continued game has to reproduce, copied out as plain values so that the first game can be
// compared with a second one. The test compares field by field because the duration needs rounding
// first.
struct Snapshot {
    std::vector<int> cells;
    int gameState, flagged, remaining, mode, actions;
    Duration duration;
    bool operator==(const Snapshot&) const = default;
};

// The cells are passed in because the helper that reads them belongs to the fixture. The values
// fill the struct by position and five of them are plain ints, so a changed order would still
// compile; keep it in step with the fields.
Snapshot snapshot(GameService& g, const std::vector<int>& cells) {
    return {cells, g.gameState(), g.state().flaggedCount(), g.remainingMines(), g.operationMode(), g.totalActions(),
            g.gameDuration()};
}

TEST_F(Engine, ContinuingReproducesUnfinishedLostAndWonGamesExactly) {
    // The extra mine at (5,20) stands alone: the first click opens the cells around it and leaves
    // it hidden, so it can be flagged while (15,29) still wins.
    mines = {{14, 28}, {15, 28}, {14, 29}, {5, 20}};
    for (const char* ending : {"unfinished", "lost", "won"}) {
        SCOPED_TRACE(ending);
        run(game->startNewBattle(QString::fromLatin1(ending), false));
        click(0, 0);
        wait(3000);
        click(5, 20, false, true);  // flag the lone mine
        game->toggleOperationMode();  // flag mode
        click(6, 6);                  // a flag on an opened cell: nothing on the board
        wait(2000);
        if (std::string(ending) == "lost") {
            // Back to reveal mode first, since in flag mode this click would flag the mine instead
            // of opening it. The unfinished game skips this branch and so is saved in flag mode,
            // which the comparison of modes then covers.
            game->toggleOperationMode();
            click(14, 29);
        } else if (std::string(ending) == "won") {
            game->toggleOperationMode();
            click(15, 29);
        }
        wait(1000);
        const Snapshot before = snapshot(*game, boardStates(*game));
        const Battlefront b = *game->battlefront();

        auto fresh = newGame();
        // The battlefront is read again from the store and the game object is new, so what it
        // shows can only have come from saved data.
        run(fresh->continueBattle(*db->getBattlefront(b.uuid)));
        const Snapshot after = snapshot(*fresh, boardStates(*fresh));
        EXPECT_EQ(after.cells, before.cells);
        EXPECT_EQ(after.gameState, before.gameState);
        EXPECT_EQ(after.flagged, before.flagged);
        EXPECT_EQ(after.remaining, before.remaining);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.actions, before.actions);
        // A continued game has its duration in whole seconds, so the earlier one is cut to seconds
        // before comparing.
        EXPECT_EQ(after.duration, std::chrono::duration_cast<std::chrono::seconds>(before.duration));
        EXPECT_FALSE(fresh->isReplayMode());
        if (std::string(ending) == "unfinished") {
            // The clock resumes from the stored duration.
            wait(2000);
            // The unfinished game had played 3 + 2 + 1 = 6 s, so the continued one must show 8 s,
            // not 2 s.
            EXPECT_EQ(fresh->gameDuration(), before.duration + 2s);
            fresh->toggleOperationMode();  // back to reveal mode
            run(fresh->handleCellClick(15, 29, false, false));
            EXPECT_EQ(fresh->gameState(), GameState::Won);
        }
        // This game object ends with the round while the scheduler lives on in the fixture, so its
        // timer is stopped first.
        fresh->stopGameTimer();
    }
}

TEST_F(Engine, PausedTimeNeverCounts) {
    run(game->startNewBattle(QStringLiteral("P"), false));
    game->pauseGameTimer();  // before the first click: nothing to pause
    wait(60000);
    game->resumeGameTimer();
    click(0, 0);
    wait(10000);
    // The 60 s before the first click are left out, and so are the 30 s of the pause below: 10 s
    // and then 5 s of play make 15 s.
    EXPECT_EQ(game->gameDuration(), 10s);
    game->pauseGameTimer();
    wait(30000);
    game->resumeGameTimer();
    wait(5000);
    EXPECT_EQ(game->gameDuration(), 15s);
    EXPECT_EQ(storedRecord().durationSeconds(), 15);
    // The next action's gap holds the 15 s played since the first click, not the pause: the
    // record's gaps add up to its duration, so its replay keeps the rhythm of the game.
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    const GameRecord record = storedRecord();
    EXPECT_EQ(record.actions().back().t, 15000);
    std::int64_t gaps = 0;
    // Starts at 1 to leave out the opening settings entry. What remains is 0 for the first click
    // and 15000 for the winning one.
    for (std::size_t i = 1; i < record.actions().size(); ++i) gaps += record.actions()[i].t;
    EXPECT_EQ(gaps, 15000);
}

TEST_F(Engine, WinningSchedulesASyncHalfASecondAfterTheNextStateChange) {
    run(game->startNewBattle(QStringLiteral("S"), false));
    click(0, 0);
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    wait(2000);
    EXPECT_EQ(cloud.syncRequests, 0) << "winning itself notifies nothing";
    game->toggleOperationMode();  // a state notification while won
    // One millisecond short of the half second, so the request is shown to be delayed; the next
    // millisecond brings exactly one.
    wait(499);
    EXPECT_EQ(cloud.syncRequests, 0);
    wait(1);
    EXPECT_EQ(cloud.syncRequests, 1);
}

TEST_F(Engine, CloudMapLoadingIgnoresClicksAndAlwaysClearsTheFlag) {
    run(game->startNewBattle(QStringLiteral("L"), false));
    click(0, 0);
    click(15, 29);
    const MapData won = *game->map();
    // Set only after level 0 is won, so that level is generated locally and accounts for the
    // single entry in made that is checked below.
    cloud.registered = true;
    cloud.downloadDelayMs = 4000;
    cloud.remoteMap = layoutMap(kTwoClickWin, QString(), 1, 7, 7, won.uuid);

    // The task runs at once up to the sleep inside the download, so the loading flag is up before
    // any time passes. Keeping the task instead of running it to its end is what lets the test
    // click in the middle.
    auto next = game->startNextLevel(won);
    EXPECT_TRUE(game->isLoading());
    click(3, 3);  // ignored
    wait(4000);
    // The 4000 ms are over, so this only collects the finished task.
    run(std::move(next));
    EXPECT_FALSE(game->isLoading());
    EXPECT_EQ(game->gameState(), GameState::Playing) << "a cloud map starts at once";
    EXPECT_TRUE(game->map()->lastSyncAt);
    EXPECT_EQ(game->getCellState(7, 7), CellState::Revealed) << "its first click is made";
    // The two entries are the opening settings and the map's own first click at (7,7); the click
    // at (3,3) would have been a third.
    EXPECT_EQ(storedRecord().actions().size(), 2u) << "the ignored click was not recorded";
    EXPECT_TRUE(made.size() == 1u) << "nothing generated locally";

    // A failing download falls back to local generation and clears the flag.
    click(15, 29);
    cloud.failHard = true;
    cloud.downloadDelayMs = 0;
    run(game->startNextLevel(*game->map()));
    EXPECT_FALSE(game->isLoading());
    EXPECT_EQ(game->gameState(), GameState::Ready);
    EXPECT_EQ(game->currentLevel(), 2);
}

TEST_F(Engine, RestartingACloudMapReplaysTheSameMapFromItsFirstClick) {
    run(game->startNewBattle(QStringLiteral("C"), false));
    click(0, 0);
    click(15, 29);
    cloud.registered = true;
    // The previous map's uuid and level 1 make this the map that follows the level just won.
    cloud.remoteMap = layoutMap(kTwoClickWin, QString(), 1, 7, 7, game->map()->uuid);
    run(game->startNextLevel(*game->map()));
    const QString cloudMap = game->map()->uuid;
    const QString firstRecord = game->state().currentRecord()->uuid();
    click(14, 29);  // lose
    // Time passes after the loss so that a duration carried over from the lost game would show up
    // against the 0 s expected below.
    wait(5000);
    run(game->restartCurrentLevel());
    EXPECT_EQ(game->map()->uuid, cloudMap);
    // No click is needed after the restart: the map's own first click is made again, so the game
    // is in Playing and the new record already holds its settings and that click.
    EXPECT_EQ(game->gameState(), GameState::Playing);
    EXPECT_EQ(game->getCellState(7, 7), CellState::Revealed);
    EXPECT_EQ(game->gameDuration(), 0s);
    EXPECT_FALSE(db->getRecord(firstRecord)) << "the lost game of the cloud map is gone";
    EXPECT_EQ(storedRecord().actions().size(), 2u);
}

TEST_F(Engine, ClicksInReplayModeChangeNothing) {
    run(game->startNewBattle(QStringLiteral("Z"), false));
    click(0, 0);
    click(15, 29);
    run(game->replayBattlefront(*game->battlefront()));
    ASSERT_TRUE(game->isReplayMode());
    int notes = 0;
    QObject listener;  // the connection ends with this scope
    // Connected after the replay has started, so only notifications caused by the click and the
    // hold are counted.
    QObject::connect(game.get(), &GameService::changed, &listener, [&] { ++notes; });
    const auto before = boardStates(*game);
    click(3, 3);
    game->heldCell(3, 3);
    EXPECT_EQ(boardStates(*game), before);
    EXPECT_EQ(notes, 0);
    EXPECT_FALSE(game->isCellHeld(3, 3));
}

// A hand-made record on the won map: settings, then four clicks with known gaps.
struct Replay : Engine {
    // Plays and wins a game, then enters its replay at step 0. The entries are 0 settings, 1 first
    // click, 2 flag after 1000 ms, 3 unflag after 25000 ms and 4 the winning click after 2000 ms;
    // the tests below rely on these indexes and gaps.
    void SetUp() override {
        Engine::SetUp();
        mines = {{14, 28}, {15, 28}, {14, 29}, {10, 10}};
        run(game->startNewBattle(QStringLiteral("Replay"), false));
        click(0, 0);  // opens most of the board
        wait(1000);
        click(10, 10, false, true);  // flag
        wait(25000);
        click(10, 10, false, true);  // unflag
        wait(2000);
        click(15, 29);  // win
        ASSERT_EQ(game->gameState(), GameState::Won);
        recorded = storedRecord();
        ASSERT_EQ(recorded.actions().size(), 5u);
        run(game->replayBattlefront(*game->battlefront()));
    }
    // The record as it was saved before the replay began. The tests take their waiting times from
    // it and compare the store with it to see that a replay writes nothing.
    GameRecord recorded{GameRecord::Init{}};
};

TEST_F(Replay, FiveForwardStepsRebuildTheGame) {
    EXPECT_TRUE(game->canStepForward());
    EXPECT_FALSE(game->canStepBackward());
    for (int i = 0; i < 5; ++i) run(game->stepForward());
    EXPECT_FALSE(game->canStepForward());
    // Five steps but four actions: the settings entry is a step of the replay and is not counted.
    EXPECT_EQ(game->totalActions(), 4);
    std::int64_t sum = 0;
    for (const auto& a : recorded.actions()) sum += a.t;
    // Gaps are in milliseconds and Duration counts microseconds, hence the factor 1000. The clicks
    // alone give 0 + 1000 + 25000 + 2000 = 28000 ms. The clock was not moved while stepping, so
    // the duration comes from the record.
    EXPECT_EQ(game->gameDuration(), Duration(sum * 1000));
    EXPECT_EQ(game->gameState(), GameState::Won);
    EXPECT_EQ(storedRecord(), recorded) << "replay saves nothing";
}

TEST_F(Replay, SteppingBackRebuildsFromTheStartAndAnnouncesTheNextAction) {
    for (int i = 0; i < 3; ++i) run(game->stepForward());
    EXPECT_EQ(game->getCellState(10, 10), CellState::Flagged);
    run(game->stepBackward());
    // Three steps put the index at 3, and one back makes it 2, which is the flag. That is why
    // (10,10) is hidden again and is also the cell announced next.
    EXPECT_EQ(game->replay().currentIndex(), 2);
    EXPECT_EQ(game->getCellState(10, 10), CellState::Hidden);
    EXPECT_EQ(game->getCellState(0, 0), CellState::Revealed);
    EXPECT_EQ(game->nextReplayX(), 10);
    EXPECT_EQ(game->nextReplayY(), 10);
    EXPECT_EQ(game->totalActions(), 1);
}

TEST_F(Replay, AutomaticPlayKeepsTheRhythmWithLongPausesCut) {
    auto play = game->playReplay();
    EXPECT_TRUE(game->isReplaying());
    EXPECT_FALSE(game->showingCoolingMask()) << "the opening settings entry is not announced";
    // Each wait is the recorded gap of one entry, so the flag is due exactly at the end of the
    // third.
    wait(recorded.actions()[0].t);  // settings
    wait(recorded.actions()[1].t);  // first click
    wait(recorded.actions()[2].t);  // flag after one second
    EXPECT_EQ(game->getCellState(10, 10), CellState::Flagged);
    // The unflag came 25 s later: announced as 9.9 s, over the maximum.
    EXPECT_EQ(game->nextReplayDurationMs(), 9900);
    EXPECT_TRUE(game->nextReplayDurationOverMax());
    EXPECT_TRUE(game->showingCoolingMask());
    // Stops one millisecond before the shortened wait of 9900 ms ends, to show that the unflag
    // comes neither earlier nor after the recorded 25 s.
    wait(9899);
    EXPECT_EQ(game->getCellState(10, 10), CellState::Flagged);
    wait(1);
    EXPECT_EQ(game->getCellState(10, 10), CellState::Hidden);
    wait(2000);
    run(std::move(play));
    EXPECT_FALSE(game->isReplaying());
    EXPECT_EQ(game->gameState(), GameState::Won);
}

TEST_F(Replay, PlayingAtTheEndStartsNothingAndLeavesTheControlsFree) {
    for (int i = 0; i < 5; ++i) run(game->stepForward());
    ASSERT_FALSE(game->canStepForward());
    // No time is advanced here, so the playback has to end by itself.
    run(game->playReplay());
    EXPECT_FALSE(game->isReplaying()) << "nothing would ever clear the flag";
    EXPECT_TRUE(game->canStepBackward());
    run(game->stepBackward());
    EXPECT_EQ(game->replay().currentIndex(), 4);
    auto play = game->playReplay();  // from one step before the end it plays that step
    // The step left is the winning click, whose recorded gap is 2000 ms.
    wait(2000);
    run(std::move(play));
    EXPECT_FALSE(game->isReplaying());
    EXPECT_EQ(game->gameState(), GameState::Won);
}

TEST_F(Replay, PausingDuringAWaitStopsAfterItWithoutTheAction) {
    for (int i = 0; i < 3; ++i) run(game->stepForward());
    auto play = game->playReplay();
    wait(5000);
    game->pauseReplay();
    // 5000 + 4900 = 9900 ms, the whole shortened wait. The paused playback wakes at its end,
    // leaves the unflag undone and finishes, with the index still at 3.
    wait(4900);
    run(std::move(play));
    EXPECT_EQ(game->getCellState(10, 10), CellState::Flagged) << "the announced unflag did not happen";
    EXPECT_EQ(game->replay().currentIndex(), 3);
    EXPECT_EQ(game->nextReplayDurationMs(), 9900);
    // Pause then play again during a wait runs one playback, not two.
    auto again = game->playReplay();
    wait(3000);
    game->pauseReplay();
    auto third = game->playReplay();
    // The third playback waits its own 9900 ms. Had the second one gone on as well, it would have
    // unflagged after 6900 ms and won 2000 ms later, so an index of 4 here shows that one playback
    // is running.
    wait(9900);
    EXPECT_EQ(game->replay().currentIndex(), 4);
    wait(2000);
    run(std::move(third));
    run(std::move(again));
    EXPECT_EQ(game->gameState(), GameState::Won);
}

TEST_F(Replay, LevelNavigationNeedsARecordedLevel) {
    // Only level 0 was played, so there is no recorded level on either side.
    EXPECT_FALSE(game->hasPreviousLevel());
    EXPECT_FALSE(game->hasNextLevel());
    run(game->stepForward());
    // Level 5 has no record: the replay stays on its level, record and step.
    run(game->replay().switchToBattlefrontLevel(5));
    EXPECT_EQ(game->currentLevel(), 0);
    EXPECT_EQ(game->state().currentRecord()->uuid(), recorded.uuid());
    EXPECT_EQ(game->replay().currentIndex(), 1);
    EXPECT_TRUE(game->isReplayMode());
}

TEST_F(Replay, ABattlefrontWithNothingToReplayLeavesTheCurrentOneInPlace) {
    const QString current = game->battlefront()->uuid;
    Battlefront empty{.uuid = UuidGenerator::generateV4(), .name = QStringLiteral("empty"), .createdAt = now(),
                      .lastUpdated = now(), .latestLevel = 0};
    run(db->saveBattlefront(empty));
    // This battlefront is stored but has no map or record, so the request must leave the current
    // replay as it was.
    run(game->replayBattlefront(empty));
    EXPECT_EQ(game->battlefront()->uuid, current);
    EXPECT_EQ(game->state().currentRecord()->uuid(), recorded.uuid());

    // A record whose map belongs to another level does not fit the level asked for.
    Battlefront other = empty.copyWith({.latestLevel = 3});
    run(db->saveBattlefront(other));
    // The map is at level 2 while its battlefront stands at level 3, so the record saved below
    // exists but belongs to the wrong level.
    const MapData wrongLevel = layoutMap(kTwoClickWin, other.uuid, 2, 0, 0, std::nullopt);
    run(db->saveMap(wrongLevel));
    GameRecord stray({.uuid = UuidGenerator::generateV4(), .mapUuid = wrongLevel.uuid, .startTime = now()});
    run(db->saveRecord(stray));
    run(game->replayBattlefront(other));
    EXPECT_EQ(game->battlefront()->uuid, current);
}

// An automatic playback ends with its page, and when another game begins: no step runs after.
TEST_F(Replay, AutomaticPlayStopsWithItsPageAndWithANewGame) {
    // One way of leaving a running playback. The function takes the fixture as its argument, so
    // the table needs no captures.
    struct Case {
        const char* name;
        std::function<void(Replay&)> leave;
    };
    const std::vector<Case> cases{
        {"page closed", [](Replay& t) { t.game->stopReplay(); }},
        {"new battle", [](Replay& t) { t.run(t.game->startNewBattle(QStringLiteral("next"), false)); }},
        {"continue", [](Replay& t) { t.run(t.game->continueBattle(*t.game->battlefront())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round enters the replay afresh from game->battlefront(), so every way of leaving
        // must keep a battlefront there for the next round.
        run(game->replayBattlefront(*game->battlefront()));
        auto play = game->playReplay();
        wait(10);  // the first step (the opening settings entry) runs at once
        // Taken before leaving, so the check below also catches a step that runs during the
        // leaving itself.
        const int index = game->replay().currentIndex();
        c.leave(*this);
        const std::vector<int> after = boardStates(*game);
        // Far longer than what is left to play: the gaps after the first click come to 1000 + 9900
        // + 2000 ms, so a playback still alive would have moved the board by then.
        wait(60000);
        run(std::move(play));
        EXPECT_FALSE(game->isReplaying());
        EXPECT_EQ(game->replay().currentIndex(), index);
        EXPECT_EQ(boardStates(*game), after) << "a step ran after the playback was left";
    }
}

// Durations come from the monotonic clock: a wall clock set back neither throws nor makes a
// negative duration, and the game can still be won and its record completed.
TEST_F(Engine, AWallClockSetBackDuringAGameIsHarmless) {
    run(game->startNewBattle(QStringLiteral("clock"), false));
    click(0, 0);
    wait(3000);
    clock.stepWallClock(-std::chrono::hours(2));
    wait(2000);  // two clock ticks after the step
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(game->gameDuration()).count(), 5);
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    const GameRecord done = storedRecord();
    EXPECT_TRUE(done.isCompleted());
    // At the win the wall clock stands 1 h 59 min 55 s before the start, so an end time read
    // straight from it would fail here.
    EXPECT_FALSE(done.endTime()->isBefore(done.startTime()));
    EXPECT_EQ(done.duration(), std::chrono::seconds(5));
    const auto gaps = done.actions();
    for (const GameAction& a : gaps) EXPECT_GE(a.t, 0) << "action " << a.s;
}

// The level after a win is the battlefront's level at once: continuing it before its first
// click (the program closed in between) opens that level, and its first click continues the
// battlefront from the map that was won.
TEST_F(Engine, ContinuingBeforeTheFirstClickOfTheNextLevelOpensThatLevel) {
    run(game->startNewBattle(QStringLiteral("levels"), false));
    click(0, 0);
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    const MapData won = *game->map();
    run(game->startNextLevel(won));
    const Battlefront stored = *db->getBattlefront(game->battlefront()->uuid);
    EXPECT_EQ(stored.latestLevel, 1);

    // newGame gives this engine the same store and the same made list, so the count of two below
    // is one map from each engine.
    auto restarted = newGame();  // a new run of the program
    run(restarted->initialize());
    run(restarted->continueBattle(stored));
    EXPECT_EQ(restarted->currentLevel(), 1);
    EXPECT_EQ(restarted->gameState(), GameState::Ready);
    EXPECT_EQ(restarted->mineCount(), Constants::calculateMineCount(1));
    run(restarted->handleCellClick(0, 0, false, false));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made.back().level, 1);
    // This engine never saw the win, so the link to the won map has to come from the store.
    EXPECT_EQ(made.back().previous, won.uuid);
    EXPECT_EQ(restarted->battlefront()->uuid, stored.uuid) << "the same battlefront goes on";
    EXPECT_EQ(db->getNotReplayBattlefronts(true).size(), 1u);
}

}  // namespace
