#include <cstdio>

int main() {
  std::puts("kestrune: host not built yet");
  return 0;
}
