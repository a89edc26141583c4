// The index file: read by the first scan of a run, written once at exit, never in between.
#include "core/usage/usage_index.hpp"
#include "host/log/log.hpp"
#include "host/usage/usage_store.hpp"
#include "platform/files/files.hpp"

#include <chrono>

namespace corvanta::host {

namespace {
constexpr const char* k_target = "corvanta_host::usage";
}

void usage_index_load(UsageStore& store) {
    auto read = platform::read_own_file(store.path);
    if (read.found != platform::OwnFileRead::Found::Bytes)
        return;
    auto files = core::usage_index_read(read.bytes);
    if (!files)
        return;
    std::lock_guard lock(store.files_lock);
    for (auto& [label, state] : *files)
        store.files.insert_or_assign(label, std::move(state));
}

void usage_index_save(UsageStore& store) {
    {
        // An index no scan has read this run would replace the file with an empty one.
        std::lock_guard lock(store.loaded_lock);
        if (!store.loaded)
            return;
    }
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::string text;
    {
        std::lock_guard lock(store.files_lock);
        text = core::usage_index_text(store.files, core::usage_index_keep_from(now_ms));
    }
    (void)platform::create_private_dirs(store.path.parent_path());
    if (auto written = platform::write_atomic(store.path, text, 0600); !written)
        log_warn(k_target, "could not save the Claude usage index");
}

}  // namespace corvanta::host
