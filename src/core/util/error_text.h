#pragma once
// Text forms of failures for log lines. A caught failure is logged as its text form, a line
// break and where it was caught (C++ keeps no stack trace of the throw).
#include <QString>
#include <exception>

#include "core/util/errors.h"

namespace zelvar::errtext {

inline QString of(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZelvarError*>(&e)) return z->toString();
    return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
}

inline QString trace(const char* where) { return QStringLiteral("#0 ") + QLatin1String(where); }

}  // namespace zelvar::errtext
