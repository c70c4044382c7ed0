/*
 * Checks the google mapping functions without any network. These turn calendar and event resources
 * into app values, read all-day dates and offset-less times in a given zone, build the day-window
 * query, watch bodies and write bodies, read watch answers, and translate HTTP error responses.
 * Each test builds JSON or a CalendarEventRequest, calls one function and compares the resulting
 * fields. The data-driven slots list their cases as rows that a single checking slot then runs.
 */
#include "services/GoogleCalendarMapping.h"
#include "core/DateHelpers.h"
#include "platform/GoogleRestClient.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace tolvo;

namespace {
// Parses JSON text into an object. Text that does not parse gives an empty object.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
const QTimeZone berlin("Europe/Berlin");
} // namespace

class GoogleCalendarMappingTest : public QObject
{
    Q_OBJECT

private slots:
    // calendarFromResource takes the created date from the given now and marks each calendar
    // selected. A missing summary or colour becomes an empty string, while a missing accessRole
    // stays unset.
    void calendarEntries()
    {
        const QDateTime now(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
        const auto full = google::calendarFromResource(
            json("{\"id\":\"a@group\",\"summary\":\"Work\",\"backgroundColor\":\"#ac725e\","
                 "\"accessRole\":\"owner\"}"),
            now);
        QCOMPARE(full.id, QStringLiteral("a@group"));
        QCOMPARE(full.summary, std::optional<QString>("Work"));
        QCOMPARE(full.backgroundColor, std::optional<QString>("#ac725e"));
        QCOMPARE(full.accessRole, std::optional<QString>("owner"));
        QVERIFY(full.isSelected);
        QCOMPARE(full.createdDate, now);
        const auto bare = google::calendarFromResource(json(R"({"id":"b"})"), now);
        QCOMPARE(bare.summary, std::optional<QString>(""));
        QCOMPARE(bare.backgroundColor, std::optional<QString>(""));
        QVERIFY(!bare.accessRole);
    }

    // Each row gives a resource, the zone it is read in, and the expected status, reminder
    // minutes, all-day flag, start, end and summary presence. An empty QDateTime stands for an
    // absent start or end.
    void eventMapping_data()
    {
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("reminder");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("hasSummary");
        const auto utc = [](int y, int m, int d, int h, int min, int s = 0, int ms = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC);
        };
        // 10:00:00.250 at +01:00 is 09:00:00.250 UTC, with the fraction kept. With a popup
        // override at 10 and an email override at 60, the reminder comes out as 10.
        QTest::newRow("timed with offset and fractions") << QByteArray(
            R"({"id":"e","status":"confirmed","summary":"S","start":{"dateTime":"2025-03-03T10:00:00.250+01:00"},"end":{"dateTime":"2025-03-03T11:00:00Z"},"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":10},{"method":"email","minutes":60}]}})")
                                                         << "Europe/Berlin"
                                                         << int(GoogleCalendarEventStatus::
                                                                    confirmed)
                                                         << qint64(10) << false
                                                         << utc(2025, 3, 3, 9, 0, 0, 250)
                                                         << utc(2025, 3, 3, 11, 0) << true;
        // Empty overrides give 30 minutes. A cancelled event without times has neither start nor
        // end.
        QTest::newRow("cancelled, empty overrides")
            << QByteArray(R"({"id":"e","status":"cancelled","reminders":{"overrides":[]}})")
            << "Europe/Berlin" << int(GoogleCalendarEventStatus::cancelled) << qint64(30) << false
            << QDateTime() << QDateTime() << false;
        // 1e18 minutes is capped at 40320, which is four weeks (28 × 24 × 60).
        QTest::newRow("reminder beyond four weeks") << QByteArray(
            R"({"id":"e","status":"confirmed","reminders":{"overrides":[{"minutes":1e18}]}})")
                                                    << "UTC"
                                                    << int(GoogleCalendarEventStatus::confirmed)
                                                    << qint64(40320) << false << QDateTime()
                                                    << QDateTime() << false;
        // Status matching is case-sensitive, so 'Confirmed' is unknown and maps to tentative, the
        // same as no status.
        QTest::newRow("unknown status") << QByteArray(R"({"id":"e","status":"Confirmed"})") << "UTC"
                                        << int(GoogleCalendarEventStatus::tentative) << qint64(30)
                                        << false << QDateTime() << QDateTime() << false;
        QTest::newRow("no status")
            << QByteArray(R"({"id":"e"})") << "UTC" << int(GoogleCalendarEventStatus::tentative)
            << qint64(30) << false << QDateTime() << QDateTime() << false;
        // An all-day date is local midnight in the given zone. In May, Berlin is at +02:00, so 10
        // May starts at 9 May 22:00 UTC, and the exclusive end date 11 May starts 24 hours later.
        QTest::newRow("all day in Berlin")
            << QByteArray(R"({"id":"e","start":{"date":"2024-05-10"},"end":{"date":"2024-05-11"}})")
            << "Europe/Berlin" << int(GoogleCalendarEventStatus::tentative) << qint64(30) << true
            << utc(2024, 5, 9, 22, 0) << utc(2024, 5, 10, 22, 0) << false;
        // Far east of UTC the date must still be its own local day.
        QTest::newRow("all day in Auckland")
            << QByteArray(R"({"id":"e","start":{"date":"2024-05-10"},"end":{"date":"2024-05-11"}})")
            << "Pacific/Auckland" << int(GoogleCalendarEventStatus::tentative) << qint64(30) << true
            << utc(2024, 5, 9, 12, 0) << utc(2024, 5, 10, 12, 0) << false;
        // At +14:00, 10 May begins at 9 May 10:00 UTC and still maps to its own local day.
        QTest::newRow("all day in Kiritimati (UTC+14)")
            << QByteArray(R"({"id":"e","start":{"date":"2024-05-10"},"end":{"date":"2024-05-11"}})")
            << "Pacific/Kiritimati" << int(GoogleCalendarEventStatus::tentative) << qint64(30)
            << true << utc(2024, 5, 9, 10, 0) << utc(2024, 5, 10, 10, 0) << false;
        // A time without an offset is the calendar's wall time, not the machine's.
        QTest::newRow("timed without offset in New York") << QByteArray(
            R"({"id":"e","start":{"dateTime":"2025-03-03T09:00:00"},"end":{"dateTime":"2025-03-03T09:30:00"}})")
                                                          << "America/New_York"
                                                          << int(GoogleCalendarEventStatus::
                                                                     tentative)
                                                          << qint64(30) << false
                                                          << utc(2025, 3, 3, 14, 0)
                                                          << utc(2025, 3, 3, 14, 30) << false;
        // A date end beside a timed start is still read as that date's midnight in the zone, here
        // 11 May 00:00 UTC, and the event is not all-day.
        QTest::newRow("timed start, date end") << QByteArray(
            R"({"id":"e","start":{"dateTime":"2024-05-10T08:00:00Z"},"end":{"date":"2024-05-11"}})")
                                               << "UTC" << int(GoogleCalendarEventStatus::tentative)
                                               << qint64(30) << false << utc(2024, 5, 10, 8, 0)
                                               << utc(2024, 5, 11, 0, 0) << false;
    }
    void eventMapping()
    {
        QFETCH(QByteArray, resource);
        QFETCH(QString, zone);
        QFETCH(int, status);
        QFETCH(qint64, reminder);
        QFETCH(bool, allDay);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(bool, hasSummary);
        const auto event = google::eventFromResource(
            QJsonDocument::fromJson(resource).object(), QTimeZone(zone.toUtf8()));
        QCOMPARE(event.id, QStringLiteral("e"));
        QCOMPARE(int(*event.status), status);
        QCOMPARE(event.reminderMinutes, reminder);
        QCOMPARE(event.isAllDay, allDay);
        QCOMPARE(event.start.value_or(QDateTime()), start);
        QCOMPARE(event.end.value_or(QDateTime()), end);
        QCOMPARE(event.summary.has_value(), hasSummary);
    }

    void seriesFieldsAreRead()
    {
        const auto master = google::eventFromResource(json(R"({"id":"s","recurrence":
            ["RRULE:FREQ=WEEKLY;BYDAY=WE","EXDATE;TZID=Europe/Berlin:20261223T093000"],
            "start":{"dateTime":"2026-12-16T09:30:00+01:00","timeZone":"Europe/Berlin"},
            "end":{"dateTime":"2026-12-16T10:00:00+01:00","timeZone":"Europe/Berlin"}})"),
            berlin);
        // A non-empty recurrence list makes a master. startTimeZone is read from the start object.
        QVERIFY(master.isSeriesMaster());
        QCOMPARE(master.recurrence.size(), 2);
        QCOMPARE(master.startTimeZone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        QVERIFY(!master.isInstance());

        const auto instance = google::eventFromResource(json(R"({"id":"s_20261230T083000Z",
            "recurringEventId":"s","originalStartTime":{"dateTime":"2026-12-30T09:30:00+01:00"},
            "start":{"dateTime":"2026-12-30T11:00:00+01:00"}})"),
            berlin);
        QVERIFY(instance.isInstance() && !instance.isSeriesMaster());
        QCOMPARE(instance.recurringEventId, std::optional<QString>(QStringLiteral("s")));
        // originalStartTime of 09:30 at +01:00 becomes 08:30 UTC. It is kept apart from the
        // instance's own start at 11:00.
        QCOMPARE(instance.originalStartTime,
            std::optional<QDateTime>(QDateTime(QDate(2026, 12, 30), QTime(8, 30), Qt::UTC)));

        // A cancelled instance in the change feed carries little more than its keys.
        const auto cancelled = google::eventFromResource(json(R"({"id":"s_20270106",
            "status":"cancelled","recurringEventId":"s","originalStartTime":{"date":"2027-01-06"}})"),
            berlin);
        QVERIFY(cancelled.isInstance());
        // A date-only originalStartTime becomes local midnight in the given zone, and
        // originalStartDate keeps the bare date.
        QCOMPARE(cancelled.originalStartTime,
            std::optional<QDateTime>(QDateTime(QDate(2027, 1, 6), QTime(0, 0), berlin)));
        // Its day as Google names it, the same day wherever it is read; none for a timed one.
        QCOMPARE(cancelled.originalStartDate, std::optional(QDate(2027, 1, 6)));
        QCOMPARE(instance.originalStartDate, std::optional<QDate>());
        const auto allDayMaster = google::eventFromResource(json(R"({"id":"o",
            "recurrence":["RRULE:FREQ=DAILY"],"start":{"date":"2027-01-04"},
            "end":{"date":"2027-01-05"}})"),
            QTimeZone("America/New_York"));
        // An all-day master keeps its date as startDate even when read in New York. A timed master
        // has no startDate.
        QCOMPARE(allDayMaster.startDate, std::optional(QDate(2027, 1, 4)));
        QCOMPARE(master.startDate, std::optional<QDate>());
        // An empty recurrence list does not make a series master.
        QVERIFY(!google::eventFromResource(json(R"({"id":"e","recurrence":[]})"), berlin)
                     .isSeriesMaster());
    }

    void createdAndUpdatedDropFractions()
    {
        const auto event = google::eventFromResource(
            json(
                R"({"id":"e","created":"2025-03-01T08:00:00.120Z","updated":"2025-03-01T08:00:00.980Z"})"),
            berlin);
        QVERIFY(event.created);
        // Milliseconds are dropped, so .120 and .980 within the same second compare equal. Without
        // a created field, created stays unset.
        QCOMPARE(event.created, event.updated);
        QVERIFY(!google::eventFromResource(json(R"({"id":"e"})"), berlin).created);
    }

    void dayWindowFollowsEachDaysOffset()
    {
        // 30 March 2025 switches Berlin from +01:00 to +02:00 during the day.
        const QUrlQuery query
            = google::dayWindowQuery(QDateTime(QDate(2025, 3, 30), QTime(12, 0), berlin),
                QDateTime(QDate(2025, 3, 30), QTime(12, 0), berlin), berlin);
        // Each end of the window takes the offset in force at that moment, so timeMin is at +01:00
        // and timeMax at +02:00.
        QCOMPARE(query.queryItemValue(QStringLiteral("timeMin")),
            QStringLiteral("2025-03-30T00:00:00+01:00"));
        QCOMPARE(query.queryItemValue(QStringLiteral("timeMax")),
            QStringLiteral("2025-03-30T23:59:59+02:00"));
    }

    void watchBodyAndAnswer()
    {
        const QJsonObject body = google::watchBody(QStringLiteral("ABC-1"), QStringLiteral("cal@x"),
            QUrl(QStringLiteral("https://relay.example/")));
        QCOMPARE(body.keys(), (QStringList {"address", "id", "token", "type"}));
        QCOMPARE(body.value(QStringLiteral("address")).toString(),
            QStringLiteral("https://relay.example/notification-handler"));
        // The channel type is web_hook, and the token is the SHA-256 hex of the calendar id, which
        // is why two watches on one calendar share it.
        QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("web_hook"));
        QCOMPARE(
            body.value(QStringLiteral("token")).toString(), sha256Hex(QStringLiteral("cal@x")));

        // Expiration is accepted as a numeric string or as a number, both meaning milliseconds. A
        // missing id, a missing expiration, or one that does not parse gives no channel.
        const auto asString = google::channelFromWatchAnswer(QStringLiteral("cal@x"),
            json(R"({"id":"ABC-1","resourceId":"r1","expiration":"1426325213000"})"));
        QVERIFY(asString);
        QCOMPARE(asString->expiration, 1426325213000.0);
        QCOMPARE(asString->channelId, QStringLiteral("ABC-1"));
        QCOMPARE(asString->calendarId, QStringLiteral("cal@x"));
        const auto asNumber = google::channelFromWatchAnswer(
            QStringLiteral("c"), json(R"({"id":"i","resourceId":"r","expiration":1426325213000})"));
        QCOMPARE(asNumber->expiration, 1426325213000.0);
        QVERIFY(!google::channelFromWatchAnswer(
            QStringLiteral("c"), json(R"({"id":"i","resourceId":"r"})")));
        QVERIFY(!google::channelFromWatchAnswer(
            QStringLiteral("c"), json(R"({"resourceId":"r","expiration":"1"})")));
        QVERIFY(!google::channelFromWatchAnswer(
            QStringLiteral("c"), json(R"({"id":"i","resourceId":"r","expiration":"soon"})")));
    }

    // version says whether conferenceDataVersion must be sent. In these rows it is true exactly
    // when conference data is created or removed.
    void writeBodies_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("meet");
        QTest::addColumn<bool>("hadMeet"); // when the form opened
        QTest::addColumn<bool>("hasMeet"); // at Google, just before the update
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("conference"); // "", "create", "remove"
        QTest::addColumn<bool>("version");
        QTest::newRow("create, meet, timed")
            << false << true << false << false << false << "create" << true;
        QTest::newRow("create, meet, all day")
            << false << true << false << false << true << "create" << true;
        QTest::newRow("create, timed") << false << false << false << false << false << "" << false;
        QTest::newRow("create, all day") << false << false << false << false << true << "" << false;
        QTest::newRow("update, meet turned on")
            << true << true << false << false << false << "create" << true;
        // If the event already has a Meet at Google, turning it on asks for nothing and sends no
        // version.
        QTest::newRow("update, meet turned on, one there by now")
            << true << true << false << true << false << "" << false;
        QTest::newRow("update, meet kept") << true << true << true << true << false << "" << false;
        QTest::newRow("update, meet turned on, all day")
            << true << true << false << false << true << "create" << true;
        // Turning Meet off on an event that has one sends conferenceData as JSON null.
        QTest::newRow("update, meet turned off")
            << true << false << true << true << false << "remove" << true;
        QTest::newRow("update, never a meet, timed")
            << true << false << false << false << false << "" << false;
        QTest::newRow("update, never a meet, all day")
            << true << false << false << false << true << "" << false;
    }
    void writeBodies()
    {
        QFETCH(bool, update);
        QFETCH(bool, meet);
        QFETCH(bool, hadMeet);
        QFETCH(bool, hasMeet);
        QFETCH(bool, allDay);
        QFETCH(QString, conference);
        QFETCH(bool, version);
        CalendarEventRequest request;
        request.title = QStringLiteral("Review");
        request.startDate = QDateTime(QDate(2025, 7, 10), QTime(0, 0), berlin);
        // An all-day request starts at midnight and ends on its own start date. The body adds one
        // day to give the exclusive end date.
        request.endDate
            = allDay ? request.startDate : QDateTime(QDate(2025, 7, 10), QTime(10, 30), berlin);
        if (!allDay)
            request.startDate = QDateTime(QDate(2025, 7, 10), QTime(9, 30), berlin);
        // A 15-minute reminder must become one email override of 15 minutes, with useDefault set
        // to false.
        request.reminderTime = 15;
        request.shouldCreateGoogleMeet = meet;
        request.hadGoogleMeet = hadMeet;
        request.isAllDay = allDay;
        request.location = QStringLiteral("Room 4");
        request.eventId = QStringLiteral("e1");
        // The third argument says whether Google holds a Meet for the event just before the write.
        // The zone decides the offsets and local dates in the body.
        const auto write = google::eventWrite(request,
            update ? google::WriteKind::update : google::WriteKind::create, hasMeet, berlin);
        const QJsonObject &body = write.body;
        QCOMPARE(write.conferenceDataVersion, version);
        QCOMPARE(body.value(QStringLiteral("summary")).toString(), QStringLiteral("Review"));
        QVERIFY(!body.contains(QStringLiteral("description")));
        // Only an edit carries the place; a new event is made without one.
        QCOMPARE(body.contains(QStringLiteral("location")), update);
        if (update)
            QCOMPARE(body.value(QStringLiteral("location")).toString(), QStringLiteral("Room 4"));
        const QJsonObject start = body.value(QStringLiteral("start")).toObject();
        const QJsonObject end = body.value(QStringLiteral("end")).toObject();
        // An update clears the other form, as Google merges a patched boundary into the
        // stored one (an event switched between all-day and timed would hold both).
        QJsonObject startWanted;
        QJsonObject endWanted;
        if (allDay) {
            // Winter or summer, the date is the chosen local day; the end is exclusive.
            startWanted = {{"date", "2025-07-10"}};
            endWanted = {{"date", "2025-07-11"}};
        } else {
            // Berlin is at +02:00 in July, so both times carry that offset.
            startWanted = {{"dateTime", "2025-07-10T09:30:00+02:00"}};
            endWanted = {{"dateTime", "2025-07-10T10:30:00+02:00"}};
        }
        if (update) {
            const QString other = allDay ? QStringLiteral("dateTime") : QStringLiteral("date");
            startWanted.insert(other, QJsonValue::Null);
            endWanted.insert(other, QJsonValue::Null);
        }
        QCOMPARE(start, startWanted);
        QCOMPARE(end, endWanted);
        const QJsonObject reminders = body.value(QStringLiteral("reminders")).toObject();
        QCOMPARE(reminders.value(QStringLiteral("useDefault")).toBool(true), false);
        QCOMPARE(reminders.value(QStringLiteral("overrides")).toArray(),
            (QJsonArray {QJsonObject {{"method", "email"}, {"minutes", 15}}}));
        const QJsonObject data = body.value(QStringLiteral("conferenceData")).toObject();
        if (conference.isEmpty()) {
            QVERIFY(!body.contains(QStringLiteral("conferenceData")));
        } else if (conference == u"remove") {
            QVERIFY(body.value(QStringLiteral("conferenceData")).isNull());
        } else {
            const QJsonObject create = data.value(QStringLiteral("createRequest")).toObject();
            const QString requestId = create.value(QStringLiteral("requestId")).toString();
            // The Meet createRequest's requestId is 36 upper-case characters, with hangoutsMeet as
            // the solution key.
            QCOMPARE(requestId.size(), 36);
            QCOMPARE(requestId, requestId.toUpper());
            QCOMPARE(create.value(QStringLiteral("conferenceSolutionKey")).toObject(),
                (QJsonObject {{"type", "hangoutsMeet"}}));
        }
    }

    void freshRequestIdEveryTime()
    {
        CalendarEventRequest request;
        request.startDate = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
        request.endDate = request.startDate.addSecs(3600);
        request.shouldCreateGoogleMeet = true;
        const auto id = [&] {
            return google::eventWrite(request, google::WriteKind::create, false, berlin)
                .body.value(QStringLiteral("conferenceData"))
                .toObject()
                .value(QStringLiteral("createRequest"))
                .toObject()
                .value(QStringLiteral("requestId"))
                .toString();
        };
        // Each write builds a new requestId, so two creates from the same request never share one.
        QVERIFY(id() != id());
    }

    void googleErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        // Builds a Google-style error body with the given code and a single reason.
        const auto body = [](int code, const char *reason) {
            return QStringLiteral(
                R"({"error":{"code":%1,"message":"m","errors":[{"domain":"global","reason":"%2","message":"m"}]}})")
                .arg(code)
                .arg(QLatin1String(reason))
                .toUtf8();
        };
        QTest::newRow("401") << 401 << body(401, "authError") << 401 << "authError";
        QTest::newRow("403 scopes")
            << 403 << body(403, "insufficientPermissions") << 403 << "insufficientPermissions";
        // A 403 whose reason is a rate or user-rate limit becomes 429. Other statuses keep their
        // code.
        QTest::newRow("403 rate") << 403 << body(403, "rateLimitExceeded") << 429
                                  << "rateLimitExceeded";
        QTest::newRow("403 user rate")
            << 403 << body(403, "userRateLimitExceeded") << 429 << "userRateLimitExceeded";
        QTest::newRow("404") << 404 << body(404, "notFound") << 404 << "notFound";
        QTest::newRow("410") << 410 << body(410, "fullSyncRequired") << 410 << "fullSyncRequired";
        // A body that is not JSON keeps the HTTP status and has an empty reason, but the message
        // is still non-empty.
        QTest::newRow("not json") << 502 << QByteArray("<html>bad gateway</html>") << 502 << "";
    }
    void googleErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, reason);
        const Error error = googleErrorFromResponse(status, body);
        QVERIFY(error.domain == ErrorDomain::http);
        QCOMPARE(error.code, code);
        QCOMPARE(error.reason, reason);
        QVERIFY(!error.message.isEmpty());
    }
};

TOLVO_TEST_MAIN(GoogleCalendarMappingTest)
#include "GoogleCalendarMappingTest.moc"
