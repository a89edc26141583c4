// The router without a page: name match, argument reading and a small handler.
#include <benchmark/benchmark.h>

#include "core/base/json.hpp"
#include "core/router/command_args.hpp"
#include "core/router/command_table.hpp"

using namespace corvanta::core;

static void CommandFind(benchmark::State& state) {
    // One iteration is three lookups, so the reported time is for all three. DoNotOptimize keeps
    // the compiler from dropping results nobody reads.
    for (auto _ : state) {
        benchmark::DoNotOptimize(command_find("settings_get"));
        benchmark::DoNotOptimize(command_find("studio_plugin_uninstall"));
        benchmark::DoNotOptimize(command_find("Command_nope"));
    }
}
BENCHMARK(CommandFind);

static void RouteSettingsSet(benchmark::State& state) {
    const std::string text = R"({"patch":{"fontSize":14}})";
    for (auto _ : state) {
        // Parsing is part of each iteration, as is the dump at the end, so both are in the
        // reported time.
        Json args = Json::parse(text);
        const CommandSpec* spec = command_find("settings_set");
        // Reads spec->name, so "settings_set" must stay in the command table.
        CommandArgs reader(args, spec->name);
        auto patch = reader.required_object("patch");
        benchmark::DoNotOptimize(patch.ok());
        benchmark::DoNotOptimize(patch->dump());
    }
}
BENCHMARK(RouteSettingsSet);

BENCHMARK_MAIN();
