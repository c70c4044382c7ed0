#include "platform/ExceptionShift.h"
#include "support/TestMain.h"

using namespace tolvo;
using ics::ExceptionShift;

namespace {
// A wall clock, as the shift takes it.
QDateTime wall(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}
} // namespace

class ExceptionShiftTest : public QObject
{
    Q_OBJECT

private slots:
    // Where an exception (an excluded date, an override's occurrence) goes when the series'
    // start moves with its rule kept. January 2026: Monday 5, Tuesday 6, Wednesday 7.
    void anExceptionStaysWithItsOccurrence_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QDateTime>("before"); // the series' start
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QDateTime>("exception");
        QTest::addColumn<QDateTime>("expected"); // where it is after the move

        // A rule that leaves the days to its start: every move carries the series along.
        QTest::newRow("weekly, an hour later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;UNTIL=20270113T083000Z") << false
            << wall(2026, 12, 9, 9, 30) << wall(2026, 12, 9, 10, 30) << wall(2026, 12, 16, 9, 30)
            << wall(2026, 12, 16, 10, 30);
        QTest::newRow("weekly, a week later")
            << QStringLiteral("RRULE:FREQ=WEEKLY") << false << wall(2026, 3, 25, 9, 30)
            << wall(2026, 4, 1, 9, 30) << wall(2026, 4, 8, 9, 30) << wall(2026, 4, 15, 9, 30);
        QTest::newRow("weekly, all-day, a day later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=5") << true << wall(2026, 12, 7)
            << wall(2026, 12, 8) << wall(2026, 12, 14) << wall(2026, 12, 15);
        QTest::newRow("weekly, half an hour later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=10") << false << wall(2025, 3, 3, 9)
            << wall(2025, 3, 3, 9, 30) << wall(2025, 3, 17, 9) << wall(2025, 3, 17, 9, 30);
        QTest::newRow("daily for ten years, half an hour later")
            << QStringLiteral("RRULE:FREQ=DAILY;COUNT=3650") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 5, 9, 30) << wall(2035, 6, 1, 9) << wall(2035, 6, 1, 9, 30);
        QTest::newRow("no rule, a day later")
            << QString() << false << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9)
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9);

        // A rule that pins its days keeps its occurrences on them: only the time of day moves.
        QTest::newRow("Wednesdays, a day later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=WE;COUNT=6") << false
            << wall(2026, 1, 7, 9, 30) << wall(2026, 1, 8, 9, 30) << wall(2026, 1, 14, 9, 30)
            << wall(2026, 1, 14, 9, 30);
        QTest::newRow("Wednesdays, a day and an hour later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=WE;COUNT=6") << false
            << wall(2026, 1, 7, 9, 30) << wall(2026, 1, 8, 10, 30) << wall(2026, 1, 21, 9, 30)
            << wall(2026, 1, 21, 10, 30);
        QTest::newRow("the 15th, all-day, a day later")
            << QStringLiteral("RRULE:FREQ=MONTHLY;BYMONTHDAY=15;COUNT=4") << true
            << wall(2026, 1, 15) << wall(2026, 1, 16) << wall(2026, 2, 15) << wall(2026, 2, 15);
        QTest::newRow("weekdays, a day later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9) << wall(2026, 1, 13, 9)
            << wall(2026, 1, 13, 9);
        QTest::newRow("weekdays, a day earlier")
            << QStringLiteral("RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR") << false
            << wall(2026, 1, 6, 9) << wall(2026, 1, 5, 9) << wall(2026, 1, 14, 9)
            << wall(2026, 1, 14, 9);
        QTest::newRow("weekdays, a day and half an hour later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9, 30) << wall(2026, 1, 13, 9)
            << wall(2026, 1, 13, 9, 30);
        QTest::newRow("Monday, Wednesday, Friday, two days later: a Wednesday")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 7, 9) << wall(2026, 1, 14, 9) << wall(2026, 1, 14, 9);
        QTest::newRow("Monday, Wednesday, Friday, two days later: a Monday")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 7, 9) << wall(2026, 1, 12, 9) << wall(2026, 1, 12, 9);

        // A whole number of the periods the pinned days repeat in carries the series along.
        QTest::newRow("Monday, Wednesday, Friday, a week later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=30") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 12, 9) << wall(2026, 1, 14, 9)
            << wall(2026, 1, 21, 9);
        QTest::newRow("every other week, a week later: the other weeks")
            << QStringLiteral("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 12, 9) << wall(2026, 1, 19, 9)
            << wall(2026, 1, 26, 9);

        // A rule that cannot be followed as far as the exception (one that never matches, or
        // matches too often to look that far) moves it by the change of the time of day alone.
        QTest::newRow("every minute of the 30th of February, a day later")
            << QStringLiteral("RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9) << wall(2026, 1, 12, 9)
            << wall(2026, 1, 12, 9);
        QTest::newRow("every second of the 30th of February, a day and an hour later")
            << QStringLiteral("RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 10) << wall(2026, 1, 12, 9)
            << wall(2026, 1, 12, 10);
        QTest::newRow("every minute of 9 o'clock, all-day, a day later")
            << QStringLiteral("RRULE:FREQ=MINUTELY;BYHOUR=9") << true << wall(2026, 1, 5)
            << wall(2026, 1, 6) << wall(2026, 1, 12) << wall(2026, 1, 12);
        QTest::newRow("every quarter of an hour for two years, a day and an hour later")
            << QStringLiteral("RRULE:FREQ=MINUTELY;INTERVAL=15") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 6, 10) << wall(2028, 1, 5, 9) << wall(2028, 1, 5, 10);

        // Otherwise an exception goes to the occurrence of the same rank in the same period of
        // the rule; one whose period holds no such occurrence stays.
        QTest::newRow("monthly on the 28th, to the 29th: March")
            << QStringLiteral("RRULE:FREQ=MONTHLY") << false << wall(2026, 1, 28, 9)
            << wall(2026, 1, 29, 9) << wall(2026, 3, 28, 9) << wall(2026, 3, 29, 9);
        QTest::newRow("monthly on the 28th, to the 29th: February has none")
            << QStringLiteral("RRULE:FREQ=MONTHLY") << false << wall(2026, 1, 28, 9)
            << wall(2026, 1, 29, 9) << wall(2026, 2, 28, 9) << wall(2026, 2, 28, 9);
        QTest::newRow("monthly on the 25th, a week earlier")
            << QStringLiteral("RRULE:FREQ=MONTHLY;COUNT=12") << false << wall(2026, 1, 25, 9)
            << wall(2026, 1, 18, 9) << wall(2026, 5, 25, 9) << wall(2026, 5, 18, 9);
        QTest::newRow("monthly on the 25th, a week later into the next month")
            << QStringLiteral("RRULE:FREQ=MONTHLY") << false << wall(2026, 1, 25, 9)
            << wall(2026, 2, 1, 9) << wall(2026, 3, 25, 9) << wall(2026, 3, 1, 9);
        QTest::newRow("every other Sunday and Monday, to the Monday after: the other weeks")
            << QStringLiteral("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,MO") << false
            << wall(2026, 1, 11, 9) << wall(2026, 1, 12, 9) << wall(2026, 1, 25, 9)
            << wall(2026, 2, 1, 9);
        QTest::newRow("every other Monday and Wednesday, to the next Monday")
            << QStringLiteral("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE") << false
            << wall(2026, 1, 7, 9) << wall(2026, 1, 12, 9) << wall(2026, 1, 21, 9)
            << wall(2026, 1, 28, 9);
        // Every other month from 25 January: 25 March is the second occurrence, of the second
        // period; moved to 1 April, that is 1 June, not the 1 April in March's run of periods.
        QTest::newRow(
            "every other month, to the 1st three months on: the same period from the start")
            << QStringLiteral("RRULE:FREQ=MONTHLY;INTERVAL=2") << false << wall(2026, 1, 25, 9)
            << wall(2026, 4, 1, 9) << wall(2026, 3, 25, 9) << wall(2026, 6, 1, 9);
        // Each series is followed for 10,000 occurrences: the first, from 14:00, to the 9:00
        // of 14 September 2039, whose day it leaves cut off; the second, from 9:15 the next
        // day, to that day's 14:15. No rank is taken from a day not followed whole: the
        // exception stays.
        QTest::newRow("9 and 14 o'clock, the last day followed cut off: no rank in it")
            << QStringLiteral("RRULE:FREQ=DAILY;BYHOUR=9,14") << false << wall(2026, 1, 5, 14)
            << wall(2026, 1, 6, 9, 15) << wall(2039, 9, 14, 9) << wall(2039, 9, 14, 9);
        QTest::newRow("9 and 14 o'clock, an hour later: 14 o'clock stays")
            << QStringLiteral("RRULE:FREQ=HOURLY;BYHOUR=9,14") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 5, 10) << wall(2026, 1, 5, 14) << wall(2026, 1, 5, 14);
        QTest::newRow("9 and 14 o'clock, an hour later: 9 o'clock the next day stays")
            << QStringLiteral("RRULE:FREQ=HOURLY;BYHOUR=9,14") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 5, 10) << wall(2026, 1, 6, 9) << wall(2026, 1, 6, 9);
        QTest::newRow("a Gregorian scale, weekly, a day later")
            << QStringLiteral("RRULE:RSCALE=GREGORIAN;FREQ=WEEKLY") << false << wall(2026, 1, 5, 9)
            << wall(2026, 1, 6, 9) << wall(2026, 1, 12, 9) << wall(2026, 1, 13, 9);
        QTest::newRow("March days, a day later: the 10th stays")
            << QStringLiteral("RRULE:FREQ=DAILY;BYMONTH=3") << false << wall(2026, 3, 2, 9)
            << wall(2026, 3, 3, 9) << wall(2026, 3, 10, 9) << wall(2026, 3, 10, 9);
        QTest::newRow("March days, an hour later")
            << QStringLiteral("RRULE:FREQ=DAILY;BYMONTH=3") << false << wall(2026, 3, 2, 9)
            << wall(2026, 3, 2, 10) << wall(2027, 3, 10, 9) << wall(2027, 3, 10, 10);
        QTest::newRow("the 30th of February monthly, a day later: the start")
            << QStringLiteral("RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9) << wall(2026, 1, 5, 9)
            << wall(2026, 1, 6, 9);
        QTest::newRow("the 30th of February monthly, a day later: no occurrence")
            << QStringLiteral("RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30") << false
            << wall(2026, 1, 5, 9) << wall(2026, 1, 6, 9) << wall(2026, 2, 5, 9)
            << wall(2026, 2, 5, 9);

        // An exception that names no occurrence moves nowhere.
        QTest::newRow("an excluded Tuesday of a Wednesday series")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=WE") << false << wall(2026, 1, 7, 9)
            << wall(2026, 1, 7, 10) << wall(2026, 1, 13, 9) << wall(2026, 1, 13, 9);
    }

    void anExceptionStaysWithItsOccurrence()
    {
        QFETCH(QString, rule);
        QFETCH(bool, allDay);
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(QDateTime, exception);
        QFETCH(QDateTime, expected);

        const QStringList rules = rule.isEmpty() ? QStringList() : QStringList {rule};
        const ExceptionShift shift({before, rules, {}}, {after, rules, {}}, allDay, exception);
        QCOMPARE(shift.placeFor(exception).value_or(exception), expected);
    }

    // The end of the rule and the added dates go as far as the exceptions do.
    void theSeriesMovesAsItsExceptions_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<qint64>("seconds");

        // From Monday 5 January 2026 at 9:00.
        QTest::newRow("weekly, a day and an hour later")
            << QStringLiteral("RRULE:FREQ=WEEKLY") << wall(2026, 1, 6, 10) << qint64(90'000);
        QTest::newRow("weekdays, a day and an hour later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR") << wall(2026, 1, 6, 10)
            << qint64(3600);
        QTest::newRow("weekdays, a week later")
            << QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR") << wall(2026, 1, 12, 9)
            << qint64(7 * 86400);
    }

    void theSeriesMovesAsItsExceptions()
    {
        QFETCH(QString, rule);
        QFETCH(QDateTime, after);
        QFETCH(qint64, seconds);

        const ExceptionShift shift(
            {wall(2026, 1, 5, 9), {rule}, {}}, {after, {rule}, {}}, false, wall(2026, 3, 1));
        QCOMPARE(shift.seriesSeconds(), seconds);
    }

    // An added date is an occurrence too: an exception that names it moves with the series.
    void anAddedDateIsAnOccurrence_data()
    {
        QTest::addColumn<QList<QDateTime>>("added");
        QTest::addColumn<std::optional<QDateTime>>("place");

        QTest::newRow("named") << QList<QDateTime> {wall(2026, 1, 10, 9)}
                               << std::optional(wall(2026, 1, 10, 10));
        QTest::newRow("not named") << QList<QDateTime> {} << std::optional<QDateTime>();
    }

    void anAddedDateIsAnOccurrence()
    {
        QFETCH(QList<QDateTime>, added);
        QFETCH(std::optional<QDateTime>, place);

        const QStringList rules {QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=WE")};
        const ExceptionShift shift({wall(2026, 1, 7, 9), rules, added},
            {wall(2026, 1, 7, 10), rules, {}}, false, wall(2026, 1, 31));
        QCOMPARE(shift.placeFor(wall(2026, 1, 10, 9)), place);
    }
};

TOLVO_TEST_MAIN(ExceptionShiftTest)
#include "ExceptionShiftTest.moc"
