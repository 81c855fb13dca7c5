#pragma once
#include <QString>

#include "core/util/errors.h"

namespace zelvar {

// A failure of the store: a damaged or undecodable box file, a refused key or value, a lock
// held elsewhere, a file-system error, an operation on a closed box.
class StoreError : public ZelvarError {
public:
    explicit StoreError(const QString& message) : ZelvarError("StoreError", message) {}
};

}  // namespace zelvar
