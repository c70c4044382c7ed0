#include "core/Snooze.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace tolvo;

namespace {
// An occurrence as Google lists it: "<series>_<its place in the rule, UTC>", naming its series.
GoogleCalendarEvent occurrence(const QString &series, const QDateTime &place)
{
    GoogleCalendarEvent event;
    event.id = series + QLatin1Char('_')
        + place.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    event.recurringEventId = series;
    event.originalStartTime = place;
    event.start = place;
    return event;
}
} // namespace

class SnoozeTest : public QObject
{
    Q_OBJECT

private slots:
    void snoozeMoment_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("hasStart");
        QTest::addColumn<int>("startInSeconds");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("expectedInSeconds");
        QTest::newRow("minute, start far") << int(SnoozeTime::minute) << true << 600 << true << 60;
        QTest::newRow("five, start far")
            << int(SnoozeTime::fiveMinutes) << true << 600 << true << 300;
        QTest::newRow("five, start sooner")
            << int(SnoozeTime::fiveMinutes) << true << 120 << false << 0;
        QTest::newRow("minute, exactly start")
            << int(SnoozeTime::minute) << true << 60 << true << 60;
        QTest::newRow("until event") << int(SnoozeTime::untilEvent) << true << 600 << true << 600;
        QTest::newRow("until event, started")
            << int(SnoozeTime::untilEvent) << true << -60 << true << -60;
        QTest::newRow("until event, no start")
            << int(SnoozeTime::untilEvent) << false << 0 << true << 0;
        QTest::newRow("minute, no start") << int(SnoozeTime::minute) << false << 0 << false << 0;
        QTest::newRow("not defined") << int(SnoozeTime::notDefined) << true << 600 << false << 0;
    }
    void snoozeMoment()
    {
        QFETCH(int, choice);
        QFETCH(bool, hasStart);
        QFETCH(int, startInSeconds);
        QFETCH(bool, armed);
        QFETCH(int, expectedInSeconds);
        const QDateTime now(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
        GoogleCalendarEvent event;
        if (hasStart)
            event.start = now.addSecs(startInSeconds);
        if (choice == int(SnoozeTime::notDefined))
            QTest::ignoreMessage(QtWarningMsg, "Ignored a snooze without a chosen time.");
        const auto moment = tolvo::snoozeMoment(SnoozeTime(choice), event, now);
        QCOMPARE(moment.has_value(), armed);
        if (!armed)
            return;
        QCOMPARE(*moment, now.addSecs(expectedInSeconds));
    }

    // Which held meeting a snooze of the occurrence "s" at 10:00 on 3 March (or of the single
    // meeting "m") comes for.
    void meetingInPlaceOf_data()
    {
        QTest::addColumn<QString>("snoozed");
        QTest::addColumn<QList<GoogleCalendarEvent>>("held");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("comesFor"); // empty: none
        const QDateTime ten(QDate(2025, 3, 3), QTime(10, 0), Qt::UTC);
        const QString snoozed = occurrence("s", ten).id;
        GoogleCalendarEvent single;
        single.id = QStringLiteral("m");
        GoogleCalendarEvent movedAlone = occurrence("s", ten);
        movedAlone.start = ten.addSecs(5 * 3600);
        const GoogleCalendarEvent halfPast = occurrence("s", ten.addSecs(1800));
        const QString laterPart = QStringLiteral("s_R20250303T100000");
        GoogleCalendarEvent splitAllDay;
        splitAllDay.id = QStringLiteral("d_R20250303_20250303");
        splitAllDay.recurringEventId = QStringLiteral("d_R20250303");
        QTest::newRow("the event itself")
            << snoozed << QList {halfPast, occurrence("s", ten)} << "UTC" << snoozed;
        QTest::newRow("an occurrence moved alone keeps its id")
            << snoozed << QList {movedAlone} << "UTC" << snoozed;
        QTest::newRow("a single meeting") << "m" << QList {single} << "UTC"
                                          << "m";
        QTest::newRow("a single meeting gone") << "m" << QList {halfPast} << "UTC" << QString();
        QTest::newRow("series moved half an hour")
            << snoozed << QList {occurrence("s", ten.addDays(7).addSecs(1800)), halfPast} << "UTC"
            << halfPast.id;
        QTest::newRow("series moved to the next day")
            << snoozed << QList {occurrence("s", ten.addDays(1))} << "UTC" << QString();
        QTest::newRow("an hourly series moved: the nearest, the earlier of two")
            << snoozed
            << QList {occurrence("s", ten.addSecs(-1800)), halfPast,
                   occurrence("s", ten.addSecs(5400))}
            << "UTC" << occurrence("s", ten.addSecs(-1800)).id;
        QTest::newRow("split: the later part")
            << snoozed << QList {occurrence(laterPart, ten.addSecs(900))} << "UTC"
            << occurrence(laterPart, ten.addSecs(900)).id;
        QTest::newRow("split twice")
            << snoozed << QList {occurrence(laterPart + "_R20250303T101500", ten.addSecs(900))}
            << "UTC" << occurrence(laterPart + "_R20250303T101500", ten.addSecs(900)).id;
        QTest::newRow("another series that day")
            << snoozed << QList {occurrence("t", ten), occurrence("st", ten)} << "UTC" << QString();
        QTest::newRow("all day, split, its place read from its id")
            << "d_20250303" << QList {splitAllDay} << "UTC" << splitAllDay.id;
        // A daily series moved eleven hours later: today's occurrence, not yesterday's, which now
        // lies on the snoozed one's day.
        const QDateTime late(QDate(2025, 3, 3), QTime(20, 0), Qt::UTC);
        QTest::newRow("a daily series moved by eleven hours")
            << occurrence("s", late).id
            << QList {occurrence("s", late.addSecs(-13 * 3600)),
                   occurrence("s", late.addSecs(11 * 3600))}
            << "UTC" << occurrence("s", late.addSecs(11 * 3600)).id;
        QTest::newRow("moved by more than half a day")
            << snoozed << QList {occurrence("s", ten.addSecs(13 * 3600))} << "UTC" << QString();
        QTest::newRow("all day: the day's start in the zone")
            << "d_20250303"
            << QList {occurrence("d_R20250303", QDateTime(QDate(2025, 3, 3), QTime(2, 0), Qt::UTC))}
            << "Asia/Kolkata"
            << occurrence("d_R20250303", QDateTime(QDate(2025, 3, 3), QTime(2, 0), Qt::UTC)).id;
    }
    void meetingInPlaceOf()
    {
        QFETCH(QString, snoozed);
        QFETCH(QList<GoogleCalendarEvent>, held);
        QFETCH(QString, zone);
        QFETCH(QString, comesFor);
        const auto found = tolvo::meetingInPlaceOf(snoozed, held, QTimeZone(zone.toLatin1()));
        QCOMPARE(found ? found->id : QString(), comesFor);
        if (found)
            QVERIFY(held.contains(*found));
    }

    // Generated, fixed seed: series of random periods are moved by up to half a period, whole or
    // from the snoozed occurrence on (a split). When the snoozed occurrence moved by half a day
    // at most, the snooze comes for it and for no other; when it moved further, for none.
    void meetingInPlaceOfFollowsMovedSeries()
    {
        QRandomGenerator random(20261212);
        const QList<qint64> periods {3600, 2 * 3600, 86400, 7 * 86400};
        const QList<QByteArray> zones {"UTC", "Europe/Berlin", "Pacific/Chatham"};
        const QDateTime base(QDate(2025, 3, 3), QTime(0, 0), Qt::UTC);
        for (int round = 0; round < 500; ++round) {
            const qint64 period = periods.at(random.bounded(periods.size()));
            const QTimeZone zone(zones.at(random.bounded(zones.size())));
            const int count = 2 + random.bounded(7);
            const int snoozedIndex = random.bounded(count);
            const bool split = random.bounded(2) == 1;
            const qint64 shift = (random.bounded(int(period / 60)) - period / 120) * 60;
            const QDateTime first = base.addSecs(60 * random.bounded(2 * 24 * 60));
            const QString series = QStringLiteral("s%1").arg(round);
            const QDateTime snoozedPlace = first.addSecs(period * snoozedIndex);
            const QString laterPart = series + QStringLiteral("_R")
                + snoozedPlace.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
            QList<GoogleCalendarEvent> held;
            GoogleCalendarEvent expected;
            for (int i = 0; i < count; ++i) {
                const QDateTime place = first.addSecs(period * i);
                const bool moves = !split || i >= snoozedIndex;
                const QString owner = split && moves ? laterPart : series;
                held.append(occurrence(owner, moves ? place.addSecs(shift) : place));
                if (i == snoozedIndex)
                    expected = held.last();
            }
            const QString snoozed = occurrence(series, snoozedPlace).id;
            const auto found = tolvo::meetingInPlaceOf(snoozed, held, zone);
            const QByteArray row = QByteArray::number(round);
            if (std::abs(shift) <= 12 * 3600)
                QVERIFY2(found && found->id == expected.id, row.constData());
            else
                QVERIFY2(!found, row.constData());
        }
    }
};

TOLVO_TEST_MAIN(SnoozeTest)
#include "SnoozeTest.moc"
