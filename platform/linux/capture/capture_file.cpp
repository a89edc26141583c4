#include "platform/capture/capture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/base/error_text.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

CaptureFileFailure failure(CaptureFileFailure::Kind kind, std::string where, int code) {
    return CaptureFileFailure{kind, std::move(where), os_error_text(code)};
}

bool is_link(int folder, const char* name) {
    struct stat status {};
    return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

std::optional<CaptureFileFailure> write_all(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(CaptureFileFailure::Kind::File, path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (fsync(fd) != 0)
        return failure(CaptureFileFailure::Kind::File, path, errno);
    return std::nullopt;
}

}  // namespace

std::optional<CaptureFileFailure> capture_file_write(const std::string& path, const std::string& guarded,
                                                     std::string_view bytes) {
    const std::filesystem::path target(path), top(guarded);
    std::error_code error;
    std::filesystem::create_directories(top, error);
    UniqueFd folder(open(guarded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return failure(CaptureFileFailure::Kind::Folder, guarded, error ? error.value() : errno);

    std::vector<std::string> steps;
    for (const auto& step : target.parent_path().lexically_relative(top))
        steps.push_back(step.string());
    std::filesystem::path reached = top;
    for (const auto& step : steps) {
        reached /= step;
        UniqueFd next(openat(folder.get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOENT) {
            if (mkdirat(folder.get(), step.c_str(), 0777) != 0 && errno != EEXIST)
                return failure(CaptureFileFailure::Kind::Folder, reached.string(), errno);
            next.reset(openat(folder.get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next) {
            const int code = errno;
            if (is_link(folder.get(), step.c_str()))
                return CaptureFileFailure{CaptureFileFailure::Kind::Link, reached.string(), {}};
            return failure(CaptureFileFailure::Kind::Folder, reached.string(), code);
        }
        folder = std::move(next);
    }

    const std::string name = target.filename().string();
    if (is_link(folder.get(), name.c_str()))
        return CaptureFileFailure{CaptureFileFailure::Kind::Link, path, {}};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string temporary = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(stamp) + ".tmp";
    UniqueFd file(openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file)
        return failure(CaptureFileFailure::Kind::File, path, errno);
    if (auto failed = write_all(file.get(), bytes, path)) {
        unlinkat(folder.get(), temporary.c_str(), 0);
        return failed;
    }
    file.reset();
    if (renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        const int code = errno;
        unlinkat(folder.get(), temporary.c_str(), 0);
        return failure(CaptureFileFailure::Kind::File, path, code);
    }
    (void)fsync(folder.get());
    return std::nullopt;
}

}  // namespace corvanta::platform
