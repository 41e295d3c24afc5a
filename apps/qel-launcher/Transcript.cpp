/*
 * Turns one launch into timestamped lines by wrapping the host's HTTP transport and by comparing,
 * at each frame, the screens and the device's call records with what was last printed. Every
 * watcher called from Frame keeps its own flag, cursor or last value, so a lasting state does not
 * fill the output. Prompts are answered by queueing clicks on the host's UI, and a handover to the
 * installer, the store or the browser quits the engine. Attach has to run before the first request
 * or frame, because it supplies the transport and the host that both dereference.
 */
#include "Transcript.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/BaseEventID.h"
#include "core/GED.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "startup/QelForceFileList.h"
#include "startup/QelGameSplash.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLoadingPannel.h"
#include "startup/QelPopupPanel.h"
#include "startup/QelSelectLanguagePannel.h"
#include "startup/QelStartupTip.h"

namespace launcher {

using namespace Base::StartUp;

namespace {

// Without a '?' find gives npos and substr returns the whole URL; "a/b?v=1" becomes "a/b".
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// The text with the rich-text tags ("[color=#d7d2c5]", "[/color]") taken out.
std::string Plain(const std::string& text) {
  // Only colour tags go: "[color=#fff]Hi[/color] [1]" gives "Hi [1]". A bracket that is never
  // closed, or that holds anything else, is copied as it stands.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      const auto close = text.find(']', i);
      if (close != std::string::npos) {
        const auto tag = std::string_view(text).substr(i + 1, close - i - 1);
        if (tag.rfind("color", 0) == 0 || tag == "/color") {
          i = close;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

// Whether `text` is `pattern` with each positional placeholder ("{0}", "{1}", ...) standing for any text.
bool MatchesTemplate(const std::string& pattern, const std::string& text) {
  // An empty pattern matches nothing, not even an empty text, so a string that has not been filled
  // in cannot claim a prompt.
  if (pattern.empty()) return false;
  // The literal text between placeholders, always one piece more than there are placeholders:
  // "v{0} of {1}MB" gives "v", " of " and "MB".
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const auto close = pattern.find('}', i);
      // Only digits between the braces make a placeholder; "{}" and "{name}" stay literal text.
      if (close != std::string::npos && close > i + 1 &&
          std::all_of(pattern.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      pattern.begin() + static_cast<std::ptrdiff_t>(close), [](char c) { return c >= '0' && c <= '9'; })) {
        pieces.emplace_back();
        i = close;
        continue;
      }
    }
    pieces.back() += pattern[i];
  }
  if (pieces.size() == 1) return text == pattern;
  if (text.rfind(pieces.front(), 0) != 0) return false;
  std::size_t at = pieces.front().size();
  // Each middle piece is taken at its earliest place after the previous one. That leaves the most
  // text for the pieces that follow, so a failure here means no other split would match either.
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    const auto found = text.find(pieces[k], at);
    if (found == std::string::npos) return false;
    at = found + pieces[k].size();
  }
  const std::string& last = pieces.back();
  // The size test keeps the last piece from overlapping what is already matched: "ab{0}ba" against
  // "aba" needs four characters and fails.
  return text.size() >= at + last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
}

// The node's click path from the UI root: node names joined by "/".
std::string PathOf(const platform::UiNode* node) {
  std::vector<std::string> names;
  // The walk stops at the node without a parent, so the root's own name is left out. A null node
  // gives an empty path.
  for (const platform::UiNode* n = node; n && n->parent(); n = n->parent()) names.push_back(n->name());
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
  return out;
}

bool Shown(const platform::UiNode* node) { return node && !node->destroyed() && node->visibleInTree(); }

}  // namespace

// ---- HTTP

class Transcript::Request final : public platform::IHttpRequest {
 public:
  // Wraps one request and forwards everything to it; the only addition is the outcome line written
  // from isDone.
  Request(Transcript& t, std::shared_ptr<platform::IHttpRequest> inner) : t_(t), inner_(std::move(inner)) {}
  const std::string& url() const override { return inner_->url(); }
  float progress() const override { return inner_->progress(); }
  std::uint64_t bytesReceived() const override { return inner_->bytesReceived(); }
  bool isDone() const override {
    const bool done = inner_->isDone();
    // The outcome is printed by the first poll that finds the request done, so its time is that of
    // the poll, and a request nobody polls leaves no outcome line.
    if (done && !reported_) {
      reported_ = true;
      const std::string error = inner_->error();
      if (error.empty())
        t_.Line("got " + WithoutQuery(url()) + ": " + std::to_string(inner_->responseCode()) + ", " +
                std::to_string(inner_->bytesReceived()) + " bytes");
      else
        t_.Line("failed " + WithoutQuery(url()) + ": " + error);
    }
    return done;
  }
  std::string error() const override { return inner_->error(); }
  long responseCode() const override { return inner_->responseCode(); }
  std::vector<std::uint8_t> TakeBody() override { return inner_->TakeBody(); }
  void Abort() override { inner_->Abort(); }

 private:
  // A reference, so the transcript must outlive every request made through it.
  Transcript& t_;
  std::shared_ptr<platform::IHttpRequest> inner_;
  // Mutable because isDone is const yet has to remember that it has reported.
  mutable bool reported_ = false;
};

class Transcript::Http final : public platform::IHttp {
 public:
  explicit Http(Transcript& t) : t_(t) {}
  std::shared_ptr<platform::IHttpRequest> Get(std::string url) override {
    // Printed before the URL is moved into the inner request.
    t_.Line("GET " + url);
    return std::make_shared<Request>(t_, inner->Get(std::move(url)));
  }
  void Post(std::string url, std::string content, std::string contentType, double timeoutSeconds,
            std::function<void(platform::HttpPostResult)> done) override {
    // Only the size of the content is printed; the content itself goes to the inner transport
    // alone.
    t_.Line("POST " + WithoutQuery(url) + " (" + std::to_string(content.size()) + " bytes)");
    inner->Post(std::move(url), std::move(content), std::move(contentType), timeoutSeconds, std::move(done));
  }
  // Not owned, and null until Attach sets it; Get and Post dereference it without a check.
  platform::IHttp* inner = nullptr;

 private:
  Transcript& t_;
};

// ---- the transcript

Transcript::Transcript(std::FILE* out, Answers answers, std::string language)
    : out_(out),
      answers_(std::move(answers)),
      language_(std::move(language)),
      httpImpl_(std::make_unique<Http>(*this)),
      http_(*httpImpl_) {}

// Defined here, where Http is a complete type, because the unique_ptr to it cannot be destroyed
// from the header's forward declaration.
Transcript::~Transcript() = default;

void Transcript::Line(const std::string& text) {
  // Seconds since the transcript was constructed, on the steady clock, so a change of the system
  // time cannot make them jump.
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(out_, "[%7.2f] %s\n", t, text.c_str());
  // Flushed at each line, so a reader on a pipe sees it at once and a crash loses nothing already
  // printed.
  std::fflush(out_);
}

void Transcript::Attach(host::HeadlessHost& host) {
  host_ = &host;
  httpImpl_->inner = host.http.get();
  // The hook and the listeners below capture this, so the transcript has to outlive whatever can
  // still call them.
  platform::log().AddMessageHook(platform::LogHook(
      [this](const std::string& text, const std::string&, platform::LogType type) { OnLog(text, type); }));
  const std::pair<Base::BaseEventID, const char*> events[] = {{Base::BaseEventID::ServerListLoaded, "ServerListLoaded"},
                                                              {Base::BaseEventID::NoticeLoaded, "NoticeLoaded"},
                                                              {Base::BaseEventID::LoginHistory, "LoginHistory"}};
  for (const auto& [id, name] : events) {
    // Built here and captured by value, since the callback runs long after the loop variable is
    // gone.
    const std::string text = std::string("event: GED.ED ") + name;
    GED::ED().addListener(static_cast<std::int32_t>(id), Base::QelEventDispatcher::Callback([this, text] { Line(text); }));
  }
}

void Transcript::OnLog(const std::string& text, platform::LogType type) {
  // Errors are printed whatever their text; other types go on to the prefix tests below, and a
  // line that matches none is dropped.
  switch (type) {
    case platform::LogType::Error:
    case platform::LogType::Assert:
    case platform::LogType::Exception:
      Line("error: " + text);
      return;
    default:
      break;
  }
  // The module loader's own lines and the module's; every other line is the console's business.
  if (text.rfind("game-logic module from ", 0) == 0)
    Line("module: " + text.substr(std::char_traits<char>::length("game-logic module from ")));
  else if (text.rfind("[GameLogic] ", 0) == 0 || text == "ostrel success...")
    Line("module: " + text);
}

void Transcript::Frame() {
  // The order of these calls is the order of the lines when several things change within one
  // frame.
  Splash();
  Flow();
  Native();
  Popup();
  Language();
  Loading();
  Forced();
}

void Transcript::Splash() {
  // Looked up again at each frame rather than kept, as the object goes away when the splash ends.
  auto* go = platform::engine().Find(QelGameSplash::ReceiverName);
  auto* splash = go ? go->GetComponent<QelGameSplash>() : nullptr;
  if (splash && !splashSeen_) {
    splashSeen_ = true;
    Line("splash: started");
  }
  if (splash && splash->img && splash->img->texture()) {
    const std::string& picture = splash->img->texture()->name();
    if (picture != splashPicture_) {
      splashPicture_ = picture;
      Line("splash: picture " + picture);
    }
  }
  // Absence counts as the end only after the splash was seen; before that it has simply not
  // started.
  if (splashSeen_ && !splash && !splashGone_) {
    splashGone_ = true;
    Line("splash: ended");
  }
}

void Transcript::Flow() {
  const auto& events = QelLaunchFlowRecord::didEvtList();
  // flowSeen_ is a cursor into the list: with 2 printed and 5 recorded, entries 2, 3 and 4 are
  // printed now.
  for (; flowSeen_ < events.size(); ++flowSeen_) Line("flow: " + std::string(FlowEventName(events[flowSeen_])));
}

void Transcript::Native() {
  auto& android = *host_->android;
  // Each kind of native call has its own cursor into its record, so several calls made between two
  // frames are all printed.
  const auto waits = android.CallTexts("WaitSplash");
  for (; waitSplash_ < waits.size(); ++waitSplash_) Line("splash: waiting for the native side (WaitSplash)");
  const auto downloads = android.CallsOf("Download");
  for (; downloads_ < downloads.size(); ++downloads_) {
    const auto& args = downloads[downloads_].args;
    // A missing or non-string second argument is printed as empty text instead of failing.
    Line("GET " + (args.size() > 1 ? args[1].asString().value_or("") : std::string()) + " (native downloader)");
  }
  const auto installs = android.CallsOf("InstallApp");
  for (; installs_ < installs.size(); ++installs_) {
    const auto& args = installs[installs_].args;
    Line("handed to the installer: " + (args.size() > 1 ? args[1].asString().value_or("") : std::string()));
    handedOver_ = true;
  }
  const auto stores = android.CallsOf("JumpToAppStore");
  for (; stores_ < stores.size(); ++stores_) {
    Line("handed to the app store");
    handedOver_ = true;
  }
  const auto urls = host_->device->openedUrls();
  for (; urls_ < urls.size(); ++urls_) {
    Line("handed to the browser: " + WithoutQuery(urls[urls_]));
    handedOver_ = true;
  }
  // handedOver_ is never reset, so main can still read it after the run to choose the exit code.
  if (handedOver_) host_->engine.Quit();
}

void Transcript::Answer(const std::string& clickPath, bool yes) {
  Line(std::string("answer: ") + (yes ? "yes" : "no"));
  // Only queued here; the click is delivered after this look, later in the frame.
  host_->ui->QueueClick(clickPath);
  ++promptsAnswered_;
}

void Transcript::Popup() {
  // A click queued at the last look has been delivered by now: what shows is a new prompt.
  if (popupShown_) {
    // A prompt answered in frame N is skipped in N+1 and looked at again in N+2. One that is still
    // up by then is printed and answered again.
    popupShown_ = false;
    return;
  }
  // The cast gives null both when there is no popup and when the view is of another type.
  auto popup = std::dynamic_pointer_cast<QelPopupPanel>(QelStartupTip::popupView());
  if (!popup || !Shown(popup->window.get())) return;
  const std::string text = popup->m_tipLabel ? Plain(popup->m_tipLabel->text()) : std::string();
  auto* yes = popup->m_confirmBtn.get();
  auto* no = popup->m_cancelBtn.get();
  popupShown_ = true;
  if (!Shown(no)) {
    // One button: it goes on, or it quits; either way it is the only answer.
    Line("prompt (notice): " + text);
    Line("answer: " + (popup->m_centerYes ? popup->m_centerYes->title() : std::string("OK")));
    host_->ui->QueueClick(PathOf(popup->m_centerYes.get()));
    ++promptsAnswered_;
    return;
  }
  std::string kind = "mobile";  // the forced update's size on the mobile network: its text is the list's
  // The kind is told from the wording alone, by comparing with the texts of the language in use,
  // so a prompt that matches none of them is answered as "mobile".
  if (text == QelLanguageConfig::neterror)
    kind = "retry";
  else if (text == QelLanguageConfig::writeFileFailed)
    kind = "write";
  else if (MatchesTemplate(QelLanguageConfig::foundNewVersion, text))
    kind = "update";
  Line("prompt (" + kind + "): " + text);
  // at throws for a kind that is not in the map, so the caller has to supply all four.
  const bool answer = answers_.at(kind);
  Answer(PathOf(answer ? static_cast<platform::UiNode*>(yes) : no), answer);
}

void Transcript::Language() {
  auto view = std::dynamic_pointer_cast<QelSelectLanguagePannel>(QelStartupTip::langaugeView());
  auto* panel = view ? view->panel.get() : nullptr;
  auto* ui = panel ? panel->ui() : nullptr;
  const bool shown = Shown(ui);
  if (!shown) {
    // Cleared when the view is hidden, so a view opened a second time is printed and answered
    // anew.
    languageShown_ = false;
    return;
  }
  if (languageShown_) return;
  languageShown_ = true;
  std::vector<std::string> codes;
  // The codes keep the order of the data array, and the same index is used below to pick the row
  // in the list.
  for (const auto& item : view->dataArray.ItemList()) codes.push_back(item.GetString("lan"));
  std::string offered;
  for (const auto& c : codes) offered += (offered.empty() ? "" : ", ") + c;
  Line("prompt (language): " + offered);
  // The view's own selection stands unless the requested language is offered: with "english,
  // french" on offer and "french" requested, the index becomes 1.
  int index = view->mCurSelectIndex;
  if (!language_.empty()) {
    const auto it = std::find(codes.begin(), codes.end(), language_);
    if (it == codes.end()) {
      Line("the language " + language_ + " is not offered; keeping " +
           (index >= 0 && static_cast<std::size_t>(index) < codes.size() ? codes[static_cast<std::size_t>(index)] : "none"));
    } else {
      index = static_cast<int>(it - codes.begin());
    }
  }
  auto* list = view->list.get();
  auto* close = view->m_close.get();
  // Without a usable row or button nothing is clicked, and as languageShown_ is already set there
  // is no second try while the view stays up.
  if (!list || !close || index < 0 || static_cast<std::size_t>(index) >= codes.size()) return;
  Line("answer: " + codes[static_cast<std::size_t>(index)]);
  if (static_cast<std::size_t>(index) < list->children().size())
    if (auto* item = dynamic_cast<platform::UiComponent*>(list->children()[static_cast<std::size_t>(index)].get()))
      if (auto* select = item->GetChild<platform::UiButton>("selectBtn")) host_->ui->QueueClick(PathOf(select));
  // Queued after the row's click, so the selection is made before the view is closed. Neither
  // click counts in promptsAnswered_.
  host_->ui->QueueClick(PathOf(close));
}

void Transcript::Bar(const std::string& what, double share, const std::string& note) {
  share = std::clamp(share, 0.0, 1.0);
  // A share of 0.37 is step 3, drawn as 7 of 20 marks and "37%". Step 10 is reached only at the
  // full share.
  const int step = static_cast<int>(std::floor(share * 10));
  const auto seen = barSteps_.find(what);
  // Compared for equality, so a bar that falls back is printed again, while a change of the note
  // alone is not.
  if (seen != barSteps_.end() && seen->second == step) return;
  barSteps_[what] = step;
  const int filled = static_cast<int>(std::lround(share * 20));
  Line("progress: " + what + " [" + std::string(static_cast<std::size_t>(filled), '#') +
       std::string(static_cast<std::size_t>(20 - filled), '.') + "] " +
       std::to_string(static_cast<int>(std::lround(share * 100))) + "%" + (note.empty() ? "" : "  " + note));
}

void Transcript::Forced() {
  const auto& update = QelForceFileList::instance;
  // A total of zero or less would make the division below meaningless, so no bar is drawn until
  // the list has its size.
  if (!update || update->totalSize <= 0 || update->fileMap.empty()) return;
  Bar("forced update", static_cast<double>(update->receivedSize()) / static_cast<double>(update->totalSize),
      std::to_string(update->loadedMap.size()) + "/" + std::to_string(update->fileMap.size()) + " files, " +
          std::to_string(update->totalSize) + " bytes");
}

void Transcript::Loading() {
  auto view = std::dynamic_pointer_cast<QelLoadingPannel>(QelStartupTip::loadingView());
  if (!view) return;
  auto* bar = view->loadingProgress.get();
  // A negative value is taken as no bar, and the tip is then printed as a line of its own.
  const bool barShown = Shown(bar) && bar->value() >= 0;
  const std::string tip = view->txt ? Plain(view->txt->text()) : std::string();
  if (barShown) {
    // A bar without a positive maximum is read as running to 100: value 45 with maximum 0 gives
    // 0.45.
    Bar("loading screen", bar->value() / (bar->max() > 0 ? bar->max() : 100.f), tip);
    // Remembered although it was printed only as the bar's note, so the same tip is not repeated
    // when the bar hides.
    tip_ = tip;
    return;
  }
  if (tip != tip_) {
    // An empty tip is remembered without a line, so a tip that comes back after a blank is printed
    // again.
    tip_ = tip;
    if (!tip.empty()) Line("tip: " + tip);
  }
}

}  // namespace launcher
