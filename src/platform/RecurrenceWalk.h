#pragma once

#include <QtGlobal>

#include <libical/ical.h>

#include <optional>
#include <vector>

namespace tolvo::ics {

// A date or time as seconds on its own wall clock (a date at its midnight), for comparing
// the times of one series.
qint64 wallSeconds(const icaltimetype &value);

// The occurrences of one recurrence rule as libical makes them, followed no further than a
// budget allows, however rarely the rule matches, or whether it matches at all.
//
// libical looks for the next occurrence inside one call until one matches or its years run out
// (in 2582): for a minutely rule that never matches, through 290 million minutes. Here the parts
// of a rule that libical checks one candidate at a time (the months, days of the month or year
// and weekdays of a rule that steps by days or less, the months of a weekly one) are checked by
// the walk instead, so that a call to libical ends at the next candidate; and each call is paid
// for by the time it covers, in the rule's own steps (its frequency times its interval, or the
// finer steps libical takes through the seconds, minutes or hours a rule names). What is
// left to libical to look for within one call stays short: a rule that would have it search a
// day second by second for its hours is not followed at all. A monthly or yearly rule none of
// whose months or years can hold an occurrence (the 30th of February) is found out first, by
// trying each kind of month or year it reaches, where libical would search on to the year 20000.
class RecurrenceWalk
{
public:
    // What the walks of one series may spend together, in steps of their rules (each costs
    // libical 2 to 5 us).
    struct Budget
    {
        int steps = 0;
    };

    // `rule` as it counts from `start`, its COUNT and UNTIL included.
    RecurrenceWalk(icalrecurrencetype rule, const icaltimetype &start, Budget &budget);
    ~RecurrenceWalk();
    RecurrenceWalk(const RecurrenceWalk &) = delete;
    RecurrenceWalk &operator=(const RecurrenceWalk &) = delete;

    // The next occurrence; nothing when the rule has no more or the budget is spent.
    std::optional<icaltimetype> next();
    // Whether the walk stopped for its budget rather than at the rule's end.
    bool spent() const { return m_spent; }
    // How far the walk has looked: every occurrence up to it has been returned.
    const icaltimetype &reached() const { return m_reached; }
    // How many steps of its rule libical has covered for the walk so far, the search of a
    // call that found nothing included.
    qint64 covered() const { return m_covered; }

private:
    // The values a rule part lets pass, as libical compares them; none: any value.
    using Filter = std::vector<short>;

    bool passes(const icaltimetype &candidate) const;
    bool take(int steps);
    void stop(bool spent);

    Budget &m_budget;
    qint64 m_stepSeconds = 1;
    icalrecur_iterator *m_iterator = nullptr;
    icaltimetype m_reached;
    icaltimetype m_until = icaltime_null_time();
    qint64 m_covered = 0;
    bool m_spent = false;
    int m_left = -1; // occurrences its COUNT leaves; -1 without one
    Filter m_weekdays, m_monthDays, m_yearDays, m_months;
};

} // namespace tolvo::ics
