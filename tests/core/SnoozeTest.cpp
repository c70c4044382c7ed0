#include "core/Snooze.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace tolvo;

Q_DECLARE_METATYPE(tolvo::SnoozedMeeting)

namespace {
// An occurrence as Google lists it: an id that names nothing (new in every listing), its
// series and original start, starting there; with its series' start as its listing gave it.
GoogleCalendarEvent occurrence(const QString &series, const QDateTime &place,
    const std::optional<QDateTime> &seriesStart, bool allDay = false)
{
    static int made = 0;
    GoogleCalendarEvent event;
    event.id = QStringLiteral("k%1q").arg(++made * 7919 % 100003);
    event.recurringEventId = series;
    event.originalStartTime = place;
    event.start = place;
    event.isAllDay = allDay;
    event.seriesStart = seriesStart;
    return event;
}

// `count` occurrences of `series` every `period` seconds from `first` (its start), but those
// at `skipped`.
QList<GoogleCalendarEvent> every(const QString &series, const QDateTime &first, qint64 period,
    int count, const QList<QDateTime> &skipped = {})
{
    QList<GoogleCalendarEvent> held;
    for (int i = 0; i < count; ++i) {
        const QDateTime place = first.addSecs(period * i);
        if (!skipped.contains(place))
            held.append(occurrence(series, place, first));
    }
    return held;
}

// The held occurrence of `series` at the original start `place`; -1 for none.
int indexAt(const QList<GoogleCalendarEvent> &held, const QString &series, const QDateTime &place)
{
    for (int i = 0; i < held.size(); ++i) {
        if (held.at(i).recurringEventId == series && held.at(i).originalStartTime == place)
            return i;
    }
    return -1;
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

    // Which held meeting a snooze comes for: of the occurrence of "s" at 10:00 on 3 March (its
    // listing gave the series' start 08:00 unless a row says otherwise), or of the single
    // meeting "m". No held occurrence has the snoozed one's id: ids are opaque.
    void meetingInPlaceOf_data()
    {
        QTest::addColumn<SnoozedMeeting>("snoozed");
        QTest::addColumn<QList<GoogleCalendarEvent>>("held");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("comesFor"); // an index in held; -1: none
        const QDateTime eight(QDate(2025, 3, 3), QTime(8, 0), Qt::UTC);
        const QDateTime ten = eight.addSecs(2 * 3600);
        const auto snoozedAt = [](const QDateTime &place, const std::optional<QDateTime> &start,
                                   bool allDay = false) {
            return SnoozedMeeting::of(occurrence("s", place, start, allDay));
        };
        const SnoozedMeeting snoozed = snoozedAt(ten, eight);
        const auto minutes = [](int count) { return qint64(count) * 60; };
        const qint64 hour = 3600;
        const qint64 day = 86400;

        GoogleCalendarEvent single;
        single.id = QStringLiteral("m");
        QTest::newRow("a single meeting")
            << SnoozedMeeting {"m", std::nullopt} << QList {single} << "UTC" << 0;
        QTest::newRow("a single meeting gone")
            << SnoozedMeeting {"m", std::nullopt} << every("s", eight, hour, 4) << "UTC" << -1;
        QList<GoogleCalendarEvent> olderHeld = every("s", eight, hour, 4);
        olderHeld[2].id = QStringLiteral("old");
        QTest::newRow("kept without names (an older snooze): its event by id")
            << SnoozedMeeting {"old", std::nullopt} << olderHeld << "UTC" << 2;
        QTest::newRow("unmoved, under a new id")
            << snoozed << every("s", eight, hour, 4) << "UTC" << 2;
        QList<GoogleCalendarEvent> movedAlone = every("s", eight, hour, 4);
        movedAlone[2].start = ten.addSecs(5 * hour);
        QTest::newRow("moved alone, out of the series' step")
            << snoozed << movedAlone << "UTC" << 2;

        // The series' first date moved by whole periods: the snoozed occurrence is listed under
        // its own original start all the same, and the snooze comes for it, not for the one the
        // shift lands on.
        const struct
        {
            const char *name;
            qint64 period;
            qint64 shift;
            bool allDay;
        } wholePeriods[] = {
            {"daily, first date a day later", day, day, false},
            {"daily, first date two days later", day, 2 * day, false},
            {"weekly, first date a week later", 7 * day, 7 * day, false},
            {"all day daily, first date a day later", day, day, true},
            {"hourly +1 h", hour, hour, false},
        };
        for (const auto &move : wholePeriods) {
            const QDateTime first = ten.addSecs(-4 * move.period);
            const QList<GoogleCalendarEvent> held
                = every("s", first.addSecs(move.shift), move.period, 9);
            QTest::addRow("%s", move.name)
                << snoozedAt(ten, first, move.allDay) << held << "UTC" << indexAt(held, "s", ten);
        }

        // Whole series moved, the snoozed place gone: it moved by as much, whatever lies nearer.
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
            QTest::addRow("%s", move.name) << snoozedAt(ten, first) << held << "UTC"
                                           << indexAt(held, "s", ten.addSecs(move.shift));
            QTest::addRow("%s, the moved one excluded", move.name)
                << snoozedAt(ten, first)
                << every("s", movedFirst, move.period, 9, {ten.addSecs(move.shift)}) << "UTC" << -1;
        }
        QTest::newRow("moved, no series' start in the held listing: not followed") << snoozed <<
            [&] {
                QList<GoogleCalendarEvent> held = every("s", eight.addSecs(minutes(20)), hour, 4);
                for (GoogleCalendarEvent &event : held)
                    event.seriesStart.reset();
                return held;
            }() << "UTC" << -1;
        QTest::newRow("moved, no series' start in the snoozed one's listing: not followed")
            << snoozedAt(ten, std::nullopt) << every("s", eight.addSecs(minutes(20)), hour, 4)
            << "UTC" << -1;
        QTest::newRow("unmoved, no series' start in the snoozed one's listing")
            << snoozedAt(ten, std::nullopt) << every("s", eight, hour, 4) << "UTC" << 2;

        // A series keeps its wall time in its own zone: moved a day and half an hour across a
        // daylight-saving change, each place moves a day and half an hour there, not the 23.5 or
        // 25.5 hours of UTC that the start moved. The snoozed one's listing gave the start in
        // UTC (as a stored snooze has it).
        const QTimeZone berlin("Europe/Berlin");
        const auto at = [&berlin](int month, int dayOfMonth, int hourOfDay, int minute = 0) {
            return QDateTime(QDate(2026, month, dayOfMonth), QTime(hourOfDay, minute), berlin);
        };
        const struct
        {
            const char *name;
            QDateTime start;
            QDateTime movedStart;
            QDateTime place;
            QDateTime movedPlace;
        } acrossChanges[] = {
            {"daily in Berlin, a day and 30 min later across spring-forward", at(3, 28, 9),
                at(3, 29, 9, 30), at(4, 1, 9), at(4, 2, 9, 30)},
            {"daily in Berlin, a day and 30 min earlier across fall-back", at(10, 25, 9),
                at(10, 24, 8, 30), at(10, 28, 9), at(10, 27, 8, 30)},
        };
        for (const auto &move : acrossChanges) {
            QList<GoogleCalendarEvent> held;
            for (int i = 0; i < 7; ++i) {
                held.append(occurrence(
                    "s", move.movedStart.addDays(i), move.movedStart.toTimeZone(berlin)));
            }
            QTest::addRow("%s", move.name)
                << snoozedAt(move.place, move.start.toUTC()) << held << "Europe/Berlin"
                << indexAt(held, "s", move.movedPlace);
        }
        // All day, weekly on Fridays from 27 March, moved to Mondays from 30 March across the
        // spring-forward between: three days, not the 71 hours between the days' starts.
        {
            QList<GoogleCalendarEvent> held;
            for (int i = 0; i < 4; ++i) {
                held.append(occurrence("s", at(3, 30, 0).addDays(7 * i).date().startOfDay(berlin),
                    at(3, 30, 0), true));
            }
            QTest::newRow("all day in Berlin, weekly moved three days across spring-forward")
                << snoozedAt(at(4, 3, 0), at(3, 27, 0).toUTC(), true) << held << "Europe/Berlin"
                << 1;
            // The series' own zone keeps no daylight saving: there the days' starts move an
            // hour, which a shift of its wall time would carry across midnight.
            const QTimeZone moscow("Europe/Moscow");
            for (GoogleCalendarEvent &event : held)
                event.seriesStart = event.seriesStart->toTimeZone(moscow);
            QTest::newRow("all day in Berlin, its own zone without daylight saving") << snoozedAt(
                at(4, 3, 0), at(3, 27, 0).toUTC(), true) << held << "Europe/Berlin" << 1;
        }

        QTest::newRow("excluded: its neighbours keep their own")
            << snoozed << every("s", eight, hour, 5, {ten}) << "UTC" << -1;
        QTest::newRow("moved alone out of reach, then excluded: not the next one")
            << snoozed
            << QList {occurrence("s", eight, eight),
                   occurrence("s", eight.addSecs(3 * hour), eight)}
            << "UTC" << -1;
        QList<GoogleCalendarEvent> withCancelled = every("s", eight, hour, 5);
        withCancelled[2].status = GoogleCalendarEventStatus::cancelled;
        QTest::newRow("cancelled") << snoozed << withCancelled << "UTC" << -1;
        QTest::newRow("another series at the very place")
            << snoozed << QList {occurrence("t", ten, eight), occurrence("st", ten, eight)} << "UTC"
            << -1;

        // "This and following": the later part is a series of its own, which nothing documented
        // ties to the first; an occurrence that went to it is nobody's, even under an id of
        // the "<series>_R<place>" form. One before the split stays the first part's.
        const QString later = QStringLiteral("s_R20250303T100000");
        QList<GoogleCalendarEvent> split = every("s", eight, hour, 2);
        split += every(later, ten.addSecs(minutes(90)), hour, 3);
        QTest::newRow("split at it, the later part +90 min: nobody's")
            << snoozed << split << "UTC" << -1;
        QTest::newRow("split at it, the later part unmoved: nobody's")
            << snoozed << every("s", eight, hour, 2) + every(later, ten, hour, 3) << "UTC" << -1;
        // Two parts split off, the later split (at 11:00) made first, then one at 09:00.
        const QList<GoogleCalendarEvent> twice = every("s", eight, hour, 1)
            + every("p9", eight.addSecs(hour + minutes(15)), hour, 2)
            + every("p11", eight.addSecs(3 * hour), hour, 2);
        QTest::newRow("split twice, the later first: one before both stays")
            << snoozedAt(eight, eight) << twice << "UTC" << 0;
        QTest::newRow("split twice, the later first: one between is nobody's")
            << snoozed << twice << "UTC" << -1;
    }
    void meetingInPlaceOf()
    {
        QFETCH(SnoozedMeeting, snoozed);
        QFETCH(QList<GoogleCalendarEvent>, held);
        QFETCH(QString, zone);
        QFETCH(int, comesFor);
        const auto found = tolvo::meetingInPlaceOf(snoozed, held, QTimeZone(zone.toLatin1()));
        QCOMPARE(found ? std::optional(found->id) : std::nullopt,
            comesFor < 0 ? std::nullopt : std::optional(held.at(comesFor).id));
    }

    // Generated, fixed seed: series of random periods (all day or not, in odd zones) are moved
    // by random shifts, whole periods among them, or split (the later part a series of its own,
    // moved or not); one random occurrence may be excluded or cancelled; every listing gives
    // new ids. The snooze comes for the occurrence listed at the snoozed original start when
    // there is one, else for the snoozed one where the move took it, and for none when that
    // one is excluded, cancelled or went to the later part, or a listing did not give the
    // series' start.
    void meetingInPlaceOfFollowsMovedSeries()
    {
        QRandomGenerator random(20261212);
        const QList<qint64> periods {900, 1800, 3600, 2 * 3600, 86400, 7 * 86400};
        const QList<QByteArray> zones {"UTC", "Europe/Berlin", "Pacific/Chatham"};
        const QDateTime base(QDate(2026, 3, 20), QTime(0, 0), Qt::UTC);
        for (int round = 0; round < 1000; ++round) {
            const qint64 period = periods.at(random.bounded(periods.size()));
            const QTimeZone zone(zones.at(random.bounded(zones.size())));
            const bool allDay = period >= 86400 && random.bounded(3) == 0;
            const qint64 unit = allDay ? 86400 : 60;
            // Up to two periods either way, in whole minutes (days all day), whole periods often.
            const auto randomShift = [&] {
                if (random.bounded(4) == 0)
                    return qint64(random.bounded(5) - 2) * period;
                const int steps = int(2 * period / unit);
                return qint64(random.bounded(2 * steps + 1) - steps) * unit;
            };
            // Places repeat on the wall time of the series' zone; a round with one in a
            // spring-forward gap (which no wall time names) is left out.
            bool inGap = false;
            const auto place = [&](const QDateTime &from, qint64 seconds) {
                const QDateTime there = from.toTimeZone(zone);
                if (allDay)
                    return there.date().addDays(seconds / 86400).startOfDay(zone);
                const QDateTime wall
                    = QDateTime(there.date(), there.time(), Qt::UTC).addSecs(seconds);
                const QDateTime at(wall.date(), wall.time(), zone);
                inGap = inGap || !at.isValid() || at.time() != wall.time();
                return at;
            };
            const int count = 2 + random.bounded(9);
            const int snoozedIndex = random.bounded(count);
            const bool keptStart = random.bounded(5) != 0;
            const bool heldStarts = random.bounded(8) != 0;
            const qint64 shift = randomShift();
            const int splitAt = random.bounded(2) == 0 ? count : random.bounded(count);
            const qint64 partShift = random.bounded(2) == 0 ? 0 : randomShift();
            const int dropped = random.bounded(3) == 0 ? random.bounded(count) : -1;
            const bool cancelled = random.bounded(2) == 0;
            const QDateTime first = allDay
                ? base.date().addDays(random.bounded(14)).startOfDay(zone)
                : base.addSecs(60 * random.bounded(14 * 24 * 60)).toTimeZone(zone);
            const QString series = QStringLiteral("s%1").arg(round);
            const QString laterPart = QStringLiteral("p%1").arg(round);
            const QDateTime movedFirst = place(first, shift);
            const QDateTime partFirst = place(first, shift + period * splitAt + partShift);

            QList<GoogleCalendarEvent> held;
            std::optional<int> movedSnoozed;
            for (int i = 0; i < count; ++i) {
                const bool inPart = i >= splitAt;
                GoogleCalendarEvent moved = inPart
                    ? occurrence(laterPart, place(partFirst, period * (i - splitAt)),
                        heldStarts ? std::optional(partFirst) : std::nullopt, allDay)
                    : occurrence(series, place(movedFirst, period * i),
                        heldStarts ? std::optional(movedFirst) : std::nullopt, allDay);
                if (i == dropped && !cancelled)
                    continue;
                if (i == dropped)
                    moved.status = GoogleCalendarEventStatus::cancelled;
                else if (i == snoozedIndex && !inPart && keptStart && heldStarts)
                    movedSnoozed = int(held.size());
                held.append(moved);
            }
            const QDateTime snoozedPlace = place(first, period * snoozedIndex);
            if (inGap)
                continue;
            int expected = -1;
            for (int i = 0; i < held.size(); ++i) {
                const GoogleCalendarEvent &event = held.at(i);
                if (event.recurringEventId == series
                    && event.status != GoogleCalendarEventStatus::cancelled
                    && event.originalStartTime->toTimeZone(zone) == snoozedPlace.toTimeZone(zone))
                    expected = i;
            }
            if (expected < 0 && movedSnoozed)
                expected = *movedSnoozed;
            const SnoozedMeeting snoozed = SnoozedMeeting::of(occurrence(series, snoozedPlace,
                keptStart ? std::optional(first.toUTC()) : std::nullopt, allDay));
            const auto found = tolvo::meetingInPlaceOf(snoozed, held, zone);
            const QByteArray row = QByteArray::number(round);
            QVERIFY2((found ? std::optional(found->id) : std::nullopt)
                    == (expected < 0 ? std::nullopt : std::optional(held.at(expected).id)),
                row.constData());
        }
    }
};

TOLVO_TEST_MAIN(SnoozeTest)
#include "SnoozeTest.moc"
