// Entry point. The client takes no command line and reads no file of its own;
// the one exception is `--version` alone, which prints the version and exits
// before anything of the toolkit starts (no display needed). Any other
// arguments are ignored.
#include <cstdio>
#include <cstring>

#include "client.h"
#include "version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return std::fputs(vd::config::kVersionLine, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
  }
  return vd::runClient();
}
