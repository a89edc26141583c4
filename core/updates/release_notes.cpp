/*
 * Turns the text of release notes into releases and then into JSON, in one forward pass. Lines
 * cuts the text at line feeds, and Parser takes each line in turn, adding to the newest release
 * and holding the entry being read in m_pending until a blank line, another entry or a heading
 * closes it. finish() has to come last, since it closes the final entry and drops empty sections.
 * The search for a discarding heading runs the same Parser, so it agrees with the parse on what
 * gets discarded.
 */
#include "core/updates/release_notes.hpp"

#include <optional>

namespace corvanta::core {

namespace {

constexpr std::string_view k_em_dash = "\xE2\x80\x94";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trimmed_front(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    return text;
}

// Empty text is refused, so a heading with nothing before its dash is no release. "0.8.1" passes;
// "0.9.0-beta" does not.
bool digits_and_dots(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != '.')
            return false;
    return true;
}

// "## 1.2.0 — 3 May" gives version "1.2.0" and date "3 May"; without an em dash the date stays
// empty. A "## " heading refused here is handled by Parser::line as a discarding one.
std::optional<Release> release_heading(std::string_view line) {
    if (!line.starts_with("## "))
        return std::nullopt;
    const std::string_view rest = trimmed(line.substr(3));
    Release release;
    const std::size_t dash = rest.find(k_em_dash);
    if (dash == std::string_view::npos) {
        release.version = std::string(rest);
    } else {
        release.version = std::string(trimmed(rest.substr(0, dash)));
        release.date = std::string(trimmed(rest.substr(dash + k_em_dash.size())));
    }
    if (!digits_and_dots(release.version))
        return std::nullopt;
    return release;
}

ReleaseEntry entry_read(std::string_view pending) {
    if (pending.starts_with("**")) {
        // The search starts at 2 so that the opening stars are not found as the closing ones.
        // "**Faster start** — Opens sooner." splits into title and body; without closing stars the
        // whole text becomes the body.
        const std::size_t close = pending.find("**", 2);
        if (close != std::string_view::npos) {
            std::string_view rest = trimmed_front(pending.substr(close + 2));
            if (rest.starts_with(k_em_dash))
                rest.remove_prefix(k_em_dash.size());
            return {std::string(trimmed(pending.substr(2, close - 2))), std::string(trimmed(rest))};
        }
    }
    return {"", std::string(trimmed(pending))};
}

struct Lines {
    std::string_view text;
    bool done = false;
    // Text that ends in a line feed yields one last empty line, and empty text yields a single
    // empty line; after that the result is nullopt.
    std::optional<std::string_view> next() {
        if (done)
            return std::nullopt;
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (feed == std::string_view::npos)
            done = true;
        else
            text.remove_prefix(feed + 1);
        if (!done && line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }
};

class Parser {
public:
    // False when the line is a heading that discards what was gathered.
    bool line(std::string_view whole) {
        const std::string_view line = trimmed(whole);
        // The untrimmed line is tested, so an indented "## 1.2.0" is not a release; its trimmed
        // form still starts with '#' and discards below.
        if (auto release = release_heading(whole)) {
            // Closed before the new release is added, because close() files the entry under the
            // last release.
            close();
            m_releases.push_back(std::move(*release));
            return true;
        }
        if (line.empty()) {
            close();
            return true;
        }
        if (line.starts_with('#')) {
            // Empties m_pending too, so that no old entry can turn up under a later release.
            close();
            const bool had = !m_releases.empty();
            m_releases.clear();
            return !had;
        }
        // Text ahead of the first release is ignored, so an entry is only begun when there is a
        // release to hold it.
        if (m_releases.empty())
            return true;
        if (line.starts_with("- ")) {
            close();
            m_pending = std::string(trimmed(line.substr(2)));
            return true;
        }
        // A blank line has ended the entry, so plain text after it joins the lead, even below
        // entries.
        if (!m_pending) {
            std::string& lead = m_releases.back().lead;
            if (!lead.empty())
                lead += ' ';
            lead += line;
            return true;
        }
        *m_pending += ' ';
        *m_pending += line;
        return true;
    }

    // Moves the releases out, so it is meant to be called once, after the last line.
    std::vector<Release> finish() {
        close();
        std::vector<Release> kept;
        for (auto& release : m_releases)
            if (!release.lead.empty() || !release.entries.empty())
                kept.push_back(std::move(release));
        return kept;
    }

private:
    void close() {
        if (!m_pending)
            return;
        std::string pending = std::move(*m_pending);
        m_pending.reset();
        if (m_releases.empty())
            return;
        m_releases.back().entries.push_back(entry_read(pending));
    }

    std::vector<Release> m_releases;
    std::optional<std::string> m_pending;
};

}  // namespace

std::vector<Release> release_notes_parse(std::string_view text) {
    Parser parser;
    Lines lines{text};
    while (auto line = lines.next())
        (void)parser.line(*line);
    return parser.finish();
}

Json release_notes_json(std::string_view current, const std::vector<Release>& releases) {
    Json list = Json::array();
    bool known = false;
    for (const auto& release : releases) {
        // An exact text comparison: "0.8" does not match "0.8.0".
        known = known || release.version == current;
        Json entries = Json::array();
        for (const auto& entry : release.entries)
            entries.push_back(Json{{"title", entry.title}, {"body", entry.body}});
        list.push_back(Json{{"version", release.version},
                            {"date", release.date},
                            {"lead", release.lead},
                            {"entries", std::move(entries)}});
    }
    return Json{{"current", std::string(current)}, {"known", known}, {"releases", std::move(list)}};
}

std::string release_notes_discarding_heading(std::string_view text) {
    Parser parser;
    Lines lines{text};
    std::size_t number = 0;
    while (auto line = lines.next()) {
        // Blank lines count as well, so the number matches what an editor shows.
        ++number;
        if (!parser.line(*line))
            return "line " + std::to_string(number) + ": " + std::string(trimmed(*line));
    }
    return {};
}

}  // namespace corvanta::core
