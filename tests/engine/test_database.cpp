/*
 * Builds the store that engine tests run on: the directory, codecs and boxes are ready before the
 * service on top of them is initialized.
 */
#include <QDir>

#include "engine/engine_fixture.h"
#include "storage/database_service_impl.h"
#include "store/record_codecs.h"
#include "store/store.h"

namespace zelvar::testing {

TestDatabase::TestDatabase(const QString& dir) : store(std::make_unique<Store>()) {
    QDir().mkpath(dir);
    store->setDirectory(dir);
    registerRecordCodecs(*store);
    // Encrypted boxes, as a player's installation has them.
    const QByteArray key(32, '\x5a');
    for (const char* name : {"maps", "records", "settings", "battlefronts", "update_prefs"})
        store->openBoxNow(QString::fromLatin1(name), key);
    service = std::make_unique<DatabaseServiceImpl>(*store);
    runTask(service->initialize());
}

TestDatabase::~TestDatabase() {
    // The service is built on the store, so it has to go first.
    service.reset();
    store.reset();
}

}  // namespace zelvar::testing
