/* Parses a task result with the cJSON that comes with TesselInterface and
   makes one request without a connection. */
#include <TesselInterface.h>
#include <cjson/cJSON.h>
#include <stdio.h>

int main(void) {
    cJSON* result = cJSON_Parse("{\"execution\": [1]}");
    char* text = cJSON_PrintUnformatted(result);
    printf("%s %d\n", text, get_task_state(NULL) - 1);
    fflush(stdout);
    cJSON_free(text);
    cJSON_Delete(result);
    return 0;
}
