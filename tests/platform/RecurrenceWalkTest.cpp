#include "platform/RecurrenceWalk.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace tolvo;
using ics::RecurrenceWalk;

namespace {
struct Walked
{
    QStringList occurrences;
    bool spent = false;
};

// A rule as libical reads it, with the RSCALE text it makes for it freed.
struct Rule
{
    explicit Rule(const QByteArray &text)
        : parts(icalrecurrencetype_from_string(text.constData()))
    {
    }
    ~Rule() { icalmemory_free_buffer(parts.rscale); }
    Rule(const Rule &) = delete;
    Rule &operator=(const Rule &) = delete;

    icalrecurrencetype parts;
};

Walked walk(const QByteArray &text, const QByteArray &start, int budget, int most)
{
    const Rule rule(text);
    RecurrenceWalk::Budget steps {budget};
    RecurrenceWalk walk(rule.parts, icaltime_from_string(start.constData()), steps);
    Walked result;
    while (result.occurrences.size() < most) {
        const auto next = walk.next();
        if (!next)
            break;
        result.occurrences.append(QString::fromLatin1(icaltime_as_ical_string(*next)));
    }
    result.spent = walk.spent();
    return result;
}

// libical's own occurrences, for a rule it ends or finds quickly.
QStringList libicalOccurrences(const QByteArray &text, const QByteArray &start, int most)
{
    const Rule rule(text);
    icalrecur_iterator *iterator
        = icalrecur_iterator_new(rule.parts, icaltime_from_string(start.constData()));
    QStringList result;
    while (iterator && result.size() < most) {
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next))
            break;
        result.append(QString::fromLatin1(icaltime_as_ical_string(next)));
    }
    if (iterator)
        icalrecur_iterator_free(iterator);
    return result;
}
} // namespace

class RecurrenceWalkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { icalerror_set_errors_are_fatal(0); }

    // Where libical ends or finds occurrences quickly, the walk makes the same ones, its COUNT
    // counted after the walk's own checks.
    void theWalkMakesLibicalsOccurrences_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QByteArray>("start");

        QTest::newRow("Mondays and Wednesdays, four times")
            << QByteArray("FREQ=DAILY;BYDAY=MO,WE;COUNT=4") << QByteArray("20260105T090000");
        QTest::newRow("March days, ten times")
            << QByteArray("FREQ=DAILY;BYMONTH=3;COUNT=10") << QByteArray("20260105T090000");
        QTest::newRow("9 and 14 o'clock on Tuesdays, five times") << QByteArray(
            "FREQ=HOURLY;BYHOUR=9,14;BYDAY=TU;COUNT=5") << QByteArray("20260105T090000");
        QTest::newRow("a Gregorian scale, weekly")
            << QByteArray("RSCALE=GREGORIAN;FREQ=WEEKLY;COUNT=6") << QByteArray("20260105T090000");
        QTest::newRow("a Gregorian scale, the 31st or the day before")
            << QByteArray("RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=31;SKIP=BACKWARD;COUNT=6")
            << QByteArray("20260131T090000");
        QTest::newRow("every other month in January and November, from January") << QByteArray(
            "FREQ=MONTHLY;INTERVAL=2;BYMONTH=1,11;COUNT=4") << QByteArray("20260105T090000");
    }

    void theWalkMakesLibicalsOccurrences()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QByteArray, start);

        const Walked walked = walk(rule, start, 100'000, 100);
        QVERIFY(!walked.spent);
        QCOMPARE(walked.occurrences, libicalOccurrences(rule, start, 100));
        const int count = rule.mid(rule.indexOf("COUNT=") + 6).toInt();
        QCOMPARE(walked.occurrences.size(), count);
    }

    // Rules libical would search for minutes or without end within one call: the walk finds
    // out first that there is nothing to find, or does not follow them.
    void aRuleLibicalSearchesWithoutEndIsNotSearched_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<bool>("spent"); // not followed, rather than known to hold nothing

        QTest::newRow("every second 60")
            << QByteArray("FREQ=SECONDLY;BYSECOND=60") << QByteArray("20260105T090000") << true;
        QTest::newRow("second 60 of minute 5, every seven minutes")
            << QByteArray("FREQ=MINUTELY;INTERVAL=7;BYSECOND=60;BYMINUTE=5")
            << QByteArray("20260105T090000") << true;
        QTest::newRow("second 60 of 23:59, every 400 hours")
            << QByteArray("FREQ=HOURLY;BYHOUR=23;BYMINUTE=59;BYSECOND=60;INTERVAL=400")
            << QByteArray("20260105T090000") << true;
        QTest::newRow("every other month in January and November, from February")
            << QByteArray("FREQ=MONTHLY;INTERVAL=2;BYMONTH=1,11") << QByteArray("20260205T090000")
            << false;
    }

    void aRuleLibicalSearchesWithoutEndIsNotSearched()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QByteArray, start);
        QFETCH(bool, spent);

        const Walked walked = walk(rule, start, 10'000, 10);
        QCOMPARE(walked.occurrences, QStringList());
        QCOMPARE(walked.spent, spent);
    }

    // What a walk has covered counts the steps of the search that found nothing too: to the
    // rule's UNTIL, or to where libical stops looking (its year 2583).
    void theWalkCountsTheSearchThatFindsNothing_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("occurrences");
        QTest::addColumn<qint64>("covered");

        // Four days of a day's 24 steps, then from 9:00 to midnight.
        QTest::newRow("until midnight")
            << QByteArray("FREQ=HOURLY;BYHOUR=9;UNTIL=20260110T000000")
            << QByteArray("20260105T090000") << 5 << qint64(4 * 24 + 15);
        QTest::newRow("to libical's last year") << QByteArray("FREQ=HOURLY;BYHOUR=9")
                                                << QByteArray("25821231T090000") << 1 << qint64(15);
    }

    void theWalkCountsTheSearchThatFindsNothing()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QByteArray, start);
        QFETCH(int, occurrences);
        QFETCH(qint64, covered);

        const Rule parts(rule);
        RecurrenceWalk::Budget steps {10'000};
        RecurrenceWalk walk(parts.parts, icaltime_from_string(start.constData()), steps);
        int made = 0;
        while (walk.next())
            ++made;
        QVERIFY(!walk.spent());
        QCOMPARE(made, occurrences);
        QCOMPARE(walk.covered(), covered);
    }

    // libical steps through a rule's own seconds, minutes or hours whatever its interval, so
    // that a rule of a long interval that names them is searched a candidate at a time, far
    // more often than its interval: the walk pays for each candidate libical makes and looks
    // no further than its budget of those.
    void theWalkPaysForEachCandidateLibicalMakes_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("apart"); // seconds between the candidates libical makes

        QTest::newRow("second 59 of minute 59, every hour")
            << QByteArray("FREQ=SECONDLY;INTERVAL=3600;BYMINUTE=59;BYSECOND=59") << 60;
        QTest::newRow("three seconds, every hour")
            << QByteArray("FREQ=SECONDLY;INTERVAL=3600;BYSECOND=10,20,59") << 20;
        QTest::newRow("5:59:59, every day")
            << QByteArray("FREQ=SECONDLY;INTERVAL=86400;BYHOUR=5;BYMINUTE=59;BYSECOND=59") << 60;
        QTest::newRow("23:59, every day")
            << QByteArray("FREQ=MINUTELY;INTERVAL=1440;BYHOUR=23;BYMINUTE=59") << 3600;
        QTest::newRow("23 o'clock, every 400 hours")
            << QByteArray("FREQ=HOURLY;INTERVAL=400;BYHOUR=23") << 86400;
        QTest::newRow("23:29 and 23:59, every day")
            << QByteArray("FREQ=MINUTELY;INTERVAL=1440;BYHOUR=23;BYMINUTE=29,59") << 1800;
        QTest::newRow("two seconds of minute 59, every day")
            << QByteArray("FREQ=MINUTELY;INTERVAL=1440;BYMINUTE=59;BYSECOND=0,30") << 1800;
        // Two minutes of its own unit in each hour: libical makes both whatever the hour.
        QTest::newRow("23:29 and 23:59, every day")
            << QByteArray("FREQ=MINUTELY;INTERVAL=1440;BYHOUR=23;BYMINUTE=29,59") << 1800;
        QTest::newRow("two seconds, every seven minutes")
            << QByteArray("FREQ=MINUTELY;INTERVAL=7;BYSECOND=0,30") << 210;
    }

    void theWalkPaysForEachCandidateLibicalMakes()
    {
        QFETCH(QByteArray, rule);
        QFETCH(int, apart);

        constexpr int budget = 10'000;
        const Rule parts(rule);
        const icaltimetype start = icaltime_from_string("20260105T090000");
        RecurrenceWalk::Budget steps {budget};
        RecurrenceWalk walk(parts.parts, start, steps);
        while (walk.next()) { }
        QVERIFY(walk.spent());
        // The last call may search on past the budget, as far as the walk lets libical search
        // within one call.
        const qint64 candidates
            = (ics::wallSeconds(walk.reached()) - ics::wallSeconds(start)) / apart;
        qWarning("CAND %s %lld", QTest::currentDataTag(), candidates);
        QVERIFY2(candidates <= budget + 5'000, qPrintable(QString::number(candidates)));
    }

    // However a rule is made, libical covers no more of it for the walk than the walk's budget
    // allows, counted in the rule's steps: the searches within one call included, which the
    // walk cannot stop once begun.
    void noRuleIsFollowedPastTheBudget()
    {
        QRandomGenerator random(49);
        const auto pick = [&](std::initializer_list<const char *> values) {
            return QByteArray(*(values.begin() + random.bounded(int(values.size()))));
        };
        constexpr int budget = 10'000;
        // Rules libical was seen to search long within one call.
        QByteArrayList rules {"FREQ=HOURLY;BYHOUR=23;BYMINUTE=59;BYSECOND=60;INTERVAL=400",
            "FREQ=SECONDLY;INTERVAL=3600;BYMINUTE=59;BYSECOND=59",
            "FREQ=HOURLY;BYHOUR=17;BYMINUTE=59;BYSECOND=60;BYDAY=MO",
            "FREQ=MINUTELY;BYSECOND=60;BYMINUTE=59;BYHOUR=23", "FREQ=SECONDLY;BYSECOND=60",
            "FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0", "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30",
            "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"};
        while (rules.size() < 300) {
            QByteArray rule = "FREQ="
                + pick({"SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"});
            if (random.bounded(2))
                rule += ";INTERVAL=" + pick({"2", "7", "400", "7000"});
            if (random.bounded(2))
                rule += ";BYSECOND=" + pick({"0", "60", "30,60", "59"});
            if (random.bounded(2))
                rule += ";BYMINUTE=" + pick({"0", "59", "5,35"});
            if (random.bounded(2))
                rule += ";BYHOUR=" + pick({"23", "9", "3,17"});
            if (random.bounded(3) == 0)
                rule += ";BYDAY=" + pick({"MO", "1MO", "-1FR", "SA,SU"});
            if (random.bounded(3) == 0)
                rule += ";BYMONTHDAY=" + pick({"1", "31", "-1", "29,30"});
            if (random.bounded(3) == 0)
                rule += ";BYMONTH=" + pick({"2", "1,11", "6"});
            if (rule.contains(";BY") && random.bounded(4) == 0)
                rule += ";BYSETPOS=" + pick({"1", "-1"});
            rules.append(rule);
        }
        qint64 most = 0;
        QByteArray mostRule;
        for (const QByteArray &rule : std::as_const(rules)) {
            const Rule parts(rule);
            RecurrenceWalk::Budget steps {budget};
            RecurrenceWalk walk(parts.parts, icaltime_from_string("20260105T090000"), steps);
            while (walk.next()) { }
            if (walk.covered() > most) {
                most = walk.covered();
                mostRule = rule;
            }
        }
        // The last call may go on past the budget, as far as the walk lets libical search
        // within one call.
        QVERIFY2(most <= budget + 5'000,
            qPrintable(
                QStringLiteral("%1 steps of %2").arg(most).arg(QString::fromLatin1(mostRule))));
    }
};

TOLVO_TEST_MAIN(RecurrenceWalkTest)
#include "RecurrenceWalkTest.moc"
