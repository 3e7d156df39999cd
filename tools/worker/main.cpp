// The assistant worker: speaks JSON lines with the service on stdin and stdout.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("olvi-worker %s\n", BREVAULT_VERSION);
    return 0;
  }
  std::fprintf(stderr, "usage: olvi-worker --version\n");
  return 2;
}
