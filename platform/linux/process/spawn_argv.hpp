// The argument vector posix_spawn takes for a spawn: the texts it points into live beside it.
#pragma once

#include <string>
#include <vector>

#include "platform/process/process.hpp"

namespace corvanta::platform {

struct SpawnArgv {
    std::vector<std::string> texts;
    std::vector<char*> argv;  // into `texts`, ending in a null pointer
};

inline SpawnArgv spawn_argv(const ProcessSpawn& spawn) {
    SpawnArgv made;
    made.texts.push_back(spawn.program);
    made.texts.insert(made.texts.end(), spawn.args.begin(), spawn.args.end());
    for (auto& text : made.texts)
        made.argv.push_back(text.data());
    made.argv.push_back(nullptr);
    return made;
}

}  // namespace corvanta::platform
