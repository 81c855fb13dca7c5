/*
 * Picks the interface language by comparing canonical language codes, with a standard exception on
 * the way logged and turned into English.
 */
#include "app/locale_resolution.h"

#include <exception>

#include "core/util/debug_print.h"
#include "core/util/errors.h"

namespace zelvar {

AppLocale resolveLocale(const std::optional<AppLocale>& system) {
    try {
        if (!system) return AppLocale{QStringLiteral("zh"), {}, {}};
        const QString wanted = canonicalLanguageCode(system->languageCode);
        // The list's own entry is returned, so the system locale's other parts are dropped; list
        // order decides between equal codes.
        for (const AppLocale& l : AppLocalizationsDelegate::supportedLocales())
            if (canonicalLanguageCode(l.languageCode) == wanted) return l;
        return AppLocale{QStringLiteral("en"), {}, {}};
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[main] localeResolutionCallback error: ") + failureText(e) +
                   QStringLiteral("\n"));
        return AppLocale{QStringLiteral("en"), {}, {}};
    }
}

}  // namespace zelvar
