/*
 * Backs the settings form with a working copy of the user's settings. A change goes into that copy
 * first and is announced through `changed`, then the whole record is handed to the holder by a
 * coroutine that is not awaited. What the holder publishes comes back through syncFromHolder and
 * replaces the copy, so the holder has the last word. The width buttons work from the same copy
 * and write through updateSetting, and so take the same path.
 */
#include "ui/settings_form.h"

#include <QCoro/QCoroTask>
#include <exception>

#include "core/util/app_version.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "ui/settings_choices.h"
#include "ui/ui_texts.h"

namespace zelvar {

namespace {

// Takes its arguments by value because updateSetting drops the returned task: the coroutine can
// run on after the caller's locals are gone. With the holder gone it ends quietly, and the change
// then lives in the working copy alone.
QCoro::Task<> saveLogged(QPointer<UserSettingsNotifier> holder, UserSettings settings, QString key) {
    try {
        if (!holder) co_return;
        auto save = holder->saveSettings(std::move(settings));
        co_await save;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[Settings] Failed to save setting \"") + key + QStringLiteral("\": ") +
                   failureText(e) + QStringLiteral("\n"));
    }
}

// Leaves the form's working copy alone; the defaults reach it when the holder publishes them and
// syncFromHolder runs.
QCoro::Task<> resetLogged(QPointer<UserSettingsNotifier> holder) {
    try {
        if (!holder) co_return;
        auto reset = holder->resetToDefaults(holder->battlefrontRefresh());
        co_await reset;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[Settings] Failed to reset settings: ") + failureText(e) + QStringLiteral("\n"));
    }
}

}  // namespace

void followSettingsLanguage(UserSettingsNotifier& holder, UiTexts& texts) {
    const auto apply = [&holder, &texts] {
        // `changed` covers the whole record, so without this check toggling a counter would make
        // every bound text be looked up again.
        if (AppLocalizations::overrideLanguageCode() == holder.languageCode()) return;
        // Must come before refresh(), whose signal makes the bindings read the override.
        AppLocalizations::setOverrideLanguageCode(holder.languageCode());
        texts.refresh();
    };
    // With `texts` as the context object the connection ends when either object is destroyed, so
    // the captured references are not used after that.
    QObject::connect(&holder, &UserSettingsNotifier::changed, &texts, apply);
    // No signal announces the language already in place, hence one direct run.
    apply();
}

SettingsFormState::SettingsFormState(QObject* parent) : QObject(parent) {}

void SettingsFormState::setHolder(UserSettingsNotifier* holder) {
    if (_holder == holder) return;
    if (_holder) disconnect(_holder, nullptr, this, nullptr);
    _holder = holder;
    if (_holder) connect(_holder, &UserSettingsNotifier::changed, this, &SettingsFormState::syncFromHolder);
    emit holderChanged();
    syncFromHolder();
    // For a null holder syncFromHolder returns early, so this is the signal that tells bindings
    // `initialized` has turned false. The working copy keeps its last values.
    emit changed();
}

void SettingsFormState::syncFromHolder() {
    if (!_holder) return;
    // A published snapshot is what was stored; it replaces the working copy.
    if (_holder->settings() != _working) _working = _holder->settings();
    // Emitted even when the record is equal, because `initialized` notifies through this signal
    // too and can change without any value doing so.
    emit changed();
}

int SettingsFormState::languageIndex() const {
    const auto& choices = languageChoices();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].code == _working.languageCode) return static_cast<int>(i);
    return -1;
}

QVariantList SettingsFormState::languages() const {
    QVariantList out;
    for (const LanguageChoice& c : languageChoices())
        out.push_back(QVariantMap{{QStringLiteral("code"), c.code}, {QStringLiteral("name"), c.name}});
    return out;
}

QString SettingsFormState::versionName() const {
    // The version name alone ("0.1.0"), as the about card names it; --version adds the build.
    return appVersion();
}

bool SettingsFormState::updateSetting(const QString& key, const QVariant& value) {
    UserSettings::Changes change;
    const auto isBool = value.typeId() == QMetaType::Bool;
    if (key == QLatin1String("showTimer") && isBool)
        change.showTimer = value.toBool();
    else if (key == QLatin1String("showActionCounter") && isBool)
        change.showActionCounter = value.toBool();
    else if (key == QLatin1String("showUnrevealedCounter") && isBool)
        change.showUnrevealedCounter = value.toBool();
    else if (key == QLatin1String("showMineCounter") && isBool)
        change.showMineCounter = value.toBool();
    else if (key == QLatin1String("autoAdjustBoardWidth") && isBool)
        change.autoAdjustBoardWidth = value.toBool();
    else if (key == QLatin1String("manualBoardWidth") && value.canConvert<int>() && !isBool) {
        // canConvert judges the type, not the content: the text "abc" gets this far and fails
        // here. Booleans are kept out above because `true` would convert to a width of 1.
        bool ok = false;
        const int width = value.toInt(&ok);
        if (!ok) return false;
        change.manualBoardWidth = width;
    } else if (key == QLatin1String("languageCode") && value.typeId() == QMetaType::QString)
        change.languageCode = value.toString();
    else
        return false;
    _working = _working.copyWith(change);
    emit changed();
    // Hands over the whole record, so a second quick change also carries the first.
    saveLogged(_holder, _working, key);
    return true;
}

void SettingsFormState::resetToDefaults() {
    resetLogged(_holder);
}

QVariantMap SettingsFormState::widthBlock(double longerSide) const {
    const BoardWidthBlock b = boardWidthBlock(longerSide, _working.manualBoardWidth);
    return {{QStringLiteral("minimum"), BoardWidthBlock::minimum},
            {QStringLiteral("maximum"), b.maximum},
            {QStringLiteral("value"), b.value},
            {QStringLiteral("steps"), b.steps},
            {QStringLiteral("canDecrease"), b.canDecrease()},
            {QStringLiteral("canIncrease"), b.canIncrease()}};
}

void SettingsFormState::decreaseWidth(double longerSide) {
    const BoardWidthBlock b = boardWidthBlock(longerSide, _working.manualBoardWidth);
    // From 430 the step gives max(380, 400) = 400; at 400 nothing is written.
    if (b.canDecrease()) updateSetting(QStringLiteral("manualBoardWidth"), b.decreased());
}

void SettingsFormState::increaseWidth(double longerSide) {
    const BoardWidthBlock b = boardWidthBlock(longerSide, _working.manualBoardWidth);
    // With a maximum of 1280, 1250 gives min(1300, 1280) = 1280.
    if (b.canIncrease()) updateSetting(QStringLiteral("manualBoardWidth"), b.increased());
}

bool SettingsFormState::usesDialog(double width, double height) {
    return settingsLayoutFor(QSize(static_cast<int>(width), static_cast<int>(height))) == SettingsLayout::dialog;
}

}  // namespace zelvar
