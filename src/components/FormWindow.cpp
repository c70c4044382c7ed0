#include "components/FormWindow.h"

#include "components/FrameWatcher.h"
#include "components/Palette.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvo {

void offerNoMaximize(QWidget *window)
{
    // Without the customise hint Qt gives a plain window every button the platform has.
    Qt::WindowFlags flags = window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    window->setWindowFlags(flags);
}

FormWindow::FormWindow(QSize size, QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_content(content)
    , m_size(size)
    , m_frameWatcher(new FrameWatcher(this))
{
    // The frame arrives after the window is shown: centred without it, its title bar would
    // sit higher than the middle, and above the screen on a short one.
    connect(m_frameWatcher, &FrameWatcher::frameChanged, this, &FormWindow::settlePlacement);
    setAttribute(Qt::WA_DeleteOnClose);
    offerNoMaximize(this);
    setFixedSize(size);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, palette::backgroundDark());
    setPalette(colours);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // On a screen smaller than the form, the window shrinks to the screen and the form scrolls,
    // so that its lower fields and its buttons can still be reached.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // Not a stop of its own between the form's controls; it still scrolls to the one in focus.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidget(content);
    layout->addWidget(m_scrollArea);
}

void FormWindow::present()
{
    show();
    placeOnScreen();
    raise();
    activateWindow();
}

void FormWindow::placeOnScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QMargins frame = m_frameWatcher->frame();
    setFixedSize(m_size.boundedTo(room.size().shrunkBy(frame)));
    setGeometry(m_placement.place(size(), frame, room));
}

void FormWindow::settlePlacement()
{
    if (m_frameWatcher->needsPlacingAgain(m_placement))
        placeOnScreen();
}

void FormWindow::keyPressEvent(QKeyEvent *event)
{
    // Reaches the window only when no control used the key (an open popover takes it first).
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FormWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    QWidget::closeEvent(event);
}

} // namespace tolvo
