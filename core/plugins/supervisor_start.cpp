/*
 * Covers the decisions around starting the supervisor: which program and script to run, whether
 * the runtime's version is new enough, and which port the supervisor's first answer names. It
 * starts no process and looks at no file; the caller passes in the environment value, whether the
 * script exists, and the output to be read. Failures come back as texts ready to show, and two
 * small events report the supervisor as alive or down.
 */
#include "core/plugins/supervisor_start.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/base/json.hpp"
#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Compared only while the major number is 0: 0.9.4 is refused, 0.10.0 and 1.0.0 pass.
constexpr std::uint32_t k_oldest_minor = 10;

bool version_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole part must be a number. Reading stops at the first character that is no digit, so the
// end pointer is checked too, and a value beyond 32 bits, such as 4294967296, gives nothing
// instead of wrapping.
std::optional<std::uint32_t> part_read(std::string_view part) {
    std::uint32_t number = 0;
    if (part.empty())
        return std::nullopt;
    const auto read = std::from_chars(part.data(), part.data() + part.size(), number);
    if (read.ec != std::errc() || read.ptr != part.data() + part.size())
        return std::nullopt;
    return number;
}

}  // namespace

std::string supervisor_program_pick(std::optional<std::string_view> env_value,
                                    const std::filesystem::path& executable_dir) {
    // A variable that is set but empty counts as unset.
    if (env_value && !env_value->empty())
        return std::string(*env_value);
    return utf8_lossy((executable_dir / std::string(supervisor_program_name)).string());
}

SupervisorScript supervisor_script_pick(const std::filesystem::path& resources_dir, bool script_exists) {
    if (script_exists)
        return {resources_dir / "lune" / "supervisor.luau", resources_dir / "lune"};
    return {resources_dir, resources_dir};
}

std::string runtime_not_found_text(std::string_view program) {
    return fmt::format("lune not found. Run \"make build\", or set CORVANTA_LUNE to its path (looked for \"{}\").",
                       program);
}

std::string runtime_run_failure_text(std::string_view reason) { return fmt::format("could not run lune: {}", reason); }

std::string supervisor_spawn_failure_text(std::string_view reason) {
    return fmt::format("could not start the plugin supervisor: {}", reason);
}

std::string supervisor_read_failure_text(std::string_view reason) {
    return fmt::format("the plugin supervisor could not be read: {}", reason);
}

// Takes the first run of digits and dots that has a dot in it. From "build 7, lune 0.10.2" the run
// "7" is passed over and "0.10.2" gives 0, 10 and 2.
Result<RuntimeVersion> runtime_version_read(std::string_view output) {
    // The run and its parts are views into this string, so it has to outlive them.
    const std::string text = utf8_lossy(trimmed(output));
    const auto unreadable = [&] { return fail(fmt::format("could not read a version out of \"{}\"", text)); };
    std::string_view run;
    for (std::size_t at = 0; at < text.size();) {
        if (!version_char(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && version_char(text[end]))
            ++end;
        const std::string_view candidate(text.data() + at, end - at);
        // The dot guarantees at least two parts below, which makes reading parts[0] and parts[1]
        // valid. A lone "." yields two empty parts and ends as unreadable.
        if (candidate.find('.') != std::string_view::npos) {
            run = candidate;
            break;
        }
        at = end;
    }
    if (run.empty())
        return unreadable();
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = run.find('.', start);
        parts.push_back(run.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    const auto major = part_read(parts[0]);
    const auto minor = part_read(parts[1]);
    if (!major || !minor)
        return unreadable();
    // The patch number is optional: "0.10" reads as 0.10.0, and so does a patch that cannot be
    // read. Parts after the third are ignored.
    const auto patch = parts.size() > 2 ? part_read(parts[2]) : std::nullopt;
    return RuntimeVersion{*major, *minor, patch.value_or(0)};
}

Result<void> runtime_version_check(std::string_view output) {
    const auto version = CORVANTA_TRY(runtime_version_read(output));
    if (version.major == 0 && version.minor < k_oldest_minor)
        return fail(fmt::format("lune {}.{}.{} is too old for plugins — {}.{} or newer is required, because its HTTP "
                                "server stops answering after a few dozen requests. Run \"make build\" to fetch a "
                                "supported one, or point CORVANTA_LUNE at it.",
                                version.major, version.minor, version.patch, 0, k_oldest_minor));
    return {};
}

Result<std::uint16_t> supervisor_ready_read(std::string_view line) {
    // JSON would accept the trailing carriage return as whitespace; removing it keeps it out of
    // the failure text, which quotes the line.
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    const auto unexpected = [&] {
        return fail(fmt::format("the plugin supervisor said something unexpected: {}", utf8_lossy(line)));
    };
    if (json_depth(line) > json_depth_limit)
        return unexpected();
    const Json ready = Json::parse(line, nullptr, false);
    if (ready.is_discarded())
        return unexpected();
    if (!ready.is_object())
        return fail(std::string(supervisor_port_missing_text));
    const auto port = ready.find("port");
    // A port written as 8080.0 is a floating-point number and is refused here.
    if (port == ready.end() || !port->is_number_integer())
        return fail(std::string(supervisor_port_missing_text));
    // Subtracting 1 tests both ends at once: 0 wraps to the largest value and fails, 65535 becomes
    // 65534 and passes, 65536 fails. This must come before the cast to 16 bits, which would turn
    // 65537 into port 1.
    const bool usable = port->is_number_unsigned()
                            ? port->get<std::uint64_t>() - 1 < 65535
                            : port->get<std::int64_t>() > 0 && port->get<std::int64_t>() <= 65535;
    if (!usable)
        return fail(std::string(supervisor_port_missing_text));
    return static_cast<std::uint16_t>(port->get<std::uint64_t>());
}

Json supervisor_alive_event() {
    Json event = Json::object();
    event["type"] = "supervisor";
    event["alive"] = true;
    return event;
}

// The why member is present even without a reason, as null; the alive event has no such member.
Json supervisor_down_event(const std::optional<std::string>& why) {
    Json event = Json::object();
    event["type"] = "supervisor";
    event["alive"] = false;
    event["why"] = why ? Json(*why) : Json(nullptr);
    return event;
}

}  // namespace corvanta::core
