#pragma once
// The codecs of the five records: type numbers, field numbers, the tag written for each field
// and what reading does with a missing, null or out-of-range field.
//
//   type  record        tag  fields
//   1     MapData       33   15
//   2     GameRecord    34   12   (field 7: a tag-10 list of GameAction records, tag 133)
//   3     UserSettings  35   9    stored under "user_settings"
//   4     Battlefront   36   13
//   101   GameAction    133  6    only inside a GameRecord
//
// A required field that is missing, null, of the wrong kind or outside the range of its C++
// field makes the record undecodable, and with it the box; a decoded GameRecord also passes the
// record's own checks.
#include <memory>
#include <utility>
#include <vector>

#include "store/type_registry.h"

namespace zelvar {

class Store;

inline constexpr int kMapDataTypeId = 1;
inline constexpr int kGameRecordTypeId = 2;
inline constexpr int kUserSettingsTypeId = 3;
inline constexpr int kBattlefrontTypeId = 4;
inline constexpr int kGameActionTypeId = 101;

// The codecs in the order they are registered: GameAction, MapData, GameRecord, UserSettings,
// Battlefront.
std::vector<std::pair<int, std::shared_ptr<const RecordCodec>>> recordCodecs();

// Registers all five in that order. Throws on the first registration that fails.
void registerRecordCodecs(TypeRegistry& registry);
void registerRecordCodecs(Store& store);

}  // namespace zelvar
