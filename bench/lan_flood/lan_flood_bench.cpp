// Floods of connections without the token against the real program (headless,
// a fresh data directory each run) beside phones that load the page and sign
// in over a delayed link and a client with the token that presses all along.
// For each flood (open-file limit, kind, source addresses, rate) it prints a
// table row: the phones that got in and their time to the first layout, the
// presser's round trips, the program's peak descriptors and resident memory
// during the flood, and its memory before and a while after.
//
//   lan_flood_bench [--seconds S] [--after S] [--phone-every MS] [--rtt MS]
//                   [--rates 1000,10000,max] [--kinds plain,upgrade,mixed,half]
//                   [--addresses 1,16] [--limits 1024,default] [--threads N] [--open N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/flood_peers.h"

namespace {

namespace ts = vontre::testing_support;
using ts::Clock;
using Ms = std::chrono::duration<double, std::milli>;

// Defaults for every run; each list option replaces its whole list. The runs are every combination
// of limit, rate, kind and address count.
struct Settings {
  std::chrono::milliseconds flood_for{3000};
  std::chrono::milliseconds after{3000};
  std::chrono::milliseconds phone_every{250};
  std::chrono::milliseconds round_trip{40};
  // A rate of 0 stands for "max", both when parsing `--rates` and when printing the row.
  std::vector<double> rates{1000, 10000, 0};
  std::vector<ts::FloodKind> kinds{ts::FloodKind::plain, ts::FloodKind::upgrade, ts::FloodKind::mixed};
  std::vector<int> addresses{1, 16};
  std::vector<std::optional<rlim_t>> limits{rlim_t{1024}, std::nullopt};  // none: the limit the bench has
  int threads = 4;
  // The flooder's cap on connections; main also raises the bench's own open-file limit from it.
  int open_at_most = 4096;
};

// Splits on commas: "1,16" gives "1" and "16", an empty text gives no parts, and "a,,b" gives an
// empty middle part that the number or name lookups then reject.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

Settings parse_settings(int argc, char** argv) {
  Settings settings;
  // Options come in name/value pairs; a last name with no value after it is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    const auto ms = [&] { return std::chrono::milliseconds(std::stol(value)); };
    if (name == "--seconds") {
      // Fractions are allowed and truncated to whole milliseconds: "1.5" gives 1500 ms.
      settings.flood_for = std::chrono::milliseconds(static_cast<long>(std::stod(value) * 1000));
    } else if (name == "--after") {
      settings.after = std::chrono::milliseconds(static_cast<long>(std::stod(value) * 1000));
    } else if (name == "--phone-every") {
      settings.phone_every = ms();
    } else if (name == "--rtt") {
      settings.round_trip = ms();
    } else if (name == "--rates") {
      settings.rates.clear();
      for (const auto& rate : split(value)) settings.rates.push_back(rate == "max" ? 0 : std::stod(rate));
    } else if (name == "--kinds") {
      settings.kinds.clear();
      const std::map<std::string, ts::FloodKind> kinds{{"plain", ts::FloodKind::plain},
                                                       {"half", ts::FloodKind::half_request},
                                                       {"upgrade", ts::FloodKind::upgrade},
                                                       {"mixed", ts::FloodKind::mixed}};
      // An unknown kind name makes `at` throw, which main reports before exiting with 2.
      for (const auto& kind : split(value)) settings.kinds.push_back(kinds.at(kind));
    } else if (name == "--addresses") {
      settings.addresses.clear();
      // Address counts are clamped to 1..16: "32" becomes 16 and "0" becomes 1.
      for (const auto& count : split(value)) settings.addresses.push_back(std::clamp(std::stoi(count), 1, 16));
    } else if (name == "--limits") {
      settings.limits.clear();
      for (const auto& limit : split(value)) {
        // "default" keeps the bench's own limit for that run.
        settings.limits.push_back(limit == "default" ? std::nullopt : std::optional<rlim_t>(std::stoul(limit)));
      }
    } else if (name == "--threads") {
      settings.threads = std::max(1, std::stoi(value));
    } else if (name == "--open") {
      settings.open_at_most = std::max(1, std::stoi(value));
    } else {
      // Reported by main, which exits with 2 before any run starts.
      throw std::invalid_argument("unknown option " + name);
    }
  }
  return settings;
}

// The soft open-file limit of process `pid`.
std::string open_file_limit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    // The soft limit is the first field after the label: "Max open files 1024 4096 files" gives
    // "1024", and the text may also be "unlimited".
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft;
    fields >> soft;
    return soft;
  }
  // "?" when the file can't be read or has no such line.
  return "?";
}

// The `p` and `q` percentiles of `values` in milliseconds ("-" when there are none).
std::string percentiles(std::vector<double> values, double p, double q, const char* format) {
  // Both numbers are printed as "-" whatever `format` asks for.
  if (values.empty()) return "- / -";
  std::sort(values.begin(), values.end());
  const auto at = [&](double fraction) {
    // Nearest rank: ceil(fraction × n), at least 1. With 10 values, 0.5 takes the 5th smallest,
    // while 0.99 and 1.0 both take the 10th, the largest.
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(fraction * static_cast<double>(values.size()))));
    return values[rank - 1];
  };
  char text[64];
  std::snprintf(text, sizeof text, format, at(p), at(q));
  return text;
}

// KiB to MiB, rounded to a whole number: 3000 KiB prints "3".
std::string megabytes(std::uint64_t kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(kib) / 1024);
  return text;
}

// One combination of the settings lists, which makes one table row.
struct Flood {
  std::optional<rlim_t> limit;
  ts::FloodKind kind;
  int addresses;
  double rate;
};

// One run of the program under `flood`: one table row.
std::string run_once(const Settings& settings, const Flood& flood) {
  // A fresh temporary directory per run, so no run sees state left by an earlier one.
  ts::TempDir dir;
  const auto data = dir / "com.vontre.desktop";
  std::filesystem::create_directories(data);
  // The layout store is written before the program starts, so the presser's buttons exist from the
  // first press on.
  vontre::testing_files::write_all(data / "grid-layout.json", ts::press_layout_store());
  ts::RunningProgram program(dir, flood.limit, flood.limit);
  // A failed start still yields a row, with the program's error output in place of the measures.
  if (!program.started) return "| the program did not start: " + program.child.stderr_text() + " |";
  const pid_t pid = program.child.pid();
  // The presser signs in before the flood starts, so its round trips and failures cover the whole
  // flood.
  ts::SteadyPresser presser(program.port, program.token, 0);
  if (!presser.wait_signed_in()) return "| the presser did not sign in |";
  // Phones connect through this proxy's port, which adds the configured round trip; the presser
  // connects directly.
  ts::DelayProxy link(program.port, settings.round_trip);
  const std::uint64_t idle_kib = ts::resident_kib(pid).value_or(0);

  // The sampler starts before the flooder, so the peaks include the flood's first moments.
  ts::ProcessSampler sampler(pid);
  const auto start = Clock::now();
  ts::Flooder flooder({.port = program.port,
                       .addresses = flood.addresses,
                       .kind = flood.kind,
                       .rate = flood.rate,
                       .threads = settings.threads,
                       .open_at_most = settings.open_at_most});
  // One phone every `phone_every` during the flood: 3000 / 250 gives 12, and integer division
  // makes 1000 / 300 give 3.
  std::vector<ts::PhoneVisit> visits(static_cast<std::size_t>(settings.flood_for / settings.phone_every));
  std::vector<std::thread> phones;
  for (std::size_t p = 0; p < visits.size(); ++p) {
    // Each phone starts at p × phone_every after `start`, so delays in making threads don't add up
    // over the run.
    std::this_thread::sleep_until(start + static_cast<int>(p) * settings.phone_every);
    // Each thread writes only its own slot `visits[p]`, which is sized in advance, so the threads
    // share no written state.
    phones.emplace_back([&, p] {
      visits[p] = ts::visit_as_phone(link.port(), program.token,
                                     ts::press_button(ts::kPressClients - 1, static_cast<int>(p) % ts::kPressValues));
    });
  }
  std::this_thread::sleep_until(start + settings.flood_for);
  // Phones may still be signing in after the flood time ends; the flooder runs until all of them
  // are done.
  for (auto& phone : phones) phone.join();
  flooder.stop();
  // The measured time, not `flood_for`, divides the counts, since waiting for the phones can
  // stretch the flood.
  const double flood_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  presser.stop();
  sampler.stop();
  // Read after stop, so the counts are final.
  const ts::FloodCounts counts = flooder.counts();
  // The memory a while after the flood (the phones' and the presser's connections closed).
  std::this_thread::sleep_for(settings.after);
  const std::uint64_t after_kib = ts::resident_kib(pid).value_or(0);

  std::vector<double> first_grid;
  std::map<std::string, int> cuts;
  int got_in = 0;
  for (const auto& visit : visits) {
    got_in += visit.got_in;
    if (visit.first_grid) first_grid.push_back(Ms(*visit.first_grid).count());
    // A phone that didn't get in is counted under the step it was cut at; the map keeps the steps
    // sorted by name.
    if (!visit.got_in) ++cuts[visit.cut_at];
  }
  std::vector<double> round_trips;
  for (const auto& trip : presser.record().round_trips) round_trips.push_back(Ms(trip).count());
  std::string cut_text;
  for (const auto& [step, count] : cuts) cut_text += (cut_text.empty() ? "" : "; ") + step + " x" + std::to_string(count);

  char row[1024];
  // The cells follow the header printed in main, 14 of them; a row longer than 1023 characters is
  // cut off.
  std::snprintf(row, sizeof row,
                "| %s | %s | %d | %s | %.0f | %.0f | %.0f | %d/%zu | %s | %s | %zu%s | %zu | %s / %s / %s | %s |",
                open_file_limit(pid).c_str(), std::string(ts::flood_kind_name(flood.kind)).c_str(), flood.addresses,
                flood.rate > 0 ? std::to_string(static_cast<long>(flood.rate)).c_str() : "max",
                static_cast<double>(counts.connects) / flood_seconds, static_cast<double>(counts.closed) / flood_seconds,
                static_cast<double>(counts.resets) / flood_seconds, got_in, visits.size(),
                percentiles(first_grid, 0.5, 1.0, "%.0f / %.0f").c_str(),
                percentiles(round_trips, 0.5, 0.99, "%.1f / %.1f").c_str(),
                presser.record().failures.size(), presser.record().cut ? " (cut)" : "", sampler.peak_descriptors(),
                megabytes(idle_kib).c_str(), megabytes(sampler.peak_resident_kib()).c_str(), megabytes(after_kib).c_str(),
                cut_text.c_str());
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = parse_settings(argc, argv);
    // Allows the flood's connections plus 1024 more for the bench's other sockets and files.
    ts::raise_own_open_files(static_cast<rlim_t>(settings.open_at_most) + 1024);
    std::printf("flood %.1f s (%d threads, at most %d connections), a phone every %lld ms over a %lld ms round trip, "
                "memory %.1f s after\n\n",
                static_cast<double>(settings.flood_for.count()) / 1000, settings.threads, settings.open_at_most,
                static_cast<long long>(settings.phone_every.count()), static_cast<long long>(settings.round_trip.count()),
                static_cast<double>(settings.after.count()) / 1000);
    // A Markdown table, so the rows printed below can be pasted as they are.
    std::printf("| open files | kind | addresses | target /s | connects /s | closed /s | reset /s | phones in | "
                "first grid p50 / max ms | press p50 / p99 ms | press failures | peak fds | RSS MB idle / peak / after | "
                "phones cut at |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    // Each row is flushed as soon as its run ends, since a run takes seconds and output may be
    // piped.
    std::fflush(stdout);
    // Limit varies slowest and address count fastest; the defaults give 2 × 3 × 3 × 2 = 36 runs.
    for (const auto& limit : settings.limits) {
      for (const double rate : settings.rates) {
        for (const ts::FloodKind kind : settings.kinds) {
          for (const int addresses : settings.addresses) {
            std::printf("%s\n", run_once(settings, {limit, kind, addresses, rate}).c_str());
            std::fflush(stdout);
          }
        }
      }
    }
  } catch (const std::exception& error) {
    // Any failure, including a bad option, ends the whole bench with 2, after the rows already
    // printed.
    std::fprintf(stderr, "lan_flood_bench: %s\n", error.what());
    return 2;
  }
  return 0;
}
