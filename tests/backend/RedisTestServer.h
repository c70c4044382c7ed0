#pragma once

// A redis-server of the test's own on a free loopback port, in a temporary folder, saving
// nothing; and a blocking client for checking what the relays left in it.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tolvo::test::relay {

class RedisTestServer
{
public:
    ~RedisTestServer();

    // The redis-server binary, or empty when it is not installed.
    static QString executable();

    // Starts on a free port (or the one it had, after `kill`); false when it did not answer.
    bool start();
    // SIGKILL: gone at once, as a crashed or unplugged Redis.
    void kill();
    // SIGSTOP and SIGCONT: a hung Redis, whose kernel still accepts connections.
    void pause();
    void resume();

    // Set before `start` to make Redis require it; `command` then authenticates with it.
    void setPassword(const QByteArray &password) { m_password = password; }
    // Set before `start` to make it a read-only replica of the Redis on that port.
    void setReplicaOf(quint16 port) { m_replicaOf = port; }

    quint16 port() const { return m_port; }
    QByteArray url(const QByteArray &password = {}) const
    {
        return "redis://" + (password.isEmpty() ? QByteArray() : ":" + password + "@")
            + "127.0.0.1:" + QByteArray::number(m_port);
    }

    // One command's whole answer, raw; empty when Redis did not answer.
    QByteArray command(const QList<QByteArray> &arguments) const;
    // The last integer in a command's answer (EXISTS, PUBSUB NUMSUB ...).
    std::optional<long long> integer(const QList<QByteArray> &arguments) const;
    // A figure of `INFO section`, such as ("commandstats", "cmdstat_eval", "calls"); 0 when
    // Redis lists nothing under that name.
    long long info(
        const QByteArray &section, const QByteArray &name, const QByteArray &field) const;
    // The ids of the clients connected, but for the one asking; of one `CLIENT LIST TYPE`
    // (such as "pubsub") when `type` is given.
    QList<QByteArray> clients(const QByteArray &type = {}) const;
    // Redis's subscribers of a relay stream name's channel.
    long long subscribers(const QByteArray &name) const;
    bool keeps(const QByteArray &name) const;

private:
    bool launch();

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_password;
    quint16 m_replicaOf = 0;
};

} // namespace tolvo::test::relay
