#include "ui/ui_texts.h"

namespace zelvar {

UiTexts::UiTexts(QObject* parent) : QObject(parent), _l10n(AppLocale::fromQLocale(QLocale::system())) {}

void UiTexts::setSystemLocale(const AppLocale& locale) {
    _l10n = AppLocalizations(locale);
    refresh();
}

bool UiTexts::isRightToLeftLanguage(const QString& code) {
    const QString language = code.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    static const QStringList rtl{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("iw"), QStringLiteral("he"),
                                 QStringLiteral("ps")};
    return rtl.contains(language);
}

}  // namespace zelvar
