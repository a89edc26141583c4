// Plain text searches rather than a Luau or XML parse: the installed file is ours, and the first
// fitting occurrence of each key is the Config module's line.
#include "core/studio/plugin_config.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "core/base/product.hpp"
#include "core/base/utf8.hpp"
#include "core/studio/wire.hpp"

namespace corvanta::core {

namespace {

// Steps by whole characters, so a space of several bytes is passed in one go. Invalid UTF-8 ends
// the run. The result may equal `text.size()`, which callers must test before indexing.
std::size_t space_skip(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid || !unicode_space(step.code))
            break;
        at += step.length;
    }
    return at;
}

// The position just after `key`, white space, "=", white space and `open`, or nothing.
std::optional<std::size_t> assignment_open(std::string_view text, std::size_t after_key, char open) {
    // In `ports = {` the key ends at 5, "=" stands at 6 and the brace at 8, so the result is 9. A
    // comparison such as `token == "x"` fails, because the second "=" is not the opening
    // character.
    std::size_t at = space_skip(text, after_key);
    if (at >= text.size() || text[at] != '=')
        return std::nullopt;
    at = space_skip(text, at + 1);
    if (at >= text.size() || text[at] != open)
        return std::nullopt;
    return at + 1;
}

std::optional<std::uint16_t> port_read(std::string_view piece) {
    piece = unicode_trim(piece);
    if (!piece.empty() && piece.front() == '+')
        piece.remove_prefix(1);
    // At most five digits keep the sum below 100000, so it cannot overflow before the range test.
    // A lone "+" is empty by now and is refused as well.
    if (piece.empty() || piece.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Searches the old text while building a new one, so an inserted value that contains `from` is not
// replaced again. `from` must not be empty, or the search would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
        out.append(text, at, found - at);
        out.append(to);
    }
    // The rest after the last match, or the whole text when there was none.
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

}  // namespace

StudioPluginConfig studio_plugin_config(std::string token) {
    return StudioPluginConfig{std::move(token), {studio_link_ports.begin(), studio_link_ports.end()},
                              product_version};
}

// Hashes the template before it is filled, so the token and ports do not affect the stamp, while
// an edited template changes it even under the same build.
std::string plugin_build_stamp(std::string_view build, std::string_view template_text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(template_text.data()), template_text.size());
    // Two digits per byte keep leading zeros: a byte of 5 prints as "05", so the hash part is
    // eight characters long.
    return fmt::format("{}+{:02x}{:02x}{:02x}{:02x}", build, digest[0], digest[1], digest[2], digest[3]);
}

// The form that `plugin_config_ports` splits at the commas again; `port_read` trims the space
// after each one.
std::string plugin_ports_text(const std::vector<std::uint16_t>& ports) {
    return fmt::format("{}", fmt::join(ports, ", "));
}

// Each pass works on the result of the one before, so a later marker inside an already inserted
// value would be filled too.
std::string plugin_text_fill(std::string_view template_text, const StudioPluginConfig& config, std::string_view stamp) {
    std::string text(template_text);
    replace_all(text, "@@TOKEN@@", config.token);
    replace_all(text, "@@PORTS@@", plugin_ports_text(config.ports));
    replace_all(text, "@@BUILD@@", stamp);
    return text;
}

std::optional<std::string> plugin_config_value(std::string_view text, std::string_view key) {
    // The key is matched as plain text, even inside a longer word, and what follows decides
    // whether it counts. Moving on by one character leaves no occurrence out.
    for (std::size_t found = text.find(key); found != std::string_view::npos; found = text.find(key, found + 1)) {
        const auto opened = assignment_open(text, found + key.size(), '"');
        if (!opened)
            continue;
        const std::size_t closing = text.find('"', *opened);
        if (closing == std::string_view::npos)
            continue;
        // For `token = "abc"` the value runs from 9 to the quote at 12. It ends at the first
        // quote, with no handling of escapes; an empty pair of quotes gives an empty text, not
        // nothing.
        return std::string(text.substr(*opened, closing - *opened));
    }
    return std::nullopt;
}

std::vector<std::uint16_t> plugin_config_ports(std::string_view text) {
    constexpr std::string_view key = "ports";
    for (std::size_t found = text.find(key); found != std::string_view::npos; found = text.find(key, found + 1)) {
        const auto opened = assignment_open(text, found + key.size(), '{');
        if (!opened)
            continue;
        const std::size_t closing = text.find('}', *opened);
        if (closing == std::string_view::npos)
            continue;
        std::vector<std::uint16_t> ports;
        std::string_view list = text.substr(*opened, closing - *opened);
        // The piece is read before the test for a comma, so the last one, which has no comma after
        // it, is included. From "1, x, 2" the result is 1 and 2.
        for (;;) {
            const std::size_t comma = list.find(',');
            if (const auto port = port_read(list.substr(0, comma)))
                ports.push_back(*port);
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
        // A list without a single port does not end the search; the next fitting occurrence is
        // tried.
        if (!ports.empty())
            return ports;
    }
    return {};
}

Json studio_plugin_status(const PluginPlace& place, const PluginFileFound& found, const StudioPluginConfig& config,
                          std::string_view stamp) {
    const bool supported = found.kind != PluginFileFound::Kind::Unknown;
    Json status = Json::object();
    status["supported"] = supported;
    // An unknown path is written as null, so the key is present in every status.
    status["dir"] = place.dir ? Json(*place.dir) : Json();
    status["file"] = place.file ? Json(*place.file) : Json();
    status["build"] = stamp;
    status["name"] = studio_plugin_name;
    status["dirExists"] = place.dir_exists;
    switch (found.kind) {
    case PluginFileFound::Kind::Unknown:
        status["installed"] = false;
        status["current"] = false;
        status["error"] = studio_plugin_unsupported;
        break;
    case PluginFileFound::Kind::Missing:
        status["installed"] = false;
        status["current"] = false;
        // Null says there is no file, while an installed file without a build line reports an
        // empty text below.
        status["installedBuild"] = nullptr;
        break;
    case PluginFileFound::Kind::Unreadable:
        status["installed"] = false;
        status["current"] = false;
        status["error"] = fmt::format("could not read {}: {}", place.file.value_or(""), found.reason);
        break;
    case PluginFileFound::Kind::Read: {
        const auto build = plugin_config_value(found.text, "build");
        const auto token = plugin_config_value(found.text, "token");
        status["installed"] = true;
        status["installedBuild"] = build.value_or("");
        // An absent build or token compares unequal to any text, so such a file is not current.
        // Ports must agree in order and number as well as in value.
        status["current"] = build == stamp && token == config.token && plugin_config_ports(found.text) == config.ports;
        break;
    }
    }
    return status;
}

}  // namespace corvanta::core
