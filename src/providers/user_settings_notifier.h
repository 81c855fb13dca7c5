#pragma once
// The player's settings for the whole application: loaded once from the database, published
// as immutable snapshots, stored on every change.
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

#include "core/records/user_settings.h"

namespace zelvar {

class DatabaseService;

struct UserSettingsState {
    UserSettings settings{};
    bool initialized = false;

    UserSettingsState copyWith(UserSettings newSettings, std::optional<bool> newInitialized = std::nullopt) const {
        return {std::move(newSettings), newInitialized.value_or(initialized)};
    }
    bool operator==(const UserSettingsState&) const = default;
};

class UserSettingsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool showTimer READ showTimer NOTIFY changed)
    Q_PROPERTY(bool showActionCounter READ showActionCounter NOTIFY changed)
    Q_PROPERTY(bool showUnrevealedCounter READ showUnrevealedCounter NOTIFY changed)
    Q_PROPERTY(bool showMineCounter READ showMineCounter NOTIFY changed)
    Q_PROPERTY(bool autoAdjustBoardWidth READ autoAdjustBoardWidth NOTIFY changed)
    Q_PROPERTY(int manualBoardWidth READ manualBoardWidth NOTIFY changed)
    Q_PROPERTY(double boardScale READ boardScale NOTIFY changed)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
public:
    explicit UserSettingsNotifier(DatabaseService& database, QObject* parent = nullptr);

    const UserSettingsState& state() const { return _state; }
    const UserSettings& settings() const { return _state.settings; }

    // Loads the stored settings once; a failing database start-up is ignored and a failing
    // read publishes the defaults, so afterwards the state is always initialized.
    QCoro::Task<> initialize();
    // Stores the whole record, then publishes it. A store failure reaches the caller and
    // nothing is published.
    QCoro::Task<> saveSettings(UserSettings settings);
    QCoro::Task<> updateSettings(std::optional<double> boardScale, std::optional<int> manualBoardWidth = std::nullopt);
    // Clears the replay copies through the database, refreshes the battlefront lists (a failure
    // there is ignored) and stores the defaults.
    QCoro::Task<> resetToDefaults(std::function<QCoro::Task<>()> refreshBattlefronts = {});
    // How a reset started from the settings view reaches the battlefront lists (set by the root).
    void setBattlefrontRefresh(std::function<QCoro::Task<>()> refresh) { _battlefrontRefresh = std::move(refresh); }
    const std::function<QCoro::Task<>()>& battlefrontRefresh() const { return _battlefrontRefresh; }

    // For QML: started without waiting, failures go to the debug log.
    Q_INVOKABLE void setBoardScale(double scale);
    Q_INVOKABLE void setManualBoardWidth(int width);

    bool initialized() const { return _state.initialized; }
    bool showTimer() const { return settings().showTimer; }
    bool showActionCounter() const { return settings().showActionCounter; }
    bool showUnrevealedCounter() const { return settings().showUnrevealedCounter; }
    bool showMineCounter() const { return settings().showMineCounter; }
    bool autoAdjustBoardWidth() const { return settings().autoAdjustBoardWidth; }
    int manualBoardWidth() const { return settings().manualBoardWidth; }
    double boardScale() const { return settings().boardScale; }
    QString languageCode() const { return settings().languageCode; }

signals:
    void changed();

private:
    void publish(UserSettingsState state);
    QCoro::Task<> loadSettingsFromDatabase();

    DatabaseService& _database;
    UserSettingsState _state{};
    std::function<QCoro::Task<>()> _battlefrontRefresh;
};

}  // namespace zelvar
