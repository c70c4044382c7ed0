/*
 * Helpers that carry event times and identity between libical components and Qt values. Reading
 * turns a DATE or DATE-TIME value into an instant. It checks in order for UTC, a TZID Qt knows, a
 * VTIMEZONE the file defines, and finally the local zone. Writing does the reverse: it turns a
 * QDateTime into a UTC value, a zone's or the local wall time, or a time in a file-defined zone,
 * and refuses years outside the held range. `replace`, `removeRead` and `removeAll` edit an
 * event's properties in place. `removeAll` also drops copies that `IcalComponent` keeps as written
 * text. `root` is only used to look up VTIMEZONEs by TZID.
 */
#include "platform/IcsProperties.h"

#include "platform/IcalComponent.h"
#include "platform/IcsEvent.h"

namespace tolvo::ics {

namespace {
// The years libical writes faithfully here; outside them dates come out as zeros.
constexpr int minimumYear = 1;
// The same bounds feed `inHeldRange` and the refusal message, so the message always names the
// range that is checked.
constexpr int maximumYear = 3000;

} // namespace

std::optional<QString> copied(const char *value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

bool isOverride(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

std::optional<QString> uidOf(icalcomponent *event)
{
    // Checking for the property first gives nullopt for an event without a UID, which callers tell
    // apart from a UID that is present but empty.
    if (!icalcomponent_get_first_property(event, ICAL_UID_PROPERTY))
        return std::nullopt;
    return copied(icalcomponent_get_uid(event));
}

QList<icalcomponent *> allEvents(icalcomponent *root)
{
    QList<icalcomponent *> result;
    for (icalcomponent *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        result.append(event);
    return result;
}

QDate dateOf(const icaltimetype &time)
{
    return QDate(time.year, time.month, time.day);
}

QDateTime atWall(const QDate &date, const QTime &clock, const QTimeZone &zone)
{
    const QDateTime local(date, clock, zone);
    // Qt moves a wall time inside a gap off the requested clock, so a changed date or time marks a
    // skipped time. Example: 02:30 in a zone going from +1 to +2 at 02:00 has a day-before offset
    // of +3600 s, giving 01:30 UTC, which shows as 03:30.
    if (local.isValid() && local.date() == date && local.time() == clock)
        return local;
    const QDateTime wall(date, clock, Qt::UTC);
    const QDateTime dayBefore = wall.addDays(-1);
    // At the first date Qt can represent there is no day before to take an offset from, so Qt's
    // own placement is kept.
    if (!dayBefore.isValid())
        return local;
    return wall.addSecs(-zone.offsetFromUtc(dayBefore)).toTimeZone(zone);
}

QDateTime instant(
    const icaltimetype &time, const char *tzid, icalcomponent *root, const QTimeZone &localZone)
{
    const QDate date = dateOf(time);
    // A leap second (60) would make the QTime invalid, so it is read as 59.
    const QTime clock(time.hour, time.minute, std::min(time.second, 59));
    if (!date.isValid() || !clock.isValid())
        return {};
    // A UTC value ignores any TZID parameter.
    if (icaltime_is_utc(time))
        return QDateTime(date, clock, Qt::UTC);
    if (tzid) {
        const QTimeZone zone = zoneForTzid(QString::fromUtf8(tzid));
        if (zone.isValid())
            return atWall(date, clock, zone);
        // A zone only the file defines: let libical apply its VTIMEZONE rules.
        if (icaltimezone *defined = icalcomponent_get_timezone(root, tzid)) {
            icaltimetype local = time;
            // With its own zone cleared, the value is read as a wall time in `defined` alone.
            local.zone = nullptr;
            const time_t seconds = icaltime_as_timet_with_zone(local, defined);
            return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
        }
        qWarning("Unknown time zone \"%s\" read as local time", tzid);
    }
    // Floating times, and times in zones found nowhere, land here in `localZone`.
    return atWall(date, clock, localZone);
}

std::optional<Moment> momentOf(
    const icaltimetype &value, const char *tzid, icalcomponent *root, const QTimeZone &localZone)
{
    if (icaltime_is_null_time(value))
        return std::nullopt;
    Moment moment;
    // A date leaves `time` invalid; callers go by `isDate`.
    if (value.is_date) {
        moment.isDate = true;
        moment.date = dateOf(value);
        if (!moment.date.isValid())
            return std::nullopt;
        return moment;
    }
    moment.time = instant(value, tzid, root, localZone);
    if (!moment.time.isValid())
        return std::nullopt;
    return moment;
}

std::optional<Moment> readMoment(
    icalcomponent *event, icalproperty_kind kind, icalcomponent *root, const QTimeZone &localZone)
{
    icalproperty *property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    icalvalue *raw = icalproperty_get_value(property);
    if (!raw)
        return std::nullopt;
    // A null TZID string (no parameter) sends `instant` to the UTC flag or the local zone.
    return momentOf(icalvalue_get_datetime(raw),
        icalproperty_get_parameter_as_string(property, "TZID"), root, localZone);
}

icaltimetype utcTime(const QDateTime &moment)
{
    // Whole seconds since the epoch, so milliseconds are dropped.
    return icaltime_from_timet_with_zone(
        static_cast<time_t>(moment.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

icaltimetype dateValue(const QDate &date)
{
    icaltimetype value = icaltime_null_date();
    value.year = date.year();
    value.month = date.month();
    value.day = date.day();
    // A null date's clock is -1, which libical's recurrence steps would count with.
    value.hour = value.minute = value.second = 0;
    return value;
}

void removeRead(icalcomponent *event, icalproperty_kind kind)
{
    // Takes the first property again after each removal rather than iterating, since removing a
    // property during iteration would break the walk.
    while (icalproperty *property = icalcomponent_get_first_property(event, kind)) {
        icalcomponent_remove_property(event, property);
        icalproperty_free(property);
    }
}

void removeAll(icalcomponent *event, icalproperty_kind kind)
{
    removeRead(event, kind);
    IcalComponent::removeKept(event, icalproperty_kind_to_string(kind));
}

void replace(icalcomponent *event, icalproperty_kind kind, icalproperty *property)
{
    icalproperty *previous = icalcomponent_get_first_property(event, kind);
    if (previous && property) {
        // Parameters are cloned before `removeAll` frees `previous`; swapping the two steps would
        // read freed memory.
        for (icalparameter *parameter
             = icalproperty_get_first_parameter(previous, ICAL_ANY_PARAMETER);
             parameter; parameter = icalproperty_get_next_parameter(previous, ICAL_ANY_PARAMETER)) {
            switch (icalparameter_isa(parameter)) {
            case ICAL_TZID_PARAMETER:
            case ICAL_VALUE_PARAMETER:
            case ICAL_ALTREP_PARAMETER: // another form of the old text
            case ICAL_ENCODING_PARAMETER: break;
            default: icalproperty_add_parameter(property, icalparameter_new_clone(parameter));
            }
        }
    }
    if (!property) {
        removeRead(event, kind);
        return;
    }
    removeAll(event, kind);
    icalcomponent_add_property(event, property);
}

bool inHeldRange(int year)
{
    return year >= minimumYear && year <= maximumYear;
}

QString outOfRangeMessage()
{
    return QStringLiteral("The event has a date outside the years %1 to %2, which iCalendar "
                          "files cannot hold here.")
        .arg(minimumYear)
        .arg(maximumYear);
}

QString propertyLine(icalproperty *property)
{
    // The `_r` call returns a buffer the caller owns, freed right after copying.
    char *text = icalproperty_as_ical_string_r(property);
    if (!text)
        return {};
    QByteArray line(text);
    icalmemory_free_buffer(text);
    // Folding puts CRLF plus a space or tab inside long lines; removing both pairs rejoins them,
    // and the trim drops the final line end.
    line.replace("\r\n ", "").replace("\r\n\t", "");
    return QString::fromUtf8(line.trimmed());
}

Overrides overridesByUid(icalcomponent *root)
{
    Overrides result;
    for (icalcomponent *event : allEvents(root)) {
        if (!isOverride(event))
            continue;
        // Overrides without a UID belong to no series and are left out.
        if (const auto uid = uidOf(event))
            result[*uid].append(event);
    }
    return result;
}

Result<icaltimetype> timeValue(const QDateTime &moment)
{
    // The year is checked on the UTC date, since that is the date written.
    if (!moment.isValid() || !inHeldRange(moment.toUTC().date().year()))
        return failure(ErrorDomain::invalidInput, 0, outOfRangeMessage());
    return utcTime(moment);
}

icaltimetype withClock(icaltimetype value, const QDateTime &clock)
{
    value.year = clock.date().year();
    value.month = clock.date().month();
    value.day = clock.date().day();
    value.hour = clock.time().hour();
    value.minute = clock.time().minute();
    value.second = clock.time().second();
    return value;
}

Result<icaltimetype> wallTime(const QDateTime &moment, const QTimeZone &zone)
{
    // The range check uses the wall date in `zone`, which can differ by a day from the UTC date
    // near the limits.
    const QDateTime local = moment.toTimeZone(zone);
    if (!local.isValid() || !inHeldRange(local.date().year()))
        return failure(ErrorDomain::invalidInput, 0, outOfRangeMessage());
    // Starting from a null time yields a DATE-TIME with no zone attached; any TZID is left for the
    // caller to write.
    return withClock(icaltime_null_time(), local);
}

Result<std::optional<icaltimetype>> valueInForm(
    const QDateTime &moment, const TimeForm &form, icalcomponent *root, const QTimeZone &localZone)
{
    if (form.kind == TimeForm::floating) {
        TRY_ASSIGN(const icaltimetype value, wallTime(moment, localZone));
        return value;
    }
    if (form.kind == TimeForm::zoned) {
        const QTimeZone zone = zoneForTzid(QString::fromUtf8(form.tzid));
        if (zone.isValid()) {
            TRY_ASSIGN(const icaltimetype value, wallTime(moment, zone));
            return value;
        }
        if (icaltimezone *defined = icalcomponent_get_timezone(root, form.tzid.constData())) {
            // This only range-checks the moment; the value itself comes from libical's conversion
            // in the file's zone.
            TRY(timeValue(moment));
            icaltimetype value = icaltime_from_timet_with_zone(
                static_cast<time_t>(moment.toSecsSinceEpoch()), 0, defined);
            // Cleared like `wallTime`'s result, so every zoned form returns a bare wall time.
            value.zone = nullptr;
            return value;
        }
        // An empty optional, not a failure, lets the caller pick another form for an unknown zone.
        return std::optional<icaltimetype>();
    }
    // UTC is the form for every other kind.
    TRY_ASSIGN(const icaltimetype value, timeValue(moment));
    return value;
}

} // namespace tolvo::ics
