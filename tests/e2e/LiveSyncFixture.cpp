/*
 * Builds and tears down the app's side of the live-sync loop the end-to-end tests use.
 * startTolvoSide wires the local store, the access session, the database, the copier and the
 * CalendarSyncSession over a data folder. LiveSyncFixture first starts the Calendar fake and the
 * relay on loopback; start() and stop() then make and drop the app's side over the same temporary
 * folder, so a test can restart it. A shared count of skipped milliseconds offsets each
 * scheduler's clock from real time for skipAhead. The free helpers turn Google and local events
 * into comparable lines and pick one calendar's changes from a collected stream.
 */
#include "LiveSyncFixture.h"

#include "services/SyncCalendarsClient.h"
#include "support/SyncTestSupport.h"

#include <QDir>
#include <QTest>

namespace tolvo::test {

namespace {
// Port 0 lets the system pick a free port, read back later through backend.port(); the short
// keep-alive period and the discarded log suit tests.
backend::BackendOptions relayOptions()
{
    backend::BackendOptions options;
    options.port = 0;
    options.keepAlivePeriod = std::chrono::milliseconds(200);
    options.log = [](std::string_view) {};
    return options;
}

// Grants local-calendar access at once, without asking anyone.
QCoro::Task<Result<bool>> consent()
{
    co_return true;
}
} // namespace

// Returns no side when access is refused, the store has no calendar, or the database cannot be
// opened.
std::optional<TolvoSide> startTolvoSide(const QString &folder, const QUrl &apiRoot,
    const QUrl &relay, const LoggerClient &logger, SyncTimings timings,
    std::shared_ptr<TimerScheduler> scheduler, const QTimeZone &zone)
{
    const QDir data(folder);
    TolvoSide side;
    side.store = std::make_shared<LocalCalendarStore>(
        data.filePath(QStringLiteral("calendars")), LocalCalendarStore::Options {zone});
    CalendarAccessPrompt prompt;
    prompt.ask = consent;
    auto local = std::make_shared<AppleCalendarSession>(
        side.store, UserDefaultsClient::atPath(data.filePath(QStringLiteral("settings"))), prompt);
    // Blocks while running the event loop until the access request answers.
    const auto granted = QCoro::waitFor(local->requestAccess());
    // `!granted` is a failed request, `!*granted` a refusal.
    if (!granted || !*granted || side.store->calendars().isEmpty())
        return std::nullopt;
    // The store's first calendar becomes the one copies go into.
    local->storeCalendar(side.store->calendars().first());
    const AppleCalendarClient apple = AppleCalendarClient::over(local);

    auto opened = AppDatabase::open(data.filePath(QStringLiteral("db.sqlite")));
    if (!opened)
        return std::nullopt;
    side.database = DatabaseClient::over(*opened);
    // The copier logs its errors and reads the scheduler's clock, so its retry times follow
    // skipAhead.
    const SyncCalendarsClient copier
        = SyncCalendarsClient::over(std::make_shared<SyncCalendarsSession>(
            apple, side.database, CacheManager::liveValue(),
            [logger](const Error &error) { logger.logError(error); },
            [scheduler] { return scheduler->now(); }));

    // As the app's: positions are kept in the database, so a restart goes on from them.
    side.current = signedInAs(QStringLiteral("live"));
    GoogleCalendarClient::Environment google {
        apiRoot, FakeGoogleCalendar::behindTls(relay), side.current, logger, zone};
    google.tokens = SyncTokenStore::over(side.database);
    // The scheduler moves into the session, which runs its timers on it.
    side.session = CalendarSyncSession::create({GoogleCalendarClient::make(std::move(google)),
        side.database, apple, copier, logger, relay, timings, std::move(scheduler)});
    side.client = GoogleCalendarSyncClient::over(side.session);
    return side;
}

// If the Calendar fake or the relay fails to start, start() is never called and `ready` stays
// false, which each test checks first.
LiveSyncFixture::LiveSyncFixture(SyncTimings timings)
    : backend(relayOptions())
    , m_timings(timings)
{
    if (!google.start() || !backend.start())
        return;
    google.acceptAccessToken(QStringLiteral("live"));
    ready = start();
}

QUrl LiveSyncFixture::relayRoot() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(backend.port()));
}

bool LiveSyncFixture::start()
{
    // Each start has a scheduler of its own, as the app's, on the one clock of the fixture.
    m_scheduler = std::make_shared<TimerScheduler>(
        [skipped = m_skippedMs] { return QDateTime::currentDateTimeUtc().addMSecs(*skipped); });
    auto side = startTolvoSide(folder.path(), google.apiRoot(), relayRoot(),
        LoggerClient::recording(log), m_timings, m_scheduler, zone);
    if (!side)
        return false;
    // Members are set only on success; a failed start leaves them as they were.
    store = side->store;
    current = side->current;
    database = side->database;
    session = side->session;
    client = side->client;
    return true;
}

bool LiveSyncFixture::stop()
{
    // A stream for no calendar ends the earlier one and cancels its listeners and monitors,
    // without touching what is stored.
    client.sync({});
    // The weak pointer shows when the last owner of the engine has let go.
    const std::weak_ptr<CalendarSyncSession> engine = session;
    // Dropping every reference held here lets the engine be destroyed; the wait gives it up to
    // five seconds and reports whether it went.
    client = {};
    session.reset();
    current.reset();
    database = {};
    store.reset();
    return QTest::qWaitFor([&engine] { return engine.expired(); }, 5000);
}

void LiveSyncFixture::skipAhead(std::chrono::milliseconds duration)
{
    *m_skippedMs += duration.count();
    if (m_scheduler)
        m_scheduler->checkNow();
}

std::shared_ptr<LiveSyncFixture::Received> LiveSyncFixture::open(const QStringList &calendarIds)
{
    // Starts the stream for these calendars and collects what it sends, for the test to poll.
    return collect(client.sync(calendarIds));
}

namespace {
// Both boundaries in UTC, so equal instants give equal lines whatever zone they came in.
QString eventLine(const QString &summary, const QDateTime &start, const QDateTime &end)
{
    return QStringLiteral("%1 | %2 | %3")
        .arg(summary, start.toUTC().toString(Qt::ISODate), end.toUTC().toString(Qt::ISODate));
}

// Reads only a timed boundary; an all-day "date" boundary gives an invalid QDateTime.
QDateTime googleMoment(const QJsonObject &boundary)
{
    return QDateTime::fromString(
        boundary.value(QStringLiteral("dateTime")).toString(), Qt::ISODate);
}
} // namespace

QCoro::Task<Result<std::shared_ptr<AuthorizationSession>>> storedLiveSession()
{
    co_return sessionWithToken(QStringLiteral("live"));
}

QStringList googleEventLines(
    const FakeGoogleCalendar &google, const QString &calendarId, const QStringList &ids)
{
    QStringList lines;
    // Ids that are missing or cancelled on the fake are left out, and sorting makes the comparison
    // ignore order.
    for (const QString &id : ids) {
        const QJsonObject event = google.event(calendarId, id);
        if (event.isEmpty() || event.value(QStringLiteral("status")).toString() == u"cancelled")
            continue;
        lines.append(eventLine(event.value(QStringLiteral("summary")).toString(),
            googleMoment(event.value(QStringLiteral("start")).toObject()),
            googleMoment(event.value(QStringLiteral("end")).toObject())));
    }
    lines.sort();
    return lines;
}

QStringList localEventLines(LocalCalendarStore &store)
{
    QStringList lines;
    // From year 1 over 9000 years, so the listing takes in every stored event.
    const QDateTime first(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    for (const LocalEvent &event : store.events(first, first.addYears(9000)))
        lines.append(eventLine(event.title, event.start, event.end));
    lines.sort();
    return lines;
}

QList<GoogleCalendarChange> changesOf(
    const Collected<CalendarSyncUpdate> &received, const QString &calendarId)
{
    QList<GoogleCalendarChange> changes;
    for (const auto &item : received.items) {
        // Items that carry no Google changes, and changes of other calendars, are skipped.
        if (const auto *google = item.google(); google && google->calendarId == calendarId)
            changes.append(google->changes);
    }
    return changes;
}

QList<CalendarChannel> LiveSyncFixture::rows() const
{
    // A failed read gives an empty list.
    return database.calendarChannels().value_or(QList<CalendarChannel>());
}

QList<LocalEvent> LiveSyncFixture::localEvents() const
{
    // The window is 30 days either side of real time, not the engine's skipped clock.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return store->events(now.addDays(-30), now.addDays(30));
}

} // namespace tolvo::test
