#pragma once
#include <QString>
#include <optional>
#include <vector>

#include "core/records/clearable.h"
#include "core/records/enums.h"
#include "core/records/game_action.h"
#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar {

// One game played on one map, with every action in order. Stored under `uuid`.
// Every record that exists satisfies the four checks of its constructor; the fields are
// therefore private and every change goes through a checked copy.
class GameRecord {
public:
    struct Init {
        QString uuid{};
        QString mapUuid{};
        DateTime startTime{};
        std::optional<DateTime> endTime{};
        bool isCompleted = false;
        bool isWin = false;
        Duration duration{0};  // whole seconds are kept
        std::vector<GameAction> actions{};
        std::optional<DateTime> lastModifiedTime{};  // defaults to startTime
        MiningMethod miningMethod = MiningMethod::blind;
        bool locked = false;
        std::optional<DateTime> lastSyncAt{};
    };
    // Throws ArgumentError when the record would break a check.
    explicit GameRecord(Init init);

    struct Changes {
        std::optional<QString> uuid{};
        std::optional<QString> mapUuid{};
        std::optional<DateTime> endTime{};
        std::optional<bool> isCompleted{};
        std::optional<bool> isWin{};
        std::optional<Duration> duration{};
        std::optional<std::vector<GameAction>> actions{};
        std::optional<MiningMethod> miningMethod{};
        Clearable<DateTime> lastSyncAt{};
        std::optional<DateTime> lastModifiedTime{};
    };
    // `startTime` and `locked` never change.
    GameRecord copyWith(const Changes& c) const;

    // Helpers that stamp `lastModifiedTime` with the current time.
    GameRecord addAction(const GameAction& action) const;
    GameRecord withDuration(Duration duration) const;
    GameRecord withMiningMethod() const;  // mining method becomes flag
    // Throws StateError when the record is already completed.
    GameRecord complete(const DateTime& endTime, bool isWin) const;

    const QString& uuid() const { return _uuid; }
    const QString& mapUuid() const { return _mapUuid; }
    const DateTime& startTime() const { return _startTime; }
    const std::optional<DateTime>& endTime() const { return _endTime; }
    bool isCompleted() const { return _isCompleted; }
    bool isWin() const { return _isWin; }
    std::int64_t durationSeconds() const { return _durationSeconds; }
    Duration duration() const { return std::chrono::seconds(_durationSeconds); }
    const std::vector<GameAction>& actions() const { return _actions; }
    const DateTime& lastModifiedTime() const { return _lastModifiedTime; }
    MiningMethod miningMethod() const { return _miningMethod; }
    bool locked() const { return _locked; }
    const std::optional<DateTime>& lastSyncAt() const { return _lastSyncAt; }

    // Actions after the initial change-of-settings entry.
    int totalActions() const { return _actions.empty() ? 0 : static_cast<int>(_actions.size()) - 1; }
    GameRecordStatus status() const;

    Json toJson() const;
    QString toString() const { return prettyJson(toJson()); }
    bool operator==(const GameRecord&) const = default;

private:
    Init toInit() const;
    QString _uuid;
    QString _mapUuid;
    DateTime _startTime;
    std::optional<DateTime> _endTime;
    bool _isCompleted;
    bool _isWin;
    std::int64_t _durationSeconds;
    std::vector<GameAction> _actions;
    DateTime _lastModifiedTime;
    MiningMethod _miningMethod;
    bool _locked;
    std::optional<DateTime> _lastSyncAt;
};

}  // namespace zelvar
