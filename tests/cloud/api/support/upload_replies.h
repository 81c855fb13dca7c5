#pragma once
// The web service's side of an upload, for the sync tests: the reply that stores everything
// it was sent, and the uploads a test server received.
#include <vector>

#include "core/records/json.h"
#include "support/https_test_server.h"

namespace zelvar::test {

// 200 naming the battlefront and every map and record of the upload: all of it was stored.
inline ScriptedReply acceptUpload(const RecordedRequest& r) {
    const Json sent = Json::parse(r.body.toStdString());
    Json data = Json::object({{"battlefrontUuid", sent["battlefront"]["uuid"]},
                              {"mapUuids", Json::array()},
                              {"recordUuids", Json::array()}});
    for (const auto& m : sent["maps"]) data["mapUuids"].push_back(m["uuid"]);
    for (const auto& rec : sent["records"]) data["recordUuids"].push_back(rec["uuid"]);
    return ScriptedReply::json(200, QByteArray::fromStdString(Json::object({{"data", data}}).dump()));
}

// The bodies of the uploads (POST /battlefront) the server received, in order.
inline std::vector<Json> uploadsTo(const HttpsTestServer& server) {
    std::vector<Json> out;
    for (const auto& r : server.requests())
        if (r.target == "/battlefront") out.push_back(Json::parse(r.body.toStdString()));
    return out;
}

}  // namespace zelvar::test
