// zelvar-tool cloud --api URL [--ca FILE] [--data-dir DIR] [--verbose] COMMAND [ARGS]
//   The web-service calls of the game, made with the same services:
//     register            registers this device (the description the game sends); keeps the token
//     nickname NAME       changes the device's nickname (at most 30 characters)
//     level-top PAGE      one page of the leaderboard (pages from 1)
//     detail UUID         a battlefront's maps by level with their record briefs
//     all UUID            a battlefront's full data
//     map UUID LEVEL      the web service's map of that level
//     sync                one sync run over the installation in DIR (its log lines on stderr)
//     version-check       the update check: the status's text form, then the version information
//   The token and the device identity live in DIR's protected storage (the game's own when no
//   DIR is given), so they persist between calls. --ca FILE trusts one more CA (PEM), for a
//   self-hosted server. Replies print as JSON; a failure prints its text form on stderr and the
//   exit status is 1 (2 for a wrong command line). The token is never printed.
#include <QCoro/QCoroTask>
#include <QDir>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "command.h"
#include "core/util/app_config.h"
#include "core/util/debug_print.h"
#include "cloud/api/api_support.h"
#include "cloud/api/ssl_config.h"
#include "cloud/battlefronts_sync_service.h"
#include "cloud/cloud_service.h"
#include "storage/database_initialization_service.h"
#include "platform/encrypted_file_storage_service_impl.h"
#include "storage/database_service_impl.h"
#include "platform/linux_device_info_source.h"
#include "cloud/update_service_impl.h"
#include "store/store.h"

namespace zelvar::tool {
namespace {

void printJson(const Json& j) { std::printf("%s\n", j.dump(2).c_str()); }

void logToStderr() {
    setDebugSink([](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
}

int integerArgument(const QString& text, const char* what) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok) throw std::invalid_argument(std::string(what) + " must be a whole number, not \"" + text.toStdString() + "\"");
    return v;
}

int cloud(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--verbose")});
    const QStringList words = o.positional();
    if (words.isEmpty()) throw std::invalid_argument("a command is required (see zelvar-tool cloud --help)");
    const QString command = words[0];
    auto needArguments = [&](int n, const char* usage) {
        if (words.size() != n + 1) throw std::invalid_argument(std::string("expected: cloud ... ") + usage);
    };

    const QString api = o.value(QStringLiteral("--api"));
    const QUrl apiUrl(api, QUrl::StrictMode);
    if (api.isEmpty() || !apiUrl.isValid() || apiUrl.scheme() != QLatin1String("https") || apiUrl.host().isEmpty())
        throw std::invalid_argument("--api takes the HTTPS address of the web service's API");

    if (o.has(QStringLiteral("--data-dir"))) openDataDir(o);
    if (o.has(QStringLiteral("--verbose")) || command == QLatin1String("sync")) logToStderr();

    const QString ca = o.value(QStringLiteral("--ca"));
    runTask(SslConfig::initialize(ca));
    if (!ca.isEmpty() && !SslConfig::extraCaLoaded())
        throw std::invalid_argument(("--ca: no certificate could be read from " + ca).toStdString());

    const auto source = std::make_shared<LinuxDeviceInfoSource>();
    CloudDependencies deps;
    deps.settings = ApiSettings{api, Milliseconds(AppConfig::current().networkTimeoutMs)};
    deps.secureStorage = createSecureStorageService();
    deps.deviceInfo = std::make_shared<DeviceInfoService>(source, deps.secureStorage);
    deps.currentBuild = QString::fromStdString(source->appInfo().value("build", std::string("0")));

    std::shared_ptr<DatabaseServiceImpl> database;
    if (command == QLatin1String("sync") || command == QLatin1String("version-check")) {
        // The installation's store, opened the way the game's start-up opens it.
        runTask(openLocalStorage());
        database = std::make_shared<DatabaseServiceImpl>(Store::instance());
        runTask(database->initialize());
        deps.database = database;
        deps.remover = std::make_shared<StoreSyncEntryRemover>(Store::instance());
        deps.skippedVersion = std::make_shared<StoreSkippedVersion>(Store::instance());
    }
    const CloudServices services = createCloudServices(deps);

    try {
        if (command == QLatin1String("register")) {
            needArguments(0, "register");
            const DeviceInfoModel description = runTask(deps.deviceInfo->collectDeviceInfo(nullptr));
            printJson(runTask(services.devices->registerDevice(description)).toJson());
        } else if (command == QLatin1String("nickname")) {
            needArguments(1, "nickname NAME");
            const QString name = words[1].trimmed();
            if (name.isEmpty() || name.size() > 30) throw std::invalid_argument("a nickname has 1 to 30 characters");
            runTask(services.devices->updateDeviceNickname(name));
            printJson(Json::object({{"nickname", name.toStdString()}}));
        } else if (command == QLatin1String("level-top")) {
            needArguments(1, "level-top PAGE");
            const int page = integerArgument(words[1], "PAGE");
            LevelTop top = runTask(services.levelTop->getLevelTop(10, page));
            for (std::size_t i = 0; i < top.items.size(); ++i)
                top.items[i] = top.items[i].copyWith({.rank = page * 10 + int(i) + 1 - 10});
            printJson(top.toJson());
        } else if (command == QLatin1String("detail")) {
            needArguments(1, "detail UUID");
            printJson(runTask(services.levelTop->getRemoteBattlefrontDetail(words[1])).toJson());
        } else if (command == QLatin1String("all")) {
            needArguments(1, "all UUID");
            printJson(runTask(services.levelTop->getRemoteBattlefrontAll(words[1])).toJson());
        } else if (command == QLatin1String("map")) {
            needArguments(2, "map UUID LEVEL");
            const int level = integerArgument(words[2], "LEVEL");
            try {
                MapData map = runTask(services.battlefronts->getRemoteBattlefrontMapData(words[1], level));
                Json j = map.toJson();
                j["battlefrontUuid"] = map.battlefrontUuid.toStdString();
                printJson(j);
            } catch (...) {
                if (CloudService::isNoMapDataError(std::current_exception(), words[1], level))
                    throw NoRemoteMapDataException(words[1], level);
                throw;
            }
        } else if (command == QLatin1String("sync")) {
            needArguments(0, "sync");
            runTask(services.sync->performSync());
        } else if (command == QLatin1String("version-check")) {
            needArguments(0, "version-check");
            const UpdateCheckResult result = runTask(services.update->checkForUpdate());
            std::printf("%s\n", qPrintable(toString(result.status)));
            if (result.versionInfo) printJson(result.versionInfo->toJson());
            const std::optional<int> skipped = runTask(services.update->getSkippedVersion());
            if (skipped) std::printf("skipped build: %d\n", *skipped);
            services.update->dispose();
            return result.status == UpdateStatus::error ? 1 : 0;
        } else {
            throw std::invalid_argument(("unknown cloud command \"" + command + "\"").toStdString());
        }
    } catch (const std::invalid_argument&) {
        throw;
    } catch (...) {
        std::fprintf(stderr, "%s\n", api::failureText(std::current_exception()).toUtf8().constData());
        return 1;
    }
    return 0;
}

}  // namespace

Command cloudCommand() {
    return {"cloud", "talk to the game's web service with the game's own client",
            "cloud --api URL [--ca FILE] [--data-dir DIR] [--verbose] register | nickname NAME | level-top PAGE | "
            "detail UUID | all UUID | map UUID LEVEL | sync | version-check",
            cloud};
}

}  // namespace zelvar::tool
