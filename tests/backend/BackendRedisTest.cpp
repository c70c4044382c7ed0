// Two relays sharing one Redis: notifications and pending notifications cross between them, and
// a Redis that goes away costs neither relay its own streams.

#include "support/TestMain.h"

#include "RedisLinkProxy.h"
#include "RedisTestServer.h"
#include "RelayTestClient.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace tolvo::backend;
using namespace tolvo::test::relay;

namespace {

// Log lines collected from a relay's own thread.
struct LogLines
{
    std::mutex mutex;
    std::vector<std::string> lines;

    int count(const std::string &part)
    {
        std::lock_guard lock(mutex);
        return int(std::count_if(lines.begin(), lines.end(),
            [&](const std::string &line) { return line.find(part) != std::string::npos; }));
    }
};

// The line a relay writes to its streams of a name once its subscription is back after a gap,
// or counts for the first time.
const QByteArray resumedLine = "data: {\"state\":\"exists\"}\n\n";

bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

} // namespace

class BackendRedisTest : public QObject
{
    Q_OBJECT

    RedisTestServer m_redis;
    RelayFixture m_a;
    RelayFixture m_b;
    std::shared_ptr<LogLines> m_logA;

    // Options for a relay on `url` whose log the test reads (as m_logA). Catch-up lines come at
    // once, so that the tests know when they have come.
    BackendOptions sharing(const QByteArray &url)
    {
        m_logA = std::make_shared<LogLines>();
        BackendOptions options;
        options.redisUrl = url.toStdString();
        options.redisRetryMin = std::chrono::milliseconds(50);
        options.redisRetryMax = std::chrono::milliseconds(400);
        options.catchUpSpacing = std::chrono::milliseconds(0);
        options.catchUpSpread = std::chrono::milliseconds(0);
        options.log = [log = m_logA](std::string_view line) {
            std::lock_guard lock(log->mutex);
            log->lines.emplace_back(line);
        };
        return options;
    }

    // Both relays on `redis` (the test's own by default), connected to it; `ofA`, when given,
    // gets the ids of A's connections to it. `urlOfA`, when given, is where A finds it.
    bool startPair(const RedisTestServer *redis = nullptr, QList<QByteArray> *ofA = nullptr,
        const QByteArray &urlOfA = {})
    {
        redis = redis != nullptr ? redis : &m_redis;
        BackendOptions options = sharing(urlOfA.isEmpty() ? redis->url() : urlOfA);
        if (m_a.start(options) == 0 || !waitFor([&] { return m_a.server->redisConnected(); })) {
            return false;
        }
        if (ofA != nullptr) {
            *ofA = redis->clients();
        }
        options.log = {};
        options.redisUrl = redis->url().toStdString();
        if (m_b.start(options) == 0) {
            return false;
        }
        return waitFor([&] { return linked(); });
    }

    bool linked() const { return m_a.server->redisConnected() && m_b.server->redisConnected(); }
    quint16 portA() const { return m_a.server->port(); }
    quint16 portB() const { return m_b.server->port(); }

    // A stream of `name` that the relays' Redis counts as subscribed.
    bool subscribed(
        const QByteArray &name, long long relays, const RedisTestServer *redis = nullptr)
    {
        redis = redis != nullptr ? redis : &m_redis;
        return waitFor([&] { return redis->subscribers(name) == relays; });
    }

    // A new stream whose name the relay did not follow yet: once its subscription counts, it
    // gets the line that covers whatever passed it by meanwhile, and nothing else.
    static bool caughtUp(Stream &stream)
    {
        return stream.waitForBody(resumedLine.size()) && stream.body() == resumedLine;
    }

private slots:
    void initTestCase()
    {
        if (RedisTestServer::executable().isEmpty()) {
            QSKIP("redis-server is not installed (Debian package redis-server)");
        }
        QVERIFY(m_redis.start());
    }

    void init() { QVERIFY(!m_redis.command({"FLUSHALL"}).isEmpty()); }

    void cleanup()
    {
        m_redis.resume();
        m_a.reset();
        m_b.reset();
    }

    void notificationReachesStreamsOnEitherRelayOnce()
    {
        QVERIFY(startPair());
        Stream onB(portB(), nameA);
        QVERIFY(onB.waitForHead());
        QCOMPARE(onB.status(), 200);
        QVERIFY(caughtUp(onB));
        Stream onA(portA(), nameA);
        QVERIFY(caughtUp(onA));
        QVERIFY(subscribed(nameA, 2));

        // Each relay writes its own streams at once and the other's through Redis: one at a
        // time, so that the order is known.
        QCOMPARE(notify(portA(), nameA, "exists", "one"), 200);
        const QByteArray one = resumedLine + eventLine("exists", "one");
        QVERIFY(onA.waitForBody(one.size()));
        QVERIFY(onB.waitForBody(one.size()));
        QCOMPARE(notify(portB(), nameA, "exists", "two"), 200);
        const QByteArray both = one + eventLine("exists", "two");
        QVERIFY(onA.waitForBody(both.size()));
        QVERIFY(onB.waitForBody(both.size()));
        // A fence behind them: had anything come twice, it would show before it.
        QCOMPARE(notify(portB(), nameA, "exists", "fence"), 200);
        const QByteArray all = both + eventLine("exists", "fence");
        QVERIFY(onA.waitForBody(all.size()));
        QVERIFY(onB.waitForBody(all.size()));
        QCOMPARE(onA.body(), all);
        QCOMPARE(onB.body(), all);

        // The last stream of a name leaving ends its relay's subscription.
        onB.close();
        QVERIFY(subscribed(nameA, 1));
        onA.close();
        QVERIFY(subscribed(nameA, 0));
    }

    void pendingNotificationIsTakenOnceOnAnotherRelay()
    {
        QVERIFY(startPair());
        QCOMPARE(notify(portA(), nameB, "exists", "kept"), 200);
        QVERIFY(waitFor([&] { return m_redis.keeps(nameB); }));
        QCOMPARE(m_a.server->pendingCount(), std::size_t(0));

        Stream onB(portB(), nameB);
        QVERIFY(onB.waitForBody(eventLine("exists", "kept").size()));
        QVERIFY(!m_redis.keeps(nameB));

        // A later stream, here or there, does not get it again; the line it got instead is all
        // it gets besides.
        Stream onA(portA(), nameB);
        QVERIFY(caughtUp(onA));
        QVERIFY(subscribed(nameB, 2));
        QCOMPARE(notify(portB(), nameB, "exists", "fence"), 200);
        const QByteArray onAWants = resumedLine + eventLine("exists", "fence");
        QVERIFY(onA.waitForBody(onAWants.size()));
        QVERIFY(onB.waitForBody(
            eventLine("exists", "kept").size() + eventLine("exists", "fence").size()));
        QCOMPARE(onA.body(), onAWants);
        // The line taken was the one that covered what passed it by.
        QCOMPARE(onB.body(), eventLine("exists", "kept") + eventLine("exists", "fence"));
    }

    void relaysOutliveRedisAndCatchUpWhenItIsBack()
    {
        QVERIFY(startPair());
        Stream onA(portA(), nameA);
        Stream onB(portB(), nameB);
        QVERIFY(caughtUp(onA));
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1));
        QVERIFY(subscribed(nameB, 1));

        m_redis.kill();
        QVERIFY(waitFor(
            [&] { return !m_a.server->redisConnected() && !m_b.server->redisConnected(); }));
        // Each relay still serves its own streams, and holds what the other one should get.
        QCOMPARE(notify(portA(), nameA, "exists", "while-away"), 200);
        QCOMPARE(notify(portA(), nameB, "exists", "held"), 200);
        QVERIFY(onA.waitForBody((resumedLine + eventLine("exists", "while-away")).size()));
        // Reconnection attempts fail meanwhile; the outage is logged once.
        QVERIFY(waitFor([&] { return m_logA->count("unreachable") > 0; }));

        // Back: each stream gets the line that has its client fetch what it may have missed
        // once its relay subscribes again, unless another line reaches it first.
        QVERIFY(m_redis.start());
        QVERIFY(waitFor([&] { return linked(); }));
        const QByteArray whileAway = resumedLine + eventLine("exists", "while-away") + resumedLine;
        QVERIFY(onA.waitForBody(whileAway.size()));
        const QByteArray heldLine = eventLine("exists", "held");
        QVERIFY(onB.waitUntil([&] { return onB.body().endsWith(heldLine); }));
        const QByteArray held = onB.body();
        QVERIFY2(held == resumedLine + heldLine || held == resumedLine + resumedLine + heldLine,
            held.constData());
        QVERIFY(subscribed(nameA, 1));
        QVERIFY(subscribed(nameB, 1));
        QCOMPARE(notify(portB(), nameA, "exists", "back"), 200);
        QCOMPARE(notify(portA(), nameB, "exists", "back"), 200);
        const QByteArray onAWants = whileAway + eventLine("exists", "back");
        const QByteArray onBWants = held + eventLine("exists", "back");
        QVERIFY(onA.waitForBody(onAWants.size()));
        QVERIFY(onB.waitForBody(onBWants.size()));
        QCOMPARE(onA.body(), onAWants);
        QCOMPARE(onB.body(), onBWants);
        QVERIFY(onA.isOpen() && onB.isOpen());
        QCOMPARE(m_logA->count("unreachable"), 1);
        QCOMPARE(m_logA->count("is back"), 1);
    }

    // When one relay's link breaks, what the other one publishes meanwhile reaches its own
    // streams, so nobody keeps it: the first relay's streams get a line once it is back.
    void streamsGetALineWhenTheirRelaysLinkIsBack()
    {
        RedisTestServer redis; // its password changes
        QVERIFY(redis.start());
        QList<QByteArray> ofA;
        QVERIFY(startPair(&redis, &ofA));
        QList<QByteArray> ofB = redis.clients();
        ofB.removeIf([&](const QByteArray &id) { return ofA.contains(id); });
        QCOMPARE(ofB.size(), 2);
        Stream onA(portA(), nameA);
        Stream onB(portB(), nameA);
        Stream onAOfC(portA(), nameC);
        QVERIFY(caughtUp(onA));
        QVERIFY(caughtUp(onB));
        QVERIFY(caughtUp(onAOfC));
        QVERIFY(subscribed(nameA, 2, &redis));

        // A password keeps B out until the test lifts it; A's connections stay signed in.
        QVERIFY(redis.command({"CONFIG", "SET", "requirepass", "gap"}).startsWith("+OK"));
        redis.setPassword("gap");
        // B lets go of its other connection as soon as one is gone: that one may be gone already.
        for (const QByteArray &id : ofB) {
            QVERIFY(redis.integer({"CLIENT", "KILL", "ID", id}).has_value());
        }
        QVERIFY(waitFor([&] { return !m_b.server->redisConnected(); }));
        // A stream that opens during the gap misses what passes meanwhile as much.
        Stream lateOnB(portB(), nameC);
        QVERIFY(lateOnB.waitForHead());
        QCOMPARE(notify(portA(), nameA, "exists", "meanwhile"), 200);
        QCOMPARE(notify(portA(), nameC, "exists", "meanwhile"), 200);
        // A's commands run in order: once this one is kept, the notifications went out.
        QCOMPARE(notify(portA(), nameB, "exists", "fence"), 200);
        QVERIFY(waitFor([&] { return redis.keeps(nameB); }));
        QVERIFY(!m_b.server->redisConnected());

        QVERIFY(redis.command({"CONFIG", "SET", "requirepass", ""}).startsWith("+OK"));
        redis.setPassword({});
        QVERIFY(onB.waitForBody(resumedLine.size() * 2));
        QVERIFY(lateOnB.waitForBody(resumedLine.size()));
        QVERIFY(m_b.server->redisConnected());
        // One line only, and the link carries notifications again.
        QCOMPARE(notify(portA(), nameA, "exists", "after"), 200);
        QCOMPARE(notify(portA(), nameC, "exists", "after"), 200);
        const QByteArray onBWants = resumedLine + resumedLine + eventLine("exists", "after");
        QVERIFY(onB.waitForBody(onBWants.size()));
        QCOMPARE(onB.body(), onBWants);
        const QByteArray lateWants = resumedLine + eventLine("exists", "after");
        QVERIFY(lateOnB.waitForBody(lateWants.size()));
        QCOMPARE(lateOnB.body(), lateWants);
        const QByteArray onAWants
            = resumedLine + eventLine("exists", "meanwhile") + eventLine("exists", "after");
        QVERIFY(onA.waitForBody(onAWants.size()));
        QCOMPARE(onA.body(), onAWants);
    }

    // The scripts go by their SHA; a Redis that forgot them, or one restarted, still runs them.
    void scriptsRunByTheirShaAndSurviveARedisThatForgotThem()
    {
        QVERIFY(startPair());
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1));
        QByteArray wants = resumedLine;
        const auto relayed = [&](const QByteArray &channelId) {
            wants += eventLine("exists", channelId);
            return notify(portA(), nameA, "exists", channelId) == 200
                && onB.waitForBody(wants.size()) && onB.body() == wants;
        };
        const auto calls = [&](const QByteArray &command) {
            return m_redis.info("commandstats", "cmdstat_" + command, "calls");
        };
        const auto forgotten
            = [&] { return m_redis.info("errorstats", "errorstat_NOSCRIPT", "count"); };

        QVERIFY(m_redis.command({"CONFIG", "RESETSTAT"}).startsWith("+OK"));
        QVERIFY(relayed("by-sha"));
        QVERIFY(calls("evalsha") >= 1);
        QCOMPARE(calls("eval"), 0);

        // Forgotten: a call that meets NOSCRIPT sends its script whole and loads it again, and
        // the next ones go by the SHA and find it. (B's take of the name may meet it too, hence
        // no fixed count.)
        QVERIFY(m_redis.command({"SCRIPT", "FLUSH"}).startsWith("+OK"));
        const long long loads = calls("script|load");
        QVERIFY(relayed("flushed"));
        QVERIFY(forgotten() >= 1);
        QCOMPARE(calls("eval"), forgotten());
        QVERIFY(calls("script|load") > loads);
        const long long bySha = calls("evalsha");
        const long long forgottenBefore = forgotten();
        QVERIFY(relayed("reloaded"));
        QVERIFY(calls("evalsha") > bySha);
        QCOMPARE(forgotten(), forgottenBefore);
        QCOMPARE(calls("eval"), forgotten());
        QCOMPARE(m_logA->count("unreachable"), 0);

        // A restarted Redis has no scripts: each connection loads them before it is used.
        m_redis.kill();
        QVERIFY(waitFor([&] { return !m_a.server->redisConnected(); }));
        QVERIFY(m_redis.start());
        QVERIFY(waitFor([&] { return linked(); }));
        QVERIFY(subscribed(nameA, 1));
        wants += resumedLine;
        QVERIFY(onB.waitForBody(wants.size()));
        QVERIFY(relayed("restarted"));
        QCOMPARE(forgotten(), 0);
        QCOMPARE(calls("eval"), 0);
    }

    // A read-only replica (what a relay with a fixed Redis address meets after a failover)
    // refuses whatever writes. That is no lost link: the streams stay quiet, the refused line
    // waits here and is tried again, ever less often, and goes out once Redis takes it.
    void refusingRedisKeepsStreamsQuietAndTheLineForLater()
    {
        RedisTestServer replica;
        replica.setReplicaOf(m_redis.port());
        QVERIFY(replica.start());
        // Until its first sync is done it may answer that it is loading.
        QVERIFY(waitFor([&] {
            return replica.command({"INFO", "replication"}).contains("master_link_status:up");
        }));
        BackendOptions options = sharing(replica.url());
        // Quiet links are checked often: an answered PING does not end the refusals' backoff.
        options.redisTimeout = std::chrono::milliseconds(200);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        const QList<QByteArray> links = replica.clients();
        // Their subscriptions' takes are refused as well: each gets its line all the same.
        Stream idle(port, nameA);
        Stream local(port, nameC);
        QVERIFY(caughtUp(idle));
        QVERIFY(caughtUp(local));

        const auto refusals
            = [&] { return replica.info("errorstats", "errorstat_READONLY", "count"); };
        const long long takesRefused = refusals();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(notify(port, nameB, "exists", "refused"), 200);
        }
        QCOMPARE(notify(port, nameC, "exists", "here"), 200);
        QVERIFY(local.waitForBody((resumedLine + eventLine("exists", "here")).size()));
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMax; }));
        const long long tried = refusals();
        QVERIFY(tried > takesRefused);
        QVERIFY(waitFor([&] { return refusals() >= tried + 3; }));
        QCOMPARE(m_a.server->redisRetryDelay(), options.redisRetryMax);
        QVERIFY(m_a.server->redisConnected());
        QCOMPARE(replica.clients(), links);
        QCOMPARE(idle.body(), resumedLine);
        QCOMPARE(local.body(), resumedLine + eventLine("exists", "here"));
        QCOMPARE(m_logA->count("refuses commands"), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);

        // Promoted: the kept line reaches Redis, for the first stream of its name anywhere.
        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        QVERIFY(waitFor([&] { return replica.keeps(nameB); }));
        QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
        QCOMPARE(m_a.server->redisRetryDelay(), options.redisRetryMin);
        Stream late(port, nameB);
        QVERIFY(late.waitForBody(eventLine("exists", "refused").size()));
        QVERIFY(!replica.keeps(nameB));
        QCOMPARE(late.body(), eventLine("exists", "refused"));
        QCOMPARE(idle.body(), resumedLine);
        QCOMPARE(m_logA->count("refuses commands"), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    void scriptsGoWholeWhereRedisWillNotLoadThem_data()
    {
        QTest::addColumn<bool>("acl");
        QTest::newRow("ACL without script|load") << true;
        QTest::newRow("an answer that is no SHA") << false;
    }

    // EVAL may be allowed where SCRIPT LOAD is not; and an answer to SCRIPT LOAD that is no SHA
    // would only be sent back, refused, with every call. Either way the relay sends its scripts
    // whole and shares notifications.
    void scriptsGoWholeWhereRedisWillNotLoadThem()
    {
        QFETCH(bool, acl);
        RedisTestServer redis;
        QVERIFY(redis.start());
        if (acl) {
            QVERIFY(redis
                        .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "&*", "+@all",
                            "-script|load"})
                        .startsWith("+OK"));
        }
        // Else A's link spoils what SCRIPT LOAD answers.
        RedisLinkProxy spoiling(redis.port(), [](const QByteArray &answer) {
            static const QRegularExpression sha("\\$40\r\n[0-9a-f]{40}\r\n");
            return QString::fromLatin1(answer).replace(sha, "$9\r\nnot-a-sha\r\n").toLatin1();
        });
        QVERIFY(spoiling.start());
        QVERIFY(startPair(&redis, nullptr, acl ? QByteArray() : spoiling.url()));

        // A holds no stream of the name: it publishes by the script that keeps a line nobody
        // hears.
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &redis));
        QCOMPARE(notify(portA(), nameA, "exists", "crossed"), 200);
        const QByteArray crossed = resumedLine + eventLine("exists", "crossed");
        QVERIFY(onB.waitForBody(crossed.size()));
        QCOMPARE(onB.body(), crossed);
        // Kept by one relay, taken by A.
        QCOMPARE(notify(portB(), nameB, "exists", "kept"), 200);
        QVERIFY(waitFor([&] { return redis.keeps(nameB); }));
        Stream onA(portA(), nameB);
        QVERIFY(onA.waitForBody(eventLine("exists", "kept").size()));
        QCOMPARE(onA.body(), eventLine("exists", "kept"));

        QCOMPARE(redis.info("errorstats", "errorstat_NOSCRIPT", "count"), 0);
        QCOMPARE(m_logA->count("does not load scripts"), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
        QCOMPARE(m_logA->count("refuses commands"), 0);
    }

    // A link that keeps breaking costs each stream few lines (each is a sync with Google for its
    // client): at most one per spacing, yet one after the last gap.
    void linkCutOverAndOverCostsEachStreamFewLines()
    {
        BackendOptions options = sharing(m_redis.url());
        options.catchUpSpacing = BackendOptions().catchUpSpacing;
        options.catchUpSpread = std::chrono::milliseconds(300);
        QVERIFY(m_a.start(options) != 0);
        options.log = {};
        QVERIFY(m_b.start(options) != 0);
        QVERIFY(waitFor([&] { return linked(); }));
        Stream oneOnA(portA(), nameA);
        Stream twoOnA(portA(), nameB);
        Stream oneOnB(portB(), nameA);
        std::vector<Stream *> streams {&oneOnA, &twoOnA, &oneOnB};
        for (Stream *stream : streams) {
            QVERIFY(caughtUp(*stream));
        }

        for (int cut = 0; cut < 5; ++cut) {
            if (cut > 0) {
                QThread::sleep(1);
            }
            QVERIFY(waitFor([&] { return linked(); }));
            QVERIFY(m_redis.integer({"CLIENT", "KILL", "TYPE", "pubsub"}).has_value());
        }
        std::vector<qsizetype> atLastCut;
        for (Stream *stream : streams) {
            atLastCut.push_back(stream->body().size());
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            QVERIFY(streams[i]->waitUntil(
                [&] { return streams[i]->body().size() > atLastCut[i]; }, 20000));
        }

        // A fence: no other line came before it, and none is due after it.
        QVERIFY(subscribed(nameA, 2));
        QVERIFY(subscribed(nameB, 1));
        QCOMPARE(notify(portA(), nameA, "exists", "fence"), 200);
        QCOMPARE(notify(portA(), nameB, "exists", "fence"), 200);
        const QByteArray fence = eventLine("exists", "fence");
        for (Stream *stream : streams) {
            QVERIFY(stream->waitUntil([&] { return stream->body().endsWith(fence); }));
            const QByteArray body = stream->body();
            QVERIFY2(body == resumedLine + resumedLine + fence
                    || body == resumedLine + resumedLine + resumedLine + fence,
                body.constData());
        }
    }

    // A stream opening on one relay while a post reaches another: the post may pass before the
    // first relay's subscription counts, and nothing is kept for it when the other relay's own
    // streams heard it. The new stream gets a line once its subscription counts.
    void streamOpenedWhileItsSubscriptionIsOnItsWayMissesNothing()
    {
        RedisLinkProxy slow(m_redis.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(nullptr, nullptr, slow.url()));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1));

        slow.setDelay(std::chrono::milliseconds(300));
        Stream onA(portA(), nameA);
        QVERIFY(onA.waitForHead());
        QCOMPARE(notify(portB(), nameA, "exists", "early"), 200);
        const QByteArray early = eventLine("exists", "early");
        QVERIFY(onB.waitForBody((resumedLine + early).size()));
        // (Or the post itself, had it come after the subscription.)
        QVERIFY(onA.waitForBody(std::min(resumedLine.size(), early.size())));
        QVERIFY2(onA.body() == resumedLine || onA.body() == early, onA.body().constData());
        QVERIFY(subscribed(nameA, 2));
    }

    void pendingNamesInRedisAreCappedOldestFirst()
    {
        BackendOptions options = sharing(m_redis.url());
        options.maxPendingNames = 3;
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(notify(port, nameNumbered(i)), 200);
        }
        // One relay's commands run in order: the last one kept, all have run.
        QVERIFY(waitFor([&] { return m_redis.keeps(nameNumbered(4)); }));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_redis.keeps(nameNumbered(i)), i >= 2);
        }

        // A name taken frees its place: the next one pushes none of the others out.
        Stream stream(port, nameNumbered(4));
        QVERIFY(stream.waitForBody(eventLine("exists", "chan-1").size()));
        QVERIFY(!m_redis.keeps(nameNumbered(4)));
        QCOMPARE(notify(port, nameNumbered(5)), 200);
        QVERIFY(waitFor([&] { return m_redis.keeps(nameNumbered(5)); }));
        QVERIFY(m_redis.keeps(nameNumbered(2)));
        QVERIFY(m_redis.keeps(nameNumbered(3)));
    }

    void refusedPasswordBacksOffUntilRedisAnswers_data()
    {
        QTest::addColumn<QByteArray>("relayPassword");
        QTest::newRow("wrong") << QByteArray("secretpw");
        QTest::newRow("missing") << QByteArray();
    }

    // A refused AUTH is a failed attempt like a refused connection: each one waits longer, and
    // the outage is logged once.
    void refusedPasswordBacksOffUntilRedisAnswers()
    {
        QFETCH(QByteArray, relayPassword);
        RedisTestServer locked;
        locked.setPassword("otherpw");
        QVERIFY(locked.start());
        const BackendOptions options = sharing(locked.url(relayPassword));
        QVERIFY(m_a.start(options) != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMax; }));
        QVERIFY(!m_a.server->redisConnected());
        QCOMPARE(m_logA->count("unreachable"), 1);
        QCOMPARE(m_logA->count("Redis at"), 1);

        // The password put right: the next attempt links, and the waits start over.
        QVERIFY(locked.command({"CONFIG", "SET", "requirepass", relayPassword}).startsWith("+OK"));
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        QCOMPARE(m_a.server->redisRetryDelay(), options.redisRetryMin);
        QCOMPARE(m_logA->count("unreachable"), 1);
        QCOMPARE(m_logA->count("is back"), 1);
    }

    // A hung Redis still accepts connections, but answers nothing: that is no recovery.
    void hungRedisIsBackOnlyOnceItAnswers()
    {
        BackendOptions options = sharing(m_redis.url());
        options.redisTimeout = std::chrono::milliseconds(500);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));

        m_redis.pause();
        QVERIFY(waitFor([&] { return m_logA->count("unreachable") == 1; }));
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMax; }));
        QCOMPARE(m_logA->count("is back"), 0);
        QVERIFY(!m_a.server->redisConnected());

        m_redis.resume();
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        QCOMPARE(m_logA->count("unreachable"), 1);
        QCOMPARE(m_logA->count("is back"), 1);
        // Shared again, not merely connected.
        Stream stream(port, nameC);
        QVERIFY(stream.waitForHead());
        QVERIFY(subscribed(nameC, 1));
    }

    void relayStartsAndServesWithoutItsRedis()
    {
        BackendOptions options;
        options.redisUrl = "redis://127.0.0.1:1";
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        Stream stream(port, nameC);
        QVERIFY(stream.waitForHead());
        QCOMPARE(stream.status(), 200);
        QCOMPARE(notify(port, nameC), 200);
        QVERIFY(stream.waitForBody(eventLine("exists", "chan-1").size()));
        QVERIFY(!m_a.server->redisConnected());
    }
};

TOLVO_TEST_MAIN(BackendRedisTest)
#include "BackendRedisTest.moc"
