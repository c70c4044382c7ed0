/*
 * Runs DatabaseClient against real SQLite files. Each test opens a fresh file through AppDatabase
 * and wraps it in a DatabaseClient bound to m_clock, then checks what the client's store, retrieve
 * and delete calls leave behind. The tests cover replacing rows by key, exact round trips of
 * doubles and dates (including instants whose wall-clock text falls in a daylight-saving gap), and
 * emptying the copy journal from both the file and its log. They also cover reminder marks and
 * snoozes kept until their event ends, and upgrading files built by a separate SqliteMigrator with
 * older migrations. Finally they cover AppDatabase::openRecovering on damaged, foreign,
 * uncreatable and unwritable files. The clock and the file counter are the only state shared
 * between tests, and every file lives under one QTemporaryDir.
 */
#include "services/DatabaseClient.h"
#include "platform/SqliteMigrator.h"
#include "platform/SqlitePool.h"
#include "services/AppDatabase.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <bit>
#include <ctime>

using namespace tolvo;

namespace {
// Builds a CalendarChannel whose resource id is "resource-" followed by the channel id. A stored
// channel can then be compared with one rebuilt from the same two ids and expiration.
CalendarChannel channel(const QString &calendarId, const QString &channelId, double expiration)
{
    // The fields are given as calendar id, expiration, resource id and channel id, the same order
    // as the calendarChannel columns inserted in the upgrade test. For example, ("work", "c1",
    // 1.5) matches the row ('work', 1.5, 'resource-c1', 'c1').
    return CalendarChannel {
        calendarId, expiration, QStringLiteral("resource-") + channelId, channelId};
}
} // namespace

// A Qt Test object whose private slots run as test cases in declaration order. A slot ending in
// _data supplies rows to the slot of the same name without that suffix, and that slot runs once
// per row.
class DatabaseClientTest : public QObject
{
    Q_OBJECT

private:
    // The root of every database file the tests make. QTemporaryDir removes it, with everything
    // under it, when the test object is destroyed.
    QTemporaryDir m_dir;
    // Handed to each DatabaseClient made by open(). Tests set or advance it to choose the dates
    // the client writes, then compare stored dates with m_clock.now().
    test::FakeClock m_clock;
    // Bumped by freshPath() and by the "blocked" file in the recovery data, so no two databases
    // share a folder.
    int m_files = 0;

    // A fresh database file per test, under a folder that does not exist yet.
    QString freshPath()
    {
        // Pre-incrementing gives app1, app2 and so on. Tests that reach the path through
        // SqlitePool or QFile first call mkpath, while AppDatabase::open is handed the path with
        // no folder made.
        return m_dir.filePath(QStringLiteral("app%1/Tolvo/db.sqlite").arg(++m_files));
    }
    // Any failure to open aborts the whole run through qFatal, with the error's description,
    // because none of the tests that call this can continue without a database.
    DatabaseClient open(const QString &path)
    {
        auto database = AppDatabase::open(path);
        if (!database)
            qFatal("%s", qUtf8Printable(database.error().describe()));
        // Passing m_clock.clock() is what makes stored dates such as lastSynchronizedDate equal to
        // m_clock.now() in the tests.
        return DatabaseClient::over(*database, m_clock.clock());
    }

private slots:
    // Opens a new path twice. The first open creates the file and runs every migration. The second
    // open must find them all recorded and apply none, and the channel stored in the first session
    // must still be there.
    void firstStartCreatesTheFileAndSecondStartMigratesNothing()
    {
        const QString path = freshPath();
        {
            // This client is destroyed at the end of the inner block, before the same file is
            // opened again below.
            DatabaseClient client = open(path);
            QVERIFY(QFile::exists(path));
            QVERIFY(client.storeCalendarChannel(
                channel(QStringLiteral("work"), QStringLiteral("c1"), 1.5)));
        }
        // The second open would fail on "CREATE TABLE" if v1 ran again.
        auto database = AppDatabase::open(path);
        QVERIFY2(database, database ? "" : qPrintable(database.error().describe()));
        // The bookkeeping must list v1 through v8 exactly and in this order. Any migration added
        // to AppDatabase has to be added to this list as well.
        QCOMPARE(SqliteMigrator::appliedIdentifiers((*database)->dbWriter()),
            (QStringList {QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3"),
                QStringLiteral("v4"), QStringLiteral("v5"), QStringLiteral("v6"),
                QStringLiteral("v7"), QStringLiteral("v8")}));
        // This client is built without a clock, and only a read is made through it.
        const auto channels = DatabaseClient::over(*database).calendarChannels();
        QVERIFY(channels);
        QCOMPARE(channels->size(), 1);
        QCOMPARE(channels->first().channelId, QStringLiteral("c1"));
    }

    // Checks three things: a channel stored under a calendar id that already exists replaces the
    // old row, distinct calendar ids keep separate rows, and deleting an id that was never stored
    // still succeeds.
    void channelsAreUpsertedByCalendarIdAndKeepTheirExpirationExactly()
    {
        DatabaseClient client = open(freshPath());
        auto empty = client.calendarChannels();
        QVERIFY(empty);
        QVERIFY(empty->isEmpty());

        // The value is about 1.7e12 plus one third, so its fractional part uses the low bits of
        // the double's mantissa. Any rounding on the way through the database changes the bit
        // pattern.
        const double expiration = 1741000000123.0 + 1.0 / 3.0;
        QVERIFY(client.storeCalendarChannel(
            channel(QStringLiteral("work"), QStringLiteral("first"), 1.0)));
        // "work" again: this replaces the channel "first". After "home" is stored there are two
        // rows, not three.
        QVERIFY(client.storeCalendarChannel(
            channel(QStringLiteral("work"), QStringLiteral("second"), expiration)));
        QVERIFY(client.storeCalendarChannel(
            channel(QStringLiteral("home"), QStringLiteral("third"), 2.0)));

        auto channels = client.calendarChannels();
        QVERIFY(channels);
        QCOMPARE(channels->size(), 2);
        // The test does not rely on the row order of calendarChannels() and searches for the
        // "work" row instead.
        const auto work = std::find_if(channels->cbegin(), channels->cend(),
            [](const CalendarChannel &c) { return c.calendarId == QStringLiteral("work"); });
        QVERIFY(work != channels->cend());
        QCOMPARE(*work, channel(QStringLiteral("work"), QStringLiteral("second"), expiration));
        // QCOMPARE on doubles is fuzzy in Qt Test, so the two bit patterns are compared to demand
        // an exact round trip of the expiration.
        QCOMPARE(std::bit_cast<quint64>(work->expiration), std::bit_cast<quint64>(expiration));

        QVERIFY(client.deleteCalendarChannelByCalendarId(QStringLiteral("work")));
        // Deleting a calendar id with no row is reported as success, not as an error.
        QVERIFY(client.deleteCalendarChannelByCalendarId(QStringLiteral("never stored")));
        channels = client.calendarChannels();
        QVERIFY(channels);
        QCOMPARE(channels->size(), 1);
        // Only "home" is left after "work" is deleted.
        QCOMPARE(channels->first().calendarId, QStringLiteral("home"));
    }

    // A second save for Google event "g1" must update the existing row, keeping its id while
    // taking the new local identifier and the new clock time, rather than add a row. Deleting the
    // mapping must succeed even when it is already gone.
    void savingAMappingTwiceKeepsItsIdAndMovesItsDate()
    {
        DatabaseClient client = open(freshPath());
        // The outer result reports whether the query succeeded, and the inner optional whether a
        // row exists. A new database gives success with no row.
        auto absent = client.retrieveEventMapping(QStringLiteral("g1"));
        QVERIFY(absent);
        QVERIFY(!*absent);

        QVERIFY(client.saveEventMapping(QStringLiteral("local-a"), QStringLiteral("g1")));
        const auto first = client.retrieveEventMapping(QStringLiteral("g1"));
        QVERIFY(first && *first);
        QVERIFY((*first)->id.has_value());
        QCOMPARE((*first)->ekEventIdentifier, QStringLiteral("local-a"));
        // The date is taken from the client's clock at save time, since the caller passes only the
        // two identifiers.
        QCOMPARE((*first)->lastSynchronizedDate, m_clock.now());

        // A 1500 ms step makes the second save's date differ from the first, so the comparison
        // below fails if the date is not rewritten or loses its milliseconds.
        m_clock.advanceMs(1500);
        QVERIFY(client.saveEventMapping(QStringLiteral("local-b"), QStringLiteral("g1")));
        const auto second = client.retrieveEventMapping(QStringLiteral("g1"));
        QVERIFY(second && *second);
        QCOMPARE((*second)->id, (*first)->id);
        QCOMPARE((*second)->ekEventIdentifier, QStringLiteral("local-b"));
        QCOMPARE((*second)->googleEventId, QStringLiteral("g1"));
        QCOMPARE((*second)->lastSynchronizedDate, m_clock.now());

        QVERIFY(client.deleteEventMapping(QStringLiteral("g1")));
        // A second delete of a mapping that is already removed must still succeed.
        QVERIFY(client.deleteEventMapping(QStringLiteral("g1")));
        const auto gone = client.retrieveEventMapping(QStringLiteral("g1"));
        QVERIFY(gone);
        QVERIFY(!*gone);
    }

    // Each row pairs a TZ zone name with a UTC instant whose date and time, read as local time in
    // that zone, name a moment skipped by the clock change. The check at the start of the test
    // confirms this.
    void datesAtDaylightSavingGapsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("moment");
        QTest::newRow("New York") << QByteArray("America/New_York")
                                  << QDateTime(QDate(2025, 3, 9), QTime(2, 30), Qt::UTC);
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin")
                                << QDateTime(QDate(2025, 3, 30), QTime(2, 30), Qt::UTC);
    }
    // Saves and reads a mapping while the process zone makes the stored instant's wall-clock text
    // an invalid local time. The date must come back unchanged, and the row must still be found
    // and updated.
    void datesAtDaylightSavingGapsRoundTrip()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, moment);
        // The stored text of such an instant names a local time that does not exist in the
        // machine's zone; read as UTC it is an ordinary time.
        const QByteArray previous = qgetenv("TZ");
        // The C library reads TZ only when tzset() is called, so each change of the variable is
        // followed by tzset(), both here and in the restore guard.
        qputenv("TZ", zone);
        tzset();
        // The guard puts TZ back and calls tzset() even when a QVERIFY below returns early, so
        // later tests do not run in the changed zone.
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", previous);
            tzset();
        });
        // This is the precondition of each row. If the wall-clock reading were a valid local time,
        // the zone change would not have taken effect and the rest would prove nothing.
        QVERIFY(!QDateTime(moment.date(), moment.time(), Qt::LocalTime).isValid());

        DatabaseClient client = open(freshPath());
        // With the clock on the gap instant, saveEventMapping writes exactly that instant as
        // lastSynchronizedDate.
        m_clock.set(moment);
        QVERIFY(client.saveEventMapping(QStringLiteral("local-a"), QStringLiteral("g1")));
        const auto read = client.retrieveEventMapping(QStringLiteral("g1"));
        // On failure, the error's description becomes the failure message.
        QVERIFY2(read, read ? "" : qPrintable(read.error().describe()));
        QVERIFY(*read);
        QCOMPARE((*read)->lastSynchronizedDate, moment);
        // A 1 ms step makes the update write a different date. The second save must still find the
        // row by "g1" after the gap date was read back.
        m_clock.advanceMs(1);
        QVERIFY(client.saveEventMapping(QStringLiteral("local-b"), QStringLiteral("g1")));
        QCOMPARE((*client.retrieveEventMapping(QStringLiteral("g1")))->ekEventIdentifier,
            QStringLiteral("local-b"));
        // The date text helpers must round-trip the same instant on their own: sqliteDateText
        // followed by sqliteDateFromText gives back an optional holding the moment.
        QCOMPARE(sqliteDateFromText(sqliteDateText(moment)), std::optional<QDateTime>(moment));
    }

    // Sync tokens and pending copies are both kept per key. Storing under an existing key replaces
    // its value, other keys are untouched, and the single and "all" deletes remove exactly what
    // they name.
    void syncTokensAndPendingCopiesAreKeptPerKey()
    {
        DatabaseClient client = open(freshPath());
        // For a key with no token, value() gives an empty optional, which is distinct from a
        // failed query.
        QCOMPARE(client.syncToken(QStringLiteral("a")).value(), std::optional<QString>());
        QVERIFY(client.storeSyncToken(QStringLiteral("a"), QStringLiteral("t1")));
        QVERIFY(client.storeSyncToken(QStringLiteral("a"), QStringLiteral("t2")));
        QVERIFY(client.storeSyncToken(QStringLiteral("b"), QStringLiteral("u1")));
        QCOMPARE(client.syncToken(QStringLiteral("a")).value(), std::optional<QString>("t2"));
        QVERIFY(client.deleteSyncToken(QStringLiteral("a")));
        QCOMPARE(client.syncToken(QStringLiteral("a")).value(), std::optional<QString>());
        QCOMPARE(client.syncToken(QStringLiteral("b")).value(), std::optional<QString>("u1"));
        // deleteAllSyncTokens also removes "b", which the single delete of "a" left in place.
        QVERIFY(client.deleteAllSyncTokens());
        QCOMPARE(client.syncToken(QStringLiteral("b")).value(), std::optional<QString>());

        // The fields are Google event id, calendar id, event JSON, attempt count and next attempt
        // time (30 s after the clock's now). They match the copyJournal columns of the older
        // schema built below.
        PendingCopy pending {QStringLiteral("g1"), QStringLiteral("cal"),
            QJsonObject {{"id", "g1"}}, 1, m_clock.now().addSecs(30)};
        QVERIFY(client.storePendingCopy(pending));
        pending.attempts = 2;
        // Storing again with the same Google event id and 2 attempts replaces the row. The list
        // then holds one copy equal to the updated value.
        QVERIFY(client.storePendingCopy(pending));
        QCOMPARE(client.pendingCopies().value(), QList<PendingCopy> {pending});
        QVERIFY(client.deletePendingCopy(QStringLiteral("g1")));
        QVERIFY(client.pendingCopies().value().isEmpty());
    }

    // The journal holds event texts (a signed-out account's, say): emptied, it leaves none of
    // them in the database file or its log, small or spread over overflow pages.
    void emptyingTheJournalLeavesNoneOfItsTexts()
    {
        // The marker is stored once in a small row (g1) and repeated 2000 times in a large one
        // (g2). A channel is stored as well, so the test shows that emptying the journal leaves
        // other tables alone.
        const QString path = freshPath();
        DatabaseClient client = open(path);
        const QString marker = QStringLiteral("Private agenda");
        QVERIFY(
            client.storeCalendarChannel(channel(QStringLiteral("work"), QStringLiteral("c1"), 1)));
        QVERIFY(client.storePendingCopy({QStringLiteral("g1"), QStringLiteral("cal"),
            QJsonObject {{"id", "g1"}, {"summary", marker}}, 1, m_clock.now()}));
        QVERIFY(client.storePendingCopy({QStringLiteral("g2"), QStringLiteral("cal"),
            QJsonObject {{"id", "g2"}, {"description", marker.repeated(2000)}}, 1, m_clock.now()}));
        QVERIFY(client.deleteAllPendingCopies());
        QVERIFY(client.pendingCopies().value().isEmpty());
        QCOMPARE(client.calendarChannels().value().size(), 1);
        // The main file, its WAL and its shared-memory file are read as raw bytes and searched for
        // the UTF-8 marker. A file that cannot be opened, such as a log that does not exist, is
        // skipped rather than failed.
        for (const QString &file : {path, path + "-wal", path + "-shm"}) {
            QFile bytes(file);
            if (!bytes.open(QIODevice::ReadOnly))
                continue;
            // The file that still holds the marker is named in the failure message.
            QVERIFY2(!bytes.readAll().contains(marker.toUtf8()), qPrintable(file));
        }
    }

    // Another reader (another process, say) holding a read transaction keeps the log from being
    // truncated: the journal is emptied in the file, but the log may still hold its texts, so
    // emptying it fails.
    void aLogThatAReaderKeepsFailsEmptyingTheJournal()
    {
        const QString path = freshPath();
        DatabaseClient client = open(path);
        QVERIFY(client.storePendingCopy({QStringLiteral("g1"), QStringLiteral("cal"),
            QJsonObject {{"id", "g1"}, {"summary", "Private agenda"}}, 1, m_clock.now()}));
        // A separate read-only connection to the same file stands in for the other reader.
        auto reader = SqliteConnection::open(path, SqliteConnection::Mode::readOnly, 0);
        QVERIFY(reader);
        // A plain BEGIN in SQLite takes no lock by itself. The SELECT that follows is what starts
        // the read transaction, and it also shows the reader sees the one journal row.
        QVERIFY((*reader)->execute(QStringLiteral("BEGIN")));
        QCOMPARE(
            (*reader)->query(QStringLiteral("SELECT * FROM \"copyJournal\"")).value().size(), 1);
        const VoidResult emptied = client.deleteAllPendingCopies();
        // The failure comes back as a database-domain error with code SQLITE_BUSY, so callers can
        // tell it apart from other database failures.
        QVERIFY(!emptied);
        QVERIFY(emptied.error().domain == ErrorDomain::database);
        QCOMPARE(emptied.error().code, SQLITE_BUSY);
        // Once the reader is done, it can be.
        QVERIFY((*reader)->execute(QStringLiteral("COMMIT")));
        QVERIFY(client.deleteAllPendingCopies());
    }

    // A mark is stored per event id and reminder moment. Storing any mark at a given now drops
    // marks whose keep-until has passed by then, and leaves the others.
    void reminderMarksAreKeptPerMomentUntilTheirEventEnds()
    {
        DatabaseClient client = open(freshPath());
        const QDateTime now = m_clock.now();
        const QDateTime reminderAt = now.addSecs(-600);
        QVERIFY(
            client.storeReminderMark({QStringLiteral("e"), reminderAt, now.addSecs(3600)}, now));
        // Storing the same mark a second time is accepted rather than failing on the existing row.
        QVERIFY(
            client.storeReminderMark({QStringLiteral("e"), reminderAt, now.addSecs(3600)}, now));
        QVERIFY(client.storeReminderMark({QStringLiteral("f"), reminderAt, now.addSecs(60)}, now));
        QCOMPARE(client.hasReminderMark(QStringLiteral("e"), reminderAt).value(), true);
        // Another moment of the same event (it moved) has no mark.
        QCOMPARE(
            client.hasReminderMark(QStringLiteral("e"), reminderAt.addSecs(300)).value(), false);

        // Once "f" has ended, the next mark stored forgets it; "e" has not ended yet.
        const QDateTime later = now.addSecs(120);
        // At later, which is now + 120 s, mark "f" (kept until now + 60 s) has ended, while "e"
        // (kept until now + 3600 s) has not. Storing "g" at that moment is what removes "f".
        QVERIFY(client.storeReminderMark(
            {QStringLiteral("g"), later.addSecs(-60), later.addSecs(600)}, later));
        QCOMPARE(client.hasReminderMark(QStringLiteral("f"), reminderAt).value(), false);
        QCOMPARE(client.hasReminderMark(QStringLiteral("e"), reminderAt).value(), true);
        QCOMPARE(client.hasReminderMark(QStringLiteral("g"), later.addSecs(-60)).value(), true);
    }

    // Snoozes go with reminder marks. There is one snooze per event, it outlasts a restore of its
    // mark, and it is dropped once the event has ended or when every mark is deleted.
    void snoozesAreKeptWithTheirMarksUntilTheEventEnds()
    {
        DatabaseClient client = open(freshPath());
        const QDateTime now = m_clock.now();
        // The reminder was 60 s ago and the event ends in an hour. Both times come back in the
        // stored snooze as its reminder moment and its end.
        const ReminderMark review {QStringLiteral("e"), now.addSecs(-60), now.addSecs(3600)};
        QVERIFY(client.storeReminderMark(review, now));
        // Snoozes until now + 300 s as a fixed moment, with no occurrence names.
        QVERIFY(client.storeSnooze(
            review, now.addSecs(300), SnoozeKind::fixedMoment, std::nullopt, now));
        // Storing the mark again keeps its snooze.
        QVERIFY(client.storeReminderMark(review, now));
        // A snooze of a reminder whose mark was not stored brings its mark.
        const ReminderMark standUp {QStringLiteral("f"), now.addSecs(-30), now.addSecs(60)};
        QVERIFY(client.storeSnooze(
            standUp, now.addSecs(20), SnoozeKind::untilStart, std::nullopt, now));
        QCOMPARE(client.hasReminderMark(QStringLiteral("f"), standUp.reminderAt).value(), true);
        // snoozes(now) returns each snooze's event, until-time, event end, reminder moment and
        // kind. The list comparison expects "e" before "f".
        QCOMPARE(client.snoozes(now).value(),
            (QList<StoredSnooze> {{QStringLiteral("e"), now.addSecs(300), now.addSecs(3600),
                                      review.reminderAt, SnoozeKind::fixedMoment},
                {QStringLiteral("f"), now.addSecs(20), now.addSecs(60), standUp.reminderAt,
                    SnoozeKind::untilStart}}));

        // One snooze per event: a later one of another reminder moment replaces it.
        const ReminderMark moved {QStringLiteral("e"), now.addSecs(60), now.addSecs(3600)};
        // "moved" is another reminder moment of "e". Its snooze replaces the earlier one, taking
        // the new time, the new moment and the untilStart kind.
        QVERIFY(
            client.storeSnooze(moved, now.addSecs(600), SnoozeKind::untilStart, std::nullopt, now));
        // Deleting "f"'s snooze leaves only "e"'s in the list, while "f"'s mark stays.
        QVERIFY(client.deleteSnooze(QStringLiteral("f")));
        QCOMPARE(client.snoozes(now).value(),
            (QList<StoredSnooze> {{QStringLiteral("e"), now.addSecs(600), now.addSecs(3600),
                moved.reminderAt, SnoozeKind::untilStart}}));
        // Over, the marks stay; once the event has ended, neither is kept.
        QCOMPARE(client.hasReminderMark(QStringLiteral("f"), standUp.reminderAt).value(), true);
        // At now + 3601 s, both "e" (ending at + 3600) and "f" (ending at + 60) are over, so no
        // snooze is listed, although no purge has run yet.
        QVERIFY(client.snoozes(now.addSecs(3601)).value().isEmpty());
        // Storing a mark at now + 3601 s is what purges "e"'s marks, whose keep-until of now +
        // 3600 s has passed.
        QVERIFY(client.storeReminderMark(
            {QStringLiteral("g"), now.addSecs(3600), now.addSecs(7200)}, now.addSecs(3601)));
        QCOMPARE(client.hasReminderMark(QStringLiteral("e"), moved.reminderAt).value(), false);

        // Signed out: no mark and no snooze is left.
        QVERIFY(client.storeSnooze(
            moved, now.addSecs(600), SnoozeKind::fixedMoment, std::nullopt, now));
        // Deleting all marks also leaves no snooze, since every snooze went with a mark.
        QVERIFY(client.deleteAllReminderMarks());
        QVERIFY(client.snoozes(now).value().isEmpty());
        const ReminderMark later {QStringLiteral("g"), now.addSecs(3600), now.addSecs(7200)};
        // None of the four marks stored over this test is found afterwards, including "g", which
        // was stored after the purge.
        for (const ReminderMark &mark : {review, standUp, moved, later})
            QCOMPARE(client.hasReminderMark(mark.eventId, mark.reminderAt).value(), false);
    }

    // A file of an earlier schema (before snoozes were kept, before they knew their kind, before
    // they kept their series' start, or before they kept their occurrence's names): every row
    // stays, a snooze it held keeps its moment, kind and event (it finds it by id), and marks
    // carry snoozes of either kind, with an occurrence's names, from then on.
    void anOlderDatabaseKeepsItsRowsWhenUpgraded_data()
    {
        // Each row is the last migration the file had before the upgrade, from 3 to 7. The test
        // builds that schema with its own copies of the old migrations.
        QTest::addColumn<int>("version");
        QTest::newRow("no snoozes yet (v3)") << 3;
        QTest::newRow("snoozes of one kind (v4)") << 4;
        QTest::newRow("snoozes of either kind (v5)") << 5;
        QTest::newRow("snoozes with their series' start (v6)") << 6;
        QTest::newRow("snoozes with their occurrence's names, all day as instants (v7)") << 7;
    }
    // Builds a file at the schema of the row's version and fills it with rows of every kind that
    // version could hold. It then opens the file through AppDatabase and checks each row reads
    // back, and that snoozes stored afterwards keep either days or instants.
    void anOlderDatabaseKeepsItsRowsWhenUpgraded()
    {
        QFETCH(int, version);
        // Each flag is true from the version whose migration added the matching columns.
        const bool withSnoozes = version >= 4;
        const bool withKinds = version >= 5;
        const bool withSeriesStarts = version >= 6;
        const bool withNames = version >= 7;
        const QString path = freshPath();
        const QDateTime now = m_clock.now();
        // All-day snoozes kept as the start of their day in the zone they were chosen in: in
        // Berlin (the day before in UTC, and in New York), and in Auckland (whose midnight is
        // noon UTC, as Samoa's is the day's: which day cannot be told).
        const QDate officeDay = now.date().addDays(1);
        // Midnight of officeDay in Berlin is the same instant on every machine, so the day
        // expected for "h" does not depend on the zone the test runs in.
        const QTimeZone berlin("Europe/Berlin");
        const QDateTime timedPlace = now.addSecs(900);
        // SqlitePool is given a path whose folder must already exist, unlike AppDatabase::open.
        QDir().mkpath(QFileInfo(path).path());
        {
            auto pool = SqlitePool::open(path);
            QVERIFY(pool);
            // This migrator registers the same identifiers as the real migrations. When
            // AppDatabase opens the file, v1 up to the row's version are already recorded, and
            // only later migrations run.
            SqliteMigrator previous;
            // step turns a SQL text into a migration that runs it through execute(). The v1 and v2
            // texts hold several statements separated by semicolons.
            const auto step = [](const char *sql) {
                return [sql](SqliteConnection &connection) {
                    return connection.execute(QString::fromLatin1(sql));
                };
            };
            previous.registerMigration(QStringLiteral("v1"),
                step("CREATE TABLE \"calendarChannel\" (\"calendarId\" TEXT PRIMARY KEY NOT NULL, "
                     "\"expiration\" DOUBLE, \"resourceId\" TEXT, \"channelId\" TEXT);"
                     "CREATE TABLE \"eventMapping\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "\"ekEventIdentifier\" TEXT UNIQUE, \"googleEventId\" TEXT UNIQUE, "
                     "\"lastSynchronizedDate\" DATE);"));
            previous.registerMigration(QStringLiteral("v2"),
                step("CREATE TABLE \"syncToken\" (\"calendarId\" TEXT PRIMARY KEY NOT NULL, "
                     "\"token\" TEXT NOT NULL);"
                     "CREATE TABLE \"copyJournal\" (\"googleEventId\" TEXT PRIMARY KEY NOT NULL, "
                     "\"calendarId\" TEXT NOT NULL, \"event\" TEXT NOT NULL, "
                     "\"attempts\" INTEGER NOT NULL DEFAULT 0, \"nextAttempt\" DATE);"
                     "ALTER TABLE \"eventMapping\" ADD COLUMN \"googleCalendarId\" TEXT;"));
            previous.registerMigration(QStringLiteral("v3"),
                step("CREATE TABLE \"reminderMark\" (\"eventId\" TEXT NOT NULL, "
                     "\"reminderAt\" DATE NOT NULL, \"keepUntil\" DATE NOT NULL, "
                     "PRIMARY KEY (\"eventId\", \"reminderAt\"));"));
            if (withSnoozes) {
                previous.registerMigration(QStringLiteral("v4"),
                    step("ALTER TABLE \"reminderMark\" ADD COLUMN \"snoozedUntil\" DATE;"));
            }
            if (withKinds) {
                previous.registerMigration(QStringLiteral("v5"),
                    step("ALTER TABLE \"reminderMark\" ADD COLUMN \"snoozedUntilStart\" "
                         "INTEGER NOT NULL DEFAULT 0;"));
            }
            if (withSeriesStarts) {
                previous.registerMigration(QStringLiteral("v6"),
                    step("ALTER TABLE \"reminderMark\" ADD COLUMN \"snoozedSeriesStart\" DATE;"));
            }
            if (withNames) {
                previous.registerMigration(QStringLiteral("v7"),
                    step("ALTER TABLE \"reminderMark\" ADD COLUMN \"snoozedSeriesId\" TEXT;"
                         "ALTER TABLE \"reminderMark\" ADD COLUMN \"snoozedOriginalStart\" DATE;"
                         "ALTER TABLE \"reminderMark\" ADD COLUMN "
                         "\"snoozedAllDay\" INTEGER NOT NULL DEFAULT 0;"));
            }
            // Applies v1 up to the row's version through the pool, and fails the test if any of
            // them fails.
            QVERIFY(previous.migrate(**pool));
            // All rows are written in one write call. TRY returns the first failing statement's
            // error, which fails the call and the QVERIFY.
            QVERIFY((*pool)->write([&](SqliteConnection &connection) -> VoidResult {
                TRY(connection.run(QStringLiteral("INSERT INTO \"calendarChannel\" "
                                                  "VALUES ('work', 1.5, 'resource-c1', 'c1')")));
                TRY(connection.run(
                    QStringLiteral("INSERT INTO \"eventMapping\" (\"ekEventIdentifier\", "
                                   "\"googleEventId\", \"lastSynchronizedDate\", "
                                   "\"googleCalendarId\") VALUES ('local-a', 'g1', ?, 'work')"),
                    {now}));
                TRY(connection.run(
                    QStringLiteral("INSERT INTO \"syncToken\" VALUES ('work', 'u1')")));
                TRY(connection.run(QStringLiteral("INSERT INTO \"copyJournal\" VALUES "
                                                  "('g2', 'work', '{\"id\":\"g2\"}', 1, ?)"),
                    {now}));
                TRY(connection.run(
                    QStringLiteral("INSERT INTO \"reminderMark\" (\"eventId\", \"reminderAt\", "
                                   "\"keepUntil\") VALUES ('e', ?, ?)"),
                    {now.addSecs(-60), now.addSecs(3600)}));
                // At v3 there are no snooze columns, so only mark "e", with no snooze, is stored.
                if (!withSnoozes)
                    return {};
                // From v7 on, "h" and "i" are all-day snoozes of the "office" series, stored as
                // the start of officeDay in Berlin and in Auckland. "j" is a timed "standup"
                // snooze.
                if (withNames) {
                    const QString names = QStringLiteral(
                        "INSERT INTO \"reminderMark\" (\"eventId\", \"reminderAt\", "
                        "\"keepUntil\", \"snoozedUntil\", \"snoozedUntilStart\", "
                        "\"snoozedSeriesStart\", \"snoozedSeriesId\", \"snoozedOriginalStart\", "
                        "\"snoozedAllDay\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
                    // The bound values follow the column list: event, reminder moment, keep-until,
                    // snoozed-until, kind flag (0 here), series start, series id, original start
                    // and all-day flag.
                    TRY(connection.run(names,
                        {QStringLiteral("h"), now.addSecs(-10), now.addDays(2), now.addSecs(300), 0,
                            officeDay.addDays(-7).startOfDay(berlin), QStringLiteral("office"),
                            officeDay.startOfDay(berlin), 1}));
                    const QTimeZone auckland("Pacific/Auckland");
                    TRY(connection.run(names,
                        {QStringLiteral("i"), now.addSecs(-10), now.addDays(2), now.addSecs(300), 1,
                            officeDay.addDays(-7).startOfDay(auckland), QStringLiteral("office"),
                            officeDay.startOfDay(auckland), 1}));
                    TRY(connection.run(names,
                        {QStringLiteral("j"), now.addSecs(-10), now.addDays(2), now.addSecs(300), 0,
                            now.addDays(-7), QStringLiteral("standup"), timedPlace, 0}));
                }
                // From v5 on, "g" is snoozed with the kind flag 1, which is read back as
                // untilStart. From v6 on, it also has a series start.
                if (withSeriesStarts) {
                    TRY(connection.run(QStringLiteral("INSERT INTO \"reminderMark\" (\"eventId\", "
                                                      "\"reminderAt\", \"keepUntil\", "
                                                      "\"snoozedUntil\", \"snoozedUntilStart\", "
                                                      "\"snoozedSeriesStart\") VALUES "
                                                      "('g', ?, ?, ?, 1, ?)"),
                        {now.addSecs(-20), now.addSecs(900), now.addSecs(240), now.addDays(-7)}));
                } else if (withKinds) {
                    TRY(connection.run(QStringLiteral("INSERT INTO \"reminderMark\" VALUES "
                                                      "('g', ?, ?, ?, 1)"),
                        {now.addSecs(-20), now.addSecs(900), now.addSecs(240)}));
                }
                // "f" sets only the v4 snooze column. Where the kind column exists, its default of
                // 0 applies, and the snooze is expected as fixedMoment.
                return connection.run(QStringLiteral("INSERT INTO \"reminderMark\" (\"eventId\", "
                                                     "\"reminderAt\", \"keepUntil\", "
                                                     "\"snoozedUntil\") VALUES ('f', ?, ?, ?)"),
                    {now.addSecs(-30), now.addSecs(600), now.addSecs(120)});
            }));
        }

        // This open runs the migrations after the row's version over the prepared file.
        DatabaseClient client = open(path);
        QCOMPARE(client.calendarChannels().value(),
            QList<CalendarChannel> {channel(QStringLiteral("work"), QStringLiteral("c1"), 1.5)});
        // The mapping inserted with googleCalendarId 'work' is found by its calendar.
        QCOMPARE(client.eventMappingsOfCalendar(QStringLiteral("work")).value().size(), 1);
        QCOMPARE(client.syncToken(QStringLiteral("work")).value(), std::optional<QString>("u1"));
        QCOMPARE(client.pendingCopies().value().size(), 1);
        QCOMPARE(client.hasReminderMark(QStringLiteral("e"), now.addSecs(-60)).value(), true);
        // "f" is snoozed in every version from v4 on, so its snooze is expected whenever snoozes
        // exist.
        const StoredSnooze kept {QStringLiteral("f"), now.addSecs(120), now.addSecs(600),
            now.addSecs(-30), SnoozeKind::fixedMoment};
        QList<StoredSnooze> expected;
        if (withSnoozes)
            expected.append(kept);
        if (withKinds) {
            expected.append({QStringLiteral("g"), now.addSecs(240), now.addSecs(900),
                now.addSecs(-20), SnoozeKind::untilStart});
        }
        if (withNames) {
            // The day it starts in Berlin, wherever this runs; Auckland's by id.
            expected.append({QStringLiteral("h"), now.addSecs(300), now.addDays(2),
                now.addSecs(-10), SnoozeKind::fixedMoment,
                OccurrenceNames {QStringLiteral("office"), officeDay, officeDay.addDays(-7)}});
            // "i" is expected with no occurrence names, only its moments and its untilStart kind.
            expected.append({QStringLiteral("i"), now.addSecs(300), now.addDays(2),
                now.addSecs(-10), SnoozeKind::untilStart});
            expected.append({QStringLiteral("j"), now.addSecs(300), now.addDays(2),
                now.addSecs(-10), SnoozeKind::fixedMoment,
                OccurrenceNames {QStringLiteral("standup"), timedPlace, now.addDays(-7)}});
        }
        // The expected list is built in event-id order, so the snoozes read back are sorted the
        // same way before the comparison.
        QList<StoredSnooze> snoozes = client.snoozes(now).value();
        std::sort(snoozes.begin(), snoozes.end(),
            [](const StoredSnooze &a, const StoredSnooze &b) { return a.eventId < b.eventId; });
        QCOMPARE(snoozes, expected);
        // From then on an all-day occurrence keeps its days, a timed one its instants.
        const QList<OccurrenceNames> kinds {
            {QStringLiteral("s"), now.addSecs(600), now.addDays(-14)},
            {QStringLiteral("s"), now.addSecs(600), std::nullopt},
            {QStringLiteral("s"), officeDay, officeDay.addDays(-14)},
            {QStringLiteral("s"), officeDay, std::nullopt},
        };
        // Each kind is stored as "e"'s snooze in turn, replacing the previous one, and must read
        // back with the same names.
        for (const OccurrenceNames &names : kinds) {
            QVERIFY(client.storeSnooze({QStringLiteral("e"), now.addSecs(-60), now.addSecs(3600)},
                now.addSecs(300), SnoozeKind::untilStart, names, now));
            QVERIFY(client.snoozes(now).value().contains(
                StoredSnooze {QStringLiteral("e"), now.addSecs(300), now.addSecs(3600),
                    now.addSecs(-60), SnoozeKind::untilStart, names}));
        }
        // A build before this one reads no instant for a day (it finds the snooze by id rather
        // than by the start of the day in one zone).
        auto reader = SqliteConnection::open(path, SqliteConnection::Mode::readOnly, 0);
        QVERIFY(reader);
        // After the loop, "e"'s snooze is all-day, so both instant columns must be NULL in the raw
        // row.
        const auto rows = (*reader)->query(
            QStringLiteral("SELECT \"snoozedOriginalStart\", \"snoozedSeriesStart\" FROM "
                           "\"reminderMark\" WHERE \"eventId\" = 'e' AND \"snoozedUntil\" "
                           "IS NOT NULL"));
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        QVERIFY(rows->first().value("snoozedOriginalStart").isNull());
        QVERIFY(rows->first().value("snoozedSeriesStart").isNull());
        // That build snoozes the mark again, of a timed occurrence: it writes its instants and
        // leaves the days it does not know; its snooze is what this build reads.
        reader->reset();
        // A writable connection stands for the earlier build that updates the row directly.
        auto writer = SqliteConnection::open(path, SqliteConnection::Mode::readWrite, 1000);
        QVERIFY(writer);
        // The update writes series "t" and a timed original start, clears the series start and
        // sets the all-day flag to 0.
        QVERIFY((*writer)->run(
            QStringLiteral("UPDATE \"reminderMark\" SET \"snoozedSeriesId\" = 't', "
                           "\"snoozedOriginalStart\" = ?, \"snoozedSeriesStart\" = NULL, "
                           "\"snoozedAllDay\" = 0 WHERE \"eventId\" = 'e' AND "
                           "\"snoozedUntil\" IS NOT NULL"),
            {timedPlace}));
        // Releases the writing connection before the client reads the row.
        writer->reset();
        // The client must read the row as a timed occurrence of "t" at timedPlace with no series
        // start.
        QVERIFY(client.snoozes(now).value().contains(StoredSnooze {QStringLiteral("e"),
            now.addSecs(300), now.addSecs(3600), now.addSecs(-60), SnoozeKind::untilStart,
            OccurrenceNames {QStringLiteral("t"), timedPlace, std::nullopt}}));
    }

    // A local event identifier may back only one mapping. Saving "local-a" for a second Google
    // event fails with the unique constraint, and no "g2" mapping is left.
    void aLocalEventNamedTwiceFailsWithTheUniqueViolation()
    {
        DatabaseClient client = open(freshPath());
        QVERIFY(client.saveEventMapping(QStringLiteral("local-a"), QStringLiteral("g1")));
        const auto clash = client.saveEventMapping(QStringLiteral("local-a"), QStringLiteral("g2"));
        QVERIFY(!clash);
        QVERIFY(clash.error().domain == ErrorDomain::database);
        QCOMPARE(clash.error().code, 2067); // SQLITE_CONSTRAINT_UNIQUE
        // The error message names the column that clashed.
        QVERIFY(clash.error().message.contains(QStringLiteral("ekEventIdentifier")));
        const auto g2 = client.retrieveEventMapping(QStringLiteral("g2"));
        QVERIFY(g2);
        QVERIFY(!*g2);
    }

    // A file that cannot be used never keeps the application from starting: a damaged one is
    // kept aside, time-stamped, with its log files, and a new database starts in its place;
    // where none can be made, a temporary one serves.
    void anUnusableFileNeverStopsTheApplication_data()
    {
        // Columns: the path to open, whether the file is expected to be set aside, whether a
        // temporary database is expected, and text the recovery cause's message must contain.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<bool>("temporary");
        QTest::addColumn<QString>("cause");

        // A failed QVERIFY inside this lambda returns only from the lambda.
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };

        QString path = freshPath();
        QDir().mkpath(QFileInfo(path).path());
        // 8192 bytes of 'x' with a made-up WAL and shared-memory file. SQLite rejects the header
        // as not a database.
        write(path, QByteArray(8192, 'x'));
        write(path + QStringLiteral("-wal"), QByteArray(64, 'w'));
        write(path + QStringLiteral("-shm"), QByteArray(64, 's'));
        QTest::newRow("not a database") << path << true << false << "file is not a database";

        // Real data with pages overwritten in the middle: it opens and migrates, and only the
        // structural check finds the damage.
        path = freshPath();
        {
            DatabaseClient client = open(path);
            // 400 mappings with long repeated identifiers grow the file past eight 4096-byte
            // pages, which the size check below requires before any page is overwritten.
            for (int i = 0; i < 400; ++i)
                QVERIFY(client.saveEventMapping(QStringLiteral("local-%1-").arg(i).repeated(8),
                    QStringLiteral("google-%1").arg(i)));
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 8 * 4096);
            // Writes three pages of one repeated byte starting at offset 5 × 4096. The pages
            // before it, the header included, stay intact, so the file still opens.
            file.seek(5 * 4096);
            file.write(QByteArray(3 * 4096, char(0xA5)));
        }
        QTest::newRow("damaged pages") << path << true << false << "";

        // A database of another program, or of a schema the bookkeeping does not describe.
        path = freshPath();
        QDir().mkpath(QFileInfo(path).path());
        {
            auto pool = SqlitePool::open(path);
            QVERIFY(pool);
            // A calendarChannel table is made without any bookkeeping, so the first migration's
            // CREATE TABLE fails with "already exists".
            QVERIFY((*pool)->write([](SqliteConnection &connection) {
                return connection.execute(
                    QStringLiteral("CREATE TABLE \"calendarChannel\" (x TEXT)"));
            }));
        }
        QTest::newRow("another schema") << path << true << false << "already exists";

        // A plain file where the folder should be: nothing to move, nowhere to start anew.
        QFile blocker(m_dir.filePath(QStringLiteral("blocked%1").arg(++m_files)));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::newRow("folder cannot be made")
            << QDir(blocker.fileName()).filePath(QStringLiteral("Tolvo/db.sqlite")) << false << true
            << "could not be created";

        path = freshPath();
        QDir().mkpath(QFileInfo(path).path());
        // A zero-length file opens as a new database, and no recovery is reported.
        write(path, QByteArray());
        QTest::newRow("empty file is a new database") << path << false << false << "";
    }

    void anUnusableFileNeverStopsTheApplication()
    {
        QFETCH(QString, path);
        QFETCH(bool, setAside);
        QFETCH(bool, temporary);
        QFETCH(QString, cause);
        // The file and its WAL are read before opening, because recovery moves them and SQLite may
        // drop a log it cannot use.
        QFile original(path);
        const QByteArray bytes
            = original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
        original.close();
        QFile wal(path + QStringLiteral("-wal"));
        const QByteArray walBytes = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
        wal.close();
        // A fixed moment makes the name of the set-aside file predictable.
        const QDateTime now(QDate(2026, 12, 11), QTime(9, 30), Qt::UTC);

        auto opened = AppDatabase::openRecovering(path, now);
        QVERIFY2(opened, opened ? "" : qPrintable(opened.error().describe()));
        // Whatever happened, the application has a working database.
        DatabaseClient client = DatabaseClient::over(opened->database, m_clock.clock());
        QVERIFY(
            client.storeCalendarChannel(channel(QStringLiteral("work"), QStringLiteral("c1"), 1)));
        QCOMPARE(client.calendarChannels()->size(), 1);

        // A recovery is reported exactly when the file was set aside or a temporary database is
        // used.
        QCOMPARE(opened->recovery.has_value(), setAside || temporary);
        if (!opened->recovery)
            return;
        const DatabaseRecovery &recovery = *opened->recovery;
        QCOMPARE(recovery.temporary, temporary);
        QVERIFY2(recovery.cause.message.contains(cause), qPrintable(recovery.cause.message));
        QVERIFY(!recovery.userMessage().isEmpty());
        if (temporary) {
            QVERIFY(recovery.setAsidePath.isEmpty());
            // The temporary database lives in another folder than the unusable path.
            QVERIFY(
                QFileInfo(opened->database->dbWriter().path()).path() != QFileInfo(path).path());
            return;
        }
        // Kept beside the new file, byte for byte, its log files under the same new name.
        QCOMPARE(recovery.setAsidePath,
            QFileInfo(path).dir().filePath(QStringLiteral("db.damaged-20261211T093000Z.sqlite")));
        QFile kept(recovery.setAsidePath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        // SQLite drops a log it cannot use: the copy taken before opening is what is kept.
        QFile keptWal(recovery.setAsidePath + QStringLiteral("-wal"));
        QCOMPARE(keptWal.open(QIODevice::ReadOnly) ? keptWal.readAll() : QByteArray(), walBytes);
        // No "-wal.kept" file is left beside the new database.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal.kept")));
        QVERIFY(recovery.userMessage().contains(recovery.setAsidePath));
        QCOMPARE(opened->database->dbWriter().path(), path);

        // Set aside again in the same second, the first copy stays and the second gets a number.
        opened.value().database.reset();
        client = {};
        QFile again(path);
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.write(QByteArray(8192, 'y'));
        again.close();
        // The same moment gives the same name, so the second copy gets "-2", and the first copy
        // must still exist.
        const auto second = AppDatabase::openRecovering(path, now);
        QVERIFY(second && second->recovery);
        QCOMPARE(second->recovery->setAsidePath,
            QFileInfo(path).dir().filePath(QStringLiteral("db.damaged-20261211T093000Z-2.sqlite")));
        QVERIFY(QFile::exists(recovery.setAsidePath));
    }

    // A file that cannot be written is not damaged: it stays as it is, and the application says
    // so and runs on a temporary database, whether migrations would have to change the file or
    // it opens without any change.
    void aFileThatCannotBeWrittenRunsOnATemporaryDatabase_data()
    {
        // Whether the file is made to lack a migration, so that opening it would have to change
        // it.
        QTest::addColumn<bool>("olderSchema");
        QTest::newRow("current schema") << false;
        QTest::newRow("older schema") << true;
    }
    // Makes the file read-only to its owner and opens it while acting as an unprivileged user. The
    // result must be a temporary database whose cause is SQLITE_READONLY, with the file unchanged
    // and nothing set aside.
    void aFileThatCannotBeWrittenRunsOnATemporaryDatabase()
    {
        QFETCH(bool, olderSchema);
        // A folder of its own: it is handed to the user the test acts as.
        const QTemporaryDir home;
        const QString path = QDir(home.path()).filePath(QStringLiteral("Tolvo/db.sqlite"));
        {
            DatabaseClient client = open(path);
            QVERIFY(client.storeCalendarChannel(
                channel(QStringLiteral("work"), QStringLiteral("c1"), 1)));
        }
        // Drops reminderMark and removes v3's bookkeeping row, so opening would rerun v3 and have
        // to write the file.
        if (olderSchema) {
            auto pool = SqlitePool::open(path);
            QVERIFY(pool);
            QVERIFY((*pool)->write([](SqliteConnection &connection) {
                return connection.execute(
                    QStringLiteral("DROP TABLE \"reminderMark\"; DELETE FROM %1 WHERE "
                                   "identifier = 'v3'")
                        .arg(quotedIdentifier(
                            QString::fromLatin1(SqliteMigrator::bookkeepingTable))));
            }));
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();
        // The temporary database's folder is made once per process, maybe already by an earlier
        // test acting as root: the user this test acts as must be able to write there too.
        const auto elsewhere = AppDatabase::openRecovering(
            QStringLiteral("/dev/null/Tolvo/db.sqlite"), QDateTime::currentDateTimeUtc());
        QVERIFY(elsewhere && elsewhere->recovery && elsewhere->recovery->temporary);
        const QString temporaryFolder
            = QFileInfo(elsewhere->database->dbWriter().path()).absolutePath();

        // The user this test acts as is given the test's folder and the temporary folder for the
        // lifetime of this object.
        const test::Unprivileged user({home.path(), temporaryFolder});
        // Only the owner may read the file, and no one may write. The guard restores write
        // permission on every exit path.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        const auto writable = qScopeGuard(
            [&path] { QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); });
        auto opened = AppDatabase::openRecovering(path, QDateTime::currentDateTimeUtc());
        QVERIFY2(opened, opened ? "" : qPrintable(opened.error().describe()));
        QVERIFY(opened->recovery);
        const DatabaseRecovery &recovery = *opened->recovery;
        QVERIFY(recovery.temporary);
        // SQLite's extended result codes keep the primary code in the low 8 bits, so masking
        // accepts any SQLITE_READONLY variant.
        QCOMPARE(recovery.cause.code & 0xff, SQLITE_READONLY);
        QVERIFY(recovery.setAsidePath.isEmpty());
        QVERIFY2(recovery.userMessage().contains(path), qPrintable(recovery.userMessage()));
        QCOMPARE(QFileInfo(opened->database->dbWriter().path()).absolutePath(), temporaryFolder);
        DatabaseClient client = DatabaseClient::over(opened->database, m_clock.clock());
        QVERIFY(
            client.storeCalendarChannel(channel(QStringLiteral("home"), QStringLiteral("c2"), 2)));

        // The file stays byte for byte, and nothing was set aside beside it.
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), bytes);
        // No file whose name contains "damaged" is left in the folder.
        QCOMPARE(QFileInfo(path).dir().entryList({QStringLiteral("*damaged*")}), QStringList());
    }
};

// The Q_OBJECT class is declared in this source file, so its moc output is included after this
// line.
TOLVO_TEST_MAIN(DatabaseClientTest)
#include "DatabaseClientTest.moc"
