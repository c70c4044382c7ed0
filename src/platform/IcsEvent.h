#pragma once

#include "core/LocalEvent.h"
#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

// Reading and writing one event as iCalendar text (one VCALENDAR with one master VEVENT).
namespace tolvo::ics {

// The master VEVENT of the text (the one without RECURRENCE-ID), with its rule lines and the
// overrides of the same UID in the text. Times without a zone
// ("floating") and all-day dates are placed in `localZone`; all-day events start and end at
// local midnights, the end being the morning after the last day. A recurring event is read as
// its first occurrence. `identifier` is the UID (empty when the event has none) and
// `calendarId` is left empty.
Result<LocalEvent> readEvent(const QByteArray &text, const QTimeZone &localZone);

// Every event of the text, read as `readEvent` reads one: each VEVENT without RECURRENCE-ID,
// and for a series whose master is missing its first override. Overrides of a listed series
// belong to it and are not listed apart. The first event without a UID is listed as `unnamed`
// (the file's name stands in for its UID), unless an event of the text has that UID: then only
// that one is, as what a save or delete of `unnamed` changes. Fails when the text holds no
// readable event.
Result<QList<LocalEvent>> readEvents(
    const QByteArray &text, const QTimeZone &localZone, const QString &unnamed = {});

// The text without the VEVENTs of `uid` (series and overrides; or the event without a UID that
// stands for it, as `writeEvent` finds it), everything else kept; or
// with only those (and the rest of the calendar: zones, properties). Used to move one event
// out of a file that holds several.
Result<QByteArray> withoutEvent(const QByteArray &text, const QString &uid);
Result<QByteArray> onlyEvent(const QByteArray &text, const QString &uid);
// Whether the text holds the event `identifier` and nothing else but zones (no bytes libical
// does not read either, such as a component cut short after the calendar): a file that the
// event's delete leaves empty. False for a text that cannot be read.
bool holdsOnlyEvent(const QByteArray &text, const QString &identifier);
// Whether the text reads as iCalendar data without any event (to-dos, journal entries).
bool holdsNoEvent(const QByteArray &text);
// How many events `readEvents` lists in the text (0 when it cannot be read).
qsizetype eventCount(const QByteArray &text);

// The text for `event`. With `previous` (the file the event was read from) the file is written
// back byte for byte but for the lines the save writes: recurrence rules, alarms, attendees,
// unknown properties, other components and events stay as they were. The VEVENT edited is the
// one whose UID is the event's identifier (else the first one without a UID). Times that did
// not change are kept as written (an end Tolvo cannot read among them); one that did keeps the
// form it had (a TZID stays in that zone, a floating time stays floating in `localZone`, UTC
// stays UTC); new events are written in UTC (to the second); all-day events as dates. A date
// outside the years 1 to 3000 is refused. LAST-MODIFIED and DTSTAMP become `now`; CREATED is
// kept, else set to the event's own creation date or `now`. Texts are written normalised. When
// the times change, SEQUENCE goes up; when a series' start moves (its time, its day or its
// zone), its added dates, the end of its rule, its excluded dates and its overrides'
// RECURRENCE-IDs (overrides that were not moved apart move along) go where ExceptionShift
// decides: each to the occurrence that takes its place. Rule lines and overrides that differ
// from the file's are written as given (each override's VEVENT updated in place, one given as
// read left as written, new ones in the form of the series' start; two overrides the file
// holds of one occurrence are the first and second given of it). Properties rewritten keep the
// parameters they had (LANGUAGE, X- parameters), but for TZID and VALUE, which the new value
// decides, and ALTREP and ENCODING, which only fit the old text.
Result<QByteArray> writeEvent(const LocalEvent &event, const QByteArray &previous,
    const QDateTime &now, const QTimeZone &localZone);

// A text as an iCalendar text value holds it and reads it back: CR and CRLF become "\n", other
// control characters but tab are dropped, and so are spaces and tabs at either end. Reads and
// writes both pass through it.
QString normalisedText(QString text);

// The event as it reads back once saved: texts normalised, empty notes, location and URL
// absent, times to the second, rule lines as libical writes them, overrides by recurrence id.
LocalEvent storedForm(LocalEvent event);

// The zone a TZID names: an IANA name, one behind a vendor prefix ("/vendor/.../Europe/Berlin")
// or a Windows name. Invalid when none matches.
QTimeZone zoneForTzid(const QString &tzid);

} // namespace tolvo::ics
