#include "core/Snooze.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace tolvo;

namespace {
// An occurrence as Google lists it: "<series>_<its place in the rule, UTC>" (a day for an
// all-day one), naming its series.
GoogleCalendarEvent occurrence(const QString &series, const QDateTime &place, bool allDay = false)
{
    GoogleCalendarEvent event;
    event.id = series + QLatin1Char('_')
        + (allDay ? place.date().toString(QStringLiteral("yyyyMMdd"))
                  : place.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    event.recurringEventId = series;
    event.originalStartTime = place;
    event.start = place;
    event.isAllDay = allDay;
    return event;
}

// `count` occurrences of `series` every `period` seconds from `first`, but those at `skipped`.
QList<GoogleCalendarEvent> every(const QString &series, const QDateTime &first, qint64 period,
    int count, const QList<QDateTime> &skipped = {})
{
    QList<GoogleCalendarEvent> held;
    for (int i = 0; i < count; ++i) {
        const QDateTime place = first.addSecs(period * i);
        if (!skipped.contains(place))
            held.append(occurrence(series, place));
    }
    return held;
}

// The id of the part split off `series` at `place` ("this and following").
QString partAt(const QString &series, const QDateTime &place, bool allDay = false)
{
    return series + QStringLiteral("_R")
        + (allDay ? place.date().toString(QStringLiteral("yyyyMMdd"))
                  : place.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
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

    // Which held meeting a snooze of the occurrence "s" at 10:00 on 3 March comes for (kept with
    // its series' start then, 08:00, unless a row says otherwise), or of the single meeting "m".
    void meetingInPlaceOf_data()
    {
        QTest::addColumn<QString>("snoozed");
        QTest::addColumn<QDateTime>("keptStart"); // invalid: none kept
        QTest::addColumn<QList<GoogleCalendarEvent>>("held");
        QTest::addColumn<SeriesStarts>("now");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("comesFor"); // empty: none
        const QDateTime eight(QDate(2025, 3, 3), QTime(8, 0), Qt::UTC);
        const QDateTime ten = eight.addSecs(2 * 3600);
        const QString snoozed = occurrence("s", ten).id;
        const auto minutes = [](int count) { return qint64(count) * 60; };
        const qint64 hour = 3600;
        const qint64 day = 86400;

        GoogleCalendarEvent single;
        single.id = QStringLiteral("m");
        QTest::newRow("a single meeting")
            << "m" << QDateTime() << QList {single} << SeriesStarts {} << "UTC"
            << "m";
        QTest::newRow("a single meeting gone") << "m" << QDateTime() << every("s", eight, hour, 4)
                                               << SeriesStarts {} << "UTC" << QString();
        QTest::newRow("unmoved") << snoozed << eight << every("s", eight, hour, 4)
                                 << SeriesStarts {{"s", eight}} << "UTC" << snoozed;
        QTest::newRow("unmoved, no start kept (an older snooze)")
            << snoozed << QDateTime() << every("s", eight, hour, 4) << SeriesStarts {{"s", eight}}
            << "UTC" << snoozed;
        GoogleCalendarEvent movedAlone = occurrence("s", ten);
        movedAlone.start = ten.addSecs(5 * hour);
        QTest::newRow("moved alone, out of the series' step: its id stays")
            << snoozed << eight << QList {movedAlone} << SeriesStarts {{"s", eight}} << "UTC"
            << snoozed;

        // Whole series moved: the snoozed place moved by as much, whatever lies nearer.
        const struct
        {
            const char *name;
            qint64 period;
            qint64 shift;
        } moves[] = {
            {"hourly +20 min", hour, minutes(20)},
            {"hourly -20 min", hour, minutes(-20)},
            {"hourly +40 min", hour, minutes(40)},
            {"hourly -40 min", hour, minutes(-40)},
            {"hourly +1 h (the id now names the one before)", hour, hour},
            {"every 30 min +10 min", minutes(30), minutes(10)},
            {"every 30 min +20 min", minutes(30), minutes(20)},
            {"every 30 min -20 min", minutes(30), minutes(-20)},
            {"daily +12 h", day, 12 * hour},
            {"daily -12 h", day, -12 * hour},
            {"daily +13 h (across midnight)", day, 13 * hour},
            {"daily -13 h (across midnight)", day, -13 * hour},
            {"weekly +1 day", 7 * day, day},
            {"weekly -1 day", 7 * day, -day},
        };
        for (const auto &move : moves) {
            // From four periods before the snoozed one, so that neighbours lie on both sides.
            const QDateTime first = ten.addSecs(-4 * move.period);
            const QDateTime movedFirst = first.addSecs(move.shift);
            const QList<GoogleCalendarEvent> held = every("s", movedFirst, move.period, 9);
            const QString target = occurrence("s", ten.addSecs(move.shift)).id;
            QTest::addRow("%s", move.name)
                << snoozed << first << held << SeriesStarts {{"s", movedFirst}} << "UTC" << target;
            QTest::addRow("%s, the moved one excluded", move.name)
                << snoozed << first
                << every("s", movedFirst, move.period, 9, {ten.addSecs(move.shift)})
                << SeriesStarts {{"s", movedFirst}} << "UTC" << QString();
        }
        // A series keeps its wall time in its own zone: moved a day across a daylight-saving
        // change, each place moves a day, not the 23 or 25 hours of UTC that the start moved.
        const QTimeZone berlin("Europe/Berlin");
        const struct
        {
            const char *name;
            QDateTime start;
            QDateTime movedStart;
            QDateTime place;
            QDateTime movedPlace;
        } acrossChanges[] = {
            {"hourly in Berlin, a day later across spring-forward",
                QDateTime(QDate(2026, 3, 28), QTime(8, 0), berlin),
                QDateTime(QDate(2026, 3, 29), QTime(8, 0), berlin),
                QDateTime(QDate(2026, 3, 31), QTime(10, 0), berlin),
                QDateTime(QDate(2026, 4, 1), QTime(10, 0), berlin)},
            {"hourly in Berlin, a day earlier across fall-back",
                QDateTime(QDate(2026, 10, 25), QTime(9, 0), berlin),
                QDateTime(QDate(2026, 10, 24), QTime(9, 0), berlin),
                QDateTime(QDate(2026, 10, 28), QTime(10, 0), berlin),
                QDateTime(QDate(2026, 10, 27), QTime(10, 0), berlin)},
        };
        for (const auto &move : acrossChanges) {
            QTest::addRow("%s", move.name)
                << occurrence("b", move.place).id << move.start.toUTC()
                << every("b", move.movedPlace.addSecs(-3 * hour), hour, 7)
                << SeriesStarts {{"b", move.movedStart}} << "Europe/Berlin"
                << occurrence("b", move.movedPlace).id;
        }
        QTest::newRow("moved, its start now unknown: counts as unmoved")
            << snoozed << eight << every("s", eight.addSecs(minutes(20)), hour, 4)
            << SeriesStarts {} << "UTC" << QString();

        QTest::newRow("excluded: its neighbours keep their own")
            << snoozed << eight << every("s", eight, hour, 5, {ten}) << SeriesStarts {{"s", eight}}
            << "UTC" << QString();
        QTest::newRow("moved alone out of reach: not the next one")
            << snoozed << eight
            << QList {occurrence("s", eight), occurrence("s", ten.addSecs(5 * hour))}
            << SeriesStarts {{"s", eight}} << "UTC" << QString();
        QList<GoogleCalendarEvent> withCancelled = every("s", eight, hour, 5);
        withCancelled[2].status = GoogleCalendarEventStatus::cancelled;
        QTest::newRow("cancelled") << snoozed << eight << withCancelled
                                   << SeriesStarts {{"s", eight}} << "UTC" << QString();
        QTest::newRow("another series at the very place")
            << snoozed << eight << QList {occurrence("t", ten), occurrence("st", ten)}
            << SeriesStarts {{"s", eight}, {"t", eight}, {"st", eight}} << "UTC" << QString();

        // "This and following" from 10:00: the first part keeps 08:00 and 09:00, the later part
        // moved by +90 minutes starts at 11:30.
        const QString later = partAt("s", ten);
        QList<GoogleCalendarEvent> split = every("s", eight, hour, 2);
        split += every(later, ten.addSecs(minutes(90)), hour, 3);
        const SeriesStarts splitNow {{"s", eight}, {later, ten.addSecs(minutes(90))}};
        QTest::newRow("split +90 min: the later part's first")
            << snoozed << eight << split << splitNow << "UTC"
            << occurrence(later, ten.addSecs(minutes(90))).id;
        QTest::newRow("split +90 min, its start unknown: the part is nobody's")
            << snoozed << eight << split << SeriesStarts {{"s", eight}} << "UTC" << QString();
        // Split at 09:00 and moved by -40 minutes: both parts hold an occurrence near 10:00
        // (the first part's 08:00 is gone, the later part's 09:20 and 10:20).
        const QString earlier = partAt("s", eight.addSecs(hour));
        QList<GoogleCalendarEvent> bothNear = every("s", eight, hour, 1);
        bothNear += every(earlier, eight.addSecs(minutes(20)), hour, 4);
        QTest::newRow("split before it, -40 min: the later part's own")
            << snoozed << eight << bothNear
            << SeriesStarts {{"s", eight}, {earlier, eight.addSecs(minutes(20))}} << "UTC"
            << occurrence(earlier, ten.addSecs(minutes(-40))).id;
        QTest::newRow("split after it: the first part keeps it")
            << snoozed << eight
            << every("s", eight, hour, 3) + every(partAt("s", ten.addSecs(hour)), ten, hour, 2)
            << SeriesStarts {{"s", eight}, {partAt("s", ten.addSecs(hour)), ten}} << "UTC"
            << snoozed;
        const QString twice = partAt(later, ten.addSecs(minutes(90)));
        QTest::newRow("split twice, +90 then +15 min")
            << snoozed << eight << every(twice, ten.addSecs(minutes(105)), hour, 2)
            << SeriesStarts {{"s", eight}, {later, ten.addSecs(minutes(90))},
                   {twice, ten.addSecs(minutes(105))}}
            << "UTC" << occurrence(twice, ten.addSecs(minutes(105))).id;

        // All day, in a zone east of UTC: places are the days' starts there.
        const QTimeZone kolkata("Asia/Kolkata");
        const QDate monday(2025, 3, 3);
        const auto dayAt = [&kolkata](const QDate &date) { return date.startOfDay(kolkata); };
        const QString allDay = occurrence("d", dayAt(monday), true).id;
        QList<GoogleCalendarEvent> days;
        for (int i = -1; i < 3; ++i)
            days.append(occurrence("d", dayAt(monday.addDays(i + 1)), true));
        QTest::newRow("all day, moved a day later")
            << allDay << dayAt(monday.addDays(-7)) << days
            << SeriesStarts {{"d", dayAt(monday.addDays(-6))}} << "Asia/Kolkata"
            << occurrence("d", dayAt(monday.addDays(1)), true).id;
        const QString dayPart = partAt("d", dayAt(monday), true);
        QTest::newRow("all day, split and moved two days later")
            << allDay << dayAt(monday.addDays(-7))
            << QList {occurrence("d", dayAt(monday.addDays(-1)), true),
                   occurrence(dayPart, dayAt(monday.addDays(2)), true)}
            << SeriesStarts {{"d", dayAt(monday.addDays(-7))}, {dayPart, dayAt(monday.addDays(2))}}
            << "Asia/Kolkata" << occurrence(dayPart, dayAt(monday.addDays(2)), true).id;
    }
    void meetingInPlaceOf()
    {
        QFETCH(QString, snoozed);
        QFETCH(QDateTime, keptStart);
        QFETCH(QList<GoogleCalendarEvent>, held);
        QFETCH(SeriesStarts, now);
        QFETCH(QString, zone);
        QFETCH(QString, comesFor);
        const SnoozedMeeting kept {
            snoozed, keptStart.isValid() ? std::optional(keptStart) : std::nullopt};
        const auto found = tolvo::meetingInPlaceOf(kept, held, now, QTimeZone(zone.toLatin1()));
        QCOMPARE(found ? found->id : QString(), comesFor);
        if (found)
            QVERIFY(held.contains(*found));
    }

    // Generated, fixed seed: series of random periods are moved by random shifts, whole, from a
    // random occurrence on (a split, its later part moved by a shift of its own), or both, and
    // one random occurrence may be excluded. The snooze comes for the snoozed occurrence where
    // the moves took it, and for none when that one is excluded.
    void meetingInPlaceOfFollowsMovedSeries()
    {
        QRandomGenerator random(20261212);
        const QList<qint64> periods {900, 1800, 3600, 2 * 3600, 86400, 7 * 86400};
        const QList<QByteArray> zones {"UTC", "Europe/Berlin", "Pacific/Chatham"};
        const QDateTime base(QDate(2025, 3, 3), QTime(0, 0), Qt::UTC);
        for (int round = 0; round < 1000; ++round) {
            const qint64 period = periods.at(random.bounded(periods.size()));
            const QTimeZone zone(zones.at(random.bounded(zones.size())));
            const bool allDay = period >= 86400 && random.bounded(3) == 0;
            const qint64 unit = allDay ? 86400 : 60;
            // Up to two periods either way, in whole minutes (days all day).
            const auto randomShift = [&] {
                const int steps = int(2 * period / unit);
                return qint64(random.bounded(2 * steps + 1) - steps) * unit;
            };
            const auto place = [&](const QDateTime &from, qint64 seconds) {
                return allDay ? from.date().addDays(seconds / 86400).startOfDay(zone)
                              : from.addSecs(seconds);
            };
            const int count = 2 + random.bounded(9);
            const int snoozedIndex = random.bounded(count);
            const bool keptStart = random.bounded(5) != 0;
            const qint64 shift = keptStart && random.bounded(4) != 0 ? randomShift() : 0;
            const int splitAt = random.bounded(2) == 0 ? count : random.bounded(count);
            const qint64 partShift = randomShift();
            const int excluded = random.bounded(3) == 0 ? random.bounded(count) : -1;
            const QDateTime first = allDay ? base.date().addDays(random.bounded(7)).startOfDay(zone)
                                           : base.addSecs(60 * random.bounded(2 * 24 * 60));
            const QString series = QStringLiteral("s%1").arg(round);
            const QDateTime movedFirst = place(first, shift);
            const QDateTime splitPlace = place(first, shift + period * splitAt);
            const QString laterPart = partAt(series, splitPlace, allDay);

            QList<GoogleCalendarEvent> held;
            SeriesStarts now {{series, movedFirst}};
            if (splitAt < count)
                now.insert(laterPart, place(splitPlace, partShift));
            std::optional<QString> expected;
            for (int i = 0; i < count; ++i) {
                const bool inPart = i >= splitAt;
                const GoogleCalendarEvent moved = occurrence(inPart ? laterPart : series,
                    place(first, shift + period * i + (inPart ? partShift : 0)), allDay);
                if (i == excluded)
                    continue;
                held.append(moved);
                if (i == snoozedIndex)
                    expected = moved.id;
            }
            const SnoozedMeeting snoozed {
                occurrence(series, place(first, period * snoozedIndex), allDay).id,
                keptStart ? std::optional(first) : std::nullopt};
            const auto found = tolvo::meetingInPlaceOf(snoozed, held, now, zone);
            const QByteArray row = QByteArray::number(round);
            QVERIFY2(
                (found ? std::optional(found->id) : std::nullopt) == expected, row.constData());
        }
    }
};

TOLVO_TEST_MAIN(SnoozeTest)
#include "SnoozeTest.moc"
