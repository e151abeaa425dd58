#include <cstdio>

int main() {
  std::fputs("vontre: the desktop program is not built yet\n", stderr);
  return 1;
}
