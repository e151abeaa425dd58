// Usage:
//   compare_clients press <port> <vontre|node|echo>
//   compare_clients fanout <port> <control port> <clients> <rounds>
//   compare_clients idle <port> <vontre|node|echo> <server pid> <connections>
//   compare_clients contention <port> <pressers>
// The client side of the comparison benchmark (bench/compare/run), on a pool of
// 4 threads: WebSocket clients with TCP_NODELAY that authenticate like the
// phone client (not for echo). Each mode prints one JSON object per line.
//   press: round trips of a "grid/press" on button 0 (for echo, the frame sent
//     back) at 1, 16, 128 and 512 clients pressing in a loop at once, 20000
//     presses a count; CLIENTS=<n> and PRESSES=<total> measure n clients only.
//   fanout: a byte on the control port makes the server broadcast the layout;
//     the time until the first and the last client have it, per round.
//   idle: the server's resident memory without clients and with <connections>
//     authenticated idle ones.
//   contention: "grid/get" round trips of one client alone, then while
//     <pressers> clients press button 1 (set_variable) in a loop.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../server_press/bench_support.h"

namespace {

using namespace vontre::bench;

const std::string kPressFrame = R"({"type":"grid/press","payload":{"index":0,"trigger":"tap"}})";
const std::string kSetVariableFrame = R"({"type":"grid/press","payload":{"index":1,"trigger":"tap"}})";
const std::string kPressResult =
    R"({"payload":{"index":0,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})";
const std::string kGridGet = R"({"type":"grid/get"})";

struct Json {
  std::ostringstream out;
  bool first = true;
  Json& field(const char* key, double value) {
    out << (first ? "{" : ",") << '"' << key << "\":" << value;
    first = false;
    return *this;
  }
  void print() { std::cout << out.str() << "}" << std::endl; }
};

// A connected client past the exchange that makes the server treat it as
// ready: authenticated, initial frames read, and one "grid/get" answered
// (so it is subscribed to broadcasts). Echo clients send one frame instead.
asio::awaitable<std::unique_ptr<ClientStream>> ready_client(std::uint16_t port, bool echo) {
  auto ws = co_await connect_client(port, !echo);
  co_await ws->async_write(asio::buffer(echo ? kPressFrame : kGridGet), asio::use_awaitable);
  co_await read_text(*ws);
  co_return ws;
}

std::vector<std::unique_ptr<ClientStream>> ready_clients(Pool& pool, std::uint16_t port, int count, bool echo) {
  std::vector<std::future<std::unique_ptr<ClientStream>>> pending;
  for (int i = 0; i < count; ++i) {
    pending.push_back(asio::co_spawn(asio::make_strand(pool.ioc()), ready_client(port, echo), asio::use_future));
  }
  std::vector<std::unique_ptr<ClientStream>> clients;
  for (auto& future : pending) clients.push_back(future.get());
  return clients;
}

asio::awaitable<void> request_loop(ClientStream& ws, const std::string& frame, const std::string* expected,
                                   std::vector<double>* samples, int count, const std::atomic<bool>* stop,
                                   std::atomic<std::uint64_t>* done) {
  for (int i = 0; count < 0 || i < count; ++i) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    const auto start = Clock::now();
    co_await ws.async_write(asio::buffer(frame), asio::use_awaitable);
    const std::string reply = co_await read_text(ws);
    if (expected && reply != *expected) throw std::runtime_error("unexpected reply: " + reply.substr(0, 200));
    if (samples) samples->push_back(micros(Clock::now() - start));
    if (done) done->fetch_add(1, std::memory_order_relaxed);
  }
}

void press(std::uint16_t port, const std::string& kind) {
  const bool echo = kind == "echo";
  const std::string& expected = echo ? kPressFrame : kPressResult;
  Pool pool(4);
  std::vector<int> counts{1, 16, 128, 512};
  if (const char* only = std::getenv("CLIENTS")) counts = {std::atoi(only)};
  const int total = std::getenv("PRESSES") ? std::atoi(std::getenv("PRESSES")) : 20000;
  for (int clients : counts) {
    auto streams = ready_clients(pool, port, clients, echo);
    for (auto& ws : streams) {  // one untimed round trip each
      asio::co_spawn(ws->get_executor(), request_loop(*ws, kPressFrame, &expected, nullptr, 1, nullptr, nullptr),
                     asio::use_future)
          .get();
    }
    const int per_client = std::max(20, total / clients);
    std::vector<std::vector<double>> samples(clients);
    std::vector<std::future<void>> running;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
      running.push_back(asio::co_spawn(
          streams[i]->get_executor(),
          request_loop(*streams[i], kPressFrame, &expected, &samples[i], per_client, nullptr, nullptr),
          asio::use_future));
    }
    for (auto& future : running) future.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& client : samples) all.insert(all.end(), client.begin(), client.end());
    Json()
        .field("clients", clients)
        .field("presses", static_cast<double>(all.size()))
        .field("p50_us", percentile(all, 0.5))
        .field("p99_us", percentile(all, 0.99))
        .field("per_s", static_cast<double>(all.size()) / seconds)
        .print();
  }
}

// Reads the server's frames straight from the socket (unmasked, as servers
// send them), without copying or validating their text, so that the clients
// cost as little as possible and the server's sending is what is measured.
asio::awaitable<void> receive_layouts(ClientStream& ws, int rounds, std::vector<Clock::time_point>& arrivals,
                                      std::atomic<int>& arrived) {
  auto& socket = beast::get_lowest_layer(ws).socket();
  std::vector<unsigned char> buffer(256 * 1024);
  std::size_t have = 0;
  int frame = 0;
  std::uint64_t payload_left = 0;
  bool in_payload = false;
  while (frame < rounds) {
    const std::size_t n = co_await socket.async_read_some(asio::buffer(buffer.data() + have, buffer.size() - have),
                                                          asio::use_awaitable);
    have += n;
    std::size_t at = 0;
    for (;;) {
      if (in_payload) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left, have - at));
        at += take;
        payload_left -= take;
        if (payload_left > 0) break;
        in_payload = false;
        arrivals[frame++] = Clock::now();
        arrived.fetch_add(1);
        arrived.notify_all();
        continue;
      }
      if (have - at < 2) break;
      const unsigned char length7 = buffer[at + 1] & 0x7F;
      const std::size_t header = length7 == 126 ? 4 : length7 == 127 ? 10 : 2;
      if (have - at < header) break;
      if ((buffer[at] & 0x0F) != 0x1) throw std::runtime_error("not a text frame");
      std::uint64_t length = length7;
      if (header > 2) {
        length = 0;
        for (std::size_t i = 2; i < header; ++i) length = (length << 8) | buffer[at + i];
      }
      at += header;
      payload_left = length;
      in_payload = true;
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
}

void fanout(std::uint16_t port, std::uint16_t control_port, int clients, int rounds) {
  constexpr int kWarmUp = 5;
  const int total = kWarmUp + rounds;
  Pool pool(4);
  auto streams = ready_clients(pool, port, clients, false);
  asio::io_context ioc;
  asio::ip::tcp::socket control(ioc);
  control.connect({asio::ip::address_v4::loopback(), control_port});
  control.set_option(asio::ip::tcp::no_delay(true));

  std::vector<std::vector<Clock::time_point>> arrivals(clients, std::vector<Clock::time_point>(total));
  std::atomic<int> arrived{0};
  std::vector<std::future<void>> receivers;
  for (int i = 0; i < clients; ++i) {
    receivers.push_back(asio::co_spawn(streams[i]->get_executor(),
                                       receive_layouts(*streams[i], total, arrivals[i], arrived), asio::use_future));
  }
  std::vector<double> first, last;
  for (int r = 0; r < total; ++r) {
    const auto sent = Clock::now();
    asio::write(control, asio::buffer("b", 1));
    const int target = clients * (r + 1);
    for (int seen = arrived.load(); seen < target; seen = arrived.load()) arrived.wait(seen);
    if (r < kWarmUp) continue;
    Clock::time_point earliest = Clock::time_point::max(), latest = Clock::time_point::min();
    for (int i = 0; i < clients; ++i) {
      earliest = std::min(earliest, arrivals[i][r]);
      latest = std::max(latest, arrivals[i][r]);
    }
    first.push_back(micros(earliest - sent) / 1000);
    last.push_back(micros(latest - sent) / 1000);
  }
  for (auto& receiver : receivers) receiver.get();
  Json()
      .field("clients", clients)
      .field("rounds", rounds)
      .field("last_p50_ms", percentile(last, 0.5))
      .field("last_p99_ms", percentile(last, 0.99))
      .field("first_p50_ms", percentile(first, 0.5))
      .print();
}

double rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  throw std::runtime_error("no VmRSS");
}

void idle(std::uint16_t port, const std::string& kind, int pid, int connections) {
  Pool pool(4);
  const double before = rss_kib(pid);
  auto streams = ready_clients(pool, port, connections, kind == "echo");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the server settle
  const double after = rss_kib(pid);
  Json()
      .field("connections", connections)
      .field("rss_idle_kib", before)
      .field("rss_connected_kib", after)
      .field("per_connection_kib", (after - before) / connections)
      .print();
}

void contention(std::uint16_t port, int pressers) {
  Pool pool(4);
  auto reader = ready_clients(pool, port, 1, false);
  auto get_round_trips = [&](int count) {
    std::vector<double> samples;
    asio::co_spawn(reader[0]->get_executor(),
                   request_loop(*reader[0], kGridGet, nullptr, &samples, count, nullptr, nullptr), asio::use_future)
        .get();
    return samples;
  };
  get_round_trips(50);
  const double idle_p50 = percentile(get_round_trips(500), 0.5);

  auto streams = ready_clients(pool, port, pressers, false);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> done{0};
  std::vector<std::future<void>> running;
  for (auto& ws : streams) {
    running.push_back(asio::co_spawn(ws->get_executor(),
                                     request_loop(*ws, kSetVariableFrame, nullptr, nullptr, -1, &stop, &done),
                                     asio::use_future));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::uint64_t done_before = done.load();
  const auto start = Clock::now();
  const double loaded_p50 = percentile(get_round_trips(500), 0.5);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double rate = static_cast<double>(done.load() - done_before) / seconds;
  stop = true;
  for (auto& future : running) future.get();
  Json()
      .field("pressers", pressers)
      .field("grid_get_idle_p50_us", idle_p50)
      .field("grid_get_loaded_p50_us", loaded_p50)
      .field("ratio", loaded_p50 / idle_p50)
      .field("set_variable_per_s", rate)
      .print();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto number = [&](std::size_t i) { return std::stoi(args.at(i)); };
    if (args.size() == 3 && args[0] == "press") {
      press(static_cast<std::uint16_t>(number(1)), args[2]);
    } else if (args.size() == 5 && args[0] == "fanout") {
      fanout(static_cast<std::uint16_t>(number(1)), static_cast<std::uint16_t>(number(2)), number(3), number(4));
    } else if (args.size() == 5 && args[0] == "idle") {
      idle(static_cast<std::uint16_t>(number(1)), args[2], number(3), number(4));
    } else if (args.size() == 3 && args[0] == "contention") {
      contention(static_cast<std::uint16_t>(number(1)), number(2));
    } else {
      std::cerr << "usage: see the head of bench/compare/compare_clients.cpp\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "compare_clients: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
