# Run at build time: writes every ENGINE_DIR/**/*.lua into OUTPUT as a sorted list of {name, text},
# the name being the path under ENGINE_DIR. Bytes are written as numbers, so no text can end a literal.
file(GLOB_RECURSE sources RELATIVE ${ENGINE_DIR} ${ENGINE_DIR}/*.lua)
list(SORT sources)

set(arrays "")
set(entries "")
set(index 0)
foreach(source IN LISTS sources)
  file(READ ${ENGINE_DIR}/${source} bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char text_${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${source}\", {reinterpret_cast<const char*>(text_${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the engine's Lua files; do not edit.
#include <span>
#include <string_view>

#include \"host.hpp\"

namespace corvanta::studio_harness {
namespace {
${arrays}
const EngineFile files[] = {
${entries}    {\"\", {}},
};
}  // namespace

std::span<const EngineFile> engine_files() {
    return {files, std::size(files) - 1};
}

}  // namespace corvanta::studio_harness
")

file(WRITE ${OUTPUT} "${content}")
