// POST /battlefront (an upload of a battlefront's new maps and records) and
// POST /battlefronts/syncinfo (what the service holds of the caller's battlefronts).
#include "api.h"
#include "api_common.h"
#include "api_json.h"

namespace zelvar::server {
namespace {

constexpr int kMaxSyncInfoUuids = 5000;

}  // namespace

ApiReply Api::_upload(const ApiRequest& r, const Caller& c) {
    const std::size_t bodyKey = _accepted.key(r.body);
    if (auto reply = _sentAgain(r.body, bodyKey, c)) return *reply;
    UploadLimits limits;
    limits.maxDepth = _settings.maxJsonDepth;
    const CheckedUpload checked = checkUpload(readUploadBody(r.body, limits, _uploadWork), _data, _uploadWork, _checks);
    const Upload& u = checked.upload;
    const auto turn = _battlefrontTurns.enter(u.battlefront.uuid);
    auto accepted = std::make_shared<AcceptedUploads::Upload>();
    accepted->mark = writeUpload(checked, _data, c.deviceUuid, _checks);
    _uploaded(c.deviceUuid);

    accepted->body = r.body;
    accepted->battlefront = u.battlefront.uuid;
    Json data = Json::object();
    data["battlefrontUuid"] = toUtf8(u.battlefront.uuid);
    Json maps = Json::array(), records = Json::array();
    for (const UploadMap& m : u.maps) {
        maps.push_back(toUtf8(m.uuid));
        accepted->maps.push_back(m.uuid);
    }
    for (const UploadRecord& g : u.records) records.push_back(toUtf8(g.uuid));
    data["mapUuids"] = maps;
    data["recordUuids"] = records;
    accepted->reply = okReply(data, "上传成功");
    _accepted.remember(bodyKey, accepted);
    return accepted->reply;
}

std::optional<ApiReply> Api::_sentAgain(const QByteArray& body, std::size_t key, const Caller& c) {
    // A body this process stored before: when its battlefront still holds what it wrote (no other
    // upload of it since, here or in another process), it would be read, checked and stored to
    // the same rows and answered alike; only the sync times move.
    const auto known = _accepted.find(body, key);
    if (!known) return std::nullopt;
    const auto pass = _syncWork.enter();
    const auto turn = _battlefrontTurns.enter(known->battlefront);
    if (!_data.touchUnchanged(known->battlefront, c.deviceUuid, known->mark, known->maps, nowMicros()))
        return std::nullopt;
    _uploadsKnown.fetch_add(1, std::memory_order_relaxed);
    _uploaded(c.deviceUuid);
    return known->reply;
}

ApiReply Api::_syncInfo(const ApiRequest& r, const Caller&) {
    const Json body = _parseBody(r);
    const auto it = body.is_object() ? body.find("battlefrontUuids") : body.end();
    if (!body.is_object() || it == body.end() || !it->is_array())
        throw Refusal{400, QStringLiteral("请求格式错误: \"battlefrontUuids\" is missing or not an array")};
    if (it->size() > std::size_t(kMaxSyncInfoUuids))
        throw Refusal{400, QStringLiteral("请求格式错误: more than %1 identifiers").arg(kMaxSyncInfoUuids)};
    Json items = Json::array();
    for (const Json& e : *it) {
        if (!e.is_string()) throw Refusal{400, QStringLiteral("请求格式错误: an identifier is not a text")};
        const QString uuid = QString::fromStdString(e.get<std::string>());
        if (!isEntityUuid(uuid)) continue;
        const auto b = _data.battlefront(uuid);
        if (!b) continue;
        items.push_back(SyncInfoItem{*b});
    }
    return okReply(Json::object({{"items", items}}));
}

}  // namespace zelvar::server
