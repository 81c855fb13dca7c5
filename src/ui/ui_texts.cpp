/*
 * Turns keys and failure texts into what the interface shows in the current language. Lookups go
 * through the localization object, which setSystemLocale replaces before it announces the change,
 * so bindings read the new one. The remaining methods shape text around those lookups: parameters,
 * failure reasons and writing direction.
 */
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
            // Numbers from QML can arrive as doubles. A whole one goes through long long, so
            // 1500000.0 reads "1500000" and not "1.5e+06".
            text = d == static_cast<double>(static_cast<long long>(d)) ? QString::number(static_cast<long long>(d))
                                                                      : QString::number(d);
        } else {
            text = value.toString();
        }
        list.emplace_back(it.key(), text);
    }
    return _l10n.getStringWithParam(key, list);
}

QString UiTexts::failureReason(const QString& failure) const {
    if (failure.isEmpty()) return {};
    // What the web-service client and the registration write when no answer came.
    static const QStringList unreachable{QStringLiteral("网络请求失败"), QStringLiteral("SocketException"),
                                         QStringLiteral("Status: 0)"), QStringLiteral("设备注册失败"),
                                         QStringLiteral("请求超时")};
    // Checked before the "ApiException" prefix because a lost connection can carry both:
    // "ApiException: … (Status: 0)" must give the unreachable text, not the general one.
    for (const QString& mark : unreachable)
        if (failure.contains(mark)) return t(QStringLiteral("serverUnreachable"));
    // The web service's other refusals and failures say nothing a player can act on.
    if (failure.startsWith(QStringLiteral("ApiException"))) return t(QStringLiteral("tryAgainLater"));
    return failure;
}

QString UiTexts::ltr(const QString& text) const {
    if (!rightToLeft() || text.isEmpty()) return text;
    return QChar(0x202A) + text + QChar(0x202C);  // LEFT-TO-RIGHT EMBEDDING … POP DIRECTIONAL FORMATTING
}

bool UiTexts::isRightToLeftLanguage(const QString& code) {
    // Cuts the region off in either notation: "ar_EG" and "ar-EG" both give "ar".
    const QString language = code.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    static const QStringList rtl{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("iw"), QStringLiteral("he"),
                                 QStringLiteral("ps")};
    return rtl.contains(language);
}

}  // namespace zelvar
