#pragma once
// The state shared by the settings dialog and sheet: a working copy of the settings that
// follows the settings holder, one write per change (stored at once through the holder), the
// reset, the language choices, the manual width block and the version line.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "core/records/user_settings.h"
#include "providers/user_settings_notifier.h"

namespace zelvar {

class UiTexts;

// Keeps the interface language on the settings' choice: every published change of
// `languageCode` becomes the lookup's override ("" follows the system locale) and every text
// bound to `texts` is looked up again at once.
void followSettingsLanguage(UserSettingsNotifier& holder, UiTexts& texts);

class SettingsFormState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsForm)
    Q_PROPERTY(zelvar::UserSettingsNotifier* holder READ holder WRITE setHolder NOTIFY holderChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool showTimer READ showTimer NOTIFY changed)
    Q_PROPERTY(bool showActionCounter READ showActionCounter NOTIFY changed)
    Q_PROPERTY(bool showUnrevealedCounter READ showUnrevealedCounter NOTIFY changed)
    Q_PROPERTY(bool showMineCounter READ showMineCounter NOTIFY changed)
    Q_PROPERTY(bool autoAdjustBoardWidth READ autoAdjustBoardWidth NOTIFY changed)
    Q_PROPERTY(int manualBoardWidth READ manualBoardWidth NOTIFY changed)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    // Index of languageCode in `languages` (-1 for a stored code the list lacks).
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    // [{code, name}], the first ("" with an empty name) following the system.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
public:
    explicit SettingsFormState(QObject* parent = nullptr);

    UserSettingsNotifier* holder() const { return _holder; }
    void setHolder(UserSettingsNotifier* holder);
    const UserSettings& workingCopy() const { return _working; }

    bool initialized() const { return _holder && _holder->initialized(); }
    bool showTimer() const { return _working.showTimer; }
    bool showActionCounter() const { return _working.showActionCounter; }
    bool showUnrevealedCounter() const { return _working.showUnrevealedCounter; }
    bool showMineCounter() const { return _working.showMineCounter; }
    bool autoAdjustBoardWidth() const { return _working.autoAdjustBoardWidth; }
    int manualBoardWidth() const { return _working.manualBoardWidth; }
    QString languageCode() const { return _working.languageCode; }
    int languageIndex() const;
    QVariantList languages() const;
    QString versionName() const;

    // key: showTimer, showActionCounter, showUnrevealedCounter, showMineCounter,
    // autoAdjustBoardWidth (a truth value), manualBoardWidth (an integer), languageCode (a
    // text). The working copy takes the value at once and the whole record goes to the holder;
    // a failed store is logged and the view keeps the new value. False for an unknown key or a
    // value of the wrong kind (nothing changes then).
    Q_INVOKABLE bool updateSetting(const QString& key, const QVariant& value);
    // Clears the replay copies, refreshes the battlefront lists and stores the defaults.
    Q_INVOKABLE void resetToDefaults();

    // The width block for a window whose longer side is `longerSide`:
    // {minimum, maximum, value, steps, canDecrease, canIncrease}.
    Q_INVOKABLE QVariantMap widthBlock(double longerSide) const;
    Q_INVOKABLE void decreaseWidth(double longerSide);
    Q_INVOKABLE void increaseWidth(double longerSide);
    // True when a window of this size gets the dialog, false for the sheet.
    Q_INVOKABLE static bool usesDialog(double width, double height);

signals:
    void holderChanged();
    void changed();

private:
    void syncFromHolder();

    QPointer<UserSettingsNotifier> _holder;
    UserSettings _working{};
};

}  // namespace zelvar
