/*
 * Holds the parts of a stdio handshake that work on text alone: picking the answer to a request
 * out of a server's output lines, listing the tools it names, and keeping the end of its error
 * stream. A matched answer is returned parsed, in the form the tool listing takes. The only state
 * is the captured error text, which the caller owns and passes in again for each chunk.
 */
#include "core/integrations/mcp_probe_stdio.hpp"

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

// Cheap tests come first: a log line or a JSON array fails on its first character, before anything
// is parsed. Only the id decides the match, so an answer carrying "error" is returned just like
// one carrying "result".
std::optional<Json> mcp_answer_match(std::string_view line, std::int64_t id) {
    const std::string_view trimmed = unicode_trim(line);
    if (trimmed.empty() || trimmed.front() != '{')
        return std::nullopt;
    // Nesting deeper than the host writes out is not an answer of ours, and would only cost stack.
    if (json_depth(trimmed) > json_depth_limit)
        return std::nullopt;
    // The last argument turns parse exceptions off; malformed text gives a discarded value, which
    // is tested next.
    Json parsed = Json::parse(trimmed, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto found = parsed.find("id");
    if (found == parsed.end() || !found->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, so an id of 1 takes the first
    // comparison. Read as signed, 18446744073709551615 would turn into -1. The text "1" and the
    // number 1.0 have already been turned away.
    if (found->is_number_unsigned() ? found->get<std::uint64_t>() != static_cast<std::uint64_t>(id)
                                    : found->get<std::int64_t>() != id)
        return std::nullopt;
    return parsed;
}

// A missing or wrongly typed step on the way gives an empty list, not an error. Elements without a
// text name are skipped, so the list can be shorter than the "tools" array.
std::vector<std::string> mcp_tool_names(const Json& answer) {
    std::vector<std::string> names;
    if (!answer.is_object())
        return names;
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_object())
        return names;
    const auto tools = result->find("tools");
    if (tools == result->end() || !tools->is_array())
        return names;
    for (const Json& tool : *tools)
        if (tool.is_object())
            if (const auto name = tool.find("name"); name != tool.end() && name->is_string())
                names.push_back(name->get<std::string>());
    return names;
}

// The size is measured after decoding, because a replaced byte grows to three. With 3900 bytes
// held and 300 added, `cut` starts at 200; if a character straddles that point, the rest of it
// goes too and slightly fewer than 4000 bytes stay.
void probe_stderr_append(std::string& captured, std::string_view chunk) {
    captured += utf8_lossy(chunk);
    if (captured.size() <= probe_stderr_limit)
        return;
    std::size_t cut = captured.size() - probe_stderr_limit;
    // Continuation bytes (10xxxxxx) never start a character.
    while (cut < captured.size() && (static_cast<unsigned char>(captured[cut]) & 0xC0) == 0x80)
        ++cut;
    captured.erase(0, cut);
}

std::string probe_no_command_text() { return "the entry has no command to run."; }

// `lookup_error` opens the sentence and should come without a closing stop, as a comma follows it.
std::string probe_lookup_failed_text(std::string_view lookup_error) {
    return std::string(lookup_error) + ", so nothing would start it.";
}

std::string probe_start_failed_text(std::string_view program, std::string_view reason) {
    return "could not start \"" + std::string(program) + "\": " + std::string(reason);
}

std::string probe_no_pipe_text() { return "could not open a pipe to it."; }

std::string probe_input_closed_text(std::string_view reason) {
    return "it closed its input before the handshake finished: " + std::string(reason);
}

std::string probe_exited_text() {
    return "it exited without answering. The output below is what it said on the way out.";
}

std::string probe_read_failed_text(std::string_view reason) { return "could not read from it: " + std::string(reason); }

std::string probe_handshake_timeout_text(int seconds) {
    return "it did not finish the handshake within " + std::to_string(seconds) +
           "s. A first run that has to download the package can take longer than that.";
}

}  // namespace corvanta::core
