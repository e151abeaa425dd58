// Usage: echo_bench_server <port> <threads>
// The floor of the comparison benchmark: a bare Beast WebSocket echo server
// (one strand per connection, TCP_NODELAY) on 127.0.0.1:<port>, in a process of
// its own. Prints "ready" and serves until its standard input ends.
#include <cstdio>
#include <iostream>

#include "../server_press/bench_support.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: echo_bench_server <port> <threads>\n");
    return 2;
  }
  vontre::bench::EchoServer echo(std::atoi(argv[2]), static_cast<std::uint16_t>(std::atoi(argv[1])));
  std::cout << "ready" << std::endl;
  while (std::getchar() != EOF) {
  }
  return 0;
}
