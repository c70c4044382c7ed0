// Two relays sharing one Redis: notifications and pending notifications cross between them, and
// a Redis that goes away costs neither relay its own streams.

#include "support/TestMain.h"

#include "RedisLinkProxy.h"
#include "RedisTestServer.h"
#include "RelayTestClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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

    static constexpr std::chrono::milliseconds longestWait {400};

    // Options for a relay on `url` whose log the test reads (as m_logA). Catch-up lines come at
    // once, so that the tests know when they have come.
    BackendOptions sharing(const QByteArray &url)
    {
        m_logA = std::make_shared<LogLines>();
        BackendOptions options;
        options.redisUrl = url.toStdString();
        options.redisRetryMin = std::chrono::milliseconds(50);
        options.redisRetryMax = longestWait;
        options.catchUpSpacing = std::chrono::milliseconds(0);
        options.catchUpSpread = std::chrono::milliseconds(0);
        // The refusals' summaries tell how many names Redis refuses.
        options.refusalLogPeriod = std::chrono::milliseconds(200);
        options.log = [log = m_logA](std::string_view line) {
            std::lock_guard lock(log->mutex);
            log->lines.emplace_back(line);
        };
        return options;
    }

    // Both relays on `redis` (the test's own by default), connected to it; `ofA`, when given,
    // gets the ids of A's connections to it. `urlOfA`, when given, is where A finds it;
    // `perAddress`, when given, the streams and connections each relay takes from one address.
    bool startPair(const RedisTestServer *redis = nullptr, QList<QByteArray> *ofA = nullptr,
        const QByteArray &urlOfA = {}, std::size_t perAddress = 0)
    {
        redis = redis != nullptr ? redis : &m_redis;
        BackendOptions options = sharing(urlOfA.isEmpty() ? redis->url() : urlOfA);
        if (perAddress != 0) {
            options.maxStreamsPerAddress = options.maxConnectionsPerAddress = perAddress;
        }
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

    // On A, a stream of each allowed name, caught up, then one of each of `refusedCount` names
    // from `firstRefused` on, until A has logged each refusal.
    bool openOnA(const QList<QByteArray> &allowed, int refusedCount, int firstRefused,
        std::vector<std::unique_ptr<Stream>> &onA, std::vector<std::unique_ptr<Stream>> &refused)
    {
        for (const QByteArray &name : allowed) {
            onA.push_back(std::make_unique<Stream>(portA(), name));
            if (!caughtUp(*onA.back())) {
                return false;
            }
        }
        for (int i = 0; i < refusedCount; ++i) {
            refused.push_back(std::make_unique<Stream>(portA(), nameNumbered(firstRefused + i)));
            if (!refused.back()->waitForHead()) {
                return false;
            }
        }
        return waitFor([&] { return m_logA->count(servedAlone(refusedCount)) > 0; });
    }

    // What the log says while Redis refuses the subscription to that many names.
    static std::string servedAlone(int names)
    {
        return ": " + std::to_string(names) + (names == 1 ? " name" : " names")
            + " served here alone";
    }

    bool linked() const { return m_a.server->redisConnected() && m_b.server->redisConnected(); }
    quint16 portA() const { return m_a.server->port(); }
    quint16 portB() const { return m_b.server->port(); }

    // A's subscription connection among its connections `ofA` to `redis`.
    static QByteArray subscriberOf(const RedisTestServer &redis, const QList<QByteArray> &ofA)
    {
        const QList<QByteArray> subscribers = redis.clients("pubsub");
        const auto found = std::find_if(subscribers.begin(), subscribers.end(),
            [&](const QByteArray &id) { return ofA.contains(id); });
        return found == subscribers.end() ? QByteArray() : *found;
    }

    // Both relays on a Redis of their own that cannot say which names A may subscribe to, and
    // allows the channels of `allowed` alone; A holds streams of `opened`, caught up, and of
    // `refusedCount` names Redis refuses. `subscriber` is A's subscription connection.
    bool startWithRefusedNames(RedisTestServer &redis, const QList<QByteArray> &allowed,
        const QList<QByteArray> &opened, int refusedCount, QByteArray &subscriber,
        std::vector<std::unique_ptr<Stream>> &onA, std::vector<std::unique_ptr<Stream>> &refused)
    {
        QList<QByteArray> ofA;
        if (!redis.start() || !redis.command(channelRules(allowed, false)).startsWith("+OK")
            || !startPair(&redis, &ofA, {}, std::size_t(2 * refusedCount))
            || !openOnA(opened, refusedCount, 1000, onA, refused)) {
            return false;
        }
        subscriber = subscriberOf(redis, ofA);
        return !subscriber.isEmpty();
    }

    // A stream of `name` that the relays' Redis counts as subscribed.
    bool subscribed(
        const QByteArray &name, long long relays, const RedisTestServer *redis = nullptr)
    {
        redis = redis != nullptr ? redis : &m_redis;
        return waitFor([&] { return redis->subscribers(name) == relays; });
    }

    // A read-only replica of the test's Redis (what a relay with a fixed Redis address meets
    // after a failover), past its first sync: until then it may answer that it is loading.
    bool startReplica(RedisTestServer &replica)
    {
        // Not waiting for more replicas to sync them together.
        m_redis.command({"CONFIG", "SET", "repl-diskless-sync-delay", "0"});
        replica.setReplicaOf(m_redis.port());
        return replica.start() && waitFor([&] {
            return replica.command({"INFO", "replication"}).contains("master_link_status:up");
        });
    }

    static long long refusals(const RedisTestServer &redis)
    {
        return redis.info("errorstats", "errorstat_READONLY", "count");
    }

    // Once the relay has made its connections to `redis` again after a cut, and its
    // subscriptions' takes have run (`takes` of them).
    static bool linkRemade(
        const RedisTestServer &redis, const QList<QByteArray> &before, long long takes)
    {
        const long long calls = redis.info("commandstats", "cmdstat_evalsha", "calls");
        return waitFor([&] {
            const QList<QByteArray> now = redis.clients();
            return now.size() == before.size()
                && std::none_of(now.begin(), now.end(),
                    [&](const QByteArray &id) { return before.contains(id); })
                && redis.info("commandstats", "cmdstat_evalsha", "calls") >= calls + takes;
        });
    }

    // A new stream whose name the relay did not follow yet: once its subscription counts, it
    // gets the line that covers whatever passed it by meanwhile, and nothing else.
    static bool caughtUp(Stream &stream)
    {
        return stream.waitForBody(resumedLine.size()) && stream.body() == resumedLine;
    }

    // The SUBSCRIBEs Redis refused, and the checks (scripts run) it answered.
    static long long refusedSubscribes(const RedisTestServer &redis)
    {
        return redis.info("commandstats", "cmdstat_subscribe", "rejected_calls");
    }
    // The connections Redis accepted since it started.
    static long long connectionsReceived(const RedisTestServer &redis)
    {
        const QByteArray stats = redis.command({"INFO", "stats"});
        const QByteArray field = "total_connections_received:";
        const qsizetype at = stats.indexOf(field) + field.size();
        return stats.mid(at, stats.indexOf('\r', at) - at).toLongLong();
    }
    static long long scriptsRun(const RedisTestServer &redis)
    {
        return redis.info("commandstats", "cmdstat_evalsha", "calls")
            + redis.info("commandstats", "cmdstat_eval", "calls");
    }

    // How often Redis's ACL refused the relays a key (ACL LOG counts the repeats of one refusal
    // in one entry).
    static long long denials(const RedisTestServer &redis, const QByteArray &key)
    {
        const QByteArray log = redis.command({"ACL", "LOG"});
        const QByteArray count = "$5\r\ncount\r\n:";
        long long total = 0;
        for (qsizetype at = log.indexOf(count); at >= 0;) {
            const qsizetype figure = at + count.size();
            const qsizetype next = log.indexOf(count, figure);
            const QByteArray entry = log.mid(figure, next < 0 ? -1 : next - figure);
            if (entry.contains("\r\n" + key + "\r\n")) {
                total += entry.left(entry.indexOf("\r\n")).toLongLong();
            }
            at = next;
        }
        return total;
    }

    // The ACL of the relays' user: their own channels, and those of the first `allowed` names.
    static QList<QByteArray> channelRules(const QList<QByteArray> &names, bool scripting)
    {
        QList<QByteArray> rules {
            "ACL", "SETUSER", "default", "on", "nopass", "~*", "resetchannels", "&tolvo:relay:*"};
        for (const QByteArray &name : names) {
            rules << "&tolvo:events:" + name;
        }
        rules << "+@all";
        if (!scripting) {
            rules << "-@scripting";
        }
        return rules;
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
        QVERIFY(startReplica(replica));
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

        const long long takesRefused = refusals(replica);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(notify(port, nameB, "exists", "refused"), 200);
        }
        QCOMPARE(notify(port, nameC, "exists", "here"), 200);
        QVERIFY(local.waitForBody((resumedLine + eventLine("exists", "here")).size()));
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMax; }));
        const long long tried = refusals(replica);
        QVERIFY(tried > takesRefused);
        QVERIFY(waitFor([&] { return refusals(replica) >= tried + 3; }));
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

    // On a replica a post nobody hears is refused (its keep writes), and nothing else is: the
    // posts after it cross at once, its line waits here for a stream of its name, and each
    // line is tried again on its own.
    void refusedKeepHoldsBackNoOtherLine()
    {
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        QVERIFY(startPair(&replica));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &replica));
        // Held oldest first.
        const QByteArray x = nameNumbered(1);
        const QByteArray y = nameNumbered(2);
        const QByteArray z = nameNumbered(3);
        const QByteArray held = eventLine("exists", "held");
        for (const QByteArray &name : {x, y, z}) {
            QCOMPARE(notify(portA(), name, "exists", "held"), 200);
        }
        QVERIFY(waitFor([&] { return m_logA->count("refuses commands") == 1; }));
        QByteArray wants = resumedLine;
        for (int i = 0; i < 5; ++i) {
            const QByteArray id = "cross-" + QByteArray::number(i);
            QCOMPARE(notify(portA(), nameA, "exists", id), 200);
            wants += eventLine("exists", id);
        }
        QVERIFY(onB.waitForBody(wants.size()));
        QCOMPARE(onB.body(), wants);
        // (Its take refused too, it then gets the line that covers what passed it by.)
        Stream zOnA(portA(), z);
        QVERIFY(zOnA.waitForBody((held + resumedLine).size()));
        QCOMPARE(zOnA.body(), held + resumedLine);

        // Heard on B now, x is taken at its next try; y is refused again on its own.
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == longestWait; }));
        Stream xOnB(portB(), x);
        QVERIFY(subscribed(x, 1, &replica));
        QVERIFY(xOnB.waitUntil([&] { return xOnB.body().contains(held); }));
        const long long afterX = refusals(replica);
        QVERIFY(waitFor([&] { return refusals(replica) >= afterX + 2; }));
        QCOMPARE(m_logA->count("takes commands again"), 0);

        // Promoted: y is kept for the next stream anywhere; x was heard and z taken here.
        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        QVERIFY(waitFor([&] { return replica.keeps(y); }));
        QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
        QVERIFY(!replica.keeps(x));
        QVERIFY(!replica.keeps(z));
        QCOMPARE(notify(portA(), x, "exists", "fence"), 200);
        const QByteArray fence = eventLine("exists", "fence");
        QVERIFY(xOnB.waitUntil([&] { return xOnB.body().endsWith(fence); }));
        QCOMPARE(xOnB.body().count(held), 1);
        QCOMPARE(m_logA->count("refuses commands"), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    void refusedKeepStillReachesListeners_data()
    {
        QTest::addColumn<QList<QByteArray>>("rules");
        QTest::newRow("keys but x:* refused") << QList<QByteArray> {"resetkeys", "~x:*"};
        QTest::newRow("scripts refused") << QList<QByteArray> {"-@scripting"};
        QTest::newRow("SET refused") << QList<QByteArray> {"-set"};
    }

    // An ACL refuses what keeps a post nobody hears on A (perhaps the whole script that would
    // publish it): the post still reaches B's stream, once, and A holds its line, tried again
    // now and then without holding anything else back.
    void refusedKeepStillReachesListeners()
    {
        QFETCH(QList<QByteArray>, rules);
        RedisTestServer redis;
        QVERIFY(redis.start());
        const QList<QByteArray> user {
            "ACL", "SETUSER", "default", "on", "nopass", "~*", "&*", "+@all"};
        QVERIFY(redis.command(user + rules).startsWith("+OK"));
        QVERIFY(startPair(&redis));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &redis));

        QByteArray wants = resumedLine;
        for (int i = 0; i < 3; ++i) {
            const QByteArray id = "cross-" + QByteArray::number(i);
            QCOMPARE(notify(portA(), nameA, "exists", id), 200);
            wants += eventLine("exists", id);
            QVERIFY(onB.waitForBody(wants.size()));
        }
        // Nobody hears this one: it waits on A for a stream of its name.
        QCOMPARE(notify(portA(), nameB, "exists", "unheard"), 200);
        QElapsedTimer wait;
        wait.start();
        QVERIFY(waitFor([&] { return wait.elapsed() > 2 * longestWait.count(); }));
        QCOMPARE(notify(portB(), nameA, "exists", "fence"), 200);
        wants += eventLine("exists", "fence");
        QVERIFY(onB.waitForBody(wants.size()));
        QCOMPARE(onB.body(), wants);
        // Opened while a try of the line may be out, the stream can have its catch-up line first.
        Stream onA(portA(), nameB);
        const QByteArray unheard = eventLine("exists", "unheard");
        QVERIFY(onA.waitUntil([&] { return onA.body().contains(unheard); }));
        QCOMPARE(onA.body().count(unheard), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    void aStreamOpenedWhileItsLineIsOutTakesItOnceRefused_data()
    {
        QTest::addColumn<bool>("keepOnly");
        QTest::newRow("a post nobody heard") << false;
        QTest::newRow("a line A only had to keep") << true;
    }

    // A line whose keep an ACL refuses is out for a try when a stream of its name opens here: once
    // the try is refused the stream takes the line then, before the catch-up line its subscription
    // brings, not at the line's next try, and never again. One that only had to be kept is then
    // done with.
    void aStreamOpenedWhileItsLineIsOutTakesItOnceRefused()
    {
        QFETCH(bool, keepOnly);
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "&*", "+@all",
                        "resetkeys", "~x:*"})
                    .startsWith("+OK"));
        RedisLinkProxy slow(redis.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(&redis, nullptr, slow.url()));
        std::unique_ptr<Stream> onB;
        if (keepOnly) {
            // A's last stream goes while B's post is on its way: A has to keep it.
            auto first = std::make_unique<Stream>(portA(), nameB);
            onB = std::make_unique<Stream>(portB(), nameB);
            QVERIFY(caughtUp(*first));
            QVERIFY(caughtUp(*onB));
            QVERIFY(subscribed(nameB, 2, &redis));
            slow.setDelay(std::chrono::milliseconds(300));
            first.reset();
            QVERIFY(waitFor([&] { return m_a.server->subscriberCount(nameB.toStdString()) == 0; }));
            QCOMPARE(notify(portB(), nameB, "exists", "unheard"), 200);
            QVERIFY(waitFor([&] { return m_logA->count("refuses commands") == 1; }));
            slow.setDelay(std::chrono::milliseconds(0));
            QVERIFY(subscribed(nameB, 1, &redis));
        } else {
            QCOMPARE(notify(portA(), nameB, "exists", "unheard"), 200);
            QVERIFY(waitFor([&] { return m_logA->count("refuses commands") == 1; }));
        }
        // Past the longest wait between tries, a try is out, held up: a keep is refused at once
        // even while Redis's writes pause (the ACL refuses its first key), so its way there is
        // slowed instead.
        if (keepOnly) {
            slow.setDelay(2 * longestWait);
        } else {
            QVERIFY(redis.command({"CLIENT", "PAUSE", "1500", "WRITE"}).startsWith("+OK"));
        }
        QElapsedTimer wait;
        wait.start();
        QVERIFY(waitFor([&] { return wait.elapsed() > 3 * longestWait.count() / 2; }));
        Stream onA(portA(), nameB);
        const QByteArray unheard = eventLine("exists", "unheard");
        QVERIFY(onA.waitUntil([&] { return onA.body().contains(resumedLine); }));
        QVERIFY(onA.body().startsWith(unheard));
        // Past its next tries, had it been held still.
        wait.restart();
        QVERIFY(waitFor([&] { return wait.elapsed() > 3 * longestWait.count(); }));
        QCOMPARE(onA.body().count(unheard), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    // x's channel is refused for good; y's keep only while Redis is a replica. Promoted, Redis
    // takes y at its next try, which it makes in the same pass as x's and after it: x's refusal
    // holds back nothing of y, and x goes on waiting, tried again ever less often.
    void lineRefusedForGoodHoldsBackNoOtherLine()
    {
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        const QByteArray x = nameNumbered(1);
        const QByteArray y = nameNumbered(2);
        const QByteArray z = nameNumbered(3);
        QVERIFY(replica
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "resetchannels",
                        "&tolvo:relay:*", "&tolvo:events:" + y, "&tolvo:events:" + z, "+@all"})
                    .startsWith("+OK"));
        QVERIFY(startPair(&replica));
        // Refused together, so that their tries go together, x first.
        QCOMPARE(notify(portA(), x, "exists", "refused"), 200);
        QCOMPARE(notify(portA(), y, "exists", "held"), 200);
        QVERIFY(waitFor([&] {
            return refusals(replica) >= 1
                && replica.info("errorstats", "errorstat_ERR", "count") >= 1;
        }));
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == longestWait; }));

        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        QVERIFY(waitFor([&] { return replica.keeps(y); }));
        Stream yOnB(portB(), y);
        QVERIFY(yOnB.waitForBody(eventLine("exists", "held").size()));
        QCOMPARE(yOnB.body(), eventLine("exists", "held"));
        // x waits, tried about once per longest wait (a script refused by the ACL, and what goes
        // in its place): no more than a few times in 2 s.
        const auto refusedForGood = [&] {
            return replica.info("errorstats", "errorstat_ERR", "count")
                + replica.info("errorstats", "errorstat_NOPERM", "count");
        };
        const long long before = refusedForGood();
        QElapsedTimer wait;
        wait.start();
        QVERIFY(waitFor([&] { return wait.elapsed() > 2000; }));
        QVERIFY(refusedForGood() > before);
        QVERIFY(refusedForGood() <= before + 2 * (2000 / longestWait.count() + 4));
        QVERIFY(!replica.keeps(x));
        // Redis takes writes, but x still waits: the refusals are not over.
        QCOMPARE(notify(portA(), z, "exists", "kept"), 200);
        QVERIFY(waitFor([&] { return replica.keeps(z); }));
        QVERIFY(!waitFor([&] { return m_logA->count("takes commands again") > 0; }, 500));
        QCOMPARE(m_logA->count("refuses commands"), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    // A post refused for a stream's name, then a newer one of the name that crosses (heard on
    // A, or on its way while the older one's refusal comes back): the older line never goes
    // out after it, here or on B.
    void olderRefusedLineNeverFollowsANewerOne_data()
    {
        QTest::addColumn<bool>("inFlight");
        QTest::newRow("the older one held") << false;
        QTest::newRow("the older one's refusal on its way") << true;
    }

    void olderRefusedLineNeverFollowsANewerOne()
    {
        QFETCH(bool, inFlight);
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        RedisLinkProxy slow(replica.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(&replica, nullptr, slow.url()));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &replica));
        // Keeping is refused; nobody hears it on A (B's take is refused too, and B's stream got
        // its line).
        const long long before = refusals(replica);
        if (inFlight) {
            slow.setDelay(std::chrono::milliseconds(600));
        }
        onB.close();
        QVERIFY(subscribed(nameA, 0, &replica));
        QCOMPARE(notify(portA(), nameA, "exists", "older"), 200);
        if (!inFlight) {
            QVERIFY(waitFor([&] { return refusals(replica) > before; }));
        }
        Stream onA(portA(), nameA);
        QVERIFY(onA.waitForHead());
        QCOMPARE(notify(portA(), nameA, "exists", "newer"), 200);
        const QByteArray older = eventLine("exists", "older");
        const QByteArray newer = eventLine("exists", "newer");
        QVERIFY(onA.waitUntil([&] { return onA.body().contains(newer); }));
        QVERIFY(waitFor([&] { return refusals(replica) > before; }));
        slow.setDelay(std::chrono::milliseconds(0));
        Stream again(portB(), nameA);
        QVERIFY(subscribed(nameA, 2, &replica));

        // Promoted, and past any try of the older line: a fence comes last on both streams.
        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        QElapsedTimer wait;
        wait.start();
        QVERIFY(waitFor([&] { return wait.elapsed() > 3 * longestWait.count(); }));
        QCOMPARE(notify(portB(), nameA, "exists", "fence"), 200);
        const QByteArray fence = eventLine("exists", "fence");
        for (Stream *stream : {&onA, &again}) {
            QVERIFY(stream->waitUntil([&] { return stream->body().endsWith(fence); }));
        }
        QVERIFY2(
            !onA.body().mid(onA.body().indexOf(newer)).contains(older), onA.body().constData());
        QVERIFY2(!again.body().contains(older), again.body().constData());
        QVERIFY(!replica.keeps(nameA));
    }

    // Redis forgot the scripts: a post nobody hears on A meets NOSCRIPT on its way, and a newer
    // line of the name, heard by a stream opened on A meanwhile, crosses as a plain PUBLISH.
    // The older one is not sent again whole behind it.
    void olderLineAnsweredNoScriptNeverFollowsANewerOne()
    {
        RedisLinkProxy slow(m_redis.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(nullptr, nullptr, slow.url()));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1));

        QVERIFY(m_redis.command({"SCRIPT", "FLUSH"}).startsWith("+OK"));
        slow.setDelay(std::chrono::milliseconds(500));
        QCOMPARE(notify(portA(), nameA, "exists", "older"), 200);
        Stream onA(portA(), nameA);
        QVERIFY(onA.waitForHead());
        QCOMPARE(notify(portA(), nameA, "exists", "newer"), 200);
        const QByteArray older = eventLine("exists", "older");
        const QByteArray newer = eventLine("exists", "newer");
        QVERIFY(onB.waitUntil([&] { return onB.body().contains(newer); }));
        QVERIFY(
            waitFor([&] { return m_redis.info("errorstats", "errorstat_NOSCRIPT", "count") > 0; }));
        slow.setDelay(std::chrono::milliseconds(0));
        QVERIFY(subscribed(nameA, 2));
        QCOMPARE(notify(portA(), nameA, "exists", "fence"), 200);
        const QByteArray fence = eventLine("exists", "fence");
        QVERIFY(onB.waitUntil([&] { return onB.body().endsWith(fence); }));
        QVERIFY2(
            !onB.body().mid(onB.body().indexOf(newer)).contains(older), onB.body().constData());
        QVERIFY(!m_redis.keeps(nameA));
    }

    // A line refused over and over waits long for its next try; a line refused once meanwhile
    // is tried after its own short wait, not at the other's timer: Redis takes it (its key is
    // allowed once refused) before the first line is tried again.
    void lineDueSoonerDoesNotWaitForAnothersTimer()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        const QByteArray x = nameNumbered(1);
        const QByteArray y = nameNumbered(2);
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "resetkeys",
                        "~tolvo:pending-names", "&*", "+@all"})
                    .startsWith("+OK"));
        BackendOptions options = sharing(redis.url());
        options.redisRetryMax = std::chrono::seconds(60);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        QCOMPARE(notify(port, x, "exists", "refused"), 200);
        // Its wait is 3.2 s once this is the backoff.
        QVERIFY(waitFor(
            [&] { return m_a.server->redisRetryDelay() >= std::chrono::milliseconds(6400); }));
        const long long xTries = denials(redis, "tolvo:pending:" + x);
        QVERIFY(xTries >= 7);

        QCOMPARE(notify(port, y, "exists", "kept"), 200);
        QVERIFY(waitFor([&] { return denials(redis, "tolvo:pending:" + y) >= 1; }));
        QVERIFY(
            redis.command({"ACL", "SETUSER", "default", "~tolvo:pending:" + y}).startsWith("+OK"));
        QVERIFY(waitFor([&] { return redis.keeps(y); }));
        QCOMPARE(denials(redis, "tolvo:pending:" + x), xTries);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    // Each new name's take is refused on a replica, and the posts between them are taken:
    // that is one refusal, logged when it starts and when Redis takes a write again.
    void oneRefusalLogsTwoLines()
    {
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        QVERIFY(startPair(&replica));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &replica));
        std::vector<std::unique_ptr<Stream>> streams;
        QByteArray wants = resumedLine;
        for (int i = 0; i < 3; ++i) {
            streams.push_back(std::make_unique<Stream>(portA(), nameNumbered(10 + i)));
            QVERIFY(caughtUp(*streams.back()));
            const QByteArray id = "cross-" + QByteArray::number(i);
            QCOMPARE(notify(portA(), nameA, "exists", id), 200);
            wants += eventLine("exists", id);
            QVERIFY(onB.waitForBody(wants.size()));
        }
        QCOMPARE(onB.body(), wants);
        QCOMPARE(m_logA->count("refuses commands"), 1);
        QCOMPARE(m_logA->count("takes commands again"), 0);

        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        Stream last(portA(), nameNumbered(13));
        QVERIFY(caughtUp(last));
        QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
        QCOMPARE(m_logA->count("refuses commands"), 1);
    }

    void lineOnlyToKeepIsTriedAgainAsAKeep_data()
    {
        QTest::addColumn<bool>("takenHere");
        QTest::newRow("kept") << false;
        QTest::newRow("taken by a stream on A meanwhile") << true;
    }

    // A's last stream goes while B's post is on its way: A, still subscribed, has to keep the
    // line, and the replica refuses that. Tried again, it is kept, never published: B's stream,
    // which had it, does not get it twice. Taken by a new stream on A meanwhile, it is not kept
    // at all, or the next stream anywhere would get it again.
    void lineOnlyToKeepIsTriedAgainAsAKeep()
    {
        QFETCH(bool, takenHere);
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        RedisLinkProxy slow(replica.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(&replica, nullptr, slow.url()));
        auto onA = std::make_unique<Stream>(portA(), nameA);
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(*onA));
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 2, &replica));

        slow.setDelay(std::chrono::milliseconds(300));
        onA.reset();
        QVERIFY(waitFor([&] { return m_a.server->subscriberCount(nameA.toStdString()) == 0; }));
        const long long before = refusals(replica);
        QCOMPARE(notify(portB(), nameA, "exists", "once"), 200);
        QVERIFY(waitFor([&] { return refusals(replica) >= before + 3; }));
        QVERIFY(subscribed(nameA, 1, &replica));
        QCOMPARE(notify(portB(), nameA, "exists", "fence"), 200);
        const QByteArray once = eventLine("exists", "once");
        const QByteArray onBWants = resumedLine + once + eventLine("exists", "fence");
        QVERIFY(onB.waitForBody(onBWants.size()));
        QCOMPARE(onB.body(), onBWants);
        if (takenHere) {
            onA = std::make_unique<Stream>(portA(), nameA);
            QVERIFY(onA->waitForBody(once.size()));
            QVERIFY(onA->body().startsWith(once));
            // Its take is done with: a line kept after it would wait there for the next stream.
            QVERIFY(subscribed(nameA, 2, &replica));
        }

        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        if (takenHere) {
            // Past its next try, and nothing refused is left once Redis takes a write.
            QElapsedTimer wait;
            wait.start();
            QVERIFY(waitFor([&] { return wait.elapsed() > 3 * longestWait.count(); }));
            QCOMPARE(notify(portA(), nameC, "exists", "unheard"), 200);
            QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
            QVERIFY(!replica.keeps(nameA));
            // Nor taken again by A's subscription, should Redis have kept it.
            QVERIFY(!onA->waitUntil([&] { return onA->body().count(once) > 1; }, 1000));
        } else {
            QVERIFY(waitFor([&] { return replica.keeps(nameA); }));
        }
        QCOMPARE(notify(portB(), nameA, "exists", "after"), 200);
        const QByteArray after = onBWants + eventLine("exists", "after");
        QVERIFY(onB.waitForBody(after.size()));
        QCOMPARE(onB.body(), after);
    }

    // The replica is gone and a master has its address: the new link has no refusal to get
    // over, and what the replica refused goes out with it.
    void newLinkStartsWithNoRefusal()
    {
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        QVERIFY(startPair(&replica));
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &replica));
        QCOMPARE(notify(portA(), nameB, "exists", "held"), 200);
        QVERIFY(waitFor([&] { return m_logA->count("refuses commands") == 1; }));

        replica.kill();
        replica.setReplicaOf(0);
        QVERIFY(replica.start());
        QVERIFY(waitFor([&] { return m_logA->count("is back") == 1 && linked(); }));
        QVERIFY(waitFor([&] { return replica.keeps(nameB); }));
        QVERIFY(subscribed(nameA, 1, &replica));
        QCOMPARE(notify(portA(), nameA, "exists", "after"), 200);
        const QByteArray after = eventLine("exists", "after");
        QVERIFY(onB.waitUntil([&] { return onB.body().endsWith(after); }));
        // The refusal ends as the new Redis takes what the old one refused.
        QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
        QCOMPARE(m_logA->count("refuses commands"), 1);
    }

    void refusedSubscriptionCostsOtherNamesNothing_data()
    {
        QTest::addColumn<bool>("wrongAnswer");
        QTest::addColumn<bool>("unsubscribedFirst");
        QTest::newRow("Redis asked first") << false << false;
        QTest::newRow("Redis said yes, then refused") << true << false;
        // The UNSUBSCRIBE's answer is off the queue that tells which SUBSCRIBE was refused.
        QTest::newRow("Redis said yes, then refused, after an UNSUBSCRIBE") << true << true;
    }

    // An ACL that allows some channels only: a stream of a name it refuses is served here
    // alone, the refusal is logged once, and the other names' subscriptions and the relay's
    // connections stay as they are.
    void refusedSubscriptionCostsOtherNamesNothing()
    {
        QFETCH(bool, wrongAnswer);
        QFETCH(bool, unsubscribedFirst);
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "resetchannels",
                        "&tolvo:relay:*", "&tolvo:events:" + nameA, "+@all"})
                    .startsWith("+OK"));
        // Else A's link turns Redis's "no" (and every other nil) into a "yes".
        RedisLinkProxy lying(redis.port(), [](const QByteArray &answer) {
            return QByteArray(answer).replace("$-1\r\n", ":1\r\n");
        });
        QVERIFY(lying.start());
        QVERIFY(startPair(&redis, nullptr, wrongAnswer ? lying.url() : QByteArray()));
        if (unsubscribedFirst) {
            auto gone = std::make_unique<Stream>(portA(), nameA);
            QVERIFY(caughtUp(*gone));
            gone.reset();
            QVERIFY(subscribed(nameA, 0, &redis));
        }
        QList<QByteArray> links = redis.clients();
        auto refused = std::make_unique<Stream>(portA(), nameC);
        QVERIFY(refused->waitForHead());
        QVERIFY(waitFor([&] { return m_logA->count("refuses the subscription") == 1; }));
        QVERIFY(waitFor([&] { return linked(); }));
        Stream onA(portA(), nameA);
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onA));
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 2, &redis));
        if (wrongAnswer) {
            // The wrong answer cost A one new link, made without that name.
            QVERIFY(redis.clients() != links);
            links = redis.clients();
        }

        QByteArray wants = resumedLine;
        for (int i = 0; i < 3; ++i) {
            const QByteArray id = "cross-" + QByteArray::number(i);
            QCOMPARE(notify(portB(), nameA, "exists", id), 200);
            wants += eventLine("exists", id);
        }
        QVERIFY(onA.waitForBody(wants.size()));
        QCOMPARE(onA.body(), wants);
        QCOMPARE(notify(portA(), nameC, "exists", "here"), 200);
        QVERIFY(refused->waitForBody(eventLine("exists", "here").size()));
        // A stream of it again: Redis is not asked again.
        refused.reset();
        QVERIFY(waitFor([&] { return m_a.server->subscriberCount(nameC.toStdString()) == 0; }));
        Stream again(portA(), nameC);
        QVERIFY(again.waitForHead());
        QCOMPARE(notify(portB(), nameA, "exists", "fence"), 200);
        wants += eventLine("exists", "fence");
        QVERIFY(onA.waitForBody(wants.size()));
        QCOMPARE(onA.body(), wants);
        QCOMPARE(redis.clients(), links);
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    void nameAllowedAgainIsHeard_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("the ACL opened, past the refusal's memory") << false;
        QTest::newRow("a new link to a Redis without the ACL") << true;
    }

    // A name whose subscription an ACL refused is subscribed while its stream stays open, once
    // Redis allows it: asked again when the relay's memory of the refusal ends, or at once on
    // a new link, which starts with no refusal of any kind. The refusal's end is logged once
    // Redis allows it, not at the link's end.
    void nameAllowedAgainIsHeard()
    {
        QFETCH(bool, reconnect);
        RedisTestServer redis; // its ACL changes
        QVERIFY(redis.start());
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "resetchannels",
                        "&tolvo:relay:*", "&tolvo:events:" + nameA, "+@all"})
                    .startsWith("+OK"));
        BackendOptions options = sharing(redis.url());
        if (!reconnect) {
            options.pendingLifetime = std::chrono::milliseconds(1500);
        }
        QVERIFY(m_a.start(options) != 0);
        options.log = {};
        QVERIFY(m_b.start(options) != 0);
        QVERIFY(waitFor([&] { return linked(); }));
        Stream refused(portA(), nameC);
        QVERIFY(refused.waitForHead());
        QVERIFY(waitFor([&] { return m_logA->count("refuses the subscription") == 1; }));

        if (reconnect) {
            // A restarted test Redis has no ACL.
            redis.kill();
            QVERIFY(waitFor([&] { return !m_a.server->redisConnected(); }));
            QVERIFY(redis.start());
        } else {
            QVERIFY(redis.command({"ACL", "SETUSER", "default", "allchannels"}).startsWith("+OK"));
        }
        QVERIFY(subscribed(nameC, 1, &redis));
        QVERIFY(waitFor([&] { return linked(); }));
        QCOMPARE(notify(portB(), nameC, "exists", "crossed"), 200);
        const QByteArray crossed = eventLine("exists", "crossed");
        QVERIFY(refused.waitUntil([&] { return refused.body().endsWith(crossed); }));
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
        QVERIFY(waitFor([&] { return m_logA->count("allows the subscription") == 1; }));
    }

    // Redis cannot say which names A may subscribe to (its user may run no script): twenty
    // refused names cost the allowed one nothing, neither a line nor its connections, and the
    // refusal is logged once.
    void refusedNamesRedisCannotTellOfCostOthersNothing()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "resetchannels",
                        "&tolvo:relay:*", "&tolvo:events:" + nameA, "+@all", "-@scripting"})
                    .startsWith("+OK"));
        QList<QByteArray> ofA;
        QVERIFY(startPair(&redis, &ofA));
        Stream onA(portA(), nameA);
        Stream onB(portB(), nameA);
        QVERIFY(caughtUp(onA));
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 2, &redis));

        QByteArray wants = resumedLine;
        std::vector<std::unique_ptr<Stream>> refused;
        for (int i = 0; i < 20; ++i) {
            refused.push_back(std::make_unique<Stream>(portA(), nameNumbered(100 + i)));
            QVERIFY(refused.back()->waitForHead());
            const QByteArray id = "cross-" + QByteArray::number(i);
            QCOMPARE(notify(portB(), nameA, "exists", id), 200);
            wants += eventLine("exists", id);
        }
        QVERIFY(waitFor([&] { return refusedSubscribes(redis) == 20; }));
        QCOMPARE(notify(portB(), nameA, "exists", "fence"), 200);
        wants += eventLine("exists", "fence");
        QVERIFY(onA.waitForBody(wants.size()));
        QCOMPARE(onA.body(), wants);
        const QList<QByteArray> now = redis.clients();
        QVERIFY(std::all_of(
            ofA.begin(), ofA.end(), [&](const QByteArray &id) { return now.contains(id); }));
        QCOMPARE(m_logA->count("unreachable"), 0);
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
        // Each refused name is still served here.
        QCOMPARE(notify(portA(), nameNumbered(105), "exists", "here"), 200);
        QVERIFY(refused[5]->waitForBody(eventLine("exists", "here").size()));
    }

    // Redis cannot say which names A may subscribe to. A name's last stream closes, and, right
    // behind the UNSUBSCRIBEs that follow another name's try, a refused name's first stream
    // opens, every answer on its way: the refusal is told of the right name and costs the
    // others nothing.
    void refusedNameRightBehindAnUnsubscribe()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "resetchannels",
                        "&tolvo:relay:*", "&tolvo:events:" + nameA, "&tolvo:events:" + nameB,
                        "+@all", "-@scripting"})
                    .startsWith("+OK"));
        RedisLinkProxy slow(redis.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(&redis, nullptr, slow.url()));
        auto first = std::make_unique<Stream>(portA(), nameA);
        QVERIFY(caughtUp(*first));
        QVERIFY(subscribed(nameA, 1, &redis));

        slow.setDelay(std::chrono::milliseconds(300));
        first.reset();
        Stream tried(portA(), nameB);
        QVERIFY(tried.waitForHead());
        // Redis took the try: its UNSUBSCRIBE is on its way before the refused name's try.
        QVERIFY(subscribed(nameB, 1, &redis));
        Stream refused(portA(), nameC);
        QVERIFY(refused.waitForHead());
        QVERIFY(waitFor([&] { return refusedSubscribes(redis) == 1; }));
        QVERIFY(waitFor([&] { return m_logA->count("refuses the subscription") == 1; }));
        slow.setDelay(std::chrono::milliseconds(0));
        QVERIFY(subscribed(nameA, 0, &redis));
        QVERIFY(caughtUp(tried));
        QVERIFY(subscribed(nameB, 1, &redis));

        Stream second(portA(), nameA);
        QVERIFY(caughtUp(second));
        QVERIFY(subscribed(nameA, 1, &redis));
        QCOMPARE(notify(portB(), nameA, "exists", "after"), 200);
        QCOMPARE(notify(portB(), nameB, "exists", "after"), 200);
        const QByteArray after = resumedLine + eventLine("exists", "after");
        QVERIFY(second.waitForBody(after.size()));
        QVERIFY(tried.waitForBody(after.size()));
        QCOMPARE(second.body(), after);
        QCOMPARE(tried.body(), after);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    // Where Redis cannot say which names A may subscribe to, a name is tried on a connection of
    // its own: one that is accepted and never answered is a lost link like any other, and the
    // name is tried again and subscribed on the next one.
    void trialConnectionNeverAnsweredIsALostLink()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis
                    .command({"ACL", "SETUSER", "default", "on", "nopass", "~*", "&*", "+@all",
                        "-@scripting"})
                    .startsWith("+OK"));
        RedisLinkProxy hanging(redis.port());
        QVERIFY(hanging.start());
        BackendOptions options = sharing(hanging.url());
        options.redisTimeout = std::chrono::milliseconds(300);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));

        hanging.setNewLinksHang(true);
        Stream onA(port, nameA);
        QVERIFY(onA.waitForHead());
        QVERIFY(waitFor([&] { return m_logA->count("unreachable") == 1; }));
        QCOMPARE(redis.subscribers(nameA), 0);
        hanging.setNewLinksHang(false);
        QVERIFY(waitFor([&] { return m_logA->count("is back") == 1; }));
        QVERIFY(subscribed(nameA, 1, &redis));
        QVERIFY(caughtUp(onA));
    }

    // A name's last stream on A closes and another opens before Redis has answered the
    // UNSUBSCRIBE: its SUBSCRIBE goes right behind it, and B's lines reach the new stream.
    void subscribeRightBehindItsOwnUnsubscribe_data()
    {
        QTest::addColumn<bool>("check");
        QTest::newRow("Redis tells") << true;
        QTest::newRow("Redis cannot tell") << false;
    }

    void subscribeRightBehindItsOwnUnsubscribe()
    {
        QFETCH(bool, check);
        RedisTestServer redis;
        QVERIFY(redis.start());
        QList<QByteArray> rules {"ACL", "SETUSER", "default", "on", "nopass", "~*", "&*", "+@all"};
        if (!check) {
            rules << "-@scripting";
        }
        QVERIFY(redis.command(rules).startsWith("+OK"));
        RedisLinkProxy slow(redis.port());
        QVERIFY(slow.start());
        QVERIFY(startPair(&redis, nullptr, slow.url()));
        auto first = std::make_unique<Stream>(portA(), nameA);
        QVERIFY(caughtUp(*first));
        QVERIFY(subscribed(nameA, 1, &redis));

        slow.setDelay(std::chrono::milliseconds(300));
        first.reset();
        QVERIFY(waitFor([&] { return m_a.server->subscriberCount(nameA.toStdString()) == 0; }));
        Stream second(portA(), nameA);
        QVERIFY(second.waitForHead());
        slow.setDelay(std::chrono::milliseconds(0));
        QVERIFY(caughtUp(second));
        QVERIFY(subscribed(nameA, 1, &redis));
        QCOMPARE(notify(portB(), nameA, "exists", "after"), 200);
        const QByteArray wants = resumedLine + eventLine("exists", "after");
        QVERIFY(second.waitForBody(wants.size()));
        QCOMPARE(second.body(), wants);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    void linkCutOrAclChangeCostsEachNameItsOwnCommand_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("revoke");
        QTest::newRow("Redis tells, link cut") << true << false;
        QTest::newRow("Redis cannot tell, link cut") << false << false;
        QTest::newRow("Redis tells, ACL revokes two") << true << true;
        QTest::newRow("Redis cannot tell, ACL revokes two") << false << true;
    }

    // A follows five names Redis allows and thirty it refuses; then its link is cut, or the ACL
    // revokes two of the allowed names (Redis closes A's subscriptions for it). Every name is
    // asked or tried again on its own: a refused one costs one SUBSCRIBE at most (none where
    // Redis tells), none is sent again for another's refusal, the link is made once, and the
    // names still allowed are subscribed again at once and hear the other relay.
    void linkCutOrAclChangeCostsEachNameItsOwnCommand()
    {
        QFETCH(bool, check);
        QFETCH(bool, revoke);
        const int refusedCount = 30;
        QList<QByteArray> allowed;
        for (int i = 0; i < 5; ++i) {
            allowed << nameNumbered(i);
        }
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis.command(channelRules(allowed, check)).startsWith("+OK"));
        QList<QByteArray> ofA;
        QVERIFY(startPair(&redis, &ofA));
        QList<QByteArray> ofB = redis.clients();
        ofB.removeIf([&](const QByteArray &id) { return ofA.contains(id); });
        std::vector<std::unique_ptr<Stream>> onA;
        std::vector<std::unique_ptr<Stream>> refused;
        QVERIFY(openOnA(allowed, refusedCount, 100, onA, refused));
        QVERIFY(std::all_of(allowed.begin(), allowed.end(),
            [&](const QByteArray &name) { return subscribed(name, 1, &redis); }));

        const long long refusedBefore = refusedSubscribes(redis);
        const long long checksBefore = scriptsRun(redis);
        const long long subscribesBefore
            = redis.info("commandstats", "cmdstat_subscribe", "calls") + refusedBefore;
        const QList<QByteArray> still = revoke ? allowed.mid(0, 3) : allowed;
        if (revoke) {
            QVERIFY(redis.command(channelRules(still, check)).startsWith("+OK"));
        } else {
            for (const QByteArray &id : redis.clients()) {
                if (!ofB.contains(id)) {
                    redis.integer({"CLIENT", "KILL", "ID", id});
                }
            }
        }
        QVERIFY(waitFor([&] { return m_logA->count("is back") == 1; }));
        // Within a moment, not after a round of backoffs.
        QVERIFY(waitFor(
            [&] {
                return std::all_of(still.begin(), still.end(),
                    [&](const QByteArray &name) { return redis.subscribers(name) == 1; });
            },
            5000));
        // Every name asked again (or tried) on the new link.
        const int nowRefused = refusedCount + int(allowed.size() - still.size());
        if (check) {
            QVERIFY(waitFor(
                [&] { return scriptsRun(redis) >= checksBefore + refusedCount + allowed.size(); }));
            QVERIFY(waitFor([&] { return m_logA->count(servedAlone(nowRefused)) > 0; }));
        } else {
            QVERIFY(
                waitFor([&] { return refusedSubscribes(redis) - refusedBefore == nowRefused; }));
        }
        const long long subscribesRefused = refusedSubscribes(redis) - refusedBefore;
        if (check) {
            QCOMPARE(subscribesRefused, 0);
        } else {
            QVERIFY2(subscribesRefused <= nowRefused, QByteArray::number(subscribesRefused));
        }
        // A's new subscription connection: its own channel and each name still allowed; where
        // Redis cannot tell, each try too, and its connection's own channel, made again after
        // each refusal.
        const auto stillCount = static_cast<long long>(still.size());
        const long long subscribes = redis.info("commandstats", "cmdstat_subscribe", "calls")
            + refusedSubscribes(redis) - subscribesBefore;
        QVERIFY2(
            subscribes <= 1 + stillCount + (check ? 0 : 1 + nowRefused + stillCount + nowRefused),
            QByteArray::number(subscribes));

        for (int i = 0; i < int(still.size()); ++i) {
            const QByteArray id = "after-" + QByteArray::number(i);
            QCOMPARE(notify(portB(), still[i], "exists", id), 200);
            QVERIFY(onA[std::size_t(i)]->waitUntil(
                [&] { return onA[std::size_t(i)]->body().endsWith(eventLine("exists", id)); }));
        }
        QCOMPARE(notify(portA(), nameNumbered(105), "exists", "here"), 200);
        QVERIFY(refused[5]->waitUntil(
            [&] { return refused[5]->body().endsWith(eventLine("exists", "here")); }));
    }

    // Redis cannot say which names A may subscribe to, and refuses hundreds of them, each
    // refusal dropping the trial connection. One cut of A's subscription link: the new trial
    // connections come at the relay's bound, not one per refused name at once, and the names
    // allowed before are tried first, so that their lines cross again at once.
    void refusedNamesRedisCannotTellOfCostBoundedConnections()
    {
        const int refusedCount = 300;
        QList<QByteArray> allowed;
        for (int i = 0; i < 5; ++i) {
            allowed << nameNumbered(i);
        }
        RedisTestServer redis;
        QByteArray subscriber;
        std::vector<std::unique_ptr<Stream>> onA;
        std::vector<std::unique_ptr<Stream>> refused;
        QVERIFY(
            startWithRefusedNames(redis, allowed, allowed, refusedCount, subscriber, onA, refused));
        const long long before = connectionsReceived(redis);
        QCOMPARE(redis.integer({"CLIENT", "KILL", "ID", subscriber}), 1);
        // The first second: the link's two connections, and the trial connections within the
        // bound of 100 a second and its burst, with a margin.
        QThread::msleep(1000);
        const long long made = connectionsReceived(redis) - before;
        qInfo("connections in the first second: %lld", made);
        QVERIFY2(made <= 150, QByteArray::number(made));

        QVERIFY(waitFor([&] {
            return std::all_of(allowed.begin(), allowed.end(),
                [&](const QByteArray &name) { return redis.subscribers(name) == 1; });
        }));
        for (int i = 0; i < int(allowed.size()); ++i) {
            const QByteArray id = "after-" + QByteArray::number(i);
            QCOMPARE(notify(portB(), allowed[i], "exists", id), 200);
            QVERIFY(onA[std::size_t(i)]->waitUntil(
                [&] { return onA[std::size_t(i)]->body().endsWith(eventLine("exists", id)); }));
        }
        QVERIFY(waitFor([&] { return refusedSubscribes(redis) == 2 * refusedCount; }));
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
    }

    // More names refused than the relay remembers of anything (its bound of pending names): a
    // name still followed is asked again once its refusal's time is over, not at every tick.
    void refusedNamesPastTheBoundAreNotAskedOverAndOver()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis.command(channelRules({}, true)).startsWith("+OK"));
        BackendOptions options = sharing(redis.url());
        options.maxPendingNames = 5;
        options.pendingLifetime = std::chrono::seconds(30);
        options.redisTimeout = std::chrono::milliseconds(1000); // a tick each 250 ms
        QVERIFY(m_a.start(options) != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        const int names = 12;
        std::vector<std::unique_ptr<Stream>> refused;
        for (int i = 0; i < names; ++i) {
            refused.push_back(std::make_unique<Stream>(portA(), nameNumbered(200 + i)));
            QVERIFY(refused.back()->waitForHead());
        }
        QVERIFY(waitFor([&] { return m_logA->count(servedAlone(names)) > 0; }));
        const long long before = scriptsRun(redis);
        // Some ticks: a bound that load only makes easier to hold.
        QThread::msleep(2000);
        QCOMPARE(scriptsRun(redis) - before, 0);
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
    }

    // Redis keeps a line of a name nobody hears; then A holds a newer one whose keep an ACL
    // refuses. A stream of the name opening on A gets A's newer line, and never the older one
    // that its subscription's take finds in Redis: a line of its own covers whatever passed it.
    void streamNeverGetsAnOlderLineThanItHas()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(startPair(&redis));
        QCOMPARE(notify(portB(), nameB, "exists", "older"), 200);
        QVERIFY(waitFor([&] { return redis.keeps(nameB); }));
        QVERIFY(redis.command({"ACL", "SETUSER", "default", "-set"}).startsWith("+OK"));
        QCOMPARE(notify(portA(), nameB, "exists", "newer"), 200);
        QVERIFY(waitFor([&] { return m_logA->count("refuses commands") == 1; }));

        Stream onA(portA(), nameB);
        QVERIFY(subscribed(nameB, 1, &redis));
        QVERIFY(waitFor([&] { return !redis.keeps(nameB); })); // taken
        QCOMPARE(notify(portB(), nameB, "exists", "fence"), 200);
        const QByteArray fence = eventLine("exists", "fence");
        QVERIFY(onA.waitUntil([&] { return onA.body().contains(fence); }));
        QVERIFY(onA.body().startsWith(eventLine("exists", "newer")));
        QVERIFY(!onA.body().contains(eventLine("exists", "older")));
    }

    void namesQueuedBehindARefusedOneAreSubscribed_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("no password") << QByteArray();
        QTest::newRow("a password, which the trial connection gives too") << QByteArray("trialpw");
    }

    // Redis cannot tell which names A may subscribe to. A refused name's try goes first, two
    // allowed names' queued behind it: each is tried on its own (on a connection that
    // authenticates as the others do), the refusal costs its name one try, and the others are
    // subscribed.
    void namesQueuedBehindARefusedOneAreSubscribed()
    {
        QFETCH(QByteArray, password);
        RedisTestServer redis;
        redis.setPassword(password);
        QVERIFY(redis.start());
        QList<QByteArray> rules = channelRules({nameA, nameB}, false);
        if (!password.isEmpty()) {
            rules.replace(rules.indexOf("nopass"), ">" + password);
        }
        QVERIFY(redis.command(rules).startsWith("+OK"));
        QVERIFY(m_a.start(sharing(redis.url(password))) != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));

        Stream refused(portA(), nameC);
        Stream onA(portA(), nameA);
        Stream onB(portA(), nameB);
        QVERIFY(caughtUp(onA));
        QVERIFY(caughtUp(onB));
        QVERIFY(subscribed(nameA, 1, &redis));
        QVERIFY(subscribed(nameB, 1, &redis));
        QVERIFY(waitFor([&] { return m_logA->count("refuses the subscription") == 1; }));
        QCOMPARE(refusedSubscribes(redis), 1);
        QCOMPARE(m_logA->count("unreachable"), 0);
        QCOMPARE(notify(portA(), nameC, "exists", "here"), 200);
        QVERIFY(refused.waitForBody(eventLine("exists", "here").size()));
    }

    void scriptsForgottenBeforeTheChecksAndTakes_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("lines kept for the names") << true;
        QTest::newRow("nothing kept") << false;
    }

    // Redis forgot the scripts (SCRIPT FLUSH; a Redis behind a proxy or a failover may lose them
    // and keep the connection), then the first streams of five names open on A. Their checks,
    // and the takes of what Redis kept for them, meet NOSCRIPT: each loads its script again and
    // goes again, so the streams get their kept lines, the checks stay in use (no name is tried
    // on a connection of its own), and nothing counts as a refusal.
    void scriptsForgottenBeforeTheChecksAndTakes()
    {
        QFETCH(bool, kept);
        QVERIFY(startPair());
        QList<QByteArray> names;
        for (int i = 0; i < 5; ++i) {
            names << nameNumbered(300 + i);
            if (kept) {
                QCOMPARE(notify(portB(), names.back(), "exists", "kept"), 200);
                QVERIFY(waitFor([&] { return m_redis.keeps(names.back()); }));
            }
        }
        QVERIFY(m_redis.command({"SCRIPT", "FLUSH"}).startsWith("+OK"));
        // A name tried on a connection of its own costs a SUBSCRIBE there, besides its own.
        const long long subscribes = m_redis.info("commandstats", "cmdstat_subscribe", "calls");
        const long long loads = m_redis.info("commandstats", "cmdstat_script|load", "calls");

        // All five checks wait in Redis together, so that several meet NOSCRIPT before the
        // first one's load is answered: that one load serves them all.
        m_redis.pause();
        std::vector<std::unique_ptr<Stream>> streams;
        for (const QByteArray &name : names) {
            streams.push_back(std::make_unique<Stream>(portA(), name));
        }
        QVERIFY(waitFor([&] { return m_a.server->streamCount() == std::size_t(names.size()); }));
        m_redis.resume();
        const QByteArray wants = kept ? eventLine("exists", "kept") : resumedLine;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            QVERIFY(streams[i]->waitForBody(wants.size()));
            QVERIFY(subscribed(names[int(i)], 1));
            QVERIFY(!m_redis.keeps(names[int(i)]));
        }
        QCOMPARE(notify(portB(), names.back(), "exists", "fence"), 200);
        QVERIFY(streams.back()->waitForBody((wants + eventLine("exists", "fence")).size()));
        for (const auto &stream : streams) {
            QVERIFY(stream->body().startsWith(wants));
        }
        QCOMPARE(
            m_redis.info("commandstats", "cmdstat_subscribe", "calls") - subscribes, names.size());
        QVERIFY(m_redis.info("errorstats", "errorstat_NOSCRIPT", "count") >= (kept ? 2 : 1));
        // Each script forgotten loaded once again by the relay that met it: the check and the
        // take on A, the publish of the fence on B.
        QCOMPARE(m_redis.info("commandstats", "cmdstat_script|load", "calls") - loads, 3);
        QCOMPARE(m_logA->count("refus"), 0);
        QCOMPARE(m_logA->count("unreachable"), 0);
    }

    // Redis cannot say which names A may subscribe to, and refuses hundreds. Just after a cut of
    // A's subscription link, streams of names A never followed open: they are tried before the
    // refused names are tried again (at 100 new connections a second), so that their lines cross
    // at once, not after every refused name's try.
    void namesFollowedJustAfterACutGoBeforeTheRefusedOnes()
    {
        const int refusedCount = 300;
        const QList<QByteArray> allowed {nameNumbered(0), nameNumbered(1)};
        const QList<QByteArray> fresh {nameNumbered(5), nameNumbered(6), nameNumbered(7)};
        RedisTestServer redis;
        QByteArray subscriber;
        std::vector<std::unique_ptr<Stream>> onA;
        std::vector<std::unique_ptr<Stream>> refused;
        QVERIFY(startWithRefusedNames(
            redis, allowed + fresh, allowed, refusedCount, subscriber, onA, refused));

        const long long before = refusedSubscribes(redis);
        QCOMPARE(redis.integer({"CLIENT", "KILL", "ID", subscriber}), 1);
        // The refused names are being tried again.
        QVERIFY(waitFor([&] { return refusedSubscribes(redis) > before; }));
        std::vector<std::unique_ptr<Stream>> late;
        for (const QByteArray &name : fresh) {
            late.push_back(std::make_unique<Stream>(portA(), name));
        }
        QVERIFY(waitFor([&] {
            return std::all_of(fresh.begin(), fresh.end(),
                [&](const QByteArray &name) { return redis.subscribers(name) == 1; });
        }));
        const long long triedAgain = refusedSubscribes(redis) - before;
        QVERIFY2(triedAgain < refusedCount / 2, QByteArray::number(triedAgain));
        for (std::size_t i = 0; i < late.size(); ++i) {
            QVERIFY(caughtUp(*late[i]));
            const QByteArray id = "after-" + QByteArray::number(int(i));
            QCOMPARE(notify(portB(), fresh[int(i)], "exists", id), 200);
            QVERIFY(late[i]->waitForBody((resumedLine + eventLine("exists", id)).size()));
        }
    }

    // A run with names whose channels the ACL refuses (their streams on A), posts for them (each
    // refused in Redis, held and tried again), an allowed name that comes and goes, and cuts of
    // the subscription links: the log says once that Redis refuses the subscriptions and once
    // that it refuses commands, sums them up at most once a period, and, the ACL lifted, says
    // once that each has ended. Nothing flips back and forth while Redis stays the same.
    void refusalsAreLoggedOnceAsTheyStartAndEnd()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis.command(channelRules({nameA, nameB}, true)).startsWith("+OK"));
        QVERIFY(startPair(&redis));
        std::vector<std::unique_ptr<Stream>> onA;
        std::vector<std::unique_ptr<Stream>> refused;
        QVERIFY(openOnA({nameA}, 10, 400, onA, refused));
        QElapsedTimer run;
        run.start();
        const auto cut = [&] {
            const QList<QByteArray> links = redis.clients();
            return redis.integer({"CLIENT", "KILL", "TYPE", "pubsub"}).has_value()
                && linkRemade(redis, links, 1) && waitFor([&] { return linked(); });
        };
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 10; ++i) {
                QCOMPARE(notify(portA(), nameNumbered(400 + i), "exists", "round"), 200);
            }
            // Its take is a write Redis takes.
            auto comes = std::make_unique<Stream>(portA(), nameB);
            QVERIFY(caughtUp(*comes));
            comes.reset();
            QVERIFY(cut());
        }
        QVERIFY(waitFor([&] { return m_logA->count("refuses commands") == 1; }));
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
        QCOMPARE(m_logA->count("takes commands again"), 0);
        QCOMPARE(m_logA->count("allows the subscription"), 0);
        const long long periods = run.elapsed() / 200 + 1;
        QVERIFY2(m_logA->count("is still refusing") <= 2 * periods,
            QByteArray::number(m_logA->count("is still refusing")));

        // The ACL lifted: a new link asks again, the held lines cross, and each refusal ends.
        QVERIFY(redis.command({"ACL", "SETUSER", "default", "allchannels"}).startsWith("+OK"));
        QVERIFY(cut());
        QVERIFY(waitFor([&] { return m_logA->count("allows the subscription") == 1; }));
        QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
        QCOMPARE(m_logA->count("refuses the subscription"), 1);
        QCOMPARE(m_logA->count("refuses commands"), 1);
    }

    // A's subscription link goes while a SUBSCRIBE is on its way (hiredis hands it back with no
    // answer): that is a lost link, not a refusal of the name, which the next link subscribes.
    void linkLostWithASubscribeOutIsNoRefusal()
    {
        RedisLinkProxy slow(m_redis.port());
        QVERIFY(slow.start());
        QList<QByteArray> ofA;
        QVERIFY(startPair(nullptr, &ofA, slow.url()));
        const QByteArray subscriber = subscriberOf(m_redis, ofA);
        QVERIFY(!subscriber.isEmpty());
        const long long checks = scriptsRun(m_redis);
        slow.setDelay(std::chrono::milliseconds(1000));
        Stream onA(portA(), nameA);
        QVERIFY(onA.waitForHead());
        // Checked: its SUBSCRIBE goes at once, and takes a second to reach Redis.
        QVERIFY(waitFor([&] { return scriptsRun(m_redis) > checks; }));
        QThread::msleep(200);
        QCOMPARE(m_redis.subscribers(nameA), 0);
        QCOMPARE(m_redis.integer({"CLIENT", "KILL", "ID", subscriber}), 1);
        slow.setDelay(std::chrono::milliseconds(0));
        QVERIFY(subscribed(nameA, 1));
        QVERIFY(caughtUp(onA));
        QCOMPARE(notify(portB(), nameA, "exists", "after"), 200);
        QVERIFY(onA.waitForBody((resumedLine + eventLine("exists", "after")).size()));
        QCOMPARE(m_logA->count("refus"), 0);
    }

    // Fifty posts nobody hears are refused on a replica, more than one burst of tries. Promoted,
    // Redis takes the first burst: the others are tried after it, within the bound, not left
    // waiting for another refusal, and every line is kept.
    void refusedLinesBeyondOneBurstAreAllTriedOnceRedisTakesThem()
    {
        RedisTestServer replica;
        QVERIFY(startReplica(replica));
        const BackendOptions options = sharing(replica.url());
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        const int lines = 50;
        for (int i = 0; i < lines; ++i) {
            QCOMPARE(notify(port, nameNumbered(500 + i)), 200);
        }
        QVERIFY(waitFor([&] { return refusals(replica) >= 2 * lines; }));
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMax; }));

        QVERIFY(replica.command({"REPLICAOF", "NO", "ONE"}).startsWith("+OK"));
        QVERIFY(waitFor([&] {
            for (int i = 0; i < lines; ++i) {
                if (!replica.keeps(nameNumbered(500 + i))) {
                    return false;
                }
            }
            return true;
        }));
        QVERIFY(waitFor([&] { return m_logA->count("takes commands again") == 1; }));
    }

    // Redis cannot say which names A may subscribe to, and A's link is cut while a name's try is
    // on its way: the next link waits for no answer of the old trial connection, and holds.
    void newLinkAwaitsNoTryOfTheOldOne()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis.command(channelRules({nameA}, false)).startsWith("+OK"));
        RedisLinkProxy slow(redis.port());
        QVERIFY(slow.start());
        BackendOptions options = sharing(slow.url());
        options.redisTimeout = std::chrono::milliseconds(1500);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        const QList<QByteArray> ofA = redis.clients();

        const long long denied = redis.info("errorstats", "errorstat_NOPERM", "count");
        slow.setDelay(std::chrono::milliseconds(600));
        Stream onA(port, nameA);
        QVERIFY(onA.waitForHead());
        // Its check refused: its try goes at once, and takes a while to reach Redis.
        QVERIFY(waitFor(
            [&] { return redis.info("errorstats", "errorstat_NOPERM", "count") > denied; }));
        QThread::msleep(150);
        QCOMPARE(redis.subscribers(nameA), 0);
        for (const QByteArray &id : redis.clients("pubsub")) {
            if (ofA.contains(id)) {
                QCOMPARE(redis.integer({"CLIENT", "KILL", "ID", id}), 1);
            }
        }
        slow.setDelay(std::chrono::milliseconds(0));
        QVERIFY(subscribed(nameA, 1, &redis));
        QVERIFY(caughtUp(onA));
        // Past several times the wait for an answer.
        QElapsedTimer wait;
        wait.start();
        QVERIFY(waitFor([&] { return wait.elapsed() > 4 * options.redisTimeout.count(); }));
        QCOMPARE(m_logA->count("unreachable"), 1);
        QCOMPARE(m_logA->count("is back"), 1);
        QVERIFY(m_a.server->redisConnected());
    }

    // Redis says yes to every check, yet refuses one channel's SUBSCRIBE. A's link was cut with
    // a SUBSCRIBE on its way: on the next one, the refusal is still told of the refused name, not
    // of one sent on the old link, and the others stay subscribed.
    void newLinkAwaitsNoSubscribeOfTheOldOne()
    {
        RedisTestServer redis;
        QVERIFY(redis.start());
        QVERIFY(redis.command(channelRules({nameA, nameB}, true)).startsWith("+OK"));
        // A's link turns Redis's "no" (and every other nil) into a "yes".
        RedisLinkProxy lying(redis.port(), [](const QByteArray &answer) {
            return QByteArray(answer).replace("$-1\r\n", ":1\r\n");
        });
        QVERIFY(lying.start());
        QList<QByteArray> ofA;
        QVERIFY(startPair(&redis, &ofA, lying.url()));
        const QByteArray subscriber = subscriberOf(redis, ofA);
        QVERIFY(!subscriber.isEmpty());
        Stream onA(portA(), nameA);
        QVERIFY(caughtUp(onA));

        const long long checks = scriptsRun(redis);
        lying.setDelay(std::chrono::milliseconds(1000));
        Stream ofB(portA(), nameB);
        QVERIFY(ofB.waitForHead());
        QVERIFY(waitFor([&] { return scriptsRun(redis) > checks; }));
        QThread::msleep(200);
        QCOMPARE(redis.subscribers(nameB), 0);
        QCOMPARE(redis.integer({"CLIENT", "KILL", "ID", subscriber}), 1);
        lying.setDelay(std::chrono::milliseconds(0));
        QVERIFY(subscribed(nameA, 1, &redis));
        QVERIFY(subscribed(nameB, 1, &redis));

        const long long refusedBefore = refusedSubscribes(redis);
        Stream refused(portA(), nameC);
        QVERIFY(refused.waitForHead());
        QVERIFY(waitFor([&] { return m_logA->count("refuses the subscription") == 1; }));
        // The link made again once for the refusal, without that name, and never since: the
        // name cost one SUBSCRIBE.
        QVERIFY(waitFor([&] { return linked(); }));
        QVERIFY(subscribed(nameA, 1, &redis));
        QVERIFY(subscribed(nameB, 1, &redis));
        const QList<QByteArray> links = redis.clients();
        QElapsedTimer wait;
        wait.start();
        QVERIFY(waitFor([&] { return wait.elapsed() > 1000; }));
        QCOMPARE(redis.clients(), links);
        for (const auto &[name, stream] : {std::pair {nameA, &onA}, std::pair {nameB, &ofB}}) {
            const QByteArray after = eventLine("exists", "after");
            QCOMPARE(notify(portB(), name, "exists", "after"), 200);
            QVERIFY(stream->waitUntil([&] { return stream->body().endsWith(after); }));
        }
        QCOMPARE(notify(portA(), nameC, "exists", "here"), 200);
        QVERIFY(refused.waitForBody(eventLine("exists", "here").size()));
        QCOMPARE(refusedSubscribes(redis) - refusedBefore, 1);
        QCOMPARE(m_logA->count("unreachable"), 1);
    }

    // Each time A has linked, its connections are cut at once: such a link has not come back,
    // so the waits between attempts keep growing; one that holds starts them over.
    void linkThatDropsAtOnceHasNotComeBack()
    {
        const BackendOptions options = sharing(m_redis.url());
        QVERIFY(m_a.start(options) != 0);
        for (int cut = 0; cut < 4; ++cut) {
            QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
            for (const QByteArray &id : m_redis.clients()) {
                m_redis.integer({"CLIENT", "KILL", "ID", id});
            }
            QVERIFY(waitFor([&] { return !m_a.server->redisConnected(); }));
        }
        QCOMPARE(m_a.server->redisRetryDelay(), options.redisRetryMax);
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMin; }));
        QVERIFY(m_a.server->redisConnected());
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

    void streamOpenedWhileItsUnsubscribeIsOnItsWayGetsOneLine_data()
    {
        QTest::addColumn<bool>("lineDue");
        QTest::newRow("none due") << false;
        QTest::newRow("one due after a cut") << true;
    }

    // The last stream of a name closes and another opens before Redis has answered the
    // UNSUBSCRIBE: what passed meanwhile is covered by one line once the name is subscribed
    // again, the one already due, if any.
    void streamOpenedWhileItsUnsubscribeIsOnItsWayGetsOneLine()
    {
        QFETCH(bool, lineDue);
        RedisLinkProxy slow(m_redis.port());
        QVERIFY(slow.start());
        BackendOptions options = sharing(slow.url());
        options.catchUpSpacing = std::chrono::milliseconds(lineDue ? 1500 : 0);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        auto first = std::make_unique<Stream>(port, nameA);
        QVERIFY(caughtUp(*first));
        QVERIFY(subscribed(nameA, 1));
        if (lineDue) {
            const QList<QByteArray> links = m_redis.clients();
            QVERIFY(m_redis.integer({"CLIENT", "KILL", "TYPE", "pubsub"}).has_value());
            QVERIFY(linkRemade(m_redis, links, 1));
        }

        slow.setDelay(std::chrono::milliseconds(300));
        first.reset();
        QVERIFY(waitFor([&] { return m_a.server->subscriberCount(nameA.toStdString()) == 0; }));
        Stream second(port, nameA);
        QVERIFY(caughtUp(second));
        QVERIFY(subscribed(nameA, 1));
        slow.setDelay(std::chrono::milliseconds(0));
        if (lineDue) {
            // Past when a second line would be due.
            QElapsedTimer wait;
            wait.start();
            QVERIFY(waitFor([&] { return wait.elapsed() > 1700; }));
        }
        QCOMPARE(notify(port, nameA, "exists", "fence"), 200);
        const QByteArray wants = resumedLine + eventLine("exists", "fence");
        QVERIFY(second.waitForBody(wants.size()));
        QCOMPARE(second.body(), wants);
    }

    // A line that reaches the streams after a cut, before their catch-up line is due, takes
    // its place. A witness on another name, whose line is due just after, shows the moment gone.
    void lineBeforeTheCatchUpTakesItsPlace()
    {
        BackendOptions options = sharing(m_redis.url());
        options.catchUpSpacing = std::chrono::milliseconds(1500);
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        Stream stream(port, nameA);
        QVERIFY(caughtUp(stream));
        Stream witness(port, nameC);
        QVERIFY(caughtUp(witness));
        const QList<QByteArray> links = m_redis.clients();
        QVERIFY(m_redis.integer({"CLIENT", "KILL", "TYPE", "pubsub"}).has_value());
        QVERIFY(linkRemade(m_redis, links, 2));

        QCOMPARE(notify(port, nameA, "exists", "meanwhile"), 200);
        QVERIFY(witness.waitForBody(resumedLine.size() * 2));
        QCOMPARE(notify(port, nameA, "exists", "fence"), 200);
        const QByteArray wants
            = resumedLine + eventLine("exists", "meanwhile") + eventLine("exists", "fence");
        QVERIFY(stream.waitForBody(wants.size()));
        QCOMPARE(stream.body(), wants);
    }

    // The link breaks again before a catch-up line is due, and stays away past its moment:
    // the line comes after this gap, not during it.
    void secondBreakPutsTheDueLineAfterIt()
    {
        RedisTestServer redis; // its password changes
        QVERIFY(redis.start());
        BackendOptions options = sharing(redis.url());
        const auto spacing = std::chrono::milliseconds(3000);
        options.catchUpSpacing = spacing;
        const quint16 port = m_a.start(options);
        QVERIFY(port != 0);
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        Stream stream(port, nameA);
        QVERIFY(caughtUp(stream));
        QElapsedTimer sinceLine;
        sinceLine.start();
        const QList<QByteArray> links = redis.clients();
        QVERIFY(redis.integer({"CLIENT", "KILL", "TYPE", "pubsub"}).has_value());
        QVERIFY(linkRemade(redis, links, 1));

        QVERIFY(redis.command({"CONFIG", "SET", "requirepass", "gap"}).startsWith("+OK"));
        redis.setPassword("gap");
        for (const QByteArray &id : redis.clients()) {
            redis.integer({"CLIENT", "KILL", "ID", id});
        }
        QVERIFY(waitFor([&] { return !m_a.server->redisConnected(); }));
        if (sinceLine.elapsed() > spacing.count() - 500) {
            QSKIP("the link broke again too late to tell where the line goes");
        }
        const int pastItsMoment = int(spacing.count() + 500 - sinceLine.elapsed());
        QVERIFY(!stream.waitUntil([&] { return stream.body() != resumedLine; }, pastItsMoment));

        QVERIFY(redis.command({"CONFIG", "SET", "requirepass", ""}).startsWith("+OK"));
        redis.setPassword({});
        QVERIFY(stream.waitForBody(resumedLine.size() * 2));
        QVERIFY(subscribed(nameA, 1, &redis));
        QCOMPARE(notify(port, nameA, "exists", "fence"), 200);
        const QByteArray wants = resumedLine + resumedLine + eventLine("exists", "fence");
        QVERIFY(stream.waitForBody(wants.size()));
        QCOMPARE(stream.body(), wants);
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

        // The password put right: the next attempt links, and the waits start over once the link
        // has held.
        QVERIFY(locked.command({"CONFIG", "SET", "requirepass", relayPassword}).startsWith("+OK"));
        QVERIFY(waitFor([&] { return m_a.server->redisConnected(); }));
        QVERIFY(waitFor([&] { return m_a.server->redisRetryDelay() == options.redisRetryMin; }));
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
