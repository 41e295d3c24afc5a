/*
 * Plays an HTTP transport from scripted answers, without any network. Get picks an answer and
 * stores it in an Entry shared with the returned Request, while the transport keeps a weak
 * reference to count or release it. A GET has no timer: its state is worked out from the clock
 * whenever it is polled. Posts wait in a queue instead, which Tick goes through on the main
 * thread, posting itself again while any remain.
 */
#include "support/scripted_http.h"

#include <algorithm>
#include <limits>

#include "platform/engine.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace testhttp {

using platform::HttpPostResult;
using platform::IHttpRequest;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

namespace {

double Now() { return platform::engine().realtimeSinceStartup(); }

std::string StatusText(long status) {
  const char* reason = status == 400   ? " Bad Request"
                       : status == 403 ? " Forbidden"
                       : status == 404 ? " Not Found"
                       : status == 500 ? " Internal Server Error"
                       : status == 503 ? " Service Unavailable"
                                       : "";
  return "HTTP/1.1 " + std::to_string(status) + reason;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct Entry {
  std::string url;
  ScriptedHttp::Answer answer;
  double start = 0;
  bool released = false;
  bool aborted = false;
  bool bodyTaken = false;
  float abortProgress = 0;
  std::uint64_t abortBytes = 0;
};

// Abort and release come before the stall check, so either one ends a stalled request. With
// seconds at 0 the difference is already enough at the first poll.
bool Done(const Entry& e) {
  if (e.aborted || e.released) return true;
  if (e.answer.stall) return false;
  return Now() - e.start >= e.answer.seconds;
}

}  // namespace

struct ScriptedHttp::State {
  std::map<std::string, Answer, std::less<>> answers;
  std::function<std::optional<Answer>(const std::string&)> fallback;
  std::vector<std::string> requested;
  // Weak, so that a request dropped by its caller stops counting as in flight.
  std::vector<std::weak_ptr<Entry>> live;
  int aborted = 0;
  std::vector<PostRecord> posts;

  struct PendingPost {
    Answer answer;
    double start = 0;
    double timeout = 0;
    std::function<void(HttpPostResult)> done;
  };
  std::vector<PendingPost> pendingPosts;
  bool ticking = false;

  // Holds the state weakly: a tick still queued when the transport is destroyed finds nothing and
  // returns.
  static void Tick(const std::weak_ptr<State>& weak) {
    auto s = weak.lock();
    if (!s) return;
    // Cleared first, as Schedule does nothing while it is set and the queue would stop after one
    // tick.
    s->ticking = false;
    const double now = Now();
    std::vector<std::pair<std::function<void(HttpPostResult)>, HttpPostResult>> ready;
    for (std::size_t i = 0; i < s->pendingPosts.size();) {
      auto& p = s->pendingPosts[i];
      // An answer due at 5 s with a timeout of 3 s gives timesOut and at = 3. With a timeout of 5
      // s it is answered, since the comparison is strict. A stall counts as infinitely late, so
      // with a timeout of 0 it stays pending.
      const double finish = p.answer.stall ? std::numeric_limits<double>::infinity() : p.answer.seconds;
      const bool timesOut = p.timeout > 0 && finish > p.timeout;
      const double at = timesOut ? p.timeout : finish;
      if (now - p.start < at) {
        ++i;
        continue;
      }
      HttpPostResult r;
      if (timesOut) {
        r.error = "Operation timed out";
      } else if (!p.answer.error.empty()) {
        r.error = p.answer.error;
      } else {
        // A POST that gets a status such as 404 is still ok here; the caller has to look at the
        // status. A GET reports the same answer through error().
        r.ok = true;
        r.status = p.answer.status;
        r.body.assign(p.answer.body.begin(), p.answer.body.end());
      }
      ready.emplace_back(std::move(p.done), std::move(r));
      // The index stays where it is, because the next post moves into this slot. The reference p
      // must not be used after this.
      s->pendingPosts.erase(s->pendingPosts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!s->pendingPosts.empty()) Schedule(s);
    // Callbacks run after the loop because one may call Post, which grows pendingPosts and would
    // invalidate the reference and index used above.
    for (auto& [done, r] : ready)
      if (done) done(std::move(r));
  }

  // Keeps at most one tick queued, however many posts are added before it runs.
  static void Schedule(const std::shared_ptr<State>& s) {
    if (s->ticking) return;
    s->ticking = true;
    platform::threads().PostToMain([weak = std::weak_ptr<State>(s)] { Tick(weak); });
  }
};

namespace {

class Request final : public IHttpRequest {
 public:
  Request(std::shared_ptr<Entry> e, std::weak_ptr<ScriptedHttp::State> s) : e_(std::move(e)), s_(std::move(s)) {}
  // Dropping an unfinished request counts as an abort; a finished one is left as it is.
  ~Request() override { Abort(); }

  const std::string& url() const override { return e_->url; }

  // Reaches 1 on success only. A request that ended in an error keeps showing the last step its
  // clock has reached.
  float progress() const override {
    if (e_->aborted) return e_->abortProgress;
    if (isDone() && error().empty()) return 1;
    return Shown().progress;
  }
  std::uint64_t bytesReceived() const override {
    if (e_->aborted) return e_->abortBytes;
    if (isDone() && error().empty()) return e_->answer.body.size();
    return Shown().bytes;
  }
  bool isDone() const override { return Done(*e_); }
  std::string error() const override {
    if (e_->aborted) return kAborted;
    if (!isDone()) return {};
    if (!e_->answer.error.empty()) return e_->answer.error;
    if (e_->answer.status >= 400) return StatusText(e_->answer.status);
    return {};
  }
  // A 404 gives both its code here and an error text, while a scripted transport error gives 0.
  long responseCode() const override { return isDone() && e_->answer.error.empty() ? e_->answer.status : 0; }
  // Hands the body out once; a second call, an unfinished request or a failed one gets an empty
  // vector.
  std::vector<std::uint8_t> TakeBody() override {
    if (!isDone() || !error().empty() || e_->bodyTaken) return {};
    e_->bodyTaken = true;
    return e_->answer.body;
  }
  void Abort() override {
    if (isDone()) return;
    // Both values are read before the flag is set, since afterwards progress() and bytesReceived()
    // return these very fields.
    e_->abortProgress = progress();
    e_->abortBytes = bytesReceived();
    e_->aborted = true;
    // The request may outlive the transport, in which case there is no counter left to raise.
    if (auto s = s_.lock()) ++s->aborted;
  }

 private:
  // Takes the last step already reached, which relies on the steps being in time order. With steps
  // at 1 s and 3 s, a poll at 2 s shows the first; a poll at 0.5 s shows zeros.
  ScriptedHttp::Step Shown() const {
    ScriptedHttp::Step shown;
    const double t = Now() - e_->start;
    for (const auto& step : e_->answer.steps)
      if (step.at <= t) shown = step;
    if (!e_->answer.lengthKnown) shown.progress = 0;
    return shown;
  }

  std::shared_ptr<Entry> e_;
  std::weak_ptr<ScriptedHttp::State> s_;
};

}  // namespace

ScriptedHttp::Answer ScriptedHttp::Answer::Body(std::string_view text, double seconds) {
  return Data(Bytes(text), seconds);
}
ScriptedHttp::Answer ScriptedHttp::Answer::Data(std::vector<std::uint8_t> bytes, double seconds) {
  Answer a;
  a.body = std::move(bytes);
  a.seconds = seconds;
  return a;
}
ScriptedHttp::Answer ScriptedHttp::Answer::Fail(std::string error, double seconds) {
  Answer a;
  a.error = std::move(error);
  a.seconds = seconds;
  return a;
}
// The body is filled for error statuses too, but from 400 up a GET does not give it out; a POST
// result carries it.
ScriptedHttp::Answer ScriptedHttp::Answer::Status(long status, double seconds) {
  Answer a;
  a.status = status;
  a.body = Bytes("status " + std::to_string(status));
  a.seconds = seconds;
  return a;
}
ScriptedHttp::Answer ScriptedHttp::Answer::Stall() {
  Answer a;
  a.stall = true;
  return a;
}

ScriptedHttp::ScriptedHttp() : s_(std::make_shared<State>()) {}
ScriptedHttp::~ScriptedHttp() = default;

void ScriptedHttp::On(std::string url, Answer answer) { s_->answers[std::move(url)] = std::move(answer); }

void ScriptedHttp::Fallback(std::function<std::optional<Answer>(const std::string&)> fallback) {
  s_->fallback = std::move(fallback);
}

// Affects requests already made and still held; a later Get of the URL starts from its scripted
// answer again. A plain Stall answer released this way succeeds with status 200 and an empty body.
void ScriptedHttp::Release(const std::string& url) {
  for (const auto& w : s_->live)
    if (auto e = w.lock(); e && e->url == url && !e->aborted) e->released = true;
}

void ScriptedHttp::Release(const std::string& url, Answer answer) {
  for (const auto& w : s_->live)
    if (auto e = w.lock(); e && e->url == url && !e->aborted) {
      e->answer = answer;
      e->released = true;
    }
}

std::vector<std::string> ScriptedHttp::requested() const { return s_->requested; }

int ScriptedHttp::count(std::string_view url) const {
  return static_cast<int>(std::count(s_->requested.begin(), s_->requested.end(), url));
}

int ScriptedHttp::inFlight() const {
  int n = 0;
  for (const auto& w : s_->live)
    if (auto e = w.lock(); e && !Done(*e)) ++n;
  return n;
}

int ScriptedHttp::aborted() const { return s_->aborted; }

const std::vector<ScriptedHttp::PostRecord>& ScriptedHttp::posts() const { return s_->posts; }

std::shared_ptr<IHttpRequest> ScriptedHttp::Get(std::string url) {
  auto e = std::make_shared<Entry>();
  e->url = url;
  e->start = Now();
  // An exact URL goes first, then the fallback, then installed files. The answer is copied into
  // the entry, so a later On does not change a request already made.
  if (auto it = s_->answers.find(url); it != s_->answers.end()) {
    e->answer = it->second;
  } else if (auto a = s_->fallback ? s_->fallback(url) : std::nullopt) {
    e->answer = std::move(*a);
  } else if (StartsWith(url, "file://") || StartsWith(url, "jar:file://")) {
    const std::string path = StartsWith(url, "file://") ? url.substr(7) : url;
    try {
      e->answer = Answer::Data(platform::files().ReadAllBytes(path));
    } catch (const std::exception&) {
      e->answer = Answer::Fail("Couldn't open file " + path);
    }
  } else {
    e->answer = Answer::Fail("no scripted answer for " + url);
  }
  s_->requested.push_back(url);
  // Clears out entries whose requests are gone, so the list does not grow over a long test.
  std::erase_if(s_->live, [](const std::weak_ptr<Entry>& w) { return w.expired(); });
  s_->live.push_back(e);
  return std::make_shared<Request>(std::move(e), s_);
}

void ScriptedHttp::Post(std::string url, std::string content, std::string contentType, double timeoutSeconds,
                        std::function<void(HttpPostResult)> done) {
  State::PendingPost p;
  p.start = Now();
  p.timeout = timeoutSeconds;
  p.done = std::move(done);
  // A refused media type is not recorded in posts(), yet its failure goes through the same queue
  // as other results. Posts use scripted answers only and do not ask the fallback.
  if (!platform::IsBareMediaType(contentType)) {
    p.answer = Answer::Fail("invalid media type \"" + contentType + "\"");
  } else {
    s_->posts.push_back({url, content, contentType, timeoutSeconds});
    auto it = s_->answers.find(url);
    p.answer = it != s_->answers.end() ? it->second : Answer::Fail("no scripted answer for " + url);
  }
  s_->pendingPosts.push_back(std::move(p));
  State::Schedule(s_);
}

}  // namespace testhttp
