// Corvanta's executable.
#include "app/launch.hpp"

// The value app_run returns becomes the process's exit status directly.
int main(int argc, char** argv) { return corvanta::app::app_run(argc, argv); }
