// A project moved to another file system (copy, check of every entry, original to the Trash),
// beside `cp -a` followed by `diff -r` of the same tree in the same run: 200 MB in 2,000 files.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/projects/project_move.hpp"
#include "host/projects/tree_copy.hpp"

using namespace corvanta;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_files = 2000;
constexpr std::size_t k_file_bytes = 100 * 1000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Spreads the files over 40 folders of 50. The byte pattern shifts with the file number, so
// neighbouring files differ and a mix-up between them would show in a comparison: byte 2 of file 1
// is (262 + 7) & 0xff, which is 13.
void tree_make(const fs::path& root) {
    std::string block(k_file_bytes, '\0');
    for (int i = 0; i < k_files; ++i) {
        const fs::path file = root / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".bin");
        fs::create_directories(file.parent_path());
        for (std::size_t at = 0; at < block.size(); ++at)
            block[at] = static_cast<char>((at * 131 + static_cast<std::size_t>(i) * 7) & 0xff);
        std::ofstream(file, std::ios::binary) << block;
    }
    // The link's target is relative, so it still resolves inside a copy of the tree. It gives the
    // move an entry that is neither a file nor a folder.
    fs::create_symlink("d0/f0.bin", root / "link");
}

}  // namespace

int main() {
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());
    const fs::path base = fs::temp_directory_path();
    struct stat here {}, shm {};
    // Equal device numbers would mean one file system, where a move needs no copying and there is
    // nothing to measure. The skip returns 0, so a machine without a usable /dev/shm does not
    // count as a failure.
    if (::stat(base.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        std::printf("bench/move: skipped — no second file system beside the temporary folder\n");
        return 0;
    }
    std::string source_pattern = (base / "corvanta-bench-move-XXXXXX").string();
    std::string far_pattern = "/dev/shm/corvanta-bench-move-XXXXXX";
    // mkdtemp writes the chosen name over the X's in the string itself, so the paths below must be
    // taken from the strings after this call.
    if (!::mkdtemp(source_pattern.data()) || !::mkdtemp(far_pattern.data()))
        return 1;
    const fs::path work = source_pattern, far = far_pattern;
    // The Trash on the source's own file system, so putting the original there is a rename.
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    const double megabytes = k_files * static_cast<double>(k_file_bytes) / 1e6;
    int status = 0;
    for (int round = 1; round <= 3; ++round) {
        const fs::path source = work / ("proj" + std::to_string(round));
        // Built anew each round because a successful move takes the source away. For the same
        // reason the floor runs first, while the source is still in its place.
        tree_make(source);

        const auto floor_start = Clock::now();
        // diff runs only if cp succeeded, and it returns non-zero when the trees differ, so a
        // result of 0 means a complete and equal copy.
        const int floor_rc = std::system(("cp -a " + quoted(source) + " " + quoted(far / "floor") + " && diff -r " +
                                          quoted(source) + " " + quoted(far / "floor"))
                                             .c_str());
        const double floor_s = seconds_since(floor_start);

        const auto move_start = Clock::now();
        auto moved = host::folder_move_across(source, far / "moved");
        const double move_s = seconds_since(move_start);
        if (floor_rc != 0 || !moved) {
            std::printf("bench/move: round %d failed: %s\n", round, moved ? "cp or diff" : moved.error().c_str());
            status = 1;
        } else {
            // Both rates use the same amount of data, so their ratio compares the times: 200 MB
            // moved in 0.5 s is 400 MB/s, against 1 s and 200 MB/s for the floor, a ratio of 2.00.
            const double move_rate = megabytes / move_s, floor_rate = megabytes / floor_s;
            std::printf("bench/move round %d: move %.0f MB/s (%.2f s), floor cp -a + diff -r %.0f MB/s (%.2f s), "
                        "ratio %.2f (target >= 0.7)\n",
                        round, move_rate, move_s, floor_rate, floor_s, move_rate / floor_rate);
        }
        // Done after a failed round too. A floor folder left behind would make the next cp -a put
        // its tree inside it, and diff would then report differences. The data folder goes as
        // well, since it holds the Trash, and the originals would otherwise pile up at 200 MB a
        // round.
        host::tree_remove(far / "floor");
        host::tree_remove(far / "moved");
        host::tree_remove(source);
        host::tree_remove(work / "data");
    }
    host::tree_remove(work);
    host::tree_remove(far);
    return status;
}
