/* Compiles the public header as C, with the strictest warnings of this build. */
#include "TesselInterface.h"

static void opened(void) {}
static void received(const char* message) { (void)message; }

const void* header_check_table[] = {(const void*)&connect_to_server, (const void*)&get_emit_pluse_result};

void header_check_callbacks(void) {
    event_callback event = opened;
    message_callback message = received;
    set_on_opened_callback(event);
    set_external_msg_callback(message);
}
