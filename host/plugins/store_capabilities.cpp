/*
 * Answers the storage and secrets kinds for one plugin from the store held in the context. Reads
 * and the key listing are called straight from the coroutine, while the two setters are handed to
 * the blocking pool because they save, and the coroutine resumes with their answer.
 */
#include "host/plugins/store_capabilities.hpp"

#include <fmt/format.h>

#include "host/base/blocking_await.hpp"
#include "host/plugins/secrets.hpp"
#include "host/plugins/store.hpp"

namespace corvanta::host {

namespace {

using core::CapabilityKind;
using core::Json;

// A save yields no value of its own, so success becomes JSON true and a failure passes its text
// on.
core::Result<Json> answered_true(const core::Result<void>& saved) {
    if (!saved)
        return core::fail(saved.error());
    return Json(true);
}

}  // namespace

boost::asio::awaitable<core::Result<Json>> store_capability(std::shared_ptr<CapabilityContext> context,
                                                            CapabilityKind kind, std::string plugin_id, Json payload) {
    std::shared_ptr<PluginStore> store = context->store;
    if (!store)
        co_return core::fail("the plugin store is not loaded");
    std::string key = core::stored_key_arg(payload);

    switch (kind) {
    case CapabilityKind::StorageGet:
        co_return storage_get(*store, plugin_id, key);
    case CapabilityKind::StorageKeys: {
        Json names = Json::array();
        for (std::string& name : storage_keys(*store, plugin_id))
            names.push_back(std::move(name));
        co_return names;
    }
    case CapabilityKind::SecretsGet:
        co_return secrets_get(*store, plugin_id, key);
    case CapabilityKind::StorageSet: {
        // The lambda owns copies of the store pointer, the id and the key, so the store stays
        // alive until the job is done with it. It is mutable so that the captured value can be
        // moved on into the map.
        auto saving = blocking_await<Json>(
            context->blocking, [store, plugin_id, key, value = core::stored_value_arg(payload)]() mutable {
                return answered_true(storage_set(*store, plugin_id, key, std::move(value)));
            });
        co_return co_await std::move(saving);
    }
    case CapabilityKind::SecretsSet: {
        auto saving = blocking_await<Json>(
            context->blocking, [store, plugin_id, key, value = core::stored_value_arg(payload)]() mutable {
                return answered_true(secrets_set(*store, plugin_id, key, std::move(value)));
            });
        co_return co_await std::move(saving);
    }
    // A kind that is not handled above leaves the switch for the error below, which names it.
    default:
        break;
    }
    co_return core::fail(fmt::format("unknown capability \"{}\"", core::capability_kind_info(kind).name));
}

}  // namespace corvanta::host
