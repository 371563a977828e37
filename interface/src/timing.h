// The client's fixed timings. The test flavour of the library shortens the
// reconnect countdown and its tick at compile time; the heartbeat and the
// close wait stay the same in every flavour.
#pragma once

#include <chrono>

#ifndef TESSEL_RECONNECT_COUNTDOWN
#define TESSEL_RECONNECT_COUNTDOWN 20
#endif
#ifndef TESSEL_RECONNECT_TICK_MS
#define TESSEL_RECONNECT_TICK_MS 1000
#endif

namespace tessel::timing {

constexpr std::chrono::milliseconds heartbeat_interval{1000};
constexpr std::chrono::milliseconds reconnect_tick{TESSEL_RECONNECT_TICK_MS};
constexpr int reconnect_countdown = TESSEL_RECONNECT_COUNTDOWN;
constexpr int max_reconnect_attempts = 3;
// How long a closing connection waits for the server's close frame before it
// ends the connection itself.
constexpr std::chrono::milliseconds close_wait{1000};

}  // namespace tessel::timing
