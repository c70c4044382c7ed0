#pragma once

#include "core/GoogleCalendarEvent.h"
#include "core/Requests.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <optional>

namespace tolvo {

// When a snoozed reminder comes back: a minute or five minutes after `now`, or at the event's
// start (`now` without one). Nothing when that moment would be after the start, or for
// `notDefined`, which no reminder reports and which is logged and ignored if it ever arrives.
std::optional<QDateTime> snoozeMoment(
    SnoozeTime choice, const GoogleCalendarEvent &event, const QDateTime &now);

// The meeting that a snooze chosen on the event `snoozedId` comes for, among `held` (the
// meetings the list holds at that moment): the event itself, or else the occurrence that took
// its place when its series was moved or split. An occurrence's id ends with its place in its
// series' rule ("<series>_20261216T093000Z", or "<series>_20261216" all day), so moving a
// series renames its occurrences, and "this and following" makes the later part a series of its
// own named "<series>_R<date>". The occurrence that took the place belongs to the same series or
// to a later part of it, and its own place lies within twelve hours of the snoozed one's; of
// several, the nearest (the earlier of two as near). An all-day place is the day's start in
// `zone`. Nothing when none is held: the meeting was deleted, cancelled, unfollowed in every
// calendar that had it, moved by half a day or more, or moved out of the list's reach.
std::optional<GoogleCalendarEvent> meetingInPlaceOf(
    const QString &snoozedId, const QList<GoogleCalendarEvent> &held, const QTimeZone &zone);

} // namespace tolvo
