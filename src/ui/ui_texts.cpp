#include "ui/ui_texts.h"

namespace zelvar {

UiTexts::UiTexts(QObject* parent) : QObject(parent), _l10n(AppLocale::fromQLocale(QLocale::system())) {}

void UiTexts::setSystemLocale(const AppLocale& locale) {
    _l10n = AppLocalizations(locale);
    refresh();
}

}  // namespace zelvar
