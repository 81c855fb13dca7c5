// zelvar-tool box dump FILE [--key-base64 KEY]
//   Reads a box file without changing it (no lock file, no truncation of a damaged tail) and
//   prints every live entry in key order, one JSON line each: {"key": ..., "value": ...}.
//   Records appear in their JSON form (a map also names its battlefront); other values as plain
//   JSON. KEY is the box's 32-byte key in Base64 for an encrypted box.
//   Damaged bytes between sound frames are skipped as the game skips them, and a damaged tail
//   is left out; both are reported on stderr with their offsets, and every sound frame is read.
//   A frame that cannot be decoded, or a file in which no frame passes its checksum (a wrong or
//   missing key), ends the command with a message and exit status 1.
//
// zelvar-tool box dump --data-dir DIR BOX [--verbose]
//   The same for the box BOX of the installation in DIR, read with the installation's database
//   key (or its stored fallback key, as start-up tries it; "update_prefs", and boxes written
//   before encryption, without a key). Nothing in DIR or in
//   the user's configuration changes: no key is made, no lock is taken, no tail is cut. A
//   database key file that exists but gives no key, or a missing one while the boxes need it,
//   ends the command with the reason, naming the file, and exit status 2.
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "command.h"
#include "core/util/base64.h"
#include "core/util/errors.h"
#include "platform/secure_storage_service.h"
#include "storage/encryption_key_service.h"
#include "store/box.h"
#include "store/box_cipher.h"
#include "store/box_index.h"
#include "store/record_codecs.h"
#include "store/value_json.h"

namespace zelvar::tool {
namespace {

std::string jsonLine(const BoxKey& key, const Value& value, const TypeRegistry& registry) {
    const Json k = key.isInt() ? Json(key.intValue()) : Json(key.text().toStdString());
    return "{\"key\": " + k.dump() + ", \"value\": " + valueToJson(value, &registry).dump() + "}";
}

// Prints the entries of a box file's bytes, read with the first of `ciphers` (nullopt: no key)
// under which some frame passes the checksum.
int dumpBytes(const QString& file, const QByteArray& bytes, const std::vector<std::optional<BoxCipher>>& ciphers) {
    TypeRegistry registry;
    registerRecordCodecs(registry);
    LoadedFrames loaded;
    for (std::size_t i = 0; i < ciphers.size(); ++i) {
        const BoxCipher* cipher = ciphers[i] ? &*ciphers[i] : nullptr;
        std::uint64_t at = 0;
        try {
            loaded = loadFrames(bytes.constData(), static_cast<std::size_t>(bytes.size()), registry, cipher, &at);
        } catch (const ZelvarError& e) {
            std::fprintf(stderr, "zelvar-tool box: %s: the frame at offset %llu cannot be decoded: %s\n",
                         qPrintable(file), static_cast<unsigned long long>(at), e.toString().toUtf8().constData());
            return 1;
        }
        const bool wrongKey = loaded.frames == 0 && loaded.stop == FrameStop::badChecksum;
        if (!wrongKey) break;
        if (i + 1 < ciphers.size()) continue;
        std::fprintf(stderr,
                     "zelvar-tool box: %s: no frame passes its checksum: the key is wrong, or the box %s "
                     "(or the file is damaged throughout)\n",
                     qPrintable(file), cipher ? "was written without a key" : "is encrypted and needs --key-base64");
        return 1;
    }
    for (const SkippedRange& range : loaded.skipped)
        std::fprintf(stderr,
                     "zelvar-tool box: %s: damaged bytes from offset %llu to %llu (%s) skipped; the frames after "
                     "them are read\n",
                     qPrintable(file), static_cast<unsigned long long>(range.from),
                     static_cast<unsigned long long>(range.to), toString(range.why));
    if (loaded.validLength < static_cast<std::uint64_t>(bytes.size()))
        std::fprintf(stderr, "zelvar-tool box: %s: damaged tail at offset %llu (%s); %llu bytes ignored\n",
                     qPrintable(file), static_cast<unsigned long long>(loaded.validLength), toString(loaded.stop),
                     static_cast<unsigned long long>(bytes.size() - static_cast<qsizetype>(loaded.validLength)));
    for (const auto& [key, entry] : loaded.index.entries())
        std::printf("%s\n", jsonLine(key, entry.value, registry).c_str());
    return 0;
}

QByteArray readWhole(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::invalid_argument(QStringLiteral("cannot read %1: %2").arg(file, f.errorString()).toStdString());
    return f.readAll();
}

int dumpFile(const QString& file, const Options& o) {
    std::optional<BoxCipher> cipher;
    if (o.has(QStringLiteral("--key-base64"))) {
        const auto key = base64::decode(o.value(QStringLiteral("--key-base64")).trimmed());
        if (!key || key->size() != 32)
            throw std::invalid_argument("--key-base64 takes the Base64 text of a 32-byte key");
        cipher.emplace(*key);
    }
    return dumpBytes(file, readWhole(file), {cipher});
}

int runBox(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--verbose")});
    const QStringList& p = o.positional();
    if (p.isEmpty() || p[0] != QLatin1String("dump"))
        throw std::invalid_argument("usage: box dump FILE [--key-base64 KEY]");
    if (o.has(QStringLiteral("--data-dir"))) {
        if (p.size() != 2) throw std::invalid_argument("box dump --data-dir DIR takes one box name");
        return boxDumpFromDataDir(o, p.value(1));
    }
    if (p.size() != 2) throw std::invalid_argument("box dump takes one box file");
    return dumpFile(p[1], o);
}

}  // namespace

int boxDumpFromDataDir(const Options& o, const QString& boxName) {
    const QString name = boxName.toLower();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        throw std::invalid_argument("a box name is required (maps, records, settings, battlefronts, update_prefs)");
    const QString dir = openDataDir(o);  // stops on a key file that gives no key

    std::vector<std::optional<BoxCipher>> ciphers;
    if (name != QLatin1String("update_prefs")) {
        EncryptionKeyService keys(createSecureStorageService(), nullptr, QString());
        const std::optional<QByteArray> key = runTask(keys.readDatabaseKey());
        if (key) ciphers.emplace_back(BoxCipher(*key));
        const std::optional<QByteArray> fallback = runTask(keys.readStoredFallbackKey());
        if (fallback && fallback != key) ciphers.emplace_back(BoxCipher(*fallback));
    }
    ciphers.emplace_back(std::nullopt);  // boxes written without a key

    // The file the game would open: the box file, else a finished compaction file.
    const Box::Paths paths = Box::Paths::of(dir, name);
    QString file = paths.box;
    if (!QFileInfo::exists(file) && QFileInfo::exists(paths.compaction)) file = paths.compaction;
    if (!QFileInfo::exists(file)) return 0;  // a box that was never written is empty
    return dumpBytes(file, readWhole(file), ciphers);
}

Command boxCommand() {
    return {"box", "print the live entries of a box file as JSON lines",
            "box dump FILE [--key-base64 KEY] | box dump --data-dir DIR BOX [--verbose]", runBox};
}

}  // namespace zelvar::tool
