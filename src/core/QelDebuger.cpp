/*
 * Collects log lines from any thread, shows them in an on-screen window and can write them to a
 * text file. New lines wait in a queue behind a lock; the GUI pass moves them to the shown list
 * and draws a copy. Lines are recorded only while the console is both enabled and working.
 * Platform messages come in through OnSystemLog, and two per-thread flags keep a message from
 * circling between the two logs. Pointer strokes over the screen quadrants reveal the window or,
 * once it is shown, run registered callbacks.
 */
#include "core/QelDebuger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/threads.h"

namespace Base {

using platform::Color;
using platform::LogType;

namespace {

// One code per screen quadrant, as AddQuadrant numbers them. A sequence can match only if no code
// follows itself, because repeats are dropped while the gesture is collected.
constexpr const char* kDefaultReveal = "3,1,3,1,3,1,3,1,3,1,3,1,3,1,3,1,3,1,3";
constexpr const char* kDebugPref = "Debuger_doDebug";

struct PendingLine {
  std::string text;
  Color color;
};

// Lines may be logged from any thread; everything else of the console belongs to the main thread.
struct Statics {
  std::atomic<bool> able{true};
  std::atomic<bool> debugWorking{false};
  std::atomic<bool> logToGUI{false};
  std::atomic<bool> logToConsole{false};
  platform::Ref<QelDebuger> instance;

  std::mutex lineLock;  // guards both line lists and the repeat test
  std::deque<PendingLine> toLogQueue;
  std::deque<QelDebuger::DebugInfo> logList;
};

Statics& S() {
  static Statics s;
  return s;
}

thread_local bool logLock = false;    // the logger itself is writing to the platform log
thread_local bool forwarding = false;  // the hook is passing a platform message on

// Restores the earlier value instead of clearing it, so that an inner scope does not unlock an
// outer one.
struct LogLockScope {
  bool saved = logLock;
  LogLockScope() { logLock = true; }
  ~LogLockScope() { logLock = saved; }
};

// Compares the squared distance over the four channels, so the colours must lie within 0.00001 of
// each other.
bool SameColor(const Color& a, const Color& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
  return dr * dr + dg * dg + db * db + da * da < 1e-10f;
}

// The last piece is taken with a count near npos, which substr cuts at the end of the text. "3,1"
// gives "3" and "1"; an empty text gives one empty piece, so the result is never empty.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

bool IsMain() { return platform::IsInstalled() && platform::threads().IsMainThread(); }

// Keeps both lists together within the line limit by dropping the oldest line.
void TrimLines(Statics& s) {
  // Lines in logList are older than the queued ones, so they go first. With 908 lines held, a new
  // one pushes the oldest out.
  while (s.toLogQueue.size() + s.logList.size() > static_cast<std::size_t>(QelDebuger::saveLogCout)) {
    if (!s.logList.empty())
      s.logList.pop_front();
    else
      s.toLogQueue.pop_front();
  }
}

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    auto& s = S();
    s.able = true;
    s.debugWorking = false;
    s.logToGUI = false;
    s.logToConsole = false;
    s.instance = nullptr;
    std::lock_guard g(s.lineLock);
    s.toLogQueue.clear();
    s.logList.clear();
  });
  return 0;
}();

}  // namespace

QelDebuger::DebugInfo::DebugInfo(Color color, std::string text) : msg(std::move(text)) {
  style.fontSize = 18;
  style.wordWrap = true;
  style.textColor = color;
}

bool QelDebuger::Enabled() { return S().able; }

// Switching off destroys the console object, whose OnDestroy clears the instance; switching on
// sets the flag first because CreateConsole refuses while it is off.
void QelDebuger::Enabled(bool value) {
  auto& s = S();
  s.able = value;
  if (value) {
    CreateConsole();
  } else if (auto* console = s.instance.get()) {
    if (auto* go = console->gameObject()) platform::Destroy(*go);
  }
}

bool QelDebuger::IsWorking() { return S().debugWorking; }
bool QelDebuger::logToGUI() { return S().logToGUI; }
bool QelDebuger::logToConsole() { return S().logToConsole; }
QelDebuger* QelDebuger::instance() { return S().instance.get(); }

bool QelDebuger::Recording() { return S().able.load(std::memory_order_relaxed) && S().debugWorking.load(std::memory_order_relaxed); }

// Does nothing when disabled, when a console exists or off the main thread, so callers must still
// check the instance afterwards.
void QelDebuger::CreateConsole() {
  auto& s = S();
  if (!s.able || s.instance || !IsMain()) return;
  auto& engine = platform::engine();
  if (!engine.isPlaying()) {
    s.logToConsole = true;
    return;
  }
  // SetWorking stores 1 here, so recording switched on once stays on in later runs; without a
  // stored value the default -1 leaves it off.
  s.debugWorking = platform::preferences().GetInt(kDebugPref, -1) > 0;
  auto& go = engine.CreateGameObject("KWX_Debuger");
  engine.DontDestroyOnLoad(go);
  auto* console = go.AddComponent<QelDebuger>();
  s.instance = platform::Ref<QelDebuger>(console);
  const auto& device = platform::device();
  const float w = static_cast<float>(device.screenWidth()), h = static_cast<float>(device.screenHeight());
  console->screenRect = {0, 0, w, h};
  const float side = std::min(w, h) / 1.1f;
  console->windRect = {10, 10, side, side};
  // The reveal sequence is an unlock code, so it lives in the settings; the default is the built-in one.
  console->triggerArr = Split(platform::settings().GetString(kRevealSetting, kDefaultReveal), ',');
  s.logToConsole = false;
}

void QelDebuger::Record(LogType type, std::string text) {
  auto& s = S();
  if (!s.instance) CreateConsole();
  // From here on the hook ignores what this thread writes to the platform log; otherwise the line
  // below would come back as a new message.
  LogLockScope lock;
  if (s.logToConsole && platform::IsInstalled()) platform::log().Write(type, text);
  const Color color = type == LogType::Log ? colorLog : type == LogType::Warning ? colorWrn : colorErr;
  std::lock_guard g(s.lineLock);
  // The newest line is at the back of the queue, or of logList when the GUI pass has emptied the
  // queue. Only an immediate repeat is dropped: A, A, B, A is kept as A, B, A.
  const std::string* newest = !s.toLogQueue.empty() ? &s.toLogQueue.back().text
                              : !s.logList.empty() ? &s.logList.back().msg
                                                   : nullptr;
  if (newest && *newest == text) return;
  s.toLogQueue.push_back({std::move(text), color});
  TrimLines(s);
}

// While recording is off, an error goes straight to the platform log, with logLock set so that the
// hook does not pick it up.
void QelDebuger::ErrText(std::string text) {
  if (!Recording()) {
    if (forwarding || !platform::IsInstalled()) return;  // the message is in the platform log already
    LogLockScope lock;
    platform::log().Write(LogType::Error, text);
    return;
  }
  Record(LogType::Error, std::move(text));
}

void QelDebuger::OnSystemLog(const std::string& message, const std::string& stack, LogType type) {
  if (logLock) return;
  auto& s = S();
  // The message is already in the platform log, so echoing is off while it is recorded and put
  // back afterwards.
  const bool echo = s.logToConsole.exchange(false);
  const bool wasForwarding = std::exchange(forwarding, true);
  if (type == LogType::Warning) {
    Wrn(message);
  } else if (type == LogType::Log) {
    Log(message);
  } else {
    Err(message);
    if (message.find("Exception") != std::string::npos) Err(stack);
  }
  forwarding = wasForwarding;
  s.logToConsole = echo;
}

void QelDebuger::SetTrigger(const std::vector<std::string>& sequence) {
  if (!S().able) return;
  CreateConsole();
  auto* console = S().instance.get();
  if (console && !sequence.empty()) console->triggerArr = sequence;
}

// The key is the quadrant codes joined by commas: "1,2" fits a stroke that passes quadrant 1 and
// then 2. Keys are unique in triggerMap and collect their callbacks in order; these run only while
// the window is revealed.
void QelDebuger::AddTrigger(const std::string& sequence, std::function<void(const std::string&)> callback) {
  if (!S().able) return;
  CreateConsole();
  auto* console = S().instance.get();
  if (!console) return;
  for (auto& [key, callbacks] : console->triggerMap)
    if (key == sequence) {
      callbacks.push_back(std::move(callback));
      return;
    }
  console->triggerMap.push_back({sequence, {std::move(callback)}});
}

void QelDebuger::SetWorking() {
  CreateConsole();
  auto& s = S();
  if (!s.instance) return;
  auto& prefs = platform::preferences();
  prefs.SetInt(kDebugPref, 1);
  prefs.Save();
  s.logToConsole = true;
  s.debugWorking = true;
}

std::vector<std::string> QelDebuger::ConsoleLines() {
  auto& s = S();
  std::lock_guard g(s.lineLock);
  std::vector<std::string> out;
  for (const auto& l : s.logList) out.push_back(l.msg);
  for (const auto& l : s.toLogQueue) out.push_back(l.text);
  return out;
}

// ---- the console component ----------------------------------------------------------------------

void QelDebuger::OnDestroy() {
  auto& s = S();
  if (s.instance == platform::Ref<QelDebuger>(this)) {  // the registered console, destroyed by any means
    // With this flag left on, the next recorded line would create a new console; Enabled(true)
    // turns logging on again.
    s.able = false;
    s.instance = nullptr;
  }
}

void QelDebuger::Update() {
  auto& s = S();
  auto& engine = platform::engine();
  if (s.logToGUI) {
    const float dt = engine.deltaTime();
    // A frame that took no time says nothing about the rate.
    if (dt > 0) {
      timeleft -= dt;
      // At time scale 1 a frame of 0.02 seconds adds 50; the shown number is the mean of these
      // over about 0.3 seconds. timeleft starts at 0, so the first measured frame is shown at
      // once.
      accum += engine.timeScale() / dt;
      frames += 1;
      if (timeleft <= 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(accum / frames));
        frameStr = buf;
        timeleft += updateInterval;
        accum = 0;
        frames = 0;
      }
    }
  }

  auto& input = platform::input();
  if (input.touchSupported()) {
    if (input.touchCount() != 1) return;
    const auto touch = input.GetTouch(0);
    if (touch.phase == platform::TouchPhase::Ended)
      EvaluateGesture();
    else if (touch.phase == platform::TouchPhase::Moved)
      AddQuadrant(touch.position);
  } else if (input.GetMouseButtonUp(0)) {
    EvaluateGesture();
  } else if (input.GetMouseButton(0)) {
    AddQuadrant(input.mousePosition());
  }
}

// On a 1920 by 1080 screen the point (1500, 800) gives "1" and (200, 100) gives "3". A pointer
// that stays in one quadrant adds its code once.
void QelDebuger::AddQuadrant(platform::Vector2 p) {
  const auto& device = platform::device();
  const int halfW = device.screenWidth() / 2, halfH = device.screenHeight() / 2;
  std::string code;
  if (p.y > static_cast<float>(halfH))
    code = p.x > static_cast<float>(halfW) ? "1" : "2";
  else
    code = p.x > static_cast<float>(halfW) ? "4" : "3";
  if (triggerNow.empty() || triggerNow.back() != code) triggerNow.push_back(code);
}

// Empties triggerNow whether or not it matched, so the next stroke starts from nothing, and does
// so before any callback runs.
void QelDebuger::EvaluateGesture() {
  auto& s = S();
  if (!s.logToGUI) {
    if (triggerNow == triggerArr) {
      triggerNow.clear();
      s.logToGUI = true;
      s.logToConsole = true;
      SetWorking();
    } else {
      triggerNow.clear();
    }
    return;
  }
  const std::string joined = Joined(triggerNow);
  triggerNow.clear();
  for (const auto& [key, callbacks] : triggerMap)
    if (key == joined) {
      const auto copy = callbacks;  // a callback may register more
      for (const auto& cb : copy)
        if (cb) cb(joined);
      // Leaving at once is required: a callback may have added to triggerMap and so invalidated
      // this loop's iterators.
      break;
    }
}

void QelDebuger::OnGUI() {
  auto& s = S();
  if (!s.able || !s.logToGUI) return;
  auto& gui = platform::gui();
  using namespace platform::GUILayout;
  if (!isOpen) {
    if (gui.Button("Open", {MinWidth(100), MinHeight(60)})) {
      isOpen = true;
      scrollPos.y = 2147483648.f;
    }
    return;
  }
  if (!newBarStyle) {
    newBarStyle = true;
    auto bar = gui.verticalScrollbar();
    bar.fixedWidth = 50;
    bar.stretchWidth = true;
    gui.verticalScrollbar(bar);
    auto thumb = gui.verticalScrollbarThumb();
    thumb.fixedWidth = 50;
    thumb.stretchWidth = true;
    thumb.centred = true;
    gui.verticalScrollbarThumb(thumb);
  }
  {
    std::lock_guard g(s.lineLock);
    while (!s.toLogQueue.empty()) {
      auto line = std::move(s.toLogQueue.front());
      s.toLogQueue.pop_front();
      s.logList.emplace_back(line.color, std::move(line.text));
      TrimLines(s);
    }
  }
  windRect = gui.Window(0, windRect, [this](int id) { DrawWindow(id); }, "DebugWindow(fps:" + frameStr + ")");
}

void QelDebuger::DrawWindow(int) {
  auto& s = S();
  auto& gui = platform::gui();
  using namespace platform::GUILayout;
  gui.BeginArea({offset, offset, windRect.width - 2 * offset, windRect.height - 2 * offset});
  gui.Space(10);
  gui.BeginHorizontal();
  if (gui.Button("Close", {MinWidth(60), MinHeight(60)})) isOpen = false;
  gui.Space(5);
  if (gui.Button("Clear", {MinWidth(60), MinHeight(60)})) {
    // Only shown lines go; anything logged since the GUI pass emptied the queue stays.
    std::lock_guard g(s.lineLock);
    s.logList.clear();
  }
  gui.Space(5);
  // Recording goes on while hidden; the reveal stroke brings the window back.
  if (gui.Button("Hide", {MinWidth(60), MinHeight(60)})) s.logToGUI = false;
  gui.EndHorizontal();

  gui.Space(5);
  scrollPos = gui.BeginScrollView(scrollPos, {Width(windRect.width - 2 * offset)});
  std::vector<DebugInfo> snapshot;  // drawn without holding the lock
  {
    std::lock_guard g(s.lineLock);
    snapshot.assign(s.logList.begin(), s.logList.end());
  }
  for (const auto& line : snapshot) gui.Label(line.msg, line.style);
  gui.EndScrollView();

  gui.BeginHorizontal();
  if (gui.Button("Save", {MaxWidth(80), MinHeight(60)})) SaveLines();
  gui.Space(50);
  if (gui.Button("Up", {MinWidth(60), MinHeight(60)})) scrollPos.y -= 0.7f * windRect.height;
  if (gui.Button("Down", {MinWidth(60), MinHeight(60)})) scrollPos.y += 0.7f * windRect.height;
  gui.EndHorizontal();
  gui.EndArea();
  gui.DragWindow(screenRect);
}

void QelDebuger::SaveLines() {
  auto& s = S();
  const auto& device = platform::device();
  std::string text = device.identifier() + "\n" + device.NowText() + "\n\n";
  {
    // The lock ends with this block because Log below takes it again, and std::mutex is not
    // recursive.
    std::lock_guard g(s.lineLock);
    for (const auto& line : s.logList) {
      const auto& c = line.style.textColor;
      // DebugInfo keeps no log type, so it is read back from the colour.
      text += SameColor(c, colorErr) ? "error:" : SameColor(c, colorWrn) ? "warning:" : "log:";
      text += ">" + line.msg + "\n";
    }
  }
  const std::string folder = platform::engine().isMobilePlatform() ? device.persistentDataPath() : device.dataPath();
  const std::string path = folder + "/log" + std::to_string(device.NowLocalTicks()) + ".txt";
  platform::files().WriteAllText(path, text);  // a failure ends this GUI pass and reaches the platform log
  Log("日志已保存到>" + path);
}

}  // namespace Base
