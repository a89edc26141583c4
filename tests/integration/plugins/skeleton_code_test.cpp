// The new plugin's code as Lua 5.4 runs it and as the shared-subset checker reads it: it draws
// "0 clicks", counts "1 click" and "2 clicks", and keeps to what Luau accepts too.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/plugins/plugin_skeleton.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;

namespace {
namespace skeleton_code_test {

// Runs the command and gives its standard output; the exit status goes to `status`.
std::string output_of(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    status = ::pclose(pipe);
    return out;
}

// A stand-in for the supervisor's table that prints what the plugin asks of it, then presses the
// button twice and disposes the plugin.
constexpr std::string_view k_harness = R"(
local handler, disposer
corvanta = {
  render = function(tree) print("render " .. tree.kind .. " " .. tree.children[1].text .. " " .. tree.children[2].id) end,
  patch = function(p) print("patch " .. p.id .. " " .. p.text) end,
  onAction = function(h) handler = h end,
  every = function(seconds, f) print("every " .. seconds); f() end,
  log = function(text) print("log " .. text) end,
  onDispose = function(f) disposer = f end,
}
dofile(arg[1])
handler({ id = "other" })
handler({ id = "bump" })
handler({ id = "bump" })
disposer()
)";

TEST(SkeletonCode, RunsUnderLuaAndStaysInTheSharedSubset) {
    TempFolder temp;
    file_write(temp / "init.luau", core::skeleton_fill(core::skeleton_code_template(), "my-clock", "My clock"));
    file_write(temp / "harness.lua", k_harness);
    const std::string folder = temp.path().string();

    int status = -1;
    const std::string ran = output_of("lua5.4 '" + folder + "/harness.lua' '" + folder + "/init.luau' 2>&1", status);
    EXPECT_EQ(status, 0) << ran;
    EXPECT_EQ(ran, "render row 0 clicks bump\nevery 60\nlog my-clock is still here\npatch count 1 click\n"
                   "patch count 2 clicks\nlog my-clock stopped\n");

    const std::string checked = output_of("cd '" + folder + "' && lua5.4 '" + std::string(CORVANTA_TEST_SUPPORT) +
                                              "/luau-subset.lua' init.luau 2>&1",
                                          status);
    EXPECT_EQ(status, 0) << checked;
    EXPECT_EQ(checked, "");
}

}  // namespace skeleton_code_test
}  // namespace
