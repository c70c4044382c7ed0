/*
 * Converts Google Calendar v3 JSON into the app's calendar and event types, and builds the pieces
 * of its requests. On the way in, `eventFromResource` reads each boundary (start, end,
 * originalStartTime) as a moment normalised to UTC by `parseTimestamp`, plus a plain day when
 * Google wrote it as an all-day `date`. On the way out, `eventWrite` writes boundaries in the
 * given zone and adds reminders and conference data, which depend on whether it is a create or an
 * update and on the Meet state before and after. `dayWindowQuery`, `watchBody` and
 * `channelFromWatchAnswer` build listing windows and push-channel registrations.
 */
#include "services/GoogleCalendarMapping.h"

#include "core/BackendAddresses.h"
#include "core/DateHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace tolvo::google {

namespace {
// Only a JSON string counts: a missing key, null or number gives none, while an empty string comes
// back as an empty text.
std::optional<QString> optionalText(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The day of a boundary Google wrote as a `date` (all day); none for a `dateTime`.
std::optional<QDate> boundaryDay(const QJsonObject &time)
{
    // A boundary holding both keys counts as timed, so `dateTime` wins. An unparseable `date` also
    // gives none.
    if (time.contains(QStringLiteral("dateTime")) || !time.contains(QStringLiteral("date")))
        return std::nullopt;
    const QDate day = QDate::fromString(time.value(QStringLiteral("date")).toString(), Qt::ISODate);
    return day.isValid() ? std::optional(day) : std::nullopt;
}

// A timed boundary is parsed and normalised to UTC. An all-day one becomes local midnight of its
// day in `zone`. An invalid or empty boundary gives none.
std::optional<QDateTime> boundary(const QJsonObject &time, const QTimeZone &zone)
{
    if (time.contains(QStringLiteral("dateTime"))) {
        const QDateTime moment
            = parseTimestamp(time.value(QStringLiteral("dateTime")).toString(), zone);
        if (moment.isValid())
            return moment;
        return std::nullopt;
    }
    if (const auto day = boundaryDay(time))
        return resolveLocalTime(*day, QTime(0, 0), zone);
    return std::nullopt;
}

// Gives a fresh random id on each call. Each `eventWrite` call thus sends a new conference
// requestId.
QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString rfc3339(const QDateTime &moment, const QTimeZone &zone)
{
    // The wall time and the offset of that very instant, so the text names the same moment.
    const QDateTime local = moment.toTimeZone(zone);
    // For example, 15:00 UTC in a zone at +02:00 becomes 17:00 with a fixed +02:00 offset, so the
    // ISO text carries the numeric offset.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// An update patches, and Google merges a patched boundary into the stored one: the form it
// does not use is cleared, or an event switched between all-day and timed would hold both.
QJsonObject writeBoundary(
    const QDateTime &moment, bool allDay, WriteKind kind, const QTimeZone &zone)
{
    // The all-day date is the moment's calendar day in `zone`, not in UTC.
    QJsonObject boundary;
    if (allDay)
        boundary.insert(
            QStringLiteral("date"), moment.toTimeZone(zone).date().toString(Qt::ISODate));
    else
        boundary.insert(QStringLiteral("dateTime"), rfc3339(moment, zone));
    if (kind == WriteKind::update)
        boundary.insert(
            allDay ? QStringLiteral("dateTime") : QStringLiteral("date"), QJsonValue::Null);
    return boundary;
}
} // namespace

// Unparseable text gives a null QDateTime. Every valid result is in UTC, so moments from different
// zones compare directly.
QDateTime parseTimestamp(const QString &text, const QTimeZone &zone)
{
    const QDateTime moment = parseIsoDateTime(text, zone);
    return moment.isValid() ? moment.toUTC() : QDateTime();
}

// Every calendar read here starts selected, with `now` as its creation date. A missing id, summary
// or colour becomes an empty string, and a missing accessRole stays none.
GoogleCalendar calendarFromResource(const QJsonObject &entry, const QDateTime &now)
{
    GoogleCalendar calendar;
    calendar.id = entry.value(QStringLiteral("id")).toString();
    calendar.summary = entry.value(QStringLiteral("summary")).toString();
    calendar.backgroundColor = entry.value(QStringLiteral("backgroundColor")).toString();
    calendar.accessRole = optionalText(entry, "accessRole");
    calendar.isSelected = true;
    calendar.createdDate = now;
    return calendar;
}

GoogleCalendarEvent eventFromResource(const QJsonObject &resource, const QTimeZone &zone)
{
    GoogleCalendarEvent event;
    event.id = resource.value(QStringLiteral("id")).toString();
    if (const auto created = optionalText(resource, "created"))
        event.created = dateComponents(parseTimestamp(*created, zone));
    if (const auto updated = optionalText(resource, "updated"))
        event.updated = dateComponents(parseTimestamp(*updated, zone));
    const QJsonObject start = resource.value(QStringLiteral("start")).toObject();
    const QJsonObject end = resource.value(QStringLiteral("end")).toObject();
    event.start = boundary(start, zone);
    event.startDate = boundaryDay(start);
    event.end = boundary(end, zone);
    event.summary = optionalText(resource, "summary");
    // A missing or unrecognised status falls back to tentative.
    event.status = googleCalendarEventStatus(resource.value(QStringLiteral("status")).toString())
                       .value_or(GoogleCalendarEventStatus::tentative);
    event.iCalUID = optionalText(resource, "iCalUID");
    event.description = optionalText(resource, "description");
    event.hangoutLink = optionalText(resource, "hangoutLink");
    event.location = optionalText(resource, "location");
    const QJsonArray overrides = resource.value(QStringLiteral("reminders"))
                                     .toObject()
                                     .value(QStringLiteral("overrides"))
                                     .toArray();
    // Only the first reminder override is read. Missing, non-numeric or rejected minutes give 30.
    const QJsonValue minutes = overrides.isEmpty()
        ? QJsonValue()
        : overrides.first().toObject().value(QStringLiteral("minutes"));
    event.reminderMinutes
        = minutes.isDouble() ? reminderMinutesFrom(minutes.toDouble()).value_or(30) : 30;
    // An event is all-day only when both boundaries use `date`. A mixed one is timed, even though
    // `startDate` may still be set.
    event.isAllDay = start.contains(QStringLiteral("date")) && end.contains(QStringLiteral("date"));
    // Non-string and blank recurrence lines are dropped.
    for (const QJsonValue &line : resource.value(QStringLiteral("recurrence")).toArray()) {
        if (line.isString() && !line.toString().trimmed().isEmpty())
            event.recurrence.append(line.toString());
    }
    event.recurringEventId = optionalText(resource, "recurringEventId");
    // An empty recurringEventId is treated as none, so it never reads as a link to a series.
    if (event.recurringEventId && event.recurringEventId->isEmpty())
        event.recurringEventId.reset();
    const QJsonObject originalStart
        = resource.value(QStringLiteral("originalStartTime")).toObject();
    // Read the same way as `start`: a moment, plus the day when it is all-day.
    event.originalStartTime = boundary(originalStart, zone);
    event.originalStartDate = boundaryDay(originalStart);
    event.startTimeZone = optionalText(start, "timeZone");
    event.etag = optionalText(resource, "etag");
    return event;
}

// Widens the range to whole days in `zone`. A start at 14:30 and an end the next day at 09:00 give
// timeMin at 00:00:00 of the first day and timeMax at 23:59:59 of the second, each with that
// zone's offset. A bound that `resolveLocalTime` cannot resolve is left out, leaving that side
// open.
QUrlQuery dayWindowQuery(const QDateTime &start, const QDateTime &end, const QTimeZone &zone)
{
    const auto from = resolveLocalTime(start.toTimeZone(zone).date(), QTime(0, 0, 0), zone);
    const auto to = resolveLocalTime(end.toTimeZone(zone).date(), QTime(23, 59, 59), zone);
    QUrlQuery query;
    if (from)
        query.addQueryItem(QStringLiteral("timeMin"), rfc3339(*from, zone));
    if (to)
        query.addQueryItem(QStringLiteral("timeMax"), rfc3339(*to, zone));
    return query;
}

// The channel token is the SHA-256 hex of the calendar id, and the address is derived from
// `backendBase`.
QJsonObject watchBody(const QString &channelId, const QString &calendarId, const QUrl &backendBase)
{
    return {{QStringLiteral("id"), channelId}, {QStringLiteral("type"), QStringLiteral("web_hook")},
        {QStringLiteral("address"), notificationAddress(backendBase).toString()},
        {QStringLiteral("token"), sha256Hex(calendarId)}};
}

Result<CalendarChannel> channelFromWatchAnswer(const QString &calendarId, const QJsonObject &answer)
{
    const QJsonValue id = answer.value(QStringLiteral("id"));
    const QJsonValue resourceId = answer.value(QStringLiteral("resourceId"));
    // Google's expiration may come as a JSON number or as numeric text. If it, the id or the
    // resourceId is missing, the result is a decoding failure with code 0.
    const QJsonValue expirationValue = answer.value(QStringLiteral("expiration"));
    double expiration = 0;
    bool haveExpiration = false;
    if (expirationValue.isDouble()) {
        expiration = expirationValue.toDouble();
        haveExpiration = true;
    } else if (expirationValue.isString()) {
        expiration = expirationValue.toString().toDouble(&haveExpiration);
    }
    if (!id.isString() || !resourceId.isString() || !haveExpiration)
        return failure(ErrorDomain::decoding, 0,
            QStringLiteral("The watch answer lacks its id, resourceId or expiration."));
    return CalendarChannel {calendarId, expiration, resourceId.toString(), id.toString()};
}

EventWrite eventWrite(
    const CalendarEventRequest &request, WriteKind kind, bool hasMeet, const QTimeZone &zone)
{
    EventWrite write;
    // The title is always sent. The description is sent only when set, so an update without one
    // leaves the stored text alone.
    write.body.insert(QStringLiteral("summary"), request.title);
    if (request.description)
        write.body.insert(QStringLiteral("description"), *request.description);
    // A new event is made without a place; an edit carries the one the form holds.
    if (request.location && kind == WriteKind::update)
        write.body.insert(QStringLiteral("location"), *request.location);
    write.body.insert(
        QStringLiteral("start"), writeBoundary(request.startDate, request.isAllDay, kind, zone));
    QJsonObject end = writeBoundary(request.endDate, request.isAllDay, kind, zone);
    // A one-day event from day D to D gets end D+1. An end day after the start day is kept as
    // given.
    if (request.isAllDay) {
        // Google's all-day end is exclusive: a one-day event ends on the next day.
        const QDate startDay = request.startDate.toTimeZone(zone).date();
        const QDate endDay = request.endDate.toTimeZone(zone).date();
        if (endDay <= startDay)
            end.insert(QStringLiteral("date"), startDay.addDays(1).toString(Qt::ISODate));
    }
    write.body.insert(QStringLiteral("end"), end);
    // Every write replaces Google's defaults with a single email reminder of `reminderTime`
    // minutes.
    write.body.insert(QStringLiteral("reminders"),
        QJsonObject {{QStringLiteral("useDefault"), false},
            {QStringLiteral("overrides"),
                QJsonArray {QJsonObject {{QStringLiteral("method"), QStringLiteral("email")},
                    {QStringLiteral("minutes"), static_cast<double>(request.reminderTime)}}}}});

    // Built for every write, but sent only when a new conference is requested.
    const QJsonObject createRequest {{QStringLiteral("createRequest"),
        QJsonObject {{QStringLiteral("requestId"), upperUuid()},
            {QStringLiteral("conferenceSolutionKey"),
                QJsonObject {{QStringLiteral("type"), QStringLiteral("hangoutsMeet")}}}}}};
    // A create sends conference data only when Meet is wanted, so a plain event carries no
    // conference fields.
    if (kind == WriteKind::create) {
        if (request.shouldCreateGoogleMeet) {
            write.body.insert(QStringLiteral("conferenceData"), createRequest);
            write.conferenceDataVersion = true;
        }
        return write;
    }
    // A conference the switch did not change stays as it is, whatever it is (an add-on's
    // join links included).
    if (request.shouldCreateGoogleMeet == request.hadGoogleMeet)
        return write;
    if (request.shouldCreateGoogleMeet) {
        // An existing link stays valid for the attendees: ask for a conference only when none.
        if (!hasMeet) {
            write.body.insert(QStringLiteral("conferenceData"), createRequest);
            write.conferenceDataVersion = true;
        }
    } else {
        // Null removes the conference in the patch. As in each other case that touches
        // conferenceData, the flag is set with it.
        write.body.insert(QStringLiteral("conferenceData"), QJsonValue::Null);
        write.conferenceDataVersion = true;
    }
    return write;
}

} // namespace tolvo::google
