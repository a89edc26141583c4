// Discovery reads only names: these rules decide from them what a folder is.
#include "core/projects/discovery.hpp"

#include <array>
#include <cmath>

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"
#include "core/projects/paths.hpp"

namespace corvanta::core {

namespace {

// Classifies folders by asking a caller-supplied test about entry names, so nothing here touches
// the disk. The kind and the Rojo file are settled by ordered tests where an earlier match hides
// later ones. Paths of created projects become comparison keys through the path rules, and a Rojo
// file's text becomes facts that each stay at their default when unusable. Bad input gives an
// empty or default result, never an error.
constexpr std::array<std::string_view, 9> k_skipped = {
    "out", "bin", "obj", "dist", "build", "target", "vendor", "coverage", "node_modules",
};

constexpr std::string_view k_rojo_suffix = ".project.json";

bool any_present(const EntryPresent& present, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (present(name))
            return true;
    return false;
}

}  // namespace

bool scan_skipped(std::string_view name) {
    if (name.starts_with('.'))
        return true;
    for (std::string_view skipped : k_skipped)
        if (name == skipped)
            return true;
    return false;
}

const std::vector<std::string_view>& project_markers() {
    static const std::vector<std::string_view> markers = {
        ".git", "package.json", ".vscode", "default.project.json", "wally.toml", "Cargo.toml", "pyproject.toml", "go.mod",
    };
    return markers;
}

// Trimming keeps a text of separators whole, so "/" or "///" is caught here before it could become
// a key. "C:/Work/" is trimmed to "C:/Work" and keyed as "c:\work".
std::string created_project_key(std::string_view path) {
    const std::string trimmed = path_trimmed(path);
    if (trimmed.find_first_not_of(path_windows_form(path) ? "/\\" : "/") == std::string::npos)
        return {};
    return path_key(trimmed);
}

std::set<std::string> created_projects_set(const Json* setting) {
    std::set<std::string> keys;
    if (!setting || !setting->is_array())
        return keys;
    // A bad entry is skipped by itself and does not cost the others their place in the set.
    for (const Json& entry : *setting) {
        if (!entry.is_string())
            continue;
        const auto& text = entry.get_ref<const std::string&>();
        if (unicode_trim(text).empty())
            continue;
        keys.insert(created_project_key(text));
    }
    return keys;
}

// The order settles mixed folders: one with both "wally.toml" and "package.json" is "roblox", and
// one with "Cargo.toml" and "package.json" is "rust".
std::string project_kind_of(const EntryPresent& present) {
    if (any_present(present, {"default.project.json", "wally.toml", "rokit.toml", "aftman.toml", "foreman.toml",
                              ".lune", "selene.toml"}))
        return "roblox";
    if (present("Cargo.toml"))
        return "rust";
    if (present("go.mod"))
        return "go";
    if (any_present(present, {"pyproject.toml", "requirements.txt", "setup.py", "Pipfile"}))
        return "python";
    if (present("package.json"))
        return any_present(present, {"next.config.js", "next.config.ts", "vite.config.js", "vite.config.ts",
                                     "index.html", "astro.config.mjs"})
                   ? "web"
                   : "node";
    if (present("index.html"))
        return "web";
    return "folder";
}

std::optional<std::string> rojo_project_file(const EntryPresent& present, const std::vector<std::string>& names) {
    if (present("default.project.json"))
        return std::string("default.project.json");
    std::optional<std::string> found;
    for (const std::string& name : names) {
        // A name that is not valid UTF-8 is passed over before the count, so it cannot make a
        // single good candidate ambiguous.
        if (!name.ends_with(k_rojo_suffix) || !utf8_valid(name))
            continue;
        if (found)
            return std::nullopt;
        found = name;
    }
    return found;
}

RojoFacts rojo_facts(std::string_view text) {
    RojoFacts facts;
    // Depth is measured on the raw text, so nesting beyond the limit never reaches the parser.
    if (!utf8_valid(text) || json_depth(text) > json_depth_limit)
        return facts;
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next test
    // turns into empty facts.
    const Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return facts;
    if (auto port = value.find("servePort"); port != value.end() && port->is_number()) {
        const double whole = std::trunc(port->get<double>());
        // The range is tested before the cast because converting an out-of-range double is
        // undefined. 34872.9 gives 34872, 0.5 truncates to 0 and is refused, and so is 65536.
        if (whole > 0 && whole < 65536)
            facts.port = static_cast<std::uint16_t>(whole);
    }
    if (auto name = value.find("name"); name != value.end() && name->is_string())
        facts.place_name = name->get<std::string>();
    return facts;
}

std::string discovery_sort_key(std::string_view name) { return unicode_lower(name); }

}  // namespace corvanta::core
