/*
 * Tests the meeting rules against contexts built in code. It covers which days each calendar view
 * shows for a moment and first weekday, the bounds of a day range across daylight saving, the days
 * to watch and the next local midnight, how a followed calendar list differs from the handled one,
 * event ordering, notification text, and which roles and events count as writable or part of a
 * series. Each check builds its CalendarContext from a named zone, the C locale, a first weekday
 * and a fake clock, so no result depends on the machine's settings or its current time.
 */
#include "core/MeetingRules.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"

using namespace tolvo;

// Lets CalendarViewType serve as a column type in the data-driven rows.
Q_DECLARE_METATYPE(tolvo::CalendarViewType)

namespace {

// Builds calendars that hold only an id, from comma-separated text. Empty pieces are skipped, so
// an empty string gives an empty list rather than one calendar with an empty id.
QList<GoogleCalendar> calendars(const QString &ids)
{
    QList<GoogleCalendar> list;
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        GoogleCalendar calendar;
        calendar.id = id;
        list.append(calendar);
    }
    return list;
}

// When no moment is given, 09:00 UTC on the base Monday is used. The C locale keeps any
// locale-dependent output the same on every machine.
CalendarContext context(const char *zone, Qt::DayOfWeek firstDay, QDateTime now = {})
{
    test::FakeClock clock(now.isValid() ? now : QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC));
    return {QTimeZone(zone), QLocale::c(), firstDay, clock.clock()};
}

} // namespace

class MeetingRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void displayedDays_data()
    {
        QTest::addColumn<CalendarViewType>("view");
        QTest::addColumn<QDateTime>("date");
        // The first weekday is kept as a plain int column and cast back to Qt::DayOfWeek in the
        // test.
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        const QDateTime newYearsEve(QDate(2024, 12, 31), QTime(15, 30), QTimeZone("Europe/Berlin"));
        // A day view spans only the date the moment falls on, whatever its time of day.
        QTest::newRow("day at 15:30 is the whole day")
            << CalendarViewType::day << newYearsEve << int(Qt::Monday) << QDate(2024, 12, 31)
            << QDate(2024, 12, 31);
        // The last day of the year is a Tuesday. With Monday first, its week starts on the 30th
        // and runs into January.
        QTest::newRow("year-boundary week, Monday first")
            << CalendarViewType::week << newYearsEve << int(Qt::Monday) << QDate(2024, 12, 30)
            << QDate(2025, 1, 5);
        // With Sunday first, the same Tuesday lies in the week from the Sunday before to the
        // Saturday after.
        QTest::newRow("year-boundary week, Sunday first")
            << CalendarViewType::week << newYearsEve << int(Qt::Sunday) << QDate(2024, 12, 29)
            << QDate(2025, 1, 4);
        // A date that is itself the first weekday starts its own week rather than closing the one
        // before.
        QTest::newRow("week, Saturday first, on a Saturday")
            << CalendarViewType::week
            << QDateTime(QDate(2025, 3, 8), QTime(8, 0), QTimeZone("Europe/Berlin"))
            << int(Qt::Saturday) << QDate(2025, 3, 8) << QDate(2025, 3, 14);
        // A month view covers just the calendar month, here all 29 days of a leap February, and
        // not the surrounding weeks.
        QTest::newRow("month, leap February")
            << CalendarViewType::month
            << QDateTime(QDate(2024, 2, 10), QTime(0, 0), QTimeZone("Europe/Berlin"))
            << int(Qt::Monday) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        // The agenda view uses the same range as the month.
        QTest::newRow("agenda is the month")
            << CalendarViewType::agenda << newYearsEve << int(Qt::Monday) << QDate(2024, 12, 1)
            << QDate(2024, 12, 31);
        // 23:30 UTC on the 31st is already the 1st in Berlin.
        QTest::newRow("the day is read in the user's zone")
            << CalendarViewType::month << QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::UTC)
            << int(Qt::Monday) << QDate(2025, 1, 1) << QDate(2025, 1, 31);
    }

    void displayedDays()
    {
        QFETCH(CalendarViewType, view);
        QFETCH(QDateTime, date);
        QFETCH(int, firstDay);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const DayRange range
            = tolvo::displayedDays(view, date, context("Europe/Berlin", Qt::DayOfWeek(firstDay)));
        QCOMPARE(range.first, first);
        QCOMPARE(range.last, last);
    }

    void dayRangeCoversWholeDaysAcrossDaylightSaving()
    {
        const QTimeZone berlin("Europe/Berlin");
        const DayRange spring {QDate(2025, 3, 30), QDate(2025, 3, 30)};
        // The spring day in Berlin begins at local midnight in CET, 23:00 UTC the day before, and
        // ends at 23:59:59 CEST, 21:59:59 UTC. The range is therefore 23 hours long, and endIn
        // gives its last whole second.
        QCOMPARE(spring.startIn(berlin), QDateTime(QDate(2025, 3, 29), QTime(23, 0), Qt::UTC));
        QCOMPARE(spring.endIn(berlin), QDateTime(QDate(2025, 3, 30), QTime(21, 59, 59), Qt::UTC));
    }

    void upcomingDaysAndMidnight()
    {
        const QDateTime lateEvening(QDate(2025, 3, 3), QTime(22, 30), Qt::UTC); // 23:30 in Berlin
        const CalendarContext berlin = context("Europe/Berlin", Qt::Monday, lateEvening);
        // Four weeks past tomorrow's refresh: the longest lead Google allows still finds its
        // meeting.
        QCOMPARE(upcomingDays(berlin), (DayRange {QDate(2025, 3, 3), QDate(2025, 3, 31)}));
        // 23:30 in Berlin is half an hour before midnight, which is 23:00 UTC on the same UTC
        // date.
        QCOMPARE(nextLocalMidnight(lateEvening, berlin.zone),
            QDateTime(QDate(2025, 3, 3), QTime(23, 0), Qt::UTC));
        // Exactly at midnight the next one is a day later.
        const QDateTime midnight(QDate(2025, 3, 3), QTime(23, 0), Qt::UTC);
        QCOMPARE(nextLocalMidnight(midnight, berlin.zone),
            QDateTime(QDate(2025, 3, 4), QTime(23, 0), Qt::UTC));
    }

    void calendarListDifference_data()
    {
        QTest::addColumn<QString>("handled");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("inserted");
        // Each list is written as comma-separated ids; removed and inserted are compared as
        // ordered lists of ids.
        QTest::newRow("first load") << ""
                                    << "a,b" << QStringList() << QStringList {"a", "b"};
        QTest::newRow("same") << "a,b"
                              << "a,b" << QStringList() << QStringList();
        // Inserting c between a and b leaves the others in place, so only c is reported.
        QTest::newRow("follow one") << "a,b"
                                    << "a,c,b" << QStringList() << QStringList {"c"};
        QTest::newRow("unfollow one") << "a,b,c"
                                      << "a,c" << QStringList {"b"} << QStringList();
        // Moving c from last to first reports it as both removed and inserted, while a and b keep
        // their order and are not reported.
        QTest::newRow("moved counts twice") << "a,b,c"
                                            << "c,a,b" << QStringList {"c"} << QStringList {"c"};
        QTest::newRow("all gone") << "a,b"
                                  << "" << QStringList {"a", "b"} << QStringList();
    }

    void calendarListDifference()
    {
        QFETCH(QString, handled);
        QFETCH(QString, wanted);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, inserted);
        const CalendarListDifference difference
            = tolvo::calendarListDifference(calendars(handled), calendars(wanted));
        QCOMPARE(difference.removed, removed);
        QCOMPARE(difference.inserted, inserted);
    }

    void sortsByStartWithNowForMissingStarts()
    {
        const QDateTime now(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
        GoogleCalendarEvent late, early, undated;
        late.id = "late";
        late.start = now.addSecs(3600);
        early.id = "early";
        early.start = now.addSecs(-3600);
        undated.id = "undated";
        // An event without a start is sorted as though it started now, so it falls between the one
        // an hour before and the one an hour after.
        const QList<GoogleCalendarEvent> sorted = sortedByStart({late, undated, early}, now);
        QCOMPARE(sorted.at(0).id, "early");
        QCOMPARE(sorted.at(1).id, "undated");
        QCOMPARE(sorted.at(2).id, "late");
    }

    void notificationDateText()
    {
        // English in UTC keeps the text fixed: the date is written in full and the times in
        // 24-hour form.
        const AppDateFormatter formatter(QLocale(QLocale::English), QTimeZone::utc());
        const QDateTime now(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
        GoogleCalendarEvent event;
        event.start = QDateTime(QDate(2025, 3, 5), QTime(14, 0), Qt::UTC);
        event.end = QDateTime(QDate(2025, 3, 5), QTime(15, 0), Qt::UTC);
        QCOMPARE(
            tolvo::notificationDateText(event, now, formatter), "5 March 2025 at 14:00 - 15:00");
        // Without an end, only the start time follows the date.
        event.end.reset();
        QCOMPARE(tolvo::notificationDateText(event, now, formatter), "5 March 2025 at 14:00");
        // Without a start, the current moment is shown in its place.
        event.start.reset();
        QCOMPARE(tolvo::notificationDateText(event, now, formatter), "3 March 2025 at 09:00");
    }

    void writableRolesAndSeries()
    {
        QVERIFY(canWriteCalendar(QStringLiteral("owner")));
        QVERIFY(canWriteCalendar(QStringLiteral("writer")));
        QVERIFY(!canWriteCalendar(QStringLiteral("reader")));
        QVERIFY(!canWriteCalendar(QStringLiteral("freeBusyReader")));
        // An absent role counts as not writable; of the roles tried, only owner and writer pass.
        QVERIFY(!canWriteCalendar(std::nullopt));

        // Builds an event with only an id and an optional series id.
        const auto occurrence = [](const QString &id, std::optional<QString> series) {
            GoogleCalendarEvent event;
            event.id = id;
            event.recurringEventId = std::move(series);
            return event;
        };
        QVERIFY(isOccurrenceOf(occurrence("abc_20250303T090000Z", "abc"), "abc"));
        // An occurrence moved by hand keeps naming its series, whatever its id.
        QVERIFY(isOccurrenceOf(occurrence("moved", "abc"), "abc"));
        // An event whose id equals the series id but has no series id of its own is not an
        // occurrence of it.
        QVERIFY(!isOccurrenceOf(occurrence("abc", std::nullopt), "abc"));
        // The later part of a split series is a series of its own.
        QVERIFY(!isOccurrenceOf(
            occurrence("abc_R20250310T090000_20250310T090000Z", "abc_R20250310T090000"), "abc"));
        // An id shaped like an occurrence's is not enough without a series id.
        QVERIFY(!isOccurrenceOf(occurrence("abc_20250303T090000Z", std::nullopt), "abc"));
        // An empty series id is not matched even by an empty one.
        QVERIFY(!isOccurrenceOf(occurrence("x", QString()), ""));
    }
};

TOLVO_TEST_MAIN(MeetingRulesTest)
#include "MeetingRulesTest.moc"
