#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tolvo {

class WindowPlacement;

// Tells when the frame the window manager draws around a top-level window may have changed:
// the window was moved, resized or changed state, or (on X11) the window manager set its
// _NET_FRAME_EXTENTS. Qt reads the new margins on demand but announces nothing of its own, and
// the window itself need not move or change size when only its frame does.
class FrameWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit FrameWatcher(QWidget *window);
    ~FrameWatcher() override;

    // The frame as far as it is known yet (none before the window manager framed the window).
    QMargins frame() const;
    // Whether `placement` must place the window again, given where the window is now.
    bool needsPlacingAgain(WindowPlacement &placement) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // For a frame set by the window manager, emitted on the next turn of the event loop, once
    // Qt has seen the change too.
    void frameChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    quint32 m_frameExtents = 0;
};

} // namespace tolvo
