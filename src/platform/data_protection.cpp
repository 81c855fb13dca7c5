/*
 * Seals small byte strings with AES-256-GCM and opens them again, using one 32-byte key kept in a
 * file. seal() and unseal() both get the key through key(), which takes it from memory, then from
 * disk, and creates it only when seal() asks. unseal() answers nullopt when the text or the key is
 * unusable, and unsealProblem() then examines the key file afresh to word the reason. Key creation
 * goes through a temporary file and a hard link, so processes starting together end up with the
 * same key.
 */
#include "platform/data_protection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "platform/posix_file.h"
#include "platform/store_path_provider.h"

namespace zelvar {
namespace {

// The key file holds the raw key with no header, so its size is the only sign of damage that can
// be checked.
constexpr int kKeySize = 32;
// Authenticated with every blob but not stored in it. Sealing and opening must pass identical
// bytes, so changing this text makes all existing sealed content fail to open.
const QByteArray kAad = QByteArrayLiteral("zelvar data protection v1");

QString errnoText() { return posixfile::errnoText(errno); }

// Creates the directory that holds the key, readable only by the user when it is new.
void ensurePrivateDirectory(const QString& dir) {
    if (QFileInfo(dir).isDir()) return;
    const QString parent = QFileInfo(dir).absolutePath();
    ensureDirectory(parent);
    // mkdir creates one level only, hence the parent first. EEXIST is fine: another process may
    // have made the directory since the check above.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        throw DirectoryError(QStringLiteral("Creation failed, path = '%1' (%2)").arg(dir, errnoText()));
}

using posixfile::syncDirectory;
using posixfile::writeAll;

}  // namespace

UserKeyDataProtection::UserKeyDataProtection(QString keyFilePath) : _keyFile(std::move(keyFilePath)) {}

std::optional<QByteArray> UserKeyDataProtection::key(bool create) {
    // Empty until a key was loaded or created; after that the file is not looked at again by this
    // object.
    if (_cached.size() == kKeySize) return _cached;
    QFile f(_keyFile);
    if (f.exists()) {
        if (f.open(QIODevice::ReadOnly)) {
            // Asks for one byte more than a key so that an overlong file shows: a 40-byte file
            // yields 33 bytes and is refused, where reading 32 would accept its beginning.
            const QByteArray bytes = f.read(kKeySize + 1);
            f.close();
            if (bytes.size() == kKeySize) return _cached = bytes;
        }
        // Opening must not alter the disk, so a bad key file is moved aside only on the way to
        // creating a new one.
        if (!create) return std::nullopt;
        if (QFileInfo(_keyFile).size() == kKeySize) {
            // The right size but unreadable (permissions): replacing it would orphan every
            // file sealed with it.
            throw DirectoryError(QStringLiteral("Cannot read the data-protection key file '%1'").arg(_keyFile));
        }
        // The rename frees the key's name, which the link below needs, and keeps the old bytes.
        // The milliseconds keep several damaged files apart.
        const QString aside =
            _keyFile + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        if (!QFile::rename(_keyFile, aside))
            throw DirectoryError(
                QStringLiteral("Cannot move the damaged data-protection key file '%1' aside").arg(_keyFile));
        debugPrint(QStringLiteral("数据保护密钥文件已损坏，已移至: ") + aside);
    }
    if (!create) return std::nullopt;

    // Write the new key under a temporary name and link it into place: a crash never leaves
    // a half-written key file, and when two processes race the first link wins and both use it.
    ensurePrivateDirectory(QFileInfo(_keyFile).absolutePath());
    const QByteArray target = QFile::encodeName(_keyFile);
    // Placed beside the target because a hard link cannot cross file systems.
    const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid()) + "-" +
                            QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // O_EXCL refuses a name that already exists, and the mode given at creation means the key is
    // at no moment readable by other users.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DirectoryError(
            QStringLiteral("Cannot create the data-protection key file '%1' (%2)").arg(_keyFile, errnoText()));
    const QByteArray fresh = crypto::randomBytes(kKeySize);
    // The flush has to precede the link; otherwise the final name could survive a crash without
    // its content.
    const bool written = writeAll(fd, fresh) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        throw DirectoryError(QStringLiteral("Cannot write the data-protection key file '%1'").arg(_keyFile));
    }
    const int linked = ::link(temp.constData(), target.constData());
    // Saved because unlink may overwrite errno; it is put back below for errnoText().
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (linked != 0) {
        // The key generated here is dropped and the winner's file is read instead, so nothing gets
        // sealed under a key that is not on disk.
        if (linkErrno == EEXIST) return key(false);  // another process was first
        errno = linkErrno;
        throw DirectoryError(
            QStringLiteral("Cannot create the data-protection key file '%1' (%2)").arg(_keyFile, errnoText()));
    }
    // The key's name must survive a power cut as surely as the files sealed with it.
    const QString dir = QFileInfo(_keyFile).absolutePath();
    syncDirectory(dir);
    // The parent too, since ensurePrivateDirectory() may just have created the directory itself.
    syncDirectory(QFileInfo(dir).absolutePath());
    return _cached = fresh;
}

QByteArray UserKeyDataProtection::seal(const QByteArray& data) {
    const auto k = key(true);
    // Possible even with create set: after a lost race the result comes from key(false), which can
    // be empty.
    if (!k) throw DirectoryError(QStringLiteral("No data-protection key at '%1'").arg(_keyFile));
    return QByteArray(kMarker) + crypto::aes256GcmSeal(*k, data, kAad).toBase64(QByteArray::Base64UrlEncoding);
}

std::optional<QByteArray> UserKeyDataProtection::unseal(const QByteArray& sealed) {
    if (!isSealed(sealed)) return std::nullopt;
    const auto raw = base64::decodeUrl(QString::fromLatin1(sealed.mid(qsizetype(std::strlen(kMarker)))));
    if (!raw) return std::nullopt;
    std::optional<QByteArray> k;
    // key() throws when a file of the right size cannot be read; here that counts as content that
    // does not open.
    try {
        k = key(false);
    } catch (...) {
        return std::nullopt;
    }
    if (!k) return std::nullopt;
    return crypto::aes256GcmOpen(*k, *raw, kAad);
}

// Tests go from missing to wrong size to unreadable, so the last text is reached by elimination. A
// 31-byte file gives "(31 bytes, not 32)".
QString UserKeyDataProtection::unsealProblem() {
    const QFileInfo info(_keyFile);
    if (!info.exists())
        return QStringLiteral(
                   "it is sealed with this user's data-protection key %1, which is missing (only the data folder "
                   "was restored, or another configuration folder is in use, such as another XDG_CONFIG_HOME)")
            .arg(_keyFile);
    if (info.size() != kKeySize)
        return QStringLiteral("the data-protection key %1 that seals it is damaged (%2 bytes, not %3)")
            .arg(_keyFile)
            .arg(info.size())
            .arg(kKeySize);
    QFile f(_keyFile);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("the data-protection key %1 that seals it cannot be read (%2)")
            .arg(_keyFile, f.errorString());
    return QStringLiteral(
               "it does not open with the data-protection key %1: the file was changed or damaged, or it was sealed "
               "with another user's key (a data folder copied from another account or machine)")
        .arg(_keyFile);
}

}  // namespace zelvar
