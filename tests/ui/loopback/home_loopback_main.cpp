// The home page against a real zelvar-server on 127.0.0.1: the game's own shared services (the
// store of a player's installation, the cloud service with its registration and retries, the
// sync, the list state and the browser) under the real home page, with the server started,
// stopped or frozen by the test. The player's installation and another player's uploads come
// from zelvar-tool before the first test.
//
// The game's own waits (the registration's back-off, the sync's debounce and pauses) pass a
// thousand times faster through the process-wide scheduler; a request's time-out keeps its
// length, so a request to a frozen server stays pending until the test ends it.
#include <QtQuickTest/quicktest.h>
#include <sys/prctl.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <csignal>
#include <cstdio>

#include "cloud/api/ssl_config.h"
#include "cloud/cloud_service.h"
#include "core/util/app_config.h"
#include "core/util/run_task.h"
#include "core/util/scheduler.h"
#include "platform/store_path_provider.h"
#include "providers/app_providers.h"
#include "providers/battlefront_browser.h"
#include "providers/battlefront_notifier.h"
#include "storage/database_initialization_service.h"
#include "storage/database_service.h"
#include "ui/home_controller.h"
#include "ui/interface_fonts.h"
#include "ui/ui_texts.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;

namespace {

// Every request's time-out in this test; no wait of the game has this length.
constexpr Milliseconds kRequestTimeout{15000};

class FastWaits final : public Scheduler {
public:
    TimerHandle singleShot(Milliseconds delay, std::function<void()> fn) override {
        return _qt.singleShot(shorten(delay), std::move(fn));
    }
    TimerHandle periodic(Milliseconds interval, std::function<void()> fn) override {
        return _qt.periodic(std::max(shorten(interval), Milliseconds(1)), std::move(fn));
    }

private:
    static Milliseconds shorten(Milliseconds d) { return d == kRequestTimeout ? d : d / 1000; }
    QtScheduler _qt;
};

// A child process that dies with the test, even when the test is killed.
void startChild(QProcess& p, const QString& program, const QStringList& args) {
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(program, args);
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

// The game's services over one installation, rebuilt by startApp(), and the server.
class LoopbackGame : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* home READ home NOTIFY rebuilt)
    Q_PROPERTY(QObject* browser READ browser NOTIFY rebuilt)
    Q_PROPERTY(QObject* texts READ texts CONSTANT)
    Q_PROPERTY(bool serverRunning READ serverRunning NOTIFY serverChanged)
    Q_PROPERTY(QString problem READ problem CONSTANT)
public:
    LoopbackGame(QTemporaryDir& work, QQmlContext* context, QObject* parent)
        : QObject(parent), _work(work), _context(context) {
        _texts.setSystemLocale(AppLocale{QStringLiteral("en"), {}, {}});
        _texts.refresh();
        _problem = prepare();
        if (!_problem.isEmpty()) std::fprintf(stderr, "loopback set-up: %s\n", qPrintable(_problem));
    }
    ~LoopbackGame() override {
        stopApp();
        stopServer();
        // Newest first: a start's browser and home page before its services.
        while (!_ended.empty()) _ended.pop_back();
        setCurrentScheduler(nullptr);
    }

    QObject* home() const { return _home.get(); }
    QObject* browser() const { return _browser.get(); }
    QObject* texts() { return &_texts; }
    bool serverRunning() const { return _server && _server->state() == QProcess::Running; }
    QString problem() const { return _problem; }

    // A new start of the game over the same installation: a fresh registry, so a device that
    // is not registered yet, as after launching the program again.
    Q_INVOKABLE void startApp() {
        stopApp();
        _registry = std::make_unique<ServiceRegistry>();
        registerAppProviders(*_registry);
        const auto database = _registry->get<DatabaseService>(databaseServiceProvider);
        const auto cloud = _registry->get<CloudService>(cloudServiceProvider);
        _cloud = cloud;
        HomeServices services;
        services.database = database.get();
        services.battlefronts = _registry->get<BattlefrontNotifier>(battlefrontProvider).get();
        services.texts = &_texts;
        services.registerDevice = [cloud]() -> QCoro::Task<> {
            auto registering = cloud->registerDevice();
            co_await registering;
        };
        services.webSiteBaseUrl = QStringLiteral("https://127.0.0.1");
        _home = std::make_unique<HomeController>(std::move(services));
        _browser = std::make_unique<BattlefrontBrowser>(
            *_registry->get<BattlefrontNotifier>(battlefrontProvider),
            makeBrowserCloud(cloud, _registry->get<BattlefrontsSyncService>(battlefrontsSyncServiceProvider)));
        _context->setContextProperty(QStringLiteral("appBrowser"), _browser.get());
        emit rebuilt();
    }
    // Attempts of the current registration series that have failed.
    Q_INVOKABLE int failedRegistrations() const { return _cloud ? _cloud->retryCount() : -1; }

    // The server on the game's port, over the data of the set-up (the other player's uploads).
    Q_INVOKABLE bool startServer() {
        if (serverRunning()) return true;
        _server = std::make_unique<QProcess>();
        _server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _serverOut.clear();
        startChild(*_server, QStringLiteral(ZELVAR_SERVER_PATH), serverArguments(_port));
        const bool up =
            waitUntil([&] { return listeningPort(*_server) > 0 || _server->state() == QProcess::NotRunning; }, 20000) &&
            _server->state() == QProcess::Running;
        emit serverChanged();
        return up;
    }
    // The server ends (its port then refuses connections).
    Q_INVOKABLE void stopServer() {
        if (!_server) return;
        _server->kill();
        _server->waitForFinished(5000);
        _server.reset();
        emit serverChanged();
    }
    // The server stops answering: connections are accepted by the system and nothing more.
    Q_INVOKABLE void freezeServer() {
        if (serverRunning()) ::kill(pid_t(_server->processId()), SIGSTOP);
    }

    // A start ends when the next one begins (its page is gone by then). Its objects are kept,
    // not destroyed: work it began (a sync, a reload) may still end later, as in a running
    // program, and finds them alive. The browser drops those late answers.
    Q_INVOKABLE void stopApp() {
        if (!_registry) return;
        // At the end of the run the engine's context is gone already.
        if (_context)
            _context->setContextProperty(QStringLiteral("appBrowser"), QVariant::fromValue<QObject*>(nullptr));
        _browser->detach();
        _ended.push_back(Start{std::move(_registry), std::move(_cloud), std::move(_home), std::move(_browser)});
    }

signals:
    void rebuilt();
    void serverChanged();

private:
    QString path(const QString& name) const { return _work.filePath(name); }

    QStringList serverArguments(int port) const {
        return {QStringLiteral("--data-dir"),
                path(QStringLiteral("server")),
                QStringLiteral("--port"),
                QString::number(port),
                QStringLiteral("--rate-per-address"),
                QStringLiteral("0"),
                QStringLiteral("--rate-per-token"),
                QStringLiteral("0"),
                QStringLiteral("--leaderboard-refresh-ms"),
                QStringLiteral("0"),
                QStringLiteral("--threads"),
                QStringLiteral("2"),
                QStringLiteral("--quiet")};
    }
    // The port of "listening on https://127.0.0.1:PORT" once the server has printed it.
    int listeningPort(QProcess& p) {
        _serverOut += p.readAllStandardOutput();
        const int at = _serverOut.indexOf("listening on https://127.0.0.1:");
        if (at < 0) return 0;
        const int start = at + int(qstrlen("listening on https://127.0.0.1:"));
        int end = start;
        while (end < _serverOut.size() && _serverOut[end] >= '0' && _serverOut[end] <= '9') ++end;
        if (end == _serverOut.size()) return 0;  // the number may not be whole yet
        return _serverOut.mid(start, end - start).toInt();
    }

    // zelvar-tool with the given machine ID; "" when it ran, else what went wrong.
    QString tool(const QString& machineId, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVAR_MACHINE_ID_FILE"), machineId);
        p.setProcessEnvironment(env);
        startChild(p, QStringLiteral(ZELVAR_TOOL_PATH), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QStringLiteral("zelvar-tool %1: %2")
                .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(p.readAllStandardError().right(400)));
        return {};
    }
    static bool writeMachineId(const QString& file, const char* id) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(id) > 0;
    }

    // The player's installation (three battlefronts played, a fourth won at its first level),
    // another player's three battlefronts
    // uploaded to the server (on a port of its own), then the server stopped; the game's
    // settings point at a free port where the server is not running yet.
    QString prepare() {
        const QString player = path(QStringLiteral("player")), other = path(QStringLiteral("other"));
        for (const QString& dir : {player, other, path(QStringLiteral("server"))}) QDir().mkpath(dir);
        const QString playerId = path(QStringLiteral("player-machine-id"));
        const QString otherId = path(QStringLiteral("other-machine-id"));
        if (!writeMachineId(playerId, "8f3c2a9b6d1e4f708a5b3c2d1e0f9a8b\n") ||
            !writeMachineId(otherId, "0123456789abcdef0123456789abcdef\n"))
            return QStringLiteral("cannot write the machine IDs");
        qputenv("ZELVAR_MACHINE_ID_FILE", playerId.toLocal8Bit());
        if (QString e = tool(playerId, {QStringLiteral("autoplay"), QStringLiteral("--data-dir"), player,
                                        QStringLiteral("--battlefronts"), QStringLiteral("3"),
                                        QStringLiteral("--levels"), QStringLiteral("2"), QStringLiteral("--lose-rate"),
                                        QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("11")});
            !e.isEmpty())
            return e;
        // And one left right after winning its first level (it stands at level 0 until the
        // next level starts): uploaded all the same.
        if (QString e = tool(playerId, {QStringLiteral("autoplay"), QStringLiteral("--data-dir"), player,
                                        QStringLiteral("--battlefronts"), QStringLiteral("1"),
                                        QStringLiteral("--levels"), QStringLiteral("1"), QStringLiteral("--lose-rate"),
                                        QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("12")});
            !e.isEmpty())
            return e;
        if (QString e = tool(otherId, {QStringLiteral("autoplay"), QStringLiteral("--data-dir"), other,
                                       QStringLiteral("--battlefronts"), QStringLiteral("3"),
                                       QStringLiteral("--levels"), QStringLiteral("2"), QStringLiteral("--lose-rate"),
                                       QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("7")});
            !e.isEmpty())
            return e;

        QProcess seedServer;
        seedServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _serverOut.clear();
        startChild(seedServer, QStringLiteral(ZELVAR_SERVER_PATH), serverArguments(0));
        int seedPort = 0;
        waitUntil(
            [&] { return (seedPort = listeningPort(seedServer)) > 0 || seedServer.state() == QProcess::NotRunning; },
            20000);
        if (seedPort <= 0) return QStringLiteral("zelvar-server did not start");
        const QString ca = path(QStringLiteral("server/server.crt"));
        const QString api = QStringLiteral("https://127.0.0.1:%1").arg(seedPort);
        QString seeded;
        for (const QString& command : {QStringLiteral("register"), QStringLiteral("sync")}) {
            seeded = tool(otherId, {QStringLiteral("cloud"), QStringLiteral("--api"), api, QStringLiteral("--ca"), ca,
                                    QStringLiteral("--data-dir"), other, command});
            if (!seeded.isEmpty()) break;
        }
        seedServer.kill();
        seedServer.waitForFinished(5000);
        if (!seeded.isEmpty()) return seeded;

        // A port nobody listens on, for the server of the tests.
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return QStringLiteral("no free port");
            _port = probe.serverPort();
        }
        AppConfig config = AppConfig::current();
        config.apiBaseUrl = QStringLiteral("https://127.0.0.1:%1").arg(_port);
        config.extraCaFile = ca;
        config.requestTimeoutMs = int(kRequestTimeout.count());
        config.networkTimeoutMs = int(kRequestTimeout.count());
        AppConfig::setCurrent(config);
        runTask(SslConfig::initialize(ca));
        if (!SslConfig::extraCaLoaded()) return QStringLiteral("the server's certificate was not loaded");
        setCurrentScheduler(&_waits);

        StorePathProvider::setProcessStoreDirectoryOverride(player);
        try {
            runTask(openLocalStorage());
        } catch (const std::exception& e) {
            return QStringLiteral("the player's store: ") + QString::fromUtf8(e.what());
        }
        return {};
    }

    QTemporaryDir& _work;
    QPointer<QQmlContext> _context;
    QString _problem;
    FastWaits _waits;
    UiTexts _texts;
    int _port = 0;
    QByteArray _serverOut;
    std::unique_ptr<QProcess> _server;
    std::unique_ptr<ServiceRegistry> _registry;
    std::shared_ptr<CloudService> _cloud;
    std::unique_ptr<HomeController> _home;
    std::unique_ptr<BattlefrontBrowser> _browser;
    // Earlier starts; members in the order they are built, so each is destroyed in reverse.
    struct Start {
        std::unique_ptr<ServiceRegistry> registry;
        std::shared_ptr<CloudService> cloud;
        std::unique_ptr<HomeController> home;
        std::unique_ptr<BattlefrontBrowser> browser;
    };
    std::vector<Start> _ended;
};

class Setup : public QObject {
    Q_OBJECT
public:
    // Before the application: the installation's folders are the test's own.
    Setup() {
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(var, _work.path().toLocal8Bit());
    }
public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerInterfaceFonts();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("game"),
                                                  new LoopbackGame(_work, engine->rootContext(), engine));
    }

private:
    QTemporaryDir _work;
};

QUICK_TEST_MAIN_WITH_SETUP(home_loopback, Setup)

#include "home_loopback_main.moc"
