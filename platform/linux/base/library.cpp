// dlopen with an absolute path only: the library is never looked for on a search path.
#include "platform/base/library.hpp"

#include <dlfcn.h>


namespace corvanta::platform {

core::Result<int> library_run(const std::filesystem::path& path, const char* symbol, int argc, char** argv) {
    if (!path.is_absolute())
        return core::fail(path.string() + " is not an absolute path");
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        return core::fail(reason ? reason : "the dashboard library could not be loaded");
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(library, symbol));
    if (!entry)
        return core::fail(path.string() + " has no entry " + symbol);
    // Never unloaded: its threads and atexit handlers may outlive the entry's return.
    return entry(argc, argv);
}

}  // namespace corvanta::platform
