// GET /client-version (the latest release the game is told of) and GET /LANGUAGE/rules.html.
#include <QFile>
#include <QSet>

#include "api.h"
#include "api_common.h"
#include "api_json.h"
#include "core/util/app_version.h"

namespace zelvar::server {
namespace {

// The language folders of the game's introduction pages: one per interface language.
const QSet<QString>& languageFolders() {
    // The entries must be in lower case, because the requested language is lowered before it is
    // looked up here.
    static const QSet<QString> folders{"af", "ar", "ast",     "be", "bg", "br", "bs",    "ca", "co", "cs", "cy",
                                       "da", "de", "el",      "en", "eo", "es", "es_es", "et", "eu", "fa", "fi",
                                       "fr", "ga", "gd",      "gl", "hi", "hr", "hu",    "hy", "id", "is", "it",
                                       "iw", "ja", "ka",      "ko", "ku", "lb", "lt",    "lv", "mk", "mn", "ms",
                                       "nl", "nn", "no",      "pl", "ps", "pt", "pt_br", "ro", "ru", "sk", "sl",
                                       "sq", "sr", "sr_latn", "sv", "th", "tr", "tt",    "uk", "uz", "zh", "zh_hant"};
    return folders;
}

}  // namespace

Json Api::defaultClientVersion() {
    Json v = Json::object();
    // This server's own release: no client is told of a build older than the one it runs.
    v["latestVersion"] = toUtf8(appVersion());
    v["latestBuild"] = appBuildNumber();
    // The minimum starts equal to the latest release, both taken from this build.
    v["minVersion"] = toUtf8(appVersion());
    v["minBuild"] = appBuildNumber();
    v["downloadUrl"] = "https://zelvar.app/download";
    v["changelog"] = Json::object({{"en", "First release."}, {"zh", "首个版本。"}});
    return v;
}

// The file is opened anew for each request, so an edited one is served without a restart.
ApiReply Api::_clientVersion() {
    QFile f(_settings.clientVersionPath());
    if (!f.open(QIODevice::ReadOnly))
        throw Refusal{404, QStringLiteral("版本数据不存在 (no client version is published)")};
    // Reads at most 1,048,576 bytes; an object cut off there no longer parses and ends in the 500
    // below.
    const QByteArray text = f.read(1 << 20);
    Json v;
    try {
        v = Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::exception&) {
        // A null is no object, so text that is not JSON fails the same check as JSON without the
        // needed keys.
        v = nullptr;
    }
    // Only these three keys are required, and only their presence is checked; the minimum and the
    // changelog may be left out.
    if (!v.is_object() || !v.contains("latestVersion") || !v.contains("latestBuild") || !v.contains("downloadUrl")) {
        qWarning("zelvar-server: %s is not a client-version file", qPrintable(f.fileName()));
        throw Refusal{500, QStringLiteral("服务器内部错误")};
    }
    return okReply(v);
}

ApiReply Api::_rulesPage(const QString& language) {
    const QString folder = language.toLower();
    // The name must be in the list before it becomes part of a path. PT_BR is lowered to pt_br and
    // read from :/site/pt_br/rules.html; an unlisted name gets 404.
    if (!languageFolders().contains(folder)) throw Refusal{404, QStringLiteral("页面不存在 (no such page)")};
    QFile page(QStringLiteral(":/site/%1/rules.html").arg(folder));
    // A listed language without a page of its own gets the English one.
    if (!page.exists()) page.setFileName(QStringLiteral(":/site/en/rules.html"));
    if (!page.open(QIODevice::ReadOnly)) throw Refusal{404, QStringLiteral("页面不存在 (no such page)")};
    ApiReply reply;
    reply.body = page.readAll();
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

}  // namespace zelvar::server
