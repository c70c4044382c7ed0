#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

namespace tolvo::ics {

// Where a series' exceptions (its excluded dates, the occurrences its overrides replace) go
// when a save moves its start (its time, its day or its zone). Times are wall clocks of the
// zone the series' rules count in (before the move that of the old start, after it that of the
// new one), written as plain date-times in UTC; an all-day series' dates are at midnight.
//
// Each exception that named an occurrence names the occurrence that takes its place. A move
// that carries every occurrence of the series along moves its exceptions, its added dates and
// the end of its rules as far: any move of a rule that leaves the days to its start, or a
// whole number of the periods in which a rule's pinned days repeat (a week for
// BYDAY=MO,WE,FR). Otherwise an occurrence whose day the rule still holds keeps its day and
// takes the new time of day (a weekday series moved from Monday to Tuesday still meets on
// Wednesday); failing that, the exception goes to the occurrence of the same rank in the same
// period of the rule (the same month of a monthly rule, the same hour of an hourly one), and
// for a rule with an interval in the same of its periods counted from the start. One whose
// occurrence has no such place, or that named no occurrence, stays as it is.
//
// The series is followed once from its start to its last exception: the cost of a move grows
// with the series, not with the series times its exceptions; and only as far as a fixed number
// of libical's steps goes (a daily rule 27 years, a minutely one 7 days, whether it matches
// or not). Exceptions beyond where the series can be followed move as the series does when
// the move carries it along, else by the change of the time of day alone.
class ExceptionShift
{
public:
    struct Series
    {
        QDateTime start;
        QStringList rules; // recurrence lines; only RRULEs count, without their ends
        QList<QDateTime> added; // RDATEs
    };

    // What the periods of a series' exceptions are made of: its first rule's.
    struct Rule
    {
        int frequency = -1; // libical's; -1 without a rule
        int interval = 1;
        int weekStart = 1; // Qt's day of the week
    };

    // `horizon`: the latest exception there is to move.
    ExceptionShift(
        const Series &before, const Series &after, bool allDay, const QDateTime &horizon);

    // Whether the move carries every occurrence along.
    bool carriesTheSeries() const { return m_carries; }
    // How far the series' added dates and the end of its rules move, in seconds.
    qint64 seriesSeconds() const { return m_carries ? m_seconds : m_clockSeconds; }
    // Where the exception at `at` goes (where it was, for an occurrence that kept its wall
    // clock); nothing when it stays as it is, naming no occurrence.
    std::optional<QDateTime> placeFor(const QDateTime &at) const;

private:
    qint64 periodOf(qint64 wall) const;
    std::optional<qint64> sameRank(qint64 wall) const;

    Rule m_rule;
    qint64 m_seconds = 0;
    qint64 m_clockSeconds = 0;
    bool m_carries = false;
    qint64 m_oldStart = 0;
    qint64 m_newStart = 0;
    // How far each series could be followed, as a wall clock in seconds.
    qint64 m_known = 0;
    qint64 m_newKnown = 0;
    // Each series, ascending: before the move up to the horizon, after it a little beyond.
    std::vector<qint64> m_occurrences;
    std::vector<qint64> m_newOccurrences;
    std::vector<qint64> m_added;
};

} // namespace tolvo::ics
