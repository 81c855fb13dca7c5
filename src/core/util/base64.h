#pragma once
// Base64 in the standard and the URL-safe alphabet (RFC 4648), with "=" padding.
#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvar::base64 {

QString encode(const QByteArray& bytes);
QString encodeUrl(const QByteArray& bytes);
// Strict decoding: nullopt when the text is not valid Base64 of that alphabet.
std::optional<QByteArray> decode(const QString& text);
std::optional<QByteArray> decodeUrl(const QString& text);

}  // namespace zelvar::base64
