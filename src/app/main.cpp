// The game executable: opens the player's data, continues the latest battlefront (or starts a
// new one named like the home page names it) and shows the game page.
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include "app/locale_resolution.h"
#include "app/start_game.h"
#include "core/util/app_config.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "providers/app_providers.h"
#include "providers/user_settings_notifier.h"
#include "cloud/api/ssl_config.h"
#include "storage/database_initialization_service.h"
#include "platform/encrypted_file_storage_service_impl.h"
#include "engine/game_service.h"
#include "storage/database_service_impl.h"
#include "platform/log_file_service.h"
#include "platform/screen_service.h"
#include "platform/system_ui.h"
#include "ui/game_controller.h"
#include "ui/ui_texts.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;

namespace {

// Runs a task to its end; its failure, if any, is returned instead of thrown.
QCoro::Task<> catchInto(QCoro::Task<> task, std::exception_ptr* failure) {
    try {
        co_await task;
    } catch (...) {
        *failure = std::current_exception();
    }
}
std::exception_ptr runToEnd(QCoro::Task<> task) {
    std::exception_ptr failure;
    QCoro::waitFor(catchInto(std::move(task), &failure));
    return failure;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zelvar"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCoro::waitFor(LogFileService::instance().tryConfigure(app.arguments()));
    ScreenService::instance().initialize();
    runToEnd(SslConfig::initialize(AppConfig::current().extraCaFile));

    // The player's store, opened with its key; without it no window is shown.
    if (auto failure = runToEnd(openLocalStorage())) {
        debugPrint(QStringLiteral("打开存储失败: ") + failureText(failure));
        return 1;
    }
    // The shared services, built on first use. The root supplies the protected storage made at
    // start-up and its own settings state. The game's database service and the root's work on
    // the same open boxes. Nothing reaches the network until the device is registered (the home
    // page starts the registration; until it exists, `zelvar-tool cloud register --data-dir DIR`
    // does): the map download asks for a registered device and a sync run without a token is
    // skipped.
    ServiceRegistry registry;
    registerAppProviders(registry);
    registry.replace(secureStorageServiceProvider, createSecureStorageService());
    DatabaseServiceImpl rootDatabase;
    runToEnd(rootDatabase.initialize());
    UserSettingsNotifier settings(rootDatabase);
    runToEnd(settings.initialize());
    registry.replace(userSettingsProvider, std::shared_ptr<UserSettingsNotifier>(&settings, [](UserSettingsNotifier*) {}));

    UiTexts texts;
    const QLocale system = QLocale::system();
    texts.setSystemLocale(resolveLocale(system.language() == QLocale::C ? std::nullopt
                                                                        : std::optional(AppLocale::fromQLocale(system))));
    auto applyLanguage = [&] {
        if (AppLocalizations::overrideLanguageCode() == settings.languageCode()) return;
        AppLocalizations::setOverrideLanguageCode(settings.languageCode());
        texts.refresh();
    };
    AppLocalizations::setOverrideLanguageCode(settings.languageCode());
    QObject::connect(&settings, &UserSettingsNotifier::changed, &texts, applyLanguage);

    const auto gameService = registry.get<GameService>(gameServiceProvider);
    GameService& game = *gameService;
    runToEnd(game.initialize());
    const auto database = registry.get<DatabaseService>(databaseServiceProvider);
    GameController controller(game);
    if (auto failure = runToEnd(openLatestOrNewBattle(game, *database, texts.l10n())))
        debugPrint(QStringLiteral("打开游戏失败: ") + failureText(failure));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("appGame"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("appSettings"), &settings);
    engine.rootContext()->setContextProperty(QStringLiteral("appTexts"), &texts);
    engine.rootContext()->setContextProperty(QStringLiteral("appScreen"), &ScreenService::instance());
    // Qt 6.4 has no colour-scheme query; the platform theme's palette tells light from dark.
    engine.rootContext()->setContextProperty(
        QStringLiteral("appSystemDark"), QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    engine.load(QUrl(QStringLiteral("qrc:/Zelvar/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first()))
        ScreenService::instance().attachWindow(window);
    // The game page's system bars, for as long as it is shown.
    OrientationAwareStatusBarAdapter::gameStatusBarAdapter(&engine);
    const int rc = app.exec();
    game.stopGameTimer();
    return rc;
}
