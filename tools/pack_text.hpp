// What both packers need: a source file read whole, and bytes written back as a C++ string
// literal (octal escapes, 40 bytes a line, so any byte survives the compiler unchanged).
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvanta::tools {

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string cpp_literal(const std::string& bytes) {
    std::string out = "\"";
    int column = 0;
    for (unsigned char c : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        out += octal;
        if (++column == 40) {
            out += "\"\n    \"";
            column = 0;
        }
    }
    return out + "\"";
}

}  // namespace corvanta::tools
