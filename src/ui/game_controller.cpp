#include "ui/game_controller.h"

#include <QPointer>

#include "core/game/constants.h"
#include "core/util/async.h"
#include "core/util/debug_print.h"
#include "engine/game_service.h"
#include "ui/ui_texts.h"

namespace zelvar {

GameController::GameController(GameService& game, QObject* parent) : QObject(parent), _game(game) {
    connect(&_game, &GameService::changed, this, [this] {
        ++_revision;
        emit changed();
    });
}

int GameController::gameState() const { return _game.gameState(); }
int GameController::operationMode() const { return _game.operationMode(); }
int GameController::currentLevel() const { return _game.currentLevel(); }
int GameController::mineCount() const { return _game.mineCount(); }
int GameController::remainingMines() const { return _game.remainingMines(); }
int GameController::totalActions() const { return _game.totalActions(); }
int GameController::durationSeconds() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(_game.gameDuration()).count());
}
int GameController::unrevealedCount() const { return _game.unrevealedCount(); }
bool GameController::isReplayMode() const { return _game.isReplayMode(); }
bool GameController::isReplaying() const { return _game.isReplaying(); }
bool GameController::canStepForward() const { return _game.canStepForward(); }
bool GameController::canStepBackward() const { return _game.canStepBackward(); }
bool GameController::hasNextLevel() const { return _game.hasNextLevel(); }
bool GameController::hasPreviousLevel() const { return _game.hasPreviousLevel(); }
bool GameController::isLoading() const { return _game.isLoading(); }
bool GameController::isNewbie() const { return _game.isNewbie(); }
bool GameController::isCloudMap() const { return _game.isCloudMap(); }
QString GameController::battlefrontName() const { return _game.battlefrontName(); }
int GameController::nextReplayX() const { return _game.nextReplayX().value_or(-1); }
int GameController::nextReplayY() const { return _game.nextReplayY().value_or(-1); }
int GameController::nextReplayDurationMs() const { return _game.nextReplayDurationMs().value_or(-1); }
bool GameController::nextReplayDurationOverMax() const { return _game.nextReplayDurationOverMax(); }

bool GameController::cellCoolingMask() const {
    return _game.isReplayMode() && _game.showingCoolingMask() && _game.nextReplayDurationMs() && _game.nextReplayX() &&
           _game.nextReplayY() && *_game.nextReplayX() >= 0 && *_game.nextReplayY() >= 0;
}

bool GameController::modeCoolingMask() const {
    return _game.isReplayMode() && _game.showingCoolingMask() && _game.nextReplayDurationMs() &&
           _game.nextReplayX() == -1 && _game.nextReplayY() == -1;
}

int GameController::levelCounterValueFor(int level) {
    if (level < 0) return level + 16;
    return std::min(level + 1, 99);
}

bool GameController::levelCounterVisible() const {
    if (_game.isReplayMode()) return true;
    const int level = _game.currentLevel();
    return !(level == 0 || level <= -15);
}

int GameController::cellValue(int x, int y) const { return _game.getCellValue(x, y); }
int GameController::cellState(int x, int y) const { return _game.getCellState(x, y); }
bool GameController::cellHeld(int x, int y) const { return _game.isCellHeld(x, y); }

void GameController::run(QCoro::Task<> task, const QString& what) { startDetached(std::move(task), what); }

namespace {
QCoro::Task<> tapTask(QPointer<GameController> self, GameService* game, int x, int y, bool longPress, bool right) {
    try {
        auto click = game->handleCellClick(x, y, longPress, right);
        co_await click;
    } catch (const ZelvarError& e) {
        if (self) emit self->operationFailed(e.toString());
        co_return;
    } catch (const std::exception& e) {
        if (self) emit self->operationFailed(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    const int state = game->gameState();
    if (state == 2 || state == 3) emit self->gameFinished(state == 2);
}
}  // namespace

void GameController::tapCell(int x, int y, bool isLongPress, bool isRightClick) {
    tapTask(QPointer<GameController>(this), &_game, x, y, isLongPress, isRightClick);
}

void GameController::heldCell(int x, int y) { _game.heldCell(x, y); }
void GameController::cancelHeldCell() { _game.cancelHeldCell(); }
void GameController::toggleOperationMode() { _game.toggleOperationMode(); }
void GameController::restartCurrentLevel() { run(_game.restartCurrentLevel(), QStringLiteral("重新开始失败")); }
void GameController::startNextLevel() {
    if (!_game.map()) return;
    run(_game.startNextLevel(*_game.map()), QStringLiteral("开始下一关失败"));
}
void GameController::stepForward() { run(_game.stepForward(), QStringLiteral("回放前进失败")); }
void GameController::stepBackward() { run(_game.stepBackward(), QStringLiteral("回放后退失败")); }
void GameController::playReplay() { run(_game.playReplay(), QStringLiteral("回放失败")); }
void GameController::pauseReplay() { _game.pauseReplay(); }
void GameController::goToNextLevel() { run(_game.goToNextLevel(), QStringLiteral("回放下一关失败")); }
void GameController::goToPreviousLevel() { run(_game.goToPreviousLevel(), QStringLiteral("回放上一关失败")); }
void GameController::pauseGameTimer() { _game.pauseGameTimer(); }
void GameController::resumeGameTimer() { _game.resumeGameTimer(); }
void GameController::stopGameTimer() { _game.stopGameTimer(); }
void GameController::cancelLoading() { _game.cancelLoading(); }

QVariantMap GameController::resultInfo() const {
    const int level = _game.currentLevel();
    const bool won = _game.gameState() == 2;
    const int displayLevel = level + 1;
    const int mines = _game.mineCount();
    const int nextMines = Constants::calculateMineCount(level + 1);
    return {
        {QStringLiteral("won"), won},
        {QStringLiteral("durationSeconds"), durationSeconds()},
        {QStringLiteral("totalActions"), _game.totalActions()},
        {QStringLiteral("level"), level},
        {QStringLiteral("isNewbie"), level < 0},
        {QStringLiteral("mineCount"), mines},
        {QStringLiteral("nextMines"), nextMines},
        {QStringLiteral("mineIncrease"), nextMines - mines},
        {QStringLiteral("offerNextLevel"), won && (displayLevel > 0 || displayLevel < -1)},
    };
}

QString GameController::statusTooltip(UiTexts* texts) const {
    if (!texts) return {};
    const AppLocalizations& l = texts->l10n();
    const auto& b = _game.battlefront();
    const int level = _game.currentLevel();
    QStringList parts;
    parts << _game.battlefrontName();
    if (b && b->origin == BattlefrontOrigin::remote)
        parts << l.creator() + QStringLiteral(":") + b->remoteDeviceNickname.value_or(QString());
    if (level < 0) parts << l.getNewbieLevel(level + 16);
    else if (b && b->origin == BattlefrontOrigin::local) parts << l.getLevel(level + 1);
    else parts << l.getTotalLevelTooltip(level + 1, b ? b->remoteLatestLevel + 1 : 1);
    return parts.join(QLatin1Char('\n'));
}

QVariantMap GameController::layoutBoard(double width, double height, int columns, int rows, bool autoWidth,
                                        int manualWidth) const {
    const BoardLayout b = computeBoardLayout(width, height, columns, rows, autoWidth, manualWidth);
    return {{QStringLiteral("cellSize"), b.cellSize},
            {QStringLiteral("width"), b.width},
            {QStringLiteral("height"), b.height},
            {QStringLiteral("fitScale"), b.fitScale}};
}

}  // namespace zelvar
