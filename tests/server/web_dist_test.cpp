/*
 * Checks how the frontend directory is found and reported, and how the LAN server task behaves
 * when it cannot bind or while it serves. find_index_html_dir searches a bounded number of levels
 * below one root. resolve_web_dist_dir_among applies that search to an ordered candidate list and
 * logs one line either way. web_dist_candidate_roots builds that list. The LAN server tests run
 * run_lan_server on an io_context and read its outcome through read_server_status.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "common/env.h"

#include "server/web_dist.h"
#include "server_harness.h"

namespace vontre::test {
namespace {

TEST(WebDist, FindsIndexAtMostTwoLevelsDown) {
  TempDir root;
  write_file(root.path() / "two" / "a" / "b" / "index.html", "x");
  write_file(root.path() / "three" / "a" / "b" / "c" / "index.html", "x");
  // With a depth of 2 the search reaches two/a/b and returns the directory that holds index.html,
  // not the file itself. three/a/b/c is one level too deep. A depth of 0 checks only the root, and
  // a missing root yields nullopt rather than an error.
  EXPECT_EQ(find_index_html_dir(root.path() / "two", 2), root.path() / "two" / "a" / "b");
  EXPECT_EQ(find_index_html_dir(root.path() / "three", 2), std::nullopt);
  EXPECT_EQ(find_index_html_dir(root.path() / "two" / "a" / "b", 0), root.path() / "two" / "a" / "b");
  EXPECT_EQ(find_index_html_dir(root.path() / "missing", 2), std::nullopt);
}

TEST(WebDist, FirstCandidateHoldingIndexWinsAndIsLogged) {
  TempDir root;
  write_file(root.path() / "plain-file", "not a directory");
  write_file(root.path() / "nested" / "dist" / "index.html", "x");
  write_file(root.path() / "direct" / "index.html", "x");
  std::ostringstream log;
  const std::vector<fs::path> candidates = {root.path() / "absent", root.path() / "plain-file",
                                            root.path() / "nested", root.path() / "direct"};
  // absent and plain-file are passed over. nested comes before direct, so it wins even though its
  // index.html sits one level down, in nested/dist.
  EXPECT_EQ(resolve_web_dist_dir_among(candidates, log), root.path() / "nested" / "dist");
  EXPECT_EQ(log.str(), "vontre frontend dir resolved: " + (root.path() / "nested" / "dist").string() + "\n");
}

TEST(WebDist, NotFoundLineListsEveryCandidate) {
  TempDir root;
  std::ostringstream log;
  const std::vector<fs::path> candidates = {root.path() / "a", root.path() / "b"};
  // When nothing is found, the single log line lists every candidate in order, comma separated
  // inside brackets.
  EXPECT_EQ(resolve_web_dist_dir_among(candidates, log), std::nullopt);
  EXPECT_EQ(log.str(), "vontre frontend dir not found. attempted roots: [" + (root.path() / "a").string() + ", " +
                           (root.path() / "b").string() + "]\n");
}

TEST(WebDist, CandidateRootsInOrder) {
  TempDir root;
  fs::create_directories(root.path() / "app" / "bin");
  // The trailing space in the variable's value is kept, since roots[0] must equal it untrimmed.
  // The order is: the environment value, the resource dir, its dist, the executable's dir, that
  // dir's resources, then the Resources dir beside it. roots[6] is left unchecked.
  testing_support::set_env("VONTRE_WEB_DIST", "/from/env ");
  const auto roots = web_dist_candidate_roots(fs::path("/res"), root.path() / "app" / "bin" / "vontre");
  testing_support::unset_env("VONTRE_WEB_DIST");
  ASSERT_EQ(roots.size(), 7u);
  EXPECT_EQ(roots[0], fs::path("/from/env "));
  EXPECT_EQ(roots[1], fs::path("/res"));
  EXPECT_EQ(roots[2], fs::path("/res/dist"));
  EXPECT_EQ(roots[3], root.path() / "app" / "bin");
  EXPECT_EQ(roots[4], root.path() / "app" / "bin" / "resources");
  EXPECT_EQ(roots[5], root.path() / "app" / "Resources");
  // With both inputs empty and the variable unset, exactly one root is still produced.
  EXPECT_EQ(web_dist_candidate_roots(std::nullopt, std::nullopt).size(), 1u);
}

TEST(WebDist, UnavailableAnswerIsFixed) {
  auto response = serve_web_ui_unavailable();
  EXPECT_EQ(response.result(), http::status::service_unavailable);
  EXPECT_EQ(response.body(), "Vontre web UI is unavailable. Build the frontend and relaunch.");
  EXPECT_EQ(response.body().size(), 62u);
}

TEST(LanServerTask, PortInUseIsRecordedAndPrinted) {
  asio::io_context ioc;
  boost::system::error_code ec;
  // Port 0 lets the OS choose a free port. `taken` stays open for the whole test, so the server's
  // bind to that port fails, the coroutine ends and ioc.run() returns.
  auto taken = open_lan_listener(ioc.get_executor(), 0, ec);
  ASSERT_FALSE(ec);
  auto state = std::make_shared<LanServerState>();
  state->listen_port = taken.local_endpoint().port();
  testing::internal::CaptureStderr();
  asio::co_spawn(ioc, run_lan_server(state, std::nullopt, std::nullopt), asio::detached);
  ioc.run();
  const std::string err = testing::internal::GetCapturedStderr();
  const auto status = read_server_status(*state);
  EXPECT_FALSE(status.websocket_server_running);
  ASSERT_TRUE(status.last_server_error.has_value());
  EXPECT_FALSE(status.last_server_error->empty());
  EXPECT_EQ(err, "vontre LAN server failed: " + *status.last_server_error + "\n");
  // Empty optionals serialise as null rather than being left out.
  EXPECT_EQ(serialize_server_dashboard({true, 2, std::nullopt, std::nullopt}),
            R"({"websocketServerRunning":true,"websocketClientCount":2,"lastServerError":null,"activeLayoutId":null})");
  EXPECT_EQ(serialize_server_dashboard({false, 0, "bind failed", "desk"}),
            R"({"websocketServerRunning":false,"websocketClientCount":0,"lastServerError":"bind failed","activeLayoutId":"desk"})");
  EXPECT_EQ(serialize_server_info({3875, "ABC123", "http://127.0.0.1:3875", std::nullopt}),
            R"({"port":3875,"token":"ABC123","localUrl":"http://127.0.0.1:3875","networkUrl":null})");
}

TEST(LanServerTask, RunningWhileServing) {
  asio::io_context ioc;
  auto state = std::make_shared<LanServerState>();
  {
    // The probe only picks a free port; it closes at the end of this block so the server can bind
    // it.
    boost::system::error_code ec;
    auto probe = open_lan_listener(ioc.get_executor(), 0, ec);
    ASSERT_FALSE(ec);
    state->listen_port = probe.local_endpoint().port();
  }
  asio::co_spawn(ioc, run_lan_server(state, std::nullopt, std::nullopt), asio::detached);
  std::thread worker([&] { ioc.run(); });
  EXPECT_TRUE(wait_until([&] { return read_server_status(*state).websocket_server_running; }));
  // With both optional arguments empty, a request for "/" gets the 503 unavailable answer while
  // the WebSocket server runs.
  EXPECT_EQ(http_request(state->listen_port, http::verb::get, "/").status, 503u);
  // Stopping the context ends run() on the worker, which must be joined before ioc and state go
  // out of scope.
  ioc.stop();
  worker.join();
}

}  // namespace
}  // namespace vontre::test
