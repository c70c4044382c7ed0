/*
 * Keeps the calendars and events the Google fake serves, and answers lookups, listings and change
 * feeds from them. Each calendar holds its list entry and a list of stored events, and each write
 * goes through stamp, which takes the next value of one counter shared by all calendars and
 * derives the event's etag from it, and then through changed, which tells the onChange callback. A
 * series master is expanded on demand with occurrencesOf and seriesInstance, so an instance that
 * was never written is not stored; find stores it on its first write, and from then on it is
 * listed as a changed instance. A sync token records a calendar and a counter position, and
 * changesSince returns the events stamped after that position up to a snapshot.
 */
#include "support/FakeGoogleEventStore.h"

#include <QCryptographicHash>

#include "support/FakeSeriesExpansion.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace tolvo::test {

void FakeGoogleEventStore::addCalendar(
    const QString &id, const QString &summary, const QString &color, const QString &accessRole)
{
    // Empty summary, color or access role are left out of the entry rather than stored as empty
    // strings.
    QJsonObject entry {{QStringLiteral("kind"), QStringLiteral("calendar#calendarListEntry")},
        {QStringLiteral("id"), id}};
    if (!summary.isEmpty())
        entry.insert(QStringLiteral("summary"), summary);
    if (!color.isEmpty())
        entry.insert(QStringLiteral("backgroundColor"), color);
    if (!accessRole.isEmpty())
        entry.insert(QStringLiteral("accessRole"), accessRole);
    // A calendar added again keeps its first place in the listing order; only its entry is
    // replaced, and its events stay.
    if (!m_calendars.contains(id))
        m_calendarOrder.append(id);
    // operator[] creates the calendar on first use, so events already stored under this id are
    // kept.
    m_calendars[id].entry = entry;
}

// Walks m_calendarOrder rather than the map, whose order is by id, so entries come back in the
// order addCalendar first saw them.
QList<QJsonObject> FakeGoogleEventStore::calendarEntries() const
{
    QList<QJsonObject> entries;
    for (const QString &id : m_calendarOrder)
        entries.append(m_calendars.value(id).entry);
    return entries;
}

QJsonObject FakeGoogleEventStore::addEvent(const QString &calendarId, QJsonObject event)
{
    // Generated ids take the shared counter, e.g. takeId() returning 3 gives "evt3", so they never
    // meet a channel's resource id.
    if (!event.contains(QStringLiteral("id")))
        event.insert(QStringLiteral("id"), QStringLiteral("evt%1").arg(takeId()));
    if (!event.contains(QStringLiteral("status")))
        event.insert(QStringLiteral("status"), QStringLiteral("confirmed"));
    const QString now = nowText();
    if (!event.contains(QStringLiteral("created")))
        event.insert(QStringLiteral("created"), now);
    // When created was supplied and updated was not, updated copies the supplied created rather
    // than the current time.
    if (!event.contains(QStringLiteral("updated")))
        event.insert(QStringLiteral("updated"), event.value(QStringLiteral("created")));
    // An unknown calendar id is created here with an empty entry: hasCalendar then holds for it,
    // but calendarEntries does not list it.
    auto &events = m_calendars[calendarId].events;
    events.append({event, 0});
    // Stamped only after appending, so the etag and sequence land on the stored copy that the
    // returned resource is read from.
    stamp(events.last());
    changed(calendarId);
    return events.last().resource;
}

void FakeGoogleEventStore::modifyEvent(
    const QString &calendarId, const QString &eventId, const QJsonObject &changes)
{
    // find also turns an unchanged series instance into a stored one, so a write to an instance id
    // works as a write to a changed instance.
    StoredEvent *stored = find(calendarId, eventId);
    // An unknown id is ignored silently: no stamp, no change notification.
    if (!stored)
        return;
    // Top-level keys are replaced whole; a nested object in changes is not merged into the stored
    // one.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        stored->resource.insert(it.key(), it.value());
    // updated follows the write unless the caller sets it explicitly, which lets tests seed chosen
    // times.
    if (!changes.contains(QStringLiteral("updated")))
        stored->resource.insert(QStringLiteral("updated"), nowText());
    stamp(*stored);
    changed(calendarId);
}

// The event stays stored with status cancelled, so changesSince still reports it and eventsWithin
// lists it when deleted events are asked for.
void FakeGoogleEventStore::deleteEvent(const QString &calendarId, const QString &eventId)
{
    modifyEvent(calendarId, eventId, {{QStringLiteral("status"), QStringLiteral("cancelled")}});
}

QJsonObject FakeGoogleEventStore::replaceEvent(const QString &calendarId, QJsonObject event)
{
    // Looked up by the id inside the new body; with none or an unknown one, nothing is replaced
    // and an empty object is returned.
    StoredEvent *stored = find(calendarId, event.value(QStringLiteral("id")).toString());
    if (!stored)
        return {};
    // created, status and the rest are not carried over from the old resource; whatever the caller
    // passes is the whole new resource, and stamp adds the etag.
    event.insert(QStringLiteral("updated"), nowText());
    stored->resource = event;
    stamp(*stored);
    changed(calendarId);
    return stored->resource;
}

QJsonObject FakeGoogleEventStore::event(const QString &calendarId, const QString &eventId) const
{
    // A stored event, changed instances included, wins over one generated from its series.
    if (const StoredEvent *stored = findStored(calendarId, eventId))
        return stored->resource;
    // An empty object means neither a stored event nor an occurrence of a live series has this id.
    return generatedInstance(calendarId, eventId).value_or(QJsonObject());
}

const FakeGoogleEventStore::StoredEvent *FakeGoogleEventStore::findStored(
    const QString &calendarId, const QString &eventId) const
{
    const auto calendar = m_calendars.constFind(calendarId);
    if (calendar == m_calendars.constEnd())
        return nullptr;
    // A linear scan by id; the first stored event with the id is the one returned.
    for (const auto &stored : calendar->events) {
        if (stored.resource.value(QStringLiteral("id")).toString() == eventId)
            return &stored;
    }
    return nullptr;
}

QJsonObject FakeGoogleEventStore::instanceOf(
    const QJsonObject &master, const SeriesOccurrence &occurrence) const
{
    QJsonObject instance = seriesInstance(master, occurrence);
    // Without opaque ids the instance keeps the id seriesInstance gives it.
    if (m_opaqueInstanceIds) {
        // The series id, its start serialised as JSON and the occurrence key are hashed together,
        // so moving the series start gives every instance a new id.
        const QByteArray named = (master.value(QStringLiteral("id")).toString()
            + QJsonDocument(master.value(QStringLiteral("start")).toObject()).toJson()
            + occurrence.key)
                                     .toUtf8();
        // The id is the first 26 hex digits of the SHA-1 digest, so it can only be matched, never
        // taken apart.
        instance.insert(QStringLiteral("id"),
            QString::fromLatin1(
                QCryptographicHash::hash(named, QCryptographicHash::Sha1).toHex().left(26)));
    }
    return instance;
}

std::optional<QJsonObject> FakeGoogleEventStore::generatedInstance(
    const QString &calendarId, const QString &eventId) const
{
    // A hashed id cannot be split back into series and key, so every live master of the calendar
    // is expanded and each instance's id compared.
    if (m_opaqueInstanceIds) {
        // The same two-year bound as open-ended listings, so any id eventsWithin could have served
        // with no upper bound is found again.
        const QDateTime horizon = QDateTime::currentDateTimeUtc().addYears(2);
        for (const auto &stored : m_calendars.value(calendarId).events) {
            if (!isSeriesMaster(stored.resource) || isCancelled(stored.resource))
                continue;
            for (const SeriesOccurrence &occurrence : occurrencesOf(stored.resource, horizon)) {
                QJsonObject instance = instanceOf(stored.resource, occurrence);
                if (instance.value(QStringLiteral("id")).toString() == eventId)
                    return instance;
            }
        }
        return std::nullopt;
    }
    // The key follows the last underscore, so a series id may itself contain underscores.
    const int separator = eventId.lastIndexOf(QLatin1Char('_'));
    // -1 means no underscore and 0 an empty series id; both name no instance.
    if (separator <= 0)
        return std::nullopt;
    const StoredEvent *master = findStored(calendarId, eventId.left(separator));
    if (!master || !isSeriesMaster(master->resource) || isCancelled(master->resource))
        return std::nullopt;
    const QString key = eventId.mid(separator + 1);
    // The key is the original start, so the expansion can stop just after it.
    const QDateTime keyed = QDateTime::fromString(key, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The all-day form: a bare yyyyMMdd key stands for that day's midnight UTC.
    const QDateTime day
        = QDateTime(QDate::fromString(key, QStringLiteral("yyyyMMdd")), QTime(0, 0), Qt::UTC);
    // One second past the original start is enough for that occurrence to come out; a key in
    // neither form leaves until invalid and nothing is found.
    const QDateTime until
        = (keyed.isValid() ? QDateTime(keyed.date(), keyed.time(), Qt::UTC) : day).addSecs(1);
    if (!until.isValid())
        return std::nullopt;
    // The key must equal the occurrence's own key exactly, so a key that parses but is not an
    // occurrence of the series yields nothing.
    for (const SeriesOccurrence &occurrence : occurrencesOf(master->resource, until)) {
        if (occurrence.key == key)
            return instanceOf(master->resource, occurrence);
    }
    return std::nullopt;
}

// Items come in stored order, not in sequence order.
std::optional<QList<QJsonObject>> FakeGoogleEventStore::changesSince(
    const QString &calendarId, const QString &syncToken, qint64 snapshot) const
{
    const auto token = m_syncTokens.constFind(syncToken);
    // A token issued for another calendar is treated as unknown, as is any token after
    // expireSyncTokens.
    if (token == m_syncTokens.constEnd() || token->first != calendarId)
        return std::nullopt;
    QList<QJsonObject> items;
    for (const auto &stored : m_calendars.value(calendarId).events) {
        // The window is (token position, snapshot]: with a token at 5 and snapshot 9, events
        // stamped 6 to 9 come back, and one stamped 10 during paging waits for the next token.
        if (stored.sequence <= token->second || stored.sequence > snapshot)
            continue;
        // A cancelled event is reduced to id, status and etag, plus the series keys when it is an
        // instance, so the reader can tell which occurrence went.
        if (isCancelled(stored.resource)) {
            QJsonObject stub {{QStringLiteral("id"), stored.resource.value(QStringLiteral("id"))},
                {QStringLiteral("status"), QStringLiteral("cancelled")},
                {QStringLiteral("etag"), stored.resource.value(QStringLiteral("etag"))}};
            for (const char *key : {"recurringEventId", "originalStartTime"}) {
                if (stored.resource.contains(QLatin1String(key)))
                    stub.insert(QLatin1String(key), stored.resource.value(QLatin1String(key)));
            }
            items.append(stub);
        } else {
            items.append(stored.resource);
        }
    }
    return items;
}

// Half-open: an event ending exactly at timeMin or starting exactly at timeMax does not overlap,
// e.g. 10:00 to 11:00 is out for timeMin 11:00.
bool FakeGoogleEventStore::overlaps(
    const QJsonObject &event, const QDateTime &timeMin, const QDateTime &timeMax) const
{
    const QDateTime start = boundaryMoment(event.value(QStringLiteral("start")).toObject());
    const QDateTime end = boundaryMoment(event.value(QStringLiteral("end")).toObject());
    // An invalid bound, or an event boundary that does not parse, leaves that side open.
    if (timeMin.isValid() && end.isValid() && end <= timeMin)
        return false;
    return !(timeMax.isValid() && start.isValid() && start >= timeMax);
}

QList<QJsonObject> FakeGoogleEventStore::eventsWithin(const QString &calendarId,
    const QDateTime &timeMin, const QDateTime &timeMax, bool showDeleted, bool byStartTime,
    bool singleEvents) const
{
    // An open-ended series is served up to a bound, as Google does.
    const QDateTime horizon
        = timeMax.isValid() ? timeMax : QDateTime::currentDateTimeUtc().addYears(2);
    QList<QJsonObject> items;
    for (const auto &stored : m_calendars.value(calendarId).events) {
        const QJsonObject &resource = stored.resource;
        const QString seriesId = resource.value(QStringLiteral("recurringEventId")).toString();
        // A stored event with recurringEventId is a changed instance; it is listed on its own,
        // never expanded.
        if (!seriesId.isEmpty()) {
            const StoredEvent *master = findStored(calendarId, seriesId);
            // An instance whose master is gone or cancelled is never listed.
            if (!master || isCancelled(master->resource))
                continue;
            // Cancelled instances are listed with the deleted ones, and always beside their
            // master when series are not expanded.
            if (isCancelled(resource) && !showDeleted && singleEvents)
                continue;
            // A cancelled instance reaching here is listed by its own boundaries.
            if (overlaps(resource, timeMin, timeMax))
                items.append(resource);
            continue;
        }
        // Plain events and masters that are cancelled appear only with showDeleted.
        if (isCancelled(resource) && !showDeleted)
            continue;
        // A cancelled master shown with showDeleted is listed as itself, not expanded into
        // instances.
        if (!isSeriesMaster(resource) || isCancelled(resource)) {
            if (overlaps(resource, timeMin, timeMax))
                items.append(resource);
            continue;
        }
        const QString id = resource.value(QStringLiteral("id")).toString();
        // anyOverlaps decides whether the master itself is listed when series are not expanded.
        bool anyOverlaps = false;
        for (const SeriesOccurrence &occurrence : occurrencesOf(resource, horizon)) {
            const QJsonObject instance = instanceOf(resource, occurrence);
            if (!overlaps(instance, timeMin, timeMax))
                continue;
            anyOverlaps = true;
            // An occurrence whose id is stored is a changed instance, which this loop lists on its
            // own pass, so the generated copy is skipped to avoid listing it twice.
            const bool changed
                = findStored(calendarId, instance.value(QStringLiteral("id")).toString());
            if (singleEvents && !changed)
                items.append(instance);
        }
        // The master is listed once however many of its occurrences overlap, and not at all when
        // none does.
        if (!singleEvents && anyOverlaps)
            items.append(resource);
    }
    // stable_sort keeps store order among events with equal starts; an unparseable start sorts as
    // an invalid QDateTime.
    if (byStartTime) {
        std::stable_sort(
            items.begin(), items.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return boundaryMoment(a.value(QStringLiteral("start")).toObject())
                    < boundaryMoment(b.value(QStringLiteral("start")).toObject());
            });
    }
    return items;
}

QString FakeGoogleEventStore::issueSyncToken(const QString &calendarId, qint64 snapshot)
{
    // The number counts tokens held now, e.g. the third token for position 12 is "sync-3-12".
    const QString token = QStringLiteral("sync-%1-%2").arg(m_syncTokens.size() + 1).arg(snapshot);
    m_syncTokens.insert(token, {calendarId, snapshot});
    return token;
}

QDateTime FakeGoogleEventStore::boundaryMoment(const QJsonObject &time)
{
    // A dateTime is parsed as ISO 8601 with any offset it carries.
    if (time.contains(QStringLiteral("dateTime")))
        return QDateTime::fromString(
            time.value(QStringLiteral("dateTime")).toString(), Qt::ISODateWithMs);
    const QDate date
        = QDate::fromString(time.value(QStringLiteral("date")).toString(), Qt::ISODate);
    // An all-day date counts from midnight UTC; a boundary with neither key gives an invalid
    // moment.
    return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
}

bool FakeGoogleEventStore::isSeriesMaster(const QJsonObject &event)
{
    // A missing or empty recurrence array means a single event; being cancelled does not stop an
    // event from counting as a master.
    return !event.value(QStringLiteral("recurrence")).toArray().isEmpty();
}

bool FakeGoogleEventStore::isCancelled(const QJsonObject &event)
{
    return event.value(QStringLiteral("status")).toString() == u"cancelled";
}

FakeGoogleEventStore::StoredEvent *FakeGoogleEventStore::find(
    const QString &calendarId, const QString &eventId)
{
    auto calendar = m_calendars.find(calendarId);
    if (calendar == m_calendars.end())
        return nullptr;
    // Stored events are searched first, so an instance already changed is never generated again.
    for (auto &stored : calendar->events) {
        if (stored.resource.value(QStringLiteral("id")).toString() == eventId)
            return &stored;
    }
    // The first change to an instance keeps it apart from its series from then on.
    const auto instance = generatedInstance(calendarId, eventId);
    if (!instance)
        return nullptr;
    // Stored with sequence 0 and no stamp; modifyEvent and replaceEvent stamp it right after,
    // which puts it into the change feed.
    calendar->events.append({*instance, 0});
    return &calendar->events.last();
}

// Position 7 gives the etag "7" with its surrounding double quotes.
QString FakeGoogleEventStore::etagAt(qint64 sequence)
{
    // Google's etags are quoted, opaque texts.
    return QStringLiteral("\"%1\"").arg(sequence);
}

void FakeGoogleEventStore::stamp(StoredEvent &stored)
{
    // One counter for all calendars, so a position compares across calendars and sequence() is the
    // latest write anywhere.
    stored.sequence = nextSequence();
    stored.resource.insert(QStringLiteral("etag"), etagAt(stored.sequence));
}

QString FakeGoogleEventStore::nowText() const
{
    // UTC with milliseconds, the same ISO form boundaryMoment reads back.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void FakeGoogleEventStore::changed(const QString &calendarId)
{
    // With no callback set, writes simply go unannounced.
    if (m_changed)
        m_changed(calendarId);
}

} // namespace tolvo::test
