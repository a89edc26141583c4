// The build tools' one way to write bytes as a C++ string literal: octal escapes, 40 bytes a line,
// so any byte (NUL, quotes, UTF-8) survives the compiler unchanged.
#pragma once

#include <cstdio>
#include <string>

namespace corvanta::tools {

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
