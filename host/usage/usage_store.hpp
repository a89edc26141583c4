// The usage index of this run: every transcript's read offset and hourly buckets, shared by the
// shell, the usage service and every running scan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "core/base/json.hpp"
#include "core/usage/usage_types.hpp"

namespace corvanta::host {

struct UsageStore {
    std::filesystem::path path;  // the index file; fixed at creation
    std::mutex files_lock;
    core::UsageFiles files;  // guarded by files_lock
    std::mutex loaded_lock;
    bool loaded = false;  // guarded by loaded_lock: the index file is read at most once a run
};

// The most unread transcript bytes one scan takes on.
inline constexpr std::uint64_t USAGE_READ_BUDGET = 64ull * 1024 * 1024;

// On a blocking worker only: reads what was appended and answers the usage report for `days`.
core::Json usage_scan(UsageStore& store, std::int64_t days);
// At exit; writes nothing while no scan has loaded the index.
void usage_index_save(UsageStore& store);
// Part of the first scan of a run, with the load lock held and `loaded` already set.
void usage_index_load(UsageStore& store);

// The local date of an instant, each with the offset its own zone rules give it.
core::LocalDateOf usage_local_date();

}  // namespace corvanta::host
