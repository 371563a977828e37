// The connection: requests without one, the heartbeat, normal and abnormal
// closes, and the reconnect cycle with its console lines (in the test build
// the countdown starts at 3 and ticks every 100 ms).
#include "client_fixture.h"
#include "reserved_port.h"

#include <atomic>

namespace client_test {
namespace {

// The line starts with a carriage return and has no newline, so each tick overwrites the last one
// on a terminal while captured output holds them all in a row.
std::string countdown_line(int attempt, int seconds_left) {
    return "\r> Waiting for Reconnect...(" + std::to_string(attempt) + "/3) Time out:  " +
           std::to_string(seconds_left) + "  ";
}

// Four ticks, 3 down to 0, joined without newlines. Whatever is printed next has to begin with
// "\n", which is why the expected texts below add one after the countdown.
std::string countdown(int attempt) {
    std::string lines;
    for (int left = 3; left >= 0; --left) {
        lines += countdown_line(attempt, left);
    }
    return lines;
}

// The five "No connection found" lines belong to the four requests that return -1 and to the
// disconnect. The null message has a result and a console line of its own.
TEST_F(ClientTest, RequestsWithoutAConnectionFail) {
    EXPECT_EQ(request_login("alice", "secret"), -1);
    EXPECT_EQ(push_task_request("t", "", "{}", 1), -1);
    EXPECT_EQ(emit_pulse_request("{}", nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(request_get_task_queue_info(), -1);
    EXPECT_EQ(post_external_msg(nullptr), -2);
    disconnect_from_server();
    EXPECT_TRUE(wait_for_console(stream::out, "> No connection found with id -1\n", 5s, 5));
    EXPECT_TRUE(wait_for_console(stream::out, "> Error sending message: no message text\n", 5s));
}

TEST_F(ClientTest, RequestsBeforeTheOpenAreRefusedByTheWebSocketLayer) {
    // A port that accepts connections and never answers the WebSocket handshake.
    reserved_port listener;
    listener.listen();
    ASSERT_EQ(connect_to_server("127.0.0.1", listener.number()), 0);
    EXPECT_TRUE(wait_for_console(stream::out, "> Created connection with id 0\n", 1s));
    EXPECT_EQ(request_login("alice", "secret"), -2);
    EXPECT_EQ(emit_pulse_request("{}", nullptr, 0, 0, 0, 0, 0, 0, 0), -2);
    // The same refusal comes back as -1 here but as -2 from the two requests above. The three
    // "invalid state" lines show that all three got as far as the WebSocket layer.
    EXPECT_EQ(push_task_request("t", "", "{}", 1), -1);
    EXPECT_TRUE(wait_for_console(stream::out, "> Error sending message: invalid state\n", 5s, 3));
    EXPECT_EQ(callback_count("on_opened"), 0u);
}

TEST_F(ClientTest, UnusableHostsFailWithoutACrash) {
    // A port of the test's own, so that a server on this machine (on the
    // default port, say) cannot answer the empty host.
    const reserved_port port;
    // The missing closing bracket makes the address unparsable, so the call itself fails and no
    // connection event follows.
    EXPECT_EQ(connect_to_server("[::1", port.number()), -1);
    EXPECT_TRUE(wait_for_console(stream::out, "> Connect initialization error: ", 1s));
    EXPECT_EQ(request_login("alice", "secret"), -1) << "connection_id is -1 again";
    // A null host is an empty host name: there is nothing to connect to.
    const int id = connect_to_server(nullptr, port.number());
    // Either outcome is accepted: a refusal by the call, or an id whose attempt fails later. Only
    // an open would be wrong.
    if (id >= 0) {
        EXPECT_TRUE(wait_for_console(stream::out, "> On Fail Error Message:", 10s));
    }
    EXPECT_EQ(callback_count("on_opened"), 0u);
}

TEST_F(ClientTest, TheHeartbeatRunsOnceASecondWhileLoggedIn) {
    start_server();
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());
    const auto fourth = server().wait_for_request("heartbeat", 4, 8s);
    const auto heartbeats = server().received("heartbeat");
    ASSERT_GE(heartbeats.size(), 4u);
    const auto login = server().wait_for_request("user_login_request");
    // The first beat comes a full interval after the login, not together with it.
    EXPECT_NEAR(heartbeats[0].time - login.time, 1.0, 0.3);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_NEAR(heartbeats[i].time - heartbeats[i - 1].time, 1.0, 0.3) << i;
        // A heartbeat carries no counter or time, so every beat of a session has the same text.
        EXPECT_EQ(heartbeats[i].text, heartbeats[0].text);
    }
    EXPECT_EQ(fourth.text, "{\n\t\"msg_id\":\t\"heartbeat\",\n\t\"session_id\":\t\"" + session + "\"\n}");

    // A logout response stops it; the connection stays open.
    ASSERT_EQ(request_logout("alice"), 0);
    ASSERT_TRUE(wait_for_callback("logout_response"));
    const std::size_t sent = server().received("heartbeat").size();
    // Longer than two intervals, so a timer still running would add at least two heartbeats to the
    // count.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(server().received("heartbeat").size(), sent);
    EXPECT_EQ(request_get_task_queue_info(), 0);
}

// Close code 1000 counts as a normal end from either side: on_closed runs and no countdown starts.
// The abnormal closes in the next test take the other path.
TEST_F(ClientTest, NormalClosesReachOnClosedWithoutReconnecting) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    server().wait_for_request("heartbeat");

    // Closed by the server with 1000.
    server().close_connections(1000);
    ASSERT_TRUE(wait_for_callback("on_closed"));
    const std::size_t heartbeats = server().received("heartbeat").size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(server().received("heartbeat").size(), heartbeats) << "the close stops the heartbeat";
    EXPECT_EQ(console_count(stream::out, "Waiting for Reconnect"), 0u);

    // Closed by the client: the server answers with 1000 too.
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 1);
    // The test asks for no login here; the second response comes from the login that still runs
    // whenever a connection opens.
    ASSERT_TRUE(wait_for_callback("login_response", 2));
    disconnect_from_server();
    ASSERT_TRUE(wait_for_callback("on_closed", 2));
    EXPECT_TRUE(server().wait_for_event([](const nlohmann::json& event) {
        return event.value("event", "") == "disconnected" && event.value("connection", -1) == 1 &&
               event.value("code", 0) == 1000;
    }));
    // Twice the 300 ms that a countdown takes in the test build, so a wrongly started cycle would
    // have shown its lines by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(console_count(stream::out, "Waiting for Reconnect"), 0u);
    EXPECT_EQ(callback_count("on_opened"), 2u);
}

TEST_F(ClientTest, GoingAwayAndDroppedConnectionsReconnectAndLogInAgain) {
    start_server();
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());

    server().close_connections(1001);
    // The login response is the last step of the cycle (close, countdown, new connection, open,
    // login), so once it has arrived the earlier steps can be checked.
    ASSERT_TRUE(wait_for_callback("login_response", 2));
    EXPECT_TRUE(wait_for_console(stream::out, countdown(1) + "\n> Reconnected Create connection with id 1\n", 1s));
    EXPECT_EQ(callback_count("on_opened"), 2u);
    EXPECT_EQ(callback_count("on_closed"), 0u) << "finding no accepted task to resume closes nothing";
    // The login after a reconnect sends the stored session id, which lets the server resume the
    // session instead of starting a new one.
    EXPECT_EQ(parse(server().wait_for_request("user_login_request", 2).text).value("session_id", ""), session);

    // A successful reconnect starts the attempt count again.
    server().drop_connections();
    ASSERT_TRUE(wait_for_callback("login_response", 3));
    EXPECT_TRUE(wait_for_console(stream::out, countdown(1) + "\n> Reconnected Create connection with id 2\n", 1s));
    // Had the count not been reset by the successful open, this second loss would have been
    // announced as attempt 2 of 3.
    EXPECT_EQ(console_count(stream::out, "(2/3)"), 0u);
    EXPECT_EQ(callback_count("on_failed"), 0u);
}

TEST_F(ClientTest, TheReconnectCycleCallsOnFailedFromTheFourthConsecutiveFailure) {
    start_server().stop();  // nothing listens on the port any more
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 0);
    // Failures of ids 0, 1, 2 and 3 come first: the caller's own attempt and three reconnects.
    // Only the fourth finds the limit reached and calls on_failed, hence the long timeout.
    ASSERT_TRUE(wait_for_callback("on_failed", 1, 15s));
    const std::string limit_line = "The maximum number of reconnections has been reached, and the program exits\n";
    EXPECT_TRUE(wait_for_console(stream::err, limit_line, 1s));
    // The tap's reader may still be copying the last lines when on_failed runs.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The caller's attempt took id 0, so reconnect attempt n creates the connection with id n.
        // Each failure line comes before the countdown that it starts.
        const std::string cycle = "> On Fail Error Message:Underlying Transport Error\n" + countdown(attempt) +
                                  "\n> Reconnected Create connection with id " + std::to_string(attempt) + "\n";
        EXPECT_TRUE(wait_for_console(stream::out, cycle, 1s)) << attempt;
    }
    EXPECT_TRUE(wait_for_console(stream::out, "> On Fail Error Message:", 1s, 4));
    EXPECT_EQ(console_count(stream::err, limit_line), 1u);

    // The cycle goes on, and every later failure calls on_failed again.
    ASSERT_TRUE(wait_for_callback("on_failed", 2, 15s));
    // The count is not capped at the limit, so this countdown really reads "(4/3)".
    EXPECT_TRUE(wait_for_console(stream::out, countdown(4) + "\n> Reconnected Create connection with id 4\n", 1s));
    EXPECT_TRUE(wait_for_console(stream::err, limit_line, 1s, 2));

    // Once the server is back the next attempt opens, and the count restarts.
    login_when_opened();
    server().start();
    ASSERT_TRUE(wait_for_callback("login_response", 1, 15s));
    server().drop_connections();
    // Read right after the drop; the next open has to wait for a whole countdown, so it is not yet
    // in this number.
    const std::size_t opened = callback_count("on_opened");
    ASSERT_TRUE(wait_for_callback("on_opened", opened + 1, 15s));
    const std::string after = console_text(stream::out);
    EXPECT_NE(after.rfind(countdown(1)), std::string::npos);
    // Attempt 1 was also printed at the start of the test, so its mere presence proves nothing.
    // Its last occurrence must come after attempt 5, the countdown during which the server came
    // back.
    EXPECT_GT(after.rfind(countdown(1)), after.rfind(countdown(5)));
}

TEST_F(ClientTest, AConnectionOpenedDuringTheCountdownEndsTheCycle) {
    start_server().stop();
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 0);
    // Waiting for the first tick places the caller's connect inside the countdown, before the
    // cycle makes an attempt of its own.
    ASSERT_TRUE(wait_for_console(stream::out, countdown_line(1, 3), 5s));
    server().start();
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 1);
    ASSERT_TRUE(wait_for_callback("on_opened"));
    // Much longer than the rest of the countdown, so a timer that survived the open would have
    // created its connection by now.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(console_count(stream::out, "Reconnected"), 0u) << "no second connection behind the caller's back";
    EXPECT_EQ(callback_count("on_opened"), 1u);

    // The attempt count was reset too.
    server().drop_connections();
    EXPECT_TRUE(wait_for_callback("on_opened", 2, 5s));
    // Id 2 directly follows the caller's id 1, which also shows that the abandoned cycle used up
    // no id.
    EXPECT_TRUE(wait_for_console(stream::out, countdown(1) + "\n> Reconnected Create connection with id 2\n", 1s));
}

// The oversized message is never dispatched, and the end of its connection is treated like a drop:
// the client reconnects and logs in again.
TEST_F(ClientTest, AFrameAboveTheSizeLimitEndsOnlyThatConnection) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    server().command({{"command", "send"}, {"large", 40000000}});
    EXPECT_TRUE(wait_for_callback("login_response", 2, 10s)) << "reconnected and logged in again";
    EXPECT_EQ(callback_count("external_msg"), 0u);
    EXPECT_TRUE(wait_for_console(stream::out, "> Reconnected Create connection with id 1\n", 1s));
}

TEST_F(ClientTest, ASecondConnectMovesRequestsToTheNewConnection) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    // Connecting again does not close the first connection; it only makes id 1 the one that
    // requests are sent on.
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 1);
    ASSERT_TRUE(wait_for_callback("login_response", 2));
    EXPECT_EQ(server().wait_for_request("user_login_request", 2).connection, 1);
    ASSERT_EQ(request_get_task_queue_info(), 0);
    EXPECT_EQ(server().wait_for_request("get_task_queue_info_request").connection, 1);
    // The first connection stays open and is still dispatched.
    server().command({{"command", "send"}, {"text", R"({"msg_id": "task_started_post"})"}, {"connection", 0}});
    EXPECT_TRUE(wait_for_callback("task_started_post"));
}

TEST_F(ClientTest, ExportsMayBeCalledFromAnyThreadWhileMessagesArrive) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            // A finished state must never be visible before its result. Id and result therefore
            // have to be recorded under one hold of the lock, or this check could see state 1 with
            // no result.
            if (get_task_state("50") == 1) {
                EXPECT_STREQ(get_task_result("50"), "[50]");
            }
            get_emit_pulse_state("1");
            get_emit_pluse_result("1");
        }
    });
    std::thread requester([&] {
        for (int i = 0; i < 50; ++i) {
            request_get_task_queue_info();
            // Writes a callback slot while the network thread may be reading it, which only works
            // because the slots are atomic.
            set_task_started_post_callback(nullptr);
        }
    });
    for (int i = 0; i < 100; ++i) {
        server().send(R"({"msg_id": "task_finished_post", "task_id": ")" + std::to_string(i) +
                      R"(", "task_result": [)" + std::to_string(i) + "]}");
    }
    ASSERT_TRUE(wait_for_callback("task_finished_post", 100));
    // The requests end before the disconnect, but the reader goes on through the close, so lookups
    // also overlap with the teardown.
    requester.join();
    std::thread closer([] { disconnect_from_server(); });
    closer.join();
    ASSERT_TRUE(wait_for_callback("on_closed"));
    done = true;
    reader.join();
    // Records of finished tasks outlive the connection that delivered them.
    EXPECT_EQ(get_task_state("99"), 1);
}

TEST_F(ClientTest, SendsFromAnotherThreadAreSafeWhileConnectionsDrop) {
    // The network thread ends each dropped connection while a caller's
    // thread sends on it (ThreadSanitizer checks this in its run).
    start_server();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (!done.load()) {
            const int sent = request_get_task_queue_info();
            // Each result is legitimate here: 0 when sent, -1 before the first connect, -2 when
            // the WebSocket layer refuses because the connection is opening or already ending.
            EXPECT_TRUE(sent == 0 || sent == -1 || sent == -2) << sent;
        }
    });
    for (int round = 0; round < 15; ++round) {
        ASSERT_GE(connect_to_server("127.0.0.1", server().port()), 0);
        ASSERT_TRUE(wait_for_callback("on_opened", static_cast<std::size_t>(round) + 1, 5s));
        // Gives the sender time to use the open connection. It also stays far below the 300 ms
        // countdown, so the next round's connect normally comes before an automatic reconnect.
        std::this_thread::sleep_for(30ms);
        server().drop_connections();
    }
    done = true;
    sender.join();
}

}  // namespace
}  // namespace client_test
