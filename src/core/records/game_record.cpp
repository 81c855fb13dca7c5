/*
 * Builds game records, derives changed copies from them and writes them as JSON. Every change
 * follows one path: toInit() unpacks the record, the method alters some fields, and the
 * constructor checks the whole result again. The original is left untouched, so a change that
 * throws loses nothing.
 */
#include "core/records/game_record.h"

#include <chrono>

#include "core/util/clock.h"
#include "core/util/errors.h"

namespace zelvar {

// The duration is cut to whole seconds, so 2.9 s is stored as 2. The checks below run on the
// stored members, and a throw means that no record comes into being.
GameRecord::GameRecord(Init i)
    : _uuid(std::move(i.uuid)),
      _mapUuid(std::move(i.mapUuid)),
      _startTime(i.startTime),
      _endTime(i.endTime),
      _isCompleted(i.isCompleted),
      _isWin(i.isWin),
      _durationSeconds(std::chrono::duration_cast<std::chrono::seconds>(i.duration).count()),
      _actions(std::move(i.actions)),
      _lastModifiedTime(i.lastModifiedTime.value_or(i.startTime)),
      _miningMethod(i.miningMethod),
      _locked(i.locked),
      _lastSyncAt(i.lastSyncAt) {
    if (_isCompleted && !_endTime) throw ArgumentError(QStringLiteral("已完成游戏记录必须包含结束时间"));
    if (_isWin && !_isCompleted) throw ArgumentError(QStringLiteral("胜利的游戏记录必须标记为已完成"));
    if (_endTime && _endTime->isBefore(_startTime)) throw ArgumentError(QStringLiteral("结束时间不能早于开始时间"));
    if (_durationSeconds < 0) throw ArgumentError(QStringLiteral("游戏时长不能为负数"));
}

// Must list every field: one left out would fall back to its default in each changed copy. The
// duration survives the round trip because it already holds whole seconds.
GameRecord::Init GameRecord::toInit() const {
    return Init{.uuid = _uuid,
                .mapUuid = _mapUuid,
                .startTime = _startTime,
                .endTime = _endTime,
                .isCompleted = _isCompleted,
                .isWin = _isWin,
                .duration = duration(),
                .actions = _actions,
                .lastModifiedTime = _lastModifiedTime,
                .miningMethod = _miningMethod,
                .locked = _locked,
                .lastSyncAt = _lastSyncAt};
}

// Only the combined result is checked, so finishing a game this way needs isCompleted and endTime
// in the same Changes. An end time can be replaced here but not removed, and lastModifiedTime
// stays as it was unless given.
GameRecord GameRecord::copyWith(const Changes& c) const {
    Init i = toInit();
    if (c.uuid) i.uuid = *c.uuid;
    if (c.mapUuid) i.mapUuid = *c.mapUuid;
    if (c.endTime) i.endTime = c.endTime;
    if (c.isCompleted) i.isCompleted = *c.isCompleted;
    if (c.isWin) i.isWin = *c.isWin;
    if (c.duration) i.duration = *c.duration;
    if (c.actions) i.actions = *c.actions;
    if (c.miningMethod) i.miningMethod = *c.miningMethod;
    i.lastSyncAt = c.lastSyncAt.applyTo(_lastSyncAt);
    if (c.lastModifiedTime) i.lastModifiedTime = c.lastModifiedTime;
    return GameRecord(std::move(i));
}

// Copies the whole action list to append one entry, so the cost grows with the length of the game.
GameRecord GameRecord::addAction(const GameAction& action) const {
    Init i = toInit();
    i.actions.push_back(action);
    i.lastModifiedTime = now();
    return GameRecord(std::move(i));
}

GameRecord GameRecord::withDuration(Duration d) const {
    Init i = toInit();
    i.duration = d;
    i.lastModifiedTime = now();
    return GameRecord(std::move(i));
}

GameRecord GameRecord::withMiningMethod() const {
    Init i = toInit();
    i.miningMethod = MiningMethod::flag;
    i.lastModifiedTime = now();
    return GameRecord(std::move(i));
}

// An end before the start time still throws ArgumentError, from the constructor. The duration is
// not derived from the end time; it stays as it was.
GameRecord GameRecord::complete(const DateTime& end, bool win) const {
    if (_isCompleted) throw StateError(QStringLiteral("游戏记录已完成，无法再次完成"));
    Init i = toInit();
    i.isCompleted = true;
    i.isWin = win;
    i.endTime = end;
    i.lastModifiedTime = now();
    return GameRecord(std::move(i));
}

// Decided by the end time, not by isCompleted. A completed record has an end time by the
// constructor's checks, and one that has an end time but is not completed cannot be a win, so it
// reads as lose.
GameRecordStatus GameRecord::status() const {
    if (!_endTime) return GameRecordStatus::playing;
    return _isWin ? GameRecordStatus::win : GameRecordStatus::lose;
}

Json GameRecord::toJson() const {
    Json j;
    // The namespace must be spelled out, because inside the class plain toJson finds only the
    // member.
    j["uuid"] = zelvar::toJson(_uuid);
    j["mapUuid"] = zelvar::toJson(_mapUuid);
    j["startTime"] = zelvar::toJson(_startTime);
    if (_endTime) j["endTime"] = zelvar::toJson(*_endTime);
    j["isCompleted"] = _isCompleted;
    j["isWin"] = _isWin;
    // One less than the length of the list written below when that list is not empty: 5 entries
    // give 4.
    j["totalActions"] = totalActions();
    j["durationSeconds"] = _durationSeconds;
    Json actions = Json::array();
    for (const auto& a : _actions) actions.push_back(a.toJson());
    j["actions"] = std::move(actions);
    j["lastModifiedTime"] = zelvar::toJson(_lastModifiedTime);
    j["miningMethod"] = code(_miningMethod);
    j["locked"] = _locked;
    if (_lastSyncAt) j["lastSyncAt"] = zelvar::toJson(*_lastSyncAt);
    return j;
}

}  // namespace zelvar
