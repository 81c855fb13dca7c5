#pragma once
// The interface texts for QML. `revision` changes whenever the language does, so bindings
// that read `texts.revision` are re-evaluated.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "l10n/app_localizations.h"

namespace zelvar {

class UiTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged)
    // The language in use (the settings' choice, else the system's) and whether it is written
    // from right to left (ar, fa, iw/he, ps): pages mirror their layouts for it.
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)
public:
    explicit UiTexts(QObject* parent = nullptr);

    // The locale the application root resolved from the system; the settings' language code
    // (AppLocalizations::overrideLanguageCode) takes precedence.
    void setSystemLocale(const AppLocale& locale);
    // Call after AppLocalizations::setOverrideLanguageCode.
    void refresh() {
        ++_revision;
        emit languageChanged();
    }
    const AppLocalizations& l10n() const { return _l10n; }
    int revision() const { return _revision; }
    QString languageCode() const { return _l10n.effectiveLanguageCode(); }
    bool rightToLeft() const { return isRightToLeftLanguage(languageCode()); }
    static bool isRightToLeftLanguage(const QString& code);

    Q_INVOKABLE QString get(const QString& key) const { return _l10n.getString(key); }
    Q_INVOKABLE QString level(int n) const { return _l10n.getLevel(n); }
    Q_INVOKABLE QString newbieLevel(int n) const { return _l10n.getNewbieLevel(n); }
    Q_INVOKABLE QString nextLevel(int n) const { return _l10n.getNextLevel(n); }
    Q_INVOKABLE QString newbieNextLevel(int n) const { return _l10n.getNewbieNextLevel(n); }
    Q_INVOKABLE QString battlefrontName(int n) const { return _l10n.getBattlefrontName(n); }
    Q_INVOKABLE QString newbieBattlefrontName(int n) const { return _l10n.getNewbieBattlefrontName(n); }

signals:
    void languageChanged();

private:
    AppLocalizations _l10n;
    int _revision = 0;
};

}  // namespace zelvar
