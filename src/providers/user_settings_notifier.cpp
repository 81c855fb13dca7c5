#include "providers/user_settings_notifier.h"

#include <exception>

#include "core/util/async.h"
#include "core/util/debug_print.h"
#include "services/contracts/database_service.h"

namespace zelvar {

UserSettingsNotifier::UserSettingsNotifier(DatabaseService& database, QObject* parent)
    : QObject(parent), _database(database) {}

void UserSettingsNotifier::publish(UserSettingsState state) {
    if (state == _state) return;
    _state = std::move(state);
    emit changed();
}

QCoro::Task<> UserSettingsNotifier::initialize() {
    if (_state.initialized) co_return;
    try {
        co_await _database.initialize();
    } catch (...) {
        // The read below is tried anyway.
    }
    co_await loadSettingsFromDatabase();
}

QCoro::Task<> UserSettingsNotifier::loadSettingsFromDatabase() {
    UserSettings loaded{};
    try {
        loaded = co_await _database.getUserSettings();
    } catch (...) {
        loaded = UserSettings{};
    }
    publish(_state.copyWith(loaded, true));
}

QCoro::Task<> UserSettingsNotifier::saveSettings(UserSettings settings) {
    if (!_state.initialized) co_await initialize();
    co_await _database.saveUserSettings(settings);
    publish(_state.copyWith(std::move(settings)));
}

QCoro::Task<> UserSettingsNotifier::updateSettings(std::optional<double> boardScale,
                                                   std::optional<int> manualBoardWidth) {
    UserSettings next = settings().copyWith({.manualBoardWidth = manualBoardWidth, .boardScale = boardScale});
    co_await saveSettings(std::move(next));
}

QCoro::Task<> UserSettingsNotifier::resetToDefaults(std::function<QCoro::Task<>()> refreshBattlefronts) {
    co_await _database.cleanupDatabase();
    if (refreshBattlefronts) {
        try {
            co_await refreshBattlefronts();
        } catch (...) {
        }
    }
    co_await saveSettings(UserSettings{});
}

void UserSettingsNotifier::setBoardScale(double scale) {
    startDetached(updateSettings(scale), QStringLiteral("保存棋盘缩放失败"));
}

void UserSettingsNotifier::setManualBoardWidth(int width) {
    startDetached(updateSettings(std::nullopt, width), QStringLiteral("保存棋盘宽度失败"));
}

}  // namespace zelvar
