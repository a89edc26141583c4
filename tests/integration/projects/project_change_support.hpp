// A workspace for moving and deleting projects: a root inside a private folder, the settings that
// name it, a Trash of the test's own, and a blocking pool of plain threads.
#pragma once

#include <filesystem>
#include <functional>
#include <thread>

#include "app/commands/projects.hpp"
#include "host/log/log.hpp"
#include "host/settings/settings_store.hpp"
#include "tests/integration/git_support.hpp"

namespace corvanta::test {

class ProjectChangeTest : public GitTest {
protected:
    void SetUp() override {
        host::log_init("warn", "1");
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(data);
        state.settings = host::SettingsStore::load(temp / "appdata" / "corvanta-settings.json");
        state.settings->patch(core::Json{{"root", root.string()}});
    }

    static host::BlockingRun threads() {
        return [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    }

    core::Json move(core::Json payload) { return await_now(app::project_move_body(state, threads(), std::move(payload))); }
    core::Json remove(core::Json payload) {
        return await_now(app::project_delete_body(state, threads(), std::move(payload)));
    }

    // GIO reads the data folder once per process; ctest runs each test in a process of its own.
    std::filesystem::path data = std::filesystem::canonical(temp.path()) / "data";
    EnvOverride data_home{"XDG_DATA_HOME", data.c_str()};
    std::filesystem::path trash = data / "Trash";
    std::filesystem::path root = std::filesystem::canonical(temp.path()) / "Work";
    app::State state;
};

}  // namespace corvanta::test
