/*
 * Builds a MainWindow over a real AppViewModel and a Commands set whose callbacks only count their
 * calls, with ShellFakes made first in every test. The tests read the menu bar's entries, trigger
 * the window's actions and compare the counters, drive the model's destination to watch the
 * content swap screens, resize and recentre, and push values through the fakes' channels
 * (canCheck, updateResults) to see the window or the presenter react. Top-level windows a test
 * leaves open are deleted by cleanup after each test.
 */
#include "app/MainWindow.h"
#include "app/ContentView.h"
#include "app/FeedbackCommand.h"
#include "app/StartUp.h"
#include "app/UpdateResultPresenter.h"
#include "modules/App/AppViewModel.h"
#include "modules/Feedback/UserFeedbackView.h"
#include "modules/Onboarding/OnboardingView.h"
#include "platform/CrashReporter.h"
#include "support/ShellFakes.h"
#include "support/TestMain.h"
#include "support/TopLevelWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

using namespace tolvo;
using namespace tolvo::test;

namespace {

// A main window whose main screen is a plain widget that counts itself.
struct Window
{
    // Members are built in declaration order, so the model and the counters exist before window's
    // constructor receives &model and the lambdas that capture this.
    explicit Window(std::function<void()> openFeedback = {})
        : window(&model, commands(std::move(openFeedback)))
    {
    }

    // makeMainScreen hands MainWindow a fresh label on each call and counts it in mainScreens, so
    // a test can tell how often a main screen was built; openFeedback is the test's own callback,
    // empty by default.
    MainWindow::Commands commands(std::function<void()> openFeedback)
    {
        MainWindow::Commands result;
        result.makeMainScreen = [this] {
            ++mainScreens;
            return new QLabel(QStringLiteral("main"));
        };
        result.openFeedback = std::move(openFeedback);
        result.openSettings = [this] { ++settingsOpened; };
        result.showAbout = [this](QWidget *) { ++aboutShown; };
        return result;
    }

    // Matches a menu title with its & mnemonic markers removed, so "&File" matches "File"; entries
    // come back in order with a separator as "-". A title with no such menu gives an empty list.
    QStringList menuTexts(const QString &title) const
    {
        for (QAction *action : window.menuBar()->actions()) {
            if (action->text().remove(QLatin1Char('&')) != title || !action->menu())
                continue;
            QStringList texts;
            for (QAction *item : action->menu()->actions())
                texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
            return texts;
        }
        return {};
    }

    AppViewModel model;
    int mainScreens = 0;
    int settingsOpened = 0;
    int aboutShown = 0;
    // Declared last so it is destroyed first, before the model and counters its callbacks point
    // to.
    MainWindow window;
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // Leaves no windows behind, so scans of the top-level widgets in the next test start empty.
    void cleanup() { test::deleteTopLevelWindows(); }

    // Menus are compared entry for entry, separators included; each trigger of the settings action
    // reaches openSettings once, so two triggers count 2.
    void menusWhereALinuxUserLooks()
    {
        ShellFakes fakes;
        Window w;
        QCOMPARE(w.menuTexts(QStringLiteral("File")),
            (QStringList {
                QStringLiteral("Settings…"), QStringLiteral("-"), QStringLiteral("Quit")}));
        QCOMPARE(w.menuTexts(QStringLiteral("Help")),
            (QStringList {QStringLiteral("About Tolvo"), QStringLiteral("Check for Updates…"),
                QStringLiteral("-"), QStringLiteral("Send Feedback")}));
        QCOMPARE(w.window.settingsAction()->shortcut(), settingsShortcut());
        QVERIFY(!settingsShortcut().isEmpty());
        w.window.settingsAction()->trigger();
        w.window.settingsAction()->trigger();
        QCOMPARE(w.settingsOpened, 2);
        w.window.aboutAction()->trigger();
        QCOMPARE(w.aboutShown, 1);
    }

    // The action starts disabled, follows every value sent on canCheck, and a trigger while
    // enabled counts exactly one update check.
    void checkForUpdatesFollowsTheUpdater()
    {
        ShellFakes fakes;
        Window w;
        QAction *check = w.window.checkForUpdatesAction();
        QVERIFY(!check->isEnabled());
        fakes.canCheck->send(true);
        QVERIFY(check->isEnabled());
        check->trigger();
        QCOMPARE(fakes.updateChecks, 1);
        fakes.canCheck->send(false);
        QVERIFY(!check->isEnabled());
    }

    void sendFeedbackOpensANewWindowEachTime()
    {
        ShellFakes fakes;
        QList<QPointer<QWidget>> opened;
        // Each window deletes itself on close; QPointer turns null once that happens, which
        // QTRY_VERIFY waits for below.
        Window w([&opened] {
            auto *window = new QWidget;
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
            opened.append(window);
        });
        w.window.sendFeedbackAction()->trigger();
        w.window.sendFeedbackAction()->trigger();
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened.at(0) && opened.at(1) && opened.at(0) != opened.at(1));
        for (const auto &window : opened)
            window->close();
        QTRY_VERIFY(!opened.at(0) && !opened.at(1));
    }

    void theFeedbackCommandOpensIndependentForms()
    {
        ShellFakes fakes;
        // A form counts while its top-level window is visible and holds a UserFeedbackView
        // anywhere among its children.
        const auto feedbackForms = [] {
            QList<QPointer<QWidget>> forms;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->findChild<UserFeedbackView *>())
                    forms.append(window);
            }
            return forms;
        };
        // Called with no main window: each call must add one independent form, and closing one
        // leaves the other open.
        openFeedbackWindow();
        openFeedbackWindow();
        const auto forms = feedbackForms();
        QCOMPARE(forms.size(), 2);
        forms.first()->close();
        QTRY_COMPARE(feedbackForms().size(), 1);
        forms.last()->close();
        QTRY_VERIFY(feedbackForms().isEmpty());
    }

    // With a stored session, showing the window tracks exactly one app_launch event and moves the
    // model to main without any input, building the main screen once.
    void showingTracksLaunchAndChecksTheStoredSession()
    {
        ShellFakes fakes;
        fakes.storedSession = true;
        Window w;
        w.window.show();
        QCOMPARE(fakes.trackedEvents(), QStringList {QStringLiteral("app_launch")});
        QTRY_COMPARE(w.model.destination(), Destination::main);
        QCOMPARE(w.mainScreens, 1);
    }

    void theContentSwapsAndSizesWithTheDestination()
    {
        ShellFakes fakes;
        Window w;
        w.window.show();
        ContentView *content = w.window.content();
        QCOMPARE(content->currentScreen(), content->onboarding());
        QCOMPARE(content->size(), ContentView::onboardingSize);
        QCOMPARE(w.window.minimumSize(), w.window.maximumSize());

        w.model.setDestination(Destination::main);
        QPointer<QWidget> main = content->mainScreen();
        QVERIFY(main);
        QCOMPARE(content->currentScreen(), main.data());
        // 1200 by 700 where the screen has the room (each screen size is measured elsewhere).
        const QSize minimum = content->mainMinimum();
        // Holds only when each side of mainMinimum is at most mainMinimumSize's, since boundedTo
        // keeps the smaller side.
        QCOMPARE(minimum, ContentView::mainMinimumSize.boundedTo(minimum));
        QCOMPARE(content->minimumSize(), minimum);
        QTRY_VERIFY(content->width() >= minimum.width() && content->height() >= minimum.height());
        // A maximum above 5000 shows that the fixed size of onboarding was lifted.
        QVERIFY(w.window.maximumWidth() > 5000);
        w.window.resize(1600, 1000);
        QTRY_VERIFY(content->width() > minimum.width());

        // Leaving main destroys the main screen; coming back builds a new one.
        w.model.setDestination(Destination::auth);
        QCOMPARE(content->currentScreen(), content->onboarding());
        QTRY_VERIFY(!main);
        QTRY_COMPARE(content->size(), ContentView::onboardingSize);
        w.model.setDestination(Destination::main);
        // The first main screen was deleted, so the return to main must call makeMainScreen again.
        QCOMPARE(w.mainScreens, 2);
    }

    // At first start, with the main screen and after Logout, the window sits in the middle of
    // its screen: not shrunk in place where the main screen's corner was.
    void theWindowIsCentredOnEachScreenOfTheApp()
    {
        ShellFakes fakes;
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Within one pixel on each axis, to allow for rounding when a size is odd.
        const auto centred = [&w] {
            const QRect area = w.window.screen()->availableGeometry();
            const QPoint offset = w.window.frameGeometry().center() - area.center();
            return qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1;
        };
        QTRY_VERIFY(centred());
        const QSize welcome = w.window.size();
        w.model.setDestination(Destination::main);
        QTRY_VERIFY(w.window.width() > welcome.width());
        QTRY_VERIFY(centred());
        w.model.setDestination(Destination::auth);
        QTRY_COMPARE(w.window.size(), welcome);
        QTRY_VERIFY(centred());
    }

    void updateOutcomesAreShown_data()
    {
        QTest::addColumn<int>("kind"); // 0 newer, 1 up to date, 2 failed
        QTest::addColumn<QString>("text");
        QTest::newRow("newer") << 0 << QStringLiteral("A new version of Tolvo is available!");
        QTest::newRow("current") << 1 << QStringLiteral("You're up to date!");
        QTest::newRow("failed") << 2 << QStringLiteral("Tolvo could not check for updates.");
    }
    void updateOutcomesAreShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        ShellFakes fakes;
        QWidget host;
        host.show();
        QList<QUrl> opened;
        // The presenter listens to the fakes' update results with host as parent, and hands URLs
        // to the lambda, so the Download button's effect can be compared.
        UpdateResultPresenter presenter(fakes.updateResults->publisher(), &host,
            [&opened](const QUrl &url) { opened.append(url); });
        UpdateCheckResult result;
        result.currentVersion = QStringLiteral("0.1.0");
        if (kind == 0)
            result.update = UpdateInfo {QStringLiteral("0.2.0"),
                QUrl(QStringLiteral("https://example.org/tolvo")), QStringLiteral("Faster.")};
        if (kind == 2)
            result.error = Error::make(ErrorDomain::network, 1, QStringLiteral("offline"));
        fakes.updateResults->send(result);
        QTRY_VERIFY(presenter.messageBox() && presenter.messageBox()->isVisible());
        QMessageBox *box = presenter.messageBox();
        QCOMPARE(box->text(), text);
        if (kind == 0) {
            QVERIFY(box->informativeText().contains(QStringLiteral("Faster.")));
            // Only the newer-version row clicks Download; it must pass the update's URL once.
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QStringLiteral("Download"))
                    button->click();
            }
            QCOMPARE(opened, QList<QUrl> {QUrl(QStringLiteral("https://example.org/tolvo"))});
        }
    }

    // The wrapped configure records whether CrashReporter::shared() was already set when analytics
    // was configured, then forwards to the recording configure so the fakes still capture the
    // arguments: an empty app version stays empty and the OS text is stored as given.
    void reportingStartsCrashReporterFirst()
    {
        ShellFakes fakes;
        AnalyticsManager analytics = AnalyticsManager::recording(fakes.analytics);
        bool reporterFirst = false;
        const auto configure = analytics.configure;
        analytics.configure = [&](const QString &token, const QString &version, const QString &os) {
            reporterFirst = CrashReporter::shared() != nullptr;
            configure(token, version, os);
        };
        startReporting(analytics, QString(), QStringLiteral("Debian GNU/Linux 12"));
        QVERIFY(reporterFirst);
        const auto configuration = fakes.analytics->configuration();
        QVERIFY(configuration);
        QCOMPARE(configuration->appVersion, QString());
        QCOMPARE(configuration->osVersion, QStringLiteral("Debian GNU/Linux 12"));
    }
};

TOLVO_WIDGET_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
