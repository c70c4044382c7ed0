// How long a series changed on the Calendar fake takes to become the armed reminder of its next
// occurrence, when that occurrence lies in the upcoming weeks but not in the displayed days: the
// push crosses the relay, the engine lists the calendar's changes, and the list reloads the
// displayed days, the upcoming weeks' occurrences and then their series' masters, one after
// another. The fake answers after an added latency, so the time grows by one latency per Google
// round trip in a row. Prints figures; asserts nothing.
#include "LiveSyncFixture.h"
#include "modules/Meetings/MeetingsListViewModel.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

using namespace tolvo;

namespace {

const QString team = QStringLiteral("bench@example.com");

QCoro::Task<Result<bool>> refuse()
{
    co_return false;
}

QJsonObject daily(const QDateTime &first)
{
    return {{"summary", "Daily"},
        {"start", QJsonObject {{"dateTime", first.toString(Qt::ISODate)}}},
        {"end", QJsonObject {{"dateTime", first.addSecs(900).toString(Qt::ISODate)}}},
        {"recurrence", QJsonArray {"RRULE:FREQ=DAILY;COUNT=3"}},
        {"reminders",
            QJsonObject {{"useDefault", false},
                {"overrides", QJsonArray {QJsonObject {{"method", "popup"}, {"minutes", 10}}}}}}};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    test::prepareTestProcess();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    test::LiveSyncFixture loop;
    if (!loop.ready) {
        std::fprintf(stderr, "The loop could not be set up.\n");
        return 1;
    }
    loop.google.addCalendar(team, QStringLiteral("Bench"));

    DependencyScope scope;
    scope.set(std::make_shared<TimerScheduler>());
    GoogleClient signIn = GoogleClient::testValue();
    signIn.authorize = refuse;
    UserDefaultsClient defaults = UserDefaultsClient::testValue();
    defaults.boolValue = [](const QString &) { return false; };
    CacheManager cache = CacheManager::liveValue();
    DateManager dates = DateManager::liveValue();
    SyncBus bus = SyncBus::liveValue();
    const EventsTimerManager timers = EventsTimerManager::keepingMarksIn(loop.database);
    scope.set(CalendarContext {QTimeZone::utc(), QLocale::c(), Qt::Monday, systemClock()})
        .set(timers)
        .set(cache)
        .set(dates)
        .set(bus)
        .set(signIn)
        .set(defaults)
        .set(LoggerClient::recording(loop.log))
        .set(NotificationHandler {[](const QString &, const QString &, const QString &) {}})
        .set(GoogleCalendarClient::make(
            {loop.google.apiRoot(), loop.relayRoot(), test::signedInAs(QStringLiteral("live")),
                LoggerClient::recording(loop.log), QTimeZone::utc()}));

    // The engine's updates reach the list as the main screen hands them on.
    const auto received = loop.open({team});
    qsizetype forwarded = 0;
    const auto waitFor = [&](const std::function<bool()> &condition) {
        QDeadlineTimer deadline(30'000);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (; forwarded < received->items.size(); ++forwarded)
                bus.postGoogleChanged(received->items.at(forwarded));
        }
        return condition();
    };
    if (!waitFor([&] { return loop.subscribers(team) == 1; })) {
        std::fprintf(stderr, "The calendar's stream did not open.\n");
        return 1;
    }

    GoogleCalendar followed;
    followed.id = team;
    followed.accessRole = QStringLiteral("owner");
    // A month long past is displayed: the series is reached through the upcoming weeks alone.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    dates.selectDate(now.addYears(-1));
    cache.storeCalendars({followed});
    MeetingsListViewModel list;
    waitFor([&list] { return !list.isLoading() && !list.currentHandleCalendars().isEmpty(); });

    QDateTime first(now.date().addDays(3), QTime(10, 0), Qt::UTC);
    const QString series = loop.google.addEvent(team, daily(first)).value("id").toString();
    const auto armedAt = [&](const QDateTime &start) {
        const QString id = series + "_" + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        const auto pair = timers.pair(id);
        return pair && pair->notificationTimer
            && pair->notificationTimer->fireDate() == start.addSecs(-600);
    };
    if (!waitFor([&] { return armedAt(first); })) {
        std::fprintf(stderr, "The series was never reminded.\n");
        return 1;
    }

    std::printf("push of a series change to its next occurrence's armed reminder (upcoming weeks "
                "only), %d rounds each:\n",
        rounds);
    double base = 0;
    for (const int latency : {0, 25, 50, 100}) {
        loop.google.setLatency(std::chrono::milliseconds(latency));
        QList<double> elapsed;
        qsizetype listings = 0;
        for (int round = 0; round < rounds; ++round) {
            waitFor([&list] { return !list.isLoading(); });
            loop.google.clearLog();
            first = first.addSecs(60);
            QJsonObject moved = daily(first);
            moved.insert(
                "updated", QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODate));
            QElapsedTimer timer;
            timer.start();
            loop.google.modifyEvent(team, series, moved);
            if (!waitFor([&] { return armedAt(first); })) {
                std::fprintf(stderr, "Round %d at %d ms was never reminded.\n", round, latency);
                return 1;
            }
            elapsed.append(timer.nsecsElapsed() / 1e6);
            waitFor([&list] { return !list.isLoading(); });
            listings
                += loop.google.requestsTo(QStringLiteral("GET"), QStringLiteral("events")).size();
        }
        const double middle = median(elapsed);
        if (latency == 0)
            base = middle;
        std::printf("  latency %3d ms: median %6.1f ms, %.1f event listings a push%s\n", latency,
            middle, double(listings) / rounds,
            latency == 0 ? ""
                         : qPrintable(QStringLiteral(", %1 round trips in a row beyond loopback")
                                          .arg((middle - base) / latency, 0, 'f', 1)));
    }
    QCoro::waitFor(loop.client.cleanUpAll());
    return 0;
}
