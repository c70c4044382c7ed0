#include "services/EventsTimerManager.h"

#include "core/LogCategories.h"
#include "core/Unimplemented.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace tolvo {

namespace {
class EventTimerTable
{
public:
    explicit EventTimerTable(DatabaseClient marks)
        : m_timers(Dependencies::current<std::shared_ptr<TimerScheduler>>())
        , m_marks(std::move(marks))
    {
    }

    void arm(const GoogleCalendarEvent &event, EventTimerType type,
        const EventsTimerManager::Handler &handler)
    {
        const QDateTime now = m_timers.now();
        QDateTime fireDate;
        if (type == EventTimerType::notification) {
            // Apart from the reminder itself, which may have come long ago.
            rearmSnooze(event, handler);
            const auto moment = event.reminderMoment();
            if (!moment)
                return;
            fireDate = *moment;
            if (event.timeToReminder(now) <= 0) {
                // A moment that passed while the machine slept or a reload re-armed is not
                // lost: it fires at once, unless the meeting has begun or this reminder has come
                // already (shown, dismissed or dropped), in this run or an earlier one.
                if (*event.start <= now || hasCome(event.id, *moment))
                    return;
                fireDate = now;
            }
        } else {
            if (!event.end || !event.end->isValid() || now.msecsTo(*event.end) <= 0)
                return;
            fireDate = *event.end;
        }

        TimerRef timer = makeTimer(
            fireDate, event,
            [this, type, handler](const GoogleCalendarEvent &armed) {
                slotFired(armed, type);
                if (handler)
                    handler(armed);
            },
            m_timers);

        EventTimerPair &pair = m_pairs[event.id];
        TimerRef &slot = slotOf(pair, type);
        // A displaced timer would otherwise still fire at the old moment (an end timer there
        // could delete a moved event), so it goes.
        if (slot)
            m_timers.cancel(slot);
        slot = timer;
    }

    void modify(const GoogleCalendarEvent &event, EventTimerType type,
        const EventsTimerManager::Handler &handler)
    {
        const auto found = m_pairs.find(event.id);
        if (found != m_pairs.end()) {
            TimerRef &slot = slotOf(found.value(), type);
            if (slot) {
                m_timers.cancel(slot);
                slot.reset();
            }
            dropIfEmpty(event.id);
        }
        arm(event, type, handler);
    }

    void remove(const GoogleCalendarEvent &event)
    {
        const auto found = m_pairs.find(event.id);
        if (found == m_pairs.end())
            return;
        m_timers.cancel(found->notificationTimer);
        m_timers.cancel(found->endTimer);
        m_pairs.erase(found);
    }

    // The marks of reminders that have come stay, and so do the snoozes: a new list re-arms the
    // same reminders and brings the snoozes back with them.
    void clear()
    {
        m_timers.clear();
        m_pairs.clear();
        for (Snooze &entry : m_snoozes)
            entry.timer.reset();
    }

    void snooze(const GoogleCalendarEvent &event, const QDateTime &until, SnoozeKind kind,
        const EventsTimerManager::Handler &handler)
    {
        loadSnoozes();
        Snooze &entry = m_snoozes[event.id];
        if (entry.timer)
            m_timers.cancel(entry.timer);
        const auto reminderAt = event.reminderMoment();
        // The mark the earlier snooze kept open is bounded again, as when a snooze ends.
        if (entry.reminderAt.isValid() && (!reminderAt || *reminderAt != entry.reminderAt))
            boundMark(event.id, entry.reminderAt, endOf(event, m_timers.now()));
        // Its names and its series' start as the listing it came from gave them, not as a list
        // loaded since says: the reminder may have shown before the series moved.
        entry = Snooze {until, kind, {}, {}, event.recurringEventId, OccurrenceNames::of(event)};
        entry.timer = armSnooze(event.id, event, until, handler);
        // Kept with the mark of the reminder it snoozes (which has come), so that it outlives
        // the list and the run. Unsaved, it still holds for this run.
        if (!reminderAt)
            return;
        entry.reminderAt = *reminderAt;
        m_come.insert(markKey(event.id, *reminderAt), event.end.value_or(*event.start));
        storeSnooze(entry, event.id);
    }

    void findMeetingsWith(
        EventsTimerManager::MeetingFinder finder, EventsTimerManager::Handler show)
    {
        m_finder = std::move(finder);
        m_show = std::move(show);
    }

    // Each snooze follows its meeting as the list holds it now, under whatever id: gone or
    // ended, it is over; otherwise armed, the `untilStart` kind at the start held now.
    void reviewSnoozes()
    {
        if (!m_finder)
            return;
        loadSnoozes();
        const QDateTime now = m_timers.now();
        for (auto it = m_snoozes.begin(); it != m_snoozes.end();) {
            const auto held = m_finder(keptOf(it));
            if (!held || hasEnded(*held, now)) {
                it = dropSnooze(it, now);
                continue;
            }
            const QDateTime until = aimedAt(*it, *held);
            if (!it->timer || until != it->until)
                aimSnooze(it, *held, until, m_show);
            ++it;
        }
    }

    // The event's snooze goes, and for a series those of its occurrences armed in this run.
    void removeSnooze(const GoogleCalendarEvent &event)
    {
        loadSnoozes();
        for (auto it = m_snoozes.begin(); it != m_snoozes.end();) {
            if (it.key() != event.id && it->seriesId != event.id) {
                ++it;
                continue;
            }
            it = dropSnooze(it, m_timers.now());
        }
    }

    void forgetAll()
    {
        m_timers.clear();
        m_pairs.clear();
        m_come.clear();
        m_snoozes.clear();
        // Nothing of the database is read back in this run when it could not be emptied: what
        // is left there was the signed-out account's. The marks of this run are kept in memory.
        m_snoozesLoaded = true;
        if (const auto deleted = m_marks.deleteAllReminderMarks(); !deleted) {
            m_readStoredMarks = false;
            qCWarning(lcDb, "The reminder marks could not be removed: %s",
                qUtf8Printable(deleted.error().describe()));
        }
    }

    void freeStanding(const QDateTime &date, const GoogleCalendarEvent &event,
        const EventsTimerManager::Handler &handler)
    {
        makeTimer(date, event, handler, m_timers);
    }

    std::size_t pendingCount() const { return m_timers.timers().size(); }

    std::optional<EventTimerPair> pairOf(const QString &eventId) const
    {
        const auto found = m_pairs.constFind(eventId);
        if (found == m_pairs.constEnd())
            return std::nullopt;
        return found.value();
    }

private:
    struct Snooze
    {
        QDateTime until;
        SnoozeKind kind = SnoozeKind::fixedMoment;
        // The mark it is kept with: the reminder moment it snoozed (none when it could not be
        // kept).
        QDateTime reminderAt;
        // Armed in the current list; none after a restart or a new list, until the event's
        // reminder is armed again.
        TimerRef timer;
        // The series of the snoozed occurrence, for withdrawing it with its series.
        std::optional<QString> seriesId;
        // The snoozed occurrence's names, with its series' start in its own listing.
        std::optional<OccurrenceNames> occurrence;
    };

    static SnoozedMeeting keptOf(QHash<QString, Snooze>::const_iterator entry)
    {
        return {entry.key(), entry->occurrence};
    }

    // The snoozes kept in the database, read once, when the first is needed.
    void loadSnoozes()
    {
        if (std::exchange(m_snoozesLoaded, true))
            return;
        const auto stored = m_marks.snoozes(m_timers.now());
        if (!stored) {
            qCWarning(lcDb, "The snoozes could not be read: %s",
                qUtf8Printable(stored.error().describe()));
            return;
        }
        for (const StoredSnooze &kept : *stored) {
            if (!m_snoozes.contains(kept.eventId)) {
                m_snoozes.insert(kept.eventId,
                    {kept.until, kept.kind, kept.reminderAt, {},
                        kept.occurrence ? std::optional(kept.occurrence->seriesId) : std::nullopt,
                        kept.occurrence});
            }
        }
    }

    // The list arms the event's reminder: its snooze is aimed at the event's moment now (one of
    // the `untilStart` kind moves with the start, one of a fixed length keeps its moment). A
    // snooze that no timer carries any more (a new list, a restart) comes back at its moment;
    // one whose moment passed meanwhile comes at once while the meeting is still on, and is over
    // once the list shows the meeting ended. What it shows is looked up when it comes.
    void rearmSnooze(const GoogleCalendarEvent &event, const EventsTimerManager::Handler &handler)
    {
        loadSnoozes();
        const auto found = m_snoozes.find(event.id);
        if (found == m_snoozes.end())
            return;
        // Ids are opaque: only the very occurrence (its series and original start) is aimed at
        // here; the review finds which one a snooze comes for otherwise.
        if (found->occurrence) {
            const auto names = OccurrenceNames::of(event);
            if (!names || !names->isSameOccurrence(*found->occurrence))
                return;
        }
        const QDateTime now = m_timers.now();
        const QDateTime until = aimedAt(*found, event);
        const QDateTime ends = endOf(event, now);
        // An armed one is due at once rather than lost: it would have come on its own.
        if (!found->timer && until <= now && ends <= now) {
            dropSnooze(found, ends);
            return;
        }
        found->seriesId = event.recurringEventId;
        aimSnooze(found, event, until, handler);
    }

    // When the snooze comes for `meeting`: one of the `untilStart` kind at its start, one of a
    // fixed length at its own moment.
    static QDateTime aimedAt(const Snooze &entry, const GoogleCalendarEvent &meeting)
    {
        return entry.kind == SnoozeKind::untilStart && meeting.start ? *meeting.start : entry.until;
    }

    // Arms the snooze anew at `until` (at once if that has passed), for `meeting`; a moment that
    // changed is stored.
    void aimSnooze(QHash<QString, Snooze>::iterator entry, const GoogleCalendarEvent &meeting,
        const QDateTime &until, const EventsTimerManager::Handler &handler)
    {
        if (entry->timer)
            m_timers.cancel(entry->timer);
        const bool moved = until != entry->until;
        entry->until = until;
        entry->timer = armSnooze(entry.key(), meeting, std::max(until, m_timers.now()), handler);
        if (moved)
            storeSnooze(*entry, entry.key());
    }

    // Keeps the snooze with its mark in the database, when it has one. The mark is kept for as
    // long as the snooze lasts, whatever the meeting's end then: only a list can tell that the
    // meeting has ended or gone (it may have moved while Tolvo was closed).
    void storeSnooze(const Snooze &entry, const QString &eventId)
    {
        if (!entry.reminderAt.isValid())
            return;
        static const QDateTime whileSnoozed(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC);
        const ReminderMark mark {eventId, entry.reminderAt, whileSnoozed};
        if (const auto stored
            = m_marks.storeSnooze(mark, entry.until, entry.kind, entry.occurrence, m_timers.now());
            !stored) {
            qCWarning(
                lcDb, "A snooze could not be saved: %s", qUtf8Printable(stored.error().describe()));
        }
    }

    // The snooze kept under `eventId`, for `event` (the occurrence that took its place, maybe).
    TimerRef armSnooze(const QString &eventId, const GoogleCalendarEvent &event,
        const QDateTime &date, const EventsTimerManager::Handler &handler)
    {
        return makeTimer(
            date, event,
            [this, eventId, handler](
                const GoogleCalendarEvent &armed) { snoozeCame(eventId, armed, handler); },
            m_timers);
    }

    // Comes for the meeting as the list holds it now; with none held, or one that has ended, it
    // is over without a word. Over once it has come: a restart after this does not bring it
    // back.
    void snoozeCame(const QString &eventId, const GoogleCalendarEvent &armed,
        const EventsTimerManager::Handler &handler)
    {
        const auto found = m_snoozes.find(eventId);
        if (found == m_snoozes.end())
            return;
        found->timer.reset();
        const QDateTime now = m_timers.now();
        GoogleCalendarEvent meeting = armed;
        if (m_finder) {
            const auto held = m_finder(keptOf(found));
            if (!held || hasEnded(*held, now)) {
                dropSnooze(found, now);
                return;
            }
            if (found->kind == SnoozeKind::untilStart && held->start && now < *held->start) {
                aimSnooze(found, *held, *held->start, handler);
                return;
            }
            meeting = *held;
        }
        dropSnooze(found, endOf(meeting, now));
        if (handler)
            handler(meeting);
    }

    static QDateTime endOf(const GoogleCalendarEvent &event, const QDateTime &now)
    {
        return event.end.value_or(event.start.value_or(now));
    }

    static bool hasEnded(const GoogleCalendarEvent &event, const QDateTime &now)
    {
        return endOf(event, now) <= now;
    }

    // The snooze is over: its timer goes, and its mark stays until `end`, as marks without a
    // snooze do. Returns the entry after it.
    QHash<QString, Snooze>::iterator dropSnooze(
        QHash<QString, Snooze>::iterator entry, const QDateTime &end)
    {
        if (entry->timer)
            m_timers.cancel(entry->timer);
        const QString eventId = entry.key();
        if (const auto deleted = m_marks.deleteSnooze(eventId); !deleted) {
            qCWarning(lcDb, "A snooze could not be removed: %s",
                qUtf8Printable(deleted.error().describe()));
        }
        if (entry->reminderAt.isValid())
            boundMark(eventId, entry->reminderAt, end);
        return m_snoozes.erase(entry);
    }

    // A mark a snooze kept open matters again only until its meeting's end.
    void boundMark(const QString &eventId, const QDateTime &reminderAt, const QDateTime &end)
    {
        const QDateTime now = m_timers.now();
        if (const auto stored
            = m_marks.storeReminderMark({eventId, reminderAt, std::max(end, now)}, now);
            !stored) {
            qCWarning(lcDb, "A reminder mark could not be saved: %s",
                qUtf8Printable(stored.error().describe()));
        }
    }

    static TimerRef &slotOf(EventTimerPair &pair, EventTimerType type)
    {
        return type == EventTimerType::notification ? pair.notificationTimer : pair.endTimer;
    }

    void slotFired(const GoogleCalendarEvent &event, EventTimerType type)
    {
        if (type == EventTimerType::notification)
            markCome(event);
        const auto found = m_pairs.find(event.id);
        if (found == m_pairs.end())
            return;
        slotOf(found.value(), type).reset();
        dropIfEmpty(event.id);
    }

    static QString markKey(const QString &eventId, const QDateTime &reminderAt)
    {
        return eventId + QLatin1Char('\n') + QString::number(reminderAt.toMSecsSinceEpoch());
    }

    // Keyed by the moment too: a meeting moved to another time is reminded again.
    bool hasCome(const QString &eventId, const QDateTime &reminderAt) const
    {
        if (m_come.contains(markKey(eventId, reminderAt)))
            return true;
        if (!m_readStoredMarks)
            return false;
        const auto stored = m_marks.hasReminderMark(eventId, reminderAt);
        if (!stored) {
            qCWarning(lcDb, "A reminder mark could not be read: %s",
                qUtf8Printable(stored.error().describe()));
            return false;
        }
        return *stored;
    }

    void markCome(const GoogleCalendarEvent &event)
    {
        const auto reminderAt = event.reminderMoment();
        if (!reminderAt)
            return;
        const QDateTime now = m_timers.now();
        const ReminderMark mark {event.id, *reminderAt, event.end.value_or(*event.start)};
        for (auto it = m_come.begin(); it != m_come.end();) {
            if (it.value() < now)
                it = m_come.erase(it);
            else
                ++it;
        }
        m_come.insert(markKey(mark.eventId, mark.reminderAt), mark.keepUntil);
        // Unsaved, the mark still holds for this run.
        if (const auto stored = m_marks.storeReminderMark(mark, now); !stored) {
            qCWarning(lcDb, "A reminder mark could not be saved: %s",
                qUtf8Printable(stored.error().describe()));
        }
    }

    void dropIfEmpty(const QString &eventId)
    {
        const auto found = m_pairs.find(eventId);
        if (found != m_pairs.end() && !found->notificationTimer && !found->endTimer)
            m_pairs.erase(found);
    }

    Timers m_timers;
    DatabaseClient m_marks;
    QHash<QString, EventTimerPair> m_pairs;
    // Reminders that have come (markKey -> until when they matter): a later re-arm past the
    // moment stays quiet. The database keeps them across restarts.
    QHash<QString, QDateTime> m_come;
    QHash<QString, Snooze> m_snoozes; // by event id: one snooze per event
    bool m_snoozesLoaded = false;
    bool m_readStoredMarks = true;
    // The list that holds the meetings, and how a snooze it reviews comes.
    EventsTimerManager::MeetingFinder m_finder;
    EventsTimerManager::Handler m_show;
};
} // namespace

EventsTimerManager EventsTimerManager::liveValue()
{
    return keepingMarksIn(Dependencies::current<DatabaseClient>());
}

EventsTimerManager EventsTimerManager::keepingMarksIn(DatabaseClient database)
{
    auto table = std::make_shared<EventTimerTable>(std::move(database));
    EventsTimerManager manager;
    manager.createTimerWithEvent = [table](const GoogleCalendarEvent &event, Handler handler) {
        table->arm(event, EventTimerType::notification, handler);
    };
    manager.createEndTimerWithEvent = [table](const GoogleCalendarEvent &event, Handler handler) {
        table->arm(event, EventTimerType::end, handler);
    };
    manager.modifyTimerWithEvent = [table](const GoogleCalendarEvent &event, EventTimerType type,
                                       Handler handler) { table->modify(event, type, handler); };
    manager.createSnoozeWithEvent
        = [table](const GoogleCalendarEvent &event, const QDateTime &date, SnoozeKind kind,
              Handler handler) { table->snooze(event, date, kind, handler); };
    manager.removeSnooze
        = [table](const GoogleCalendarEvent &event) { table->removeSnooze(event); };
    manager.findMeetingsWith = [table](MeetingFinder finder, Handler show) {
        table->findMeetingsWith(std::move(finder), std::move(show));
    };
    manager.reviewSnoozes = [table] { table->reviewSnoozes(); };
    manager.clearTimers = [table] { table->clear(); };
    manager.forgetAll = [table] { table->forgetAll(); };
    manager.removeTimer = [table](const GoogleCalendarEvent &event) { table->remove(event); };
    manager.createTimerWithDate
        = [table](const QDateTime &date, const GoogleCalendarEvent &event, Handler handler) {
              table->freeStanding(date, event, handler);
          };
    manager.pendingTimerCount = [table] { return table->pendingCount(); };
    manager.pair = [table](const QString &eventId) { return table->pairOf(eventId); };
    return manager;
}

EventsTimerManager EventsTimerManager::testValue()
{
    constexpr const char *name = "EventsTimerManager";
    EventsTimerManager manager;
    manager.createTimerWithEvent
        = unimplemented<void(const GoogleCalendarEvent &, Handler)>(name, "createTimerWithEvent");
    manager.createEndTimerWithEvent = unimplemented<void(const GoogleCalendarEvent &, Handler)>(
        name, "createEndTimerWithEvent");
    manager.modifyTimerWithEvent
        = unimplemented<void(const GoogleCalendarEvent &, EventTimerType, Handler)>(
            name, "modifyTimerWithEvent");
    manager.createSnoozeWithEvent
        = unimplemented<void(const GoogleCalendarEvent &, const QDateTime &, SnoozeKind, Handler)>(
            name, "createSnoozeWithEvent");
    manager.removeSnooze = unimplemented<void(const GoogleCalendarEvent &)>(name, "removeSnooze");
    manager.findMeetingsWith
        = unimplemented<void(MeetingFinder, Handler)>(name, "findMeetingsWith");
    manager.reviewSnoozes = unimplemented<void()>(name, "reviewSnoozes");
    manager.clearTimers = unimplemented<void()>(name, "clearTimers");
    manager.forgetAll = unimplemented<void()>(name, "forgetAll");
    manager.removeTimer = unimplemented<void(const GoogleCalendarEvent &)>(name, "removeTimer");
    manager.createTimerWithDate
        = unimplemented<void(const QDateTime &, const GoogleCalendarEvent &, Handler)>(
            name, "createTimerWithDate");
    manager.pendingTimerCount = unimplemented<std::size_t()>(name, "pendingTimerCount");
    manager.pair = unimplemented<std::optional<EventTimerPair>(const QString &)>(name, "pair");
    return manager;
}

} // namespace tolvo
