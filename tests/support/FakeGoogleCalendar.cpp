/*
 * Serves the fake Calendar API over HTTP on loopback. Each request goes to the router, which works
 * against the shared event store. The router's reply is written at once, after the set latency, or
 * when held requests are released. Changes in the store are passed to the router, and its
 * notification callback re-emits them as the notificationPosted signal.
 */
#include "support/FakeGoogleCalendar.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tolvo::test {

FakeGoogleCalendar::FakeGoogleCalendar(QObject *parent)
    : QAbstractHttpServer(parent)
    , m_router(m_store, [this](const QString &channelId, const QString &state) {
        emit notificationPosted(channelId, state);
    })
{
    // The router hears of every store change, including those made through the control API; this
    // is how a test's addEvent leads to a notification on a watching channel.
    m_store.onChange([this](const QString &calendarId) { m_router.changed(calendarId); });
}

quint16 FakeGoogleCalendar::start()
{
    // Port 0 asks the system for a free port; listen returns 0 when it fails, which callers can
    // check.
    m_port = listen(QHostAddress::LocalHost, 0);
    // Set only after listen, because the root carries the port that was chosen.
    m_router.setApiRoot(apiRoot());
    return m_port;
}

QUrl FakeGoogleCalendar::apiRoot() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/calendar/v3/").arg(m_port));
}

namespace {
void answer(QHttpServerResponder &responder, const FakeGoogleRouter::Reply &reply)
{
    if (reply.empty) {
        responder.write(QHttpServerResponder::StatusCode(reply.status));
    } else {
        responder.write(QJsonDocument(reply.body), QHttpServerResponder::StatusCode(reply.status));
    }
}
} // namespace

bool FakeGoogleCalendar::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The reply is made on arrival, before any hold or delay, so a held or delayed answer shows
    // the store as it was when the request came in.
    const FakeGoogleRouter::Reply reply = m_router.handle(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    // A request is held when its path contains any held part; for example "calendarList" matches
    // users/me/calendarList.
    const bool held = std::any_of(m_held.cbegin(), m_held.cend(),
        [&path](const QString &part) { return path.contains(part); });
    if (held) {
        m_waiting.push_back({std::make_unique<QHttpServerResponder>(std::move(responder)), reply});
        return true;
    }
    if (m_latency.count() > 0) {
        // The answer as made now, sent once the latency has passed, unless the client hung up.
        auto delayed = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(
            m_latency, this, [delayed, reply, connection = QPointer<QTcpSocket>(socket)] {
                if (connection)
                    answer(*delayed, reply);
            });
        return true;
    }
    answer(responder, reply);
    return true;
}

void FakeGoogleCalendar::releaseHeld()
{
    m_held.clear();
    // Moved into a local list before answering, and cleared afterwards, so m_waiting is left empty
    // and nothing is answered twice.
    std::vector<Waiting> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (Waiting &entry : waiting)
        answer(*entry.responder, entry.reply);
}

void FakeGoogleCalendar::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

QJsonObject berlinWeeklySeries(const QString &id, const QString &summary, int count)
{
    const auto at = [](const char *dateTime) {
        return QJsonObject {{"dateTime", dateTime}, {"timeZone", "Europe/Berlin"}};
    };
    // 10:30 at +01:00 is 09:30Z, the time that appears in instance ids such as w_20261223T093000Z.
    return {{"id", id}, {"summary", summary},
        {"recurrence", QJsonArray {QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=%1").arg(count)}},
        {"start", at("2026-12-16T10:30:00+01:00")}, {"end", at("2026-12-16T11:00:00+01:00")}};
}

} // namespace tolvo::test
