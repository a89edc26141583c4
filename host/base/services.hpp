// Holders of the shared services that start-up prepares and later subsystems fill in.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/base/json.hpp"
#include "core/base/product.hpp"
#include "host/base/http_client.hpp"

namespace corvanta::host {

inline constexpr const char* product_version = core::product_version;

// The usage index: its file's path is fixed at start-up; the file is read by the first scan.
struct UsageIndexHolder {
    std::filesystem::path path;
    std::mutex lock;
    core::Json index = core::Json::object();
    std::atomic<bool> read{false};
};

struct MediaHelper {
    std::filesystem::path script;
    int exclude_pid = 0;
};

enum class UpdatePhase { Disabled, Idle, Checking, Downloading, Ready, Error };

struct Updater {
    std::string base_address;
    HttpClient client;
    std::string version;
    std::mutex lock;
    UpdatePhase phase = UpdatePhase::Idle;
    std::atomic<bool> relaunch{false};
};

struct SupportService {
    std::string base_address;
    HttpClient client;
};

}  // namespace corvanta::host
