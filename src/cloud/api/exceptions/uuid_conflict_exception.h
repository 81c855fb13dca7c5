#pragma once
// The web service refused an upload because one of its identifiers is already taken by data
// it holds. Read from the 400 reply's message; the sync service repairs the local entity.
#include <QString>

#include "core/util/errors.h"

namespace zelvar {

class ApiException;

class UuidConflictException : public ZelvarError {
public:
    // type: "battlefront", "map", "record" or "unknown"; uuid "" when none could be read.
    UuidConflictException(const QString& message, const QString& type, const QString& uuid)
        : ZelvarError("UuidConflictException", message), _type(type), _uuid(uuid) {}

    const QString& type() const { return _type; }
    const QString& uuid() const { return _uuid; }

    QString toString() const override {
        return QStringLiteral("UuidConflictException: %1 (Type: %2, UUID: %3)").arg(message(), _type, _uuid);
    }

    // Whether the message names one of the three conflicts.
    static bool isUuidConflict(const QString& message);
    // The first phrase the message contains decides the type; the UUID follows it after a colon.
    static UuidConflictException fromMessage(const QString& message);
    static UuidConflictException fromApiException(const ApiException& e);

private:
    QString _type;
    QString _uuid;
};

}  // namespace zelvar
