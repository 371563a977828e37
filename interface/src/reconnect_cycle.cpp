// Connection events, the heartbeat and the reconnect cycle.
#include "console.h"
#include "tessel_interface_p.h"

int TesselInterface_p::open_connection(const std::string& target, const char* created_line) {
    // The id is stored, and the line printed, before the connection starts:
    // its open event may call `on_opened`, whose requests must go out on this
    // connection, and its event lines come after this one.
    const int id = endpoint.connect(target, [this, created_line](int created) {
        connection_id.store(created);
        tessel::console::out(created_line + std::to_string(created));
    });
    if (id < 0) {
        connection_id.store(-1);
    }
    return id;
}

bool TesselInterface_p::is_current(const tessel::connection_metadata& connection) const {
    return connection.id() == connection_id.load();
}

void TesselInterface_p::connection_opened(const tessel::connection_metadata&) {
    // Any open ends a reconnect cycle that is under way, also while it is still
    // counting down: otherwise the countdown would replace this connection.
    const bool cycle_running = reconnect_timer.running();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (reconnecting || cycle_running) {
            reconnect_attempts = 0;
            reconnect_countdown = tessel::timing::reconnect_countdown;
            reconnecting = false;
        }
    }
    reconnect_timer.stop();
    notify(on_opened);
}

void TesselInterface_p::connection_failed(const tessel::connection_metadata& connection, const std::string& failure) {
    notify(connection_failed_callback, failure);
    // A connection that a later connect replaced leaves the cycle to the
    // current one.
    if (is_current(connection)) {
        schedule_reconnect(connection);
    }
}

void TesselInterface_p::connection_closed(const tessel::connection_metadata& connection, int close_code) {
    // The heartbeat belongs to the session on the current connection; the
    // close of one that a later connect replaced leaves it running.
    const bool current = is_current(connection);
    if (current) {
        heartbeat_timer.stop();
    }
    if (close_code == websocketpp::close::status::normal || connection.close_requested()) {
        notify(on_closed);
    } else if (current) {
        schedule_reconnect(connection);
    }
}

void TesselInterface_p::message_received(const std::string& text) {
    on_message(text);
}

void TesselInterface_p::schedule_reconnect(const tessel::connection_metadata& connection) {
    bool limit_reached = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        limit_reached = reconnect_attempts >= max_reconnect_attempts;
    }
    if (limit_reached) {
        // Ending the process, or not, is the caller's decision in on_failed.
        tessel::console::err("The maximum number of reconnections has been reached, and the program exits");
        notify(on_failed);
    }
    reconnect_timer.stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        ++reconnect_attempts;
        reconnect_countdown = tessel::timing::reconnect_countdown;
        reconnecting = false;
    }
    reconnect_timer.start();
    // A disconnect between the caller's check of the connection and this
    // start stops the cycle after it; one that came before is seen here.
    if (connection.close_requested()) {
        stop_reconnect_cycle();
    }
}

void TesselInterface_p::stop_reconnect_cycle() {
    reconnect_timer.stop();
    std::lock_guard<std::mutex> guard(lock);
    reconnect_attempts = 0;
    reconnect_countdown = tessel::timing::reconnect_countdown;
    reconnecting = false;
}

void TesselInterface_p::reconnect_tick() {
    std::string line;
    bool attempt = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (reconnect_countdown >= 0) {
            const int before = reconnect_countdown--;
            line = "\r> Waiting for Reconnect...(" + std::to_string(reconnect_attempts) + "/" +
                   std::to_string(max_reconnect_attempts) + ") Time out:  " + std::to_string(before) + "  ";
        } else if (!reconnecting) {
            reconnecting = true;
            attempt = true;
        }
    }
    if (!line.empty()) {
        tessel::console::out_partial(line);
    } else if (attempt) {
        reconnect();
    }
}

int TesselInterface_p::reconnect() {
    std::string target;
    {
        std::lock_guard<std::mutex> guard(lock);
        uri = server_uri();
        target = uri;
    }
    return open_connection(target, "\n> Reconnected Create connection with id ");
}

void TesselInterface_p::send_heartbeat() {
    send(tessel::protocol::heartbeat(stored_session_id()));
}
