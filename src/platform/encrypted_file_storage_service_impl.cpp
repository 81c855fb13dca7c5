/*
 * Stores each key's text in a file of its own inside the secure storage directory. A value is
 * prefixed with an integrity tag and Base64-encoded by storedForm(), sealed by the DataProtection
 * object, and written; reading undoes these steps in reverse. read(), write() and writeIfAbsent()
 * get their path from filePathFor(), which first lets a one-time migration bring files over from
 * the old documents folder. read() reduces failures to nullopt, while inspect() tells an absent
 * value from an unreadable one and says why. createSecureStorageService() wires up the instance
 * shared by the process.
 */
#include "platform/encrypted_file_storage_service_impl.h"

#include <openssl/crypto.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/util/app_config.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "platform/posix_file.h"

namespace zelvar {
namespace {

// Length of a SHA-256 digest; the tag takes up the first 32 bytes of the decoded form.
constexpr qsizetype kTagSize = 32;

// The digest covers the value followed by the constant, so a form written under another constant
// does not verify.
QByteArray tagOf(const QByteArray& valueUtf8, const QString& integrityConstant) {
    return crypto::sha256(valueUtf8 + integrityConstant.toUtf8());
}

// Refuses malformed bytes instead of replacing them with U+FFFD. The Stateless flag makes a
// sequence cut off at the end an error too, rather than a wait for more input.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object; assigning it to a QString runs the conversion, which must
    // happen before hasError() is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

using posixfile::errnoText;
using posixfile::syncDirectory;

// Makes a new file's name durable: its directory, and the directory's own entry in its parent
// (the protected-storage directory may be new too).
void syncDirectoryOf(const QByteArray& path) {
    const QString dir = QFileInfo(QFile::decodeName(path)).absolutePath();
    syncDirectory(dir);
    syncDirectory(QFileInfo(dir).absolutePath());
}

// Creates `path` with `content` unless it exists: false when it did. The content goes to a
// temporary file first, is flushed, and is then linked to its name (or renamed without
// replacing, where the file system has no links), so the name never shows a partial file.
bool createFileExclusively(const QString& path, const QByteArray& content) {
    const QByteArray target = QFile::encodeName(path);
    // The random part keeps two calls within one process apart, which the process ID cannot do.
    const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid()) + "-" + crypto::randomBytes(6).toHex();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DirectoryError(QStringLiteral("Cannot create '%1' (%2)").arg(QFile::decodeName(temp), errnoText(errno)));
    const bool written = posixfile::writeAll(fd, content) && ::fsync(fd) == 0;
    // Taken before close(), which may change errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        throw DirectoryError(QStringLiteral("Cannot write '%1' (%2)").arg(path, errnoText(writeErrno)));
    }
    int result = ::link(temp.constData(), target.constData());
    int error = errno;
    // EEXIST is already the answer and needs no second try. Other link errors go to the rename,
    // and if that fails as well, its error is the one reported.
    if (result != 0 && error != EEXIST) {
        // No hard links here (some file systems): a rename that never replaces does the same.
        result = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        error = errno;
    }
    ::unlink(temp.constData());
    // After a link the file had two names and the unlink above removed the temporary one; after a
    // rename that unlink found nothing. Either way only the target name is left to be made
    // durable.
    if (result == 0) {
        syncDirectoryOf(target);
        return true;
    }
    if (error == EEXIST) return false;
    throw DirectoryError(QStringLiteral("Cannot create '%1' (%2)").arg(path, errnoText(error)));
}

}  // namespace

// Default for storages that offer only read(): a missing and an unreadable value look alike here,
// and both leave the state as constructed.
QCoro::Task<StoredValue> SecureStorageService::inspect(QString key) {
    const std::optional<QString> value = co_await read(key);
    StoredValue out;
    if (value) {
        out.state = StoredValue::State::present;
        out.value = *value;
    }
    co_return out;
}

// Default built on read(), so presence means that a value can be read. The file storage overrides
// it and goes by the existence of the file.
QCoro::Task<bool> SecureStorageService::writeIfAbsent(QString key, QString value) {
    const std::optional<QString> existing = co_await read(key);
    if (existing) co_return false;
    co_await write(key, value);
    co_return true;
}

// Touches no disk; the directory and the migration wait for the first use.
EncryptedFileStorageServiceImpl::EncryptedFileStorageServiceImpl(StorePathProvider paths,
                                                                 std::shared_ptr<DataProtection> protection,
                                                                 QString integrityConstant, Options options)
    : _paths(std::move(paths)),
      _protection(std::move(protection)),
      _integrityConstant(std::move(integrityConstant)),
      _options(options) {}

// Works on each UTF-16 unit: "user.name" becomes "user_name.dat". No slash survives, so a key
// cannot point outside the directory. "a.b" and "a-b" both give "a_b.dat", so keys must differ in
// more than replaced characters.
QString EncryptedFileStorageServiceImpl::fileNameFor(const QString& key) {
    QString name = key;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!safe) c = QLatin1Char('_');
    }
    return name + QStringLiteral(".dat");
}

// For "abc" this is 32 tag bytes plus 3 value bytes, 35 in all, giving 48 Base64 characters
// including one "=".
QByteArray EncryptedFileStorageServiceImpl::storedForm(const QString& value, const QString& integrityConstant) {
    const QByteArray utf8 = value.toUtf8();
    return (tagOf(utf8, integrityConstant) + utf8).toBase64(QByteArray::Base64UrlEncoding);
}

std::optional<QString> EncryptedFileStorageServiceImpl::valueFromStoredForm(const QByteArray& form,
                                                                            const QString& integrityConstant) {
    const auto raw = base64::decodeUrl(QString::fromLatin1(form));
    // At least one value byte is required: exactly 32 bytes, the form an empty value produces, is
    // refused as well.
    if (!raw || raw->size() <= kTagSize) return std::nullopt;
    const QByteArray value = raw->mid(kTagSize);
    const QByteArray expected = tagOf(value, integrityConstant);
    // Compares the leading 32 bytes in a time that does not depend on where they differ.
    if (CRYPTO_memcmp(expected.constData(), raw->constData(), size_t(kTagSize)) != 0) return std::nullopt;
    return strictUtf8(value);
}

// The directory is asked for on each call, the migration runs once per object. A migration that
// fails with a standard exception has only been logged, so the flag is set then too and the next
// attempt comes with a new object.
QCoro::Task<QString> EncryptedFileStorageServiceImpl::_ensureInitialised() {
    QString directory = co_await _paths.getSecureStorageDirectory();
    if (!_initialised) {
        if (_options.migrateFromDocuments) co_await _migrateFromDocuments(directory);
        _initialised = true;
    }
    co_return directory;
}

QCoro::Task<void> EncryptedFileStorageServiceImpl::_migrateFromDocuments(QString directory) {
    try {
        QString documents;
        try {
            documents = _paths.platform().documentsDirectory();
        } catch (const PlatformServiceUnavailableError&) {
            // Without a documents directory there is no old location to move from.
            co_return;
        }
        const QString old = documents + QStringLiteral("/secure_storage");
        const QFileInfo oldInfo(old);
        if (!oldInfo.isDir()) co_return;
        // Canonical paths see through symbolic links. If both names meant one directory, every
        // target would exist already, nothing would be copied, and the removal loop would delete
        // the only copies.
        if (oldInfo.canonicalFilePath() == QFileInfo(directory).canonicalFilePath()) co_return;

        debugPrint(QStringLiteral("发现旧安全存储目录: ") + old);
        debugPrint(QStringLiteral("新安全存储目录: ") + directory);
        debugPrint(QStringLiteral("开始迁移安全存储数据..."));
        // Symbolic links and sub-directories are not listed, so they are neither copied nor
        // removed.
        const QFileInfoList files = QDir(old).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        int count = 0;
        for (const QFileInfo& file : files) {
            const QString name = file.fileName();
            const QString target = directory + QLatin1Char('/') + name;
            // A file already in the new directory wins over its old namesake, which is removed
            // later. This also lets a migration that was interrupted carry on.
            if (QFileInfo::exists(target)) continue;
            // Throwing here leaves the old directory complete, because removal starts only after
            // the whole copy loop.
            if (!QFile::copy(file.filePath(), target))
                throw DirectoryError(QStringLiteral("Cannot copy '%1' to '%2'").arg(file.filePath(), target));
            debugPrint(QStringLiteral("已迁移文件: ") + name);
            ++count;
        }
        // Every file of the old directory now has its counterpart in the new one. Only those
        // files are removed; anything else found there (sub-directories) is not ours to delete,
        // and the old directory goes only when it is then empty.
        for (const QFileInfo& file : files) {
            if (!QFile::remove(file.filePath()))
                throw DirectoryError(QStringLiteral("Cannot delete '%1'").arg(file.filePath()));
        }
        // rmdir refuses a directory that is not empty; the result is ignored because leftovers are
        // allowed.
        QDir().rmdir(old);
        debugPrint(QStringLiteral("安全存储数据迁移完成，共迁移 %1 个文件，已删除旧目录").arg(count));
    } catch (const std::exception& e) {
        // A failed migration does not stop the storage: work goes on with whatever the new
        // directory holds.
        debugPrint(QStringLiteral("迁移安全存储数据失败: ") +
                   failureText(e, "EncryptedFileStorageServiceImpl._migrateFromDocuments"));
    }
}

QCoro::Task<QString> EncryptedFileStorageServiceImpl::filePathFor(QString key) {
    const QString directory = co_await _ensureInitialised();
    co_return directory + QLatin1Char('/') + fileNameFor(key);
}

// Absent, unopenable, not unsealable and failing the tag check all give nullopt; inspect() is the
// call that tells them apart.
QCoro::Task<std::optional<QString>> EncryptedFileStorageServiceImpl::read(QString key) {
    const QString path = co_await filePathFor(key);
    try {
        QFile f(path);
        if (!f.exists() || !f.open(QIODevice::ReadOnly)) co_return std::nullopt;
        // Neither the marker nor Base64 contains white space, so trimming only drops additions
        // such as a final newline.
        const QByteArray content = f.readAll().trimmed();
        QByteArray form = content;
        // Content without the marker is taken as a bare stored form and must still pass the tag
        // check. The next write() of that key replaces it with sealed content.
        if (DataProtection::isSealed(content)) {
            auto opened = _protection->unseal(content);
            if (!opened) co_return std::nullopt;
            form = std::move(*opened);
        }
        co_return valueFromStoredForm(form, _integrityConstant);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> EncryptedFileStorageServiceImpl::write(QString key, QString value) {
    const QString path = co_await filePathFor(key);
    // Sealed before the file is opened, so an exception over the protection key leaves the
    // previous value in place.
    const QByteArray sealed = _protection->seal(storedForm(value, _integrityConstant));
    // Written under a temporary name and renamed into place, so that a crash never leaves a
    // half-written key file behind.
    QSaveFile f(path);
    // The old file stays until commit() renames the new one over it; a short write or failed
    // commit ends in the exception with the old content kept.
    if (!f.open(QIODevice::WriteOnly) || f.write(sealed) != sealed.size() || !f.commit())
        throw DirectoryError(QStringLiteral("Cannot write '%1': %2").arg(path, f.errorString()));
}

QCoro::Task<StoredValue> EncryptedFileStorageServiceImpl::inspect(QString key) {
    // The game's first use runs the migration first, since a value may arrive from the old
    // directory; a look at an installation from elsewhere only reads.
    QString directory;
    // The other branch only computes the path and does not start a migration.
    if (!_initialised && _options.migrateFromDocuments)
        directory = co_await _ensureInitialised();
    else
        directory = _paths.secureStorageDirectoryPath();

    StoredValue out;
    out.file = directory + QLatin1Char('/') + fileNameFor(key);
    const QFileInfo info(out.file);
    // exists() follows links, so a dangling symbolic link would pass for absent; isSymLink() lets
    // it go on and be reported as unreadable.
    if (!info.exists() && !info.isSymLink()) co_return out;
    // Set in advance so that each early return below reports a file that is there but gives no
    // value; only the end of the method turns it into present.
    out.state = StoredValue::State::unreadable;
    QFile f(out.file);
    if (!f.open(QIODevice::ReadOnly)) {
        out.problem = QStringLiteral("it cannot be read (%1)").arg(f.errorString());
        co_return out;
    }
    const QByteArray content = f.readAll().trimmed();
    QByteArray form = content;
    if (DataProtection::isSealed(content)) {
        auto opened = _protection->unseal(content);
        if (!opened) {
            // Asked directly after the failed unseal(), since the answer describes the key file as
            // it is at that moment.
            out.problem = _protection->unsealProblem();
            co_return out;
        }
        form = std::move(*opened);
    }
    const std::optional<QString> value = valueFromStoredForm(form, _integrityConstant);
    // Also covers bad Base64, a form too short for a tag, and a value that is not valid UTF-8.
    if (!value) {
        out.problem = QStringLiteral(
            "its content fails the integrity check: the file is damaged, or it was written by a build with another "
            "integrity constant");
        co_return out;
    }
    out.state = StoredValue::State::present;
    out.value = *value;
    co_return out;
}

QCoro::Task<bool> EncryptedFileStorageServiceImpl::writeIfAbsent(QString key, QString value) {
    const QString path = co_await filePathFor(key);
    const QFileInfo info(path);
    // Any entry under this name blocks the write, even one that cannot be read or a dangling link,
    // so an existing value is not replaced by mistake.
    if (info.exists() || info.isSymLink()) co_return false;
    // Comes after the check because sealing may create the user's key, which a refused write does
    // not need.
    const QByteArray sealed = _protection->seal(storedForm(value, _integrityConstant));
    // This decides the outcome: if another process creates the file after the check above, the
    // result is false and that file stays.
    co_return createFileExclusively(path, sealed);
}

// Normally the key lives in the configuration directory, apart from the sealed values, so a copy
// of the data folder alone does not open. Without such a directory it sits in the fallback store's
// secure_storage folder, where its ".key" ending keeps it clear of the ".dat" value files.
QString dataProtectionKeyFile(const StorePathProvider& paths) {
    const QString name = QLatin1String(UserKeyDataProtection::kKeyFileName);
    try {
        return paths.platform().configDirectory() + QLatin1Char('/') + name;
    } catch (const PlatformServiceUnavailableError&) {
        return paths.fallbackStoreDirectory() + QStringLiteral("/secure_storage/") + name;
    }
}

std::shared_ptr<SecureStorageService> createSecureStorageService() {
    // C++ runs this initialiser once even when threads call at the same time; if it throws, the
    // next call tries again.
    static std::shared_ptr<SecureStorageService> instance = [] {
        debugPrint(QStringLiteral("使用加密文件存储方案（桌面/移动平台）"));
        const StorePathProvider paths = StorePathProvider::forProcess();
        // An installation opened from another directory (zelvar-tool --data-dir) is not this
        // user's game: the documents directory of the user running the tool is left alone.
        EncryptedFileStorageServiceImpl::Options options{.migrateFromDocuments = !paths.hasOverride()};
        // The same paths object places both the values and the key file, so the two follow one
        // configuration.
        return std::shared_ptr<SecureStorageService>(std::make_shared<EncryptedFileStorageServiceImpl>(
            paths, std::make_shared<UserKeyDataProtection>(dataProtectionKeyFile(paths)),
            AppConfig::current().integrityConstant, options));
    }();
    return instance;
}

}  // namespace zelvar
