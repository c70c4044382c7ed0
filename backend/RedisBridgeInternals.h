#pragma once

// What the parts of RedisBridge share (RedisBridge.cpp: commands and scripts; RedisLink.cpp: the
// connections and their backoff; RedisNames.cpp: the names' subscriptions; RedisHeldLines.cpp:
// the lines Redis did not take). Included by those files alone.

#include "backend/RedisBridge.h"
#include "backend/RelayLog.h"

#include <hiredis/hiredis.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvo::backend {

namespace redis_bridge {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view channelPrefix = "tolvo:events:";
inline constexpr std::string_view pendingPrefix = "tolvo:pending:";
// The kept names, scored by when each was kept (microseconds of Redis's clock), so that the
// oldest can be dropped when there are too many. It cannot clash with a pending key: those
// continue the prefix with a colon.
inline constexpr std::string_view pendingOrderKey = "tolvo:pending-names";
inline constexpr std::size_t idLength = 16;

inline std::string text(const redisReply *reply)
{
    return reply != nullptr && reply->str != nullptr ? std::string(reply->str, reply->len)
                                                     : std::string();
}

// An error's text is Redis's (a proxy's, perhaps): one short line in the log.
inline std::string errorText(const std::string &error)
{
    return printable(error.c_str(), 200);
}

} // namespace redis_bridge

// One command in flight on the command connection, handed back with its answer.
struct RedisBridge::Request
{
    // The scripts first, in the order of scriptTexts.
    enum class Kind { publish, keep, take, mayListen, load, setup, subscriberSetup, hello, ping };
    RedisBridge *bridge;
    Kind kind;
    std::string name;
    std::string line;
    bool keepIfUnheard = false;
    // A script sent whole, because Redis had forgotten it or would not load it.
    bool whole = false;
    // load: which script.
    std::size_t script = 0;
    // publish, keep: the ticket its answer is handed back to HeldLines with;
    std::uint64_t ticket = 0;
    // publish: a plain PUBLISH in place of a publish script Redis refused.
    bool publishedAlone = false;
    // mayListen: the link it was asked on.
    std::uint64_t link = 0;
};

} // namespace tolvo::backend
