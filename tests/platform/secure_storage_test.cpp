// The protected file storage: file names, stored form, sealing, the reading rules and the
// migration of an old directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <memory>
#include <vector>

#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "platform_fixture.h"

namespace zelvar::test {
namespace {

// Drives the protected storage against real files and checks the answers as well as the bytes,
// modes and directories left on disk. A value goes through two layers: a SHA-256 tag over value
// and constant is put before the value and encoded as URL-safe Base64, then that text is sealed
// with the user's key behind a zdp1: marker. Reading undoes them in reverse order. Storages of one
// Installation share its directories and key file, so a later one sees what an earlier one wrote.
// This constant enters the tag, so changing it makes existing files unreadable.
const QString kConstant = QStringLiteral("zelvar-secure-storage-v1.0");

// Runs the coroutine to its end, so tests compare plain values. An exception from the storage
// comes out of this call, which the failed-initialisation test depends on.
std::optional<QString> readValue(EncryptedFileStorageServiceImpl& s, const QString& key) {
    return runTask(s.read(key));
}
void writeValue(EncryptedFileStorageServiceImpl& s, const QString& key, const QString& value) {
    runTask(s.write(key, value));
}

// The replacement is one for one: the six characters of "../../" give six underscores, and ü gives
// one although it takes two bytes in UTF-8. Dots are replaced too, so the key cannot supply a path
// step or an extension of its own. Different keys can share a name: "a/b:c" and "a_b_c" both give
// a_b_c.dat.
TEST(SecureStorageFileNames, EveryCharacterOutsideLettersDigitsAndUnderscoreBecomesUnderscore) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("api_auth_token"), QStringLiteral("api_auth_token.dat")},
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c.dat")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("______etc_passwd.dat")},
        {QStringLiteral("key with space-and.dot"), QStringLiteral("key_with_space_and_dot.dat")},
        {QStringLiteral("schlüssel"), QStringLiteral("schl_ssel.dat")},
        {QStringLiteral("Z09_az"), QStringLiteral("Z09_az.dat")},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(EncryptedFileStorageServiceImpl::fileNameFor(key), name) << key.toStdString();
}

TEST(SecureStorage, KeysWithSlashAndColonStayInsideTheDirectory) {
    Installation inst;
    auto s = inst.storage();
    writeValue(*s, QStringLiteral("https://host/a:b"), QStringLiteral("v"));
    EXPECT_TRUE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/https___host_a_b.dat")));
    // Listing the directory shows that the slashes made no subdirectory entry in place of the file
    // and that one write leaves one file.
    EXPECT_EQ(QDir(inst.secureDir()).entryList(QDir::Files), QStringList{QStringLiteral("https___host_a_b.dat")});
    EXPECT_EQ(readValue(*s, QStringLiteral("https://host/a:b")), QStringLiteral("v"));
}

// The samples cover plain ASCII, multi-byte UTF-8, a value of 5000 characters and an embedded line
// break. They all go to the same key, so each round also overwrites the previous, differently
// sized file.
TEST(SecureStorage, ValuesRoundTripSealedAndNeverInTheClear) {
    Installation inst;
    auto s = inst.storage();
    const QString values[] = {QStringLiteral("v1-secret-value"), QStringLiteral("令牌-токен-✓"),
                              QString(5000, QLatin1Char('x')), QStringLiteral("line\nbreak")};
    for (const QString& v : values) {
        writeValue(*s, QStringLiteral("k"), v);
        EXPECT_EQ(readValue(*s, QStringLiteral("k")), v);
        // Reads through another storage on the same directory, so the value has to come from the
        // disk and the key file and not from memory held by s.
        EXPECT_EQ(readValue(*inst.storage(), QStringLiteral("k")), v) << "a new process reads it too";
        const QByteArray file = readFile(inst.secureDir() + QStringLiteral("/k.dat"));
        EXPECT_TRUE(file.startsWith("zdp1:"));
        EXPECT_FALSE(file.contains(v.toUtf8()));
        // The encoded but unsealed form must be absent as well: Base64 hides the text from the
        // check above, yet anyone can decode it.
        EXPECT_FALSE(file.contains(EncryptedFileStorageServiceImpl::storedForm(v, kConstant)));
    }
}

TEST(SecureStorage, MissingAndEmptyValuesReadAsNothing) {
    Installation inst;
    auto s = inst.storage();
    EXPECT_EQ(readValue(*s, QStringLiteral("never_written")), std::nullopt);
    // Writing an empty value still creates the file, but reading it gives the same nullopt as a
    // key without a file. Callers of read() cannot tell the two apart.
    writeValue(*s, QStringLiteral("empty"), QString());
    EXPECT_TRUE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/empty.dat")));
    EXPECT_EQ(readValue(*s, QStringLiteral("empty")), std::nullopt);
}

TEST(SecureStorage, UnsealedFilesOfEarlierInstallationsAreRead) {
    Installation inst;
    // Puts down the tagged Base64 text without the zdp1: marker. The reader accepts it on the
    // strength of the tag alone, so files from before sealing need no conversion.
    writeFile(inst.secureDir() + QStringLiteral("/api_auth_token.dat"),
              EncryptedFileStorageServiceImpl::storedForm(QStringLiteral("tok"), kConstant));
    EXPECT_EQ(readValue(*inst.storage(), QStringLiteral("api_auth_token")), QStringLiteral("tok"));
}

// Each case breaks one rule of the format and leaves the rest intact where it can, so that a
// reader missing just that check would return a value. The outcome is nullopt in each case, not an
// exception.
TEST(SecureStorage, DamagedForeignOrMismatchedFilesReadAsNothing) {
    Installation inst;
    const QByteArray value = "the value";
    // Builds the tag by hand, as SHA-256 over the value followed by the constant, which lets the
    // cases below combine right and wrong parts freely.
    const QByteArray tag = crypto::sha256(value + kConstant.toUtf8());
    auto url = [](const QByteArray& b) { return b.toBase64(QByteArray::Base64UrlEncoding); };
    QByteArray flippedTag = tag;
    // Toggles the lowest bit of the sixth tag byte, so the tag keeps its 32 bytes and differs in a
    // single bit.
    flippedTag[5] = char(flippedTag[5] ^ 1);
    const QByteArray sealed = inst.protection->seal(url(tag + value));
    QByteArray sealedFlipped = sealed;
    // Index 20 lies behind the five marker characters. Swapping to B when the character is already
    // A guarantees a change, and the result stays within the Base64 alphabet, so the seal has to
    // notice it and not the decoder.
    sealedFlipped[20] = sealedFlipped[20] == 'A' ? 'B' : 'A';

    // Some cases carry a correct tag on purpose. "exactly 32 bytes" is the valid tag of an empty
    // value, so it fails only because no value follows it; the 0xff 0xfe case is tagged correctly
    // and fails only at UTF-8 decoding. The binary junk passes its length of 8 (three bytes plus
    // the five of the marker) because it begins with a NUL, which would otherwise end the string
    // at once.
    const std::pair<const char*, QByteArray> cases[] = {
        {"tag of another value", url(tag + "the valuE")},
        {"flipped tag", url(flippedTag + value)},
        {"tag under another integrity constant", url(crypto::sha256(value + "other-constant") + value)},
        {"standard Base64 alphabet where URL-safe is expected", (tag + value).toBase64().replace('_', '/') + "+/"},
        {"not Base64", "%%% not base64 %%%"},
        {"exactly 32 bytes", url(crypto::sha256(kConstant.toUtf8()))},
        {"shorter than a tag", url("short")},
        {"empty file", ""},
        {"value is not UTF-8", url(crypto::sha256(QByteArray("\xff\xfe") + kConstant.toUtf8()) + "\xff\xfe")},
        {"sealed content changed", sealedFlipped},
        {"marker with garbage", "zdp1:????"},
        {"marker alone", "zdp1:"},
        {"binary junk", QByteArray("\x00\x01\x02zdp1:", 8)},
    };
    for (const auto& [what, content] : cases) {
        writeFile(inst.secureDir() + QStringLiteral("/k.dat"), content);
        EXPECT_EQ(readValue(*inst.storage(), QStringLiteral("k")), std::nullopt) << what;
    }
    // The same file with the right content does read: the cases above fail for their reason.
    writeFile(inst.secureDir() + QStringLiteral("/k.dat"), sealed);
    EXPECT_EQ(readValue(*inst.storage(), QStringLiteral("k")), QStringLiteral("the value"));
}

// Copies one user's sealed file into other installations. The integrity constant is the same for
// all of them, so the user's key is the one thing that stops the file from opening.
TEST(SecureStorage, ASealedFileDoesNotOpenUnderAnotherUsersKey) {
    Installation alice;
    Installation bob;
    writeValue(*alice.storage(), QStringLiteral("store_database_encryption_key"), QStringLiteral("secret"));
    // The key is made on the first seal, so without this write bob would have no key and the test
    // would repeat carol's case below.
    writeValue(*bob.storage(), QStringLiteral("other"), QStringLiteral("x"));  // bob has a key of his own
    const QString name = QStringLiteral("/store_database_encryption_key.dat");
    QFile::copy(alice.secureDir() + name, bob.secureDir() + name);
    EXPECT_EQ(readValue(*bob.storage(), QStringLiteral("store_database_encryption_key")), std::nullopt);
    // And a user with no key at all cannot open it either (no key is made just for reading).
    Installation carol;
    writeFile(carol.secureDir() + name, readFile(alice.secureDir() + name));
    EXPECT_EQ(readValue(*carol.storage(), QStringLiteral("store_database_encryption_key")), std::nullopt);
    // Making a key on read would be pointless, since a new key cannot open an existing file, and
    // it would leave a key behind as a side effect of looking.
    EXPECT_FALSE(QFileInfo::exists(carol.keyFile));
}

// A file that exists and gives no value is told apart from no file, with the likely cause;
// read() still answers nothing for it.
TEST(SecureStorageInspect, TellsAMissingValueFromAFileThatCannotBeReadAndWhy) {
    Installation inst;
    const QString name = QStringLiteral("store_database_encryption_key");
    const QString file = inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat");

    const StoredValue none = runTask(inst.storage()->inspect(name));
    EXPECT_EQ(none.state, StoredValue::State::absent);
    // The path is filled in even when there is no file, so a report can say where the value was
    // expected.
    EXPECT_EQ(none.file, file);

    writeValue(*inst.storage(), name, QStringLiteral("the key"));
    const QByteArray sealed = readFile(file);
    const StoredValue some = runTask(inst.storage()->inspect(name));
    EXPECT_EQ(some.state, StoredValue::State::present);
    EXPECT_EQ(some.value, QStringLiteral("the key"));
    // Saved only after the write above, because that write is what creates the key file.
    const QByteArray userKey = readFile(inst.keyFile);

    QByteArray changed = sealed;
    // Changes one character behind the marker, with the same swap between A and B as above, so the
    // file keeps its length and alphabet.
    changed[30] = changed[30] == 'A' ? 'B' : 'A';
    // A case damages the key, the file or neither, then inspects under its own constant. Two of
    // them could look alike to a decryption that merely fails: a well-formed 32-byte key of
    // someone else, and a changed file under the right key. inspect() has to name a different
    // cause for each.
    struct Case {
        const char* what;
        std::function<void()> damage;
        QString constant;
        QString cause;  // part of the problem's text
    } cases[] = {
        {"the user's key is gone", [&] { QFile::remove(inst.keyFile); }, kConstant,
         inst.keyFile + QStringLiteral(", which is missing")},
        {"the user's key is damaged", [&] { writeFile(inst.keyFile, "short"); }, kConstant,
         QStringLiteral("is damaged (5 bytes, not 32)")},
        {"another user's key", [&] { writeFile(inst.keyFile, QByteArray(32, 'o')); }, kConstant,
         QStringLiteral("sealed with another user's key")},
        {"one byte of the file changed", [&] { writeFile(file, changed); }, kConstant,
         QStringLiteral("the file was changed or damaged")},
        {"another integrity constant", [] {}, QStringLiteral("another-integrity-constant-"),
         QStringLiteral("integrity constant")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores key and file before each damage, so one case's damage does not carry over into
        // the next and each problem text has a single cause.
        writeFile(inst.keyFile, userKey);
        writeFile(file, sealed);
        c.damage();
        const StoredValue bad = runTask(inst.storage(c.constant)->inspect(name));
        EXPECT_EQ(bad.state, StoredValue::State::unreadable);
        EXPECT_EQ(bad.file, file);
        EXPECT_TRUE(bad.problem.contains(c.cause)) << bad.problem.toStdString();
        // The problem text may end up in front of a person or in a log, so it must not carry the
        // stored value.
        EXPECT_FALSE(bad.problem.contains(QStringLiteral("the key"))) << "never the content";
        // read() folds the unreadable state into nullopt; inspect() is the call that keeps the
        // distinction.
        EXPECT_EQ(runTask(inst.storage(c.constant)->read(name)), std::nullopt);
    }
}

// zelvar-tool looks at an installation with a storage that has no migration to run: looking
// creates nothing, not the directories and not a user key.
TEST(SecureStorageInspect, LookingAtAnInstallationCreatesNothing) {
    Installation inst;
    // Built directly and not through inst.storage(), to switch the migration off: migrating would
    // have to create the new directory.
    EncryptedFileStorageServiceImpl s(inst.paths, inst.protection, kConstant, {.migrateFromDocuments = false});
    EXPECT_EQ(runTask(s.inspect(QStringLiteral("k"))).state, StoredValue::State::absent);
    EXPECT_FALSE(QFileInfo::exists(inst.storeDir()));
    // The config directory holds the user key, so its absence also proves that no key was made.
    EXPECT_FALSE(QFileInfo::exists(inst.dirs->configDirectory()));
}

// The return value tells whether this call stored its value: true for the first, false once the
// file is there.
TEST(SecureStorageWriteIfAbsent, NeverReplacesAFileThatExistsReadableOrNot) {
    Installation inst;
    const QString file = inst.secureDir() + QStringLiteral("/k.dat");
    EXPECT_TRUE(runTask(inst.storage()->writeIfAbsent(QStringLiteral("k"), QStringLiteral("first"))));
    EXPECT_EQ(readValue(*inst.storage(), QStringLiteral("k")), QStringLiteral("first"));
    EXPECT_FALSE(runTask(inst.storage()->writeIfAbsent(QStringLiteral("k"), QStringLiteral("second"))));
    EXPECT_EQ(readValue(*inst.storage(), QStringLiteral("k")), QStringLiteral("first"));

    // Existence decides, not readability. Replacing a damaged file could destroy a value that
    // might still be recovered, for instance once the right key is back.
    writeFile(file, "damaged");
    EXPECT_FALSE(runTask(inst.storage()->writeIfAbsent(QStringLiteral("k"), QStringLiteral("third"))));
    EXPECT_EQ(readFile(file), QByteArray("damaged"));
    // QDir::Hidden is included so that a leftover temporary file with a leading dot would show up
    // as well.
    EXPECT_EQ(QDir(inst.secureDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("k.dat")})
        << "no temporary file is left";
    struct stat st {};
    // Makes sure that n.dat is not there yet, so the mode checked below belongs to the file
    // created by the next call.
    ASSERT_EQ(::stat(QFile::encodeName(inst.secureDir() + QStringLiteral("/n.dat")).constData(), &st), -1);
    EXPECT_TRUE(runTask(inst.storage()->writeIfAbsent(QStringLiteral("n"), QStringLiteral("v"))));
    ASSERT_EQ(::stat(QFile::encodeName(inst.secureDir() + QStringLiteral("/n.dat")).constData(), &st), 0);
    // Masks the group and other bits; all six must be off, whatever the owner's bits are.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "readable by the user only";
}

// Separate processes released at the same moment on a new installation: exactly one stores its
// value (and one user key is made), and every one of them then reads that value.
TEST(SecureStorageWriteIfAbsent, OfProcessesRacingForOneKeyExactlyOneWritesAndAllReadItsValue) {
    // Repeats the race in a fresh directory each time, since one round may happen to run in an
    // order that hides a collision.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir tmp;
        // The key file does not exist yet either, so the racers compete for creating the user key
        // as well as the value. Had two of them kept different keys, one could not open the file
        // sealed by the other.
        const QString dir = tmp.path() + QStringLiteral("/store"), keyFile = tmp.path() + QStringLiteral("/config/key"),
                      go = tmp.path() + QStringLiteral("/go");
        std::vector<std::unique_ptr<QProcess>> racers;
        for (int i = 0; i < 6; ++i) {
            racers.push_back(std::make_unique<QProcess>());
            racers.back()->start(QStringLiteral(ZELVAR_SECURE_STORAGE_RACE_PROBE),
                                 {dir, keyFile, go, QStringLiteral("value-%1").arg(i)});
            // All six must be running before the go file appears; otherwise early starters could
            // finish before the last one has begun.
            ASSERT_TRUE(racers.back()->waitForStarted());
        }
        writeFile(go, "go");
        QStringList written, stored;
        for (auto& p : racers) {
            ASSERT_TRUE(p->waitForFinished(30000));
            const QString out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            // A racer prints two words: whether it wrote, and the value it then read. The second
            // word of a loser is therefore the winner's value, not the one it was given.
            const QStringList words = out.split(u' ');
            ASSERT_EQ(words.size(), 2) << out.toStdString();
            if (words[0] == QLatin1String("written")) written << words[1];
            stored << words[1];
        }
        // Asserted and not just expected, because the next check uses written[0].
        ASSERT_EQ(written.size(), 1) << stored.join(u',').toStdString();
        EXPECT_EQ(stored, QStringList(6, written[0])) << "every racer reads the value that was stored";
        EXPECT_EQ(QDir(dir + QStringLiteral("/secure_storage")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("k.dat")});
    }
}

// Sealing creates the key, not constructing the protection: the file is absent before the first
// seal() and has 32 bytes after it.
TEST(DataProtectionKey, MadeOnFirstUseReadableOnlyByTheUserAndKept) {
    Installation inst;
    EXPECT_FALSE(QFileInfo::exists(inst.keyFile));
    const QByteArray sealed = inst.protection->seal("abc");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(inst.keyFile).constData(), &st), 0);
    // Compares all nine permission bits, so the key must be exactly owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(QFile::encodeName(inst.dirs->configDirectory()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the key's directory is private too";
    const QByteArray key = readFile(inst.keyFile);
    UserKeyDataProtection again(inst.keyFile);
    EXPECT_EQ(again.unseal(sealed), QByteArray("abc"));
    // Unsealing would not reveal a replaced key, as it makes none. A seal through a second object
    // is the step that could, so the key bytes are compared after it.
    again.seal("more");
    EXPECT_EQ(readFile(inst.keyFile), key) << "the key is never replaced while it is sound";
}

// A key of the wrong length is treated differently by the two directions: unseal() gives up and
// leaves the file alone, while seal() needs a key, so it moves the bad file aside and makes a new
// one.
TEST(DataProtectionKey, ADamagedKeyFileIsKeptAsideNotOverwritten) {
    Installation inst;
    writeFile(inst.keyFile, "too short");
    UserKeyDataProtection p(inst.keyFile);
    EXPECT_EQ(p.unseal("zdp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), std::nullopt);
    EXPECT_EQ(readFile(inst.keyFile), QByteArray("too short")) << "reading never touches the key file";
    const QByteArray sealed = p.seal("x");
    // A fresh object has to load the key from disk, which proves that the new key was saved and
    // not just used.
    EXPECT_EQ(UserKeyDataProtection(inst.keyFile).unseal(sealed), QByteArray("x"));
    // The old bytes stay next to the key under a name containing ".damaged-", so a key that was
    // cut or altered by accident is not lost for good.
    const QStringList aside = QDir(inst.dirs->configDirectory()).entryList({QStringLiteral("*.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(inst.dirs->configDirectory() + QLatin1Char('/') + aside[0]), QByteArray("too short"));
    EXPECT_EQ(QFileInfo(inst.keyFile).size(), 32);
}

TEST(SecureStorage, AFailedInitialisationFailsTheCallAndALaterCallTriesAgain) {
    Installation inst;
    // A regular file where the store directory should be: nothing can be created below it.
    writeFile(inst.storeDir(), "in the way");
    // Creating the storage succeeds even here; the directories are first needed by a call, and the
    // failure surfaces there.
    auto s = inst.storage();
    // Throws and does not answer nullopt, so a broken installation is not mistaken for a value
    // that was never stored.
    EXPECT_ANY_THROW(readValue(*s, QStringLiteral("k")));
    EXPECT_ANY_THROW(writeValue(*s, QStringLiteral("k"), QStringLiteral("v")));
    QFile::remove(inst.storeDir());
    // Uses the same object s as the failed calls. If it kept the first failure, a passing problem
    // would last until the program is restarted.
    writeValue(*s, QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(readValue(*s, QStringLiteral("k")), QStringLiteral("v"));
}

// Of the two old files, one has no counterpart and is copied, while the other meets a newer file
// and is skipped. The old files are in the unsealed form, so the copied token also passes through
// the reading rule for earlier installations.
TEST(SecureStorageMigration, OldFilesAreCopiedUnlessPresentAndTheOldDirectoryGoes) {
    Installation inst;
    LogCapture log;
    const QString old = inst.dirs->documentsDirectory() + QStringLiteral("/secure_storage");
    writeFile(old + QStringLiteral("/api_auth_token.dat"),
              EncryptedFileStorageServiceImpl::storedForm(QStringLiteral("old-token"), kConstant));
    writeFile(old + QStringLiteral("/local_device_id.dat"),
              EncryptedFileStorageServiceImpl::storedForm(QStringLiteral("old-id"), kConstant));
    writeFile(inst.secureDir() + QStringLiteral("/local_device_id.dat"),
              EncryptedFileStorageServiceImpl::storedForm(QStringLiteral("new-id"), kConstant));

    auto s = inst.storage();
    EXPECT_EQ(readValue(*s, QStringLiteral("api_auth_token")), QStringLiteral("old-token"));
    // The file in the new directory wins: taking the old one would undo a change made since.
    EXPECT_EQ(readValue(*s, QStringLiteral("local_device_id")), QStringLiteral("new-id"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(log.contains(QStringLiteral("已迁移文件: api_auth_token.dat")));
    EXPECT_FALSE(log.contains(QStringLiteral("已迁移文件: local_device_id.dat")));
    // The message says that the migration is complete, that one file was moved and that the old
    // directory was deleted. The skipped file is not counted, but it does not keep the old
    // directory alive either.
    EXPECT_TRUE(log.contains(QStringLiteral("安全存储数据迁移完成，共迁移 1 个文件，已删除旧目录")));
}

TEST(SecureStorageMigration, SkippedWithoutDocumentsDirectoryAndSurvivesFailures) {
    {
        Installation inst;
        // Without a documents directory there is no old place to look at, and that must not fail
        // the initialisation.
        inst.dirs->hasDocuments = false;
        auto s = inst.storage();
        writeValue(*s, QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(readValue(*s, QStringLiteral("k")), QStringLiteral("v"));
    }
    {
        // A file that cannot be copied: the migration is logged as failed, nothing of the old
        // directory is deleted, and the storage works.
        Installation inst;
        LogCapture log;
        const QString old = inst.dirs->documentsDirectory() + QStringLiteral("/secure_storage");
        writeFile(old + QStringLiteral("/a.dat"), "x");
        QDir().mkpath(inst.secureDir());
        // Mode 0500 lets the directory be listed and entered but not written to, so the copy into
        // it fails. The directory has to be made first, as nothing could set its mode otherwise.
        ASSERT_EQ(::chmod(QFile::encodeName(inst.secureDir()).constData(), 0500), 0);
        auto s = inst.storage();
        // Holds whether or not the copy worked, since "x" is too short to hold a tag. The call
        // also has to return normally after a failed migration.
        EXPECT_EQ(readValue(*s, QStringLiteral("a")), std::nullopt);
        ::chmod(QFile::encodeName(inst.secureDir()).constData(), 0700);
        // Root is not bound by permission bits, so the copy succeeds there and the failure checks
        // would not apply.
        if (::geteuid() != 0) {
            EXPECT_TRUE(log.contains(QStringLiteral("迁移安全存储数据失败: ")));
            EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/a.dat")));
        }
    }
}

TEST(SecureStorageMigration, OnlyFilesAreRemovedFromTheOldDirectory) {
    Installation inst;
    const QString old = inst.dirs->documentsDirectory() + QStringLiteral("/secure_storage");
    // "x" is not a valid stored form, yet it is copied below: the migration moves bytes and does
    // not judge them.
    writeFile(old + QStringLiteral("/a.dat"), "x");
    writeFile(old + QStringLiteral("/notes/mine.txt"), "someone's file");
    // The answer is ignored; the call is there to trigger the initialisation and with it the
    // migration.
    runTask(inst.storage()->read(QStringLiteral("a")));
    EXPECT_TRUE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/a.dat")));
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("/a.dat")));
    // The subdirectory survives because the migration clears out files lying directly in the old
    // directory and does not delete recursively.
    EXPECT_EQ(readFile(old + QStringLiteral("/notes/mine.txt")), QByteArray("someone's file"));
}

}  // namespace
}  // namespace zelvar::test
