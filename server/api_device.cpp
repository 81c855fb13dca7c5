// POST /device (a device registers and gets a token) and PATCH /device/nickname.
#include <QRegularExpression>
#include <chrono>

#include "api.h"
#include "api_common.h"
#include "api_json.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/uuid_generator.h"

namespace zelvar::server {
namespace {

// The limit is on QString::size(), which counts UTF-16 units, so a character outside the basic
// plane, such as most emoji, takes two of the 30.
constexpr int kMaxNicknameLength = 30;

// The pattern is a static local, so it is compiled at the first call and then shared by later
// ones.
bool isDeviceId(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_-]{1,64}$"));
    return re.match(s).hasMatch();
}

}  // namespace

// Registers a new device or one that comes back, and issues a fresh token either way. The database
// gets the token's hash; the token itself leaves in the reply's Authorization header.
ApiReply Api::_register(const ApiRequest& r) {
    const Json body = _parseBody(r);
    if (!body.is_object()) throw Refusal{400, QStringLiteral("请求格式错误: the device description is not an object")};
    // Reads an optional text field. Absent and null both give the fallback, while another type or
    // a text longer than max ends the request with 400.
    auto text = [&](const char* key, int max, const char* fallback) -> QString {
        const auto it = body.find(key);
        if (it == body.end() || it->is_null()) return QString::fromLatin1(fallback);
        if (!it->is_string() || QString::fromStdString(it->get<std::string>()).size() > max)
            throw Refusal{400, QStringLiteral("请求格式错误: \"%1\" is not a short text").arg(QLatin1String(key))};
        return QString::fromStdString(it->get<std::string>());
    };
    const QString platform = text("platform", 32, "unknown");
    const QString locale = text("locale", 35, "en_US");
    // An empty text and a missing field look the same from here on: both skip the format check and
    // get a generated identifier.
    QString deviceUuid = text("deviceUuid", 64, "");
    if (!deviceUuid.isEmpty() && !isDeviceId(deviceUuid))
        throw Refusal{400, QStringLiteral("请求格式错误: \"deviceUuid\" is not an identifier")};
    // A description without an identity (the game could not collect one) becomes a new device.
    if (deviceUuid.isEmpty()) deviceUuid = UuidGenerator::generateV4();
    // Only the application's version is kept of the description; the rest stays with the player.
    Json info = Json::object();
    // Unlike the fields above, an unsuitable version or build is left out without refusing the
    // registration. The limit of 64 counts UTF-8 bytes here.
    const auto app = body.find("appInfo");
    if (app != body.end() && app->is_object())
        for (const char* key : {"version", "build"})
            if (app->contains(key) && (*app)[key].is_string() && (*app)[key].get<std::string>().size() <= 64)
                info[key] = (*app)[key];

    // 32 random bytes make 43 characters of base64 and one '=' of padding, which is dropped.
    const QString token = base64::encodeUrl(crypto::randomBytes(32)).remove(QLatin1Char('='));
    const QString hash = sha256Hex(token.toUtf8());
    const std::int64_t now = nowMicros();
    // Tokens are kept newest first, so their time has the clock's finest steps: two
    // registrations within one millisecond keep their order.
    const auto tokenAt =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto registered = _data.registerDevice(deviceUuid, platform, locale, QString::fromStdString(info.dump()), now,
                                                 tokenAt, hash, _settings.tokensPerDevice);
    // This comes after the database write, so that whatever is read again already holds the new
    // registration.
    _forgetCaches(true, deviceUuid);
    Json reply = Json::object();
    reply["message"] = "设备注册成功";
    reply["deviceUuid"] = toUtf8(deviceUuid);
    // A device that has not set a nickname gets an explicit null, where a device brief leaves the
    // key out.
    reply["nickname"] = registered.nickname ? Json(toUtf8(*registered.nickname)) : Json(nullptr);
    reply["count"] = registered.count;
    reply["lastSeenAt"] = isoUtc(now);
    ApiReply out = jsonReply(200, reply);
    out.headers.emplace_back("Authorization", "Bearer " + token.toLatin1());
    return out;
}

ApiReply Api::_nickname(const ApiRequest& r, const Caller& c) {
    const Json body = _parseBody(r);
    const auto it = body.is_object() ? body.find("nickname") : body.end();
    if (!body.is_object() || it == body.end() || !it->is_string())
        throw Refusal{400, QStringLiteral("请求格式错误: \"nickname\" is missing or not a text")};
    // Trimming comes before the check, so a nickname of only spaces is refused as empty and spaces
    // around one of 30 characters do not count.
    const QString nickname = QString::fromStdString(it->get<std::string>()).trimmed();
    if (nickname.isEmpty() || nickname.size() > kMaxNicknameLength)
        throw Refusal{400, QStringLiteral("请求格式错误: a nickname has 1 to %1 characters").arg(kMaxNicknameLength)};
    _data.setNickname(c.deviceUuid, nickname);
    _forgetCaches(false, c.deviceUuid);
    return okReply(Json::object({{"nickname", toUtf8(nickname)}}), "昵称更新成功");
}

}  // namespace zelvar::server
