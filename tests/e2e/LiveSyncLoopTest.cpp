/*
 * Checks the live-sync loop end to end over a fresh LiveSyncFixture per test: a change on the
 * Calendar fake reaches the sync stream and the local calendar through its push channel, the relay
 * and the engine. The cases cover adding, changing and deleting; a relay outage; recurring series
 * with moved, cancelled and restored occurrences; all-day copies retried from the journal across
 * restarts in other zones; channel renewal and cleanup; sign-out that cannot stop every channel;
 * and an account switch. init adds two calendars to the fake, cleanup stops what is still
 * followed, and results arrive asynchronously, so checks poll with the QTRY macros.
 */
#include "LiveSyncFixture.h"
#include "support/TestMain.h"

#include "services/SyncCalendarsClient.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QJsonArray>

using namespace tolvo;
using test::LiveSyncFixture;

namespace {
// A is followed in every test; B only where two calendars or a second account are needed.
const QString calendarA = QStringLiteral("team#a@group.calendar.google.com");
const QString calendarB = QStringLiteral("b@example.com");

// A Calendar API event of 30 minutes (1800 seconds) starting `inMinutes` from real time.
QJsonObject meeting(const QString &summary, int inMinutes)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(60 * inMinutes);
    return {{"summary", summary},
        {"start", QJsonObject {{"dateTime", start.toString(Qt::ISODate)}}},
        {"end", QJsonObject {{"dateTime", start.addSecs(1800).toString(Qt::ISODate)}}}};
}

// Searches the local events within 30 days of real time, which is where meeting() puts them.
bool hasLocal(const LiveSyncFixture &fixture, const QString &title)
{
    for (const auto &event : fixture.localEvents()) {
        if (event.title == title)
            return true;
    }
    return false;
}

// The summaries of A's changes in arrival order, an empty string where a change has none.
QStringList changedSummaries(const LiveSyncFixture::Received &received)
{
    QStringList summaries;
    for (const GoogleCalendarChange &change : test::changesOf(received, calendarA))
        summaries.append(change.event().summary.value_or(QString()));
    return summaries;
}
} // namespace

// A change made on the Calendar fake travels through its push channel, the relay, the event
// stream and the engine to the sync stream and into the local calendar.
class LiveSyncLoopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LiveSyncFixture> m_loop;

private slots:
    void init()
    {
        m_loop = std::make_unique<LiveSyncFixture>();
        QVERIFY(m_loop->ready);
        m_loop->google.addCalendar(calendarA, QStringLiteral("Team"));
        m_loop->google.addCalendar(calendarB, QStringLiteral("B"));
    }
    // Only a fixture that started has channels to stop.
    void cleanup()
    {
        if (m_loop->ready)
            QCoro::waitFor(m_loop->client.cleanUpAll());
        m_loop.reset();
    }

    void aChangeElsewhereArrivesAndIsCopied()
    {
        // The event exists before the follow, so only the first copy can bring it.
        m_loop->google.addEvent(calendarA, meeting(QStringLiteral("Existing"), 60));
        const auto received = m_loop->open({calendarA});
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));
        QCOMPARE(m_loop->rows().size(), 1);
        // The first watch request is the one that opened the channel.
        const auto watch
            = m_loop->google.requestsTo(QStringLiteral("POST"), QStringLiteral("watch"))
                  .first()
                  .body;
        // Google's channel carries the relay stream's name as its token and the relay's
        // notification-handler address as its target.
        QCOMPARE(watch.value(QStringLiteral("token")).toString(),
            LiveSyncFixture::streamName(calendarA));
        QCOMPARE(watch.value(QStringLiteral("address")).toString(),
            QStringLiteral("https://127.0.0.1:%1/notification-handler")
                .arg(m_loop->backend.port()));

        // Google's "sync" message reaches the listener, which reports nothing new; what was
        // there before the follow is copied all the same.
        QTRY_VERIFY(!received->items.isEmpty());
        // The first item is Google's sync signal, with no changes in it.
        QVERIFY(test::changesOf(*received, calendarA).isEmpty());
        QTRY_VERIFY(hasLocal(*m_loop, QStringLiteral("Existing")));

        const QJsonObject added
            = m_loop->google.addEvent(calendarA, meeting(QStringLiteral("Planning"), 90));
        // The new event arrives as exactly one added change.
        QTRY_COMPARE(test::changesOf(*received, calendarA).size(), 1);
        QCOMPARE(test::changesOf(*received, calendarA).first().kind(),
            GoogleCalendarChange::Kind::added);
        QTRY_VERIFY(hasLocal(*m_loop, QStringLiteral("Planning")));
        const QString id = added.value(QStringLiteral("id")).toString();
        // The copy records a mapping from Google's id; a failed read and a missing mapping both
        // count as none.
        QTRY_VERIFY(m_loop->database.retrieveEventMapping(id).value_or(std::nullopt).has_value());

        // The "updated" time is set five seconds ahead so the modification is newer than what was
        // copied.
        m_loop->google.modifyEvent(calendarA, id,
            {{"summary", "Planning, moved"},
                {"updated", QDateTime::currentDateTimeUtc().addSecs(5).toString(Qt::ISODate)}});
        QTRY_COMPARE(test::changesOf(*received, calendarA).size(), 2);
        QCOMPARE(test::changesOf(*received, calendarA).last().kind(),
            GoogleCalendarChange::Kind::modified);
        QTRY_VERIFY(hasLocal(*m_loop, QStringLiteral("Planning, moved")));

        // Deleting gives a third change, of kind deleted, and removes both the local event and its
        // mapping.
        m_loop->google.deleteEvent(calendarA, id);
        QTRY_COMPARE(test::changesOf(*received, calendarA).size(), 3);
        QCOMPARE(test::changesOf(*received, calendarA).last().kind(),
            GoogleCalendarChange::Kind::deleted);
        QTRY_VERIFY(!hasLocal(*m_loop, QStringLiteral("Planning, moved")));
        QTRY_VERIFY(!m_loop->database.retrieveEventMapping(id).value_or(std::nullopt).has_value());
        // The stream stays open through all three changes.
        QVERIFY(!received->ended);
    }

    void nothingIsLostWhileTheRelayIsDown()
    {
        const auto received = m_loop->open({calendarA});
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));
        // The stream must outlive the engine's minimum pass, or its end is taken for a
        // misbehaving stream rather than an outage. The pass began before the relay saw the
        // subscriber, so moving on from here is on the safe side.
        m_loop->skipAhead(m_loop->timings().minimumPass);
        m_loop->backend.stop();
        // Google's notification for this change finds no relay at all.
        m_loop->google.addEvent(calendarA, meeting(QStringLiteral("During the outage"), 30));
        // Once the fake has had an answer for each notification it sent, the change's signal is
        // lost before the relay returns.
        QTRY_COMPARE(m_loop->google.notificationsAnswered(), m_loop->google.notificationsSent());
        QVERIFY(m_loop->backend.start());
        // The engine subscribes again by itself once the relay is back.
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));
        // The change made during the outage still arrives, exactly once.
        QTRY_COMPARE(test::changesOf(*received, calendarA).size(), 1);
        QCOMPARE(test::changesOf(*received, calendarA).first().event().summary,
            std::optional<QString>("During the outage"));
        // Exactly once: later signals bring nothing more. The listener reports in turn, so a
        // repeat would come before the last change.
        m_loop->google.addEvent(calendarA, meeting(QStringLiteral("After"), 30));
        QTRY_COMPARE(test::changesOf(*received, calendarA).size(), 2);
        m_loop->google.addEvent(calendarA, meeting(QStringLiteral("Later"), 30));
        // Waiting for "Later" to be last means any repeat would already be in the list.
        QTRY_VERIFY(changedSummaries(*received).endsWith(QStringLiteral("Later")));
        QCOMPARE(
            changedSummaries(*received), (QStringList {"During the outage", "After", "Later"}));
    }

    // A weekly series on Google, one occurrence moved and one cancelled, reaches the local
    // calendar as one series file that reads back with both.
    void aRecurringSeriesIsCopiedAsOneSeries()
    {
        // A weekly series of six occurrences on the fake, in Berlin's zone.
        m_loop->google.addEvent(calendarA, test::berlinWeeklySeries("weekly", "Weekly sync", 6));
        [[maybe_unused]] const auto received = m_loop->open({calendarA}); // kept open
        // The local identifier is derived from the calendar and the Google event id.
        const QString uid = copyIdentifier(calendarA, QStringLiteral("weekly"));
        QTRY_VERIFY(m_loop->store->event(uid));
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));

        // An occurrence's id is the series id plus its start in UTC; this one moves from 09:30 to
        // 14:00 UTC on 23 December.
        m_loop->google.modifyEvent(calendarA, QStringLiteral("weekly_20261223T093000Z"),
            {{"summary", "Weekly sync, later"},
                {"start", QJsonObject {{"dateTime", "2026-12-23T14:00:00Z"}}},
                {"end", QJsonObject {{"dateTime", "2026-12-23T14:30:00Z"}}}});
        m_loop->google.deleteEvent(calendarA, QStringLiteral("weekly_20261230T093000Z"));
        // Waits up to 20 seconds for one override and two recurrence lines (the rule and one
        // excluded date).
        QTRY_VERIFY_WITH_TIMEOUT(m_loop->store->event(uid)->overrides.size() == 1
                && m_loop->store->event(uid)->recurrence.size() == 2,
            20000);

        const QDateTime first(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        // The listing returns the series once, not each occurrence.
        const QList<LocalEvent> listed = m_loop->store->events(first, first.addYears(9000));
        QCOMPARE(listed.size(), 1);
        const LocalEvent &series = listed.first();
        QCOMPARE(series.identifier, uid);
        QCOMPARE(series.title, QStringLiteral("Weekly sync"));
        // 09:30 UTC is 10:30 in Berlin in December (UTC+1), the time the file's DTSTART shows.
        QCOMPARE(series.start, QDateTime(QDate(2026, 12, 16), QTime(9, 30), Qt::UTC));
        QCOMPARE(series.timeZone, QStringLiteral("Europe/Berlin"));
        QCOMPARE(series.recurrence,
            (QStringList {"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE:20261230T093000Z"}));
        const LocalOccurrence &moved = series.overrides.first();
        // The override is keyed by the occurrence's original start, 09:30 UTC, though it now
        // starts at 14:00.
        QCOMPARE(moved.recurrenceId, QDateTime(QDate(2026, 12, 23), QTime(9, 30), Qt::UTC));
        QCOMPARE(moved.title, QStringLiteral("Weekly sync, later"));
        QCOMPARE(moved.start, QDateTime(QDate(2026, 12, 23), QTime(14, 0), Qt::UTC));

        // One file, in the series' own zone, which other calendar tools can expand.
        const QString calendarId = m_loop->store->calendars().first().identifier;
        // One .ics file in the calendar's folder holds the whole series.
        const QStringList files = QDir(QDir(m_loop->store->root()).filePath(calendarId))
                                      .entryList({QStringLiteral("*.ics")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(QDir(m_loop->store->root()).filePath(calendarId + u'/' + files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Each line must be in the file; on failure the message shows the whole text.
        for (const char *line :
            {"BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "DTSTART;TZID=Europe/Berlin:20261216T103000",
                "RECURRENCE-ID;TZID=Europe/Berlin:20261223T103000"})
            QVERIFY2(text.contains(line), text.constData());
    }

    // An occurrence cancelled on Google and then restored shows again in the local calendar:
    // no excluded date is left to hide it, also once a whole listing went over the copy.
    void aRestoredOccurrenceShowsAgain()
    {
        m_loop->google.addEvent(calendarA, test::berlinWeeklySeries("weekly", "Weekly sync", 6));
        [[maybe_unused]] const auto received = m_loop->open({calendarA}); // kept open
        const QString uid = copyIdentifier(calendarA, QStringLiteral("weekly"));
        QTRY_VERIFY(m_loop->store->event(uid));
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));
        const QString occurrence = QStringLiteral("weekly_20261230T093000Z");
        // Cancelling the occurrence adds an excluded date, so the recurrence grows to two lines.
        m_loop->google.deleteEvent(calendarA, occurrence);
        QTRY_VERIFY_WITH_TIMEOUT(m_loop->store->event(uid)->recurrence.size() == 2, 20000);

        // Confirming it again with a new summary must remove the excluded date and give one
        // override instead.
        m_loop->google.modifyEvent(
            calendarA, occurrence, {{"status", "confirmed"}, {"summary", "Weekly sync, back"}});
        QTRY_VERIFY_WITH_TIMEOUT(m_loop->store->event(uid)->overrides.size() == 1, 20000);
        // The excluded date is gone, and the restored occurrence is the only override, with its
        // new title.
        const auto check = [&] {
            const auto series = m_loop->store->event(uid);
            QCOMPARE(series->recurrence, QStringList {"RRULE:FREQ=WEEKLY;COUNT=6"});
            QCOMPARE(series->overrides.size(), 1);
            QCOMPARE(series->overrides.first().title, QStringLiteral("Weekly sync, back"));
        };
        check();

        // Google forgets the position: the next change brings a whole listing.
        m_loop->google.expireSyncTokens();
        m_loop->google.addEvent(calendarA, meeting(QStringLiteral("After the listing"), 30));
        QTRY_VERIFY_WITH_TIMEOUT(hasLocal(*m_loop, QStringLiteral("After the listing")), 20000);
        check();
    }

    // "Office day", a daily all-day series, and then one occurrence cancelled and one renamed,
    // reach the local calendar while it cannot be written: each waits in the journal and is
    // retried, after a restart in another zone too, onto the days Google gives them there.
    void allDayCopiesRetriedFromTheJournalKeepTheirDays_data()
    {
        // The zone at the first start and the zone at the restart, as IANA ids.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("Berlin to New York")
            << QByteArray("Europe/Berlin") << QByteArray("America/New_York");
        QTest::newRow("New York to Tokyo")
            << QByteArray("America/New_York") << QByteArray("Asia/Tokyo");
    }
    void allDayCopiesRetriedFromTheJournalKeepTheirDays()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        // The fixture began in UTC, so it restarts in `from` before anything is copied.
        QVERIFY(m_loop->stop());
        m_loop->zone = QTimeZone(from);
        QVERIFY(m_loop->start());
        const QString calendarFolder
            = QDir(m_loop->store->root()).filePath(m_loop->store->calendars().first().identifier);
        // Kept so retried() can make the folder writable again.
        const auto writable = QFile::permissions(calendarFolder);
        auto user = std::make_optional<test::Unprivileged>(m_loop->folder.path());
        // Owner read and search only, no write, so every copy into the folder fails and goes to
        // the journal.
        const auto readOnly = [&] {
            return QFile::setPermissions(
                calendarFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        };
        // The number of failed copies waiting in the journal; a failed read counts as none.
        const auto pending = [&] {
            return m_loop->database.pendingCopies().value_or(QList<PendingCopy>()).size();
        };
        // Retried until the journal is empty.
        const auto retried = [&] {
            // Restores write access, then for attempts 1 to 5 skips ahead by that attempt's retry
            // delay plus a second and pauses 50 ms, stopping early once the journal is empty.
            QVERIFY(QFile::setPermissions(calendarFolder, writable));
            for (int attempt = 1; attempt < 6 && pending() > 0; ++attempt) {
                m_loop->skipAhead(
                    SyncCalendarsSession::retryDelay(attempt) + std::chrono::seconds(1));
                QTest::qWait(50);
            }
            QTRY_COMPARE(pending(), 0);
        };

        // 13 July of next year, so the series lies in the future.
        const QDate first(QDateTime::currentDateTimeUtc().date().year() + 1, 7, 13);
        const auto day = [](const QDate &date) { return date.toString(Qt::ISODate); };
        QVERIFY(readOnly());
        // An all-day daily series of six days, given as dates with an exclusive end day.
        m_loop->google.addEvent(calendarA,
            {{"id", "office"}, {"summary", "Office day"},
                {"start", QJsonObject {{"date", day(first)}}},
                {"end", QJsonObject {{"date", day(first.addDays(1))}}},
                {"recurrence", QJsonArray {"RRULE:FREQ=DAILY;COUNT=6"}}});
        [[maybe_unused]] auto received = m_loop->open({calendarA});
        // The folder is read-only, so the first copy fails and one entry waits.
        QTRY_COMPARE(pending(), 1);
        retried();
        const QString uid = copyIdentifier(calendarA, QStringLiteral("office"));
        QTRY_VERIFY(m_loop->store->event(uid));
        const QString calendarId = m_loop->store->calendars().first().identifier;
        const auto file = [&] {
            const QStringList files = QDir(QDir(m_loop->store->root()).filePath(calendarId))
                                          .entryList({QStringLiteral("*.ics")}, QDir::Files);
            QFile ics(QDir(m_loop->store->root()).filePath(calendarId + u'/' + files.value(0)));
            return ics.open(QIODevice::ReadOnly) ? ics.readAll() : QByteArray();
        };
        const QByteArray series = file();
        // All-day boundaries are written as dates: with 13 July, DTSTART is that day and DTEND the
        // next, each as yyyyMMdd.
        QVERIFY2(series.contains("DTSTART;VALUE=DATE:" + first.toString("yyyyMMdd").toLatin1())
                && series.contains(
                    "DTEND;VALUE=DATE:" + first.addDays(1).toString("yyyyMMdd").toLatin1()),
            series.constData());

        // The channel must have its relay subscriber before the changes, or their signals would
        // find no listener.
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));
        QVERIFY(readOnly());
        const QDate cancelled = first.addDays(2);
        const QDate renamed = first.addDays(3);
        // An all-day occurrence's id is the series id plus its date as yyyyMMdd.
        m_loop->google.deleteEvent(calendarA, "office_" + cancelled.toString("yyyyMMdd"));
        m_loop->google.modifyEvent(
            calendarA, "office_" + renamed.toString("yyyyMMdd"), {{"summary", "Office, moved"}});
        // Both changes fail against the read-only folder and wait in the journal.
        QTRY_COMPARE_WITH_TIMEOUT(pending(), 2, 20000);
        // The old stream is dropped before stopping, and the restart in `to` reads the same
        // database, so the journal's two entries survive it.
        received.reset();
        QVERIFY(m_loop->stop());
        m_loop->zone = QTimeZone(to);
        QVERIFY(m_loop->start());
        received = m_loop->open({calendarA});
        retried();

        const auto copy = m_loop->store->event(uid);
        QVERIFY(copy);
        // The cancelled day is excluded as a date value, not as a time in some zone.
        QCOMPARE(copy->recurrence,
            (QStringList {"RRULE:FREQ=DAILY;COUNT=6",
                "EXDATE;VALUE=DATE:" + cancelled.toString("yyyyMMdd")}));
        QCOMPARE(copy->overrides.size(), 1);
        QCOMPARE(copy->overrides.first().title, QStringLiteral("Office, moved"));
        // The renamed occurrence keeps its calendar day in the new zone: its id, start and end are
        // that day's midnights there.
        QCOMPARE(copy->overrides.first().recurrenceId, renamed.startOfDay(m_loop->zone));
        QCOMPARE(copy->overrides.first().start, renamed.startOfDay(m_loop->zone));
        QCOMPARE(copy->overrides.first().end, renamed.addDays(1).startOfDay(m_loop->zone));
        QCOMPARE(copy->start, first.startOfDay(m_loop->zone));
        QCOMPARE(copy->end, first.addDays(1).startOfDay(m_loop->zone));
    }

    void channelsRenewAndCleanUpStopsEverything()
    {
        // A 300 ms lifetime makes the engine renew the channel; three watch requests mean at least
        // two renewals within five seconds.
        m_loop->google.setChannelLifetimeMs(300);
        const auto received = m_loop->open({calendarA});
        QTRY_VERIFY_WITH_TIMEOUT(
            m_loop->google.requestsTo(QStringLiteral("POST"), QStringLiteral("watch")).size() >= 3,
            5000);
        // A long lifetime stops the renewals, so the stored row settles on the last channel
        // opened.
        m_loop->google.setChannelLifetimeMs(3'600'000);
        QTRY_COMPARE(m_loop->rows().first().channelId,
            m_loop->google.requestsTo(QStringLiteral("POST"), QStringLiteral("watch"))
                .last()
                .body.value(QStringLiteral("id"))
                .toString());

        // Unfollowing A removes its row and its relay subscriber.
        QVERIFY(QCoro::waitFor(m_loop->client.cleanUp(calendarA)));
        QVERIFY(m_loop->rows().isEmpty());
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(0));
        const int fetches
            = m_loop->google.requestsTo(QStringLiteral("GET"), QStringLiteral("events")).size();
        // Every channel is stopped or expired, so the change signals nobody, and nothing
        // listens that a signal could reach.
        const int sent = m_loop->google.notificationsSent();
        m_loop->google.addEvent(calendarA, meeting(QStringLiteral("Unfollowed"), 30));
        QCOMPARE(m_loop->google.notificationsSent(), sent);
        QVERIFY(!m_loop->session->isListening(calendarA));
        QCOMPARE(m_loop->google.requestsTo(QStringLiteral("GET"), QStringLiteral("events")).size(),
            fetches);
        QVERIFY(test::changesOf(*received, calendarA).isEmpty());
    }

    void signOutKeepsOnlyTheRowsItCouldNotStop()
    {
        const auto received = m_loop->open({calendarA, calendarB});
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(1));
        QTRY_COMPARE(m_loop->subscribers(calendarB), std::size_t(1));
        // Exactly one of the two stop requests fails with 503.
        m_loop->google.failNext(QStringLiteral("channels/stop"), 503);
        // cleanUpAll still succeeds; only the row whose channel could not be stopped stays, both
        // relay subscribers go, and the stream reports no error.
        QVERIFY(QCoro::waitFor(m_loop->client.cleanUpAll()));
        QCOMPARE(m_loop->rows().size(), 1);
        QTRY_COMPARE(m_loop->subscribers(calendarA), std::size_t(0));
        QTRY_COMPARE(m_loop->subscribers(calendarB), std::size_t(0));
        QVERIFY(!received->error);
    }

    // A copy that failed for the account that signs out is not made once another account signs
    // in, not even when its retry would now succeed, and its texts leave the database.
    void aSignedOutAccountsFailedCopyIsNeverMade()
    {
        // A text that must not stay in any database file after A signs out.
        const QString marker = QStringLiteral("Only for A's eyes");
        const QString calendarFolder
            = QDir(m_loop->store->root()).filePath(m_loop->store->calendars().first().identifier);
        const auto writable = QFile::permissions(calendarFolder);
        // The local calendar cannot be written for a while: A's copy fails and waits.
        auto user = std::make_optional<test::Unprivileged>(m_loop->folder.path());
        QVERIFY(
            QFile::setPermissions(calendarFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QJsonObject event = meeting(QStringLiteral("A's meeting"), 60);
        event.insert(QStringLiteral("description"), marker);
        m_loop->google.addEvent(calendarA, event);
        [[maybe_unused]] const auto forA = m_loop->open({calendarA});
        // A's copy fails and waits in the journal, with a retry date set.
        QTRY_COMPARE(m_loop->database.pendingCopies().value_or(QList<PendingCopy>()).size(), 1);
        QVERIFY(m_loop->session->copyRetryDate().isValid());
        // Write access is back, so A's retry would now succeed.
        QVERIFY(QFile::setPermissions(calendarFolder, writable));
        user.reset();

        // A signs out as the app does: the engine lets go of the account, then the session goes.
        QVERIFY(QCoro::waitFor(m_loop->client.cleanUpAll()));
        m_loop->current->signOut();

        // B signs in and follows its own calendar; its copies run, and A's retry comes due.
        m_loop->google.acceptAccessToken(QStringLiteral("b"));
        m_loop->current->setSession(test::sessionWithToken(QStringLiteral("b")));
        m_loop->google.addEvent(calendarB, meeting(QStringLiteral("B's meeting"), 90));
        [[maybe_unused]] const auto forB = m_loop->open({calendarB});
        QTRY_VERIFY(hasLocal(*m_loop, QStringLiteral("B's meeting")));
        // Skips past the first retry delay, when A's retry would run.
        m_loop->skipAhead(SyncCalendarsSession::retryDelay(1) + std::chrono::seconds(1));
        // Only B's meeting is local, the journal is empty and no retry date remains.
        QVERIFY(!hasLocal(*m_loop, QStringLiteral("A's meeting")));
        QCOMPARE(m_loop->localEvents().size(), 1);
        QVERIFY(m_loop->database.pendingCopies().value().isEmpty());
        QVERIFY(!m_loop->session->copyRetryDate().isValid());
        // The pattern matches every file whose name starts with db.sqlite, so SQLite's side files
        // are searched for the marker as well.
        for (const QString &name : QDir(m_loop->folder.path()).entryList({"db.sqlite*"})) {
            QFile file(m_loop->folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(marker.toUtf8()), qPrintable(name));
        }
    }
};

// Runs the test slots.
TOLVO_TEST_MAIN(LiveSyncLoopTest)
#include "LiveSyncLoopTest.moc"
