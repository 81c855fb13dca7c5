#pragma once
// The game page's view of the engine: GameService's state as properties that change together
// with its changed() signal, and its operations as invokables. Tap results (a won or lost game,
// an error) come back as signals so the page can open its dialog or message bar.
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include "core/records/board.h"
#include "ui/board_layout.h"
#include "ui/ui_texts.h"

namespace zelvar {

class DatabaseService;
class GameService;

class GameController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(int gameState READ gameState NOTIFY changed)
    Q_PROPERTY(int operationMode READ operationMode NOTIFY changed)
    Q_PROPERTY(int currentLevel READ currentLevel NOTIFY changed)
    Q_PROPERTY(int mineCount READ mineCount NOTIFY changed)
    Q_PROPERTY(int remainingMines READ remainingMines NOTIFY changed)
    Q_PROPERTY(int totalActions READ totalActions NOTIFY changed)
    Q_PROPERTY(int durationSeconds READ durationSeconds NOTIFY changed)
    Q_PROPERTY(int unrevealedCount READ unrevealedCount NOTIFY changed)
    Q_PROPERTY(bool isReplayMode READ isReplayMode NOTIFY changed)
    Q_PROPERTY(bool isReplaying READ isReplaying NOTIFY changed)
    Q_PROPERTY(bool canStepForward READ canStepForward NOTIFY changed)
    Q_PROPERTY(bool canStepBackward READ canStepBackward NOTIFY changed)
    Q_PROPERTY(bool hasNextLevel READ hasNextLevel NOTIFY changed)
    Q_PROPERTY(bool hasPreviousLevel READ hasPreviousLevel NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isNewbie READ isNewbie NOTIFY changed)
    Q_PROPERTY(bool isCloudMap READ isCloudMap NOTIFY changed)
    Q_PROPERTY(QString battlefrontName READ battlefrontName NOTIFY changed)
    // The replay's pause before its next step: shown on the cell of that step, or over the
    // mode switch when the step is a change of mode.
    Q_PROPERTY(bool cellCoolingMask READ cellCoolingMask NOTIFY changed)
    Q_PROPERTY(bool modeCoolingMask READ modeCoolingMask NOTIFY changed)
    Q_PROPERTY(int nextReplayX READ nextReplayX NOTIFY changed)
    Q_PROPERTY(int nextReplayY READ nextReplayY NOTIFY changed)
    Q_PROPERTY(int nextReplayDurationMs READ nextReplayDurationMs NOTIFY changed)
    Q_PROPERTY(bool nextReplayDurationOverMax READ nextReplayDurationOverMax NOTIFY changed)
    // Level counter: display value (1 … 15 newbie, 1 … 99 ordinary) and whether it is shown.
    Q_PROPERTY(int levelCounterValue READ levelCounterValue NOTIFY changed)
    Q_PROPERTY(bool levelCounterVisible READ levelCounterVisible NOTIFY changed)
    // The player's pause: possible while a level is being played (after its first click,
    // before its result, not in a replay); while paused the clock stands and the board is
    // covered.
    Q_PROPERTY(bool canPause READ canPause NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
public:
    explicit GameController(GameService& game, QObject* parent = nullptr);

    GameService& game() { return _game; }
    int revision() const { return _revision; }
    int gameState() const;
    int operationMode() const;
    int currentLevel() const;
    int mineCount() const;
    int remainingMines() const;
    int totalActions() const;
    int durationSeconds() const;
    int unrevealedCount() const;
    bool isReplayMode() const;
    bool isReplaying() const;
    bool canStepForward() const;
    bool canStepBackward() const;
    bool hasNextLevel() const;
    bool hasPreviousLevel() const;
    bool isLoading() const;
    bool isNewbie() const;
    bool isCloudMap() const;
    QString battlefrontName() const;
    bool cellCoolingMask() const;
    bool modeCoolingMask() const;
    int nextReplayX() const;
    int nextReplayY() const;
    int nextReplayDurationMs() const;
    bool nextReplayDurationOverMax() const;
    int levelCounterValue() const { return levelCounterValueFor(currentLevel()); }
    bool levelCounterVisible() const;

    bool canPause() const;
    bool isPaused() const { return _paused; }

    static int levelCounterValueFor(int level);
    // The level as players count it: level + 1, or level + 16 on a newbie battlefront.
    Q_INVOKABLE static int displayLevel(int level) { return zelvar::displayLevel(level); }

    // Where opened pages find a battlefront handed to them by uuid.
    void setDatabase(DatabaseService* database) { _database = database; }

    // Starts what a game page was opened for: a new (or newbie) battlefront named
    // `battlefrontName` when `battlefront` is empty, else the battlefront (a map with its
    // "uuid", or a whole Battlefront) continued or, with `isReplayMode`, replayed. Emits
    // opened() when the game is ready and openFailed() with the reason otherwise.
    Q_INVOKABLE void openGame(bool isReplayMode, bool isNewbie, const QString& battlefrontName,
                              const QVariant& battlefront);

    // Board zoom and width rules of the bar's buttons and the view.
    Q_INVOKABLE static double clampScale(double scale);
    Q_INVOKABLE static double zoomedScale(double current, double delta, double fitScale);
    Q_INVOKABLE static int adjustedBoardWidth(int current, int delta, double windowWidth, double windowHeight);
    Q_INVOKABLE static QPointF scrollForZoom(double contentX, double contentY, double px, double py, double oldZoom,
                                             double newZoom, double contentWidth, double contentHeight,
                                             double viewWidth, double viewHeight);

    Q_INVOKABLE int cellValue(int x, int y) const;
    Q_INVOKABLE int cellState(int x, int y) const;
    Q_INVOKABLE bool cellHeld(int x, int y) const;

    // The page's cell handler: awaits the click, then reports a finished game or an error.
    Q_INVOKABLE void tapCell(int x, int y, bool isLongPress, bool isRightClick);
    Q_INVOKABLE void heldCell(int x, int y);
    Q_INVOKABLE void cancelHeldCell();
    Q_INVOKABLE void toggleOperationMode();
    Q_INVOKABLE void restartCurrentLevel();
    Q_INVOKABLE void startNextLevel();
    Q_INVOKABLE void stepForward();
    Q_INVOKABLE void stepBackward();
    Q_INVOKABLE void playReplay();
    Q_INVOKABLE void pauseReplay();
    Q_INVOKABLE void goToNextLevel();
    Q_INVOKABLE void goToPreviousLevel();
    Q_INVOKABLE void pauseGame();
    Q_INVOKABLE void resumeGame();
    // The window's pause (hidden, minimised): the clock only. Coming back does not end the
    // player's own pause.
    Q_INVOKABLE void pauseGameTimer();
    Q_INVOKABLE void resumeGameTimer();
    Q_INVOKABLE void stopGameTimer();
    Q_INVOKABLE void cancelLoading();

    // The values the result dialog shows, taken when it opens; "statistics" holds the game's
    // 3BV, clicks, 3BV/s and efficiency (statisticsItem), measured from its record.
    Q_INVOKABLE QVariantMap resultInfo() const;
    // The "Copy replay link" action on the finished game (copyReplayLink of
    // providers/replay_link.h): its record as stored now, or an empty map without a record.
    Q_INVOKABLE QVariantMap copyReplayLink() const;
    // The status line's tooltip: name, creator of a remote battlefront, level line.
    Q_INVOKABLE QString statusTooltip(zelvar::UiTexts* texts) const;
    // Board size for the available area; keys cellSize, width, height, fitScale.
    Q_INVOKABLE QVariantMap layoutBoard(double width, double height, int columns, int rows, bool autoWidth,
                                        int manualWidth) const;

signals:
    void changed();
    // After a tap: the game is over (won or lost) and the result dialog should show.
    void gameFinished(bool won);
    void operationFailed(const QString& message);
    void opened();
    void openFailed(const QString& message);

private:
    void run(QCoro::Task<> task, const QString& what);
    // Ends the player's pause without a word (the level is left, restarted or over).
    void dropPause();
    QVariantMap statistics() const;

    GameService& _game;
    DatabaseService* _database = nullptr;
    int _revision = 0;
    bool _paused = false;
};

}  // namespace zelvar
