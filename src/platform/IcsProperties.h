#pragma once

#include "core/Result.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <libical/ical.h>

#include <optional>

// What the properties of an event hold as the store reads and writes them: its UID, its
// overrides, its times and the forms they are written in. Shared by the reading and writing of
// events and by the move of a series' exceptions.
namespace tolvo::ics {

// Copies at once: libical may reuse the buffer on its next call.
std::optional<QString> copied(const char *value);

bool isOverride(icalcomponent *event);

std::optional<QString> uidOf(icalcomponent *event);

// The VEVENTs of the calendar in order.
QList<icalcomponent *> allEvents(icalcomponent *root);

QDate dateOf(const icaltimetype &time);

// A wall time in a zone as an instant; one the zone skips (in a spring-forward gap) is read with
// the offset before the gap, as RFC 5545 has it and other readers do.
QDateTime atWall(const QDate &date, const QTime &clock, const QTimeZone &zone);

// A DATE-TIME value as an instant; `tzid` is the property's TZID parameter, if any.
QDateTime instant(
    const icaltimetype &time, const char *tzid, icalcomponent *root, const QTimeZone &localZone);

struct Moment
{
    bool isDate = false;
    QDate date;
    QDateTime time;
};

// A DATE or DATE-TIME value; `tzid` is the TZID parameter of its property, if any.
std::optional<Moment> momentOf(
    const icaltimetype &value, const char *tzid, icalcomponent *root, const QTimeZone &localZone);

std::optional<Moment> readMoment(
    icalcomponent *event, icalproperty_kind kind, icalcomponent *root, const QTimeZone &localZone);

icaltimetype utcTime(const QDateTime &moment);

icaltimetype dateValue(const QDate &date);

void removeRead(icalcomponent *event, icalproperty_kind kind);

// The event's `kind` properties, those kept as written because libical could not read them too.
void removeAll(icalcomponent *event, icalproperty_kind kind);

// Puts `property` in the place of the event's `kind` properties. It takes over the parameters
// of the first one (another program's LANGUAGE, CN or X- parameters), except those that its
// new value decides or that describe the old value alone. Without a property, only those read
// go: one that could not be read is not what the event says, and stays as written.
void replace(icalcomponent *event, icalproperty_kind kind, icalproperty *property);

bool inHeldRange(int year);

QString outOfRangeMessage();

// One property as one unfolded line of text, without its line end.
QString propertyLine(icalproperty *property);

// The VEVENTs that override occurrences, by the UID of their series, in the file's order:
// found in one pass, so that reading every series of a file costs what reading the file does.
using Overrides = QHash<QString, QList<icalcomponent *>>;
Overrides overridesByUid(icalcomponent *root);

struct TimeForm
{
    enum Kind { utc, floating, zoned } kind = utc;
    QByteArray tzid;
};

Result<icaltimetype> timeValue(const QDateTime &moment);

// `value` (its kind and zone kept) at the date and time of day `clock` shows.
icaltimetype withClock(icaltimetype value, const QDateTime &clock);

Result<icaltimetype> wallTime(const QDateTime &moment, const QTimeZone &zone);

// `moment` as a value of the given form: a zone's or the local wall time, or UTC. Nothing
// when the form names a zone neither Qt nor the file knows.
Result<std::optional<icaltimetype>> valueInForm(
    const QDateTime &moment, const TimeForm &form, icalcomponent *root, const QTimeZone &localZone);

} // namespace tolvo::ics
