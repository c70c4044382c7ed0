/*
 * Tests the copying of Google calendar events into a LocalCalendarStore kept in a fresh temporary
 * directory. `init` builds the store, a settings file, a SQLite database and an
 * AppleCalendarClient over them, then the SyncCalendarsClient over the client and database, with a
 * logger that collects errors in `m_logged`. Tests drive three entry points:
 * `syncGoogleChangesToLocal` for batches of changes, `reconcileGoogleEventsToLocal` for whole
 * listings, and `retryPendingCopies` for the journal of failed copies. They then inspect store
 * events, mapping rows, journal entries and logged errors. A fake clock is advanced by hand, so
 * stored times can be compared exactly.
 */
#include "services/SyncCalendarsClient.h"
#include "core/Dependencies.h"
#include "platform/LocalCalendarStore.h"
#include "services/AppDatabase.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

using namespace tolvo;

// Registers the type with Qt's meta-type system so that `QTest::addColumn` and `QFETCH` can carry
// optional texts in `anUnchangedCopyIsNotWrittenAgain_data`.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// The minute defaults to 0, so utc(2025, 3, 10, 9) is 09:00 UTC on 10 March 2025.
QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// Base event for most tests, so that a test only picks the id and the title; the other fields are
// fixed and are what `theFieldsAreCopied` expects.
GoogleCalendarEvent googleEvent(const QString &id, const QString &summary)
{
    GoogleCalendarEvent event;
    event.id = id;
    event.summary = summary;
    // Derived from the title: "Offsite" gives "Offsite notes".
    event.description = summary + QStringLiteral(" notes");
    event.location = QStringLiteral("Room 2");
    // A one-hour event, 09:00 to 10:00 UTC on 10 March 2025, the day after the fixture clock's
    // start.
    event.start = utc(2025, 3, 10, 9);
    event.end = utc(2025, 3, 10, 10);
    return event;
}

// Shared by the series tests and the all-day tests; the series' UTC times below depend on Berlin
// being UTC+1 in December.
const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

// Six weeks of a 10:30 meeting in Berlin from Wednesday 16 December 2026.
GoogleCalendarEvent weeklySeries()
{
    GoogleCalendarEvent series = googleEvent(QStringLiteral("weekly"), QStringLiteral("Sync"));
    // 10:30 Berlin in December is 09:30 UTC, which is why occurrence ids and excluded dates in the
    // tests end in T093000Z.
    series.start = QDateTime(QDate(2026, 12, 16), QTime(10, 30), berlin);
    // Half an hour long, so each occurrence ends at 11:00 Berlin time.
    series.end = series.start->addSecs(1800);
    series.startTimeZone = QStringLiteral("Europe/Berlin");
    series.recurrence = {QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=6")};
    return series;
}

// The series' occurrence at `original`, as Google lists it once it was changed or cancelled.
GoogleCalendarEvent occurrenceOf(const GoogleCalendarEvent &series, const QDateTime &original)
{
    GoogleCalendarEvent event = series;
    // The Google id scheme the tests rely on: the series id, an underscore and the original start
    // in UTC, so 23 December 2026 10:30 Berlin gives "weekly_20261223T093000Z".
    event.id = series.id + QLatin1Char('_')
        + original.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Cleared so the occurrence is not itself a series; `recurringEventId` and `originalStartTime`
    // are what tie it back to its series and its slot.
    event.recurrence.clear();
    event.recurringEventId = series.id;
    event.originalStartTime = original;
    event.start = original;
    // Same 30-minute length as the series, counted from the original start, until a test moves it.
    event.end = original.addSecs(1800);
    return event;
}

// "add g1 Title", "modify g1 Title", "delete g1"; a title "!nostart" makes an event the store
// refuses.
GoogleCalendarChange parseChange(const QString &text)
{
    // Splitting on single spaces means a title can only be one word.
    const QStringList words = text.trimmed().split(QLatin1Char(' '));
    GoogleCalendarEvent event = googleEvent(words.value(1), words.value(2));
    // Without start and end the event is one the store refuses, which is how the scenarios make
    // one change of a batch fail.
    if (words.value(2) == u"!nostart") {
        event.start.reset();
        event.end.reset();
    }
    // Any first word other than "add" or "modify" gives a deletion, so "delete" is never tested
    // for.
    if (words.first() == u"add")
        return GoogleCalendarChange::added(event);
    if (words.first() == u"modify")
        return GoogleCalendarChange::modified(event);
    return GoogleCalendarChange::deleted(event);
}
} // namespace

class SyncCalendarsClientTest : public QObject
{
    Q_OBJECT

private:
    // Replaced in `init`, which Qt Test runs before each test function and each data row, so every
    // run starts with an empty store, settings file and database.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Starts at 12:00 UTC on 9 March 2025 and only moves when a test advances it, so sync dates
    // and retry times equal exact offsets from `now()`.
    test::FakeClock m_clock {utc(2025, 3, 9, 12)};
    std::shared_ptr<LocalCalendarStore> m_store;
    UserDefaultsClient m_settings;
    DatabaseClient m_database;
    AppleCalendarClient m_apple;
    // Every error the copier reports through its logging callback; tests compare its size with the
    // expected count.
    QList<Error> m_logged;
    SyncCalendarsClient m_copier;

    // Runs one batch synchronously for calendar key "g" against the shared store; the result fails
    // when any change in the batch failed.
    VoidResult copy(const QList<GoogleCalendarChange> &changes)
    {
        return QCoro::waitFor(
            m_copier.syncGoogleChangesToLocal(changes, QStringLiteral("g"), m_store));
    }
    // A window wide enough for every event used here, including the 2026 and 2027 ones.
    QList<LocalEvent> allEvents() const
    {
        return m_store->events(utc(2000, 1, 1, 0), utc(2100, 1, 1, 0));
    }

private slots:
    // Order matters: the store and settings must exist before the calendar client, and the copier
    // takes the calendar client and the database.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_shared<LocalCalendarStore>(m_dir->filePath(QStringLiteral("calendars")),
            LocalCalendarStore::Options {
                QTimeZone::utc(), m_clock.clock(), std::chrono::milliseconds(10)});
        m_settings = UserDefaultsClient::atPath(m_dir->filePath(QStringLiteral("settings.ini")));
        auto database = AppDatabase::open(m_dir->filePath(QStringLiteral("db.sqlite")));
        // Aborts this test function when the database cannot be opened, before any client is built
        // over it.
        QVERIFY(database);
        m_database = DatabaseClient::over(*database, m_clock.clock());
        m_apple = AppleCalendarClient::over(std::make_shared<AppleCalendarSession>(
            m_store, m_settings, CalendarAccessPrompt {}, m_clock.clock()));
        // Chooses the store's first calendar as the target for new copies; the "!unchoose"
        // scenario step removes this choice again.
        m_apple.storeCalendar(m_store->calendars().first());
        m_logged.clear();
        // The logging callback captures `this`, so logged errors land in `m_logged`, which was
        // cleared just before.
        m_copier = SyncCalendarsClient::over(std::make_shared<SyncCalendarsSession>(
            m_apple, m_database, CacheManager {},
            [this](const Error &error) { m_logged.append(error); }, m_clock.clock()));
    }

    // Beside change batches, a call can be "!unchoose", which removes the chosen calendar from the
    // settings, or "!removeCopy gN", which deletes gN's copy from the store while leaving its
    // mapping row.
    void scenarios_data()
    {
        QTest::addColumn<QStringList>("calls"); // one call per entry, changes split by ';'
        QTest::addColumn<QStringList>("copies"); // "googleId=title" of every mapped copy
        QTest::addColumn<int>("events"); // events in the store afterwards
        QTest::addColumn<int>("logged");

        QTest::newRow("added") << QStringList {"add g1 First"} << QStringList {"g1=First"} << 1
                               << 0;
        QTest::newRow("added, then modified") << QStringList {"add g1 First", "modify g1 Second"}
                                              << QStringList {"g1=Second"} << 1 << 0;
        QTest::newRow("added, modified, deleted")
            << QStringList {"add g1 First", "modify g1 Second", "delete g1"} << QStringList {} << 0
            << 0;
        QTest::newRow("modified without a mapping makes the copy")
            << QStringList {"modify g1 Second"} << QStringList {"g1=Second"} << 1 << 0;
        // The second add is treated as an update of the existing copy, not as a second event.
        QTest::newRow("added twice keeps one copy")
            << QStringList {"add g1 First", "add g1 Again"} << QStringList {"g1=Again"} << 1 << 0;
        QTest::newRow("copy removed by hand, then modified")
            << QStringList {"add g1 First", "!removeCopy g1", "modify g1 Second"}
            << QStringList {"g1=Second"} << 1 << 0;
        QTest::newRow("deleted without a mapping")
            << QStringList {"delete g1"} << QStringList {} << 0 << 0;
        QTest::newRow("copy removed by hand, then deleted")
            << QStringList {"add g1 First", "!removeCopy g1", "delete g1"} << QStringList {} << 0
            << 0;
        // With no chosen calendar, neither the add nor the modify of an unmapped event makes a
        // copy, and neither counts as an error.
        QTest::newRow("no chosen calendar")
            << QStringList {"!unchoose", "add g1 First", "modify g2 X"} << QStringList {} << 0 << 0;
        QTest::newRow("no chosen calendar still updates existing copies")
            << QStringList {"add g1 First", "!unchoose", "modify g1 Second"}
            << QStringList {"g1=Second"} << 1 << 0;
        // g2 fails in the store and is logged once, while g1 and g3 are still copied; the whole
        // call then reports failure.
        QTest::newRow("a failing change does not stop the batch")
            << QStringList {"add g1 First; add g2 !nostart; add g3 Third"}
            << QStringList {"g1=First", "g3=Third"} << 2 << 1;
    }

    void scenarios()
    {
        QFETCH(QStringList, calls);
        QFETCH(QStringList, copies);
        QFETCH(int, events);
        QFETCH(int, logged);

        // The database row id of g1's mapping, taken the first time that mapping exists, to prove
        // that later batches update that same row.
        std::optional<qint64> firstRowId;
        for (const QString &call : calls) {
            if (call == u"!unchoose") {
                m_settings.remove(QString::fromLatin1(UserDefaultsClient::appleCalendarIdKey));
                continue;
            }
            if (call.startsWith(u"!removeCopy")) {
                // The google id is the second space-separated word; only the store event goes, so
                // the mapping now names a missing copy.
                const auto mapping = m_database.retrieveEventMapping(call.section(' ', 1));
                QVERIFY(mapping && *mapping);
                QVERIFY(m_store->remove((*mapping)->ekEventIdentifier));
                continue;
            }
            QList<GoogleCalendarChange> changes;
            for (const QString &change : call.split(QLatin1Char(';')))
                changes.append(parseChange(change));
            // Moving the clock before every batch makes the final `lastSynchronizedDate` check
            // prove that the last batch touched the row.
            m_clock.advance(60);
            const VoidResult copied = copy(changes);
            // A batch with a failed change says so, after doing the rest.
            QCOMPARE(bool(copied), logged == 0);
            if (!firstRowId) {
                const auto mapping = m_database.retrieveEventMapping(QStringLiteral("g1"));
                if (mapping && *mapping)
                    firstRowId = (*mapping)->id;
            }
        }

        QStringList found;
        // Only these three ids appear in the scenarios; a lookup that succeeds with no row means
        // no copy is expected for that id.
        for (const QString &googleId : QStringList {"g1", "g2", "g3"}) {
            const auto mapping = m_database.retrieveEventMapping(googleId);
            QVERIFY(mapping);
            // The outer result reports a database failure; an empty inner value means no mapping
            // exists, and this is not a failure.
            if (!*mapping)
                continue;
            // The mapping's `ekEventIdentifier` is the store identifier of the copy; a mapping
            // that points at nothing fails the test.
            const auto event = m_store->event((*mapping)->ekEventIdentifier);
            QVERIFY2(event, "a mapping names a missing event");
            found.append(googleId + QLatin1Char('=') + event->title);
            if (googleId == u"g1") {
                QCOMPARE((*mapping)->id, firstRowId); // rows are updated, not replaced
                QCOMPARE((*mapping)->lastSynchronizedDate, m_clock.now());
            }
        }
        QCOMPARE(found, copies);
        QCOMPARE(allEvents().size(), events);
        QCOMPARE(m_logged.size(), logged);
    }

    // A two-day all-day event from 12 to 14 March; the test expects the copy to have no URL even
    // though a `hangoutLink` is set.
    void theFieldsAreCopied()
    {
        GoogleCalendarEvent event = googleEvent(QStringLiteral("g1"), QStringLiteral("Offsite"));
        event.isAllDay = true;
        event.start = utc(2025, 3, 12, 0);
        event.end = utc(2025, 3, 14, 0);
        event.hangoutLink = QStringLiteral("https://meet.example/abc");
        QVERIFY(copy({GoogleCalendarChange::added(event)}));
        auto copies = allEvents();
        QCOMPARE(copies.size(), 1);
        LocalEvent local = copies.first();
        QCOMPARE(local.calendarId, m_store->calendars().first().identifier);
        QCOMPARE(local.title, QStringLiteral("Offsite"));
        QCOMPARE(local.notes, QStringLiteral("Offsite notes"));
        QCOMPARE(local.location, QStringLiteral("Room 2"));
        QVERIFY(local.isAllDay);
        QCOMPARE(local.start, utc(2025, 3, 12, 0));
        QCOMPARE(local.end, utc(2025, 3, 14, 0));
        QVERIFY(!local.url);

        // Without a start or end the copy keeps its own; absent texts are cleared.
        GoogleCalendarEvent changed = event;
        changed.isAllDay = false;
        changed.start.reset();
        changed.end = utc(2025, 3, 12, 18);
        changed.summary.reset();
        changed.description.reset();
        QVERIFY(copy({GoogleCalendarChange::modified(changed)}));
        // Re-read by the first copy's identifier, so this checks that the same event was updated.
        local = *m_store->event(local.identifier);
        QCOMPARE(local.start, utc(2025, 3, 12, 0));
        QCOMPARE(local.end, utc(2025, 3, 12, 18));
        QVERIFY(!local.isAllDay);
        QCOMPARE(local.title, QString());
        QVERIFY(!local.notes);
        QCOMPARE(m_logged.size(), 0);
    }

    // An all-day event's copy covers its days in the store's zone, whole days whatever
    // daylight-saving change lies between (a spring one makes three Berlin days 71 hours).
    void anAllDayCopyCoversWholeDays_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("days");
        QTest::newRow("one summer day") << QDate(2027, 7, 13) << 1;
        QTest::newRow("three days across the spring change") << QDate(2027, 3, 27) << 3;
        QTest::newRow("two days across the autumn change") << QDate(2026, 10, 24) << 2;
    }
    // The copy's start and end must equal the Berlin midnights themselves, not a start plus a
    // count of 24-hour days.
    void anAllDayCopyCoversWholeDays()
    {
        QFETCH(QDate, first);
        QFETCH(int, days);
        // A second store over the same directory but with the Berlin zone, so whole days are
        // judged in Berlin time.
        const auto store = std::make_shared<LocalCalendarStore>(m_store->root(),
            LocalCalendarStore::Options {berlin, m_clock.clock(), std::chrono::milliseconds(10)});
        GoogleCalendarEvent event = googleEvent(QStringLiteral("g1"), QStringLiteral("Offsite"));
        event.isAllDay = true;
        event.start = first.startOfDay(berlin);
        event.end = first.addDays(days).startOfDay(berlin);
        QVERIFY(QCoro::waitFor(m_copier.syncGoogleChangesToLocal(
            {GoogleCalendarChange::added(event)}, QStringLiteral("g"), store)));
        // The copy is found by `copyIdentifier` of calendar key and Google id, without going
        // through the mapping table.
        const auto copy = store->event(copyIdentifier(QStringLiteral("g"), event.id));
        QVERIFY(copy);
        QCOMPARE(copy->start, first.startOfDay(berlin));
        QCOMPARE(copy->end, first.addDays(days).startOfDay(berlin));
    }

    // A journal entry records the attempts made and the next due time; the wait starts at 30
    // seconds and doubles after each failed retry.
    void aFailedCopyIsJournaledAndRetriedWithBackoff()
    {
        GoogleCalendarEvent broken = googleEvent(QStringLiteral("g1"), QStringLiteral("Broken"));
        broken.start.reset();
        broken.end.reset();
        const VoidResult copied = copy({GoogleCalendarChange::added(broken)});
        QVERIFY(!copied);
        QCOMPARE(CalendarSyncError::fromError(copied.error())->kind,
            CalendarSyncError::Kind::eventSyncFailed);
        QCOMPARE(m_logged.size(), 1);
        // The failed add leaves one entry with 1 attempt, due 30 seconds after the failure.
        auto pending = m_database.pendingCopies().value();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().attempts, 1);
        QCOMPARE(pending.first().nextAttempt, m_clock.now().addSecs(30));

        // Not due yet: nothing is tried. Due and still failing: the wait doubles.
        const auto store = m_store;
        // Returns the earliest time still due: here the untouched entry's time, because the clock
        // has not moved.
        auto next = QCoro::waitFor(m_copier.retryPendingCopies(store));
        QCOMPARE(next.value(), std::optional<QDateTime>(m_clock.now().addSecs(30)));
        m_clock.advance(30);
        next = QCoro::waitFor(m_copier.retryPendingCopies(store));
        // After 30 seconds the entry is retried, fails again, and its next attempt is 60 seconds
        // away, with attempts now at 2.
        QCOMPARE(next.value(), std::optional<QDateTime>(m_clock.now().addSecs(60)));
        QCOMPARE(m_database.pendingCopies().value().first().attempts, 2);

        // A newer state of the event that copies clears the entry.
        QVERIFY(copy({GoogleCalendarChange::modified(
            googleEvent(QStringLiteral("g1"), QStringLiteral("Fixed")))}));
        QVERIFY(m_database.pendingCopies().value().isEmpty());
        QCOMPARE(allEvents().size(), 1);
        QCOMPARE(allEvents().first().title, QStringLiteral("Fixed"));
        // With the journal empty there is no next time, so an empty optional comes back.
        QCOMPARE(
            QCoro::waitFor(m_copier.retryPendingCopies(store)).value(), std::optional<QDateTime>());

        // A whole listing without the event: it is gone, and so is its entry; another
        // calendar's entry stays.
        broken.id = QStringLiteral("g2");
        QVERIFY(!copy({GoogleCalendarChange::added(broken)}));
        broken.id = QStringLiteral("h1");
        QVERIFY(!QCoro::waitFor(m_copier.syncGoogleChangesToLocal(
            {GoogleCalendarChange::added(broken)}, QStringLiteral("h"), m_store)));
        // One entry under calendar "g" (g2) and one under "h" (h1).
        QCOMPARE(m_database.pendingCopies().value().size(), 2);
        // A listing for "g" without g2 drops g2's entry; the entry under "h" is outside this
        // listing.
        QVERIFY(QCoro::waitFor(m_copier.reconcileGoogleEventsToLocal(
            {googleEvent(QStringLiteral("g1"), QStringLiteral("Fixed"))}, QStringLiteral("g"),
            m_store)));
        pending = m_database.pendingCopies().value();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().googleEventId, QStringLiteral("h1"));
    }

    // Copy identifiers are derived from calendar key and Google id, so a lost mapping row does not
    // hide an existing copy.
    void aCopyWhoseMappingRowWasLostIsAdoptedNotDuplicated()
    {
        QVERIFY(copy({GoogleCalendarChange::added(
            googleEvent(QStringLiteral("g1"), QStringLiteral("First")))}));
        QCOMPARE(allEvents().first().identifier,
            copyIdentifier(QStringLiteral("g"), QStringLiteral("g1")));
        // A crash between the copy and its row.
        QVERIFY(m_database.deleteEventMapping(QStringLiteral("g1")));
        // With no row, the modify still finds the copy by its identifier and updates it instead of
        // adding a second event; a new row is then written.
        QVERIFY(copy({GoogleCalendarChange::modified(
            googleEvent(QStringLiteral("g1"), QStringLiteral("Second")))}));
        QCOMPARE(allEvents().size(), 1);
        QCOMPARE(allEvents().first().title, QStringLiteral("Second"));
        QVERIFY(m_database.retrieveEventMapping(QStringLiteral("g1")).value());
        // And deleted without its row.
        QVERIFY(m_database.deleteEventMapping(QStringLiteral("g1")));
        // A deletion without its row also finds the copy by identifier and removes it.
        QVERIFY(copy({GoogleCalendarChange::deleted(googleEvent(QStringLiteral("g1"), {}))}));
        QVERIFY(allEvents().isEmpty());
    }

    // A listing for "g" holding g2 and g4 removes mapped g1 and unmapped g3, updates g2 and adds
    // g4, while h1 from calendar "h" stays.
    void aWholeListingRemovesTheCopiesItNoLongerHas()
    {
        QVERIFY(copy({GoogleCalendarChange::added(googleEvent(QStringLiteral("g1"), "One")),
            GoogleCalendarChange::added(googleEvent(QStringLiteral("g2"), "Two")),
            GoogleCalendarChange::added(googleEvent(QStringLiteral("g3"), "Three"))}));
        // g3's row lost in a crash: only its UID ties it to the calendar.
        QVERIFY(m_database.deleteEventMapping(QStringLiteral("g3")));
        // Another calendar's copy is not this listing's business.
        QVERIFY(QCoro::waitFor(m_copier.syncGoogleChangesToLocal(
            {GoogleCalendarChange::added(googleEvent(QStringLiteral("h1"), "Other"))},
            QStringLiteral("h"), m_store)));

        const QList<GoogleCalendarEvent> listed {googleEvent(QStringLiteral("g2"), "Two, moved"),
            googleEvent(QStringLiteral("g4"), "Four")};
        QVERIFY(QCoro::waitFor(
            m_copier.reconcileGoogleEventsToLocal(listed, QStringLiteral("g"), m_store)));
        QStringList titles;
        for (const LocalEvent &event : allEvents())
            titles.append(event.title);
        // Sorted because the store lists events in no order the test relies on.
        titles.sort();
        QCOMPARE(titles, (QStringList {"Four", "Other", "Two, moved"}));
        QVERIFY(!m_database.retrieveEventMapping(QStringLiteral("g1")).value());
        // Listing again changes nothing on disk.
        const QDateTime modified = m_store->event(copyIdentifier("g", "g2"))->lastModified;
        // With the clock a minute later, any needless rewrite would show up as a newer
        // `lastModified`.
        m_clock.advance(60);
        QVERIFY(QCoro::waitFor(
            m_copier.reconcileGoogleEventsToLocal(listed, QStringLiteral("g"), m_store)));
        QCOMPARE(m_store->event(copyIdentifier("g", "g2"))->lastModified, modified);
        QCOMPARE(m_logged.size(), 0);
    }

    // Google texts the store keeps in another form still compare equal to the copy: listing
    // them again writes nothing (no new DTSTAMP for every tool that syncs the folder).
    void anUnchangedCopyIsNotWrittenAgain_data()
    {
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<std::optional<QString>>("location");

        // Each row pairs a description with a location that the store may keep in another form.
        QTest::newRow("empty texts") << std::optional<QString>("") << std::optional<QString>("");
        QTest::newRow("CRLF") << std::optional<QString>("one\r\ntwo")
                              << std::optional<QString>("Room\r2");
        QTest::newRow("control characters")
            << std::optional<QString>("a\u0001b\u007f") << std::optional<QString>("\u0002");
    }

    void anUnchangedCopyIsNotWrittenAgain()
    {
        QFETCH(std::optional<QString>, description);
        QFETCH(std::optional<QString>, location);

        GoogleCalendarEvent event = googleEvent(QStringLiteral("g1"), QStringLiteral("Texts"));
        event.description = description;
        event.location = location;
        QVERIFY(QCoro::waitFor(
            m_copier.reconcileGoogleEventsToLocal({event}, QStringLiteral("g"), m_store)));
        const auto copy = m_store->event(copyIdentifier("g", "g1"));
        QVERIFY(copy);
        m_clock.advance(60);
        QVERIFY(QCoro::waitFor(
            m_copier.reconcileGoogleEventsToLocal({event}, QStringLiteral("g"), m_store)));
        // Compares the whole stored copy before and after a second identical listing one minute
        // later.
        QCOMPARE(m_store->event(copyIdentifier("g", "g1")), copy);
    }

    // A series reaches the local calendar as one series: its rules, a changed occurrence as
    // an override and a cancelled one as an excluded date, kept through later series changes.
    void aSeriesIsCopiedAsASeries()
    {
        GoogleCalendarEvent series = weeklySeries();
        const QDateTime secondStart(QDate(2026, 12, 23), QTime(10, 30), berlin);
        GoogleCalendarEvent moved = occurrenceOf(series, secondStart);
        // 23 December 10:30 Berlin is 09:30 UTC, giving this id.
        QCOMPARE(moved.id, QStringLiteral("weekly_20261223T093000Z"));
        moved.summary = QStringLiteral("Sync, later");
        moved.start = utc(2026, 12, 23, 14);
        moved.end = utc(2026, 12, 23, 15);
        // The third week's slot, 30 December 10:30 Berlin, which is 09:30 UTC, becomes the EXDATE
        // that `check` expects.
        GoogleCalendarEvent cancelled = occurrenceOf(series, secondStart.addDays(7));
        cancelled.status = GoogleCalendarEventStatus::cancelled;

        // Occurrences listed before their series still go into it.
        QVERIFY(QCoro::waitFor(m_copier.reconcileGoogleEventsToLocal(
            {moved, cancelled, series}, QStringLiteral("g"), m_store)));
        // There is always exactly one store event: the series with its rule, the excluded date and
        // one override keyed by the original start, whatever title the series has now.
        const auto check = [&](const QString &title) {
            const QList<LocalEvent> all = allEvents();
            QCOMPARE(all.size(), 1);
            const LocalEvent &copy = all.first();
            QCOMPARE(copy.title, title);
            QCOMPARE(copy.start, *series.start);
            QCOMPARE(copy.timeZone, QStringLiteral("Europe/Berlin"));
            QCOMPARE(copy.recurrence,
                (QStringList {"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE:20261230T093000Z"}));
            QCOMPARE(copy.overrides.size(), 1);
            QCOMPARE(copy.overrides.first().recurrenceId, secondStart);
            QCOMPARE(copy.overrides.first().title, QStringLiteral("Sync, later"));
            QCOMPARE(copy.overrides.first().start, utc(2026, 12, 23, 14));
            QCOMPARE(copy.overrides.first().end, utc(2026, 12, 23, 15));
        };
        check(QStringLiteral("Sync"));
        QCOMPARE(m_logged.size(), 0);

        // The series renamed: its changed and cancelled occurrences stay.
        series.summary = QStringLiteral("Weekly sync");
        QVERIFY(copy({GoogleCalendarChange::modified(series)}));
        check(QStringLiteral("Weekly sync"));
        // Listing it all again writes nothing.
        const QDateTime modified = allEvents().first().lastModified;
        m_clock.advance(60);
        QVERIFY(QCoro::waitFor(m_copier.reconcileGoogleEventsToLocal(
            {series, moved, cancelled}, QStringLiteral("g"), m_store)));
        QCOMPARE(allEvents().first().lastModified, modified);

        // The moved occurrence cancelled after all: excluded, no longer overridden.
        moved.status = GoogleCalendarEventStatus::cancelled;
        // The moved slot is now excluded too: the rule plus EXDATEs for 23 and 30 December make
        // three recurrence lines, and its override is gone.
        QVERIFY(copy({GoogleCalendarChange::deleted(moved)}));
        QCOMPARE(allEvents().first().overrides.size(), 0);
        QCOMPARE(allEvents().first().recurrence.size(), 3);

        // The series deleted: its whole file goes.
        QVERIFY(copy({GoogleCalendarChange::deleted(series)}));
        QVERIFY(allEvents().isEmpty());
    }

    // An occurrence cancelled and then restored shows again: the override that brings it
    // back takes the place of its excluded date, in a change and in a whole listing, and also
    // in a copy that an earlier run left holding both, whether the occurrence comes again or
    // only its series.
    void aRestoredOccurrenceIsNoLongerExcluded()
    {
        const GoogleCalendarEvent series = weeklySeries();
        GoogleCalendarEvent occurrence
            = occurrenceOf(series, QDateTime(QDate(2026, 12, 30), QTime(10, 30), berlin));
        occurrence.status = GoogleCalendarEventStatus::cancelled;
        QVERIFY(QCoro::waitFor(m_copier.reconcileGoogleEventsToLocal(
            {series, occurrence}, QStringLiteral("g"), m_store)));
        const QString uid = copyIdentifier(QStringLiteral("g"), series.id);
        // The rule plus the EXDATE for 30 December.
        QCOMPARE(m_store->event(uid)->recurrence.size(), 2);

        occurrence.status = GoogleCalendarEventStatus::confirmed;
        occurrence.summary = QStringLiteral("Sync, back on");
        // Restored means only the rule is left, with one override for the slot carrying the new
        // title.
        const auto check = [&] {
            const auto copy = m_store->event(uid);
            QVERIFY(copy);
            QCOMPARE(copy->recurrence, QStringList {"RRULE:FREQ=WEEKLY;COUNT=6"});
            QCOMPARE(copy->overrides.size(), 1);
            QCOMPARE(copy->overrides.first().recurrenceId, *occurrence.originalStartTime);
            QCOMPARE(copy->overrides.first().title, QStringLiteral("Sync, back on"));
        };
        QVERIFY(copy({GoogleCalendarChange::modified(occurrence)}));
        check();
        QVERIFY(QCoro::waitFor(m_copier.reconcileGoogleEventsToLocal(
            {series, occurrence}, QStringLiteral("g"), m_store)));
        check();

        // A copy left holding both mends when only the series changes, too.
        LocalEvent both = *m_store->event(uid);
        // Recreates a copy holding both the override and the EXDATE for the same slot, saved
        // straight into the store, outside the copier.
        both.recurrence.append(QStringLiteral("EXDATE:20261230T093000Z"));
        QVERIFY(m_store->save(both));
        QCOMPARE(m_store->event(uid)->recurrence.size(), 2);
        // A change to the series alone is enough to drop the EXDATE that the override covers.
        QVERIFY(copy({GoogleCalendarChange::modified(series)}));
        check();
        // Breaks the copy again so the whole-listing path is tested on the same mixed state.
        QVERIFY(m_store->save(both));
        QCOMPARE(m_store->event(uid)->recurrence.size(), 2);
        QVERIFY(QCoro::waitFor(m_copier.reconcileGoogleEventsToLocal(
            {series, occurrence}, QStringLiteral("g"), m_store)));
        check();
        QCOMPARE(m_logged.size(), 0);
    }

    // A series deleted on Google comes with its cancelled occurrences: once the series' copy
    // is gone they have nothing left to hide, and the batch leaves nothing to retry. While the
    // series' own copy waits in the journal, its cancelled occurrence waits too.
    void cancelledOccurrencesOfASeriesWithoutACopy()
    {
        GoogleCalendarEvent series = weeklySeries();
        GoogleCalendarEvent occurrence
            = occurrenceOf(series, QDateTime(QDate(2026, 12, 23), QTime(10, 30), berlin));
        occurrence.status = GoogleCalendarEventStatus::cancelled;
        // The series gets a copy first, so the deletion batch below really removes something.
        QVERIFY(copy({GoogleCalendarChange::added(series)}));
        // The series goes first in the batch, so the occurrence's cancellation then finds no copy;
        // it must neither fail nor be journaled.
        QVERIFY(copy(
            {GoogleCalendarChange::deleted(series), GoogleCalendarChange::deleted(occurrence)}));
        QVERIFY(allEvents().isEmpty());
        QVERIFY(m_database.pendingCopies().value().isEmpty());
        QVERIFY(m_logged.isEmpty());

        GoogleCalendarEvent broken = series;
        broken.start.reset();
        broken.end.reset();
        // The broken series fails and is journaled; the cancellation that follows fails as well,
        // because its series has no copy, and is journaled too.
        QVERIFY(!copy({GoogleCalendarChange::added(broken)}));
        QVERIFY(!copy({GoogleCalendarChange::deleted(occurrence)}));
        QCOMPARE(m_database.pendingCopies().value().size(), 2);
        // The working series copies and clears its own entry; after the 30-second wait the retry
        // replays the cancellation, leaves nothing due, and adds its EXDATE for 23 December 09:30
        // UTC.
        QVERIFY(copy({GoogleCalendarChange::modified(series)}));
        m_clock.advance(30);
        QCOMPARE(QCoro::waitFor(m_copier.retryPendingCopies(m_store)).value(),
            std::optional<QDateTime>());
        QCOMPARE(m_store->event(copyIdentifier(QStringLiteral("g"), series.id))->recurrence,
            (QStringList {"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE:20261223T093000Z"}));
    }

    void theContainerBuildsTheCopierAndItsServices()
    {
        // The copier reads the local calendar client, which must not read the copier back.
        Dependencies::reset();
        const auto copier = SyncCalendarsClient::liveValue();
        QVERIFY(copier.syncGoogleChangesToLocal);
        const auto apple = Dependencies::current<AppleCalendarClient>();
        QVERIFY(apple.eventStore());
        QCOMPARE(apple.eventStore()->calendars().size(), 1);
        // An empty batch with an empty calendar key must still succeed against the live store.
        QVERIFY(QCoro::waitFor(copier.syncGoogleChangesToLocal({}, QString(), apple.eventStore())));
        Dependencies::reset();
    }
};

TOLVO_TEST_MAIN(SyncCalendarsClientTest)
#include "SyncCalendarsClientTest.moc"
