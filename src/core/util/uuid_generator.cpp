#include "core/util/uuid_generator.h"

#include "core/util/crypto.h"

namespace zelvar {

QString UuidGenerator::generateV4() {
    // 31 random digits and one variant digit; a byte's low four bits are uniform over 0..15.
    const QByteArray r = crypto::randomBytes(32);
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    int k = 0;
    auto digits = [&](int n) {
        for (int i = 0; i < n; ++i) out += QLatin1Char(hex[static_cast<unsigned char>(r[k++]) & 0x0F]);
    };
    digits(8);
    out += QLatin1Char('-');
    digits(4);
    out += QLatin1String("-4");
    digits(3);
    out += QLatin1Char('-');
    out += QLatin1Char(hex[8 + (static_cast<unsigned char>(r[k++]) & 0x03)]);
    digits(3);
    out += QLatin1Char('-');
    digits(12);
    return out;
}

}  // namespace zelvar
