// A page reading a plugin's 64 MiB asset in 4 MiB ranges through the plugin-asset scheme, beside
// the same file read the same way through the asset scheme (the floor), in one window of the real
// window shell and the same run, the two taking turns. Both go through the shell's scheme handling
// and the blocking pool; what differs is the handle lookup and the serving of the plugin scheme.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/asset_scheme.hpp"
#include "app/plugin_asset_scheme.hpp"
#include "app/runtime.hpp"
#include "host/log/log.hpp"
#include "host/plugins/assets.hpp"
#include "platform/base/random.hpp"
#include "platform/shell/shell.hpp"

using namespace corvanta;
namespace fs = std::filesystem;

namespace {

// 67108864 bytes, read in ranges of 4194304, so one pass takes 16 requests. The printed texts name
// 64 MiB and 4 MiB literally and do not follow these values.
constexpr std::size_t k_size = 64u << 20;
constexpr std::size_t k_range = 4u << 20;
constexpr int k_rounds = 5;

// Served without a content security policy: the dashboard's own pages may not fetch from either
// scheme, and this page measures nothing but the reading.
std::string bench_page(const std::string& plugin_url, const std::string& asset_url) {
    // Both ends of a Range header are inclusive, hence the -1: the first request asks for bytes
    // 0-4194303, the last for 62914560-67108863. One read of each address goes unrecorded before
    // the rounds, so first-use costs stay out of the figures. The addresses stand inside
    // single-quoted script strings and must hold no quote of their own. The result, or the error,
    // leaves the page as one console line starting with "BENCH ".
    return R"(<!DOCTYPE html><html><body><script>
const SIZE = )" + std::to_string(k_size) + R"(, RANGE = )" + std::to_string(k_range) + R"(, ROUNDS = )" +
           std::to_string(k_rounds) + R"(;
const read = async (url) => {
  const start = performance.now();
  let bytes = 0;
  for (let at = 0; at < SIZE; at += RANGE) {
    const answer = await fetch(url, { headers: { Range: 'bytes=' + at + '-' + (at + RANGE - 1) } });
    if (answer.status !== 206) throw new Error(url + ' answered ' + answer.status);
    bytes += (await answer.arrayBuffer()).byteLength;
  }
  if (bytes !== SIZE) throw new Error(url + ' gave ' + bytes + ' bytes');
  return SIZE / 1048576 / ((performance.now() - start) / 1000);
};
(async () => {
  const plugin = [], asset = [];
  try {
    await read(')" + plugin_url + R"(');
    await read(')" + asset_url + R"(');
    for (let round = 0; round < ROUNDS; round++) {
      plugin.push(await read(')" + plugin_url + R"('));
      asset.push(await read(')" + asset_url + R"('));
    }
    console.log('BENCH ' + JSON.stringify({ plugin, asset }));
  } catch (error) {
    console.log('BENCH ' + JSON.stringify({ error: String(error) }));
  }
})();
</script></body></html>)";
}

// The page is of another origin than either scheme; both answers are let through to its script
// alike.
platform::SchemeRespond readable(platform::SchemeRespond respond) {
    // Wraps the answer's callback rather than the handler, so the header is added whenever and
    // wherever the answer is given. Both schemes pass through here, which keeps this cost equal on
    // the two sides.
    return [respond = std::move(respond)](platform::SchemeResponse response) {
        response.headers.emplace_back("Access-Control-Allow-Origin", "*");
        respond(std::move(response));
    };
}

// Sorts its own copy, so the caller's order is kept. Five rounds give index 2, the middle value;
// an even number would give the upper of the two middle ones. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Escapes "/" as well: its code 0x2F becomes "%2F", from digits[2] and digits[15], so a whole path
// travels as one piece.
std::string percent_encoded(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte above 127 in a signed char would be negative, which isalnum does
    // not accept and the digit lookup could not index.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace

int main() {
    host::log_init("warn", "1");
    // mkdtemp replaces the six X's in place, so this has to be a string of its own that can be
    // written to.
    std::string pattern = (fs::temp_directory_path() / "corvanta-bench-assets-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::printf("bench/assets: no temporary folder\n");
        return 1;
    }
    // Resolved once, and the plugin folder, the allowed path and the address are all derived from
    // it, so they agree even where the temporary folder is reached through a link.
    const fs::path root = fs::canonical(pattern);
    const fs::path folder = root / "plugin";
    fs::create_directories(folder / "media");
    const fs::path file = folder / "media" / "long.webm";
    {
        // The inner block closes the stream, and so writes out what it still buffers, before
        // anything reads the file. It also frees the 64 MiB buffer before the measuring starts.
        std::vector<std::uint8_t> bytes(k_size);
        platform::random_fill(bytes);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Declared before the shell, and so destroyed after it, since both scheme handlers keep a
    // reference to it.
    app::Runtime runtime;
    auto registry = std::make_shared<host::AssetRegistry>();
    host::asset_folder_record(*registry, "bench", folder);
    auto opened = host::assets_open(*registry, "bench", "media/long.webm");
    if (!opened) {
        std::printf("bench/assets: %s\n", opened.error().c_str());
        return 1;
    }
    auto scope = std::make_shared<platform::AssetScope>();
    // The scope gets the plain path, while the address carries the encoded form of the same one.
    scope->allow(file.string());

    const std::string page = bench_page("plugin-asset://localhost/" + opened->at("handle").get<std::string>(),
                                        "asset://localhost/" + percent_encoded(file.string()));
    platform::ShellConfig config;
    // The process id keeps the identifier apart from other runs, so this one is not taken for a
    // second instance of theirs.
    config.identifier = "corvanta-bench-assets-" + std::to_string(::getpid());
    config.product_name = "Corvanta bench";
    config.pages = [page](const std::string& path) {
        return path == "/bench.html" ? platform::SchemeResponse{200, "text/html", page, {}}
                                     : platform::SchemeResponse{404, "text/plain", "", {}};
    };
    config.asset_scope = scope;
    config.assets = [&runtime, scope](const std::string& path, std::optional<std::string> range,
                                      platform::SchemeRespond respond) {
        app::asset_scheme_answer(runtime, scope, path, std::move(range), readable(std::move(respond)));
    };
    config.plugin_assets = [&runtime, registry](platform::SchemeRequest request, platform::SchemeRespond respond) {
        app::plugin_asset_scheme(runtime, registry, std::move(request), readable(std::move(respond)));
    };
    std::string outcome;
    // The console handler has to be set before the shell exists, so it holds a reference to this
    // pointer, which is filled in after the build. The window is opened only later, inside run, so
    // no page can write a line while it is still null.
    platform::Shell* running = nullptr;
    config.on_page_console = [&outcome, &running](platform::PageConsoleLine line) {
        // Other console output is passed over. The marker is six characters long, which is what
        // the substr below cuts off to leave the JSON.
        if (!line.text.starts_with("BENCH "))
            return;
        outcome = line.text.substr(6);
        running->exit(0);
    };

    auto built = platform::Shell::build(std::move(config));
    // Anything but the primary start means another instance answered, and there is no shell here
    // to measure in.
    if (!built || built->first != platform::Shell::Start::Primary) {
        std::printf("bench/assets: no window shell (%s)\n", built ? "another instance" : built.error().c_str());
        return 1;
    }
    std::unique_ptr<platform::Shell> shell = std::move(built->second);
    running = shell.get();
    shell->run([&shell] {
        platform::WindowOptions window;
        window.label = "bench";
        window.page = "/bench.html";
        window.width = 800;
        window.height = 600;
        if (auto made = shell->window_open(window); !made) {
            std::printf("bench/assets: %s\n", made.error().c_str());
            shell->exit(1);
        }
    });
    fs::remove_all(root);

    // Parsing with exceptions off turns an empty or broken outcome into a value that is no object,
    // so a window that never opened ends in the same message as a failed read.
    const auto result = nlohmann::json::parse(outcome, nullptr, false);
    if (!result.is_object() || result.contains("error")) {
        std::printf("bench/assets: the page did not read the asset: %s\n", outcome.c_str());
        return 1;
    }
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());
    const double plugin = median(result["plugin"].get<std::vector<double>>());
    const double asset = median(result["asset"].get<std::vector<double>>());
    std::printf("asset scheme by path, 64 MiB in 4 MiB ranges (floor), median of %d: %.0f MiB/s\n", k_rounds, asset);
    std::printf("plugin-asset scheme by handle, the same reads, median of %d: %.0f MiB/s\n", k_rounds, plugin);
    // Higher is better: 800 MiB/s against a floor of 1000 gives 0.80. The target is only printed;
    // the exit code is 0 whether or not it is met.
    std::printf("ratio %.2f (target at least 0.8)\n", plugin / asset);
    return 0;
}
