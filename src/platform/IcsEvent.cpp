#include "platform/IcsEvent.h"

#include "platform/ExceptionShift.h"
#include "platform/IcalComponent.h"
#include "platform/IcsProperties.h"
#include "platform/SeriesMove.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

#include <libical/ical.h>

namespace tolvo::ics {

QString normalisedText(QString text)
{
    // libical keeps control characters inside a value but writes them back where the next
    // read splits or drops them, and iCalendar forbids them: the text would change on a save.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.removeIf([](QChar c) {
        return (c.unicode() < 0x20 || c.unicode() == 0x7f) && c != QLatin1Char('\n')
            && c != QLatin1Char('\t');
    });
    // libical trims spaces and tabs around a value as it reads the line, so "a \F" (a form
    // feed, dropped above) must not leave a space that the next read loses.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && blank(text.at(first)))
        ++first;
    while (last > first && blank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

namespace {
// The VEVENTs listed as events: each series master, a series' first override when its master
// is missing, and the first event without a UID, which `unnamed` (the file's name) stands for:
// only one can have it, and none when an event of the file has that UID, as an identifier names
// one event.
QList<icalcomponent *> listedEvents(icalcomponent *root, const QString &unnamed = {})
{
    const QList<icalcomponent *> events = allEvents(root);
    QList<icalcomponent *> result;
    // Where each series is listed, and whether by an override: a master is searched for a
    // RECURRENCE-ID once, not again for each of its overrides (it may hold thousands of
    // excluded dates).
    QHash<QString, std::pair<qsizetype, bool>> bySeries;
    qsizetype withoutUid = -1;
    for (icalcomponent *event : events) {
        const auto uid = uidOf(event);
        if (!uid) {
            if (withoutUid < 0) {
                withoutUid = result.size();
                result.append(event);
            }
            continue;
        }
        const auto known = bySeries.find(*uid);
        if (known == bySeries.end()) {
            bySeries.insert(*uid, {result.size(), isOverride(event)});
            result.append(event);
        } else if (known->second && !isOverride(event)) {
            result[known->first] = event;
            known->second = false;
        }
    }
    if (withoutUid >= 0 && !unnamed.isEmpty() && bySeries.contains(unnamed))
        result.removeAt(withoutUid);
    return result;
}

// The VEVENT that holds the event `identifier`: its series master (or first override), else
// the first event without a UID, which the file name names.
icalcomponent *eventFor(icalcomponent *root, const QString &identifier)
{
    icalcomponent *unnamed = nullptr;
    for (icalcomponent *event : listedEvents(root)) {
        const auto uid = uidOf(event);
        if (uid && *uid == identifier)
            return event;
        if (!uid && !unnamed)
            unnamed = event;
    }
    return unnamed;
}

std::optional<QString> copiedText(const char *value)
{
    auto text = copied(value);
    if (text)
        *text = normalisedText(*text);
    return text;
}

QDateTime readStamp(icalcomponent *event, icalproperty_kind kind, icalcomponent *root)
{
    const auto moment = readMoment(event, kind, root, QTimeZone::utc());
    if (!moment)
        return {};
    return moment->isDate ? moment->date.startOfDay(Qt::UTC) : moment->time.toUTC();
}

// The value of a text or URI property as written, unescaped.
std::optional<QString> writtenText(icalproperty *property)
{
    icalvalue *raw = property ? icalproperty_get_value(property) : nullptr;
    if (!raw)
        return std::nullopt;
    switch (icalvalue_isa(raw)) {
    case ICAL_TEXT_VALUE: return copied(icalvalue_get_text(raw));
    case ICAL_URI_VALUE: return copied(icalvalue_get_uri(raw));
    default: return std::nullopt;
    }
}

// Written as it reads back: a text that holds nothing after normalising is left out, and one
// the file already says is left as written.
void replaceText(icalcomponent *event, icalproperty_kind kind, const std::optional<QString> &value,
    icalproperty *(*make)(const char *))
{
    const QString text = value ? normalisedText(*value) : QString();
    if (!text.isEmpty() && writtenText(icalcomponent_get_first_property(event, kind)) == text)
        return;
    replace(event, kind, text.isEmpty() ? nullptr : make(text.toUtf8().constData()));
}
} // namespace

QTimeZone zoneForTzid(const QString &tzid)
{
    const QString trimmed = tzid.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (QTimeZone::isTimeZoneIdAvailable(trimmed.toUtf8()))
        return QTimeZone(trimmed.toUtf8());
    // Vendor prefixes: "/freeassociation.sourceforge.net/Tzfile/Europe/Berlin" and the like.
    const QStringList parts = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype first = 1; first < parts.size(); ++first) {
        const QByteArray candidate = parts.mid(first).join(QLatin1Char('/')).toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(candidate))
            return QTimeZone(candidate);
    }
    const QByteArray windows = QTimeZone::windowsIdToDefaultIanaId(trimmed.toUtf8());
    if (!windows.isEmpty() && QTimeZone::isTimeZoneIdAvailable(windows))
        return QTimeZone(windows);
    return {};
}

namespace {

bool holdsOutOfRangeTime(icalcomponent *event, icalproperty_kind kind)
{
    icalproperty *property = icalcomponent_get_first_property(event, kind);
    icalvalue *raw = property ? icalproperty_get_value(property) : nullptr;
    if (!raw)
        return false;
    const icaltimetype value = icalvalue_get_datetime(raw);
    return !icaltime_is_null_time(value) && !inHeldRange(value.year);
}

// libical sums a DURATION in an int, which wraps for long ones; the sum here does not.
qint64 durationSeconds(icalproperty *property)
{
    const icaldurationtype duration = icalproperty_get_duration(property);
    const qint64 seconds = qint64(duration.weeks) * 7 * 86400 + qint64(duration.days) * 86400
        + qint64(duration.hours) * 3600 + qint64(duration.minutes) * 60 + qint64(duration.seconds);
    return duration.is_neg ? -seconds : seconds;
}

Result<LocalEvent> readOne(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone)
{
    if (holdsOutOfRangeTime(event, ICAL_DTSTART_PROPERTY)
        || holdsOutOfRangeTime(event, ICAL_DTEND_PROPERTY))
        return failure(ErrorDomain::decoding, 0, outOfRangeMessage());
    const auto start = readMoment(event, ICAL_DTSTART_PROPERTY, root, localZone);
    if (!start)
        return failure(ErrorDomain::decoding, 0, QStringLiteral("The event has no valid start."));

    LocalEvent result;
    result.identifier = uidOf(event).value_or(QString());
    result.isAllDay = start->isDate;
    const auto end = readMoment(event, ICAL_DTEND_PROPERTY, root, localZone);
    icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
    const qint64 seconds = duration ? durationSeconds(duration) : 0;
    if (start->isDate) {
        QDate last = start->date.addDays(1);
        if (end)
            last = end->isDate ? end->date : end->time.toTimeZone(localZone).date();
        else if (duration)
            last = start->date.addDays(std::max<qint64>(1, seconds / 86400));
        if (last <= start->date)
            last = start->date.addDays(1);
        if (!inHeldRange(last.year()))
            return failure(ErrorDomain::decoding, 0, outOfRangeMessage());
        result.start = start->date.startOfDay(localZone);
        result.end = last.startOfDay(localZone);
    } else {
        result.start = start->time;
        if (end)
            result.end = end->isDate ? end->date.startOfDay(localZone) : end->time;
        else
            result.end = start->time.addSecs(seconds);
        if (!result.end.isValid() || !inHeldRange(result.end.toUTC().date().year()))
            return failure(ErrorDomain::decoding, 0, outOfRangeMessage());
        if (result.end < result.start)
            result.end = result.start;
    }

    const auto property
        = [event](icalproperty_kind kind) { return icalcomponent_get_first_property(event, kind); };
    if (auto *summary = property(ICAL_SUMMARY_PROPERTY))
        result.title = copiedText(icalproperty_get_summary(summary)).value_or(QString());
    if (auto *description = property(ICAL_DESCRIPTION_PROPERTY))
        result.notes = copiedText(icalproperty_get_description(description));
    if (auto *location = property(ICAL_LOCATION_PROPERTY))
        result.location = copiedText(icalproperty_get_location(location));
    if (auto *url = property(ICAL_URL_PROPERTY))
        result.url = copied(icalproperty_get_url(url));
    result.created = readStamp(event, ICAL_CREATED_PROPERTY, root);
    result.lastModified = readStamp(event, ICAL_LASTMODIFIED_PROPERTY, root);
    return result;
}

bool isRecurrenceKind(icalproperty_kind kind)
{
    return kind == ICAL_RRULE_PROPERTY || kind == ICAL_RDATE_PROPERTY
        || kind == ICAL_EXDATE_PROPERTY || kind == ICAL_EXRULE_PROPERTY;
}

// A RECURRENCE-ID as the instant that keys an override; all-day ones at their local midnight.
QDateTime recurrenceKey(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone)
{
    const auto moment = readMoment(event, ICAL_RECURRENCEID_PROPERTY, root, localZone);
    if (!moment)
        return {};
    return moment->isDate ? moment->date.startOfDay(localZone) : moment->time;
}

// Overrides of one occurrence (another program wrote two) stay in the file's order: a save
// pairs them with the file's in that order.
void sortOverrides(QList<LocalOccurrence> &overrides)
{
    std::stable_sort(
        overrides.begin(), overrides.end(), [](const LocalOccurrence &a, const LocalOccurrence &b) {
            return a.recurrenceId < b.recurrenceId;
        });
}

// A listed event with what makes it a series: its rule lines, its readable overrides (one
// that cannot be read is left out, and left alone by saves) and the zone of its start.
Result<LocalEvent> readListed(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone,
    const Overrides &overrides)
{
    TRY_ASSIGN(LocalEvent result, readOne(event, root, localZone));
    icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!result.isAllDay && start) {
        if (const char *tzid = icalproperty_get_parameter_as_string(start, "TZID")) {
            const QTimeZone zone = zoneForTzid(QString::fromUtf8(tzid));
            if (zone.isValid())
                result.timeZone = QString::fromUtf8(zone.id());
        }
    }
    if (isOverride(event))
        return result;
    for (icalproperty *property = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
        if (isRecurrenceKind(icalproperty_isa(property)))
            result.recurrence.append(propertyLine(property));
    }
    const auto uid = uidOf(event);
    if (!uid)
        return result;
    for (icalcomponent *changed : overrides.value(*uid)) {
        const QDateTime key = recurrenceKey(changed, root, localZone);
        auto read = readOne(changed, root, localZone);
        if (!key.isValid() || !read)
            continue;
        result.overrides.append(LocalOccurrence {
            key, read->title, read->start, read->end, read->location, read->notes});
    }
    sortOverrides(result.overrides);
    return result;
}

// The form a changed time keeps: that of the property it replaces (DTEND without one follows
// DTSTART).
TimeForm formOf(icalproperty *property)
{
    if (!property)
        return {};
    icalvalue *raw = icalproperty_get_value(property);
    if (!raw)
        return {};
    const icaltimetype value = icalvalue_get_datetime(raw);
    if (value.is_date || icaltime_is_utc(value))
        return {};
    if (const char *tzid = icalproperty_get_parameter_as_string(property, "TZID"))
        return {TimeForm::zoned, QByteArray(tzid)};
    return {TimeForm::floating, {}};
}

icalproperty *newTimeProperty(icalproperty_kind kind, const icaltimetype &value)
{
    switch (kind) {
    case ICAL_DTSTART_PROPERTY: return icalproperty_new_dtstart(value);
    case ICAL_DTEND_PROPERTY: return icalproperty_new_dtend(value);
    default: return icalproperty_new_recurrenceid(value);
    }
}

// Writes DTSTART, DTEND or RECURRENCE-ID as `moment`: untouched when the file already says
// that instant, else in the form the file used for it.
VoidResult writeTime(icalcomponent *root, icalcomponent *event, icalproperty_kind kind,
    const QDateTime &moment, const TimeForm &form, const QTimeZone &localZone)
{
    if (icalproperty *existing = icalcomponent_get_first_property(event, kind)) {
        const auto read = readMoment(event, kind, root, localZone);
        const TimeForm written = formOf(existing);
        if (read && !read->isDate && read->time == moment && written.kind == form.kind
            && written.tzid == form.tzid)
            return {};
    }
    TRY_ASSIGN(auto value, valueInForm(moment, form, root, localZone));
    TimeForm written = form;
    if (!value) {
        TRY_ASSIGN(value, timeValue(moment));
        written = {};
    }
    icalproperty *property = newTimeProperty(kind, *value);
    if (written.kind == TimeForm::zoned)
        icalproperty_set_parameter_from_string(property, "TZID", written.tzid.constData());
    replace(event, kind, property);
    return {};
}

VoidResult writeDate(icalcomponent *event, icalproperty_kind kind, const QDate &date)
{
    if (!date.isValid() || !inHeldRange(date.year()))
        return failure(ErrorDomain::invalidInput, 0, outOfRangeMessage());
    replace(event, kind,
        kind == ICAL_DTSTART_PROPERTY ? icalproperty_new_dtstart(dateValue(date))
                                      : icalproperty_new_dtend(dateValue(date)));
    return {};
}

// The all-day span from `start`'s day to `end`'s as DATE values: an end inside a day still covers
// that day, the first moment of a day does not.
VoidResult writeDays(icalcomponent *event, const QDateTime &start, const QDateTime &end)
{
    // Dates stay dates: an instant at a midnight that a zone skips would move the day.
    const QDate first = start.date();
    QDate last = end.isValid() ? end.date() : first;
    if (end.isValid() && end != last.startOfDay(end.timeZone()) && end.time() != QTime(0, 0))
        last = last.addDays(1);
    if (last <= first)
        last = first.addDays(1);
    TRY(writeDate(event, ICAL_DTSTART_PROPERTY, first));
    TRY(writeDate(event, ICAL_DTEND_PROPERTY, last));
    return {};
}

// Rule lines as libical writes them, so that lines from elsewhere (Google's) compare with what
// a file holds; a line libical cannot read stays as it is.
QStringList canonicalLines(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines) {
        icalproperty *property = icalproperty_new_from_string(line.trimmed().toUtf8().constData());
        result.append(property ? propertyLine(property) : line.trimmed());
        if (property)
            icalproperty_free(property);
    }
    return result;
}

VoidResult writeRules(icalcomponent *event, const QStringList &lines)
{
    QList<icalproperty *> parsed;
    for (const QString &line : lines) {
        icalproperty *property = icalproperty_new_from_string(line.trimmed().toUtf8().constData());
        if (!property || !isRecurrenceKind(icalproperty_isa(property))) {
            if (property)
                icalproperty_free(property);
            for (icalproperty *made : std::as_const(parsed))
                icalproperty_free(made);
            return failure(ErrorDomain::invalidInput, 0,
                QStringLiteral("The recurrence line \"%1\" is not an iCalendar rule.").arg(line));
        }
        parsed.append(property);
    }
    for (const auto kind :
        {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
        removeAll(event, kind);
    for (icalproperty *property : std::as_const(parsed))
        icalcomponent_add_property(event, property);
    return {};
}

// A VTIMEZONE for `zoneId` (from libical's zone data, under the IANA name, from 1970 on), so
// that every reader of the file knows the zone's rules.
void addZone(icalcomponent *root, const QByteArray &zoneId)
{
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT
        || icalcomponent_get_timezone(root, zoneId.constData()))
        return;
    icaltimezone *builtin = icaltimezone_get_builtin_timezone(zoneId.constData());
    icalcomponent *definition = builtin ? icaltimezone_get_component(builtin) : nullptr;
    if (!definition)
        return; // readers fall back on the name, as this store does
    icalcomponent *zone = icalcomponent_new_clone(definition);
    if (icalproperty *tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, zoneId.constData());
    icaltimezone_truncate_vtimezone(zone,
        icaltime_from_timet_with_zone(0, 0, icaltimezone_get_utc_timezone()), icaltime_null_time(),
        0);
    icalcomponent_add_component(root, zone);
}

// Pairs copies given of one occurrence's override with the copies read, keeping the order of
// both, so that an edit or a drop of one copy changes that copy even where several read alike:
// the fewest copies edited, dropped or added that turn those read into those given. For each
// given, the index of its pair among those read; -1 for a new one.
QList<qsizetype> inOrder(const QList<LocalOccurrence> &given, const QList<LocalOccurrence> &read)
{
    QList<qsizetype> pairs(given.size(), -1);
    // Alike at either end: paired as they stand (a save changes one copy or two).
    qsizetype head = 0;
    while (head < given.size() && head < read.size() && given.at(head) == read.at(head)) {
        pairs[head] = head;
        ++head;
    }
    qsizetype givenEnd = given.size();
    qsizetype readEnd = read.size();
    while (givenEnd > head && readEnd > head && given.at(givenEnd - 1) == read.at(readEnd - 1))
        pairs[--givenEnd] = --readEnd;
    const qsizetype rows = givenEnd - head;
    const qsizetype columns = readEnd - head;
    // Between them, the fewest changes; when that is too many to weigh, pairs in order.
    if (rows * columns > 1 << 20) {
        for (qsizetype index = 0; index < std::min(rows, columns); ++index)
            pairs[head + index] = head + index;
        return pairs;
    }
    // cost(i, j): the changes that turn the first j read of the middle into its first i given.
    std::vector<qint32> cost(std::size_t((rows + 1) * (columns + 1)));
    const auto at = [&](qsizetype row, qsizetype column) -> qint32 & {
        return cost[std::size_t(row * (columns + 1) + column)];
    };
    const auto differs = [&](qsizetype row, qsizetype column) {
        return given.at(head + row - 1) == read.at(head + column - 1) ? 0 : 1;
    };
    for (qsizetype row = 0; row <= rows; ++row) {
        for (qsizetype column = 0; column <= columns; ++column) {
            if (row == 0 || column == 0) {
                at(row, column) = qint32(row + column);
                continue;
            }
            at(row, column) = std::min({at(row - 1, column - 1) + differs(row, column),
                at(row - 1, column) + 1, at(row, column - 1) + 1});
        }
    }
    for (qsizetype row = rows, column = columns; row > 0 && column > 0;) {
        if (at(row, column) == at(row - 1, column - 1) + differs(row, column)) {
            pairs[head + row - 1] = head + column - 1;
            --row;
            --column;
        } else if (at(row, column) == at(row, column - 1) + 1) {
            --column; // dropped
        } else {
            --row; // added
        }
    }
    return pairs;
}

// Writes the series' overrides as given: each one's VEVENT is updated (what this store does
// not manage in it stays), new ones are added in the form of the series' start and those no
// longer given go. Overrides the store could not read are left alone.
VoidResult writeOverrides(icalcomponent *root, icalcomponent *master,
    const QList<LocalOccurrence> &overrides, const QList<LocalOccurrence> &previous,
    const QDateTime &now, const QTimeZone &localZone)
{
    const auto uid = uidOf(master);
    if (!uid)
        return failure(ErrorDomain::invalidInput, 0,
            QStringLiteral("A series without a UID cannot hold changed occurrences."));
    const bool allDay = icaltime_is_date(
        icalproperty_get_dtstart(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY)));
    const TimeForm seriesForm
        = formOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY));
    // As read, in the file's order (another program may have written two of one occurrence).
    QHash<qint64, QList<icalcomponent *>> existing;
    for (icalcomponent *changed : overridesByUid(root).value(*uid)) {
        const QDateTime key = recurrenceKey(changed, root, localZone);
        if (key.isValid() && readOne(changed, root, localZone))
            existing[key.toSecsSinceEpoch()].append(changed);
    }
    QHash<qint64, QList<LocalOccurrence>> asRead;
    for (const LocalOccurrence &occurrence : previous)
        asRead[occurrence.recurrenceId.toSecsSinceEpoch()].append(occurrence);
    // Which override each one given is, per occurrence: the copies given pair with those read
    // in order (`inOrder`), one that reads as its pair does stays as written, and one left
    // without a pair is new.
    QHash<qint64, QList<qsizetype>> givenByKey;
    for (qsizetype given = 0; given < overrides.size(); ++given) {
        const LocalOccurrence &occurrence = overrides.at(given);
        if (!occurrence.recurrenceId.isValid() || !occurrence.start.isValid())
            return failure(ErrorDomain::invalidInput, 0,
                QStringLiteral("A changed occurrence has no original start or no start."));
        givenByKey[occurrence.recurrenceId.toSecsSinceEpoch()].append(given);
    }
    QHash<qint64, QList<bool>> taken; // of those read, by occurrence
    QMap<qsizetype, icalcomponent *> writeTo; // by given; null: a new one
    for (auto it = asRead.cbegin(); it != asRead.cend(); ++it)
        taken[it.key()].resize(std::min(it->size(), existing.value(it.key()).size()));
    for (auto it = givenByKey.cbegin(); it != givenByKey.cend(); ++it) {
        const qint64 key = it.key();
        const QList<qsizetype> &givens = *it;
        const QList<LocalOccurrence> read = asRead.value(key).first(taken[key].size());
        QList<LocalOccurrence> stored;
        for (const qsizetype given : givens)
            stored.append(
                storedForm(LocalEvent {.overrides = {overrides.at(given)}}).overrides.constFirst());
        const QList<qsizetype> pairs = inOrder(stored, read);
        for (qsizetype index = 0; index < givens.size(); ++index) {
            const qsizetype pair = pairs.at(index);
            if (pair < 0)
                continue;
            taken[key][pair] = true;
            if (stored.at(index) == read.at(pair))
                continue; // as written
            writeTo.insert(givens.at(index), existing.value(key).at(pair));
        }
        for (qsizetype index = 0; index < givens.size(); ++index) {
            if (pairs.at(index) < 0)
                writeTo.insert(givens.at(index), nullptr);
        }
    }
    for (auto it = writeTo.cbegin(); it != writeTo.cend(); ++it) {
        const LocalOccurrence &occurrence = overrides.at(it.key());
        icalcomponent *event = it.value();
        if (!event) {
            event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
            icalcomponent_add_component(root, event);
            icalcomponent_add_property(event, icalproperty_new_uid(uid->toUtf8().constData()));
            if (allDay)
                icalcomponent_add_property(event,
                    icalproperty_new_recurrenceid(
                        dateValue(occurrence.recurrenceId.toTimeZone(localZone).date())));
            else
                TRY(writeTime(root, event, ICAL_RECURRENCEID_PROPERTY, occurrence.recurrenceId,
                    seriesForm, localZone));
        }
        if (allDay) {
            TRY(writeDays(event, occurrence.start.toTimeZone(localZone),
                occurrence.end.toTimeZone(localZone)));
        } else {
            icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
            const TimeForm form = start ? formOf(start) : seriesForm;
            const QDateTime end = occurrence.end.isValid() && occurrence.end >= occurrence.start
                ? occurrence.end
                : occurrence.start;
            TRY(writeTime(root, event, ICAL_DTSTART_PROPERTY, occurrence.start, form, localZone));
            TRY(writeTime(root, event, ICAL_DTEND_PROPERTY, end, form, localZone));
        }
        removeAll(event, ICAL_DURATION_PROPERTY);
        replaceText(event, ICAL_SUMMARY_PROPERTY, occurrence.title, icalproperty_new_summary);
        replaceText(
            event, ICAL_DESCRIPTION_PROPERTY, occurrence.notes, icalproperty_new_description);
        replaceText(event, ICAL_LOCATION_PROPERTY, occurrence.location, icalproperty_new_location);
        replace(event, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
        replace(event, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    }
    // Those read and no longer given go.
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        const QList<icalcomponent *> read = existing.value(it.key());
        for (qsizetype index = 0; index < it->size(); ++index) {
            if (it->at(index))
                continue;
            icalcomponent_remove_component(root, read.at(index));
            icalcomponent_free(read.at(index));
        }
    }
    return {};
}

// Whether two versions of an event take the same time.
bool sameTimes(const LocalEvent &a, const LocalEvent &b)
{
    return a.start == b.start && a.end == b.end && a.isAllDay == b.isAllDay;
}

// A new version for other clients and servers when the times changed.
void raiseSequence(icalcomponent *event)
{
    icalproperty *property = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY);
    const int sequence = property ? icalproperty_get_sequence(property) : 0;
    replace(event, ICAL_SEQUENCE_PROPERTY, icalproperty_new_sequence(std::max(sequence, 0) + 1));
}

// Whether a VEVENT is one of the event `identifier`: its series and overrides, or the event
// without a UID that the file name names.
std::function<bool(icalcomponent *)> ofEvent(icalcomponent *root, const QString &identifier)
{
    icalcomponent *listed = eventFor(root, identifier);
    const auto uid = listed ? uidOf(listed) : std::nullopt;
    return [listed, uid](
               icalcomponent *event) { return event == listed || (uid && uidOf(event) == uid); };
}

// Removes the VEVENTs of `uid` (keep = false) or all other components but zones (keep = true).
Result<QByteArray> filterEvents(const QByteArray &text, const QString &uid, bool keep)
{
    TRY_ASSIGN(IcalComponent root, IcalComponent::parse(text));
    root.keepSource();
    const auto matching = ofEvent(root.get(), uid);
    QList<icalcomponent *> components;
    for (icalcomponent *child = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT);
         child; child = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(child);
        if (kind == ICAL_VEVENT_COMPONENT || (keep && kind != ICAL_VTIMEZONE_COMPONENT))
            components.append(child);
    }
    for (icalcomponent *event : std::as_const(components)) {
        const bool matches = icalcomponent_isa(event) == ICAL_VEVENT_COMPONENT && matching(event);
        if (matches != keep) {
            icalcomponent_remove_component(root.get(), event);
            icalcomponent_free(event);
        }
    }
    // The bytes outside the file's components stay with the file.
    return root.toText(!keep);
}
} // namespace

LocalEvent storedForm(LocalEvent event)
{
    const auto text = [](std::optional<QString> &value) {
        if (!value)
            return;
        *value = normalisedText(*value);
        if (value->isEmpty())
            value.reset();
    };
    const auto toSecond = [](QDateTime &moment) {
        if (moment.isValid())
            moment = moment.addMSecs(-moment.time().msec());
    };
    event.title = normalisedText(event.title);
    text(event.notes);
    text(event.location);
    text(event.url);
    toSecond(event.start);
    toSecond(event.end);
    IcalComponent::newCalendar(); // sets libical up to refuse bad rule lines without aborting
    event.recurrence = canonicalLines(event.recurrence);
    for (LocalOccurrence &occurrence : event.overrides) {
        occurrence.title = normalisedText(occurrence.title);
        text(occurrence.notes);
        text(occurrence.location);
        toSecond(occurrence.recurrenceId);
        toSecond(occurrence.start);
        toSecond(occurrence.end);
    }
    sortOverrides(event.overrides);
    // All-day times have no zone; a zone nothing knows is not written.
    const QTimeZone zone = event.isAllDay ? QTimeZone() : zoneForTzid(event.timeZone);
    event.timeZone = zone.isValid() ? QString::fromUtf8(zone.id()) : QString();
    return event;
}

Result<LocalEvent> readEvent(const QByteArray &text, const QTimeZone &localZone)
{
    TRY_ASSIGN(const IcalComponent root, IcalComponent::parse(text));
    const QList<icalcomponent *> events = listedEvents(root.get());
    if (events.isEmpty())
        return failure(ErrorDomain::decoding, 0, QStringLiteral("The file holds no event."));
    return readListed(events.first(), root.get(), localZone, overridesByUid(root.get()));
}

Result<QList<LocalEvent>> readEvents(
    const QByteArray &text, const QTimeZone &localZone, const QString &unnamed)
{
    TRY_ASSIGN(const IcalComponent root, IcalComponent::parse(text));
    const QList<icalcomponent *> events = listedEvents(root.get(), unnamed);
    if (events.isEmpty())
        return failure(ErrorDomain::decoding, 0, QStringLiteral("The file holds no event."));
    const Overrides overrides = overridesByUid(root.get());
    QList<LocalEvent> result;
    for (icalcomponent *event : events) {
        auto read = readListed(event, root.get(), localZone, overrides);
        if (!read) {
            // One bad event makes the file unreadable as a whole: a partial listing would
            // let a save drop the events it could not read.
            return failure(read.error());
        }
        if (read->identifier.isEmpty())
            read->identifier = unnamed;
        result.append(std::move(*read));
    }
    return result;
}

Result<QByteArray> withoutEvent(const QByteArray &text, const QString &uid)
{
    return filterEvents(text, uid, false);
}

Result<QByteArray> onlyEvent(const QByteArray &text, const QString &uid)
{
    return filterEvents(text, uid, true);
}

bool holdsOnlyEvent(const QByteArray &text, const QString &identifier)
{
    auto root = IcalComponent::parse(text);
    if (!root)
        return false;
    // Another program's bytes (what a write cut short left after the calendar) are kept.
    root->keepSource();
    if (root->holdsUnread())
        return false;
    // Several calendars stay under libical's own root, each with what it holds.
    QList<icalcomponent *> calendars {root->get()};
    if (icalcomponent_isa(root->get()) == ICAL_XROOT_COMPONENT) {
        calendars.clear();
        for (icalcomponent *child
             = icalcomponent_get_first_component(root->get(), ICAL_ANY_COMPONENT);
             child; child = icalcomponent_get_next_component(root->get(), ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(child) != ICAL_VCALENDAR_COMPONENT)
                return false;
            calendars.append(child);
        }
    }
    bool found = false;
    for (icalcomponent *calendar : std::as_const(calendars)) {
        const auto matching = ofEvent(calendar, identifier);
        for (icalcomponent *child = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
             child; child = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind kind = icalcomponent_isa(child);
            if (kind == ICAL_VEVENT_COMPONENT && matching(child))
                found = true;
            else if (kind != ICAL_VTIMEZONE_COMPONENT)
                return false;
        }
    }
    return found;
}

bool holdsNoEvent(const QByteArray &text)
{
    const auto root = IcalComponent::parse(text);
    return root && listedEvents(root->get()).isEmpty();
}

qsizetype eventCount(const QByteArray &text)
{
    auto root = IcalComponent::parse(text);
    return root ? listedEvents(root->get()).size() : 0;
}

Result<QByteArray> writeEvent(const LocalEvent &event, const QByteArray &previous,
    const QDateTime &now, const QTimeZone &localZone)
{
    if (event.identifier.isEmpty())
        return failure(
            ErrorDomain::invalidInput, 0, QStringLiteral("The event has no identifier."));
    if (!event.start.isValid())
        return failure(ErrorDomain::invalidInput, 0, QStringLiteral("The event has no start."));

    std::optional<IcalComponent> root;
    if (!previous.isEmpty()) {
        TRY_ASSIGN(root, IcalComponent::parse(previous));
        // What the save does not write stays byte for byte as the file has it.
        root->keepSource();
    } else {
        root = IcalComponent::newCalendar();
    }
    icalcomponent *vevent = eventFor(root->get(), event.identifier);
    std::optional<LocalEvent> before;
    std::optional<Moment> startBefore;
    std::optional<WrittenStart> writtenBefore;
    if (vevent) {
        if (auto read = readListed(vevent, root->get(), localZone, overridesByUid(root->get())))
            before = std::move(*read);
        startBefore = readMoment(vevent, ICAL_DTSTART_PROPERTY, root->get(), localZone);
        writtenBefore = writtenStart(vevent);
    } else {
        vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_add_component(root->get(), vevent);
    }
    const TimeForm startForm
        = formOf(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY));

    // The UID as the file wrote it stays: other programs match it byte for byte.
    if (uidOf(vevent) != event.identifier)
        replace(
            vevent, ICAL_UID_PROPERTY, icalproperty_new_uid(event.identifier.toUtf8().constData()));
    // A zone given for the event: its times are kept on that zone's wall clock.
    const QTimeZone wanted = zoneForTzid(event.timeZone);
    const bool zoneChanged = !event.isAllDay && wanted.isValid()
        && !(startForm.kind == TimeForm::zoned
            && zoneForTzid(QString::fromUtf8(startForm.tzid)) == wanted);
    const bool timesSame = before && sameTimes(*before, event);
    // Times the save did not change stay as written, an end Tolvo cannot read among them.
    if (!timesSame || zoneChanged) {
        if (event.isAllDay) {
            TRY(writeDays(vevent, event.start, event.end));
        } else {
            const QDateTime end
                = event.end.isValid() && event.end >= event.start ? event.end : event.start;
            icalproperty *oldEnd = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
            TimeForm writtenForm = startForm;
            TimeForm endForm = oldEnd ? formOf(oldEnd) : startForm;
            if (zoneChanged) {
                writtenForm = endForm = {TimeForm::zoned, wanted.id()};
                addZone(root->get(), wanted.id());
            }
            TRY(writeTime(
                root->get(), vevent, ICAL_DTSTART_PROPERTY, event.start, writtenForm, localZone));
            TRY(writeTime(root->get(), vevent, ICAL_DTEND_PROPERTY, end, endForm, localZone));
        }
        removeAll(vevent, ICAL_DURATION_PROPERTY);
    }
    if (before && !timesSame) {
        // Compared as read back, so a time written as it was is no change.
        const auto after = readOne(vevent, root->get(), localZone);
        if (!after || !sameTimes(*after, *before))
            raiseSequence(vevent);
    }
    bool rulesKept = true;
    bool overridesKept = true;
    if (!isOverride(vevent)) {
        const QStringList rulesBefore = before ? before->recurrence : QStringList();
        if (canonicalLines(event.recurrence) != rulesBefore) {
            TRY(writeRules(vevent, event.recurrence));
            rulesKept = false;
        }
        const QList<LocalOccurrence> overridesBefore
            = before ? before->overrides : QList<LocalOccurrence>();
        if (storedForm(LocalEvent {.overrides = event.overrides}).overrides != overridesBefore) {
            TRY(writeOverrides(
                root->get(), vevent, event.overrides, overridesBefore, now, localZone));
            overridesKept = false;
        }
    }
    if (startBefore && !isOverride(vevent)) {
        const auto startAfter = readMoment(vevent, ICAL_DTSTART_PROPERTY, root->get(), localZone);
        if (startAfter) {
            const auto move = seriesMove(*startBefore, *startAfter, writtenBefore,
                writtenStart(vevent), startForm,
                formOf(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY)), localZone);
            if (move && (move->before != move->after || move->clock.zone != move->newClock.zone))
                shiftSeries(root->get(), vevent, localZone, *move,
                    before ? before->recurrence : QStringList(), rulesKept, overridesKept);
        }
    }
    replaceText(vevent, ICAL_SUMMARY_PROPERTY, event.title, icalproperty_new_summary);
    replaceText(vevent, ICAL_DESCRIPTION_PROPERTY, event.notes, icalproperty_new_description);
    replaceText(vevent, ICAL_LOCATION_PROPERTY, event.location, icalproperty_new_location);
    replaceText(vevent, ICAL_URL_PROPERTY, event.url, icalproperty_new_url);
    if (!icalcomponent_get_first_property(vevent, ICAL_CREATED_PROPERTY)) {
        const QDateTime created
            = event.created.isValid() && inHeldRange(event.created.toUTC().date().year())
            ? event.created
            : now;
        replace(vevent, ICAL_CREATED_PROPERTY, icalproperty_new_created(utcTime(created)));
    }
    replace(vevent, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
    replace(vevent, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    QByteArray text = root->toText();
    if (text.isEmpty())
        return failure(ErrorDomain::invalidInput, 0,
            QStringLiteral("The event cannot be written as iCalendar text."));
    return text;
}

} // namespace tolvo::ics
