# What keeps a clean build short: the headers nearly every unit parses are precompiled once per
# target, Boost.Asio and Boost.Beast are compiled once rather than in every unit that includes
# them, and the test executables are built as unity batches without debug information.

set(corvanta_pch_common
  <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <set> <string> <string_view> <utility> <vector>
  <nlohmann/json.hpp> <fmt/format.h>)
set(corvanta_pch_net
  <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp> <boost/asio/io_context.hpp>
  <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp> <boost/asio/redirect_error.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp> <boost/asio/use_awaitable.hpp>)
set(corvanta_pch_http <boost/beast/core.hpp> <boost/beast/http.hpp>)
set(corvanta_pch_test <gtest/gtest.h>)

# corvanta_precompile(<target> [NET] [HTTP] [TEST]): the common headers, and those of the named groups.
function(corvanta_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 with "NET;HTTP;TEST" "" "")
  set(headers ${corvanta_pch_common})
  if(with_NET)
    list(APPEND headers ${corvanta_pch_net})
  endif()
  if(with_HTTP)
    list(APPEND headers ${corvanta_pch_http})
  endif()
  if(with_TEST)
    list(APPEND headers ${corvanta_pch_test})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# corvanta_test_executable(<target>): unity batches, built lighter than the program: no debug
# information and fewer optimisation passes for the tests' own units. The libraries they link keep
# the program's build settings. A helper at file scope in a test must not share its name with
# another test file's, since a batch compiles several files as one.
function(corvanta_test_executable target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  target_compile_options(${target} PRIVATE -O1 -g0)
endfunction()
