/*
 * Answers requests to the fake Calendar v3 API under /calendar/v3/ with Reply values. handle
 * decodes and logs each request; route then checks the bearer token, the scope switch and any
 * injected one-shot failure before dispatching by path segments and method to the calendar list,
 * event list, get, insert, update, delete, watch and stop handlers. Event data lives in the shared
 * FakeGoogleEventStore; this side adds the HTTP-level rules: query refusals, paging with tokens
 * that carry the listing's snapshot position, partial responses, If-Match preconditions, patch
 * merging and conference data. Push channels are kept in m_channels, and changed posts an "exists"
 * notification to every live channel of a calendar through m_network.
 */
#include "support/FakeGoogleRouter.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace tolvo::test {

namespace {
// Any method outside these five becomes "OTHER", which no route matches, so such a request ends as
// an unexpected 404.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    default: return QStringLiteral("OTHER");
    }
}
// Google's patch semantics: nested objects merge key by key, null removes a key, anything
// else (arrays included) replaces. Merging into an empty object drops the nulls of a full body.
QJsonObject mergePatch(QJsonObject target, const QJsonObject &patch)
{
    // Recursion goes only through objects; an array in the patch replaces the stored array whole.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // A null value removes the key at whatever depth it appears.
        if (it.value().isNull())
            target.remove(it.key());
        else if (it.value().isObject())
            target.insert(
                it.key(), mergePatch(target.value(it.key()).toObject(), it.value().toObject()));
        else
            target.insert(it.key(), it.value());
    }
    return target;
}

// A conditional write goes ahead only while the event is still the version the writer read:
// Google answers any other with 412 and changes nothing. "*" stands for any version.
bool conditionHolds(const QJsonObject &stored, const QByteArray &ifMatch)
{
    // An empty If-Match makes the write unconditional; otherwise the header must equal the stored
    // etag exactly, quotes included.
    return ifMatch.isEmpty() || ifMatch == "*"
        || QString::fromUtf8(ifMatch) == stored.value(QStringLiteral("etag")).toString();
}

// Google refuses a boundary that names both a day and a moment.
std::optional<QString> mixedBoundary(const QJsonObject &event)
{
    // Only the first offending boundary is reported, start before end.
    for (const char *name : {"start", "end"}) {
        const QJsonObject boundary = event.value(QLatin1String(name)).toObject();
        if (boundary.contains(QStringLiteral("date"))
            && boundary.contains(QStringLiteral("dateTime")))
            return QStringLiteral("Invalid %1 time.").arg(QLatin1String(name));
    }
    return std::nullopt;
}
} // namespace

FakeGoogleRouter::FakeGoogleRouter(FakeGoogleEventStore &store,
    std::function<void(const QString &channelId, const QString &state)> posted)
    : m_store(store)
    , m_posted(std::move(posted))
{
}

// Failures are queued; each one answers the first later authorised request whose path contains
// pathPart, and is then dropped.
void FakeGoogleRouter::failNext(const QString &pathPart, int status, const QString &reason)
{
    m_failures.append({pathPart, status, reason});
}

// Matches the method and the last decoded path segment, e.g. "POST" with "watch", in the order
// requests arrived.
QList<FakeGoogleRouter::LoggedRequest> FakeGoogleRouter::requestsTo(
    const QString &method, const QString &lastSegment) const
{
    QList<LoggedRequest> matching;
    for (const auto &request : m_log) {
        if (request.method == method && !request.segments.isEmpty()
            && request.segments.last() == lastSegment)
            matching.append(request);
    }
    return matching;
}

FakeGoogleRouter::Reply FakeGoogleRouter::handle(const QHttpServerRequest &request)
{
    LoggedRequest logged;
    logged.method = methodName(request.method());
    // Taken fully encoded so that splitting on '/' below does not cut a calendar id containing an
    // encoded slash.
    const QString path = request.url().path(QUrl::FullyEncoded);
    const QString prefix = QStringLiteral("/calendar/v3/");
    // Decoded once here, so that every rule below reads plain values.
    for (const auto &[key, value] : request.query().queryItems(QUrl::FullyDecoded))
        logged.query.addQueryItem(
            key, QString(value).replace(QLatin1Char('%'), QStringLiteral("%25")));
    // A body that is not a JSON object reads as an empty object.
    logged.body = QJsonDocument::fromJson(request.body()).object();
    logged.authorization = request.value("Authorization");
    logged.ifMatch = request.value("If-Match");

    // Requests outside the API prefix are noted as unexpected and are not logged.
    if (!path.startsWith(prefix)) {
        m_unexpected.note(logged.method + QLatin1Char(' ') + path);
        return error(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    }
    // Each segment is decoded only after splitting, so an id such as one with %2F stays in a
    // single segment.
    for (const QString &segment : path.mid(prefix.size()).split(QLatin1Char('/')))
        logged.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    // Logged before routing, so requests refused for credentials or by injected failures still
    // appear in the log.
    m_log.append(logged);
    return route(logged);
}

FakeGoogleRouter::Reply FakeGoogleRouter::route(const LoggedRequest &request)
{
    const QByteArray bearer = "Bearer ";
    const QString token = QString::fromUtf8(request.authorization.mid(bearer.size()));
    // A token passes when it is in m_accessTokens or when the m_isLiveToken callback, if set,
    // accepts it.
    if (!request.authorization.startsWith(bearer)
        || !(m_accessTokens.contains(token) || (m_isLiveToken && m_isLiveToken(token))))
        return error(401, QStringLiteral("authError"), QStringLiteral("Invalid Credentials"));
    // Every authorised request is refused while the scope switch is on.
    if (m_insufficientScopes)
        return error(403, QStringLiteral("insufficientPermissions"),
            QStringLiteral("Insufficient Permission"));
    const QString joined = request.segments.join(QLatin1Char('/'));
    // Checked after credentials, so an unauthorised request never uses up an injected failure.
    for (int i = 0; i < m_failures.size(); ++i) {
        if (joined.contains(m_failures.at(i).pathPart)) {
            // takeAt consumes the failure, so it fires once; without a reason it reports
            // backendError.
            const Failure failure = m_failures.takeAt(i);
            return error(failure.status,
                failure.reason.isEmpty() ? QStringLiteral("backendError") : failure.reason,
                QStringLiteral("Injected failure"));
        }
    }

    const QStringList &s = request.segments;
    const QString &m = request.method;
    if (s == QStringList {"users", "me", "calendarList"} && m == u"GET")
        return listCalendars(request);
    if (s == QStringList {"channels", "stop"} && m == u"POST")
        return stop(request);
    // An unknown calendar gets 404 before the method is looked at.
    if (s.size() >= 3 && s.at(0) == u"calendars" && s.at(2) == u"events") {
        const QString &calendarId = s.at(1);
        if (!m_store.hasCalendar(calendarId))
            return error(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
        if (s.size() == 3 && m == u"GET")
            return listEvents(calendarId, request);
        if (s.size() == 3 && m == u"POST")
            return insert(calendarId, request);
        if (s.size() == 4 && s.at(3) == u"watch" && m == u"POST")
            return watch(calendarId, request);
        // A GET on "watch" names no event, so it falls through to the unexpected 404.
        if (s.size() == 4 && s.at(3) != u"watch" && m == u"GET") {
            const QJsonObject found = m_store.event(calendarId, s.at(3));
            if (found.isEmpty())
                return error(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
            return Reply {200, found, false};
        }
        // PUT and PATCH share one handler; only PATCH merges into the stored event.
        if (s.size() == 4 && (m == u"PUT" || m == u"PATCH"))
            return update(calendarId, s.at(3), request, m == u"PATCH");
        if (s.size() == 4 && m == u"DELETE")
            return remove(calendarId, s.at(3), request);
    }
    // Every unmatched route is noted, so tests can check that nothing unplanned was asked.
    m_unexpected.note(m + QLatin1Char(' ') + joined);
    return error(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
}

FakeGoogleRouter::Reply FakeGoogleRouter::listCalendars(const LoggedRequest &request)
{
    const QString pageToken = request.query.queryItemValue(QStringLiteral("pageToken"));
    // The offset is whatever follows the first colon of a "calendars:<offset>" token; a token
    // without one reads as 0.
    const int offset = pageToken.isEmpty() ? 0 : pageToken.section(QLatin1Char(':'), 1).toInt();
    return page(m_store.calendarEntries(), offset, m_pageSize, QStringLiteral("calendars"),
        {{QStringLiteral("kind"), QStringLiteral("calendar#calendarList")}});
}

namespace {
// The reason and message of a 400 refusal.
struct Refusal
{
    QString reason;
    QString message;
};

// What events.list refuses with 400, as Google's Calendar v3 reference has it; nothing when
// the query is acceptable.
std::optional<Refusal> refusedListQuery(const QUrlQuery &query)
{
    // RFC 3339 with its offset required ("Z" or ±hh:mm); fractions of a second are allowed.
    static const QRegularExpression rfc3339(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    // Each bound must match the pattern and also parse, which rejects values that only look right,
    // such as a thirteenth month.
    for (const char *bound : {"timeMin", "timeMax"}) {
        const QString key = QLatin1String(bound);
        if (!query.hasQueryItem(key))
            continue;
        const QString text = query.queryItemValue(key, QUrl::FullyDecoded);
        if (!rfc3339.match(text).hasMatch()
            || !QDateTime::fromString(text, Qt::ISODateWithMs).isValid())
            return Refusal {QStringLiteral("badRequest"),
                QStringLiteral("%1 is not an RFC 3339 time with an offset: %2").arg(key, text)};
    }
    // orderBy=startTime is refused unless singleEvents is exactly "true".
    if (query.queryItemValue(QStringLiteral("orderBy")) == u"startTime"
        && query.queryItemValue(QStringLiteral("singleEvents")) != u"true")
        return Refusal {QStringLiteral("badRequest"),
            QStringLiteral("The requested ordering is not available for the particular query.")};
    // An incremental sync cannot be narrowed by these filters; each one present is refused with
    // reason "invalid".
    if (query.hasQueryItem(QStringLiteral("syncToken"))) {
        for (const char *forbidden : {"iCalUID", "orderBy", "privateExtendedProperty", "q",
                 "sharedExtendedProperty", "timeMin", "timeMax", "updatedMin"}) {
            if (query.hasQueryItem(QLatin1String(forbidden)))
                return Refusal {QStringLiteral("invalid"),
                    QStringLiteral("syncToken with %1").arg(QLatin1String(forbidden))};
        }
        // Deletions always come with a change feed: asking for none is refused.
        if (query.queryItemValue(QStringLiteral("showDeleted")) == u"false")
            return Refusal {
                QStringLiteral("invalid"), QStringLiteral("syncToken with showDeleted=false")};
    }
    return std::nullopt;
}
// Google's partial response: `fields` names the keys kept ("items(id,start),nextPageToken"),
// a key with a parenthesised list keeping only those keys of each of its objects.
QJsonObject selectedFields(const QJsonObject &body, const QString &fields)
{
    // depth counts open parentheses, so commas inside a sub-selection do not split the top level.
    QJsonObject selected;
    int depth = 0;
    qsizetype from = 0;
    // A part naming a key the body lacks is skipped, so asking for an absent field adds nothing.
    const auto take = [&](const QString &part) {
        const qsizetype open = part.indexOf(QLatin1Char('('));
        const QString key = (open < 0 ? part : part.left(open)).trimmed();
        if (!body.contains(key))
            return;
        if (open < 0) {
            selected.insert(key, body.value(key));
            return;
        }
        // Strips the key, its opening parenthesis and the last character, e.g. "items(id,start)"
        // gives "id,start".
        const QString inner = part.mid(open + 1, part.size() - open - 2);
        QJsonArray items;
        // The parenthesised key is read as an array, and each element is narrowed with the same
        // rules, so nesting recurses.
        for (const QJsonValue &item : body.value(key).toArray())
            items.append(selectedFields(item.toObject(), inner));
        selected.insert(key, items);
    };
    // The loop runs one past the end and treats that position as a comma, so the last part is
    // taken too.
    for (qsizetype i = 0; i <= fields.size(); ++i) {
        const QChar c = i < fields.size() ? fields.at(i) : QLatin1Char(',');
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            take(fields.mid(from, i - from));
            from = i + 1;
        }
    }
    return selected;
}
} // namespace

// Either follows a sync token through the store's change feed or lists by time range, then pages,
// adds nextSyncToken on the last page and applies any fields selection.
FakeGoogleRouter::Reply FakeGoogleRouter::listEvents(
    const QString &calendarId, const LoggedRequest &request)
{
    const QUrlQuery &query = request.query;
    const QString syncToken = query.queryItemValue(QStringLiteral("syncToken"));
    const bool showDeleted = query.queryItemValue(QStringLiteral("showDeleted")) == u"true";
    const QString pageToken = query.queryItemValue(QStringLiteral("pageToken"));
    // A page token carries the offset and the sequence the listing started at.
    const int offset = pageToken.isEmpty() ? 0 : pageToken.section(QLatin1Char(':'), 1, 1).toInt();
    // The first page fixes the snapshot at the store's current position, and later pages read it
    // back from the token, so writes made while paging never shift pages or join this feed.
    const qint64 snapshot = pageToken.isEmpty()
        ? m_store.sequence()
        : pageToken.section(QLatin1Char(':'), 2, 2).toLongLong();
    // maxResults can shrink a page below m_pageSize but never grow it.
    const int pageSize = query.hasQueryItem(QStringLiteral("maxResults"))
        ? std::min(m_pageSize, query.queryItemValue(QStringLiteral("maxResults")).toInt())
        : m_pageSize;

    // Refusals are checked before the token is looked up, so a bad query gets 400 even with an
    // unknown token.
    if (const auto refused = refusedListQuery(query))
        return error(400, refused->reason, refused->message);
    QList<QJsonObject> items;
    if (!syncToken.isEmpty()) {
        const auto changes = m_store.changesSince(calendarId, syncToken, snapshot);
        // An unknown, expired or other-calendar token answers 410, telling the client to sync from
        // scratch.
        if (!changes)
            return error(410, QStringLiteral("fullSyncRequired"),
                QStringLiteral("Sync token is no longer valid"));
        items = *changes;
    } else {
        const QDateTime timeMin = QDateTime::fromString(
            query.queryItemValue(QStringLiteral("timeMin")), Qt::ISODateWithMs);
        const QDateTime timeMax = QDateTime::fromString(
            query.queryItemValue(QStringLiteral("timeMax")), Qt::ISODateWithMs);
        // Time bounds that are absent parse as invalid QDateTimes, which the store treats as open.
        items = m_store.eventsWithin(calendarId, timeMin, timeMax, showDeleted,
            query.queryItemValue(QStringLiteral("orderBy")) == u"startTime",
            query.queryItemValue(QStringLiteral("singleEvents")) == u"true");
    }

    // With 5 items, a page size of 2 and snapshot 17, the first page carries items 0 and 1 and the
    // token "events:2:17"; the page at offset 4 is the last.
    Reply reply = page(items, offset, pageSize, QStringLiteral("events:%1").arg(snapshot),
        {{QStringLiteral("kind"), QStringLiteral("calendar#events")}});
    // Only the last page hands out the position to resume from.
    if (!reply.body.contains(QStringLiteral("nextPageToken")))
        reply.body.insert(
            QStringLiteral("nextSyncToken"), m_store.issueSyncToken(calendarId, snapshot));
    // The selection runs last, so nextSyncToken and nextPageToken survive only when fields names
    // them.
    if (query.hasQueryItem(QStringLiteral("fields")))
        reply.body = selectedFields(
            reply.body, query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded));
    return reply;
}

FakeGoogleRouter::Reply FakeGoogleRouter::page(const QList<QJsonObject> &items, int offset,
    int pageSize, const QString &pageKey, const QJsonObject &lastPageExtras)
{
    QJsonArray pageItems;
    // An offset past the end yields an empty items array and no next token.
    for (int i = offset; i < items.size() && i < offset + pageSize; ++i)
        pageItems.append(items.at(i));
    Reply reply;
    reply.body.insert(QStringLiteral("items"), pageItems);
    reply.body.insert(QStringLiteral("kind"), lastPageExtras.value(QStringLiteral("kind")));
    // Keys are "<kind>:<offset>[:<snapshot>]".
    if (offset + pageSize < items.size()) {
        // Keys are "<kind>:<offset>[:<snapshot>]".
        const QString kind = pageKey.section(QLatin1Char(':'), 0, 0);
        const QString snapshot = pageKey.section(QLatin1Char(':'), 1, 1);
        // The next token replaces the offset and keeps the snapshot, e.g. "events:17" at offset 2
        // with page size 2 gives "events:4:17".
        QString next = kind + QLatin1Char(':') + QString::number(offset + pageSize);
        if (!snapshot.isEmpty())
            next += QLatin1Char(':') + snapshot;
        reply.body.insert(QStringLiteral("nextPageToken"), next);
    } else {
        // lastPageExtras goes only on the last page, so kind is the only extra an earlier page
        // carries.
        for (auto it = lastPageExtras.begin(); it != lastPageExtras.end(); ++it)
            reply.body.insert(it.key(), it.value());
    }
    return reply;
}

FakeGoogleRouter::Reply FakeGoogleRouter::watch(
    const QString &calendarId, const LoggedRequest &request)
{
    const QJsonObject &body = request.body;
    const QString id = body.value(QStringLiteral("id")).toString();
    // A missing id and a reused one are both refused as not unique; stopped channels stay in
    // m_channels, so their ids cannot be reused either.
    if (id.isEmpty() || m_channels.contains(id))
        return error(
            400, QStringLiteral("channelIdNotUnique"), QStringLiteral("Channel id not unique"));
    if (body.value(QStringLiteral("type")).toString() != u"web_hook")
        return error(400, QStringLiteral("invalid"), QStringLiteral("Unknown channel type"));
    const QUrl address(body.value(QStringLiteral("address")).toString());
    // An address must parse and have a host; the scheme is checked after that, so a hostless
    // address reports "Bad address".
    if (!address.isValid() || address.host().isEmpty())
        return error(400, QStringLiteral("invalid"), QStringLiteral("Bad address"));
    if (address.scheme() != u"https")
        return error(400, QStringLiteral("push.webhookUrlNotHttps"),
            QStringLiteral("WebHook callback must be HTTPS: ") + address.toString());

    Channel channel;
    channel.id = id;
    // The resource id takes the store's counter, so it never equals a generated event id.
    channel.resourceId = QStringLiteral("res-%1").arg(m_store.takeId());
    channel.calendarId = calendarId;
    channel.token = body.value(QStringLiteral("token")).toString();
    channel.address = address;
    // Expiration is in milliseconds since the epoch from the injected clock; changed compares it
    // with the same clock.
    channel.expiration = m_clock().toMSecsSinceEpoch() + m_channelLifetimeMs;
    // The stored copy is the one notified below, so its message number carries over to later
    // notifications.
    m_channels.insert(id, channel);

    Reply reply;
    reply.body = {{QStringLiteral("kind"), QStringLiteral("api#channel")},
        {QStringLiteral("id"), id}, {QStringLiteral("resourceId"), channel.resourceId},
        {QStringLiteral("resourceUri"), eventsUri(calendarId)},
        {QStringLiteral("token"), channel.token},
        {QStringLiteral("expiration"), QString::number(channel.expiration)}};
    // Google confirms a new channel with a "sync" message right away.
    notify(m_channels[id], QStringLiteral("sync"));
    return reply;
}

FakeGoogleRouter::Reply FakeGoogleRouter::stop(const LoggedRequest &request)
{
    const QString id = request.body.value(QStringLiteral("id")).toString();
    const QString resourceId = request.body.value(QStringLiteral("resourceId")).toString();
    auto channel = m_channels.find(id);
    // The resource id must match the one handed out; a second stop of the same channel answers
    // 404.
    if (channel == m_channels.end() || channel->stopped || channel->resourceId != resourceId)
        return error(404, QStringLiteral("notFound"), QStringLiteral("Channel not found"));
    // The channel is kept, only marked stopped, so changed skips it.
    channel->stopped = true;
    Reply reply;
    reply.status = 204;
    reply.empty = true;
    return reply;
}

FakeGoogleRouter::Reply FakeGoogleRouter::insert(
    const QString &calendarId, const LoggedRequest &request)
{
    QJsonObject event = request.body;
    // conferenceData is taken out before merging so its nulls reach applyConference instead of
    // being dropped.
    const QJsonValue conference = event.take(QStringLiteral("conferenceData"));
    // Merging into an empty object drops every null key of the body.
    event = mergePatch({}, event);
    if (const auto mixed = mixedBoundary(event))
        return error(400, QStringLiteral("invalid"), *mixed);
    const QDateTime start
        = FakeGoogleEventStore::boundaryMoment(event.value(QStringLiteral("start")).toObject());
    const QDateTime end
        = FakeGoogleEventStore::boundaryMoment(event.value(QStringLiteral("end")).toObject());
    // Both boundaries must parse and end must come after start; all-day dates compare as midnight
    // UTC, so an all-day event ending on its start day is refused.
    if (!start.isValid() || !end.isValid() || end <= start)
        return error(400, QStringLiteral("timeRangeEmpty"),
            QStringLiteral("The specified time range is empty."));
    const bool versioned
        = request.query.queryItemValue(QStringLiteral("conferenceDataVersion")) == u"1";
    // A client-chosen id is discarded; the store assigns one.
    event.remove(QStringLiteral("id"));
    if (auto refused = applyConference(event, conference, versioned))
        return *refused;
    Reply reply;
    reply.body = m_store.addEvent(calendarId, event);
    return reply;
}

FakeGoogleRouter::Reply FakeGoogleRouter::update(
    const QString &calendarId, const QString &eventId, const LoggedRequest &request, bool patch)
{
    // event() also yields an unchanged series instance, so a write to one becomes a changed
    // instance through replaceEvent.
    const QJsonObject stored = m_store.event(calendarId, eventId);
    // A cancelled event answers 404 here; only delete distinguishes it with 410.
    if (stored.isEmpty() || FakeGoogleEventStore::isCancelled(stored))
        return error(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    // The precondition is checked against the current etag before anything is changed, so a 412
    // leaves the store untouched.
    if (!conditionHolds(stored, request.ifMatch))
        return error(412, QStringLiteral("conditionNotMet"), QStringLiteral("Precondition Failed"));
    QJsonObject changes = request.body;
    const bool versioned
        = request.query.queryItemValue(QStringLiteral("conferenceDataVersion")) == u"1";
    const QJsonValue conference = changes.take(QStringLiteral("conferenceData"));
    // PUT merges into an empty object, so keys the body leaves out are gone, except those restored
    // by the loop below.
    QJsonObject event = mergePatch(patch ? stored : QJsonObject {}, changes);
    // What a write cannot set, or only through the conference rules below, stays as stored.
    for (const char *kept : {"id", "created", "status", "iCalUID", "recurringEventId",
             "originalStartTime", "hangoutLink", "conferenceData"}) {
        // A kept key absent from the stored event is removed even when the body sets it.
        if (stored.contains(QLatin1String(kept)))
            event.insert(QLatin1String(kept), stored.value(QLatin1String(kept)));
        else
            event.remove(QLatin1String(kept));
    }
    if (const auto mixed = mixedBoundary(event))
        return error(400, QStringLiteral("invalid"), *mixed);
    // conferenceData was restored from the stored event above, so applyConference works against
    // the stored conference.
    if (auto refused = applyConference(event, conference, versioned))
        return *refused;
    Reply reply;
    // replaceEvent finds the target by the restored id, so the body cannot redirect the write to
    // another event.
    reply.body = m_store.replaceEvent(calendarId, event);
    return reply;
}

FakeGoogleRouter::Reply FakeGoogleRouter::remove(
    const QString &calendarId, const QString &eventId, const LoggedRequest &request)
{
    const QJsonObject stored = m_store.event(calendarId, eventId);
    if (stored.isEmpty())
        return error(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    // A second delete answers 410, not 404.
    if (FakeGoogleEventStore::isCancelled(stored))
        return error(410, QStringLiteral("deleted"), QStringLiteral("Resource has been deleted"));
    if (!conditionHolds(stored, request.ifMatch))
        return error(412, QStringLiteral("conditionNotMet"), QStringLiteral("Precondition Failed"));
    // The store keeps the event as cancelled, so sync feeds still report it.
    m_store.deleteEvent(calendarId, eventId);
    Reply reply;
    reply.status = 204;
    reply.empty = true;
    return reply;
}

// Returns a refusal Reply, or nothing when the event may be written; it edits event's
// conferenceData and hangoutLink in place.
std::optional<FakeGoogleRouter::Reply> FakeGoogleRouter::applyConference(
    QJsonObject &event, const QJsonValue &conferenceData, bool versioned)
{
    // Without conferenceDataVersion=1 Google leaves the conference as it is.
    if (!versioned || conferenceData.isUndefined())
        return std::nullopt;
    // An explicit null, with the version set, removes both the conference and its Meet link.
    if (conferenceData.isNull()) {
        event.remove(QStringLiteral("conferenceData"));
        event.remove(QStringLiteral("hangoutLink"));
        return std::nullopt;
    }
    const QJsonObject given = conferenceData.toObject();
    const QJsonObject storedConference = event.value(QStringLiteral("conferenceData")).toObject();
    const QString requestId = given.value(QStringLiteral("createRequest"))
                                  .toObject()
                                  .value(QStringLiteral("requestId"))
                                  .toString();
    const QString storedRequestId = storedConference.value(QStringLiteral("createRequest"))
                                        .toObject()
                                        .value(QStringLiteral("requestId"))
                                        .toString();
    // A new createRequest requestId makes a fresh Meet conference; resending the stored requestId
    // keeps the existing one through the merge below.
    if (given.contains(QStringLiteral("createRequest")) && requestId != storedRequestId) {
        // Ten characters of a random UUID's hex form, split 3-4-3 for the link, with all ten kept
        // as the conference id.
        const QString code = QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString link = QStringLiteral("https://meet.google.com/%1-%2-%3")
                                 .arg(code.left(3), code.mid(3, 4), code.mid(7, 3));
        event.insert(QStringLiteral("hangoutLink"), link);
        event.insert(QStringLiteral("conferenceData"),
            QJsonObject {{QStringLiteral("createRequest"),
                             QJsonObject {{QStringLiteral("requestId"), requestId},
                                 {QStringLiteral("status"),
                                     QJsonObject {{QStringLiteral("statusCode"),
                                         QStringLiteral("success")}}}}},
                {QStringLiteral("conferenceSolution"),
                    QJsonObject {
                        {QStringLiteral("key"),
                            QJsonObject {{QStringLiteral("type"), QStringLiteral("hangoutsMeet")}}},
                        {QStringLiteral("name"), QStringLiteral("Google Meet")}}},
                {QStringLiteral("entryPoints"),
                    QJsonArray {
                        QJsonObject {{QStringLiteral("entryPointType"), QStringLiteral("video")},
                            {QStringLiteral("uri"), link}}}},
                {QStringLiteral("conferenceId"), code}});
        return std::nullopt;
    }
    // A conference of its own (an add-on's, or Meet's kept as it was): it needs a solution and
    // at least one way in.
    const QJsonObject merged = mergePatch(storedConference, given);
    const QString type = merged.value(QStringLiteral("conferenceSolution"))
                             .toObject()
                             .value(QStringLiteral("key"))
                             .toObject()
                             .value(QStringLiteral("type"))
                             .toString();
    // A conference without a solution type or without an entry point is refused with 400.
    if (type.isEmpty() || merged.value(QStringLiteral("entryPoints")).toArray().isEmpty())
        return error(400, QStringLiteral("invalid"), QStringLiteral("Invalid conference data."));
    event.insert(QStringLiteral("conferenceData"), merged);
    // A conference of another kind takes away any Meet link.
    if (type != u"hangoutsMeet")
        event.remove(QStringLiteral("hangoutLink"));
    return std::nullopt;
}

// Builds Google's error envelope, with the status also placed in the body as error.code and one
// entry in errors under domain "global".
FakeGoogleRouter::Reply FakeGoogleRouter::error(
    int status, const QString &reason, const QString &message)
{
    Reply reply;
    reply.status = status;
    reply.body = {{QStringLiteral("error"),
        QJsonObject {{QStringLiteral("code"), status}, {QStringLiteral("message"), message},
            {QStringLiteral("errors"),
                QJsonArray {QJsonObject {{QStringLiteral("domain"), QStringLiteral("global")},
                    {QStringLiteral("reason"), reason}, {QStringLiteral("message"), message}}}}}}};
    return reply;
}

QString FakeGoogleRouter::eventsUri(const QString &calendarId) const
{
    // The calendar id is percent-encoded so ids with '@' or '/' stay one path segment.
    return m_apiRoot.toString() + QStringLiteral("calendars/")
        + QString::fromUtf8(QUrl::toPercentEncoding(calendarId)) + QStringLiteral("/events");
}

// Only channels on this calendar that are neither stopped nor expired by the injected clock are
// told.
void FakeGoogleRouter::changed(const QString &calendarId)
{
    const qint64 now = m_clock().toMSecsSinceEpoch();
    for (auto &channel : m_channels) {
        // A channel whose expiration equals now counts as expired.
        if (channel.calendarId == calendarId && !channel.stopped && channel.expiration > now)
            notify(channel, QStringLiteral("exists"));
    }
}

void FakeGoogleRouter::notify(Channel &channel, const QString &state)
{
    // Google reaches the relay through the TLS-terminating proxy in front of it; on loopback
    // the fake plays that proxy too and delivers over plain HTTP to the same host and port.
    QUrl plain = channel.address;
    plain.setScheme(QStringLiteral("http"));
    QNetworkRequest request(plain);
    // The channel token is echoed back unchanged, so the receiver can check it.
    request.setRawHeader("X-Goog-Channel-ID", channel.id.toUtf8());
    request.setRawHeader("X-Goog-Channel-Token", channel.token.toUtf8());
    // The expiration goes out as an HTTP date in GMT.
    request.setRawHeader("X-Goog-Channel-Expiration",
        QDateTime::fromMSecsSinceEpoch(channel.expiration, Qt::UTC)
            .toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
            .toUtf8());
    request.setRawHeader("X-Goog-Resource-ID", channel.resourceId.toUtf8());
    request.setRawHeader("X-Goog-Resource-URI", eventsUri(channel.calendarId).toUtf8());
    request.setRawHeader("X-Goog-Resource-State", state.toUtf8());
    // Numbers count per channel from 1, the "sync" message sent by watch taking the first.
    request.setRawHeader("X-Goog-Message-Number", QByteArray::number(++channel.messageNumber));
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    // The body is empty; all the information is in the headers.
    QNetworkReply *reply = m_network.post(request, QByteArray());
    // The reply belongs to m_network, which goes with this router.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        ++m_notificationsAnswered;
        reply->deleteLater();
    });
    // Sent counts at posting, answered only when the reply finishes, so the two can differ while a
    // delivery is in flight.
    ++m_notificationsSent;
    if (m_posted)
        m_posted(channel.id, state);
}

} // namespace tolvo::test
