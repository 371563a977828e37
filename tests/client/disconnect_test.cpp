// How connections end: a refused or unresolvable address is reported at once
// with the system's reason, and a disconnect the caller asked for ends the
// session for good, whatever the server does (in the test build the
// reconnect countdown is 3 ticks of 100 ms, so a reconnect would show fast).
#include "client_fixture.h"
#include "reserved_port.h"

namespace client_test {
namespace {

// Standard output without the marks that settle_console writes.
std::string settled_output() {
    static const std::string mark = "(console tap mark)\n";
    EXPECT_TRUE(settle_console(stream::out));
    std::string text = console_text(stream::out);
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
    return text;
}

// Nothing more happens for a while: no callback, no console line.
void expect_quiet_for(std::chrono::milliseconds period) {
    const std::string out = settled_output();
    const std::size_t calls = callback_calls().size();
    std::this_thread::sleep_for(period);
    EXPECT_EQ(settled_output(), out);
    EXPECT_EQ(callback_calls().size(), calls);
}

TEST_F(ClientTest, AFailedAttemptIsReportedAtOnceWithTheAddressAndTheSystemsReason) {
    const reserved_port owned;
    const unsigned short port = owned.number();
    const auto started = clock::now();
    ASSERT_EQ(connect_to_server("127.0.0.1", port), 0);
    const auto refused = wait_for_callback("connection_failed", 1, 5s);
    ASSERT_TRUE(refused);
    EXPECT_LT(clock::now() - started, 1s);
    EXPECT_EQ(refused->text, "ws://127.0.0.1:" + std::to_string(port) + ": Connection refused");
    EXPECT_TRUE(wait_for_console(stream::out, "> On Fail Error Message:Underlying Transport Error\n", 1s));
    // The cycle goes on, each attempt reported the same way.
    ASSERT_TRUE(wait_for_callback("connection_failed", 2, 5s));
    EXPECT_EQ(callback_calls("connection_failed")[1].text, refused->text);

    // A name that does not resolve; its reason is the resolver's.
    ASSERT_EQ(connect_to_server("no-such-host.invalid", port), 2);
    const auto unresolved = wait_for_callback("connection_failed", 3, 10s);
    ASSERT_TRUE(unresolved);
    EXPECT_EQ(unresolved->text.rfind("ws://no-such-host.invalid:" + std::to_string(port) + ": ", 0), 0u)
        << unresolved->text;
    EXPECT_NE(unresolved->text.find("not found"), std::string::npos) << unresolved->text;
    disconnect_from_server();
    expect_quiet_for(1s);
}

TEST_F(ClientTest, ADisconnectCompletesWithinASecondWhenTheServerNeverAnswersTheClose) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    server().wait_for_request("heartbeat");
    server().freeze_connections();
    const std::size_t heartbeats = server().received("heartbeat").size();
    const auto asked = clock::now();
    disconnect_from_server();
    ASSERT_TRUE(wait_for_callback("on_closed", 1, 3s));
    const auto waited = clock::now() - asked;
    EXPECT_GT(waited, 800ms);
    EXPECT_LT(waited, 1500ms);
    // No reconnect, and the heartbeat stopped with the disconnect.
    expect_quiet_for(1500ms);
    EXPECT_EQ(callback_count("on_opened"), 1u);
    EXPECT_EQ(console_count(stream::out, "Waiting for Reconnect"), 0u);
    EXPECT_EQ(server().received("heartbeat").size(), heartbeats);
    EXPECT_EQ(console_count(stream::out, "Error sending message"), 0u);
}

TEST_F(ClientTest, ADisconnectAnsweredByTheServerClosesOnceAndStopsTheHeartbeatAtOnce) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    server().wait_for_request("heartbeat");
    const auto asked = clock::now();
    disconnect_from_server();
    ASSERT_TRUE(wait_for_callback("on_closed", 1, 3s));
    EXPECT_LT(clock::now() - asked, 500ms);
    const std::size_t heartbeats = server().received("heartbeat").size();
    expect_quiet_for(1500ms);
    EXPECT_EQ(server().received("heartbeat").size(), heartbeats);
    EXPECT_EQ(callback_count("on_closed"), 1u);
}

TEST_F(ClientTest, ADisconnectDuringTheReconnectCycleEndsIt) {
    const reserved_port port;
    ASSERT_EQ(connect_to_server("127.0.0.1", port.number()), 0);
    ASSERT_TRUE(wait_for_console(stream::out, "Waiting for Reconnect", 5s));
    disconnect_from_server();
    expect_quiet_for(1500ms);
    EXPECT_EQ(console_count(stream::out, "Reconnected"), 0u);

    // Also when the disconnect meets an attempt on its way. That attempt may
    // fail, and be reported, before the disconnect reaches it; no attempt
    // follows it.
    ASSERT_EQ(connect_to_server("127.0.0.1", port.number()), 1);
    ASSERT_TRUE(wait_for_console(stream::out, "> Reconnected Create connection with id 2\n", 5s));
    disconnect_from_server();
    std::this_thread::sleep_for(300ms);
    expect_quiet_for(1500ms);
    EXPECT_EQ(console_count(stream::out, "Reconnected"), 1u);
}

TEST_F(ClientTest, ADisconnectWhileConnectingEndsTheAttemptWithoutAnyReport) {
    // The server answers the opening handshake only after half a second.
    start_server().command({{"command", "set"}, {"handshake_delay", 0.5}});

    // An attempt that opens after its disconnect is closed, unannounced.
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 0);
    disconnect_from_server();
    EXPECT_TRUE(server().wait_for_event([](const nlohmann::json& event) {
        return event.value("event", "") == "disconnected" && event.value("connection", -1) == 0 &&
               event.value("code", 0) == 1000;
    }));
    expect_quiet_for(500ms);
    EXPECT_EQ(callback_count("on_opened"), 0u);
    EXPECT_EQ(callback_count("on_closed"), 0u);

    // An attempt that fails after its disconnect fails silently.
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 1);
    disconnect_from_server();
    server().stop();
    expect_quiet_for(1500ms);
    EXPECT_EQ(callback_count("connection_failed"), 0u);
    EXPECT_EQ(console_count(stream::out, "On Fail"), 0u);
    EXPECT_EQ(console_count(stream::out, "Reconnected"), 0u);
}

}  // namespace
}  // namespace client_test
