// One input for what the Studio link reads from a plugin: the bytes as a hello, an event and a log
// batch stored in a face, as a poll query, and as an installed plugin file read back. Shared by the libFuzzer target and the unit test
// that replays seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"
#include "core/studio/output.hpp"
#include "core/studio/plugin_config.hpp"
#include "core/studio/session.hpp"
#include "core/studio/wire.hpp"

namespace corvanta::fuzz {

inline int studio_wire_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto build = core::plugin_config_value(bytes, "build"); build && build->find('"') != std::string::npos)
        std::abort();
    if (core::plugin_config_ports(bytes).size() > bytes.size())
        std::abort();
    if (auto query = core::poll_query_read(bytes); query && !core::utf8_valid(query->session))
        std::abort();
    if (core::json_depth(bytes) > core::json_depth_limit)
        return 0;
    const core::Json body = core::Json::parse(bytes, nullptr, false);
    if (body.is_discarded())
        return 0;
    if (auto hello = core::hello_read(body)) {
        if (hello->place.size() > core::studio_place_name_limit || !core::utf8_valid(hello->place))
            std::abort();
        hello->id = "s1";
        if (core::sessions_json({&*hello}).dump().empty())
            std::abort();
    }
    (void)core::result_answer(body).dump();
    (void)core::studio_command_payload_read(body);
    auto lines = core::studio_log_ingest(body, 1);
    if (lines.size() > core::studio_batch_lines + 1)
        std::abort();
    for (const core::StudioLine& line : lines) {
        if (line.time <= 0 || line.message.size() > core::studio_message_bytes + 3 || !core::utf8_valid(line.message))
            std::abort();
    }
    core::StudioFaces faces;
    if (auto payload = faces.batch_store(core::hello_peer_read(body) + " place", std::nullopt, std::move(lines), 1, 1))
        (void)payload->dump();
    return 0;
}

}  // namespace corvanta::fuzz
