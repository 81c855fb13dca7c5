#pragma once
// The upload body's text, read by hand where it is the game's own form: the records' actions,
// nearly all of an upload, are read straight into place instead of through a JSON document, and
// written back as the stored text. Anything else is left to the document's reader.
#include <optional>
#include <string>
#include <vector>

#include "core/records/game_action.h"

namespace zelvar::server {

// Walks the brackets of JSON text from `p`, its strings skipped, up to the end of the object or
// array that opens at `p` (`untilClosed`) or of the text: where the walk ended, or nullptr when a
// string stays open or the container does not close, and whether the text nests deeper than
// `limit` on the way (its grammar is left to the document's reader).
struct BracketWalk {
    const char* end = nullptr;
    bool tooDeep = false;
};
BracketWalk walkBrackets(const char* p, const char* end, int limit, bool untilClosed);

// The body's text with the "actions" of each record in "records" read straight into `actions`
// (one list for each element of "records", in order) and left in the text as an empty array,
// when each is in the game's own form; nothing when any part of it is not, or when the text
// could be read two ways (a key the document's reader would decode, a key given twice), or
// nests deeper than `maxDepth`. The rest of the text is copied as it is: its grammar is the
// document reader's to check.
std::optional<std::string> takeOutGameActions(const char* begin, const char* end, int maxDepth,
                                              std::vector<std::vector<GameAction>>& actions);

// The stored text of actions, as Json::dump writes their JSON form.
void writeGameActions(const std::vector<GameAction>& actions, std::string& out);

}  // namespace zelvar::server
