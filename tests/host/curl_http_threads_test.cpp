// The curl host against the loopback server: transfers run on the host's worker, and each test waits for
// their explicit end before it reads the results on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/curl_http.h"
#include "support/host_fixture.h"
#include "support/loopback_fixture.h"
#include "host/test_server.h"

using host::CurlHttp;
using platform::HttpPostResult;
using platform::IHttpRequest;
using testhttp::TestServer;
using Fault = testhttp::TestServer::Fault;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Byte i is a letter that steps by 7, with one extra step after every 251 bytes. The shift keeps
// the 26-letter cycle from repeating unchanged, so lost or moved blocks show up in a comparison: i
// = 1 gives 'h', and i = 251 gives (1757 + 1) % 26 = 16, 'q', where the plain cycle would give
// 'p'.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

std::string Text(std::vector<std::uint8_t> v) { return std::string(v.begin(), v.end()); }

class CurlTest : public LoopbackHostTest {
 protected:
  CurlHttp& curl() { return *host().http; }
  // A GET waited for to its end.
  std::shared_ptr<IHttpRequest> Fetch(const std::string& url) {
    // Read before Get, because the worker may end the transfer before the next statement runs; a
    // count taken later could already include it, and before + 1 would never come. The helper
    // relies on no other transfer ending meanwhile.
    const auto before = curl().endedTransfers();
    auto r = platform::http().Get(url);
    if (!r->isDone()) {
      EXPECT_TRUE(curl().WaitForEnded(before + 1, 10s)) << url;
    }
    EXPECT_TRUE(r->isDone()) << url;
    return r;
  }
  // A POST whose result has reached the main thread.
  HttpPostResult Post(const std::string& url, const std::string& body, const std::string& type, double timeout) {
    std::optional<HttpPostResult> result;
    platform::http().Post(url, body, type, timeout, [&](HttpPostResult r) { result = std::move(r); });
    EXPECT_FALSE(result) << "the result arrives at a later frame";
    // Each round lets the worker go idle and then runs a frame, where the callback can fill the
    // result. The loop stops at the first result and gives up after 100 rounds.
    for (int i = 0; i < 100 && !result; ++i) {
      curl().WaitForIdle(10s);
      frame();
    }
    EXPECT_TRUE(result) << url;
    // A missing result has already failed the test above; the default value lets the caller's
    // checks run without reading an empty optional.
    return result.value_or(HttpPostResult{});
  }
};

TEST_F(CurlTest, ABodyArrivesWithItsProgressAndStatus) {
  const std::string body = Pattern(300 * 1024);
  server->Put("dir/a.bin", body);
  auto r = Fetch(server->Url("dir/a.bin"));
  EXPECT_EQ(r->error(), "");
  EXPECT_EQ(r->progress(), 1.f);
  EXPECT_EQ(r->bytesReceived(), body.size());
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(Text(r->TakeBody()), body);
  EXPECT_TRUE(r->TakeBody().empty());  // moved out once
  // One Get costs the server exactly one request.
  EXPECT_EQ(server->Count("dir/a.bin"), 1);
}

TEST_F(CurlTest, ServerFaultsReachTheRequest) {
  const std::string body = Pattern(200 * 1024);
  server->Put("f.bin", body);
  // sameBody counts only for rows with an empty error, since the failure branch never looks at it.
  struct Case {
    const char* name;
    Fault fault;
    std::string error;  // a part of it; empty: success
    bool sameBody;
  } cases[] = {
      {"404", {.status = 404}, "404", false},
      {"500", {.status = 500}, "HTTP/1.1 500 Internal Server Error", false},
      {"truncated", {.truncateAt = 1000}, "transfer closed", false},
      {"truncated without length", {.truncateAt = 1000, .noLength = true}, "transfer closed", false},
      {"wrong bytes", {.wrongBytes = true}, "", false},
      {"no length", {.noLength = true}, "", true},
      {"redirect to http", {.redirect = "/f2.bin"}, "", true},
      {"redirect to file", {.redirect = "file:///etc/hostname"}, "file", false},
  };
  server->Put("f2.bin", body);
  for (const auto& c : cases) {
    // All rows reuse one path, so each pass sets its own fault before fetching.
    server->SetFault("f.bin", c.fault);
    auto r = Fetch(server->Url("f.bin"));
    if (c.error.empty()) {
      EXPECT_EQ(r->error(), "") << c.name;
      auto got = Text(r->TakeBody());
      EXPECT_EQ(got.size(), body.size()) << c.name;
      // With wrong bytes the transfer still succeeds at the full 204800 bytes, but the content
      // differs. The host passes such a body on without an error, so detecting corruption is left
      // to whoever takes the body.
      EXPECT_EQ(got == body, c.sameBody) << c.name;
      EXPECT_EQ(r->progress(), 1.f) << c.name;
    } else {
      EXPECT_NE(r->error().find(c.error), std::string::npos) << c.name << ": " << r->error();
      // A failed request hands out no partial body, even when 1000 bytes were sent before the cut.
      EXPECT_TRUE(r->TakeBody().empty()) << c.name;
    }
  }
  // A missing file is a 404 of its own.
  auto missing = Fetch(server->Url("none.bin"));
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(missing->responseCode(), 404);
}

TEST_F(CurlTest, AStalledTransferShowsItsBytesAndEndsWhenAborted) {
  server->Put("s.bin", Pattern(100000));
  server->SetFault("s.bin", {.stallSeconds = 60, .stallAfter = 5000});
  const auto before = curl().endedTransfers();
  auto r = platform::http().Get(server->Url("s.bin"));
  // Wait for the first bytes: the request shows progress without being done.
  for (int i = 0; i < 1000 && r->bytesReceived() < 5000; ++i) curl().WaitForIdle(5ms);
  EXPECT_EQ(r->bytesReceived(), 5000u);
  // Progress is the received share of the full length: 5000 / 100000 = 0.05. The stall holds the
  // transfer at that point, which makes the exact byte count above a steady value to test.
  EXPECT_NEAR(r->progress(), 0.05f, 1e-6);
  EXPECT_FALSE(r->isDone());
  EXPECT_EQ(curl().activeTransfers(), 1u);
  r->Abort();
  // Abort marks the request done at once on the calling thread, while the worker ends its transfer
  // later. That is why the active count is checked only after the wait below.
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->error(), IHttpRequest::kAborted);
  EXPECT_TRUE(curl().WaitForEnded(before + 1, 10s));
  EXPECT_EQ(curl().activeTransfers(), 0u);
  // Dropping the last handle aborts as well.
  platform::http().Get(server->Url("s.bin")).reset();
  // The explicit abort was the first end after the saved count, so the dropped handle must supply
  // the second.
  EXPECT_TRUE(curl().WaitForEnded(before + 2, 10s));
  server->ReleaseStalls();
}

TEST_F(CurlTest, TwentyParallelTransfersPassStalledOnes) {
  server->SetFault("stall", {.stallSeconds = 60});
  std::vector<std::shared_ptr<IHttpRequest>> stalled, normal;
  for (int i = 0; i < 5; ++i) stalled.push_back(platform::http().Get(server->Url("stall")));
  // Taken after the stalled requests start. They stay open during the test, so only the 20 normal
  // transfers can bring the count to before + 20.
  const auto before = curl().endedTransfers();
  for (int i = 0; i < 20; ++i) {
    // Every body has its own length, p3 for instance 50003 bytes, so a body delivered to the wrong
    // request is noticed.
    server->Put("p" + std::to_string(i), Pattern(50000 + i));
    normal.push_back(platform::http().Get(server->Url("p" + std::to_string(i))));
  }
  ASSERT_TRUE(curl().WaitForEnded(before + 20, 20s));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(normal[i]->error(), "") << i;
    EXPECT_EQ(normal[i]->TakeBody().size(), 50000u + i) << i;
  }
  for (const auto& s : stalled) EXPECT_FALSE(s->isDone());
  // Dropping these last handles aborts the five transfers before the server lets its stalls go.
  stalled.clear();
  server->ReleaseStalls();
}

TEST_F(CurlTest, TheBodySizeCapIsASetting) {
  host().settings.Set(CurlHttp::kMaxBodySetting, "1000");
  server->Put("big", Pattern(2000));
  // Exactly at the limit: 1000 bytes must still pass, as only a larger body is refused.
  server->Put("small", Pattern(1000));
  const std::string local = host().dataDir() + "/big.local";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // fetched.
  std::ofstream(local, std::ios::binary) << Pattern(2000);
  auto unchunked = Fetch(server->Url("big"));
  EXPECT_EQ(unchunked->error(), "body larger than the limit of 1000 bytes");
  // Without an announced length the host can't refuse up front and has to notice the excess while
  // bytes arrive.
  server->SetFault("big", {.noLength = true});
  auto chunked = Fetch(server->Url("big"));
  EXPECT_EQ(chunked->error(), "body larger than the limit of 1000 bytes");
  auto file = Fetch("file://" + local);
  EXPECT_EQ(file->error(), "body larger than the limit of 1000 bytes");
  auto fits = Fetch(server->Url("small"));
  EXPECT_EQ(fits->error(), "");
  EXPECT_EQ(fits->TakeBody().size(), 1000u);
}

TEST_F(CurlTest, FilesAndPackagePathsAreReadOffTheMainThread) {
  const std::string big = Pattern(3 * 1024 * 1024 + 17);  // several slices
  // The spaces go into the file URL unescaped, so the host has to accept a raw path.
  const std::string path = host().dataDir() + "/local dir/a file.bin";
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << big;
  fs::create_directories(host().dataDir() + "/package/sub");
  std::ofstream(host().dataDir() + "/package/sub/p.txt", std::ios::binary) << "packaged";
  // This file really exists one level above the package folder, where assets/../secret.txt would
  // lead. The error expected for that URL therefore shows that the path is refused, not that the
  // file is absent.
  std::ofstream(host().dataDir() + "/secret.txt", std::ios::binary) << "outside";
  std::ofstream(host().dataDir() + "/empty.txt", std::ios::binary);

  struct Case {
    std::string url, body, error;
  } cases[] = {
      {"file://" + path, big, ""},
      {"file://" + host().dataDir() + "/empty.txt", "", ""},
      {"jar:file:///data/app/base.apk!/assets/sub/p.txt", "packaged", ""},
      {"file://" + host().dataDir() + "/nothing", "", "Couldn't open file"},
      {"file://" + host().dataDir(), "", "Couldn't open file"},  // a folder
      {"jar:file:///data/app/base.apk!/assets/../secret.txt", "", "Couldn't open file"},
      {"ftp://127.0.0.1/x", "", "Protocol \"ftp\" not supported"},
  };
  for (const auto& c : cases) {
    auto r = Fetch(c.url);
    if (c.error.empty()) {
      EXPECT_EQ(r->error(), "") << c.url;
      // This holds for the empty file too: zero bytes of zero still count as complete.
      EXPECT_EQ(r->progress(), 1.f) << c.url;
      EXPECT_EQ(r->bytesReceived(), c.body.size()) << c.url;
      EXPECT_EQ(Text(r->TakeBody()), c.body) << c.url;
    } else {
      EXPECT_NE(r->error().find(c.error), std::string::npos) << c.url << ": " << r->error();
    }
  }
}

TEST_F(CurlTest, PostReturnsTheBodyWhateverTheStatus) {
  auto ok = Post(server->Url("api/echo"), "{\"a\":1}", "application/json", 30);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "application/json\n{\"a\":1}");  // the type exactly as given, no charset added

  server->SetFault("api/fail", {.status = 500});
  auto failed = Post(server->Url("api/fail"), "x", "text/plain", 30);
  // ok says that an answer arrived, not that the server was content; callers must look at status
  // as well.
  EXPECT_TRUE(failed.ok);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "text/plain\nx");

  // Not a bare media type: refused before anything is sent.
  for (const std::string type : {"text/plain; charset=utf-8", "text/plain\r\nX-Injected: 1", "json", ""}) {
    auto refused = Post(server->Url("api/echo"), "x", type, 30);
    EXPECT_FALSE(refused.ok) << type;
    EXPECT_NE(refused.error.find("invalid media type"), std::string::npos) << type;
  }
  // The one request is the first POST of this test; none of the four refused types added to it.
  EXPECT_EQ(server->Count("api/echo"), 1);
}

TEST_F(CurlTest, APostThatTakesTooLongFails) {
  server->SetFault("api/slow", {.stallSeconds = 60});
  // The 0.2 second limit runs out long before the 60 second stall does.
  auto r = Post(server->Url("api/slow"), "x", "text/plain", 0.2);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  server->ReleaseStalls();
}

class TlsTest : public CurlTest {
 protected:
  void SetUp() override {
    // Calls HostTest directly and passes over LoopbackHostTest, because this class makes its own
    // TLS server. It has to come first, since the server's folder is taken from host().
    HostTest::SetUp();
    server = std::make_unique<TestServer>(host().dataDir() + "/www", TestServer::Options{.tls = true});
    server->Put("t.txt", "over tls");
  }
};

TEST_F(TlsTest, PeersAreVerifiedAndATestCaComesOnlyFromTheSetting) {
  auto untrusted = Fetch(server->Url("t.txt"));
  EXPECT_NE(untrusted->error(), "");
  // The handshake fails before any request is sent, so the server never counts one.
  EXPECT_EQ(server->Count("t.txt"), 0);

  // Set between two fetches on the same running host, so the next transfer must pick up the new
  // value.
  host().settings.Set(CurlHttp::kCaFileSetting, server->caFile());
  auto trusted = Fetch(server->Url("t.txt"));
  EXPECT_EQ(trusted->error(), "");
  EXPECT_EQ(Text(trusted->TakeBody()), "over tls");

  // The right CA does not excuse a name the certificate does not carry.
  auto wrongName = Fetch("https://localhost:" + std::to_string(server->port()) + "/t.txt");
  // The server, port and CA setting are the same as in the fetch that worked; only the host name
  // in the URL differs.
  EXPECT_NE(wrongName->error(), "");
}

}  // namespace
