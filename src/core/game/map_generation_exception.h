#pragma once
#include "core/util/errors.h"

namespace zelvar {

// A layout failed the no-guess check and could not be repaired; the generator discards it and
// tries another. Text form: "MapGenerationException: " + message.
class MapGenerationException : public ZelvarError {
public:
    explicit MapGenerationException(const QString& message) : ZelvarError("MapGenerationException", message) {}
};

}  // namespace zelvar
