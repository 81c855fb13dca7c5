// The HTTPS front: the self-signed certificate verifies for localhost and 127.0.0.1, bodies
// above the limit are refused before they are read, and every refusal keeps the JSON envelope.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QTemporaryDir>
#include <thread>

#include "api.h"
#include "certificate.h"
#include "database.h"
#include "https_server.h"

namespace zelvar::server::test {
namespace {

class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.dataDir = dir.path();
        settings.port = 0;
        settings.threads = 4;
        settings.maxBodyBytes = 64 * 1024;
        settings.quiet = true;
        ASSERT_TRUE(ensureSelfSignedCertificate(settings.certPath(), settings.keyPath()));
        EXPECT_FALSE(ensureSelfSignedCertificate(settings.certPath(), settings.keyPath()));  // kept on the next start
        EXPECT_EQ(QFile::permissions(settings.keyPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        db = std::make_unique<Database>(settings.database());
        db->migrate();
        api = std::make_unique<Api>(settings, *db);
        server = std::make_unique<HttpsServer>(settings, *api);
        port = server->bind();
        thread = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        server->stop();
        thread.join();
    }
    std::unique_ptr<httplib::SSLClient> client(const char* host) {
        auto c = std::make_unique<httplib::SSLClient>(host, port);
        c->set_ca_cert_path(settings.certPath().toLocal8Bit().constData());
        c->enable_server_certificate_verification(true);
        return c;
    }

    QTemporaryDir dir;
    ServerSettings settings;
    std::unique_ptr<Database> db;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpsServer> server;
    std::thread thread;
    int port = 0;
};

Json parse(const std::string& body) {
    return Json::parse(body);
}

TEST_F(HttpsTest, CertificateVerifiesForLocalhostAndTheLoopbackAddress) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        auto c = client(host);
        const auto res = c->Get("/en/rules.html");
        ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }
}

// Each worker has its database connection before the first request comes, and only once: a
// burst of requests after a start does not wait for as many connections to open.
TEST_F(HttpsTest, WorkersOpenTheDatabaseBeforeTheFirstRequest) {
    for (int waited = 0; api->workersPrepared() < settings.threads && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // none more comes
    EXPECT_EQ(api->workersPrepared(), settings.threads);
}

TEST_F(HttpsTest, RefusalsKeepTheEnvelope) {
    auto c = client("127.0.0.1");
    const auto big = c->Post("/battlefront", std::string(100 * 1024, ' '), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_TRUE(parse(big->body).contains("message"));

    // A form is refused without its parts being read.
    const auto form = c->Post("/battlefront", httplib::MultipartFormDataItems{{"battlefront", "{}", "", ""}});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 400);
    EXPECT_TRUE(parse(form->body).contains("message"));

    // A body in pieces of unannounced length is read whole.
    auto fresh = client("127.0.0.1");
    const std::string text = R"({"platform":"linux","locale":"en_US","deviceUuid":"dddddddd-4444-4444-8444-444444444444"})";
    const auto chunked = fresh->Post(
        "/device",
        [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset < text.size()) sink.write(text.data() + offset, std::min<std::size_t>(7, text.size() - offset));
            else sink.done();
            return true;
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 200);

    const auto unknown = c->Get("/nothing/here");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(parse(unknown->body)["message"].get<std::string>().find("API接口不存在"), 0u);

    const auto wrong = c->Put("/device", "{}", "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 405);
    EXPECT_EQ(wrong->get_header_value("Allow"), "POST");
}

TEST_F(HttpsTest, RegistrationTokenTravelsInTheAuthorizationHeader) {
    auto c = client("localhost");
    const auto reg = c->Post(
        "/device", R"({"platform":"linux","locale":"en_US","deviceUuid":"cccccccc-3333-4333-8333-333333333333"})",
        "application/json");
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg->status, 200);
    const std::string auth = reg->get_header_value("Authorization");
    ASSERT_EQ(auth.rfind("Bearer ", 0), 0u);
    const auto top = c->Get("/battlefronts/level-top?page=1&limit=10", {{"Authorization", auth}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->status, 200);
    EXPECT_EQ(parse(top->body)["data"]["total"], 0);
}

}  // namespace
}  // namespace zelvar::server::test
