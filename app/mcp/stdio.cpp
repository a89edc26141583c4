// The tool server reads its standard input line by line until it ends; it answers nothing yet.
#include "app/mcp/stdio.hpp"

#include <iostream>
#include <string>

namespace corvanta::app::mcp {

int mcp_stdio_run() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

}  // namespace corvanta::app::mcp
