/*
 * Checks that a registry builds an entry on its first lookup, hands out one instance per name, and
 * throws StateError for an unknown name, a cycle or a wrong type. The first tests use tiny local
 * structs so that instances and build counts can be compared directly. The last runs the
 * application's own registrations over a Store in a temporary directory; the Store is shared
 * through instance(), so it is prepared before the lookups and closed at the end.
 */
#include <gtest/gtest.h>

#include "providers/service_registry.h"

using namespace zelvar;

namespace {
struct Database {
    int id;
};
struct Game {
    std::shared_ptr<Database> db;
};
}  // namespace

TEST(ServiceRegistry, BuildsOnFirstUseFromOtherEntriesAndKeepsTheInstance) {
    ServiceRegistry r;
    int built = 0;
    r.define<Database>("databaseServiceProvider", [&](ServiceRegistry&) {
        ++built;
        return std::make_shared<Database>(Database{7});
    });
    r.define<Game>("gameServiceProvider", [](ServiceRegistry& reg) {
        return std::make_shared<Game>(Game{reg.get<Database>("databaseServiceProvider")});
    });
    EXPECT_FALSE(r.isBuilt("gameServiceProvider"));
    const auto game = r.get<Game>("gameServiceProvider");
    EXPECT_EQ(game->db->id, 7);
    EXPECT_EQ(r.get<Game>("gameServiceProvider"), game);
    EXPECT_EQ(r.get<Database>("databaseServiceProvider"), game->db);
    // Database was looked up twice, once inside the Game builder and once directly, so a count of
    // 1 shows the second lookup reused the first instance.
    EXPECT_EQ(built, 1);
}

TEST(ServiceRegistry, TheRootReplacesEntriesAndSuppliesItsOwn) {
    ServiceRegistry r;
    r.define<Database>("databaseServiceProvider", [](ServiceRegistry&) { return std::make_shared<Database>(Database{1}); });
    r.replace("databaseServiceProvider", std::make_shared<Database>(Database{2}));
    EXPECT_EQ(r.get<Database>("databaseServiceProvider")->id, 2);

    r.defineRootSupplied("userSettingsProvider");
    try {
        r.get<Database>("userSettingsProvider");
        FAIL() << "a root entry without a value must fail";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("not implemented")));
    }
    // The failed lookup above must leave the entry usable, so that a value supplied later is still
    // found.
    r.replace("userSettingsProvider", std::make_shared<Database>(Database{3}));
    EXPECT_EQ(r.get<Database>("userSettingsProvider")->id, 3);
}

TEST(ServiceRegistry, UnknownEntriesCyclesAndWrongTypesFailClearly) {
    ServiceRegistry r;
    EXPECT_THROW(r.get<Database>("nothing"), StateError);
    // The builder asks for its own name; without cycle detection this lookup would recurse without
    // end.
    r.define<Database>("a", [](ServiceRegistry& reg) { return reg.get<Database>("a"); });
    EXPECT_THROW(r.get<Database>("a"), StateError);
    r.define<Database>("db", [](ServiceRegistry&) { return std::make_shared<Database>(Database{1}); });
    EXPECT_THROW(r.get<Game>("db"), StateError);
}

#include <QTemporaryDir>

#include "providers/app_providers.h"
#include "providers/battlefront_notifier.h"
#include "providers/user_settings_notifier.h"
#include "cloud/cloud_service.h"
#include "engine/game_service.h"
#include "store/record_codecs.h"
#include "store/store.h"

TEST(AppProviders, TheGameIsBuiltFromTheSharedEntriesAndSettingsComeFromTheRoot) {
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    Store& store = Store::instance();
    store.setDirectory(dir.path());
    registerRecordCodecs(store);
    for (const char* name : {"maps", "records", "settings", "battlefronts", "update_prefs"})
        store.openBoxNow(QString::fromLatin1(name), std::nullopt);

    ServiceRegistry r;
    registerAppProviders(r);
    const auto game = r.get<GameService>(gameServiceProvider);
    EXPECT_EQ(r.get<GameService>(gameServiceProvider), game);
    EXPECT_TRUE(r.isBuilt(databaseServiceProvider));
    EXPECT_TRUE(r.isBuilt(cloudServiceProvider));
    EXPECT_FALSE(r.get<CloudService>(cloudServiceProvider)->isDeviceRegistered());
    EXPECT_THROW(r.get<UserSettingsNotifier>(userSettingsProvider), StateError);
    EXPECT_NE(r.get<BattlefrontNotifier>(battlefrontProvider), nullptr);
    // The store outlives this test, while dir is deleted on return, so the boxes are closed while
    // their directory still exists.
    store.closeAllNow();
}
