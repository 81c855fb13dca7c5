// The boxes' disk work on the store's worker: the files it leaves are the ones the format
// prescribes for the same operations done on the spot, appends queued behind a compaction land in
// the new file, closing waits for everything accepted, and a failure on the disk reaches the
// box's next operation instead of being lost.
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QRandomGenerator>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/util/debug_print.h"
#include "store_test_support.h"
#include "support/log_capture.h"

namespace zelvar {
namespace {

using testing::readAll;

BoxKey key(const QString& k) { return BoxKey(k); }

using testing::LogCapture;

// The box file that the format prescribes for a sequence of writes to a box without a key, worked
// out without the store: frames of text keys and integer values, superseded entries counted,
// the compaction rule checked after every write that wrote a frame, and the files flushed.
class FileModel {
public:
    FileModel(QString file, QString compactionFile, QStringList* synced)
        : _syncedAs(std::move(file)), _compactionFile(std::move(compactionFile)), _synced(synced) {}

    // One write call: puts (a value) and deletions (none), in order.
    void write(const std::vector<std::pair<QString, std::optional<int>>>& ops) {
        bool wrote = false;
        for (const auto& [k, v] : ops) {
            const bool present = _liveFrame.count(k) > 0;
            if (!v && !present) continue;  // deleting an absent key writes nothing
            if (present) ++_deleted;
            _frames.push_back({k, testing::rawFrame(k.toUtf8(), v ? integerValue(*v) : QByteArray())});
            if (v) {
                _liveFrame[k] = _frames.size() - 1;
                live[k] = *v;
            } else {
                _liveFrame.erase(k);
                live.erase(k);
            }
            wrote = true;
        }
        if (!wrote) return;
        _unsynced = true;
        if (_deleted > 60 && (_liveFrame.empty() || double(_deleted) / double(_liveFrame.size()) > 0.15)) compact();
    }
    void compact() {
        if (_deleted == 0) return;
        std::vector<std::size_t> kept;
        for (const auto& [k, at] : _liveFrame) kept.push_back(at);
        std::sort(kept.begin(), kept.end());
        std::vector<Frame> frames;
        for (const std::size_t at : kept) {
            _liveFrame[_frames[at].key] = frames.size();
            frames.push_back(_frames[at]);
        }
        _frames = std::move(frames);
        _deleted = 0;
        *_synced << _compactionFile;  // flushed before it replaces the box file
        _unsynced = false;
        // The box's handle was opened on the compaction file and follows it through the rename;
        // the test file system names a file by the path it was opened with.
        _syncedAs = _compactionFile;
        ++compactions;
    }
    void sync() {
        if (!_unsynced) return;
        *_synced << _syncedAs;
        _unsynced = false;
    }
    QByteArray bytes() const {
        QByteArray out;
        for (const Frame& f : _frames) out += f.bytes;
        return out;
    }
    std::uint64_t deleted() const { return _deleted; }

    std::map<QString, int> live;
    int compactions = 0;

private:
    // Tag 1 and the integer as a little-endian f64.
    static QByteArray integerValue(int v) {
        const double d = v;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        QByteArray out(1, '\x01');
        for (int i = 0; i < 8; ++i) out.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return out;
    }
    struct Frame {
        QString key;
        QByteArray bytes;
    };
    QString _syncedAs;
    QString _compactionFile;
    QStringList* _synced;
    std::vector<Frame> _frames;
    std::map<QString, std::size_t> _liveFrame;
    std::uint64_t _deleted = 0;
    bool _unsynced = false;
};

class BackgroundDiskWork : public testing::StoreDir {
protected:
    FileModel& model(const QString& name) {
        auto [it, inserted] = models.try_emplace(name, path(name + QStringLiteral(".zbox")),
                                                 path(name + QStringLiteral(".zboxc")), &expectedSyncs);
        return it->second;
    }
    // The same write through the box and the model; every read sees it at once.
    void write(Box& box, const std::vector<std::pair<QString, std::optional<int>>>& ops) {
        std::vector<std::pair<BoxKey, Value>> puts;
        std::vector<BoxKey> deletions;
        // The box takes puts and deletions in separate calls; keep each call of one kind.
        const bool deleting = !ops.front().second;
        for (const auto& [k, v] : ops) {
            ASSERT_EQ(!v, deleting);
            if (v) puts.emplace_back(key(k), Value(*v));
            else deletions.push_back(key(k));
        }
        if (deleting) box.removeNow(deletions);
        else box.putNow(std::move(puts));
        FileModel& m = model(box.name());
        m.write(ops);
        for (const auto& [k, v] : ops) {
            const auto it = m.live.find(k);
            if (it == m.live.end()) ASSERT_FALSE(box.containsKey(key(k))) << k.toStdString();
            else ASSERT_EQ(box.get(key(k)), Value(it->second)) << k.toStdString();
        }
    }
    void expectFilesAsModelled() {
        for (const auto& [name, m] : models) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(readAll(path(name + QStringLiteral(".zbox"))), m.bytes());
            EXPECT_FALSE(QFileInfo::exists(path(name + QStringLiteral(".zboxc"))));
        }
        EXPECT_EQ(fs.synced, expectedSyncs);
    }

    testing::FaultyFileSystem fs;
    std::map<QString, FileModel> models;
    QStringList expectedSyncs;
};

// Many boxes, puts, overwrites and deletions of one or several keys, flushes and compactions in a
// random order, each box crossing the compaction threshold many times: the files and the order of
// the flushes across all boxes are exactly those of the operations done one after another.
TEST_F(BackgroundDiskWork, TheFilesAndFlushesAreThoseOfTheOperationsDoneInOrder) {
    auto store = makeStore(fs);
    std::vector<std::shared_ptr<Box>> boxes;
    for (int i = 0; i < 6; ++i) boxes.push_back(store->openBoxNow(QStringLiteral("box%1").arg(i)));
    QRandomGenerator rng(20250101);
    for (int step = 0; step < 4000; ++step) {
        Box& box = *boxes[rng.bounded(static_cast<quint32>(boxes.size()))];
        FileModel& m = model(box.name());
        const int pool = 25 + rng.bounded(20);
        const int roll = rng.bounded(100);
        auto someKey = [&] { return QStringLiteral("k%1").arg(rng.bounded(pool)); };
        if (roll < 70) {
            std::vector<std::pair<QString, std::optional<int>>> ops;
            for (int n = 1 + rng.bounded(3); n > 0; --n) ops.emplace_back(someKey(), step * 10 + n);
            write(box, ops);
        } else if (roll < 88) {
            std::vector<std::pair<QString, std::optional<int>>> ops;
            for (int n = 1 + rng.bounded(2); n > 0; --n) ops.emplace_back(someKey(), std::nullopt);
            write(box, ops);
        } else if (roll < 94) {
            box.requestSync();
            m.sync();
        } else if (roll < 97) {
            testing::await(box.compact());
            m.compact();
        } else if (roll < 99) {
            box.syncNow();
            m.sync();
        } else {
            box.compactNow();
            m.compact();
        }
        if (HasFatalFailure()) return;
    }
    for (const auto& [name, m] : models) EXPECT_GE(m.compactions, 10) << name.toStdString();
    store->closeAllNow();
    expectFilesAsModelled();
}

// The worker is held at the first write of a compaction while the box goes on: its appends,
// deletions and flush wait behind the compaction and land in the new file.
TEST_F(BackgroundDiskWork, AppendsQueuedBehindACompactionLandInTheNewFile) {
    auto store = makeStore(fs);
    auto box = store->openBoxNow(QStringLiteral("c"));
    std::vector<std::pair<QString, std::optional<int>>> initial;
    for (int i = 0; i < 100; ++i) initial.emplace_back(QStringLiteral("k%1").arg(i), i);
    write(*box, initial);
    for (int i = 0; i < 60; ++i) write(*box, {{QStringLiteral("k0"), 1000 + i}});
    ASSERT_EQ(box->deletedEntries(), 60u);
    ASSERT_EQ(model(QStringLiteral("c")).compactions, 0);

    fs.gate.close(QStringLiteral(".zboxc"));
    write(*box, {{QStringLiteral("k1"), 2000}});  // the 61st superseded entry: compaction is due
    fs.gate.waitUntilHolding();
    ASSERT_EQ(model(QStringLiteral("c")).compactions, 1);
    write(*box, {{QStringLiteral("late"), 1}, {QStringLiteral("k2"), 2001}});
    write(*box, {{QStringLiteral("k3"), std::nullopt}});
    write(*box, {{QStringLiteral("k1"), 2002}});
    QCoro::Task<> syncing = box->sync();
    model(QStringLiteral("c")).sync();
    EXPECT_FALSE(syncing.isReady()) << "a flush is complete only when the worker has done it";
    EXPECT_EQ(box->length(), 100u);

    fs.gate.open();
    testing::await(std::move(syncing));
    EXPECT_EQ(box->deletedEntries(), model(QStringLiteral("c")).deleted());
    EXPECT_EQ(box->deletedEntries(), 3u);  // k2, k3 and k1 again, after the compaction
    store->closeAllNow();
    expectFilesAsModelled();
    auto reopened = reopen(QStringLiteral("c"));
    EXPECT_EQ(reopened->get(key(QStringLiteral("late"))), Value(1));
    EXPECT_FALSE(reopened->containsKey(key(QStringLiteral("k3"))));
}

// Whatever closes the boxes waits for the disk work queued before: nothing accepted is lost, the
// locks go last. The awaited close leaves the interface thread free meanwhile.
TEST_F(BackgroundDiskWork, ClosingWritesEverythingAcceptedBeforeIt) {
    struct Way {
        const char* name;
        bool blocks;
        std::function<void(std::unique_ptr<Store>&)> close;
    };
    const Way ways[] = {
        {"destroying the store", true, [](std::unique_ptr<Store>& s) { s.reset(); }},
        {"closeAllNow", true, [](std::unique_ptr<Store>& s) { s->closeAllNow(); }},
        {"closeBox for each box", true,
         [](std::unique_ptr<Store>& s) {
             for (const char* name : {"a", "b", "c"}) testing::await(s->closeBox(QString::fromLatin1(name)));
         }},
        {"closeAll, awaited", false, [](std::unique_ptr<Store>& s) { testing::await(s->closeAll()); }},
    };
    int round = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        models.clear();
        fs.synced.clear();
        expectedSyncs.clear();
        for (const char* name : {"a", "b", "c"}) QFile::remove(path(QString::fromLatin1(name) + QStringLiteral(".zbox")));
        auto store = makeStore(fs);
        std::vector<std::shared_ptr<Box>> boxes;
        for (const char* name : {"a", "b", "c"}) boxes.push_back(store->openBoxNow(QString::fromLatin1(name)));
        fs.gate.close(QStringLiteral(".zbox"));
        for (int i = 0; i < 300; ++i)
            write(*boxes[i % 3], {{QStringLiteral("k%1").arg(i % 70), round * 1000 + i}});
        for (auto& b : boxes) {
            b->requestSync();
            model(b->name()).sync();
        }
        fs.gate.waitUntilHolding();
        if (way.blocks) {
            std::thread opener([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                fs.gate.open();
            });
            way.close(store);
            opener.join();
        } else {
            QCoro::Task<> closing = store->closeAll();
            EXPECT_FALSE(closing.isReady());
            EXPECT_FALSE(store->isBoxOpen(QStringLiteral("a")));  // closed at once for the program
            EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("a.lock"))));  // while the worker holds it
            fs.gate.open();
            testing::await(std::move(closing));
        }
        for (const char* name : {"a", "b", "c"})
            EXPECT_FALSE(QFileInfo::exists(path(QString::fromLatin1(name) + QStringLiteral(".lock")))) << name;
        expectFilesAsModelled();
        store.reset();
        ++round;
    }
}

// A write that fails on the worker is logged and then reported by the box's next operation of any
// kind, once; the operations that wait for the worker report it even when it happens after they
// were asked for. Other boxes are not affected.
TEST_F(BackgroundDiskWork, AFailedWriteIsReportedByTheNextOperationOfTheBox) {
    struct Case {
        const char* name;
        bool waitsForTheWorker;
        bool closes;
        std::function<void(Store&, Box&)> next;
    };
    const Case cases[] = {
        {"a put", false, false, [](Store&, Box& b) { b.putNow({{key(QStringLiteral("n")), Value(1)}}); }},
        {"a removal", false, false, [](Store&, Box& b) { b.removeNow({key(QStringLiteral("a"))}); }},
        {"a flush asked for without waiting", false, false, [](Store&, Box& b) { b.requestSync(); }},
        {"an awaited flush", true, false, [](Store&, Box& b) { testing::await(b.sync()); }},
        {"a blocking flush", true, false, [](Store&, Box& b) { b.syncNow(); }},
        {"an awaited compaction", true, false, [](Store&, Box& b) { testing::await(b.compact()); }},
        {"a blocking compaction", true, false, [](Store&, Box& b) { b.compactNow(); }},
        {"draining", true, false, [](Store&, Box& b) { b.drainNow(); }},
        {"an awaited close", true, true, [](Store&, Box& b) { testing::await(b.close()); }},
        {"a blocking close", true, true, [](Store&, Box& b) { b.closeNow(); }},
        {"closing the store", true, true, [](Store& s, Box&) { s.closeAllNow(); }},
    };
    const QString message = QStringLiteral("injected write failure (No space left on device)");
    int round = 0;
    for (const Case& c : cases) {
        for (const bool failedBefore : {true, false}) {
            if (!failedBefore && !c.waitsForTheWorker) continue;
            SCOPED_TRACE(std::string(c.name) + (failedBefore ? ", after the failure" : ", asked for before it"));
            const QString name = QStringLiteral("f%1").arg(round++);
            auto store = makeStore(fs);
            auto box = store->openBoxNow(name);
            auto other = store->openBoxNow(name + QStringLiteral("other"));
            box->putNow({{key(QStringLiteral("a")), Value(1)}});
            box->drainNow();

            LogCapture log;
            fs.failNextWriteAfter = 0;
            box->putNow({{key(QStringLiteral("a")), Value(2)}});  // accepted; the disk fails it later
            EXPECT_EQ(box->get(key(QStringLiteral("a"))), Value(2));
            if (failedBefore) store->drainNow();
            try {
                c.next(*store, *box);
                ADD_FAILURE() << "the failure was not reported";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.message(), message);
            }
            EXPECT_TRUE(log.lines.contains(QStringLiteral("Writing to box \"%1\" failed: StoreError: %2").arg(name, message)))
                << log.lines.join(u'\n').toStdString();
            if (other->isOpen()) {
                other->putNow({{key(QStringLiteral("x")), Value(1)}});
                EXPECT_NO_THROW(other->drainNow());
            }
            if (c.closes) {
                EXPECT_FALSE(store->isBoxOpen(name));
                EXPECT_FALSE(QFileInfo::exists(path(name + QStringLiteral(".lock"))));
            } else {
                EXPECT_FALSE(box->containsKey(key(QStringLiteral("n")))) << "the call that reported it did nothing else";
                box->putNow({{key(QStringLiteral("b")), Value(3)}});  // reported once; the box goes on
                EXPECT_NO_THROW(box->syncNow());
                EXPECT_EQ(box->get(key(QStringLiteral("a"))), Value(2)) << "the index keeps it until the next open";
            }
            store->closeAllNow();
            EXPECT_EQ(reopen(name)->get(key(QStringLiteral("a"))), Value(1)) << "the failed frame is not in the file";
            held.reset();
        }
    }
}

// A flush that fails: an awaited one fails itself; one asked for without waiting is logged and
// reported by the next operation of the box.
TEST_F(BackgroundDiskWork, AFailedFlushIsReportedToWhoeverWaitsOrToTheNextOperation) {
    auto store = makeStore(fs);
    auto box = store->openBoxNow(QStringLiteral("s"));
    const QString message = QStringLiteral("injected sync failure");

    box->putNow({{key(QStringLiteral("a")), Value(1)}});
    box->drainNow();
    fs.failSync = true;
    try {
        testing::await(box->sync());
        ADD_FAILURE() << "an awaited flush that failed succeeded";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), message);
    }
    EXPECT_NO_THROW(box->putNow({{key(QStringLiteral("b")), Value(2)}}));  // already reported

    LogCapture log;
    box->requestSync();
    store->drainNow();
    fs.failSync = false;
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Flushing box \"s\" failed: StoreError: %1").arg(message)))
        << log.lines.join(u'\n').toStdString();
    try {
        box->putNow({{key(QStringLiteral("c")), Value(3)}});
        ADD_FAILURE() << "the failed flush was not reported";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), message);
    }
    EXPECT_FALSE(box->containsKey(key(QStringLiteral("c"))));
    fs.synced.clear();
    box->syncNow();  // still unflushed since the failure: flushed now
    EXPECT_EQ(fs.synced, QStringList{path(QStringLiteral("s.zbox"))});
}

}  // namespace
}  // namespace zelvar
