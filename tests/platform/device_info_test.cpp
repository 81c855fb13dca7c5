// The device description: the Linux source, the model's JSON form, the device identity with
// the saved local ID, and the fingerprint UUID.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/util/app_version.h"
#include "core/util/crypto.h"
#include "platform_fixture.h"
#include "platform/linux_device_info_source.h"

namespace zelvar::test {
namespace {

// The third group must start with 4 (the version) and the fourth with 8, 9, a or b (the variant).
// Only lower-case digits match, so an upper-case UUID fails.
const QRegularExpression kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// A source whose every part can be set or made to fail.
class FakeSource final : public DeviceInfoSource {
public:
    QString platformName() const override { return platform; }
    Json platformInfo() const override {
        // The text matters: the service's fallback tests expect it back as "StateError: registry
        // closed", in the JSON and in the log.
        if (failPlatform) throw StateError(QStringLiteral("registry closed"));
        return info;
    }
    Json appInfo() const override {
        if (failApp) throw StateError(QStringLiteral("no package"));
        return Json::object({{"version", "2.1.0"}, {"build", "7"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    }
    ScreenInfo primaryScreen() const override { return {1920, 1080, 160.0}; }
    QString locale() const override {
        if (failLocale) throw StateError(QStringLiteral("no locale"));
        return QStringLiteral("zh_CN");
    }
    QString platform = QStringLiteral("linux");
    // With this default the service finds a machine identity and needs no local ID. Tests that
    // want the local ID empty this object or set failPlatform.
    Json info = Json::object({{"machineId", "11111111-2222-4333-8444-555555555555"}});
    bool failPlatform = false, failApp = false, failLocale = false;
};

TEST(LinuxDeviceInfoSource, DescribesTheMachineWithoutTheRawMachineIdOrTheUser) {
    QTemporaryDir tmp;
    const QByteArray rawId = "0123456789abcdef0123456789abcdef";
    writeFile(tmp.path() + QStringLiteral("/machine-id"), rawId + "\n");
    writeFile(tmp.path() + QStringLiteral("/os-release"),
              "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME='Debian GNU/Linux 12 (bookworm)'\n"
              "ID=debian\n");
    // The first path does not exist, so the ID can be found only if the source goes on to the next
    // file in the list.
    LinuxDeviceInfoSource source({.machineIdFiles = {tmp.path() + QStringLiteral("/missing"), tmp.path() + QStringLiteral("/machine-id")},
                                  .osReleaseFiles = {tmp.path() + QStringLiteral("/os-release")}});
    const Json info = source.platformInfo();
    const QString machineId = QString::fromStdString(info.at("machineId").get<std::string>());
    EXPECT_TRUE(kUuidV4.match(machineId).hasMatch()) << machineId.toStdString();
    // The file ends in a newline and rawId does not, so equality also shows that the line end is
    // left out of the derivation.
    EXPECT_EQ(machineId, LinuxDeviceInfoSource::appSpecificMachineId(rawId)) << "stable for the machine";
    // The two inputs differ only in the last digit, f against e, which must be enough to give
    // another identity.
    EXPECT_NE(machineId, *LinuxDeviceInfoSource::appSpecificMachineId("0123456789abcdef0123456789abcdee"));
    // The whole dump is searched, not just machineId, so the raw ID may not turn up under any
    // other key either.
    EXPECT_FALSE(QString::fromStdString(info.dump()).contains(QLatin1String(rawId)));
    EXPECT_EQ(info.at("osName"), "Debian GNU/Linux");
    EXPECT_EQ(info.at("osVersion"), "12");
    EXPECT_EQ(info.at("osPrettyName"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_TRUE(info.contains("hostName"));
    EXPECT_GE(info.at("numberOfCores").get<int>(), 1);
    EXPECT_GT(info.at("systemMemoryInMegabytes").get<long long>(), 0);
    EXPECT_FALSE(info.contains("userName"));
    // The rejected forms are an empty file, the word systemd writes before an ID exists, 31 digits
    // instead of 32, all zeros, and 32 characters of which the last, g, is no hex digit.
    for (const char* bad : {"", "uninitialized", "0123456789abcdef0123456789abcde", "00000000000000000000000000000000",
                            "0123456789abcdef0123456789abcdeg"})
        EXPECT_EQ(LinuxDeviceInfoSource::appSpecificMachineId(bad), std::nullopt) << bad;
}

// ZELVAR_MACHINE_ID_FILE stands in for /etc/machine-id: a second installation on one machine
// (the end-to-end tests' second player) is another device, without root.
TEST(LinuxDeviceInfoSource, TheMachineIdFileSettingGivesAnotherIdentity) {
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/machine-id");
    writeFile(file, "fedcba9876543210fedcba9876543210\n");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so wasSet is
    // kept beside the value to restore the right state.
    const QByteArray saved = qgetenv("ZELVAR_MACHINE_ID_FILE");
    const bool wasSet = qEnvironmentVariableIsSet("ZELVAR_MACHINE_ID_FILE");
    qputenv("ZELVAR_MACHINE_ID_FILE", file.toLocal8Bit());
    // The source is built after the variable is set, because its default file list is taken from
    // the environment.
    const Json chosen = LinuxDeviceInfoSource().platformInfo();
    EXPECT_EQ(LinuxDeviceInfoSource::defaultMachineIdFiles(), QStringList{file});
    // A file without a machine ID gives none: never the machine's own in its place.
    qputenv("ZELVAR_MACHINE_ID_FILE", (tmp.path() + QStringLiteral("/missing")).toLocal8Bit());
    const Json missing = LinuxDeviceInfoSource().platformInfo();
    qunsetenv("ZELVAR_MACHINE_ID_FILE");
    const QStringList unset = LinuxDeviceInfoSource::defaultMachineIdFiles();
    // Restoring comes before the ASSERT below: a failed ASSERT leaves the test at once, and the
    // changed environment would then reach later tests.
    if (wasSet) qputenv("ZELVAR_MACHINE_ID_FILE", saved);

    ASSERT_TRUE(chosen.contains("machineId"));
    EXPECT_EQ(QString::fromStdString(chosen.at("machineId").get<std::string>()),
              LinuxDeviceInfoSource::appSpecificMachineId("fedcba9876543210fedcba9876543210"));
    EXPECT_FALSE(missing.contains("machineId"));
    // value(0) gives an empty string for an empty list, so a wrong result fails the check instead
    // of reading out of range.
    EXPECT_EQ(unset.value(0), QStringLiteral("/etc/machine-id"));
}

// The web service compares clients by the version and build they describe: both come from the
// project's version, the build number rising with it.
TEST(LinuxDeviceInfoSource, DescribesTheProjectVersionAndItsBuildNumber) {
    const Json app = LinuxDeviceInfoSource().appInfo();
    const QStringList parts = QStringLiteral(ZELVAR_PROJECT_VERSION).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3);
    // Two decimal places each for the minor and patch numbers: 1.2.3 gives 10000 + 200 + 3 =
    // 10203. The number rises with the version only while both stay below 100.
    const int build = parts[0].toInt() * 10000 + parts[1].toInt() * 100 + parts[2].toInt();
    EXPECT_EQ(app.at("version"), ZELVAR_PROJECT_VERSION);
    // The build number is a JSON string, not a number, hence to_string.
    EXPECT_EQ(app.at("build"), std::to_string(build));
    EXPECT_EQ(appVersionText(), QStringLiteral(ZELVAR_PROJECT_VERSION " (build %1)").arg(build));
}

TEST(LinuxDeviceInfoSource, WithoutScreensOrFilesItStillAnswers) {
    LinuxDeviceInfoSource source({.machineIdFiles = {QStringLiteral("/nonexistent/machine-id")}, .osReleaseFiles = {}});
    const Json info = source.platformInfo();
    EXPECT_FALSE(info.contains("machineId"));
    const ScreenInfo screen = source.primaryScreen();  // no QGuiApplication in this test program
    EXPECT_EQ(screen.width, 0);
    EXPECT_EQ(screen.height, 0);
    EXPECT_EQ(screen.dpi, 0.0);
    EXPECT_FALSE(source.locale().isEmpty());
    // Test machines often run in the "C" locale, which names no language, so the source must
    // answer with something else.
    EXPECT_NE(source.locale(), QStringLiteral("C"));
    EXPECT_EQ(source.appInfo().at("appName"), "Zelvar");
}

TEST(DeviceInfoModel, JsonFormHasTheSixKeysInOrder) {
    DeviceInfoModel m;
    m.platform = QStringLiteral("linux");
    // "b" stands before "a" so that a JSON type that sorts its keys would fail the text comparison
    // below.
    m.platformInfo = Json::object({{"b", 1}, {"a", Json::array({1, "x"})}});
    m.appInfo = Json::object({{"version", "1"}, {"build", "2"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    m.screenInfo = {100, 200, 240.0};
    m.locale = QStringLiteral("en_US");
    m.deviceUuid = QStringLiteral("id");
    EXPECT_EQ(m.toJson().dump(),
              R"({"platform":"linux","platformInfo":{"b":1,"a":[1,"x"]},"appInfo":{"version":"1","build":"2","appName":"Zelvar","packageName":"zelvar"},"screenInfo":{"width":100,"height":200,"dpi":240.0},"locale":"en_US","deviceUuid":"id"})");
    EXPECT_TRUE(m.toString().startsWith(QStringLiteral("{\n  \"platform\": \"linux\",")));
    // In the failure form deviceUuid is present as null rather than left out, and appInfo has just
    // version and build.
    EXPECT_EQ(DeviceInfoModel::failureForm().toJson().dump(),
              R"({"platform":"unknown","platformInfo":{"error":"Failed to collect device info"},"appInfo":{"version":"1.0.0","build":"1"},"screenInfo":{"width":0,"height":0,"dpi":0.0},"locale":"en_US","deviceUuid":null})");
}

// The order of the members matters: service is built from source and storage, and storage from
// inst. Destruction runs backwards, so the temporary folder goes last, after the objects that use
// it.
struct DeviceFixture {
    Installation inst;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<EncryptedFileStorageServiceImpl> storage = inst.storage();
    DeviceInfoService service{source, storage};
};

TEST(DeviceInfoService, CollectsEveryPartAndTheMachineIdentity) {
    DeviceFixture f;
    const DeviceInfoModel m = runTask(f.service.collectDeviceInfoWithoutContext());
    EXPECT_EQ(m.platform, QStringLiteral("linux"));
    EXPECT_EQ(m.deviceUuid, QStringLiteral("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(m.screenInfo.width, 1920);
    EXPECT_EQ(m.locale, QStringLiteral("zh_CN"));
    EXPECT_EQ(m.appInfo.at("build"), "7");
    // Reading the key directly shows that no local ID was saved on the side when the machine
    // identity was enough.
    EXPECT_EQ(runTask(f.storage->read(QStringLiteral("local_device_id"))), std::nullopt) << "no local ID needed";
}

TEST(DeviceInfoService, EachFailingPartHasItsOwnFallbackAndCollectingNeverFails) {
    DeviceFixture f;
    f.source->failPlatform = f.source->failApp = f.source->failLocale = true;
    LogCapture log;
    const DeviceInfoModel m = runTask(f.service.collectDeviceInfoWithoutContext());
    EXPECT_EQ(m.platform, QStringLiteral("linux"));
    // The error object takes the place of the whole platform info, so it holds no machineId. That
    // is why the identity below has to come from the local ID.
    EXPECT_EQ(m.platformInfo.dump(), R"({"error":"Failed to get platform info: StateError: registry closed"})");
    EXPECT_EQ(m.appInfo.dump(), R"({"version":"unknown","build":"unknown","appName":"unknown","packageName":"unknown"})");
    EXPECT_EQ(m.locale, QStringLiteral("en_US"));
    EXPECT_TRUE(log.contains(QStringLiteral("获取平台信息失败 (linux): StateError: registry closed\n")));
    ASSERT_TRUE(m.deviceUuid.has_value());
    EXPECT_TRUE(kUuidV4.match(*m.deviceUuid).hasMatch()) << "the saved local ID stands in";
}

TEST(DeviceInfoService, PlatformIdentityTable) {
    DeviceFixture f;
    struct Case {
        const char* platform;
        Json info;
        std::optional<QString> expected;  // nullopt: the local ID
    };
    // Braces around a Windows deviceId are stripped. A missing key, a value that is not a string
    // (42) and an empty string all lead to the local ID, as does "web", even with a machineId
    // present. The Android fingerprint is turned into a UUID and not used as it stands.
    const Case cases[] = {
        {"windows", {{"deviceId", "{ABC-123}"}}, QStringLiteral("ABC-123")},
        {"windows", {{"computerName", "pc"}}, std::nullopt},
        {"macos", {{"systemGUID", "G"}}, QStringLiteral("G")},
        {"linux", {{"machineId", "M"}}, QStringLiteral("M")},
        {"linux", {{"machineId", 42}}, std::nullopt},
        {"linux", {{"machineId", ""}}, std::nullopt},
        {"ios", {{"identifierForVendor", "I"}}, QStringLiteral("I")},
        {"ohos", {{"odid", "O"}}, QStringLiteral("O")},
        {"android", {{"fingerprint", "fp"}}, Tools::generateUuidFromFingerprint(QStringLiteral("fp"))},
        {"web", {{"machineId", "M"}}, std::nullopt},
    };
    // Empty info forces the local ID, which this first call creates and saves. The table rows that
    // expect nullopt must then get the same value back.
    const QString local = runTask(f.service.getPlatformDeviceUuid(QStringLiteral("linux"), Json::object()));
    for (const Case& c : cases) {
        const QString got = runTask(f.service.getPlatformDeviceUuid(QString::fromLatin1(c.platform), c.info));
        EXPECT_EQ(got, c.expected.value_or(local)) << c.platform << " " << c.info.dump();
    }
}

TEST(DeviceInfoService, TheLocalIdIsMadeOnceAndKeptAcrossRuns) {
    Installation inst;
    auto source = std::make_shared<FakeSource>();
    source->info = Json::object();
    LogCapture log;
    // inst.storage() makes a new object each time, so the second service can know the ID only from
    // the files. The temporary service lives until the end of the full expression, which covers
    // the whole of runTask.
    const DeviceInfoModel first = runTask(DeviceInfoService(source, inst.storage()).collectDeviceInfoWithoutContext());
    const DeviceInfoModel second = runTask(DeviceInfoService(source, inst.storage()).collectDeviceInfoWithoutContext());
    ASSERT_TRUE(first.deviceUuid.has_value());
    EXPECT_EQ(first.deviceUuid, second.deviceUuid);
    // The first two messages belong to the first run, which makes and saves the ID; the third
    // belongs to the second run, which reads it.
    EXPECT_TRUE(log.contains(QStringLiteral("生成新的本地设备ID: ") + *first.deviceUuid));
    EXPECT_TRUE(log.contains(QStringLiteral("本地设备ID已保存到安全存储")));
    EXPECT_TRUE(log.contains(QStringLiteral("从安全存储读取本地设备ID: ") + *first.deviceUuid));
}

TEST(DeviceInfoService, AStorageThatCannotBeSetUpGivesATimeBasedId) {
    Installation inst;
    // A regular file now sits where the store directory belongs, so the directory cannot be
    // created and the storage fails to set up.
    writeFile(inst.storeDir(), "in the way");
    auto source = std::make_shared<FakeSource>();
    source->info = Json::object();
    LogCapture log;
    const DeviceInfoModel m = runTask(DeviceInfoService(source, inst.storage()).collectDeviceInfoWithoutContext());
    ASSERT_TRUE(m.deviceUuid.has_value());
    // This last resort is not in UUID form, so code that takes a deviceUuid cannot count on the
    // pattern of kUuidV4.
    EXPECT_TRUE(m.deviceUuid->startsWith(QStringLiteral("local_device_")));
    EXPECT_TRUE(log.contains(QStringLiteral("获取或创建本地设备ID失败: ")));
}

TEST(Tools, UuidFromFingerprint) {
    // Position 16 of the digest picks the variant digit: 8 + value mod 4.
    const auto expect = [](const QString& fp) {
        // h has 64 hex digits, of which the first 32 places are used. Digit 12 gives way to the
        // version 4 and digit 16 to the variant; the others keep their places.
        const QString h = QString::fromLatin1(crypto::sha256(fp.toUtf8()).toHex());
        // Printed in base 16 because the sum can pass 9: digit f is 15, 15 mod 4 is 3, and 8 + 3 =
        // 11 is written "b".
        const QString variant = QString::number(8 + h.mid(16, 1).toInt(nullptr, 16) % 4, 16);
        return h.mid(0, 8) + u'-' + h.mid(8, 4) + QStringLiteral("-4") + h.mid(13, 3) + u'-' + variant + h.mid(17, 3) + u'-' + h.mid(20, 12);
    };
    // Find a fingerprint whose digit 16 is "d" (13 -> "9").
    QString withD;
    // The loop has no upper limit, but about one digest in sixteen fits, and the fixed sequence
    // fp-0, fp-1 and so on gives the same result on every run.
    for (int i = 0; withD.isEmpty(); ++i) {
        const QString fp = QStringLiteral("fp-%1").arg(i);
        if (crypto::sha256(fp.toUtf8()).toHex().at(16) == 'd') withD = fp;
    }
    const QString uuid = *Tools::generateUuidFromFingerprint(withD);
    // Index 19 is digit 16 of the digest shifted by the three dashes before it; index 14 below is
    // digit 12 shifted by two.
    EXPECT_EQ(uuid.at(19), QLatin1Char('9'));
    EXPECT_EQ(uuid.at(14), QLatin1Char('4'));
    EXPECT_EQ(uuid, expect(withD));
    EXPECT_TRUE(kUuidV4.match(uuid).hasMatch());
    // A known digest: SHA-256("") = e3b0c442 98fc 1c14 9afb f4c8996fb924 27ae41e4649b934ca495991b7852b855
    EXPECT_EQ(*Tools::generateUuidFromFingerprint(QString()), QStringLiteral("e3b0c442-98fc-4c14-9afb-f4c8996fb924"));
}

}  // namespace
}  // namespace zelvar::test
