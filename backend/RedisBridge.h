#pragma once

#include "backend/BackendOptions.h"
#include "backend/CatchUpSchedule.h"
#include "backend/HeldLines.h"
#include "backend/NameStates.h"
#include "backend/PendingNotifications.h"
#include "backend/RedisUrl.h"
#include "backend/RefusalLog.h"
#include "backend/RelayLog.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>

struct event;
struct event_base;
struct redisAsyncContext;
struct redisReply;

namespace tolvo::backend {

// Joins this relay to the others sharing one Redis, so that a notification reaches a stream
// whichever relay a load balancer gave each of them.
//
// - Every notification a relay receives is published once on its stream name's channel; each
//   relay subscribes to a name while it holds a stream of it, and writes what others publish to
//   its own streams. Its own streams are written directly, never through Redis.
// - A notification nobody listens to anywhere is kept in Redis for the pending lifetime, and the
//   first relay to subscribe to that name takes it: publishing-or-keeping and taking are each one
//   Lua script, so two relays never both deliver it. Redis keeps as many names as one relay
//   would, dropping the oldest first: anyone can post well-formed names. The scripts are loaded
//   on each connection and run by their SHA; whatever meets one that Redis forgot (a publish,
//   keep, take or check) loads it again and goes again whole, once: never a refusal. Where
//   loading is refused (an ACL without script|load), or answered with no SHA, every call sends
//   its script whole.
// - Without Redis the relay goes on alone: notifications keep reaching its own streams, and one
//   per name waits in an outbox that is published once Redis is back. It reconnects with backoff
//   and subscribes again to what it holds; the outage is logged once. What other relays published
//   meanwhile passed its streams by: once a name's subscription is back, its streams get one
//   line so that their clients fetch what changed (see CatchUpSchedule). So do the streams that
//   opened while their name's first subscription was on its way. Redis counts as back only once
//   it has answered on both connections: a connection that opens (a hung Redis's kernel still
//   accepts) or is then refused (a wrong password) is a failed attempt like any other.
// - A command Redis answers with an error (a read-only replica after a failover, out of memory,
//   an ACL) loses no link and no subscription, and holds back nothing but itself: a refused
//   publish or keep waits in the outbox (and, unheard, here for a stream of its name, as
//   without Redis) and is tried again on its own, with a backoff of its own that grows with
//   each of its refusals; every other line goes out as it comes (a replica takes PUBLISH), and
//   a newer line of a name covers a refused one. A line that only had to be kept is tried
//   again as a keep. A publish whose keep Redis refused (an ACL on keys or scripts refuses the
//   whole script) goes as a plain PUBLISH to whoever listens, and is held only if nobody does.
//   Nothing is written to streams for a refusal; the refusals are logged as they start and end
//   (see RefusalLog).
// - A name whose subscription an ACL refuses is served by this relay alone: Redis is asked
//   before its SUBSCRIBE (a refused SUBSCRIBE makes hiredis drop the connection, and every
//   other subscription with it); where it cannot tell, the name is tried alone on a connection
//   of its own first, one name at a time, so that a refusal costs that name one try; where the
//   answer was wrong, the connection is made again without that name. The refusal holds for the
//   pending lifetime; then Redis is asked again if a stream of the name is still open. A new link
//   (but one made again for such a refusal) starts with no refusal of any kind, and asks or
//   tries every name again on its own (see NameStates).
// - A link counts as back once it has held for the longest wait between attempts: one that
//   drops again at once does not start the waits over.
//
// Two connections: commands, and subscriptions (Redis allows nothing else on a subscribed one);
// a third one tries names where Redis cannot say which it allows.
// Loop thread only, but for `connected` and `retryDelay`.
class RedisBridge
{
public:
    // What the bridge needs of this relay's own streams.
    struct Local
    {
        // Writes a line to the streams of a name; false when it has none.
        std::function<bool(const std::string &name, const std::string &line)> deliver;
        // A line handed back keeps the age it had.
        std::function<void(const std::string &name, const std::string &line,
            PendingNotifications::Clock::time_point keptAt)>
            keepPending;
        std::function<std::optional<std::string>(const std::string &name)> takePending;
    };

    RedisBridge(event_base *base, RedisEndpoint endpoint, const BackendOptions &options,
        RelayLog log, Local local);
    ~RedisBridge();

    RedisBridge(const RedisBridge &) = delete;
    RedisBridge &operator=(const RedisBridge &) = delete;

    void start();

    // A notification this relay received, already written to its own streams of the name;
    // `heardHere` tells whether it had any.
    void publish(const std::string &name, const std::string &line, bool heardHere);
    // This relay holds its first stream of a name (`withLine`: which got a line kept here), or
    // let its last one go.
    void follow(const std::string &name, bool withLine = false);
    void unfollow(const std::string &name);

    // Any thread.
    bool connected() const { return m_connected; }
    // The wait before the next attempt to connect, should the current one fail; while Redis
    // refuses commands on a link that is up, before the next try of the line it refused last,
    // should that one be refused.
    std::chrono::milliseconds retryDelay() const
    {
        return m_refusing && m_connected ? m_refusalBackoff.load() : m_backoff.load();
    }

private:
    // `connecting` lasts until Redis has answered the setup of both connections.
    enum class State { down, connecting, up };
    // What a followed name's streams are owed of the lines that may have passed them by, and
    // whether what Redis kept for the name is still news to them.
    enum class Gap : std::uint8_t {
        none,
        // They were open while the name was not subscribed to: they get a line once it is,
        missed,
        // and got a line meanwhile, newer than anything Redis kept before the subscription;
        missedThenWritten,
        // unless another one reaches them after it is (the take of what Redis kept, first);
        owed,
        // the same, what Redis kept being older than a line they have.
        owedThenWritten,
    };
    struct Request;

    // A libevent timer that runs one of the members below.
    template<void (RedisBridge::*method)()> event *timer(short flags);
    void connect();
    redisAsyncContext *open(void (*onConnect)(const redisAsyncContext *, int),
        void (*onDisconnect)(const redisAsyncContext *, int));
    void greet();
    void answered();
    void linkUp();
    // `quietly`: the link is made again for a reason logged already, no outage.
    void lost(const std::string &why, bool quietly = false);
    std::string where() const;
    // Sends the commands the names' states hand out, and acts on their news.
    void runSteps();
    void nameAnswered(const std::string &name, NameStates::Kind command, NameStates::Answer answer,
        std::uint64_t link);
    void send(Request *request, std::initializer_list<std::string_view> arguments);
    // SUBSCRIBE (true) and UNSUBSCRIBE of each channel, in the order sent and not yet answered.
    using SubscriberQueue = std::deque<std::pair<bool, std::string>>;
    void subscriberCommand(redisAsyncContext *context, SubscriberQueue &sent,
        void (*callback)(redisAsyncContext *, void *, void *), const char *command,
        const std::string &channel);
    void subscriberCommand(const char *command, const std::string &channel);
    void tryName(const std::string &name);
    void trialCommand(const char *command, const std::string &channel);
    void onTrialReply(const redisReply *reply);
    void armTrials();
    void trialsDue();
    // `retry`: a try of a line Redis refused.
    void sendHeld(PendingNotifications::Kept kept, bool retry);
    void sendLine(HeldLines::Out line);
    // A request once more: `whole`, with its whole script; `alone`, a plain PUBLISH.
    void sendAgain(const Request &request, bool whole, bool alone);
    bool scriptForgotten(const Request &request, const std::string &error);
    void lineAnswered(const Request &request, HeldLines::Answer answer);
    void flushOutbox();
    void loadScript(std::size_t script);
    void scriptNotLoaded(std::size_t script, const std::string &why);
    void logScriptsWhole();
    void dispatch(Request *request);
    // Sent as a script (by its SHA, or whole): a publish that only publishes is none.
    static bool runsScript(const Request &request);
    void deliverOrKeep(const std::string &name, const std::string &line);
    bool deliverHere(const std::string &name, const std::string &line);
    void lineWritten(const std::string &name);
    void heldBack(const HeldLines::Out &line, bool refused);
    void onCommandReply(Request &request, void *reply);
    void refusing(const std::string &error);
    void accepted(bool wrote);
    void armRetry();
    void retryRefused();
    void checkAnswered(const Request &request, const redisReply *reply);
    static std::optional<std::string> refusedSubscription(
        const redisAsyncContext *context, const SubscriberQueue &sent);
    void takeAnswered(const std::string &name, std::optional<std::string> kept);
    void armCatchUps();
    void writeCatchUps();
    void onSubscriberReply(void *reply);
    void tick();
    static Gap gapOf(const NameStates::Marks &marks) { return Gap(marks.gap); }
    static void setGap(NameStates::Marks &marks, Gap gap) { marks.gap = std::uint8_t(gap); }

    static void onConnected(const redisAsyncContext *context, int status);
    static void onDisconnected(const redisAsyncContext *context, int status);
    static void onCommandReplyThunk(redisAsyncContext *, void *reply, void *privdata);
    static void onSubscriberReplyThunk(redisAsyncContext *, void *reply, void *privdata);
    static void onTrialConnected(const redisAsyncContext *context, int status);
    static void onTrialDisconnected(const redisAsyncContext *context, int status);
    static void onTrialSetupReply(redisAsyncContext *context, void *reply, void *privdata);
    static void onTrialReplyThunk(redisAsyncContext *context, void *reply, void *privdata);

    event_base *m_base;
    RedisEndpoint m_endpoint;
    const BackendOptions &m_options;
    RelayLog m_log;
    Local m_local;
    const std::string m_id; // tells this relay's own messages apart
    const std::string m_ownChannel;

    redisAsyncContext *m_commands = nullptr;
    redisAsyncContext *m_subscriber = nullptr;
    int m_connectedContexts = 0;
    int m_answeredContexts = 0;
    State m_state = State::down;
    std::atomic<bool> m_connected = false;
    bool m_closing = false;
    bool m_outageLogged = false;
    bool m_linkedBefore = false;
    // The waits between attempts start over once a link has held this long since.
    std::chrono::steady_clock::time_point m_linkedAt;
    std::atomic<std::chrono::milliseconds> m_backoff;
    std::chrono::steady_clock::time_point m_connectStarted;
    std::chrono::steady_clock::time_point m_lastSent;
    // When each command still awaiting its answer was sent, oldest first.
    std::deque<std::chrono::steady_clock::time_point> m_awaiting;
    event *m_retry;
    event *m_tick;

    // Redis answers commands with errors: what it refused waits in the outbox for its next try.
    // The refusals' log tells when that ends; this is what it says, for any thread.
    std::atomic<bool> m_refusing = false;
    // The wait after the next refusal of the line Redis refused last.
    std::atomic<std::chrono::milliseconds> m_refusalBackoff;
    event *m_refusalRetry;

    CatchUpSchedule m_catchUps;
    event *m_catchUpTimer;
    std::minstd_rand m_random;

    // Learnt from SCRIPT LOAD, empty when Redis would not load it (the script then goes whole);
    // a SCRIPT LOAD of each is in flight while its flag is set.
    std::array<std::string, 4> m_scriptShas;
    std::array<bool, 4> m_loading {};
    std::string m_scriptsWholeWhy;
    bool m_scriptsWholeLogged = false;

    // Where each followed name stands with Redis; the link's number tells its answers apart
    // from an earlier link's.
    NameStates m_names;
    std::uint64_t m_link = 0;
    // Why Redis refused the name being answered, for the log.
    std::string m_refusalWhy;
    SubscriberQueue m_subscriberSent;
    // Where Redis cannot say whether this relay may subscribe to a name, the name is tried here
    // first (see tryName).
    redisAsyncContext *m_trial = nullptr;
    SubscriberQueue m_trialSent;
    std::chrono::steady_clock::time_point m_trialAnsweredAt;
    // Fires when the next try held back by the bound of trial connections may go.
    event *m_trialTimer;
    // The newest notification of each name that Redis did not take (away, or refusing it):
    // published, or only kept, once it is back or takes it; and each one out, until its answer.
    HeldLines m_held;
    // The names Redis's refusals touch are counted in m_held and m_names.
    RefusalLog m_refusals;
};

} // namespace tolvo::backend
