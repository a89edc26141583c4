// The plugin store on real files: plain storage, sealed secrets under a real key, restarts, a
// machine that cannot seal, damaged files, and saves racing each other.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/plugins/capabilities.hpp"
#include "host/log/log.hpp"
#include "host/plugins/secrets.hpp"
#include "host/plugins/store.hpp"
#include "host/plugins/store_capabilities.hpp"
#include "platform/seal/seal.hpp"
#include "tests/integration/plugins/capability_harness.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::CapabilityKind;
using core::Json;
namespace fs = std::filesystem;

namespace {
namespace plugin_store_test {

// Calls go through store_capability, as a plugin's own would, and come back as JSON. The path and
// text helpers read the disk directly. A test can so compare what the store answers from memory
// with what it saved, and harness.reload() between the two makes the store read its files again.
class PluginStore : public ::testing::Test {
protected:
    // The job captures copies of the arguments and of the context, so nothing in it refers back to
    // the caller's strings.
    core::Result<Json> call(CapabilityKind kind, const std::string& plugin, Json payload) {
        auto context = harness.context;
        return harness.run([context, kind, plugin, payload] {
            return host::store_capability(context, kind, plugin, payload);
        });
    }
    // A null value goes out as "value": null, which removes the entry. Success answers true, and a
    // refusal or failed save answers an object with the text under "failed".
    Json set(CapabilityKind kind, const std::string& plugin, const std::string& key, Json value) {
        return test::answer_of(call(kind, plugin, {{"key", key}, {"value", std::move(value)}}));
    }
    // The payload goes through untouched, so that a test can also send one without a key, or an
    // array where an object is usual.
    Json get(CapabilityKind kind, const std::string& plugin, Json payload) {
        return test::answer_of(call(kind, plugin, std::move(payload)));
    }
    Json keys(const std::string& plugin) { return get(CapabilityKind::StorageKeys, plugin, Json::object()); }

    fs::path storage_file() const { return harness.plugins() / "plugin-storage.json"; }
    fs::path secrets_file() const { return harness.plugins() / "plugin-secrets.dat"; }

    // Names in the plugins folder that a file was moved aside to.
    std::vector<std::string> kept_aside(std::string_view file) const {
        // Only the prefix is compared, since the rest of the name is not fixed. The results are
        // bare names and must be joined to the plugins folder before they are opened.
        std::vector<std::string> found;
        for (const std::string& name : test::folder_names(harness.plugins()))
            if (name.starts_with(std::string(file) + ".unreadable-"))
                found.push_back(name);
        return found;
    }

    // The secrets file opened with the key, as the text that was sealed.
    std::string unsealed_text() const {
        // A missing file or a failed unseal gives a marker text instead of stopping the test, so a
        // failed comparison shows which of the two happened.
        const auto bytes = test::file_text(secrets_file());
        if (!bytes)
            return "<no file>";
        const std::vector<std::uint8_t> blob(bytes->begin(), bytes->end());
        auto plain = platform::unseal(blob, platform::k_seal_plugins);
        return plain ? std::string(plain->begin(), plain->end()) : "<does not unseal>";
    }

    // GoogleTest builds a new fixture for each test, so no test sees the harness of another.
    test::CapabilityHarness harness;
};

TEST_F(PluginStore, EntriesKeepTheirPlacesAndTheFileKeepsIdsInByteOrder) {
    // Absent plugins and names read as nothing.
    EXPECT_EQ(get(CapabilityKind::StorageGet, "never", {{"key", "x"}}), nullptr);
    // An unknown plugin has an empty list of keys, whereas an unknown name read by itself gives
    // null.
    EXPECT_EQ(keys("never"), Json::array());

    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(set(CapabilityKind::StorageSet, "notes", name, name), true);
    EXPECT_EQ(set(CapabilityKind::StorageSet, "notes", "a", nullptr), true);
    // Removal moves the last entry into the gap: from a, b, c the c takes the place of a, which
    // leaves c, b. Closing the gap by shifting would give b, c and fail here.
    EXPECT_EQ(keys("notes"), Json({"c", "b"}));
    // Writing a name that exists changes its value and keeps its place, so b stays second although
    // it was written last.
    EXPECT_EQ(set(CapabilityKind::StorageSet, "notes", "b", 2), true);
    EXPECT_EQ(keys("notes"), Json({"c", "b"}));
    // No value removes, also a name that was never there.
    EXPECT_EQ(test::answer_of(call(CapabilityKind::StorageSet, "notes", {{"key", "zzz"}})), true);
    EXPECT_EQ(keys("notes"), Json({"c", "b"}));

    // A key that is missing or not a string is the empty name, for writing and reading alike.
    EXPECT_EQ(test::answer_of(call(CapabilityKind::StorageSet, "a2", {{"key", 7}, {"value", "unnamed"}})), true);
    // The value was written under the key 7, which counts as the empty name. An object without a
    // key and an array both lead to that same name.
    EXPECT_EQ(get(CapabilityKind::StorageGet, "a2", Json::object()), "unnamed");
    EXPECT_EQ(get(CapabilityKind::StorageGet, "a2", Json::array()), "unnamed");

    // The names go in as n, o, t, s, which is not alphabetical, so both the file text and the key
    // list can show that the order of entry is kept.
    const Json every_kind = {{"n", 1.5}, {"o", {{"deep", {1, "two", nullptr}}}}, {"t", true}, {"s", "text"}};
    for (const auto& [name, value] : every_kind.items())
        ASSERT_EQ(set(CapabilityKind::StorageSet, "a10", name, value), true);

    // The whole text is pinned, with two spaces of indent and no newline at the end. Plugin ids
    // are sorted by byte, so a10 comes before a2 because '1' is below '2', and notes comes last
    // although it was written first. Names inside a plugin are not sorted.
    EXPECT_EQ(test::file_text(storage_file()),
              "{\n"
              "  \"a10\": {\n"
              "    \"n\": 1.5,\n"
              "    \"o\": {\n"
              "      \"deep\": [\n"
              "        1,\n"
              "        \"two\",\n"
              "        null\n"
              "      ]\n"
              "    },\n"
              "    \"t\": true,\n"
              "    \"s\": \"text\"\n"
              "  },\n"
              "  \"a2\": {\n"
              "    \"\": \"unnamed\"\n"
              "  },\n"
              "  \"notes\": {\n"
              "    \"c\": \"c\",\n"
              "    \"b\": 2\n"
              "  }\n"
              "}");
    // Only the owner may read or write the file.
    EXPECT_EQ(test::file_mode(storage_file()), 0600u);

    // From here on the answers come from the file, so reading it must keep the order of names
    // inside each plugin.
    harness.reload();
    EXPECT_EQ(keys("notes"), Json({"c", "b"}));
    EXPECT_EQ(keys("a10"), Json({"n", "o", "t", "s"}));
    for (const auto& [name, value] : every_kind.items())
        EXPECT_EQ(get(CapabilityKind::StorageGet, "a10", {{"key", name}}), value) << name;
    // The two stores never see each other's entries.
    EXPECT_EQ(get(CapabilityKind::SecretsGet, "notes", {{"key", "c"}}), nullptr);
}

TEST_F(PluginStore, SecretsAreSealedAndReadBackAfterARestart) {
    const std::string secret = "hunter2-but-longer";
    ASSERT_EQ(set(CapabilityKind::SecretsSet, "mail", "password", secret), true);
    // A secret may be any JSON value, here an object, and is stored as it is rather than as a
    // string.
    ASSERT_EQ(set(CapabilityKind::SecretsSet, "mail", "server", {{"port", 993}}), true);
    // The same plugin and name in plain storage hold another text, so a mix-up of the two stores
    // would show after the reload.
    ASSERT_EQ(set(CapabilityKind::StorageSet, "mail", "password", "not the secret"), true);
    // Tokens share the secrets file but sit under the store key oauth:mail, apart from the entries
    // that the plugin mail sets for itself.
    ASSERT_TRUE(host::oauth_tokens_write(*harness.context->store, "mail", {{"accessToken", "at"}}));

    const auto bytes = test::file_text(secrets_file());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find(secret), std::string::npos);
    // The names of secrets must not be readable in the file either, not just their values.
    EXPECT_EQ(bytes->find("password"), std::string::npos);
    EXPECT_EQ(test::file_mode(secrets_file()), 0600u);
    // The file is the sealed blob of the compact map, store keys in byte order, and nothing else.
    EXPECT_EQ(unsealed_text(),
              R"({"mail":{"password":"hunter2-but-longer","server":{"port":993}},"oauth:mail":{"tokens":{"accessToken":"at"}}})");

    harness.reload();
    EXPECT_EQ(get(CapabilityKind::SecretsGet, "mail", {{"key", "password"}}), secret);
    EXPECT_EQ(get(CapabilityKind::StorageGet, "mail", {{"key", "password"}}), "not the secret");
    EXPECT_EQ(host::oauth_tokens_read(*harness.context->store, "mail"), Json({{"accessToken", "at"}}));

    EXPECT_EQ(set(CapabilityKind::SecretsSet, "mail", "password", nullptr), true);
    // Null tokens drop the whole oauth:mail entry and leave no empty object behind, as the text
    // below shows. Removing password likewise leaves the server entry alone.
    ASSERT_TRUE(host::oauth_tokens_write(*harness.context->store, "mail", nullptr));
    EXPECT_EQ(unsealed_text(), R"({"mail":{"server":{"port":993}}})");
}

TEST_F(PluginStore, WithoutSealingNothingIsStoredAndTheFileStaysAsItWas) {
    // This save has to succeed first, so that there is a sealed file and a value in memory for the
    // refusals below to leave alone.
    ASSERT_EQ(set(CapabilityKind::SecretsSet, "mail", "password", "old"), true);
    const auto before = test::file_text(secrets_file());
    struct stat written {};
    ASSERT_EQ(::stat(secrets_file().c_str(), &written), 0);

    // A folder where the key should be: this machine can no longer seal.
    fs::remove(harness.seal_key());
    // The key file has to be removed first, because create_directory fails where a regular file
    // has the name.
    fs::create_directory(harness.seal_key());
    // Were sealing still possible, the saves below would succeed and the test would prove nothing,
    // so it ends here in that case.
    ASSERT_FALSE(host::secret_store_probe());

    const std::string refused = "this machine cannot store a secret securely, so Corvanta will not store it at all";
    EXPECT_EQ(set(CapabilityKind::SecretsSet, "mail", "password", "new"), Json({{"failed", refused}}));
    // One refused save replaces an existing name and this one adds a new name, because neither may
    // change the map.
    EXPECT_EQ(set(CapabilityKind::SecretsSet, "mail", "other", "new"), Json({{"failed", refused}}));
    const auto tokens = host::oauth_tokens_write(*harness.context->store, "mail", {{"accessToken", "at"}});
    // The token functions report through the Result's error, where a capability call answers with
    // a "failed" object. The text is the same for both.
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error(), refused);

    // A refusal leaves memory as it was, so the old value is still read. This differs from a
    // failed write, after which the new value stays in memory.
    EXPECT_EQ(get(CapabilityKind::SecretsGet, "mail", {{"key", "password"}}), "old");
    EXPECT_EQ(get(CapabilityKind::SecretsGet, "mail", {{"key", "other"}}), nullptr);
    EXPECT_EQ(host::oauth_tokens_read(*harness.context->store, "mail"), nullptr);
    struct stat after {};
    ASSERT_EQ(::stat(secrets_file().c_str(), &after), 0);
    // Equal bytes alone would not rule out a rewrite with the same content, so the modification
    // time is compared too. The nanoseconds matter because a rewrite could fall within the same
    // second.
    EXPECT_EQ(after.st_mtim.tv_sec, written.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, written.st_mtim.tv_nsec);
    EXPECT_EQ(test::file_text(secrets_file()), before);
}

TEST_F(PluginStore, FilesThatCannotBeTakenAreKeptAsideByteForByte) {
    ASSERT_EQ(set(CapabilityKind::SecretsSet, "mail", "password", "sealed elsewhere"), true);
    const auto sealed = test::file_text(secrets_file());
    ASSERT_TRUE(sealed);
    // The outer closing brace is missing. The inner object is complete, yet nothing is salvaged
    // from it: after the reload, notes has no keys.
    const std::string broken_storage = "{\"notes\": {\"a\": 1}";
    test::file_write(storage_file(), broken_storage);

    // Another key: the file was sealed by another user or on another machine.
    fs::remove(harness.seal_key());
    host::log_init("info", "1");
    // The mark is taken before the reload, so that the line the reload logs falls after it.
    test::RingMark mark;
    harness.reload();
    EXPECT_EQ(mark.lines_with({"the plugin secrets could not be unsealed on this account"}).size(), 1u);
    EXPECT_EQ(get(CapabilityKind::SecretsGet, "mail", {{"key", "password"}}), nullptr);
    EXPECT_EQ(keys("notes"), Json::array());

    const auto secrets_aside = kept_aside("plugin-secrets.dat");
    const auto storage_aside = kept_aside("plugin-storage.json");
    // These two stop the test when they fail, because the first element of each list is used
    // below.
    ASSERT_EQ(secrets_aside.size(), 1u);
    ASSERT_EQ(storage_aside.size(), 1u);
    // The file was moved and not copied, which leaves its name free for the next save.
    EXPECT_FALSE(fs::exists(secrets_file()));
    EXPECT_EQ(test::file_text(harness.plugins() / secrets_aside[0]), sealed);
    EXPECT_EQ(test::file_text(harness.plugins() / storage_aside[0]), broken_storage);

    // The next saves write new files beside the copies, which stay as they were.
    ASSERT_EQ(set(CapabilityKind::SecretsSet, "mail", "password", "fresh"), true);
    ASSERT_EQ(set(CapabilityKind::StorageSet, "notes", "a", 2), true);
    // The new file holds just the fresh value. Nothing from the file that could not be unsealed is
    // carried over.
    EXPECT_EQ(unsealed_text(), R"({"mail":{"password":"fresh"}})");
    EXPECT_EQ(test::file_text(harness.plugins() / secrets_aside[0]), sealed);
    EXPECT_EQ(test::file_text(harness.plugins() / storage_aside[0]), broken_storage);
    // Saving again makes no further copy: only files that could not be read are moved aside.
    EXPECT_EQ(kept_aside("plugin-secrets.dat"), secrets_aside);
}

TEST_F(PluginStore, AFailedWriteIsTheAnswerAndTheValueStaysInMemory) {
    // A file where the plugins folder should be: neither store can be written.
    test::file_write(harness.plugins(), "not a folder");
    // The store starts again with the plugins path taken by a regular file, so there is nothing
    // for it to read and no place for it to write.
    harness.reload();

    EXPECT_EQ(set(CapabilityKind::StorageSet, "notes", "a", 1), Json({{"failed", "could not save plugin storage"}}));
    // The set answered with a failure, yet the read gives 1. The change is made in memory before
    // the save is tried and is not taken back.
    EXPECT_EQ(get(CapabilityKind::StorageGet, "notes", {{"key", "a"}}), 1);
    const Json secret = set(CapabilityKind::SecretsSet, "mail", "password", "p");
    ASSERT_TRUE(secret.contains("failed"));
    // Only the start of the text is pinned, as what follows the colon tells the cause.
    EXPECT_TRUE(secret["failed"].get<std::string>().starts_with("could not save the secrets: ")) << secret;
    EXPECT_EQ(get(CapabilityKind::SecretsGet, "mail", {{"key", "password"}}), "p");
    EXPECT_EQ(test::file_text(harness.plugins()), "not a folder");
}

TEST_F(PluginStore, ASaveWaitsForTheOneUnderWayAndCopiesTheMapWhenItsTurnComes) {
    host::PluginStore& store = *harness.context->store;
    using Set = core::Result<void> (*)(host::PluginStore&, std::string_view, std::string_view, Json);
    struct Case {
        const char* what;
        // This refers to the store's own lock, the one its save takes. A mutex cannot be copied,
        // so the case holds a reference.
        std::mutex& save_lock;
        Set set;
        CapabilityKind get;
        std::function<std::string()> on_disk;
    };
    const Case cases[] = {
        {"storage", store.storage_save_lock, host::storage_set, CapabilityKind::StorageGet,
         [this] { return test::file_text(storage_file()).value_or(""); }},
        {"secrets", store.secrets_save_lock, host::secrets_set, CapabilityKind::SecretsGet,
         [this] { return unsealed_text(); }},
    };
    for (const Case& c : cases) {
        // The test holds the save lock itself and so plays the part of a save under way.
        std::unique_lock under_way(c.save_lock);
        // Nothing may return early between here and the unlock. The futures of std::async wait in
        // their destructors, and they would be destroyed while the lock, declared before them, is
        // still held. That is why the checks in between are EXPECT and not ASSERT.
        auto first = std::async(std::launch::async, [&] { return c.set(store, "p", "a", 1).ok(); });
        auto second = std::async(std::launch::async, [&] { return c.set(store, "p", "b", 2).ok(); });
        // Both changes reach memory while their saves wait.
        const auto until = std::chrono::steady_clock::now() + test::ceiling(std::chrono::seconds(10));
        // Reads must be answered while the save lock is held, otherwise this loop itself would
        // hang.
        while ((get(c.get, "p", {{"key", "a"}}) != 1 || get(c.get, "p", {{"key", "b"}}) != 2) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << c.what;
        // No further wait is needed, since the second save has already had the 200ms spent on the
        // first.
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << c.what;
        // The lock has to go before get(), which waits for saves that cannot finish without it.
        under_way.unlock();
        EXPECT_TRUE(first.get()) << c.what;
        EXPECT_TRUE(second.get()) << c.what;
        // Whichever save went last copied the map after both changes.
        const std::string saved = c.on_disk();
        // Were the map copied before the wait, one save could hold just a and the other a and b.
        // If the one with a alone wrote last, b would be lost on disk though both calls had
        // succeeded.
        EXPECT_NE(saved.find("\"a\""), std::string::npos) << c.what << ": " << saved;
        EXPECT_NE(saved.find("\"b\""), std::string::npos) << c.what << ": " << saved;
    }
}

}  // namespace plugin_store_test
}  // namespace
