// Save and look-up times of the local calendar store as it grows. Figures, not assertions.
#include "platform/IcsEvent.h"
#include "platform/LocalCalendarStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

using namespace tolvo;

namespace {
// Builds event `number` of a run in the given calendar. The identifier and title carry the number,
// starts are an hour apart from 1 January 2025 09:00 UTC, and each event lasts half an hour.
// Number 30, for example, gives bench-30 from 2 January 15:00 to 15:30 UTC. Because the identifier
// is set here, a look-up can name any event from its number alone.
LocalEvent eventNumber(const QString &calendarId, int number)
{
    LocalEvent event;
    event.calendarId = calendarId;
    event.identifier = QStringLiteral("bench-%1").arg(number);
    event.title = QStringLiteral("Meeting %1").arg(number);
    // The number is widened to 64 bits before it is multiplied by 3600, so the seconds cannot
    // overflow int however large the run.
    event.start = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(number) * 3600);
    event.end = event.start.addSecs(1800);
    return event;
}

// Fills a fresh store with `count` events and prints the average cost of one save and one look-up
// at that size. The first count − 100 saves are untimed. Only the last 100 saves are timed, then
// 100 look-ups, so both figures are taken with the store almost or fully grown. For count 200 that
// is bench-0 to bench-99 untimed and bench-100 to bench-199 timed.
void measure(int count)
{
    // Declared before the store, so the store is destroyed first and the directory, with every
    // file of the run, is removed after it.
    QTemporaryDir dir;
    LocalCalendarStore store(dir.filePath(QStringLiteral("calendars")),
        {QTimeZone::utc(), systemClock(), std::chrono::milliseconds(200)});
    // A new root holds exactly one calendar, so the first is the one every event goes into.
    const QString calendarId = store.calendars().first().identifier;
    for (int number = 0; number < count - 100; ++number) {
        if (!store.save(eventNumber(calendarId, number)))
            qFatal("a save failed");
    }
    // Let the watcher report the writes, as it would between a user's edits.
    QCoreApplication::processEvents();

    // The last 100 saves and 100 look-ups, each at the full size.
    QElapsedTimer timer;
    timer.start();
    for (int number = count - 100; number < count; ++number) {
        if (!store.save(eventNumber(calendarId, number)))
            qFatal("a save failed");
    }
    // Nanoseconds for the whole batch become milliseconds per save: 25,000,000 ns over 100 saves
    // gives 0.25 ms.
    const double saveMs = double(timer.nsecsElapsed()) / 1e6 / 100;
    // Events queued by the timed saves are handled here, before the look-up timer restarts, so
    // their handling is not counted against the look-ups.
    QCoreApplication::processEvents();
    timer.restart();
    for (int lookUp = 0; lookUp < 100; ++lookUp) {
        // Stride 37 spreads the look-ups over the whole store. Since 37 shares no factor with 200
        // or 2000, the 100 indices are all different. Look-up 6 at count 200 reads 222 % 200 = 22,
        // that is bench-22.
        if (!store.event(QStringLiteral("bench-%1").arg((lookUp * 37) % count)))
            qFatal("a look-up failed");
    }
    // The same conversion as for saves, printed with four decimals since a look-up is expected to
    // cost far less.
    const double lookUpMs = double(timer.nsecsElapsed()) / 1e6 / 100;
    std::printf("local store, %5d events: save %.3f ms, look-up %.4f ms (goal: flat, under 5 ms "
                "and 1 ms)\n",
        count, saveMs, lookUpMs);
}

// Opens `text` as the one file of a new store and saves its event `identifier` retitled: the
// time each takes per one of `units`, in microseconds. `read` checks the event as opened.
std::pair<double, double> openAndRetitle(const QByteArray &text, const QString &identifier,
    int units, const std::function<bool(const LocalEvent &)> &read)
{
    // The directory outlives the store declared after it, and the whole tree goes when the
    // function returns.
    QTemporaryDir dir;
    LocalCalendarStore store(dir.filePath(QStringLiteral("calendars")),
        {QTimeZone::utc(), systemClock(), std::chrono::milliseconds(200)});
    // The calendar's folder is the root joined with the calendar's identifier, the same paths the
    // tests read the store's files from.
    const QString folder = QDir(dir.filePath(QStringLiteral("calendars")))
                               .filePath(store.calendars().first().identifier);
    QSaveFile file(QDir(folder).filePath(QStringLiteral("many.ics")));
    // QSaveFile writes to a temporary file and renames it on commit, so the store never finds the
    // text half written. A short write or a failed commit stops the run.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qFatal("the file could not be written");

    QElapsedTimer timer;
    timer.start();
    // The first look-up after the file appears is the one timed, so the figure takes in the store
    // reading the new file.
    auto event = store.event(identifier);
    // Microseconds per unit: 50 ms to open 5,000 events gives 50,000 / 5,000 = 10 us per event.
    const double openUs = double(timer.nsecsElapsed()) / 1e3 / units;
    // `read` runs after the timer has been read, so the caller's check adds nothing to the figure.
    if (!event || !read(*event))
        qFatal("the file cannot be read");
    // Only the title changes, so the save rewrites one event's text inside a large file with its
    // times as they were.
    event->title = QStringLiteral("Retitled");
    timer.restart();
    const auto saved = store.save(*event);
    const double saveUs = double(timer.nsecsElapsed()) / 1e3 / units;
    // The store's error is described before the run stops, so the failure names its cause.
    if (!saved)
        qFatal("the save failed: %s", qPrintable(saved.error().describe()));
    return {openUs, saveUs};
}

// One file of `count` events, every tenth a weekly series with a changed occurrence, opened by
// the store and saved with one event retitled: both should cost the same per event whatever
// the file's size.
void measureOneFile(int count)
{
    // One VCALENDAR for the whole run, grown event by event; its size in megabytes is printed with
    // the figures.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    // Formats a UTC time in iCalendar's basic form: 2025-01-01 09:00 UTC becomes 20250101T090000Z.
    const auto stamp = [](const QDateTime &at) {
        return at.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    };
    for (int number = 0; number < count; ++number) {
        // Starts are an hour apart, as in eventNumber, with a DTEND half an hour later.
        const QDateTime start = first.addSecs(qint64(number) * 3600);
        const QByteArray times
            = "DTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) + "\r\n";
        // The UID line is kept apart because a series' override repeats it.
        const QByteArray uid = "UID:bench-" + QByteArray::number(number) + "\r\n";
        text += "BEGIN:VEVENT\r\n" + uid + "DTSTAMP:20250101T000000Z\r\n" + times
            + "SUMMARY:Meeting " + QByteArray::number(number) + "\r\n";
        // Every tenth event (0, 10, 20, …) becomes a weekly series of ten. Its VEVENT is closed
        // here, and a second one with the same UID is opened for the occurrence a week later,
        // starting an hour later and titled Moved. The END:VEVENT appended after this block closes
        // whichever VEVENT is open.
        if (number % 10 == 0) {
            text += "RRULE:FREQ=WEEKLY;COUNT=10\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\n" + uid
                + "DTSTAMP:20250101T000000Z\r\nRECURRENCE-ID:" + stamp(start.addDays(7))
                + "\r\nDTSTART:" + stamp(start.addDays(7).addSecs(3600)) + "\r\nSUMMARY:Moved\r\n";
        }
        text += "END:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    // The middle event, count / 2, is the one opened and retitled. For 500, 2000 and 5000 that is
    // bench-250, bench-1000 and bench-2500, all multiples of ten, so every run edits a series with
    // its override. The read check accepts any event.
    const auto [openUs, saveUs] = openAndRetitle(text, QStringLiteral("bench-%1").arg(count / 2),
        count, [](const LocalEvent &) { return true; });
    // The size in megabytes is the byte count divided by a million.
    std::printf("one file of %5d events (%5.1f MB): open %.1f us and save %.1f us per event (goal: "
                "flat)\n",
        count, double(text.size()) / 1e6, openUs, saveUs);
}

// A daily meeting for ten years with 600 cancelled days and 50 changed ones, in a zone.
QByteArray longSeries()
{
    // Day 0 of the series; every date below is an offset from it.
    const QDate first(2026, 1, 5);
    // Gives local Berlin wall times without a Z: at(3, "090000") gives 20260108T090000, three days
    // after the first.
    const auto at = [&](int day, const char *time) {
        return first.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1() + 'T' + time;
    };
    // The master runs 09:00 to 09:30 in Berlin, with 3,650 daily occurrences from 5 January 2026.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:long\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Daily\r\n"
                      "DTSTART;TZID=Europe/Berlin:"
        + at(0, "090000") + "\r\nDTEND;TZID=Europe/Berlin:" + at(0, "093000")
        + "\r\nRRULE:FREQ=DAILY;COUNT=3650\r\n";
    // Cancels days 3, 9, 15, … up to 3 + 6 × 599 = 3597, all within the 3,650 occurrences.
    for (int excluded = 0; excluded < 600; ++excluded)
        text += "EXDATE;TZID=Europe/Berlin:" + at(3 + 6 * excluded, "090000") + "\r\n";
    text += "END:VEVENT\r\n";
    for (int changed = 0; changed < 50; ++changed) {
        // The changed days are 2, 74, 146, … up to 3530. Each is 2 more than a multiple of 6 and
        // every cancelled day is 3 more, so no change falls on a cancelled occurrence.
        const int day = 2 + 72 * changed;
        // Every other one moved apart from its occurrence.
        text += "BEGIN:VEVENT\r\nUID:long\r\nDTSTAMP:20260101T000000Z\r\n"
                "RECURRENCE-ID;TZID=Europe/Berlin:"
            + at(day, "090000")
            + "\r\nDTSTART;TZID=Europe/Berlin:" + at(day, changed % 2 ? "140000" : "090000")
            + "\r\nDTEND;TZID=Europe/Berlin:" + at(day, changed % 2 ? "143000" : "093000")
            + "\r\nSUMMARY:Changed " + QByteArray::number(changed) + "\r\nEND:VEVENT\r\n";
    }
    // The calendar is closed only after the 50 changed VEVENTs, which stand beside the master
    // rather than inside it.
    return text + "END:VCALENDAR\r\n";
}

// Moving a long series costs about what reading it does: its exceptions follow it in one pass.
void measureLongSeries()
{
    // The same zone goes to the store and to the direct ics calls, so both kinds of figure start
    // from the same settings.
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    QTemporaryDir dir;
    LocalCalendarStore store(dir.filePath(QStringLiteral("calendars")),
        {berlin, systemClock(), std::chrono::milliseconds(200)});
    const QString calendarId = store.calendars().first().identifier;
    const QByteArray text = longSeries();
    // Written atomically into the calendar's folder before the first look-up, so the store reads
    // it whole.
    QSaveFile file(
        QDir(dir.filePath(QStringLiteral("calendars"))).filePath(calendarId + "/long.ics"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qFatal("the series could not be written");

    QElapsedTimer timer;
    timer.start();
    // Times parsing the text alone with ics::readEvents, with no store around it.
    const auto read = ics::readEvents(text, berlin);
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    // A failed read, a missing event or any count of overrides other than 50 stops the run,
    // because the move figures would then time a different series.
    auto event = store.event(QStringLiteral("long"));
    if (!read || !event || event->overrides.size() != 50)
        qFatal("the series cannot be read");
    // The new text alone, without the store's read-back check and the write to disk.
    LocalEvent moved = *event;
    // The copy is moved half an hour without changing its length; the event read from the store
    // stays as read for the saves below.
    moved.start = moved.start.addSecs(1800);
    moved.end = moved.end.addSecs(1800);
    timer.restart();
    if (!ics::writeEvent(moved, text, QDateTime::currentDateTimeUtc(), berlin))
        qFatal("the series cannot be written");
    const double textMs = double(timer.nsecsElapsed()) / 1e6;
    double moveMs[2] = {};
    // The saved moves add up: first half an hour, then a further day. After each save the saved
    // event replaces the working copy, so the next move starts from what the store wrote.
    const qint64 moves[2] = {1800, 86400};
    for (int index = 0; index < 2; ++index) {
        event->start = event->start.addSecs(moves[index]);
        event->end = event->end.addSecs(moves[index]);
        timer.restart();
        const auto saved = store.save(*event);
        moveMs[index] = double(timer.nsecsElapsed()) / 1e6;
        if (!saved)
            qFatal("the move failed: %s", qPrintable(saved.error().describe()));
        event = *saved;
    }
    std::printf("daily series over ten years, 600 excluded days, 50 changed ones: read %.1f ms, "
                "its text moved %.1f ms; saved moved half an hour %.1f ms, a day %.1f ms (goal: "
                "saved moves under 50 ms)\n",
        readMs, textMs, moveMs[0], moveMs[1]);
}

// A daily series with `count` excluded days and `count` changed ones, opened by the store and
// saved retitled: both should cost the same per exception whatever their number.
void measureExclusionsWithOverrides(int count)
{
    const QDate first(2026, 1, 5);
    // UTC times at 09:00: at(1) gives 20260106T090000Z.
    const auto at = [&](int day) {
        return first.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T090000Z";
    };
    // A daily series without an end, half an hour long, from 5 January 2026.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:many\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Daily\r\nDTSTART:"
        + at(0) + "\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\n";
    // The cancelled days are the odd ones, 1, 3, … 2 × count − 1.
    for (int excluded = 0; excluded < count; ++excluded)
        text += "EXDATE:" + at(1 + 2 * excluded) + "\r\n";
    text += "END:VEVENT\r\n";
    // The changed days are the even ones, 2, 4, … 2 × count, each an hour long, so none falls on a
    // cancelled day. For count 8000 they reach 16,000 days on.
    for (int changed = 0; changed < count; ++changed) {
        text += "BEGIN:VEVENT\r\nUID:many\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID:"
            + at(2 + 2 * changed) + "\r\nDTSTART:" + at(2 + 2 * changed)
            + "\r\nDURATION:PT1H\r\nSUMMARY:Changed\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    // The check requires all `count` changes to come back as overrides. Both figures are divided
    // by `count`, so they are per pair of one cancelled and one changed day.
    const auto [openUs, saveUs] = openAndRetitle(text, QStringLiteral("many"), count,
        [&](const LocalEvent &event) { return event.overrides.size() == count; });
    std::printf("daily series with %5d excluded and %5d changed days: open %.1f us and save %.1f "
                "us per pair (goal: flat)\n",
        count, count, openUs, saveUs);
}

// Rules that never match, or match too rarely or too often to follow far, each a series with one
// excluded day, moved a day by a save: libical alone would search each for seconds to hours.
void measureRulesThatCannotBeFollowed()
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    QTemporaryDir dir;
    LocalCalendarStore store(dir.filePath(QStringLiteral("calendars")),
        {berlin, systemClock(), std::chrono::milliseconds(200)});
    const QString folder = QDir(dir.filePath(QStringLiteral("calendars")))
                               .filePath(store.calendars().first().identifier);
    // One test series: its rule and a Berlin wall start, which defaults to 5 January 2026 09:00.
    struct Rule
    {
        const char *rule;
        const char *start = "20260105T090000";
    };
    // Several rules ask for 30 February, which no year has; others match every second or every
    // hour. Two rules start on 5 February instead of the default.
    const Rule rules[] = {{"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30"},
        {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"}, {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30"},
        {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30"}, {"FREQ=DAILY;BYDAY=1MO"},
        {"FREQ=WEEKLY;BYMONTH=2;BYDAY=MO;INTERVAL=53"}, {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30"},
        {"FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1"}, {"FREQ=MONTHLY;INTERVAL=12;BYMONTHDAY=30"},
        {"FREQ=YEARLY;BYDAY=5MO;BYMONTHDAY=1"}, {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"},
        {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29"}, {"FREQ=SECONDLY"},
        {"FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0"}, {"FREQ=SECONDLY;INTERVAL=18;BYHOUR=3;BYMONTHDAY=30"},
        {"FREQ=MINUTELY;BYHOUR=9;BYMONTH=2;BYMONTHDAY=30"}, {"FREQ=SECONDLY;BYSECOND=60"},
        {"FREQ=SECONDLY;INTERVAL=2;BYSECOND=60"}, {"FREQ=MINUTELY;BYSECOND=60;BYMINUTE=5"},
        {"FREQ=MINUTELY;INTERVAL=7;BYSECOND=60;BYMINUTE=5"},
        {"FREQ=MINUTELY;BYSECOND=60;BYMINUTE=59;BYHOUR=23"},
        {"FREQ=HOURLY;BYHOUR=23;BYMINUTE=59;BYSECOND=60;INTERVAL=400"},
        {"FREQ=MONTHLY;INTERVAL=2;BYMONTH=1,11", "20260205T090000"},
        {"FREQ=MONTHLY;INTERVAL=5;BYMONTH=2;BYMONTHDAY=30", "20260205T090000"},
        {"FREQ=SECONDLY;INTERVAL=3600;BYMINUTE=59;BYSECOND=59"},
        {"FREQ=SECONDLY;INTERVAL=86400;BYHOUR=5;BYMINUTE=59;BYSECOND=59"},
        {"FREQ=MINUTELY;INTERVAL=1440;BYHOUR=23;BYMINUTE=59"}};
    double slowest = 0;
    // Every rule is written to the same rare.ics, replacing the previous rule's file, so the
    // folder always holds a single series named rare.
    for (const auto &[rule, start] : rules) {
        // Each series also cancels 5 January 2027 09:00 in Berlin, one exception the move has to
        // carry.
        const QByteArray text
            = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\n"
              "UID:rare\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Rare\r\n"
              "DTSTART;TZID=Europe/Berlin:"
            + QByteArray(start) + "\r\nDURATION:PT30M\r\nRRULE:" + QByteArray(rule)
            + "\r\nEXDATE;TZID=Europe/Berlin:20270105T090000\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n";
        QSaveFile file(QDir(folder).filePath(QStringLiteral("rare.ics")));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            qFatal("the series could not be written");
        auto event = store.event(QStringLiteral("rare"));
        if (!event)
            qFatal("the series cannot be read: %s", rule);
        // The series is moved a whole day before the timer starts, so only the save is timed.
        event->start = event->start.addDays(1);
        event->end = event->end.addDays(1);
        QElapsedTimer timer;
        timer.start();
        const auto saved = store.save(*event);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!saved)
            qFatal("the move failed: %s", qPrintable(saved.error().describe()));
        std::printf("  %-50s moved a day %.1f ms\n", rule, ms);
        // The slowest save over all the rules is the figure held against the goal.
        slowest = std::max(slowest, ms);
    }
    std::printf(
        "rules that cannot be followed far: slowest move %.1f ms (goal: under 100 ms)\n", slowest);
}
// Every frequency with each of a set of rule parts, moved by an hour, a day and a month: the
// slowest save of all, where each should stay well under 100 ms.
void measureRuleParts()
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // Seven frequencies by eleven rule parts; the empty part gives the plain frequency.
    const char *const frequencies[]
        = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    const char *const parts[] = {"", ";BYDAY=1MO", ";BYMONTHDAY=-1", ";BYMONTH=2",
        ";BYSETPOS=-1;BYDAY=MO,FR", ";BYHOUR=9,14", ";BYSECOND=60", ";INTERVAL=2;BYMONTH=1,11",
        ";BYMONTH=2;BYMONTHDAY=30", ";BYYEARDAY=366", ";BYWEEKNO=53;BYDAY=SU"};
    double slowest = 0;
    QByteArray slowestRule;
    for (const char *frequency : frequencies) {
        for (const char *part : parts) {
            const QByteArray rule = "FREQ=" + QByteArray(frequency) + part;
            // Each rule is tried as written and with RSCALE=GREGORIAN in front: 7 × 11 × 2 = 154
            // rules, the count printed at the end.
            for (const QByteArray &scale : {QByteArray(), QByteArray("RSCALE=GREGORIAN;")}) {
                const QByteArray text
                    = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:parts\r\nDTSTAMP:20260101T000000Z\r\n"
                      "DTSTART;TZID=Europe/Berlin:20260205T090000\r\nDURATION:PT30M\r\nRRULE:"
                    + scale + rule
                    + "\r\nEXDATE;TZID=Europe/Berlin:20260305T090000,20260405T090000,"
                      "20270105T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
                // Read and written through the ics functions directly, without a store or a file
                // on disk.
                const auto read = ics::readEvent(text, berlin);
                if (!read)
                    qFatal("the series cannot be read: %s", rule.constData());
                // Moves of an hour, a day and 31 days, each from the event as read rather than
                // from the previous move, which makes 462 writes in all.
                for (const qint64 seconds : {qint64(3600), qint64(86400), qint64(31 * 86400)}) {
                    LocalEvent moved = *read;
                    moved.start = moved.start.addSecs(seconds);
                    moved.end = moved.end.addSecs(seconds);
                    QElapsedTimer timer;
                    timer.start();
                    if (!ics::writeEvent(moved, text, QDateTime::currentDateTimeUtc(), berlin))
                        qFatal("the move failed: %s", rule.constData());
                    const double ms = double(timer.nsecsElapsed()) / 1e6;
                    // Only the slowest write is kept, together with the rule that caused it,
                    // RSCALE prefix included.
                    if (ms > slowest) {
                        slowest = ms;
                        slowestRule = scale + rule;
                    }
                }
            }
        }
    }
    std::printf("%zu rules of every frequency, each moved an hour, a day and a month: slowest "
                "move %.1f ms, %s (goal: under 100 ms)\n",
        std::size(frequencies) * std::size(parts) * 2, slowest, slowestRule.constData());
}
} // namespace

int main(int argc, char **argv)
{
    // The application object lives for the whole run; measure relies on
    // QCoreApplication::processEvents.
    QCoreApplication app(argc, argv);
    // The runs go in this order, smallest first, each on its own temporary store.
    for (int count : {200, 2000})
        measure(count);
    for (int count : {500, 2000, 5000})
        measureOneFile(count);
    for (int count : {2000, 8000})
        measureExclusionsWithOverrides(count);
    measureLongSeries();
    measureRulesThatCannotBeFollowed();
    measureRuleParts();
    return 0;
}
