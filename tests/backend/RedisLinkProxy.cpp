/*
 * Runs a loopback TCP proxy on a background thread that pairs each accepted connection with a new
 * connection to the Redis port. Bytes from the accepted side are queued with a due time of arrival
 * plus the current delay, and are sent on in order once due. Redis's answers go back at once,
 * passed through the rewrite function if there is one. A single poll loop owns every link. The
 * loop returns when the destructor writes a byte to the wake pipe, and returning closes every
 * link's sockets.
 */
#include "RedisLinkProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <list>
#include <vector>

namespace tolvo::test::relay {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the kernel pick a free port, which start reads back with getsockname.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE in the test process. Returns false on an error or a zero-byte
// send.
bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n
            = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

// One relay connection and its own connection to Redis.
struct Link
{
    // Both stay -1 until opened; the destructor closes only non-negative descriptors.
    int relay = -1;
    int redis = -1;
    // Pieces in arrival order, each with the time it becomes due.
    std::deque<std::pair<Clock::time_point, QByteArray>> toRedis;
    // Set false to close the link; the link is removed at the top of the next loop pass, and its
    // destructor closes both sockets.
    bool open = true;
    // Never forwarded: what the relay sends goes nowhere.
    bool hung = false;

    // Links live in a std::list and are built in place, so each descriptor is closed once.
    ~Link()
    {
        for (int fd : {relay, redis}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

} // namespace

RedisLinkProxy::RedisLinkProxy(
    quint16 redisPort, std::function<QByteArray(const QByteArray &)> rewrite)
    : m_redisPort(redisPort)
    , m_rewrite(std::move(rewrite))
{
}

RedisLinkProxy::~RedisLinkProxy()
{
    // Joinable only if start launched the thread; one byte on the pipe makes poll report the wake
    // end, and run returns.
    if (m_thread.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    // Closed only after the join, so the thread never polls a closed descriptor.
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool RedisLinkProxy::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    // Any failed step returns false before a thread exists; descriptors opened so far are closed
    // by the destructor.
    if (m_listener < 0 || ::pipe(m_wake) != 0
        || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void RedisLinkProxy::run()
{
    std::list<Link> links;
    while (true) {
        // Forwards what is due, in the order it was sent.
        int timeout = -1;
        const auto now = Clock::now();
        for (Link &link : links) {
            // Only the front is checked, so a piece waits behind an earlier one even when a
            // lowered delay made it due sooner. A failed send closes the link and drops the rest
            // of its queue.
            while (link.open && !link.toRedis.empty() && link.toRedis.front().first <= now) {
                link.open = sendAll(link.redis, link.toRedis.front().second);
                link.toRedis.pop_front();
            }
            if (!link.toRedis.empty()) {
                // Rounds up so poll does not wake before the piece is due: 2.3 ms left gives 3,
                // where rounding down to 2 would wake early and loop again.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    link.toRedis.front().first - now);
                timeout = timeout < 0 ? int(wait.count()) : std::min(timeout, int(wait.count()));
            }
        }
        links.remove_if([](const Link &link) { return !link.open; });

        // Index 0 is the wake pipe and 1 the listener; then each link takes two entries, relay
        // then Redis, in list order. The loop at 134 walks the same order.
        std::vector<pollfd> watched {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Link &link : links) {
            watched.push_back({link.relay, POLLIN, 0});
            watched.push_back({link.redis, POLLIN, 0});
        }
        // A failed poll, such as one interrupted by a signal, just starts the pass again.
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            return;
        }
        std::size_t at = 2;
        for (Link &link : links) {
            char buffer[16384];
            // Any event, including hang-up or error, leads to a recv. Zero or an error closes the
            // link. A hung link reads and drops its data.
            if (watched[at].revents != 0) {
                const ssize_t n = ::recv(link.relay, buffer, sizeof(buffer), 0);
                link.open = n > 0;
                if (n > 0 && !link.hung) {
                    link.toRedis.emplace_back(
                        Clock::now() + m_delay.load(), QByteArray(buffer, qsizetype(n)));
                }
            }
            if (link.open && watched[at + 1].revents != 0) {
                const ssize_t n = ::recv(link.redis, buffer, sizeof(buffer), 0);
                // Answers are not delayed. The rewrite sees each recv chunk, which may hold part
                // of a reply or several replies.
                const QByteArray answer(buffer, qsizetype(std::max<ssize_t>(n, 0)));
                link.open = n > 0 && sendAll(link.relay, m_rewrite ? m_rewrite(answer) : answer);
            }
            at += 2;
        }
        if (watched[1].revents != 0) {
            // Appended after the index walk, so the new link is first polled on the next pass.
            Link &link = links.emplace_back();
            link.relay = ::accept(m_listener, nullptr, nullptr);
            if (m_hang) {
                link.hung = true;
                // A hung link keeps its Redis descriptor at -1, and poll ignores entries with a
                // negative descriptor.
                link.open = link.relay >= 0;
                continue;
            }
            link.redis = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in redis = loopback(m_redisPort);
            // A blocking connect; if it fails, the link closes and the accepted connection is
            // closed with it.
            link.open = link.relay >= 0 && link.redis >= 0
                && ::connect(link.redis, reinterpret_cast<const sockaddr *>(&redis), sizeof(redis))
                    == 0;
        }
    }
}

} // namespace tolvo::test::relay
