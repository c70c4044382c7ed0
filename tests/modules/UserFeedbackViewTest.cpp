/*
 * Tests the feedback form window: its size and placement, placeholders, focus and Tab order,
 * validation outlines, sending, and the live crash reporter's feedback upload. init opens a fresh
 * dependency scope holding a feedback client that records submissions into a shared FeedbackLog;
 * cleanup deletes remaining top-level windows before dropping that scope. Each form test creates a
 * UserFeedbackWindowController with new and keeps only its window in a QPointer, which empties
 * once the window is destroyed, so tests can wait for the form to go. The last test leaves the
 * form aside and drives CrashReporter against a local fake reporting server.
 */
#include "FormTestSupport.h"
#include "support/FakeReportingServer.h"
#include "support/TestMain.h"
#include "support/TopLevelWindows.h"

#include "components/AlertPresenter.h"
#include "components/MacEditorTextView.h"
#include "components/StyledButton.h"
#include "components/TolvoTextField.h"
#include "components/ValidationFrame.h"
#include "core/Dependencies.h"
#include "modules/Feedback/UserFeedbackView.h"
#include "modules/Feedback/UserFeedbackViewModel.h"
#include "modules/Feedback/UserFeedbackWindowController.h"
#include "platform/CrashReporter.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>

using namespace tolvo;
using namespace tolvo::test;

class UserFeedbackViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DependencyScope> m_scope;
    std::shared_ptr<FeedbackLog> m_log;

    // Types a name, email and description that pass the form's checks, giving each widget focus
    // before sending its keys.
    static void fill(UserFeedbackView &view)
    {
        view.nameField()->setFocus();
        QTest::keyClicks(view.nameField(), QStringLiteral("Ann"));
        view.emailField()->setFocus();
        QTest::keyClicks(view.emailField(), QStringLiteral("ann@example.com"));
        view.commentsEditor()->editor()->setFocus();
        QTest::keyClicks(view.commentsEditor()->editor(), QStringLiteral("It broke"));
    }

private slots:
    void init()
    {
        m_log = std::make_shared<FeedbackLog>();
        m_scope = std::make_unique<DependencyScope>();
        // Every submission in a test lands in m_log; its reports stay empty until a send reaches
        // the client.
        m_scope->set(feedbackClient(m_log));
    }

    void cleanup()
    {
        test::deleteTopLevelWindows();
        // Leftover windows go first, while the scope that supplied their dependencies still
        // exists.
        m_scope.reset();
    }

    void opensCentredAtItsSize()
    {
        // Building the controller opens the window; the test holds the window only through a
        // QPointer.
        auto *controller = new UserFeedbackWindowController;
        QPointer<FormWindow> window = controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The window opens at 500 by 600.
        QCOMPARE(window->size(), QSize(500, 600));
        // Centred, give or take the frame the platform adds.
        QVERIFY((window->geometry().center() - window->screen()->availableGeometry().center())
                    .manhattanLength()
            <= 4);
        UserFeedbackView &view = *controller->view();
        QCOMPARE(view.sendButton()->size(), UserFeedbackView::sendButtonSize);
        QCOMPARE(view.nameField()->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(view.emailField()->placeholderText(), QStringLiteral("Email address"));
        QVERIFY(view.commentsEditor()->height() > 150);
        // Sending an empty form shows "Empty inputs", outlines all three frames and submits
        // nothing.
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        QVERIFY(view.alertPresenter()->messageBox());
        QCOMPARE(view.alertPresenter()->messageBox()->text(), QStringLiteral("Empty inputs"));
        // What is missing is outlined, as in the meeting forms.
        QVERIFY(view.nameFrame()->isInvalid());
        QVERIFY(view.emailFrame()->isInvalid());
        QVERIFY(view.commentsFrame()->isInvalid());
        QVERIFY(m_log->reports.isEmpty());
        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        // The window is not gone inside the click, so the pointer is polled until it empties.
        QTRY_VERIFY(!window);
    }

    // Typing goes into the name as soon as the form opens; Tab then walks the form top to
    // bottom, through the description (which keeps no tab character) to Send, then Close.
    void opensWithTheNameFocused()
    {
        auto *controller = new UserFeedbackWindowController;
        QPointer<FormWindow> window = controller->window();
        UserFeedbackView &view = *controller->view();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(QApplication::focusWidget(), view.nameField());
        // Keys go to the window handle, not a widget, so they land wherever focus is; the name
        // gets them only if it is focused on opening.
        for (char key : {'A', 'n', 'n'})
            QTest::keyClick(window->windowHandle(), key);
        QCOMPARE(view.model()->username(), QStringLiteral("Ann"));
        const QList<QWidget *> order {view.emailField(), view.commentsEditor()->editor(),
            view.sendButton(), view.closeButton(), view.nameField()};
        // Five Tabs visit email, description, Send and Close, then wrap back to the name.
        for (QWidget *next : order) {
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // The Tab pressed inside the description moved focus and left no character in the
        // comments.
        QCOMPARE(view.model()->comments(), QString());
        // Backtab from the name wraps round to Close.
        QTest::keyClick(window->windowHandle(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), view.closeButton());
    }

    void outlinesFollowTheChecks()
    {
        auto *controller = new UserFeedbackWindowController;
        UserFeedbackView &view = *controller->view();
        // A 1 ms debounce lets the model's delayed checks run almost at once, so the polled waits
        // stay short.
        view.model()->setDebounceInterval(1);
        view.emailField()->setFocus();
        QTest::keyClicks(view.emailField(), QStringLiteral("ann@"));
        // The half-typed address "ann@" is outlined without any wait.
        QVERIFY(view.emailFrame()->isInvalid());
        view.commentsEditor()->editor()->setFocus();
        QTest::keyClicks(view.commentsEditor()->editor(), QStringLiteral("x"));
        // Typing one character and erasing it leaves the description empty, an outline that is
        // polled for.
        QTest::keyClick(view.commentsEditor()->editor(), Qt::Key_Backspace);
        QTRY_VERIFY(view.commentsFrame()->isInvalid());
    }

    void sentReportClosesOnOk()
    {
        auto *controller = new UserFeedbackWindowController;
        QPointer<FormWindow> window = controller->window();
        UserFeedbackView &view = *controller->view();
        view.model()->setDebounceInterval(1);
        fill(view);
        QTRY_VERIFY(view.model()->formIsValid());
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        QTRY_VERIFY(view.alertPresenter()->messageBox());
        QCOMPARE(view.alertPresenter()->messageBox()->text(), QStringLiteral("Report sent"));
        // Pressing the alert's first button closes the window; exactly one report reached the
        // client.
        view.alertPresenter()->messageBox()->buttons().first()->click();
        QTRY_VERIFY(!window);
        QCOMPARE(m_log->reports.size(), 1);
    }

    void twoCommandsOpenTwoEmptyForms()
    {
        auto *first = new UserFeedbackWindowController;
        first->view()->model()->setUsername(QStringLiteral("Ann"));
        auto *second = new UserFeedbackWindowController;
        QVERIFY(first->window() != second->window());
        QCOMPARE(second->view()->model()->username(), QString());
    }

    void windowClosedWhileSendingIsLeftAlone()
    {
        // With a gate set, the recorded send stays unfinished until fire(), so the window can be
        // closed mid-send.
        m_log->gate = std::make_shared<OneShot>();
        auto *controller = new UserFeedbackWindowController;
        QPointer<FormWindow> window = controller->window();
        UserFeedbackView &view = *controller->view();
        view.model()->setDebounceInterval(1);
        fill(view);
        QTRY_VERIFY(view.model()->formIsValid());
        view.submitTapped();
        QTRY_COMPARE(m_log->reports.size(), 1);
        window->close();
        QTRY_VERIFY(!window);
        // Finishing the send after its window is gone must leave no message box among the
        // top-level widgets.
        m_log->gate->fire();
        QCoreApplication::processEvents();
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *remaining : windows)
            QVERIFY(!qobject_cast<QMessageBox *>(remaining));
    }

    // The live client, through a reporter posting to the loopback reporting fake.
    void liveClientReportsOnlyWhatWasAccepted()
    {
        FakeReportingServer fake;
        // The fake's crashDsn points the reporter at the local server.
        CrashReporter reporter(fake.crashDsn(), QStringLiteral("1.0"));
        const VoidResult sent = QCoro::waitFor(reporter.sendFeedback(QStringLiteral("user message"),
            UserFeedback {{}, QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                QStringLiteral("It broke")}));
        QVERIFY(sent);
        // One feedback send posts two requests: the message event first, then the feedback, which
        // carries the same event_id.
        QCOMPARE(fake.crashReports().size(), 2);
        const QJsonObject message = fake.crashReports()[0].body;
        const QJsonObject feedback = fake.crashReports()[1].body;
        QCOMPARE(message.value("message").toString(), QStringLiteral("user message"));
        QCOMPARE(feedback.value("event_id"), message.value("event_id"));
        QCOMPARE(feedback.value("name").toString(), QStringLiteral("Ann"));
        QCOMPARE(feedback.value("email").toString(), QStringLiteral("ann@example.com"));
        QCOMPARE(feedback.value("comments").toString(), QStringLiteral("It broke"));

        // A refused report and a reporter without an address are failures, never success.
        CrashReporter elsewhere(QStringLiteral("http://key@127.0.0.1:1/7"), QStringLiteral("1.0"));
        QVERIFY(!QCoro::waitFor(elsewhere.sendFeedback(QStringLiteral("user message"), {})));
        // An empty address is a failure too.
        CrashReporter nowhere(QString(), QStringLiteral("1.0"));
        QVERIFY(!QCoro::waitFor(nowhere.sendFeedback(QStringLiteral("user message"), {})));
    }
};

TOLVO_WIDGET_TEST_MAIN(UserFeedbackViewTest)

#include "UserFeedbackViewTest.moc"
