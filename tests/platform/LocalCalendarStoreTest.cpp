/*
 * Qt Test cases for LocalCalendarStore and for the ics functions it is checked against. Before
 * every test and every data row, init makes a new temporary directory; calendars live in its
 * calendars folder, and each store gets a New York zone, a fake clock starting at 3 March 2025
 * 09:00 UTC and a 10 ms duration. Most cases write iCalendar text straight into a calendar folder,
 * as another program would. They then read, save, move or remove events through the store and
 * compare the file's bytes with what was written. One case kills the endlessSaver child process in
 * the middle of a save, and two run under test::Unprivileged to check refused permissions.
 */
#include "platform/LocalCalendarStore.h"
#include "platform/IcsEvent.h"
#include "support/FakeClock.h"
#include "support/IcsText.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <signal.h>
#include <sys/resource.h>

using namespace tolvo;

namespace {
// Builds a UTC time to the minute: utc(2025, 3, 4, 9, 30) is 4 March 2025 09:30 UTC.
QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array. A comparison against a missing file
    // therefore fails as a mismatch instead of stopping the test here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Writes through QSaveFile, so the store never finds a half-written file. Any failure aborts
    // the whole test program, since every later check would compare against the wrong text.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qFatal("cannot write %s", qUtf8Printable(path));
}

// The system's own words for an error code, in the locale the test runs under, as the store
// puts them into its messages.
QString systemText(int code)
{
    // strerror's text depends on the locale, so it is taken from the running process rather than
    // written into the tests.
    return QString::fromLocal8Bit(std::strerror(code));
}

// A warning that a folder cannot be read, for the reason the system gives for `code`.
QRegularExpression unreadableWarning(int code)
{
    // The system's text is escaped so that its characters match literally; anything may stand
    // between "cannot be read" and it.
    return QRegularExpression(
        QStringLiteral("cannot be read.*") + QRegularExpression::escape(systemText(code)));
}

QString dataFile(const QString &name)
{
    // QFINDTESTDATA looks for the file under data/ics beside the tests and gives an empty string
    // when it finds none, which the tests check before copying.
    return QFINDTESTDATA(QStringLiteral("../data/ics/") + name);
}

// Saves one event over and over into the store at TOLVO_STORE_ROOT until it is killed (or a
// minute has passed).
const test::ChildRole endlessSaver("endlessSaver", [] {
    // Runs in a child process started by aSaveKilledHalfWayLeavesAWholeFileAndNoLeftover, with the
    // store root taken from the environment. Each round saves the same event, busy, with a new
    // title and 20,000 characters of notes. Every save therefore rewrites a file large enough for
    // a kill to land inside the write.
    LocalCalendarStore store(qEnvironmentVariable("TOLVO_STORE_ROOT"));
    LocalEvent event;
    event.calendarId = store.calendars().first().identifier;
    event.identifier = QStringLiteral("busy");
    event.start = utc(2025, 3, 4, 9);
    event.end = event.start.addSecs(1800);
    event.notes = QString(20'000, QLatin1Char('x'));
    QElapsedTimer running;
    running.start();
    // Stops by itself after 60,000 ms; a failed save ends the child with exit code 1.
    for (int round = 0; running.elapsed() < 60'000; ++round) {
        event.title = QStringLiteral("Round %1").arg(round);
        if (!store.save(event))
            return 1;
        // After the first save has finished, the child prints one line and flushes it. The parent
        // waits for that line before starting its kill delay, so the file exists by then; without
        // the flush the line could stay in the buffer.
        if (round == 0) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
        }
    }
    return 0;
});

// The one event file of a folder (what a delete or move left, under whatever name).
QString onlyEventFile(const QString &folder)
{
    // Gives an empty path unless exactly one .ics file is there. Reading an empty path yields an
    // empty array, so a wrong count shows up as a mismatched comparison.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

// What a calendar folder may hold: its own files and events, nothing a save left behind.
QStringList strayFiles(const QString &folder)
{
    QStringList stray;
    // Hidden files are listed too, since a save's leftovers may start with a dot. Files ending in
    // .ics and the three metadata files displayname, color and source are allowed; anything else
    // is reported.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (!name.endsWith(QLatin1String(".ics"))
            && !QStringList {"displayname", "color", "source"}.contains(name))
            stray.append(name);
    }
    return stray;
}
} // namespace

// Only m_dir is renewed by init, so m_clock keeps any advance made by an earlier test, and
// m_newYork is shared by all of them.
class LocalCalendarStoreTest : public QObject
{
    Q_OBJECT

private:
    // The zone given to every store through options(); the all-day expectations are midnights in
    // it.
    const QTimeZone m_newYork {QByteArrayLiteral("America/New_York")};
    // Starts at 3 March 2025 09:00 UTC and moves only when a test advances it, so created and
    // last-modified times can be compared exactly.
    test::FakeClock m_clock {utc(2025, 3, 3, 9)};
    // Held by pointer so init can replace it; the old directory and its files are removed when the
    // new one takes its place.
    std::unique_ptr<QTemporaryDir> m_dir;

    // The zone, the fake clock and a 10 ms duration: the options every store in these tests gets,
    // unless a test needs another zone.
    LocalCalendarStore::Options options() const
    {
        return {m_newYork, m_clock.clock(), std::chrono::milliseconds(10)};
    }
    QString root() const { return m_dir->filePath(QStringLiteral("calendars")); }

private slots:
    // Qt Test calls init before each test function and each data row, so no case sees another
    // case's calendars.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // A fresh root gets exactly one calendar, titled Calendar and local. Its folder carries the
    // metadata as plain files: displayname and source as text, and a color that is not empty. The
    // inner scope ends the first store before a second one opens the same root, and the second
    // must find that calendar rather than make another.
    void aNewRootGetsOneLocalCalendar()
    {
        {
            LocalCalendarStore store(root(), options());
            const auto calendars = store.calendars();
            QCOMPARE(calendars.size(), 1);
            QCOMPARE(calendars.first().title, QStringLiteral("Calendar"));
            QVERIFY(calendars.first().source == LocalCalendarSource::local);
            const QDir folder(QDir(root()).filePath(calendars.first().identifier));
            QCOMPARE(
                readAll(folder.filePath(QStringLiteral("displayname"))), QByteArray("Calendar"));
            QCOMPARE(readAll(folder.filePath(QStringLiteral("source"))), QByteArray("local"));
            QVERIFY(!readAll(folder.filePath(QStringLiteral("color"))).isEmpty());
        }
        LocalCalendarStore again(root(), options());
        QCOMPARE(again.calendars().size(), 1);

        // Folders of other tools: no metadata means a local calendar named after its folder.
        QDir(root()).mkpath(QStringLiteral("synced"));
        // A folder made by another tool after the store opened, holding only a source file that
        // says caldav.
        writeFile(QDir(root()).filePath(QStringLiteral("synced/source")), "caldav");
        // A folder whose name starts with a dot is not listed, so the count is two. They are the
        // first calendar and synced, titled after its folder since it has no displayname and read
        // as calDAV from its source file.
        QDir(root()).mkpath(QStringLiteral(".hidden-state"));
        // The same store, asked again, finds the folders made after it opened.
        const auto calendars = again.calendars();
        QCOMPARE(calendars.size(), 2);
        QCOMPARE(calendars.last().title, QStringLiteral("synced"));
        QVERIFY(calendars.last().source == LocalCalendarSource::calDAV);
    }

    // Saves a timed and an all-day event into two calendars and reads them back through a fresh
    // store. It lists them by span, moves one across calendars and removes it, then checks the
    // errors for a missing event and a missing calendar.
    void eventsAreStoredAndFoundAcrossCalendars()
    {
        // A store that lives only for this lambda, just to learn the identifier of the calendar a
        // new root gets.
        const QString calendarA = [&] {
            LocalCalendarStore store(root(), options());
            return store.calendars().first().identifier;
        }();
        QString calendarB;
        LocalEvent timed;
        LocalEvent allDay;
        {
            LocalCalendarStore store(root(), options());
            auto created = store.createCalendar(
                QStringLiteral("Home"), QStringLiteral("#FF0000"), LocalCalendarSource::local);
            QVERIFY(created);
            calendarB = created->identifier;

            LocalEvent event;
            event.calendarId = calendarA;
            // The title holds a semicolon, a comma and a backslash, and the notes a newline, all
            // of which iCalendar text must escape; the fresh store below must read them back
            // equal.
            event.title = QStringLiteral("Review; with, special\\ characters");
            event.notes = QStringLiteral("line one\nline two");
            event.location = QStringLiteral("Room 1");
            // 10:00 in Berlin on 4 March is 09:00 UTC, as Berlin is one hour ahead before summer
            // time. The saved start must compare equal to this zoned time.
            event.start = QDateTime(QDate(2025, 3, 4), QTime(10, 0), QTimeZone("Europe/Berlin"));
            event.end = event.start.addSecs(3600);
            auto saved = store.save(event);
            QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
            QVERIFY(!saved->identifier.isEmpty());
            // An event saved without created or last-modified times gets the fake clock's current
            // time for both.
            QCOMPARE(saved->created, m_clock.now());
            QCOMPARE(saved->lastModified, m_clock.now());
            QCOMPARE(saved->start, event.start);
            timed = *saved;

            LocalEvent day;
            day.calendarId = calendarB;
            day.title = QStringLiteral("Holiday");
            day.isAllDay = true;
            // All-day bounds are midnights in the store's zone, and the end is exclusive: 5 to 7
            // March covers the 5th and the 6th, written as the bare dates checked below.
            day.start = QDate(2025, 3, 5).startOfDay(m_newYork);
            day.end = QDate(2025, 3, 7).startOfDay(m_newYork);
            auto savedDay = store.save(day);
            QVERIFY(savedDay);
            allDay = *savedDay;
            const QByteArray text = readAll(
                QDir(root()).filePath(calendarB + QLatin1Char('/') + allDay.identifier + ".ics"));
            QVERIFY2(text.contains("DTSTART;VALUE=DATE:20250305"), text.constData());
            QVERIFY2(text.contains("DTEND;VALUE=DATE:20250307"), text.constData());
        }

        // A fresh store reads the same events back from disk.
        LocalCalendarStore store(root(), options());
        // The whole event, fields and identifier, compares equal after the round trip through
        // disk.
        QCOMPARE(store.event(timed.identifier), timed);
        QCOMPARE(store.event(allDay.identifier), allDay);
        QCOMPARE(timed.notes, QStringLiteral("line one\nline two"));
        QCOMPARE(allDay.start, QDate(2025, 3, 5).startOfDay(m_newYork));
        QCOMPARE(allDay.end, QDate(2025, 3, 7).startOfDay(m_newYork));

        // Both events overlap 4 to 8 March. The timed one comes first, from 09:00 UTC on the 4th,
        // then the all-day one from New York midnight on the 5th, which is 05:00 UTC.
        const auto both = store.events(utc(2025, 3, 4, 0), utc(2025, 3, 8, 0));
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.at(0).identifier, timed.identifier);
        QCOMPARE(both.at(0).calendarId, calendarA);
        QCOMPARE(both.at(1).identifier, allDay.identifier);
        QCOMPARE(both.at(1).calendarId, calendarB);
        // Overlap, not containment; and the end is exclusive.
        QCOMPARE(store.events(utc(2025, 3, 4, 9, 30), utc(2025, 3, 4, 9, 31)).size(), 1);
        // A span from 10:00 UTC meets the timed event only at its exclusive end. It closes at
        // midnight UTC on the 5th, before the all-day event starts at 05:00 UTC, so nothing is
        // found.
        QCOMPARE(store.events(utc(2025, 3, 4, 10), utc(2025, 3, 5, 0)).size(), 0);

        // Moving to another calendar keeps the identifier and leaves one file.
        LocalEvent moved = timed;
        moved.calendarId = calendarB;
        // The clock moves a minute, so the move's last-modified time differs from the creation
        // time, which must stay.
        m_clock.advance(60);
        auto savedMove = store.save(moved);
        QVERIFY(savedMove);
        QCOMPARE(savedMove->lastModified, m_clock.now());
        QCOMPARE(savedMove->created, timed.created);
        QCOMPARE(store.event(timed.identifier)->calendarId, calendarB);
        QCOMPARE(QDir(QDir(root()).filePath(calendarA)).entryList({"*.ics"}).size(), 0);

        // A second remove of the same identifier must fail with eventNotFound rather than succeed
        // twice.
        QVERIFY(store.remove(timed.identifier));
        QVERIFY(!store.event(timed.identifier));
        const auto missing = store.remove(timed.identifier);
        QVERIFY(!missing);
        QCOMPARE(missing.error().code, int(LocalCalendarStore::eventNotFound));

        LocalEvent nowhere = allDay;
        // Saving into a calendar that does not exist is refused with calendarNotFound.
        nowhere.calendarId = QStringLiteral("no such calendar");
        const auto refused = store.save(nowhere);
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, int(LocalCalendarStore::calendarNotFound));
    }

    // Each row names a sample file and what the store must read from it, with times in UTC. An
    // empty identifier marks a file the store must skip: a task alone, binary garbage or a
    // truncated file.
    void filesOfOtherProgramsAreRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("identifier"); // empty: the file is skipped
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("allDay");

        // zoned.ics holds 14:00 to 15:30 in Berlin on 3 July, two hours ahead of UTC in summer,
        // hence 12:00 to 13:30 UTC; the edit test below expects 15:00 after an hour's move.
        QTest::newRow("IANA zone with VTIMEZONE, folded, unknown properties")
            << "zoned.ics"
            << "zoned-1@example.com"
            << "Planning, quarterly" << utc(2025, 7, 3, 12) << utc(2025, 7, 3, 13, 30) << false;
        QTest::newRow("vendor-prefixed zone")
            << "vendor-prefix.ics"
            << "prefixed-1"
            << "Prefixed zone" << utc(2025, 1, 10, 14) << utc(2025, 1, 10, 15) << false;
        QTest::newRow("Windows zone name")
            << "windows-zone.ics"
            << "windows-1"
            << "Windows zone" << utc(2025, 1, 10, 8) << utc(2025, 1, 10, 9) << false;
        QTest::newRow("zone defined only in the file")
            << "custom-zone.ics"
            << "custom-zone-1"
            << "Zone defined only in the file" << utc(2025, 1, 10, 4) << utc(2025, 1, 10, 5)
            << false;
        // The all-day event's bounds are New York midnights, converted to UTC here because the
        // checks compare in UTC.
        QTest::newRow("all-day over two days")
            << "all-day.ics"
            << "all-day-1"
            << "Conference" << QDate(2025, 3, 3).startOfDay(m_newYork).toUTC()
            << QDate(2025, 3, 5).startOfDay(m_newYork).toUTC() << true;
        QTest::newRow("recurrence with an override before the master")
            << "recurring.ics"
            << "weekly-1"
            << "Standup" << utc(2025, 3, 3, 9) << utc(2025, 3, 3, 9, 15) << false;
        QTest::newRow("floating time with a duration")
            << "floating.ics"
            << "floating-1"
            << "Floating with duration" << utc(2025, 1, 10, 14) << utc(2025, 1, 10, 14, 45)
            << false;
        QTest::newRow("no UID, LF line ends")
            << "no-uid.ics"
            << "no-uid"
            << "No UID and LF line ends" << utc(2025, 1, 10, 9) << utc(2025, 1, 10, 10) << false;
        QTest::newRow("a task, no event") << "todo.ics"
                                          << ""
                                          << "" << QDateTime() << QDateTime() << false;
        QTest::newRow("binary garbage") << "garbage.ics"
                                        << ""
                                        << "" << QDateTime() << QDateTime() << false;
        QTest::newRow("truncated") << "truncated.ics"
                                   << ""
                                   << "" << QDateTime() << QDateTime() << false;
    }

    // Copies one sample into the first calendar's folder and lists 2024 to 2025. A readable file
    // must give exactly its one event, and a skipped file none.
    void filesOfOtherProgramsAreRead()
    {
        QFETCH(QString, file);
        QFETCH(QString, identifier);
        QFETCH(QString, title);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(bool, allDay);

        const QString source = dataFile(file);
        QVERIFY(!source.isEmpty());
        const QByteArray original = readAll(source);
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString copy = QDir(root()).filePath(calendarId + QLatin1Char('/') + file);
        // The copy keeps the sample's own file name, the name another program would have given it.
        QVERIFY(QFile::copy(source, copy));

        const auto events = store.events(utc(2024, 1, 1, 0), utc(2026, 1, 1, 0));
        if (identifier.isEmpty()) {
            QCOMPARE(events.size(), 0);
            // Skipped, never touched: a save next to it leaves it as it was.
            LocalEvent other;
            // The other event has only a calendar and a start, enough for the store to save it
            // under an identifier of its own.
            other.calendarId = calendarId;
            other.start = utc(2025, 3, 3, 9);
            QVERIFY(store.save(other));
            QCOMPARE(store.events(utc(2024, 1, 1, 0), utc(2026, 1, 1, 0)).size(), 1);
            QCOMPARE(readAll(copy), original);
            return;
        }
        QCOMPARE(events.size(), 1);
        const LocalEvent event = events.first();
        QCOMPARE(event.identifier, identifier);
        QCOMPARE(event.calendarId, calendarId);
        QCOMPARE(event.title, title);
        // Compared in UTC, because the event's own zone may differ from the row's.
        QCOMPARE(event.start.toUTC(), start);
        QCOMPARE(event.end.toUTC(), end);
        QCOMPARE(event.isAllDay, allDay);
        // Looking the event up by identifier must give the same event as the listing.
        QCOMPARE(store.event(identifier), event);
    }

    // Edits one event in each of three foreign files: a retitle, an hour's move and another
    // retitle. The text the store does not model must stay in each file, and a fresh store must
    // read the edits back.
    void theRestOfAForeignEventSurvivesAnEdit()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        QVERIFY(QFile::copy(dataFile(QStringLiteral("recurring.ics")),
            QDir(root()).filePath(calendarId + QStringLiteral("/recurring.ics"))));
        QVERIFY(QFile::copy(dataFile(QStringLiteral("zoned.ics")),
            QDir(root()).filePath(calendarId + QStringLiteral("/zoned.ics"))));
        QVERIFY(QFile::copy(dataFile(QStringLiteral("round-trip/other-programs.ics")),
            QDir(root()).filePath(calendarId + QStringLiteral("/other-programs.ics"))));

        auto weekly = store.event(QStringLiteral("weekly-1"));
        QVERIFY(weekly);
        weekly->title = QStringLiteral("Standup, renamed");
        QVERIFY(store.save(*weekly));
        auto zoned = store.event(QStringLiteral("zoned-1@example.com"));
        QVERIFY(zoned);
        zoned->start = zoned->start.addSecs(3600);
        zoned->end = zoned->end.addSecs(3600);
        QVERIFY(store.save(*zoned));
        auto offsite = store.event(QStringLiteral("offsite@example.com"));
        QVERIFY(offsite);
        offsite->title = QStringLiteral("Offsite, moved indoors");
        QVERIFY(store.save(*offsite));

        const QByteArray weeklyText = readAll(QDir(root()).filePath(calendarId + "/recurring.ics"));
        // The weekly series keeps its rule, cancelled date, alarm, attendee and its override with
        // the override's own title. The master's new title is written with its comma escaped.
        for (const char *kept :
            {"RRULE:FREQ=WEEKLY;COUNT=10", "EXDATE:20250310T090000Z", "BEGIN:VALARM",
                "TRIGGER:-PT10M", "mailto:someone@example.com", "SUMMARY:Standup (moved)",
                "RECURRENCE-ID:20250317T090000Z", "SUMMARY:Standup\\, renamed"}) {
            QVERIFY2(weeklyText.contains(kept), kept);
        }
        const QByteArray zonedText = readAll(QDir(root()).filePath(calendarId + "/zoned.ics"));
        // Beside the unknown and vendor lines, the moved event is still written in its Berlin
        // zone, an hour later: 15:00 to 16:30 instead of 14:00 to 15:30.
        for (const char *kept :
            {"X-UNKNOWN;X-PARAM=1:kept as is", "X-SOMEVENDOR-COLOR:red", "X-WR-CALNAME:Work",
                "CREATED:20250301T080000Z", "DTSTART;TZID=Europe/Berlin:20250703T150000",
                "DTEND;TZID=Europe/Berlin:20250703T163000"}) {
            QVERIFY2(zonedText.contains(kept), kept);
        }
        // What libical does not model, as the other program wrote it (folded lines too).
        const QByteArray offsiteText
            = readAll(QDir(root()).filePath(calendarId + "/other-programs.ics"));
        for (const char *kept : {"FOO-BAR;X-ORIGIN=planner:calendar-wide value\r\n",
                 "BEGIN:X-PLANNER-SETTINGS\r\nX-COLOR:#3366ff\r\nTHEME:dark\r\n",
                 "X-PLANNER-TAGS;VALUE=TEXT:outdoor\\,team\\;all\r\n",
                 "SCHEMA=\"https://sche\r\n ma.org/SportsEvent\":{\"@context\"",
                 "BEGIN:VLOCATION\r\nUID:3f6a2d1e-lakeside\r\n", "PROXIMITY:DEPART\r\n",
                 "SUMMARY:Offsite\\, moved indoors\r\n"}) {
            QVERIFY2(offsiteText.contains(kept), kept);
        }
        // A fresh store must read the moved event's notes unchanged and the series' title back
        // without escapes.
        LocalCalendarStore fresh(root(), options());
        QCOMPARE(fresh.event(QStringLiteral("zoned-1@example.com"))->notes, zoned->notes);
        QCOMPARE(
            fresh.event(QStringLiteral("weekly-1"))->title, QStringLiteral("Standup, renamed"));
    }

    // Through the store, in a file whose zone stands after its events and whose lines end in
    // CR alone: a retitle and then a delete of one event leave every byte of the rest.
    void aFileOfAnyLayoutKeepsTheRestThroughSaveAndDelete()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/shared.ics"));
        const QByteArray meeting = "BEGIN:VEVENT\rUID:meeting\rDTSTAMP:20250301T080000Z\r"
                                   "DTSTART;TZID=Europe/Berlin:20250310T090000\r"
                                   "DTEND;TZID=Europe/Berlin:20250310T100000\r"
                                   "SUMMARY:Standup\rEND:VEVENT\r";
        const QByteArray head = "BEGIN:VCALENDAR\rVERSION:2.0\rPRODID:-//Other//EN\r";
        const QByteArray rest
            = "BEGIN:VEVENT\rUID:other\rDTSTAMP:20250301T080000Z\r"
              "DTSTART;TZID=Europe/Berlin:20250311T090000\rDURATION;VALUE=DURATION:PT1H30\r"
              "PRIORITY;VALUE=INTEGER:high\rCATEGORIES:Sales\\, Marketing,Internal\r"
              "END:VEVENT\rBEGIN:VTIMEZONE\rTZID:Europe/Berlin\rBEGIN:STANDARD\r"
              "DTSTART:19701025T030000\rRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r"
              "TZOFFSETFROM:+0200\rTZOFFSETTO:+0100\rEND:STANDARD\rBEGIN:DAYLIGHT\r"
              "DTSTART:19700329T020000\rRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r"
              "TZOFFSETFROM:+0100\rTZOFFSETTO:+0200\rEND:DAYLIGHT\rEND:VTIMEZONE\r"
              "END:VCALENDAR\r";
        // The meeting stands between the head and the rest, so both ends of the file can be
        // compared byte for byte after its lines change.
        writeFile(path, head + meeting + rest);

        auto event = store.event(QStringLiteral("meeting"));
        QVERIFY(event);
        event->title = QStringLiteral("Standup, renamed");
        QVERIFY(store.save(*event));
        const QByteArray saved = readAll(path);
        // The rest must end the file unchanged and no LF may appear, so the rewritten meeting
        // keeps the file's CR-only line ends.
        QVERIFY2(saved.startsWith(head) && saved.endsWith(rest) && !saved.contains('\n'),
            saved.constData());
        QVERIFY(saved.contains("\rSUMMARY:Standup\\, renamed\r"));

        QVERIFY(store.remove(QStringLiteral("meeting")));
        // After the delete only the meeting's lines are gone: the file is exactly the head and the
        // rest, including the zone that stands after the events.
        QCOMPARE(readAll(path), head + rest);
        // A fresh store still finds the other event, so what is left still reads.
        QVERIFY(LocalCalendarStore(root(), options()).event(QStringLiteral("other")));
    }

    // Components nested deeper than any calendar (libical frees and writes a tree by recursion)
    // make the file unreadable with a clear reason: it is not listed, never written, and the
    // rest of the folder reads. Nested as deep as calendars go, the other event stays byte for
    // byte through a save and a delete.
    void aFileNestedTooDeepIsRefusedAndLeftAsItIs_data()
    {
        // Rows vary how deep the other event nests, and refused says whether the file must be
        // turned down. A calendar and an event take two levels, so 60 alarms make 62 and are read,
        // while 63 make 65, past 64, and are refused.
        QTest::addColumn<QByteArray>("nested"); // BEGIN (and END) lines inside the other event
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("strayEnds"); // END lines without a BEGIN before the nesting

        QTest::newRow("alarms 60 deep") << QByteArray("VALARM") << 60 << true << false << 0;
        QTest::newRow("alarms 63 deep") << QByteArray("VALARM") << 63 << true << true << 0;
        QTest::newRow("alarms 30,000 deep") << QByteArray("VALARM") << 30'000 << true << true << 0;
        QTest::newRow("alarms 200,000 deep")
            << QByteArray("VALARM") << 200'000 << true << true << 0;
        // Without ends, neither the alarms nor the event nor the calendar is closed.
        QTest::newRow("alarms 200,000 deep without ends")
            << QByteArray("VALARM") << 200'000 << false << true << 0;
        QTest::newRow("X- components 200,000 deep")
            << QByteArray("X-NESTED") << 200'000 << true << true << 0;
        // An END with nothing open closes nothing: it makes no room for more nesting.
        QTest::newRow("alarms 100 deep after 1,000 ENDs without BEGIN")
            << QByteArray("VALARM") << 100 << true << true << 1'000;
    }

    // Builds a file with a meeting and a nested other event, plus a plain fine.ics beside it. When
    // the nesting is allowed, a retitle and a delete of the meeting must leave the other event's
    // text byte for byte. When it is refused, the deep file is skipped with a warning, its events
    // cannot be found or removed, the ics functions refuse it directly, and its bytes stay.
    void aFileNestedTooDeepIsRefusedAndLeftAsItIs()
    {
        QFETCH(QByteArray, nested);
        QFETCH(int, depth);
        QFETCH(bool, ended);
        QFETCH(bool, refused);
        QFETCH(int, strayEnds);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString folder = QDir(root()).filePath(calendarId);
        const QByteArray meeting = "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                                   "DTSTART:20250310T090000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";
        QByteArray other = "BEGIN:VEVENT\r\nUID:other\r\nDTSTAMP:20250301T080000Z\r\n"
                           "DTSTART:20250311T090000Z\r\nSUMMARY:Other\r\n";
        // Reserves about the bytes the nesting adds, so 200,000 levels do not grow the array step
        // by step.
        other.reserve(other.size() + depth * 40);
        // Stray ENDs, when a row asks for them, come before any BEGIN of the nesting.
        for (int level = 0; level < strayEnds; ++level)
            other += "END:" + nested + "\r\n";
        for (int level = 0; level < depth; ++level)
            other += "BEGIN:" + nested + "\r\nACTION:DISPLAY\r\n";
        for (int level = 0; ended && level < depth; ++level)
            other += "END:" + nested + "\r\n";
        if (ended)
            other += "END:VEVENT\r\n";
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
        const QByteArray text = head + meeting + other + (ended ? "END:VCALENDAR\r\n" : "");
        writeFile(QDir(folder).filePath(QStringLiteral("deep.ics")), text);
        // fine.ics holds the same meeting with its UID changed to fine, so one readable event
        // stands beside the deep file.
        writeFile(QDir(folder).filePath(QStringLiteral("fine.ics")),
            QByteArray(head + meeting + "END:VCALENDAR\r\n").replace("meeting", "fine"));

        if (!refused) {
            auto event = store.event(QStringLiteral("meeting"));
            QVERIFY(event);
            event->title = QStringLiteral("Renamed");
            QVERIFY(store.save(*event));
            const QByteArray saved = readAll(QDir(folder).filePath(QStringLiteral("deep.ics")));
            QVERIFY(saved.contains("SUMMARY:Renamed\r\n"));
            QVERIFY(saved.contains(other));
            QVERIFY(store.remove(QStringLiteral("meeting")));
            QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("deep.ics"))),
                head + other + "END:VCALENDAR\r\n");
            return;
        }
        const QString reason = QStringLiteral("nests components more than 64 deep");
        // ignoreMessage fails the test unless the store warns, before the test ends, that deep.ics
        // is skipped for this reason.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Skipping .*deep.ics: .*") + reason));
        const auto listed = store.events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().identifier, QStringLiteral("fine"));
        // Neither event of the deep file can be found. Removing the other one fails as not found,
        // rather than touching the file.
        QVERIFY(!store.event(QStringLiteral("meeting")));
        const auto removed = store.remove(QStringLiteral("other"));
        QVERIFY(!removed);
        QCOMPARE(removed.error().code, int(LocalCalendarStore::eventNotFound));
        // Read and saved over directly, the text is refused for the same reason.
        const auto read = ics::readEvents(text, m_newYork);
        QVERIFY(!read);
        QVERIFY2(read.error().message.contains(reason), qPrintable(read.error().message));
        LocalEvent event;
        event.identifier = QStringLiteral("meeting");
        event.start = utc(2025, 3, 10, 10);
        event.end = event.start.addSecs(3600);
        const auto written = ics::writeEvent(event, text, utc(2025, 3, 3, 9), m_newYork);
        QVERIFY(!written);
        QVERIFY2(written.error().message.contains(reason), qPrintable(written.error().message));
        QVERIFY(!ics::withoutEvent(text, QStringLiteral("meeting")));
        // After all these attempts the deep file still holds exactly what was written.
        QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("deep.ics"))), text);
    }

    // vdir names a file after its event's UID, so a file may hold an event without a UID beside
    // the one whose UID is the file's name. That name is one event's: the store lists the one
    // whose UID it is, and an edit or a delete changes that one and leaves the other as written.
    void anEventWithoutUidBesideItsNamesake_data()
    {
        // Four rows: the event without a UID stands before or after its namesake, which is then
        // retitled or deleted.
        QTest::addColumn<bool>("unnamedFirst");
        QTest::addColumn<bool>("deleted"); // rather than retitled
        for (const bool unnamedFirst : {true, false}) {
            for (const bool deleted : {false, true}) {
                QTest::addRow("%s, %s", unnamedFirst ? "without UID first" : "namesake first",
                    deleted ? "deleted" : "retitled")
                    << unnamedFirst << deleted;
            }
        }
    }

    // nouid.ics holds an event with UID nouid and one without any UID. The store must list only
    // the one whose UID is nouid, whichever comes first. A delete leaves the other as written, and
    // a retitle with a half-hour move rewrites only the namesake.
    void anEventWithoutUidBesideItsNamesake()
    {
        QFETCH(bool, unnamedFirst);
        QFETCH(bool, deleted);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/nouid.ics"));
        const QByteArray unnamed = "BEGIN:VEVENT\r\nDTSTAMP:20250301T080000Z\r\n"
                                   "DTSTART:20250310T090000Z\r\nDTEND:20250310T100000Z\r\n"
                                   "SUMMARY:No-uid\r\nEND:VEVENT\r\n";
        const QByteArray named = "BEGIN:VEVENT\r\nUID:nouid\r\nDTSTAMP:20250301T080000Z\r\n"
                                 "DTSTART:20250312T140000Z\r\nDTEND:20250312T150000Z\r\n"
                                 "SUMMARY:Named nouid\r\nEND:VEVENT\r\n";
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
        const QByteArray events = unnamedFirst ? unnamed + named : named + unnamed;
        writeFile(path, head + events + "END:VCALENDAR\r\n");

        // There is one entry only: the event without a UID does not take the file's name while its
        // namesake is there.
        const auto listed = store.events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().identifier, QStringLiteral("nouid"));
        QCOMPARE(listed.first().title, QStringLiteral("Named nouid"));
        auto event = store.event(QStringLiteral("nouid"));
        QVERIFY(event);
        QCOMPARE(event->title, QStringLiteral("Named nouid"));
        if (deleted) {
            QVERIFY(store.remove(QStringLiteral("nouid")));
            // Under a name of its own (see anIdentifierNeverPassesToAnotherEventOfItsFile).
            QCOMPARE(readAll(onlyEventFile(QFileInfo(path).path())),
                head + unnamed + "END:VCALENDAR\r\n");
            return;
        }
        event->title = QStringLiteral("Renamed");
        // Moved half an hour, 14:00 becomes 14:30 UTC, the start checked below.
        event->start = event->start.addSecs(1800);
        event->end = event->end.addSecs(1800);
        const auto saved = store.save(*event);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        QCOMPARE(saved->start, utc(2025, 3, 12, 14, 30));
        const QByteArray text = readAll(path);
        // The event without a UID must still be in the file byte for byte, and the old title must
        // be gone.
        QVERIFY2(text.contains(unnamed), text.constData());
        QVERIFY2(!text.contains("Named nouid") && text.contains("SUMMARY:Renamed\r\n"),
            text.constData());
        QCOMPARE(LocalCalendarStore(root(), options()).event(QStringLiteral("nouid"))->title,
            QStringLiteral("Renamed"));
    }

    // An identifier goes with the event it named: once a delete or a move to another calendar
    // takes that event out of its file, what stays there (an event without a UID, which the
    // file's name stood for only while its namesake was gone) is listed under a name nobody held,
    // so a delete repeated (a retry, a journal replayed) finds nothing, and its lines stay as
    // written.
    void anIdentifierNeverPassesToAnotherEventOfItsFile_data()
    {
        // Six rows. The event named nouid is deleted or moved out, with the event without a UID
        // after it or before it. In the third case, where both events lack a UID, the second one
        // stays.
        QTest::addColumn<QByteArray>("gone"); // the event the identifier names
        QTest::addColumn<QByteArray>("stays"); // beside it in the file, without a UID
        QTest::addColumn<bool>("staysFirst");
        QTest::addColumn<bool>("moved"); // to another calendar, rather than deleted
        const QByteArray named
            = "BEGIN:VEVENT\r\nUID:nouid\r\nDTSTAMP:20250301T080000Z\r\n"
              "DTSTART:20250312T140000Z\r\nSUMMARY:Named nouid\r\nEND:VEVENT\r\n";
        const QByteArray unnamed = "BEGIN:VEVENT\r\nDTSTAMP:20250301T080000Z\r\n"
                                   "DTSTART:20250310T090000Z\r\nSUMMARY:No-uid\r\nEND:VEVENT\r\n";
        // The second event without a UID differs from the first only by its title.
        const QByteArray second = QByteArray(unnamed).replace("No-uid", "Second no-uid");
        for (const bool moved : {false, true}) {
            const char *change = moved ? "moved" : "deleted";
            QTest::addRow("namesake %s, without UID after", change)
                << named << unnamed << false << moved;
            QTest::addRow("namesake %s, without UID first", change)
                << named << unnamed << true << moved;
            QTest::addRow("first without UID %s, second stays", change)
                << unnamed << second << false << moved;
        }
    }

    // After the identifier's event leaves nouid.ics, by a delete or by a move followed by a delete
    // from the new calendar, a repeated remove must find nothing. What stays must be listed under
    // another identifier and title, and the file must hold exactly the head, that event and the
    // end.
    void anIdentifierNeverPassesToAnotherEventOfItsFile()
    {
        QFETCH(QByteArray, gone);
        QFETCH(QByteArray, stays);
        QFETCH(bool, staysFirst);
        QFETCH(bool, moved);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QDir folder(QDir(root()).filePath(calendarId));
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
        const QByteArray events = staysFirst ? stays + gone : gone + stays;
        writeFile(
            folder.filePath(QStringLiteral("nouid.ics")), head + events + "END:VCALENDAR\r\n");
        // The title of the event the identifier names now, kept to show that the event listed
        // afterwards is a different one.
        const QString title = store.event(QStringLiteral("nouid"))->title;
        if (moved) {
            auto event = store.event(QStringLiteral("nouid"));
            const auto other
                = store.createCalendar(QStringLiteral("Other"), {}, LocalCalendarSource::local);
            QVERIFY(other);
            event->calendarId = other->identifier;
            // Moving the event out and then deleting it from the other calendar takes the
            // identifier out of both folders.
            QVERIFY(store.save(*event));
            QCOMPARE(store.event(QStringLiteral("nouid"))->calendarId, other->identifier);
            QVERIFY(store.remove(QStringLiteral("nouid")));
        } else {
            QVERIFY(store.remove(QStringLiteral("nouid")));
        }
        const auto again = store.remove(QStringLiteral("nouid"));
        QVERIFY(!again);
        QCOMPARE(again.error().code, int(LocalCalendarStore::eventNotFound));

        const auto listed = store.events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0));
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().title != title);
        QVERIFY(listed.first().identifier != u"nouid");
        // Only one .ics file is left in the first folder, whatever its name is now.
        const QStringList files = folder.entryList({QStringLiteral("*.ics")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(readAll(folder.filePath(files.first())), head + stays + "END:VCALENDAR\r\n");
        // Read anew, the store lists it under the same name.
        QCOMPARE(
            LocalCalendarStore(root(), options()).events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0)),
            listed);
    }

    // Copies of one occurrence's override that read alike (another program wrote them apart in
    // their SEQUENCE, X- lines and alarms): the n-th copy given is the n-th in the file, so an
    // edit or a drop of one copy changes that copy and leaves the others byte for byte.
    void alikeCopiesOfAnOverrideAreEachTheirOwn_data()
    {
        // Copies 0 and 2 are both titled Same and so read alike in the three-copy rows. Rows edit
        // or drop copies by index; the five-copy row edits both ends and drops the middle.
        QTest::addColumn<QByteArrayList>("titles"); // of the copies, in the file's order
        QTest::addColumn<QList<int>>("edited");
        QTest::addColumn<int>("dropped"); // -1: none
        const QByteArrayList three {"Same", "Diff", "Same"};
        QTest::newRow("copy 0 edited") << three << QList<int> {0} << -1;
        QTest::newRow("copy 2 edited") << three << QList<int> {2} << -1;
        QTest::newRow("copy 0 dropped") << three << QList<int> {} << 0;
        QTest::newRow("copy 1 dropped") << three << QList<int> {} << 1;
        QTest::newRow("copy 2 dropped") << three << QList<int> {} << 2;
        QTest::newRow("copy 0 edited, copy 2 dropped") << three << QList<int> {0} << 2;
        // Changed at both ends and inside: only the fewest changes keep copies 1 and 3.
        QTest::newRow("of five, copies 0 and 4 edited, copy 2 dropped")
            << QByteArrayList {"Same", "Diff", "Same", "Diff", "Same"} << QList<int> {0, 4} << 2;
    }

    // Writes a daily series of five plus several copies of the override for 4 March, each with its
    // own SEQUENCE, X-COPY line and alarm. It edits or drops copies by index and saves. Every
    // untouched copy must remain byte for byte, every edited one must be rewritten with its
    // unmodelled lines kept, and every dropped one must be gone.
    void alikeCopiesOfAnOverrideAreEachTheirOwn()
    {
        QFETCH(QByteArrayList, titles);
        QFETCH(QList<int>, edited);
        QFETCH(int, dropped);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/series.ics"));
        QByteArrayList copies;
        const int count = int(titles.size());
        for (int copy = 0; copy < count; ++copy) {
            // The copies differ only in SEQUENCE, in the X-COPY number and in the alarm's trigger,
            // copy + 5 minutes, so copies with equal titles must read as equal overrides.
            copies += "BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20250304T090000Z\r\n"
                      "DTSTART:20250304T100000Z\r\nDTEND:20250304T110000Z\r\nSEQUENCE:"
                + QByteArray::number(copy) + "\r\nSUMMARY:" + titles.at(copy) + "\r\nX-COPY:"
                + QByteArray::number(copy) + "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT"
                + QByteArray::number(copy + 5) + "M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
        }
        const QByteArray master = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
                                  "BEGIN:VEVENT\r\nUID:series\r\nDTSTART:20250303T090000Z\r\n"
                                  "DTEND:20250303T100000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
                                  "SUMMARY:Series\r\nEND:VEVENT\r\n";
        writeFile(path, master + copies.join() + "END:VCALENDAR\r\n");

        auto event = store.event(QStringLiteral("series"));
        QVERIFY(event);
        QCOMPARE(event->overrides.size(), count);
        // Copies 0 and 2 read alike although their bytes differ.
        QCOMPARE(event->overrides.at(0), event->overrides.at(2));
        for (const int copy : edited)
            event->overrides[copy].title = QStringLiteral("Edited");
        if (dropped >= 0)
            event->overrides.removeAt(dropped);
        const auto saved = store.save(*event);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        const QByteArray text = readAll(path);
        for (int copy = 0; copy < count; ++copy) {
            // A copy that is neither edited nor dropped must appear byte for byte; an edited or
            // dropped one must not.
            const bool asWritten = !edited.contains(copy) && copy != dropped;
            QVERIFY2(text.contains(copies.at(copy)) == asWritten, text.constData());
            // The edited copy keeps what the store does not write: its own X- line and alarm.
            if (edited.contains(copy)) {
                QVERIFY2(text.contains("X-COPY:" + QByteArray::number(copy)), text.constData());
                QVERIFY2(text.contains("TRIGGER:-PT" + QByteArray::number(copy + 5) + "M"),
                    text.constData());
                QVERIFY2(text.contains("SEQUENCE:" + QByteArray::number(copy)), text.constData());
                // In the rewritten copy the new summary comes before the copy's kept X-COPY line.
                QVERIFY2(text.indexOf("X-COPY:" + QByteArray::number(copy))
                        > text.indexOf("SUMMARY:Edited"),
                    text.constData());
            } else if (copy == dropped) {
                QVERIFY2(!text.contains("X-COPY:" + QByteArray::number(copy)), text.constData());
            }
        }
        // A fresh store must read the same overrides, in the same order, as were given to the
        // save.
        const auto reread = LocalCalendarStore(root(), options()).event(QStringLiteral("series"));
        QVERIFY(reread);
        QCOMPARE(reread->overrides, event->overrides);
    }

    // What a write cut short leaves after the calendar's end (a component without its end)
    // and other programs' bytes there: every save and delete of the file writes them back as
    // they were, and the file stays while they are in it.
    void bytesAfterTheCalendarSurviveEverySave_data()
    {
        // Two kinds of trailing bytes, each with a retitle, a delete and a move to another
        // calendar: six rows in all.
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("change"); // retitled, deleted, moved
        const QList<std::pair<const char *, QByteArray>> afters {
            {"an event cut short",
                "BEGIN:VEVENT\r\nUID:cut\r\nDTSTART:20250311T090000Z\r\nSUMMARY:Cut short\r\n"},
            {"a line of no component", "X-TRAILER:left by a tool\r\n"},
        };
        for (const auto &[name, after] : afters) {
            for (const char *change : {"retitled", "deleted", "moved"})
                QTest::addRow("%s, %s", name, change) << after << QString::fromLatin1(change);
        }
    }

    void bytesAfterTheCalendarSurviveEverySave()
    {
        QFETCH(QByteArray, after);
        QFETCH(QString, change);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/meeting.ics"));
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
        const QByteArray meeting = "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                                   "DTSTART:20250310T090000Z\r\nDTEND:20250310T100000Z\r\n"
                                   "SUMMARY:Standup\r\nEND:VEVENT\r\n";
        // The trailing bytes follow the calendar's end, where no component holds them, and the
        // store must still list the meeting.
        writeFile(path, head + meeting + "END:VCALENDAR\r\n" + after);
        QCOMPARE(store.events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0)).size(), 1);
        auto event = store.event(QStringLiteral("meeting"));
        QVERIFY(event);
        if (change == u"deleted") {
            // The file stays after the delete, holding only the head, the end and the trailing
            // bytes, because those bytes are still in it.
            QVERIFY(store.remove(QStringLiteral("meeting")));
            QCOMPARE(readAll(path), head + "END:VCALENDAR\r\n" + after);
            return;
        }
        if (change == u"moved") {
            const auto other
                = store.createCalendar(QStringLiteral("Other"), {}, LocalCalendarSource::local);
            QVERIFY(other);
            event->calendarId = other->identifier;
        } else {
            event->title = QStringLiteral("Renamed");
        }
        const auto saved = store.save(*event);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        const QByteArray text = readAll(path);
        if (change == u"moved") {
            // The moved event leaves its old file as only the calendar's head, its end and the
            // trailing bytes.
            QCOMPARE(text, head + "END:VCALENDAR\r\n" + after);
            QCOMPARE(store.event(QStringLiteral("meeting"))->calendarId, event->calendarId);
            // The copy holds the event alone.
            const QDir folder(QDir(root()).filePath(event->calendarId));
            const QByteArray copy = readAll(folder.filePath(QStringLiteral("meeting.ics")));
            // after.trimmed() drops the trailing line end, so the check looks for the bytes' own
            // text in the copy.
            QVERIFY2(copy.contains("UID:meeting\r\n") && !copy.contains(after.trimmed()),
                copy.constData());
        } else {
            QVERIFY2(text.startsWith(head) && text.endsWith("END:VCALENDAR\r\n" + after)
                    && text.contains("SUMMARY:Renamed\r\n"),
                text.constData());
        }
    }

    // Generated files mixing the shapes that once lost or misplaced data: the event changed,
    // with copies of one override (up to hundreds, some alike), an event without a UID in a file
    // named after the event's UID or not, another event with alarms nested up to and past what
    // the store reads, a to-do, another program's component, a zone, bytes after the calendar,
    // every kind of line end, with or without the last one. Each is changed once through the
    // store (retitled, moved, a copy edited or dropped, deleted, moved to another calendar):
    // what the change does not touch stays byte for byte, and a file too deep stays as it was.
    void generatedFilesKeepWhatTheChangeDoesNotTouch()
    {
        constexpr int deepestAllowed = 62; // alarms in an event in a calendar, 64 in all
        // A fixed seed makes all 240 rounds the same on every run, so a failure can be reproduced
        // from its round number.
        QRandomGenerator random(20261212);
        // chance(in) holds once in `in` draws on average, chance(3) about a third of the time.
        // pick takes any element of a list with equal odds, so a repeated element weighs more.
        const auto chance = [&](int in) { return random.bounded(in) == 0; };
        const auto pick
            = [&](const QList<int> &from) { return from.at(random.bounded(int(from.size()))); };
        // Counts of what the rounds covered, logged at the end.
        QHash<QString, int> seen;
        for (int round = 0; round < 240; ++round) {
            const QByteArray number = QByteArray::number(round);
            const QByteArray uid = "meeting-" + number;
            // Each round gets a root of its own, so no file or calendar of an earlier round is in
            // the way.
            const QString root = m_dir->filePath(QStringLiteral("round-") + QString::number(round));
            LocalCalendarStore store(root, options());
            const QString calendarId = store.calendars().first().identifier;

            // The pieces, in CRLF lines.
            const int copyCount = pick({0, 0, 1, 2, 3, 3, 200});
            // No copies is twice as likely as any other count; 200 copies test a long run of them.
            QByteArrayList copies;
            for (int copy = 0; copy < copyCount; ++copy) {
                copies += "BEGIN:VEVENT\r\nUID:" + uid
                    + "\r\nRECURRENCE-ID:20250304T090000Z\r\nDTSTART:20250304T100000Z\r\n"
                      "DTEND:20250304T110000Z\r\nSEQUENCE:"
                    + QByteArray::number(copy) + "\r\nSUMMARY:" + (chance(3) ? "Diff" : "Same")
                    + "\r\nX-COPY:" + QByteArray::number(copy) + "\r\n"
                    + (chance(2) ? "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\n"
                                   "END:VALARM\r\n"
                                 : "")
                    + "END:VEVENT\r\n";
            }
            // The master has a series rule whenever there are copies, which override its
            // occurrences, and otherwise half the time.
            const QByteArray master = "BEGIN:VEVENT\r\nUID:" + uid
                + "\r\nDTSTAMP:20250301T080000Z\r\nDTSTART:20250303T090000Z\r\n"
                  "DTEND:20250303T100000Z\r\n"
                + (copyCount > 0 || chance(2) ? "RRULE:FREQ=DAILY;COUNT=5\r\n" : "")
                + "SUMMARY:Meeting\r\nEND:VEVENT\r\n";
            const bool hasOther = chance(2);
            // The other event's alarm depth: 62 is the deepest the store reads, while 63 and 700
            // are refused.
            const int depth = hasOther ? pick({0, 1, 3, 62, 63, 700}) : 0;
            QByteArray otherEvent = "BEGIN:VEVENT\r\nUID:other-" + number
                + "\r\nDTSTAMP:20250301T080000Z\r\nDTSTART:20250305T090000Z\r\n"
                  "SUMMARY:Other\r\n";
            for (int level = 0; level < depth; ++level)
                otherEvent += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1M\r\n";
            for (int level = 0; level < depth; ++level)
                otherEvent += "END:VALARM\r\n";
            otherEvent += "END:VEVENT\r\n";
            const bool namesake = chance(3); // the file is named after the meeting's UID
            // A file named after the meeting always gets an event without a UID beside it, so the
            // name stands for two events; otherwise one file in three gets one.
            const bool hasUnnamed = namesake || chance(3);
            const QByteArray unnamed = "BEGIN:VEVENT\r\nDTSTAMP:20250301T080000Z\r\n"
                                       "DTSTART:20250306T090000Z\r\nSUMMARY:No-uid\r\n"
                                       "END:VEVENT\r\n";
            // The master and its copies stay one block, in order, and the other blocks are
            // shuffled around it.
            QByteArrayList blocks {master + copies.join()};
            if (hasOther)
                blocks += otherEvent;
            if (hasUnnamed)
                blocks += unnamed;
            if (chance(3))
                blocks += "BEGIN:VTODO\r\nUID:todo-" + number
                    + "\r\nDTSTAMP:20250301T080000Z\r\nsummary:Call back\r\nEND:VTODO\r\n";
            if (chance(3))
                blocks += "BEGIN:X-PLANNER\r\nX-A:1\r\nBEGIN:X-INNER\r\nX-B:2\r\nEND:X-INNER\r\n"
                          "END:X-PLANNER\r\n";
            const bool hasZone = chance(3);
            if (hasZone)
                blocks += "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\n"
                          "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\n"
                          "END:STANDARD\r\nEND:VTIMEZONE\r\n";
            // A Fisher–Yates shuffle with the seeded generator, so the order is also the same on
            // every run.
            for (qsizetype index = blocks.size() - 1; index > 0; --index)
                blocks.swapItemsAt(index, random.bounded(int(index + 1)));
            // Half the files end with the calendar; the rest end with a stray line or an event cut
            // short.
            const QByteArray after = QList<QByteArray> {{}, {}, "X-TRAILER:left by a tool\r\n",
                "BEGIN:VEVENT\r\nUID:cut-" + number + "\r\nSUMMARY:Cut short\r\n"}
                                         .at(random.bounded(4));
            // Every piece is written with CRLF and converted to the round's line end by `ended`.
            const QByteArray lineEnd = QByteArrayList {"\r\n", "\n", "\r"}.at(random.bounded(3));
            const auto ended
                = [&](const QByteArray &crlf) { return QByteArray(crlf).replace("\r\n", lineEnd); };
            const QByteArray kept
                = ended("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n" + blocks.join()
                    + "END:VCALENDAR\r\n" + after);
            // One file in five loses its last line end. `kept` still has it, and it is the text a
            // changed file is compared against.
            const QByteArray input = chance(5) ? kept.chopped(lineEnd.size()) : kept;
            const QString path = QDir(root).filePath(calendarId + QLatin1Char('/')
                + QString::fromLatin1(namesake ? uid : "file-" + number) + QStringLiteral(".ics"));
            writeFile(path, input);
            // The round number and up to 3,000 bytes of the input, appended to failure messages.
            const QString what = QStringLiteral("round %1:\n%2")
                                     .arg(round)
                                     .arg(QString::fromLatin1(
                                         input.first(std::min<qsizetype>(input.size(), 3000))));

            // A file nested too deep lists nothing, refuses the meeting's removal and keeps its
            // bytes.
            if (depth > deepestAllowed) {
                ++seen[QStringLiteral("refused")];
                QTest::ignoreMessage(QtWarningMsg,
                    QRegularExpression(QStringLiteral("Skipping .*nests components")));
                QVERIFY2(store.events(utc(2025, 1, 1, 0), utc(2026, 1, 1, 0)).isEmpty(),
                    qPrintable(what));
                QVERIFY(!store.remove(QString::fromLatin1(uid)));
                QCOMPARE(readAll(path), input);
                continue;
            }
            // The expected identifiers are the meeting, the other event if there is one, and the
            // event without a UID under the file's name when that name is not the meeting's.
            QStringList expected {QString::fromLatin1(uid)};
            if (hasOther)
                expected += QStringLiteral("other-") + QString::number(round);
            if (hasUnnamed && !namesake)
                expected += QStringLiteral("file-") + QString::number(round);
            QStringList listed;
            for (const LocalEvent &event : store.events(utc(2025, 1, 1, 0), utc(2026, 1, 1, 0)))
                listed += event.identifier;
            listed.removeDuplicates(); // a series is listed once per occurrence
            std::sort(listed.begin(), listed.end());
            std::sort(expected.begin(), expected.end());
            QVERIFY2(listed == expected, qPrintable(listed.join(u',') + u'\n' + what));
            // The store must read the meeting with its own title and one override per copy.
            auto event = store.event(QString::fromLatin1(uid));
            QVERIFY2(event && event->title == u"Meeting", qPrintable(what));
            QCOMPARE(event->overrides.size(), qsizetype(copyCount));

            enum Change { retitled, moved, copyEdited, copyDropped, deleted, toOtherCalendar };
            // With copies, any of the six changes is drawn; without them, only the four that need
            // no copy.
            const Change change
                = Change(copyCount > 0 ? random.bounded(6)
                                       : pick({retitled, moved, deleted, toOtherCalendar}));
            seen[QStringLiteral("change %1").arg(change)] += 1;
            const qsizetype copy = copyCount > 0 ? random.bounded(copyCount) : -1;
            // The copy the change writes: a drop among neighbours that read alike takes the
            // last of them, as nothing given tells them apart.
            qsizetype changed = copy;
            // Take copies reading Same, Same, Diff with copy 0 dropped: changed moves to 1 and
            // stops at the Diff. Copy 1 is then expected gone and copy 0 kept byte for byte.
            while (change == copyDropped && changed + 1 < copyCount
                && event->overrides.at(changed + 1) == event->overrides.at(copy))
                ++changed;
            // A delete and a move to another calendar both take the meeting out of this file.
            const bool leaves = change == deleted || change == toOtherCalendar;
            if (change == deleted) {
                QVERIFY2(store.remove(event->identifier), qPrintable(what));
            } else {
                if (change == retitled)
                    event->title = QStringLiteral("Retitled");
                if (change == moved) {
                    event->start = event->start.addSecs(3600);
                    event->end = event->end.addSecs(3600);
                }
                if (change == copyEdited)
                    event->overrides[copy].title = QStringLiteral("Edited");
                if (change == copyDropped)
                    event->overrides.removeAt(copy);
                if (change == toOtherCalendar) {
                    const auto other = store.createCalendar(
                        QStringLiteral("Other"), {}, LocalCalendarSource::local);
                    QVERIFY(other);
                    event->calendarId = other->identifier;
                }
                const auto saved = store.save(*event);
                QVERIFY2(saved, qPrintable((saved ? QString() : saved.error().describe()) + what));
                // A moved series' overrides move along.
                if (change != moved)
                    QCOMPARE(saved->overrides, ics::storedForm(*event).overrides);
                // The saved event becomes the one the fresh store's reading is compared with
                // below.
                event = *saved;
            }

            // The meeting is alone when the file holds nothing but it, its copies and possibly the
            // zone; in that case its leaving removes the file.
            const bool alone
                = !hasOther && !hasUnnamed && blocks.size() == (hasZone ? 2 : 1) && after.isEmpty();
            if (leaves && alone) {
                ++seen[QStringLiteral("file removed")];
                QVERIFY2(!QFile::exists(path), qPrintable(what));
            } else {
                // The event without a UID left by its namesake takes a name of its own.
                const QByteArray text
                    = readAll(leaves && namesake ? onlyEventFile(QFileInfo(path).path()) : path);
                // test::outsideEvent, given the meeting's UID and line end, must be the same for
                // the file now and for the file as written, so nothing outside the meeting
                // changed.
                QVERIFY2(test::outsideEvent(text, uid, lineEnd)
                        == test::outsideEvent(kept, uid, lineEnd),
                    qPrintable(QString::fromLatin1(text) + u'\n' + what));
                // Copies are checked only while the meeting stays in the file.
                for (qsizetype index = 0; !leaves && index < copyCount; ++index) {
                    // A moved series takes its overrides along; a copy changed is written anew.
                    if (change != moved) {
                        // Only an edited or dropped copy is rewritten; every other copy must
                        // appear as written, in the round's line end.
                        const bool untouched
                            = !(change == copyEdited || change == copyDropped) || index != changed;
                        QVERIFY2(text.contains(ended(copies.at(index))) == untouched,
                            qPrintable(QStringLiteral("change %1, copy %2 of %3\n")
                                           .arg(change)
                                           .arg(index)
                                           .arg(copy)
                                + what));
                    }
                    const QByteArray mark = ended("X-COPY:" + QByteArray::number(index) + "\r\n");
                    // Each copy's X-COPY line stays unless that copy was the one dropped; an
                    // edited copy keeps its own.
                    QVERIFY2(text.contains(mark) == (change != copyDropped || index != changed),
                        qPrintable(what));
                }
            }
            // Once the meeting leaves a file with no other event in it, reading the rest brings a
            // warning that the file holds no event.
            if (leaves && !alone && !hasOther && !hasUnnamed)
                QTest::ignoreMessage(QtWarningMsg, // what is left is no event
                    QRegularExpression(QStringLiteral("Skipping .*holds no event")));
            // A fresh store rereads the folders from disk, to be compared with the saved event.
            LocalCalendarStore fresh(root, options());
            const auto reread = fresh.event(QString::fromLatin1(uid));
            if (change == deleted) {
                // The name went with the event: the one without a UID left does not take it.
                QVERIFY2(!reread, qPrintable(what));
                continue;
            }
            QVERIFY2(reread, qPrintable(what));
            QCOMPARE(reread->title, event->title);
            QCOMPARE(reread->start, event->start);
            QCOMPARE(reread->calendarId, event->calendarId);
            QCOMPARE(reread->overrides, event->overrides);
        }
        // Prints how often refusals, each change and removed files came up over the rounds.
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            qInfo("%s: %d", qPrintable(it.key()), it.value());
    }

    // An event deleted, or moved to another calendar, takes its own lines out of its file and
    // nothing else: the file goes only when nothing but the event and its zones is in it.
    void anEventLeavingItsFileTakesOnlyItsOwnLines_data()
    {
        // Five files, each moved or deleted. The listed event stands beside a to-do, a journal
        // entry, a VEVENT inside another program's component, a second event without a UID, or
        // only its zone.
        QTest::addColumn<QByteArray>("event"); // the only event of the file the store lists
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QByteArray>("beside"); // the rest of the file's calendar
        QTest::addColumn<bool>("moved"); // rather than deleted

        const QByteArray meeting = "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                                   "DTSTART:20250310T090000Z\r\nDTEND:20250310T100000Z\r\n"
                                   "SUMMARY:Standup\r\nEND:VEVENT\r\n";
        // The same meeting without its UID, which the store then names after the file: shared.
        const QByteArray unnamed = QByteArray(meeting).replace("UID:meeting\r\n", "");
        const QList<std::tuple<const char *, QByteArray, QString, QByteArray>> files {
            {"beside a to-do", meeting, QStringLiteral("meeting"),
                "BEGIN:VTODO\r\nUID:todo\r\nDTSTAMP:20250301T080000Z\r\nSUMMARY:Call back\r\n"
                "END:VTODO\r\n"},
            {"beside a journal entry", meeting, QStringLiteral("meeting"),
                "BEGIN:VJOURNAL\r\nUID:journal\r\nDTSTAMP:20250301T080000Z\r\n"
                "SUMMARY:Minutes\r\nEND:VJOURNAL\r\n"},
            {"beside an event it cannot read", meeting, QStringLiteral("meeting"),
                "BEGIN:X-ARCHIVE\r\nBEGIN:VEVENT\r\nUID:archived\r\nDTSTART:20250303T090000Z\r\n"
                "END:VEVENT\r\nEND:X-ARCHIVE\r\n"},
            {"without a UID, beside a second without one", unnamed, QStringLiteral("shared"),
                QByteArray(unnamed).replace("Standup", "Second")},
            {"beside its zone alone", meeting, QStringLiteral("meeting"),
                "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\n"
                "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\n"
                "END:STANDARD\r\nEND:VTIMEZONE\r\n"},
        };
        for (const auto &[name, event, identifier, beside] : files) {
            for (const bool moved : {false, true}) {
                QTest::addRow("%s, %s", name, moved ? "moved" : "deleted")
                    << event << identifier << beside << moved;
            }
        }
    }

    // Deletes or moves the file's one listed event. Afterwards the file must hold exactly the
    // head, what stood beside the event and the end, unless only a zone stood beside it, in which
    // case the file must be gone. A moved copy must hold none of the neighbours.
    void anEventLeavingItsFileTakesOnlyItsOwnLines()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, identifier);
        QFETCH(QByteArray, beside);
        QFETCH(bool, moved);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/shared.ics"));
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
        writeFile(path, head + event + beside + "END:VCALENDAR\r\n");
        auto stored = store.event(identifier);
        QVERIFY(stored);
        if (moved) {
            const auto other
                = store.createCalendar(QStringLiteral("Other"), {}, LocalCalendarSource::local);
            QVERIFY(other);
            stored->calendarId = other->identifier;
            const auto saved = store.save(*stored);
            QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
            // The copy holds the event alone (and zones).
            const QDir folder(QDir(root()).filePath(other->identifier));
            const QStringList copies = folder.entryList({QStringLiteral("*.ics")});
            QCOMPARE(copies.size(), 1);
            const QByteArray copy = readAll(folder.filePath(copies.first()));
            for (const char *mark : {"VTODO", "VJOURNAL", "X-ARCHIVE", "Second"})
                QVERIFY2(!copy.contains(mark), copy.constData());
        } else {
            QVERIFY(store.remove(identifier));
        }
        // With only a zone beside the event, nothing is left to keep, so the file is removed.
        if (beside.startsWith("BEGIN:VTIMEZONE")) {
            QVERIFY(!QFile::exists(path));
        } else {
            // The second without a UID takes a name of its own, not the first's.
            QCOMPARE(readAll(onlyEventFile(QFileInfo(path).path())),
                head + beside + "END:VCALENDAR\r\n");
        }
    }

    // Rows cover a zoned series, a floating time with a duration and UTC times; the expected lines
    // are ones a rewrite must contain.
    void aRewriteKeepsTheTimeForm_data()
    {
        QTest::addColumn<QByteArray>("start"); // DTSTART and DTEND lines as another program wrote
        QTest::addColumn<int>("shiftMinutes"); // how far the edit moves the event
        QTest::addColumn<QByteArrayList>("expected");

        const QByteArray zoned = "DTSTART;TZID=America/New_York:20250303T200000\r\n"
                                 "DTEND;TZID=America/New_York:20250303T210000\r\n"
                                 "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n";
        QTest::newRow("zoned, title only")
            << zoned << 0
            << QByteArrayList {"DTSTART;TZID=America/New_York:20250303T200000",
                   "DTEND;TZID=America/New_York:20250303T210000", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE"};
        // Moved half an hour later, 20:00 to 21:00 becomes 20:30 to 21:30, still written in the
        // New York zone form.
        QTest::newRow("zoned, moved")
            << zoned << 30
            << QByteArrayList {"DTSTART;TZID=America/New_York:20250303T203000",
                   "DTEND;TZID=America/New_York:20250303T213000"};
        const QByteArray floating = "DTSTART:20250303T200000\r\nDURATION:PT1H\r\n";
        // The floating event, an hour long by DURATION, moves an hour: 21:00 to 22:00, written as
        // floating DTSTART and DTEND.
        QTest::newRow("floating, moved")
            << floating << 60
            << QByteArrayList {"DTSTART:20250303T210000", "DTEND:20250303T220000"};
        const QByteArray inUtc = "DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n";
        QTest::newRow("UTC, moved")
            << inUtc << 60 << QByteArrayList {"DTSTART:20250303T210000Z", "DTEND:20250303T220000Z"};
    }

    // Retitles the event and moves it by the row's minutes. It then checks the saved times and
    // that the file writes them in the form they were read in.
    void aRewriteKeepsTheTimeForm()
    {
        QFETCH(QByteArray, start);
        QFETCH(int, shiftMinutes);
        QFETCH(QByteArrayList, expected);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/meeting.ics"));
        writeFile(path,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\n"
            "UID:meeting\r\nSUMMARY:Meeting\r\n"
                + start + "END:VEVENT\r\nEND:VCALENDAR\r\n");
        auto event = store.event(QStringLiteral("meeting"));
        QVERIFY(event);
        event->title = QStringLiteral("Renamed");
        event->start = event->start.addSecs(shiftMinutes * 60);
        event->end = event->end.addSecs(shiftMinutes * 60);
        const auto saved = store.save(*event);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        QCOMPARE(saved->start, event->start);
        QCOMPARE(saved->end, event->end);
        const QByteArray text = readAll(path);
        for (const QByteArray &line : expected)
            QVERIFY2(text.contains(line), text.constData());
        // No row may keep a DURATION; the end is always written as DTEND.
        QVERIFY2(!text.contains("DURATION"), text.constData());
    }

    // One file holds a series, with its override written before it, and a single event. The store
    // must list two entries, titled Series then Single. An edit of the single event keeps the
    // others, and a move of the series to another calendar takes its master and override into
    // series.ics there. Removing the single event, the last one left, removes the file.
    void everyEventOfAFileIsListed()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/two.ics"));
        writeFile(path,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
            "BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20250310T090000Z\r\n"
            "DTSTART:20250310T100000Z\r\nSUMMARY:Moved once\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:series\r\nDTSTART:20250303T090000Z\r\nDURATION:PT1H\r\n"
            "RRULE:FREQ=WEEKLY\r\nSUMMARY:Series\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:single\r\nDTSTART:20250305T090000Z\r\nSUMMARY:Single\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
        const auto listed = store.events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0));
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).title, QStringLiteral("Series"));
        QCOMPARE(listed.at(1).title, QStringLiteral("Single"));

        // An edit of one leaves the other (and the override) in the file.
        auto single = store.event(QStringLiteral("single"));
        QVERIFY(single);
        single->title = QStringLiteral("Single, edited");
        QVERIFY(store.save(*single));
        QByteArray text = readAll(path);
        for (const char *kept :
            {"SUMMARY:Series", "SUMMARY:Moved once", "SUMMARY:Single\\, edited"})
            QVERIFY2(text.contains(kept), text.constData());

        // Moving one to another calendar takes only its VEVENTs along.
        const auto other
            = store.createCalendar(QStringLiteral("Other"), {}, LocalCalendarSource::local);
        QVERIFY(other);
        // Looked up afresh after the single event's save, and then moved to the new calendar.
        auto series = store.event(QStringLiteral("series"));
        series->calendarId = other->identifier;
        QVERIFY(store.save(*series));
        text = readAll(path);
        QVERIFY2(!text.contains("UID:series"), text.constData());
        QCOMPARE(store.event(QStringLiteral("series"))->calendarId, other->identifier);
        QCOMPARE(store.event(QStringLiteral("single"))->calendarId, calendarId);
        const QString moved
            = QDir(root()).filePath(other->identifier + QStringLiteral("/series.ics"));
        // The override went with the series, and the single event did not.
        QVERIFY(readAll(moved).contains("SUMMARY:Moved once"));
        QVERIFY(!readAll(moved).contains("UID:single"));

        // Removing the last event of a file removes the file; another one's VEVENT alone goes.
        QVERIFY(store.remove(QStringLiteral("single")));
        // Once the series moved out, the single event was all that was left, so its removal takes
        // the file away.
        QVERIFY(!QFile::exists(path));
        QVERIFY(store.remove(QStringLiteral("series")));
        QCOMPARE(store.events(utc(2025, 3, 1, 0), utc(2025, 4, 1, 0)).size(), 0);
    }

    // Inputs a fuzzer found to lose or corrupt a file.
    void aSaveNeverLosesAFile_data()
    {
        // expectedError names part of the save's error, and is empty for a save that succeeds.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expectedError"); // part of the save's error; empty: saved
        QTest::addColumn<QDateTime>("end"); // as read, before and after the save; invalid: no
                                            // event is read, and the file stays as it is

        // An X- component is another program's, kept as written: its VEVENT is none of ours.
        QTest::newRow("a VEVENT inside an X- root") << QByteArray(
            "BEGIN:X-ROOT\r\nBEGIN:VEVENT\r\nUID:fuzz\r\n"
            "DTSTART:20250303T090000Z\r\nDTEND:20250303T100000Z\r\nEND:VEVENT\r\n"
            "END:X-ROOT\r\n") << QString() << QDateTime();
        // 30,000 weeks are 30,000 × 604,800 = 18,144,000,000 seconds, more than the 2,147,483,647
        // a 32-bit int holds. The end must be the start plus 210,000 days.
        QTest::newRow("a duration past libical's integer range")
            << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:fuzz\r\n"
                          "DTSTART:20250303T090000Z\r\nDURATION:P30000W\r\nEND:VEVENT\r\n"
                          "END:VCALENDAR\r\n")
            << QString()
            << utc(2025, 3, 3, 9).addDays(30000 * 7); // not wrapped, nor collapsed to the start
    }

    // With an invalid end in the row, no event may be read and a remove must fail with the file
    // unchanged. Otherwise the event must read with the row's end, be retitled and saved, and read
    // back with the same end. A row that expects an error must leave the file as written.
    void aSaveNeverLosesAFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expectedError);
        QFETCH(QDateTime, end);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/fuzz.ics"));
        writeFile(path, text);
        auto event = store.event(QStringLiteral("fuzz"));
        if (!end.isValid()) {
            QVERIFY(!event);
            QVERIFY(!store.remove(QStringLiteral("fuzz")));
            QCOMPARE(readAll(path), text);
            return;
        }
        QVERIFY(event);
        QCOMPARE(event->end, end);
        event->title = QStringLiteral("Edited");
        const auto saved = store.save(*event);
        if (!expectedError.isEmpty()) {
            QVERIFY(!saved);
            QVERIFY2(
                saved.error().message.contains(expectedError), qPrintable(saved.error().message));
            QCOMPARE(readAll(path), text);
            return;
        }
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        QCOMPARE(saved->end, end);
        QCOMPARE(store.event(QStringLiteral("fuzz"))->end, end);
    }

    // The file's event has a start iCalendar cannot hold. It must be skipped with a warning naming
    // years 1 to 3000, and saving an event in 4048, timed or all-day, must be refused with the
    // same range.
    void aDateICalendarCannotHoldIsRefused()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/far.ics"));
        // ignoreMessage is set before the file is written, so the warning is caught whenever the
        // store reads the file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("far.ics.*years 1 to 3000"));
        writeFile(path,
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:far\r\nDTSTART:4048128Z\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n");
        QVERIFY(!store.event(QStringLiteral("far")));

        LocalEvent event;
        event.calendarId = calendarId;
        event.identifier = QStringLiteral("far");
        event.start = QDateTime(QDate(4048, 12, 8), QTime(0, 0), Qt::UTC);
        event.end = event.start.addSecs(3600);
        const auto saved = store.save(event);
        QVERIFY(!saved);
        QVERIFY2(saved.error().message.contains(QStringLiteral("years 1 to 3000")),
            qPrintable(saved.error().message));
        QVERIFY(!readAll(path).contains("00000000"));
        event.isAllDay = true;
        // The save is refused again when the event is all-day.
        QVERIFY(!store.save(event));
    }

    // The store's zone here is São Paulo, where 4 November 2018 is a day without midnight. The
    // all-day event of 3 November ends on that day. Three rounds of reading and saving must each
    // keep DTEND at 20181104, so the end date never drifts by a day.
    void anAllDayEventEndingOnADayWithoutMidnightKeepsItsDays()
    {
        const QTimeZone saoPaulo(QByteArrayLiteral("America/Sao_Paulo"));
        LocalCalendarStore store(
            root(), {saoPaulo, m_clock.clock(), std::chrono::milliseconds(10)});
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/day.ics"));
        writeFile(path,
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:day\r\nDTSTART;VALUE=DATE:20181103\r\n"
            "DTEND;VALUE=DATE:20181104\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        for (int save = 0; save < 3; ++save) {
            auto event = store.event(QStringLiteral("day"));
            QVERIFY(event);
            QVERIFY(store.save(*event));
            QVERIFY2(
                readAll(path).contains("DTEND;VALUE=DATE:20181104"), readAll(path).constData());
        }
    }

    // Five times, starts the endlessSaver child on the test's root, waits until its first save is
    // done, kills it a few random milliseconds later and opens a new store. The busy event must
    // read whole, with a title from some round and all 20,000 characters of notes, and the folder
    // must hold no leftover file.
    void aSaveKilledHalfWayLeavesAWholeFileAndNoLeftover()
    {
        const QString calendarId
            = LocalCalendarStore(root(), options()).calendars().first().identifier;
        const QString folder = QDir(root()).filePath(calendarId);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TOLVO_STORE_ROOT"), root());
        // The kill delays come from a printed seed; TOLVO_TEST_SEED replays a failing run.
        bool seeded = false;
        quint32 seed = qEnvironmentVariable("TOLVO_TEST_SEED").toUInt(&seeded);
        if (!seeded)
            seed = QRandomGenerator::global()->generate();
        qInfo("kill delays from seed %u", seed);
        QRandomGenerator delays(seed);
        for (int kill = 0; kill < 5; ++kill) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            test::startChild(child, "endlessSaver", environment);
            // Waits up to 20 s for the child's line saying its first save is done.
            QVERIFY(QTest::qWaitFor([&child] { return child.canReadLine(); }, 20'000));
            // Somewhere in a save: most of its time goes to the temporary file.
            const int delayMs = int(delays.bounded(1, 30));
            QTest::qWait(delayMs);
            // QProcess::kill sends SIGKILL on Unix, so the child cannot finish its write.
            child.kill();
            QVERIFY(child.waitForFinished(10'000));

            LocalCalendarStore store(root(), options());
            const auto event = store.event(QStringLiteral("busy"));
            QVERIFY(event);
            QVERIFY2(event->title.startsWith(QStringLiteral("Round ")), qPrintable(event->title));
            QCOMPARE(event->notes.value_or(QString()).size(), 20'000);
            // No temporary file of the killed save may be left.
            QCOMPARE(strayFiles(folder), QStringList());
        }
    }

    // Puts five files into a calendar folder: a temporary file named after a process that has
    // exited, one named after this process, and three that only look alike. A new store reading
    // the folder must remove only the first.
    void onlyTheLeftoversOfDeadWritersAreRemoved()
    {
        const QString calendarId
            = LocalCalendarStore(root(), options()).calendars().first().identifier;
        const QDir folder(QDir(root()).filePath(calendarId));
        QProcess finished;
        // Starting true and waiting for it to finish gives the identifier of a process known to
        // have ended.
        finished.start(QStringLiteral("true"), {});
        QVERIFY(finished.waitForStarted());
        const qint64 deadPid = finished.processId();
        QVERIFY(finished.waitForFinished());
        // Leftover names carry the writer's process identifier, which is how a dead writer's file
        // is told from a live one's.
        const QString dead = QStringLiteral(".tolvo-%1-a.tmp").arg(deadPid);
        const QString live
            = QStringLiteral(".tolvo-%1-b.tmp").arg(QCoreApplication::applicationPid());
        // Other programs' files, whatever their names suggest.
        const QStringList foreign {QStringLiteral("x.ics.Ab12Cd"), QStringLiteral(".tolvo-x.tmp"),
            QStringLiteral(".other.tmp")};
        for (const QString &name : QStringList {dead, live} + foreign)
            writeFile(folder.filePath(name), "BEGIN:VCALENDAR\r\n");

        LocalCalendarStore store(root(), options());
        // The listing makes the store read the folder; none of these files is an event.
        QVERIFY(store.events(utc(2025, 1, 1, 0), utc(2026, 1, 1, 0)).isEmpty());
        QVERIFY(!QFile::exists(folder.filePath(dead)));
        QVERIFY(QFile::exists(folder.filePath(live)));
        for (const QString &name : foreign)
            QVERIFY2(QFile::exists(folder.filePath(name)), qPrintable(name));
    }

    // broken.ics is not a calendar, and three listings must each skip it. The store must warn that
    // it is skipped; after the file is rewritten, the warning must come again.
    void anUnreadableFileIsLoggedOncePerChange()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/broken.ics"));
        writeFile(path, "not a calendar");
        // ignoreMessage fails the test if the warning does not come; one warning is expected for
        // each version of the file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skipping .*broken.ics"));
        for (int read = 0; read < 3; ++read)
            QVERIFY(store.events(utc(2025, 1, 1, 0), utc(2026, 1, 1, 0)).isEmpty());
        writeFile(path, "still not a calendar");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skipping .*broken.ics"));
        for (int read = 0; read < 3; ++read)
            QVERIFY(store.events(utc(2025, 1, 1, 0), utc(2026, 1, 1, 0)).isEmpty());
    }

    // While a ReadScope exists, the store must not see a file another program adds, yet must find
    // what it saves itself. Once the scope ends, the next look-up finds the added file.
    void aReadScopeLooksAtTheDiskOnceButSeesItsOwnWrites()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString outside = QDir(root()).filePath(calendarId + QStringLiteral("/outside.ics"));
        LocalEvent event;
        event.calendarId = calendarId;
        event.title = QStringLiteral("Standup");
        event.start = utc(2025, 3, 4, 9);
        event.end = event.start.addSecs(900);
        QString id;
        {
            const LocalCalendarStore::ReadScope scope(store);
            QVERIFY(!store.event(QStringLiteral("all-day-1")));
            // Another program's file, written during the pass, waits for the next one...
            QVERIFY(QFile::copy(dataFile(QStringLiteral("all-day.ics")), outside));
            QVERIFY(!store.event(QStringLiteral("all-day-1")));
            // ...but what the store itself writes is read back at once.
            const auto saved = store.save(event);
            QVERIFY(saved);
            id = saved->identifier;
            QCOMPARE(store.event(id)->title, QStringLiteral("Standup"));
        }
        // The scope has ended, so this look-up finds all-day-1, the file added during it.
        QVERIFY(store.event(QStringLiteral("all-day-1")));

        // Presence in a span, without a listing: the span is half-open like `events`.
        QVERIFY(store.hasEventIn(id, event.start.addSecs(600), event.end.addSecs(600)));
        // The event runs from 09:00 to 09:15 UTC. The previous span, 09:10 to 09:25, overlaps it,
        // while this one starts at its exclusive end.
        QVERIFY(!store.hasEventIn(id, event.end, event.end.addSecs(3600)));
        QVERIFY(!store.hasEventIn(QStringLiteral("unknown"), event.start, event.end));
    }

    // Without waiting for the watcher: the next read sees what other programs added, moved and
    // removed, folders and files alike, and what the store wrote itself does not hide them.
    void theNextReadSeesFoldersChangedByOthers()
    {
        // Each look-up must reflect what other programs changed just before it: a new calendar
        // folder, a file renamed into the store's own folder, a file removed, and a whole folder
        // removed.
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString events = QDir(root()).filePath(calendarId + QStringLiteral("/all-day.ics"));
        const QString synced = QDir(root()).filePath(QStringLiteral("synced"));
        const QString sharedId = QStringLiteral("all-day-1");
        QVERIFY(!store.event(sharedId));

        QVERIFY(QDir().mkpath(synced));
        QVERIFY(QFile::copy(dataFile(QStringLiteral("all-day.ics")),
            QDir(synced).filePath(QStringLiteral("all-day.ics"))));
        // A folder made by another program becomes a calendar whose identifier is the folder's
        // name, synced.
        QCOMPARE(store.event(sharedId)->calendarId, QStringLiteral("synced"));

        // The store's own write notes its folder; a file moved in with it still counts.
        LocalEvent own;
        own.calendarId = calendarId;
        own.title = QStringLiteral("Standup");
        own.start = utc(2025, 3, 4, 9);
        own.end = own.start.addSecs(900);
        // The rename into the store's own folder comes just before the store's own save there, and
        // the look-up after the save must still find the renamed file in its new calendar.
        QVERIFY(QFile::rename(QDir(synced).filePath(QStringLiteral("all-day.ics")), events));
        QVERIFY(store.save(own));
        QCOMPARE(store.event(sharedId)->calendarId, calendarId);

        QVERIFY(QFile::remove(events));
        QVERIFY(!store.event(sharedId));
        QVERIFY(QFile::copy(dataFile(QStringLiteral("all-day.ics")),
            QDir(synced).filePath(QStringLiteral("all-day.ics"))));
        QVERIFY(store.event(sharedId));
        QVERIFY(QDir(synced).removeRecursively());
        // With synced gone, its event and its calendar are gone too, leaving the one calendar.
        QVERIFY(!store.event(sharedId));
        QCOMPARE(store.calendars().size(), 1);
    }

    // A QSignalSpy on storeChanged waits up to five seconds for each change made outside the
    // store, and for one calendar made through it.
    void changesOnDiskAreNoticed()
    {
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/outside.ics"));
        QSignalSpy changed(&store, &LocalCalendarStore::storeChanged);

        // A new file from another program.
        QFile::copy(dataFile(QStringLiteral("all-day.ics")), path);
        QVERIFY(changed.wait(5000));
        QVERIFY(store.event(QStringLiteral("all-day-1")));

        // An atomic replace, twice: the watch on the file is re-armed each time.
        for (const char *title : {"First", "Second"}) {
            changed.clear();
            // writeFile replaces the file by renaming a new one over it, the case that needs the
            // watch re-armed.
            writeFile(path,
                readAll(dataFile(QStringLiteral("all-day.ics"))).replace("Conference", title));
            QVERIFY(changed.wait(5000));
            QCOMPARE(store.event(QStringLiteral("all-day-1"))->title, QString::fromLatin1(title));
        }

        // An edit in place, which only the watch on the file itself reports.
        changed.clear();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Third! has as many bytes as Second, so writing over the file from the start replaces
            // the title without leaving old bytes at the end.
            const QByteArray text = file.readAll().replace("Second", "Third!");
            file.seek(0);
            file.write(text);
        }
        QVERIFY(changed.wait(5000));
        QCOMPARE(store.event(QStringLiteral("all-day-1"))->title, QStringLiteral("Third!"));

        // A new calendar folder.
        changed.clear();
        // A calendar the store itself creates is reported as well.
        QVERIFY(store.createCalendar(QStringLiteral("Extra"), {}, LocalCalendarSource::local));
        QVERIFY(changed.wait(5000));
    }

    // Moving a series moves what names its occurrences, each in the form it was written in.
    void aMovedSeriesKeepsItsExceptions_data()
    {
        // Each row gives the master's times and rules, overrides of the same UID, the new start,
        // and lines the rewritten file must contain.
        QTest::addColumn<QByteArray>("series"); // the master's times and rules
        QTest::addColumn<QByteArray>("overrides"); // VEVENTs of the same UID
        QTest::addColumn<QDateTime>("newStart");
        QTest::addColumn<QByteArrayList>("expected");

        const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
        // An hour later, the excluded and added dates and the rule's UTC UNTIL, 08:30Z to 09:30Z,
        // all move an hour. The override moved to 14:00 keeps that start while its RECURRENCE-ID
        // moves, and SEQUENCE becomes 1 because the times changed.
        QTest::newRow("zoned, an hour later")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20261209T093000\r\n"
                          "DTEND;TZID=Europe/Berlin:20261209T100000\r\n"
                          "RRULE:FREQ=WEEKLY;UNTIL=20270113T083000Z\r\n"
                          "EXDATE;TZID=Europe/Berlin:20261216T093000\r\n"
                          "RDATE;TZID=Europe/Berlin:20261226T093000\r\n")
            << QByteArray("BEGIN:VEVENT\r\nUID:series\r\n"
                          "RECURRENCE-ID;TZID=Europe/Berlin:20261223T093000\r\n"
                          "DTSTART;TZID=Europe/Berlin:20261223T093000\r\n"
                          "DTEND;TZID=Europe/Berlin:20261223T100000\r\n"
                          "SUMMARY:Renamed once\r\nEND:VEVENT\r\n"
                          "BEGIN:VEVENT\r\nUID:series\r\n"
                          "RECURRENCE-ID;TZID=Europe/Berlin:20261230T093000\r\n"
                          "DTSTART;TZID=Europe/Berlin:20261230T140000\r\n"
                          "DTEND;TZID=Europe/Berlin:20261230T143000\r\n"
                          "SUMMARY:Moved once\r\nEND:VEVENT\r\n")
            << QDateTime(QDate(2026, 12, 9), QTime(10, 30), berlin)
            << QByteArrayList {"DTSTART;TZID=Europe/Berlin:20261209T103000",
                   "EXDATE;TZID=Europe/Berlin:20261216T103000",
                   "RDATE;TZID=Europe/Berlin:20261226T103000", "UNTIL=20270113T093000Z",
                   // left in place: moves along; moved apart: keeps its own time
                   "RECURRENCE-ID;TZID=Europe/Berlin:20261223T103000",
                   "DTSTART;TZID=Europe/Berlin:20261223T103000",
                   "DTEND;TZID=Europe/Berlin:20261223T110000",
                   "RECURRENCE-ID;TZID=Europe/Berlin:20261230T103000",
                   "DTSTART;TZID=Europe/Berlin:20261230T140000", "SEQUENCE:1"};
        // A week on the wall clock is an hour less across the change to summer time.
        QTest::newRow("zoned, a week later across a DST change")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20260325T093000\r\n"
                          "DTEND;TZID=Europe/Berlin:20260325T100000\r\n"
                          "RRULE:FREQ=WEEKLY\r\nEXDATE;TZID=Europe/Berlin:20260408T093000\r\n"
                          "EXDATE:20260415T073000Z\r\n")
            << QByteArray() << QDateTime(QDate(2026, 4, 1), QTime(9, 30), berlin)
            << QByteArrayList {
                   "EXDATE;TZID=Europe/Berlin:20260415T093000", "EXDATE:20260422T073000Z"};
        // A day later for an all-day series: 7 December becomes the 8th, and the excluded and
        // overridden days move from the 14th and 21st to the 15th and 22nd.
        QTest::newRow("all-day, a day later")
            << QByteArray("DTSTART;VALUE=DATE:20261207\r\nDTEND;VALUE=DATE:20261208\r\n"
                          "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;VALUE=DATE:20261214\r\n")
            << QByteArray("BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID;VALUE=DATE:20261221\r\n"
                          "DTSTART;VALUE=DATE:20261221\r\nSUMMARY:Renamed once\r\n"
                          "END:VEVENT\r\n")
            << QDateTime(QDate(2026, 12, 8), QTime(0, 0), m_newYork)
            << QByteArrayList {"DTSTART;VALUE=DATE:20261208", "EXDATE;VALUE=DATE:20261215",
                   "RECURRENCE-ID;VALUE=DATE:20261222", "DTSTART;VALUE=DATE:20261222"};
        // The override moved to 10:00 keeps that start, while its RECURRENCE-ID follows the half
        // hour to 09:30Z.
        QTest::newRow("UTC, half an hour later")
            << QByteArray("DTSTART:20250303T090000Z\r\nDTEND:20250303T091500Z\r\n"
                          "RRULE:FREQ=WEEKLY;COUNT=10\r\nEXDATE:20250310T090000Z\r\n")
            << QByteArray("BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20250317T090000Z\r\n"
                          "DTSTART:20250317T100000Z\r\nSUMMARY:Moved once\r\nEND:VEVENT\r\n")
            << utc(2025, 3, 3, 9, 30)
            << QByteArrayList {"EXDATE:20250310T093000Z", "RECURRENCE-ID:20250317T093000Z",
                   "DTSTART:20250317T100000Z"};
        // A rule that pins the weekday keeps its occurrences on Wednesdays: a day's move
        // would put the exceptions on Thursdays, which the rule never makes.
        const QByteArray wednesdays("DTSTART;TZID=Europe/Berlin:20260107T093000\r\n"
                                    "DTEND;TZID=Europe/Berlin:20260107T100000\r\n"
                                    "RRULE:FREQ=WEEKLY;BYDAY=WE;COUNT=6\r\n"
                                    "EXDATE;TZID=Europe/Berlin:20260114T093000\r\n"
                                    "EXDATE:20260128T083000Z\r\n");
        const QByteArray renamedWednesday("BEGIN:VEVENT\r\nUID:series\r\n"
                                          "RECURRENCE-ID;TZID=Europe/Berlin:20260121T093000\r\n"
                                          "DTSTART;TZID=Europe/Berlin:20260121T093000\r\n"
                                          "DTEND;TZID=Europe/Berlin:20260121T100000\r\n"
                                          "SUMMARY:Renamed once\r\nEND:VEVENT\r\n");
        QTest::newRow("pinned weekday, a day later")
            << wednesdays << renamedWednesday << QDateTime(QDate(2026, 1, 8), QTime(9, 30), berlin)
            << QByteArrayList {"DTSTART;TZID=Europe/Berlin:20260108T093000",
                   "EXDATE;TZID=Europe/Berlin:20260114T093000", "EXDATE:20260128T083000Z",
                   "RECURRENCE-ID;TZID=Europe/Berlin:20260121T093000",
                   "DTSTART;TZID=Europe/Berlin:20260121T093000"};
        // Only the time of day moves the occurrences the rule keeps on their day.
        QTest::newRow("pinned weekday, a day and an hour later")
            << wednesdays << renamedWednesday << QDateTime(QDate(2026, 1, 8), QTime(10, 30), berlin)
            << QByteArrayList {"EXDATE;TZID=Europe/Berlin:20260114T103000",
                   "EXDATE:20260128T093000Z", "RECURRENCE-ID;TZID=Europe/Berlin:20260121T103000",
                   "DTSTART;TZID=Europe/Berlin:20260121T103000"};
        // The rule pins day 15 of the month, so the excluded 15 February stays while the start
        // moves to the 16th.
        QTest::newRow("pinned month day, all-day, a day later")
            << QByteArray("DTSTART;VALUE=DATE:20260115\r\nDTEND;VALUE=DATE:20260116\r\n"
                          "RRULE:FREQ=MONTHLY;BYMONTHDAY=15;COUNT=4\r\n"
                          "EXDATE;VALUE=DATE:20260215\r\n")
            << QByteArray() << QDateTime(QDate(2026, 1, 16), QTime(0, 0), m_newYork)
            << QByteArrayList {"DTSTART;VALUE=DATE:20260116", "EXDATE;VALUE=DATE:20260215"};
        // Several pinned weekdays from Monday 5 January: the first meeting moved to Tuesday
        // or Wednesday leaves the others on their days, the cancelled and changed ones too.
        QTest::newRow("weekdays, a day later")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20260105T090000\r\n"
                          "DTEND;TZID=Europe/Berlin:20260105T093000\r\n"
                          "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=20\r\n"
                          "EXDATE;TZID=Europe/Berlin:20260113T090000\r\n")
            << QByteArray() << QDateTime(QDate(2026, 1, 6), QTime(9, 0), berlin)
            << QByteArrayList {"DTSTART;TZID=Europe/Berlin:20260106T090000",
                   "EXDATE;TZID=Europe/Berlin:20260113T090000"};
        // The start moves from Monday 5 January to Wednesday the 7th, a day the rule also makes,
        // so the excluded date, the UNTIL and the override all stay as they were.
        QTest::newRow("Monday, Wednesday, Friday, two days later")
            << QByteArray("DTSTART:20260105T080000Z\r\nDTEND:20260105T083000Z\r\n"
                          "RRULE:FREQ=WEEKLY;UNTIL=20260130T080000Z;BYDAY=MO,WE,FR\r\n"
                          "EXDATE:20260114T080000Z\r\n")
            << QByteArray("BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20260112T080000Z\r\n"
                          "DTSTART:20260112T080000Z\r\nDTEND:20260112T083000Z\r\n"
                          "SUMMARY:Renamed once\r\nEND:VEVENT\r\n")
            << utc(2026, 1, 7, 8)
            << QByteArrayList {"DTSTART:20260107T080000Z", "EXDATE:20260114T080000Z",
                   "UNTIL=20260130T080000Z", "RECURRENCE-ID:20260112T080000Z",
                   "DTSTART:20260112T080000Z"};
    }

    // Writes series.ics with the row's master and overrides, and moves the series to the new start
    // keeping its length. The saved start and every expected line are then checked, and a fresh
    // store must list a single entry over 2025 to 2027.
    void aMovedSeriesKeepsItsExceptions()
    {
        QFETCH(QByteArray, series);
        QFETCH(QByteArray, overrides);
        QFETCH(QDateTime, newStart);
        QFETCH(QByteArrayList, expected);

        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString path = QDir(root()).filePath(calendarId + QStringLiteral("/series.ics"));
        writeFile(path,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\n"
            "UID:series\r\nSUMMARY:Series\r\n"
                + series + "END:VEVENT\r\n" + overrides + "END:VCALENDAR\r\n");
        auto event = store.event(QStringLiteral("series"));
        QVERIFY(event);
        const qint64 length = event->start.secsTo(event->end);
        event->start = newStart;
        event->end = newStart.addSecs(length);
        const auto saved = store.save(*event);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        QCOMPARE(saved->start, newStart);
        const QByteArray text = readAll(path);
        for (const QByteArray &line : expected)
            QVERIFY2(text.contains(line), qPrintable(line + "\n" + text));
        QCOMPARE(LocalCalendarStore(root(), options())
                     .events(utc(2025, 1, 1, 0), utc(2028, 1, 1, 0))
                     .size(),
            1);
    }

    // Notes, titles and places as iCalendar text holds them: what a save writes reads back
    // unchanged, and no control character reaches the file.
    void aSaveWritesWhatItReadsBack_data()
    {
        // Rows give a text for the title, notes and location and what must be read back. An empty
        // stored value means the notes and location are absent and the title is empty.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // empty: no such property

        // A lone CR and a CRLF both come back as one LF.
        QTest::newRow("lone CR") << QStringLiteral("ends\rand") << QStringLiteral("ends\nand");
        QTest::newRow("CRLF") << QStringLiteral("one\r\ntwo") << QStringLiteral("one\ntwo");
        // Characters 0x01, 0x7f and 0x1b are dropped while the tab stays.
        QTest::newRow("control characters")
            << QStringLiteral("a\u0001b\u007fc\td\u001be") << QStringLiteral("abc\tde");
        QTest::newRow("nothing but controls") << QStringLiteral("\u0001\u0002") << QString();
        // libical trims a value's line: a space a dropped control left at the end would go.
        QTest::newRow("blanks at the ends")
            << QStringLiteral(" \tpadded \u000c") << QStringLiteral("padded");
    }

    // Saves one event with the row's text in its title, notes and location. The saved event, a
    // fresh reading and ics::storedForm must agree with the row. The file, with its CRLF line ends
    // taken out, may hold no control character but tab.
    void aSaveWritesWhatItReadsBack()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);

        LocalCalendarStore store(root(), options());
        LocalEvent event;
        event.calendarId = store.calendars().first().identifier;
        event.identifier = QStringLiteral("texts");
        event.title = text;
        event.notes = text;
        event.location = text;
        event.start = utc(2025, 3, 4, 9);
        event.end = event.start.addSecs(1800);
        const auto saved = store.save(event);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().describe()));
        const auto expected
            = stored.isEmpty() ? std::optional<QString>() : std::optional<QString>(stored);
        for (const LocalEvent &read :
            {*saved, *LocalCalendarStore(root(), options()).event(event.identifier)}) {
            QCOMPARE(read.title, stored);
            QCOMPARE(read.notes, expected);
            QCOMPARE(read.location, expected);
        }
        QCOMPARE(ics::storedForm(event).notes, expected);
        const QByteArray file
            = readAll(QDir(root()).filePath(event.calendarId + QStringLiteral("/texts.ics")));
        // Line ends are taken out first, because CRLF properly ends every line.
        const QByteArray withoutLineEnds = QByteArray(file).replace("\r\n", "");
        QVERIFY2(std::none_of(withoutLineEnds.cbegin(), withoutLineEnds.cend(),
                     [](char c) { return (uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f; }),
            file.constData());
    }

    // Other clients and servers see a new version when the times change, and only then.
    void aSaveThatMovesAnEventRaisesItsSequence()
    {
        // A new event carries no SEQUENCE and a retitle adds none. Moving it an hour gives
        // SEQUENCE:1, and lengthening it by ten minutes gives SEQUENCE:2.
        LocalCalendarStore store(root(), options());
        LocalEvent event;
        event.calendarId = store.calendars().first().identifier;
        event.identifier = QStringLiteral("versions");
        event.title = QStringLiteral("Planning");
        event.start = utc(2025, 3, 4, 9);
        event.end = event.start.addSecs(1800);
        QVERIFY(store.save(event));
        const QString path = QDir(root()).filePath(event.calendarId + "/versions.ics");
        QVERIFY(!readAll(path).contains("SEQUENCE"));
        event.title = QStringLiteral("Planning, renamed");
        QVERIFY(store.save(event));
        QVERIFY(!readAll(path).contains("SEQUENCE"));
        event.start = event.start.addSecs(3600);
        event.end = event.end.addSecs(3600);
        QVERIFY(store.save(event));
        QVERIFY(readAll(path).contains("SEQUENCE:1"));
        event.end = event.end.addSecs(600);
        QVERIFY(store.save(event));
        QVERIFY(readAll(path).contains("SEQUENCE:2"));
    }

    // A folder the store cannot read is not an empty one: nothing is made in its place and
    // what was known of it stays.
    void anUnreadableFolderIsNotAnEmptyOne()
    {
        // Under test::Unprivileged, the event's folder is made unreadable. The store must warn
        // with the system's text for EACCES and keep listing, finding and placing the event it
        // already knew. A new store over a root it can enter but not list must list nothing and
        // create no calendar; once the permissions are restored, it finds the one calendar and its
        // event.
        QVERIFY(QDir().mkpath(root()));
        const test::Unprivileged user(m_dir->path());
        const QDateTime from = utc(2025, 1, 1, 0);
        const QDateTime to = utc(2026, 1, 1, 0);
        LocalCalendarStore store(root(), options());
        const QString calendarId = store.calendars().first().identifier;
        const QString folder = QDir(root()).filePath(calendarId);
        LocalEvent event;
        event.calendarId = calendarId;
        event.identifier = QStringLiteral("kept");
        event.start = utc(2025, 3, 4, 9);
        event.end = event.start.addSecs(1800);
        QVERIFY(store.save(event));

        QTest::ignoreMessage(QtWarningMsg, unreadableWarning(EACCES));
        // No permissions at all on the calendar folder.
        QVERIFY(QFile::setPermissions(folder, {}));
        QCOMPARE(store.events(from, to).size(), 1);
        QVERIFY(store.event(event.identifier));
        QVERIFY(store.hasEventIn(event.identifier, event.start, event.end));

        // Not even a new store over a root it cannot list makes a calendar there.
        QVERIFY(QFile::setPermissions(
            root(), QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        // The root has kept write and search but lost read, so its folders cannot be listed.
        QTest::ignoreMessage(QtWarningMsg, unreadableWarning(EACCES));
        LocalCalendarStore fresh(root(), options());
        QVERIFY(fresh.events(from, to).isEmpty());
        QVERIFY(
            QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Still one calendar after the restore, since the store made none while it could not list
        // the root.
        QCOMPARE(fresh.calendars().size(), 1);
        QCOMPARE(fresh.events(from, to).size(), 1);
    }

    // A failed write or remove says why, in the system's words.
    void errorsNameTheirCause()
    {
        // Each failing write or remove must carry the system's own text for its error code: EFBIG
        // for a file that may not grow, EACCES for a folder that cannot be written.
        QVERIFY(QDir().mkpath(root()));
        const test::Unprivileged user(m_dir->path());
        LocalCalendarStore store(root(), options());
        LocalEvent event;
        event.calendarId = store.calendars().first().identifier;
        event.identifier = QStringLiteral("cause");
        event.start = utc(2025, 3, 4, 9);
        event.end = event.start.addSecs(1800);
        QVERIFY(store.save(event));

        {
            // A file that cannot grow stands in for a full disk.
            rlimit limit {};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            const rlimit before = limit;
            // A 512-byte file size limit, set against notes of 4,096 characters.
            limit.rlim_cur = 512;
            // SIGXFSZ is ignored while the limit holds, so the oversized write fails with EFBIG
            // instead of ending the test process.
            const auto previous = ::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            event.notes = QString(4096, QLatin1Char('x'));
            // The limit and the handler are put back right after this save, before any check,
            // because a failed QVERIFY returns at once and would leave them set.
            const auto saved = store.save(event);
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::signal(SIGXFSZ, previous);
            QVERIFY(!saved);
            QVERIFY2(saved.error().message.contains(systemText(EFBIG)),
                qPrintable(saved.error().message));
        }

        const QString folder = QDir(root()).filePath(event.calendarId);
        // Read and search only: the folder's files can be read, but none can be created, renamed
        // or removed there.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const auto removed = store.remove(event.identifier);
        QVERIFY(!removed);
        QVERIFY2(removed.error().message.contains(systemText(EACCES)),
            qPrintable(removed.error().message));
        // Without notes the save is small, so its refusal can only come from the folder's
        // permissions.
        event.notes.reset();
        const auto saved = store.save(event);
        QVERIFY(!saved);
        QVERIFY2(
            saved.error().message.contains(systemText(EACCES)), qPrintable(saved.error().message));
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Once the permissions are back the event is still there, as both failures left it as it
        // was.
        QVERIFY(store.event(event.identifier));
    }
};

TOLVO_TEST_MAIN(LocalCalendarStoreTest)
#include "LocalCalendarStoreTest.moc"
