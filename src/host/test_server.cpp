#include "host/test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "host/files.h"

namespace testhttp {

namespace fs = std::filesystem;

namespace {

// Largest piece given to the sink at once: a 150 KiB body without faults goes out as 64, 64 and 22
// KiB.
constexpr std::size_t kChunk = 64 * 1024;

// The listening socket, to deepen its queue: bursts of parallel connections must not be dropped.
template <class S>
struct Exposed : S {
  using S::S;
  // Listening again on a bound socket replaces its backlog; the system may cap the number lower.
  void Deepen() { ::listen(this->svr_sock_, 512); }
};

// Owns both handles. The OpenSSL free functions accept null, so a half-filled object can be
// destroyed when making the certificate throws.
struct Tls {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  ~Tls() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension is freed here.
void AddExt(X509* x, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test server: cannot make a certificate extension");
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, written as PEM to `pemPath`.
void MakeCertificate(Tls& tls, const std::string& pemPath) {
  tls.key = EVP_EC_gen("P-256");
  tls.cert = X509_new();
  if (!tls.key || !tls.cert) throw std::runtime_error("test server: cannot make a key");
  X509* x = tls.cert;
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::random_device{}() & 0x7fffffff));
  // Starting an hour back tolerates small clock differences; the end is seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 86400);
  X509_set_pubkey(x, tls.key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  // Marked as a CA so that a client can load the PEM file as its trust root; the address entry
  // below lets host verification match a URL that uses the IP.
  AddExt(x, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(x, NID_subject_alt_name, "IP:127.0.0.1");
  // Signing comes last because the signature covers every field set above.
  if (!X509_sign(x, tls.key, EVP_sha256())) throw std::runtime_error("test server: cannot sign");
  std::FILE* f = std::fopen(pemPath.c_str(), "wb");
  if (!f) throw std::runtime_error("test server: cannot write " + pemPath);
  PEM_write_X509(f, x);
  std::fclose(f);
}

}  // namespace

// The server's library is not built for the thread sanitizer, so the ordering its own atomics and static
// initialisation give is invisible to it: the memory reads it makes through intercepted calls are noise.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

struct TestServer::Impl {
  std::string folder, tmp, ca;
  bool tls = false;
  // Declared before `server`, so it outlives the server even when the constructor throws.
  Tls keys;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards the fields below, which handler threads and test calls share. Those above are set up by
  // the constructor.
  mutable std::mutex lock;
  std::condition_variable wake;
  mutable std::condition_variable arrived;
  // A counter, not a flag: a stall ends when the number differs from the one it started with, so a
  // release frees the stalls in progress and leaves later ones alone.
  std::uint64_t releases = 0;
  bool stopping = false;
  std::map<std::string, Fault, std::less<>> faults;
  std::map<std::string, int, std::less<>> counts;
  int total = 0;
  std::vector<PostSeen> posts;

  // Counts the request, even for a path with no file, and returns a copy of its fault. A positive
  // `times` counts down: with 2, two requests get the fault, the second erases it and the third is
  // served normally. Zero or less keeps it until it is cleared.
  Fault Seen(const std::string& path) {
    std::lock_guard g(lock);
    ++counts[path];
    ++total;
    arrived.notify_all();
    auto it = faults.find(path);
    if (it == faults.end()) return Fault{};
    const Fault f = it->second;
    if (f.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }

  void Stall(double seconds) {
    std::unique_lock g(lock);
    const std::uint64_t at = releases;
    wake.wait_for(g, std::chrono::duration<double>(seconds), [&] { return stopping || releases != at; });
  }

  // The file behind a URL path, or empty when it is missing or outside the folder.
  std::string FileOf(const std::string& path) const {
    // relative_path drops a leading root, which would otherwise replace the folder when joined.
    // With the folder "/srv", "a/../b" becomes "/srv/b", while "../x" becomes "/x", whose relative
    // form starts with ".." and is refused.
    const fs::path p = (fs::path(folder) / fs::path(path).relative_path()).lexically_normal();
    const auto rel = p.lexically_relative(folder);
    std::error_code ec;
    if (rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(p, ec)) return {};
    return p.string();
  }

  void Get(const httplib::Request& req, httplib::Response& res) {
    // Without the leading slash the path has the form that Put, SetFault and Count take, such as
    // "a/b".
    const std::string path = req.path.substr(req.path.empty() || req.path[0] != '/' ? 0 : 1);
    const Fault f = Seen(path);
    // A negative `stallAfter` delays the whole reply; otherwise the stall happens inside the body,
    // in `step`.
    if (f.stallSeconds > 0 && f.stallAfter < 0) Stall(f.stallSeconds);
    // Redirect and status faults come before the file lookup, so their paths need no file.
    if (!f.redirect.empty()) {
      res.set_redirect(f.redirect, 302);
      return;
    }
    if (f.status) {
      res.status = f.status;
      res.set_content("status " + std::to_string(f.status), "text/plain");
      return;
    }
    const std::string file = FileOf(path);
    if (file.empty()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Shared because the content provider runs after this method has returned.
    auto body = std::make_shared<std::string>();
    {
      std::ifstream in(file, std::ios::binary);
      body->assign(std::istreambuf_iterator<char>(in), {});
    }
    if (f.wrongBytes)
      for (auto& c : *body) c = static_cast<char>(~c);
    // Shared by the copies of both lambdas, so that the body stalls once per response.
    auto stalled = std::make_shared<bool>(false);
    // Bytes that may go before the next fault takes effect.
    auto limit = [f, body, stalled](std::size_t offset) {
      // With a body of 100000 bytes and `stallAfter` 70000, the pieces are 65536 and 4464, then
      // the stall, then 30000.
      std::size_t end = body->size();
      if (f.truncateAt >= 0) end = std::min(end, static_cast<std::size_t>(f.truncateAt));
      if (f.stallAfter >= 0 && !*stalled) end = std::min(end, static_cast<std::size_t>(f.stallAfter));
      return end > offset ? std::min(kChunk, end - offset) : std::size_t{0};
    };
    auto step = [this, f, body, stalled, limit](std::size_t offset, httplib::DataSink& sink) {
      if (f.stallAfter >= 0 && !*stalled && offset >= static_cast<std::size_t>(f.stallAfter)) {
        *stalled = true;
        if (f.stallSeconds > 0) Stall(f.stallSeconds);
      }
      // Returning false makes the library drop the connection. A declared length still names the
      // full body, so the client sees a transfer cut short.
      if (f.truncateAt >= 0 && offset >= static_cast<std::size_t>(f.truncateAt)) return false;  // closes
      const std::size_t n = limit(offset);
      if (n) return sink.write(body->data() + offset, n);
      if (offset >= body->size()) {
        // A chunked response has no length to end it, so done() must send the final chunk.
        if (f.noLength) sink.done();
        return true;
      }
      return true;
    };
    if (f.noLength) {
      res.set_chunked_content_provider("application/octet-stream", [step](std::size_t offset, httplib::DataSink& sink) {
        return step(offset, sink);
      });
    } else {
      res.set_content_provider(
          body->size(), "application/octet-stream",
          [step](std::size_t offset, std::size_t, httplib::DataSink& sink) { return step(offset, sink); });
    }
  }

  // Echoes the content type, a newline and the body. Of the fault, only the stall and the status
  // apply here.
  void Post(const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path.substr(req.path.empty() || req.path[0] != '/' ? 0 : 1);
    const Fault f = Seen(path);
    const std::string type = req.get_header_value("Content-Type");
    {
      // Stored before the stall, so posts() can show a request whose reply is still held back.
      std::lock_guard g(lock);
      posts.push_back({path, type, req.body});
    }
    if (f.stallSeconds > 0) Stall(f.stallSeconds);
    res.status = f.status ? f.status : 200;
    res.set_content(type + "\n" + req.body, "text/plain");
  }
};

TestServer::TestServer(std::string folder) : TestServer(std::move(folder), Options{}) {}

TestServer::TestServer(std::string folder, Options options) : impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  m.folder = std::move(folder);
  fs::create_directories(m.folder);
  m.tls = options.tls;
  if (m.tls) {
    // Made only for TLS; an empty `tmp` tells the destructor there is nothing to remove.
    m.tmp = host::FreshTempDir("qel-srv-");
    m.ca = m.tmp + "/ca.pem";
    MakeCertificate(m.keys, m.ca);
    auto s = std::make_unique<Exposed<httplib::SSLServer>>(m.keys.cert, m.keys.key);
    m.server = std::move(s);
  } else {
    m.server = std::make_unique<Exposed<httplib::Server>>();
  }
  auto& svr = *m.server;
  // A stalled request occupies its thread throughout, so at least four are kept to let others
  // proceed.
  const int threads = std::max(4, options.threads);
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  svr.set_keep_alive_max_count(100000);
  svr.set_keep_alive_timeout(2);
  svr.set_tcp_nodelay(true);
  svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->Get(req, res); });
  svr.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->Post(req, res); });
  // A requested port that cannot be bound falls back to a free one, so callers should take the
  // number from port() or Url().
  m.port = options.port > 0 && svr.bind_to_port("127.0.0.1", options.port) ? options.port : 0;
  if (m.port == 0) m.port = svr.bind_to_any_port("127.0.0.1");
  if (m.port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  // The socket exists only after binding. The cast must name the type created above, which the
  // same flag chose.
  if (m.tls)
    static_cast<Exposed<httplib::SSLServer>&>(svr).Deepen();
  else
    static_cast<Exposed<httplib::Server>&>(svr).Deepen();
  m.thread = std::thread([&svr] { svr.listen_after_bind(); });
  // stop() is only heard once the accept loop runs.
  while (!svr.is_running()) std::this_thread::yield();
}

// The order matters: stalled handlers are woken first so that they don't hold up the shutdown,
// then the accept loop is stopped and joined, and only then is the server destroyed.
TestServer::~TestServer() {
  auto& m = *impl_;
  {
    std::lock_guard g(m.lock);
    m.stopping = true;
  }
  m.wake.notify_all();
  m.server->stop();
  if (m.thread.joinable()) m.thread.join();
  m.server.reset();
  if (!m.tmp.empty()) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m.tmp, ec);
  }
}

int TestServer::port() const { return impl_->port; }
const std::string& TestServer::folder() const { return impl_->folder; }
const std::string& TestServer::caFile() const { return impl_->ca; }

std::string TestServer::Url(std::string_view path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + "/" +
         std::string(path);
}

// Creates parent folders and replaces an existing file. Get reads the file anew for each request,
// so new content needs no restart.
void TestServer::Put(std::string_view path, std::string_view content) const {
  const fs::path p = fs::path(impl_->folder) / fs::path(path);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("test server: cannot write " + p.string());
}

void TestServer::Put(std::string_view path, const std::vector<std::uint8_t>& content) const {
  Put(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

// Replaces any earlier fault for the path, including what was left of its countdown.
void TestServer::SetFault(std::string path, Fault fault) {
  std::lock_guard g(impl_->lock);
  impl_->faults[std::move(path)] = std::move(fault);
}

void TestServer::ClearFault(std::string_view path) {
  std::lock_guard g(impl_->lock);
  if (auto it = impl_->faults.find(path); it != impl_->faults.end()) impl_->faults.erase(it);
}

void TestServer::ClearFaults() {
  std::lock_guard g(impl_->lock);
  impl_->faults.clear();
}

void TestServer::ReleaseStalls() {
  {
    // Changed under the lock so that a handler between its check and its wait cannot miss the
    // wake-up.
    std::lock_guard g(impl_->lock);
    ++impl_->releases;
  }
  impl_->wake.notify_all();
}

int TestServer::Count(std::string_view path) const {
  std::lock_guard g(impl_->lock);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

// Counts run from the server's start, so to wait for one more request pass the present count plus
// one. Returns at once if the count is already reached, and false on timeout.
bool TestServer::WaitForCount(std::string_view path, int count, double seconds) const {
  std::unique_lock g(impl_->lock);
  return impl_->arrived.wait_for(g, std::chrono::duration<double>(seconds), [&] {
    auto it = impl_->counts.find(path);
    return it != impl_->counts.end() && it->second >= count;
  });
}

int TestServer::Total() const {
  std::lock_guard g(impl_->lock);
  return impl_->total;
}

// Returns a copy, so the caller can read it while handlers go on adding.
std::vector<TestServer::PostSeen> TestServer::posts() const {
  std::lock_guard g(impl_->lock);
  return impl_->posts;
}

}  // namespace testhttp
