// The dashboard lives in a shared library beside the executable, loaded only when it is wanted.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Loads the library at `path` and runs its `int entry(int, char**)` named `symbol`; its answer is
// the exit code. A library that cannot be loaded, or lacks the entry, is the error.
core::Result<int> library_run(const std::filesystem::path& path, const char* symbol, int argc, char** argv);

}  // namespace corvanta::platform
