/*
 * TesselInterface: C client of the Tessel task server.
 *
 * One process-wide client keeps a WebSocket connection to the task server,
 * sends JSON requests, dispatches the server's messages to the callbacks
 * registered here and keeps the results of finished tasks and pulses. It is
 * created by the first call of any function below and lives until the
 * process ends; its threads are stopped when the process exits (through
 * exit or a return from main).
 *
 * Threads: every callback runs on the library's network thread, one at a
 * time; return promptly. A callback may call any function here (log in from
 * on_opened, query the records from task_finished_post), but must not wait
 * there for a later event. All functions may be called from any thread.
 * A C++ callback should not throw: an exception that escapes one is printed
 * to standard error and dropped.
 *
 * Texts: arguments are copied before a call returns; a null text leaves its
 * member out of the request. The text handed to a message_callback is valid
 * only during the call.
 *
 * The library also makes the cJSON interface available to its callers: a
 * program that links it, or loads it with dlopen, resolves the cJSON_
 * functions (<cjson/cJSON.h>) through it.
 */
#ifndef TESSEL_INTERFACE_H
#define TESSEL_INTERFACE_H

#include <stdbool.h>

#if defined(_WIN32)
#  if defined(TESSEL_INTERFACE_BUILD)
#    define TESSEL_INTERFACE_API __declspec(dllexport)
#  else
#    define TESSEL_INTERFACE_API __declspec(dllimport)
#  endif
#else
#  define TESSEL_INTERFACE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An event without data: connection opened, failed for good, closed. */
typedef void (*event_callback)(void);
/* A received JSON text (for set_connection_failed_callback a description of the failure);
   it belongs to the library and is valid only during the call. */
typedef void (*message_callback)(const char* message);

/* Connection. connect_to_server returns the new connection's id (0, 1, ...)
   or -1, before the connection opens; on_opened follows on success, and after
   failures the library reconnects by itself. disconnect_from_server closes
   with code 1000 and ends the session: the heartbeat and any reconnect cycle
   stop, and the connection never reconnects. on_closed follows once the
   server answers the close, or after at most a second without an answer; a
   connection still opening is ended without any callback. debug_mode prints
   every text sent and received (the login password masked). */
TESSEL_INTERFACE_API int connect_to_server(const char* host, unsigned short port);
TESSEL_INTERFACE_API void disconnect_from_server(void);
TESSEL_INTERFACE_API void debug_mode(bool enabled);

/* Requests. Send result: 0 sent, -1 no connection, -2 the WebSocket layer refused the send
   (for instance before the connection is open). push_task_request returns the task id (the
   number sent as "task_id") or -1; emit_pulse_request the pulse id or the send result; its
   `reserved` argument is not read. Ids are unique within the process: the current second
   since 1970, or one more than the last id of the same kind, whichever is larger. */
TESSEL_INTERFACE_API int request_login(const char* account, const char* password);
TESSEL_INTERFACE_API int request_logout(const char* account);
TESSEL_INTERFACE_API long long push_task_request(const char* task_name, const char* task_description,
                                                 const char* task_gates, int task_qubits);
TESSEL_INTERFACE_API long long emit_pulse_request(const char* pulse, const void* reserved, int pps_flag,
                                                  int sample_frequence, int sample_points, int fft_points,
                                                  int fft_from, int fft_to, int channel);
TESSEL_INTERFACE_API int request_pull_tasks(int page_index, const char* task_state);
TESSEL_INTERFACE_API int request_delete_task(const char* task_id);
TESSEL_INTERFACE_API int request_get_number_of_task_records(const char* task_state);
TESSEL_INTERFACE_API int request_get_task_queue_info(void);
TESSEL_INTERFACE_API int post_external_msg(const char* message);

/* Records of finished tasks and pulses, keyed by the id text the server sent (the decimal
   digits of the number the push returned). The states are 1 once a finished notification
   for the id has arrived (for a task also the answer "S" or "F" to the query that a resumed
   login sends), else 0. The results are owned by the library and stay valid, at
   the same address, until the process ends; null for an id without a result. A task result
   is compact JSON text, a pulse result tab-indented (compact when its indentation alone
   would pass 16 MiB). */
TESSEL_INTERFACE_API int get_task_state(const char* task_id);
TESSEL_INTERFACE_API const char* get_task_result(const char* task_id);
TESSEL_INTERFACE_API int get_emit_pulse_state(const char* pulse_id);
TESSEL_INTERFACE_API const char* get_emit_pluse_result(const char* pulse_id);

/* Callback registry: a null pointer silences the event; a new registration replaces the old.
   on_closed follows every real close of a connection whose open was reported: one with
   code 1000, and one that disconnect_from_server asked for. */
TESSEL_INTERFACE_API void set_on_opened_callback(event_callback callback);
TESSEL_INTERFACE_API void set_on_failed_callback(event_callback callback);
TESSEL_INTERFACE_API void set_on_closed_callback(event_callback callback);
TESSEL_INTERFACE_API void set_login_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_logout_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_push_task_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_task_started_post_callback(message_callback callback);
TESSEL_INTERFACE_API void set_task_finished_post_callback(message_callback callback);
TESSEL_INTERFACE_API void set_emit_pluse_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_emit_pulse_finished_post_callback(message_callback callback);
TESSEL_INTERFACE_API void set_pull_tasks_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_delete_task_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_get_number_of_task_records_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_get_task_queue_info_response_callback(message_callback callback);
TESSEL_INTERFACE_API void set_external_msg_callback(message_callback callback);

/* Every failed connection attempt, the first and each reconnect (not one that
   disconnect_from_server ended): the address and the system's reason, as in
   "ws://127.0.0.1:55444: Connection refused". The reconnect cycle goes on;
   on_failed still follows from the fourth failure in a row. */
TESSEL_INTERFACE_API void set_connection_failed_callback(message_callback callback);
/* Every "pull_single_task_response": the answer to the query for the last accepted task
   that a resumed login sends, whatever its return code and state (a finished or failed
   task also reaches the task_finished_post callback, before this one). */
TESSEL_INTERFACE_API void set_pull_single_task_response_callback(message_callback callback);

#ifdef __cplusplus
}
#endif

#endif /* TESSEL_INTERFACE_H */
