// Holders of the shared services that start-up prepares and later subsystems fill in.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/base/json.hpp"
#include "core/base/product.hpp"
#include "core/updates/update_state.hpp"
#include "host/base/http_client.hpp"

namespace corvanta::host {

inline constexpr const char* product_version = core::product_version;

struct Updater {
    std::string base_address;
    HttpClient client;
    std::string version;
    std::string public_key;      // the maker's minisign public key, base64; empty refuses every manifest
    bool loopback_http = false;  // plain http to 127.0.0.1 as well as https: a test's own feed
    std::filesystem::path install_folder;  // the folder an update replaces; empty: not checked
    std::mutex lock;
    core::UpdateState state{core::product_version};  // guarded by `lock`, copied out to be read
    std::atomic<bool> relaunch{false};
};

struct SupportService {
    std::string base_address;
    HttpClient client;
    bool loopback_http = false;  // plain http to 127.0.0.1 as well as https: a test's own service
};

}  // namespace corvanta::host
