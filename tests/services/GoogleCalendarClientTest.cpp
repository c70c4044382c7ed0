/*
 * Drives GoogleCalendarClient over real HTTP against a FakeGoogleCalendar server on loopback, with
 * a FakeOAuthServer answering token refreshes. Before each test slot, init builds a fresh server,
 * session holder, log recorder and default client, and seeds three calendars. After each slot,
 * cleanup fails the test if the server logged any request it did not expect. A test sets the
 * current session, seeds or changes events on the server, and waits on the client's coroutines
 * synchronously. It then checks both the returned values and the server's request log: method,
 * path segments, query, headers and body.
 */
#include "services/GoogleCalendarClient.h"
#include "core/DateHelpers.h"
#include "services/AppDatabase.h"
#include "support/FakeGoogleCalendar.h"
#include "support/FakeOAuthServer.h"
#include "support/StreamCollector.h"
#include "support/SyncTestSupport.h"
#include "support/TestMain.h"

#include <QHttpServer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace tolvo;
using test::FakeGoogleCalendar;

namespace {
// Calendar id that contains '#' and '@'. The event tests check that it arrives intact as a path
// segment on the server.
const QString holidays = QStringLiteral("en.german#holiday@group.v.calendar.google.com");
// Zone passed to every client built here. It also anchors the fixed test day, so the day-window
// offsets in the queries below follow Berlin.
const QTimeZone berlin("Europe/Berlin");

// Runs Qt's event loop until the coroutine finishes. This lets the HTTP exchange with the loopback
// server complete before any assertion reads the result.
template<typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Builds a minimal timed event resource with start and end as UTC ISO strings, where end is start
// plus minutes times 60 seconds. For example, 09:00 Berlin on 3 March with 30 minutes gives 08:00Z
// to 08:30Z. The summary key is added only when the text is non-empty.
QJsonObject timed(const QDateTime &start, int minutes, const QString &summary = {})
{
    QJsonObject event {
        {QStringLiteral("start"), QJsonObject {{"dateTime", start.toUTC().toString(Qt::ISODate)}}},
        {QStringLiteral("end"),
            QJsonObject {{"dateTime", start.addSecs(60 * minutes).toUTC().toString(Qt::ISODate)}}}};
    if (!summary.isEmpty())
        event.insert(QStringLiteral("summary"), summary);
    return event;
}
} // namespace

// The client against the loopback Calendar fake, over real HTTP.
class GoogleCalendarClientTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeGoogleCalendar> m_google;
    std::unique_ptr<test::FakeOAuthServer> m_oauth;
    // Session holder that the client reads on every call. Tests switch its session with setSession
    // and clear it with signOut, and the client reacts to both.
    CurrentAuthSessionPtr m_current;
    // Records what the client logs. The failure tests expect exactly one error for each failed
    // call.
    std::shared_ptr<LogRecorder> m_log;
    // Session with the access token 'live', which the server accepts, valid for one hour from
    // init.
    std::shared_ptr<AuthorizationSession> m_session;
    // Default client with no read retries, so every failure shows on the first request and request
    // counts stay exact.
    GoogleCalendarClient m_client;
    // Monday 3 March 2025, 09:00 in Berlin at +01:00, the day most test events are placed on.
    QDateTime m_day = QDateTime(QDate(2025, 3, 3), QTime(9, 0), berlin);

    // Builds a client for apiRoot that shares the session holder, the recording logger and the
    // Berlin zone. By default reads are not retried, so a refused or failed read ends the call at
    // once.
    GoogleCalendarClient clientAt(const QUrl &apiRoot, GoogleRestClient::Options rest = noRetries())
    {
        // The second URL is the relay base. Watch bodies send it with notification-handler
        // appended as the channel address.
        GoogleCalendarClient::Environment environment {apiRoot,
            QUrl(QStringLiteral("https://127.0.0.1:9/relay/")), m_current,
            LoggerClient::recording(m_log), berlin};
        environment.rest = rest;
        return GoogleCalendarClient::make(environment);
    }
    static GoogleRestClient::Options noRetries()
    {
        GoogleRestClient::Options options;
        options.readRetries = 0;
        return options;
    }

    // Session holding the given token and expiry, tied to the OAuth server's config so that any
    // refresh is sent there.
    std::shared_ptr<AuthorizationSession> sessionWith(
        const QString &accessToken, const QDateTime &expiresAt)
    {
        return test::sessionWithToken(accessToken, expiresAt, m_oauth->config());
    }

    // Every GET to an events path logged since the last clearLog, in order. Most tests count these
    // requests or read their queries.
    QList<FakeGoogleCalendar::LoggedRequest> eventLists() const
    {
        return m_google->requestsTo(QStringLiteral("GET"), QStringLiteral("events"));
    }

private slots:
    // Runs before every test slot, so no server state, session, log or sync token carries over
    // between tests.
    void init()
    {
        m_google = std::make_unique<FakeGoogleCalendar>();
        QVERIFY(m_google->start());
        m_oauth = std::make_unique<test::FakeOAuthServer>();
        // Only this token passes authorization. Sessions holding other tokens are refused, which
        // the refresh and failure tests depend on.
        m_google->acceptAccessToken(QStringLiteral("live"));
        m_current = std::make_shared<CurrentAuthSession>();
        m_log = std::make_shared<LogRecorder>();
        m_session
            = sessionWith(QStringLiteral("live"), QDateTime::currentDateTimeUtc().addSecs(3600));
        m_client = clientAt(m_google->apiRoot());
        // Three calendars in a fixed order. The second has no summary or colour, which the list
        // test reads back as an empty summary and no access role.
        m_google->addCalendar(
            QStringLiteral("work@example.com"), QStringLiteral("Work"), QStringLiteral("#ac725e"));
        m_google->addCalendar(holidays, QString(), QString(), QString());
        m_google->addCalendar(QStringLiteral("third"), QStringLiteral("Third"));
    }
    // Fails the test if the server saw a request it does not handle, and lists those requests in
    // the message.
    void cleanup()
    {
        QVERIFY2(m_google->unexpectedRequests().isEmpty(),
            qPrintable(m_google->unexpectedRequests().join(QLatin1Char('\n'))));
    }

    // With a page size of 1, the three calendars come on three pages. Only the first request lacks
    // a pageToken. Fetching with an explicit session also makes that session the current one.
    void calendarListMakesTheSessionCurrentAndFollowsPages()
    {
        m_google->setPageSize(1);
        const auto calendars = await(m_client.fetchCalendarList(m_session));
        QVERIFY2(calendars, calendars ? "" : qPrintable(calendars.error().describe()));
        QCOMPARE(m_current->session(), m_session);
        QCOMPARE(calendars->size(), 3);
        QCOMPARE(calendars->at(0).backgroundColor, std::optional<QString>("#ac725e"));
        QCOMPARE(calendars->at(1).id, holidays);
        QCOMPARE(calendars->at(1).summary, std::optional<QString>(""));
        QVERIFY(!calendars->at(1).accessRole);
        const auto pages
            = m_google->requestsTo(QStringLiteral("GET"), QStringLiteral("calendarList"));
        QCOMPARE(pages.size(), 3);
        QVERIFY(!pages.at(0).query.hasQueryItem(QStringLiteral("pageToken")));
        QVERIFY(pages.at(2).query.hasQueryItem(QStringLiteral("pageToken")));
        QCOMPARE(pages.at(0).authorization, QByteArray("Bearer live"));
    }

    void incrementalListsKeepOneTokenPerCalendar()
    {
        m_current->setSession(m_session);
        // Five events at hourly steps, listed two per page, give three requests for the full list
        // (2 + 2 + 1).
        for (int i = 0; i < 5; ++i)
            m_google->addEvent(holidays, timed(m_day.addSecs(3600 * i), 30));
        m_google->setPageSize(2);

        const auto all = await(m_client.fetchEvents(holidays));
        QVERIFY(all);
        QCOMPARE(all->size(), 5);
        QCOMPARE(eventLists().size(), 3); // three pages, the id with "#" and "@" intact
        QCOMPARE(eventLists().first().segments.at(1), holidays);
        // The first full list sends no syncToken and asks for deleted events, so that later
        // deletions arrive as cancelled items.
        QVERIFY(!eventLists().first().query.hasQueryItem(QStringLiteral("syncToken")));
        QCOMPARE(eventLists().first().query.queryItemValue(QStringLiteral("showDeleted")),
            QStringLiteral("true"));

        // Another calendar never sends this calendar's token.
        m_google->clearLog();
        QVERIFY(await(m_client.fetchEvents(QStringLiteral("work@example.com"))));
        QVERIFY(!eventLists().first().query.hasQueryItem(QStringLiteral("syncToken")));

        // One change and one deletion since the stored token give exactly two items. The deleted
        // event comes back as cancelled and keeps its id.
        m_google->modifyEvent(holidays, all->at(1).id, {{"summary", "Moved"}});
        m_google->deleteEvent(holidays, all->at(2).id);
        m_google->clearLog();
        const auto changes = await(m_client.fetchEvents(holidays));
        QVERIFY(changes);
        QCOMPARE(changes->size(), 2);
        QVERIFY(eventLists().first().query.hasQueryItem(QStringLiteral("syncToken")));
        QCOMPARE(changes->at(0).summary, std::optional<QString>("Moved"));
        QCOMPARE(changes->at(1).status, std::optional(GoogleCalendarEventStatus::cancelled));
        QCOMPARE(changes->at(1).id, all->at(2).id);
    }

    void expiredTokenGivesABaselineAndNoChanges()
    {
        m_current->setSession(m_session);
        m_google->addEvent(holidays, timed(m_day, 30));
        QVERIFY(await(m_client.fetchEvents(holidays)));
        // Makes the stored token invalid, so the next incremental GET is refused and the client
        // lists the whole calendar again.
        m_google->expireSyncTokens();
        m_google->addEvent(holidays, timed(m_day, 30));
        m_google->clearLog();

        // The new baseline is not reported as changes, so the result is empty even though an event
        // was added. The log shows the refused GET with the token, followed by the full GET
        // without one.
        const auto changes = await(m_client.fetchEvents(holidays));
        QVERIFY(changes);
        QVERIFY(changes->isEmpty());
        QCOMPARE(eventLists().size(), 2);
        QVERIFY(eventLists().at(0).query.hasQueryItem(QStringLiteral("syncToken")));
        QVERIFY(!eventLists().at(1).query.hasQueryItem(QStringLiteral("syncToken")));

        // The fresh baseline's token is used from then on.
        m_google->addEvent(holidays, timed(m_day, 45, QStringLiteral("New")));
        // The next incremental list uses the baseline's token, so only the event added after it
        // comes back.
        const auto next = await(m_client.fetchEvents(holidays));
        QCOMPARE(next->size(), 1);
        QCOMPARE(next->first().summary, std::optional<QString>("New"));
    }

    void dayListsAskForSingleEventsAndLeaveTheToken()
    {
        m_current->setSession(m_session);
        m_google->addEvent(holidays, timed(m_day.addDays(1), 30, QStringLiteral("Tomorrow")));
        m_google->addEvent(holidays, timed(m_day.addSecs(3600), 30, QStringLiteral("Later")));
        m_google->addEvent(holidays, timed(m_day, 30, QStringLiteral("Sooner")));
        QVERIFY(await(m_client.fetchEvents(holidays)));
        const QString token = eventLists().last().query.queryItemValue(QStringLiteral("syncToken"));

        m_google->clearLog();
        // With the same start and end day, the query covers the whole local day from 00:00:00 to
        // 23:59:59 at +01:00, expanded into single events ordered by start. 'Tomorrow' falls
        // outside, and the remaining two come as Sooner, then Later.
        const auto day = await(m_client.fetchEventsForDate(m_day, m_day, holidays));
        QVERIFY(day);
        QCOMPARE(day->size(), 2);
        QCOMPARE(day->at(0).summary, std::optional<QString>("Sooner"));
        const QUrlQuery query = eventLists().first().query;
        QCOMPARE(query.queryItemValue(QStringLiteral("timeMin")),
            QStringLiteral("2025-03-03T00:00:00+01:00"));
        QCOMPARE(query.queryItemValue(QStringLiteral("timeMax")),
            QStringLiteral("2025-03-03T23:59:59+01:00"));
        QCOMPARE(query.queryItemValue(QStringLiteral("singleEvents")), QStringLiteral("true"));
        QCOMPARE(query.queryItemValue(QStringLiteral("orderBy")), QStringLiteral("startTime"));
        // A day list neither sends nor replaces the sync token, so the incremental position stays
        // where the full list left it.
        QVERIFY(!query.hasQueryItem(QStringLiteral("syncToken")));

        // The incremental position is untouched: nothing new since it.
        const auto changes = await(m_client.fetchEvents(holidays));
        QVERIFY(changes && changes->isEmpty());
    }

    // The series of the days come as their masters (first start and rules, nothing else asked
    // for), however long ago they began; single meetings and series that hold nothing in those
    // days do not come.
    void seriesListsAskForMastersOnly()
    {
        m_current->setSession(m_session);
        QJsonObject daily = timed(m_day.addDays(-30), 30, QStringLiteral("Daily"));
        daily.insert(QStringLiteral("recurrence"), QJsonArray {QStringLiteral("RRULE:FREQ=DAILY")});
        const QString dailyId = m_google->addEvent(holidays, daily).value("id").toString();
        // 'Over' ran on three days a month before the test day, so it holds nothing on it and must
        // not come back.
        QJsonObject over = timed(m_day.addDays(-30), 30, QStringLiteral("Over"));
        over.insert(
            QStringLiteral("recurrence"), QJsonArray {QStringLiteral("RRULE:FREQ=DAILY;COUNT=3")});
        m_google->addEvent(holidays, over);
        m_google->addEvent(holidays, timed(m_day, 30, QStringLiteral("Single")));

        m_google->clearLog();
        const auto series = await(m_client.fetchSeriesForDate(m_day, m_day, holidays));
        QVERIFY(series);
        QCOMPARE(series->size(), 1);
        QCOMPARE(series->first().id, dailyId);
        // The master keeps its first start, 30 days before the test day, rather than the start of
        // that day's occurrence.
        QCOMPARE(series->first().start, std::optional(m_day.addDays(-30)));
        const QUrlQuery query = eventLists().first().query;
        // Masters are asked for without singleEvents, so the server does not expand them into
        // occurrences.
        QVERIFY(!query.hasQueryItem(QStringLiteral("singleEvents")));
        QVERIFY(query.hasQueryItem(QStringLiteral("timeMin")));
        // Only what tells a master and its start comes back (the fake answers the selection).
        QCOMPARE(query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded),
            QStringLiteral("items(id,start,recurrence),nextPageToken"));
    }

    // Each row names a situation set up in the slot below, and the code the error must carry. A
    // refused connection has no HTTP code and is checked by its network domain instead.
    void failuresCarryTheirCodesAndAreLogged_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("code");
        QTest::newRow("no session: 401") << "unsigned" << 401;
        QTest::newRow("grant lacks scopes: 403") << "scopes" << 403;
        // A 403 whose reason is rateLimitExceeded must surface as 429.
        QTest::newRow("rate limited 403: 429") << "rate" << 429;
        QTest::newRow("unknown calendar: 404") << "unknown" << 404;
        QTest::newRow("connection refused") << "refused" << 0;
        QTest::newRow("refresh refused: -10") << "revoked" << Error::oauthInvalidGrant;
    }
    void failuresCarryTheirCodesAndAreLogged()
    {
        QFETCH(QString, situation);
        QFETCH(int, code);
        // A copy of the default client, replaced only in the refused case.
        GoogleCalendarClient client = m_client;
        QString calendar = QStringLiteral("work@example.com");
        if (situation != u"unsigned")
            m_current->setSession(m_session);
        if (situation == u"scopes")
            m_google->setInsufficientScopes(true);
        if (situation == u"rate")
            m_google->failNext(QStringLiteral("events"), 403, QStringLiteral("rateLimitExceeded"));
        if (situation == u"unknown")
            calendar = QStringLiteral("nobody@example.com");
        // Takes a free loopback port and closes it again, so that a connection to that port is
        // refused.
        if (situation == u"refused") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            client = clientAt(QUrl(QStringLiteral("http://127.0.0.1:%1/calendar/v3/").arg(port)));
        }
        // An expired token makes the client refresh first. The OAuth server refuses the refresh,
        // which gives oauthInvalidGrant without any events request being answered.
        if (situation == u"revoked")
            m_current->setSession(
                sessionWith(QStringLiteral("stale"), QDateTime::currentDateTimeUtc().addSecs(-10)));

        const auto result = await(client.fetchEvents(calendar));
        QVERIFY(!result);
        if (situation == u"refused")
            QVERIFY(result.error().domain == ErrorDomain::network);
        else
            QCOMPARE(result.error().code, code);
        // Each failure is logged exactly once, and the logged error equals the returned one.
        QCOMPARE(m_log->errors().size(), 1);
        QCOMPARE(m_log->errors().first(), result.error());
    }

    void watchSendsTheExactBodyAndReadsTheAnswer()
    {
        m_current->setSession(m_session);
        QSignalSpy posted(m_google.get(), &FakeGoogleCalendar::notificationPosted);
        // Two watches on the same calendar get different channel ids. Both send the same token,
        // the SHA-256 hex of the calendar id.
        const auto first = await(m_client.watch(holidays));
        const auto second = await(m_client.watch(holidays));
        QVERIFY(first && second);
        const auto watches = m_google->requestsTo(QStringLiteral("POST"), QStringLiteral("watch"));
        QCOMPARE(watches.size(), 2);
        const QJsonObject body = watches.first().body;
        // The body has exactly these four keys; QJsonObject returns its keys sorted.
        QCOMPARE(body.keys(), (QStringList {"address", "id", "token", "type"}));
        QCOMPARE(body.value(QStringLiteral("address")).toString(),
            QStringLiteral("https://127.0.0.1:9/relay/notification-handler"));
        QCOMPARE(body.value(QStringLiteral("token")).toString(), sha256Hex(holidays));
        const QString id = body.value(QStringLiteral("id")).toString();
        // The channel id is 36 upper-case characters, and the answer's channelId matches the id
        // that was sent.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());
        QCOMPARE(first->channelId, id);
        QVERIFY(first->channelId != second->channelId);
        QCOMPARE(
            watches.at(1).body.value(QStringLiteral("token")), body.value(QStringLiteral("token")));
        QCOMPARE(first->calendarId, holidays);
        QVERIFY(first->expiration > QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(posted.size(), 2); // Google's "sync" message for each new channel
        QCOMPARE(posted.first().at(1).toString(), QStringLiteral("sync"));

        // Stopping a channel succeeds once. A second stop of the same channel finds nothing and
        // fails with 404.
        QCOMPARE(await(m_client.stop(first->channelId, first->resourceId)), Result<bool>(true));
        const auto again = await(m_client.stop(first->channelId, first->resourceId));
        QVERIFY(!again);
        QCOMPARE(again.error().code, 404);
    }

    void writesCreatePatchAndDelete()
    {
        m_current->setSession(m_session);
        CalendarEventRequest request;
        request.title = QStringLiteral("Planning");
        request.calendar.id = holidays;
        request.startDate = m_day;
        request.endDate = m_day.addSecs(1800);
        request.shouldCreateGoogleMeet = true;
        // A request that wants Meet sends conferenceDataVersion=1 on the insert. Later, the listed
        // event has a hangout link and a start equal to the day in UTC.
        QCOMPARE(await(m_client.createEvent(request)), Result<bool>(true));
        const auto inserts = m_google->requestsTo(QStringLiteral("POST"), QStringLiteral("events"));
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts.first().query.queryItemValue(QStringLiteral("conferenceDataVersion")),
            QStringLiteral("1"));
        const auto created = await(m_client.fetchEvents(holidays));
        QCOMPARE(created->size(), 1);
        const GoogleCalendarEvent event = created->first();
        QVERIFY(event.hangoutLink);
        QCOMPARE(event.start, std::optional(m_day.toUTC()));

        // A one-day all-day event is accepted (the end date is exclusive).
        CalendarEventRequest allDay = request;
        allDay.isAllDay = true;
        allDay.shouldCreateGoogleMeet = false;
        // For an all-day request, start and end are the same day; the write makes the end
        // exclusive.
        allDay.endDate = allDay.startDate;
        QCOMPARE(await(m_client.createEvent(allDay)), Result<bool>(true));

        // An update patches: what the form does not edit stays; a Meet link is kept.
        m_google->modifyEvent(
            holidays, event.id, {{"attendees", QJsonArray {QJsonObject {{"email", "a@b.c"}}}}});
        // The edit keeps the Meet flag from the original request. The patch must not drop the
        // attendee added at the server, nor the existing hangout link.
        CalendarEventRequest edit = request;
        edit.eventId = event.id;
        edit.title = QStringLiteral("Planning, moved");
        edit.location = QStringLiteral("Room 2");
        QCOMPARE(await(m_client.updateEvent(edit)), Result<bool>(true));
        const QJsonObject stored = m_google->event(holidays, event.id);
        QCOMPARE(
            stored.value(QStringLiteral("summary")).toString(), QStringLiteral("Planning, moved"));
        QCOMPARE(stored.value(QStringLiteral("location")).toString(), QStringLiteral("Room 2"));
        QCOMPARE(stored.value(QStringLiteral("attendees")).toArray().size(), 1);
        QCOMPARE(stored.value(QStringLiteral("hangoutLink")).toString(), *event.hangoutLink);
        // The update goes as exactly one PATCH to the event's path.
        QCOMPARE(m_google->requestsTo(QStringLiteral("PATCH"), event.id).size(), 1);

        CalendarEventRequest noId = edit;
        noId.eventId.reset();
        m_google->clearLog();
        // Without an event id, the update returns false and sends no request at all.
        QCOMPARE(await(m_client.updateEvent(noId)), Result<bool>(false));
        QVERIFY(m_google->requests().isEmpty());

        // Conditioned on the version read before the edit: Google holds another and refuses.
        QVERIFY(event.etag && !event.etag->isEmpty());
        // This etag was read before the attendee and title edits. A delete conditioned on it sends
        // If-Match, gets 412, and leaves the event confirmed.
        const DeleteEventRequest stale {holidays, event.id, event.etag};
        const auto refused = await(m_client.deleteEvent(stale));
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, 412);
        QCOMPARE(m_google->requestsTo(QStringLiteral("DELETE"), event.id).last().ifMatch,
            event.etag->toUtf8());
        QCOMPARE(m_google->event(holidays, event.id).value(QStringLiteral("status")).toString(),
            QStringLiteral("confirmed"));
        // An incremental list brings the edited event with its current etag, and a delete with
        // that etag succeeds.
        const auto changes = await(m_client.fetchEvents(holidays));
        QVERIFY(changes);
        const auto edited = std::find_if(changes->cbegin(), changes->cend(),
            [&event](const GoogleCalendarEvent &changed) { return changed.id == event.id; });
        QVERIFY(edited != changes->cend());
        QCOMPARE(edited->etag,
            std::optional(
                m_google->event(holidays, event.id).value(QStringLiteral("etag")).toString()));
        QCOMPARE(
            await(m_client.deleteEvent({holidays, event.id, edited->etag})), Result<bool>(true));

        // A delete without an etag sends no If-Match. The event is already gone, so the answer is
        // 410.
        const DeleteEventRequest removal {holidays, event.id};
        const auto twice = await(m_client.deleteEvent(removal));
        QVERIFY(!twice);
        QCOMPARE(twice.error().code, 410);
        QVERIFY(m_google->requestsTo(QStringLiteral("DELETE"), event.id).last().ifMatch.isEmpty());
    }

    void aServerThatNeverAnswersTimesOut()
    {
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        GoogleRestClient::Options rest = noRetries();
        // A 200 ms transfer timeout with no retries. A server that accepts the connection but
        // never replies must give a network timedOut error.
        rest.transferTimeout = std::chrono::milliseconds(200);
        GoogleCalendarClient client = clientAt(
            QUrl(QStringLiteral("http://127.0.0.1:%1/calendar/v3/").arg(silent.serverPort())),
            rest);
        m_current->setSession(m_session);
        // Starts the coroutine without blocking, so that QTRY can poll the recorded result for up
        // to ten seconds while the event loop runs.
        const auto answer = test::startRecorded(client.fetchEvents(holidays));
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 10'000);
        const auto &result = **answer;
        QVERIFY(!result);
        QVERIFY(result.error().domain == ErrorDomain::network);
        QCOMPARE(result.error().code, networkcode::timedOut);
    }

    void aRefusedAccessTokenIsRefreshedOnceAndBusyReadsBackOff()
    {
        // Google refuses a token that has not expired yet: one refresh, then the request
        // again (here the refresh is refused too, which ends it).
        m_current->setSession(
            sessionWith(QStringLiteral("revoked"), QDateTime::currentDateTimeUtc().addSecs(3600)));
        const auto refused = await(m_client.fetchEvents(holidays));
        QVERIFY(!refused);
        // Exactly one refresh and one events GET. After the refused refresh, the request is not
        // sent again.
        QCOMPARE(m_oauth->refreshCount(), 1);
        QCOMPARE(eventLists().size(), 1);

        // 503, then 429: read again after a jittered wait; a write is not repeated.
        m_current->setSession(m_session);
        GoogleRestClient::Options rest;
        // Reads keep their default retries, with a 5 ms base wait so the backoff stays short.
        rest.retryBase = std::chrono::milliseconds(5);
        GoogleCalendarClient patient = clientAt(m_google->apiRoot(), rest);
        m_google->clearLog();
        m_google->failNext(QStringLiteral("events"), 503);
        m_google->failNext(QStringLiteral("events"), 403, QStringLiteral("rateLimitExceeded"));
        QVERIFY(await(patient.fetchEvents(holidays)));
        // Two failures followed by a success take three GETs, and the call still succeeds.
        QCOMPARE(eventLists().size(), 3);
        m_google->failNext(QStringLiteral("events"), 503);
        CalendarEventRequest request;
        request.calendar.id = holidays;
        request.title = QStringLiteral("Once");
        request.startDate = m_day;
        request.endDate = m_day.addSecs(1800);
        // The create fails on the 503 and is sent once only.
        QVERIFY(!await(patient.createEvent(request)));
        QCOMPARE(m_google->requestsTo(QStringLiteral("POST"), QStringLiteral("events")).size(), 1);
    }

    void onlySignOutForgetsTokens()
    {
        m_current->setSession(m_session);
        m_google->addEvent(holidays, timed(m_day, 30));
        QVERIFY(await(m_client.fetchEvents(holidays)));
        // A failed sign-in empties the session for a moment; the position stays.
        m_current->setSession(nullptr);
        m_current->setSession(m_session);
        m_google->clearLog();
        const auto kept = await(m_client.fetchEvents(holidays));
        QVERIFY(kept && kept->isEmpty());
        QVERIFY(eventLists().first().query.hasQueryItem(QStringLiteral("syncToken")));

        // signOut drops the stored token, so the next list is a full one without a syncToken.
        m_current->signOut();
        m_current->setSession(m_session);
        m_google->clearLog();
        QVERIFY(await(m_client.fetchEvents(holidays)));
        QVERIFY(!eventLists().first().query.hasQueryItem(QStringLiteral("syncToken")));
    }

    void positionsOutliveTheProcessUntilCommittedOrForgotten()
    {
        QTemporaryDir folder;
        auto database = AppDatabase::open(folder.filePath(QStringLiteral("db.sqlite")));
        QVERIFY(database);
        const DatabaseClient store = DatabaseClient::over(*database);
        // Each call builds a client whose sync tokens live in the SQLite store, as a new process
        // over the same file would.
        const auto clientOverStore = [&] {
            auto environment = GoogleCalendarClient::Environment {m_google->apiRoot(),
                QUrl(QStringLiteral("https://127.0.0.1:9/relay/")), m_current,
                LoggerClient::recording(m_log), berlin};
            environment.tokens = SyncTokenStore::over(store);
            return GoogleCalendarClient::make(environment);
        };
        m_current->setSession(m_session);
        m_google->addEvent(holidays, timed(m_day, 30, QStringLiteral("Before")));

        auto first = clientOverStore();
        const auto whole = await(first.fetchEventListing(holidays));
        // fetchEventListing reports whether the list is a whole one and returns its token without
        // storing it. commitSyncToken is what writes the token.
        QVERIFY(whole && whole->complete);
        QCOMPARE(whole->events.size(), 1);
        // Not kept until committed: a crash here lists everything again.
        QVERIFY(!store.syncToken(holidays).value());
        QVERIFY(first.commitSyncToken(holidays, whole->syncToken));
        QCOMPARE(store.syncToken(holidays).value(), std::optional<QString>(whole->syncToken));

        // A new process (a new client over the same file) goes on from the kept position.
        m_google->addEvent(holidays, timed(m_day, 45, QStringLiteral("While closed")));
        auto second = clientOverStore();
        const auto changes = await(second.fetchEventListing(holidays));
        QVERIFY(changes && !changes->complete);
        QCOMPARE(changes->events.size(), 1);
        QCOMPARE(changes->events.first().summary, std::optional<QString>("While closed"));

        // An expired position is logged once, as an error, and the re-list is a whole one.
        QVERIFY(second.commitSyncToken(holidays, changes->syncToken));
        m_google->expireSyncTokens();
        const auto errorsBefore = m_log->errors().size();
        // The refused token leads to one logged 410 and a whole list with both events, marked
        // complete.
        const auto relisted = await(second.fetchEventListing(holidays));
        QVERIFY(relisted && relisted->complete);
        QCOMPARE(relisted->events.size(), 2);
        QCOMPARE(m_log->errors().size(), errorsBefore + 1);
        QCOMPARE(m_log->errors().last().code, 410);

        QVERIFY(second.commitSyncToken(holidays, relisted->syncToken));
        // forgetSyncToken removes the committed token from the store. signOut clears a
        // re-committed token as well.
        QVERIFY(second.forgetSyncToken(holidays));
        QVERIFY(!store.syncToken(holidays).value());
        QVERIFY(second.commitSyncToken(holidays, relisted->syncToken));
        m_current->signOut();
        QVERIFY(!store.syncToken(holidays).value());
    }
};

TOLVO_TEST_MAIN(GoogleCalendarClientTest)
#include "GoogleCalendarClientTest.moc"
