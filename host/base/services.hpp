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
