// Walks the real main window through its screens over the loopback fakes (the OAuth and
// Calendar fakes, the relay, the sync engine, the database and a local calendar store in a
// temporary folder) and grabs the whole X screen to a PNG at each step. Meant to run under
// Xvfb with a window manager (tools/screens/grab does that), so that placement, frames and
// popups show as a user sees them.
//   tolvo-screens --out FOLDER [--dark]

#include "LiveSyncFixture.h"
#include "app/ContentView.h"
#include "app/FeedbackCommand.h"
#include "app/MainWindow.h"
#include "components/Appearance.h"
#include "components/ElidingComboBox.h"
#include "components/Fonts.h"
#include "components/MacEditorTextView.h"
#include "components/StyledButton.h"
#include "components/TolvoTextField.h"
#include "modules/App/AppViewModel.h"
#include "modules/Calendar/CalendarHeaderView.h"
#include "modules/Calendar/CalendarPeriodView.h"
#include "modules/Calendar/EventBlock.h"
#include "modules/Calendar/IntuitiveCalendarView.h"
#include "modules/Calendar/MonthCalendarView.h"
#include "modules/Calendar/TimelineView.h"
#include "modules/Feedback/UserFeedbackView.h"
#include "modules/Main/CalendarMenuItem.h"
#include "modules/Main/MainView.h"
#include "modules/Main/MainViewModel.h"
#include "modules/Meetings/MeetingsListView.h"
#include "modules/Meetings/MeetingsListViewModel.h"
#include "modules/Onboarding/AuthView.h"
#include "modules/Onboarding/OnboardingAppleCalendarSelectionView.h"
#include "modules/Onboarding/OnboardingAppleCalendarSupportView.h"
#include "modules/Onboarding/OnboardingCalendarRow.h"
#include "modules/Onboarding/OnboardingView.h"
#include "modules/Settings/IntegrationsSettingsView.h"
#include "modules/Settings/SettingsView.h"
#include "support/FakeClock.h"
#include "support/FakeOAuthServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace tolvo;
using test::LiveSyncFixture;

namespace {

// Grants calendar access at once, so the local calendar step needs no dialog.
QCoro::Task<Result<bool>> consent()
{
    co_return true;
}

// Polls every 20 ms while processing events. It returns the condition's last value, so callers
// learn whether it came true within the limit (10 s by default).
bool waitFor(const std::function<bool()> &condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    return condition();
}

// Files are named "name-suffix.png". The suffix carries the screen size and the appearance, so
// light and dark runs on different screens do not overwrite each other.
class Grabber
{
public:
    Grabber(QString folder, QString suffix)
        : m_folder(std::move(folder))
        , m_suffix(std::move(suffix))
    {
        // The folder and its parents are created here; a failure only shows later, when saving
        // fails.
        QDir().mkpath(m_folder);
    }

    // The whole screen, frames and popups included, once painting has settled.
    void operator()(const QString &name)
    {
        // Gives layout and painting time to settle before the grab.
        QTest::qWait(400);
        const QString path
            = QDir(m_folder).filePath(QStringLiteral("%1-%2.png").arg(name, m_suffix));
        // A window id of 0 grabs the entire screen, window-manager frames and popups included.
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        QTextStream(stdout) << path << '\n';
    }

private:
    QString m_folder;
    QString m_suffix;
};

void click(QAbstractButton *button)
{
    // A null button or one that never becomes visible and enabled is reported and skipped, so one
    // missing step does not end the walk.
    if (button && waitFor([button] { return button->isVisible() && button->isEnabled(); }))
        button->click();
    else
        qWarning("A button to press did not show");
}

QAbstractButton *buttonNamed(const QString &text)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->text().remove(QLatin1Char('&')) == text)
                return button;
        }
    }
    return nullptr;
}

// Where the window manager put a window's frame, and whether all of it is on screen.
void reportFrame(const QString &name, const QWidget *window)
{
    // The frame geometry includes the window manager's decoration. The available geometry leaves
    // out panels, so a frame under a panel counts as off screen.
    const QRect frame = window->frameGeometry();
    const QRect area = window->screen()->availableGeometry();
    QTextStream(stdout) << name << " frame " << frame.x() << ',' << frame.y() << ' '
                        << frame.width() << 'x' << frame.height()
                        << (area.contains(frame) ? " on screen" : " OFF SCREEN") << '\n';
}

// Returns the first `View` found inside a visible top-level window, or nullptr if none holds one.
template<typename View> View *openView()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            if (auto *view = window->findChild<View *>())
                return view;
        }
    }
    return nullptr;
}

void closeOtherWindows(QWidget *main)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != main && window->isVisible())
            window->close();
    }
    // The pause lets the closes be processed before the next step opens another window.
    QTest::qWait(100);
}

// Builds a timed event in the JSON shape the Google fake takes. The end is start plus `minutes` ×
// 60 s, so at(0, 10) with 60 gives 10:00 to 11:00 local time, written in UTC. A `meet` event also
// gets a hangoutLink.
QJsonObject timed(const QString &summary, const QDateTime &start, int minutes,
    const QString &location = {}, bool meet = false)
{
    QJsonObject event {{"summary", summary},
        {"start", QJsonObject {{"dateTime", start.toString(Qt::ISODate)}}},
        {"end", QJsonObject {{"dateTime", start.addSecs(60 * minutes).toString(Qt::ISODate)}}}};
    if (!location.isEmpty())
        event["location"] = location;
    if (meet)
        event["hangoutLink"] = QStringLiteral("https://meet.google.com/abc-defg-hij");
    return event;
}

QJsonObject allDay(const QString &summary, QDate first, int days)
{
    // The end date is exclusive, so (today, 1) ends tomorrow: one full day.
    return {{"summary", summary}, {"start", QJsonObject {{"date", first.toString(Qt::ISODate)}}},
        {"end", QJsonObject {{"date", first.addDays(days).toString(Qt::ISODate)}}}};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tolvo"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNGs."),
        QStringLiteral("folder"), QStringLiteral("screens")});
    parser.addOption({QStringLiteral("dark"), QStringLiteral("The dark appearance.")});
    parser.process(app);
    const bool dark = parser.isSet(QStringLiteral("dark"));
    // The appearance is overridden before any widget exists, so every screen is drawn in the
    // chosen scheme.
    Appearance::instance().setOverride(dark ? ColorScheme::dark : ColorScheme::light);
    app.setFont(applicationFont());
    // Test mode points QStandardPaths away from the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    Dependencies::setContext(DependencyContext::test);
    // On a 1920×1080 screen with --dark, the suffix becomes "1920x1080-dark".
    const QString screenSize = QStringLiteral("%1x%2")
                                   .arg(app.primaryScreen()->size().width())
                                   .arg(app.primaryScreen()->size().height());
    Grabber grab(parser.value(QStringLiteral("out")),
        screenSize + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));

    // A fixed "now" at 08:00 today, so that no reminder covers the screen while it is grabbed.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = QDate::currentDate();
    // The clock is fixed at 08:00 local time today, so the events placed from 10:00 onward are
    // still ahead when the screens are grabbed.
    test::FakeClock clock(QDateTime(today, QTime(8, 0), zone));
    // Takes a day offset from today and a local wall time, and returns it in UTC. For example,
    // at(1, 9) is tomorrow at 09:00 in the system zone.
    const auto at = [&](int day, int hour, int minute = 0) {
        return QDateTime(today.addDays(day), QTime(hour, minute), zone).toUTC();
    };

    LiveSyncFixture loop;
    // Exit code 1: the fakes are down. Codes 2, 3 and 4 below mark later steps that did not come
    // up.
    if (!loop.ready) {
        qCritical("The loopback fakes did not start");
        return 1;
    }
    // A local calendar whose name is longer than any picker.
    if (!loop.store->createCalendar(
            QStringLiteral("A very long local calendar name that keeps going past every edge"),
            QStringLiteral("#16a765"), LocalCalendarSource::local))
        qWarning("The long-named local calendar was not made");
    const QString team = QStringLiteral("team@group.calendar.google.com");
    const QString personal = QStringLiteral("me@example.org");
    const QString project = QStringLiteral("project@group.calendar.google.com");
    loop.google.addCalendar(team, QStringLiteral("Team"), QStringLiteral("#ac725e"));
    loop.google.addCalendar(personal, QStringLiteral("Personal"), QStringLiteral("#4986e7"));
    loop.google.addCalendar(project,
        QStringLiteral("Project Apollo – launch planning and weekly reviews"),
        QStringLiteral("#16a765"));
    // Design review (10:00–11:00), Standup (10:15–10:45) and 1:1 (10:30–11:30) overlap, giving
    // today three concurrent events.
    loop.google.addEvent(team, timed("Design review", at(0, 10), 60, "Room 4.12", true));
    loop.google.addEvent(personal, timed("1:1 with Alex", at(0, 10, 30), 60, "Café"));
    loop.google.addEvent(project, timed("Standup", at(0, 10, 15), 30, {}, true));
    loop.google.addEvent(team, timed("Quick sync", at(0, 13), 15, "Hallway"));
    loop.google.addEvent(personal, allDay("Company offsite", today, 1));
    // 60 × 32 minutes from tomorrow at 09:00 runs to 17:00 the day after, so the event spans three
    // days.
    loop.google.addEvent(project, timed("Conference", at(1, 9), 60 * 32, "Berlin"));
    loop.google.addEvent(
        team, timed(QStringLiteral("Quarterly planning ").repeated(16).left(300), at(1, 15), 60));
    // Four 45-minute interviews on the day after tomorrow, at 09:00, 11:00, 13:00 and 15:00.
    for (int i = 0; i < 4; ++i)
        loop.google.addEvent(
            team, timed(QStringLiteral("Interview %1").arg(i + 1), at(2, 9 + 2 * i), 45, "Room 2"));

    test::FakeOAuthServer oauth;
    // The Google fake accepts only access tokens the OAuth fake issued.
    loop.google.acceptAccessTokensFrom(
        [&oauth](const QString &token) { return oauth.isValidAccessToken(token); });
    const auto scheduler = std::make_shared<TimerScheduler>(clock.clock());
    const auto current = std::make_shared<CurrentAuthSession>();
    const LoggerClient logger = LoggerClient::recording(loop.log);
    GoogleClient::Environment environment;
    environment.secrets = SecretStore::inMemory(std::make_shared<InMemorySecrets>());
    environment.oauth = oauth.config();
    // The first sign-in meets a browser that starts and never comes up: the page waits.
    environment.openBrowser
        = [stalled = std::make_shared<bool>(true), real = oauth.browser()](
              const QUrl &url) { return std::exchange(*stalled, false) || real(url); };
    environment.logger = logger;
    environment.current = current;
    const QUrl relay(QStringLiteral("http://127.0.0.1:%1").arg(loop.backend.port()));
    CalendarAccessPrompt prompt;
    prompt.ask = consent;
    const AppleCalendarClient local
        = AppleCalendarClient::over(std::make_shared<AppleCalendarSession>(loop.store,
            UserDefaultsClient::atPath(loop.folder.filePath(QStringLiteral("app.ini"))), prompt));
    AppUpdater updater;
    updater.startUpdater = [] {};
    updater.checkForUpdates = [] {};
    updater.canCheckForUpdatesPublisher = Publisher<bool>::just({false});
    updater.updateCheckResults = Publisher<UpdateCheckResult>::just({});

    DependencyScope scope;
    scope.set(scheduler)
        .set(CalendarContext {
            zone, QLocale(QLocale::English, QLocale::UnitedStates), Qt::Sunday, clock.clock()})
        .set(EventsTimerManager::keepingMarksIn(loop.database))
        .set(CacheManager::liveValue())
        .set(DateManager::liveValue())
        .set(SyncBus::liveValue())
        .set(current)
        .set(GoogleClient::make(environment))
        .set(GoogleCalendarClient::make(
            {loop.google.apiRoot(), relay, current, logger, QTimeZone::utc()}))
        .set(loop.database)
        .set(loop.client)
        .set(local)
        .set(UserDefaultsClient::atPath(loop.folder.filePath(QStringLiteral("defaults.ini"))))
        .set(updater)
        .set(logger)
        .set(AnalyticsManager::recording(std::make_shared<AnalyticsRecorder>()))
        .set(NotificationHandler {[](const QString &, const QString &, const QString &) {}});

    AppViewModel model;
    MainWindow::Commands commands;
    commands.makeMainScreen = [] { return new MainView; };
    commands.openFeedback = [] { openFeedbackWindow(); };
    // The settings command is built before the window exists, so it captures this pointer by
    // reference; the pointer is set once the window is made.
    MainWindow *windowPointer = nullptr;
    commands.openSettings = [&windowPointer] { SettingsView::openWindow(windowPointer); };
    MainWindow window(&model, commands);
    windowPointer = &window;
    // With no transition, pages switch at once and no grab catches one halfway.
    window.content()->onboarding()->setTransitionDuration(0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;

    OnboardingView *onboarding = window.content()->onboarding();
    grab(QStringLiteral("01-welcome"));
    reportFrame(QStringLiteral("welcome"), &window);
    click(onboarding->getStartedButton());
    grab(QStringLiteral("02-sign-in"));
    AuthView *auth = onboarding->authPage();
    click(auth->signInButton());
    // The address field showing marks the page waiting on the stalled browser.
    waitFor([&] { return auth->addressField()->isVisible(); });
    grab(QStringLiteral("02-sign-in-waiting"));
    // Cancel, then sign in again: this second launch reaches the OAuth fake, so sign-in completes.
    click(auth->cancelButton());
    click(auth->signInButton());
    waitFor([&] { return onboarding->currentPage() == onboarding->supportPage(); });
    grab(QStringLiteral("03-local-calendar"));
    click(onboarding->supportPage()->enableButton());
    waitFor([&] { return onboarding->currentPage() == onboarding->selectionPage(); });
    grab(QStringLiteral("04-choose-calendar"));
    // Picks the first calendar row, if there is one, before continuing.
    if (!onboarding->selectionPage()->rows().isEmpty())
        QTest::mouseClick(onboarding->selectionPage()->rows().first(), Qt::LeftButton);
    click(onboarding->selectionPage()->continueButton());

    if (!waitFor([&] { return window.content()->mainScreen() != nullptr; }))
        return 3;
    auto *main = qobject_cast<MainView *>(window.content()->mainScreen());
    // Waits for a row for each of the three Google calendars added above.
    waitFor([&] { return main->calendarRows().size() == 3; });
    for (int i = 0; i < 3; ++i) {
        // Each toggle rebuilds the rows: take the row afresh.
        const int followed = loop.google.requests().size();
        QTest::mouseClick(main->calendarRows().at(i)->symbolButton(), Qt::LeftButton);
        waitFor([&] { return loop.google.requests().size() > followed; });
        QTest::qWait(300);
    }
    auto *list = qobject_cast<MeetingsListView *>(main->meetingsList());
    if (!list)
        return 4;
    // Waits for at least 8 of the 11 events added above, then for loading to end.
    waitFor([&] { return list->viewModel()->eventsModel().size() >= 8; });
    waitFor([&] { return !list->viewModel()->isLoading(); });
    grab(QStringLiteral("05-month"));
    reportFrame(QStringLiteral("main window"), &window);

    IntuitiveCalendarView *screen = list->calendarScreen();
    // Switches the calendar screen through its header button and lets the new view lay out.
    const auto show = [&](CalendarViewType type) {
        screen->header()->viewTypeButton(type)->click();
        QTest::qWait(200);
    };
    // Returns the identifier of the first loaded event with that summary, or a null QUuid when
    // none matches.
    const auto findEvent = [&](const QString &title) -> QUuid {
        for (const auto &item : list->viewModel()->eventsModel()) {
            if (item->event().summary == title)
                return item->event().identifier;
        }
        return {};
    };

    show(CalendarViewType::week);
    // The cast fails unless the week view is showing, and then the step is skipped.
    if (auto *week = qobject_cast<TimelineView *>(screen->view())) {
        week->scrollArea()->verticalScrollBar()->setValue(9 * 80);
        grab(QStringLiteral("06-week"));
        if (EventBlock *block = week->blockFor(findEvent(QStringLiteral("Design review")))) {
            // A double-click at the block's centre opens its popover. The popover is closed after
            // the grab, so it does not cover the next view.
            QTest::mouseDClick(block, Qt::LeftButton, {}, block->rect().center());
            grab(QStringLiteral("07-week-popover"));
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        }
    }
    show(CalendarViewType::day);
    if (auto *day = qobject_cast<TimelineView *>(screen->view())) {
        // The day view is grabbed once where it opens and once after scrolling down.
        grab(QStringLiteral("08-day-midnight"));
        day->scrollArea()->verticalScrollBar()->setValue(9 * 80);
        grab(QStringLiteral("09-day"));
    }
    show(CalendarViewType::agenda);
    grab(QStringLiteral("10-agenda"));
    show(CalendarViewType::month);
    if (auto *month = qobject_cast<MonthCalendarView *>(screen->view())) {
        if (QWidget *chip = month->chipFor(findEvent(QStringLiteral("Interview 1")))) {
            QTest::mouseDClick(chip, Qt::LeftButton, {}, chip->rect().center());
            grab(QStringLiteral("11-month-popover"));
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        }
    }

    window.settingsAction()->trigger();
    grab(QStringLiteral("12-settings"));
    // `openWindow` is called again to get a settings view to drive: the integrations tab, the
    // permission button, then the picker.
    if (SettingsView *settings = SettingsView::openWindow(&window)) {
        settings->selectTab(SettingsView::Tab::integrations);
        click(settings->integrationsPane()->permissionButton());
        QComboBox *picker = settings->integrationsPane()->picker();
        waitFor([picker] { return picker->isVisible() && picker->count() > 1; });
        int longest = 0;
        // Picks the item with the longest text; among equal lengths, the earlier item wins.
        for (int i = 1; i < picker->count(); ++i) {
            if (picker->itemText(i).size() > picker->itemText(longest).size())
                longest = i;
        }
        picker->setCurrentIndex(longest);
        grab(QStringLiteral("12-settings-integrations"));
    }
    closeOtherWindows(&window);

    window.sendFeedbackAction()->trigger();
    grab(QStringLiteral("15-feedback"));
    // Send is pressed with every field still empty, and the result is grabbed.
    if (QAbstractButton *send = buttonNamed(QStringLiteral("Send"))) {
        send->click();
        grab(QStringLiteral("16-feedback-empty"));
    }
    closeOtherWindows(&window);
    // Very long texts typed into every field: the window keeps its size and the form its
    // layout; the description scrolls.
    window.sendFeedbackAction()->trigger();
    // Long input is typed in with key clicks, so it goes through the fields as a user's typing
    // would.
    if (auto *feedback = openView<UserFeedbackView>()) {
        QTest::keyClicks(feedback->nameField(), QStringLiteral("Maximiliane ").repeated(20));
        QTest::keyClicks(feedback->emailField(),
            QStringLiteral("a.very.long.address.").repeated(8) + QStringLiteral("@example.org"));
        QTest::keyClicks(feedback->commentsEditor()->editor(),
            QStringLiteral("The reminder came twice and then not at all. ").repeated(40));
        grab(QStringLiteral("16-feedback-long"));
        reportFrame(QStringLiteral("feedback window"), feedback->window());
    }
    closeOtherWindows(&window);

    // The add form's Save is pressed with nothing filled in, like the feedback form above.
    click(list->addButton());
    grab(QStringLiteral("13-add-meeting"));
    if (QAbstractButton *save = buttonNamed(QStringLiteral("Save"))) {
        save->click();
        grab(QStringLiteral("14-add-meeting-empty"));
    }
    closeOtherWindows(&window);

    click(main->logoutButton());
    // The after-logout screen is grabbed only if onboarding returns within the wait.
    if (waitFor([&] { return window.content()->currentScreen() == onboarding; })) {
        grab(QStringLiteral("17-welcome-after-logout"));
        reportFrame(QStringLiteral("welcome after logout"), &window);
    }

    window.close();
    return 0;
}
