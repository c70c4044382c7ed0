/*
 * Turns a recurring event's recurrence lines into UTC occurrence starts and builds the
 * per-occurrence instance objects from a master event's JSON. expandSeries reads each line with
 * splitLine, hands RRULE lines to libical through ruleStarts and reads EXDATE and RDATE values
 * with valueMoment. It then sorts and merges the starts, drops excluded ones and caps the count.
 * occurrencesOf pulls the start, all-day flag, zone and lines out of a master before calling
 * expandSeries. seriesInstance copies the master onto one occurrence, keeping the master's length
 * and deriving the instance's id and etag from the occurrence key.
 */
#include "support/FakeSeriesExpansion.h"

#include <libical/ical.h>

#include <QJsonArray>

#include <algorithm>

namespace tolvo::test {

namespace {
// The key ends up in instance ids: an all-day 2024-03-10 gives "20240310", while a timed
// 09:00+02:00 that day gives "20240310T070000Z".
QString utcKey(const QDateTime &start, bool allDay)
{
    if (allDay)
        return start.date().toString(QStringLiteral("yyyyMMdd"));
    return start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// A wall time in `zone`; Qt moves a time inside a spring-forward gap forward.
QDateTime wallTime(const icaltimetype &time, bool allDay, const QTimeZone &zone)
{
    const QDate date(time.year, time.month, time.day);
    // Date values become midnight UTC, the same form startOf gives a "date" boundary, so all-day
    // starts compare equal whatever the zone.
    if (allDay || time.is_date)
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    const QTime clock(time.hour, time.minute, time.second);
    return QDateTime(date, clock, zone).toUTC();
}

// One date or date-time value of an EXDATE, RDATE or UNTIL, read in `zone` unless it names UTC
// (a trailing Z) or its own TZID.
QDateTime valueMoment(const QString &value, const QString &tzid, bool allDay, const QTimeZone &zone)
{
    const icaltimetype time = icaltime_from_string(value.toLatin1().constData());
    // An unparseable value yields an invalid QDateTime, which expandSeries skips.
    if (icaltime_is_null_time(time))
        return {};
    if (allDay || time.is_date)
        return QDateTime(QDate(time.year, time.month, time.day), QTime(0, 0), Qt::UTC);
    // A trailing Z is read as UTC directly, with no zone conversion.
    if (value.endsWith(QLatin1Char('Z')))
        return QDateTime(QDate(time.year, time.month, time.day),
            QTime(time.hour, time.minute, time.second), Qt::UTC);
    // An unknown TZID falls back to the event's zone rather than producing an invalid time.
    const QTimeZone own = tzid.isEmpty() ? zone : QTimeZone(tzid.toUtf8());
    return wallTime(time, false, own.isValid() ? own : zone);
}

// The only parameter kept is TZID, and the name is upper-cased, so "exdate" matches "EXDATE".
struct Line
{
    QString name;
    QString tzid;
    QString value;
};

Line splitLine(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // A line without a colon gives an empty name, which matches no recurrence kind and so adds
    // nothing.
    if (colon < 0)
        return {};
    const QStringList head = text.left(colon).split(QLatin1Char(';'));
    // "EXDATE;TZID=Europe/Berlin:20240101T090000" gives name EXDATE, tzid Europe/Berlin and value
    // "20240101T090000".
    Line line {head.first().trimmed().toUpper(), {}, text.mid(colon + 1).trimmed()};
    for (const QString &parameter : head.mid(1)) {
        if (parameter.startsWith(QLatin1String("TZID="), Qt::CaseInsensitive))
            line.tzid = parameter.mid(5);
    }
    return line;
}

// Returns at most `limit` starts in UTC, stopping at UNTIL (inclusive) or at `before` (exclusive).
QList<QDateTime> ruleStarts(const QString &rule, const QDateTime &first, bool allDay,
    const QTimeZone &zone, const QDateTime &before, int limit)
{
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.toLatin1().constData());
    if (recurrence.freq == ICAL_NO_RECURRENCE)
        return {};
    // UNTIL is applied here, as a moment: libical would compare it with floating wall times.
    QDateTime until;
    if (!icaltime_is_null_time(recurrence.until)) {
        char *text = icaltime_as_ical_string_r(recurrence.until);
        const QString untilText = QString::fromLatin1(text);
        icalmemory_free_buffer(text);
        until = valueMoment(untilText, {}, allDay, zone);
        // A date-only UNTIL on a timed series covers that whole day, up to 23:59:59 in the event's
        // zone.
        if (recurrence.until.is_date && !allDay)
            until = QDateTime(until.date(), QTime(23, 59, 59), zone).toUTC();
        // Cleared so libical iterates unbounded and only the UTC comparison below applies UNTIL.
        recurrence.until = icaltime_null_time();
    }
    // A timed first start is fed to libical as a wall time in `zone`, and each result is read back
    // in that zone, so a weekly 09:00 stays 09:00 local across a DST change while its UTC time
    // shifts.
    const QDateTime wall = allDay ? first : first.toTimeZone(zone);
    icaltimetype start = icaltime_null_time();
    start.year = wall.date().year();
    start.month = wall.date().month();
    start.day = wall.date().day();
    start.is_date = allDay ? 1 : 0;
    if (!allDay) {
        start.hour = wall.time().hour();
        start.minute = wall.time().minute();
        start.second = wall.time().second();
    }
    icalrecur_iterator *iterator = icalrecur_iterator_new(recurrence, start);
    // An unusable rule yields no starts.
    if (!iterator)
        return {};
    QList<QDateTime> starts;
    // The limit counts starts before EXDATE filtering, so the final list can hold fewer than
    // `limit`.
    for (icaltimetype next = icalrecur_iterator_next(iterator);
         !icaltime_is_null_time(next) && starts.size() < limit;
         next = icalrecur_iterator_next(iterator)) {
        const QDateTime moment = wallTime(next, allDay, zone);
        if ((until.isValid() && moment > until) || (before.isValid() && moment >= before))
            break;
        starts.append(moment);
    }
    icalrecur_iterator_free(iterator);
    return starts;
}

// Prefers the named timeZone; otherwise uses the fixed offset written in dateTime, and UTC when
// that does not parse.
QTimeZone zoneOf(const QJsonObject &time)
{
    const QTimeZone named(time.value(QStringLiteral("timeZone")).toString().toUtf8());
    if (named.isValid())
        return named;
    const QDateTime moment = QDateTime::fromString(
        time.value(QStringLiteral("dateTime")).toString(), Qt::ISODateWithMs);
    return QTimeZone(moment.isValid() ? moment.offsetFromUtc() : 0);
}

QJsonObject boundaryAt(const QDateTime &moment, bool allDay, const QJsonObject &like)
{
    if (allDay)
        return {{QStringLiteral("date"), moment.date().toString(Qt::ISODate)}};
    const QDateTime local = moment.toTimeZone(zoneOf(like));
    QJsonObject time {{QStringLiteral("dateTime"),
        local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate)}};
    // timeZone is copied only when the template had one, so offset-only boundaries stay
    // offset-only.
    if (like.contains(QStringLiteral("timeZone")))
        time.insert(QStringLiteral("timeZone"), like.value(QStringLiteral("timeZone")));
    return time;
}

// Date boundaries are read as midnight UTC, matching how wallTime and valueMoment treat all-day
// values.
QDateTime startOf(const QJsonObject &time)
{
    if (time.contains(QStringLiteral("date")))
        return QDateTime(
            QDate::fromString(time.value(QStringLiteral("date")).toString(), Qt::ISODate),
            QTime(0, 0), Qt::UTC);
    return QDateTime::fromString(
        time.value(QStringLiteral("dateTime")).toString(), Qt::ISODateWithMs)
        .toUTC();
}
} // namespace

QList<SeriesOccurrence> expandSeries(const QDateTime &first, bool allDay, const QTimeZone &zone,
    const QStringList &recurrence, const QDateTime &before, int limit)
{
    QList<QDateTime> starts;
    QList<QDateTime> excluded;
    // Set by any RRULE line, which then supplies the first start itself.
    bool ruled = false;
    for (const QString &text : recurrence) {
        const Line line = splitLine(text);
        if (line.name == u"RRULE") {
            starts += ruleStarts(line.value, first, allDay, zone, before, limit);
            ruled = true;
            continue;
        }
        for (const QString &value : line.value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QDateTime moment = valueMoment(value.trimmed(), line.tzid, allDay, zone);
            if (!moment.isValid())
                continue;
            if (line.name == u"EXDATE")
                excluded.append(moment);
            else if (line.name == u"RDATE" && (!before.isValid() || moment < before))
                starts.append(moment);
        }
    }
    // The first start always belongs to the series, as in iCalendar.
    if (!ruled && (!before.isValid() || first < before))
        starts.prepend(allDay ? QDateTime(first.date(), QTime(0, 0), Qt::UTC) : first.toUTC());
    std::sort(starts.begin(), starts.end());
    // Merging equal moments means an RDATE that repeats a rule start counts once.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    QList<SeriesOccurrence> occurrences;
    for (const QDateTime &start : std::as_const(starts)) {
        // Exclusion needs an exact match of the moment, to the second; the limit applies again
        // after exclusion.
        if (excluded.contains(start) || occurrences.size() >= limit)
            continue;
        occurrences.append({start, utcKey(start, allDay)});
    }
    return occurrences;
}

QList<SeriesOccurrence> occurrencesOf(const QJsonObject &master, const QDateTime &before)
{
    const QJsonObject start = master.value(QStringLiteral("start")).toObject();
    const bool allDay = start.contains(QStringLiteral("date"));
    QStringList lines;
    for (const QJsonValue &line : master.value(QStringLiteral("recurrence")).toArray())
        lines.append(line.toString());
    return expandSeries(startOf(start), allDay, zoneOf(start), lines, before);
}

QJsonObject seriesInstance(const QJsonObject &master, const SeriesOccurrence &occurrence)
{
    const QJsonObject start = master.value(QStringLiteral("start")).toObject();
    const QJsonObject end = master.value(QStringLiteral("end")).toObject();
    const bool allDay = start.contains(QStringLiteral("date"));
    // In seconds; for an all-day event from date 10 to date 11 this is 86400.
    const qint64 length = startOf(start).secsTo(startOf(end));
    QJsonObject instance = master;
    instance.remove(QStringLiteral("recurrence"));
    const QString seriesId = master.value(QStringLiteral("id")).toString();
    // E.g. master "abc" with key "20240310" gives "abc_20240310".
    instance.insert(QStringLiteral("id"), seriesId + QLatin1Char('_') + occurrence.key);
    instance.insert(QStringLiteral("recurringEventId"), seriesId);
    const QJsonObject original = boundaryAt(occurrence.start, allDay, start);
    instance.insert(QStringLiteral("originalStartTime"), original);
    // start equals originalStartTime because the instance is unchanged from its master.
    instance.insert(QStringLiteral("start"), original);
    instance.insert(
        QStringLiteral("end"), boundaryAt(occurrence.start.addSecs(length), allDay, end));
    // An unchanged instance is a version of its master: it changes whenever the master does.
    QString etag = master.value(QStringLiteral("etag")).toString();
    // Quotes are stripped before rewrapping: master etag "\"v5\"" with key "20240310" gives
    // "\"v5-20240310\"".
    etag.remove(QLatin1Char('"'));
    instance.insert(QStringLiteral("etag"), QStringLiteral("\"%1-%2\"").arg(etag, occurrence.key));
    return instance;
}

} // namespace tolvo::test
