#include "platform/ExceptionShift.h"

#include "platform/RecurrenceWalk.h"

#include <libical/ical.h>

#include <algorithm>
#include <limits>

namespace tolvo::ics {

namespace {
// How far a series' rules are followed, in steps of each rule (its frequency times its
// interval; libical takes 2 to 5 us a step), for each of its two forms, before and after the
// move: a daily rule for 27 years, an hourly one for 13 months, a minutely one for 7 days,
// whether it matches or not. Exceptions beyond move by the change of the time of day alone.
constexpr int seriesSteps = 10'000;
// How many occurrences of each rule show its pattern when the two series are compared: every
// weekday of a year's weeks, and a yearly rule's leap days over centuries.
constexpr int comparedOccurrences = 400;

// A wall clock as seconds, the form the series are compared in.
qint64 keyOf(const QDateTime &wall)
{
    return wall.toSecsSinceEpoch();
}

qint64 keyOf(const icaltimetype &value)
{
    return wallSeconds(value);
}

icaltimetype valueOf(const QDateTime &wall, bool allDay)
{
    icaltimetype value = allDay ? icaltime_null_date() : icaltime_null_time();
    value.year = wall.date().year();
    value.month = wall.date().month();
    value.day = wall.date().day();
    // A null date's clock is -1, which libical's recurrence steps would count with.
    value.hour = allDay ? 0 : wall.time().hour();
    value.minute = allDay ? 0 : wall.time().minute();
    value.second = allDay ? 0 : wall.time().second();
    return value;
}

struct Expansion
{
    std::vector<qint64> occurrences; // ascending, the start among them
    qint64 known = std::numeric_limits<qint64>::max(); // how far they are all there
};

// The occurrences the series' rules make from its start up to `until`, and at least `atLeast`
// of each rule, the ends of the rules aside: the caller moves those, and the series' pattern
// is what is compared. Followed as far as `seriesSteps` allow.
Expansion expand(const ExceptionShift::Series &series, bool allDay, qint64 until, int atLeast)
{
    Expansion result {{keyOf(series.start)}};
    const icaltimetype start = valueOf(series.start, allDay);
    RecurrenceWalk::Budget budget {seriesSteps};
    for (const QString &line : series.rules) {
        icalproperty *property = icalproperty_new_from_string(line.trimmed().toUtf8().constData());
        if (!property)
            continue;
        if (icalproperty_isa(property) == ICAL_RRULE_PROPERTY) {
            icalrecurrencetype rule = icalproperty_get_rrule(property);
            rule.until = icaltime_null_time();
            rule.count = 0;
            RecurrenceWalk walk(rule, start, budget);
            for (int made = 0;; ++made) {
                const auto next = walk.next();
                if (!next) {
                    if (walk.spent())
                        result.known = std::min(result.known, keyOf(walk.reached()));
                    break;
                }
                const qint64 key = keyOf(*next);
                if (key > until && made >= atLeast) {
                    result.known = std::min(result.known, key - 1);
                    break;
                }
                result.occurrences.push_back(key);
            }
        }
        icalproperty_free(property);
    }
    std::sort(result.occurrences.begin(), result.occurrences.end());
    result.occurrences.erase(std::unique(result.occurrences.begin(), result.occurrences.end()),
        result.occurrences.end());
    return result;
}

// The occurrences in [from, to].
std::vector<qint64> between(const std::vector<qint64> &occurrences, qint64 from, qint64 to)
{
    return std::vector<qint64>(std::lower_bound(occurrences.begin(), occurrences.end(), from),
        std::upper_bound(occurrences.begin(), occurrences.end(), to));
}

// The first rule of the series: its periods are those of the exceptions' places.
ExceptionShift::Rule firstRule(const QStringList &rules)
{
    for (const QString &line : rules) {
        icalproperty *property = icalproperty_new_from_string(line.trimmed().toUtf8().constData());
        if (!property)
            continue;
        ExceptionShift::Rule result;
        if (icalproperty_isa(property) == ICAL_RRULE_PROPERTY) {
            const icalrecurrencetype rule = icalproperty_get_rrule(property);
            result.frequency = rule.freq;
            result.interval = std::max<int>(rule.interval, 1);
            // libical counts weekdays from Sunday (1), Qt from Monday (1).
            const int start = rule.week_start == ICAL_NO_WEEKDAY ? 2 : int(rule.week_start);
            result.weekStart = start == 1 ? 7 : start - 1;
        }
        icalproperty_free(property);
        if (result.frequency >= 0)
            return result;
    }
    return {};
}

qint64 floorDivision(qint64 value, qint64 by)
{
    return value / by - (value % by < 0 ? 1 : 0);
}
} // namespace

ExceptionShift::ExceptionShift(
    const Series &before, const Series &after, bool allDay, const QDateTime &horizon)
    : m_rule(firstRule(before.rules))
    , m_seconds(keyOf(after.start) - keyOf(before.start))
    , m_clockSeconds(allDay ? 0 : before.start.time().secsTo(after.start.time()))
    , m_oldStart(keyOf(before.start))
    , m_newStart(keyOf(after.start))
{
    // The series before the move, as far as its exceptions go (what they can name), and a year
    // at least: the months and days its rule pins repeat within a year.
    constexpr qint64 yearSeconds = 366 * 86400;
    Expansion old = expand(
        before, allDay, std::max(keyOf(horizon), m_oldStart + yearSeconds), comparedOccurrences);
    m_known = old.known;
    // The series after it, a year beyond so that each period the exceptions fall in is whole.
    Expansion saved = expand(after, allDay,
        std::max(keyOf(horizon), old.occurrences.back()) + std::abs(m_seconds) + yearSeconds,
        comparedOccurrences);
    m_newKnown = saved.known;
    // Compared with the series after the move over what was followed of both: the same pattern
    // moved as far as the start, or not. A series that cannot be followed as far as its
    // exceptions go is not known to carry them all along.
    if (m_known >= keyOf(horizon)) {
        const qint64 from = keyOf(after.start);
        const qint64 to = std::min(old.occurrences.back(), old.known) + m_seconds;
        const qint64 end = std::min(to, saved.known);
        std::vector<qint64> moved = between(old.occurrences, from - m_seconds, end - m_seconds);
        for (qint64 &occurrence : moved)
            occurrence += m_seconds;
        m_carries = moved == between(saved.occurrences, from, end);
    }

    m_occurrences = std::move(old.occurrences);
    m_newOccurrences = std::move(saved.occurrences);
    for (const QDateTime &added : before.added)
        m_added.push_back(keyOf(added));
    std::sort(m_added.begin(), m_added.end());
}

qint64 ExceptionShift::periodOf(qint64 wall) const
{
    const QDate date = QDateTime::fromSecsSinceEpoch(wall, Qt::UTC).date();
    switch (m_rule.frequency) {
    case ICAL_SECONDLY_RECURRENCE: return wall;
    case ICAL_MINUTELY_RECURRENCE: return floorDivision(wall, 60);
    case ICAL_HOURLY_RECURRENCE: return floorDivision(wall, 3600);
    case ICAL_DAILY_RECURRENCE: return floorDivision(wall, 86400);
    case ICAL_WEEKLY_RECURRENCE: {
        const qint64 day = floorDivision(wall, 86400);
        return floorDivision(day - (date.dayOfWeek() - m_rule.weekStart + 7) % 7, 7);
    }
    case ICAL_MONTHLY_RECURRENCE: return qint64(date.year()) * 12 + date.month() - 1;
    default: return date.year();
    }
}

std::optional<qint64> ExceptionShift::sameRank(qint64 wall) const
{
    // The occurrences of a series in a run of periods [first, first + count), ascending; and
    // whether the series was followed past them.
    const auto within = [this](const std::vector<qint64> &occurrences, qint64 known, qint64 first,
                            qint64 count) -> std::optional<std::vector<qint64>> {
        const auto begin = std::partition_point(occurrences.begin(), occurrences.end(),
            [&](qint64 occurrence) { return periodOf(occurrence) < first; });
        const auto end = std::partition_point(begin, occurrences.end(),
            [&](qint64 occurrence) { return periodOf(occurrence) < first + count; });
        if (end == occurrences.end() && periodOf(known) < first + count)
            return std::nullopt;
        return std::vector<qint64>(begin, end);
    };
    const auto rankIn
        = [&](qint64 oldFirst, qint64 newFirst, qint64 count) -> std::optional<qint64> {
        const auto old = within(m_occurrences, m_known, oldFirst, count);
        const auto now = within(m_newOccurrences, m_newKnown, newFirst, count);
        if (!old || !now)
            return std::nullopt;
        const auto rank = std::find(old->begin(), old->end(), wall) - old->begin();
        if (rank < qsizetype(now->size()))
            return now->at(std::size_t(rank));
        return std::nullopt;
    };
    const qint64 period = periodOf(wall);
    if (const auto place = rankIn(period, period, 1))
        return place;
    if (m_rule.interval == 1)
        return std::nullopt;
    // A rule with an interval counts its periods from its start: the same of them after the move.
    const qint64 interval = m_rule.interval;
    const qint64 oldFirst = periodOf(m_oldStart);
    const qint64 step = floorDivision(period - oldFirst, interval);
    return rankIn(oldFirst + step * interval, periodOf(m_newStart) + step * interval, interval);
}

std::optional<QDateTime> ExceptionShift::placeFor(const QDateTime &at) const
{
    const qint64 key = keyOf(at);
    const auto place = [](qint64 wall) -> std::optional<QDateTime> {
        return QDateTime::fromSecsSinceEpoch(wall, Qt::UTC);
    };
    const bool named = std::binary_search(m_occurrences.begin(), m_occurrences.end(), key);
    const bool added = std::binary_search(m_added.begin(), m_added.end(), key);
    // Beyond where the series could be followed, an exception is taken to name an occurrence.
    if (key <= m_known && !named && !added)
        return std::nullopt;
    if (m_carries || added)
        return place(key + seriesSeconds());
    if (key > m_known)
        return place(key + m_clockSeconds);
    // Its day, at the new time of day.
    const qint64 sameDay = key + m_clockSeconds;
    if (sameDay <= m_newKnown
        && std::binary_search(m_newOccurrences.begin(), m_newOccurrences.end(), sameDay))
        return place(sameDay);
    if (m_rule.frequency >= 0) {
        if (const auto ranked = sameRank(key))
            return place(*ranked);
    }
    // Where the series after the move could not be followed: the change of the time of day.
    if (sameDay > m_newKnown)
        return place(sameDay);
    return std::nullopt;
}

} // namespace tolvo::ics
