// The exact text of every request, as the server receives it.
#include "client_fixture.h"

#include <chrono>

namespace client_test {
namespace {

// Both texts are parsed and printed again by the client, so the requests show them with tabs and
// line breaks, not spaced as here.
const char* const gate_text = R"({"gates": [{"name": "H", "qubitIndex": 0}], "measures": [0, 1]})";
const char* const pulse_text = R"({"shape": "gauss", "amplitude": 0.5})";

// Adds the quotes but escapes nothing, which is enough for the numeric ids and the session ids
// used here.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Without a session the requests still go out, with session_id present and empty. The login
// request is the exception: it leaves the member out until a session is stored.
TEST_F(ClientTest, RequestsBeforeTheFirstLoginCarryAnEmptySession) {
    start_server();
    ASSERT_EQ(connect_to_server("127.0.0.1", server().port()), 0);
    ASSERT_TRUE(wait_for_callback("on_opened"));

    ASSERT_EQ(request_logout("alice"), 0);
    EXPECT_EQ(server().wait_for_request("user_logout_request").text,
              "{\n\t\"msg_id\":\t\"user_logout_request\",\n\t\"session_id\":\t\"\",\n\t\"account\":\t\"alice\"\n}");

    // The empty description is sent as an empty string and "{}" as an empty object. A null text,
    // by contrast, leaves its member out.
    const long long task_id = push_task_request("bell", "", "{}", 3);
    ASSERT_GT(task_id, 0);
    // The call returns the id as a number, but the message carries it as a string.
    EXPECT_EQ(server().wait_for_request("push_task_request").text,
              "{\n\t\"msg_id\":\t\"push_task_request\",\n\t\"session_id\":\t\"\",\n\t\"task_id\":\t" +
                  quoted(std::to_string(task_id)) +
                  ",\n\t\"task_name\":\t\"bell\",\n\t\"task_description\":\t\"\",\n\t\"task_qubits\":\t3,"
                  "\n\t\"task_gates\":\t{\n\t}\n}");

    // The first login has three members; once a session is stored, a fourth.
    ASSERT_EQ(request_login("alice", "secret"), 0);
    EXPECT_EQ(server().wait_for_request("user_login_request").text,
              "{\n\t\"msg_id\":\t\"user_login_request\",\n\t\"account\":\t\"alice\",\n\t\"password\":\t\"secret\"\n}");
    // The session is stored from the login answer, so the second login has to wait for it; sent
    // earlier, it could still go out with three members.
    const auto response = wait_for_callback("login_response");
    ASSERT_TRUE(response);
    const std::string session = parse(response->text).value("session_id", "");
    ASSERT_FALSE(session.empty());

    ASSERT_EQ(request_login("alice", "secret"), 0);
    // The 2 asks for the second login request, since the first was received under the same msg_id.
    EXPECT_EQ(server().wait_for_request("user_login_request", 2).text,
              "{\n\t\"msg_id\":\t\"user_login_request\",\n\t\"account\":\t\"alice\",\n\t\"password\":\t\"secret\","
              "\n\t\"session_id\":\t" + quoted(session) + "\n}");
}

TEST_F(ClientTest, EveryRequestIsSentInItsExactForm) {
    start_server();
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());
    // The fragment starts with the line break and has no comma, so the expected texts set the
    // comma where it is needed. That lets it stand first in the delete request and second in the
    // others.
    const std::string session_member = "\n\t\"session_id\":\t" + quoted(session);

    // The library's clock, not time(), which may lag it by a tick.
    const auto now = [] {
        using namespace std::chrono;
        return static_cast<long long>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    };
    // The id is the current time in whole seconds, so readings taken before and after the call
    // must enclose it.
    const long long before = now();
    const long long task_id = push_task_request("bell", "two qubits", gate_text, 2);
    EXPECT_GE(task_id, before);
    EXPECT_LE(task_id, now());
    // cJSON prints an array on one line but still indents the objects inside it by their depth,
    // hence the four tabs before "name".
    EXPECT_EQ(server().wait_for_request("push_task_request").text,
              "{\n\t\"msg_id\":\t\"push_task_request\"," + session_member + ",\n\t\"task_id\":\t" +
                  quoted(std::to_string(task_id)) +
                  ",\n\t\"task_name\":\t\"bell\",\n\t\"task_description\":\t\"two qubits\",\n\t\"task_qubits\":\t2,"
                  "\n\t\"task_gates\":\t{\n\t\t\"gates\":\t[{\n\t\t\t\t\"name\":\t\"H\",\n\t\t\t\t\"qubitIndex\":\t0"
                  "\n\t\t\t}],\n\t\t\"measures\":\t[0, 1]\n\t}\n}");

    // Null texts and gate text that is not JSON leave their members out.
    const long long bare_id = push_task_request(nullptr, nullptr, "not json", 1);
    ASSERT_GT(bare_id, 0);
    // What remains are the kind, the session, the id and the number of qubits: the request is
    // still sent and gets an id although its gate text could not be parsed.
    EXPECT_EQ(server().wait_for_request("push_task_request", 2).text,
              "{\n\t\"msg_id\":\t\"push_task_request\"," + session_member + ",\n\t\"task_id\":\t" +
                  quoted(std::to_string(bare_id)) + ",\n\t\"task_qubits\":\t1\n}");

    // Most of the numbers differ, so two swapped arguments would show in the text, and the -5
    // shows that negative values pass through. The null second argument leaves no trace in the
    // message.
    const long long pulse_id = emit_pulse_request(pulse_text, nullptr, 1, 2000, 300, 4096, -5, 6, 7);
    ASSERT_GT(pulse_id, 0);
    EXPECT_EQ(server().wait_for_request("emit_pulse_request").text,
              "{\n\t\"msg_id\":\t\"emit_pulse_request\"," + session_member + ",\n\t\"pulse_id\":\t" +
                  quoted(std::to_string(pulse_id)) +
                  ",\n\t\"pps_flag\":\t1,\n\t\"sample_frequence\":\t2000,\n\t\"sample_points\":\t300,"
                  "\n\t\"fft_points\":\t4096,\n\t\"fft_from\":\t-5,\n\t\"fft_to\":\t6,\n\t\"channel\":\t7,"
                  "\n\t\"pulse\":\t{\n\t\t\"shape\":\t\"gauss\",\n\t\t\"amplitude\":\t0.5\n\t}\n}");

    // The heartbeat, once logged in (the logout below ends it).
    EXPECT_EQ(server().wait_for_request("heartbeat").text, "{\n\t\"msg_id\":\t\"heartbeat\"," + session_member + "\n}");

    // One case: the call to make, the msg_id under which the server files the request, and the
    // full text expected.
    struct expected_request {
        std::function<int()> call;
        const char* msg_id;
        std::string text;
    };
    // The calls are wrapped in functions so that they run one by one in the loop and not while the
    // table is built. The logout comes last because the rows before it need the session. The
    // external message is sent as given, which its double space would reveal otherwise.
    const std::vector<expected_request> requests = {
        {[] { return request_pull_tasks(2, "S"); }, "pull_task_request",
         "{\n\t\"msg_id\":\t\"pull_task_request\"," + session_member +
             ",\n\t\"page_index\":\t2,\n\t\"task_state\":\t\"S\"\n}"},
        {[] { return request_delete_task("1700000000"); }, "delete_task_request",
         "{" + session_member + ",\n\t\"msg_id\":\t\"delete_task_request\",\n\t\"task_id\":\t\"1700000000\"\n}"},
        {[] { return request_get_number_of_task_records("W"); }, "get_number_of_task_records_request",
         "{\n\t\"msg_id\":\t\"get_number_of_task_records_request\"," + session_member +
             ",\n\t\"task_state\":\t\"W\"\n}"},
        {[] { return request_get_task_queue_info(); }, "get_task_queue_info_request",
         "{\n\t\"msg_id\":\t\"get_task_queue_info_request\"," + session_member + "\n}"},
        {[] { return post_external_msg("{\"msg_id\": \"custom_request\",  \"n\":1}"); }, "custom_request",
         "{\"msg_id\": \"custom_request\",  \"n\":1}"},
        {[] { return request_logout("alice"); }, "user_logout_request",
         "{\n\t\"msg_id\":\t\"user_logout_request\"," + session_member + ",\n\t\"account\":\t\"alice\"\n}"},
    };
    for (const expected_request& request : requests) {
        EXPECT_EQ(request.call(), 0) << request.msg_id;
        // The server is asked by msg_id, so heartbeats that arrive in between do not disturb the
        // comparison.
        EXPECT_EQ(server().wait_for_request(request.msg_id).text, request.text);
    }

}

// Runs a task and a pulse through a server that answers them, then asks for the list, the count
// and the queue and deletes the task, following one id throughout.
TEST_F(ClientTest, AServerRoundTripReachesEveryCallbackAndRecord) {
    // The option sets the result that the server reports for the task, so the expected text
    // further down is known in advance.
    start_server({"--execution", "[0.25, 0, 0, 0.75]"});
    ASSERT_FALSE(connect_and_login().empty());

    const long long task_id = push_task_request("bell", "", gate_text, 2);
    ASSERT_GT(task_id, 0);
    // The record functions take the id as text, while the push returns a number.
    const std::string task_text = std::to_string(task_id);
    // The finished notice is the last of the three messages for a task, so the counts of the
    // answer and the start notice can be checked below without waiting.
    const auto finished = wait_for_callback("task_finished_post");
    ASSERT_TRUE(finished);
    EXPECT_EQ(get_task_state(task_text.c_str()), 1);
    ASSERT_NE(get_task_result(task_text.c_str()), nullptr);
    EXPECT_STREQ(get_task_result(task_text.c_str()), "{\"execution\":[0.25,0,0,0.75]}");
    EXPECT_EQ(parse(finished->text).value("task_state", ""), "S");
    EXPECT_EQ(callback_count("push_task_response"), 1u);
    EXPECT_EQ(callback_count("task_started_post"), 1u);

    const long long pulse_id = emit_pulse_request(pulse_text, nullptr, 0, 1, 2, 3, 4, 5, 6);
    ASSERT_GT(pulse_id, 0);
    ASSERT_TRUE(wait_for_callback("emit_pulse_finished_post"));
    const std::string pulse = std::to_string(pulse_id);
    EXPECT_EQ(get_emit_pulse_state(pulse.c_str()), 1);
    // The server's result repeats the channel and the number of points: 6 is the last argument of
    // the call and 2 the third number after the null.
    EXPECT_STREQ(get_emit_pluse_result(pulse.c_str()),
                 "{\n\t\"channel\":\t6,\n\t\"sample_points\":\t2,\n\t\"pulse\":\t{\n\t\t\"shape\":\t\"gauss\","
                 "\n\t\t\"amplitude\":\t0.5\n\t}\n}");
    EXPECT_EQ(callback_count("emit_pulse_response"), 1u);

    EXPECT_EQ(request_pull_tasks(1, "S"), 0);
    const auto pulled = wait_for_callback("pull_tasks_response");
    ASSERT_TRUE(pulled);
    // One task has been pushed, so the first entry of the page must be that one.
    EXPECT_EQ(parse(pulled->text)["tasks"][0].value("task_id", ""), task_text);

    EXPECT_EQ(request_get_number_of_task_records("S"), 0);
    const auto counted = wait_for_callback("get_number_of_task_records_response");
    ASSERT_TRUE(counted);
    // The default of -1 makes a missing member fail the check instead of passing for a valid
    // number. The return_code check below works the same way.
    EXPECT_EQ(parse(counted->text).value("number", -1), 1);

    EXPECT_EQ(request_get_task_queue_info(), 0);
    ASSERT_TRUE(wait_for_callback("get_task_queue_info_response"));

    EXPECT_EQ(request_delete_task(task_text.c_str()), 0);
    const auto deleted = wait_for_callback("delete_task_response");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(parse(deleted->text).value("return_code", -1), 0);
    // The delete concerns the server's copy; the client's own record of the finished task stays
    // readable.
    EXPECT_EQ(get_task_state(task_text.c_str()), 1) << "records only grow";

    EXPECT_EQ(post_external_msg("{\"msg_id\": \"no_such_request\"}"), 0);
    const auto external = wait_for_callback("external_msg");
    ASSERT_TRUE(external);
    // The server answers an unknown request with error_response, a kind that the client does not
    // know either, so it comes back through external_msg.
    EXPECT_EQ(parse(external->text).value("msg_id", ""), "error_response");

    // A logout ends the session, not the connection.
    EXPECT_EQ(request_logout("alice"), 0);
    ASSERT_TRUE(wait_for_callback("logout_response"));
    EXPECT_EQ(callback_count("on_closed"), 0u);
}

// Ids start from the clock but must not repeat when several requests fall within one second.
TEST_F(ClientTest, IdsAreUniqueWithinTheProcessAndEveryResultIsKept) {
    start_server({"--execution", "[1, 0]"});
    ASSERT_FALSE(connect_and_login().empty());
    const auto now = [] {
        using namespace std::chrono;
        return static_cast<long long>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    };
    // Pushes within one second take the next numbers up; pulses have their own sequence.
    const long long before = now();
    std::vector<long long> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(push_task_request("t", "", R"({"gates": []})", 1));
    }
    const long long first_pulse = emit_pulse_request("{}", nullptr, 0, 0, 0, 0, 0, 0, 0);
    const long long second_pulse = emit_pulse_request("{}", nullptr, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_GE(tasks[0], before);
    EXPECT_LE(tasks[0], now());
    // If the first push gets 1700000000, the next two get 1700000001 and 1700000002, even while
    // the clock still shows the first second.
    EXPECT_EQ(tasks[1], tasks[0] + 1);
    EXPECT_EQ(tasks[2], tasks[0] + 2);
    EXPECT_GE(first_pulse, before);
    // This separates the two sequences: in a shared one the first pulse would get the number after
    // the third task, which is ahead of the clock when the calls take less than a second.
    EXPECT_LE(first_pulse, now());
    EXPECT_EQ(second_pulse, first_pulse + 1);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // The server counts requests from 1, so the entry at index i is request i + 1. This ties
        // the returned ids to the sent ones in order.
        EXPECT_EQ(parse(server().wait_for_request("push_task_request", i + 1).text).value("task_id", ""),
                  std::to_string(tasks[i]));
    }

    // Each task's result is recorded under its own id.
    ASSERT_TRUE(wait_for_callback("task_finished_post", 3));
    for (long long task : tasks) {
        const std::string id = std::to_string(task);
        EXPECT_EQ(get_task_state(id.c_str()), 1) << id;
        EXPECT_STREQ(get_task_result(id.c_str()), "{\"execution\":[1,0]}") << id;
    }
}

}  // namespace
}  // namespace client_test
