// Usage: server_press_bench [presses per run] [server threads] [client threads]
// Round trip of a "grid/press" on button 0 (action none) of the real LAN server,
// from sending the press to receiving its "grid/action_result", for 1, 16 and
// 128 authenticated clients pressing in a loop at once; beside it the same
// frame sent back by a bare Beast WebSocket echo server (the floor). Then the
// server-side parts of one press, the action-log append among them, timed alone.
#include <atomic>

#include <boost/asio/detached.hpp>

#include "bench_support.h"
#include "server/ws/grid_press.h"

namespace {

using namespace vontre;
using namespace vontre::bench;

const std::string kPressFrame = R"({"type":"grid/press","payload":{"index":0,"trigger":"tap"}})";
const std::string kPressResult =
    R"({"payload":{"index":0,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})";

// `presses` timed round trips after one untimed warm-up; every reply must be `expected`.
asio::awaitable<void> press_loop(ClientStream& ws, int presses, std::vector<double>& samples,
                                 const std::string& expected) {
  for (int i = 0; i <= presses; ++i) {
    const auto start = Clock::now();
    co_await ws.async_write(asio::buffer(kPressFrame), asio::use_awaitable);
    if (co_await read_text(ws) != expected) throw std::runtime_error("unexpected reply");
    if (i > 0) samples.push_back(micros(Clock::now() - start));
  }
}

struct Run {
  std::vector<double> samples;  // microseconds
  double seconds = 0;
};

Run measure(Pool& client_pool, std::uint16_t port, bool authenticate, int clients, int total,
            const std::string& expected) {
  auto streams = connect_clients(client_pool, port, clients, authenticate);
  const int per_client = (total + clients - 1) / clients;
  std::vector<std::vector<double>> samples(clients);
  std::vector<std::future<void>> running;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    running.push_back(asio::co_spawn(streams[i]->get_executor(), press_loop(*streams[i], per_client, samples[i], expected),
                                     asio::use_future));
  }
  for (auto& future : running) future.get();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& client : samples) run.samples.insert(run.samples.end(), client.begin(), client.end());
  return run;
}

// The server-side work of one press without the sockets, timed part by part
// in-process on the same state: reading the frame and the payload, finding the
// button (a copy of the layout store), planning and running its one step,
// appending to the action log (its real file), writing the result frame.
struct PressWork {
  std::vector<double> parse, lookup, plan_and_run, log_append, encode;
};

PressWork time_press_work(LanServerState& state, int count) {
  GridServices& services = *state.grid_services;
  PressWork work;
  for (int i = 0; i < count; ++i) {
    auto t = Clock::now();
    auto lap = [&t](std::vector<double>& samples) {
      const auto now = Clock::now();
      samples.push_back(micros(now - t));
      t = now;
    };
    auto message = parse_ws_client_message(kPressFrame);
    auto request = decode_ws_payload<GridPressRequest>(std::move(message->payload));
    lap(work.parse);
    auto target = services.find_press_target(request->index, request->trigger, request->layout_id);
    lap(work.lookup);
    auto plan = services.expand_press_action(*target, grid_switch_key(target->layout_id, 0, request->trigger));
    std::string result;
    asio::io_context steps;
    asio::co_spawn(steps, [&]() -> asio::awaitable<void> {
      for (const auto& step : *plan) result = (co_await services.run_press_step(step))->message;
    }, asio::detached);
    steps.run();
    lap(work.plan_and_run);
    append_action_log_entry(*state.action_log, *state.action_log_seq, target->layout_id, target->layout_name, 0,
                            target->button_label, "tap", target->action_type_name, true, result);
    lap(work.log_append);
    nlohmann::json payload = {{"index", 0}, {"message", result}, {"ok", true}};
    if (encode_ws_message("grid/action_result", payload) != kPressResult) throw std::runtime_error("bad result");
    lap(work.encode);
  }
  return work;
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int server_threads = argc > 2 ? std::atoi(argv[2]) : 2;
  const int client_threads = argc > 3 ? std::atoi(argv[3]) : 4;
  if (total < 1 || server_threads < 1 || client_threads < 1) {
    std::fprintf(stderr, "usage: server_press_bench [presses per run] [server threads] [client threads]\n");
    return 2;
  }
  TempDir dir;
  BenchServer server(dir.path(), server_threads);
  EchoServer echo(server_threads);
  Pool client_pool(client_threads);

  std::printf("grid/press round trip, microseconds (%d presses per run; server %d threads, clients %d threads)\n",
              total, server_threads, client_threads);
  std::printf("%7s %8s | %9s %9s %9s | %9s %9s %9s | %9s %9s\n", "clients", "presses", "press p50", "press p99",
              "press/s", "echo p50", "echo p99", "echo/s", "ratio p50", "ratio p99");
  std::uint64_t expected_entries = 0;
  for (int clients : {1, 16, 128}) {
    const Run press = measure(client_pool, server.port(), true, clients, total, kPressResult);
    const Run floor = measure(client_pool, echo.port(), false, clients, total, kPressFrame);
    expected_entries += press.samples.size() + static_cast<std::uint64_t>(clients);  // with the warm-ups
    const double p50 = percentile(press.samples, 0.5), p99 = percentile(press.samples, 0.99);
    const double e50 = percentile(floor.samples, 0.5), e99 = percentile(floor.samples, 0.99);
    std::printf("%7d %8zu | %9.1f %9.1f %9.0f | %9.1f %9.1f %9.0f | %9.2f %9.2f\n", clients, press.samples.size(),
                p50, p99, static_cast<double>(press.samples.size()) / press.seconds, e50, e99,
                static_cast<double>(floor.samples.size()) / floor.seconds, p50 / e50, p99 / e99);
  }
  const std::uint64_t logged = get_action_logs_stats(*server.state().action_log).total_count;
  std::printf("action log: %llu entries for %llu presses\n", static_cast<unsigned long long>(logged),
              static_cast<unsigned long long>(expected_entries));

  const PressWork work = time_press_work(server.state(), total);
  std::printf("one press's server work in-process, microseconds p50 (p99):");
  for (const auto& [name, samples] : {std::pair{"parse", &work.parse}, {"lookup", &work.lookup},
                                      {"plan+run", &work.plan_and_run}, {"log append", &work.log_append},
                                      {"encode", &work.encode}}) {
    std::printf(" %s %.1f (%.1f)", name, percentile(*samples, 0.5), percentile(*samples, 0.99));
  }
  std::printf("\n");
  return logged == expected_entries ? 0 : 1;
}
