// The web-service client against a real HTTPS server on loopback: trust, the status table,
// body decoding, the envelope, the not-found rules, headers, time-outs and path segments.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>

#include "cloud/api/api_support.h"
#include "cloud/api/exceptions/uuid_conflict_exception.h"
#include "cloud/api/impl/auth_service_impl.h"
#include "cloud/api/impl/battlefront_service_impl.h"
#include "cloud/api/impl/device_service_impl.h"
#include "cloud/api/impl/level_top_service_impl.h"
#include "cloud/api/impl/sync_info_service_impl.h"
#include "cloud/api/ssl_config.h"
#include "support/async_test.h"
#include "support/https_test_server.h"
#include "support/memory_secure_storage.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

// The header test searches the whole log for this text, so it must not turn up in a log line for
// another reason.
const char* kToken = "tok-SECRET-7f3a";

// A bare payload without the `data` envelope; tests that need the envelope join it around these
// bytes. It is a complete map, so a failure to read it bare comes from the missing envelope.
const QByteArray kMapData = R"({"uuid":"m-1","bitmapBase64":"gAAA","battlefrontUuid":"server-says-other",
  "level":3,"mineCount":90,"width":16,"height":30,"firstClickX":4,"firstClickY":5,
  "createdAt":"2025-01-02T03:04:05.000","lastSyncAt":"2025-01-02T03:04:06.000",
  "completedAt":"2025-01-02T03:05:00.000","previousMapUuid":null})";

// One page with one entry, also bare. Several trust tests reuse it as the good reply, where
// `total` being 1 shows that the body was really read.
const QByteArray kLevelTopPage = R"({"items":[{"uuid":"b-1","name":"First","latestLevel":12,
  "deviceBrief":{"isMe":false,"platform":"linux","locale":"en_US","nickname":"ann"}}],
  "total":1,"page":1,"limit":10,"totalPages":1})";

// Gives each test its own server, token storage and log. The trust set through SslConfig is the
// exception: it is static and shared by the suite, so a test that changes it has to load the test
// CA again before it ends.
class ApiClientTest : public ::testing::Test {
protected:
    // Runs once for the suite. Without this CA the handshake with the test server fails, as
    // WithoutTheCaSettingTheTestServerIsNotTrusted shows.
    static void SetUpTestSuite() { runTask(SslConfig::initialize(TestPki::instance().caFile)); }

    // `auth` shares the storage object, so a test sets the current token by writing into
    // `storage->values` and needs no login step.
    void SetUp() override {
        storage = std::make_shared<MemorySecureStorage>();
        auth = std::make_shared<AuthServiceImpl>(storage);
    }

    // The time-out given here is the one for map downloads. The general request time-out is not
    // passed and takes its default from the current AppConfig.
    ApiSettings settings(Milliseconds timeout = Milliseconds(10000)) {
        return {server.baseUrl(QStringLiteral("/api")), timeout};
    }
    // This and the factories below build a new service with a client of its own on each call; what
    // they have in common is `auth` and the server.
    LevelTopServiceImpl levelTop() { return {auth, SslConfig::createConfiguredRequestClient(), settings()}; }
    BattlefrontServiceImpl battlefronts(Milliseconds timeout = Milliseconds(10000)) {
        return {auth, SslConfig::createConfiguredRequestClient(), settings(timeout)};
    }
    SyncInfoServiceImpl syncInfo() { return {auth, SslConfig::createConfiguredRequestClient(), settings()}; }
    DeviceServiceImpl devices() { return {auth, SslConfig::createConfiguredRequestClient(), settings()}; }

    // Fixed values, so two calls describe the same device. The registration test relies on that
    // when it compares the sent body with a second model().
    static DeviceInfoModel model() {
        DeviceInfoModel m;
        m.platform = QStringLiteral("linux");
        m.platformInfo = Json::object({{"machineId", "0123abcd"}, {"cores", 2}});
        m.appInfo = Json::object({{"version", "0.1.0"}, {"build", "7"}});
        m.screenInfo = {1920, 1080, 160.0};
        m.locale = QStringLiteral("zh_CN");
        m.deviceUuid = QStringLiteral("0123abcd");
        return m;
    }

    // The smallest upload: a battlefront without maps or records. Its uuid "bf-1" is what a result
    // falls back to when the reply names none.
    static BattlefrontUploadData upload() {
        BattlefrontUploadData d;
        d.battlefront.uuid = QStringLiteral("bf-1");
        d.battlefront.name = QStringLiteral("Mine");
        d.battlefront.latestLevel = 2;
        return d;
    }

    // Declared first, so it is built before the other members and destroyed after them; lines
    // logged while they are torn down still find it.
    LogCapture log;
    HttpsTestServer server;
    std::shared_ptr<MemorySecureStorage> storage;
    std::shared_ptr<AuthServiceImpl> auth;
};

// ---- the status table -------------------------------------------------------------------

struct StatusRow {
    // Sent as the reply's status and expected back unchanged from statusCode(), also where the
    // wording does not mention it.
    int status;
    const char* standard;  // every operation without a wording of its own
    const char* upload;    // POST "/battlefront" (400: the body's message)
    const char* registration;
    const char* nickname;
};

// Statuses with a wording of their own come first. The rows from 501 on have none and show the
// fallback with the number put in, which differs for upload and nickname. 399, 499 and 505 sit at
// the edges of the error ranges, so a range check that is off by one shows up there.
const StatusRow kStatusRows[] = {
    {400, "请求格式错误", "服务端: 字段缺失", "请求格式错误，请检查设备信息", "请求格式错误，请检查昵称"},
    {401, "未授权访问", "未授权访问", "未授权访问", "未授权访问"},
    {403, "权限不足", "权限不足", "权限不足", "权限不足"},
    {404, "API接口不存在，请检查URL", "API接口不存在，请检查URL", "API接口不存在，请检查URL",
     "API接口不存在，请检查URL"},
    {500, "服务器内部错误", "服务器内部错误", "服务器内部错误", "服务器内部错误"},
    {502, "服务暂时不可用，请稍后重试", "服务暂时不可用，请稍后重试", "服务暂时不可用，请稍后重试",
     "服务暂时不可用，请稍后重试"},
    {503, "服务暂时不可用，请稍后重试", "服务暂时不可用，请稍后重试", "服务暂时不可用，请稍后重试",
     "服务暂时不可用，请稍后重试"},
    {504, "服务暂时不可用，请稍后重试", "服务暂时不可用，请稍后重试", "服务暂时不可用，请稍后重试",
     "服务暂时不可用，请稍后重试"},
    {501, "请求失败，状态码: 501", "上传失败，状态码: 501", "请求失败，状态码: 501", "更新昵称失败，状态码: 501"},
    {402, "请求失败，状态码: 402", "上传失败，状态码: 402", "请求失败，状态码: 402", "更新昵称失败，状态码: 402"},
    {405, "请求失败，状态码: 405", "上传失败，状态码: 405", "请求失败，状态码: 405", "更新昵称失败，状态码: 405"},
    {499, "请求失败，状态码: 499", "上传失败，状态码: 499", "请求失败，状态码: 499", "更新昵称失败，状态码: 499"},
    {505, "请求失败，状态码: 505", "上传失败，状态码: 505", "请求失败，状态码: 505", "更新昵称失败，状态码: 505"},
    {399, "请求失败，状态码: 399", "上传失败，状态码: 399", "请求失败，状态码: 399", "更新昵称失败，状态码: 399"},
};

// Runs six operations against each row with the same reply. What differs between them is therefore
// the wording that the operation itself chooses.
TEST_F(ApiClientTest, EveryRowOfTheStatusTableKeepsItsStatusBodyAndWording) {
    for (const StatusRow& row : kStatusRows) {
        SCOPED_TRACE(row.status);
        // The message holds no phrase that the not-found rules look for, so the 404 row ends at
        // the table's wording. On 400 it is the text that the upload passes on.
        server.setHandler([&](const RecordedRequest&) {
            return ScriptedReply::json(row.status, R"({"message":"服务端: 字段缺失"})");
        });
        const auto a = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
        const auto b = failureOf<ApiException>(syncInfo().getBattlefrontsSyncInfo({QStringLiteral("x")}));
        const auto c = failureOf<ApiException>(battlefronts().getRemoteBattlefrontMapData(QStringLiteral("bf"), 1));
        const auto d = failureOf<ApiException>(battlefronts().uploadBattlefront(upload()));
        const auto reg = failureOf<ApiException>(devices().registerDevice(model()));
        const auto nick = failureOf<ApiException>(devices().updateDeviceNickname(QStringLiteral("ann")));
        // Registration and nickname are checked apart from a, b and c because they have columns of
        // their own.
        ASSERT_TRUE(reg && nick);
        EXPECT_EQ(reg->message(), QString::fromUtf8(row.registration));
        EXPECT_EQ(reg->statusCode(), row.status);
        EXPECT_EQ(nick->message(), QString::fromUtf8(row.nickname));
        EXPECT_EQ(nick->statusCode(), row.status);
        // These three share the standard wording. They must also hand on the decoded body, so a
        // caller can still read the server's message that the wording replaced.
        for (const auto& e : {a, b, c}) {
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->message(), QString::fromUtf8(row.standard));
            EXPECT_EQ(e->statusCode(), row.status);
            ASSERT_TRUE(e->responseData().has_value());
            EXPECT_EQ((*e->responseData())["message"], "服务端: 字段缺失");
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->message(), QString::fromUtf8(row.upload));
        EXPECT_EQ(d->statusCode(), row.status);
        // The text form that ends up in the log, for example "ApiException: 权限不足 (Status: 403)"
        // for the 403 row.
        EXPECT_EQ(d->toString(),
                  QStringLiteral("ApiException: %1 (Status: %2)").arg(QString::fromUtf8(row.upload)).arg(row.status));
    }
    // The log gathers lines over all rows, so it is enough to look once after the loop. Each
    // operation has a prefix of its own, which tells the four apart.
    EXPECT_TRUE(log.contains(QStringLiteral("获取顶级榜失败: ApiException: 权限不足 (Status: 403)")));
    EXPECT_TRUE(log.contains(QStringLiteral("获取战线同步信息失败: ApiException: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("获取远程战线地图数据失败: ApiException: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("上传战线失败: ApiException: 上传失败，状态码: 501 (Status: 501)")));
}

// The other half of the upload's rule for 400: the body is an object but has no `message`, so the
// operation's own wording stands in.
TEST_F(ApiClientTest, UploadRefusalWithoutAMessageUsesTheUploadWording) {
    server.enqueue(ScriptedReply::json(400, R"({"error":"x"})"));
    const auto e = failureOf<ApiException>(battlefronts().uploadBattlefront(upload()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("请求格式错误，请检查上传数据"));
    EXPECT_EQ(e->statusCode(), 400);
}

// ---- bodies that are not JSON, decoding by content type ------------------------------------

TEST_F(ApiClientTest, ABodyThatIsNotJsonIsANetworkFailureWithStatusZeroWhateverTheStatus) {
    // 502 has a wording in the status table, yet the result below is status 0: a body that cannot
    // be decoded fails before the status is turned into a message.
    ScriptedReply html;
    html.status = 502;
    html.reason = "Bad Gateway";
    html.headers = {{"Content-Type", "text/html"}};
    html.body = "<html><body>502 Bad Gateway</body></html>";
    server.enqueue(html);
    // An empty body is not JSON either, even with status 200 and a JSON content type.
    ScriptedReply empty = ScriptedReply::json(200, "");
    server.enqueue(empty);

    const auto a = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->message().startsWith(QStringLiteral("网络请求失败: "))) << a->message().toStdString();
    EXPECT_EQ(a->statusCode(), 0);
    // Nothing was decoded, so there is no response data to hand on, unlike in the status table's
    // failures.
    EXPECT_FALSE(a->responseData());

    const auto b = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->message().startsWith(QStringLiteral("网络请求失败: ")));
    EXPECT_EQ(b->statusCode(), 0);
}

// Uses the not-found rule as a probe, because the server's text is kept only if the phrase
// survives decoding. Read as Latin-1, the three UTF-8 bytes of "战" become three separate
// characters; the phrase is then not found and the table's wording appears.
TEST_F(ApiClientTest, BodiesAreDecodedByTheirContentType) {
    // The same UTF-8 bytes: read as UTF-8 for JSON or a declared charset, as Latin-1 otherwise.
    const QByteArray body = R"({"message":"战线 数据不存在"})";
    struct Case {
        QByteArray contentType;
        bool phraseSeen;
    } cases[] = {
        {"application/json", true}, {"application/json; charset=utf-8", true}, {"text/plain; charset=\"UTF-8\"", true},
        {"text/plain", false},      {"application/octet-stream", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType.toStdString());
        ScriptedReply r;
        r.status = 404;
        r.headers = {{"Content-Type", c.contentType}};
        r.body = body;
        server.enqueue(r);
        const auto e = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), 404);
        EXPECT_EQ(e->message(),
                  c.phraseSeen ? QStringLiteral("战线 数据不存在") : QStringLiteral("API接口不存在，请检查URL"));
    }
    // The body is a good page, so the charset name alone causes the failure. It is reported like a
    // lost connection, with status 0, and no other decoding is tried in its place.
    ScriptedReply unknown;
    unknown.headers = {{"Content-Type", "application/json; charset=no-such-charset"}};
    unknown.body = kLevelTopPage;
    server.enqueue(unknown);
    const auto e = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->statusCode(), 0);
}

// ---- the two not-found rules ---------------------------------------------------------------

TEST_F(ApiClientTest, NotFoundKeepsTheServerTextOnlyWhereARuleAppliesAndThePhraseIsPresent) {
    // `call` makes a new task each time it is invoked, so a row's request starts after its reply
    // has been queued.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        const char* message;
        bool kept;
    };
    // The lambdas below are coroutines, and their captures live in the lambda object, not in the
    // coroutine's frame. The copies in `cases` outlast each call, and the shared pointers keep the
    // services alive with them.
    auto lt = std::make_shared<LevelTopServiceImpl>(levelTop());
    auto bf = std::make_shared<BattlefrontServiceImpl>(battlefronts());
    auto si = std::make_shared<SyncInfoServiceImpl>(syncInfo());
    auto top = [lt]() -> QCoro::Task<void> { co_await lt->getLevelTop(10, 2); };
    auto detail = [lt]() -> QCoro::Task<void> { co_await lt->getRemoteBattlefrontDetail(QStringLiteral("b")); };
    auto all = [lt]() -> QCoro::Task<void> { co_await lt->getRemoteBattlefrontAll(QStringLiteral("b")); };
    auto map = [bf]() -> QCoro::Task<void> { co_await bf->getRemoteBattlefrontMapData(QStringLiteral("b"), 4); };
    auto sync = [si]() -> QCoro::Task<void> {
        // A local of the coroutine, so the list lives across the co_await below.
        const QStringList uuids{QStringLiteral("b")};
        auto pending = si->getBattlefrontsSyncInfo(uuids);
        co_await pending;
    };
    // The leaderboard, detail and whole-battlefront calls keep a text that contains "数据不存在". The
    // map call looks for a phrase of its own and drops that one, and sync-info keeps neither. The
    // rows marked false must end at the table's wording.
    const Case cases[] = {
        {"level-top with phrase", top, "该页数据不存在", true},
        {"level-top without", top, "page missing", false},
        {"detail with phrase", detail, "战线数据不存在", true},
        {"all with phrase", all, "战线数据不存在", true},
        {"all without", all, "战线不见了", false},
        {"map with its phrase", map, "战线 b 等级 4 没有地图数据", true},
        {"map with the other phrase", map, "数据不存在", false},
        {"sync-info has no rule", sync, "数据不存在", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Joins the message into the JSON as it stands, so a row's text must not contain quotes or
        // backslashes.
        server.enqueue(ScriptedReply::json(404, QByteArray(R"({"message":")") + c.message + R"("})"));
        const auto e = failureOf<ApiException>(c.call());
        ASSERT_TRUE(e);
        // The status stays 404 whichever text wins; the rules decide the wording alone.
        EXPECT_EQ(e->statusCode(), 404);
        EXPECT_EQ(e->message(), c.kept ? QString::fromUtf8(c.message) : QStringLiteral("API接口不存在，请检查URL"));
    }
    // A body that is no object, or a message that is not a text, falls back or is turned to text.
    server.enqueue(ScriptedReply::json(404, R"(["数据不存在"])"));
    // The phrase is in this body, but inside an array, where there is no `message` field to take
    // it from.
    EXPECT_EQ(failureOf<ApiException>(top())->message(), QStringLiteral("API接口不存在，请检查URL"));
    server.enqueue(ScriptedReply::json(404, R"({"message":null})"));
    EXPECT_EQ(failureOf<ApiException>(top())->message(), QStringLiteral("API接口不存在，请检查URL"));
}

// ---- headers -------------------------------------------------------------------------------

TEST_F(ApiClientTest, AuthorisedRequestsCarryTheBearerTokenOnlyWhenOneIsStored) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, kLevelTopPage); });
    // Sent before a token exists. The second call goes through the same `auth`, so the token
    // stored in between shows that it is looked up per request and not settled when `auth` is
    // made.
    runTask(levelTop().getLevelTop(10, 1));
    storage->values[QString::fromLatin1(AuthService::kTokenKey)] = QString::fromLatin1(kToken);
    runTask(levelTop().getLevelTop(10, 1));

    ASSERT_EQ(server.requests().size(), 2u);
    const auto& without = server.requests()[0];
    EXPECT_EQ(without.header("Content-Type"), "application/json");
    EXPECT_EQ(without.header("Accept"), "application/json");
    // A missing token leaves the header out altogether; an empty "Bearer " would fail here.
    EXPECT_FALSE(without.hasHeader("Authorization"));
    const auto& with = server.requests()[1];
    EXPECT_EQ(with.header("Content-Type"), "application/json");
    EXPECT_EQ(with.header("Authorization"), QByteArray("Bearer ") + kToken);
    // The arguments were (10, 1): the first is the limit and the second the page, while the query
    // names the page first.
    EXPECT_EQ(with.target, "/api/battlefronts/level-top?page=1&limit=10");

    // The token never reaches a debug line, not even in failures.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(401, R"({"message":"bad token"})"); });
    (void)failureOf<ApiException>(levelTop().getLevelTop(10, 1));
    (void)failureOf<ApiException>(battlefronts().uploadBattlefront(upload()));
    // Looks through the lines of all four calls, the two refused with 401 included, since failures
    // are what the services log.
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(kToken)));
}

TEST_F(ApiClientTest, RequestBodiesAreCompactUtf8JsonWithAPlainContentType) {
    storage->values[QString::fromLatin1(AuthService::kTokenKey)] = QString::fromLatin1(kToken);
    server.enqueue(ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    runTask(syncInfo().getBattlefrontsSyncInfo({QStringLiteral("a-1"), QStringLiteral("战线")}));
    const auto& r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/battlefronts/syncinfo");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral(R"({"battlefrontUuids":["a-1","战线"]})"));
}

TEST_F(ApiClientTest, ARepeatedReplyHeaderArrivesAsOneJoinedValue) {
    ScriptedReply r = ScriptedReply::json(200, "{}", {{"X-Trace", "first"}, {"X-Trace", "second"}});
    server.enqueue(r);
    // Uses the client directly, below the services, because they do not show a reply's headers.
    ConfiguredHttpClient client(SslConfig::createConfiguredHttpClient());
    HttpRequest request;
    request.url = QUrl(server.baseUrl(QStringLiteral("/echo")));
    const HttpResponse response = runTask(client.send(request));
    EXPECT_EQ(response.statusCode, 200);
    // The names are looked up in lower case although the server sent "X-Trace"; the response keeps
    // them that way.
    const QString joined = response.headers.value(QStringLiteral("x-trace"));
    // Qt's HTTP stack joins repeated lines with ", " (the list form HTTP itself defines) before
    // the client sees them; the client keeps that one value.
    EXPECT_EQ(joined, QStringLiteral("first, second"));
    // The two bytes of "{}".
    EXPECT_EQ(response.contentLength, 2);
    EXPECT_EQ(response.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
}

// ---- registration and nickname ------------------------------------------------------------

const QByteArray kRegistered =
    R"({"deviceUuid":"dev-9","nickname":"小明","count":3,"lastSeenAt":"2025-05-01T08:00:00.000"})";

TEST_F(ApiClientTest, RegistrationSendsTheDescriptionWithoutAuthorizationAndKeepsABearerToken) {
    // With a token already stored, the missing Authorization header below is the registration's
    // own rule and not the lack of a token.
    storage->values[QString::fromLatin1(AuthService::kTokenKey)] = QStringLiteral("old-token");
    server.enqueue(ScriptedReply::json(201, kRegistered, {{"Authorization", "Bearer new-token-1"}}));
    const RegisterDeviceResponse r = runTask(devices().registerDevice(model()));
    EXPECT_EQ(r.deviceUuid, QStringLiteral("dev-9"));
    EXPECT_EQ(r.nickname, QStringLiteral("小明"));
    // Writes the key out where the test otherwise uses kTokenKey. That pins the stored name: under
    // a changed key, tokens already saved would no longer be found.
    EXPECT_EQ(storage->values[QStringLiteral("api_auth_token")], QStringLiteral("new-token-1"));

    const auto& sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/device");
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(QString::fromUtf8(sent.body), model().toString());  // the two-space text form
    // A token just received must stay out of the log as well as one that is sent.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("new-token-1")));
}

TEST_F(ApiClientTest, AnAuthorizationHeaderWithoutTheBearerPrefixLeavesTheTokenAlone) {
    storage->values[QString::fromLatin1(AuthService::kTokenKey)] = QStringLiteral("old-token");
    // Three near misses: another scheme, the prefix in lower case, and the prefix without its
    // space. The match is therefore on exactly "Bearer ". The registration itself still succeeds
    // each time.
    for (const QByteArray& header : {QByteArray("Token abc"), QByteArray("bearer abc"), QByteArray("Bearerabc")}) {
        server.enqueue(ScriptedReply::json(200, kRegistered, {{"authorization", header}}));
        EXPECT_EQ(runTask(devices().registerDevice(model())).deviceUuid, QStringLiteral("dev-9"));
    }
    // A reply without the header is accepted too and changes nothing.
    server.enqueue(ScriptedReply::json(200, kRegistered));
    runTask(devices().registerDevice(model()));
    EXPECT_EQ(storage->values[QStringLiteral("api_auth_token")], QStringLiteral("old-token"));
    // Counts writes on top of comparing the value, so storing the same token again would also
    // fail. The direct assignment at the start is not counted.
    EXPECT_EQ(storage->writes, 0);
}

// A body that is JSON but has the wrong fields keeps its real status, 200, and its data. That sets
// it apart from a body that is not JSON, which gives status 0 and no data.
TEST_F(ApiClientTest, ARegistrationReplyOfTheWrongShapeIsAFormatFailureWithItsStatusAndBody) {
    const char* bodies[] = {
        R"({"deviceUuid":"d","count":1})",                                       // no lastSeenAt
        R"({"deviceUuid":"d","count":"1","lastSeenAt":"2025-05-01T08:00:00"})",  // count not an integer
        R"({"deviceUuid":"d","count":1,"lastSeenAt":"someday"})",                // date does not parse
        R"({"deviceUuid":7,"count":1,"lastSeenAt":"2025-05-01T08:00:00"})",
        R"({"deviceUuid":"d","count":1,"lastSeenAt":"2025-05-01T08:00:00","nickname":5})",
        R"(["d"])",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        server.enqueue(ScriptedReply::json(200, body));
        const auto e = failureOf<ApiException>(devices().registerDevice(model()));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), QStringLiteral("响应数据格式错误"));
        EXPECT_EQ(e->statusCode(), 200);
        ASSERT_TRUE(e->responseData());
        EXPECT_EQ(*e->responseData(), Json::parse(body));
    }
    // The counterpart of the row with nickname 5: null is accepted and leaves the nickname empty,
    // so that row fails for its type alone.
    server.enqueue(
        ScriptedReply::json(200, R"({"deviceUuid":"d","count":1,"lastSeenAt":"2025-05-01T08:00:00","nickname":null})"));
    EXPECT_FALSE(runTask(devices().registerDevice(model())).nickname);
}

// Unlike registration, the nickname call acts for a known device and so carries the stored token.
TEST_F(ApiClientTest, NicknameIsPatchedWithTheAuthorisedHeaders) {
    storage->values[QString::fromLatin1(AuthService::kTokenKey)] = QString::fromLatin1(kToken);
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    EXPECT_TRUE(runTask(devices().updateDeviceNickname(QStringLiteral("小明"))));
    const auto& sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.target, "/api/device/nickname");
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer ") + kToken);
    EXPECT_EQ(QString::fromUtf8(sent.body), QStringLiteral(R"({"nickname":"小明"})"));
    EXPECT_TRUE(log.contains(QStringLiteral("设备昵称更新成功: 小明")));
    // A success whose body is not JSON is still a failure.
    server.enqueue(ScriptedReply::json(200, "ok"));
    EXPECT_EQ(failureOf<ApiException>(devices().updateDeviceNickname(QStringLiteral("x")))->statusCode(), 0);
}

// ---- envelopes -----------------------------------------------------------------------------

TEST_F(ApiClientTest, LeaderboardPageReadsTheSameWithOrWithoutTheDataEnvelope) {
    // The bytes inside the envelope are the same ones the second reply sends bare, so any
    // difference between the results would come from the envelope.
    server.enqueue(ScriptedReply::json(200, "{\"data\":" + kLevelTopPage + "}"));
    server.enqueue(ScriptedReply::json(200, kLevelTopPage));
    const LevelTop a = runTask(levelTop().getLevelTop(10, 1));
    const LevelTop b = runTask(levelTop().getLevelTop(10, 1));
    EXPECT_EQ(a.toJson(), b.toJson());
    // Two empty pages would also compare equal above; this makes sure that the entry was read.
    ASSERT_EQ(a.items.size(), 1u);
    EXPECT_EQ(a.items[0].deviceBrief.nickname, QStringLiteral("ann"));
}

// Here the envelope is required, where the leaderboard accepts both forms. The bare map fails as a
// type error with status 0, although the reply itself was 200.
TEST_F(ApiClientTest, DetailAllAndMapNeedTheirPayloadUnderData) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, kMapData); });
    const auto e = failureOf<ApiException>(battlefronts().getRemoteBattlefrontMapData(QStringLiteral("bf"), 3));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->statusCode(), 0);
    EXPECT_TRUE(e->message().startsWith(QStringLiteral("网络请求失败: TypeError: ")));

    // The same map inside the envelope is now read, which shows that the payload was not at fault.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, "{\"data\":" + kMapData + "}"); });
    const MapData m = runTask(battlefronts().getRemoteBattlefrontMapData(QStringLiteral("bf"), 3));
    EXPECT_EQ(m.uuid, QStringLiteral("m-1"));
    EXPECT_EQ(m.mineCount, 90);
    EXPECT_EQ(server.requests().back().target, "/api/battlefront/bf/map/3/0");
}

TEST_F(ApiClientTest, UploadResultIsReadLeniently) {
    // Bends both lists: in ["m1",null,7] the null is dropped and 7 becomes "7", and a text in
    // place of a list gives an empty list.
    server.enqueue(ScriptedReply::json(201, R"({"data":{"mapUuids":["m1",null,7],"recordUuids":"not a list"}})"));
    const auto a = runTask(battlefronts().uploadBattlefront(upload()));
    EXPECT_EQ(a.battlefrontUuid, QStringLiteral("bf-1"));  // not in the reply: the uploaded one
    EXPECT_EQ(a.mapUuids, (QStringList{QStringLiteral("m1"), QStringLiteral("7")}));
    EXPECT_TRUE(a.recordUuids.isEmpty());

    // Without the envelope, and with an identifier from the server, which wins over the uploaded
    // one.
    server.enqueue(ScriptedReply::json(200, R"({"battlefrontUuid":"srv-bf","recordUuids":["r1"]})"));
    const auto b = runTask(battlefronts().uploadBattlefront(upload()));
    EXPECT_EQ(b.battlefrontUuid, QStringLiteral("srv-bf"));
    EXPECT_EQ(b.recordUuids, QStringList{QStringLiteral("r1")});

    // The leniency ends here: a body that is no object is a format failure, again with its real
    // status.
    server.enqueue(ScriptedReply::json(200, R"(["ok"])"));
    const auto e = failureOf<ApiException>(battlefronts().uploadBattlefront(upload()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("响应数据格式错误"));
    EXPECT_EQ(e->statusCode(), 200);

    // The first of the three uploads. An upload without maps must still send `maps` as a list and
    // `isPartial` as false, not leave them out.
    const Json sent = Json::parse(server.requests().front().body.toStdString());
    EXPECT_EQ(sent["battlefront"]["uuid"], "bf-1");
    EXPECT_TRUE(sent["maps"].is_array());
    EXPECT_EQ(sent["isPartial"], false);
}

// Answers with 400 like an ordinary refusal; the text decides the exception's type. The conflict
// phrase stands behind other words, "地图" gives the type "map", and what follows the last colon is
// the uuid.
TEST_F(ApiClientTest, AnUploadConflictReachesTheCallerAsUuidConflictException) {
    server.enqueue(ScriptedReply::json(400, R"({"message":"上传被拒绝: 地图UUID冲突: 0a1b-ff"})"));
    const auto e = failureOf<UuidConflictException>(battlefronts().uploadBattlefront(upload()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type(), QStringLiteral("map"));
    EXPECT_EQ(e->uuid(), QStringLiteral("0a1b-ff"));
    EXPECT_TRUE(log.contains(QStringLiteral("上传战线失败: UuidConflictException: ")));
}

// ---- time-outs -----------------------------------------------------------------------------

TEST_F(ApiClientTest, ASlowMapReplyTimesOutWith408) {
    // The server takes the request and holds the reply back, so the call can end by its time-out
    // alone. The 300 ms below are real time.
    server.enqueue(ScriptedReply::held());
    const auto e =
        failureOf<ApiException>(battlefronts(Milliseconds(300)).getRemoteBattlefrontMapData(QStringLiteral("bf"), 2));
    ASSERT_TRUE(e);
    // The client makes this status itself, which is why there is no response data.
    EXPECT_EQ(e->statusCode(), 408);
    EXPECT_EQ(e->message(), QStringLiteral("请求超时，请检查网络连接"));
    EXPECT_FALSE(e->responseData());
}

// Gives the service a 50 ms map time-out and looks after 300 ms: a leaderboard call that obeyed it
// would have ended long before.
TEST_F(ApiClientTest, TheMapTimeOutDoesNotCutTheOtherCalls) {
    // A leaderboard reply that comes later than the map's time-out still arrives.
    auto lt = std::make_shared<LevelTopServiceImpl>(auth, SslConfig::createConfiguredRequestClient(),
                                                    ApiSettings{server.baseUrl(), Milliseconds(50)});
    server.enqueue(ScriptedReply::held());
    auto done = std::make_shared<bool>(false);
    // The lambda is a temporary that is gone after this statement, so the coroutine takes its
    // state as parameters, which are copied into its frame. Captures would dangle at the first
    // suspension. The shared pointers keep the service and the flag alive if the call ends after
    // the test body.
    [](std::shared_ptr<LevelTopServiceImpl> s, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        try {
            // The call is still open when the test ends, so whatever ends it later must not escape
            // from a task that is not awaited.
            co_await s->getLevelTop(10, 1);
        } catch (...) {
        }
        *d = true;
    }(lt, done);
    QTest::qWait(300);
    EXPECT_FALSE(*done);
    // Shows that the call is waiting for the server and was not held up before sending.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Whether a call ended, and how.
struct Outcome {
    // True with no `failure` means success or an exception of another type, so the tests check
    // both fields.
    bool done = false;
    std::optional<ApiException> failure;
};
// Runs a call without making the test wait for it, so eight can be open at once. Both parameters
// are taken by value because the coroutine lives on after its caller has moved on.
template <typename T>
QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<Outcome> out) {
    try {
        co_await task;
    } catch (const ApiException& e) {
        out->failure = e;
    } catch (...) {
    }
    // Set last, after any failure is stored, so a test that sees it can read `failure` at once.
    out->done = true;
}

TEST_F(ApiClientTest, EveryCallEndsAgainstAServerThatNeverAnswers) {
    // Time-outs on timers the test moves: no real waiting.
    ManualScheduler timers;
    // 10 s for the map and 20 s for the other requests; the two advances below land on exactly
    // these limits.
    const ApiSettings s{server.baseUrl(QStringLiteral("/api")), Milliseconds(10000), Milliseconds(20000)};
    // The clients hold a pointer to `timers`, which is declared before the services and so
    // destroyed after them.
    auto client = [&] {
        return std::make_unique<ConfiguredHttpClient>(SslConfig::createConfiguredHttpClient(), &timers);
    };
    DeviceServiceImpl devices(auth, client(), s);
    LevelTopServiceImpl levelTop(auth, client(), s);
    BattlefrontServiceImpl fronts(auth, client(), s);
    SyncInfoServiceImpl info(auth, client(), s);
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::held(); });

    struct Call {
        const char* name;
        // The initialiser runs once per element, so the calls do not share an outcome.
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    };
    std::vector<Call> calls{{"registration"}, {"nickname"}, {"upload"},           {"sync information"},
                            {"leaderboard"},  {"detail"},   {"whole battlefront"}};
    // The indices follow the order of the names above; a call added in the middle shifts them.
    track(devices.registerDevice(model()), calls[0].outcome);
    track(devices.updateDeviceNickname(QStringLiteral("ann")), calls[1].outcome);
    track(fronts.uploadBattlefront(upload()), calls[2].outcome);
    track(info.getBattlefrontsSyncInfo({QStringLiteral("bf-1")}), calls[3].outcome);
    track(levelTop.getLevelTop(10, 1), calls[4].outcome);
    track(levelTop.getRemoteBattlefrontDetail(QStringLiteral("bf-1")), calls[5].outcome);
    track(levelTop.getRemoteBattlefrontAll(QStringLiteral("bf-1")), calls[6].outcome);
    const auto map = std::make_shared<Outcome>();
    track(fronts.getRemoteBattlefrontMapData(QStringLiteral("bf-1"), 2), map);
    // Time moves only once all eight requests are held at the server. A request whose timer
    // started after an advance would not reach its limit with the 20 s given in total.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 8; }));

    // The map download keeps its own 10 s and its 408.
    timers.advance(Milliseconds(10000));
    ASSERT_TRUE(spinUntil([&] { return map->done; }));
    ASSERT_TRUE(map->failure);
    EXPECT_EQ(map->failure->statusCode(), 408);
    // At 10 s the seven others must still be open, which shows that the map's limit does not apply
    // to them.
    for (const Call& c : calls) EXPECT_FALSE(c.outcome->done) << c.name;

    // The others end at the request time-out as a lost connection: status 0, which is what
    // registration and upload retry on.
    timers.advance(Milliseconds(10000));
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(spinUntil([&] { return c.outcome->done; }));
        ASSERT_TRUE(c.outcome->failure);
        EXPECT_EQ(c.outcome->failure->statusCode(), 0);
        EXPECT_TRUE(c.outcome->failure->message().startsWith(QStringLiteral("网络请求失败: ")))
            << c.outcome->failure->message().toStdString();
        EXPECT_FALSE(c.outcome->failure->responseData());
    }
}

TEST_F(ApiClientTest, TheRequestTimeOutComesFromTheBuildSettings) {
    AppConfig config = AppConfig::current();
    // AppConfig::current() is shared by the whole process, so the former values are kept and put
    // back.
    const AppConfig before = config;
    config.requestTimeoutMs = 1234;
    config.networkTimeoutMs = 567;
    AppConfig::setCurrent(config);
    const ApiSettings fromConfig = ApiSettings::fromAppConfig(config);
    // Has to be made while the changed config is current: its request time-out is read then,
    // giving 1234, while the map's `timeout` keeps a fixed default of 10000 and ignores the 567.
    const ApiSettings byDefault{QStringLiteral("https://x")};
    // Put back before the expectations, so the later tests run with the former settings whatever
    // happens below.
    AppConfig::setCurrent(before);
    EXPECT_EQ(fromConfig.requestTimeout, Milliseconds(1234));
    EXPECT_EQ(fromConfig.timeout, Milliseconds(567));
    EXPECT_EQ(byDefault.requestTimeout, Milliseconds(1234));
    EXPECT_EQ(byDefault.timeout, Milliseconds(10000));
}

// ---- trust ---------------------------------------------------------------------------------

TEST_F(ApiClientTest, CertificatesThatDoNotVerifyFailTheRequestWithStatusZero) {
    struct Case {
        const char* name;
        const ServerIdentity* identity;
    } cases[] = {{"signed by an unknown CA", &TestPki::instance().untrusted},
                 {"for another host", &TestPki::instance().wrongHost}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A second server with the certificate under test. It would answer with a good page, so
        // the trust check alone can make the call fail.
        HttpsTestServer other(*c.identity);
        other.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, kLevelTopPage); });
        LevelTopServiceImpl s(auth, SslConfig::createConfiguredRequestClient(), {other.baseUrl()});
        const auto e = failureOf<ApiException>(s.getLevelTop(10, 1));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), 0);
        EXPECT_TRUE(e->message().startsWith(QStringLiteral("网络请求失败: ClientException: ")));
        // The handshake fails before the request is written, so the server has nothing to record.
        EXPECT_TRUE(other.requests().empty());
    }
    // The numeric host is in the certificate too.
    server.enqueue(ScriptedReply::json(200, kLevelTopPage));
    // Reaches the fixture's server by its number and succeeds: the host check compares with the
    // names in the certificate and does not insist on the one used elsewhere.
    LevelTopServiceImpl numeric(auth, SslConfig::createConfiguredRequestClient(), {server.baseUrl({}, true)});
    EXPECT_EQ(runTask(numeric.getLevelTop(10, 1)).total, 1);
}

TEST_F(ApiClientTest, APlainHttpAddressIsRefusedBeforeAnythingIsSent) {
    storage->values[QString::fromLatin1(AuthService::kTokenKey)] = QString::fromLatin1(kToken);
    // Changes the scheme and nothing else, so host and port lead to the same server.
    QString plain = server.baseUrl();
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    LevelTopServiceImpl s(auth, SslConfig::createConfiguredRequestClient(), {plain});
    const auto e = failureOf<ApiException>(s.getLevelTop(10, 1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->statusCode(), 0);
    EXPECT_TRUE(e->message().contains(QStringLiteral("Only HTTPS")));
    // With a token stored, this also means that the token did not leave over plain HTTP.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiClientTest, WithoutTheCaSettingTheTestServerIsNotTrusted) {
    runTask(SslConfig::initialize(QString()));  // asset only: the system's roots plus ISRG Root X1
    // The context has to exist, or the failure below could come from missing trust altogether and
    // not from the unknown CA.
    ASSERT_TRUE(SslConfig::sharedContext().has_value());
    EXPECT_FALSE(SslConfig::extraCaLoaded());
    server.enqueue(ScriptedReply::json(200, kLevelTopPage));
    const auto e = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
    // Restored before the assertions, because an ASSERT that fails leaves the test at once and the
    // later tests would run without their CA.
    runTask(SslConfig::initialize(TestPki::instance().caFile));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->statusCode(), 0);
}

// Ends by loading the test CA again, like the other tests that change the shared trust.
TEST_F(ApiClientTest, TheShippedRootIsInTheSharedContextAndAMissingAssetLeavesThePlatformTrust) {
    const auto isrg = SslConfig::readPemCertificates(QString::fromLatin1(SslConfig::kCertificateAsset));
    ASSERT_EQ(isrg.size(), 1);
    EXPECT_TRUE(isrg[0].subjectInfo(QSslCertificate::CommonName).contains(QStringLiteral("ISRG Root X1")));
    EXPECT_TRUE(SslConfig::sharedContext()->caCertificates().contains(isrg[0]));

    runTask(SslConfig::initialize(QString(), QStringLiteral(":/no/such/asset.pem")));
    // Without the asset there is no shared context at all, not one with an empty list, which would
    // trust no server.
    EXPECT_FALSE(SslConfig::sharedContext().has_value());
    auto transport = SslConfig::createConfiguredHttpClient();
    EXPECT_FALSE(runTask(transport->sslConfiguration()).has_value());  // requests use Qt's default trust
    runTask(SslConfig::initialize(TestPki::instance().caFile));
}

TEST_F(ApiClientTest, ARequestMadeWhileTheCertificatesLoadWaitsForThem) {
    // The CA file is a named pipe: loading blocks in reading it until the test writes the CA.
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("ca.pem"));
    // Opening a named pipe for reading blocks until someone opens it for writing, which holds the
    // loading at a point the test controls.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    bool fed = false;
    // Can be called twice, by the test and by the guard below; the flag keeps the second call from
    // opening a pipe that has no reader left, where it would hang.
    const auto feed = [&] {
        if (fed) return;
        fed = true;
        std::thread([pipe] {
            QFile f(pipe);
            if (f.open(QIODevice::WriteOnly)) f.write(TestPki::instance().caPem);
        }).join();
    };
    // Feeds the pipe when the test is left early, say by an ASSERT, since the loader would
    // otherwise stay blocked on it.
    struct Feed {
        std::function<void()> f;
        ~Feed() { f(); }
    } feedAtEnd{feed};

    SslConfig::start(pipe);
    // start() returns while the loading is still blocked, so the request below is made in the
    // middle of it.
    EXPECT_FALSE(SslConfig::isReady());
    server.enqueue(ScriptedReply::json(200, kLevelTopPage));
    LevelTopServiceImpl service = levelTop();
    bool done = false;
    // Takes references, which holds because `service` and `done` are declared before the task and
    // so destroyed after it. `finished` is needed because the test looks at the call before
    // awaiting it.
    auto request = [](LevelTopServiceImpl& s, bool& finished) -> QCoro::Task<LevelTop> {
        // Set from a destructor, so a call that ends by an exception counts as finished too.
        struct Mark {
            bool& f;
            ~Mark() { f = true; }
        } mark{finished};
        auto asking = s.getLevelTop(10, 1);
        LevelTop page = co_await asking;
        co_return page;
    }(service, done);
    // Keeps the event loop running, so a request that did not wait would have its chance to go
    // out.
    QTest::qWait(300);
    // Sent with the trust as it was before (none), it would have failed the handshake by now.
    EXPECT_FALSE(done);
    EXPECT_TRUE(server.requests().empty());

    feed();
    // The same task goes on once the CA is in; the request is not made again, which the count of
    // one below confirms.
    const LevelTop page = runTask(std::move(request));
    EXPECT_TRUE(SslConfig::isReady());
    EXPECT_TRUE(SslConfig::extraCaLoaded());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(page.total, 1);
    runTask(SslConfig::initialize(TestPki::instance().caFile));
}

TEST_F(ApiClientTest, AnUnusableCaFileIsLoggedAndItsServerFailsTheHandshake) {
    QTemporaryDir dir;
    const QString notPem = dir.filePath(QStringLiteral("not.pem"));
    {
        QFile f(notPem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Has the frame of a certificate around text that does not decode, so finding the BEGIN
        // line is not enough to accept the file.
        f.write("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    }
    // A missing file, a directory and a file with bad content: one that cannot be opened, one that
    // is no file, and one that can be read in vain.
    const QString cases[] = {dir.filePath(QStringLiteral("missing.pem")), dir.path(), notPem};
    for (const QString& caFile : cases) {
        SCOPED_TRACE(caFile.toStdString());
        // Emptied for each file, so the log line found below belongs to this round.
        log.lines.clear();
        server.clearRequests();
        runTask(SslConfig::initialize(caFile));
        EXPECT_FALSE(SslConfig::extraCaLoaded());
        // The other roots still serve every other server.
        ASSERT_TRUE(SslConfig::sharedContext().has_value());
        EXPECT_FALSE(SslConfig::sharedContext()->caCertificates().isEmpty());
        // Waits for the line instead of reading the log once, so it may also arrive after
        // initialize has finished.
        ASSERT_TRUE(spinUntil([&] { return log.contains(QStringLiteral("无法读取额外的 CA 证书文件 ") + caFile); }, 5000))
            << log.lines.join(QLatin1Char('\n')).toStdString();

        server.enqueue(ScriptedReply::json(200, kLevelTopPage));
        const auto e = failureOf<ApiException>(levelTop().getLevelTop(10, 1));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), 0);
        EXPECT_TRUE(e->message().startsWith(QStringLiteral("网络请求失败: "))) << e->message().toStdString();
        // No request is recorded for any of the three files: the call ends in the handshake and
        // does not go on with weaker trust.
        EXPECT_TRUE(server.requests().empty());
    }
    runTask(SslConfig::initialize(TestPki::instance().caFile));
    EXPECT_TRUE(SslConfig::extraCaLoaded());
}

// ---- identifiers in paths ------------------------------------------------------------------

TEST_F(ApiClientTest, IdentifiersArePercentEncodedAsOnePathSegment) {
    // The replies do not matter here; the test reads the targets that the server recorded.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(404, R"({"message":"数据不存在"})"); });
    (void)failureOf<ApiException>(levelTop().getRemoteBattlefrontDetail(QStringLiteral("../../device?x=1#f")));
    (void)failureOf<ApiException>(levelTop().getRemoteBattlefrontAll(QStringLiteral("a/b c%2F")));
    (void)failureOf<ApiException>(battlefronts().getRemoteBattlefrontMapData(QStringLiteral("x/../../y"), 5));
    ASSERT_EQ(server.requests().size(), 3u);
    // "/", "?", "=" and "#" are encoded, so the identifier cannot end the path or start a query.
    // The dots may stay, since "..%2F.." is one segment and not a step upwards.
    EXPECT_EQ(server.requests()[0].target, "/api/battlefront/..%2F..%2Fdevice%3Fx%3D1%23f/detail");
    // The "%" of an identifier is encoded as well: "%2F" becomes "%252F", so decoding once gives
    // back the text as it was.
    EXPECT_EQ(server.requests()[1].target, "/api/battlefront/a%2Fb%20c%252F/all");
    EXPECT_EQ(server.requests()[2].target, "/api/battlefront/x%2F..%2F..%2Fy/map/5/0");

    // Segments that would move up or collapse the path are refused before anything is sent.
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("."), QString()}) {
        const auto e = failureOf<ApiException>(levelTop().getRemoteBattlefrontDetail(bad));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), 0);
        EXPECT_TRUE(e->message().contains(QStringLiteral("ArgumentError")));
    }
    // Still the three from above: the refused identifiers caused no request.
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
