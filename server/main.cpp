// zelvar-server: the game's web service. See server/README.md and `zelvar-server --help`.
#include <malloc.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

#include "api.h"
#include "certificate.h"
#include "database.h"
#include "https_server.h"
#include "server_settings.h"

#ifndef ZELVAR_VERSION
#define ZELVAR_VERSION "0.0.0"
#endif

using namespace zelvar::server;

int main(int argc, char** argv) {
    // Request bodies and what is made of them run to some hundred kilobytes each: they come from
    // the heap and stay there when freed, instead of being mapped afresh for every request and
    // faulted in page by page (which took more time than receiving them). The front gives that
    // memory back (malloc_trim) once all buffered bodies have drained after a large peak.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);

    QCoreApplication app(argc, argv);
    bool help = false, version = false;
    ServerSettings settings;
    try {
        settings = ServerSettings::parse(app.arguments().mid(1), &help, &version);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvar-server: %s\n(see zelvar-server --help)\n", e.what());
        return 2;
    }
    if (help) {
        std::printf("%s", ServerSettings::usage().toUtf8().constData());
        return 0;
    }
    if (version) {
        std::printf("zelvar-server %s\n", ZELVAR_VERSION);
        return 0;
    }
    try {
        // The data folder holds the database (device identities) and the private key: owner only.
        if (!QFileInfo::exists(settings.dataDir)) {
            QDir().mkpath(settings.dataDir);
            QFile::setPermissions(settings.dataDir,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        if (settings.certFile.isEmpty() && settings.keyFile.isEmpty() &&
            ensureSelfSignedCertificate(settings.certPath(), settings.keyPath()))
            std::fprintf(stderr, "zelvar-server: created the self-signed certificate %s\n",
                         qPrintable(settings.certPath()));
        if (settings.clientVersionFile.isEmpty() && !QFileInfo::exists(settings.clientVersionPath())) {
            QFile f(settings.clientVersionPath());
            if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                f.write(QByteArray::fromStdString(Api::defaultClientVersion().dump(2) + "\n"));
        }
        Database database(settings.database());
        database.migrate();
        Api api(settings, database);
        HttpsServer server(settings, api);
        const int port = server.bind();
        server.stopOnSignals({SIGINT, SIGTERM});
        std::printf("zelvar-server %s listening on https://%s:%d (database %s)\n", ZELVAR_VERSION,
                    qPrintable(settings.listenAddress), port, qPrintable(database.url().display()));
        std::fflush(stdout);
        server.run();
        std::fprintf(stderr, "zelvar-server: stopped\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvar-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
