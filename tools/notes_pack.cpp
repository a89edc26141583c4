// Packs the release notes into the program, and stops the build when a heading in them would
// make the parser throw away the sections above it.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "core/updates/release_notes.hpp"
#include "tools/pack_text.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: notes_pack <output.cpp> <notes.md>\n";
        return 2;
    }
    try {
        const std::string text = corvanta::tools::read_all(argv[2]);
        if (const std::string heading = corvanta::core::release_notes_discarding_heading(text); !heading.empty()) {
            std::cerr << argv[2] << ": " << heading
                      << ": this heading would discard every release section above it; release headings are "
                         "\"## <digits and dots> \xE2\x80\x94 <date>\"\n";
            return 1;
        }
        if (corvanta::core::release_notes_parse(text).empty()) {
            std::cerr << argv[2] << ": no release section\n";
            return 1;
        }
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << "// Generated from the release notes; do not edit.\n#include <string_view>\n\n"
               "namespace corvanta::app {\n\nstd::string_view release_notes_text() {\n"
               "    static constexpr char k_text[] =\n    "
            << corvanta::tools::cpp_literal(text) << ";\n    return {k_text, sizeof k_text - 1};\n}\n\n"
            << "}  // namespace corvanta::app\n";
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "notes_pack: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
