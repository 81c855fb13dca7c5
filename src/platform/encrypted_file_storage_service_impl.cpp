#include "platform/encrypted_file_storage_service_impl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <openssl/crypto.h>

#include "core/util/app_config.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "core/util/error_text.h"

namespace zelvar {
namespace {

constexpr qsizetype kTagSize = 32;

QByteArray tagOf(const QByteArray& valueUtf8, const QString& integrityConstant) {
    return crypto::sha256(valueUtf8 + integrityConstant.toUtf8());
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

EncryptedFileStorageServiceImpl::EncryptedFileStorageServiceImpl(StorePathProvider paths,
                                                                 std::shared_ptr<DataProtection> protection,
                                                                 QString integrityConstant, Options options)
    : _paths(std::move(paths)),
      _protection(std::move(protection)),
      _integrityConstant(std::move(integrityConstant)),
      _options(options) {}

QString EncryptedFileStorageServiceImpl::fileNameFor(const QString& key) {
    QString name = key;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!safe) c = QLatin1Char('_');
    }
    return name + QStringLiteral(".dat");
}

QByteArray EncryptedFileStorageServiceImpl::storedForm(const QString& value, const QString& integrityConstant) {
    const QByteArray utf8 = value.toUtf8();
    return (tagOf(utf8, integrityConstant) + utf8).toBase64(QByteArray::Base64UrlEncoding);
}

std::optional<QString> EncryptedFileStorageServiceImpl::valueFromStoredForm(const QByteArray& form,
                                                                            const QString& integrityConstant) {
    const auto raw = base64::decodeUrl(QString::fromLatin1(form));
    if (!raw || raw->size() <= kTagSize) return std::nullopt;
    const QByteArray value = raw->mid(kTagSize);
    const QByteArray expected = tagOf(value, integrityConstant);
    if (CRYPTO_memcmp(expected.constData(), raw->constData(), size_t(kTagSize)) != 0) return std::nullopt;
    return strictUtf8(value);
}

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
            co_return;
        }
        const QString old = documents + QStringLiteral("/secure_storage");
        const QFileInfo oldInfo(old);
        if (!oldInfo.isDir()) co_return;
        if (oldInfo.canonicalFilePath() == QFileInfo(directory).canonicalFilePath()) co_return;

        debugPrint(QStringLiteral("发现旧安全存储目录: ") + old);
        debugPrint(QStringLiteral("新安全存储目录: ") + directory);
        debugPrint(QStringLiteral("开始迁移安全存储数据..."));
        const QFileInfoList files = QDir(old).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        int count = 0;
        for (const QFileInfo& file : files) {
            const QString name = file.fileName();
            const QString target = directory + QLatin1Char('/') + name;
            if (QFileInfo::exists(target)) continue;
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
        QDir().rmdir(old);
        debugPrint(QStringLiteral("安全存储数据迁移完成，共迁移 %1 个文件，已删除旧目录").arg(count));
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("迁移安全存储数据失败: ") + errtext::of(e) + QLatin1Char('\n') +
                   errtext::trace("EncryptedFileStorageServiceImpl._migrateFromDocuments"));
    }
}

QCoro::Task<QString> EncryptedFileStorageServiceImpl::filePathFor(QString key) {
    const QString directory = co_await _ensureInitialised();
    co_return directory + QLatin1Char('/') + fileNameFor(key);
}

QCoro::Task<std::optional<QString>> EncryptedFileStorageServiceImpl::read(QString key) {
    const QString path = co_await filePathFor(key);
    try {
        QFile f(path);
        if (!f.exists() || !f.open(QIODevice::ReadOnly)) co_return std::nullopt;
        const QByteArray content = f.readAll().trimmed();
        QByteArray form = content;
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
    const QByteArray sealed = _protection->seal(storedForm(value, _integrityConstant));
    // Written under a temporary name and renamed into place, so that a crash never leaves a
    // half-written key file behind.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(sealed) != sealed.size() || !f.commit())
        throw DirectoryError(QStringLiteral("Cannot write '%1': %2").arg(path, f.errorString()));
}

QString dataProtectionKeyFile(const StorePathProvider& paths) {
    const QString name = QLatin1String(UserKeyDataProtection::kKeyFileName);
    try {
        return paths.platform().configDirectory() + QLatin1Char('/') + name;
    } catch (const PlatformServiceUnavailableError&) {
        return paths.fallbackStoreDirectory() + QStringLiteral("/secure_storage/") + name;
    }
}

std::shared_ptr<SecureStorageService> createSecureStorageService() {
    static std::shared_ptr<SecureStorageService> instance = [] {
        debugPrint(QStringLiteral("使用加密文件存储方案（桌面/移动平台）"));
        const StorePathProvider paths = StorePathProvider::forProcess();
        // An installation opened from another directory (zelvar-tool --data-dir) is not this
        // user's game: the documents directory of the user running the tool is left alone.
        EncryptedFileStorageServiceImpl::Options options{.migrateFromDocuments = !paths.hasOverride()};
        return std::shared_ptr<SecureStorageService>(std::make_shared<EncryptedFileStorageServiceImpl>(
            paths, std::make_shared<UserKeyDataProtection>(dataProtectionKeyFile(paths)),
            AppConfig::current().integrityConstant, options));
    }();
    return instance;
}

}  // namespace zelvar
