# The Studio plugin runs as Luau in Studio and as Lua 5.4 in the tests' stand-in, so its source must
# stay in the subset both accept. Included from tests/CMakeLists.txt to register the tests; the same
# file run with `cmake -P` does the checking they need beyond an exit code.

if(CMAKE_SCRIPT_MODE_FILE)
  # Expects LUA, CHECKER, DIR and MODE ("plugin" or "fixtures"), and WORK for the plugin.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)

  # The lines of a text as a list. Semicolons would split a line and an open square bracket would
  # join lines, so both travel as stand-in characters until decoded.
  function(lines_of text out)
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "[" "${open_bracket}" text "${text}")
    string(REPLACE "]" "${close_bracket}" text "${text}")
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()

  function(decoded text out)
    string(REPLACE "${semicolon}" ";" text "${text}")
    string(REPLACE "${open_bracket}" "[" text "${text}")
    string(REPLACE "${close_bracket}" "]" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()

  if(MODE STREQUAL "plugin")
    # Install fills the placeholders of Config.luau; a number stands in for each so the file parses
    # as it will once filled.
    file(REMOVE_RECURSE "${WORK}")
    file(MAKE_DIRECTORY "${WORK}")
    file(GLOB sources "${DIR}/*.luau")
    set(names)
    foreach(source IN LISTS sources)
      get_filename_component(name "${source}" NAME)
      file(READ "${source}" text)
      string(REGEX REPLACE "@@[A-Z_]+@@" "0" text "${text}")
      file(WRITE "${WORK}/${name}" "${text}")
      list(APPEND names "${name}")
    endforeach()
    if(NOT names)
      message(FATAL_ERROR "no .luau files in ${DIR}")
    endif()
    execute_process(COMMAND "${LUA}" "${CHECKER}" ${names} WORKING_DIRECTORY "${WORK}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "studio-plugin is not in the Luau/Lua 5.4 subset:\n${output}${errors}")
    endif()
    return()
  endif()

  # Each fixture marks its refused lines with "-- refused: what" (one marker per report). The
  # checker must exit 1 and print exactly those reports, in line order; the ones under accepted/
  # must pass untouched.
  set(required_reports "compound assignment +=" "continue used as a statement" "goto statement"
                       "string.split is a Luau library addition")
  set(all_output "")
  file(GLOB fixtures RELATIVE "${DIR}" "${DIR}/*.luau")
  file(GLOB accepted RELATIVE "${DIR}" "${DIR}/accepted/*.luau")
  if(NOT fixtures OR NOT accepted)
    message(FATAL_ERROR "the fixtures in ${DIR} are missing")
  endif()
  set(failures "")
  foreach(fixture IN LISTS fixtures accepted)
    file(READ "${DIR}/${fixture}" text)
    lines_of("${text}" lines)
    set(expected "")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(FIND "${line}" "-- refused: " at)
      while(NOT at EQUAL -1)
        math(EXPR from "${at} + 12")
        string(SUBSTRING "${line}" ${from} -1 line)
        string(FIND "${line}" " -- refused: " at)
        if(at EQUAL -1)
          set(what "${line}")
        else()
          string(SUBSTRING "${line}" 0 ${at} what)
          math(EXPR at "${at} + 1")
        endif()
        string(APPEND expected "${fixture}:${number}: ${what}\n")
      endwhile()
    endforeach()
    decoded("${expected}" expected)
    execute_process(COMMAND "${LUA}" "${CHECKER}" "${fixture}" WORKING_DIRECTORY "${DIR}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    string(APPEND all_output "${output}")
    if(fixture MATCHES "^accepted/")
      set(want_result 0)
      if(NOT expected STREQUAL "")
        string(APPEND failures "${fixture}: an accepted fixture marks refusals\n")
      endif()
    else()
      set(want_result 1)
      if(expected STREQUAL "")
        string(APPEND failures "${fixture}: a refused fixture marks nothing\n")
      endif()
    endif()
    if(NOT result STREQUAL want_result OR NOT errors STREQUAL "" OR NOT output STREQUAL expected)
      string(APPEND failures "${fixture}: exit ${result} (wanted ${want_result})\n"
             "expected:\n${expected}got:\n${output}${errors}\n")
    endif()
  endforeach()
  foreach(report IN LISTS required_reports)
    string(FIND "${all_output}" ": ${report}\n" at)
    if(at EQUAL -1)
      string(APPEND failures "no fixture is refused for: ${report}\n")
    endif()
  endforeach()
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
  endif()
  return()
endif()

find_program(CORVANTA_LUA54 NAMES lua5.4 lua54 REQUIRED)
set(luau_subset_checker ${CMAKE_CURRENT_SOURCE_DIR}/support/luau-subset.lua)
set(luau_subset_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/luau-subset)

add_test(NAME luau_subset_plugin
         COMMAND ${CMAKE_COMMAND} -DMODE=plugin -DLUA=${CORVANTA_LUA54} -DCHECKER=${luau_subset_checker}
                 -DDIR=${PROJECT_SOURCE_DIR}/studio-plugin -DWORK=${CMAKE_CURRENT_BINARY_DIR}/luau-subset-plugin
                 -P ${CMAKE_CURRENT_LIST_FILE})

file(GLOB luau_subset_refused CONFIGURE_DEPENDS ${luau_subset_fixtures}/*.luau)
add_test(NAME luau_subset_fixtures COMMAND ${CORVANTA_LUA54} ${luau_subset_checker} ${luau_subset_refused})
set_tests_properties(luau_subset_fixtures PROPERTIES WILL_FAIL TRUE)

add_test(NAME luau_subset_fixture_reports
         COMMAND ${CMAKE_COMMAND} -DMODE=fixtures -DLUA=${CORVANTA_LUA54} -DCHECKER=${luau_subset_checker}
                 -DDIR=${luau_subset_fixtures} -P ${CMAKE_CURRENT_LIST_FILE})
