#include "platform/SeriesMove.h"

#include "platform/ExceptionShift.h"
#include "platform/IcsEvent.h"

#include <functional>

namespace tolvo::ics {

namespace {

// The wall clock of `moment` in `zone`, as a plain date and time.
QDateTime wallClock(const QDateTime &moment, const QTimeZone &zone)
{
    const QDateTime local = moment.toTimeZone(zone);
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// Whether a time is written on the series' own clock: then it reads as that wall clock as it
// stands, with no zone to look up (and the same as the rules make it, in a zone's gap too).
bool onClock(const icaltimetype &value, const char *tzid, const SeriesClock &clock)
{
    if (value.is_date)
        return false;
    switch (clock.form.kind) {
    case TimeForm::utc: return icaltime_is_utc(value);
    case TimeForm::floating: return !icaltime_is_utc(value) && !tzid;
    case TimeForm::zoned: return !icaltime_is_utc(value) && tzid && clock.form.tzid == tzid;
    }
    return false;
}

QDateTime fieldsOf(const icaltimetype &value)
{
    return QDateTime(dateOf(value),
        QTime(value.is_date ? 0 : value.hour, value.is_date ? 0 : value.minute,
            value.is_date ? 0 : std::min(value.second, 59)),
        Qt::UTC);
}

SeriesClock clockOf(const TimeForm &form, const QTimeZone &localZone)
{
    if (form.kind == TimeForm::floating)
        return {form, localZone};
    if (form.kind == TimeForm::zoned && zoneForTzid(QString::fromUtf8(form.tzid)).isValid())
        return {form, zoneForTzid(QString::fromUtf8(form.tzid))};
    return {{}, QTimeZone::utc()};
}

// Copied: libical hands parameter text out of a buffer it reuses.
std::optional<QByteArray> tzidOf(icalproperty *property)
{
    if (const char *tzid = icalproperty_get_parameter_as_string(property, "TZID"))
        return QByteArray(tzid);
    return std::nullopt;
}

const char *orNull(const std::optional<QByteArray> &text)
{
    return text ? text->constData() : nullptr;
}

} // namespace

std::optional<WrittenStart> writtenStart(icalcomponent *event)
{
    icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!start)
        return std::nullopt;
    return WrittenStart {icalproperty_get_dtstart(start), tzidOf(start)};
}

std::optional<SeriesMove> seriesMove(const Moment &before, const Moment &after,
    const std::optional<WrittenStart> &writtenBefore,
    const std::optional<WrittenStart> &writtenAfter, const TimeForm &form, const TimeForm &newForm,
    const QTimeZone &localZone)
{
    if (before.isDate != after.isDate)
        return std::nullopt; // neither kind of exception fits the other
    if (before.isDate) {
        return SeriesMove {{{}, localZone}, {{}, localZone}, true, before.date.startOfDay(Qt::UTC),
            after.date.startOfDay(Qt::UTC)};
    }
    // The rules count from the start's wall clock as written, also where the zone skips it
    // (a start in a spring-forward gap is read as the instant of another wall clock), as the
    // series' exceptions are written.
    const auto wall = [](const Moment &moment, const std::optional<WrittenStart> &written,
                          const SeriesClock &on) {
        if (written && onClock(written->value, orNull(written->tzid), on))
            return fieldsOf(written->value);
        return wallClock(moment.time, on.zone);
    };
    const SeriesClock clock = clockOf(form, localZone);
    const SeriesClock newClock = clockOf(newForm, localZone);
    return SeriesMove {clock, newClock, false, wall(before, writtenBefore, clock),
        wall(after, writtenAfter, newClock)};
}

namespace {

// The properties of one kind, listed before any is looked into: libical keeps one property
// cursor per component, which a nested look would move.
QList<icalproperty *> propertiesOf(icalcomponent *event, icalproperty_kind kind)
{
    QList<icalproperty *> result;
    for (icalproperty *property = icalcomponent_get_first_property(event, kind); property;
         property = icalcomponent_get_next_property(event, kind))
        result.append(property);
    return result;
}

// A date or time of the series on the wall clock its rules counted in; nothing for one of the
// other kind (a date in a series of times), which names none of its occurrences.
std::optional<QDateTime> wallOf(const icaltimetype &value, const std::optional<QByteArray> &tzid,
    icalcomponent *root, const QTimeZone &localZone, const SeriesMove &move)
{
    if (icaltime_is_null_time(value) || bool(value.is_date) != move.allDay)
        return std::nullopt;
    if (value.is_date || onClock(value, orNull(tzid), move.clock))
        return fieldsOf(value);
    const QDateTime at = instant(value, orNull(tzid), root, localZone);
    if (!at.isValid())
        return std::nullopt;
    return wallClock(at, move.clock.zone);
}

// Where a date or time of the series goes: `place` takes its wall clock before the move to the
// one after it (nothing: it stays). Written in the form it was written in.
using Place = std::function<std::optional<QDateTime>(const QDateTime &)>;

std::optional<icaltimetype> placedValue(const icaltimetype &value,
    const std::optional<QByteArray> &tzid, icalcomponent *root, const QTimeZone &localZone,
    const SeriesMove &move, const Place &place)
{
    const auto wall = wallOf(value, tzid, root, localZone, move);
    const auto target = wall ? place(*wall) : std::nullopt;
    if (!target || !target->isValid() || !inHeldRange(target->date().year()))
        return std::nullopt;
    if (value.is_date)
        return dateValue(target->date());
    if (onClock(value, orNull(tzid), move.newClock))
        return withClock(value, *target);
    const QDateTime moved = atWall(target->date(), target->time(), move.newClock.zone);
    TimeForm form;
    if (!icaltime_is_utc(value))
        form = tzid ? TimeForm {TimeForm::zoned, *tzid} : TimeForm {TimeForm::floating};
    auto written = valueInForm(moved, form, root, localZone);
    if (!written || !*written)
        return std::nullopt; // a zone nothing knows: left as it was
    return **written;
}

// Moves each date or time of the properties of one kind as `place` says.
void placeProperties(icalcomponent *event, icalproperty_kind kind, icalcomponent *root,
    const QTimeZone &localZone, const SeriesMove &move, const Place &place)
{
    for (icalproperty *property : propertiesOf(event, kind)) {
        const auto tzid = tzidOf(property);
        const auto moved = [&](const icaltimetype &value) {
            return placedValue(value, tzid, root, localZone, move, place);
        };
        switch (kind) {
        case ICAL_EXDATE_PROPERTY:
            if (const auto value = moved(icalproperty_get_exdate(property)))
                icalproperty_set_exdate(property, *value);
            break;
        case ICAL_RECURRENCEID_PROPERTY:
            if (const auto value = moved(icalproperty_get_recurrenceid(property)))
                icalproperty_set_recurrenceid(property, *value);
            break;
        case ICAL_DTSTART_PROPERTY:
            if (const auto value = moved(icalproperty_get_dtstart(property)))
                icalproperty_set_dtstart(property, *value);
            break;
        case ICAL_DTEND_PROPERTY:
            if (const auto value = moved(icalproperty_get_dtend(property)))
                icalproperty_set_dtend(property, *value);
            break;
        case ICAL_RDATE_PROPERTY: {
            icaldatetimeperiodtype rdate = icalproperty_get_rdate(property);
            if (!icaltime_is_null_time(rdate.time)) {
                if (const auto value = moved(rdate.time))
                    rdate.time = *value;
            } else {
                if (const auto start = moved(rdate.period.start))
                    rdate.period.start = *start;
                if (const auto end = moved(rdate.period.end))
                    rdate.period.end = *end;
            }
            icalproperty_set_rdate(property, rdate);
            break;
        }
        case ICAL_RRULE_PROPERTY: {
            // The last occurrence stays within the series' end.
            icalrecurrencetype rule = icalproperty_get_rrule(property);
            if (const auto until = moved(rule.until)) {
                rule.until = *until;
                icalproperty_set_rrule(property, rule);
            }
            break;
        }
        default: break;
        }
    }
}

bool sameMoment(const Moment &a, const Moment &b)
{
    return a.isDate == b.isDate && (a.isDate ? a.date == b.date : a.time == b.time);
}

icaltimetype addedStart(icalproperty *added)
{
    const icaldatetimeperiodtype rdate = icalproperty_get_rdate(added);
    return icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
}

// A wall clock moved by a number of seconds.
Place bySeconds(qint64 seconds)
{
    return [seconds](const QDateTime &wall) { return std::optional(wall.addSecs(seconds)); };
}

// Where each of a series' exceptions of one kind goes (nothing: it stays), so that no two name
// one occurrence: where several would meet, one that is there already keeps it, else the first;
// the others stay, and where one stays is taken too. Copies of one exception (another program
// wrote an occurrence's override twice) named one occurrence before and go together.
QList<std::optional<QDateTime>> distinctPlaces(const QList<std::optional<QDateTime>> &walls,
    const ExceptionShift &shift, const SeriesMove &move)
{
    QList<std::optional<QDateTime>> places;
    for (const auto &at : walls)
        places.append(at ? shift.placeFor(*at) : std::nullopt);
    // Where an exception that stays is after the move, on the clock the rules count in then.
    const auto staysAt = [&](const QDateTime &at) {
        if (move.allDay || move.clock.zone == move.newClock.zone)
            return at;
        return wallClock(atWall(at.date(), at.time(), move.clock.zone), move.newClock.zone);
    };
    for (bool changed = true; changed;) {
        changed = false;
        QSet<qint64> taken;
        QHash<qint64, QDateTime> movedFrom; // by where exceptions moved to
        for (const bool moving : {false, true}) {
            for (qsizetype index = 0; index < walls.size(); ++index) {
                if (!walls.at(index))
                    continue;
                const QDateTime &at = *walls.at(index);
                auto &place = places[index];
                if ((place && *place != at) != moving)
                    continue;
                const qint64 key = (place ? *place : staysAt(at)).toSecsSinceEpoch();
                if (!taken.contains(key)) {
                    taken.insert(key);
                    if (moving)
                        movedFrom.insert(key, at);
                } else if (moving && movedFrom.value(key) != at) {
                    place.reset();
                    changed = true;
                }
            }
        }
    }
    return places;
}

} // namespace

void shiftSeries(icalcomponent *root, icalcomponent *master, const QTimeZone &localZone,
    const SeriesMove &move, const QStringList &rulesBefore, bool rulesKept, bool overridesKept)
{
    const auto wall = [&](const icaltimetype &value, icalproperty *property) {
        return wallOf(value, tzidOf(property), root, localZone, move);
    };
    const auto uid = uidOf(master);
    const QList<icalcomponent *> overrides
        = uid && overridesKept ? overridesByUid(root).value(*uid) : QList<icalcomponent *>();
    const QList<icalproperty *> excluded
        = rulesKept ? propertiesOf(master, ICAL_EXDATE_PROPERTY) : QList<icalproperty *>();
    QDateTime horizon = std::max(move.before, move.after);
    const auto reach = [&](const std::optional<QDateTime> &at) {
        if (at)
            horizon = std::max(horizon, *at);
    };
    for (icalproperty *property : excluded)
        reach(wall(icalproperty_get_exdate(property), property));
    for (icalcomponent *event : overrides) {
        icalproperty *replaced
            = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
        reach(wall(icalproperty_get_recurrenceid(replaced), replaced));
    }
    QList<QDateTime> added;
    for (icalproperty *property : propertiesOf(master, ICAL_RDATE_PROPERTY)) {
        if (const auto at = wall(addedStart(property), property))
            added.append(*at);
    }
    QStringList rulesAfter;
    for (icalproperty *rule : propertiesOf(master, ICAL_RRULE_PROPERTY))
        rulesAfter.append(propertyLine(rule));
    const ExceptionShift shift(
        {move.before, rulesBefore, added}, {move.after, rulesAfter, {}}, move.allDay, horizon);

    if (rulesKept) {
        for (const auto kind : {ICAL_RDATE_PROPERTY, ICAL_RRULE_PROPERTY})
            placeProperties(master, kind, root, localZone, move, bySeconds(shift.seriesSeconds()));
    }
    QList<std::optional<QDateTime>> excludedWalls;
    for (icalproperty *property : excluded)
        excludedWalls.append(wall(icalproperty_get_exdate(property), property));
    const auto excludedPlaces = distinctPlaces(excludedWalls, shift, move);
    for (qsizetype index = 0; index < excluded.size(); ++index) {
        icalproperty *property = excluded.at(index);
        const Place toPlace = [&](const QDateTime &) { return excludedPlaces.at(index); };
        if (const auto moved = placedValue(icalproperty_get_exdate(property), tzidOf(property),
                root, localZone, move, toPlace))
            icalproperty_set_exdate(property, *moved);
    }
    QList<std::optional<QDateTime>> replacedWalls;
    for (icalcomponent *event : overrides) {
        icalproperty *recurrenceId
            = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
        replacedWalls.append(wall(icalproperty_get_recurrenceid(recurrenceId), recurrenceId));
    }
    const auto overridePlaces = distinctPlaces(replacedWalls, shift, move);
    for (qsizetype index = 0; index < overrides.size(); ++index) {
        icalcomponent *event = overrides.at(index);
        const auto &at = replacedWalls.at(index);
        const auto &place = overridePlaces.at(index);
        if (!place)
            continue;
        const auto replaced = readMoment(event, ICAL_RECURRENCEID_PROPERTY, root, localZone);
        const auto start = readMoment(event, ICAL_DTSTART_PROPERTY, root, localZone);
        const bool inPlace = replaced && start && sameMoment(*replaced, *start);
        const Place toPlace = [&](const QDateTime &) { return place; };
        placeProperties(event, ICAL_RECURRENCEID_PROPERTY, root, localZone, move, toPlace);
        if (inPlace) {
            const qint64 seconds = at->secsTo(*place);
            placeProperties(event, ICAL_DTSTART_PROPERTY, root, localZone, move, toPlace);
            placeProperties(event, ICAL_DTEND_PROPERTY, root, localZone, move, bySeconds(seconds));
        }
    }
}

} // namespace tolvo::ics
