// The game executable. Start-up, each step finished before the next: the renderer, the debug
// log, the system-UI mode, the screen metrics, the TLS trust store (started on a worker: the
// steps after it run beside it, and the first request waits for it), the protected file
// storage and the store opened with its key; only then the root window with the home page. If
// the store cannot be opened, a window (or, without a display, standard error) gives the reason
// and where the files are, and nothing else happens.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

#include "app/command_line.h"
#include "app/locale_resolution.h"
#include "app/renderer_choice.h"
#include "cloud/api/ssl_config.h"
#include "cloud/cloud_service.h"
#include "core/util/app_config.h"
#include "core/util/async.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "engine/game_service.h"
#include "platform/linux_device_info_source.h"
#include "platform/log_file_service.h"
#include "platform/screen_service.h"
#include "platform/secure_storage_service.h"
#include "platform/store_path_provider.h"
#include "platform/system_ui.h"
#include "providers/app_providers.h"
#include "providers/battlefront_browser.h"
#include "providers/battlefront_notifier.h"
#include "providers/user_settings_notifier.h"
#include "storage/database_initialization_service.h"
#include "storage/database_service_impl.h"
#include "store/store.h"
#include "ui/app_window.h"
#include "ui/game_controller.h"
#include "ui/home_controller.h"
#include "ui/interface_fonts.h"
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

QCoro::Task<> openStore(std::shared_ptr<SecureStorageService> storage) {
    co_await DatabaseInitializationService::instance().initializeStoreWithEncryption(std::move(storage));
}

QCoro::Task<> registerDevice(std::shared_ptr<CloudService> cloud, QPointer<QWindow> window) {
    auto registering = cloud->registerDevice(window.data());
    co_await registering;
}

// Whether a window can be shown at all: a display to connect to, or a platform chosen by hand.
bool hasDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}
bool windowsAreVisible() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Where the player's files are, as far as the directories tell without creating anything.
QString storeLocation() {
    const StorePathProvider paths = StorePathProvider::forProcess();
    try {
        return paths.applicationSupportDirectory();
    } catch (...) {
        return paths.fallbackStoreDirectory();
    }
}

// Development and test probes (ZELVAR_PROBE, comma-separated): "first-frame" prints the wall
// time in ms when the home page's first frame is on screen, "exit-after-first-frame" then ends
// the program, "home-shown" prints the wall time of the first frame that shows the loaded home
// page (its list, after the progress indicator), "marks" prints the wall time in ms at each
// start-up step, "renderer" prints the renderer choice and what deciding it cost ("renderer-gl"
// also asks OpenGL when the cheap signs settled it, to measure that), "update-dialog" prints the
// update dialog's visible buttons and ends it, "geometry" prints the window positions of the
// start buttons, the back button and the board, with the page and the game state, whenever they
// change (for driving the window from outside).
bool probe(const char* name) {
    return qEnvironmentVariable("ZELVAR_PROBE").split(QLatin1Char(',')).contains(QLatin1String(name));
}

void mark(const char* step) {
    static const bool on = probe("marks");
    if (!on) return;
    std::printf("mark %s %lld\n", step, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
}

int showStartupError(const QString& reason) {
    const QString location = storeLocation();
    std::fprintf(stderr, "Zelvar cannot open its data: %s\nFiles: %s\n", qPrintable(reason), qPrintable(location));
    if (!windowsAreVisible()) return 1;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("reason"), reason}, {QStringLiteral("location"), location}});
    engine.load(QUrl(QStringLiteral("qrc:/Zelvar/StartupError.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    QGuiApplication::exec();
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    mark("main");
    if (const int status = answerInformationOptions(argc, argv); status >= 0) return status;
    // Without a display the program still starts far enough to say what is wrong.
    if (!hasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zelvar"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    mark("application");
    // Before any window: the software scene graph where OpenGL would only be a CPU rasteriser.
    const AppliedRenderer renderer = applyRendererChoice(probe("renderer-gl"));
    if (probe("renderer") || probe("renderer-gl")) {
        std::printf("renderer %s signs-us=%lld gl-us=%lld reason=%s\n",
                    renderer.decision.choice == RendererChoice::Software     ? "software"
                    : renderer.decision.choice == RendererChoice::UserChoice ? "user"
                                                                             : "default",
                    static_cast<long long>(renderer.signsMicroseconds), static_cast<long long>(renderer.glMicroseconds),
                    qPrintable(renderer.decision.reason));
        std::fflush(stdout);
    }
    mark("renderer");

    QCoro::waitFor(LogFileService::instance().tryConfigure(app.arguments()));
    debugPrint(QStringLiteral("渲染方式: ") + renderer.decision.reason);
    SystemUi::instance().setMode(SystemUiMode::edgeToEdge);
    ScreenService::instance().initialize();
    // The system's CA certificates load on a worker; every request waits for them.
    SslConfig::start(AppConfig::current().extraCaFile);
    mark("trust-started");
    // The window's QML (Main.qml, its imports and the types it names) loads on the QML loader
    // thread while the store opens; the window is made from it once the store is open.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const QUrl mainQml(QStringLiteral("qrc:/Zelvar/Main.qml"));
    QQmlComponent preload(&engine, mainQml, QQmlComponent::Asynchronous);
    mark("qml-started");
    const std::shared_ptr<SecureStorageService> storage = createSecureStorageService();
    if (auto failure = runToEnd(openStore(storage))) {
        const QString reason = failureText(failure);
        debugPrint(QStringLiteral("打开存储失败: ") + reason);
        return showStartupError(reason);
    }
    mark("store-open");

    // The shared services, built on first use, with the root's replacements: the protected
    // storage made at start-up, the root's settings state and its battlefront list state. The
    // root's database service and the registry's work on the same open boxes.
    ServiceRegistry registry;
    registerAppProviders(registry);
    registry.replace(secureStorageServiceProvider, storage);
    auto rootDatabase = std::make_shared<DatabaseServiceImpl>(Store::instance());
    startDetached(rootDatabase->initialize(), QStringLiteral("数据库服务初始化失败"));
    auto settings = std::make_shared<UserSettingsNotifier>(*rootDatabase);
    // The screens start from the default settings; the stored ones follow a moment later.
    startDetached(settings->initialize(), QStringLiteral("用户设置初始化失败"));
    registry.replace(userSettingsProvider, settings);
    registry.replace(battlefrontProvider, makeBattlefrontNotifier(registry, *rootDatabase));
    // A reset from the settings refreshes the battlefront lists.
    settings->setBattlefrontRefresh(
        [lists = registry.get<BattlefrontNotifier>(battlefrontProvider)] { return lists->refreshAll(); });

    UiTexts texts;
    const QLocale system = QLocale::system();
    texts.setSystemLocale(
        resolveLocale(system.language() == QLocale::C ? std::nullopt : std::optional(AppLocale::fromQLocale(system))));
    AppLocalizations::setOverrideLanguageCode(settings->languageCode());
    texts.refresh();
    QObject::connect(settings.get(), &UserSettingsNotifier::changed, &texts, [&texts, settings = settings.get()] {
        if (AppLocalizations::overrideLanguageCode() == settings->languageCode()) return;
        AppLocalizations::setOverrideLanguageCode(settings->languageCode());
        texts.refresh();
    });

    const auto game = registry.get<GameService>(gameServiceProvider);
    const auto database = registry.get<DatabaseService>(databaseServiceProvider);
    const auto cloud = registry.get<CloudService>(cloudServiceProvider);
    GameController controller(*game);
    controller.setDatabase(database.get());

    QPointer<QQuickWindow> window;
    HomeServices homeServices;
    homeServices.database = database.get();
    homeServices.battlefronts = registry.get<BattlefrontNotifier>(battlefrontProvider).get();
    homeServices.game = game.get();
    homeServices.texts = &texts;
    homeServices.registerDevice = [cloud, &window] { return registerDevice(cloud, QPointer<QWindow>(window.data())); };
    homeServices.updates = registry.get<CloudServices>(cloudServicesProvider)->update;
    const Json appInfo = LinuxDeviceInfoSource().appInfo();
    homeServices.currentVersion = QString::fromStdString(appInfo.value("version", std::string())) +
                                  QStringLiteral("+") +
                                  QString::fromStdString(appInfo.value("build", std::string("0")));
    homeServices.webSiteBaseUrl = AppConfig::current().webSiteBaseUrl;
    // Box files that did not open were moved aside at start-up: the home page says so.
    if (const auto& setAside = DatabaseInitializationService::instance().setAside(); !setAside.empty())
        homeServices.setAsideData =
            setAside.folder + QStringLiteral(" (") + setAside.files.join(QStringLiteral(", ")) + QLatin1Char(')');
    HomeController home(std::move(homeServices));
    BattlefrontBrowser browser(
        *registry.get<BattlefrontNotifier>(battlefrontProvider),
        makeBrowserCloud(cloud, registry.get<BattlefrontsSyncService>(battlefrontsSyncServiceProvider)));
    SystemTheme theme;

    engine.rootContext()->setContextProperty(QStringLiteral("appHome"), &home);
    engine.rootContext()->setContextProperty(QStringLiteral("appBrowser"), &browser);
    engine.rootContext()->setContextProperty(QStringLiteral("appGame"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("appSettings"), settings.get());
    engine.rootContext()->setContextProperty(QStringLiteral("appTexts"), &texts);
    engine.rootContext()->setContextProperty(QStringLiteral("appScreen"), &ScreenService::instance());
    engine.rootContext()->setContextProperty(QStringLiteral("appTheme"), &theme);
    // The first window fits the screen it opens on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = initialWindowSize(area);
        const QSize minimum = minimumWindowSize(area);
        engine.setInitialProperties({{QStringLiteral("width"), size.width()},
                                     {QStringLiteral("height"), size.height()},
                                     {QStringLiteral("minimumWidth"), minimum.width()},
                                     {QStringLiteral("minimumHeight"), minimum.height()},
                                     {QStringLiteral("x"), area.x() + (area.width() - size.width()) / 2},
                                     {QStringLiteral("y"), area.y() + (area.height() - size.height()) / 2}});
    }

    // Roboto Mono, which the board's digits and the update dialog's versions use, is added to the
    // font database when one of them is first made, not before the first frame.
    QObject::connect(&home, &HomeController::updateAvailable, &app, [] { registerInterfaceFonts(); });
    if (probe("exit-after-first-frame")) {
        QObject::connect(&home, &HomeController::firstFrameShown, &app,
                         [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); });
    }
    if (probe("home-shown")) {
        QObject::connect(&home, &HomeController::stateChanged, &app, [&home, &window, shown = false]() mutable {
            if (shown || !home.initialized() || !window) return;
            shown = true;
            // Once the page has built what the loaded state shows (in this same turn of the event
            // loop), its next frame.
            QTimer::singleShot(0, window.data(), [window = window.data()] {
                QObject::connect(
                    window, &QQuickWindow::frameSwapped, window,
                    [] {
                        std::printf("home-shown-ms %lld\n",
                                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                        std::fflush(stdout);
                    },
                    static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
            });
        });
    }
    if (probe("update-dialog")) {
        QObject::connect(&home, &HomeController::updateAvailable, &app, [&engine](const QVariantMap& model) {
            QTimer::singleShot(300, qApp, [&engine, model] {
                QStringList buttons;
                if (auto* root = engine.rootObjects().value(0)) {
                    if (auto* dialog = root->findChild<QObject*>(QStringLiteral("updateDialog"))) {
                        for (auto* item : dialog->findChildren<QQuickItem*>()) {
                            if (item->objectName().endsWith(QLatin1String("Button")) && item->isVisible())
                                buttons << item->objectName();
                        }
                    }
                }
                std::printf("update-dialog required=%d buttons=%s\n", model.value(QStringLiteral("required")).toBool(),
                            qPrintable(buttons.join(QLatin1Char(','))));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        });
    }

    if (probe("geometry")) {
        auto* timer = new QTimer(&app);
        QObject::connect(timer, &QTimer::timeout, &app, [&engine, &controller, &home, last = QString()]() mutable {
            auto* root = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
            if (!root) return;
            QStringList parts;
            const auto* stack = root->findChild<QQuickItem*>(QStringLiteral("appRoot"));
            parts << QStringLiteral("depth=%1").arg(stack ? stack->property("depth").toInt() : 0);
            parts << QStringLiteral("gameState=%1").arg(controller.gameState());
            parts << QStringLiteral("continue=%1").arg(home.hasContinueGame() ? 1 : 0);
            for (const char* name : {"newBattleButton", "newBattleButtonBar", "continueButton", "continueButtonBar",
                                     "backButton", "mineBoard"}) {
                for (auto* item : root->findChildren<QQuickItem*>(QString::fromLatin1(name))) {
                    if (!item->isVisible() || item->width() <= 0) continue;
                    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                    const QPoint g = root->mapToGlobal(c.toPoint());
                    parts << QStringLiteral("%1=%2,%3").arg(QString::fromLatin1(name)).arg(g.x()).arg(g.y());
                    if (item->objectName() == QLatin1String("mineBoard"))
                        parts << QStringLiteral("zoom=%1").arg(item->property("zoom").toDouble(), 0, 'f', 3);
                }
            }
            const QString line = parts.join(QLatin1Char(' '));
            if (line == last) return;
            last = line;
            std::printf("geometry %s\n", qPrintable(line));
            std::fflush(stdout);
        });
        timer->start(100);
    }

    mark("services");
    while (preload.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    mark("qml-compiled");
    engine.load(mainQml);
    if (engine.rootObjects().isEmpty()) return 1;
    mark("qml-loaded");
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window) ScreenService::instance().attachWindow(window);
    if (window && probe("first-frame")) {
        // Taken as the frame is swapped (on the render thread, where there is one): the work the
        // home page starts after its first frame does not delay it.
        QObject::connect(
            window.data(), &QQuickWindow::frameSwapped, window.data(),
            [] {
                std::printf("first-frame-ms %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stdout);
            },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    const int rc = app.exec();
    game->stopGameTimer();
    // The window goes first: its bindings read the objects above, which go before the engine.
    qDeleteAll(engine.rootObjects());
    return rc;
}
