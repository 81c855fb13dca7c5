#pragma once
// The database key of an installation cannot be had: its file exists but cannot be read or
// unsealed, or a new key cannot be stored. Start-up stops with this failure and nothing of the
// installation is changed; the message names the key file and the likely cause, and is meant
// to be shown to the player as it is.
#include <QString>

#include "core/util/errors.h"

namespace zelvar {

class DatabaseKeyError : public ZelvarError {
public:
    DatabaseKeyError(const QString& message, QString keyFile)
        : ZelvarError("DatabaseKeyError", message), _keyFile(std::move(keyFile)) {}
    // The file of the database key (empty when the storage keeps no files).
    const QString& keyFile() const { return _keyFile; }

private:
    QString _keyFile;
};

}  // namespace zelvar
