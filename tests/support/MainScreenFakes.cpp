/*
 * Builds the fake services for main-screen tests. Each fake starts from the service's test value,
 * with closures over `this`. The closures answer from the public fields and append to them, so a
 * test can set `calendarList` or `channelCalendarIds` after construction and read `syncCalls`,
 * `signOuts` and the counters afterwards. All of them go into `m_scope`, so they are installed
 * only while the object lives.
 */
#include "MainScreenFakes.h"

#include "SyncTestSupport.h"

#include "core/StartTask.h"

namespace tolvo::test {

namespace {
// Publishes `false` on the authorization subject before the sign-out task completes successfully,
// so listeners see the change as part of the sign-out.
QCoro::Task<VoidResult> signedOut(std::shared_ptr<Subject<bool>> changed)
{
    changed->send(false);
    co_return VoidResult();
}
} // namespace

MainScreenFakes::MainScreenFakes()
{
    GoogleClient google = GoogleClient::testValue();
    google.authSession = [] {
        return readyTask<Result<std::shared_ptr<AuthorizationSession>>>(
            sessionWithToken(QStringLiteral("t")));
    };
    google.signOut = [this] {
        ++signOuts;
        // A snapshot taken here lets a test tell which sync calls came before the sign-out and
        // which came after it.
        syncCallsAtSignOut = syncCalls;
        return signedOut(authorizationChanged);
    };
    google.listenAuthorizationChanged = authorizationChanged->publisher();

    GoogleCalendarClient calendars = GoogleCalendarClient::testValue();
    calendars.fetchCalendarList
        = [this](std::shared_ptr<AuthorizationSession>) { return readyTask(calendarList); };

    DatabaseClient database = DatabaseClient::testValue();
    // One row per followed id, with only `calendarId` filled. An empty list of ids gives no rows.
    database.calendarChannels = [this]() -> Result<QList<CalendarChannel>> {
        QList<CalendarChannel> rows;
        for (const QString &id : std::as_const(channelCalendarIds)) {
            CalendarChannel row;
            row.calendarId = id;
            rows.append(row);
        }
        return rows;
    };

    GoogleCalendarSyncClient sync = GoogleCalendarSyncClient::testValue();
    sync.sync = [this](const QStringList &ids) {
        // The ids are joined in the order given, so syncing ["a","b"] is recorded as "sync:a,b".
        syncCalls.append(QStringLiteral("sync:") + ids.join(QLatin1Char(',')));
        // Like the engine: a new stream ends the one before, and with it its consumer.
        if (m_stream)
            m_stream->continuation().finish();
        // `m_stream` keeps the latest stream so the next call can finish it.
        m_stream = SyncStream();
        return *m_stream;
    };
    sync.addCalendar = [this](const QString &id) {
        syncCalls.append(QStringLiteral("add:") + id);
        return readyTask(VoidResult());
    };
    sync.cleanUp = [this](const QString &id) {
        syncCalls.append(QStringLiteral("cleanUp:") + id);
        return readyTask(VoidResult());
    };
    sync.cleanUpAll = [this] {
        syncCalls.append(QStringLiteral("cleanUpAll"));
        return readyTask(VoidResult());
    };

    EventsTimerManager timers = EventsTimerManager::testValue();
    timers.forgetAll = [this] { ++timersForgotten; };

    AppUpdater updater;
    updater.startUpdater = [this] { ++updaterStarts; };
    updater.checkForUpdates = [] {};
    // The updater never offers a check and reports no results, so no update UI interferes with the
    // test.
    updater.canCheckForUpdatesPublisher = Publisher<bool>::just({false});
    updater.updateCheckResults = Publisher<UpdateCheckResult>::just({});

    // The recording analytics and logger write into the shared `analytics` and `log` recorders,
    // which a test reads afterwards.
    m_scope.set(google)
        .set(calendars)
        .set(database)
        .set(sync)
        .set(timers)
        .set(updater)
        .set(cache)
        .set(dates)
        .set(AnalyticsManager::recording(analytics))
        .set(LoggerClient::recording(log));
}

// Builds a minimal calendar with the `owner` access role. A null `color` leaves `backgroundColor`
// unset.
GoogleCalendar MainScreenFakes::calendar(
    const QString &id, const QString &summary, std::optional<QString> color)
{
    GoogleCalendar result;
    result.id = id;
    result.summary = summary;
    result.backgroundColor = color;
    result.accessRole = QStringLiteral("owner");
    return result;
}

} // namespace tolvo::test
