/*
 * Sits between raw HTTP replies and the code that reads them. decodeJsonBody() turns the bytes
 * into text by their content type and parses that text. The parsed body can then go to
 * dataOrBody() or requiredData() for its payload, or to errorFromResponse(), which builds an
 * exception but leaves the throwing to the caller. No state is kept between calls.
 */
#include "cloud/api/api_support.h"

#include <QStringDecoder>
#include <QUrl>
#include <execinfo.h>

#include "core/util/debug_print.h"

namespace zelvar::api {
namespace {

// The media type's charset parameter, if any (unquoted, lower case).
std::optional<QByteArray> charsetOf(const QString& contentType) {
    const QStringList parts = contentType.split(QLatin1Char(';'));
    // Part 0 is the media type itself, so the search starts at 1: text/html; Charset="UTF-8" gives
    // "utf-8".
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        const int eq = p.indexOf(QLatin1Char('='));
        if (eq < 0 || p.left(eq).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0) continue;
        QString v = p.mid(eq + 1).trimmed();
        // The size check keeps a lone quote, which both starts and ends with itself, from being
        // taken for a quoted pair.
        if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) v = v.mid(1, v.size() - 2);
        return v.toLower().toLatin1();
    }
    return std::nullopt;
}

QString decodeText(const HttpResponse& response) {
    const QString contentType = response.headers.value(QStringLiteral("content-type"));
    const QString mediaType = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const auto charset = charsetOf(contentType);
    if (charset) {
        QStringDecoder decoder(charset->constData());
        if (!decoder.isValid())
            throw FormatError(QStringLiteral("Unsupported encoding \"%1\".").arg(QString::fromLatin1(*charset)));
        return decoder.decode(response.body);
    }
    if (mediaType == QLatin1String("application/json")) return QString::fromUtf8(response.body);
    return QString::fromLatin1(response.body);
}

}  // namespace

Json decodeJsonBody(const HttpResponse& response) {
    const std::string text = decodeText(response).toStdString();
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw FormatError(QStringLiteral("Unexpected reply body: %1").arg(QString::fromUtf8(e.what())));
    }
}

QString statusMessage(int status, const StatusWording& wording) {
    switch (status) {
        case 400: return wording.badRequest;
        case 401: return QStringLiteral("未授权访问");
        case 403: return QStringLiteral("权限不足");
        case 404: return QStringLiteral("API接口不存在，请检查URL");
        case 500: return QStringLiteral("服务器内部错误");
        case 502:
        case 503:
        case 504: return QStringLiteral("服务暂时不可用，请稍后重试");
        default: return wording.otherPrefix + QString::number(status);
    }
}

std::optional<QString> extractMessage(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("message");
    // A null message counts as absent; a value that is not a string, say 42, is given as its JSON
    // text "42".
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

ApiException errorFromResponse(int status, const Json& body, const StatusWording& wording, const QString& notFoundPhrase) {
    // The phrase must be given and found in the message; otherwise even a 404 falls through to the
    // table's text. Either way the body travels in the exception.
    if (status == 404 && !notFoundPhrase.isEmpty()) {
        const auto message = extractMessage(body);
        if (message && message->contains(notFoundPhrase)) return ApiException(*message, 404, body);
    }
    return ApiException(statusMessage(status, wording), status, body);
}

// Like requiredData(), this returns a reference into `body`, not a copy, so `body` must outlive
// the result.
const Json& dataOrBody(const Json& body) {
    if (body.is_object()) {
        const auto it = body.find("data");
        if (it != body.end() && it->is_object()) return *it;
    }
    return body;
}

const Json& requiredData(const Json& body) {
    if (!body.is_object()) throw TypeError(QStringLiteral("reply: expected a JSON object"));
    const auto it = body.find("data");
    if (it == body.end() || !it->is_object()) throw TypeError(QStringLiteral("reply: key \"data\" is missing or not an object"));
    return *it;
}

QString pathSegment(const QString& identifier) {
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        throw ArgumentError(QStringLiteral("标识符不能作为URL路径段: \"%1\"").arg(identifier));
    // toPercentEncoding() yields only ASCII, so Latin-1 loses nothing; "a/b" becomes "a%2Fb" and
    // stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}


QString stackTrace() {
    void* frames[32];
    const int n = backtrace(frames, 32);
    char** symbols = backtrace_symbols(frames, n);
    QStringList lines;
    // Frame 0 is this function itself and is left out. When no symbols could be made, each
    // remaining frame becomes "?".
    for (int i = 1; i < n; ++i) lines << (symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("?"));
    // backtrace_symbols() allocates the array and its strings as one block, so a single free
    // releases them; `lines` already holds copies.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

void rethrowAsApiException(const QString& logPrefix) {
    // The failure is captured so that its text can be logged before it is thrown again below and
    // sorted by type; outside a catch handler there would be nothing to rethrow.
    const std::exception_ptr failure = std::current_exception();
    const QString text = failureText(failure);
    debugPrint(logPrefix + text);
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        // The bare rethrow keeps the original object with its status and body; wrapping it would
        // turn a 404 into status 0.
        throw;
    } catch (...) {
        throw ApiException(QStringLiteral("网络请求失败: ") + text, 0);
    }
}

}  // namespace zelvar::api
