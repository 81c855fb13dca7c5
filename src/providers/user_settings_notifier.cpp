/*
 * Keeps the settings snapshot in step with the database. Loading goes from initialize through
 * loadSettingsFromDatabase to publish; each change goes through saveSettings, which stores first
 * and publishes after. The QML setters start updateSettings detached.
 */
#include "providers/user_settings_notifier.h"

#include <exception>

#include "core/util/async.h"
#include "core/util/debug_print.h"
#include "storage/database_service.h"

namespace zelvar {

UserSettingsNotifier::UserSettingsNotifier(DatabaseService& database, QObject* parent)
    : QObject(parent), _database(database) {}

// An equal state is dropped, so saving unchanged settings sends no signal and QML bindings are not
// read again.
void UserSettingsNotifier::publish(UserSettingsState state) {
    if (state == _state) return;
    _state = std::move(state);
    emit changed();
}

QCoro::Task<> UserSettingsNotifier::initialize() {
    if (_state.initialized) co_return;
    try {
        auto init = _database.initialize();
        co_await init;
    } catch (...) {
        // The read below is tried anyway.
    }
    auto load = loadSettingsFromDatabase();
    co_await load;
}

QCoro::Task<> UserSettingsNotifier::loadSettingsFromDatabase() {
    UserSettings loaded{};
    try {
        auto read = _database.getUserSettings();
        loaded = co_await read;
    } catch (...) {
        // A failed read still ends in a publish with the flag true, so initialize does not try
        // again.
        loaded = UserSettings{};
    }
    publish(_state.copyWith(loaded, true));
}

QCoro::Task<> UserSettingsNotifier::saveSettings(UserSettings settings) {
    // Loading first sets the initialized flag, which the publish below carries over. It also keeps
    // a later initialize from loading over the saved values.
    if (!_state.initialized) {
        auto init = initialize();
        co_await init;
    }
    auto save = _database.saveUserSettings(settings);
    co_await save;
    publish(_state.copyWith(std::move(settings)));
}

QCoro::Task<> UserSettingsNotifier::updateSettings(std::optional<double> boardScale,
                                                   std::optional<int> manualBoardWidth) {
    UserSettings next = settings().copyWith({.manualBoardWidth = manualBoardWidth, .boardScale = boardScale});
    auto save = saveSettings(std::move(next));
    co_await save;
}

// A failing cleanup leaves at once, before the refresh and before the defaults are stored.
QCoro::Task<> UserSettingsNotifier::resetToDefaults(std::function<QCoro::Task<>()> refreshBattlefronts) {
    auto cleanup = _database.cleanupDatabase();
    co_await cleanup;
    if (refreshBattlefronts) {
        try {
            auto refresh = refreshBattlefronts();
            co_await refresh;
        } catch (...) {
            // The lists refresh later; the defaults are saved all the same.
        }
    }
    auto save = saveSettings(UserSettings{});
    co_await save;
}

void UserSettingsNotifier::setBoardScale(double scale) {
    startDetached(updateSettings(scale), QStringLiteral("保存棋盘缩放失败"));
}

void UserSettingsNotifier::setManualBoardWidth(int width) {
    startDetached(updateSettings(std::nullopt, width), QStringLiteral("保存棋盘宽度失败"));
}

}  // namespace zelvar
