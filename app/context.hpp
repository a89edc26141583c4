// The application's fixed context: identity, the pages' policy header and the window grants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::app {

struct PackageVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

struct AppContext {
    std::string product_name;
    std::string identifier;
    std::string authors;
    PackageVersion version;
    std::string page_policy;                  // the header sent with every embedded HTML page
    std::vector<std::string> granted_windows;  // label patterns, "*" matching any run
};

// Built once per run, on the start-up's context thread; its policy admits no media endpoint.
AppContext generated_context();

// The pages' policy header, admitting the media endpoint at `media_port` when there is one.
std::string page_policy_make(std::optional<std::uint16_t> media_port);

}  // namespace corvanta::app
