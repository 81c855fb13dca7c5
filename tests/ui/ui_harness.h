#pragma once
// A game screen over known maps for the screen tests, the screenshots and the frame timing:
// the real store (encrypted boxes in a temporary directory) behind DatabaseServiceImpl, a
// manual clock and scheduler (so a test can move the game clock by
// twenty minutes at once), and a map factory that lays the mines the test asks for.
#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>
#include <vector>

#include "engine/offline_cloud.h"
#include "core/util/clock.h"
#include "core/util/scheduler.h"
#include "providers/user_settings_notifier.h"
#include "engine/game_service.h"
#include "storage/database_service_impl.h"
#include "store/store.h"
#include "ui/game_controller.h"
#include "ui/ui_texts.h"

namespace zelvar::testing {

class UiHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(zelvar::GameController* controller READ controller NOTIFY gameChanged)
    Q_PROPERTY(zelvar::UserSettingsNotifier* settings READ settings CONSTANT)
    Q_PROPERTY(zelvar::UiTexts* texts READ texts CONSTANT)
public:
    explicit UiHarness(QObject* parent = nullptr);
    ~UiHarness() override;

    GameController* controller() const { return _controller.get(); }
    UserSettingsNotifier* settings() { return _settings.get(); }
    DatabaseService& database() { return *_db; }
    UiTexts* texts() { return &_texts; }
    GameService& game() { return *_game; }

    // Mines of the next maps, as [x, y] pairs.
    Q_INVOKABLE void setMines(const QVariantList& cells);
    // A fresh engine with a new battlefront (newbie: level -15), over the same store.
    Q_INVOKABLE void newGame(bool newbie = false);
    // Replays the battlefront of the game just played.
    Q_INVOKABLE void replayCurrent();
    // Moves the clock and the timers along.
    Q_INVOKABLE void advance(int ms);
    // First clicks of the maps made so far, as [x, y] pairs.
    Q_INVOKABLE QVariantList firstClicks() const;
    Q_INVOKABLE void setAutoAdjustBoardWidth(bool on);
    // Stores the default settings.
    Q_INVOKABLE void resetSettings();

signals:
    void gameChanged();

private:
    ManualClock _clock;
    ScopedClock _useClock{_clock};
    ManualScheduler _scheduler{&_clock};
    OfflineCloud _cloud;
    QTemporaryDir _dir;
    std::unique_ptr<Store> _store;
    std::unique_ptr<DatabaseServiceImpl> _db;
    std::unique_ptr<DatabaseServiceImpl> _rootDb;  // the settings holder's, as at start-up
    std::unique_ptr<UserSettingsNotifier> _settings;
    UiTexts _texts;
    std::vector<std::pair<int, int>> _mines;
    std::vector<std::pair<int, int>> _firstClicks;
    std::unique_ptr<GameService> _game;
    std::unique_ptr<GameController> _controller;
};

// Builds a map with these mines (any first click).
MapData layoutMap(const std::vector<std::pair<int, int>>& mines, const QString& battlefrontUuid, int level,
                  int x, int y, const std::optional<QString>& previous);

}  // namespace zelvar::testing
