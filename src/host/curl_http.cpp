/*
 * Serves HTTP GETs and POSTs through a libcurl multi handle, and file URLs by plain reads, on one
 * worker thread that starts with the first queued job. Get and Post check the URL, fill a Job and
 * queue it under the Core lock; the worker takes the queue, drives the transfers and reads files
 * in slices. A GET's result goes into a RequestState shared with the request object the caller
 * polls. A POST's result goes to its callback through HostThreads::PostToMain. Destroying CurlHttp
 * joins the worker, and unfinished GETs and file reads end as aborted.
 */
#include "host/curl_http.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/files.h"
#include "host/threads.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace host {

namespace {

using platform::HttpPostResult;
using platform::IHttpRequest;

constexpr std::size_t kFileSlice = std::size_t{1} << 20;  // read per worker turn, so files interleave
constexpr const char* kProtocols = "http,https";

// What one GET leaves for the main thread. The worker writes it; the first Finish wins.
struct RequestState {
  explicit RequestState(std::string u) : url(std::move(u)) {}

  const std::string url;
  std::atomic<float> progress{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<long> status{0};
  std::atomic<bool> done{false};
  std::atomic<bool> abort{false};  // the worker drops the transfer
  std::mutex lock;                 // error and body
  std::string error;
  std::vector<std::uint8_t> body;

  // Records the end of the request once: the check and the store of done share the lock, so when
  // an abort and a completion race, the later one gets false and changes nothing. An empty `why`
  // means success.
  bool Finish(std::string why, std::vector<std::uint8_t> data) {
    std::lock_guard g(lock);
    if (done.load(std::memory_order_relaxed)) return false;
    error = std::move(why);
    body = std::move(data);
    // A failed request keeps the progress it had reached.
    if (error.empty()) progress.store(1, std::memory_order_relaxed);
    // Pairs with the acquire in CurlRequest::isDone: a caller that sees done also sees the status
    // the worker stored before finishing.
    done.store(true, std::memory_order_release);
    return true;
  }
};

// One unit of work, owned by one list at a time. It lives on the heap behind a unique_ptr because
// curl holds pointers to it, its content and its errbuf; moving the pointer between lists leaves
// those addresses valid.
struct Job {
  enum class Kind { Get, Post, File };
  Kind kind = Kind::Get;
  std::string url;
  std::shared_ptr<RequestState> state;  // Get and File
  std::uint64_t maxBody = 0;
  std::string caFile;
  // Post
  std::string content, contentType;
  double timeoutSeconds = 0;
  std::function<void(HttpPostResult)> done;
  // File
  std::string path;
  std::ifstream in;
  std::uint64_t size = 0;
  bool opened = false;
  // Worker side of a curl transfer
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::vector<std::uint8_t> body;
  std::string statusLine;
  bool tooLarge = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The easy handle goes first, since curl does not copy the header list and may refer to it as
  // long as the handle exists. A handle added to the multi must have been removed from it before
  // this runs.
  ~Job() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

std::string TooLargeText(std::uint64_t cap) {
  return "body larger than the limit of " + std::to_string(cap) + " bytes";
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// curl's write callback, on the worker. The limit is checked before the bytes are kept, so the
// body never exceeds maxBody: with a limit of 10 and 8 bytes held, 2 more are taken, while 3 more
// end the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& job = *static_cast<Job*>(user);
  const std::size_t n = size * count;
  if (job.body.size() + n > job.maxBody) {
    job.tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  job.body.insert(job.body.end(), data, data + n);
  if (job.state) job.state->bytes.store(job.body.size(), std::memory_order_relaxed);
  return n;
}

// curl's header callback, called once per header line. Every response in a redirect chain brings
// its own status line, so the one that stays is that of the last response.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& job = *static_cast<Job*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // The trailing space is cut too, as a status line without a reason phrase can end in one:
  // "HTTP/2 404 " is kept as "HTTP/2 404".
  if (line.substr(0, 5) == "HTTP/") {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    job.statusLine = std::string(line);
    if (job.state) {
      long code = 0;
      curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &code);
      job.state->status.store(code, std::memory_order_relaxed);
    }
  }
  return n;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& job = *static_cast<Job*>(user);
  if (job.state) {
    // A nonzero return makes curl end the transfer, so an abort takes effect even in the middle of
    // a curl_multi_perform call.
    if (job.state->abort.load(std::memory_order_relaxed)) return 1;
    // The total is 0 while the length is unknown; progress then stays where it is until Finish
    // sets it to 1.
    if (total > 0) {
      const double p = std::min(1.0, static_cast<double>(now) / static_cast<double>(total));
      job.state->progress.store(static_cast<float>(p), std::memory_order_relaxed);
    }
  }
  return 0;
}

// A request that failed before any transfer began.
class FailedRequest final : public IHttpRequest {
 public:
  FailedRequest(std::string url, std::string error) : url_(std::move(url)), error_(std::move(error)) {}
  const std::string& url() const override { return url_; }
  float progress() const override { return 0; }
  std::uint64_t bytesReceived() const override { return 0; }
  bool isDone() const override { return true; }
  std::string error() const override { return error_; }
  long responseCode() const override { return 0; }
  std::vector<std::uint8_t> TakeBody() override { return {}; }
  void Abort() override {}

 private:
  std::string url_, error_;
};

}  // namespace

// Queue, worker and counters behind CurlHttp. Requests hold it weakly, so they may outlive
// CurlHttp. The lock guards the queue, the counters and `stop`; the worker's own job lists need
// none.
struct CurlHttp::Core {
  Core(HostThreads& t, const StdFiles& f) : threads(t), files(f) {}

  // Held by reference, so both objects must outlive the Core; the worker posts results through
  // `threads` until Stop has joined it.
  HostThreads& threads;
  const StdFiles& files;

  std::mutex lock;
  std::condition_variable idle;
  std::deque<std::unique_ptr<Job>> pending;
  std::size_t active = 0;  // queued or running
  // Jobs the worker is done with, whether they succeeded, failed or were aborted. Jobs still held
  // when the worker stops are not added.
  std::uint64_t ended = 0;
  bool stop = false;
  CURLM* multi = nullptr;  // made with the worker; nulled under the lock before it is freed
  std::thread worker;

  // Gets the worker out of curl_multi_poll so that it notices an abort now and not at the next
  // poll timeout. The lock keeps the worker from freeing the multi handle during the call.
  void Wake() {
    std::lock_guard g(lock);
    if (multi) curl_multi_wakeup(multi);
  }

  void Enqueue(std::unique_ptr<Job> job) {
    std::lock_guard g(lock);
    // After Stop no worker will take the job: a GET ends as aborted at once, and a POST is dropped
    // without calling its callback.
    if (stop) {
      if (job->state) job->state->Finish(IHttpRequest::kAborted, {});
      return;
    }
    if (!multi) {
      // The multi handle is made before the thread, which uses it without checking. The new thread
      // blocks on the lock until the first job is queued.
      multi = curl_multi_init();
      worker = std::thread([this] { Run(); });
    }
    pending.push_back(std::move(job));
    ++active;
    curl_multi_wakeup(multi);
  }

  void Stop() {
    {
      std::lock_guard g(lock);
      stop = true;
      if (multi) curl_multi_wakeup(multi);
    }
    // Joined outside the lock, because the worker needs it to see `stop` and to clean up; joining
    // while holding it would deadlock.
    if (worker.joinable()) worker.join();
  }

  // Worker thread from here on.

  bool Setup(Job& job) {
    CURL* e = curl_easy_init();
    if (!e) return false;
    job.easy = e;
    ApplySafeOptions(e, job.url, job.caFile);
    // Lets Run get from a finished handle back to its Job.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
    // Refuses early when the server announces a length over the limit; OnBody covers bodies of
    // unannounced length. A value of 0 turns curl's own check off, and then OnBody alone refuses
    // the first byte.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.maxBody));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
    // curl leaves progress reporting off by default, and without it OnProgress would never run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errbuf);
    if (job.kind == Job::Kind::Post) {
      job.headers = curl_slist_append(job.headers, ("Content-Type: " + job.contentType).c_str());
      // A header with no value removes the one curl would add itself, so a larger body is not held
      // back waiting for a "100 Continue".
      job.headers = curl_slist_append(job.headers, "Expect:");
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headers);
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // curl keeps this pointer without copying the data, so content must stay unchanged until the
      // transfer ends. The size is passed separately, so the content may contain zero bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, job.content.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.content.size()));
      // Rounded up to at least 1 ms, because 0 means no timeout to curl: 0.0005 s gives 0.5, cut
      // to 0, and becomes 1.
      if (job.timeoutSeconds > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(job.timeoutSeconds * 1000)));
    }
    return curl_multi_add_handle(multi, e) == CURLM_OK;
  }

  std::string ErrorText(const Job& job, CURLcode rc) const {
    // Checked first, since a refusal by OnBody reaches us as a plain write error whose text would
    // not mention the limit.
    if (job.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return TooLargeText(job.maxBody);
    if (job.errbuf[0]) return job.errbuf;
    return curl_easy_strerror(rc);
  }

  // Turns curl's result into ours. For a POST, ok means the exchange completed, whatever the
  // status: a 500 with a full body is ok with status 500. For a GET, a status from 400 up is an
  // error, with the status line as its text and the body dropped.
  void Complete(Job& job, CURLcode rc) {
    long status = 0;
    curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
    if (job.kind == Job::Kind::Post) {
      HttpPostResult r;
      r.status = status;
      r.ok = rc == CURLE_OK;
      if (r.ok)
        r.body.assign(job.body.begin(), job.body.end());
      else
        r.error = ErrorText(job, rc);
      if (job.done)
        threads.PostToMain([done = std::move(job.done), r = std::move(r)]() mutable { done(std::move(r)); });
      return;
    }
    // Stored before Finish, so that a caller who sees the request done reads the final status.
    job.state->status.store(status, std::memory_order_relaxed);
    if (rc != CURLE_OK)
      job.state->Finish(ErrorText(job, rc), {});
    else if (status >= 400)
      job.state->Finish(job.statusLine.empty() ? "HTTP " + std::to_string(status) : job.statusLine, {});
    else
      job.state->Finish({}, std::move(job.body));
  }

  // One slice of a local file; true when the job has ended.
  bool ReadSlice(Job& job) {
    auto& s = *job.state;
    // The first turn checks the path and the size before any memory is reserved, so a file over
    // the limit fails without being read.
    if (!job.opened) {
      job.opened = true;
      std::error_code ec;
      if (job.path.empty() || !std::filesystem::is_regular_file(job.path, ec)) {
        s.Finish("Couldn't open file " + job.path, {});
        return true;
      }
      job.size = std::filesystem::file_size(job.path, ec);
      if (ec) {
        s.Finish("Couldn't open file " + job.path, {});
        return true;
      }
      if (job.size > job.maxBody) {
        s.Finish(TooLargeText(job.maxBody), {});
        return true;
      }
      job.in.open(job.path, std::ios::binary);
      if (!job.in) {
        s.Finish("Couldn't open file " + job.path, {});
        return true;
      }
      job.body.reserve(static_cast<std::size_t>(job.size));
    }
    // A file of 2.5 MiB takes three turns, of 1, 1 and 0.5 MiB, with progress 0.4, 0.8 and 1. An
    // empty file gives 0, which skips the read and the division by size, and ends at once with an
    // empty body.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileSlice, job.size - job.body.size()));
    if (want) {
      const std::size_t at = job.body.size();
      job.body.resize(at + want);
      job.in.read(reinterpret_cast<char*>(job.body.data() + at), static_cast<std::streamsize>(want));
      // The size was taken at opening, so a file that has shrunk since then ends here as a failed
      // read.
      if (static_cast<std::size_t>(job.in.gcount()) != want) {
        s.Finish("Couldn't read file " + job.path, {});
        return true;
      }
      s.bytes.store(job.body.size(), std::memory_order_relaxed);
      s.progress.store(static_cast<float>(static_cast<double>(job.body.size()) / static_cast<double>(job.size)),
                       std::memory_order_relaxed);
    }
    if (job.body.size() < job.size) return false;
    s.Finish({}, std::move(job.body));
    return true;
  }

  void Run() {
    // Writes to a closed peer must not raise SIGPIPE in the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // The mask belongs to this thread, and SIGPIPE is sent to the thread that made the write, so
    // the rest of the process keeps its own handling.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::vector<std::unique_ptr<Job>> transfers, fileJobs;
    for (;;) {
      std::deque<std::unique_ptr<Job>> adds;
      {
        std::lock_guard g(lock);
        // Jobs still in `pending` stay there for the cleanup after the loop.
        if (stop) break;
        adds.swap(pending);
      }
      std::size_t finished = 0;
      for (auto& job : adds) {
        if (job->kind == Job::Kind::File) {
          fileJobs.push_back(std::move(job));
        } else if (job->state && job->state->abort.load(std::memory_order_relaxed)) {
          ++finished;
        } else if (Setup(*job)) {
          transfers.push_back(std::move(job));
        } else {
          if (job->state) job->state->Finish("cannot start the transfer", {});
          if (job->done) {
            HttpPostResult r;
            r.error = "cannot start the transfer";
            threads.PostToMain([done = std::move(job->done), r = std::move(r)]() mutable { done(std::move(r)); });
          }
          ++finished;
        }
      }
      // Removes aborted jobs before more work is done on them. Their state is already finished by
      // Abort, so only the handle and the memory are left to release. The last element fills the
      // gap, so i stays put to look at it next.
      auto drop = [&](std::vector<std::unique_ptr<Job>>& list, bool curl) {
        for (std::size_t i = 0; i < list.size();) {
          if (list[i]->state && list[i]->state->abort.load(std::memory_order_relaxed)) {
            if (curl) curl_multi_remove_handle(multi, list[i]->easy);
            list[i] = std::move(list.back());
            list.pop_back();
            ++finished;
          } else {
            ++i;
          }
        }
      };
      drop(transfers, true);
      drop(fileJobs, false);

      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg != CURLMSG_DONE) continue;
        Job* job = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
        // Copied before the handle is removed, because removal invalidates the message m points
        // to.
        const CURLcode rc = m->data.result;
        curl_multi_remove_handle(multi, m->easy_handle);
        Complete(*job, rc);
        auto it = std::find_if(transfers.begin(), transfers.end(), [&](const auto& p) { return p.get() == job; });
        if (it != transfers.end()) {
          *it = std::move(transfers.back());
          transfers.pop_back();
        }
        ++finished;
      }
      for (std::size_t i = 0; i < fileJobs.size();) {
        if (ReadSlice(*fileJobs[i])) {
          fileJobs[i] = std::move(fileJobs.back());
          fileJobs.pop_back();
          ++finished;
        } else {
          ++i;
        }
      }
      // Counted only after the results were delivered, so whoever wakes from a wait finds the
      // finished GETs done. POST callbacks have been posted by then, but may not have run yet.
      if (finished) {
        std::lock_guard g(lock);
        active -= finished;
        ended += finished;
        idle.notify_all();
      }
      // With files left to read it does not wait, so slices alternate with transfers. Otherwise it
      // sleeps until there is socket activity, a wakeup or a second has passed; a wakeup sent
      // before the poll begins still ends it.
      curl_multi_poll(multi, nullptr, 0, fileJobs.empty() ? 1000 : 0, nullptr);
    }

    // Stopping: whatever is still held ends as aborted; results are no longer handed to the main thread.
    for (auto& job : transfers) {
      curl_multi_remove_handle(multi, job->easy);
      if (job->state) job->state->Finish(IHttpRequest::kAborted, {});
    }
    for (auto& job : fileJobs) job->state->Finish(IHttpRequest::kAborted, {});
    std::deque<std::unique_ptr<Job>> rest;
    CURLM* m = nullptr;
    {
      std::lock_guard g(lock);
      rest.swap(pending);
      // From here on Wake finds no handle, so a request aborted late cannot touch the multi that
      // is freed below.
      m = std::exchange(multi, nullptr);
      active = 0;
      idle.notify_all();
    }
    for (auto& job : rest)
      if (job->state) job->state->Finish(IHttpRequest::kAborted, {});
    transfers.clear();  // easy handles go before their multi handle
    curl_multi_cleanup(m);
  }
};

namespace {

// The caller's view of a GET or file read. Its getters read the shared state without touching the
// worker, and destroying it aborts a request that is still running.
class CurlRequest final : public IHttpRequest {
 public:
  CurlRequest(std::shared_ptr<RequestState> s, std::weak_ptr<CurlHttp::Core> core)
      : s_(std::move(s)), core_(std::move(core)) {}
  ~CurlRequest() override { Abort(); }

  const std::string& url() const override { return s_->url; }
  float progress() const override { return s_->progress.load(std::memory_order_relaxed); }
  std::uint64_t bytesReceived() const override { return s_->bytes.load(std::memory_order_relaxed); }
  bool isDone() const override { return s_->done.load(std::memory_order_acquire); }
  std::string error() const override {
    if (!isDone()) return {};
    std::lock_guard g(s_->lock);
    return s_->error;
  }
  long responseCode() const override { return s_->status.load(std::memory_order_relaxed); }
  std::vector<std::uint8_t> TakeBody() override {
    if (!isDone()) return {};
    std::lock_guard g(s_->lock);
    // Moves the body out, so a second call returns an empty one.
    return std::exchange(s_->body, {});
  }
  void Abort() override {
    // Finishing first makes the request done for the caller at once, without waiting for the
    // worker. If it had already ended, its result stays and the worker is not disturbed.
    if (!s_->Finish(kAborted, {})) return;
    s_->abort.store(true, std::memory_order_relaxed);
    if (auto core = core_.lock()) core->Wake();
  }

 private:
  std::shared_ptr<RequestState> s_;
  std::weak_ptr<CurlHttp::Core> core_;
};

struct Limits {
  std::uint64_t maxBody = static_cast<std::uint64_t>(CurlHttp::kDefaultMaxBody);
  std::string caFile;
};

// Read anew for each request, so a changed setting applies to later requests only. Without
// installed settings the defaults hold. A limit of zero or less becomes 0, which lets through only
// empty bodies.
Limits ReadLimits() {
  Limits l;
  if (!platform::IsInstalled() || !platform::Installed().settings) return l;
  const auto& s = platform::settings();
  const std::int64_t cap = s.GetInt(CurlHttp::kMaxBodySetting, CurlHttp::kDefaultMaxBody);
  l.maxBody = cap > 0 ? static_cast<std::uint64_t>(cap) : 0;
  l.caFile = s.GetString(CurlHttp::kCaFileSetting, "");
  return l;
}

}  // namespace

CurlHttp::CurlHttp(HostThreads& threads, const StdFiles& files) : core_(std::make_shared<Core>(threads, files)) {
  // curl's global setup is done once per process, before any instance can start its worker.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttp::~CurlHttp() { core_->Stop(); }

std::shared_ptr<platform::IHttpRequest> CurlHttp::Get(std::string url) {
  auto job = std::make_unique<Job>();
  const Limits limits = ReadLimits();
  job->maxBody = limits.maxBody;
  job->caFile = limits.caFile;
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
    job->kind = Job::Kind::Get;
  } else if (StartsWithNoCase(url, "jar:file://")) {
    job->kind = Job::Kind::File;
    job->path = core_->files.Resolve(url, false);  // empty outside the package: fails as unreadable
  } else if (StartsWithNoCase(url, "file://")) {
    job->kind = Job::Kind::File;
    job->path = url.substr(7);
  } else {
    const auto colon = url.find(':');
    return std::make_shared<FailedRequest>(
        url, "Protocol \"" + (colon == std::string::npos ? url : url.substr(0, colon)) + "\" not supported");
  }
  job->url = url;
  job->state = std::make_shared<RequestState>(std::move(url));
  auto request = std::make_shared<CurlRequest>(job->state, core_);
  core_->Enqueue(std::move(job));
  return request;
}

void CurlHttp::Post(std::string url, std::string content, std::string contentType, double timeoutSeconds,
                    std::function<void(platform::HttpPostResult)> done) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    platform::HttpPostResult r;
    r.error = "Protocol not supported for POST: " + url;
    // Refusals also go through PostToMain, so the callback is never run from inside Post. They are
    // not queued as jobs and do not count as active or ended.
    if (done) core_->threads.PostToMain([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
    return;
  }
  if (!platform::IsBareMediaType(contentType)) {
    platform::HttpPostResult r;
    r.error = "invalid media type \"" + contentType + "\"";
    if (done) core_->threads.PostToMain([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
    return;
  }
  auto job = std::make_unique<Job>();
  const Limits limits = ReadLimits();
  job->kind = Job::Kind::Post;
  job->maxBody = limits.maxBody;
  job->caFile = limits.caFile;
  job->url = std::move(url);
  job->content = std::move(content);
  job->contentType = std::move(contentType);
  job->timeoutSeconds = timeoutSeconds;
  job->done = std::move(done);
  core_->Enqueue(std::move(job));
}

// True once no job is queued or running, at once if that is already so; false when the limit
// passes first.
bool CurlHttp::WaitForIdle(std::chrono::milliseconds limit) {
  std::unique_lock g(core_->lock);
  return core_->idle.wait_for(g, limit, [this] { return core_->active == 0; });
}

// The count is a total since construction, not from this call: to wait for two more, pass
// endedTransfers() + 2.
bool CurlHttp::WaitForEnded(std::uint64_t count, std::chrono::milliseconds limit) {
  std::unique_lock g(core_->lock);
  return core_->idle.wait_for(g, limit, [&] { return core_->ended >= count; });
}

std::uint64_t CurlHttp::endedTransfers() const {
  std::lock_guard g(core_->lock);
  return core_->ended;
}

std::size_t CurlHttp::activeTransfers() const {
  std::lock_guard g(core_->lock);
  return core_->active;
}

void CurlHttp::ApplySafeOptions(void* easy, const std::string& url, const std::string& caFile) {
  CURL* e = static_cast<CURL*>(easy);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which does not work with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols);
  // Redirects are held to the same schemes, so a response cannot send the transfer on to a file
  // URL, for instance.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a file of our own, curl's default certificate store stays in use.
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
}

}  // namespace host
