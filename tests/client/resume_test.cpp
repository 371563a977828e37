// Logins: refused, fresh and resumed sessions, and the query for the last
// accepted task after a reconnect.
#include "client_fixture.h"

namespace client_test {
namespace {

// Returns the task id as text, the form in which the server's events and frames carry it. The
// client's callback and the server's record of the request reach the test by separate paths, so
// both are waited for; on return neither is still on its way.
std::string pushed_task(task_server_process& server) {
    const long long task_id = push_task_request("bell", "", R"({"gates": []})", 2);
    EXPECT_GT(task_id, 0);
    const auto accepted = wait_for_callback("push_task_response");
    EXPECT_TRUE(accepted);
    EXPECT_EQ(parse(accepted->text).value("return_code", -1), 0);
    server.wait_for_request("push_task_request");
    return std::to_string(task_id);
}

// Events are kept from the server's start and searched from the first one, so a state that was
// reached before this call is found too. A missing field reads as an empty string and so matches
// neither the task id nor the state.
bool task_reached(task_server_process& server, const std::string& task_id, const char* state) {
    return server.wait_for_event([&](const nlohmann::json& event) {
        return event.value("event", "") == "task" && event.value("task_id", "") == task_id &&
               event.value("state", "") == state;
    });
}

TEST_F(ClientTest, AResumedSessionDeliversATaskThatFinishedWhileDisconnected) {
    start_server({"--task-delay", "0.5"});
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());
    const std::string task_id = pushed_task(server());

    // The server goes away before the task ends, and comes back after.
    server().stop();
    // Events come through the server process's output pipe and not through a client connection, so
    // the end of the task can be seen while the server is stopped.
    ASSERT_TRUE(task_reached(server(), task_id, "S"));
    // This line shows that the client has noticed the loss before the server comes back.
    ASSERT_TRUE(wait_for_console(stream::out, "Waiting for Reconnect", 5s));
    server().start();

    const auto finished = wait_for_callback("task_finished_post", 1, 15s);
    ASSERT_TRUE(finished);
    const nlohmann::json message = parse(finished->text);
    // The callback is the one for the notification, but its text is the answer to the client's own
    // query, as the msg_id shows.
    EXPECT_EQ(message.value("msg_id", ""), "pull_single_task_response");
    EXPECT_EQ(message.value("task_state", ""), "S");
    // JSON numbers are compared by value, so 0 and 0.0 are equal here. The stored result further
    // down is compared as text, where the zeros must read 0.
    EXPECT_EQ(message["task_result"]["execution"], nlohmann::json::parse("[0.5, 0.0, 0.0, 0.5]"));
    EXPECT_TRUE(wait_for_console(stream::out, "> Task id: " + task_id + " is Finished\n", 1s));

    // The login carried the stored session; the query names the account and the
    // task. The server's record of a frame may come in after the client's
    // callback, so the test waits for the second login rather than reading the last.
    const auto login = server().wait_for_request("user_login_request", 2);
    EXPECT_EQ(parse(login.text).value("session_id", ""), session);
    // The frame is compared as a whole, so tabs, line breaks and the order of the fields count as
    // well as the values.
    EXPECT_EQ(server().wait_for_request("pull_single_task_request").text,
              "{\n\t\"msg_id\":\t\"pull_single_task_request\",\n\t\"session_id\":\t\"" + session +
                  "\",\n\t\"account\":\t\"alice\",\n\t\"task_id\":\t\"" + task_id + "\"\n}");
    // The answer is recorded as the notification would have been.
    EXPECT_EQ(get_task_state(task_id.c_str()), 1);
    EXPECT_STREQ(get_task_result(task_id.c_str()), "{\"execution\":[0.5,0,0,0.5]}");
    EXPECT_EQ(callback_count("on_closed"), 0u);
    // One more than the number already recorded, so that a heartbeat from before the reconnect
    // cannot satisfy the wait: with 3 on record it waits for the fourth.
    server().wait_for_request("heartbeat", server().received("heartbeat").size() + 1);
}

TEST_F(ClientTest, AResumedSessionReportsARunningTaskAndThenItsEnd) {
    start_server({"--task-delay", "2"});
    ASSERT_FALSE(connect_and_login().empty());
    const std::string task_id = pushed_task(server());
    ASSERT_TRUE(task_reached(server(), task_id, "R"));

    server().drop_connections();
    EXPECT_TRUE(wait_for_console(stream::out, "> Task id: " + task_id + " is Running,Please Wait Experiment Finished!\n",
                                 10s));
    // The notification reaches the new connection of the resumed session.
    const auto finished = wait_for_callback("task_finished_post", 1, 10s);
    ASSERT_TRUE(finished);
    // Here the text is the notification itself, unlike the test above, where the same callback
    // received a pull_single_task_response.
    EXPECT_EQ(parse(finished->text).value("msg_id", ""), "task_finished_post");
    EXPECT_EQ(get_task_state(task_id.c_str()), 1);
    EXPECT_STREQ(get_task_result(task_id.c_str()), "{\"execution\":[0.5,0,0,0.5]}");
}

TEST_F(ClientTest, AFailedTaskIsReportedThroughTheSameCallback) {
    start_server({"--fail-tasks", "--task-delay", "0.3"});
    ASSERT_FALSE(connect_and_login().empty());
    const std::string task_id = pushed_task(server());
    server().stop();
    ASSERT_TRUE(task_reached(server(), task_id, "F"));
    server().start();
    const auto failed = wait_for_callback("task_finished_post", 1, 15s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(parse(failed->text).value("task_state", ""), "F");
    EXPECT_TRUE(wait_for_console(stream::out, "> Task id: " + task_id + " Failed!\n", 1s));
    // A failed task gives 1 just as a successful one does; here the result text tells the two
    // apart.
    EXPECT_EQ(get_task_state(task_id.c_str()), 1);
    EXPECT_STREQ(get_task_result(task_id.c_str()), "{\"error\":\"the task failed\"}");
}

TEST_F(ClientTest, AResumeWithoutAnAcceptedTaskKeepsTheSessionOpen) {
    start_server();
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());
    server().drop_connections();
    // The second response belongs to the login that the on_opened action sends again when the
    // connection is reopened.
    ASSERT_TRUE(wait_for_callback("login_response", 2, 10s));
    EXPECT_TRUE(wait_for_console(stream::out, "> Unknown Task ID for search,Please Retry again later!\n", 1s));
    EXPECT_EQ(callback_count("on_closed"), 0u);
    EXPECT_TRUE(server().received("pull_single_task_request").empty());
    const std::size_t heartbeats = server().received("heartbeat").size();
    server().wait_for_request("heartbeat", heartbeats + 2);
}

TEST_F(ClientTest, ResumeAnswersThatCannotBeUsedArePrintedAndTheSessionStaysOpen) {
    start_server();
    ASSERT_FALSE(connect_and_login().empty());
    server().wait_for_request("heartbeat");
    struct answer {
        std::string frame;
        std::string line;
    };
    // The cases in order: an error code, an unknown state, a state that merely begins with a known
    // letter, no state at all, and a known state that is not the end of a task.
    const std::vector<answer> table = {
        {R"({"msg_id": "pull_single_task_response", "return_code": 4, "return_message": "no such task"})",
         "> return_code:4\nreturn_message:no such task\n"},
        {R"({"msg_id": "pull_single_task_response", "return_code": 0, "task_id": "1", "task_state": "X"})",
         "> Unknown Error!\n"},
        {R"({"msg_id": "pull_single_task_response", "return_code": 0, "task_id": "1", "task_state": "SS"})",
         "> Unknown Error!\n"},
        {R"({"msg_id": "pull_single_task_response", "return_code": 0, "task_id": "1"})", "> Unknown Error!\n"},
        {R"({"msg_id": "pull_single_task_response", "return_code": 0, "task_id": "7", "task_state": "W"})",
         "> Task id: 7 is Waiting,Please Wait Experiment Finished!\n"},
    };
    std::size_t answers = 0;
    for (const answer& entry : table) {
        // Three entries expect the same line, so the count before sending is the base: for the
        // third of them 2 are already printed and the wait asks for 3.
        const std::size_t printed = console_count(stream::out, entry.line);
        server().send(entry.frame);
        const auto call = wait_for_callback("pull_single_task_response", ++answers);
        ASSERT_TRUE(call) << entry.frame;
        EXPECT_EQ(call->text, entry.frame);
        EXPECT_TRUE(wait_for_console(stream::out, entry.line, 1s, printed + 1)) << entry.frame;
    }
    // No close, no task callback, no record; the heartbeat goes on.
    EXPECT_EQ(callback_count("on_closed"), 0u);
    EXPECT_EQ(callback_count("task_finished_post"), 0u);
    EXPECT_EQ(get_task_state("1"), 0);
    const std::size_t heartbeats = server().received("heartbeat").size();
    server().wait_for_request("heartbeat", heartbeats + 2);
}

TEST_F(ClientTest, ARefusedLoginStoresNoSessionAndStartsNoHeartbeat) {
    start_server({"--refuse-logins"});
    // connect_and_login expects a return_code of 0, so the login is set up by hand here.
    login_when_opened();
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 0);
    ASSERT_TRUE(wait_for_callback("login_response"));
    EXPECT_TRUE(wait_for_console(stream::out, "> return_code:1 > return_message:login refused\n", 1s));
    // That no heartbeat comes can only be shown by letting time pass.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(server().received("heartbeat").empty());
    ASSERT_EQ(request_login("alice", "wrong"), 0);
    // This is the second login, since the on_opened action sent the first. The key must be missing
    // altogether, not just empty.
    EXPECT_EQ(parse(server().wait_for_request("user_login_request", 2).text).count("session_id"), 0u);
}

TEST_F(ClientTest, OnlyTheAnswerToALoginThatCarriedTheStoredSessionResumesIt) {
    start_server();
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());
    const std::string task_id = pushed_task(server());

    // An answer that no login asked for, even with the stored id, is no resume.
    server().send(R"({"msg_id": "user_login_response", "return_code": 0, "session_id": ")" + session + R"("})");
    // Call 1 was the login in connect_and_login, so the unrequested answer is call 2.
    ASSERT_TRUE(wait_for_callback("login_response", 2));
    // A login that carries the stored session, and the server's answer to it, is.
    ASSERT_EQ(request_login("alice", "secret"), 0);
    ASSERT_TRUE(wait_for_callback("login_response", 3));
    EXPECT_EQ(parse(server().wait_for_request("user_login_request", 2).text).value("session_id", ""), session);
    EXPECT_EQ(parse(server().wait_for_request("pull_single_task_request").text).value("task_id", ""), task_id);
    ASSERT_TRUE(wait_for_callback("pull_single_task_response"));
    // One query in all: the login caused it, and the unrequested answer before it caused none.
    EXPECT_EQ(server().received("pull_single_task_request").size(), 1u);

    // A different id starts a fresh session: no query, the new id is used.
    server().send(R"({"msg_id": "user_login_response", "return_code": 0, "session_id": "second"})");
    ASSERT_TRUE(wait_for_callback("login_response", 4));
    // This request carries the session id, which shows the id that the client now holds.
    ASSERT_EQ(request_get_task_queue_info(), 0);
    EXPECT_EQ(parse(server().wait_for_request("get_task_queue_info_request").text).value("session_id", ""), "second");
    EXPECT_EQ(server().received("pull_single_task_request").size(), 1u);
}

}  // namespace
}  // namespace client_test
