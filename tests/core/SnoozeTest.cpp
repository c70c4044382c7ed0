#include "core/Snooze.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

using namespace tolvo;

Q_DECLARE_METATYPE(tolvo::SnoozedMeeting)

namespace {
// An occurrence as Google lists it: an id that names nothing (new in every listing), its
// series and original start, starting there; with its series' start as its listing gave it.
GoogleCalendarEvent occurrence(
    const QString &series, const QDateTime &place, const std::optional<RuleStart> &seriesStart)
{
    static int made = 0;
    GoogleCalendarEvent event;
    event.id = QStringLiteral("k%1q").arg(++made * 7919 % 100003);
    event.recurringEventId = series;
    event.originalStartTime = place;
    event.start = place;
    event.seriesStart = seriesStart;
    return event;
}

// An occurrence of an all-day series as Google lists it (`originalStartTime.date`) and Tolvo
// reads it in `zone`: named by its day, and starting at that day's start there; its series'
// start is the master's first day.
GoogleCalendarEvent allDay(const QString &series, const QDate &day,
    const std::optional<QDate> &seriesFirst, const QTimeZone &zone)
{
    GoogleCalendarEvent event = occurrence(series, day.startOfDay(zone), std::nullopt);
    event.isAllDay = true;
    event.originalStartDate = day;
    event.startDate = day;
    if (seriesFirst)
        event.seriesStart = *seriesFirst;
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
        QTest::addColumn<int>("comesFor"); // an index in held; -1: none
        const QDateTime eight(QDate(2025, 3, 3), QTime(8, 0), Qt::UTC);
        const QDateTime ten = eight.addSecs(2 * 3600);
        const auto snoozedAt = [](const QDateTime &place, const std::optional<QDateTime> &start) {
            return SnoozedMeeting::of(occurrence("s", place, start));
        };
        const SnoozedMeeting snoozed = snoozedAt(ten, eight);
        const auto minutes = [](int count) { return qint64(count) * 60; };
        const qint64 hour = 3600;
        const qint64 day = 86400;

        GoogleCalendarEvent single;
        single.id = QStringLiteral("m");
        QTest::newRow("a single meeting")
            << SnoozedMeeting {"m", std::nullopt} << QList {single} << 0;
        QTest::newRow("a single meeting gone")
            << SnoozedMeeting {"m", std::nullopt} << every("s", eight, hour, 4) << -1;
        QList<GoogleCalendarEvent> olderHeld = every("s", eight, hour, 4);
        olderHeld[2].id = QStringLiteral("old");
        QTest::newRow("kept without names (an older snooze): its event by id")
            << SnoozedMeeting {"old", std::nullopt} << olderHeld << 2;
        QTest::newRow("unmoved, under a new id") << snoozed << every("s", eight, hour, 4) << 2;
        QList<GoogleCalendarEvent> movedAlone = every("s", eight, hour, 4);
        movedAlone[2].start = ten.addSecs(5 * hour);
        QTest::newRow("moved alone, out of the series' step") << snoozed << movedAlone << 2;

        // The series' first date moved by whole periods: the snoozed occurrence is listed under
        // its own original start all the same, and the snooze comes for it, not for the one the
        // shift lands on.
        const struct
        {
            const char *name;
            qint64 period;
            qint64 shift;
        } wholePeriods[] = {
            {"daily, first date a day later", day, day},
            {"daily, first date two days later", day, 2 * day},
            {"weekly, first date a week later", 7 * day, 7 * day},
            {"hourly +1 h", hour, hour},
        };
        for (const auto &move : wholePeriods) {
            const QDateTime first = ten.addSecs(-4 * move.period);
            const QList<GoogleCalendarEvent> held
                = every("s", first.addSecs(move.shift), move.period, 9);
            QTest::addRow("%s", move.name)
                << snoozedAt(ten, first) << held << indexAt(held, "s", ten);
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
            QTest::addRow("%s", move.name)
                << snoozedAt(ten, first) << held << indexAt(held, "s", ten.addSecs(move.shift));
            QTest::addRow("%s, the moved one excluded", move.name)
                << snoozedAt(ten, first)
                << every("s", movedFirst, move.period, 9, {ten.addSecs(move.shift)}) << -1;
        }
        QTest::newRow("moved, no series' start in the held listing: not followed") << snoozed <<
            [&] {
                QList<GoogleCalendarEvent> held = every("s", eight.addSecs(minutes(20)), hour, 4);
                for (GoogleCalendarEvent &event : held)
                    event.seriesStart.reset();
                return held;
            }() << -1;
        QTest::newRow("moved, no series' start in the snoozed one's listing: not followed")
            << snoozedAt(ten, std::nullopt) << every("s", eight.addSecs(minutes(20)), hour, 4)
            << -1;
        QTest::newRow("unmoved, no series' start in the snoozed one's listing")
            << snoozedAt(ten, std::nullopt) << every("s", eight, hour, 4) << 2;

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
            QTest::addRow("%s", move.name) << snoozedAt(move.place, move.start.toUTC()) << held
                                           << indexAt(held, "s", move.movedPlace);
        }
        // All day, weekly on Fridays from 27 March, moved to Mondays from 30 March across the
        // spring-forward between: three days, whatever the hours between the days' starts.
        {
            QList<GoogleCalendarEvent> held;
            for (int i = 0; i < 4; ++i)
                held.append(
                    allDay("s", QDate(2026, 3, 30).addDays(7 * i), QDate(2026, 3, 30), berlin));
            QTest::newRow("all day in Berlin, weekly moved three days across spring-forward")
                << SnoozedMeeting::of(allDay("s", QDate(2026, 4, 3), QDate(2026, 3, 27), berlin))
                << held << 1;
        }

        // An all-day series' occurrence is snoozed on a reminder listed in one zone and comes
        // after Tolvo started again in another: its day is that day there too, west (where the
        // start of the day it was read as falls on the evening before), east or at the same
        // offset, in summer and in winter, on daylight-saving days and on a day whose midnight
        // a gap skips; and the series' shift counts days, not the hours between days' starts.
        const struct
        {
            const char *name;
            QByteArray from;
            QByteArray to;
            QDate day; // the snoozed occurrence's
            int period; // days
            int shift; // days the series' first date moved meanwhile
        } zoneMoves[] = {
            {"daily, Berlin to New York, summer", "Europe/Berlin", "America/New_York",
                QDate(2026, 7, 15), 1, 0},
            {"daily, Berlin to New York, winter", "Europe/Berlin", "America/New_York",
                QDate(2026, 1, 15), 1, 0},
            {"daily, London to Reykjavik, summer", "Europe/London", "Atlantic/Reykjavik",
                QDate(2026, 7, 15), 1, 0},
            {"daily, London to Reykjavik, winter (same offset)", "Europe/London",
                "Atlantic/Reykjavik", QDate(2026, 1, 15), 1, 0},
            {"daily, Berlin to New York, moved a day later", "Europe/Berlin", "America/New_York",
                QDate(2026, 7, 15), 1, 1},
            {"daily, Berlin to New York, on Berlin's spring-forward day", "Europe/Berlin",
                "America/New_York", QDate(2026, 3, 29), 1, 0},
            {"daily, Berlin to New York, on Berlin's fall-back day", "Europe/Berlin",
                "America/New_York", QDate(2026, 10, 25), 1, 0},
            {"daily, Berlin to Santiago, on a day whose midnight a gap skips there",
                "Europe/Berlin", "America/Santiago", QDate(2026, 9, 6), 1, 0},
            {"daily, Kiritimati to Pago Pago (25 hours west)", "Pacific/Kiritimati",
                "Pacific/Pago_Pago", QDate(2026, 7, 15), 1, 0},
            {"weekly, Berlin to New York, summer", "Europe/Berlin", "America/New_York",
                QDate(2026, 7, 15), 7, 0},
            {"weekly, Berlin to New York, moved a day later", "Europe/Berlin", "America/New_York",
                QDate(2026, 7, 15), 7, 1},
            {"weekly, Berlin to New York, moved a day earlier, winter", "Europe/Berlin",
                "America/New_York", QDate(2026, 1, 15), 7, -1},
            {"daily, New York to Berlin, summer", "America/New_York", "Europe/Berlin",
                QDate(2026, 7, 15), 1, 0},
            {"daily, New York to Berlin, winter", "America/New_York", "Europe/Berlin",
                QDate(2026, 1, 15), 1, 0},
            {"weekly, New York to Berlin, moved a day later", "America/New_York", "Europe/Berlin",
                QDate(2026, 1, 15), 7, 1},
            {"daily, Pago Pago to Kiritimati (25 hours east)", "Pacific/Pago_Pago",
                "Pacific/Kiritimati", QDate(2026, 7, 15), 1, 0},
            {"daily, Berlin to Lagos, winter (same offset)", "Europe/Berlin", "Africa/Lagos",
                QDate(2026, 1, 15), 1, 0},
            {"daily, Berlin to Johannesburg, summer (same offset)", "Europe/Berlin",
                "Africa/Johannesburg", QDate(2026, 7, 15), 1, 0},
            {"weekly, Berlin to Johannesburg, summer, moved a day later (same offset)",
                "Europe/Berlin", "Africa/Johannesburg", QDate(2026, 7, 15), 7, 1},
        };
        for (const auto &move : zoneMoves) {
            const QDate first = move.day.addDays(-3 * move.period);
            const QDate movedFirst = first.addDays(move.shift);
            QList<GoogleCalendarEvent> held;
            for (int i = 0; i < 7; ++i) {
                held.append(allDay("s", movedFirst.addDays(qint64(i) * move.period), movedFirst,
                    QTimeZone(move.to)));
            }
            // The one at its day while the series still has it there, else where it moved.
            const QDate comes
                = move.shift % move.period == 0 ? move.day : move.day.addDays(move.shift);
            int index = -1;
            for (int i = 0; i < held.size(); ++i) {
                if (held.at(i).originalStartDate == comes)
                    index = i;
            }
            QTest::addRow("%s", move.name)
                << SnoozedMeeting::of(allDay("s", move.day, first, QTimeZone(move.from))) << held
                << index;
        }
        // A series that became timed (or all day) is one no shift accounts for.
        QTest::newRow("all day, the series made timed: nobody's")
            << SnoozedMeeting::of(allDay("s", QDate(2026, 7, 15), QDate(2026, 7, 8), berlin))
            << every("s", QDateTime(QDate(2026, 7, 9), QTime(9, 0), berlin), 7 * day, 4) << -1;
        QTest::newRow("timed, the series made all day: nobody's")
            << snoozedAt(QDateTime(QDate(2026, 7, 15), QTime(9, 0), berlin),
                   QDateTime(QDate(2026, 7, 8), QTime(9, 0), berlin))
            << QList {allDay("s", QDate(2026, 7, 16), QDate(2026, 7, 9), berlin)} << -1;
        // Another all-day series on the very day is not the snoozed one's.
        QTest::newRow("all day, another series on that day")
            << SnoozedMeeting::of(allDay("s", QDate(2026, 7, 15), QDate(2026, 7, 8), berlin))
            << QList {allDay("t", QDate(2026, 7, 15), QDate(2026, 7, 8), berlin)} << -1;

        QTest::newRow("excluded: its neighbours keep their own")
            << snoozed << every("s", eight, hour, 5, {ten}) << -1;
        QTest::newRow("moved alone out of reach, then excluded: not the next one")
            << snoozed
            << QList {occurrence("s", eight, eight),
                   occurrence("s", eight.addSecs(3 * hour), eight)}
            << -1;
        QList<GoogleCalendarEvent> withCancelled = every("s", eight, hour, 5);
        withCancelled[2].status = GoogleCalendarEventStatus::cancelled;
        QTest::newRow("cancelled") << snoozed << withCancelled << -1;
        QTest::newRow("another series at the very place")
            << snoozed << QList {occurrence("t", ten, eight), occurrence("st", ten, eight)} << -1;

        // "This and following": the later part is a series of its own, which nothing documented
        // ties to the first; an occurrence that went to it is nobody's, even under an id of
        // the "<series>_R<place>" form. One before the split stays the first part's.
        const QString later = QStringLiteral("s_R20250303T100000");
        QList<GoogleCalendarEvent> split = every("s", eight, hour, 2);
        split += every(later, ten.addSecs(minutes(90)), hour, 3);
        QTest::newRow("split at it, the later part +90 min: nobody's") << snoozed << split << -1;
        QTest::newRow("split at it, the later part unmoved: nobody's")
            << snoozed << every("s", eight, hour, 2) + every(later, ten, hour, 3) << -1;
        // Two parts split off, the later split (at 11:00) made first, then one at 09:00.
        const QList<GoogleCalendarEvent> twice = every("s", eight, hour, 1)
            + every("p9", eight.addSecs(hour + minutes(15)), hour, 2)
            + every("p11", eight.addSecs(3 * hour), hour, 2);
        QTest::newRow("split twice, the later first: one before both stays")
            << snoozedAt(eight, eight) << twice << 0;
        QTest::newRow("split twice, the later first: one between is nobody's")
            << snoozed << twice << -1;
    }
    void meetingInPlaceOf()
    {
        QFETCH(SnoozedMeeting, snoozed);
        QFETCH(QList<GoogleCalendarEvent>, held);
        QFETCH(int, comesFor);
        const auto found = tolvo::meetingInPlaceOf(snoozed, held);
        QCOMPARE(found ? std::optional(found->id) : std::nullopt,
            comesFor < 0 ? std::nullopt : std::optional(held.at(comesFor).id));
    }

    // Generated, fixed seed: series of random periods (timed in odd zones) are moved by random
    // shifts, whole periods among them, or split (the later part a series of its own, moved or
    // not); one random occurrence may be excluded or cancelled; every listing gives new ids. The
    // snooze comes for the occurrence listed at the snoozed original start when there is one,
    // else for the snoozed one where the move took it, and for none when that one is excluded,
    // cancelled or went to the later part, or a listing did not give the series' start.
    void meetingInPlaceOfFollowsMovedSeries()
    {
        QRandomGenerator random(20261212);
        const QList<qint64> periods {900, 1800, 3600, 2 * 3600, 86400, 7 * 86400};
        const QList<QByteArray> zones {"UTC", "Europe/Berlin", "Pacific/Chatham"};
        const QDateTime base(QDate(2026, 3, 20), QTime(0, 0), Qt::UTC);
        for (int round = 0; round < 1000; ++round) {
            const qint64 period = periods.at(random.bounded(periods.size()));
            const QTimeZone zone(zones.at(random.bounded(zones.size())));
            // Up to two periods either way, in whole minutes, whole periods often.
            const auto randomShift = [&] {
                if (random.bounded(4) == 0)
                    return qint64(random.bounded(5) - 2) * period;
                const int steps = int(2 * period / 60);
                return qint64(random.bounded(2 * steps + 1) - steps) * 60;
            };
            // Places repeat on the wall time of the series' zone; a round with one in a
            // spring-forward gap (which no wall time names) is left out.
            bool inGap = false;
            const auto place = [&](const QDateTime &from, qint64 seconds) {
                const QDateTime there = from.toTimeZone(zone);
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
            const QDateTime first
                = base.addSecs(60 * random.bounded(14 * 24 * 60)).toTimeZone(zone);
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
                        heldStarts ? std::optional(partFirst) : std::nullopt)
                    : occurrence(series, place(movedFirst, period * i),
                        heldStarts ? std::optional(movedFirst) : std::nullopt);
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
            const SnoozedMeeting snoozed = SnoozedMeeting::of(occurrence(
                series, snoozedPlace, keptStart ? std::optional(first.toUTC()) : std::nullopt));
            const auto found = tolvo::meetingInPlaceOf(snoozed, held);
            const QByteArray row = QByteArray::number(round);
            QVERIFY2((found ? std::optional(found->id) : std::nullopt)
                    == (expected < 0 ? std::nullopt : std::optional(held.at(expected).id)),
                row.constData());
        }
    }

    // Generated, fixed seed: all-day series, daily or weekly, are snoozed on a reminder listed in
    // one zone and looked up in a listing read in another, east or west (up to 25 hours), at the
    // same offset or the same zone, in any season and often on a day of a daylight-saving change
    // of either zone; meanwhile the series' first date moves by whole days or periods, or not
    // at all, another series may hold the very days (colliding places), one occurrence may be
    // excluded or cancelled, and a listing may not give the series' start. The snooze comes for
    // the occurrence of its series on its very day, else for the one the series' shift in days
    // took it to, else for none.
    void meetingInPlaceOfKeepsAnAllDaySnoozesDayInEveryZone()
    {
        QRandomGenerator random(20261213);
        const QList<QByteArray> zones {"UTC", "Europe/Berlin", "Europe/London", "Africa/Lagos",
            "Africa/Johannesburg", "Atlantic/Reykjavik", "America/New_York", "America/Santiago",
            "Asia/Kolkata", "Pacific/Chatham", "Pacific/Kiritimati", "Pacific/Pago_Pago"};
        const QDate yearStart(2026, 1, 1);
        int westward = 0;
        for (int round = 0; round < 2000; ++round) {
            const int period = random.bounded(3) == 0 ? 7 : 1;
            const QTimeZone snoozedIn(zones.at(random.bounded(zones.size())));
            const QTimeZone listedIn(zones.at(random.bounded(zones.size())));
            const int count = 2 + random.bounded(9);
            const int snoozedIndex = random.bounded(count);
            // The snoozed day: any in the year, or the day of a change of either zone (or the
            // day before or after it).
            QDate day = yearStart.addDays(random.bounded(365));
            if (random.bounded(2) == 0) {
                const QTimeZone &changing = random.bounded(2) == 0 ? snoozedIn : listedIn;
                const auto change = changing.nextTransition(day.startOfDay(changing));
                if (change.atUtc.isValid())
                    day = change.atUtc.toTimeZone(changing).date().addDays(random.bounded(3) - 1);
            }
            const QDate first = day.addDays(-qint64(period) * snoozedIndex);
            const int shiftDays = random.bounded(3) == 0
                ? 0
                : (random.bounded(2) == 0 ? (random.bounded(5) - 2) * period
                                          : random.bounded(2 * period + 1) - period);
            const bool keptStart = random.bounded(5) != 0;
            const bool heldStarts = random.bounded(8) != 0;
            const int dropped = random.bounded(3) == 0 ? random.bounded(count) : -1;
            const bool cancelled = random.bounded(2) == 0;
            const bool colliding = random.bounded(3) == 0;
            const QString series = QStringLiteral("s%1").arg(round);
            const QDate movedFirst = first.addDays(shiftDays);

            QList<GoogleCalendarEvent> held;
            for (int i = 0; i < count; ++i) {
                const QDate at = movedFirst.addDays(qint64(period) * i);
                if (colliding) {
                    held.append(allDay(QStringLiteral("t%1").arg(round), at,
                        heldStarts ? std::optional(movedFirst) : std::nullopt, listedIn));
                }
                GoogleCalendarEvent listed = allDay(
                    series, at, heldStarts ? std::optional(movedFirst) : std::nullopt, listedIn);
                if (i == dropped && !cancelled)
                    continue;
                if (i == dropped)
                    listed.status = GoogleCalendarEventStatus::cancelled;
                held.append(listed);
            }
            const auto indexOn = [&](const QDate &wanted) {
                for (int i = 0; i < held.size(); ++i) {
                    const GoogleCalendarEvent &event = held.at(i);
                    if (event.recurringEventId == series && event.originalStartDate == wanted
                        && event.status != GoogleCalendarEventStatus::cancelled)
                        return i;
                }
                return -1;
            };
            int expected = indexOn(day);
            if (expected < 0 && keptStart && heldStarts)
                expected = indexOn(day.addDays(shiftDays));
            if (day.startOfDay(snoozedIn).toTimeZone(listedIn).date() < day)
                ++westward;
            const SnoozedMeeting snoozed = SnoozedMeeting::of(
                allDay(series, day, keptStart ? std::optional(first) : std::nullopt, snoozedIn));
            const auto found = tolvo::meetingInPlaceOf(snoozed, held);
            const QByteArray row = QByteArray::number(round);
            QVERIFY2((found ? std::optional(found->id) : std::nullopt)
                    == (expected < 0 ? std::nullopt : std::optional(held.at(expected).id)),
                row.constData());
        }
        // The rounds that matter most: where the day read in the first zone starts on the
        // evening before in the second.
        QVERIFY(westward > 500);
    }
};

TOLVO_TEST_MAIN(SnoozeTest)
#include "SnoozeTest.moc"
