#pragma once

// A TCP proxy on loopback between a relay and its Redis, on a thread of its own: what the relay
// sends reaches Redis a set delay later (a slow link), and Redis's answers can be rewritten on
// their way back (a Redis, or a proxy of its own, that answers oddly).

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tolvo::test::relay {

class RedisLinkProxy
{
public:
    // `rewrite`, when given, sees each piece of Redis's answers as it arrives.
    explicit RedisLinkProxy(
        quint16 redisPort, std::function<QByteArray(const QByteArray &)> rewrite = {});
    ~RedisLinkProxy();

    RedisLinkProxy(const RedisLinkProxy &) = delete;
    RedisLinkProxy &operator=(const RedisLinkProxy &) = delete;

    bool start();
    QByteArray url() const { return "redis://127.0.0.1:" + QByteArray::number(m_port); }
    // Applies to what is sent from now on; what was sent before keeps its place in line.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // The connections made from now on are accepted and never answered (a listener that never
    // replies), until this is set back.
    void setNewLinksHang(bool hang) { m_hang = hang; }

private:
    void run();

    const quint16 m_redisPort;
    const std::function<QByteArray(const QByteArray &)> m_rewrite;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<std::chrono::milliseconds> m_delay {std::chrono::milliseconds(0)};
    std::atomic<bool> m_hang = false;
    std::thread m_thread;
};

} // namespace tolvo::test::relay
