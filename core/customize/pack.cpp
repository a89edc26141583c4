// The pack list's signature: compact manifests in member order, the errors, and the ids.
#include "core/customize/pack.hpp"

namespace corvanta::core {

std::string customize_packs_signature(const std::vector<CustomizePack>& packs) {
    std::string signature;
    for (const auto& pack : packs) {
        if (&pack != &packs.front())
            signature += '\x01';
        signature += pack.id;
        signature += '\0';
        if (pack.manifest)
            signature += pack.manifest->dump(-1, ' ', false, Json::error_handler_t::replace);
        else
            signature += "!" + pack.error.value_or("");
    }
    return signature;
}

}  // namespace corvanta::core
