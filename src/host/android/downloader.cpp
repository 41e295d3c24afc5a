/*
 * Runs file transfers, each on a thread of its own, and turns their outcome into text messages for
 * one send callback. Start stores a job in a list and launches Run, which either plays a scripted
 * answer or fetches the URL with libcurl into a temporary file and renames it over the target. One
 * lock guards the list, the running count and the stopped flag. Finished jobs stay listed until
 * Reap or Stop takes them out and joins them. HeadSize stands apart: it blocks its caller and
 * touches no job.
 */
#include "host/android/downloader.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/curl_http.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace host::android {

namespace {


// Run and HeadSize can each be the first to need libcurl, on different threads; call_once lets one
// of them initialise it while the others wait.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Start reads this on its caller's thread and keeps the result in the job, so a later change of
// the setting does not reach a download already started.
std::string CaFile() {
  if (!platform::IsInstalled() || !platform::Installed().settings) return {};
  return platform::settings().GetString(CurlHttp::kCaFileSetting, "");
}

// A name beside the target, unique to this writer.
std::string TempPath(const std::string& target) {
  // The pid separates processes and the counter separates writers within one: "a.zip" gives
  // "a.zip.part-4711-0", then "a.zip.part-4711-1". A suffix keeps the file in the target's
  // directory, where a rename can replace the target in one step.
  static std::atomic<unsigned> counter{0};
  return target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

void Common(CURL* e, const std::string& url, const std::string& caFile) { CurlHttp::ApplySafeOptions(e, url, caFile); }

struct Easy {
  CURL* e = curl_easy_init();
  ~Easy() {
    if (e) curl_easy_cleanup(e);
  }
};

// Writes the whole text to a temporary name and renames it over `path`; false with `error` set on failure.
bool WriteWhole(const std::string& path, const std::string& body, std::string& error) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  // A failure here is not examined; the fopen below then fails and is what gets reported.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const std::string temp = TempPath(path);
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  const bool wrote = std::fwrite(body.data(), 1, body.size(), f) == body.size();
  // fclose flushes the last buffered bytes, so a full disk may show up only here. It runs after a
  // failed write too, to release the file.
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) {
    std::filesystem::remove(temp, ec);
    error = "write error on " + path;
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace

// Destroying a job stops and joins its thread before the strings that thread reads are destroyed,
// because `thread` is declared after them. `done` is guarded by the lock of the owning Transfers.
struct Transfers::Job {
  std::string url, savePath, object, method, caFile;
  std::optional<ScriptedDownload> scripted;
  std::jthread thread;
  bool done = false;
};

Transfers::Transfers(Send send) : send_(std::move(send)) {}

Transfers::~Transfers() { Stop(); }

void Transfers::Start(std::string url, std::string savePath, std::string object, std::string method,
                      std::optional<ScriptedDownload> scripted) {
  Reap();
  auto job = std::make_unique<Job>();
  job->url = std::move(url);
  job->savePath = std::move(savePath);
  job->object = std::move(object);
  job->method = std::move(method);
  job->caFile = CaFile();
  job->scripted = std::move(scripted);
  std::lock_guard g(lock_);
  // After Stop a request is dropped silently: no thread and no message.
  if (stopped_) return;
  Job& ref = *job;
  jobs_.push_back(std::move(job));
  ++running_;
  // Started under the lock on purpose. Run needs the same lock to set `done`, so Reap cannot
  // destroy the job before `thread` has been assigned.
  ref.thread = std::jthread([this, &ref](std::stop_token stop) { Run(stop, ref); });
}

void Transfers::Run(std::stop_token stop, Job& job) {
  auto send = [&](const std::string& text) {
    // Tested before each message, so nothing new is sent once Stop has asked; a message already
    // being delivered still finishes.
    if (!stop.stop_requested()) send_(job.object, job.method, text);
  };
  try {
    if (job.scripted) {
      std::string error;
      // The body is written before the messages go out, so the file is in place when they announce
      // it. A failed write replaces them all with one "failed:".
      if (job.scripted->body && !WriteWhole(job.savePath, *job.scripted->body, error)) {
        send("failed:" + error);
      } else {
        for (const auto& m : job.scripted->messages) send(m);
      }
    } else {
      GlobalInit();
      std::error_code ec;
      const auto parent = std::filesystem::path(job.savePath).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      const std::string temp = TempPath(job.savePath);
      std::FILE* file = std::fopen(temp.c_str(), "wb");
      if (!file) {
        send("failed:cannot write " + job.savePath);
      } else {
        Easy easy;
        // Shared by the two curl callbacks, which are plain function pointers and receive it as a
        // void pointer. They run on this thread inside curl_easy_perform, so it needs no lock.
        struct State {
          CURL* easy;
          std::FILE* file;
          std::stop_token* stop;
          std::function<void(const std::string&)> send;
          curl_off_t received = 0;
          curl_off_t lastSent = -1;
          std::chrono::steady_clock::time_point lastTime{};
          bool writeFailed = false;
        } st{easy.e, file, &stop, send};
        char errbuf[CURL_ERROR_SIZE] = {};
        Common(easy.e, job.url, job.caFile);
        curl_easy_setopt(easy.e, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(easy.e, CURLOPT_CONNECTTIMEOUT, 30L);
        // A transfer that stalls for a minute fails instead of holding its thread for ever.
        curl_easy_setopt(easy.e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy.e, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(easy.e, CURLOPT_WRITEDATA, &st);
        curl_easy_setopt(easy.e, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* u) -> size_t {
          auto* s = static_cast<State*>(u);
          const size_t bytes = size * n;
          if (std::fwrite(p, 1, bytes, s->file) != bytes) {
            s->writeFailed = true;
            // Returning fewer bytes than offered makes curl abort the transfer.
            return 0;
          }
          s->received += static_cast<curl_off_t>(bytes);
          return bytes;
        });
        curl_easy_setopt(easy.e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy.e, CURLOPT_XFERINFODATA, &st);
        curl_easy_setopt(easy.e, CURLOPT_XFERINFOFUNCTION,
                         +[](void* u, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) -> int {
                           auto* s = static_cast<State*>(u);
                           // A non-zero result aborts the transfer; this is how Stop ends a
                           // running download.
                           if (s->stop->stop_requested()) return 1;
                           const auto t = std::chrono::steady_clock::now();
                           long status = 0;
                           curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
                           // Progress of the file's own body only, once its size is known, at most ten
                           // times a second.
                           if (status >= 200 && status < 300 && total > 0 && now != s->lastSent &&
                               t - s->lastTime >= std::chrono::milliseconds(100)) {
                             // After a message at 0 ms, calls at 40 and 90 ms are skipped and one
                             // at 110 ms may send. The final count can be skipped this way, so it
                             // is made up for after the transfer.
                             s->lastSent = now;
                             s->lastTime = t;
                             s->send("progress:" + std::to_string(now) + "+" + std::to_string(total));
                           }
                           return 0;
                         });
        const CURLcode rc = curl_easy_perform(easy.e);
        long status = 0;
        curl_easy_getinfo(easy.e, CURLINFO_RESPONSE_CODE, &status);
        const bool closed = std::fclose(file) == 0;
        std::string failure;
        if (rc != CURLE_OK) {
          failure = st.writeFailed ? "write error on " + job.savePath : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
        } else if (status >= 400) {
          failure = "HTTP " + std::to_string(status);
        } else if (!closed) {
          failure = "write error on " + job.savePath;
        } else {
          // Reached only when the transfer, the status and the close were all good, so an error
          // page never replaces the target.
          std::filesystem::rename(temp, job.savePath, ec);
          if (ec) failure = "cannot replace " + job.savePath;
        }
        if (!failure.empty()) {
          std::filesystem::remove(temp, ec);
          send("failed:" + failure);
        } else {
          const std::string counts = std::to_string(st.received) + "+" + std::to_string(st.received);
          // With 5000 bytes written and 4096 last reported, this sends "progress:5000+5000" before
          // "complete:5000+5000"; had 5000 been reported already, only the second goes out.
          if (st.lastSent != st.received) send("progress:" + counts);
          send("complete:" + counts);
        }
      }
    }
  } catch (const std::exception& e) {
    send(std::string("failed:") + e.what());
  } catch (...) {
    send("failed:unknown error");
  }
  std::lock_guard g(lock_);
  job.done = true;
  --running_;
  idle_.notify_all();
}

void Transfers::Reap() {
  std::list<std::unique_ptr<Job>> finished;
  {
    std::lock_guard g(lock_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joining happens here, outside the lock; their threads have only their last unlock left.
}

bool Transfers::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock g(lock_);
  // Idle means the last messages were handed over, not that the threads have been joined.
  return idle_.wait_for(g, limit, [&] { return running_ == 0; });
}

std::size_t Transfers::active() const {
  std::lock_guard g(lock_);
  return running_;
}

// Must not be called from the send callback: that runs on a transfer thread, which would then join
// itself. A second call finds an empty list.
void Transfers::Stop() {
  std::list<std::unique_ptr<Job>> all;
  {
    std::lock_guard g(lock_);
    stopped_ = true;
    // All jobs are asked to stop before any is joined, so they wind down together.
    for (auto& j : jobs_) j->thread.request_stop();
    // Joining under the lock would deadlock, since Run takes it at its end.
    all.swap(jobs_);
  }
  all.clear();  // joins
}

std::int32_t Transfers::HeadSize(const std::string& url, int timeoutSeconds) {
  GlobalInit();
  Easy easy;
  if (!easy.e) return -1;
  Common(easy.e, url, CaFile());
  curl_easy_setopt(easy.e, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy.e, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
  if (curl_easy_perform(easy.e) != CURLE_OK) return -1;
  long status = 0;
  curl_easy_getinfo(easy.e, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(easy.e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // The range is checked in curl's 64-bit type, because 3000000000 would turn negative in the
  // cast.
  if (status >= 400 || length < 0 || length > INT_MAX) return -1;
  return static_cast<std::int32_t>(length);
}

}  // namespace host::android
