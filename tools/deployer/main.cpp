// The deployment engine that runs inside WinPE from the USB boot partition.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("deployer %s\n", BREVAULT_VERSION);
    return 0;
  }
  std::fprintf(stderr, "usage: deployer --version\n");
  return 2;
}
