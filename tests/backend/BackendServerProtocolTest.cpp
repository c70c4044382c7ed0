// The relay as its clients see it: answers, event streams, fan-out, pending lines, stop.

#include "support/TestMain.h"

#include "RelayTestClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <vector>

using namespace tolvo::backend;
using namespace tolvo::test::relay;

// Runs a relay server inside the test process and checks, over real local connections, what its
// HTTP clients observe: statuses and Allow headers for good and malformed requests, event-stream
// heads, fan-out of notification lines to every stream of a name, a held line for a name with no
// stream, keep-alive comments, and stop and restart. Most tests start the server through the
// fixture member, open streams and post notifications with the helper clients, and compare
// received bytes against eventLine output. The fixture is reset after every test function, so each
// test may stop or rebuild the server freely. Subscriber counts are polled with QTRY_COMPARE, so
// the server has time to register a connection before the count is checked.
class BackendServerProtocolTest : public QObject
{
    Q_OBJECT

    RelayFixture m_relay;

private slots:
    // Clears the fixture after each test function, so no test sees a server or streams left by the
    // one before.
    void cleanup() { m_relay.reset(); }

    // One row per raw request: the exact bytes sent, the status expected back, and for 405 rows
    // the method the Allow header must name; an empty allow skips that check.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");

        // Complete HTTP/1.1 head with an empty body, so the method rows differ only in method and
        // path.
        const QByteArray end = " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        QTest::newRow("notification")
            << notificationRequest(nameA, "exists", "c") << 200 << QByteArray();
        QTest::newRow("sync notification")
            << notificationRequest(nameA, "sync", "c") << 200 << QByteArray();
        // A token differing only in letter case must be refused, so the token match is
        // case-sensitive.
        QTest::newRow("upper-case token")
            << notificationRequest(nameA.toUpper(), "exists", "c") << 400 << QByteArray();
        QTest::newRow("no state") << QByteArray("POST /notification-handler HTTP/1.1\r\n"
                                                "Content-Length: 0\r\nX-Goog-Channel-Token: "
            + nameA + "\r\n\r\n") << 400
                                  << QByteArray();
        QTest::newRow("no token") << QByteArray("POST /notification-handler HTTP/1.1\r\n"
                                                "Content-Length: 0\r\n"
                                                "X-Goog-Resource-State: exists\r\n\r\n")
                                  << 400 << QByteArray();
        // The state value carries bytes above 0x7F; the row expects the notification refused
        // rather than relayed.
        QTest::newRow("state not ASCII")
            << notificationRequest(nameA, "ex\xc3\xa9", "c") << 400 << QByteArray();
        // A 5000-byte body, declared and actually sent, must draw 413 rather than be read and
        // relayed.
        QTest::newRow("body too large")
            << QByteArray("POST /notification-handler HTTP/1.1\r\nContent-Length: 5000\r\n"
                          "X-Goog-Channel-Token: "
                   + nameA + "\r\nX-Goog-Resource-State: exists\r\n\r\n" + QByteArray(5000, 'x'))
            << 413 << QByteArray();
        // One 9000-byte header line on a stream request must be refused with 400 before any stream
        // opens.
        QTest::newRow("headers too large") << QByteArray("GET /events/" + nameA
            + " HTTP/1.1\r\nX-Padding: " + QByteArray(9000, 'p') + "\r\n\r\n")
                                           << 400 << QByteArray();
        QTest::newRow("push address, GET")
            << "GET /notification-handler" + end << 405 << QByteArray("POST");
        QTest::newRow("push address, DELETE")
            << "DELETE /notification-handler" + end << 405 << QByteArray("POST");
        QTest::newRow("stream, POST") << "POST /events/" + nameA + end << 405 << QByteArray("GET");
        QTest::newRow("stream, PUT") << "PUT /events/" + nameA + end << 405 << QByteArray("GET");
        // A name one character shorter than nameA must not match a stream route, so the name is
        // matched in full.
        QTest::newRow("short stream name")
            << "GET /events/" + nameA.chopped(1) + end << 404 << QByteArray();
        QTest::newRow("upper-case stream name")
            << "GET /events/" + nameA.toUpper() + end << 404 << QByteArray();
        // Unknown paths get 404 whatever the method, unlike known paths with a wrong method, which
        // get 405.
        QTest::newRow("root") << "GET /" + end << 404 << QByteArray();
        QTest::newRow("other path, OPTIONS") << "OPTIONS /admin" + end << 404 << QByteArray();
    }

    // Sends each row on its own connection; exchange also fills head, so the Allow line can be
    // matched with its CRLF, and a trailing notify shows the bad request left the server working.
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);

        // A port of 0 is treated as a failed start.
        const quint16 port = m_relay.start();
        QVERIFY(port != 0);
        QByteArray head;
        QCOMPARE(exchange(port, request, &head), status);
        if (!allow.isEmpty()) {
            // QVERIFY2 prints the whole response head when the Allow line is missing.
            QVERIFY2(head.contains("Allow: " + allow + "\r\n"), head.constData());
        }
        // Whatever came before, the relay still serves.
        QCOMPARE(notify(port, nameA), 200);
    }

    // A stream must open with 200 and server-sent event headers, and be counted both as a
    // subscriber of its name and as an open stream of the server.
    void streamIsAnOpenChunkedEventStream()
    {
        const quint16 port = m_relay.start();
        Stream stream(port, nameA);
        QVERIFY(stream.waitForHead());
        QCOMPARE(stream.status(), 200);
        const QByteArray head = stream.head();
        QVERIFY2(head.contains("Content-Type: text/event-stream\r\n"), head.constData());
        QVERIFY(head.contains("Cache-Control: no-cache\r\n"));
        QVERIFY(head.contains("Transfer-Encoding: chunked\r\n"));
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(1));
        QCOMPARE(m_relay.server->streamCount(), std::size_t(1));
    }

    void http10StreamGetsBareLinesUntilTheClose()
    {
        const quint16 port = m_relay.start();
        Client stream(port);
        // HTTP/1.0 has no chunked encoding, so the head must omit Transfer-Encoding and rawBody
        // holds bare event lines with no framing to strip.
        stream.send("GET /events/" + nameA + " HTTP/1.0\r\n\r\n");
        QVERIFY(stream.waitForHead());
        QCOMPARE(stream.status(), 200);
        QVERIFY(!stream.head().contains("Transfer-Encoding"));
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(1));
        QCOMPARE(notify(port, nameA), 200);
        QVERIFY(
            stream.waitUntil([&] { return stream.rawBody() == eventLine("exists", "chan-1"); }));
        // With no chunked terminator, the close is the only end an HTTP/1.0 client can see; the
        // body must be exactly the one event line, with nothing appended at stop.
        m_relay.server->stop();
        QVERIFY(stream.waitForClose());
        QCOMPARE(stream.rawBody(), eventLine("exists", "chan-1"));
    }

    void notificationsFanOutToEveryStreamOfTheirName()
    {
        const quint16 port = m_relay.start();
        // Three streams share nameA and one listens on nameB, so delivery both to all of one name
        // and to none of another is checked.
        Stream a1(port, nameA), a2(port, nameA), a3(port, nameA), b(port, nameB);
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(3));
        QTRY_COMPARE(m_relay.subscribers(nameB), std::size_t(1));

        QCOMPARE(notify(port, nameA, "exists", "chan-a"), 200);
        QCOMPARE(notify(port, nameB, "exists", "chan-b"), 200);
        QCOMPARE(notify(port, nameA, "not_exists", "chan-a"), 200);

        // Each nameA stream must hold both of its lines, in the order they were posted.
        const QByteArray expectedA
            = eventLine("exists", "chan-a") + eventLine("not_exists", "chan-a");
        for (Stream *stream : {&a1, &a2, &a3}) {
            QVERIFY(stream->waitForBody(expectedA.size()));
            QCOMPARE(stream->body(), expectedA);
        }
        // The notifications are relayed in order, so B's own line arriving alone shows that
        // A's went nowhere else.
        QVERIFY(b.waitForBody(eventLine("exists", "chan-b").size()));
        QCOMPARE(b.body(), eventLine("exists", "chan-b"));
    }

    void notificationWithoutListenerIsDeliveredOnceToTheNextStream()
    {
        const quint16 port = m_relay.start();
        // With no stream open, the sync and then the exists notification leave one held line, and
        // the stream below receives only the exists line.
        QCOMPARE(notify(port, nameA, "sync", "chan-1"), 200);
        QCOMPARE(notify(port, nameA, "exists", "chan-1"), 200);
        QCOMPARE(m_relay.server->pendingCount(), std::size_t(1));

        Stream first(port, nameA);
        QVERIFY(first.waitForBody(eventLine("exists", "chan-1").size()));
        QCOMPARE(first.body(), eventLine("exists", "chan-1"));
        // The held line is gone once delivered, so the second stream must not receive it.
        QCOMPARE(m_relay.server->pendingCount(), std::size_t(0));

        Stream second(port, nameA);
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(2));
        QCOMPARE(notify(port, nameA, "not_exists", "chan-2"), 200);
        QVERIFY(second.waitForBody(eventLine("not_exists", "chan-2").size()));
        QCOMPARE(second.body(), eventLine("not_exists", "chan-2"));
        // Waits for at least one byte beyond what first already holds, then checks that the later
        // line reached first too.
        QVERIFY(first.waitForBody(first.body().size() + 1));
        QCOMPARE(first.body(), eventLine("exists", "chan-1") + eventLine("not_exists", "chan-2"));
    }

    void pendingNotificationExpires()
    {
        BackendOptions options;
        // A lifetime of zero makes the held "old" line expire at once, so the stream must see only
        // "new".
        options.pendingLifetime = std::chrono::milliseconds(0);
        const quint16 port = m_relay.start(options);
        QCOMPARE(notify(port, nameA, "exists", "old"), 200);

        Stream stream(port, nameA);
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(1));
        QCOMPARE(notify(port, nameA, "exists", "new"), 200);
        QVERIFY(stream.waitForBody(eventLine("exists", "new").size()));
        QCOMPARE(stream.body(), eventLine("exists", "new"));
    }

    void streamsGetKeepAliveComments()
    {
        BackendOptions options;
        // At 20 ms per keep-alive, three 13-byte comment lines (39 bytes) arrive within a short
        // wait.
        options.keepAlivePeriod = std::chrono::milliseconds(20);
        const quint16 port = m_relay.start(options);
        Stream stream(port, nameA);
        const QByteArray keepAlives = QByteArray(": keep-alive\n").repeated(3);
        QVERIFY(stream.waitForBody(keepAlives.size()));
        // The body must begin with the keep-alives, so no event line came first.
        QVERIFY(stream.body().startsWith(keepAlives));

        QCOMPARE(notify(port, nameA), 200);
        // Keep-alives may still be interleaved, so the event line is searched for rather than
        // compared whole.
        QVERIFY(stream.waitUntil(
            [&] { return stream.body().contains(eventLine("exists", "chan-1")); }));
    }

    void stopEndsStreamsAndFreesThePort()
    {
        const quint16 port = m_relay.start();
        Stream stream(port, nameA);
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(1));
        QCOMPARE(notify(port, nameA), 200);
        QVERIFY(stream.waitForBody(eventLine("exists", "chan-1").size()));

        m_relay.server->stop();
        bool ended = false;
        // Polls body with an out-flag until the end of the event stream has been read, then waits
        // for the connection itself to close.
        QVERIFY(stream.waitUntil([&] {
            stream.body(&ended);
            return ended;
        }));
        QVERIFY(stream.waitForClose());
        // Queried on the server directly: stopping must drop every subscriber of the name.
        QCOMPARE(m_relay.server->subscriberCount(nameA.toStdString()), std::size_t(0));

        // Started again, it listens where the listener will look for it.
        const auto restarted = m_relay.server->start();
        // restarted.error() is read only in the failing branch, where it explains why start
        // failed.
        QVERIFY2(restarted, restarted ? "" : restarted.error().c_str());
        // Restart must bind the port used before stop, not take a new one.
        QCOMPARE(m_relay.server->port(), port);
        Stream back(port, nameA);
        QTRY_COMPARE(m_relay.subscribers(nameA), std::size_t(1));
        QCOMPARE(notify(port, nameA, "exists", "chan-2"), 200);
        QVERIFY(back.waitForBody(eventLine("exists", "chan-2").size()));
    }

    void listensOnIPv6()
    {
        // Built without the fixture's start so the address can be set; port 0 lets the system pick
        // a free port, and the log sink discards output.
        BackendOptions options;
        options.listenAddress = "::1";
        options.port = 0;
        options.log = [](std::string_view) {};
        m_relay.server = std::make_unique<BackendServer>(options);
        // Hosts where ::1 cannot be bound skip the test instead of failing it.
        if (const auto started = m_relay.server->start(); !started) {
            QSKIP(started.error().c_str());
        }
        const quint16 port = m_relay.server->port();
        QVERIFY(port != 0);
        Stream stream(port, nameA, QHostAddress::LocalHostIPv6);
        QVERIFY(stream.waitForHead());
        QCOMPARE(stream.status(), 200);
        // Only where it was told to listen. Another test's server may hold that port on
        // 127.0.0.1: whatever answers there, this relay has no second stream.
        Stream elsewhere(port, nameA, QHostAddress::LocalHost);
        if (elsewhere.connected()) {
            // Our relay would have kept the stream before its head went out.
            elsewhere.waitUntil([&] { return elsewhere.status() != 0 || !elsewhere.isOpen(); });
        }
        // Only the IPv6 stream may be subscribed.
        QCOMPARE(m_relay.subscribers(nameA), std::size_t(1));
    }

    void qtClientReadsLinesAndSeesACleanEnd()
    {
        // What the application's listener is built on.
        const quint16 port = m_relay.start();
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(
            "http://127.0.0.1:" + QString::number(port) + "/events/" + QString::fromLatin1(nameA)));
        request.setRawHeader("Accept", "text/event-stream");
        request.setRawHeader("Cache-Control", "no-cache");
        // Zero turns off Qt's transfer timeout, so a quiet stream is not aborted by the client.
        request.setTransferTimeout(0);
        // unique_ptr owns the reply, since manager.get hands it to the caller.
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QByteArray received;
        // Appends every arriving chunk, so received holds the decoded body in order.
        connect(
            reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        // The relay keeps the stream before its head reaches the client: wait for the head.
        QTRY_COMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(m_relay.subscribers(nameA), std::size_t(1));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
            QString("text/event-stream"));

        QCOMPARE(notify(port, nameA), 200);
        QTRY_COMPARE(received, eventLine("exists", "chan-1"));

        m_relay.server->stop();
        // Stop must end the reply normally: finished with NoError rather than a connection error.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
};

TOLVO_TEST_MAIN(BackendServerProtocolTest)
#include "BackendServerProtocolTest.moc"
