#include "support/TestMain.h"

#include "backend/BackendOptions.h"
#include "backend/CatchUpSchedule.h"
#include "backend/HeldLines.h"
#include "backend/NameStates.h"
#include "backend/Notification.h"
#include "backend/PendingNotifications.h"
#include "backend/RedisUrl.h"
#include "backend/RefusalLog.h"
#include "backend/Route.h"

#include <QRegularExpression>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>

using namespace tolvo::backend;

namespace {

const std::string nameA(64, 'a');
const std::string nameB(64, 'b');

using States = NameStates;
using Step = NameStates::Step;
using StepKind = NameStates::Kind;
using namespace std::chrono_literals;

const auto t0 = NameStates::Clock::time_point {} + 1h;

QString stepsText(const std::vector<Step> &steps)
{
    static const char *kinds[]
        = {"ask", "tryAlone", "subscribe", "unsubscribe", "refusedNews", "allowedAgain", "forget"};
    QStringList texts;
    for (const Step &step : steps) {
        texts << QString(kinds[int(step.kind)]);
    }
    return texts.join(' ');
}

// Brings name A to a state on link 1, the steps so far taken; `checks`: whether Redis can tell.
void bringTo(States &states, States::State wanted)
{
    using S = States::State;
    const auto ask = [&](StepKind command, States::Answer answer) {
        states.answered(nameA, 1, command, answer, t0);
    };
    if (wanted == S::unknown) { // followed while the link is down
        states.follow(nameA);
        states.takeSteps();
        return;
    }
    states.linkUp(1);
    if (wanted == S::queued) { // Redis cannot tell, and B is being tried
        states.follow(nameB);
        states.answered(nameB, 1, StepKind::ask, States::Answer::error, t0);
    }
    states.follow(nameA);
    if (wanted == S::trying) {
        ask(StepKind::ask, States::Answer::error);
    } else if (wanted == S::refused) {
        ask(StepKind::ask, States::Answer::refused);
    } else if (wanted != S::asking && wanted != S::queued) {
        ask(StepKind::ask, States::Answer::allowed);
        if (wanted != S::subscribing) {
            ask(StepKind::subscribe, States::Answer::allowed);
        }
        if (wanted == S::unsubscribing) {
            states.unfollow(nameA);
        }
    }
    states.takeSteps();
}

} // namespace

class BackendProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    void routes_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("allow");

        const auto stream = QString::fromStdString("/events/" + nameA);
        using K = Route::Kind;
        QTest::newRow("push address") << "POST"
                                      << "/notification-handler" << int(K::notification) << "";
        QTest::newRow("push address, GET")
            << "GET"
            << "/notification-handler" << int(K::methodNotAllowed) << "POST";
        QTest::newRow("stream") << "GET" << stream << int(K::eventStream) << "";
        QTest::newRow("stream, POST") << "POST" << stream << int(K::methodNotAllowed) << "GET";
        QTest::newRow("stream, HEAD") << "HEAD" << stream << int(K::methodNotAllowed) << "GET";
        QTest::newRow("upper-case name")
            << "GET" << QString::fromStdString("/events/" + std::string(64, 'A'))
            << int(K::notFound) << "";
        QTest::newRow("short name") << "GET" << stream.chopped(1) << int(K::notFound) << "";
        QTest::newRow("trailing slash") << "GET" << stream + "/" << int(K::notFound) << "";
        QTest::newRow("no name") << "GET"
                                 << "/events/" << int(K::notFound) << "";
        QTest::newRow("push address with slash")
            << "POST"
            << "/notification-handler/" << int(K::notFound) << "";
        QTest::newRow("root") << "GET"
                              << "/" << int(K::notFound) << "";
    }

    void routes()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, allow);

        const Route route = routeRequest(method.toStdString(), path.toStdString());
        QCOMPARE(int(route.kind), kind);
        QCOMPARE(QString::fromUtf8(route.allow.data(), qsizetype(route.allow.size())), allow);
        if (route.kind == Route::Kind::eventStream) {
            QCOMPARE(route.streamName, nameA);
        }
    }

    void notifications_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("channelId");
        QTest::addColumn<QByteArray>("line"); // empty: rejected

        const QByteArray a = QByteArray::fromStdString(nameA);
        QTest::newRow("exists") << a << QByteArray("exists") << QByteArray("chan-1")
                                << QByteArray(
                                       "data: {\"state\":\"exists\",\"channelId\":\"chan-1\"}\n\n");
        QTest::newRow("sync is relayed too")
            << a << QByteArray("sync") << QByteArray("0F3A")
            << QByteArray("data: {\"state\":\"sync\",\"channelId\":\"0F3A\"}\n\n");
        QTest::newRow("no channel id") << a << QByteArray("not_exists") << QByteArray()
                                       << QByteArray("data: {\"state\":\"not_exists\"}\n\n");
        QTest::newRow("JSON characters escaped")
            << a << QByteArray("ex\"ists") << QByteArray("a\\b")
            << QByteArray("data: {\"state\":\"ex\\\"ists\",\"channelId\":\"a\\\\b\"}\n\n");
        QTest::newRow("no token") << QByteArray() << QByteArray("exists") << QByteArray("c")
                                  << QByteArray();
        QTest::newRow("upper-case token")
            << a.toUpper() << QByteArray("exists") << QByteArray("c") << QByteArray();
        QTest::newRow("short token")
            << a.chopped(1) << QByteArray("exists") << QByteArray("c") << QByteArray();
        QTest::newRow("no state") << a << QByteArray() << QByteArray("c") << QByteArray();
        QTest::newRow("state with a space")
            << a << QByteArray("ex ists") << QByteArray("c") << QByteArray();
        QTest::newRow("state not ASCII")
            << a << QByteArray("ex\xc3\xa9") << QByteArray("c") << QByteArray();
        QTest::newRow("channel id with a tab")
            << a << QByteArray("exists") << QByteArray("c\t1") << QByteArray();
        QTest::newRow("channel id too long")
            << a << QByteArray("exists") << QByteArray(257, 'c') << QByteArray();
    }

    void notifications()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, channelId);
        QFETCH(QByteArray, line);

        // An empty column stands for an absent header.
        auto field
            = [](const QByteArray &value) { return value.isNull() ? nullptr : value.constData(); };
        const auto parsed = parseNotification({field(token), field(state), field(channelId)});
        if (line.isEmpty()) {
            QVERIFY(!parsed);
            QVERIFY(!parsed.error().empty());
            return;
        }
        QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
        QCOMPARE(parsed->streamName, token.toStdString());
        QCOMPARE(QByteArray::fromStdString(eventLine(*parsed)), line);
    }

    void emptyStateCountsAsMissing() { QVERIFY(!parseNotification({nameA.c_str(), "", "c"})); }

    void pendingIsTakenOnceAndKeepsTheLatest()
    {
        using namespace std::chrono_literals;
        const auto t0 = PendingNotifications::Clock::time_point {} + 1h;
        PendingNotifications pending(15min, 10);
        QVERIFY(!pending.remember(nameA, "first", t0));
        QVERIFY(!pending.remember(nameA, "second", t0 + 1s));
        QCOMPARE(pending.size(), std::size_t(1));
        QVERIFY(!pending.take(nameB, t0 + 2s));
        QCOMPARE(pending.take(nameA, t0 + 2s), std::optional<std::string>("second"));
        QVERIFY(!pending.take(nameA, t0 + 3s));
        QCOMPARE(pending.size(), std::size_t(0));
    }

    void pendingExpires()
    {
        using namespace std::chrono_literals;
        const auto t0 = PendingNotifications::Clock::time_point {} + 1h;
        PendingNotifications pending(15min, 10);
        pending.remember(nameA, "a", t0);
        pending.remember(nameB, "b", t0 + 10min);
        // A newer notification restarts the lifetime of its name only.
        QVERIFY(!pending.take(nameA, t0 + 15min));
        QCOMPARE(pending.take(nameB, t0 + 15min), std::optional<std::string>("b"));

        pending.remember(nameA, "a", t0);
        pending.remember(nameA, "a2", t0 + 14min);
        QCOMPARE(pending.take(nameA, t0 + 20min), std::optional<std::string>("a2"));

        pending.remember(nameA, "a", t0);
        pending.dropExpired(t0 + 16min);
        QCOMPARE(pending.size(), std::size_t(0));
    }

    void pendingDropsTheOldestNameWhenFull()
    {
        using namespace std::chrono_literals;
        const auto t0 = PendingNotifications::Clock::time_point {} + 1h;
        PendingNotifications pending(15min, 2);
        const std::string nameC(64, 'c');
        pending.remember(nameA, "a", t0);
        pending.remember(nameB, "b", t0 + 1s);
        // Refreshing a held name makes room for nobody and drops nothing.
        QVERIFY(!pending.remember(nameA, "a2", t0 + 2s));
        QVERIFY(pending.remember(nameC, "c", t0 + 3s));
        QCOMPARE(pending.size(), std::size_t(2));
        QVERIFY(!pending.take(nameB, t0 + 4s));
        QCOMPARE(pending.take(nameA, t0 + 4s), std::optional<std::string>("a2"));
        QCOMPARE(pending.take(nameC, t0 + 4s), std::optional<std::string>("c"));
    }

    // A line handed back by a failed retry keeps its age: trying again does not keep it forever,
    // and a newer line of its name wins over it.
    void pendingHandedBackKeepsItsAge()
    {
        using namespace std::chrono_literals;
        const auto t0 = PendingNotifications::Clock::time_point {} + 1h;
        PendingNotifications pending(15min, 2);
        pending.remember(nameA, "a", t0 + 10min, t0);
        pending.remember(nameB, "b", t0 + 10min);
        QVERIFY(pending.take(nameA, t0 + 10min));
        pending.remember(nameA, "a", t0 + 11min, t0);
        QVERIFY(!pending.take(nameA, t0 + 15min));
        QCOMPARE(pending.size(), std::size_t(1));

        pending.remember(nameA, "newer", t0 + 16min);
        QVERIFY(!pending.remember(nameA, "older", t0 + 17min, t0 + 12min));
        QCOMPARE(pending.take(nameA, t0 + 17min), std::optional<std::string>("newer"));
        // Full: one handed back that would be the oldest is the one to go.
        const std::string nameC(64, 'c');
        pending.remember(nameA, "a", t0 + 17min);
        QVERIFY(pending.remember(nameC, "c", t0 + 18min, t0 + 9min));
        QVERIFY(!pending.take(nameC, t0 + 18min));
        QCOMPARE(pending.takeAll().size(), std::size_t(2));
    }

    // The line after a gap comes after its delay, at most once per spacing however many gaps
    // there are, and always after the last one.
    void catchUpLinesAreSpacedAndComeAfterTheLastGap()
    {
        using namespace std::chrono_literals;
        const auto t0 = CatchUpSchedule::Clock::time_point {} + 1h;
        CatchUpSchedule schedule(10s);
        CatchUpSchedule::Slot a;
        CatchUpSchedule::Slot b;
        schedule.schedule(nameA, a, t0, 2s);
        schedule.schedule(nameB, b, t0, 1s);
        QCOMPARE(schedule.nextDue(), std::optional(t0 + 1s));
        QVERIFY(schedule.takeDue(t0 + 500ms).empty());
        QCOMPARE(schedule.takeDue(t0 + 2s), (std::vector<std::string> {nameB, nameA}));
        QVERIFY(!schedule.nextDue());

        // Gaps soon after: one line, a spacing after the last.
        schedule.schedule(nameA, a, t0 + 3s, 1s);
        schedule.postponeAll(); // the link broke again before it was due
        QVERIFY(!schedule.nextDue());
        schedule.schedule(nameA, a, t0 + 5s, 1s);
        schedule.schedule(nameA, a, t0 + 6s, 0s); // one is due already: it comes after this gap too
        QCOMPARE(schedule.dueCount(), std::size_t(1));
        QCOMPARE(schedule.nextDue(), std::optional(t0 + 12s));
        QCOMPARE(schedule.takeDue(t0 + 12s), std::vector<std::string> {nameA});
        // Past the spacing, only the delay counts.
        schedule.schedule(nameA, a, t0 + 30s, 3s);
        QCOMPARE(schedule.nextDue(), std::optional(t0 + 33s));
        // Scheduled again while due, for later: still the one line, when it was due.
        schedule.schedule(nameA, a, t0 + 31s, 5s);
        QCOMPARE(schedule.takeDue(t0 + 33s), std::vector<std::string> {nameA});
        QVERIFY(!schedule.nextDue());
    }

    void catchUpLineGoesWhenAnotherLineOrTheStreamsDo()
    {
        using namespace std::chrono_literals;
        const auto t0 = CatchUpSchedule::Clock::time_point {} + 1h;
        CatchUpSchedule schedule(10s);
        CatchUpSchedule::Slot a;
        auto b = std::make_unique<CatchUpSchedule::Slot>();
        schedule.schedule(nameA, a, t0, 1s);
        schedule.schedule(nameB, *b, t0, 1s);
        schedule.satisfied(a);
        schedule.forget(*b);
        b.reset();
        QVERIFY(!schedule.nextDue());
        QVERIFY(schedule.takeDue(t0 + 1min).empty());
        // Satisfied, it keeps no line due, but counts no line written either.
        schedule.schedule(nameA, a, t0 + 1min, 0s);
        QCOMPARE(schedule.takeDue(t0 + 1min), std::vector<std::string> {nameA});
    }

    // Every answer in every state of a name: the command it awaits answered each way, an answer
    // of an earlier link or to no command of its, the link lost, and the name let go meanwhile.
    void nameStates_data()
    {
        using S = States::State;
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("steps");

        const auto row = [](const char *title, S from, const char *event, S to, bool followed,
                             const char *steps) {
            QTest::newRow(title) << int(from) << QString(event) << int(to) << followed
                                 << QString(steps);
        };
        row("not known, link up", S::unknown, "link up", S::asking, true, "ask");
        row("not known, a stray answer", S::unknown, "allowed", S::unknown, true, "");
        row("not known, let go", S::unknown, "let go", S::unknown, false, "forget");
        // A refusal drops the trial connection: the next is made within the bound (ten a
        // second here, none saved up), unless the last try left it up.
        row("queued, its turn", S::queued, "B refused, 100 ms", S::trying, true, "tryAlone");
        row("queued, its turn, bound", S::queued, "B refused", S::queued, true, "");
        row("queued, its turn, trial connection up", S::queued, "B allowed", S::trying, true,
            "tryAlone");
        row("queued, let go", S::queued, "let go", S::unknown, false, "forget");
        row("queued, lost", S::queued, "lost", S::unknown, true, "");
        row("asked, allowed", S::asking, "allowed", S::subscribing, true, "subscribe");
        row("asked, refused", S::asking, "refused", S::refused, true, "refusedNews");
        row("asked, cannot tell", S::asking, "error", S::trying, true, "tryAlone");
        // Its script forgotten again right after it went whole: that name alone is tried, and
        // the others are still asked.
        row("asked, its check forgotten twice", S::asking, "unchecked, B asked", S::trying, true,
            "tryAlone");
        row("asked, let go, its check forgotten twice", S::asking, "let go, unchecked", S::unknown,
            false, "forget");
        row("asked, lost", S::asking, "lost", S::unknown, true, "");
        row("asked, late answer", S::asking, "late allowed", S::asking, true, "");
        row("asked, answer of another command", S::asking, "subscribed", S::asking, true, "");
        row("asked, let go, allowed", S::asking, "let go, allowed", S::unknown, false, "forget");
        row("asked, let go, refused", S::asking, "let go, refused", S::refused, false,
            "refusedNews forget");
        row("tried, allowed", S::trying, "allowed", S::subscribing, true, "subscribe");
        row("tried, refused", S::trying, "refused", S::refused, true, "refusedNews");
        row("tried, error", S::trying, "error", S::refused, true, "refusedNews");
        row("tried, lost", S::trying, "lost", S::unknown, true, "");
        // The trial connection went with the link: the next link's first try is a new one,
        // made within the bound.
        row("tried, allowed, lost, tried again", S::trying, "allowed, lost, link up, cannot tell",
            S::queued, true, "subscribe ask");
        row("tried, late answer", S::trying, "late allowed", S::trying, true, "");
        row("tried, let go, allowed", S::trying, "let go, allowed", S::unknown, false, "forget");
        row("subscribing, done", S::subscribing, "allowed", S::subscribed, true, "");
        row("subscribing, refused", S::subscribing, "refused", S::refused, true, "refusedNews");
        row("subscribing, lost", S::subscribing, "lost", S::unknown, true, "");
        row("subscribing, late answer", S::subscribing, "late allowed", S::subscribing, true, "");
        row("subscribing, let go, done", S::subscribing, "let go, allowed", S::unsubscribing, false,
            "unsubscribe");
        row("subscribed, a stray answer", S::subscribed, "allowed", S::subscribed, true, "");
        row("subscribed, let go", S::subscribed, "let go", S::unsubscribing, false, "unsubscribe");
        row("subscribed, lost", S::subscribed, "lost", S::unknown, true, "");
        // Tried first where Redis cannot tell, however many other names wait.
        // Tried before a name Redis refused, however many such names wait.
        row("subscribed, lost, tried first", S::subscribed,
            "B follows refused, lost, link up, cannot tell", S::trying, true, "ask tryAlone");
        row("subscribed, lost for a refusal", S::subscribed, "lost keeping refusals", S::unknown,
            true, "");
        row("unsubscribing, done", S::unsubscribing, "unsubscribed", S::unknown, false, "forget");
        row("unsubscribing, followed again", S::unsubscribing, "follow", S::unsubscribing, true,
            "");
        // Its SUBSCRIBE waits for the UNSUBSCRIBE's answer.
        row("unsubscribing, followed again, done", S::unsubscribing, "follow, unsubscribed",
            S::subscribing, true, "subscribe");
        row("unsubscribing, late answer", S::unsubscribing, "late unsubscribed", S::unsubscribing,
            false, "");
        row("unsubscribing, lost", S::unsubscribing, "lost", S::unknown, false, "forget");
        row("refused, a stray answer", S::refused, "allowed", S::refused, true, "");
        row("refused, its time over", S::refused, "expired", S::asking, true, "ask");
        row("refused, not yet over", S::refused, "nearly expired", S::refused, true, "");
        row("refused, lost", S::refused, "lost", S::unknown, true, "");
        row("refused, lost then up", S::refused, "lost, link up", S::asking, true, "ask");
        row("refused, lost for a refusal", S::refused, "lost keeping refusals, link up", S::refused,
            true, "");
        row("refused, let go", S::refused, "let go", S::refused, false, "forget");
        row("refused, let go, followed again", S::refused, "let go, follow", S::refused, true,
            "forget");
        row("refused, let go, expired", S::refused, "let go, expired", S::unknown, false, "forget");
    }

    // A try lost with its link holds back no try of the next one.
    void nameTriedAgainOnTheLinkAfterItsTryWasLost()
    {
        States states(15min, 100);
        bringTo(states, States::State::trying);
        states.linkDown(false);
        states.linkUp(2);
        QCOMPARE(stepsText(states.takeSteps()), QString("ask"));
        states.answered(nameA, 2, StepKind::ask, States::Answer::error, t0);
        QCOMPARE(stepsText(states.takeSteps()), QString("tryAlone"));
    }

    void nameStates()
    {
        QFETCH(int, from);
        QFETCH(QString, event);
        QFETCH(int, to);
        QFETCH(bool, followed);
        QFETCH(QString, steps);

        States states(15min, 100, {}, 10);
        bringTo(states, States::State(from));
        QCOMPARE(int(states.state(nameA)), from);
        using A = States::Answer;
        // The command name A awaits in its state (asking for none).
        const auto awaited = [&] {
            switch (states.state(nameA)) {
            case States::State::trying: return StepKind::tryAlone;
            case States::State::subscribing: return StepKind::subscribe;
            case States::State::unsubscribing: return StepKind::unsubscribe;
            default: return StepKind::ask;
            }
        };
        std::vector<Step> taken;
        for (const QString &part : event.split(", ")) {
            if (part == "link up") {
                states.linkUp(2);
                taken.clear(); // B's steps, if any
            } else if (part == "lost") {
                states.linkDown(false);
            } else if (part == "lost keeping refusals") {
                states.linkDown(true);
            } else if (part == "let go") {
                states.unfollow(nameA);
            } else if (part == "follow") {
                states.follow(nameA);
            } else if (part == "B follows refused" || part == "B asked") {
                states.follow(nameB);
                std::vector<Step> ofB;
                for (Step &step : states.takeSteps()) {
                    (step.name == nameA ? taken : ofB).push_back(step);
                }
                if (part == "B asked") {
                    QCOMPARE(ofB, (std::vector<Step> {{StepKind::ask, nameB}}));
                } else {
                    states.answered(nameB, 1, StepKind::ask, A::refused, t0);
                    states.takeSteps();
                }
            } else if (part == "cannot tell") {
                // Each ask of the new link answered in the order they went out.
                const std::vector<Step> asks = states.takeSteps();
                for (const Step &step : asks) {
                    if (step.name == nameA) {
                        taken.push_back(step);
                    }
                }
                for (const Step &step : asks) {
                    states.answered(step.name, 2, StepKind::ask, A::error, t0);
                }
            } else if (part == "100 ms") {
                states.advance(t0 + 100ms);
            } else if (part == "B refused" || part == "B allowed") {
                states.answered(nameB, 1, StepKind::tryAlone,
                    part == "B refused" ? A::refused : A::allowed, t0);
                // Only A's steps count.
                for (Step &step : states.takeSteps()) {
                    if (step.name == nameA) {
                        taken.push_back(step);
                    }
                }
            } else if (part == "expired") {
                states.expire(t0 + 15min);
            } else if (part == "nearly expired") {
                states.expire(t0 + 15min - 1ms);
            } else if (part == "subscribed") {
                states.answered(nameA, 1, StepKind::subscribe, A::allowed, t0);
            } else {
                const bool late = part.startsWith("late ");
                const QString answer = late ? part.mid(5) : part;
                const StepKind command = awaited();
                const std::uint64_t link = late ? 0 : 1;
                const A kind = answer == "refused" ? A::refused
                    : answer == "error"            ? A::error
                    : answer == "unchecked"        ? A::unchecked
                                                   : A::allowed;
                states.answered(nameA, link, command, kind, t0);
            }
        }
        for (Step &step : states.takeSteps()) {
            if (step.name == nameA) {
                taken.push_back(step);
            }
        }
        QCOMPARE(int(states.state(nameA)), to);
        QCOMPARE(states.follows(nameA), followed);
        QCOMPARE(stepsText(taken), steps);
    }

    // Where Redis cannot tell, names are tried one at a time: a refusal costs its name one
    // try, and no name is sent again for another's refusal. Thousands of names refused stay
    // refused for their whole time, each asked again once it is over, and no sooner.
    void refusedNamesCostOneCommandEachPerLifetime()
    {
        States states(15min, 100);
        states.linkUp(1);
        const int names = 12000;
        std::vector<std::string> all;
        for (int i = 0; i < names; ++i) {
            all.push_back(std::to_string(100000 + i));
            states.follow(all.back());
        }
        const std::vector<Step> asked = states.takeSteps();
        QCOMPARE(asked.size(), std::size_t(names));
        QVERIFY(std::all_of(asked.begin(), asked.end(),
            [](const Step &step) { return step.kind == StepKind::ask; }));
        // Redis cannot tell the first; every name is tried, one at a time.
        for (const std::string &name : all) {
            states.answered(name, 1, StepKind::ask, States::Answer::error, t0);
        }
        std::map<std::string, int> tried;
        // Each refusal drops the trial connection: the next try waits for the bound.
        const auto tryAll = [&](NameStates::Clock::time_point at) {
            for (;;) {
                const std::vector<Step> steps = states.takeSteps();
                const auto tries = std::count_if(steps.begin(), steps.end(),
                    [](const Step &step) { return step.kind == StepKind::tryAlone; });
                QCOMPARE(tries <= 1, true);
                if (tries == 0) {
                    const auto due = states.nextTrial();
                    if (!due) {
                        return;
                    }
                    QVERIFY(*due > at);
                    at = *due;
                    states.advance(at);
                    continue;
                }
                ++tried[steps.back().name];
                states.answered(
                    steps.back().name, 1, StepKind::tryAlone, States::Answer::refused, at);
            }
        };
        tryAll(t0);
        QCOMPARE(tried.size(), std::size_t(names));
        // Past the bound of a memory of refusals, none is asked before its time,
        for (int minute = 1; minute < 15; ++minute) {
            states.expire(t0 + std::chrono::minutes(minute));
            QVERIFY(states.takeSteps().empty());
        }
        // and each once then (the tries took two minutes at the bound).
        states.expire(t0 + 18min);
        tryAll(t0 + 18min);
        QVERIFY(std::all_of(
            tried.begin(), tried.end(), [](const auto &name) { return name.second == 2; }));
        QCOMPARE(tried.size(), std::size_t(names));
    }

    // A line's wait doubles with each of its refusals, up to the longest wait.
    void heldLineWaitGrowsToTheLongest_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("first") << 1 << 250;
        QTest::newRow("second") << 2 << 500;
        QTest::newRow("sixth") << 6 << 8000;
        QTest::newRow("seventh: capped") << 7 << 10000;
        QTest::newRow("ninth") << 9 << 10000;
    }

    void heldLineWaitGrowsToTheLongest()
    {
        QFETCH(int, refusals);
        QFETCH(int, waitMs);
        HeldLines held(15min, 100, 250ms, 10s);
        auto now = t0;
        HeldLines::Kept kept {nameA, "a", t0};
        for (int i = 0; i < refusals; ++i) {
            held.hold(kept, true, now);
            QCOMPARE(held.nextTry(now).has_value(), true);
            now = *held.nextTry(now);
            std::vector<HeldLines::Kept> due = held.takeDue(now);
            QCOMPARE(due.size(), std::size_t(1));
            kept = due.front();
        }
        QCOMPARE(kept.wait, std::chrono::milliseconds(waitMs));
    }

    // A held line in each of its states (waiting for the link, or refused and waiting for its
    // try), and what may become of it.
    void heldLineStates_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("tried"); // what its try at its due time sends
        QTest::addColumn<QString>("linkBack"); // what a new link sends

        const auto row = [](const char *title, bool refused, const char *event, const char *tried,
                             const char *linkBack) {
            QTest::newRow(title) << refused << QString(event) << QString(tried)
                                 << QString(linkBack);
        };
        row("for the link", false, "", "", "a");
        row("for the link, superseded", false, "superseded", "", "");
        row("for the link, a newer one lost", false, "newer lost", "", "b");
        row("for the link, expired", false, "expired", "", "");
        row("for its try", true, "", "a", "a");
        row("for its try, superseded", true, "superseded", "", "");
        row("for its try, a newer one refused", true, "newer refused", "b", "b");
        row("for its try, an older one handed back", true, "older refused", "a", "a");
        row("for its try, an older one lost", true, "older lost", "a", "a");
        row("for its try, expired", true, "expired", "", "");
    }

    void heldLineStates()
    {
        QFETCH(bool, refused);
        QFETCH(QString, event);
        QFETCH(QString, tried);
        QFETCH(QString, linkBack);

        HeldLines held(15min, 100, 250ms, 10s);
        held.hold({nameA, "a", t0}, refused, t0);
        auto now = t0 + 100ms; // before its try is due
        if (event == "superseded") {
            held.drop(nameA, now);
        } else if (event.startsWith("newer ")) {
            held.hold({nameA, "b", now}, event.endsWith("refused"), now);
        } else if (event.startsWith("older ")) {
            held.hold({nameA, "old", t0 - 1s}, event.endsWith("refused"), now);
        } else if (event == "expired") {
            now = t0 + 15min;
            held.dropExpired(now);
        }
        // Never before its time.
        QVERIFY(held.takeDue(now).empty());
        QString sent;
        if (const auto next = held.nextTry(now)) {
            for (const HeldLines::Kept &kept : held.takeDue(*next)) {
                sent += QString::fromStdString(kept.line);
                held.hold(kept, true, *next);
            }
        }
        QCOMPARE(sent, tried);
        sent.clear();
        for (const HeldLines::Kept &kept : held.takeAll(now + 1min)) {
            sent += QString::fromStdString(kept.line);
        }
        QCOMPARE(sent, linkBack);
    }

    // Every answer to a held line in each of its states: only the answer to its own command
    // moves it; a newer line of its name covers it, and so does a new link its late answer.
    void heldLineAnswers_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("after");

        using A = HeldLines::State;
        using S = HeldLines::Step;
        struct Row
        {
            const char *start;
            S taken, refused, noScript, lost;
            A afterRefused;
        };
        // In the waiting states no command is out: any answer is an earlier one's.
        const Row rows[] = {
            {"link", S::none, S::none, S::none, S::none, A::waitingForLink},
            {"try", S::none, S::none, S::none, S::none, A::waitingForTry},
            // The publish script's refusal sends the line as a plain PUBLISH, still out.
            {"script", S::done, S::sendAlone, S::sendWhole, S::held, A::out},
            {"plain", S::done, S::held, S::sendWhole, S::held, A::waitingForTry},
            {"keep", S::done, S::held, S::sendWhole, S::held, A::waitingForTry},
            {"alone", S::done, S::held, S::sendWhole, S::held, A::waitingForTry},
        };
        for (const Row &row : rows) {
            const bool waiting = QByteArray(row.start) == "link" || QByteArray(row.start) == "try";
            const A start = QByteArray(row.start) == "link" ? A::waitingForLink
                : QByteArray(row.start) == "try"            ? A::waitingForTry
                                                            : A::out;
            const auto add = [&](const char *event, S step, A after) {
                QTest::addRow("%s, %s", row.start, event)
                    << QString(row.start) << QString(event) << int(step) << int(after);
            };
            add("taken", row.taken, waiting ? start : A::none);
            add("refused", row.refused, row.afterRefused);
            add("noScript", row.noScript, start);
            add("lost", row.lost, waiting ? start : A::waitingForLink);
            // A newer line went out: the old answer counts for nothing, whatever it is.
            add("superseded, then refused", S::none, A::out);
            add("superseded, then taken", S::none, A::out);
            add("superseded, then noScript", S::none, A::out);
            // The link went and came back: the line went out again on the new one.
            add("late answer of an earlier link", S::none, waiting ? start : A::waitingForLink);
        }
    }

    void heldLineAnswers()
    {
        QFETCH(QString, start);
        QFETCH(QString, event);
        QFETCH(int, step);
        QFETCH(int, after);

        HeldLines held(15min, 100, 250ms, 10s);
        std::uint64_t ticket = 0;
        HeldLines::Out line {0, {nameA, "a", t0}, true};
        if (start == "link" || start == "try") {
            ticket = held.send(line, t0); // an earlier command, answered
            held.answered(nameA, ticket, HeldLines::Answer::lost, t0);
            held.takeAll(t0);
            held.hold(line.kept, start == "try", t0);
        } else {
            // A line only to keep goes as a keep, whether or not it still waits here.
            line.keepIfUnheard = start != "plain";
            line.kept.keepOnly = start == "keep";
            ticket = held.send(line, t0);
            if (start == "alone") {
                QCOMPARE(held.answered(nameA, ticket, HeldLines::Answer::refused, t0).step,
                    HeldLines::Step::sendAlone);
            }
        }
        const auto now = t0 + 1s;
        HeldLines::Answer answer = HeldLines::Answer::taken;
        std::uint64_t newer = 0;
        if (event.startsWith("superseded")) {
            newer = held.send({0, {nameA, "b", now}}, now);
            answer
                = event.endsWith("refused") ? HeldLines::Answer::refused : HeldLines::Answer::taken;
        } else if (event.startsWith("late")) {
            held.linkDown(now);
            answer = HeldLines::Answer::refused;
        } else {
            answer = event == "taken" ? HeldLines::Answer::taken
                : event == "refused"  ? HeldLines::Answer::refused
                : event == "lost"     ? HeldLines::Answer::lost
                                      : HeldLines::Answer::noScript;
        }
        const HeldLines::Outcome outcome = held.answered(nameA, ticket, answer, now);
        QCOMPARE(int(outcome.step), step);
        QCOMPARE(int(held.state(nameA)), after);
        if (outcome.step == HeldLines::Step::held && answer == HeldLines::Answer::refused) {
            QCOMPARE(outcome.line.kept.wait, 250ms);
        }
        // A newer line sent over one waiting for its try is a try too: the name's refusal
        // lasts until Redis answers it.
        const bool overATry = start == "try" && event.startsWith("superseded");
        QCOMPARE(held.triesOut(), std::size_t(overATry ? 1 : 0));
        QCOMPARE(held.refused(), held.size() + held.triesOut());
        // What the next link sends: the newest line, if any still waits.
        QString sent;
        for (const HeldLines::Kept &kept : held.takeAll(now)) {
            sent += QString::fromStdString(kept.line);
        }
        const bool waits = HeldLines::State(after) == HeldLines::State::waitingForLink
            || HeldLines::State(after) == HeldLines::State::waitingForTry;
        QCOMPARE(sent, waits ? QString("a") : QString());
        if (newer != 0) {
            QCOMPARE(held.answered(nameA, newer, HeldLines::Answer::taken, now).step,
                HeldLines::Step::done);
        }
    }

    // A fixed seed's run of lines sent, held, answered (each way, late, covered), tried and
    // lost links: whatever goes out of a name is never older than a line of it sent before, and
    // the tries out are counted right.
    void heldLinesNeverResendAnOlderLine()
    {
        std::mt19937 random(56);
        HeldLines held(15min, 100, 250ms, 10s);
        auto now = t0;
        std::map<std::string, int> newest; // the newest line of each name sent or held
        std::map<std::string, std::vector<std::uint64_t>> tickets;
        std::map<std::string, bool> lastRetry; // whether the newest line sent is a try
        const auto sent = [&](const HeldLines::Kept &kept, bool retry) {
            QVERIFY2(std::stoi(kept.line) >= newest[kept.name], kept.line.c_str());
            HeldLines::Out out {0, kept, random() % 2 == 0, false, retry};
            // Sent over a line waiting for its try, or over a try, it is one itself.
            const HeldLines::State before = held.state(kept.name);
            lastRetry[kept.name] = retry || before == HeldLines::State::waitingForTry
                || (before == HeldLines::State::out && lastRetry[kept.name]);
            tickets[kept.name].push_back(held.send(out, now));
        };
        int line = 0;
        for (int round = 0; round < 20000; ++round) {
            const std::string name = std::to_string(random() % 6);
            now += std::chrono::milliseconds(random() % 300);
            switch (random() % 8) {
            case 0:
                newest[name] = ++line;
                sent({name, std::to_string(line), now}, false);
                break;
            case 1:
                newest[name] = ++line;
                held.hold({name, std::to_string(line), now}, false, now);
                break;
            case 2:
                if (random() % 4 == 0) {
                    held.linkDown(now);
                    for (const HeldLines::Kept &kept : held.takeAll(now)) {
                        sent(kept, false);
                    }
                }
                break;
            case 3:
                for (const HeldLines::Kept &kept : held.takeDue(now)) {
                    sent(kept, true);
                }
                break;
            default:
                if (auto &list = tickets[name]; !list.empty()) {
                    const auto which = list.begin() + long(random() % list.size());
                    const std::uint64_t ticket = *which;
                    if (random() % 3 != 0) {
                        list.erase(which);
                    }
                    const auto outcome
                        = held.answered(name, ticket, HeldLines::Answer(random() % 4), now);
                    if (outcome.step == HeldLines::Step::sendWhole
                        || outcome.step == HeldLines::Step::sendAlone) {
                        QVERIFY(std::stoi(outcome.line.kept.line) >= newest[name]);
                    }
                }
            }
            std::size_t triesOut = 0;
            for (const auto &[each, retry] : lastRetry) {
                triesOut += held.state(each) == HeldLines::State::out && retry ? 1 : 0;
            }
            QCOMPARE(held.triesOut(), triesOut);
        }
    }

    // Ten thousand lines refused for good cost Redis a bounded rate of tries, soonest due
    // first, and none waits behind the others for more than a minute; a line refused later
    // with a shorter wait is not held up by their timer.
    void heldLinesTriesAreBoundedAndNoneWaitsLong()
    {
        const std::size_t names = 10000;
        HeldLines held(15min, names + 1, 250ms, 10s);
        for (std::size_t i = 0; i < names; ++i) {
            HeldLines::Kept kept {std::to_string(i), "x", t0};
            kept.wait = 10s; // refused before: its next wait is the longest
            held.hold(kept, true, t0);
        }
        held.hold({nameA, "soon", t0 + 1s}, true, t0 + 1s);
        QCOMPARE(held.nextTry(t0 + 1s), std::optional(t0 + 1250ms));
        QCOMPARE(held.takeDue(t0 + 1250ms).size(), std::size_t(1));

        std::map<std::string, NameStates::Clock::time_point> triedAt;
        std::map<long long, std::size_t> perSecond;
        auto now = t0 + 1250ms;
        while (triedAt.size() < names) {
            const auto next = held.nextTry(now);
            QVERIFY(next);
            QVERIFY(*next >= now);
            now = *next;
            for (const HeldLines::Kept &kept : held.takeDue(now)) {
                triedAt.emplace(kept.name, now);
                ++perSecond[std::chrono::duration_cast<std::chrono::seconds>(now - t0).count()];
            }
            QVERIFY(now < t0 + 10s + 1min);
        }
        const std::size_t most = std::max_element(
            perSecond.begin(), perSecond.end(), [](const auto &a, const auto &b) {
                return a.second < b.second;
            })->second;
        QVERIFY2(most <= held.triesPerSecond() + held.triesPerSecond() / 10,
            std::to_string(most).c_str());
        QVERIFY(held.triesPerSecond() <= 400);
    }

    // A fixed seed's run of follows, let-gos, answers (each way, late, doubled), lost links and
    // ends of refusals: never a second command for a name with one out, never two tries out.
    void nameStatesNeverSendTwiceForOneName()
    {
        std::mt19937 random(56);
        // Each followed name's marks are stamped: the caller hears of them once as they go.
        States states(10s, 3, [](NameStates::Marks &marks) { QCOMPARE(int(marks.gap), 1); });
        std::map<std::string, StepKind> out;
        std::uint64_t link = 0;
        bool up = false;
        auto now = t0;
        const auto take = [&] {
            for (const Step &step : states.takeSteps()) {
                if (step.kind > StepKind::unsubscribe) {
                    continue;
                }
                QVERIFY2(!out.contains(step.name), step.name.c_str());
                QVERIFY(up);
                if (step.kind == StepKind::tryAlone) {
                    QVERIFY(std::none_of(out.begin(), out.end(),
                        [](const auto &o) { return o.second == StepKind::tryAlone; }));
                }
                out[step.name] = step.kind;
            }
        };
        for (int round = 0; round < 20000; ++round) {
            const std::string name = std::to_string(random() % 8);
            switch (random() % 9) {
            case 0:
            case 1:
                states.follow(name);
                states.marks(name)->gap = 1;
                break;
            case 2: states.unfollow(name); break;
            case 3:
                if (random() % 8 == 0) {
                    states.linkDown(random() % 2 == 0);
                    out.clear();
                    up = false;
                } else if (!up) {
                    states.linkUp(++link);
                    up = true;
                }
                break;
            case 4:
                now += std::chrono::seconds(random() % 4);
                states.expire(now);
                break;
            default:
                if (!out.empty()) {
                    auto which = std::next(out.begin(), long(random() % out.size()));
                    const auto command = which->second;
                    // A check may also come back unchecked.
                    const auto answer
                        = States::Answer(random() % (command == StepKind::ask ? 4 : 3));
                    const std::string answeredName = which->first;
                    if (random() % 10 == 0) { // an earlier link's, which changes nothing
                        states.answered(answeredName, link - 1, command, answer, now);
                    } else {
                        out.erase(which);
                        states.answered(answeredName, link, command, answer, now);
                    }
                }
            }
            take();
            QVERIFY(states.refusedCount() <= states.size());
        }
        // Let go of, and past a link, every name is forgotten, and so is every refusal.
        for (int i = 0; i < 8; ++i) {
            states.unfollow(std::to_string(i));
        }
        states.linkDown(false);
        QCOMPARE(states.size(), std::size_t(0));
        QCOMPARE(states.refusedCount(), std::size_t(0));
    }

    // Where names are tried, those Redis never refused (new ones, those subscribed on the last
    // link, those it let subscribe since a refusal) go before those it refused on an earlier
    // link, whenever they came. Where it tells, they are asked first. The order of the tries
    // (of the asks, where Redis tells) after a cut, each name refused before written r.
    void namesNeverRefusedAreTriedBeforeRetries_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("order");
        // The first try goes as soon as Redis says it cannot tell: a name refused before, if
        // only such names wait.
        QTest::newRow("a name followed after the cut") << "a refused, b refused, cut, c follows"
                                                       << "r c r";
        QTest::newRow("names followed after the cut, many refused")
            << "a refused, b refused, d refused, cut, c follows, e follows"
            << "r c e r r";
        QTest::newRow("a name subscribed on the last link") << "a refused, b subscribed, cut"
                                                            << "b r";
        QTest::newRow("a name refused, then let subscribe")
            << "a refused, b refused, expired, a refused, b allowed, cut"
            << "b r";
        QTest::newRow("Redis tells: asked first") << "a refused, b subscribed, cut tells"
                                                  << "b r";
    }

    void namesNeverRefusedAreTriedBeforeRetries()
    {
        QFETCH(QString, script);
        QFETCH(QString, order);
        using A = States::Answer;
        States states(15min, 100);
        std::uint64_t link = 1;
        auto now = t0;
        states.linkUp(link);
        std::set<std::string> refused;
        std::deque<Step> out;
        QStringList seen;
        const auto collect = [&] {
            for (Step &step : states.takeSteps()) {
                out.push_back(std::move(step));
            }
        };
        const auto mark = [&](const std::string &name) {
            return refused.contains(name) ? QString("r") : QString::fromStdString(name);
        };
        // Redis on the new link: the names refused before are refused again, the others allowed.
        const auto answer = [&](const Step &step, bool tells) {
            const A fate = refused.contains(step.name) ? A::refused : A::allowed;
            if (step.kind == StepKind::ask && tells) {
                seen << mark(step.name);
            } else if (step.kind == StepKind::tryAlone) {
                seen << mark(step.name);
            }
            const A given = step.kind == StepKind::ask && !tells ? A::error
                : step.kind == StepKind::subscribe               ? A::allowed
                                                                 : fate;
            states.answered(step.name, link, step.kind, given, now);
        };
        for (const QString &event : script.split(", ")) {
            const std::string name = event.section(' ', 0, 0).toStdString();
            const QString what = event.section(' ', 1);
            if (event.startsWith("cut")) {
                states.linkDown(false);
                states.linkUp(++link);
                const bool tells = event == "cut tells";
                const std::vector<Step> asks = states.takeSteps();
                for (const Step &step : asks) {
                    answer(step, tells);
                    collect();
                }
            } else if (event == "expired") {
                now = t0 + 15min;
                states.expire(now);
                states.takeSteps();
            } else if (what == "follows") {
                states.follow(name);
                collect();
            } else {
                // Link 1's history: a name refused, subscribed, or let subscribe once asked again.
                states.follow(name);
                states.takeSteps();
                const A given = what == "refused" ? A::refused : A::allowed;
                states.answered(name, link, StepKind::ask, given, now);
                states.answered(name, link, StepKind::subscribe, A::allowed, now);
                states.takeSteps();
                if (what == "refused") {
                    refused.insert(name);
                } else {
                    refused.erase(name);
                }
            }
        }
        // Every command out answered, one at a time.
        for (;;) {
            if (out.empty()) {
                collect();
            }
            if (out.empty()) {
                const auto due = states.nextTrial();
                if (!due) {
                    break;
                }
                now = std::max(now, *due);
                states.advance(now);
                continue;
            }
            const Step step = out.front();
            out.pop_front();
            answer(step, true);
        }
        QCOMPARE(seen.join(' '), order);
    }

    // Names no longer followed are remembered as refused up to the bound, the oldest refusal
    // forgotten first: followed again, a forgotten one is asked at once, a remembered one not.
    void refusedNamesLetGoAreRememberedWithinTheBound()
    {
        States states(15min, 3);
        states.linkUp(1);
        for (int i = 0; i < 5; ++i) {
            const std::string name = std::to_string(i);
            states.follow(name);
            states.answered(name, 1, StepKind::ask, States::Answer::refused, t0 + 1s * i);
        }
        for (int i = 0; i < 5; ++i) {
            states.unfollow(std::to_string(i));
        }
        states.takeSteps();
        QCOMPARE(states.size(), std::size_t(3));
        QCOMPARE(states.refusedCount(), std::size_t(3));
        states.follow("1");
        states.follow("2");
        QCOMPARE(states.takeSteps(), (std::vector<Step> {{StepKind::ask, "1"}}));
        QCOMPARE(states.state("2"), States::State::refused);
    }

    // What the log says of Redis's refusals as they come and go: a line when a kind starts, with
    // the names it touches (+), one when it ends (-), and summaries (~) at most once a period,
    // only with news. c: commands, s: subscriptions; "+30s": time passes, the log ticks.
    void refusalLog_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("lines");
        QTest::newRow("a publish proves nothing on a replica")
            << "c held 2, c refused, c held 0, c publish"
            << "c+2";
        QTest::newRow("ends once a write is taken with nothing left")
            << "c held 2, c refused, c held 0, c publish, c write"
            << "c+2 c-";
        QTest::newRow("a write while lines are held: ends as the last one goes")
            << "c held 1, c refused, c write, c held 0, c publish"
            << "c+1 c-";
        QTest::newRow("refused again after a write: the next write ends it")
            << "c held 1, c refused, c write, c refused, c held 0, c publish, c write"
            << "c+1 c-";
        QTest::newRow("more refusals while it lasts")
            << "c held 1, c refused, c refused, c held 3, c refused"
            << "c+1";
        QTest::newRow("subscriptions end with their names")
            << "s names 2, s refused, s taken, s names 0, s taken"
            << "s+2 s-";
        QTest::newRow("each kind on its own")
            << "c held 1, c refused, s names 1, s refused, s names 0, s taken, c write"
            << "c+1 s+1 s-";
        QTest::newRow("summaries at most once a period, only with news")
            << "c held 1, c refused, +30s, c refused, +31s, +60s, c held 4, +60s, +10s"
            << "c+1 c~1 c~4";
        QTest::newRow("a refusal after a write needs a write of its own to end")
            << "c held 1, c refused, c write, c refused, c held 0, c publish"
            << "c+1";
        QTest::newRow("a period from the last line, not from the start")
            << "c held 1, c refused, c refused, +10s, +51s, c refused, +10s, c held 0, c write"
            << "c+1 c~1 c-";
        QTest::newRow("no summary once it ended")
            << "s names 1, s refused, s refused, s names 0, s taken, +61s"
            << "s+1 s-";
        QTest::newRow("a refused take or check holds no line")
            << "c refused, +61s, c held 1, c refused, +61s"
            << "c+ c~1";
        QTest::newRow("nothing ends that did not start") << "c write, s taken"
                                                         << "";
    }

    void refusalLog()
    {
        QFETCH(QString, events);
        QFETCH(QString, lines);
        using Kind = RefusalLog::Kind;
        QStringList written;
        std::array<std::size_t, 2> touched {};
        RefusalLog log(RelayLog([&](std::string_view line) {
            const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
            const QString kind = text.contains("commands") ? "c" : "s";
            const QString figure = QRegularExpression(" (\\d+) names? ").match(text).captured(1);
            written << kind
                    + (text.contains("still refusing") ? "~"
                            : text.contains("refuses") ? "+"
                                                       : "-")
                    + figure;
        }),
            "Redis", 60s, [&](Kind kind) { return touched[std::size_t(kind)]; });
        auto now = t0;
        for (const QString &event : events.split(", ")) {
            const Kind kind = event.startsWith("c") ? Kind::commands : Kind::subscriptions;
            if (event.startsWith("+")) {
                now += std::chrono::seconds(event.mid(1).chopped(1).toInt());
                log.tick(now);
            } else if (event.endsWith(" refused")) {
                log.refused(kind, "NOPERM", now);
            } else if (event.contains(" held ") || event.contains(" names ")) {
                touched[std::size_t(kind)] = event.section(' ', 2).toUInt();
            } else {
                log.taken(kind, !event.endsWith("publish"));
            }
        }
        QCOMPARE(written.join(' '), lines);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("address"); // empty: rejected
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("maxStreams");
        QTest::addColumn<int>("maxPerName");

        QTest::newRow("defaults") << QStringList {} << "127.0.0.1" << 8080 << 16384 << 16;
        QTest::newRow("flags") << QStringList {"--listen", "0.0.0.0", "--port", "9000"} << "0.0.0.0"
                               << 9000 << 16384 << 16;
        QTest::newRow("equals form") << QStringList {"--listen=::1", "--port=0", "--max-streams=20",
            "--max-streams-per-name=3"}
                                     << "::1" << 0 << 20 << 3;
        QTest::newRow("host name") << QStringList {"--listen", "localhost"} << "" << 0 << 0 << 0;
        QTest::newRow("port too big") << QStringList {"--port", "65536"} << "" << 0 << 0 << 0;
        QTest::newRow("port not a number") << QStringList {"--port", "80a"} << "" << 0 << 0 << 0;
        QTest::newRow("negative port") << QStringList {"--port", "-1"} << "" << 0 << 0 << 0;
        QTest::newRow("missing value") << QStringList {"--port"} << "" << 0 << 0 << 0;
        QTest::newRow("zero streams") << QStringList {"--max-streams", "0"} << "" << 0 << 0 << 0;
        QTest::newRow("unknown flag") << QStringList {"--verbose"} << "" << 0 << 0 << 0;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(int, maxStreams);
        QFETCH(int, maxPerName);

        std::vector<std::string> args;
        for (const QString &argument : arguments) {
            args.push_back(argument.toStdString());
        }
        const auto parsed = parseCommandLine(args);
        if (address.isEmpty()) {
            QVERIFY(!parsed);
            QVERIFY(!parsed.error().empty());
            return;
        }
        QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
        QCOMPARE(QString::fromStdString(parsed->options.listenAddress), address);
        QCOMPARE(int(parsed->options.port), port);
        QCOMPARE(int(parsed->options.maxStreams), maxStreams);
        QCOMPARE(int(parsed->options.maxStreamsPerName), maxPerName);
        QVERIFY(!parsed->helpRequested);
    }

    void redisUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host"); // empty: rejected
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("database");
        QTest::addColumn<QString>("password");

        QTest::newRow("full") << "redis://:s3cret@10.0.0.5:6380/2"
                              << "10.0.0.5" << 6380 << 2 << "s3cret";
        QTest::newRow("host only") << "redis://cache.internal"
                                   << "cache.internal" << 6379 << 0 << "";
        QTest::newRow("user and password") << "redis://relay:pw@127.0.0.1/0"
                                           << "127.0.0.1" << 6379 << 0 << "pw";
        QTest::newRow("ipv6") << "redis://[::1]:7000"
                              << "::1" << 7000 << 0 << "";
        QTest::newRow("other scheme") << "http://127.0.0.1:6379"
                                      << "" << 0 << 0 << "";
        QTest::newRow("no host") << "redis://:6379"
                                 << "" << 0 << 0 << "";
        QTest::newRow("empty port") << "redis://127.0.0.1:"
                                    << "" << 0 << 0 << "";
        QTest::newRow("port zero") << "redis://127.0.0.1:0"
                                   << "" << 0 << 0 << "";
        QTest::newRow("port too big") << "redis://127.0.0.1:70000"
                                      << "" << 0 << 0 << "";
        QTest::newRow("database word") << "redis://127.0.0.1/main"
                                       << "" << 0 << 0 << "";
        QTest::newRow("unclosed ipv6") << "redis://[::1:6379"
                                       << "" << 0 << 0 << "";
    }

    void redisUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, database);
        QFETCH(QString, password);
        const auto parsed = parseRedisUrl(url.toStdString());
        const auto fromCommandLine = parseCommandLine({"--redis", url.toStdString()});
        if (host.isEmpty()) {
            QVERIFY(!parsed);
            QVERIFY(!fromCommandLine);
            QVERIFY(fromCommandLine.error().starts_with("--redis: "));
            return;
        }
        QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
        QCOMPARE(QString::fromStdString(parsed->host), host);
        QCOMPARE(int(parsed->port), port);
        QCOMPARE(int(parsed->database), database);
        QCOMPARE(QString::fromStdString(parsed->password), password);
        QVERIFY(fromCommandLine);
        QCOMPARE(QString::fromStdString(fromCommandLine->options.redisUrl), url);
    }

    void capsAndKeepAliveFromTheCommandLine()
    {
        const auto parsed
            = parseCommandLine({"--max-connections", "50", "--max-connections-per-address=7",
                "--keep-alive-period", "5", "--max-streams-per-address", "9"});
        QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
        QCOMPARE(parsed->options.maxStreamsPerAddress, std::size_t(9));
        QCOMPARE(BackendOptions().maxStreamsPerAddress, std::size_t(64));
        QVERIFY(usageText().find("--max-streams-per-address") != std::string::npos);
        QCOMPARE(parsed->options.maxConnections, std::size_t(50));
        QCOMPARE(parsed->options.maxConnectionsPerAddress, std::size_t(7));
        QCOMPARE(parsed->options.keepAlivePeriod, std::chrono::milliseconds(5000));
        QVERIFY(!parseCommandLine({"--keep-alive-period", "0"}));
        const auto zero = parseCommandLine({"--max-connections-per-address", "0"});
        QVERIFY(!zero);
        QCOMPARE(QString::fromStdString(zero.error()),
            QString("--max-connections-per-address needs a number from 1 to 1000000, not \"0\""));
    }
};

TOLVO_TEST_MAIN(BackendProtocolTest)
#include "BackendProtocolTest.moc"
