// The store under crashes and damage, as the crash-consistency studies test file systems'
// clients (ALICE, OSDI 2014; CrashMonkey, OSDI 2018), inside the project.
//
// A scripted session (three starts of the program over one installation: new battlefronts,
// wins, losses and restarts played through the engine, enough actions for compactions) runs
// over a MemoryFileSystem, the store's own seam, which logs every write, truncate, sync,
// rename, removal and directory sync; the protected storage tells the same log when it has
// stored a key file (it writes through a synced temporary file, a link and a directory sync,
// so a key file is durable once stored). From the log, a crash state is built for many points
// of the session under the model of ext4's ordered mode:
//   - a file holds at least what it held at its last flush; of what was written after it, any
//     prefix may have reached the disk (a box is cut at every frame boundary after its last
//     flush, up to eight of them, and in the middle of the first and of the last unflushed
//     frame); a file changed otherwise since its flush (cut) is either as flushed or as is;
//   - the directory holds the names of its last sync, plus any prefix of the creations,
//     renames and removals after it (a lost rename leaves the compaction file empty, half or
//     whole beside the old box file);
//   - each state has every other file as flushed, so that one file at a time goes further.
// Each distinct state is opened through the real opening path (DatabaseInitializationService
// with the installation's protected storage, then DatabaseServiceImpl) and checked: it opens at
// the first attempt with the key and sets nothing aside, every box holds exactly the entries of
// the frames the state left in its file (nothing reset), and every level whose win was flushed
// (a sync of the records box after the winning record was written) is still won, with its map
// and its battlefront.
//
// The damage table: in the files the session leaves, one byte of each frame of each box is
// flipped in turn (its length, a middle byte or its checksum, in rotation), and the
// installation opened through the same path must hold exactly the saves of every other frame.
#include <gtest/gtest.h>
#include <zlib.h>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "autoplayer.h"
#include "core/game/map_generator.h"
#include "core/util/base64.h"
#include "core/util/scheduler.h"
#include "engine/game_service.h"
#include "engine/offline_cloud.h"
#include "platform_fixture.h"
#include "storage/database_initialization_service.h"
#include "storage/database_key_error.h"
#include "storage/database_service_impl.h"
#include "store/box_cipher.h"
#include "store/box_format.h"
#include "store/frame_reader.h"
#include "store/memory_file_system.h"
#include "store/record_codecs.h"
#include "store/store.h"

namespace zelvar::test {
namespace {

using testing::MemoryFileSystem;
using Op = MemoryFileSystem::Op;
using Files = std::map<QString, QByteArray>;

class FixedSource final : public DeviceInfoSource {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    Json platformInfo() const override { return Json::object({{"machineId", "5d3e6a1c-0000-4000-8000-000000000037"}}); }
    Json appInfo() const override {
        return Json::object({{"version", "1.0.0"}, {"build", "1"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    }
    ScreenInfo primaryScreen() const override { return {}; }
    QString locale() const override { return QStringLiteral("en_US"); }
};

// The installation's protected storage, telling the log when a value is stored.
class NotingStorage final : public SecureStorageService {
public:
    NotingStorage(std::shared_ptr<SecureStorageService> inner, MemoryFileSystem& fs)
        : _inner(std::move(inner)), _fs(fs) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return _inner->read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override {
        co_await _inner->write(key, std::move(value));
        _fs.noteOutside(QStringLiteral("stored ") + key);
    }
    QCoro::Task<StoredValue> inspect(QString key) override { return _inner->inspect(std::move(key)); }
    QCoro::Task<bool> writeIfAbsent(QString key, QString value) override {
        const bool written = co_await _inner->writeIfAbsent(key, std::move(value));
        if (written) _fs.noteOutside(QStringLiteral("stored ") + key);
        co_return written;
    }

private:
    std::shared_ptr<SecureStorageService> _inner;
    MemoryFileSystem& _fs;
};

const QString kKeyStored = QStringLiteral("stored store_database_encryption_key");

QString boxPath(const QString& dir, const QString& name) {
    return dir + u'/' + name + QStringLiteral(".zbox");
}

// ---- an independent reading of the frames (length, checksum, key; values not decoded) ----

struct RawFrame {
    qsizetype offset = 0, length = 0;
    QByteArray key;
    bool deletion = false;
};

std::vector<RawFrame> soundFramesInSequence(const QByteArray& file, std::uint32_t seed) {
    std::vector<RawFrame> frames;
    qsizetype p = 0;
    while (file.size() - p >= 4) {
        const std::uint32_t length = boxformat::readLe32(file.constData() + p);
        if (length < 10 || length > static_cast<std::uint64_t>(file.size() - p)) break;
        const auto* bytes = reinterpret_cast<const Bytef*>(file.constData() + p);
        if (static_cast<std::uint32_t>(::crc32(seed, bytes, length - 4)) !=
            boxformat::readLe32(file.constData() + p + length - 4))
            break;
        RawFrame f{p, length, {}, false};
        const int kind = static_cast<unsigned char>(file[p + 4]);
        qsizetype keyEnd = p + 9;
        if (kind == 1) keyEnd = p + 6 + static_cast<unsigned char>(file[p + 5]);
        f.key = file.mid(p + 4, keyEnd - (p + 4));
        f.deletion = keyEnd == p + length - 4;
        frames.push_back(f);
        p += length;
    }
    return frames;
}

std::size_t liveKeys(const QByteArray& file, std::uint32_t seed) {
    std::set<QByteArray> live;
    for (const RawFrame& f : soundFramesInSequence(file, seed)) {
        if (f.deletion)
            live.erase(f.key);
        else
            live.insert(f.key);
    }
    return live.size();
}

// Frame boundaries of a box file's content, past `from`.
std::vector<qsizetype> frameEnds(const QByteArray& file, qsizetype from) {
    std::vector<qsizetype> ends;
    qsizetype p = 0;
    while (file.size() - p >= 4) {
        const std::uint32_t length = boxformat::readLe32(file.constData() + p);
        if (length < 8 || length > static_cast<std::uint64_t>(file.size() - p)) break;
        p += length;
        if (p > from) ends.push_back(p);
    }
    return ends;
}

// ---- the session ----

struct Win {
    QString record, map, battlefront;
    std::size_t writtenAt = 0;  // the log index of the write that holds the winning record
};

struct Session {
    Installation inst;
    MemoryFileSystem fs;
    QByteArray key;
    int starts = 0, won = 0, lost = 0, clicks = 0;

    void play(tool::AutoplayOptions options, std::uint64_t mapSeed) {
        ScopedManualScheduler manual;
        Store store(fs);
        DatabaseInitializationService service(store, inst.paths, std::make_shared<FixedSource>(),
                                              QStringLiteral("zelvar-fallback-key"));
        runTask(service.initializeStoreWithEncryption(std::make_shared<NotingStorage>(inst.storage(), fs)));
        ++starts;
        DatabaseServiceImpl database(store);
        runTask(database.initialize());
        std::mt19937_64 seeds(mapSeed);
        MapFactory maps = [&seeds](const QString& b, int level, int x, int y, const std::optional<QString>& previous) {
            MapGenerator generator{Random(seeds())};
            return generator.generateMap(b, level, x, y, previous);
        };
        OfflineCloud cloud;
        GameService game(database, cloud, cloud, manual.scheduler, maps);
        runTask(game.initialize());
        tool::Autoplayer player(game, database, options);
        const tool::AutoplayStats s = player.run();
        won += s.won;
        lost += s.lost;
        clicks += s.clicks;
        // The store closes its boxes as it goes, waiting for their disk work.
    }
};

QString storeDirOf(const Installation& inst) {
    return inst.storeDir();
}

// The wins of the session, each with the write that put the winning record in the records box.
std::vector<Win> winsOf(const std::vector<Op>& log, const QString& dir, const QByteArray& key) {
    TypeRegistry registry;
    registerRecordCodecs(registry);
    const BoxCipher cipher(key);
    std::map<int, QString> nameOf;  // inode -> its name now
    std::map<QString, QString> battlefrontOfMap;
    std::vector<Win> wins;
    std::set<QString> seen;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Op& op = log[i];
        if (op.kind == Op::create) nameOf[op.inode] = op.path;
        if (op.kind == Op::rename) nameOf[op.inode] = op.to;
        if (op.kind != Op::write) continue;
        const QString name = nameOf[op.inode];
        const bool maps = name == boxPath(dir, QStringLiteral("maps"));
        const bool records = name == boxPath(dir, QStringLiteral("records"));
        if (!maps && !records) continue;
        FrameReader reader(op.data.constData(), static_cast<std::size_t>(op.data.size()), cipher.keyChecksum());
        while (const auto frame = reader.next()) {
            const DecodedFrame decoded = decodeFrame(*frame, registry, &cipher);
            if (!decoded.value) continue;
            if (maps) {
                if (const auto* m = decoded.value->recordAs<MapData>()) battlefrontOfMap[m->uuid] = m->battlefrontUuid;
            } else if (const auto* r = decoded.value->recordAs<GameRecord>();
                       r && r->isWin() && !seen.count(r->uuid())) {
                seen.insert(r->uuid());
                wins.push_back(Win{r->uuid(), r->mapUuid(), battlefrontOfMap[r->mapUuid()], i});
            }
        }
    }
    return wins;
}

// Every put and deletion appended to a box during the session, and when it was flushed.
struct KeyEvent {
    std::size_t writtenAt = 0, flushedAt = SIZE_MAX;
    bool deletion = false;
};
using KeyHistory = std::map<QString, std::map<QByteArray, std::vector<KeyEvent>>>;  // box -> key -> events

QString boxOfPath(const QString& dir, const QString& path) {
    for (const QString& name : DatabaseInitializationService::boxNames())
        if (path == boxPath(dir, name) || path == boxPath(dir, name) + u'c') return name;
    return {};
}

// The points where what was written to a box before them is flushed under the box's name: a
// flush of the box file, and the directory sync that follows a compaction file's rename over
// it (the compaction file was flushed before; until its name is durable, a crash may leave the
// old box file, flushed as it was at its own last flush).
std::map<QString, std::vector<std::size_t>> flushPointsOf(const std::vector<Op>& log, const QString& dir) {
    std::map<QString, std::vector<std::size_t>> points;
    std::map<int, QString> nameOf;
    std::set<QString> renamedIn;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Op& op = log[i];
        if (op.kind == Op::create) nameOf[op.inode] = op.path;
        if (op.kind == Op::rename) {
            nameOf[op.inode] = op.to;
            if (const QString box = boxOfPath(dir, op.to); !box.isEmpty()) renamedIn.insert(box);
        }
        if (op.kind == Op::syncDir && op.path == dir) {
            for (const QString& box : renamedIn) points[box].push_back(i);
            renamedIn.clear();
        }
        if (op.kind == Op::sync && nameOf.count(op.inode)) {
            const QString& name = nameOf[op.inode];
            const QString box = boxOfPath(dir, name);
            if (!box.isEmpty() && name == boxPath(dir, box)) points[box].push_back(i);
        }
    }
    return points;
}

KeyHistory historyOf(const std::vector<Op>& log, const QString& dir, std::uint32_t seed,
                     const std::map<QString, std::vector<std::size_t>>& flushPoints) {
    KeyHistory history;
    std::map<int, QString> nameOf;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Op& op = log[i];
        if (op.kind == Op::create) nameOf[op.inode] = op.path;
        if (op.kind == Op::rename) nameOf[op.inode] = op.to;
        if (op.kind != Op::write || !nameOf.count(op.inode)) continue;
        const QString& name = nameOf[op.inode];
        const QString box = boxOfPath(dir, name);
        if (box.isEmpty() || name != boxPath(dir, box)) continue;  // appends, not a compaction's copies
        const auto& points = flushPoints.count(box) ? flushPoints.at(box) : std::vector<std::size_t>();
        const auto flushed = std::upper_bound(points.begin(), points.end(), i);
        for (const RawFrame& f : soundFramesInSequence(op.data, seed))
            history[box][f.key].push_back(KeyEvent{i, flushed == points.end() ? SIZE_MAX : *flushed, f.deletion});
    }
    return history;
}

// Whether a crash after op `point` must leave the key in its box: a put of it was flushed by
// then, and no deletion of it was written after that put and by then.
bool mustHold(const std::vector<KeyEvent>& events, std::size_t point) {
    bool held = false;
    for (const KeyEvent& e : events) {
        if (e.writtenAt > point) break;
        if (e.deletion)
            held = false;
        else if (e.flushedAt <= point)
            held = true;
    }
    return held;
}

// ---- crash states ----

struct CrashState {
    Files files;
    bool keyStored = false;
    std::size_t point = 0;  // the log index after which the crash happens
    QString what;
};

class StateBuilder {
public:
    StateBuilder(const std::vector<Op>& log, QString dir) : _log(log), _dir(std::move(dir)) {}

    // Every state of the model for a crash right after op `point`; ops are applied in order,
    // so `point` must not go back.
    std::vector<CrashState> statesAfter(std::size_t point) {
        while (_applied <= point) apply(_log[_applied++]);
        std::vector<CrashState> out;
        const auto add = [&](std::map<QString, int> names, std::map<int, QByteArray> contents, QString what) {
            CrashState s;
            s.keyStored = _keyStored;
            s.point = point;
            s.what = std::move(what);
            for (const auto& [path, inode] : names) {
                const auto it = contents.find(inode);
                s.files[path] = it != contents.end() ? it->second : _synced[inode];
            }
            out.push_back(std::move(s));
        };
        // Everything on the disk.
        add(_names, _current, QStringLiteral("everything written"));
        // The directory as synced plus each prefix of the later operations on it.
        std::map<QString, int> names = _durable;
        for (std::size_t k = 0; k <= _pending.size(); ++k) {
            if (k > 0) applyToNames(names, _pending[k - 1]);
            const QString dirWhat = QStringLiteral("%1 of %2 later directory operations").arg(k).arg(_pending.size());
            add(names, {}, dirWhat + QStringLiteral(", every file as flushed"));
            for (const auto& [path, inode] : names) {
                for (const auto& [content, what] : optionsOf(inode, path))
                    add(names, {{inode, content}},
                        dirWhat + QStringLiteral(", ") + path.section(u'/', -1) + u' ' + what);
            }
        }
        return out;
    }

private:
    void applyToNames(std::map<QString, int>& names, const Op& op) const {
        if (op.kind == Op::create) names[op.path] = op.inode;
        if (op.kind == Op::remove) names.erase(op.path);
        if (op.kind == Op::rename) {
            names.erase(op.path);
            names[op.to] = op.inode;
        }
    }
    void apply(const Op& op) {
        switch (op.kind) {
            case Op::create:
            case Op::remove:
            case Op::rename:
                applyToNames(_names, op);
                if (op.kind == Op::create) _current[op.inode].clear();
                _pending.push_back(op);
                break;
            case Op::syncDir:
                if (op.path == _dir) {
                    _durable = _names;
                    _pending.clear();
                }
                break;
            case Op::write: {
                QByteArray& c = _current[op.inode];
                const auto end = static_cast<qsizetype>(op.offset + static_cast<std::uint64_t>(op.data.size()));
                if (c.size() < end) c.resize(end, '\0');
                std::copy(op.data.begin(), op.data.end(), c.begin() + static_cast<qsizetype>(op.offset));
                break;
            }
            case Op::truncate:
                _current[op.inode].resize(static_cast<qsizetype>(op.size), '\0');
                break;
            case Op::sync:
                _synced[op.inode] = _current[op.inode];
                break;
            case Op::note:
                if (op.path == kKeyStored) _keyStored = true;
                break;
        }
    }
    // What else than its flushed content the inode may hold after a crash.
    std::vector<std::pair<QByteArray, QString>> optionsOf(int inode, const QString& path) {
        std::vector<std::pair<QByteArray, QString>> options;
        const QByteArray& synced = _synced[inode];
        const QByteArray& current = _current[inode];
        if (current.startsWith(synced)) {
            const std::vector<qsizetype> ends = frameEnds(current, synced.size());
            std::set<qsizetype> cuts;
            const std::size_t step = std::max<std::size_t>(1, (ends.size() + 7) / 8);
            for (std::size_t i = 0; i < ends.size(); i += step) cuts.insert(ends[i]);
            if (!ends.empty()) {
                cuts.insert(ends.back());
                // Inside the first and the last unflushed frame.
                cuts.insert((synced.size() + ends.front()) / 2);
                const qsizetype lastStart = ends.size() > 1 ? ends[ends.size() - 2] : synced.size();
                cuts.insert((lastStart + ends.back()) / 2);
            } else if (current.size() > synced.size()) {
                cuts.insert(current.size());
                cuts.insert((synced.size() + current.size()) / 2);
            }
            for (qsizetype cut : cuts)
                if (cut > synced.size() && cut <= current.size())
                    options.emplace_back(current.left(cut), QStringLiteral("cut at %1").arg(cut));
        } else {
            options.emplace_back(current, QStringLiteral("as written (changed since its flush)"));
        }
        if (path.endsWith(QLatin1String(boxformat::kCompactionExtension))) {
            options.emplace_back(QByteArray(), QStringLiteral("empty"));
            options.emplace_back(current.left(current.size() / 2), QStringLiteral("half"));
        }
        return options;
    }

    const std::vector<Op>& _log;
    QString _dir;
    std::size_t _applied = 0;
    std::map<QString, int> _names, _durable;
    std::vector<Op> _pending;
    std::map<int, QByteArray> _current, _synced;
    bool _keyStored = false;
};

quint64 fingerprint(const CrashState& s) {
    quint64 h = s.keyStored ? 1 : 2;
    for (const auto& [path, content] : s.files) {
        h = h * 1099511628211ull ^ qHash(path, 17);
        h = h * 1099511628211ull ^ qHash(content, 31);
        h = h * 1099511628211ull ^ static_cast<quint64>(content.size());
    }
    return h;
}

// ---- opening a state through the real path ----

struct Opened {
    std::exception_ptr error;
    int pauses = 0;
    DatabaseInitializationService::SetAside setAside;
};

Opened openThroughStartUp(Store& store, const Installation& inst) {
    ScopedManualScheduler manual;
    DatabaseInitializationService service(store, inst.paths, std::make_shared<FixedSource>(),
                                          QStringLiteral("zelvar-fallback-key"));
    Opened out;
    auto task = service.initializeStoreWithEncryption(inst.storage());
    while (manual.scheduler.pendingCount() > 0) {
        manual.scheduler.advance(std::chrono::milliseconds(500));
        ++out.pauses;
    }
    try {
        runTask(std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
    out.setAside = service.setAside();
    return out;
}

QString errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    }
    return {};
}

class CrashStates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session;
        Session& s = *session;
        QElapsedTimer timer;
        timer.start();
        // The first start makes the key. The third leaves a battlefront won at its first level
        // only (its latestLevel stays 0), and the fourth starts a new battle, whose first click
        // runs the level-zero clean-up over it.
        s.play({.battlefronts = 2, .levels = 3, .loseRate = 0.4, .seed = 37}, 3701);
        s.play({.battlefronts = 1, .levels = 2, .loseRate = 0.4, .seed = 38}, 3702);
        s.play({.battlefronts = 1, .levels = 1, .loseRate = 0.0, .seed = 39}, 3703);
        s.play({.battlefronts = 1, .levels = 1, .loseRate = 0.0, .seed = 40}, 3704);
        s.key = *base64::decode(*runTask(s.inst.storage()->read(QStringLiteral("store_database_encryption_key"))));
        std::map<Op::Kind, int> kinds;
        for (const Op& op : s.fs.log()) ++kinds[op.kind];
        std::printf(
            "session: %d starts, %d games won, %d lost, %d clicks; %zu logged operations: %d writes, %d "
            "flushes, %d renames (compactions), %d directory syncs, %d files created; %lld ms\n",
            s.starts, s.won, s.lost, s.clicks, s.fs.logSize(), kinds[Op::write], kinds[Op::sync], kinds[Op::rename],
            kinds[Op::syncDir], kinds[Op::create], static_cast<long long>(timer.elapsed()));
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    static Session* session;
};
Session* CrashStates::session = nullptr;

TEST_F(CrashStates, NoCrashStateLosesAFlushedWinOrResetsABoxSilently) {
    Session& s = *session;
    const std::vector<Op> log = s.fs.log();
    const QString dir = storeDirOf(s.inst);
    const std::vector<Win> wins = winsOf(log, dir, s.key);
    ASSERT_GE(static_cast<int>(wins.size()), 6);

    // When each win is flushed: the first flush point of the records box after the write that
    // holds it.
    const std::map<QString, std::vector<std::size_t>> flushPoints = flushPointsOf(log, dir);
    const std::vector<std::size_t>& recordSyncs = flushPoints.at(QStringLiteral("records"));
    const KeyHistory history = historyOf(log, dir, BoxCipher(s.key).keyChecksum(), flushPoints);
    std::vector<std::size_t> flushedAt;
    for (const Win& w : wins) {
        const auto it = std::upper_bound(recordSyncs.begin(), recordSyncs.end(), w.writtenAt);
        ASSERT_NE(it, recordSyncs.end()) << "every win of the session is flushed by its end";
        flushedAt.push_back(*it);
    }

    // The crash points: every operation but the writes, and every fourth write, the last
    // write before each flush included.
    std::vector<std::size_t> points;
    std::size_t writes = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const bool write = log[i].kind == Op::write;
        const bool beforeSync = i + 1 < log.size() && log[i + 1].kind == Op::sync;
        if (!write || beforeSync || writes % 4 == 0) points.push_back(i);
        writes += write;
    }

    StateBuilder builder(log, dir);
    std::set<quint64> seen;
    std::size_t generated = 0, checked = 0, failures = 0;
    const BoxCipher cipher(s.key);
    QElapsedTimer timer;
    timer.start();
    for (const std::size_t point : points) {
        for (CrashState& state : builder.statesAfter(point)) {
            ++generated;
            if (!seen.insert(fingerprint(state)).second) continue;
            ++checked;
            SCOPED_TRACE(QStringLiteral("crash after operation %1 of %2: %3")
                             .arg(point)
                             .arg(log.size())
                             .arg(state.what)
                             .toStdString());
            const int failuresBefore =
                ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();

            if (!state.keyStored) {
                // Before the key file is stored nothing holds data: a fresh installation.
                for (const auto& [path, content] : state.files) ASSERT_TRUE(content.isEmpty()) << path.toStdString();
                Installation fresh;
                MemoryFileSystem fs;
                Store store(fs);
                const Opened opened = openThroughStartUp(store, fresh);
                EXPECT_FALSE(opened.error) << errorText(opened.error).toStdString();
                continue;
            }
            MemoryFileSystem fs(state.files);
            Store store(fs);
            ::testing::internal::CaptureStderr();  // the cut tails' reports
            const Opened opened = openThroughStartUp(store, s.inst);
            ::testing::internal::GetCapturedStderr();
            ASSERT_FALSE(opened.error) << errorText(opened.error).toStdString();
            EXPECT_EQ(opened.pauses, 0) << "opened at the first attempt";
            EXPECT_TRUE(opened.setAside.empty()) << "nothing set aside";
            // Every box holds exactly what the frames left in its file say: nothing reset.
            for (const QString& name : DatabaseInitializationService::boxNames()) {
                QString file = boxPath(dir, name);
                if (!state.files.count(file)) file += u'c';
                const QByteArray content = state.files.count(file) ? state.files.at(file) : QByteArray();
                ASSERT_TRUE(store.isBoxOpen(name));
                EXPECT_TRUE(store.box(name)->isEncrypted()) << name.toStdString();
                EXPECT_EQ(store.box(name)->length(), liveKeys(content, cipher.keyChecksum())) << name.toStdString();
            }
            // Every entry whose last put was flushed (and not deleted since) is there.
            for (const auto& [name, keys] : history) {
                const std::shared_ptr<Box> box = store.box(name);
                for (const auto& [key, events] : keys) {
                    if (!mustHold(events, point)) continue;
                    EXPECT_TRUE(box->containsKey(BoxKey(QString::fromUtf8(key.mid(2)))))
                        << "a flushed entry of " << name.toStdString() << " is gone: " << key.mid(2).toStdString();
                }
            }
            DatabaseServiceImpl database(store);
            runTask(database.initialize());
            for (std::size_t w = 0; w < wins.size(); ++w) {
                if (flushedAt[w] > point) continue;
                const std::optional<GameRecord> record = database.getRecord(wins[w].record);
                ASSERT_TRUE(record) << "a flushed win is gone: " << wins[w].record.toStdString();
                EXPECT_TRUE(record->isWin());
                EXPECT_TRUE(database.getMap(wins[w].map)) << "its map";
                EXPECT_TRUE(database.getBattlefront(wins[w].battlefront)) << "its battlefront";
            }
            if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failuresBefore)
                ++failures;
            if (failures > 5) FAIL() << "stopping after 5 failing states";
        }
    }
    std::printf(
        "crash states: %zu crash points of %zu operations, %zu states generated, %zu distinct states "
        "opened and checked, %zu wins, %zu failing, %lld ms\n",
        points.size(), log.size(), generated, checked, wins.size(), failures, static_cast<long long>(timer.elapsed()));
    EXPECT_GT(checked, 500u);
}

// One flipped byte in each frame of each box: the installation opens with every save but the
// ones in the frame that was hit (a put leaves the key's earlier value, a deletion the entry it
// deleted), and a box is set aside only when that frame was its only one.
TEST_F(CrashStates, OneFlippedByteLosesAtMostTheSaveOfTheFrameItHits) {
    Session& s = *session;
    const QString dir = storeDirOf(s.inst);
    const Files final = s.fs.files();
    TypeRegistry registry;
    registerRecordCodecs(registry);
    const BoxCipher cipher(s.key);
    std::size_t cases = 0, setAside = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString& name : DatabaseInitializationService::boxNames()) {
        const QString file = boxPath(dir, name);
        ASSERT_TRUE(final.count(file));
        const QByteArray content = final.at(file);
        const std::vector<RawFrame> frames = soundFramesInSequence(content, cipher.keyChecksum());
        ASSERT_EQ(frames.empty() ? 0 : frames.back().offset + frames.back().length, content.size());
        // What each frame holds, decoded.
        std::vector<DecodedFrame> decoded;
        for (const RawFrame& f : frames)
            decoded.push_back(
                decodeFrame(FrameSpan{static_cast<std::uint64_t>(f.offset), static_cast<std::uint32_t>(f.length),
                                      content.constData() + f.offset},
                            registry, &cipher));
        for (std::size_t hit = 0; hit < frames.size(); ++hit) {
            ++cases;
            const RawFrame& f = frames[hit];
            const qsizetype at = hit % 3 == 0   ? f.offset
                                 : hit % 3 == 1 ? f.offset + f.length / 2
                                                : f.offset + f.length - 1;
            SCOPED_TRACE(QStringLiteral("%1: frame %2 of %3, byte %4")
                             .arg(name)
                             .arg(hit)
                             .arg(frames.size())
                             .arg(at)
                             .toStdString());
            Files damaged = final;
            damaged[file][at] = static_cast<char>(damaged[file][at] ^ (hit % 3 == 0 ? 0x01 : 0x20));
            std::map<BoxKey, Value> expected;
            for (std::size_t i = 0; i < decoded.size(); ++i) {
                if (i == hit) continue;
                if (decoded[i].value)
                    expected.insert_or_assign(decoded[i].key, *decoded[i].value);
                else
                    expected.erase(decoded[i].key);
            }
            MemoryFileSystem fs(damaged);
            Store store(fs);
            ::testing::internal::CaptureStderr();
            const Opened opened = openThroughStartUp(store, s.inst);
            ::testing::internal::GetCapturedStderr();
            ASSERT_FALSE(opened.error) << errorText(opened.error).toStdString();
            if (frames.size() == 1) {
                EXPECT_EQ(opened.setAside.files, QStringList{name + QStringLiteral(".zbox")});
                ++setAside;
            } else {
                EXPECT_TRUE(opened.setAside.empty()) << "a box with a sound frame is never set aside";
                EXPECT_EQ(opened.pauses, 0);
            }
            std::map<BoxKey, Value> held;
            store.box(name)->forEach([&](const BoxKey& k, const Value& v) { held.insert_or_assign(k, v); });
            EXPECT_EQ(held.size(), expected.size());
            EXPECT_TRUE(held == expected) << "exactly the saves of every other frame";
        }
    }
    std::printf("damage table: %zu frames hit one at a time, %zu boxes set aside (their only frame hit), %lld ms\n",
                cases, setAside, static_cast<long long>(timer.elapsed()));
    EXPECT_GT(cases, 50u);
}

}  // namespace
}  // namespace zelvar::test
