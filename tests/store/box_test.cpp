// The box file on disk: exact frames, recovery of damaged files, the index rules, compaction,
// failing writes, closing and locking.
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>

#include "core/records/user_settings.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "memory_file_system.h"
#include "store/box_cipher.h"
#include "store/box_format.h"
#include "store/frame_reader.h"
#include "store/record_codecs.h"
#include "store_test_support.h"
#include "support/log_capture.h"

namespace zelvar {
namespace {

using testing::fromHex;
using testing::le32;
using testing::rawFrame;
using testing::readAll;
using testing::writeAll;

const char* kDefaultSettingsFrame =
    "4C 00 00 00 01 0D 75 73 65 72 5F 73 65 74 74 69 6E 67 73 23 09 00 03 01 01 03 00 02 03 01 03 01 00 00 00 00 "
    "00 00 00 00 04 03 01 05 01 00 00 00 00 00 00 90 40 06 02 00 00 00 00 00 00 F0 3F 07 04 00 00 00 00 08 03 01 "
    "B9 3E 2D BF";

BoxKey key(const char* k) {
    return BoxKey(QString::fromUtf8(k));
}
BoxKey key(const QString& k) {
    return BoxKey(k);
}
QByteArray testKey(char fill = 'k') {
    return QByteArray(32, fill);
}

using testing::LogCapture;

class BoxTest : public testing::StoreDir {
protected:
    QString boxFile(const QString& name = QStringLiteral("b")) const { return path(name + QStringLiteral(".zbox")); }

    // Writes `count` frames "k0".."k<count-1>" with integer values and returns the file bytes
    // and each frame's end offset.
    std::pair<QByteArray, std::vector<qsizetype>> writeFrames(int count) {
        auto store = makeStore();
        auto box = store->openBoxNow(QStringLiteral("b"));
        std::vector<qsizetype> ends;
        for (int i = 0; i < count; ++i) {
            box->putNow({{key(QStringLiteral("k%1").arg(i)), Value(i)}});
            ends.push_back(static_cast<qsizetype>(box->fileLength()));
        }
        store->closeAllNow();
        return {readAll(boxFile()), ends};
    }
};

// ---- exact bytes ----

TEST_F(BoxTest, DefaultSettingsFrameIsByteForByteTheKnownOne) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("settings"));
    testing::await(box->put(key("user_settings"), Value::record(UserSettings{})));
    store->closeAllNow();
    const QByteArray bytes = readAll(path(QStringLiteral("settings.zbox")));
    EXPECT_EQ(bytes.size(), 76);
    EXPECT_EQ(bytes.toHex(' ').toUpper(), fromHex(kDefaultSettingsFrame).toHex(' ').toUpper());
}

TEST_F(BoxTest, EncryptedSettingsFrameIs103BytesAndOpensUnderTheSameKey) {
    {
        auto store = makeStore();
        auto box = store->openBoxNow(QStringLiteral("settings"), testKey());
        box->putNow({{key("user_settings"), Value::record(UserSettings{})}});
    }
    const QByteArray bytes = readAll(path(QStringLiteral("settings.zbox")));
    ASSERT_EQ(bytes.size(), 103);
    const QByteArray plainFrame = fromHex(kDefaultSettingsFrame);
    EXPECT_EQ(bytes.left(4), le32(103));
    EXPECT_EQ(bytes.mid(4, 15), plainFrame.mid(4, 15));  // the key stays in the clear
    // The checksum is seeded with the CRC-32 of the key's SHA-256 digest.
    const std::uint32_t seed = testing::plainCrc(crypto::sha256(testKey()));
    EXPECT_EQ(bytes.right(4), le32(testing::plainCrc(bytes.left(99), seed)));
    // Vector, then the 53-byte typed value padded to 64 bytes.
    const auto plain = crypto::aes256CbcDecrypt(testKey(), bytes.mid(19, 16), bytes.mid(35, 64));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, plainFrame.mid(19, 53));

    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("settings"), testKey());
    const auto v = box->get(key("user_settings"));
    ASSERT_TRUE(v && v->recordAs<UserSettings>());
    EXPECT_EQ(*v->recordAs<UserSettings>(), UserSettings{});
}

TEST_F(BoxTest, EveryFrameGetsAFreshVector) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"), testKey());
    box->putNow({{key("a"), Value(1)}});
    box->putNow({{key("a"), Value(1)}});
    box->drainNow();
    const QByteArray bytes = readAll(boxFile());
    const qsizetype half = bytes.size() / 2;
    ASSERT_EQ(bytes.left(half).size(), bytes.mid(half).size());
    EXPECT_NE(bytes.left(half), bytes.mid(half));
}

// ---- keys and values ----

TEST_F(BoxTest, KeyLimitsAndIntegerPrecision) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    const QString longest = QString(85, QChar(0x6218));  // 85 x 3 bytes = 255 bytes of UTF-8
    box->putNow({{key(longest), Value(1)}});
    const std::uint64_t before = box->fileLength();
    const QByteArray file = readAll(boxFile());
    try {
        box->putNow({{key(QStringLiteral("ok")), Value(2)}, {key(longest + QLatin1Char('x')), Value(3)}});
        FAIL() << "a 256-byte key was accepted";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("255 bytes")));
    }
    EXPECT_EQ(readAll(boxFile()), file);  // nothing written, not even the valid first pair
    EXPECT_EQ(box->fileLength(), before);
    EXPECT_FALSE(box->containsKey(key("ok")));

    box->putNow({{key("big"), Value((std::int64_t(1) << 53) + 1)},
                 {BoxKey::integer(4'294'967'295u), Value(QStringLiteral("max"))}});
    store->closeAllNow();

    auto reopened = reopen(QStringLiteral("b"));
    EXPECT_EQ(reopened->get(key(longest)), Value(1));
    EXPECT_EQ(reopened->get(key("big")), Value(std::int64_t(1) << 53));
    EXPECT_EQ(reopened->get(BoxKey::integer(4'294'967'295u)), Value(QStringLiteral("max")));
}

TEST_F(BoxTest, KeysAreOrderedIntegersFirstThenByUtf16CodeUnits) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    const QString astral = QString::fromUcs4(U"\U0001F600");  // surrogates D83D DE00
    const QString bmpHigh = QString(QChar(0xFFFD));
    box->putNow({{key("b"), Value(1)},
                 {BoxKey::integer(10), Value(2)},
                 {key(bmpHigh), Value(3)},
                 {key("B"), Value(4)},
                 {BoxKey::integer(2), Value(5)},
                 {key(astral), Value(6)},
                 {key("a"), Value(7)}});
    store->closeAllNow();
    auto reopened = reopen(QStringLiteral("b"));
    std::vector<Value> values = reopened->values();
    // 2, 10, "B", "a", "b", U+1F600 (D83D < FFFD), U+FFFD
    EXPECT_EQ(values, (std::vector<Value>{Value(5), Value(2), Value(4), Value(7), Value(1), Value(6), Value(3)}));
}

TEST_F(BoxTest, DuplicateKeysAndDeletionsFollowTheIndexRules) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    box->putNow({{key("x"), Value(1)}});
    const std::uint64_t oneFrame = box->fileLength();
    box->putNow({{key("x"), Value(2)}});
    EXPECT_EQ(box->fileLength(), 2 * oneFrame);  // two frames on disk
    EXPECT_EQ(box->deletedEntries(), 1u);
    EXPECT_EQ(box->get(key("x")), Value(2));

    const QByteArray before = readAll(boxFile());
    box->removeNow({key("absent")});
    EXPECT_EQ(readAll(boxFile()), before);  // an absent key writes nothing
    EXPECT_EQ(box->deletedEntries(), 1u);

    box->removeNow({key("x"), key("x")});  // the second is absent by then
    box->drainNow();
    EXPECT_EQ(readAll(boxFile()).size(), before.size() + 4 + 3 + 4);
    EXPECT_EQ(box->deletedEntries(), 2u);
    store->closeAllNow();

    auto reopened = reopen(QStringLiteral("b"));
    EXPECT_FALSE(reopened->containsKey(key("x")));
    EXPECT_EQ(reopened->deletedEntries(), 2u);  // counted the same way while loading
}

// ---- recovery ----

TEST_F(BoxTest, EmptyFileOpensAsEmptyBox) {
    writeAll(boxFile(), {});
    auto box = reopen(QStringLiteral("B"));  // names are lower-cased
    EXPECT_EQ(box->length(), 0u);
    EXPECT_EQ(box->name(), QStringLiteral("b"));
}

TEST_F(BoxTest, TornTailIsCutOffAndEarlierFramesSurvive) {
    auto [bytes, ends] = writeFrames(3);
    const QByteArray torn = bytes.left(ends[1] + 5);
    writeAll(boxFile(), torn);
    LogCapture log;
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    EXPECT_EQ(box->length(), 2u);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Recovering corrupted box.")));
    EXPECT_EQ(readAll(boxFile()), bytes.left(ends[1]));  // shorter by exactly the partial frame
    // New frames go where the torn one was.
    box->putNow({{key("k2"), Value(2)}});
    store->closeAllNow();
    EXPECT_EQ(readAll(boxFile()), bytes);
}

// What open cuts off is copied, flushed, beside the box before the box is cut, under a name that
// says what it is and when; the count of cut frames, the bytes and the copy's name are reported
// on stderr and in the log.
TEST_F(BoxTest, ACutTailIsKeptBesideTheBoxBeforeTheBoxIsCut) {
    auto [bytes, ends] = writeFrames(4);
    QByteArray damaged = bytes;
    damaged[ends[1] + 6] = static_cast<char>(damaged[ends[1] + 6] ^ 0x40);  // inside the third frame,
    damaged[ends[2] + 6] = static_cast<char>(damaged[ends[2] + 6] ^ 0x40);  // the fourth
    damaged += QByteArray(
        "\x30\x00\x00\x00"
        "abc",
        7);  // and a torn fifth one: no sound frame after the damage
    writeAll(boxFile(), damaged);

    ManualClock clock(DateTime::fromMillisecondsSinceEpoch(1735725600123));  // 2025-01-01 10:00:00 UTC
    ScopedClock scoped(clock);
    LogCapture log;
    testing::FaultyFileSystem fs;
    ::testing::internal::CaptureStderr();
    auto store = makeStore(fs);
    auto box = store->openBoxNow(QStringLiteral("b"));
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(box->length(), 2u);
    EXPECT_EQ(readAll(boxFile()), bytes.left(ends[1]));
    const QString copy = path(QStringLiteral("b.cut-20250101-100000.tail"));
    EXPECT_EQ(readAll(copy), damaged.mid(ends[1])) << "the cut bytes, exactly";
    EXPECT_TRUE(fs.synced.contains(copy)) << "flushed before the box is cut";
    const QString report =
        QStringLiteral("Box \"b\": cut 3 damaged frame(s), %1 bytes from offset %2; the cut bytes are kept in %3")
            .arg(damaged.size() - ends[1])
            .arg(ends[1])
            .arg(copy);
    EXPECT_TRUE(err.contains(QStringLiteral("Recovering corrupted box.")));
    EXPECT_TRUE(err.contains(report)) << err.toStdString();
    EXPECT_TRUE(log.lines.contains(report)) << log.lines.join(u'\n').toStdString();

    // A second cut in the same second gets a name of its own.
    store->closeAllNow();
    writeAll(boxFile(), bytes.left(ends[1]) + QByteArray("\x01\x02", 2));
    ::testing::internal::CaptureStderr();
    makeStore()->openBoxNow(QStringLiteral("b"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(path(QStringLiteral("b.cut-20250101-100000-2.tail"))), QByteArray("\x01\x02", 2));
    EXPECT_EQ(readAll(copy), damaged.mid(ends[1])) << "the first copy is kept";
}

TEST_F(BoxTest, WhenTheCutBytesCannotBeKeptTheOpenFailsAndNothingIsCut) {
    auto [bytes, ends] = writeFrames(3);
    const QByteArray torn = bytes.left(ends[1] + 5);
    writeAll(boxFile(), torn);
    for (const bool failSync : {false, true}) {
        SCOPED_TRACE(failSync ? "the copy cannot be flushed" : "the copy cannot be created");
        testing::FaultyFileSystem fs;
        if (failSync)
            fs.failSync = true;
        else
            fs.failOpenWrite = [](const QString& p) { return p.endsWith(QLatin1String(".tail")); };
        auto store = makeStore(fs);
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(store->openBoxNow(QStringLiteral("b")), StoreError);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(readAll(boxFile()), torn);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("b.lock"))));
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(makeStore()->openBoxNow(QStringLiteral("b"))->length(), 2u);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(BoxTest, ACutAnywhereInTheLastThreeFramesKeepsExactlyTheCompleteFramesBeforeIt) {
    auto [bytes, ends] = writeFrames(6);
    const qsizetype from = ends[2];  // start of the fourth-to-last... of the last three frames
    for (qsizetype cut = from; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeAll(boxFile(), bytes.left(cut));
        std::size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= cut) ++complete;
        auto store = makeStore();
        auto box = store->openBoxNow(QStringLiteral("b"));
        ASSERT_EQ(box->length(), complete);
        for (std::size_t i = 0; i < complete; ++i)
            EXPECT_EQ(box->get(key(QStringLiteral("k%1").arg(i))), Value(int(i)));
        store->closeAllNow();
        EXPECT_EQ(readAll(boxFile()).size(), complete ? ends[complete - 1] : 0);
    }
}

// One damaged frame costs that frame: reading goes on at the next sound frame. The damaged
// bytes are copied aside, flushed, before the box file changes, the range is reported, and the
// file is rewritten once without them, so the next open finds nothing to report.
TEST_F(BoxTest, DamageInTheMiddleCostsOnlyTheDamagedFrame) {
    auto [bytes, ends] = writeFrames(4);
    QByteArray damaged = bytes;
    damaged[ends[1] + 6] = static_cast<char>(damaged[ends[1] + 6] ^ 0x40);  // inside the third frame
    writeAll(boxFile(), damaged);

    ManualClock clock(DateTime::fromMillisecondsSinceEpoch(1735725600123));  // 2025-01-01 10:00:00 UTC
    ScopedClock scoped(clock);
    LogCapture log;
    testing::FaultyFileSystem fs;
    ::testing::internal::CaptureStderr();
    auto store = makeStore(fs);
    auto box = store->openBoxNow(QStringLiteral("b"));
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(box->length(), 3u);
    for (int i : {0, 1, 3}) EXPECT_EQ(box->get(key(QStringLiteral("k%1").arg(i))), Value(i));
    EXPECT_FALSE(box->containsKey(key("k2")));
    const QString copy = path(QStringLiteral("b.skipped-20250101-100000-at-%1.bytes").arg(ends[1]));
    EXPECT_EQ(readAll(copy), damaged.mid(ends[1], ends[2] - ends[1])) << "the skipped bytes, exactly";
    const QString report =
        QStringLiteral(
            "Box \"b\": skipped the damaged bytes from offset %1 to %2 (%3 bytes, checksum mismatch); "
            "the frames after them are kept; the skipped bytes are kept in %4")
            .arg(ends[1])
            .arg(ends[2])
            .arg(ends[2] - ends[1])
            .arg(copy);
    EXPECT_TRUE(err.contains(report)) << err.toStdString();
    EXPECT_TRUE(log.lines.contains(report));
    // The copy is flushed before the box file is rewritten, and the rewrite is a compaction.
    const auto at = [&](const QString& event) { return fs.events.indexOf(event); };
    ASSERT_GE(at(QStringLiteral("sync ") + copy), 0);
    ASSERT_GE(at(QStringLiteral("rename ") + path(QStringLiteral("b.zboxc")) + u' ' + boxFile()), 0);
    EXPECT_LT(at(QStringLiteral("sync ") + copy),
              at(QStringLiteral("rename ") + path(QStringLiteral("b.zboxc")) + u' ' + boxFile()));
    store->closeAllNow();
    EXPECT_EQ(readAll(boxFile()), bytes.left(ends[1]) + bytes.mid(ends[2]))
        << "the damaged frame is gone from the file";

    // Reported once: the next open is clean.
    LogCapture again;
    auto reopened = reopen(QStringLiteral("b"));
    EXPECT_EQ(reopened->length(), 3u);
    EXPECT_FALSE(again.lines.contains(QStringLiteral("Recovering corrupted box.")));
}

TEST_F(BoxTest, ADamagedFirstFrameOrLengthFieldCostsOnlyItsFrame) {
    auto [bytes, ends] = writeFrames(4);
    struct Case {
        const char* what;
        qsizetype at;
        char mask;
        int lost;
    };
    for (const Case& c : {Case{"a value byte of the first frame", 7, 0x10, 0},
                          Case{"the first frame's length: longer than the file", 2, 0x7f, 0},
                          Case{"the second frame's length: below 8", ends[0], static_cast<char>(0xff), 1},
                          Case{"the third frame's length: one more", ends[1], 0x01, 2},
                          Case{"the third frame's checksum", ends[2] - 1, 0x01, 2}}) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = bytes;
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ c.mask);
        writeAll(boxFile(), damaged);
        ::testing::internal::CaptureStderr();
        auto box = reopen(QStringLiteral("b"));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(box->length(), 3u);
        for (int i = 0; i < 4; ++i) {
            if (i != c.lost) {
                EXPECT_EQ(box->get(key(QStringLiteral("k%1").arg(i))), Value(i)) << i;
            }
        }
        held.reset();
        for (const QString& f : QDir(dir()).entryList({QStringLiteral("*.bytes")})) QFile::remove(path(f));
    }
}

// A skipped put leaves the key's earlier version; a skipped deletion leaves the entry it
// deleted. What a player may then see: a record one action shorter, or a deleted game back.
TEST_F(BoxTest, ASkippedPutLeavesTheEarlierValueAndASkippedDeletionTheDeletedEntry) {
    std::vector<qsizetype> ends;
    {
        auto store = makeStore();
        auto box = store->openBoxNow(QStringLiteral("b"));
        box->putNow({{key("game"), Value(QStringLiteral("3 actions"))}});
        ends.push_back(static_cast<qsizetype>(box->fileLength()));
        box->putNow({{key("old"), Value(1)}});
        ends.push_back(static_cast<qsizetype>(box->fileLength()));
        box->putNow({{key("game"), Value(QStringLiteral("4 actions"))}});
        ends.push_back(static_cast<qsizetype>(box->fileLength()));
        box->removeNow({key("old")});
        ends.push_back(static_cast<qsizetype>(box->fileLength()));
        box->putNow({{key("last"), Value(9)}});
    }
    const QByteArray bytes = readAll(boxFile());
    for (const int frame : {2, 3}) {
        QByteArray damaged = bytes;
        const qsizetype middle = (ends[frame - 1] + ends[frame]) / 2;
        damaged[middle] = static_cast<char>(damaged[middle] ^ 0x20);
        writeAll(boxFile(), damaged);
        ::testing::internal::CaptureStderr();
        auto box = reopen(QStringLiteral("b"));
        ::testing::internal::GetCapturedStderr();
        if (frame == 2) {
            EXPECT_EQ(box->get(key("game")), Value(QStringLiteral("3 actions")));
            EXPECT_FALSE(box->containsKey(key("old")));
        } else {
            EXPECT_EQ(box->get(key("game")), Value(QStringLiteral("4 actions")));
            EXPECT_EQ(box->get(key("old")), Value(1));
        }
        EXPECT_EQ(box->get(key("last")), Value(9));
        held.reset();
    }
}

TEST_F(BoxTest, RandomByteFlipsLoseOnlyTheFramesTheyHit) {
    auto [bytes, ends] = writeFrames(8);
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = bytes;
        const int flips = 1 + rng.bounded(4);
        QSet<int> hit;
        for (int i = 0; i < flips; ++i) {
            const auto at = static_cast<qsizetype>(rng.bounded(static_cast<quint32>(damaged.size())));
            damaged[at] = static_cast<char>(damaged[at] ^ (1 + rng.bounded(255)));
            hit.insert(static_cast<int>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin()));
        }
        // In memory: each round copies, flushes and rewrites files.
        testing::MemoryFileSystem fs({{boxFile(), damaged}});
        auto store = makeStore(fs);
        ::testing::internal::CaptureStderr();
        try {
            auto box = store->openBoxNow(QStringLiteral("b"));
            for (int i = 0; i < 8; ++i) {
                const auto v = box->get(key(QStringLiteral("k%1").arg(i)));
                if (!hit.contains(i)) {
                    EXPECT_EQ(v, Value(i)) << "frame " << i << " was not hit";
                } else if (v) {
                    EXPECT_EQ(*v, Value(i));
                }
            }
        } catch (const StoreError&) {
            // Every frame hit: nothing passes, and the file is left as it was.
            EXPECT_EQ(hit.size(), 8);
            EXPECT_EQ(fs.files().at(boxFile()), damaged);
        }
        ::testing::internal::GetCapturedStderr();
    }
}

TEST_F(BoxTest, AFirstFrameFailingItsChecksumIsRefusedAndLeftUntouched) {
    {
        auto store = makeStore();
        store->openBoxNow(QStringLiteral("enc"), testKey('a'))->putNow({{key("x"), Value(1)}});
        store->openBoxNow(QStringLiteral("plain"))->putNow({{key("x"), Value(1)}});
    }
    const QByteArray enc = readAll(path(QStringLiteral("enc.zbox")));
    const QByteArray plain = readAll(path(QStringLiteral("plain.zbox")));
    struct Case {
        const char* name;
        const char* box;
        std::optional<QByteArray> key;
    };
    for (const Case& c : {Case{"another key", "enc", testKey('b')}, Case{"no key", "enc", std::nullopt},
                          Case{"a key where none was used", "plain", testKey('a')}}) {
        SCOPED_TRACE(c.name);
        auto store = makeStore();
        try {
            store->openBoxNow(QString::fromLatin1(c.box), c.key);
            FAIL() << "opened";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("no frame in it passes the checksum")));
        }
        EXPECT_FALSE(store->isBoxOpen(QString::fromLatin1(c.box)));
        EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(c.box) + QStringLiteral(".lock"))));
    }
    EXPECT_EQ(readAll(path(QStringLiteral("enc.zbox"))), enc);
    EXPECT_EQ(readAll(path(QStringLiteral("plain.zbox"))), plain);
    // Under the right key it still opens.
    EXPECT_EQ(reopen(QStringLiteral("enc"), testKey('a'))->get(key("x")), Value(1));
}

TEST_F(BoxTest, AFirstFrameCutShortIsATornTail) {
    auto [bytes, ends] = writeFrames(1);
    writeAll(boxFile(), bytes.left(ends[0] - 1));
    auto box = reopen(QStringLiteral("b"));
    EXPECT_EQ(box->length(), 0u);
    EXPECT_EQ(readAll(boxFile()).size(), 0);
}

TEST_F(BoxTest, AnUndecodableFrameBehindACorrectChecksumFailsTheOpen) {
    const QByteArray good = rawFrame("a", fromHex("01 000000000000f03f"));
    struct Case {
        const char* name;
        QByteArray frame;
        const char* message;
    };
    QByteArray badKind = rawFrame("z", fromHex("00"));
    badKind[4] = '\x07';
    badKind = badKind.left(badKind.size() - 4) + le32(testing::plainCrc(badKind.left(badKind.size() - 4)));
    const std::vector<Case> cases = {
        {"unknown tag", rawFrame("z", fromHex("0d")), "Cannot read, unknown typeId: 13."},
        {"short value", rawFrame("z", fromHex("04 09000000 61")), "Not enough bytes available."},
        {"unsupported key kind", badKind, "Unsupported key type. Frame might be corrupted."},
        {"key longer than the frame", le32(10) + fromHex("01 05") + le32(0), "Not enough bytes available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray frame = c.frame;
        if (QByteArray(c.name) == "key longer than the frame")
            frame = frame.left(6) + le32(testing::plainCrc(frame.left(6)));
        const QByteArray file = good + frame;
        writeAll(boxFile(), file);
        auto store = makeStore();
        try {
            store->openBoxNow(QStringLiteral("b"));
            FAIL() << "opened";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("offset %1").arg(good.size())));
        }
        EXPECT_EQ(readAll(boxFile()), file);
    }
}

TEST_F(BoxTest, AValueThatDoesNotDecryptFailsTheOpen) {
    const std::uint32_t seed = testing::plainCrc(crypto::sha256(testKey()));
    QByteArray badPadding = QByteArray(16, 'v') + QByteArray(16, 'c');
    while (crypto::aes256CbcDecrypt(testKey(), badPadding.left(16), badPadding.mid(16)))  // make sure it is bad
        badPadding[20] = static_cast<char>(badPadding[20] + 1);
    for (const QByteArray& value : {badPadding, QByteArray(16, 'v') + QByteArray(20, 'c'), QByteArray(16, 'v')}) {
        SCOPED_TRACE(value.size());
        writeAll(boxFile(), rawFrame("x", value, seed));
        auto store = makeStore();
        try {
            store->openBoxNow(QStringLiteral("b"), testKey());
            FAIL() << "opened";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral(": Invalid or corrupted pad block")))
                << e.message().toStdString();
        }
    }
}

// ---- compaction ----

struct CompactionCase {
    int live;
    int deleted;
    bool compacts;
};

class CompactionRule : public BoxTest, public ::testing::WithParamInterface<CompactionCase> {};

TEST_P(CompactionRule, IsCheckedAfterTheWriteThatReachesTheCounts) {
    const auto c = GetParam();
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    // live + 1 keys, then overwrite one key until `deleted - 1` entries are deleted, and let the
    // last write delete the extra key: deleted entries and live entries land exactly on the case.
    std::vector<std::pair<BoxKey, Value>> initial;
    for (int i = 0; i <= c.live; ++i) initial.emplace_back(key(QStringLiteral("k%1").arg(i)), Value(i));
    box->putNow(std::move(initial));
    for (int i = 0; i < c.deleted - 1; ++i) box->putNow({{key("k0"), Value(-i)}});
    ASSERT_EQ(box->deletedEntries(), std::uint64_t(c.deleted - 1));
    const std::uint64_t before = box->fileLength();
    box->removeNow({key(QStringLiteral("k%1").arg(c.live))});
    ASSERT_EQ(box->length(), std::size_t(c.live));
    if (c.compacts) {
        EXPECT_EQ(box->deletedEntries(), 0u);
        EXPECT_LT(box->fileLength(), before);
        EXPECT_EQ(std::uint64_t(readAll(boxFile()).size()), box->fileLength());
    } else {
        EXPECT_EQ(box->deletedEntries(), std::uint64_t(c.deleted));
    }
    // After a compaction the new offsets hold: writing and reopening still agree.
    box->putNow({{key("after"), Value(1)}});
    store->closeAllNow();
    auto reopened = reopen(QStringLiteral("b"));
    EXPECT_EQ(reopened->length(), std::size_t(c.live) + 1);
    if (c.live > 0) {
        EXPECT_EQ(reopened->get(key("k0")), Value(-(c.deleted - 2)));
    }
    EXPECT_EQ(reopened->get(key("after")), Value(1));
}

INSTANTIATE_TEST_SUITE_P(Thresholds, CompactionRule,
                         ::testing::Values(CompactionCase{400, 61, true},   // 0.1525
                                           CompactionCase{407, 61, false},  // 0.1499
                                           CompactionCase{1, 60, false},    // never at 60
                                           CompactionCase{0, 61, true}),    // no live entries
                         [](const auto& info) {
                             return "live" + std::to_string(info.param.live) + "_deleted" +
                                    std::to_string(info.param.deleted);
                         });

TEST_F(BoxTest, CompactionCopiesLiveFramesUnchangedAcrossBufferBoundaries) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"), testKey());
    // Frames larger than the 64,000-byte buffer, and many small ones.
    box->putNow({{key("big1"), Value(QByteArray(150'000, 'x'))}, {key("big2"), Value(QByteArray(70'000, 'y'))}});
    for (int i = 0; i < 500; ++i) box->putNow({{key(QStringLiteral("s%1").arg(i % 50)), Value(i)}});
    box->putNow({{key("big1"), Value(QByteArray(10, 'z'))}});
    box->compactNow();
    EXPECT_EQ(box->deletedEntries(), 0u);
    EXPECT_EQ(std::uint64_t(readAll(boxFile()).size()), box->fileLength());
    store->closeAllNow();
    auto reopened = reopen(QStringLiteral("b"), testKey());
    EXPECT_EQ(reopened->length(), 52u);
    EXPECT_EQ(reopened->get(key("big1")), Value(QByteArray(10, 'z')));
    EXPECT_EQ(reopened->get(key("big2")), Value(QByteArray(70'000, 'y')));
    EXPECT_EQ(reopened->get(key("s49")), Value(499));
}

TEST_F(BoxTest, LeftoverCompactionFiles) {
    auto [bytes, ends] = writeFrames(2);
    const QString leftover = path(QStringLiteral("b.zboxc"));
    // Next to a box file: an unfinished compaction, deleted.
    writeAll(leftover, QByteArray("half a compaction"));
    {
        auto box = reopen(QStringLiteral("b"));
        EXPECT_EQ(box->length(), 2u);
        EXPECT_FALSE(QFile::exists(leftover));
    }
    held.reset();
    // Without a box file: a finished one, which becomes the box file.
    ASSERT_TRUE(QFile::rename(boxFile(), leftover));
    LogCapture log;
    auto box = reopen(QStringLiteral("b"));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Restoring compacted file.")));
    EXPECT_EQ(box->length(), 2u);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_EQ(readAll(boxFile()), bytes);
}

// A name that appears in the directory (a new box file, a finished compaction renamed in at
// open, a compaction's rename) is made durable by a directory sync before the box is used, so
// no flushed frame is ever counted on in a file whose name could still be lost.
TEST_F(BoxTest, EveryNewNameIsSyncedIntoTheDirectoryBeforeAFrameIsWritten) {
    testing::FaultyFileSystem fs;
    {
        auto store = makeStore(fs);
        auto box = store->openBoxNow(QStringLiteral("n"));
        box->putNow({{key("a"), Value(1)}});
        box->syncNow();
    }
    const QString created = QStringLiteral("create ") + path(QStringLiteral("n.zbox"));
    const QString syncDir = QStringLiteral("syncdir ") + dir();
    const QString firstWrite = QStringLiteral("write ") + path(QStringLiteral("n.zbox"));
    const qsizetype c = fs.events.indexOf(created), d = fs.events.indexOf(syncDir, c),
                    w = fs.events.indexOf(firstWrite);
    ASSERT_GE(c, 0) << fs.events.join(u'\n').toStdString();
    EXPECT_GT(d, c) << fs.events.join(u'\n').toStdString();
    EXPECT_LT(d, w) << "the directory is synced before the first frame";

    // A finished compaction file without its box file is renamed in at open, then synced.
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("n.zbox")), path(QStringLiteral("n.zboxc"))));
    fs.events.clear();
    {
        ::testing::internal::CaptureStderr();
        auto store = makeStore(fs);
        EXPECT_EQ(store->openBoxNow(QStringLiteral("n"))->get(key("a")), Value(1));
        ::testing::internal::GetCapturedStderr();
    }
    const qsizetype r = fs.events.indexOf(QStringLiteral("rename ") + path(QStringLiteral("n.zboxc")) + u' ' +
                                          path(QStringLiteral("n.zbox")));
    ASSERT_GE(r, 0);
    EXPECT_GT(fs.events.indexOf(syncDir, r), r);

    // An existing box file opens without a directory sync: nothing per start, nothing per write.
    fs.events.clear();
    {
        auto store = makeStore(fs);
        auto box = store->openBoxNow(QStringLiteral("n"));
        for (int i = 0; i < 10; ++i) box->putNow({{key(QStringLiteral("w%1").arg(i)), Value(i)}});
        box->syncNow();
    }
    EXPECT_FALSE(fs.events.join(u'\n').contains(QStringLiteral("syncdir"))) << fs.events.join(u'\n').toStdString();
}

// The search for the next sound frame costs a bounded amount whatever the bytes: at most one
// checksum a byte, each of a bounded cost however long the frame it would cover.
TEST_F(BoxTest, TheSearchPastDamageIsBoundedUnderAnotherKey) {
    {
        auto store = makeStore();
        auto box = store->openBoxNow(QStringLiteral("w"), testKey('a'));
        for (int i = 0; i < 400; ++i)
            box->putNow({{key(QStringLiteral("entry-%1").arg(i)), Value(QByteArray(200 + i % 50, 'x'))}});
    }
    const QByteArray file = readAll(path(QStringLiteral("w.zbox")));
    for (const std::uint32_t seed : {0u, BoxCipher(testKey('b')).keyChecksum()}) {
        FrameScanner scanner(file.constData(), static_cast<std::size_t>(file.size()), seed);
        EXPECT_FALSE(scanner.find(1));
        EXPECT_LE(scanner.checksumsComputed(), 2 * 400u) << "only the frames' own starts look like frames";
    }
    // A hostile file: "01 01 01 00" over and over, so that every fourth position holds a
    // length of 65,793 bytes followed by a string key that fits. One checksum each, of the same
    // cost however long the span.
    QByteArray worst;
    while (worst.size() < (1 << 18)) worst.append("\x01\x01\x01\x00", 4);
    FrameScanner scanner(worst.constData(), static_cast<std::size_t>(worst.size()), 0x1234567u);
    EXPECT_FALSE(scanner.find(0));
    EXPECT_LE(scanner.checksumsComputed(), static_cast<std::uint64_t>(worst.size()));
    EXPECT_GE(scanner.checksumsComputed(), static_cast<std::uint64_t>((worst.size() - 65793) / 4));
    // A wrong key opens nothing and leaves the file as it was.
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(makeStore()->openBoxNow(QStringLiteral("w"), testKey('b')), UnreadableBoxError);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(path(QStringLiteral("w.zbox"))), file);
}

TEST_F(BoxTest, AFailedCompactionLeavesTheBoxAsItWas) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "sync fails" : "rename fails");
        testing::FaultyFileSystem fs;
        auto store = makeStore(fs);
        const QString name = QStringLiteral("f") + QString::number(which);
        auto box = store->openBoxNow(name);
        for (int i = 0; i < 60; ++i) box->putNow({{key("k"), Value(i)}, {key(QStringLiteral("x%1").arg(i)), Value(i)}});
        ASSERT_EQ(box->deletedEntries(), 59u);
        const QString file = box->paths().box;
        const QByteArray before = readAll(file);
        (which == 0 ? fs.failSync : fs.failRename) = true;
        EXPECT_THROW(box->compactNow(), StoreError);
        EXPECT_EQ(readAll(file), before);
        EXPECT_FALSE(QFile::exists(box->paths().compaction));
        {
            // A write whose compaction fails still succeeds; the failure is logged.
            LogCapture log;
            box->putNow({{key("k"), Value(1000)}});
            EXPECT_TRUE(log.lines.isEmpty());
            box->putNow({{key("k"), Value(1001)}});
            box->drainNow();  // no failure to report: only the compaction failed
            EXPECT_EQ(log.lines.size(), 1);
            EXPECT_EQ(box->get(key("k")), Value(1001));
            EXPECT_EQ(box->deletedEntries(), 61u);
        }
        fs.failSync = fs.failRename = false;
        box->putNow({{key("k"), Value(1002)}});
        EXPECT_EQ(box->deletedEntries(), 0u);
        store->closeAllNow();
        auto reopened = reopen(name);
        EXPECT_EQ(reopened->get(key("k")), Value(1002));
        EXPECT_EQ(reopened->length(), 61u);
    }
}

TEST_F(BoxTest, ABoxFileCutShortBehindTheBoxStopsCompaction) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    for (int i = 0; i < 10; ++i) box->putNow({{key("k"), Value(i)}, {key(QStringLiteral("x%1").arg(i)), Value(i)}});
    box->drainNow();
    QFile file(boxFile());
    ASSERT_TRUE(file.resize(file.size() - 3));  // someone else cut the file
    const QByteArray before = readAll(boxFile());
    try {
        box->compactNow();
        FAIL() << "compacted";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Could not compact box: Unexpected EOF."));
    }
    EXPECT_EQ(readAll(boxFile()), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.zboxc"))));
}

// ---- failing writes ----

// A write that fails on the disk leaves the file as it was (a torn frame is cut off again). The
// call that made it has returned by then and its change stays readable, so the box's next write
// fails with the disk's error, changes nothing, and the one after goes on where the failed
// frames would have gone.
TEST_F(BoxTest, AFailingWriteLeavesTheFileAsItWasAndTheNextWriteReportsIt) {
    testing::FaultyFileSystem fs;
    auto store = makeStore(fs);
    auto box = store->openBoxNow(QStringLiteral("b"), testKey());
    box->putNow({{key("a"), Value(1)}, {key("b"), Value(2)}});
    box->drainNow();
    const QByteArray file = readAll(boxFile());

    fs.failNextWriteAfter = 7;  // a torn write: seven bytes reach the file, then the disk is full
    testing::await(box->putAll({{key("a"), Value(10)}, {key("c"), Value(3)}}));
    EXPECT_EQ(box->get(key("a")), Value(10));  // read-your-writes, before and after the failure
    EXPECT_EQ(box->fileLength(), std::uint64_t(file.size()));
    EXPECT_EQ(readAll(boxFile()), file);
    EXPECT_EQ(box->get(key("a")), Value(10));
    try {
        box->putNow({{key("d"), Value(4)}});
        FAIL() << "the failure was not reported";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("injected write failure (No space left on device)"));
    }
    EXPECT_FALSE(box->containsKey(key("d")));  // the reporting call did nothing
    EXPECT_NO_THROW(box->drainNow());          // reported once

    fs.failNextWriteAfter = 0;
    box->removeNow({key("b")});
    EXPECT_FALSE(box->containsKey(key("b")));
    EXPECT_THROW(box->drainNow(), StoreError);
    EXPECT_EQ(readAll(boxFile()), file);

    // The next write lands where the failed ones would have.
    box->putNow({{key("c"), Value(3)}});
    store->closeAllNow();
    auto reopened = reopen(QStringLiteral("b"), testKey());
    EXPECT_EQ(reopened->values(), (std::vector<Value>{Value(1), Value(2), Value(3)}));
}

// ---- closing and locking ----

TEST_F(BoxTest, ClosingReleasesTheBoxAndLaterOperationsFail) {
    auto store = makeStore();
    auto box = testing::await(store->openBox(QStringLiteral("b")));
    EXPECT_EQ(testing::await(store->openBox(QStringLiteral("B"))), box);  // already open
    EXPECT_EQ(store->box(QStringLiteral("b")), box);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.lock"))));
    testing::await(box->close());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.lock"))));
    EXPECT_FALSE(store->isBoxOpen(QStringLiteral("b")));
    for (const auto& op : std::vector<std::function<void()>>{[&] { box->get(key("a")); }, [&] { box->values(); },
                                                             [&] {
                                                                 box->putNow({{key("a"), Value(1)}});
                                                             },
                                                             [&] { box->removeNow({key("a")}); }}) {
        try {
            op();
            FAIL();
        } catch (const StoreError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Box has already been closed."));
        }
    }
    EXPECT_THROW(store->box(QStringLiteral("b")), StoreError);
    EXPECT_NE(testing::await(store->openBox(QStringLiteral("b"))), box);  // can be opened again
}

TEST_F(BoxTest, AnOpenBoxCannotBeOpenedByASecondStoreOrProcess) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("b"));
    box->putNow({{key("a"), Value(1)}});

    auto other = makeStore();
    EXPECT_THROW(other->openBoxNow(QStringLiteral("b")), StoreError);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.lock"))));  // the holder's lock file stays

    auto probe = [&] {
        QProcess p;
        p.start(QStringLiteral(ZELVAR_STORE_LOCK_PROBE), {dir(), QStringLiteral("b")});
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    const auto [code, err] = probe();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("another process"))) << err.toStdString();
    EXPECT_EQ(box->get(key("a")), Value(1));

    store->closeAllNow();
    EXPECT_EQ(probe().first, 0);
}

}  // namespace
}  // namespace zelvar
