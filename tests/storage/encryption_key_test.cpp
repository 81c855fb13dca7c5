// The database key: made once, stored, read back unchanged; every failure ends in a key.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/util/base64.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "platform_fixture.h"
#include "storage/encryption_key_service.h"
#include "platform/linux_device_info_source.h"

namespace zelvar::test {
namespace {

class StaticSource final : public DeviceInfoSource {
public:
    explicit StaticSource(Json info) : _info(std::move(info)) {}
    QString platformName() const override { return QStringLiteral("linux"); }
    Json platformInfo() const override { return _info; }
    Json appInfo() const override {
        return Json::object({{"version", "1.2.3"}, {"build", "1"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    }
    ScreenInfo primaryScreen() const override { return {}; }
    QString locale() const override { return QStringLiteral("en_US"); }

private:
    Json _info;
};

// A storage whose reads or writes fail.
class BrokenStorage final : public SecureStorageService {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        if (failReads) throw DirectoryError(QStringLiteral("read failed"));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        throw DirectoryError(QStringLiteral("write failed"));
        co_return;
    }
    bool failReads = true;
};

QByteArray databaseKey(const std::shared_ptr<SecureStorageService>& storage, Json info = Json::object({{"machineId", "abcdef12-0000-4000-8000-000000000000"}})) {
    auto device = std::make_shared<DeviceInfoService>(std::make_shared<StaticSource>(std::move(info)), storage);
    EncryptionKeyService keys(storage, device, QStringLiteral("zelvar-fallback-key"));
    return runTask(keys.getOrCreateDatabaseKey());
}

TEST(EncryptionKeyService, FirstStartWritesKeyAndVersionTheNextReadsTheSameKeyAndRewritesNothing) {
    Installation inst;
    LogCapture log;
    const QByteArray key = databaseKey(inst.storage());
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(QDir(inst.secureDir()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("encryption_key_version.dat"), QStringLiteral("store_database_encryption_key.dat")}));
    EXPECT_EQ(runTask(inst.storage()->read(QStringLiteral("encryption_key_version"))), QStringLiteral("v1"));
    EXPECT_TRUE(log.contains(QStringLiteral("生成新的设备特定数据库加密密钥")));
    EXPECT_TRUE(log.contains(QStringLiteral("使用设备信息生成加密密钥: platform=linux, deviceUuid=abcdef12...")));
    EXPECT_TRUE(log.contains(QStringLiteral("数据库加密密钥已生成并保存")));

    const QString keyFile = inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat");
    const QString versionFile = inst.secureDir() + QStringLiteral("/encryption_key_version.dat");
    const QByteArray keyBytes = readFile(keyFile), versionBytes = readFile(versionFile);
    const auto keyTime = QFileInfo(keyFile).lastModified(), versionTime = QFileInfo(versionFile).lastModified();

    log.lines.clear();
    EXPECT_EQ(databaseKey(inst.storage()), key);
    EXPECT_TRUE(log.contains(QStringLiteral("从安全存储读取现有数据库加密密钥")));
    EXPECT_FALSE(log.contains(QStringLiteral("生成"))) << log.all().toStdString();
    EXPECT_EQ(readFile(keyFile), keyBytes);
    EXPECT_EQ(readFile(versionFile), versionBytes);
    EXPECT_EQ(QFileInfo(keyFile).lastModified(), keyTime);
    EXPECT_EQ(QFileInfo(versionFile).lastModified(), versionTime);
    EXPECT_EQ(QDir(inst.secureDir()).count(), 4u) << "two files and . and ..";
}

TEST(EncryptionKeyService, TwoInstallationsOnOneMachineGetDifferentKeys) {
    Installation a, b;
    EXPECT_NE(databaseKey(a.storage()), databaseKey(b.storage()));
}

TEST(EncryptionKeyService, ShortOrMissingDeviceIdsStillGiveAKey) {
    for (const Json& info : {Json::object({{"machineId", "abc"}}), Json::object()}) {
        Installation inst;
        LogCapture log;
        EXPECT_EQ(databaseKey(inst.storage(), info).size(), 32);
        if (info.empty()) {
            // The saved local ID stands in; its first 8 characters are logged.
            const QString local = *runTask(inst.storage()->read(QStringLiteral("local_device_id")));
            EXPECT_TRUE(log.contains(QStringLiteral("deviceUuid=") + local.left(8) + QStringLiteral("...")));
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("deviceUuid=abc...")));
        }
    }
}

TEST(EncryptionKeyService, AStoredKeyThatIsNotAKeyGivesTheStoredFallbackKey) {
    for (const QString& bad : {QStringLiteral("not base64!"), base64::encode(QByteArray(16, 'k'))}) {
        Installation inst;
        auto storage = inst.storage();
        runTask(storage->write(QStringLiteral("store_database_encryption_key"), bad));
        LogCapture log;
        const QByteArray key = databaseKey(storage);
        EXPECT_EQ(key.size(), 32);
        EXPECT_TRUE(log.contains(QStringLiteral("获取或创建数据库加密密钥失败: ")));
        EXPECT_TRUE(log.contains(QStringLiteral("生成并保存回退加密密钥")));
        EXPECT_EQ(runTask(storage->read(QStringLiteral("fallback_encryption_key"))), base64::encode(key));
        EXPECT_EQ(databaseKey(inst.storage()), key) << "the fallback key is stored and read back";
        EXPECT_EQ(runTask(storage->read(QStringLiteral("store_database_encryption_key"))), bad) << "left as it was";
    }
}

TEST(EncryptionKeyService, WithoutAnyStorageTheKeyIsMadeFromThePrefixAndTheTime) {
    auto storage = std::make_shared<BrokenStorage>();
    ManualClock clock(DateTime::fromMillisecondsSinceEpoch(1735725600123));
    ScopedClock scoped(clock);
    LogCapture log;
    const QByteArray key = databaseKey(storage);
    EXPECT_EQ(key, crypto::sha256("zelvar-fallback-key1735725600123"));
    EXPECT_TRUE(log.contains(QStringLiteral("生成回退密钥失败: FileSystemException: read failed")));
    storage->failReads = false;  // reads find nothing, writes fail
    EXPECT_EQ(databaseKey(storage), key);
}

TEST(EncryptionKeyService, NoSecretReachesTheLog) {
    Installation inst;
    LogCapture log;
    auto storage = inst.storage();
    const QByteArray key = databaseKey(storage);
    databaseKey(inst.storage());
    runTask(storage->write(QStringLiteral("store_database_encryption_key"), QStringLiteral("garbage")));
    const QByteArray fallback = databaseKey(storage);
    const QString all = log.all();
    ASSERT_FALSE(all.isEmpty());
    for (const QByteArray& secret : {key, fallback}) {
        EXPECT_FALSE(all.contains(base64::encode(secret)));
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret.toHex())));
        EXPECT_FALSE(all.contains(base64::encode(secret).left(12)));
    }
    for (const QString& name : QDir(inst.secureDir()).entryList(QDir::Files))
        EXPECT_FALSE(all.contains(QString::fromLatin1(readFile(inst.secureDir() + u'/' + name).mid(5, 24))));
    EXPECT_FALSE(all.contains(QString::fromLatin1(readFile(inst.keyFile).toHex())));
}

}  // namespace
}  // namespace zelvar::test
