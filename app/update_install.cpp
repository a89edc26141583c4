// Nothing is replaced until the package is unpacked whole beside the folder and proven to hold a
// `corvanta`; the swap is one exchange of two names, so a failure at any point leaves the old copy
// where it was.
#include "app/update_install.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/updates/manifest.hpp"
#include "platform/base/self.hpp"

namespace corvanta::app {

namespace {

namespace fs = std::filesystem;

// Milliseconds, in the form poll() takes them. The log text in update_install_run spells the same
// span out as 60 s, so the two must change together.
constexpr int k_wait_ms = 60'000;
// 4 GiB, or 4294967296 bytes, counted over all entries of one package together. The first factor
// is unsigned long long, so the product is worked out in 64 bits and does not overflow an int.
constexpr std::uint64_t k_unpacked_limit = 4ull * 1024 * 1024 * 1024;
constexpr std::string_view k_package_prefix = "Corvanta-Setup-";

class InstallLog {
public:
    // The member is initialised before the body runs, so the file exists by the time chmod limits
    // it to its owner. Append mode keeps the lines of earlier runs.
    explicit InstallLog(const fs::path& path) : m_out(path, std::ios::app) { ::chmod(path.c_str(), 0600); }
    void line(const std::string& text) {
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
        m_out << stamp << ' ' << text << '\n';
        // Flushed line by line, because a successful relaunch replaces this process through execv
        // and no destructor would run to write out what is still buffered.
        m_out.flush();
    }

private:
    std::ofstream m_out;
};

std::string system_reason(int error) { return std::strerror(error); }

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Capitals are refused because the digest is
// later compared as plain text, where "AB" and "ab" differ.
bool lower_hex(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Hashes the file in 64 KiB pieces, so memory use does not grow with the package. An open or read
// failure gives nullopt, never the digest of the part that was read.
std::optional<std::string> file_digest(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        // Zero is the end of the file and negative a real error; both leave the loop, and `ok`
        // keeps them apart.
        if (got <= 0)
            break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return core::sha256_hex(digest);
}

// True once the process has ended (or never was); false when it outlasted the wait.
bool process_wait(pid_t pid) {
    // The process waited for is not a child of this one, so waitpid cannot be used. A pidfd refers
    // to one process rather than to its number, and becomes readable when that process ends.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
    // ESRCH means no such process is left, which counts as ended. Any other failure leaves the
    // matter unknown and is answered as not ended, so the caller replaces nothing.
    if (handle < 0)
        return errno == ESRCH;
    pollfd watched{handle, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, k_wait_ms);
    } while (ready < 0 && errno == EINTR);
    ::close(handle);
    // poll gives 1 when the process ended, 0 when the time ran out and a negative value on error;
    // only the first counts as ended.
    return ready > 0;
}

// An entry's name as a relative path with no way out: no leading "/", no "..", no "\".
std::optional<fs::path> entry_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    fs::path path;
    std::string_view rest = name;
    // Takes one part per turn. "media/icons/a.png" gives "media", "icons" and "a.png";
    // "media/../x" is refused at its second part. "a//" still ends well, as "a", while "a//b"
    // meets an empty part with text after it and is refused.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() && rest.empty())
            break;  // a folder entry's trailing "/"
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        path /= std::string(part);
    }
    // The caller joins the result to the target folder, so an empty path would name the target
    // itself.
    if (path.empty())
        return std::nullopt;
    return path;
}

// Discarding closes the archive without writing anything back, which suits one that is opened only
// to be read.
struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// write() may take fewer bytes than it was offered, so the pointer and the length move on by what
// was taken until nothing remains. An interrupted call is repeated; any other failure leaves the
// file part written, for the caller to throw away.
bool write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t step = ::write(fd, data, length);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        data += step;
        length -= static_cast<std::size_t>(step);
    }
    return true;
}

// Unpacks into `target`, which must not exist yet. The reason when the package is refused.
std::optional<std::string> unpack(const fs::path& zip_path, const fs::path& target) {
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> archive(zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return "the package is not a readable zip";
    // mkdir fails when the name exists, so a package is never unpacked over leftovers. On a later
    // refusal the half-filled folder stays behind, and the caller removes it.
    if (::mkdir(target.c_str(), 0755) != 0)
        return "cannot make " + target.string() + ": " + system_reason(errno);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::uint64_t unpacked = 0;
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (raw_name == nullptr)
            return "an entry has no name";
        const std::string name = raw_name;
        const auto relative = entry_path(name);
        if (!relative)
            return "the entry \"" + name + "\" would land outside the folder";
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes);
        // Archives made on Unix keep the file mode in the upper 16 bits of the attributes:
        // 0x81ED0000 shifted by 16 is 0x81ED, octal 0100755, a regular file that may be executed.
        // For other systems the mode is taken as 0, so only a trailing "/" marks a folder.
        const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        const bool folder = name.back() == '/' || S_ISDIR(mode);
        // A Unix entry whose type bits are all zero passes and is unpacked as a plain file. Links
        // are refused because a later entry could otherwise be written through one to a place
        // outside the target.
        if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode))
            return "the entry \"" + name + "\" is a link or a device";
        const fs::path destination = target / *relative;
        std::error_code made;
        // Parents are made for files too, since a zip need not list a folder before the files in
        // it, or at all. A folder that already exists is no error.
        fs::create_directories(folder ? destination : destination.parent_path(), made);
        if (made)
            return "cannot make a folder for \"" + name + "\": " + made.message();
        if (folder)
            continue;
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive.get(), index, 0));
        if (!file)
            return "the entry \"" + name + "\" cannot be read";
        // Only the question of whether anyone may execute the file is kept from the package. Other
        // bits, set-user-id among them, are dropped, and the umask still applies to the result.
        const mode_t file_mode = (mode & 0111) != 0 ? 0755 : 0644;
        // O_EXCL makes a second entry of the same name fail instead of overwriting the first, so a
        // package with duplicate files is refused as a whole.
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode);
        if (fd < 0)
            return "cannot write \"" + name + "\": " + system_reason(errno);
        bool written = true;
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
            if (got < 0) {
                written = false;
                break;
            }
            if (got == 0)
                break;
            // Counts the bytes that really come out, not the sizes the archive declares, and tests
            // them before they are written. A total of exactly the limit still passes.
            unpacked += static_cast<std::uint64_t>(got);
            if (unpacked > k_unpacked_limit || !write_all(fd, buffer.data(), static_cast<std::size_t>(got))) {
                written = false;
                break;
            }
        }
        // fsync stands first so that it runs even after a failed write. Its own failure also
        // refuses the entry, as the contents should be on the disk before the swap puts them in
        // use.
        written = ::fsync(fd) == 0 && written;
        ::close(fd);
        if (!written)
            return "the entry \"" + name + "\" could not be unpacked";
    }
    // lstat does not follow links, so `corvanta` must itself be a regular file at the top of the
    // package.
    struct stat program{};
    if (::lstat((target / "corvanta").c_str(), &program) != 0 || !S_ISREG(program.st_mode))
        return "the package holds no corvanta program";
    return std::nullopt;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Exchanges the two names in one step; where the file system cannot, moves the old aside and the
// new in, putting the old back when the second move fails. `fresh` then holds the old copy.
std::optional<std::string> swap_in(const fs::path& fresh, const fs::path& folder, const fs::path& previous) {
    // RENAME_EXCHANGE needs both names to exist on one file system, which holds because `fresh` is
    // made beside `folder`. Afterwards `fresh` names the old copy, which is then renamed to
    // `previous`.
    if (::syscall(SYS_renameat2, AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        // Cleared first because a folder cannot be renamed onto one that has something in it.
        remove_quietly(previous);
        // Installed either way: should this fail, the old copy stays under the unpacking name.
        (void)::rename(fresh.c_str(), previous.c_str());
        return std::nullopt;
    }
    // EINVAL and ENOSYS say that the file system or the kernel lacks the exchange, so two plain
    // renames are tried. Any other error would likely meet those as well, and is reported with
    // nothing moved.
    if (errno != EINVAL && errno != ENOSYS)
        return "cannot exchange the folders: " + system_reason(errno);
    remove_quietly(previous);
    if (::rename(folder.c_str(), previous.c_str()) != 0)
        return "cannot move the old copy aside: " + system_reason(errno);
    if (::rename(fresh.c_str(), folder.c_str()) != 0) {
        // Taken before the old copy is moved back, since that rename can overwrite errno.
        const std::string reason = system_reason(errno);
        ::rename(previous.c_str(), folder.c_str());
        return "cannot move the new copy in: " + reason;
    }
    return std::nullopt;
}

}  // namespace

// Checks everything it can before it touches the install folder: arguments, the wait, the digest,
// then the unpacking. Gives 2 for arguments it cannot use and 1 for a failure after that.
int update_install_run(int count, char** args) {
    if (count < 3 || count > 4 || (count == 4 && std::string_view(args[3]) != "--relaunch"))
        return 2;
    // Made absolute so that a bare file name still has a parent folder for the log.
    const fs::path zip_path = fs::absolute(args[0]);
    const std::string digest = args[1];
    const std::string pid_text = args[2];
    const bool relaunch = count == 4;
    InstallLog log(zip_path.parent_path() / "install.log");
    if (sodium_init() < 0) {
        log.line("the update cannot be checked on this machine; nothing was replaced");
        return 1;
    }
    const std::string file_name = zip_path.filename().string();
    std::string version;
    // "Corvanta-Setup-1.2.3.zip" has 24 characters; less 15 for the prefix and 4 for ".zip", 5
    // remain: "1.2.3". Prefix and ending cannot overlap, so the subtraction never goes below zero.
    // Any other name leaves the version empty.
    if (file_name.starts_with(k_package_prefix) && file_name.ends_with(".zip"))
        version = file_name.substr(k_package_prefix.size(), file_name.size() - k_package_prefix.size() - 4);
    // Nine digits reach at most 999999999, which fits a 32-bit pid, so the later stol cannot throw
    // and the cast loses nothing.
    if (!core::version_names_file(version) || !lower_hex(digest) || pid_text.empty() ||
        pid_text.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9) {
        log.line("the update installer was started with arguments it cannot use; nothing was replaced");
        return 2;
    }
    std::error_code error;
    // Resolved before the swap, as this program's own folder is renamed by it. Links are followed
    // so that the renames act on the real folder and not on a link to it.
    const fs::path folder = fs::canonical(platform::executable_dir(), error);
    if (error) {
        log.line("the install folder cannot be found: " + error.message());
        return 1;
    }
    log.line("installing " + version + " into " + folder.string());
    if (!process_wait(static_cast<pid_t>(std::stol(pid_text)))) {
        log.line("Corvanta did not end within 60 s; nothing was replaced");
        return 1;
    }
    // The optional is compared with the text directly: a file that could not be read holds no
    // value, differs from any digest and is refused too.
    if (file_digest(zip_path) != digest) {
        log.line("the update installer would not start: the staged update no longer matches its signed digest");
        return 1;
    }
    // Built by adding to the folder's own name, so "/opt/corvanta" gives
    // "/opt/corvanta.update-1.2.3" in the same parent.
    const fs::path fresh = folder.string() + ".update-" + version;
    const fs::path previous = folder.string() + ".previous";
    // An interrupted earlier run may have left this folder, and unpack refuses a target that
    // exists.
    remove_quietly(fresh);
    if (auto refused = unpack(zip_path, fresh)) {
        remove_quietly(fresh);
        log.line("the update was not installed: " + *refused + "; nothing was replaced");
        return 1;
    }
    if (auto failed = swap_in(fresh, folder, previous)) {
        remove_quietly(fresh);
        log.line("the update was not installed: " + *failed + "; nothing was replaced");
        return 1;
    }
    log.line("installed " + version + "; the old copy is in " + previous.string());
    if (!relaunch)
        return 0;
    // `folder` still holds the original path, where the new copy now stands. execv returns only
    // when it fails, so the lines after it are reached only then.
    const std::string program = (folder / "corvanta").string();
    log.line("starting the new copy");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    log.line("the new copy would not start: " + system_reason(errno));
    return 1;
}

}  // namespace corvanta::app
