/*
 * Signals when the frame the window manager draws around one top-level widget may have changed,
 * from the widget's own move, resize and state events and, under X11, from property notifications
 * for _NET_FRAME_EXTENTS on its native window. The watcher is the widget's child, so it is deleted
 * with it. `frame()` and `needsPlacingAgain` read the current margins and window state on demand
 * and hand them to a WindowPlacement.
 */
#include "components/FrameWatcher.h"

#include "components/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <memory>

namespace tolvo {

FrameWatcher::FrameWatcher(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
#if QT_CONFIG(xcb)
    // Without an X11 connection (another platform, or no application yet) only the widget's Qt
    // events are watched.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    // xcb allocates the reply with malloc, so the unique_ptr frees it on every path out of the
    // constructor.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, false, uint16_t(sizeof(name) - 1), name), nullptr),
        &free);
    // When the atom cannot be had, `m_frameExtents` stays 0, and the destructor reads that as "no
    // native filter installed".
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return;
    m_frameExtents = atom->atom;
    qGuiApp->installNativeEventFilter(this);
#endif
}

FrameWatcher::~FrameWatcher()
{
    if (m_frameExtents && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

QMargins FrameWatcher::frame() const
{
    const QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

bool FrameWatcher::needsPlacingAgain(WindowPlacement &placement) const
{
    if (!m_window)
        return false;
    // A maximised, full-screen or minimised window counts as not normal, which closes the
    // placement.
    const bool normal = !(m_window->windowState()
        & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    return placement.needsPlacingAgain(m_window->geometry(), frame(), normal);
}

bool FrameWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange: emit frameChanged(); break;
        default: break;
        }
    }
    // The filter only observes: every event goes on to the widget unchanged.
    return QObject::eventFilter(watched, event);
}

bool FrameWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#if QT_CONFIG(xcb)
    if (eventType != "xcb_generic_event_t" || !m_window || !m_window->internalWinId())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event another client sent (SendEvent); masking it counts those
    // notifications too.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->atom == m_frameExtents && notify->window == m_window->internalWinId())
        QMetaObject::invokeMethod(this, &FrameWatcher::frameChanged, Qt::QueuedConnection);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    // Returning false lets Qt handle every native event as well.
    return false;
}

} // namespace tolvo
