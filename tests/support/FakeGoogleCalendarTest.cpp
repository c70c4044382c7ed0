/*
 * Exercises the fake Calendar server through real HTTP requests and checks each refusal, error
 * reason, notification, etag rule, series expansion, hold and latency it reproduces. initTestCase
 * starts one server, accepts the token "good" and adds calendar "a". Every test shares that
 * server, so calendars and events added by earlier tests remain for later ones, and settings such
 * as opaque ids or latency are switched back off after use. The call helper sends one request and
 * waits until it finishes. reason pulls the first error reason out of a Google-shaped error body.
 */
#include "support/FakeGoogleCalendar.h"
#include "support/FakeSeriesExpansion.h"
#include "support/TestMain.h"

#include <QCoro/QCoroNetworkReply>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

using namespace tolvo;
using test::FakeGoogleCalendar;

// The fake itself: what it refuses and what it sends, over raw HTTP.
class FakeGoogleCalendarTest : public QObject
{
    Q_OBJECT

    FakeGoogleCalendar m_google;
    // One manager serves both call and the tests that keep a reply pending while they do other
    // things.
    QNetworkAccessManager m_network;

    // Holds the status and JSON body of one finished request.
    struct Answer
    {
        // Stays 0 when no HTTP status arrived, for instance if the five-second wait ran out.
        int status = 0;
        // Empty when the body is missing or is not a JSON object, as with 204 answers.
        QJsonObject body;
    };

    Answer call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
        const QByteArray &token = "Bearer good", const QByteArray &ifMatch = {})
    {
        QNetworkRequest request(QUrl(m_google.apiRoot().toString() + path));
        // An empty token sends no Authorization header at all; the "no token" row depends on this.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", token);
        if (!ifMatch.isEmpty())
            request.setRawHeader("If-Match", ifMatch);
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // An empty object sends no payload, so GET and DELETE calls go out without a body.
        const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson();
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, payload));
        // The spy is attached right after sending, and the event loop only runs inside wait, so
        // the finished signal cannot be missed.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(5000);
        // The reply is deleted by the unique_ptr when call returns, after its status and body have
        // been read here.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll()).object()};
    }

    // Follows error.errors[0].reason. A body with no "error" key gives the empty string, which is
    // what the 200 row expects.
    static QString reason(const Answer &answer)
    {
        return answer.body.value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("errors"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("reason"))
            .toString();
    }

private slots:
    void initTestCase()
    {
        // A port of 0 means listen failed, and the whole test case stops here.
        QVERIFY(m_google.start());
        // Matches the default "Bearer good" that call sends.
        m_google.acceptAccessToken(QStringLiteral("good"));
        // Calendar "a" is the one most tests write to and read from.
        m_google.addCalendar(QStringLiteral("a"), QStringLiteral("A"));
    }

    // Each row gives one request and the status and reason the fake must answer with. The final
    // rows also cover requests that must be accepted or found missing.
    void refusesWhatGoogleRefuses_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        // An empty QByteArray token makes call leave out the Authorization header.
        QTest::newRow("no token") << QByteArray("GET") << "users/me/calendarList" << QByteArray()
                                  << 401 << "authError";
        QTest::newRow("bad token") << QByteArray("GET") << "users/me/calendarList"
                                   << QByteArray("Bearer bad") << 401 << "authError";
        // "x" was never handed out as a sync token, so the fake asks for a full sync with 410.
        QTest::newRow("unknown sync token")
            << QByteArray("GET") << "calendars/a/events?syncToken=x&showDeleted=true"
            << QByteArray("Bearer good") << 410 << "fullSyncRequired";
        // A sync token cannot be combined with a time window, so this is 400 invalid rather than
        // 410.
        QTest::newRow("token with window")
            << QByteArray("GET") << "calendars/a/events?syncToken=x&timeMin=2025-01-01T00:00:00Z"
            << QByteArray("Bearer good") << 400 << "invalid";
        // Parameters Google refuses beside a sync token, and malformed windows and orders.
        const std::tuple<const char *, const char *, const char *> refused[] {
            {"token with iCalUID", "syncToken=x&iCalUID=u", "invalid"},
            {"token with orderBy", "syncToken=x&orderBy=updated", "invalid"},
            {"token with q", "syncToken=x&q=x", "invalid"},
            {"token with updatedMin", "syncToken=x&updatedMin=2025-01-01T00:00:00Z", "invalid"},
            {"token with private property", "syncToken=x&privateExtendedProperty=a%3Db", "invalid"},
            {"token with shared property", "syncToken=x&sharedExtendedProperty=a%3Db", "invalid"},
            {"token with timeMax", "syncToken=x&timeMax=2025-01-01T00:00:00Z", "invalid"},
            {"token without deletions", "syncToken=x&showDeleted=false", "invalid"},
            {"ordered by start, not single events", "orderBy=startTime", "badRequest"},
            {"window without offset", "timeMin=2025-01-01T00:00:00", "badRequest"},
            {"window of a date", "timeMax=2025-01-01", "badRequest"}};
        // Each tuple becomes a row under calendars/a/events?; %3D is an encoded "=" inside the
        // property filter.
        for (const auto &[name, query, refusal] : refused) {
            QTest::newRow(name) << QByteArray("GET")
                                << QStringLiteral("calendars/a/events?") + QLatin1String(query)
                                << QByteArray("Bearer good") << 400 << QString::fromLatin1(refusal);
        }
        // The accepted case is a window with an offset and one with milliseconds. The offset's "+"
        // is sent as %2B because a raw "+" in a query reads as a space.
        QTest::newRow("ordered single events, window with offsets")
            << QByteArray("GET")
            << "calendars/a/events?singleEvents=true&orderBy=startTime"
               "&timeMin=2025-01-01T00:00:00%2B05:30&timeMax=2025-01-02T00:00:00.000Z"
            << QByteArray("Bearer good") << 200 << "";
        // Calendar "b" is never added.
        QTest::newRow("unknown calendar") << QByteArray("GET") << "calendars/b/events"
                                          << QByteArray("Bearer good") << 404 << "notFound";
        // A stop with no body names no channel that exists.
        QTest::newRow("unknown channel") << QByteArray("POST") << "channels/stop"
                                         << QByteArray("Bearer good") << 404 << "notFound";
    }
    void refusesWhatGoogleRefuses()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, token);
        QFETCH(int, status);
        QFETCH(QString, reason);
        // No body is sent, so only the method, path and token decide the answer.
        const Answer answer = call(method, path, {}, token);
        QCOMPARE(answer.status, status);
        QCOMPARE(FakeGoogleCalendarTest::reason(answer), reason);
    }

    void incrementalAnswersCarryCancelledStubs()
    {
        // The events are added through the control API, as if they were made elsewhere.
        const QJsonObject kept = m_google.addEvent(QStringLiteral("a"), {{"summary", "Kept"}});
        const QJsonObject gone = m_google.addEvent(QStringLiteral("a"), {{"summary", "Gone"}});
        // The full listing with deletions shown hands out the token the incremental listing starts
        // from.
        const Answer full = call("GET", QStringLiteral("calendars/a/events?showDeleted=true"));
        QCOMPARE(full.status, 200);
        const QString token = full.body.value(QStringLiteral("nextSyncToken")).toString();
        QVERIFY(!token.isEmpty());

        m_google.deleteEvent(QStringLiteral("a"), gone.value(QStringLiteral("id")).toString());
        // Only "Gone" changed since the token, so the one item is its cancelled stub; "Kept" does
        // not appear.
        const Answer changes
            = call("GET", QStringLiteral("calendars/a/events?showDeleted=true&syncToken=") + token);
        const QJsonArray items = changes.body.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 1);
        // The deletion is the event's last version.
        QCOMPARE(items.first().toObject(),
            (QJsonObject {{"id", gone.value(QStringLiteral("id"))}, {"status", "cancelled"},
                {"etag",
                    m_google.event(QStringLiteral("a"), gone.value(QStringLiteral("id")).toString())
                        .value(QStringLiteral("etag"))}}));
        // Deleting the event counts as a write, so the stub's etag differs from the one the event
        // had when it was created.
        QVERIFY(items.first().toObject().value(QStringLiteral("etag")) != gone.value("etag"));
        QVERIFY(!kept.isEmpty());
    }

    void channelsNotifyTheirAddress()
    {
        // A local server plays the relay and records the resource state and channel token of every
        // post it receives.
        QHttpServer relay;
        const quint16 port = relay.listen(QHostAddress::LocalHost, 0);
        QList<QPair<QByteArray, QByteArray>> headers;
        relay.route(
            QStringLiteral("/notification-handler"), [&headers](const QHttpServerRequest &request) {
                headers.append({request.value("X-Goog-Resource-State"),
                    request.value("X-Goog-Channel-Token")});
                // An empty string answers 200, so each post counts as delivered.
                return QString();
            });
        // Google posts only to https; the fake delivers that over plain HTTP to loopback.
        QJsonObject body {{"id", "CH-1"}, {"type", "web_hook"},
            {"address", QStringLiteral("http://127.0.0.1:%1/notification-handler").arg(port)},
            {"token", "tok"}};
        // A plain http address is refused before any channel exists, so the relay receives
        // nothing.
        const Answer plain = call("POST", QStringLiteral("calendars/a/events/watch"), body);
        QCOMPARE(plain.status, 400);
        QCOMPARE(reason(plain), QStringLiteral("push.webhookUrlNotHttps"));
        body.insert(QStringLiteral("address"),
            QStringLiteral("https://127.0.0.1:%1/notification-handler").arg(port));
        // Same host, port and path, only the scheme is https; the fake still delivers over plain
        // HTTP.
        const Answer created = call("POST", QStringLiteral("calendars/a/events/watch"), body);
        QCOMPARE(created.status, 200);
        QVERIFY(created.body.value(QStringLiteral("expiration")).isString());
        // Creating the channel posts one "sync" message carrying the channel's token. QTRY is
        // needed because the post arrives asynchronously.
        QTRY_COMPARE(headers.size(), 1);
        QCOMPARE(headers.first(), (QPair<QByteArray, QByteArray>("sync", "tok")));

        // CH-1 is still active, so a second watch with the same id is refused.
        QCOMPARE(
            call("POST", QStringLiteral("calendars/a/events/watch"), body).status, 400); // same id
        // A change made through the control API posts "exists" to the channel that watches
        // calendar "a".
        m_google.addEvent(QStringLiteral("a"), {{"summary", "Elsewhere"}});
        QTRY_COMPARE(headers.size(), 2);
        QCOMPARE(headers.last().first, QByteArray("exists"));

        // Stopping needs both the channel id and the resourceId returned when it was created.
        const QJsonObject stop {
            {"id", "CH-1"}, {"resourceId", created.body.value(QStringLiteral("resourceId"))}};
        QCOMPARE(call("POST", QStringLiteral("channels/stop"), stop).status, 204);
        const int sent = m_google.notificationsSent();
        m_google.addEvent(QStringLiteral("a"), {{"summary", "After stop"}});
        // A notification is posted, if at all, while the change is made.
        QCOMPARE(m_google.notificationsSent(), sent);
        // The relay's count stays at 2 as well, so no post was sent after the stop.
        QCOMPARE(headers.size(), 2);
    }

    void writesFollowGoogleRules()
    {
        // An all-day event whose end date equals its start date covers no time at all.
        const QJsonObject empty {{"start", QJsonObject {{"date", "2025-05-10"}}},
            {"end", QJsonObject {{"date", "2025-05-10"}}}};
        const Answer rejected = call("POST", QStringLiteral("calendars/a/events"), empty);
        QCOMPARE(rejected.status, 400);
        QCOMPARE(reason(rejected), QStringLiteral("timeRangeEmpty"));

        QJsonObject meeting {{"summary", "Meet"},
            {"start", QJsonObject {{"dateTime", "2025-05-10T09:00:00Z"}}},
            {"end", QJsonObject {{"dateTime", "2025-05-10T10:00:00Z"}}},
            {"conferenceData", QJsonObject {{"createRequest", QJsonObject {{"requestId", "R"}}}}}};
        // Without conferenceDataVersion=1 the create request is left out and no meeting link is
        // made.
        const Answer withoutVersion = call("POST", QStringLiteral("calendars/a/events"), meeting);
        QVERIFY(!withoutVersion.body.contains(QStringLiteral("hangoutLink")));
        // With the version set, the same body gets a link to Google Meet.
        const Answer withVersion
            = call("POST", QStringLiteral("calendars/a/events?conferenceDataVersion=1"), meeting);
        QVERIFY(withVersion.body.value(QStringLiteral("hangoutLink"))
                    .toString()
                    .startsWith(QStringLiteral("https://meet.google.com/")));
        // A freshly created event has equal created and updated times.
        QCOMPARE(withVersion.body.value(QStringLiteral("created")),
            withVersion.body.value(QStringLiteral("updated")));

        const QString id = withVersion.body.value(QStringLiteral("id")).toString();
        // The first delete leaves a cancelled event, so a second delete finds it gone (410). An id
        // that never existed gives 404 for both DELETE and PATCH.
        QCOMPARE(call("DELETE", QStringLiteral("calendars/a/events/") + id).status, 204);
        QCOMPARE(call("DELETE", QStringLiteral("calendars/a/events/") + id).status, 410);
        QCOMPARE(call("DELETE", QStringLiteral("calendars/a/events/nope")).status, 404);
        QCOMPARE(call("PATCH", QStringLiteral("calendars/a/events/nope"), meeting).status, 404);
    }

    // Every write gives the event a new etag, and a write conditioned on another one is
    // refused with 412 and changes nothing, as Google does.
    void conditionalWritesActOnlyOnTheVersionTheyName()
    {
        // Reads the etag straight from the store, not over HTTP, so a check does not itself go
        // through the server.
        const auto etag = [this](const QString &id, const QString &calendarId = "a") {
            return m_google.event(calendarId, id).value(QStringLiteral("etag")).toString();
        };
        const QString id
            = m_google
                  .addEvent(QStringLiteral("a"),
                      {{"summary", "Review"},
                          {"start", QJsonObject {{"dateTime", "2025-05-10T09:00:00Z"}}},
                          {"end", QJsonObject {{"dateTime", "2025-05-10T10:00:00Z"}}}})
                  .value(QStringLiteral("id"))
                  .toString();
        const QString read = etag(id);
        QVERIFY(!read.isEmpty());
        const QString path = QStringLiteral("calendars/a/events/") + id;
        // The etag served over HTTP matches the one the store holds.
        QCOMPARE(call("GET", path).body.value(QStringLiteral("etag")).toString(), read);

        // A change made elsewhere gives a new etag and leaves `read` out of date.
        m_google.modifyEvent(QStringLiteral("a"), id, {{"summary", "Longer review"}});
        const QString changed = etag(id);
        QVERIFY(changed != read);
        const Answer stalePatch
            = call("PATCH", path, {{"summary", "Mine"}}, "Bearer good", read.toUtf8());
        QCOMPARE(stalePatch.status, 412);
        QCOMPARE(reason(stalePatch), QStringLiteral("conditionNotMet"));
        const Answer staleDelete = call("DELETE", path, {}, "Bearer good", read.toUtf8());
        QCOMPARE(staleDelete.status, 412);
        QCOMPARE(reason(staleDelete), QStringLiteral("conditionNotMet"));
        // Both refused writes left the store as the earlier change made it: the same summary and
        // the same etag.
        QCOMPARE(m_google.event(QStringLiteral("a"), id).value(QStringLiteral("summary")),
            QJsonValue("Longer review"));
        QCOMPARE(etag(id), changed);
        // The request log keeps the If-Match header as it was sent. requestsTo matches the path's
        // last segment, here the event id.
        QCOMPARE(m_google.requestsTo("DELETE", id).last().ifMatch, read.toUtf8());

        // The version Google holds, or any version, goes through; each write is a new version.
        const Answer patched
            = call("PATCH", path, {{"summary", "Mine"}}, "Bearer good", changed.toUtf8());
        QCOMPARE(patched.status, 200);
        // The write went through and made a new version, and the answer shows the etag the store
        // now holds.
        QVERIFY(patched.body.value(QStringLiteral("etag")).toString() != changed);
        QCOMPARE(patched.body.value(QStringLiteral("etag")).toString(), etag(id));
        QCOMPARE(call("DELETE", path, {}, "Bearer good", etag(id).toUtf8()).status, 204);
        // A deleted event stays in the store, marked cancelled.
        QCOMPARE(m_google.event(QStringLiteral("a"), id).value(QStringLiteral("status")),
            QJsonValue("cancelled"));

        // An instance that was never changed is a version of its series.
        m_google.addCalendar(QStringLiteral("v"), QStringLiteral("Versions"));
        m_google.addEvent(QStringLiteral("v"), test::berlinWeeklySeries("w", "Sync", 2));
        // Series "w" starts on 16 December at 09:30Z, so its second occurrence's id is the master
        // id, an underscore and its UTC start.
        const QString instance = QStringLiteral("w_20261223T093000Z");
        const QString before = etag(instance, "v");
        QVERIFY(!before.isEmpty());
        // Only the master is changed, yet the untouched instance gets a new etag along with it.
        m_google.modifyEvent(QStringLiteral("v"), QStringLiteral("w"), {{"summary", "Sync 2"}});
        QVERIFY(etag(instance, "v") != before);
        // Deleting the instance under its earlier etag is refused in the same way a stale write to
        // a single event would be.
        QCOMPARE(call("DELETE", QStringLiteral("calendars/v/events/") + instance, {}, "Bearer good",
                     before.toUtf8())
                     .status,
            412);
    }

    void seriesExpansion_data()
    {
        // Calls expandSeries directly, without HTTP. Keys are UTC starts in yyyyMMddTHHmmssZ form,
        // or plain dates for all-day series.
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QStringList>("recurrence");
        QTest::addColumn<QStringList>("keys");
        const QTimeZone berlin("Europe/Berlin");
        // Berlin is UTC+1 in March before the change to summer time.
        const QDateTime wednesday(QDate(2026, 3, 11), QTime(9, 30), berlin); // 08:30Z
        // After the spring change Berlin is UTC+2, so the fourth occurrence keeps 09:30 local time
        // but becomes 07:30Z on 1 April.
        QTest::newRow("weekly, count, across the spring change")
            << wednesday << false << QStringList {"RRULE:FREQ=WEEKLY;COUNT=4"}
            << QStringList {
                   "20260311T083000Z", "20260318T083000Z", "20260325T083000Z", "20260401T073000Z"};
        // Wednesdays and Fridays give the 11th, 13th and 18th. UNTIL equals the 18th's start and
        // still includes it.
        QTest::newRow("weekly on two days, until a UTC moment")
            << wednesday << false
            << QStringList {"RRULE:FREQ=WEEKLY;BYDAY=WE,FR;UNTIL=20260318T083000Z"}
            << QStringList {"20260311T083000Z", "20260313T083000Z", "20260318T083000Z"};
        // Every other day gives the 11th, 13th, 15th and 17th. The EXDATE, written in Berlin time,
        // removes the 13th, and UNTIL as a date keeps the 17th.
        QTest::newRow("daily every other day, until a date, one excluded")
            << wednesday << false
            << QStringList {"RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20260317",
                   "EXDATE;TZID=Europe/Berlin:20260313T093000"}
            << QStringList {"20260311T083000Z", "20260315T083000Z", "20260317T083000Z"};
        // COUNT=3 gives the 11th, 18th and 25th. The UTC EXDATE removes the 18th, and the RDATE
        // adds the 12th at 14:00 Berlin, which is 13:00Z. The keys come out sorted by time.
        QTest::newRow("exclusion in UTC and an added date")
            << wednesday << false
            << QStringList {"RRULE:FREQ=WEEKLY;COUNT=3", "EXDATE:20260318T083000Z",
                   "RDATE;TZID=Europe/Berlin:20260312T140000"}
            << QStringList {"20260311T083000Z", "20260312T130000Z", "20260325T083000Z"};
        // All-day keys are dates with no time part.
        QTest::newRow("all-day weekly")
            << QDateTime(QDate(2026, 12, 16), QTime(0, 0), Qt::UTC) << true
            << QStringList {"RRULE:FREQ=WEEKLY;COUNT=2"} << QStringList {"20261216", "20261223"};
        // An unknown FREQ yields no occurrences rather than an error.
        QTest::newRow("an unreadable rule gives nothing")
            << wednesday << false << QStringList {"RRULE:FREQ=SOMETIMES"} << QStringList {};
    }

    void seriesExpansion()
    {
        QFETCH(QDateTime, first);
        QFETCH(bool, allDay);
        QFETCH(QStringList, recurrence);
        QFETCH(QStringList, keys);
        QStringList got;
        // The series is expanded in Berlin time up to 1 January 2027 UTC, which lies after every
        // occurrence in the rows above.
        const auto occurrences = test::expandSeries(first, allDay, QTimeZone("Europe/Berlin"),
            recurrence, QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
        for (const auto &occurrence : occurrences)
            got.append(occurrence.key);
        QCOMPARE(got, keys);
    }

    void seriesAreServedAsGoogleServesThem()
    {
        // A calendar of its own keeps other tests' events out of these id lists.
        m_google.addCalendar(QStringLiteral("s"), QStringLiteral("Series"));
        const QJsonObject master
            = m_google.addEvent(QStringLiteral("s"), test::berlinWeeklySeries("weekly", "Sync", 4));
        // The window covers all four weekly occurrences, from 16 December to 6 January.
        const QString window
            = QStringLiteral("timeMin=2026-12-01T00:00:00Z&timeMax=2027-01-31T00:00:00Z");
        const auto ids = [](const Answer &answer) {
            QStringList list;
            for (const QJsonValue &item : answer.body.value(QStringLiteral("items")).toArray())
                list.append(item.toObject().value(QStringLiteral("id")).toString());
            return list;
        };
        // Expanded and ordered, each instance gets the master id plus its UTC start; 10:30 at
        // +01:00 is 09:30Z.
        const Answer instances = call("GET",
            QStringLiteral("calendars/s/events?singleEvents=true&orderBy=startTime&") + window);
        QCOMPARE(ids(instances),
            (QStringList {"weekly_20261216T093000Z", "weekly_20261223T093000Z",
                "weekly_20261230T093000Z", "weekly_20270106T093000Z"}));
        const QJsonObject second
            = instances.body.value(QStringLiteral("items")).toArray().at(1).toObject();
        QCOMPARE(second.value(QStringLiteral("recurringEventId")).toString(), u"weekly");
        // An instance keeps the master's local time and zone, moved by whole weeks.
        QCOMPARE(second.value(QStringLiteral("start")).toObject(),
            (QJsonObject {
                {"dateTime", "2026-12-23T10:30:00+01:00"}, {"timeZone", "Europe/Berlin"}}));
        // The instance has not been moved, so its original start equals its start.
        QCOMPARE(second.value(QStringLiteral("originalStartTime")),
            second.value(QStringLiteral("start")));
        QCOMPARE(second.value(QStringLiteral("end")).toObject().value(QStringLiteral("dateTime")),
            QJsonValue("2026-12-23T11:00:00+01:00"));
        QVERIFY(!second.contains(QStringLiteral("recurrence")));

        // Unexpanded, a series is its master; ordering by start needs expanded series.
        const Answer listing
            = call("GET", QStringLiteral("calendars/s/events?showDeleted=true&") + window);
        // Without singleEvents the answer is the master alone, exactly as addEvent returned it.
        QCOMPARE(ids(listing), QStringList {"weekly"});
        QCOMPARE(listing.body.value(QStringLiteral("items")).toArray().first().toObject(), master);
        QCOMPARE(reason(call("GET", QStringLiteral("calendars/s/events?orderBy=startTime"))),
            QStringLiteral("badRequest"));

        // A moved and a deleted instance reach the feed as themselves, not as their master.
        const QString token = listing.body.value(QStringLiteral("nextSyncToken")).toString();
        m_google.modifyEvent(QStringLiteral("s"), QStringLiteral("weekly_20261223T093000Z"),
            {{"start", QJsonObject {{"dateTime", "2026-12-23T14:00:00Z"}}},
                {"end", QJsonObject {{"dateTime", "2026-12-23T14:30:00Z"}}}});
        QCOMPARE(
            call("DELETE", QStringLiteral("calendars/s/events/weekly_20261230T093000Z")).status,
            204);
        // A fifth Wednesday would be 13 January, but COUNT=4 ends the series before it, so that id
        // names nothing.
        QCOMPARE(
            call("GET", QStringLiteral("calendars/s/events/weekly_20270113T093000Z")).status, 404);
        const Answer changes
            = call("GET", QStringLiteral("calendars/s/events?showDeleted=true&syncToken=") + token);
        const QJsonArray changed = changes.body.value(QStringLiteral("items")).toArray();
        // Only the moved and the deleted instance changed, and both appear under their own ids.
        QCOMPARE(
            ids(changes), (QStringList {"weekly_20261223T093000Z", "weekly_20261230T093000Z"}));
        // The moved instance still reports the start it had before it was moved.
        QCOMPARE(changed.at(0).toObject().value(QStringLiteral("originalStartTime")),
            second.value(QStringLiteral("originalStartTime")));
        QCOMPARE(changed.at(1).toObject().value(QStringLiteral("status")).toString(), u"cancelled");
        QCOMPARE(changed.at(1).toObject().value(QStringLiteral("recurringEventId")).toString(),
            u"weekly");

        // The deleted 30 December instance is gone. The moved 23 December one remains, since
        // 14:00Z is still inside the window.
        QCOMPARE(ids(call("GET",
                     QStringLiteral("calendars/s/events?singleEvents=true&orderBy=startTime&")
                         + window)),
            (QStringList {
                "weekly_20261216T093000Z", "weekly_20261223T093000Z", "weekly_20270106T093000Z"}));
        // Deleting the master removes every instance from the expanded listing.
        m_google.deleteEvent(QStringLiteral("s"), QStringLiteral("weekly"));
        QVERIFY(ids(call("GET", QStringLiteral("calendars/s/events?singleEvents=true&") + window))
                    .isEmpty());
    }

    // A `fields` selection keeps only the keys it names; opaque instance ids name nothing
    // readable, one per occurrence, still found by id, and new ones once the series moves.
    void listingsAnswerTheirSelectionAndOpaqueIds()
    {
        m_google.setOpaqueInstanceIds(true);
        m_google.addCalendar(QStringLiteral("o"), QStringLiteral("Opaque"));
        m_google.addEvent(QStringLiteral("o"), test::berlinWeeklySeries("weekly", "Sync", 4));
        const QString window
            = QStringLiteral("timeMin=2026-12-01T00:00:00Z&timeMax=2027-01-31T00:00:00Z");
        const auto items = [&](const QString &query) {
            return call("GET", QStringLiteral("calendars/o/events?") + query + "&" + window)
                .body.value(QStringLiteral("items"))
                .toArray();
        };
        // The selection names nextPageToken, but the listing fits on one page, so only "items"
        // remains, and each item keeps only id and start.
        const Answer selected = call("GET",
            QStringLiteral("calendars/o/events?fields=items(id,start),nextPageToken&") + window);
        QCOMPARE(selected.body.keys(), QStringList {"items"});
        QCOMPARE(selected.body.value("items").toArray().first().toObject().keys(),
            (QStringList {"id", "start"}));

        const QJsonArray instances = items(QStringLiteral("singleEvents=true"));
        // Opaque ids change only the names; all four occurrences are still listed.
        QCOMPARE(instances.size(), 4);
        const QString second = instances.at(1).toObject().value("id").toString();
        // The id contains neither the master id nor the year.
        QVERIFY(
            !second.contains(QStringLiteral("weekly")) && !second.contains(QStringLiteral("2026")));
        // Fetching by the opaque id finds the same occurrence, with the same originalStartTime.
        QCOMPARE(call("GET", QStringLiteral("calendars/o/events/") + second)
                     .body.value("originalStartTime"),
            instances.at(1).toObject().value("originalStartTime"));
        m_google.modifyEvent(
            QStringLiteral("o"), QStringLiteral("weekly"), {{"summary", "Renamed"}});
        // A change of summary leaves the instance ids as they were.
        QCOMPARE(items(QStringLiteral("singleEvents=true")).at(1).toObject().value("id").toString(),
            second);
        // Moving the series' start changes the ids, so no instance keeps the earlier second id.
        m_google.modifyEvent(QStringLiteral("o"), QStringLiteral("weekly"),
            {{"start",
                 QJsonObject {
                     {"dateTime", "2026-12-09T11:00:00+01:00"}, {"timeZone", "Europe/Berlin"}}},
                {"end",
                    QJsonObject {{"dateTime", "2026-12-09T11:30:00+01:00"},
                        {"timeZone", "Europe/Berlin"}}}});
        for (const QJsonValue &moved : items(QStringLiteral("singleEvents=true")))
            QVERIFY(moved.toObject().value("id").toString() != second);
        // Switched off again so later tests see readable instance ids.
        m_google.setOpaqueInstanceIds(false);
    }

    void heldRequestsAnswerWhenReleased()
    {
        // Only paths containing "calendarList" are held; every other path is answered as usual.
        m_google.hold(QStringLiteral("calendarList"));
        QNetworkRequest request(QUrl(m_google.apiRoot().toString() + "users/me/calendarList"));
        request.setRawHeader("Authorization", "Bearer good");
        // A raw get is used because call would block until the reply finished, and a held request
        // does not finish before release.
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        // The request has arrived and is waiting, not merely still being sent.
        QTRY_COMPARE(m_google.heldCount(), 1);
        QVERIFY(!reply->isFinished());
        // A path without "calendarList" is answered while the other request stays held.
        QCOMPARE(call("GET", QStringLiteral("calendars/a/events")).status, 200); // others flow
        m_google.releaseHeld();
        QTRY_VERIFY(reply->isFinished());
        // The held request receives the answer that was made when it arrived, here 200.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(m_google.heldCount(), 0);
    }

    // With a latency, answers still come, whole, as made when asked: a write that follows does
    // not reach an answer already on its way.
    void answersWithALatencyComeAsMadeWhenAsked()
    {
        // The id "late1" is given explicitly so the request below can name the event.
        m_google.addEvent(QStringLiteral("a"), {{"id", "late1"}, {"summary", "Before"}});
        // 30 ms is enough time to change the event before the delayed answer is sent.
        m_google.setLatency(std::chrono::milliseconds(30));
        QNetworkRequest request(QUrl(m_google.apiRoot().toString() + "calendars/a/events/late1"));
        request.setRawHeader("Authorization", "Bearer good");
        const qsizetype asked = m_google.requests().size();
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        // Once the request shows up in the log, its answer has already been made from the store.
        QTRY_VERIFY(m_google.requests().size() > asked);
        // This change lands while the answer is waiting out the latency.
        m_google.modifyEvent(QStringLiteral("a"), QStringLiteral("late1"), {{"summary", "After"}});
        QTRY_VERIFY(reply->isFinished());
        // Switched back off so later tests are answered immediately.
        m_google.setLatency(std::chrono::milliseconds(0));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The answer shows the summary from when the request was made, not the later change.
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("summary").toString(),
            QStringLiteral("Before"));
    }

    void patchesMergeNestedObjectsAsGoogleDoes()
    {
        // A conference with one entry point, kept so it can be compared after the patches.
        const QJsonObject addOn {
            {"conferenceSolution", QJsonObject {{"key", QJsonObject {{"type", "addOn"}}}}},
            {"entryPoints",
                QJsonArray {
                    QJsonObject {{"entryPointType", "video"}, {"uri", "https://x.example/1"}}}}};
        const QString id = m_google
                               .addEvent(QStringLiteral("a"),
                                   {{"summary", "Sync"},
                                       {"start",
                                           QJsonObject {{"dateTime", "2025-05-10T09:00:00Z"},
                                               {"timeZone", "UTC"}}},
                                       {"end", QJsonObject {{"dateTime", "2025-05-10T10:00:00Z"}}},
                                       {"conferenceData", addOn}})
                               .value(QStringLiteral("id"))
                               .toString();
        const QString path = QStringLiteral("calendars/a/events/") + id;
        const QString versioned = path + QStringLiteral("?conferenceDataVersion=1");

        // A day beside the stored moment would leave both in "start": refused, nothing kept.
        const Answer mixed = call("PATCH", path, {{"start", QJsonObject {{"date", "2025-05-10"}}}});
        QCOMPARE(mixed.status, 400);
        QCOMPARE(mixed.body.value("error").toObject().value("message").toString(),
            QStringLiteral("Invalid start time."));
        // The refused patch left the stored start as it was.
        QCOMPARE(
            m_google.event(QStringLiteral("a"), id).value("start").toObject().value("dateTime"),
            QJsonValue("2025-05-10T09:00:00Z"));

        // Null removes a key, the rest of a nested object stays; the conference is untouched.
        const Answer allDay = call("PATCH", versioned,
            {{"start", QJsonObject {{"date", "2025-05-10"}, {"dateTime", QJsonValue::Null}}},
                {"end", QJsonObject {{"date", "2025-05-11"}, {"dateTime", QJsonValue::Null}}}});
        QCOMPARE(allDay.status, 200);
        QCOMPARE(allDay.body.value("start").toObject(),
            (QJsonObject {{"date", "2025-05-10"}, {"timeZone", "UTC"}}));
        // The conference was not named in the patch, so it comes back exactly as stored.
        QCOMPARE(allDay.body.value("conferenceData").toObject(), addOn);

        // A conference without a way in is refused; null removes it.
        const Answer emptied = call(
            "PATCH", versioned, {{"conferenceData", QJsonObject {{"entryPoints", QJsonArray()}}}});
        QCOMPARE(emptied.status, 400);
        // Null for the whole key removes the conference from the event.
        QCOMPARE(call("PATCH", versioned, {{"conferenceData", QJsonValue::Null}})
                     .body.contains(QStringLiteral("conferenceData")),
            false);
    }

    void unexpectedRequestsAreNoted()
    {
        // calendars/a/acl is outside the API the fake serves, so it answers 404.
        QCOMPARE(call("GET", QStringLiteral("calendars/a/acl")).status, 404);
        // takeUnexpectedRequests also empties the list of noted requests.
        QVERIFY(m_google.takeUnexpectedRequests().last().contains(QStringLiteral("acl")));
    }
};

TOLVO_TEST_MAIN(FakeGoogleCalendarTest)
#include "FakeGoogleCalendarTest.moc"
