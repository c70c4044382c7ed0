/*
 * Runs redis-server as a child process on loopback, in a temporary folder with snapshots and the
 * append-only file turned off. Startup is judged by PING answering within 10 s. For each call,
 * command opens a fresh blocking connection, sends the command as a RESP array (behind AUTH when a
 * password is set) and reads until one complete value is buffered. valueLength decides when that
 * value is complete. integer, info, clients, subscribers and keeps each parse command's raw
 * answer. pause and resume stop and continue the process with signals.
 */
#include "RedisTestServer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

namespace tolvo::test::relay {

namespace {

// Bytes of one complete RESP value at `pos`, or -1 while it is incomplete.
qsizetype valueLength(const QByteArray &raw, qsizetype pos)
{
    // Works on the raw bytes. For example, "$3\r\nfoo\r\n" at 0 has its line end at 2, so the head
    // is 4 bytes and the count is 3. The size of 9 reaches 2+2+3+2, so the result is 4+3+2 = 9.
    const qsizetype lineEnd = raw.indexOf("\r\n", pos);
    if (lineEnd < 0) {
        return -1;
    }
    const qsizetype head = lineEnd + 2 - pos;
    const long long count = raw.mid(pos + 1, lineEnd - pos - 1).toLongLong();
    switch (raw[pos]) {
    case '$':
        // A negative length is a null bulk string and has no body.
        if (count < 0) {
            return head;
        }
        return raw.size() >= lineEnd + 2 + count + 2 ? head + count + 2 : -1;
    case '*': {
        qsizetype length = head;
        // Each array element is measured in turn; one incomplete element makes the whole array
        // incomplete.
        for (long long i = 0; i < count; ++i) {
            const qsizetype item = valueLength(raw, pos + length);
            if (item < 0) {
                return -1;
            }
            length += item;
        }
        return length;
    }
    // Simple strings, errors and integers are a single line.
    default: return head; // + - :
    }
}

} // namespace

RedisTestServer::~RedisTestServer()
{
    kill();
}

QString RedisTestServer::executable()
{
    QString found = QStandardPaths::findExecutable("redis-server");
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(
            "redis-server", {"/usr/bin", "/usr/sbin", "/usr/local/bin"});
    }
    return found;
}

bool RedisTestServer::start()
{
    // After kill, the same port is reused, so URLs handed out earlier stay valid.
    if (m_port != 0) {
        return launch();
    }
    // A port free a moment ago can be taken by the time Redis binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Listening on port 0 finds a free port. The probe is closed before Redis binds that port,
        // which is why the loop retries.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        m_port = probe.serverPort();
        probe.close();
        if (launch()) {
            return true;
        }
    }
    // Reset so a later start probes afresh.
    m_port = 0;
    return false;
}

bool RedisTestServer::launch()
{
    // Merged channels let readAll below report Redis's error output on failure.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // An empty --save turns off snapshots.
    QStringList arguments {"--port", QString::number(m_port), "--bind", "127.0.0.1", "--save", "",
        "--appendonly", "no", "--dir", m_folder.path(), "--daemonize", "no", "--loglevel",
        "warning"};
    if (!m_password.isEmpty()) {
        arguments << "--requirepass" << QString::fromUtf8(m_password);
    }
    if (m_replicaOf != 0) {
        arguments << "--replicaof"
                  << "127.0.0.1" << QString::number(m_replicaOf);
    }
    m_process.start(executable(), arguments);
    if (!m_process.waitForStarted()) {
        return false;
    }
    QDeadlineTimer deadline(10000);
    // waitForFinished serves as a 50 ms pause that returns early if Redis exits; the state check
    // then ends the loop.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (command({"PING"}).startsWith("+PONG")) {
            return true;
        }
        m_process.waitForFinished(50);
    }
    qWarning("redis-server did not start: %s", m_process.readAll().constData());
    // Leaves the process not running, so start can launch again on the next port.
    kill();
    return false;
}

void RedisTestServer::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits so the process is reaped before start or the destructor runs again.
        m_process.waitForFinished(5000);
    }
}

void RedisTestServer::pause()
{
    // A stopped process still holds its port, and kill's SIGKILL ends it even while stopped.
    if (m_process.state() == QProcess::Running) {
        ::kill(pid_t(m_process.processId()), SIGSTOP);
    }
}

void RedisTestServer::resume()
{
    if (m_process.state() == QProcess::Running) {
        ::kill(pid_t(m_process.processId()), SIGCONT);
    }
}

QByteArray RedisTestServer::command(const QList<QByteArray> &arguments) const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(2000)) {
        return {};
    }
    const auto encode = [](const QList<QByteArray> &words) {
        QByteArray request = "*" + QByteArray::number(words.size()) + "\r\n";
        for (const QByteArray &word : words) {
            request += "$" + QByteArray::number(word.size()) + "\r\n" + word + "\r\n";
        }
        return request;
    };
    // Pipelined behind AUTH: the command's answer is the one after AUTH's.
    const bool authenticate = !m_password.isEmpty();
    socket.write((authenticate ? encode({"AUTH", m_password}) : QByteArray()) + encode(arguments));
    QByteArray reply;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // Until AUTH's reply is complete, valueLength gives -1 and reading goes on. For example,
        // "+OK\r\n:1\r\n" skips 5 bytes and returns ":1\r\n".
        const qsizetype skip = authenticate && !reply.isEmpty() ? valueLength(reply, 0) : 0;
        if (skip >= 0 && reply.size() > skip && valueLength(reply, skip) >= 0) {
            return reply.mid(skip);
        }
        // Keeps reading in 100 ms waits while connected; a dropped connection ends the loop with
        // an empty result.
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState) {
            break;
        }
        reply += socket.readAll();
    }
    return {};
}

std::optional<long long> RedisTestServer::integer(const QList<QByteArray> &arguments) const
{
    const QByteArray reply = command(arguments);
    // The last integer line of an array reply. "*2\r\n$1\r\na\r\n:3\r\n" yields 3; a bare ":1\r\n"
    // is read from its start.
    const qsizetype at = reply.lastIndexOf("\r\n:");
    const qsizetype start = reply.startsWith(':') ? 0 : at + 2;
    // No integer line, as in an empty reply, gives nullopt.
    if (start < 0 || (at < 0 && !reply.startsWith(':'))) {
        return std::nullopt;
    }
    return reply.mid(start + 1, reply.indexOf("\r\n", start) - start - 1).toLongLong();
}

long long RedisTestServer::info(
    const QByteArray &section, const QByteArray &name, const QByteArray &field) const
{
    // name:field=value,field=value...
    const QRegularExpression figure(QLatin1String("^")
            + QRegularExpression::escape(QString::fromLatin1(name + ":")) + "(?:.*,)?"
            + QRegularExpression::escape(QString::fromLatin1(field + "=")) + "(\\d+)",
        QRegularExpression::MultilineOption);
    // Multiline mode anchors ^ at each line, and the optional "(?:.*,)?" lets the field sit
    // anywhere in the comma list. "cmdstat_eval:calls=4,usec=9" with field calls gives 4.
    const auto found = figure.match(QString::fromLatin1(command({"INFO", section})));
    return found.hasMatch() ? found.captured(1).toLongLong() : 0;
}

QList<QByteArray> RedisTestServer::clients(const QByteArray &type) const
{
    QList<QByteArray> ids;
    QList<QByteArray> list {"CLIENT", "LIST"};
    if (!type.isEmpty()) {
        list << "TYPE" << type;
    }
    // The bulk reply's "$length" line has no "id=" and is skipped. The asking connection is left
    // out by the command it is running.
    for (const QByteArray &line : command(list).split('\n')) {
        const qsizetype at = line.indexOf("id=");
        if (at >= 0 && !line.contains(" cmd=client|list ")) {
            ids.append(line.mid(at + 3, line.indexOf(' ', at) - at - 3));
        }
    }
    return ids;
}

long long RedisTestServer::subscribers(const QByteArray &name) const
{
    // -1 when Redis did not answer, so it differs from zero subscribers.
    return integer({"PUBSUB", "NUMSUB", "tolvo:events:" + name}).value_or(-1);
}

bool RedisTestServer::keeps(const QByteArray &name) const
{
    // False also when Redis did not answer.
    return integer({"EXISTS", "tolvo:pending:" + name}).value_or(0) == 1;
}

} // namespace tolvo::test::relay
