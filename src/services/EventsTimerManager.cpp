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
        entry = Snooze {until, kind, {}, {}, {}, event.recurringEventId};
        entry.timer = armSnooze(event, until, handler);
        // Kept with the mark of the reminder it snoozes (which has come), so that it outlives
        // the list and the run. Unsaved, it still holds for this run.
        const auto reminderAt = event.reminderMoment();
        if (!reminderAt)
            return;
        const ReminderMark mark {event.id, *reminderAt, event.end.value_or(*event.start)};
        entry.reminderAt = mark.reminderAt;
        entry.keepUntil = mark.keepUntil;
        m_come.insert(markKey(mark.eventId, mark.reminderAt), mark.keepUntil);
        storeSnooze(entry, event.id);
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
            if (it->timer)
                m_timers.cancel(it->timer);
            forgetSnooze(it.key());
            it = m_snoozes.erase(it);
        }
    }

    void forgetAll()
    {
        m_timers.clear();
        m_pairs.clear();
        m_come.clear();
        m_snoozes.clear();
        // Nothing of the database is read back in this run: what is left there (a write that
        // failed just now) was the signed-out account's.
        m_snoozesLoaded = true;
        if (const auto deleted = m_marks.deleteAllReminderMarks(); !deleted) {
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
        // kept) and until when it matters.
        QDateTime reminderAt;
        QDateTime keepUntil;
        // Armed in the current list; none after a restart or a new list, until the event's
        // reminder is armed again.
        TimerRef timer;
        std::optional<QString> seriesId;
    };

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
                    {kept.until, kept.kind, kept.reminderAt, kept.keepUntil, {}, std::nullopt});
            }
        }
    }

    // The event's snooze follows the event as the list holds it now: armed already, its timer
    // gives way to one that carries this copy; one of the `untilStart` kind moves with the
    // start, one of a fixed length keeps its moment. A snooze that no timer carries any more (a
    // new list, a restart) comes back at its moment; one whose moment passed meanwhile comes at
    // once while the meeting is still on, and is forgotten once it is over.
    void rearmSnooze(const GoogleCalendarEvent &event, const EventsTimerManager::Handler &handler)
    {
        loadSnoozes();
        const auto found = m_snoozes.find(event.id);
        if (found == m_snoozes.end())
            return;
        const QDateTime now = m_timers.now();
        const bool armed = bool(found->timer);
        if (armed) {
            m_timers.cancel(found->timer);
            found->timer.reset();
        }
        QDateTime until = found->until;
        if (found->kind == SnoozeKind::untilStart && event.start)
            until = *event.start;
        const QDateTime ends = event.end.value_or(event.start.value_or(now));
        // An armed one is due at once rather than lost: it would have come on its own.
        if (!armed && until <= now && ends <= now) {
            forgetSnooze(event.id);
            m_snoozes.erase(found);
            return;
        }
        const bool moved = until != found->until || ends != found->keepUntil;
        found->until = until;
        found->keepUntil = ends;
        found->seriesId = event.recurringEventId;
        found->timer = armSnooze(event, std::max(until, now), handler);
        if (moved)
            storeSnooze(*found, event.id);
    }

    // Keeps the snooze with its mark in the database, when it has one.
    void storeSnooze(const Snooze &entry, const QString &eventId)
    {
        if (!entry.reminderAt.isValid())
            return;
        const ReminderMark mark {eventId, entry.reminderAt, entry.keepUntil};
        if (const auto stored = m_marks.storeSnooze(mark, entry.until, entry.kind, m_timers.now());
            !stored) {
            qCWarning(
                lcDb, "A snooze could not be saved: %s", qUtf8Printable(stored.error().describe()));
        }
    }

    TimerRef armSnooze(const GoogleCalendarEvent &event, const QDateTime &date,
        const EventsTimerManager::Handler &handler)
    {
        return makeTimer(
            date, event,
            [this, handler](const GoogleCalendarEvent &armed) {
                // Over once it has come: a restart after this does not bring it back.
                m_snoozes.remove(armed.id);
                forgetSnooze(armed.id);
                if (handler)
                    handler(armed);
            },
            m_timers);
    }

    void forgetSnooze(const QString &eventId)
    {
        if (const auto deleted = m_marks.deleteSnooze(eventId); !deleted) {
            qCWarning(lcDb, "A snooze could not be removed: %s",
                qUtf8Printable(deleted.error().describe()));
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
