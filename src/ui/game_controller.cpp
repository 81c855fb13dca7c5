/*
 * Hands the engine's state to QML and turns the page's gestures into engine calls. Property reads
 * go straight to GameService, and its changed() is forwarded with a raised revision count. Longer
 * operations are coroutines started without waiting for them; taps and opening a game report back
 * by signals of their own, through a QPointer because the controller may be gone by then. The
 * player's pause is kept here in _paused: it stops the engine's clock and blocks input on the
 * board, and it has to be lifted before a restart or the final stop.
 */
#include "ui/game_controller.h"

#include <QPointer>

#include "core/game/constants.h"
#include "core/records/display_helpers.h"
#include "core/util/app_config.h"
#include "core/util/async.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "engine/game_service.h"
#include "engine/game_statistics.h"
#include "providers/battlefront_list_models.h"
#include "providers/replay_link.h"
#include "storage/database_service.h"
#include "ui/ui_texts.h"

namespace zelvar {

GameController::GameController(GameService& game, QObject* parent) : QObject(parent), _game(game) {
    connect(&_game, &GameService::changed, this, [this] {
        // A level that is won, lost, left or being loaded can no longer be paused, so the pause
        // ends here before the page hears of the change.
        if (_paused && !canPause()) dropPause();
        // Invokables such as cellValue() have no notify signal; a QML binding that also reads
        // revision is evaluated again on each change.
        ++_revision;
        emit changed();
    });
}

bool GameController::canPause() const {
    return !_game.isReplayMode() && !_game.isLoading() && _game.gameState() == GameState::Playing;
}

// Does nothing when already paused or when no level is in play, so the clock is stopped once per
// pause.
void GameController::pauseGame() {
    if (_paused || !canPause()) return;
    _paused = true;
    _game.pauseGameTimer();
    ++_revision;
    emit changed();
}

void GameController::resumeGame() {
    if (!_paused) return;
    dropPause();
    ++_revision;
    emit changed();
}

// The flag is cleared before the clock is resumed: should that call emit changed(), the handler
// above finds no pause left to drop.
void GameController::dropPause() {
    _paused = false;
    _game.resumeGameTimer();
}

int GameController::gameState() const {
    return _game.gameState();
}
int GameController::operationMode() const {
    return _game.operationMode();
}
int GameController::currentLevel() const {
    return _game.currentLevel();
}
int GameController::mineCount() const {
    return _game.mineCount();
}
int GameController::remainingMines() const {
    return _game.remainingMines();
}
int GameController::totalActions() const {
    return _game.totalActions();
}
int GameController::durationSeconds() const {
    // The cast cuts off the fraction, so 83.9 seconds count as 83.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(_game.gameDuration()).count());
}
int GameController::unrevealedCount() const {
    return _game.unrevealedCount();
}
bool GameController::isReplayMode() const {
    return _game.isReplayMode();
}
bool GameController::isReplaying() const {
    return _game.isReplaying();
}
bool GameController::canStepForward() const {
    return _game.canStepForward();
}
bool GameController::canStepBackward() const {
    return _game.canStepBackward();
}
bool GameController::hasNextLevel() const {
    return _game.hasNextLevel();
}
bool GameController::hasPreviousLevel() const {
    return _game.hasPreviousLevel();
}
bool GameController::isLoading() const {
    return _game.isLoading();
}
bool GameController::isNewbie() const {
    return _game.isNewbie();
}
bool GameController::isCloudMap() const {
    return _game.isCloudMap();
}
QString GameController::battlefrontName() const {
    return _game.battlefrontName();
}
// An absent coordinate and the -1 of a mode change look the same to QML; cellCoolingMask and
// modeCoolingMask tell the cases apart.
int GameController::nextReplayX() const {
    return _game.nextReplayX().value_or(-1);
}
int GameController::nextReplayY() const {
    return _game.nextReplayY().value_or(-1);
}
int GameController::nextReplayDurationMs() const {
    return _game.nextReplayDurationMs().value_or(-1);
}
bool GameController::nextReplayDurationOverMax() const {
    return _game.nextReplayDurationOverMax();
}

// Needs a duration and both coordinates, neither of them negative. The optionals are tested before
// they are dereferenced, so the order of the conditions matters.
bool GameController::cellCoolingMask() const {
    return _game.isReplayMode() && _game.showingCoolingMask() && _game.nextReplayDurationMs() && _game.nextReplayX() &&
           _game.nextReplayY() && *_game.nextReplayX() >= 0 && *_game.nextReplayY() >= 0;
}

bool GameController::modeCoolingMask() const {
    // An empty optional does not equal -1, so a replay without a next step shows no mask on the
    // mode switch either.
    return _game.isReplayMode() && _game.showingCoolingMask() && _game.nextReplayDurationMs() &&
           _game.nextReplayX() == -1 && _game.nextReplayY() == -1;
}

// The counter has two digits: levels past 99 show 99.
int GameController::levelCounterValueFor(int level) {
    // Level 0 shows as 1 and level 98 as 99; level 120 would be 121 and stays at 99.
    return std::min(displayLevel(level), 99);
}

bool GameController::levelCounterVisible() const {
    if (_game.isReplayMode()) return true;
    const int level = _game.currentLevel();
    // Hidden on the first level of either kind: 0 for an ordinary battlefront, -15 for a newbie
    // one, which both display as 1.
    return !(level == 0 || level <= -15);
}

int GameController::cellValue(int x, int y) const {
    return _game.getCellValue(x, y);
}
int GameController::cellState(int x, int y) const {
    return _game.getCellState(x, y);
}
bool GameController::cellHeld(int x, int y) const {
    return _game.isCellHeld(x, y);
}

// The caller gets no result back. These tasks take `what` along as the text for a failure, and
// operationFailed is not raised for them; that signal belongs to tapTask.
void GameController::run(QCoro::Task<> task, const QString& what) {
    startDetached(std::move(task), what);
}

namespace {
// Parameters are held by value or as pointers because the coroutine outlives the call that started
// it. The QPointer turns null if the controller is destroyed during the wait, whereas `game` is a
// plain pointer and has to stay alive until the click has been handled.
QCoro::Task<> tapTask(QPointer<GameController> self, GameService* game, int x, int y, bool longPress, bool right) {
    try {
        auto click = game->handleCellClick(x, y, longPress, right);
        co_await click;
    } catch (const std::exception& e) {
        if (self) emit self->operationFailed(failureText(e));
        co_return;
    }
    // Checked before the game is read again, since the service may have gone together with the
    // controller.
    if (!self) co_return;
    const int state = game->gameState();
    if (state == GameState::Won || state == GameState::Lost) emit self->gameFinished(state == GameState::Won);
}
}  // namespace

void GameController::tapCell(int x, int y, bool isLongPress, bool isRightClick) {
    if (_paused) return;  // the board is covered
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle, and tapTask reports standard exceptions itself.
    tapTask(QPointer<GameController>(this), &_game, x, y, isLongPress, isRightClick);
}

void GameController::heldCell(int x, int y) {
    if (_paused) return;
    _game.heldCell(x, y);
}
void GameController::cancelHeldCell() {
    // Allowed during a pause as well, so that a cell held when the pause began can still be let
    // go.
    _game.cancelHeldCell();
}
void GameController::toggleOperationMode() {
    if (_paused) return;  // a recorded change now would carry the pause in its gap
    _game.toggleOperationMode();
}
void GameController::restartCurrentLevel() {
    // The new attempt must not begin with the board covered and taps refused.
    if (_paused) dropPause();
    run(_game.restartCurrentLevel(), QStringLiteral("重新开始失败"));
}
void GameController::startNextLevel() {
    // The next level is started from the current map, so without one there is nothing to go on
    // from.
    if (!_game.map()) return;
    run(_game.startNextLevel(*_game.map()), QStringLiteral("开始下一关失败"));
}
void GameController::stepForward() {
    run(_game.stepForward(), QStringLiteral("回放前进失败"));
}
void GameController::stepBackward() {
    run(_game.stepBackward(), QStringLiteral("回放后退失败"));
}
void GameController::playReplay() {
    run(_game.playReplay(), QStringLiteral("回放失败"));
}
void GameController::pauseReplay() {
    _game.pauseReplay();
}
void GameController::goToNextLevel() {
    run(_game.goToNextLevel(), QStringLiteral("回放下一关失败"));
}
void GameController::goToPreviousLevel() {
    run(_game.goToPreviousLevel(), QStringLiteral("回放上一关失败"));
}
void GameController::pauseGameTimer() {
    _game.pauseGameTimer();
}
void GameController::resumeGameTimer() {
    // The window coming back must not start the clock under the player's own pause; resumeGame
    // does that.
    if (_paused) return;
    _game.resumeGameTimer();
}
// The page calls this as it closes: the clock and a running playback stop with it.
void GameController::stopGameTimer() {
    // Dropping the pause resumes the clock, so this has to come before the stop; the other way
    // round the clock would be set going again as the page closes.
    if (_paused) dropPause();
    _game.stopGameTimer();
    _game.stopReplay();
}
void GameController::cancelLoading() {
    _game.cancelLoading();
}

QVariantMap GameController::resultInfo() const {
    const int level = _game.currentLevel();
    const bool won = _game.gameState() == GameState::Won;
    const int levelPlusOne = level + 1;  // the next-level rule counts this way for both kinds
    const int mines = _game.mineCount();
    // Worked out from the level number alone, while `mines` is the count of the game just played;
    // mineIncrease is the difference between the two.
    const int nextMines = Constants::calculateMineCount(level + 1);
    return {
        {QStringLiteral("won"), won},
        {QStringLiteral("durationSeconds"), durationSeconds()},
        // The same whole seconds as the timer counter: "083s".
        {QStringLiteral("durationText"), formatGameDuration(_game.gameDuration()) + QStringLiteral("s")},
        {QStringLiteral("displayLevel"), displayLevel(level)},
        {QStringLiteral("nextDisplayLevel"), displayLevel(level + 1)},
        {QStringLiteral("totalActions"), _game.totalActions()},
        {QStringLiteral("level"), level},
        {QStringLiteral("isNewbie"), level < 0},
        {QStringLiteral("mineCount"), mines},
        {QStringLiteral("nextMines"), nextMines},
        {QStringLiteral("mineIncrease"), nextMines - mines},
        {QStringLiteral("offerNextLevel"), won && (levelPlusOne > 0 || levelPlusOne < -1)},
        {QStringLiteral("statistics"), statistics()},
    };
}

// The finished game measured from its record: empty while there is no record of this map.
QVariantMap GameController::statistics() const {
    const std::optional<MapData>& map = _game.map();
    const std::optional<GameRecord>& record = _game.state().currentRecord();
    // A record of another map would be measured against the wrong mines, so the uuids have to
    // match.
    if (!map || !record || record->mapUuid() != map->uuid) return {};
    return statisticsItem(measureLevel(*map, *record));
}

QVariantMap GameController::copyReplayLink() const {
    const std::optional<GameRecord>& current = _game.state().currentRecord();
    if (!current) return {};
    // The stored copy carries the sync time a sync run gave it since the game ended.
    std::optional<GameRecord> stored = _database ? _database->getRecord(current->uuid()) : std::nullopt;
    // Falls back to the record in memory when there is no database or it does not hold this
    // record. The qualified name is needed because the member of the same name hides the free
    // function.
    return zelvar::copyReplayLink(stored ? *stored : *current, AppConfig::current().apiBaseUrl);
}

// Builds up to three lines. The newbie test comes first, so a level below 0 gets the newbie text
// wherever the battlefront comes from. Otherwise a local battlefront shows its level alone, and a
// remote one shows level and total, both counted from 1: level 4 with remoteLatestLevel 9 passes 5
// and 10. Without a battlefront the total is 1.
QString GameController::statusTooltip(UiTexts* texts) const {
    if (!texts) return {};
    const AppLocalizations& l = texts->l10n();
    const auto& b = _game.battlefront();
    const int level = _game.currentLevel();
    QStringList parts;
    parts << _game.battlefrontName();
    if (b && b->origin == BattlefrontOrigin::remote)
        parts << l.creator() + QStringLiteral(":") + b->remoteDeviceNickname.value_or(QString());
    if (level < 0)
        parts << l.getNewbieLevel(displayLevel(level));
    else if (b && b->origin == BattlefrontOrigin::local)
        parts << l.getLevel(displayLevel(level));
    else
        parts << l.getTotalLevelTooltip(level + 1, b ? b->remoteLatestLevel + 1 : 1);
    return parts.join(QLatin1Char('\n'));
}

QVariantMap GameController::layoutBoard(double width, double height, int columns, int rows, bool autoWidth,
                                        int manualWidth) const {
    // The struct is unpacked into a map because BoardLayout is not a type QML can read.
    const BoardLayout b = computeBoardLayout(width, height, columns, rows, autoWidth, manualWidth);
    return {{QStringLiteral("cellSize"), b.cellSize},
            {QStringLiteral("width"), b.width},
            {QStringLiteral("height"), b.height},
            {QStringLiteral("fitScale"), b.fitScale}};
}

double GameController::clampScale(double scale) {
    return clampBoardScale(scale);
}
double GameController::zoomedScale(double current, double delta, double fitScale) {
    return zoomedBoardScale(current, delta, fitScale);
}
int GameController::adjustedBoardWidth(int current, int delta, double windowWidth, double windowHeight) {
    // Without the qualifier the name would find this member again and the call would never end.
    return zelvar::adjustedBoardWidth(current, delta, windowWidth, windowHeight);
}
QPointF GameController::scrollForZoom(double contentX, double contentY, double px, double py, double oldZoom,
                                      double newZoom, double contentWidth, double contentHeight, double viewWidth,
                                      double viewHeight) {
    const ScrollPosition p = zelvar::scrollForZoom(contentX, contentY, px, py, oldZoom, newZoom, contentWidth,
                                                   contentHeight, viewWidth, viewHeight);
    return {p.x, p.y};
}

namespace {
// Waits for initialize() before starting anything, then picks by argument: no battlefront means a
// new battle, whatever `replay` says; with one, `replay` decides between replaying and continuing.
// The name and the battlefront are copies, as the caller's references may be gone by the time they
// are used.
QCoro::Task<> openTask(QPointer<GameController> self, GameService* game, bool replay, bool newbie, QString name,
                       std::optional<Battlefront> battlefront) {
    try {
        auto init = game->initialize();
        co_await init;
        if (!battlefront) {
            auto start = game->startNewBattle(name, newbie);
            co_await start;
        } else if (replay) {
            auto start = game->replayBattlefront(*battlefront);
            co_await start;
        } else {
            auto start = game->continueBattle(*battlefront);
            co_await start;
        }
    } catch (...) {
        // Catches everything, not just standard exceptions, so that a page waiting for the outcome
        // gets openFailed whatever was thrown.
        const QString reason = failureText(std::current_exception());
        debugPrint(QStringLiteral("打开游戏失败: ") + reason);
        if (self) emit self->openFailed(reason);
        co_return;
    }
    // Outside the try block, so an exception from a handler of opened() is not reported as a
    // failure to open.
    if (self) emit self->opened();
}
}  // namespace

// Accepts a whole Battlefront, a uuid text or a map with a "uuid" key. An unknown uuid is answered
// with openFailed before this call returns, so the page has to connect its handlers first.
void GameController::openGame(bool isReplayMode, bool isNewbie, const QString& battlefrontName,
                              const QVariant& battlefront) {
    std::optional<Battlefront> chosen;
    if (battlefront.metaType() == QMetaType::fromType<Battlefront>()) {
        chosen = battlefront.value<Battlefront>();
    } else {
        const QString uuid = battlefront.typeId() == QMetaType::QString
                                 ? battlefront.toString()
                                 : battlefront.toMap().value(QStringLiteral("uuid")).toString();
        // An empty uuid, which an invalid or empty variant also gives, leaves `chosen` unset and
        // so asks for a new battle.
        if (!uuid.isEmpty()) {
            if (_database) chosen = _database->getBattlefront(uuid);
            // A uuid that cannot be found, or looked up for want of a database, must stop here;
            // passing on the empty optional would start a new battle in place of the one asked
            // for.
            if (!chosen) {
                const QString reason = QStringLiteral("战线不存在: ") + uuid;
                debugPrint(QStringLiteral("打开游戏失败: ") + reason);
                emit openFailed(reason);
                return;
            }
        }
    }
    startDetached(
        openTask(QPointer<GameController>(this), &_game, isReplayMode, isNewbie, battlefrontName, std::move(chosen)),
        QStringLiteral("打开游戏失败"));
}

}  // namespace zelvar
