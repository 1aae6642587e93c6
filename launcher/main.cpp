#include <iostream>

#include "launcher/launcher_core.h"

int main(int argc, char** argv) { return launcher::run(argc, argv, launcher::LaunchEnv::current(), std::cout, std::cerr); }
