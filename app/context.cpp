// The application context, made once at start-up.
#include "app/context.hpp"

#include <cstdio>

#include "app/assets_table.hpp"
#include "core/page_policy.hpp"
#include "host/services.hpp"

namespace corvanta::app {

AppContext generated_context() {
    AppContext context;
    context.product_name = "Corvanta";
    context.identifier = "com.quv.corvanta";
    context.authors = "Quv";
    std::sscanf(host::product_version, "%d.%d.%d", &context.version.major, &context.version.minor,
                &context.version.patch);
    context.page_policy = core::page_policy_header(core::content_security_policy, asset_script_hashes());
    context.granted_windows = {"main", "popout-*"};
    return context;
}

bool window_pattern_match(const std::string& pattern, const std::string& label) {
    // Iterative glob with backtracking to the last "*".
    std::size_t p = 0, l = 0, star = std::string::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace corvanta::app
