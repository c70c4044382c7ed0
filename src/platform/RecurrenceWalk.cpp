#include "platform/RecurrenceWalk.h"

#include <QDate>
#include <QList>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <utility>

namespace tolvo::ics {

namespace {
// The Gregorian calendar repeats itself after 400 years: the same dates on the same weekdays.
constexpr int cycleYears = 400;
constexpr int cycleMonths = 12 * cycleYears;
// Where the kinds of month and year are tried: one whole cycle within libical's years.
constexpr int firstCycleYear = 2000;
// A try of one kind of month or year, in steps: libical searches on to its year 20000, a
// cycle at a time, when it holds no occurrence.
constexpr int trySteps = 50;
// The most steps libical may take within one call looking through a day or an hour for the
// rule's hours or minutes, second by second or minute by minute (about 10 ms).
constexpr int searchSteps = 5'000;

const qint64 unixEpochDay = QDate(1970, 1, 1).toJulianDay();
// Where libical stops looking for an occurrence: the start of its year 2583.
icaltimetype libicalsEnd()
{
    icaltimetype end = icaltime_null_time();
    end.year = 2583;
    end.month = 1;
    end.day = 1;
    end.hour = end.minute = end.second = 0;
    return end;
}

// How many values a rule part names.
template<std::size_t size> qint64 named(const short (&values)[size])
{
    qint64 count = 0;
    while (count < qint64(size) && values[count] != ICAL_RECURRENCE_ARRAY_MAX)
        ++count;
    return count;
}

// How far apart the candidates libical makes for the rule are, in seconds: a step of the rule
// (its frequency times its interval), or less. A rule stepping by hours or less that names its
// own unit's values (a secondly one's seconds) has libical make each of them in every minute,
// hour or day whatever the interval, and every value it names of a smaller unit in each
// candidate of a larger one: a secondly rule of an hour's interval naming a second makes a
// candidate a minute, sixty an hour.
qint64 stepSeconds(const icalrecurrencetype &rule)
{
    qint64 seconds = 1;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: seconds = 1; break;
    case ICAL_MINUTELY_RECURRENCE: seconds = 60; break;
    case ICAL_HOURLY_RECURRENCE: seconds = 3600; break;
    case ICAL_DAILY_RECURRENCE: seconds = 86400; break;
    case ICAL_WEEKLY_RECURRENCE: seconds = 7 * 86400; break;
    case ICAL_MONTHLY_RECURRENCE: seconds = 28 * 86400; break;
    case ICAL_YEARLY_RECURRENCE: seconds = 365 * 86400; break;
    default: break;
    }
    const qint64 step = seconds * std::max<int>(rule.interval, 1);
    if (rule.freq > ICAL_HOURLY_RECURRENCE)
        return step;
    const qint64 units[] = {1, 60, 3600, 86400};
    const qint64 values[] = {named(rule.by_second), named(rule.by_minute), named(rule.by_hour)};
    const int own = rule.freq - ICAL_SECONDLY_RECURRENCE;
    const qint64 period = values[own] > 0 ? units[own + 1] : step;
    qint64 candidates = 1;
    for (int unit = 0; unit <= own; ++unit)
        candidates *= std::max<qint64>(values[unit], 1);
    return std::clamp<qint64>(period / candidates, 1, step);
}

// The most steps libical takes within one call to reach the rule's hours or minutes: below
// an hour it looks for them one candidate at a time, through a day or an hour.
qint64 longestSearch(const icalrecurrencetype &rule)
{
    const bool hours = rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX;
    qint64 searched = 0; // seconds
    if (rule.freq == ICAL_SECONDLY_RECURRENCE)
        searched = hours ? 86400 : rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ? 3600 : 0;
    else if (rule.freq == ICAL_MINUTELY_RECURRENCE && hours)
        searched = 86400;
    return std::max<qint64>(searched / stepSeconds(rule), 1);
}

bool namesSecond60(const icalrecurrencetype &rule)
{
    for (const short second : rule.by_second) {
        if (second == ICAL_RECURRENCE_ARRAY_MAX)
            return false;
        if (second >= 60)
            return true;
    }
    return false;
}

template<std::size_t size> bool holds(const short (&part)[size])
{
    return part[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// Moves the values of a rule part out of the rule, which then no longer checks them.
template<std::size_t size> std::vector<short> takeOut(short (&part)[size])
{
    std::vector<short> values;
    for (std::size_t index = 0; index < size && part[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index)
        values.push_back(part[index]);
    part[0] = ICAL_RECURRENCE_ARRAY_MAX;
    return values;
}

int inFirstCycle(qint64 year)
{
    const qint64 offset = (year - firstCycleYear) % cycleYears;
    return int(firstCycleYear + (offset < 0 ? offset + cycleYears : offset));
}

// One month or year of each kind the rule reaches from its start: a month's kind is its length
// and the weekday it begins on, a year's the same, and each holds the same days of a rule as
// every other of its kind.
QList<QDate> reachedKinds(icalrecurrencetype rule, const icaltimetype &start)
{
    QList<QDate> result;
    QSet<int> kinds;
    const auto reach = [&](qint64 year, int month) {
        const QDate first(inFirstCycle(year), month, 1);
        const int days
            = rule.freq == ICAL_MONTHLY_RECURRENCE ? first.daysInMonth() : first.daysInYear();
        if (!kinds.contains(days * 8 + first.dayOfWeek())) {
            kinds.insert(days * 8 + first.dayOfWeek());
            result.append(first);
        }
    };
    const int interval = std::max<int>(rule.interval, 1);
    if (rule.freq == ICAL_YEARLY_RECURRENCE) {
        for (int step = 0; step < cycleYears / std::gcd(interval, cycleYears); ++step)
            reach(start.year + qint64(interval) * step, 1);
        return result;
    }
    // The months its interval steps to, of those it names: every other month from February
    // never reaches January or November.
    const std::vector<short> months = takeOut(rule.by_month);
    const qint64 first = qint64(start.year) * 12 + start.month - 1;
    for (int step = 0; step < cycleMonths / std::gcd(interval, cycleMonths); ++step) {
        const qint64 month = first + qint64(interval) * step;
        const short ofYear = short(month % 12 + 1);
        if (months.empty() || std::find(months.cbegin(), months.cend(), ofYear) != months.cend())
            reach(month / 12, ofYear);
    }
    return result;
}

enum class Holds { yes, no, unknown };

// Whether the rule finds days in the month or year of `kind`: libical tries it, kept on
// periods of that kind by stepping whole cycles. The start's date decides the days of a rule
// that names none, and a yearly rule's week numbers: the start is moved to that period.
Holds holdsDays(icalrecurrencetype rule, icaltimetype start, const QDate &kind)
{
    rule.count = 0;
    rule.until = icaltime_null_time();
    start.year = kind.year();
    if (rule.freq == ICAL_MONTHLY_RECURRENCE) {
        rule.interval = cycleMonths;
        // A monthly rule's months only choose which months it steps to.
        rule.by_month[0] = ICAL_RECURRENCE_ARRAY_MAX;
        start.month = kind.month();
        if (holds(rule.by_month_day) || holds(rule.by_day))
            start.day = 1;
        else if (start.day > kind.daysInMonth())
            return Holds::no;
    } else {
        rule.interval = cycleYears;
        if (!QDate(start.year, start.month, start.day).isValid())
            return Holds::unknown; // the 29th of February, in a year without one
    }
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, start);
    if (!iterator)
        return Holds::no;
    icalrecur_iterator_free(iterator);
    return Holds::yes;
}

} // namespace

qint64 wallSeconds(const icaltimetype &value)
{
    const qint64 day = QDate(value.year, value.month, value.day).toJulianDay() - unixEpochDay;
    const qint64 clock = value.is_date ? 0 : value.hour * 3600 + value.minute * 60 + value.second;
    return day * 86400 + clock;
}

RecurrenceWalk::RecurrenceWalk(icalrecurrencetype rule, const icaltimetype &start, Budget &budget)
    : m_budget(budget)
    , m_reached(start)
{
    // Not followed: another calendar's months and days (RSCALE other than Gregorian), which are
    // not this walk's to check; a date stepped by hours or less, which libical repeats or never
    // gets past; a rule libical would search for its hours second by second; and one stepping
    // by hours or less that names second 60, which libical carries into the next minute, where
    // its own hours or minutes may never let it pass: libical then searches to its last year.
    if ((rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0)
        || (start.is_date && rule.freq < ICAL_DAILY_RECURRENCE) || longestSearch(rule) > searchSteps
        || (rule.freq <= ICAL_HOURLY_RECURRENCE && namesSecond60(rule))) {
        m_spent = true;
        return;
    }
    // Counted here, after the walk's own checks: libical would count the candidates it makes.
    m_left = rule.count > 0 ? rule.count : -1;
    rule.count = 0;
    m_stepSeconds = stepSeconds(rule);
    m_until = rule.until;
    const icalrecurrencetype written = rule;
    // A rule's hours, minutes and seconds libical steps to itself rather than checking each
    // candidate against them, whatever the rule steps by: they stay its own.
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
    case ICAL_MINUTELY_RECURRENCE:
    case ICAL_HOURLY_RECURRENCE: m_yearDays = takeOut(rule.by_year_day); [[fallthrough]];
    case ICAL_DAILY_RECURRENCE:
        m_weekdays = takeOut(rule.by_day);
        m_monthDays = takeOut(rule.by_month_day);
        [[fallthrough]];
    case ICAL_WEEKLY_RECURRENCE: {
        m_months = takeOut(rule.by_month);
        // A rule libical refuses as written stays refused without the parts taken out of it.
        // (Below a month libical starts without searching.)
        icalrecur_iterator *check = icalrecur_iterator_new(written, start);
        if (!check)
            return;
        icalrecur_iterator_free(check);
        break;
    }
    case ICAL_MONTHLY_RECURRENCE:
    case ICAL_YEARLY_RECURRENCE: {
        Holds found = Holds::no;
        for (const QDate &kind : reachedKinds(rule, start)) {
            if (!take(trySteps))
                return;
            const Holds days = holdsDays(rule, start, kind);
            if (days == Holds::yes) {
                found = days;
                break;
            }
            if (days == Holds::unknown)
                found = days;
        }
        // None of the months or years it reaches holds an occurrence: there is none to look
        // for. Unless some could not be tried: then it cannot be followed.
        if (found != Holds::yes) {
            m_spent = found == Holds::unknown;
            return;
        }
        break;
    }
    default: break;
    }
    m_iterator = icalrecur_iterator_new(rule, start);
}

RecurrenceWalk::~RecurrenceWalk()
{
    if (m_iterator)
        icalrecur_iterator_free(m_iterator);
}

std::optional<icaltimetype> RecurrenceWalk::next()
{
    while (m_iterator) {
        if (m_budget.steps <= 0) {
            stop(true);
            return std::nullopt;
        }
        const icaltimetype candidate = icalrecur_iterator_next(m_iterator);
        if (icaltime_is_null_time(candidate)) {
            // libical looked on to the rule's end, or to its own last year.
            const icaltimetype end = icaltime_is_null_time(m_until) ? libicalsEnd() : m_until;
            m_covered
                += std::max<qint64>((wallSeconds(end) - wallSeconds(m_reached)) / m_stepSeconds, 0);
            stop(false);
            return std::nullopt;
        }
        // Paid for by the steps it covers: libical took them, one by one or period by period.
        const qint64 covered = (wallSeconds(candidate) - wallSeconds(m_reached)) / m_stepSeconds;
        m_covered += covered;
        m_budget.steps -= int(std::clamp<qint64>(covered, 1, m_budget.steps));
        m_reached = candidate;
        if (!passes(candidate))
            continue;
        if (m_left > 0 && --m_left == 0)
            stop(false);
        return candidate;
    }
    return std::nullopt;
}

bool RecurrenceWalk::passes(const icaltimetype &candidate) const
{
    // As libical checks them: a weekday with a position ("1MO") and a day counted from the end
    // (-1) match no day of a rule that steps by days or less. The weekday and the day of the
    // year cost a date conversion each: they are looked up only for a rule that names them.
    const auto among = [](const Filter &filter, const auto &value) {
        return filter.empty()
            || std::find(filter.cbegin(), filter.cend(), value()) != filter.cend();
    };
    return among(m_months, [&] { return candidate.month; })
        && among(m_monthDays, [&] { return candidate.day; })
        && among(m_weekdays, [&] { return icaltime_day_of_week(candidate); })
        && among(m_yearDays, [&] { return icaltime_day_of_year(candidate); });
}

bool RecurrenceWalk::take(int steps)
{
    if (m_budget.steps < steps) {
        m_budget.steps = 0;
        stop(true);
        return false;
    }
    m_budget.steps -= steps;
    return true;
}

void RecurrenceWalk::stop(bool spent)
{
    m_spent = spent;
    if (m_iterator)
        icalrecur_iterator_free(std::exchange(m_iterator, nullptr));
}

} // namespace tolvo::ics
