/*
 * Checks generated identifiers, timers driven by hand and SHA-256 hashing. The scheduler tests
 * move time only through advance, so they need no real waiting and can stop one millisecond before
 * a timer is due. The hashing test feeds the same bytes in two parts and expects the digest of the
 * whole.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "core/util/crypto.h"
#include "core/util/uuid_generator.h"

using namespace zelvar;

TEST(UuidGenerator, TextsAreVersionFourInLowerCaseAndDistinct) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    std::set<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = UuidGenerator::generateV4();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

#include <QCoro/QCoroTask>

#include "core/util/scheduler.h"

TEST(ManualScheduler, FiresDueTimersInOrderMovesTheClockAndHonoursCancel) {
    ManualClock clock;
    const DateTime start = clock.now();
    ManualScheduler s(&clock);
    std::vector<std::string> fired;
    // The callback reads the clock while it runs, so b@300 proves that the clock stood at the due
    // time, although that advance goes on to 10299 ms.
    s.singleShot(Milliseconds(300), [&] { fired.push_back("b@" + std::to_string((clock.now() - start).count() / 1000)); });
    s.singleShot(Milliseconds(100), [&] { fired.push_back("a"); });
    auto cancelled = s.singleShot(Milliseconds(200), [&] { fired.push_back("never"); });
    int ticks = 0;
    // Declared before the timer is made, because the callback captures the handle by reference to
    // cancel its own timer at the third tick.
    TimerHandle ticker;
    ticker = s.periodic(Milliseconds(1000), [&] {
        if (++ticks == 3) ticker.cancel();
    });
    cancelled.cancel();
    s.advance(Milliseconds(299));
    EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
    s.advance(Milliseconds(10000));
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b@300"}));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(s.pendingCount(), 0);
    EXPECT_EQ(clock.now() - start, Duration(10299000));
}

TEST(ManualScheduler, SleepResumesACoroutineOnlyWhenTimeComes) {
    ManualScheduler s;
    int stage = 0;
    // The lambda takes references as parameters and captures nothing: the closure is a temporary
    // that is gone before the coroutine resumes, so captures would dangle.
    auto task = [](Scheduler& sch, int& st) -> QCoro::Task<int> {
        st = 1;
        co_await sch.sleep(Milliseconds(9900));
        st = 2;
        co_return 42;
    }(s, stage);
    EXPECT_EQ(stage, 1);
    s.advance(Milliseconds(9899));
    EXPECT_EQ(stage, 1);
    s.advance(Milliseconds(1));
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(QCoro::waitFor(task), 42);
}

TEST(Sha256, PartsGiveTheDigestOfTheWhole) {
    using crypto::Sha256;
    const QByteArray abc = "abc";
    EXPECT_EQ(crypto::sha256(abc).toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QByteArray text;
    for (int i = 0; i < 1000; ++i) text += char('a' + i % 26);
    const QByteArray whole = crypto::sha256(text);
    // Cuts 0 and 1000 leave one part empty; 63, 64 and 65 fall around SHA-256's 64-byte block.
    for (const int cut : {0, 1, 63, 64, 65, 999, 1000}) {
        Sha256 h;
        h.add(text.left(cut));
        h.add(std::string_view(text.constData() + cut, std::size_t(text.size() - cut)));
        EXPECT_EQ(h.finish(), whole) << "cut at " << cut;
    }
}
