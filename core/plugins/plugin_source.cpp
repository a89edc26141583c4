// Nothing is percent-decoded: what the user typed is what the site is asked for, so a name
// holding "%2e%2e" fails the name rule rather than becoming "..".
#include "core/plugins/plugin_source.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// This one answers text that has neither form of a repository; the next answers text that has the
// form but no usable owner and name.
constexpr std::string_view k_not_a_source = "that is not a folder, a .zip, or a GitHub repository";
constexpr std::string_view k_not_a_repository = "that is not a GitHub repository — try owner/repo";

bool ref_char_ok(char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '-' || c == '/'; }

// An empty ref would pass, but repository_parse never makes one: its parts are not empty, and "@"
// counts only with text after it.
bool ref_ok(std::string_view ref) {
    if (ref.find("..") != std::string_view::npos)
        return false;
    for (const char c : ref)
        if (!ref_char_ok(c))
            return false;
    return true;
}

bool path_ok(std::string_view path) {
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

// The "/" after the host keeps out a longer host name that merely begins the same way. Letter case
// counts.
bool link_form(std::string_view text) {
    const std::string host = std::string(k_repository_web_host) + "/";
    return text.starts_with("https://" + host) || text.starts_with("http://" + host) || text.starts_with(host);
}

// Exactly one "/" with text on both sides, as in owner/repo or owner/repo@v1. A backslash or a
// colon points to a Windows path or a URL instead.
bool short_form(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos)
        return false;
    if (text.find('\\') != std::string_view::npos || text.find(':') != std::string_view::npos)
        return false;
    return slash > 0 && slash + 1 < text.size();
}

void strip_repeated_prefix(std::string_view& text, std::string_view prefix) {
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
}

Result<PluginSource> repository_parse(std::string_view text) {
    text = unicode_trim(text);
    // Slashes go before the ".git" test below, so that "owner/repo.git/" also becomes
    // "owner/repo".
    while (text.ends_with('/'))
        text.remove_suffix(1);
    strip_repeated_prefix(text, "https://");
    strip_repeated_prefix(text, "http://");
    strip_repeated_prefix(text, "www.");
    strip_repeated_prefix(text, std::string(k_repository_web_host) + "/");
    while (text.ends_with(".git"))
        text.remove_suffix(4);

    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t slash = text.find('/');
        const std::string_view part = text.substr(0, slash);
        // Empty parts are dropped, so doubled slashes do not shift the positions used below.
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    if (parts.size() < 2)
        return fail(std::string(k_not_a_repository));

    RepositorySource source;
    source.owner = parts[0];
    std::string_view repo = parts[1];
    // "repo@v1" gives the repo "repo" and the ref "v1". In "repo@" nothing follows the sign, so it
    // stays in the name and github_name_check refuses it.
    if (const std::size_t at = repo.find('@'); at != std::string_view::npos && at + 1 < repo.size()) {
        if (at == 0)
            return fail(std::string(k_not_a_repository));
        source.ref = std::string(repo.substr(at + 1));
        repo = repo.substr(0, at);
    }
    source.repo = repo;

    std::size_t next = 2;
    if (parts.size() > 2) {
        if (parts[2] != "tree" && parts[2] != "blob")
            return fail(fmt::format("that URL has /{}/ in it, and only /tree/ and /blob/ links name a folder", parts[2]));
        if (parts.size() < 4)
            return fail("that URL names no branch");
        // The branch is this one part, and it replaces a ref given with "@". Whatever follows,
        // from part 4 on, is the folder.
        source.ref = std::string(parts[3]);
        next = 4;
    }
    std::string path;
    for (std::size_t i = next; i < parts.size(); ++i) {
        if (!path.empty())
            path += '/';
        path += parts[i];
    }
    // A link to the manifest itself names the folder that holds it.
    if (path.ends_with("plugin.json")) {
        path.resize(path.size() - 11);
        while (!path.empty() && path.back() == '/')
            path.pop_back();
    }
    // A link to a plugin.json at the top leaves nothing here. The path then stays unset, since
    // path_ok would refuse an empty one.
    if (!path.empty())
        source.path = std::move(path);

    // Owner, repo and ref are later put into the download URL as they stand, so these checks must
    // come before the source is returned.
    if (!github_name_check(source.owner) || !github_name_check(source.repo))
        return fail(std::string(k_not_a_repository));
    if (source.ref && !ref_ok(*source.ref))
        return fail("that branch or tag name is not one this can ask for");
    if (source.path && !path_ok(*source.path))
        return fail("that folder path is not one this can ask for");
    return PluginSource(std::move(source));
}

}  // namespace

bool github_name_check(std::string_view name) {
    if (name.empty() || name.size() > 100 || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

// What exists on disk wins: a folder "owner/repo" is taken before a repository of that name. The
// text is tried untrimmed, since a name may begin or end with a space. "./clock" that does not
// exist has the short form, but its owner "." is refused by github_name_check.
Result<PluginSource> plugin_source_parse(std::string_view text, const std::function<bool(std::string_view)>& exists) {
    if (!text.empty() && exists(text))
        return PluginSource(LocalSource{std::string(text)});
    const std::string_view trimmed = unicode_trim(text);
    if (link_form(trimmed))
        return repository_parse(trimmed);
    if (!short_form(trimmed))
        return fail(std::string(k_not_a_source));
    return repository_parse(trimmed);
}

// Made for messages, such as owner/repo@main/plugins/clock. With a path it is not a form that
// plugin_source_parse accepts.
std::string plugin_source_label(const RepositorySource& source) {
    std::string label = source.owner + "/" + source.repo;
    if (source.ref)
        label += "@" + *source.ref;
    if (source.path)
        label += "/" + *source.path;
    return label;
}

// Without a ref, GitHub serves the default branch. The path is not part of the address, because
// the archive holds the whole repository.
std::string repository_zipball_url(std::string_view api_base, const RepositorySource& source) {
    std::string url = fmt::format("{}/repos/{}/{}/zipball", api_base, source.owner, source.repo);
    if (source.ref)
        url += "/" + *source.ref;
    return url;
}

// Redirects must have been followed already: a 302 would get the last sentence.
std::optional<std::string> repository_status_refusal(long status, const RepositorySource& source) {
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 401 || status == 403)
        return "GitHub is refusing the download — anonymous requests are rate limited to 60 an hour, so this "
               "usually clears on its own";
    // GitHub also answers 404 for a private repository, so the two cases cannot be told apart.
    if (status == 404)
        return fmt::format("{} is private, or is not there", plugin_source_label(source));
    return fmt::format("GitHub answered {} for {}", status, plugin_source_label(source));
}

std::string repository_unreachable(const RepositorySource& source) {
    return fmt::format("could not reach GitHub for {}", plugin_source_label(source));
}

std::string repository_too_large(const RepositorySource& source) {
    return fmt::format("{} is larger than a plugin repository should be", plugin_source_label(source));
}

}  // namespace corvanta::core
