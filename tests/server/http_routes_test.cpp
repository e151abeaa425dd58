/*
 * Exercises the LAN server's HTTP routes end to end by sending real requests over loopback to a
 * live server. Each HttpRoutes test gets a fresh temporary tree with a web UI directory, a media
 * directory and secret.txt outside both, then checks status codes, content types, byte ranges,
 * HEAD, path and link containment, refreshing of in-memory web UI files, /ws refusals with CORS,
 * and connection timeouts. Web UI misses must answer 404 with the index body, while media misses
 * answer 404 with an empty body. Many assertions rely on that split to tell which route answered.
 */
#include <gtest/gtest.h>

#include "server/request_path.h"
#include "server/static_files.h"
#include "server/web_dist.h"
#include "server_harness.h"

namespace vontre::test {
namespace {

// Body that every web UI fallback must echo. Its 36 bytes are also the Content-Length expected for
// a HEAD fallback.
const std::string kIndex = "<!doctype html><title>Vontre</title>";
// Ten bytes whose characters equal their offsets, so a range body reads as its own indices:
// bytes=2-5 gives "2345".
const std::string kVideo = "0123456789";

// Each test gets a fresh root, so links and rewrites made by one test never reach another.
class HttpRoutes : public ::testing::Test {
 protected:
  // The server is already listening while these files are written, since members are built before
  // this body runs. That is harmless because requests start only in the test bodies.
  HttpRoutes() {
    write_file(root_.path() / "web" / "index.html", kIndex);
    write_file(root_.path() / "web" / "assets" / "index-abc.js", "console.log(1)");
    write_file(root_.path() / "web" / "manifest.webmanifest", "{}");
    write_file(root_.path() / "media" / "clip.mp4", kVideo);
    // The upper-case extension lets the media test show that content types match extensions
    // regardless of case.
    write_file(root_.path() / "media" / "folder" / "pic.PNG", "png");
    // Placed beside web and media, outside both served directories, so any answer carrying
    // "secret" means a path escaped.
    write_file(root_.path() / "secret.txt", "secret");
    // The file exists, yet its name is one the segment rules refuse, so the media corpus expects
    // 404 for it.
    write_file(root_.path() / "media" / "con", "device");
  }
  fs::path web() const { return root_.path() / "web"; }
  fs::path media() const { return root_.path() / "media"; }

  TempDir root_;
  // Declared after root_, so web() and media() read an already built TempDir. It is also destroyed
  // first, so the server stops before the tree is removed.
  LiveServer server_{std::make_shared<LanServerState>(), web(), media()};
};

// / maps to index.html, and unknown paths get 404 with the index body instead of an empty page.
// These routes carry no CORS header even for OPTIONS, unlike /ws.
TEST_F(HttpRoutes, ServesWebUiFilesAndFallsBackToIndexWith404) {
  auto root = http_request(server_.port(), http::verb::get, "/");
  EXPECT_EQ(root.status, 200u);
  EXPECT_EQ(root.body, kIndex);
  EXPECT_EQ(root.header(http::field::content_type), "text/html");
  EXPECT_FALSE(root.has(http::field::access_control_allow_origin));

  // The ?v=1 query is not part of the file name: the asset is still found and typed by its .js
  // extension.
  auto script = http_request(server_.port(), http::verb::get, "/assets/index-abc.js?v=1");
  EXPECT_EQ(script.status, 200u);
  EXPECT_EQ(script.header(http::field::content_type), "text/javascript");
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/manifest.webmanifest").header(http::field::content_type),
            "application/manifest+json");

  // A client-side route and a missing file under /assets are answered alike, so the fallback does
  // not depend on directory or extension.
  for (const char* missing : {"/settings/page", "/assets/missing.js"}) {
    auto answer = http_request(server_.port(), http::verb::get, missing);
    EXPECT_EQ(answer.status, 404u) << missing;
    EXPECT_EQ(answer.body, kIndex) << missing;
  }
  // Methods other than GET and HEAD are refused with 405 instead of falling back to the index.
  EXPECT_EQ(http_request(server_.port(), http::verb::post, "/").status, 405u);
  EXPECT_FALSE(http_request(server_.port(), http::verb::options, "/").has(http::field::access_control_allow_origin));
}

// A hit carries Accept-Ranges: bytes and a type chosen by extension (.PNG gives image/png). A miss
// is a bare 404 with no index body.
TEST_F(HttpRoutes, ServesMediaWithContentTypesAndPlain404) {
  auto clip = http_request(server_.port(), http::verb::get, "/media/clip.mp4");
  EXPECT_EQ(clip.status, 200u);
  EXPECT_EQ(clip.body, kVideo);
  EXPECT_EQ(clip.header(http::field::content_type), "video/mp4");
  EXPECT_EQ(clip.header(http::field::accept_ranges), "bytes");
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/media/folder/pic.PNG").header(http::field::content_type),
            "image/png");

  auto missing = http_request(server_.port(), http::verb::get, "/media/nothing.png");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "");
}

// HEAD answers with the Content-Length the GET body would have: 10 for the clip, 36 for the
// fallback. The body is empty because http_request tells its parser to skip it.
TEST_F(HttpRoutes, HeadGivesHeadersWithoutBody) {
  auto head = http_request(server_.port(), http::verb::head, "/media/clip.mp4");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header(http::field::content_length), "10");
  EXPECT_EQ(head.body, "");
  auto fallback = http_request(server_.port(), http::verb::head, "/nowhere");
  EXPECT_EQ(fallback.status, 404u);
  EXPECT_EQ(fallback.header(http::field::content_length), std::to_string(kIndex.size()));
}

TEST_F(HttpRoutes, SingleByteRanges) {
  struct Case {
    std::string range;
    unsigned status;
    std::string content_range;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
      {"bytes=7-", 206, "bytes 7-9/10", "789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=0-100", 206, "bytes 0-9/10", kVideo},
      {"bytes=10-", 416, "bytes */10", ""},
      {"bytes=0-1,4-5", 200, "", kVideo},
      {"items=0-1", 200, "", kVideo},
      {"bytes=5-2", 200, "", kVideo},
  };
  for (const auto& c : cases) {
    auto answer = http_request(server_.port(), http::verb::get, "/media/clip.mp4", {{http::field::range, c.range}});
    EXPECT_EQ(answer.status, c.status) << c.range;
    // header() returns "" when the field is absent, so the 200 cases assert that no Content-Range
    // is sent.
    EXPECT_EQ(answer.header(http::field::content_range), c.content_range) << c.range;
    EXPECT_EQ(answer.body, c.body) << c.range;
  }
}

// Non-canonical spellings must be refused, not normalised. These include dot segments,
// percent-encoded and doubly encoded dots, slashes and backslashes, empty segments, NUL bytes,
// trailing dots or spaces, drive letters and stream suffixes. Even /./index.html and
// /index.html%00, which would reach a real file, get the plain fallback.
TEST_F(HttpRoutes, TraversalCorpusNeverLeavesTheDirectories) {
  const std::vector<std::string> corpus = {
      "/../secret.txt",           "/%2e%2e/secret.txt",        "/%2E%2E%2Fsecret.txt",
      "/..%2fsecret.txt",         "/..%5csecret.txt",          "/%252e%252e/secret.txt",
      "//secret.txt",             "/./index.html",             "/index.html%00",
      "/index.html%00.js",        "/index.html.",              "/index.html%20",
      "/C:%5csecret.txt",         "/index.html::$DATA",        "/%c0%ae%c0%ae/secret.txt",
      "/assets/..%2f..%2fsecret.txt",
  };
  for (const auto& path : corpus) {
    auto answer = http_request(server_.port(), http::verb::get, path);
    EXPECT_EQ(answer.status, 404u) << path;
    EXPECT_EQ(answer.body, kIndex) << path;
  }
  // The same refusals under /media answer with an empty body. The list also covers device-like
  // names and folder%5cpic.PNG, whose backslash would reach a real file. The answer therefore
  // turns on the name, not on whether the file exists.
  const std::vector<std::string> media_corpus = {
      "/media/../secret.txt",   "/media/%2e%2e/secret.txt", "/media/..%2fsecret.txt", "/media/..%5csecret.txt",
      "/media//clip.mp4",       "/media/%2fetc%2fpasswd",   "/media/clip.mp4%00",     "/media/clip.mp4.",
      "/media/clip.mp4::$DATA", "/media/con",               "/media/CON.txt",         "/media/lpt1",
      "/media/folder%5cpic.PNG", "/media/clip%3f.mp4",
  };
  for (const auto& path : media_corpus) {
    auto answer = http_request(server_.port(), http::verb::get, path);
    EXPECT_EQ(answer.status, 404u) << path;
    EXPECT_EQ(answer.body, "") << path;
  }
}

// A link inside a served directory is followed only while it stays inside:
// a link to the data directory must not serve the LAN token.
TEST_F(HttpRoutes, LinksLeadingOutsideTheDirectoriesAre404) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Wine makes no symbolic links";
#endif
  // The token lives in data, outside both served directories. Each link below either leaves them
  // and must be refused, or stays inside and must be served.
  write_file(root_.path() / "data" / "lan-token.txt", "ABC123");
  fs::create_directory_symlink(root_.path() / "data", media() / "data");
  fs::create_symlink(root_.path() / "data" / "lan-token.txt", media() / "token.png");
  fs::create_symlink(root_.path() / "secret.txt", web() / "leak.txt");
  fs::create_directory_symlink(root_.path() / "data", web() / "data");
  fs::create_symlink(media() / "clip.mp4", media() / "alias.mp4");      // inside: served
  fs::create_directory_symlink(web() / "assets", web() / "scripts");    // inside: served
  // Escaping media links answer like media misses, whether the link is to a directory or to a
  // file.
  for (const char* path : {"/media/data/lan-token.txt", "/media/token.png"}) {
    auto answer = http_request(server_.port(), http::verb::get, path);
    EXPECT_EQ(answer.status, 404u) << path;
    EXPECT_EQ(answer.body, "") << path;
  }
  // Escaping web UI links get the index fallback, never the linked content.
  for (const char* path : {"/leak.txt", "/data/lan-token.txt"}) {
    auto answer = http_request(server_.port(), http::verb::get, path);
    EXPECT_EQ(answer.status, 404u) << path;
    EXPECT_EQ(answer.body, kIndex) << path;
  }
  // Links that resolve inside are still served, so containment is judged on the resolved target
  // rather than by refusing every link.
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/media/alias.mp4").body, kVideo);
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/scripts/index-abc.js").body, "console.log(1)");
}

// Web-UI files are kept in memory once settled; a file changed on disk, even
// to the same size, or replaced by a link leading outside, is answered afresh.
TEST_F(HttpRoutes, ChangedWebUiFilesAreServedFresh) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Wine makes no symbolic links";
#endif
  // An hour in the past makes a file count as settled, so it may be kept in memory.
  const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const fs::path script = web() / "assets" / "index-abc.js";
  fs::last_write_time(script, settled);
  // Read twice so the second answer can come from a kept copy.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(http_request(server_.port(), http::verb::get, "/assets/index-abc.js").body, "console.log(1)");
  // Same length as before (14 bytes), so size alone cannot reveal the change.
  write_file(script, "console.log(2)");
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/assets/index-abc.js").body, "console.log(2)");
  // With the old time put back, the answer must still be the new content.
  fs::last_write_time(script, settled);
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/assets/index-abc.js").body, "console.log(2)");
  fs::remove(script);
  // The kept copy must not outlive the file: the link leading out gets the fallback.
  fs::create_symlink(root_.path() / "secret.txt", script);
  auto outside = http_request(server_.port(), http::verb::get, "/assets/index-abc.js");
  EXPECT_EQ(outside.status, 404u);
  EXPECT_EQ(outside.body, kIndex);

  // index.html is kept and refreshed the same way, even when it is served as the 404 fallback
  // body.
  fs::last_write_time(web() / "index.html", settled);
  EXPECT_EQ(http_request(server_.port(), http::verb::get, "/nowhere").body, kIndex);
  write_file(web() / "index.html", "<p>new</p>");
  auto fallback = http_request(server_.port(), http::verb::get, "/nowhere");
  EXPECT_EQ(fallback.status, 404u);
  EXPECT_EQ(fallback.body, "<p>new</p>");
  fs::last_write_time(web() / "index.html", settled);  // kept again, ranges cut from memory
  // Offsets 3 to 5 of "<p>new</p>" are n, e, w.
  auto ranged = http_request(server_.port(), http::verb::get, "/", {{http::field::range, "bytes=3-5"}});
  EXPECT_EQ(ranged.status, 206u);
  EXPECT_EQ(ranged.body, "new");
}

// A kept file rewritten in place to the same size with its modification time
// put back (as `cp -p` or `touch -d` leave it) is answered afresh: its inode
// change time moved. Kept files are served from memory, ranges included.
TEST_F(HttpRoutes, ARewriteKeepingSizeAndTimeIsServedFresh) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the stamp holds no change time on Windows";
#endif
  const fs::path script = web() / "assets" / "index-abc.js";
  // A directory of its own tells when the file's last change has settled.
  StaticDirectory probe(web(), true);
  // Settling depends on real time since the fixture wrote the file, so this polls for up to 10
  // seconds. probe reads the same file as the server.
  ASSERT_TRUE(wait_until([&] {
    auto file = probe.find("/assets/index-abc.js");
    return file && file->cached;
  }, std::chrono::seconds(10)));
  const auto get = [&](std::vector<std::pair<http::field, std::string>> headers = {}) {
    return http_request(server_.port(), http::verb::get, "/assets/index-abc.js", headers).body;
  };
  for (int i = 0; i < 2; ++i) EXPECT_EQ(get(), "console.log(1)");
  // Offsets 8 to 10 of "console.log(1)" are l, o, g, cut from the kept copy.
  EXPECT_EQ(get({{http::field::range, "bytes=8-10"}}), "log");

  const auto modified = fs::last_write_time(script);
  // The kept stamp's file identity, compared below to show that the rewrite reused the same file.
  const auto inode_before = probe.find("/assets/index-abc.js")->cached->stamp.file;
  write_file(script, "console.log(2)");  // truncated and written in place
  // With the time restored and the size equal (both bodies are 14 bytes), only the inode change
  // time differs from the kept stamp.
  fs::last_write_time(script, modified);
  // These ASSERTs stop the test if the write replaced the file or changed its size, since the
  // point would then be lost.
  ASSERT_EQ(file_stamp(script)->file, inode_before);
  ASSERT_EQ(file_stamp(script)->size, 14u);
  EXPECT_EQ(get(), "console.log(2)");
  auto again = probe.find("/assets/index-abc.js");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cached);  // changed just now: read from disk until settled
}

// Accepted names include dots inside a name, spaces, non-ASCII bytes, and names that only begin
// like reserved ones (console, com10). Rejected are empty and dot segments, backslash, colon,
// control bytes, pipe, a trailing dot or space, and reserved device names in any case, with or
// without an extension.
TEST(RequestPath, SegmentRules) {
  for (const char* ok : {"index.html", "a b.png", "..a", "a..b", "\xC3\xA9t\xC3\xA9.mp4", "console.txt", "com10"}) {
    EXPECT_TRUE(is_safe_path_segment(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", "a\\b", "C:", "x:y", "a\x01", "nul", "Aux.json", "COM3", "lpt9.txt",
                          "CONOUT$", "name.", "name ", "a|b", "\xC0\xAE"}) {
    EXPECT_FALSE(is_safe_path_segment(bad)) << bad;
  }
}

// Refusals on /ws give 400 with a message naming the header that failed, and methods other than
// GET give 405. Every answer, refusals included, carries Access-Control-Allow-Origin: *.
TEST_F(HttpRoutes, WebSocketRouteRefusalsAndCors) {
  struct Case {
    http::verb method;
    std::vector<std::pair<http::field, std::string>> headers;
    unsigned status;
    std::string body;
  };
  // A valid upgrade request. Connection lists upgrade beside another token, so the check must find
  // a token within a list.
  const std::vector<std::pair<http::field, std::string>> good = {
      {http::field::connection, "keep-alive, Upgrade"},
      {http::field::upgrade, "websocket"},
      {http::field::sec_websocket_version, "13"},
      {http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ=="}};
  // Copies good without one field, so each case breaks exactly one requirement.
  auto without = [&](http::field field) {
    auto headers = good;
    std::erase_if(headers, [&](const auto& h) { return h.first == field; });
    return headers;
  };
  // Replaces one field's value, keeping the rest valid.
  auto with = [&](http::field field, std::string value) {
    auto headers = without(field);
    headers.emplace_back(field, std::move(value));
    return headers;
  };
  // The header-less GET reports the Connection header, the first check to fail.
  const std::vector<Case> cases = {
      {http::verb::get, {}, 400, "Connection header did not include 'upgrade'"},
      {http::verb::head, good, 405, ""},
      {http::verb::get, without(http::field::upgrade), 400, "`Upgrade` header did not include 'websocket'"},
      {http::verb::get, with(http::field::upgrade, "h2c"), 400, "`Upgrade` header did not include 'websocket'"},
      {http::verb::get, with(http::field::sec_websocket_version, "8"), 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      {http::verb::get, without(http::field::sec_websocket_key), 400, "`Sec-WebSocket-Key` header missing"},
      {http::verb::post, good, 405, ""},
  };
  for (const auto& c : cases) {
    auto answer = http_request(server_.port(), c.method, "/ws", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.header(http::field::access_control_allow_origin), "*");
  }
  // HEAD reaches the upgrade check, which names the method (the body is not sent on HEAD).
  EXPECT_EQ(http_request(server_.port(), http::verb::head, "/ws", good).header(http::field::content_length),
            std::to_string(std::string_view("Request method must be `GET`").size()));

  // An OPTIONS request with Access-Control-Request-Method is a preflight. It is allowed whatever
  // the origin and requested headers.
  auto preflight = http_request(server_.port(), http::verb::options, "/ws",
                                {{http::field::origin, "http://other.example"},
                                 {http::field::access_control_request_method, "GET"},
                                 {http::field::access_control_request_headers, "x-custom"}});
  EXPECT_EQ(preflight.status, 200u);
  EXPECT_EQ(preflight.header(http::field::access_control_allow_origin), "*");
  EXPECT_EQ(preflight.header(http::field::access_control_allow_methods), "GET,OPTIONS");
  EXPECT_EQ(preflight.header(http::field::access_control_allow_headers), "*");

  // Without Access-Control-Request-Method it is no preflight: refused like any other method.
  auto plain_options = http_request(server_.port(), http::verb::options, "/ws", {{http::field::origin, "http://other.example"}});
  EXPECT_EQ(plain_options.status, 405u);
  EXPECT_EQ(plain_options.header(http::field::access_control_allow_origin), "*");
  EXPECT_FALSE(plain_options.has(http::field::access_control_allow_methods));
}

// Without a web UI directory every non-media path answers a fixed 503 text, and HEAD gets the same
// status with no body. Other methods still get 405, and media is still served.
TEST(HttpWithoutWebUi, AnswersFixed503ButServesMedia) {
  TempDir root;
  write_file(root.path() / "media" / "a.gif", "gif");
  LiveServer server(std::make_shared<LanServerState>(), std::nullopt, root.path() / "media");
  for (const char* path : {"/", "/index.html", "/some/page"}) {
    auto answer = http_request(server.port(), http::verb::get, path);
    EXPECT_EQ(answer.status, 503u);
    EXPECT_EQ(answer.body, "Vontre web UI is unavailable. Build the frontend and relaunch.");
    // Pins the message length as well, so a changed wording fails here too.
    EXPECT_EQ(answer.body.size(), 62u);
    EXPECT_EQ(answer.header(http::field::content_type), "text/plain; charset=utf-8");
  }
  auto head = http_request(server.port(), http::verb::head, "/");
  EXPECT_EQ(head.status, 503u);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(http_request(server.port(), http::verb::delete_, "/").status, 405u);
  auto media = http_request(server.port(), http::verb::get, "/media/a.gif");
  EXPECT_EQ(media.status, 200u);
  EXPECT_EQ(media.header(http::field::content_type), "image/gif");
}

// A first connection sends garbage and closes, and the server must keep accepting. Then three
// requests share one HTTP/1.1 connection, which stays open by default.
TEST(HttpConnections, KeepAliveServesSeveralRequestsAndBadRequestsDoNotStopTheServer) {
  TempDir root;
  write_file(root.path() / "web" / "index.html", kIndex);
  LiveServer server(std::make_shared<LanServerState>(), root.path() / "web", std::nullopt);
  {
    asio::io_context ioc;
    asio::ip::tcp::socket socket(ioc);
    socket.connect({asio::ip::address_v4::loopback(), server.port()});
    // The socket closes at the end of this block, right after the garbage is sent.
    asio::write(socket, asio::buffer(std::string("NOT HTTP AT ALL\r\n\r\n")));
  }
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), server.port()));
  // Shared across reads, because bytes read past one response would belong to the next.
  beast::flat_buffer buffer;
  for (int i = 0; i < 3; ++i) {
    http::request<http::empty_body> request{http::verb::get, "/", 11};
    http::write(stream, request);
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response.body(), kIndex);
  }
}

}  // namespace
}  // namespace vontre::test

namespace vontre::test {
namespace {

// A phone playing a video reads it steadily but slowly: the download outlasts
// the request timeout and must still arrive whole, since every write moves.
TEST(HttpConnections, SlowButSteadyDownloadIsNotCutByTheRequestTimeout) {
  TempDir root;
  const std::string video(8 * 1024 * 1024, 'v');
  write_file(root.path() / "media" / "big.mp4", video);
  auto state = std::make_shared<LanServerState>();
  // Far longer than any one write takes even on a loaded machine, far shorter
  // than the whole download at the client's pace (about 2.5 s).
  state->http_timeout = std::chrono::milliseconds(800);
  // A null web UI directory: only media is routed, which is all this test needs.
  LiveServer server(state, std::nullopt, root.path() / "media");

  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.open(asio::ip::tcp::v4());
  // Set before connect so the small window holds from the start. The server's writes then wait on
  // the client's pace instead of the file fitting in socket buffers.
  socket.set_option(asio::socket_base::receive_buffer_size(128 * 1024));
  socket.connect({asio::ip::address_v4::loopback(), server.port()});
  // Connection: close makes the server end the connection after the body, so the loop below stops
  // at end of file.
  asio::write(socket, asio::buffer(std::string("GET /media/big.mp4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));

  const auto started = std::chrono::steady_clock::now();
  std::string received;
  // At most 64 KiB per read every 20 ms caps the pace near 3.2 MiB/s, so 8 MiB takes at least 2.5
  // s.
  std::vector<char> chunk(64 * 1024);
  boost::system::error_code ec;
  while (!ec) {
    // The bytes are appended before the error is checked, since a read that ends the loop can
    // still carry data.
    const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
    received.append(chunk.data(), n);
    // The slow client's own pace (what is under test), not a synchronisation.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Proves the download outlasted the 800 ms timeout, so a finished transfer shows the timeout did
  // not cut it.
  EXPECT_GT(std::chrono::steady_clock::now() - started, state->http_timeout);
  // The headers arrive in the same stream, so the body is everything after the first blank line.
  const std::size_t body = received.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(received.size() - body - 4, video.size());
}

}  // namespace
}  // namespace vontre::test

namespace vontre::test {
namespace {

// A connection that sends no request, or stops in the middle of one, is
// closed once the request timeout has passed.
TEST(HttpConnections, SilentConnectionsAreClosedAfterTheRequestTimeout) {
  auto state = std::make_shared<LanServerState>();
  state->http_timeout = std::chrono::milliseconds(200);
  TempDir root;
  write_file(root.path() / "web" / "index.html", kIndex);
  LiveServer server(state, root.path() / "web", std::nullopt);
  // The empty entry sends nothing. The other sends headers without the closing blank line, a
  // request stopped midway.
  for (const std::string sent : {"", "GET / HTTP/1.1\r\nHost: x\r\n"}) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), server.port()));
    asio::write(stream.socket(), asio::buffer(sent));
    // If the server never closed, this client deadline would end the read with a timeout error
    // instead of eof.
    stream.expires_after(std::chrono::seconds(5));  // far beyond the server's limit
    std::array<char, 64> bytes{};
    boost::system::error_code ec;
    stream.async_read_some(asio::buffer(bytes), [&](boost::system::error_code e, std::size_t) { ec = e; });
    ioc.run();
    // eof means the server closed the connection before the client's own deadline.
    EXPECT_EQ(ec, asio::error::eof) << sent;
  }
}

}  // namespace
}  // namespace vontre::test

