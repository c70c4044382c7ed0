#pragma once

#include "core/GoogleCalendarEvent.h"
#include "core/Requests.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTimeZone>

#include <optional>

namespace tolvo {

// When a snoozed reminder comes back: a minute or five minutes after `now`, or at the event's
// start (`now` without one). Nothing when that moment would be after the start, or for
// `notDefined`, which no reminder reports and which is logged and ignored if it ever arrives.
std::optional<QDateTime> snoozeMoment(
    SnoozeTime choice, const GoogleCalendarEvent &event, const QDateTime &now);

// What a snooze keeps to find its meeting again: the snoozed event's id and, for an occurrence,
// the start its series had when the snooze was chosen (none when it was not known).
struct SnoozedMeeting
{
    QString eventId;
    std::optional<QDateTime> seriesStart;
};

// The start each series has now (a series' first occurrence, as its master gives it), by the
// series' id: "<series>", or "<series>_R<place>" for a part split off with "this and following".
// A start in the series' own zone (Google's `start.timeZone`) moves its places by wall time there.
using SeriesStarts = QHash<QString, QDateTime>;

// The meeting that a snooze comes for, among `held` (the meetings the list holds at that
// moment): the event itself, or else the occurrence that took its very place. An occurrence's
// id ends with its place in its series' rule ("<series>_20261216T093000Z", or "<series>_20261216"
// all day; an all-day place is the day's start in `zone`). Only the series' own changes account
// for another occurrence taking the place: the series moved by a shift (its start in `now`
// against the start the snooze kept), which moved every place by as much, and a later part split
// off at a place "_R<place>" at or before it, which moved it by that part's own shift (its start
// in `now` against that place). Nearness in time decides nothing: an occurrence the series
// excludes or cancels, or one no shift accounts for, is nobody's. A series whose start was not
// kept, or is not in `now`, counts as unmoved; a part counts only with its start in `now`.
std::optional<GoogleCalendarEvent> meetingInPlaceOf(const SnoozedMeeting &snoozed,
    const QList<GoogleCalendarEvent> &held, const SeriesStarts &now, const QTimeZone &zone);

} // namespace tolvo
