/*
 * Hosts the content view under a menu bar and keeps the window's size limits and position in step
 * with the content, its screen and the window manager's frame. Content bounds changes, screen
 * changes and every show pass through applyContentBounds, which resets the limits via updateBounds
 * and re-centres when the content switches between a fixed and a resizable size. Frame changes
 * from the FrameWatcher re-centre through the shared WindowPlacement. Menu actions call the
 * Commands callbacks or the view model, and appeared logs the launch and starts the authorization
 * check.
 */
#include "app/MainWindow.h"

#include "app/ContentView.h"
#include "components/FrameWatcher.h"
#include "core/StartTask.h"
#include "modules/App/AppViewModel.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace tolvo {

QKeySequence settingsShortcut()
{
    // Some desktops define no Preferences key, leaving the sequence empty.
    const QKeySequence preferences(QKeySequence::Preferences);
    return preferences.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : preferences;
}

MainWindow::MainWindow(AppViewModel *viewModel, Commands commands, QWidget *parent)
    : QMainWindow(parent)
    , m_viewModel(viewModel)
    , m_commands(std::move(commands))
    , m_content(new ContentView(viewModel, m_commands.makeMainScreen))
    , m_frameWatcher(new FrameWatcher(this))
{
    setWindowTitle(QStringLiteral("Tolvo"));
    setCentralWidget(m_content);
    buildMenus();
    connect(m_content, &ContentView::appeared, this, &MainWindow::appeared);
    connect(m_content, &ContentView::boundsChanged, this, &MainWindow::applyContentBounds);
    connect(m_frameWatcher, &FrameWatcher::frameChanged, this, &MainWindow::settlePlacement);
    // Sets the limits before the first show, so the window never opens smaller than its content.
    applyContentBounds();
}

int MainWindow::menuBarHeight() const
{
    const QWidget *bar = menuWidget();
    // A hidden menu bar takes no room, so it adds nothing to the limits.
    return bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
}

QSize MainWindow::contentRoom() const
{
    const QScreen *screen = this->screen();
    // Without a screen the content is given unbounded room.
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QMargins frame = m_frameWatcher->frame();
    return screen->availableGeometry().size().shrunkBy(frame) - QSize(0, menuBarHeight());
}

void MainWindow::updateBounds()
{
    // The window takes the content's bounds plus the menu bar: fixed for onboarding, a
    // minimum for the main screen (never more than the screen has room for).
    m_content->setRoom(contentRoom());
    const QSize minimum = m_content->minimumSize() + QSize(0, menuBarHeight());
    setMinimumSize(minimum);
    // Equal content limits mean the onboarding's fixed size, so the window is pinned to it as
    // well.
    if (m_content->minimumSize() == m_content->maximumSize())
        setMaximumSize(minimum);
    else
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MainWindow::applyContentBounds()
{
    updateBounds();
    const bool fixed = minimumSize() == maximumSize();
    // m_fixedSize starts true, so the first resizable content counts as a switch.
    const bool swapped = fixed != m_fixedSize;
    m_fixedSize = fixed;
    if (swapped && isVisible()) {
        // Grown where the onboarding was, the main screen would run off a small screen's
        // right and bottom edges; shrunk where the main screen was, the onboarding would sit
        // in a corner.
        placeOnScreen();
        return;
    }
    // Keeps the user's size where the new limits allow it: a 700×700 window with an 800×600
    // minimum becomes 800×700.
    resize(size().expandedTo(minimumSize()).boundedTo(maximumSize()));
}

void MainWindow::placeOnScreen()
{
    const QScreen *screen = this->screen();
    if (!screen) {
        // Cannot centre with no screen, so it only takes its least size.
        resize(minimumSize());
        return;
    }
    setGeometry(
        m_placement.place(minimumSize(), m_frameWatcher->frame(), screen->availableGeometry()));
}

void MainWindow::settlePlacement()
{
    if (!m_frameWatcher->needsPlacingAgain(m_placement))
        return;
    // The room on screen shrinks with the frame too.
    updateBounds();
    placeOnScreen();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The native window may not exist yet, so screenChanged is connected on the first show that
    // has one, and only once.
    if (!m_watchingScreen && windowHandle()) {
        m_watchingScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::applyContentBounds);
    }
    applyContentBounds();
    // Centres only on the first show the application asks for; later shows keep wherever the
    // window is.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        placeOnScreen();
    }
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    m_settings = file->addAction(tr("Settings…"));
    m_settings->setShortcut(settingsShortcut());
    // The menu roles let the platform move these items to its own standard places.
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_commands.openSettings)
            m_commands.openSettings();
    });
    file->addSeparator();
    m_quit = file->addAction(tr("Quit"));
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    // Closing every window, rather than quitting outright, lets each window's own close handling
    // run.
    connect(m_quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    m_about = help->addAction(tr("About Tolvo"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, [this] {
        if (m_commands.showAbout)
            m_commands.showAbout(this);
    });
    m_checkForUpdates = help->addAction(tr("Check for Updates…"));
    // Starts from the view model's current value and then follows its change signal.
    m_checkForUpdates->setEnabled(m_viewModel->canCheckForUpdates());
    connect(m_viewModel, &AppViewModel::canCheckForUpdatesChanged, m_checkForUpdates,
        &QAction::setEnabled);
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_viewModel)
            m_viewModel->appUpdater().checkForUpdates();
    });
    help->addSeparator();
    m_sendFeedback = help->addAction(tr("Send Feedback"));
    connect(m_sendFeedback, &QAction::triggered, this, [this] {
        if (m_commands.openFeedback)
            m_commands.openFeedback();
    });
}

void MainWindow::appeared()
{
    // The view model is held by a QPointer and may already be gone.
    if (!m_viewModel)
        return;
    m_analyticsManager->trackEvent(QStringLiteral("app_launch"), std::nullopt);
    // The check is started without being awaited.
    startDetached(m_viewModel->checkAuthorization());
}

} // namespace tolvo
