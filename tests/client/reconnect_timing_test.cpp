// The installed library's reconnect timing: a 20-second countdown in
// one-second ticks, the attempt on the 22nd tick.
#include "client_fixture.h"

namespace client_test {
namespace {

double seconds_between(clock::time_point from, clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

TEST_F(ClientTest, TheCountdownRunsTwentySecondsInOneSecondTicks) {
    // Starting and then stopping the server leaves a known port where nothing listens, so the
    // first attempt fails and the countdown begins.
    start_server().stop();
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 0);
    const std::string reconnected = "\n> Reconnected Create connection with id 1\n";
    // The cycle takes about 22 seconds; 40 leaves room for a slow start.
    ASSERT_TRUE(wait_for_console(stream::out, reconnected, 40s));

    const auto failed = console_time_of(stream::out, "> On Fail Error Message:");
    ASSERT_TRUE(failed);
    clock::time_point previous = *failed;
    // Twenty down to zero makes 21 lines. The first comes one second after the failure, so the
    // zero shows at second 21 and the attempt follows at 22.
    for (int left = 20; left >= 0; --left) {
        const std::string line = "\r> Waiting for Reconnect...(1/3) Time out:  " + std::to_string(left) + "  ";
        const auto shown = console_time_of(stream::out, line);
        ASSERT_TRUE(shown) << line;
        EXPECT_NEAR(seconds_between(previous, *shown), 1.0, 0.25) << left;
        previous = *shown;
    }
    const auto attempt = console_time_of(stream::out, reconnected);
    ASSERT_TRUE(attempt);
    EXPECT_NEAR(seconds_between(previous, *attempt), 1.0, 0.25);
    // Small errors within the 0.25 seconds allowed per tick could add up, so the total is bounded
    // too.
    EXPECT_NEAR(seconds_between(*failed, *attempt), 22.0, 1.0);
}

}  // namespace
}  // namespace client_test
