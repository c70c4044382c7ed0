/*
 * Exercises the main screen's state model against overridden Google, calendar list, database,
 * sync, updater and timer services whose answers come from the test's fields. init() builds a
 * fresh DependencyScope and install() fills it with these overrides, most of which also record
 * their calls in m_calls; the sync override hands out SyncStreams that tests drive through their
 * continuations. A test sets the answer fields first, then creates the model, calls
 * startIfNeeded() and settle(), and checks app state, alerts, cached calendars and the ids passed
 * to sync. Updates the model posts on the bus are collected in m_posted through a subscription
 * made in init() and cancelled in cleanup().
 */
#include "modules/Main/MainViewModel.h"
#include "core/OneShot.h"
#include "core/StartTask.h"
#include "services/AppDatabase.h"
#include "support/SyncTestSupport.h"
#include "support/TestMain.h"

#include <QCoro/QCoroSignal>

using namespace tolvo;

namespace {

// Sets only the id and Google's selected flag; a false flag lets tests show that being followed
// depends on a stored channel, not on what Google reports.
GoogleCalendar calendar(const QString &id, bool googleSaysSelected = true)
{
    GoogleCalendar c;
    c.id = id;
    c.isSelected = googleSaysSelected;
    return c;
}

// Channel and resource ids are derived from the calendar id, so "b" gives "b-channel" and
// "b-resource".
CalendarChannel channel(const QString &calendarId)
{
    CalendarChannel row;
    row.calendarId = calendarId;
    row.channelId = calendarId + "-channel";
    row.resourceId = calendarId + "-resource";
    return row;
}

// Keeps list order, so a whole list of calendars can be compared with one QCOMPARE.
QStringList idsOf(const QList<GoogleCalendar> &calendars)
{
    QStringList ids;
    for (const GoogleCalendar &c : calendars)
        ids.append(c.id);
    return ids;
}

// An answer that waits until the gate opens.
template<typename T> QCoro::Task<T> answerAfter(QPointer<OneShot> gate, T value)
{
    // A null gate, one that has already been destroyed (the QPointer then reads null) or one that
    // has already fired answers at once; otherwise the coroutine suspends until fired is emitted.
    if (gate && !gate->hasFired())
        co_await qCoro(gate.data(), &OneShot::fired);
    co_return value;
}

} // namespace

// The main screen's state over overridden services: every operation it calls answers from the
// fields below and is counted.
class MainViewModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DependencyScope> m_scope;
    std::shared_ptr<LogRecorder> m_log;
    std::shared_ptr<AnalyticsRecorder> m_analytics;
    CacheManager m_cache;
    SyncBus m_bus;
    QStringList m_calls;

    // Answers the overrides return; init() resets each one before every test and data row, so a
    // failure set in one row never reaches the next.
    Result<bool> m_authorize = true;
    Result<QList<GoogleCalendar>> m_calendars = QList<GoogleCalendar>();
    Result<QList<CalendarChannel>> m_channels = QList<CalendarChannel>();
    VoidResult m_cleanUpAll;
    VoidResult m_signOut;
    VoidResult m_note;
    VoidResult m_toggle;
    // When false, authSession answers with a null session; m_sessionError instead replaces the
    // session with a keychain not-found failure.
    bool m_hasSession = true;
    bool m_sessionError = false;
    // When set, authSession holds its answer until this gate fires, so a test can act while a
    // start is still running; the gate lives on a test's stack, which is why init() clears the
    // pointer.
    OneShot *m_sessionGate = nullptr;
    int m_updaterStarts = 0;
    // One entry per sync() call, holding the ids it was asked to follow.
    QList<QStringList> m_syncs;
    // Every stream handed out; the last one is the live stream that tests yield into or finish.
    QList<SyncStream> m_streams;
    QList<CalendarSyncUpdate> m_posted;
    Subscription m_busSubscription;

    void install()
    {
        GoogleClient google = GoogleClient::testValue();
        google.authSession = [this]() {
            m_calls.append("authSession");
            // A null session is still a success, which is distinct from the keychain failure set
            // below.
            Result<std::shared_ptr<AuthorizationSession>> session
                = m_hasSession ? test::sessionWithToken("token") : nullptr;
            if (m_sessionError)
                session = failure(ErrorDomain::keychain, keychaincode::notFound, "none stored");
            // Passing the gate through a QPointer lets answerAfter skip waiting if the test's gate
            // has already gone.
            return answerAfter(QPointer<OneShot>(m_sessionGate), session);
        };
        google.authorize = [this]() {
            m_calls.append("authorize");
            return readyTask(m_authorize);
        };
        google.signOut = [this]() {
            m_calls.append("signOut");
            return readyTask(m_signOut);
        };
        google.noteSignOut = [this](bool signingOut) {
            m_calls.append(signingOut ? "note" : "withdraw note");
            // Withdrawing the note always succeeds; only noting a sign-out can fail, through
            // m_note.
            return signingOut ? m_note : VoidResult();
        };
        GoogleCalendarClient calendars = GoogleCalendarClient::testValue();
        calendars.fetchCalendarList = [this](std::shared_ptr<AuthorizationSession>) {
            m_calls.append("fetchCalendarList");
            return readyTask(m_calendars);
        };
        DatabaseClient database = DatabaseClient::testValue();
        database.calendarChannels = [this] {
            m_calls.append("calendarChannels");
            return m_channels;
        };
        GoogleCalendarSyncClient sync;
        sync.sync = [this](const QStringList &ids) {
            m_syncs.append(ids);
            // Like the engine: a new stream ends the one before.
            if (!m_streams.isEmpty())
                m_streams.last().continuation().finish();
            m_streams.append(SyncStream());
            // Handed back after being stored, so tests reach the same stream later through
            // m_streams.last().
            return m_streams.last();
        };
        sync.cleanUp = [this](const QString &id) {
            m_calls.append("cleanUp:" + id);
            return readyTask(m_toggle);
        };
        sync.addCalendar = [this](const QString &id) {
            m_calls.append("addCalendar:" + id);
            return readyTask(m_toggle);
        };
        sync.cleanUpAll = [this]() {
            m_calls.append("cleanUpAll");
            return readyTask(m_cleanUpAll);
        };
        AppUpdater updater = AppUpdater::testValue();
        updater.startUpdater = [this] { ++m_updaterStarts; };
        EventsTimerManager timers = EventsTimerManager::testValue();
        timers.forgetAll = [this] { m_calls.append("forgetAll"); };
        // m_cache and m_bus are live values kept as fields so tests can read the cache and
        // subscribe to the bus that the model is given.
        m_scope->set(google)
            .set(timers)
            .set(calendars)
            .set(database)
            .set(sync)
            .set(updater)
            .set(m_cache)
            .set(DateManager::liveValue())
            .set(m_bus)
            .set(LoggerClient::recording(m_log))
            .set(AnalyticsManager::recording(m_analytics));
    }

    // QTRY_VERIFY polls while running the event loop until the start ends; one more processEvents
    // lets work queued as the start finishes run before the caller checks anything.
    static void settle(MainViewModel &model)
    {
        QTRY_VERIFY(!model.isStarting());
        QCoreApplication::processEvents();
    }

private slots:
    // Runs before each test function and each data row.
    void init()
    {
        m_scope = std::make_unique<DependencyScope>();
        m_log = std::make_shared<LogRecorder>();
        m_analytics = std::make_shared<AnalyticsRecorder>();
        m_cache = CacheManager::liveValue();
        m_bus = SyncBus::liveValue();
        m_calls.clear();
        m_authorize = true;
        m_calendars = QList<GoogleCalendar>();
        m_channels = QList<CalendarChannel>();
        m_cleanUpAll = {};
        m_signOut = {};
        m_note = {};
        m_toggle = {};
        m_hasSession = true;
        m_sessionError = false;
        m_sessionGate = nullptr;
        m_updaterStarts = 0;
        m_syncs.clear();
        m_streams.clear();
        m_posted.clear();
        // The subscription is made before install() so that every update the model posts on this
        // bus lands in m_posted.
        m_busSubscription = m_bus.googleChanged.subscribe(
            this, [this](const CalendarSyncUpdate &update) { m_posted.append(update); });
        install();
    }

    void cleanup()
    {
        // Cancelled before the scope is dropped, while the bus it listens to still exists.
        m_busSubscription.cancel();
        m_scope.reset();
    }

    void startMarksFollowedCalendarsAndSyncsThem()
    {
        // Google selects a but no channel is stored for it; b has a channel although Google leaves
        // it unselected.
        m_calendars = QList<GoogleCalendar> {calendar("a"), calendar("b", false), calendar("c")};
        m_channels = QList<CalendarChannel> {channel("b"), channel("c")};
        MainViewModel model;
        QCOMPARE(model.appState(), AppState::idle);
        model.startIfNeeded();
        settle(model);
        QCOMPARE(model.appState(), AppState::configured);
        QVERIFY(!model.alertType()->isSet());
        // Followed means a stored channel, whatever Google reports.
        QCOMPARE(model.calendars().size(), 3);
        // Index 0 is a, which is unselected for lack of a channel; b at index 1 is selected by its
        // channel.
        QVERIFY(!model.calendars().at(0).isSelected);
        QVERIFY(model.calendars().at(1).isSelected);
        // The cache holds only the followed calendars, and sync is opened once with exactly those
        // ids.
        QCOMPARE(idsOf(m_cache.calendars()), (QStringList {"b", "c"}));
        QCOMPARE(m_syncs, (QList<QStringList> {{"b", "c"}}));
        QCOMPARE(m_updaterStarts, 1);

        // Every update of the stream is posted once, in order, local ones included.
        m_streams.last().continuation().yield(CalendarSyncUpdate::googleChanges("b", {}));
        // A local change is posted too, after the Google change, keeping the stream's order.
        m_streams.last().continuation().yield(CalendarSyncUpdate::localChanges("c", {}));
        QTRY_COMPARE(m_posted.size(), 2);
        QCOMPARE(m_posted.at(0).calendarId(), "b");
        QVERIFY(m_posted.at(1).local());

        // Shown again after a successful start: nothing more.
        const QStringList calls = m_calls;
        // A second call after a successful start makes no service call and opens no new stream.
        model.startIfNeeded();
        settle(model);
        QCOMPARE(m_calls, calls);
        QCOMPARE(m_syncs.size(), 1);
    }

    // The recovery kept by AppDatabase is shown in an alert by the first model built, naming both
    // the set-aside path and the cause; a second model built afterwards shows no alert.
    void aDatabaseReplacedAtStartIsToldOnce()
    {
        DatabaseRecovery recovery;
        recovery.cause
            = Error::make(ErrorDomain::database, 26, QStringLiteral("file is not a database"));
        recovery.setAsidePath = QStringLiteral("/data/Tolvo/db.damaged-20261211T093000Z.sqlite");
        AppDatabase::keepRecovery(recovery);
        {
            MainViewModel first;
            QVERIFY(first.alertType()->isSet());
            const AlertSpec spec = alertSpec(*first.alertType()->value());
            QVERIFY(spec.message.contains(recovery.setAsidePath));
            QVERIFY(spec.message.contains(QStringLiteral("file is not a database")));
        }
        MainViewModel second;
        QVERIFY(!second.alertType()->isSet());
    }

    void noStoredSessionIsAnEmptyConfiguredScreen_data()
    {
        QTest::addColumn<bool>("nothingStored");
        QTest::newRow("no session held") << false;
        QTest::newRow("nothing in the keychain") << true;
    }

    // A null session and a keychain not-found error both end configured, with no calendars and no
    // alert, and sync is still opened with an empty list.
    void noStoredSessionIsAnEmptyConfiguredScreen()
    {
        QFETCH(bool, nothingStored);
        m_hasSession = false;
        m_sessionError = nothingStored;
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        QCOMPARE(model.appState(), AppState::configured);
        QVERIFY(model.calendars().isEmpty());
        QVERIFY(!model.alertType()->isSet());
        QCOMPARE(m_syncs, (QList<QStringList> {{}}));
    }

    // Maps the failing code to its alert: -10 (the expired sign-in row) to expiredToken, 403 to
    // the scopes error, and 500 to a plain error.
    void aFailedStartRaisesTheAlertOfItsCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::newRow("expired sign-in") << -10 << int(AlertType::Kind::expiredToken);
        QTest::newRow("scopes") << 403 << int(AlertType::Kind::authenticationScopesError);
        QTest::newRow("other") << 500 << int(AlertType::Kind::error);
    }

    void aFailedStartRaisesTheAlertOfItsCode()
    {
        QFETCH(int, code);
        QFETCH(int, kind);
        // Only the calendar list fails; the session and authorization still succeed.
        m_calendars = failure(Error::http(code, "refused"));
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        QCOMPARE(model.appState(), AppState::somethingWrong);
        QCOMPARE(int(model.alertType()->value()->kind()), kind);
        QCOMPARE(model.firstFailedError()->code, code);
        // The stream is still asked for, with nothing to follow; the updater starts anyway.
        QCOMPARE(m_syncs, (QList<QStringList> {{}}));
        QTRY_COMPARE(m_updaterStarts, 1);

        // Shown again: a failed start is tried again, and the updater is not started twice.
        m_calendars = QList<GoogleCalendar> {calendar("a")};
        m_channels = QList<CalendarChannel> {channel("a")};
        // Retrying after the failure succeeds this time, so the state becomes configured and sync
        // follows a, while the updater count stays at 1.
        model.startIfNeeded();
        settle(model);
        QCOMPARE(model.appState(), AppState::configured);
        QCOMPARE(m_syncs.last(), QStringList {"a"});
        QCOMPARE(m_updaterStarts, 1);
    }

    void refreshAfterAnExpiredSignInResumesLiveSync()
    {
        // An invalid grant raises the expired-token alert, the same as the -10 row above.
        m_calendars = failure(Error::http(Error::oauthInvalidGrant, "invalid_grant"));
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        QCOMPARE(model.alertType()->value()->kind(), AlertType::Kind::expiredToken);

        m_calendars = QList<GoogleCalendar> {calendar("a"), calendar("b")};
        m_channels = QList<CalendarChannel> {channel("a")};
        // The alert's handler signs in again and restarts, so a second stream opens that follows
        // only a, the one calendar with a channel.
        model.alertType()->value()->handler()();
        QTRY_COMPARE(m_syncs.size(), 2);
        settle(model);
        QVERIFY(m_calls.contains("authorize"));
        QCOMPARE(model.appState(), AppState::configured);
        QCOMPARE(m_syncs.last(), QStringList {"a"});
    }

    void aRefusedOrFailedSignInFromTheAlert()
    {
        m_calendars = failure(Error::http(403, "scopes"));
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        // A refused sign-in, answered false, opens no new stream and raises no alert; clearing the
        // alert first makes its absence afterwards a real check.
        m_authorize = false;
        model.alertType()->clear();
        model.reauthorize();
        QTRY_VERIFY(m_calls.contains("authorize"));
        QCoreApplication::processEvents();
        QCOMPARE(m_syncs.size(), 1);
        QVERIFY(!model.alertType()->isSet());

        // A failing sign-in raises the alert matching its code, here the scopes error for 403, and
        // puts the state in somethingWrong.
        m_authorize = failure(Error::http(403, "still not"));
        model.reauthorize();
        QTRY_VERIFY(model.alertType()->isSet());
        QCOMPARE(model.alertType()->value()->kind(), AlertType::Kind::authenticationScopesError);
        QCOMPARE(model.appState(), AppState::somethingWrong);
    }

    void aStartWhileOneRunsIsIgnored()
    {
        // While the gate holds authSession, further startIfNeeded and refresh calls are dropped,
        // leaving one session read and, once the gate fires, one stream.
        OneShot gate;
        m_sessionGate = &gate;
        MainViewModel model;
        model.startIfNeeded();
        QVERIFY(model.isStarting());
        model.startIfNeeded();
        model.refresh();
        gate.fire();
        settle(model);
        QCOMPARE(m_calls.count("authSession"), 1);
        QCOMPARE(m_syncs.size(), 1);
    }

    // cached is the cache right after the tap: following a adds it beside b and unfollowing b
    // empties it, whether or not the service call then fails.
    void followAndUnfollow_data()
    {
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("cached");
        QTest::newRow("follow") << "a" << false << "addCalendar:a" << QStringList {"a", "b"};
        QTest::newRow("unfollow") << "b" << false << "cleanUp:b" << QStringList();
        QTest::newRow("failing follow") << "a" << true << "addCalendar:a" << QStringList {"a", "b"};
        QTest::newRow("failing unfollow") << "b" << true << "cleanUp:b" << QStringList();
    }

    void followAndUnfollow()
    {
        QFETCH(QString, tapped);
        QFETCH(bool, fails);
        QFETCH(QString, call);
        QFETCH(QStringList, cached);
        m_calendars = QList<GoogleCalendar> {calendar("a"), calendar("b")};
        m_channels = QList<CalendarChannel> {channel("b")};
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        if (fails)
            m_toggle = failure(Error::http(500, "no channel"));

        model.toggleCalendar(calendar(tapped));
        QCOMPARE(idsOf(m_cache.calendars()), cached);
        // The tapped row flips at once: a becomes selected and b unselected.
        QCOMPARE(model.calendars().at(tapped == "a" ? 0 : 1).isSelected, tapped == "a");
        QTRY_VERIFY(m_calls.contains(call));
        // Lets the queued answer of the toggle call reach the model before the alert is checked.
        QCoreApplication::processEvents();
        QCOMPARE(model.alertType()->isSet(), fails);
        if (fails) {
            QCOMPARE(model.alertType()->value()->kind(), AlertType::Kind::simpleError);
            QCOMPARE(m_log->errors().size(), 1);
        }
    }

    // Step 1 makes cleanUpAll fail, step 2 the sign-out and step 3 saving the note; the steps run
    // as note, cleanUpAll, forgetAll and then signOut.
    void signOutStopsAtTheFirstFailingStep_data()
    {
        QTest::addColumn<int>("failingStep"); // 0: none
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("tracked");
        QTest::newRow("all steps")
            << 0 << QStringList {"note", "cleanUpAll", "forgetAll", "signOut"} << true;
        QTest::newRow("channels fail")
            << 1 << QStringList {"note", "cleanUpAll", "withdraw note"} << false;
        QTest::newRow("sign-out fails")
            << 2 << QStringList {"note", "cleanUpAll", "forgetAll", "signOut"} << false;
        QTest::newRow("the note cannot be saved") << 3 << QStringList {"note"} << false;
    }

    void signOutStopsAtTheFirstFailingStep()
    {
        QFETCH(int, failingStep);
        QFETCH(QStringList, calls);
        QFETCH(bool, tracked);
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        m_calls.clear();
        if (failingStep == 1)
            m_cleanUpAll = failure(Error::http(500, "stop failed"));
        if (failingStep == 2)
            m_signOut = failure(Error::make(ErrorDomain::keychain, 1, "locked"));
        if (failingStep == 3)
            m_note = failure(Error::make(ErrorDomain::io, 28, "No space left on device"));
        QSignalSpy finished(&model, &MainViewModel::logoutFinished);
        model.logout();
        QTRY_COMPARE(finished.size(), 1);
        // The signal carries true only when every step has succeeded.
        QCOMPARE(finished.first().first().toBool(), failingStep == 0);
        QCOMPARE(m_calls, calls);
        QCOMPARE(m_analytics->events().size(), tracked ? 1 : 0);
        if (tracked)
            QCOMPARE(m_analytics->events().first().name, "signOut");
        // Once the channels are stopped, nothing of this account reaches the screens.
        QCOMPARE(model.isSyncing(), failingStep == 1 || failingStep == 3);
        QVERIFY(!model.alertType()->isSet());
        // Only a failed note is logged as an error, and no failure raises an alert.
        QCOMPARE(m_log->errors().size(), failingStep == 3 ? 1 : 0);
    }

    // The clean-up failed with nothing stopped: the account stays as it was, so a start that
    // the sign-out had ended goes on and opens live sync for the followed calendars.
    void aFailedSignOutLetsTheStartItEndedGoOn()
    {
        m_calendars = QList<GoogleCalendar> {calendar("a")};
        m_channels = QList<CalendarChannel> {channel("a")};
        // Only the clean-up fails, so nothing has been stopped when the logout ends.
        m_cleanUpAll = failure(Error::make(ErrorDomain::database, 5, "database is locked"));
        OneShot gate;
        m_sessionGate = &gate;
        MainViewModel model;
        model.startIfNeeded();
        QSignalSpy finished(&model, &MainViewModel::logoutFinished);
        // The logout runs while the start is still held at the gate.
        model.logout();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        // Releasing the gate after the failed logout lets the start resume and open sync for a,
        // without signOut ever being called.
        gate.fire();
        QTRY_VERIFY(model.isSyncing());
        settle(model);
        QCOMPARE(m_syncs, (QList<QStringList> {{"a"}}));
        QCOMPARE(model.appState(), AppState::configured);
        QVERIFY(!m_calls.contains("signOut"));
        QVERIFY(!model.alertType()->isSet());
    }

    void aFailingStreamIsLogged()
    {
        MainViewModel model;
        model.startIfNeeded();
        settle(model);
        // Ending the stream with an error is logged once and leaves the screen configured.
        m_streams.last().continuation().finish(Error::http(500, "relay down"));
        QTRY_COMPARE(m_log->errors().size(), 1);
        QCOMPARE(model.appState(), AppState::configured);
    }
};

TOLVO_TEST_MAIN(MainViewModelTest)
#include "MainViewModelTest.moc"
