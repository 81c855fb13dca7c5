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

namespace zelvar {

// A box file whose content cannot be read with the key it was opened with: no frame in it
// passes the checksum (another key, a key where none was used or the reverse, or damage
// throughout), or a frame behind a correct checksum cannot be decoded. The file is left as it is.
class UnreadableBoxError : public StoreError {
public:
    explicit UnreadableBoxError(const QString& message) : StoreError(message) {}
};

}  // namespace zelvar
