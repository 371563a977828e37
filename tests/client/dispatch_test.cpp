// Dispatch of what the server sends: each handler, its callback and records,
// and frames that are malformed, mistyped, unknown or very large.
#include "client_fixture.h"

namespace client_test {
namespace {

// Hands back the whole standard output captured so far, so that a test can compare the full text
// before and after a step.
std::string out() {
    return console_text(stream::out);
}

// Connects without logging in; the server's frames go to this connection.
void connect_to(task_server_process& server) {
    // A failed ASSERT returns from this helper alone, not from the test that called it.
    ASSERT_EQ(connect_to_server("127.0.0.1", server.port()), 0);
    // A result of 0 does not mean that the connection is up: the call also returns 0 when nothing
    // listens on the port. Waiting for on_opened keeps the first send of a test from coming too
    // early.
    ASSERT_TRUE(wait_for_callback("on_opened"));
}

// Sends one frame at a time and waits for its callback before the next, so a frame that is routed
// wrongly is named in the failure message.
TEST_F(ClientTest, EachKnownMessageReachesItsCallbackOnTheNetworkThread) {
    connect_to(start_server());
    // One case: the text that the server sends and the name under which the fixture counts the
    // callback expected for it.
    struct routed {
        std::string frame;
        const char* slot;
    };
    // The slot is not always the msg_id: user_login_response goes to login_response and
    // pull_task_response to pull_tasks_response. A string msg_id that matches no known kind falls
    // through to external_msg.
    const std::vector<routed> table = {
        {R"({"msg_id": "push_task_response", "task_id": "1700000000", "return_code": 0, "return_message": "ok"})",
         "push_task_response"},
        {R"({"msg_id": "emit_pulse_response", "pulse_id": "5"})", "emit_pulse_response"},
        {R"({"msg_id": "task_started_post", "task_id": "1700000000"})", "task_started_post"},
        {R"({"msg_id": "task_finished_post", "task_id": "1700000000", "task_result": {}})", "task_finished_post"},
        {R"({"msg_id": "emit_pulse_finished_post", "pulse_id": "5", "pulse_result": []})", "emit_pulse_finished_post"},
        {R"({"msg_id": "user_login_response", "return_code": 1, "return_message": "no"})", "login_response"},
        {R"({"msg_id": "pull_task_response", "tasks": []})", "pull_tasks_response"},
        {R"({"msg_id": "delete_task_response", "return_code": 0})", "delete_task_response"},
        {R"({"msg_id": "get_number_of_task_records_response", "number": 3})", "get_number_of_task_records_response"},
        {R"({"msg_id": "get_task_queue_info_response"})", "get_task_queue_info_response"},
        {R"({"msg_id": "something_else", "n": 1})", "external_msg"},
        {R"({"msg_id": "TASK_STARTED_POST"})", "external_msg"},  // kinds are case-sensitive
        {R"({"MSG_ID": "task_started_post"})", "task_started_post"},  // member names are not
        {R"({"msg_id": "user_logout_response"})", "logout_response"},
    };
    for (const routed& entry : table) {
        // Slots repeat in the table (external_msg and task_started_post have two rows), so a fixed
        // count would be met by an earlier row. Waiting for one more than the count before the
        // send ties the call to this frame.
        const std::size_t before = callback_count(entry.slot);
        server().send(entry.frame);
        const auto call = wait_for_callback(entry.slot, before + 1);
        ASSERT_TRUE(call) << entry.frame;
        // The frames have spaces after colons and commas, so a text that was parsed and printed
        // again would differ here.
        EXPECT_EQ(call->text, entry.frame) << "the callback gets the text as received";
    }

    // Answers nobody asked for (a logout, a repeated login, a failed or odd
    // resume answer) close nothing: the connection is open.
    const std::vector<routed> unsolicited = {
        {R"({"msg_id": "user_logout_response", "return_code": 0})", "logout_response"},
        {R"({"msg_id": "user_login_response", "return_code": 0, "session_id": "s1"})", "login_response"},
        {R"({"msg_id": "user_login_response", "return_code": 0, "session_id": "s1"})", "login_response"},
        {R"({"msg_id": "pull_single_task_response", "return_code": 4, "return_message": "no such task"})",
         "pull_single_task_response"},
        {R"({"msg_id": "pull_single_task_response", "return_code": 0, "task_id": "1", "task_state": "X"})",
         "pull_single_task_response"},
    };
    for (const routed& entry : unsolicited) {
        // The counts go on from the first table: login_response already stands at 1, so the two
        // login rows here wait for 2 and then 3.
        const std::size_t before = callback_count(entry.slot);
        server().send(entry.frame);
        ASSERT_TRUE(wait_for_callback(entry.slot, before + 1)) << entry.frame;
    }
    EXPECT_EQ(callback_count("on_closed"), 0u);
    EXPECT_EQ(console_count(stream::out, "Unknown Task ID"), 0u) << "a repeated login answer resumes nothing";

    // A server heartbeat is dropped without a trace: nothing is printed before
    // the line of the frame after it.
    const std::size_t calls_before = callback_calls().size();
    // Output still on its way from earlier frames has to arrive before the snapshot below, or it
    // would land behind it and break the exact comparison.
    ASSERT_TRUE(settle_console(stream::out));
    const std::string output_before = out();
    server().send(R"({"msg_id": "heartbeat"})");
    // This frame is a marker. Frames are handled in order, so once its line shows, the heartbeat
    // has been dealt with, and the test needs no fixed pause to prove that nothing happened.
    server().send("[]");
    ASSERT_TRUE(wait_for_console(stream::out, "Bad message:[]\n", 5s));
    EXPECT_EQ(out(), output_before + "Bad message:[]\n");
    // Neither the heartbeat nor the bad frame may reach a callback, not even external_msg.
    EXPECT_EQ(callback_calls().size(), calls_before);

    // The recorded calls include on_opened, so opening the connection and dispatching messages are
    // held to the same thread, which must not be the one running the test.
    for (const callback_call& call : callback_calls()) {
        EXPECT_EQ(call.thread, callback_calls().front().thread) << call.slot;
        EXPECT_NE(call.thread, std::this_thread::get_id()) << call.slot;
    }
}

// Follows the records through their life: first result, repeated notification, many further
// results, and notifications that cannot be recorded.
TEST_F(ClientTest, FinishedTasksAndPulsesAreRecordedOnceAndReadableFromTheCallback) {
    connect_to(start_server());
    // The records are up to date when the callback runs, and the lock is free.
    std::vector<int> state_seen_in_callback;
    // The action asks for the state from inside the callback, on the network thread. It stays
    // installed for the later task notifications and adds an entry for them too, which is why the
    // vector is compared right after the first one.
    set_callback_action("task_finished_post", [&](const char*) {
        state_seen_in_callback.push_back(get_task_state("1700000001"));
    });

    server().send(R"({"msg_id": "task_finished_post", "task_id": "1700000001", "task_state": "S",)"
                  R"( "task_result": {"execution": [0.25, 0.75], "note": "a b"}})");
    ASSERT_TRUE(wait_for_callback("task_finished_post"));
    // The braces make a vector with one element of value 1: one callback so far, and it already
    // saw the finished state.
    EXPECT_EQ(state_seen_in_callback, std::vector<int>{1});
    EXPECT_EQ(get_task_state("1700000001"), 1);
    // Near misses of the recorded id: another last digit, one digit fewer, one digit more, and
    // empty. A lookup by prefix or by number range would find one of them; an unknown id has to
    // give state 0 and a null result.
    for (const char* other : {"1700000002", "170000000", "17000000011", ""}) {
        EXPECT_EQ(get_task_state(other), 0) << other;
        EXPECT_EQ(get_task_result(other), nullptr) << other;
    }
    // The pointer is kept and not copied, because the checks further down compare this same
    // address and read through it again.
    const char* result = get_task_result("1700000001");
    ASSERT_NE(result, nullptr);
    // A task result is stored in compact form: the spaces between the members are gone, while the
    // one inside the string "a b" stays.
    EXPECT_STREQ(result, R"({"execution":[0.25,0.75],"note":"a b"})");

    // A second notification keeps the first result; the pointer stays put
    // however many results arrive after it.
    server().send(R"({"msg_id": "task_finished_post", "task_id": "1700000001", "task_result": {"execution": [1]}})");
    // The loop number is pasted behind a 9 to form the id and is also the result: i = 7 gives the
    // id "97" with [7], and i = 199 gives "9199" with [199].
    for (int i = 0; i < 200; ++i) {
        server().send(R"({"msg_id": "task_finished_post", "task_id": "9)" + std::to_string(i) +
                      R"(", "task_result": [)" + std::to_string(i) + "]}");
    }
    // 202 is the first notification, the repeated one and the 200 from the loop.
    ASSERT_TRUE(wait_for_callback("task_finished_post", 202));
    // Callers may hold the pointer while records are added, so the store must not move or replace
    // a text when it grows. A container that relocates its strings would fail here.
    EXPECT_EQ(get_task_result("1700000001"), result);
    EXPECT_STREQ(result, R"({"execution":[0.25,0.75],"note":"a b"})");
    EXPECT_STREQ(get_task_result("9199"), "[199]");

    server().send(R"({"msg_id": "emit_pulse_finished_post", "pulse_id": "77", "pulse_result": {"samples": [1, 2],)"
                  R"( "unit": "mV"}})");
    ASSERT_TRUE(wait_for_callback("emit_pulse_finished_post"));
    EXPECT_EQ(get_emit_pulse_state("77"), 1);
    EXPECT_EQ(get_emit_pulse_state("7"), 0);
    // Unlike a task result, a pulse result is kept in cJSON's indented form: tabs before the names
    // and after the colons, with the array on one line.
    EXPECT_STREQ(get_emit_pluse_result("77"), "{\n\t\"samples\":\t[1, 2],\n\t\"unit\":\t\"mV\"\n}");
    EXPECT_EQ(get_emit_pluse_result("78"), nullptr);

    // Without a string id or without a result nothing is recorded, but the
    // callback still runs.
    const std::vector<std::string> unrecorded = {
        R"({"msg_id": "task_finished_post", "task_id": 1800000000, "task_result": {}})",
        R"({"msg_id": "task_finished_post", "task_id": "1800000001"})",
        R"({"msg_id": "emit_pulse_finished_post", "pulse_id": ["88"], "pulse_result": 1})",
    };
    // The three frames fail in different ways: a numeric id, a missing result, and an id inside an
    // array.
    for (const std::string& frame : unrecorded) {
        server().send(frame);
    }
    // 204 adds the two task frames above to the earlier 202, and the pulse count of 2 is the one
    // for "77" plus the one with the array id. Once both are reached, the absence checks below
    // cannot run too early.
    ASSERT_TRUE(wait_for_callback("task_finished_post", 204));
    ASSERT_TRUE(wait_for_callback("emit_pulse_finished_post", 2));
    // The id came as the number 1800000000. It must not be turned into text and recorded under
    // that name.
    EXPECT_EQ(get_task_state("1800000000"), 0);
    EXPECT_EQ(get_task_state("1800000001"), 0);
    EXPECT_EQ(get_emit_pulse_state("88"), 0);

    // A null id is answered like an unknown one: 0 for a state, null for a result.
    EXPECT_EQ(get_task_state(nullptr), 0);
    EXPECT_EQ(get_task_result(nullptr), nullptr);
    EXPECT_EQ(get_emit_pulse_state(nullptr), 0);
    EXPECT_EQ(get_emit_pluse_result(nullptr), nullptr);
}

TEST_F(ClientTest, APulseResultThatWouldPrintHugeIsKeptCompact) {
    connect_to(start_server());
    // 30,000 members 900 objects deep: about 0.3 MB as sent, about 27 MB of
    // tabs in the indented form.
    std::string members;
    // Builds "m0":0,"m1":0 and so on, with a comma before each member but the first and no spaces,
    // so that the text already has the compact form.
    for (int i = 0; i < 30000; ++i) {
        members += (i == 0 ? "" : ",") + std::string("\"m") + std::to_string(i) + "\":0";
    }
    std::string deep = "{" + members + "}";
    // A level adds six characters to the text, but one more tab to each of the 30,000 member lines
    // when indented: about 30,000 times 901 tabs. With the frame around it the nesting is 902
    // deep, below cJSON's default limit of 1000.
    for (int level = 0; level < 900; ++level) {
        deep = "{\"a\":" + deep + "}";
    }
    server().send(R"({"msg_id": "emit_pulse_finished_post", "pulse_id": "5", "pulse_result": )" + deep + "}");
    // Shallow results keep the indented form.
    server().send(R"({"msg_id": "emit_pulse_finished_post", "pulse_id": "6", "pulse_result": {"a": {"b": 1}}})");
    // The longer limit leaves time for parsing and printing the large frame. Waiting for both
    // callbacks also shows that the small result behind it was not held up.
    ASSERT_TRUE(wait_for_callback("emit_pulse_finished_post", 2, 30s));
    // The text was built without spaces, so the compact print has to equal it character for
    // character.
    EXPECT_STREQ(get_emit_pluse_result("5"), deep.c_str());
    EXPECT_STREQ(get_emit_pluse_result("6"), "{\n\t\"a\":\t{\n\t\t\"b\":\t1\n\t}\n}");
}

// Covers three grades of bad input: text that does not parse, JSON without a string msg_id, and
// known kinds whose members have the wrong type.
TEST_F(ClientTest, BadFramesArePrintedAndDropped) {
    connect_to(start_server());
    // One case: the frame, and the line it must print, without the line break.
    struct bad_frame {
        std::string frame;
        std::string line;
    };
    // A parse error prints the rest of the text from where the parser stopped, so "oops}" shows as
    // "ops}" and an empty frame shows nothing after the colon. JSON that parses but has no string
    // msg_id is printed in full as a bad message.
    const std::vector<bad_frame> table = {
        // cJSON stops one character into a member name that does not begin with a quote.
        {R"({"msg_id": "push_task_response", oops})", "Json parse error:ops}"},
        {"", "Json parse error:"},
        {R"(["msg_id", "push_task_response"])", R"(Bad message:["msg_id", "push_task_response"])"},
        {R"({"task_id": "1"})", R"(Bad message:{"task_id": "1"})"},
        {R"({"msg_id": 7, "return_code": 0})", R"(Bad message:{"msg_id": 7, "return_code": 0})"},
        {R"({"msg_id": null})", R"(Bad message:{"msg_id": null})"},
        {"42", "Bad message:42"},
    };
    for (const bad_frame& entry : table) {
        server().send(entry.frame);
        EXPECT_TRUE(wait_for_console(stream::out, entry.line + "\n", 5s)) << entry.frame;
    }
    // external_msg takes unknown kinds, but a frame without a usable msg_id has no kind and must
    // not end up there.
    EXPECT_TRUE(callback_calls("external_msg").empty());

    // Members of the wrong type: reported as failures, nothing recorded.
    server().send_fault("wrong_types");
    // A return_code of "0" is a string and does not count as success. Values of the wrong type are
    // printed as JSON, hence the quotes around 0 and the brackets for the array.
    EXPECT_TRUE(wait_for_console(stream::out, "> return_code:\"0\" > return_message:[]\n", 5s));
    server().send(R"({"msg_id": "user_login_response", "return_code": "0", "session_id": "s"})");
    // A missing return_message leaves its place in the line empty.
    EXPECT_TRUE(wait_for_console(stream::out, "> return_code:\"0\" > return_message:\n", 5s));
    server().send(R"({"msg_id": "push_task_response", "return_code": 3, "return_message": "bad gates"})");
    // With the right types the number and the message text are printed plainly, without quotes.
    EXPECT_TRUE(wait_for_console(stream::out, "> return_code:3 > return_message:bad gates\n", 5s));
    // Two calls: one from the frame with the wrong types and one from the answer with code 3. The
    // broken push_task_response in the table did not parse and adds none.
    EXPECT_TRUE(wait_for_callback("push_task_response", 2)) << "the callbacks still run";

    // A large frame arrives whole.
    server().command({{"command", "send"}, {"large", 4000000}});
    // bulk_post is not a kind that the client knows, so it arrives through external_msg.
    const auto large = wait_for_callback("external_msg");
    ASSERT_TRUE(large);
    // The text must be longer than the requested 4,000,000 because the JSON around that payload
    // counts too.
    EXPECT_GT(large->text.size(), 4000000u);
    EXPECT_EQ(parse(large->text).value("msg_id", ""), "bulk_post");

    // None of it disturbed the connection.
    server().send(R"({"msg_id": "task_started_post"})");
    EXPECT_TRUE(wait_for_callback("task_started_post"));
    EXPECT_EQ(callback_count("on_closed"), 0u);
    EXPECT_EQ(console_count(stream::out, "Waiting for Reconnect"), 0u);
}

// The exception has to be caught around the callback; if it left the network thread's function,
// the process would end through std::terminate.
TEST_F(ClientTest, AThrowingCallbackDoesNotStopTheDispatch) {
    connect_to(start_server());
    // The action is not removed, so the second notification throws as well and the dispatch has to
    // survive it twice.
    set_callback_action("task_started_post", [](const char*) { throw std::runtime_error("callback broke"); });
    server().send(R"({"msg_id": "task_started_post"})");
    EXPECT_TRUE(wait_for_console(stream::err, "> Callback error: callback broke\n", 5s));
    server().send(R"({"msg_id": "task_started_post"})");
    EXPECT_TRUE(wait_for_callback("task_started_post", 2));
}

// Masking concerns the printed copy of a request, so the test checks both sides: what the console
// shows and what the server gets.
TEST_F(ClientTest, DebugModePrintsTrafficButNotThePassword) {
    start_server();
    debug_mode(true);
    const std::string session = connect_and_login();
    ASSERT_FALSE(session.empty());
    EXPECT_TRUE(wait_for_console(stream::out,
                                 "Message send:{\n\t\"msg_id\":\t\"user_login_request\",\n\t\"account\":\t\"alice\","
                                 "\n\t\"password\":\t\"********\"\n}\n",
                                 5s));
    // The password may not appear anywhere in the output, not just in the line checked above.
    EXPECT_EQ(console_text(stream::out).find("secret"), std::string::npos);
    // The server still has to receive the real password, or the login would fail.
    EXPECT_EQ(parse(server().wait_for_request("user_login_request").text).value("password", ""), "secret");
    // Received frames are printed as they came, not in an indented form. The login above has
    // succeeded, so the callback is there to be read.
    const std::string received_line = "Message received:" + wait_for_callback("login_response")->text + "\n";
    EXPECT_TRUE(wait_for_console(stream::out, received_line, 5s));

    // Every heartbeat shows.
    const std::string heartbeat_line =
        "Message send:{\n\t\"msg_id\":\t\"heartbeat\",\n\t\"session_id\":\t\"" + session + "\"\n}\n";
    // The line is the same for each heartbeat, so the test waits until it has appeared twice.
    EXPECT_TRUE(wait_for_console(stream::out, heartbeat_line, 5s, 2));

    debug_mode(false);
    // A heartbeat may be under way while debug mode is switched off. Waiting for the third and
    // letting the console settle keeps its line out of the later comparison.
    server().wait_for_request("heartbeat", 3);
    ASSERT_TRUE(settle_console(stream::out));
    const std::size_t shown = console_count(stream::out, "Message send:");
    // By the fifth heartbeat more requests have gone out since the count was taken, so an
    // unchanged count means that sending went on silently.
    server().wait_for_request("heartbeat", 5);
    EXPECT_EQ(console_count(stream::out, "Message send:"), shown);
}

}  // namespace
}  // namespace client_test
