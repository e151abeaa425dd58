// The steps of a save of the layout store (set_grid_layouts) on stores of about 10 KB, 1 MB
// and 15 MB of compact JSON, built as bench/editor/editor_bench.mjs builds them: the parse
// of the call's argument text into the generic value, the store read from it, the
// validation, the file form and its atomic write, the answer's text; then the whole command
// and hold_grid_layouts as the window calls them (the headless shell, in-process).
//
//   build/bin/layout_save_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/setup.h"
#include "grid/grid_layout.h"
#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "shell/shell.h"
#include "support/store_file.h"

namespace {

using nlohmann::json;

// One button with a URL action, a double-tap launch, a two-step hold action and a style. Each
// string embeds the layout and index, so no two buttons serialize alike.
json button(int layout, int index) {
  const std::string at = std::to_string(layout) + "." + std::to_string(index);
  return {
      {"label", "Key " + at},
      {"action", {{"type", "open_url"}, {"url", "https://example.com/decks/" + std::to_string(layout) + "/keys/" +
                                                    std::to_string(index) + "?from=bench"}}},
      {"interactions",
       {{"onTap", nullptr},
        {"onDoubleTap",
         {{"type", "launch_app"},
          {"command", "/usr/bin/xdg-open"},
          {"args", {"/home/user/Documents/deck-" + std::to_string(layout) + "-" + std::to_string(index) + ".txt"}}}},
        {"onHold",
         {{"type", "multi_action"},
          {"steps",
           {{{"delayMs", 0},
             {"action", {{"type", "set_variable"}, {"name", "DECK_" + std::to_string(index)},
                         {"value", "layout " + std::to_string(layout)}}}},
            {{"delayMs", 250}, {"action", {{"type", "brightness_set"}, {"value", 40}}}}}}}},
        {"onPress", nullptr},
        {"onRelease", nullptr}}},
      {"style",
       {{"backgroundColor", "#1f2937"},
        {"backgroundMediaUrl", ""},
        {"titleHorizontalAlign", "center"},
        {"titleVerticalAlign", "bottom"},
        {"titleFontSize", 14}}},
  };
}

// A side × side grid: side 8 gives 64 buttons.
json layout(int n, int side) {
  json buttons = json::array();
  for (int i = 0; i < side * side; ++i) buttons.push_back(button(n, i));
  return {{"id", "bench-" + std::to_string(n)},
          {"name", "Bench " + std::to_string(n)},
          {"layout",
           {{"version", 1},
            {"columns", side},
            {"rows", side},
            {"style", {{"backgroundColor", "#111827"}, {"backgroundMediaUrl", ""}}},
            {"buttons", buttons}}}};
}

// The store in the program's own record form, and the window's call text of its save.
struct Fixture {
  // The store as the program's reader builds it, used by the steps that start after the parse.
  vontre::GridLayoutStore store;
  // The full call text, {"store":…,"baseActiveLayoutId":"bench-1"}, as the commands receive it.
  std::string args_text;
};

// Fixtures are cached per size in a static map; references to map elements stay valid as more
// sizes are added, and each fixture is built once, outside any timed loop.
const Fixture& fixture(std::size_t target_bytes) {
  static std::map<std::size_t, Fixture> made;
  auto found = made.find(target_bytes);
  if (found != made.end()) return found->second;
  // 4×4 layouts for the 10 KB store; 8×8 for 1 MB and 15 MB.
  const int side = target_bytes < 40'000 ? 4 : 8;
  const std::size_t one = layout(1, side).dump().size();
  // The count is the target divided by one layout's compact size, rounded to nearest and at least
  // 1: with 20,000 bytes a layout, 1,000,000 gives (1,000,000 + 10,000) / 20,000 = 50.
  const int count = std::max<int>(1, static_cast<int>((target_bytes + one / 2) / one));
  json layouts = json::array();
  for (int n = 1; n <= count; ++n) layouts.push_back(layout(n, side));
  const json generic = {{"version", 1}, {"activeLayoutId", "bench-1"}, {"layouts", layouts}};
  Fixture f;
  // Read through the program's own reader, so the fixture holds its record form, not the generic
  // JSON.
  f.store = vontre::read_grid_layout_store_value(generic).value();
  const std::string store_text = vontre::serialize_grid_layout_store_reply(f.store);
  // The store text comes from the reply serializer, so the call text matches what the program
  // itself sends back.
  f.args_text = R"({"store":)" + store_text + R"(,"baseActiveLayoutId":"bench-1"})";
  return made.emplace(target_bytes, std::move(f)).first->second;
}

void sized(benchmark::State& state, const Fixture& f) {
  // Throughput is counted in bytes of the whole call text, as is store_bytes, for every benchmark,
  // so their rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.args_text.size()));
  state.counters["store_bytes"] = static_cast<double>(f.args_text.size());
}

void BM_ParseArgsGeneric(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vontre::shell::parse_command_args(f.args_text));
  sized(state, f);
}

void BM_ReadStoreFromGeneric(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  // Parsed once outside the loop, so only the store read is timed.
  const json args = vontre::shell::parse_command_args(f.args_text).value();
  for (auto _ : state) benchmark::DoNotOptimize(vontre::read_grid_layout_store_value(args.at("store")));
  sized(state, f);
}

// What the text path of the commands does instead of the two above: a pass that checks the
// whole text, then the store read straight from it.
void BM_ReadStoreFromText(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  // The 9 characters of {"store": are skipped; the view still runs to the end of the call text,
  // past the store value.
  const std::string_view store_text = std::string_view(f.args_text).substr(9);  // after {"store":
  for (auto _ : state) {
    // Each iteration times both passes: the check over the whole call text and the store read.
    vontre::JsonCursor whole(f.args_text);
    benchmark::DoNotOptimize(whole.skip_value());
    vontre::JsonCursor cursor(store_text);
    benchmark::DoNotOptimize(vontre::read_grid_layout_store_text(cursor));
  }
  sized(state, f);
}

void BM_Validate(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vontre::validate_grid_layout_store(f.store));
  sized(state, f);
}

void BM_WriteFileForm(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vontre::write_grid_layout_store_pretty(f.store));
  sized(state, f);
}

std::filesystem::path bench_dir() {
  // Made once per process on first use; the process aborts if mkdtemp fails.
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vontre-layout-save-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    return std::filesystem::path(made);
  }();
  return dir;
}

void BM_WriteFileAtomic(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  const std::string text = vontre::write_grid_layout_store_pretty(f.store);
  // Every iteration writes the same path, so from the second on each write replaces an existing
  // file.
  const auto path = bench_dir() / "grid-layout.json";
  for (auto _ : state) benchmark::DoNotOptimize(vontre::write_file_atomic(path, text));
  sized(state, f);
}

void BM_SerializeAnswer(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vontre::serialize_grid_layout_store_reply(f.store));
  sized(state, f);
}

// The program on the headless shell over a data directory of its own.
vontre::shell::ShellApplication& program() {
  // Built once, on the first command benchmark, and reused by all sizes and both commands.
  static std::unique_ptr<vontre::shell::ShellApplication> shell = [] {
    const auto home = bench_dir() / "home";
    std::filesystem::create_directories(home);
    // The data and config locations point into the bench's temporary directory, so the program
    // reads and writes no user files.
    setenv("XDG_DATA_HOME", home.string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").string().c_str(), 1);
    // With no display variables set, nothing points the shell at a display server.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    vontre::SetupOptions options;
    // A one-hour watch period and no LAN server task for the program built here.
    options.watch_period = std::chrono::hours(1);
    options.start_lan_server_task = false;
    vontre::shell::ShellBuilder builder;
    builder.setup([options](vontre::shell::ShellApp& app) { return vontre::setup_desktop_app_with(app, options); })
        .invoke_handler(vontre::dispatch_invoke_shim)
        .text_invoke_handler(vontre::dispatch_invoke_text);
    vontre::shell::ShellContext context = vontre::shell::build_app_context(vontre::shell::EmbeddedWebAssets{});
    context.identity.identifier = "com.vontre.bench";
    auto built = std::move(builder).build(std::move(context), vontre::shell::ShellBackend::headless);
    // The process aborts if the shell can't be built, since every command benchmark needs it.
    if (!built) std::abort();
    return std::move(built).value();
  }();
  return *shell;
}

void command(benchmark::State& state, const char* name) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The command gets the same call text as the window would send, so the time includes parsing,
    // validation, the write and the answer.
    auto answer = program().invoke(name, f.args_text);
    if (!answer.ok) state.SkipWithError(answer.text.c_str());
    benchmark::DoNotOptimize(answer);
  }
  sized(state, f);
}

void BM_SetGridLayoutsCommand(benchmark::State& state) { command(state, "set_grid_layouts"); }
void BM_HoldGridLayoutsCommand(benchmark::State& state) { command(state, "hold_grid_layouts"); }

// Every benchmark runs at the three store sizes, with times in milliseconds.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(1'000'000)->Arg(15'000'000)->Unit(benchmark::kMillisecond);
}

}  // namespace

// Each run makes its fixture on first use of a size, before its timed loop.
BENCHMARK(BM_ParseArgsGeneric)->Apply(sizes);
BENCHMARK(BM_ReadStoreFromGeneric)->Apply(sizes);
BENCHMARK(BM_ReadStoreFromText)->Apply(sizes);
BENCHMARK(BM_Validate)->Apply(sizes);
BENCHMARK(BM_WriteFileForm)->Apply(sizes);
BENCHMARK(BM_WriteFileAtomic)->Apply(sizes);
BENCHMARK(BM_SerializeAnswer)->Apply(sizes);
// The same store is saved on every iteration, so each save replaces the one before with equal
// content.
BENCHMARK(BM_SetGridLayoutsCommand)->Apply(sizes);
BENCHMARK(BM_HoldGridLayoutsCommand)->Apply(sizes);

BENCHMARK_MAIN();
