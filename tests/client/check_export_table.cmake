# Compares the library's dynamic symbol table with the functions the header
# declares: every one exported, nothing else.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [TWi] [A-Za-z_][A-Za-z0-9_]*" entries "${symbols}")
set(exported "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-f]+ . " "" name "${entry}")
    list(APPEND exported ${name})
endforeach()
list(SORT exported)

file(READ ${HEADER} header)
string(REGEX MATCHALL "\nTESSEL_INTERFACE_API [^;(]*\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${declaration}")
    list(APPEND declared ${name})
endforeach()
list(SORT declared)

list(LENGTH declared count)
if(NOT count EQUAL 33)
    message(FATAL_ERROR "the header declares ${count} functions, not 33: ${declared}")
endif()
if(NOT exported STREQUAL declared)
    message(FATAL_ERROR "exported:\n${exported}\ndeclared:\n${declared}")
endif()
