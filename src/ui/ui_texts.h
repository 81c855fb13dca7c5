#pragma once
// The interface texts for QML, the one lookup every page uses:
//
//   texts.tr.t("newBattle")
//   texts.tr.fill("deleteBattlefrontContent", {name: battlefront.name})
//
// `tr` is the object itself, announced again whenever the language changes, so a binding that
// goes through it is evaluated again with the new language. `fill` puts each parameter in place
// of "{name}" literally and in one pass: a value holding "$&", "{error}" or any other
// placeholder stays as it is.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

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
    Q_PROPERTY(zelvar::UiTexts* tr READ self NOTIFY languageChanged)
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

    UiTexts* self() { return this; }

    Q_INVOKABLE QString get(const QString& key) const { return _l10n.getString(key); }
    Q_INVOKABLE QString t(const QString& key) const { return _l10n.getString(key); }
    // Numbers are written as decimal text, anything else as its string form.
    Q_INVOKABLE QString fill(const QString& key, const QVariantMap& parameters) const;
    // A failure's own text told in the player's language where it comes from the web service
    // (a developer's message, in Chinese): the server out of reach, or a failure to try again
    // later; any other failure's text as it is. The full text is the debug log's (the services
    // log every failure where they catch it).
    Q_INVOKABLE QString failureReason(const QString& failure) const;
    // A left-to-right piece ("3BV: 12", "400-1280px") kept whole and in its order inside a
    // right-to-left sentence: an embedding in a right-to-left language, the text itself
    // otherwise.
    Q_INVOKABLE QString ltr(const QString& text) const;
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
