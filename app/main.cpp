// Corvanta's executable.
#include "app/startup.hpp"

int main(int argc, char** argv) { return corvanta::app::app_run(argc, argv); }
