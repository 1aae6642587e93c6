#include <csignal>
#include <iostream>

#include "launcher/launcher_core.h"

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with EFBIG and takes the path of
    // any failed write, instead of the signal ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    return launcher::run(argc, argv, launcher::LaunchEnv::current(), std::cout, std::cerr);
}
