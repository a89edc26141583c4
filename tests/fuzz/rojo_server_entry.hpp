// One input for what a Rojo server or the Rojo plugin's settings file hands the dashboard: the
// bytes as a JSON and as a MessagePack answer on /api/rojo, and as a settings file. Shared by the
// libFuzzer target and the unit test that replays seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/studio/rojo.hpp"

namespace corvanta::fuzz {

inline int rojo_server_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* type : {"application/json", "application/msgpack"}) {
        auto server = core::rojo_server_read(34873, bytes, type);
        if (!server)
            continue;
        core::Json servers = core::Json::array({std::move(*server)});
        core::rojo_clients_fill(servers, {{34873, 7}, {34873, 0}});
        // The reply is written as text: every text in it must be UTF-8.
        if (core::rojo_status_reply(std::move(servers), {34873}, nullptr, "").dump().empty())
            std::abort();
    }
    if (auto settings = core::rojo_plugin_settings_value(bytes); settings && !settings->at("autoReconnect").is_boolean())
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
