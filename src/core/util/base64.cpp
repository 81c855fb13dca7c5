/*
 * Wraps Qt's Base64 functions; both decoders share one strict helper and differ only in the
 * alphabet they pass.
 */
#include "core/util/base64.h"

namespace zelvar::base64 {
namespace {
std::optional<QByteArray> decodeWith(const QString& text, QByteArray::Base64Options alphabet) {
    // Without the abort flag Qt skips characters outside the alphabet and returns whatever
    // remains, so damaged text would seem to decode.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), alphabet | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(*result);
}
}  // namespace

QString encode(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
QString encodeUrl(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)); }
std::optional<QByteArray> decode(const QString& text) { return decodeWith(text, QByteArray::Base64Encoding); }
std::optional<QByteArray> decodeUrl(const QString& text) { return decodeWith(text, QByteArray::Base64UrlEncoding); }

}  // namespace zelvar::base64
