#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

namespace tolvo::ics {

// Where a series' exceptions (its excluded dates, the occurrences its overrides replace) go
// when a save moves its start. Times are wall clocks of the zone the series' rules count in,
// written as plain date-times in UTC; an all-day series' dates are at midnight.
//
// A move that carries every occurrence of the series along moves its exceptions, its added
// dates and the end of its rules as far: any move of a rule that leaves the days to its start,
// or a whole number of the periods in which a rule's pinned days repeat (a week for
// BYDAY=MO,WE,FR). Any other move leaves a rule's occurrences on the days it pins (a weekday
// series moved from Monday to Tuesday still meets on Wednesday), and only the change of the
// time of day moves them. An exception that named no occurrence of the series stays as it is.
//
// The series is followed once from its start to its last exception: the cost of a move grows
// with the series, not with the series times its exceptions; and only as far as a fixed number
// of libical's steps goes (a daily rule 27 years, a minutely one 7 days, whether it matches
// or not). A series whose rules cannot be followed as far as its exceptions go moves them by
// the change of the time of day alone.
class ExceptionShift
{
public:
    struct Series
    {
        QDateTime start;
        QStringList rules; // recurrence lines; only RRULEs count, without their ends
        QList<QDateTime> added; // RDATEs
    };

    // `horizon`: the latest exception there is to move.
    ExceptionShift(
        const Series &before, const Series &after, bool allDay, const QDateTime &horizon);

    // Whether the move carries every occurrence along.
    bool carriesTheSeries() const { return m_carries; }
    // How far the series' added dates and the end of its rules move, in seconds.
    qint64 seriesSeconds() const { return m_carries ? m_seconds : m_clockSeconds; }
    // How far the exception at `at` moves, in seconds; nothing when it stays.
    std::optional<qint64> secondsFor(const QDateTime &at) const;

private:
    qint64 m_seconds = 0;
    qint64 m_clockSeconds = 0;
    bool m_carries = false;
    // How far the series before the move could be followed, as a wall clock in seconds.
    qint64 m_known = 0;
    // The series before the move, ascending, up to the horizon.
    std::vector<qint64> m_occurrences;
};

} // namespace tolvo::ics
