#pragma once
#include <QLocale>
#include <optional>

#include "l10n/app_localizations.h"

namespace zelvar {

// The supported locale for the system's: no system locale gives "zh"; else the first supported
// locale with the same (canonical) language code; else "en".
AppLocale resolveLocale(const std::optional<AppLocale>& system);

}  // namespace zelvar
