#pragma once
// A loopback HTTP(S) server for tests and the launcher: bound to 127.0.0.1 on a free port, it serves a
// folder and answers POSTs, and on request per path it answers with a status, stalls, truncates, sends
// wrong bytes, drops the length or redirects. Every request is counted per path. A pool of threads and a deep listen
// queue keep 20 parallel transfers plus stalled ones from starving each other.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testhttp {

class TestServer {
 public:
  struct Fault {
    int status = 0;                // answer with this status and the body "status <n>" instead of the file
    double stallSeconds = 0;       // hold the answer this long (real time; ReleaseStalls or the end frees it)
    std::int64_t stallAfter = -1;  // -1: stall before the headers; else after this many body bytes
    std::int64_t truncateAt = -1;  // announce the full length, then close after this many body bytes
    bool wrongBytes = false;       // every body byte inverted, same length
    bool noLength = false;         // chunked, with no Content-Length
    std::string redirect;          // answer 302 with this Location
    int times = 0;                 // 0: every request; else only the next n, then the fault is gone
  };

  struct Options {
    bool tls = false;  // https with a fresh self-signed certificate for 127.0.0.1 (see caFile)
    int threads = 64;
    int port = 0;  // this port when it is free; otherwise (and with 0) any free one
  };

  struct PostSeen {
    std::string path, contentType, body;
  };

  // Serves the files under `folder` (made when missing).
  explicit TestServer(std::string folder);
  TestServer(std::string folder, Options options);
  ~TestServer();  // frees the stalls, stops and joins
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  const std::string& folder() const;
  // "http://127.0.0.1:<port>/" + path (https with tls).
  std::string Url(std::string_view path) const;
  // The PEM file of the certificate to trust (tls only).
  const std::string& caFile() const;

  // Writes a file under the folder (sub-folders made).
  void Put(std::string_view path, std::string_view content) const;
  void Put(std::string_view path, const std::vector<std::uint8_t>& content) const;

  // `path` as in the URL without the leading "/" and without the query.
  void SetFault(std::string path, Fault fault);
  void ClearFault(std::string_view path);
  void ClearFaults();
  // Ends the stalls under way now (later requests stall again while their fault stands).
  void ReleaseStalls();

  // Requests seen for a path (GET and POST), and in all.
  int Count(std::string_view path) const;
  int Total() const;
  // Blocks until `count` requests for the path have arrived or `seconds` of real time have passed.
  bool WaitForCount(std::string_view path, int count, double seconds = 10) const;
  std::vector<PostSeen> posts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testhttp
