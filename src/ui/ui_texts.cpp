#include "ui/ui_texts.h"

namespace zelvar {

UiTexts::UiTexts(QObject* parent) : QObject(parent), _l10n(AppLocale::fromQLocale(QLocale::system())) {}

void UiTexts::setSystemLocale(const AppLocale& locale) {
    _l10n = AppLocalizations(locale);
    refresh();
}

QString UiTexts::fill(const QString& key, const QVariantMap& parameters) const {
    TextParameters list;
    list.reserve(parameters.size());
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const QVariant& value = it.value();
        QString text;
        if (value.typeId() == QMetaType::Double) {
            const double d = value.toDouble();
            text = d == static_cast<double>(static_cast<long long>(d)) ? QString::number(static_cast<long long>(d))
                                                                      : QString::number(d);
        } else {
            text = value.toString();
        }
        list.emplace_back(it.key(), text);
    }
    return _l10n.getStringWithParam(key, list);
}

bool UiTexts::isRightToLeftLanguage(const QString& code) {
    const QString language = code.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    static const QStringList rtl{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("iw"), QStringLiteral("he"),
                                 QStringLiteral("ps")};
    return rtl.contains(language);
}

}  // namespace zelvar
