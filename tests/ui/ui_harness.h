#pragma once
// A game screen over known maps for the screen tests, the screenshots and the frame timing:
// the real store (encrypted boxes in a temporary directory) behind DatabaseServiceImpl, a
// manual clock and scheduler (so a test can move the game clock by
// twenty minutes at once), and a map factory that lays the mines the test asks for.
#include <QObject>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>
#include <vector>

#include "core/util/clock.h"
#include "core/util/scheduler.h"
#include "engine/game_service.h"
#include "engine/offline_cloud.h"
#include "providers/battlefront_notifier.h"
#include "providers/user_settings_notifier.h"
#include "storage/database_service_impl.h"
#include "store/store.h"
#include "ui/game_controller.h"
#include "ui/home_controller.h"
#include "ui/ui_texts.h"

namespace zelvar::testing {

// The web service's side of the home page: no leaderboard unless one is given (then the
// device counts as registered), registration counted, a version answer the test chooses.
class HomeFakes final : public BattlefrontCloud, public UpdateService {
public:
    QCoro::Task<bool> waitForDeviceRegistration() override { co_return leaderboard.has_value(); }
    void setSyncCompleteCallback(std::function<void()>) override {}
    QCoro::Task<LevelTop> getLevelTop(int) override {
        LevelTop top = leaderboard.value_or(LevelTop{});
        co_return top;
    }
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString) override {
        throw StateError(QStringLiteral("offline"));
        co_return RemoteBattlefrontDetail{};
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString) override {
        throw StateError(QStringLiteral("offline"));
        co_return RemoteBattlefrontData{};
    }
    QCoro::Task<UpdateCheckResult> checkForUpdate() override {
        ++checks;
        co_return result;
    }
    QCoro::Task<std::optional<int>> getSkippedVersion() override { co_return skipped; }
    QCoro::Task<void> setSkippedVersion(int build) override {
        skipped = build;
        co_return;
    }
    void dispose() override { ++disposals; }

    UpdateCheckResult result;
    std::optional<LevelTop> leaderboard;
    std::optional<int> skipped;
    int checks = 0;
    int disposals = 0;
    int registrations = 0;
};

class UiHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(zelvar::GameController* controller READ controller NOTIFY gameChanged)
    Q_PROPERTY(zelvar::UserSettingsNotifier* settings READ settings CONSTANT)
    Q_PROPERTY(zelvar::UiTexts* texts READ texts CONSTANT)
    Q_PROPERTY(zelvar::HomeController* home READ home NOTIFY homeChanged)
    Q_PROPERTY(zelvar::BattlefrontNotifier* battlefronts READ battlefronts NOTIFY homeChanged)
    Q_PROPERTY(int registrations READ registrations NOTIFY homeChanged)
    Q_PROPERTY(int updateChecks READ updateChecks NOTIFY homeChanged)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY homeChanged)
    Q_PROPERTY(int exitCode READ exitCode NOTIFY homeChanged)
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
    Q_INVOKABLE void newGame(bool newbie = false, const QString& name = QStringLiteral("Test front"));
    // Replays the battlefront of the game just played.
    Q_INVOKABLE void replayCurrent();
    // Moves the clock and the timers along.
    Q_INVOKABLE void advance(int ms);
    // First clicks of the maps made so far, as [x, y] pairs.
    Q_INVOKABLE QVariantList firstClicks() const;
    Q_INVOKABLE void setAutoAdjustBoardWidth(bool on);
    // Stores the default settings.
    Q_INVOKABLE void resetSettings();

    // A home page controller over this store (after newGame: it uses that game). The update
    // check answers with `status` ("upToDate", "available", "required", "error") and these
    // builds; a minBuild of 0 means none.
    Q_INVOKABLE void makeHome(const QString& updateStatus = QStringLiteral("error"), int latestBuild = 0,
                              int minBuild = 0,
                              const QString& downloadUrl = QStringLiteral("https://zelvar.app/download"));
    // Stores battlefronts without maps: ordinary (level 0 or more), newbie (level below 0) and
    // replay copies.
    Q_INVOKABLE void storeBattlefronts(int ordinary, int newbie, int replayCopies);
    // A home page whose local list cannot be loaded (its database service never initialised).
    Q_INVOKABLE void makeBrokenHome();
    // The leaderboard of the next home pages (screenshots); none by default.
    void setLeaderboard(std::optional<LevelTop> top) { _leaderboard = std::move(top); }
    // The settings' language ("" follows the system, which is English here).
    Q_INVOKABLE void setLanguage(const QString& code);
    // Deletes every listed battlefront with its maps and records.
    Q_INVOKABLE void clearBattlefronts();
    Q_INVOKABLE int storedSkippedVersion() const { return _fakes.skipped.value_or(-1); }
    // The web service's texts of the next version answer (before the home page's check runs).
    Q_INVOKABLE void setUpdateTexts(const QString& latestVersion, const QString& changelog);
    // A loopback listener that counts the connections made to it (an address a text might make
    // the screens fetch); its port.
    Q_INVOKABLE int startTrackingServer();
    Q_INVOKABLE int trackedConnections() const { return _trackedConnections; }
    Q_INVOKABLE static bool resourceExists(const QString& path);
    Q_INVOKABLE void setSkippedVersion(int build) { _fakes.skipped = build; }
    // The API base address the replay links are made under (the process-wide settings).
    Q_INVOKABLE static void setApiBaseUrl(const QString& url);
    // The record of the game on the page: its uuid, and its stored copy marked as uploaded now
    // (what a sync run leaves).
    Q_INVOKABLE QString currentRecordUuid() const;
    Q_INVOKABLE void markCurrentRecordSynced();
    // The stored record's gaps before each action (ms), and its count of actions.
    Q_INVOKABLE QVariantList currentRecordGaps() const;
    Q_INVOKABLE int currentRecordTotalActions() const;
    Q_INVOKABLE QString currentBattlefrontUuid() const;
    Q_INVOKABLE static QString clipboardText();
    Q_INVOKABLE static void setClipboardText(const QString& text);
    // Hands this game, its settings, texts and home page to the QML of a whole window
    // (Main.qml reads them as context properties), with `theme` as the theme.
    void exposeTo(QQmlContext* context, QObject* theme);
    HomeController* home() const { return _home.get(); }
    BattlefrontNotifier* battlefronts() const { return _battlefronts.get(); }
    int registrations() const { return _fakes.registrations; }
    int updateChecks() const { return _fakes.checks; }
    QStringList openedUrls() const { return _openedUrls; }
    int exitCode() const { return _exitCode; }

signals:
    void gameChanged();
    void homeChanged();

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
    HomeFakes _fakes;
    std::optional<LevelTop> _leaderboard;
    class QTcpServer* _tracking = nullptr;
    int _trackedConnections = 0;
    std::unique_ptr<DatabaseServiceImpl> _brokenDb;
    std::unique_ptr<BattlefrontNotifier> _battlefronts;
    std::unique_ptr<HomeController> _home;
    QStringList _openedUrls;
    int _exitCode = -1;
};

// Builds a map with these mines (any first click).
MapData layoutMap(const std::vector<std::pair<int, int>>& mines, const QString& battlefrontUuid, int level, int x,
                  int y, const std::optional<QString>& previous);

}  // namespace zelvar::testing
