// The library as a program that loads it sees it: the C interface and the
// cJSON interface resolve through the library's handle.
#include "TesselInterface.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Defined in header_check.c.
extern "C" const void* header_check_table[];

namespace {

// dlsym finds a symbol by its exact name, so the spelling is part of the interface: "pluse" in
// get_emit_pluse_result and set_emit_pluse_response_callback has to stay, or programs that load
// the library lose those functions.
const char* const c_interface[] = {
    "connect_to_server", "disconnect_from_server", "debug_mode", "request_login", "request_logout",
    "push_task_request", "emit_pulse_request", "request_pull_tasks", "request_delete_task",
    "request_get_number_of_task_records", "request_get_task_queue_info", "post_external_msg", "get_task_state",
    "get_task_result", "get_emit_pulse_state", "get_emit_pluse_result", "set_on_opened_callback",
    "set_on_failed_callback", "set_on_closed_callback", "set_login_response_callback",
    "set_logout_response_callback", "set_push_task_response_callback", "set_task_started_post_callback",
    "set_task_finished_post_callback", "set_emit_pluse_response_callback", "set_emit_pulse_finished_post_callback",
    "set_pull_tasks_response_callback", "set_delete_task_response_callback",
    "set_get_number_of_task_records_response_callback", "set_get_task_queue_info_response_callback",
    "set_external_msg_callback", "set_connection_failed_callback", "set_pull_single_task_response_callback",
};

TEST(Library, ALoadedLibraryResolvesTheCInterfaceAndCJson) {
    // RTLD_NOW resolves undefined functions at once, so a missing dependency fails here and not at
    // a later call. RTLD_LOCAL keeps the symbols out of the global scope, so the lookups have to
    // go through the handle.
    void* library = dlopen(TESSEL_INTERFACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : c_interface) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }

    using parse_fn = void* (*)(const char*);
    using print_fn = char* (*)(const void*);
    using delete_fn = void (*)(void*);
    using free_fn = void (*)(void*);
    using version_fn = const char* (*)();
    // The cJSON types are passed as plain void pointers, because this program does not include
    // cJSON's header.
    const auto parse = reinterpret_cast<parse_fn>(dlsym(library, "cJSON_Parse"));
    const auto print = reinterpret_cast<print_fn>(dlsym(library, "cJSON_PrintUnformatted"));
    const auto destroy = reinterpret_cast<delete_fn>(dlsym(library, "cJSON_Delete"));
    const auto release = reinterpret_cast<free_fn>(dlsym(library, "cJSON_free"));
    const auto version = reinterpret_cast<version_fn>(dlsym(library, "cJSON_Version"));
    // A failed lookup gives null, and calling through it would crash the test, so the pointers are
    // checked first.
    ASSERT_TRUE(parse && print && destroy && release && version);
    // Just the 1.7 series is required; the patch number may change.
    EXPECT_EQ(std::string(version()).substr(0, 4), "1.7.");
    void* value = parse(R"({"execution": [0.5, 0.5]})");
    ASSERT_NE(value, nullptr);
    char* text = print(value);
    EXPECT_STREQ(text, R"({"execution":[0.5,0.5]})");
    // The text was allocated inside the library, so the library's own cJSON_free has to release
    // it.
    release(text);
    destroy(value);
}

TEST(Library, TheHeaderCompilesAsC) {
    // header_check.c includes the header in a C translation unit of this
    // program and takes the exports' addresses there.
    EXPECT_EQ(header_check_table[0], reinterpret_cast<const void*>(&connect_to_server));
}

}  // namespace
