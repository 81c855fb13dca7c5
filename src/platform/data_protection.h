#pragma once
// The data-protection facility: seals small blobs so that only the current user on this
// machine can open them again.
//
// On Linux the seal is AES-256-GCM under a per-user 32-byte key kept in a file of its own
// (mode 0600 inside a 0700 directory, by default $XDG_CONFIG_HOME/zelvar/data_protection.key),
// created from the secure random source on first use. Sealed content is text:
//
//     "zdp1:" + URL-safe Base64 of (12-byte nonce, ciphertext, 16-byte GCM tag)
//
// The marker's ":" never occurs in URL-safe Base64, so content written before sealing existed
// (the bare stored form) is told apart from sealed content by its first five characters.
#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvar {

class DataProtection {
public:
    virtual ~DataProtection() = default;
    // Throws when the user's key cannot be read or created.
    virtual QByteArray seal(const QByteArray& data) = 0;
    // The original data, or nullopt when the content is not sealed under this user's key or
    // was changed.
    virtual std::optional<QByteArray> unseal(const QByteArray& sealed) = 0;
    // Why sealed content does not open, in words that name the user's key and its likely
    // trouble (never any secret). Called after unseal() returned nullopt.
    virtual QString unsealProblem() { return QStringLiteral("it does not open with this user's data-protection key"); }

    static bool isSealed(const QByteArray& content) { return content.startsWith(kMarker); }
    static constexpr const char* kMarker = "zdp1:";
};

class UserKeyDataProtection final : public DataProtection {
public:
    explicit UserKeyDataProtection(QString keyFilePath);
    QByteArray seal(const QByteArray& data) override;
    std::optional<QByteArray> unseal(const QByteArray& sealed) override;
    QString unsealProblem() override;

    const QString& keyFilePath() const { return _keyFile; }
    // The key file's name inside the user's configuration directory.
    static constexpr const char* kKeyFileName = "data_protection.key";

private:
    // The key, read from its file; created first when `create` is set and there is none.
    // A key file of the wrong size is kept aside under a ".damaged-<ms>" name, never reused.
    std::optional<QByteArray> key(bool create);
    QString _keyFile;
    QByteArray _cached;
};

}  // namespace zelvar
