#include "services/EventsTimerManager.h"
#include "support/FakeClock.h"
#include "support/TemporaryDatabase.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace tolvo;
using test::FakeClock;

// Every case runs on a fake wall clock injected through the container, with a database of its
// own for the reminders' marks and snoozes.
class EventsTimerManagerTest : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    std::shared_ptr<TimerScheduler> m_scheduler;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<DependencyScope> m_scope;
    QStringList m_fired;

    GoogleCalendarEvent event(const QString &id, std::optional<int> startInMinutes,
        std::optional<int> endInMinutes, int reminderMinutes = 30)
    {
        GoogleCalendarEvent e;
        e.id = id;
        if (startInMinutes)
            e.start = m_clock.now().addSecs(60 * *startInMinutes);
        if (endInMinutes)
            e.end = m_clock.now().addSecs(60 * *endInMinutes);
        e.reminderMinutes = reminderMinutes;
        return e;
    }

    EventsTimerManager::Handler record(const QString &label)
    {
        return [this, label](const GoogleCalendarEvent &e) { m_fired << label + ":" + e.id; };
    }

    void advanceMinutes(int minutes)
    {
        m_clock.advance(60 * minutes);
        m_scheduler->checkNow();
    }

private slots:
    void init()
    {
        m_clock = FakeClock();
        m_scheduler = std::make_shared<TimerScheduler>(m_clock.clock());
        m_folder = std::make_unique<QTemporaryDir>();
        m_scope = std::make_unique<DependencyScope>();
        m_scope->set(m_scheduler).set(test::temporaryDatabase(*m_folder));
        Dependencies::reset();
        m_fired.clear();
    }
    void cleanup()
    {
        m_scope.reset();
        Dependencies::reset();
        m_folder.reset();
    }

    void armsWhatIsStillToCome_data()
    {
        QTest::addColumn<bool>("hasStart");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("hasEnd");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("reminderArmed");
        QTest::addColumn<bool>("endArmed");
        QTest::newRow("both ahead") << true << 60 << true << 90 << true << true;
        QTest::newRow("no start") << false << 0 << true << 90 << false << true;
        QTest::newRow("no end") << true << 60 << false << 0 << true << false;
        // A moment that passed before the meeting began still reminds, at once.
        QTest::newRow("reminder exactly now") << true << 30 << true << 60 << true << true;
        QTest::newRow("reminder past, start ahead") << true << 10 << true << 60 << true << true;
        QTest::newRow("started") << true << 0 << true << 60 << false << true;
        QTest::newRow("ended") << true << -60 << true << -1 << false << false;
    }
    void armsWhatIsStillToCome()
    {
        QFETCH(bool, hasStart);
        QFETCH(int, start);
        QFETCH(bool, hasEnd);
        QFETCH(int, end);
        QFETCH(bool, reminderArmed);
        QFETCH(bool, endArmed);
        const auto manager = EventsTimerManager::liveValue();
        const auto e = event(QStringLiteral("e"), hasStart ? std::optional(start) : std::nullopt,
            hasEnd ? std::optional(end) : std::nullopt);
        manager.createTimerWithEvent(e, record("reminder"));
        manager.createEndTimerWithEvent(e, record("end"));
        const auto pair = manager.pair(QStringLiteral("e"));
        QCOMPARE(pair && pair->notificationTimer, reminderArmed);
        QCOMPARE(pair && pair->endTimer, endArmed);
        QCOMPARE(manager.pendingTimerCount(), std::size_t(reminderArmed + endArmed));
    }

    void pairLivesUntilBothSlotsFired()
    {
        const auto manager = EventsTimerManager::liveValue();
        const auto e = event(QStringLiteral("e"), 60, 90);
        manager.createTimerWithEvent(e, record("reminder"));
        manager.createEndTimerWithEvent(e, record("end"));

        advanceMinutes(29);
        QVERIFY(m_fired.isEmpty());
        advanceMinutes(1); // start - 30 min
        QCOMPARE(m_fired, QStringList {"reminder:e"});
        auto pair = manager.pair(QStringLiteral("e"));
        QVERIFY(pair && !pair->notificationTimer && pair->endTimer);

        advanceMinutes(60);
        QCOMPARE(m_fired, (QStringList {"reminder:e", "end:e"}));
        QVERIFY(!manager.pair(QStringLiteral("e")));
        QCOMPARE(manager.pendingTimerCount(), std::size_t(0));
    }

    void rearmingCancelsTheDisplacedTimer()
    {
        // A stale end timer must not fire at the old end once the event has moved.
        const auto manager = EventsTimerManager::liveValue();
        manager.createEndTimerWithEvent(event(QStringLiteral("e"), 0, 60), record("old"));
        manager.createEndTimerWithEvent(event(QStringLiteral("e"), 0, 60), record("duplicate"));
        QCOMPARE(manager.pendingTimerCount(), std::size_t(1));
        manager.modifyTimerWithEvent(
            event(QStringLiteral("e"), 1440, 1500), EventTimerType::end, record("moved"));
        QCOMPARE(manager.pendingTimerCount(), std::size_t(1));
        advanceMinutes(61);
        QVERIFY(m_fired.isEmpty());
        advanceMinutes(1500);
        QCOMPARE(m_fired, QStringList {"moved:e"});
    }

    void aPassedReminderComesAtOnceButOnlyOnce()
    {
        // Moved to start in 5 minutes (or re-armed by a reload after the machine slept through
        // the moment): the reminder is due and the meeting is still to come.
        const auto manager = EventsTimerManager::liveValue();
        manager.createTimerWithEvent(event(QStringLiteral("e"), 60, 90), record("reminder"));
        manager.modifyTimerWithEvent(
            event(QStringLiteral("e"), 5, 90), EventTimerType::notification, record("moved"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"moved:e"});

        // Once it has come, a later re-arm past its moment stays quiet.
        manager.modifyTimerWithEvent(
            event(QStringLiteral("e"), 5, 90), EventTimerType::notification, record("again"));
        QVERIFY(!manager.pair(QStringLiteral("e")));
        QCOMPARE(manager.pendingTimerCount(), std::size_t(0));
        // Moved into the future, it is reminded again at its new moment.
        manager.modifyTimerWithEvent(
            event(QStringLiteral("e"), 45, 90), EventTimerType::notification, record("later"));
        advanceMinutes(15);
        QCOMPARE(m_fired, (QStringList {"moved:e", "later:e"}));
        // A meeting that has begun is not reminded.
        manager.modifyTimerWithEvent(
            event(QStringLiteral("g"), -1, 30), EventTimerType::notification, record("begun"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired.size(), 2);

        // Without a pair, modify just arms.
        manager.modifyTimerWithEvent(
            event(QStringLiteral("f"), 60, 90), EventTimerType::end, record("end"));
        QVERIFY(manager.pair(QStringLiteral("f"))->endTimer);
    }

    void removeTimerLeavesSnoozesAlone()
    {
        const auto manager = EventsTimerManager::liveValue();
        const auto e = event(QStringLiteral("e"), 60, 90);
        manager.createTimerWithEvent(e, record("reminder"));
        manager.createEndTimerWithEvent(e, record("end"));
        manager.createTimerWithDate(m_clock.now().addSecs(300), e, record("snooze"));
        manager.removeTimer(event(QStringLiteral("unknown"), 60, 90));
        QCOMPARE(manager.pendingTimerCount(), std::size_t(3));

        manager.removeTimer(e);
        QVERIFY(!manager.pair(QStringLiteral("e")));
        QCOMPARE(manager.pendingTimerCount(), std::size_t(1));
        advanceMinutes(120);
        QCOMPARE(m_fired, QStringList {"snooze:e"});
    }

    void clearTimersCancelsEverything()
    {
        const auto manager = EventsTimerManager::liveValue();
        const auto e = event(QStringLiteral("e"), 60, 90);
        manager.createTimerWithEvent(e, record("reminder"));
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(60), SnoozeKind::fixedMoment, record("snooze"));
        manager.clearTimers();
        QCOMPARE(manager.pendingTimerCount(), std::size_t(0));
        advanceMinutes(120);
        QVERIFY(m_fired.isEmpty());
    }

    // A snoozed reminder comes back at its moment after its list is gone or Tolvo restarted,
    // once the event's reminder is armed again; at once if the moment passed meanwhile, as
    // long as the meeting is still on.
    void aSnoozeOutlivesItsListAndItsRun_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("closedMinutes"); // how long no list armed anything
        QTest::addColumn<bool>("withdrawn");
        QTest::addColumn<int>("comesAfterMinutes"); // once armed again; -1: never
        QTest::newRow("a new list") << false << 1 << false << 4;
        QTest::newRow("a restart") << true << 1 << false << 4;
        QTest::newRow("moment passed while closed") << true << 10 << false << 0;
        QTest::newRow("meeting over while closed") << true << 60 << false << -1;
        QTest::newRow("a new list after the meeting") << false << 60 << false << -1;
        QTest::newRow("withdrawn, then a restart") << true << 1 << true << -1;
    }
    void aSnoozeOutlivesItsListAndItsRun()
    {
        QFETCH(bool, restart);
        QFETCH(int, closedMinutes);
        QFETCH(bool, withdrawn);
        QFETCH(int, comesAfterMinutes);
        // Reminded 30 minutes before its start, 10 minutes from now; snoozed for five.
        const auto e = event(QStringLiteral("e"), 10, 40);
        auto manager = EventsTimerManager::liveValue();
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(300), SnoozeKind::fixedMoment, record("snooze"));
        if (withdrawn)
            manager.removeSnooze(e);
        manager.clearTimers();
        if (restart)
            manager = EventsTimerManager::keepingMarksIn(test::temporaryDatabase(*m_folder));
        advanceMinutes(closedMinutes);
        QVERIFY(m_fired.isEmpty());

        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("reminder"));
        m_scheduler->checkNow();
        if (comesAfterMinutes < 0) {
            advanceMinutes(120);
            QVERIFY(m_fired.isEmpty());
            return;
        }
        if (comesAfterMinutes > 0) {
            advanceMinutes(comesAfterMinutes - 1);
            QVERIFY(m_fired.isEmpty());
            advanceMinutes(1);
        }
        // Through the reminder's handler: the list that armed it again shows it.
        QCOMPARE(m_fired, QStringList {"reminder:e"});

        // Once it has come it is over, here and after another restart.
        manager.clearTimers();
        manager = EventsTimerManager::keepingMarksIn(test::temporaryDatabase(*m_folder));
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("again"));
        advanceMinutes(120);
        QCOMPARE(m_fired, QStringList {"reminder:e"});
    }

    // A pushed change moves the snoozed meeting by two hours while its snooze is armed: the
    // snooze comes with the meeting as it is now. Five minutes keep their moment; "until the
    // event" follows the start, also across a restart, even one after the meeting's old end.
    // The moved meeting's own reminder comes at its new moment besides (minute 100).
    // The mark of a snoozed reminder is kept open while the snooze lasts, and bounded by its
    // meeting's end again once the snooze ends, by whatever path: it comes, it is withdrawn, or
    // a new snooze of the same event (moved meanwhile, so reminded at another moment) replaces
    // it. Past that end the mark is forgotten.
    void aSnoozesMarkIsBoundedAgainWhenItEnds_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("it comes") << 0;
        QTest::newRow("withdrawn") << 1;
        QTest::newRow("snoozed again after a move") << 2;
    }
    void aSnoozesMarkIsBoundedAgainWhenItEnds()
    {
        QFETCH(int, path);
        const DatabaseClient database = test::temporaryDatabase(*m_folder);
        auto manager = EventsTimerManager::keepingMarksIn(database);
        auto e = event(QStringLiteral("e"), 10, 40);
        const QDateTime firstReminder = *e.reminderMoment();
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(300), SnoozeKind::fixedMoment, record("snooze"));
        switch (path) {
        case 0: advanceMinutes(6); break;
        case 1: manager.removeSnooze(e); break;
        default:
            e.start = e.start->addSecs(3600);
            e.end = e.end->addSecs(3600);
            manager.createSnoozeWithEvent(
                e, m_clock.now().addSecs(300), SnoozeKind::fixedMoment, record("snooze"));
        }
        advanceMinutes(120);
        QVERIFY(database.storeReminderMark(
            {QStringLiteral("other"), m_clock.now(), m_clock.now().addSecs(3600)}, m_clock.now()));
        QCOMPARE(database.hasReminderMark(QStringLiteral("e"), firstReminder).value(), false);
        manager.clearTimers();
    }

    void aSnoozeFollowsItsMovedMeeting_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("restartAt"); // minute; -1: none
        QTest::addColumn<QList<int>>("minutes"); // when something came
        QTest::newRow("five minutes") << int(SnoozeKind::fixedMoment) << -1 << QList {5, 100};
        QTest::newRow("until the start") << int(SnoozeKind::untilStart) << -1 << QList {100, 130};
        QTest::newRow("until the start, restarted")
            << int(SnoozeKind::untilStart) << 0 << QList {100, 130};
        QTest::newRow("until the start, restarted after the old end")
            << int(SnoozeKind::untilStart) << 50 << QList {100, 130};
    }
    void aSnoozeFollowsItsMovedMeeting()
    {
        QFETCH(int, kind);
        QFETCH(int, restartAt);
        QFETCH(QList<int>, minutes);
        auto manager = EventsTimerManager::liveValue();
        auto e = event(QStringLiteral("e"), 10, 40);
        QList<int> came;
        QList<GoogleCalendarEvent> shown;
        int minute = 0;
        const EventsTimerManager::Handler show = [&](const GoogleCalendarEvent &fired) {
            came.append(minute);
            shown.append(fired);
        };
        const auto restart = [&] {
            manager.clearTimers();
            manager = EventsTimerManager::keepingMarksIn(test::temporaryDatabase(*m_folder));
        };
        const QDateTime until
            = SnoozeKind(kind) == SnoozeKind::untilStart ? *e.start : m_clock.now().addSecs(300);
        manager.createSnoozeWithEvent(e, until, SnoozeKind(kind), show);
        e.start = e.start->addSecs(2 * 3600);
        e.end = e.end->addSecs(2 * 3600);
        e.summary = QStringLiteral("Moved");
        if (restartAt == 0)
            restart();
        manager.modifyTimerWithEvent(e, EventTimerType::notification, show);
        for (minute = 1; minute <= 180; ++minute) {
            if (minute == restartAt) {
                restart();
                manager.modifyTimerWithEvent(e, EventTimerType::notification, show);
            }
            advanceMinutes(1);
        }
        QCOMPARE(came, minutes);
        QCOMPARE(shown, (QList<GoogleCalendarEvent> {e, e}));
    }

    // Ids are opaque: a snooze of an occurrence (until its start) is aimed only at the very
    // occurrence armed under its id, by its series and original start; anything else armed
    // under that id leaves it at its own moment, for the review to decide.
    void anOccurrencesSnoozeIsAimedOnlyAtThatOccurrence_data()
    {
        QTest::addColumn<QString>("series"); // empty: a single meeting
        QTest::addColumn<int>("originalStart"); // minutes from now
        QTest::addColumn<QStringList>("came");
        const QStringList aimed {"armed@25", "armed@30"};
        const QStringList left {"snooze@10", "armed@25"};
        QTest::newRow("the same occurrence, moved alone") << "s" << 10 << aimed;
        QTest::newRow("another original start") << "s" << 70 << left;
        QTest::newRow("another series") << "t" << 10 << left;
        QTest::newRow("a single meeting") << "" << 10 << left;
    }
    void anOccurrencesSnoozeIsAimedOnlyAtThatOccurrence()
    {
        QFETCH(QString, series);
        QFETCH(int, originalStart);
        QFETCH(QStringList, came);
        const auto manager = EventsTimerManager::liveValue();
        int minute = 0;
        QStringList seen;
        const auto at = [&](const char *label) -> EventsTimerManager::Handler {
            return [&seen, &minute, label](const GoogleCalendarEvent &) {
                seen.append(QStringLiteral("%1@%2").arg(QLatin1String(label)).arg(minute));
            };
        };
        auto snoozed = event(QStringLiteral("o"), 10, 40, 5);
        snoozed.recurringEventId = QStringLiteral("s");
        snoozed.originalStartTime = snoozed.start;
        manager.createSnoozeWithEvent(
            snoozed, *snoozed.start, SnoozeKind::untilStart, at("snooze"));
        auto armed = event(QStringLiteral("o"), 30, 60, 5);
        if (!series.isEmpty()) {
            armed.recurringEventId = series;
            armed.originalStartTime = m_clock.now().addSecs(60 * originalStart);
        }
        manager.modifyTimerWithEvent(armed, EventTimerType::notification, at("armed"));
        for (minute = 1; minute <= 40; ++minute)
            advanceMinutes(1);
        QCOMPARE(seen, came);
        manager.clearTimers();
    }

    // Withdrawing a series' snooze withdraws those of its occurrences; another event's stays.
    void removingASeriesSnoozeWithdrawsItsOccurrences()
    {
        const auto manager = EventsTimerManager::liveValue();
        auto occurrence = event(QStringLiteral("s_20250303T100000Z"), 10, 40);
        occurrence.recurringEventId = QStringLiteral("s");
        const auto other = event(QStringLiteral("o"), 10, 40);
        for (const GoogleCalendarEvent &snoozed : {occurrence, other}) {
            manager.createSnoozeWithEvent(
                snoozed, m_clock.now().addSecs(60), SnoozeKind::fixedMoment, record("snooze"));
        }
        manager.removeSnooze(event(QStringLiteral("s"), 10, 40));
        advanceMinutes(1);
        QCOMPARE(m_fired, QStringList {"snooze:o"});
    }

    // Signed out: no timer is left, and nothing of the account's marks or snoozes holds any
    // more, in this run or the next. The next account's reminder of the same event, whose
    // moment has passed, comes at once.
    void forgetAllLeavesNothingOfTheAccount_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("same run") << false;
        QTest::newRow("next run") << true;
    }
    void forgetAllLeavesNothingOfTheAccount()
    {
        QFETCH(bool, restart);
        const DatabaseClient database = test::temporaryDatabase(*m_folder);
        auto manager = EventsTimerManager::keepingMarksIn(database);
        const auto e = event(QStringLiteral("e"), 40, 70);
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("reminder"));
        manager.modifyTimerWithEvent(e, EventTimerType::end, record("end"));
        advanceMinutes(10);
        QCOMPARE(m_fired, QStringList {"reminder:e"});
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(300), SnoozeKind::fixedMoment, record("snooze"));
        manager.createTimerWithDate(m_clock.now().addSecs(60), e, record("free"));

        manager.forgetAll();
        QCOMPARE(manager.pendingTimerCount(), std::size_t(0));
        QVERIFY(!manager.pair(e.id));
        QVERIFY(database.snoozes(m_clock.now()).value().isEmpty());
        QCOMPARE(database.hasReminderMark(e.id, *e.reminderMoment()).value(), false);

        if (restart)
            manager = EventsTimerManager::keepingMarksIn(test::temporaryDatabase(*m_folder));
        m_fired.clear();
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("next"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"next:e"});
        advanceMinutes(60);
        QCOMPARE(m_fired, QStringList {"next:e"});
    }

    // A database that fails every read and write: what came and what was snoozed still holds
    // for the run.
    void aRunWhoseDatabaseFailsKeepsItsMarksAndSnoozes()
    {
        const Error broken = Error::make(ErrorDomain::database, 10, QStringLiteral("disk I/O"));
        DatabaseClient failing = test::temporaryDatabase(*m_folder);
        failing.storeReminderMark = [broken](const ReminderMark &, const QDateTime &) {
            return VoidResult(failure(broken));
        };
        failing.hasReminderMark = [broken](const QString &, const QDateTime &) {
            return Result<bool>(failure(broken));
        };
        failing.storeSnooze = [broken](const ReminderMark &, const QDateTime &, SnoozeKind,
                                  const std::optional<OccurrenceNames> &,
                                  const QDateTime &) { return VoidResult(failure(broken)); };
        failing.deleteSnooze = [broken](const QString &) { return VoidResult(failure(broken)); };
        failing.snoozes
            = [broken](const QDateTime &) { return Result<QList<StoredSnooze>>(failure(broken)); };
        const auto manager = EventsTimerManager::keepingMarksIn(failing);

        // Its moment passed (the meeting moved closer): it comes at once, and only once.
        const auto e = event(QStringLiteral("e"), 5, 30);
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("reminder"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"reminder:e"});
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("again"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"reminder:e"});

        // Snoozed, then a new list: it still comes back.
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(60), SnoozeKind::fixedMoment, record("snooze"));
        manager.clearTimers();
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("rearmed"));
        advanceMinutes(1);
        QCOMPARE(m_fired, (QStringList {"reminder:e", "rearmed:e"}));
    }

    // The meeting's end alone moves later while it is snoozed; Tolvo restarts after the old end
    // and before the new one: the snooze, whose moment passed meanwhile, still comes at once.
    void aSnoozeOutlivesItsMeetingsOldEnd()
    {
        auto e = event(QStringLiteral("e"), 10, 40);
        auto manager = EventsTimerManager::liveValue();
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(300), SnoozeKind::fixedMoment, record("snooze"));
        e.end = e.end->addSecs(3600);
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("reminder"));
        manager.clearTimers();
        m_clock.advance(50 * 60);
        manager = EventsTimerManager::keepingMarksIn(test::temporaryDatabase(*m_folder));
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("reminder"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"reminder:e"});
    }

    // The machine slept through an armed snooze's moment (and, in one case, the meeting's end)
    // and a list arms the event's reminder on waking, before the snooze's timer had its turn:
    // the snooze comes at once, and once, as it would have on its own.
    void anArmedSnoozeWhoseMomentPassedComesOnceWhenRearmed_data()
    {
        QTest::addColumn<int>("sleptMinutes");
        QTest::newRow("the meeting under way") << 20;
        QTest::newRow("the meeting over") << 60;
    }
    void anArmedSnoozeWhoseMomentPassedComesOnceWhenRearmed()
    {
        QFETCH(int, sleptMinutes);
        const auto e = event(QStringLiteral("e"), 10, 40);
        const auto manager = EventsTimerManager::liveValue();
        manager.createSnoozeWithEvent(
            e, m_clock.now().addSecs(300), SnoozeKind::fixedMoment, record("snooze"));
        m_clock.advance(60 * sleptMinutes);
        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("reminder"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"reminder:e"});
        advanceMinutes(120);
        QCOMPARE(m_fired, QStringList {"reminder:e"});
    }

    // Signed out while the database refuses to be emptied: the account's marks and snoozes left
    // there are never read back in this run, so the next account's reminder of the same meeting
    // (its moment passed, the meeting still to come) comes at once and no snooze comes with it.
    void forgetAllReadsNothingBackWhenTheDatabaseKeepsIt()
    {
        DatabaseClient failing = test::temporaryDatabase(*m_folder);
        const auto e = event(QStringLiteral("e"), 20, 50);
        const ReminderMark mark {e.id, *e.reminderMoment(), *e.end};
        QVERIFY(failing.storeSnooze(mark, m_clock.now().addSecs(120), SnoozeKind::fixedMoment,
            std::nullopt, m_clock.now()));
        failing.deleteAllReminderMarks = [] {
            return VoidResult(failure(ErrorDomain::database, 13, QStringLiteral("disk full")));
        };
        const auto manager = EventsTimerManager::keepingMarksIn(failing);
        manager.forgetAll();
        QVERIFY(failing.hasReminderMark(e.id, mark.reminderAt).value());

        manager.modifyTimerWithEvent(e, EventTimerType::notification, record("next"));
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"next:e"});
        advanceMinutes(10);
        QCOMPARE(m_fired, QStringList {"next:e"});
    }

    // With a list to look in, a snooze comes for the meeting as the list holds it when the
    // snooze comes, not as it was snoozed: as it is now, under another id when an occurrence
    // took its place, at the start held now for "until the event", or not at all (and no longer
    // kept) when the list holds none or holds it ended.
    void aSnoozeComesForTheMeetingTheListHoldsThen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("heldId"); // empty: none held
        QTest::addColumn<int>("heldStart"); // minutes from now
        QTest::addColumn<int>("heldEnd");
        QTest::addColumn<int>("comesAt"); // minute; -1: never
        QTest::newRow("as held now") << int(SnoozeKind::fixedMoment) << "e" << 10 << 40 << 5;
        QTest::newRow("an occurrence in its place")
            << int(SnoozeKind::fixedMoment) << "e2" << 15 << 45 << 5;
        QTest::newRow("none held") << int(SnoozeKind::fixedMoment) << "" << 0 << 0 << -1;
        QTest::newRow("held ended") << int(SnoozeKind::fixedMoment) << "e" << -20 << 4 << -1;
        QTest::newRow("until the start, moved later")
            << int(SnoozeKind::untilStart) << "e" << 25 << 55 << 25;
    }
    void aSnoozeComesForTheMeetingTheListHoldsThen()
    {
        QFETCH(int, kind);
        QFETCH(QString, heldId);
        QFETCH(int, heldStart);
        QFETCH(int, heldEnd);
        QFETCH(int, comesAt);
        const DatabaseClient database = test::temporaryDatabase(*m_folder);
        const auto manager = EventsTimerManager::keepingMarksIn(database);
        auto held = event(heldId, heldStart, heldEnd);
        held.summary = QStringLiteral("As held");
        manager.findMeetingsWith(
            [&](const SnoozedMeeting &snoozed) -> std::optional<GoogleCalendarEvent> {
                if (heldId.isEmpty() || snoozed.eventId != QStringLiteral("e"))
                    return std::nullopt;
                return held;
            },
            record("review"));
        const auto e = event(QStringLiteral("e"), 10, 40);
        const QDateTime until
            = SnoozeKind(kind) == SnoozeKind::untilStart ? *e.start : m_clock.now().addSecs(300);
        QList<int> came;
        GoogleCalendarEvent shown;
        int minute = 0;
        manager.createSnoozeWithEvent(
            e, until, SnoozeKind(kind), [&](const GoogleCalendarEvent &fired) {
                came.append(minute);
                shown = fired;
            });
        for (minute = 1; minute <= 60; ++minute)
            advanceMinutes(1);
        QCOMPARE(came, comesAt < 0 ? QList<int> {} : QList<int> {comesAt});
        if (comesAt >= 0)
            QCOMPARE(shown, held);
        QVERIFY(database.snoozes(m_clock.now()).value().isEmpty());
        QVERIFY(m_fired.isEmpty());
    }

    // After a restart the list reviews the stored snoozes: one whose meeting it holds (under a
    // new id, an occurrence having taken its place) comes as the list's, at once when its moment
    // passed meanwhile; one whose meeting it does not hold is over.
    void aReviewArmsWhatTheListHoldsAndEndsTheRest()
    {
        const DatabaseClient database = test::temporaryDatabase(*m_folder);
        auto manager = EventsTimerManager::keepingMarksIn(database);
        for (const QString &id : {QStringLiteral("kept"), QStringLiteral("gone")}) {
            manager.createSnoozeWithEvent(event(id, 10, 40), m_clock.now().addSecs(300),
                SnoozeKind::fixedMoment, record("snooze"));
        }
        manager.clearTimers();
        m_clock.advance(10 * 60);
        manager = EventsTimerManager::keepingMarksIn(database);
        const auto moved = event(QStringLiteral("moved"), 5, 35);
        manager.findMeetingsWith(
            [&moved](const SnoozedMeeting &snoozed) -> std::optional<GoogleCalendarEvent> {
                if (snoozed.eventId == QStringLiteral("kept"))
                    return moved;
                return std::nullopt;
            },
            record("review"));
        manager.reviewSnoozes();
        QCOMPARE(database.snoozes(m_clock.now()).value().size(), 1);
        m_scheduler->checkNow();
        QCOMPARE(m_fired, QStringList {"review:moved"});
        QVERIFY(database.snoozes(m_clock.now()).value().isEmpty());
    }

    void handlerGetsTheEventAsArmed()
    {
        const auto manager = EventsTimerManager::liveValue();
        auto e = event(QStringLiteral("e"), 60, 90);
        e.summary = QStringLiteral("Before");
        GoogleCalendarEvent received;
        manager.createTimerWithEvent(
            e, [&](const GoogleCalendarEvent &armed) { received = armed; });
        advanceMinutes(30);
        QCOMPARE(received, e);
    }
};

TOLVO_TEST_MAIN(EventsTimerManagerTest)
#include "EventsTimerManagerTest.moc"
