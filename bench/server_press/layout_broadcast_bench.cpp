// Usage: layout_broadcast_bench [rounds] [server threads] [client threads]
// Time for one "grid/layout" broadcast of the 8x8 layout (64 buttons), from the
// call of broadcast_grid_layout to its arrival at the last of 256 authenticated
// clients of the real LAN server; one broadcast at a time, repeated.
#include <atomic>

#include "bench_support.h"
#include "server/ws/ws_connection.h"

namespace {

using namespace vontre;
using namespace vontre::bench;

// Every one of the 256 clients must receive each round's frame; the round loop's wait target is
// this count times the rounds done so far.
constexpr int kClients = 256;
// The first five rounds are broadcast and awaited like the others but skipped when the results are
// gathered.
constexpr int kWarmUpRounds = 5;

// Reads exactly one frame per slot of `arrivals` (one per round, warm-ups included), stamps the
// time before checking the frame's type, then bumps the shared counter and wakes the thread
// waiting in measure. A frame of another type throws, and the throw surfaces through the
// receiver's future.
asio::awaitable<void> receive_layouts(ClientStream& ws, std::vector<Clock::time_point>& arrivals,
                                      std::atomic<int>& arrived) {
  for (auto& arrival : arrivals) {
    const std::string text = co_await read_text(ws);
    arrival = Clock::now();
    if (text.find("\"type\":\"grid/layout\"") == std::string::npos) throw std::runtime_error("unexpected frame");
    arrived.fetch_add(1);
    arrived.notify_all();
  }
}

// For each measured round, the delay from the call to the earliest and to the latest client.
struct Broadcasts {
  std::vector<double> first, last;  // microseconds after the call, per round
};

Broadcasts measure(int rounds, int server_threads, int client_threads, bool no_delay) {
  TempDir dir;
  BenchServer server(dir.path(), server_threads, no_delay);
  Pool client_pool(client_threads);
  LanServerState& state = server.state();

  auto clients = connect_clients(client_pool, server.port(), kClients, true);
  // A connection subscribes just after sending its initial messages.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  // Broadcasting before all connections subscribed would leave some clients without the frame, and
  // the arrival count would never reach its target. Polls every millisecond and gives up after 10
  // seconds.
  while (state.broadcast_sender->receiver_count() < kClients) {
    if (Clock::now() > give_up) throw std::runtime_error("clients did not subscribe");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const int total_rounds = kWarmUpRounds + rounds;
  // One row per client, one column per round; each row is written only by its own client's
  // coroutine.
  std::vector<std::vector<Clock::time_point>> arrivals(kClients, std::vector<Clock::time_point>(total_rounds));
  std::atomic<int> arrived{0};
  std::vector<std::future<void>> receivers;
  for (int i = 0; i < kClients; ++i) {
    // Each receiver runs on its stream's executor, the strand the client was connected on, so
    // reads on one stream never overlap.
    receivers.push_back(asio::co_spawn(clients[i]->get_executor(), receive_layouts(*clients[i], arrivals[i], arrived),
                                       asio::use_future));
  }
  std::vector<Clock::time_point> sent(total_rounds);
  for (int r = 0; r < total_rounds; ++r) {
    // Taken just before the call, so the span includes the server's encoding as well as its
    // sending.
    sent[r] = Clock::now();
    broadcast_grid_layout(state);
    const int target = kClients * (r + 1);
    // The next broadcast starts only when all frames of this round have arrived, so rounds never
    // overlap; for r = 2 the target is 256 × 3 = 768. The loop re-checks because a wake can come
    // before the target is reached.
    for (int seen = arrived.load(); seen < target; seen = arrived.load()) arrived.wait(seen);
  }
  // Receivers end after their last round; get rethrows any error one of them raised.
  for (auto& receiver : receivers) receiver.get();

  Broadcasts result;
  // Warm-up columns are skipped; each measured round is reduced to its minimum and maximum over
  // all clients.
  for (int r = kWarmUpRounds; r < total_rounds; ++r) {
    auto earliest = arrivals[0][r], latest = arrivals[0][r];
    for (const auto& client : arrivals) {
      earliest = std::min(earliest, client[r]);
      latest = std::max(latest, client[r]);
    }
    result.first.push_back(micros(earliest - sent[r]));
    result.last.push_back(micros(latest - sent[r]));
  }
  return result;
}

// Reading the active layout, building its value and writing the frame, as
// broadcast_grid_layout does before it sends.
std::vector<double> time_encoding(int rounds, std::size_t& frame_bytes) {
  TempDir dir;
  BenchServer server(dir.path(), 1);
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    // Each round overwrites `frame_bytes`, so the printed size is that of the last frame encoded;
    // the frames do not change between rounds.
    frame_bytes = encode_ws_message("grid/layout", server.state().grid_services->active_layout_json()).size();
    samples.push_back(micros(Clock::now() - start));
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the check below refuses.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int server_threads = argc > 2 ? std::atoi(argv[2]) : 2;
  const int client_threads = argc > 3 ? std::atoi(argv[3]) : 4;
  if (rounds < 1 || server_threads < 1 || client_threads < 1) {
    std::fprintf(stderr, "usage: layout_broadcast_bench [rounds] [server threads] [client threads]\n");
    return 2;
  }
  std::size_t frame_bytes = 0;
  const auto encoding = time_encoding(rounds, frame_bytes);
  std::printf("grid/layout broadcast of 8x8 buttons (%zu-byte frame) to %d clients, %d rounds; "
              "server %d threads, clients %d threads\n",
              frame_bytes, kClients, rounds, server_threads, client_threads);
  std::printf("encoding the frame alone, microseconds: median %.1f\n", percentile(encoding, 0.5));
  std::printf("%-34s | %12s %12s | %12s %12s\n", "microseconds after the call", "last median", "last p99",
              "first median", "first p99");
  // Two full runs, each with a fresh directory, server and client pool: first the server as it is,
  // then with TCP_NODELAY on its listening socket.
  for (bool no_delay : {false, true}) {
    const Broadcasts b = measure(rounds, server_threads, client_threads, no_delay);
    std::printf("%-34s | %12.1f %12.1f | %12.1f %12.1f\n",
                no_delay ? "server sockets with TCP_NODELAY" : "server as it is", percentile(b.last, 0.5),
                percentile(b.last, 0.99), percentile(b.first, 0.5), percentile(b.first, 0.99));
  }
  return 0;
}
