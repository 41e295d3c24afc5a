#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"

namespace host {

class HostThreads;
class ScriptedInput;
class RecordingGui;

// The engine without a screen. One frame runs these steps in order: time advances and input is latched;
// queued UI clicks, main-thread posts and native messages are delivered; new components start; per-frame callbacks;
// routines resume and due timed calls fire, then tweens; late-update callbacks; deferred destroys; render hooks; GUI
// callbacks; end-of-frame routines and the destroys asked for since.
class HeadlessEngine final : public platform::IEngine {
 public:
  struct Options {
    bool playing = true;
    bool editor = false;
    bool mobile = true;
    bool android = true;  // the simulated device is an Android phone
    float maximumDeltaTime = 1.f / 3.f;  // cap on the scaled delta per frame
  };

  HeadlessEngine(platform::ILog& log, HostThreads& threads, ScriptedInput* input, RecordingGui* gui, Options options);
  ~HeadlessEngine() override;

  // Manual clock: one frame of dt real seconds. advance moves real time only, with no frame.
  void runFrame(double dt);
  void advance(double seconds);
  // Real clock: frames at up to `fps` until quit, `maxFrames` (0 = no limit) or `maxSeconds` (0 = none).
  void runRealTime(int fps, long long maxFrames, double maxSeconds);
  void Quit() { quit_ = true; }
  bool quitRequested() const { return quit_; }
  void SetApplicationPaused(bool paused);
  // Work of the rendering step (the pipeline's render calls).
  void AddRenderHook(std::function<void()> hook) { renderHooks_.push_back(std::move(hook)); }
  // Work of other fixed places in a frame: `Clicks` at the start of the message step, before posts and
  // native messages; `Tweens` at the end of the routine step, after the timed calls.
  enum class FrameHook { Clicks, Tweens };
  void AddFrameHook(FrameHook at, std::function<void()> hook) {
    (at == FrameHook::Clicks ? clickHooks_ : tweenHooks_).push_back(std::move(hook));
  }
  // Destroys every object (their callbacks run), as at the end of the process.
  void Shutdown();
  std::size_t liveRoutineCount() const;
  std::size_t objectCount() const { return objects_.size(); }

  // IEngine
  platform::GameObject& CreateGameObject(std::string name) override;
  void AddComponent(platform::GameObject& owner, std::shared_ptr<platform::Component> component) override;
  void SetActive(platform::GameObject& object, bool active) override;
  void SetEnabled(platform::Component& component, bool enabled) override;
  void SetParent(platform::GameObject& child, platform::GameObject* parent, bool worldPositionStays) override;
  int NameToLayer(std::string_view name) const override;
  std::string LayerToName(int layer) const override;
  std::shared_ptr<platform::Shader> FindShader(std::string_view name) const override;
  // The host's layer table (32 names; "Default", "TransparentFX", "Ignore Raycast", "Water", "UI" and
  // "ActorTop" to start with) and its shaders.
  void SetLayerName(int layer, std::string name);
  std::shared_ptr<platform::Shader> AddShader(std::string name, int passCount = 1);
  void RemoveShader(std::string_view name);
  void Destroy(platform::Object& object) override;
  void DestroyImmediate(platform::Object& object) override;
  void DontDestroyOnLoad(platform::GameObject& object) override;
  std::vector<platform::GameObject*> RootObjects() const override;
  std::vector<platform::GameObject*> KeptRootObjects() const override;
  std::shared_ptr<platform::SceneLoadOperation> LoadSceneAsync(std::string_view name) override;
  // A named scene: the templates whose copies become its roots, in order.
  void RegisterScene(std::string name, std::vector<std::shared_ptr<const platform::GameObject>> templates);
  platform::GameObject* Find(std::string_view path) const override;
  std::vector<platform::Component*> FindObjectsOfType(const platform::TypeInfo& type, bool includeInactive) const override;
  platform::RoutineId StartRoutine(platform::Component& owner, platform::Routine routine) override;
  platform::RoutineId StartRoutine(platform::Component& owner, platform::Routine routine,
                                   std::shared_ptr<platform::RoutineGate> gate) override;
  void StopRoutine(platform::RoutineId id) override;
  void StopAllRoutines(platform::Component& owner) override;
  void Invoke(platform::Component& owner, std::string method, std::function<void()> fn, float delay) override;
  void CancelInvoke(platform::Component& owner, std::string_view method = {}) override;
  bool IsInvoking(const platform::Component& owner, std::string_view method) const override;
  void SendMessage(std::string objectName, std::string method, std::string argument) override;
  void SendMessage(platform::GameObject& target, std::string method, std::string argument) override;
  float time() const override { return static_cast<float>(scaledUs_ * 1e-6); }
  float unscaledTime() const override { return static_cast<float>(unscaledUs_ * 1e-6); }
  float realtimeSinceStartup() const override;
  float deltaTime() const override { return deltaTime_; }
  float unscaledDeltaTime() const override { return unscaledDeltaTime_; }
  int frameCount() const override { return frameCount_; }
  float timeScale() const override { return timeScale_; }
  void timeScale(float scale) override { timeScale_ = scale < 0 ? 0 : scale; }
  bool isPlaying() const override { return options_.playing; }
  bool isEditor() const override { return options_.editor; }
  bool isMobilePlatform() const override { return options_.mobile; }
  bool isAndroid() const override { return options_.android; }
  // Recorded only: there is no screen.
  int sleepTimeout() const override { return sleepTimeout_; }
  void sleepTimeout(int seconds) override { sleepTimeout_ = seconds; }
  Options& options() { return options_; }

  // Real time in microseconds since start-up, as this engine's clock sees it.
  std::int64_t realMicros() const;

 private:
  struct RoutineState;
  struct RoutineSlot;
  struct TimedCall;
  enum class Phase { Idle, Routines, EndOfFrame, Other };

  void Frame(std::int64_t realDeltaUs);
  void DeliverMessage(const std::string& objectName, const std::string& method, const std::string& argument);
  void DeliverMessageTo(platform::GameObject* target, const std::string& method, const std::string& argument);
  void ComponentStep(void (platform::Component::*callback)(), const char* name, bool start);
  void RunHooks(const std::vector<std::function<void()>>& hooks, const char* name);
  void ResumeRoutines(bool endOfFrame);
  void FireTimedCalls();
  void Step(RoutineState* s, bool resumed = false);
  void Wait(RoutineSlot& r, const platform::Yield& y);
  RoutineSlot& SlotOf(const RoutineState& s);
  void Finish(RoutineSlot& r);
  void CompactRoutines();
  void DestroyPending();
  void DestroyNow(platform::GameObject& object);
  void DestroyComponentNow(platform::Component& c);
  void MarkDestroyed(platform::GameObject& object);
  void Activate(platform::GameObject& object, bool wasLive);
  void Deactivate(platform::GameObject& object);
  template <class F>
  void Guard(const platform::Object* who, const char* what, F&& fn) {
    try {
      fn();
    } catch (...) {
      LogCaught(who, what);
    }
  }
  void LogCaught(const platform::Object* who, const char* what);
  void DropRoutinesOf(const platform::Component& c);
  void ActivateScenes();

  platform::ILog& log_;
  HostThreads& threads_;
  ScriptedInput* input_;
  RecordingGui* gui_;
  Options options_;
  int sleepTimeout_ = platform::kSleepTimeoutSystemSetting;

  std::vector<std::shared_ptr<platform::GameObject>> objects_;  // owns every object, in creation order
  std::vector<std::weak_ptr<platform::Component>> components_;  // creation order
  std::vector<std::weak_ptr<platform::Component>> spareSnapshot_;  // ComponentStep's list between steps
  std::vector<std::weak_ptr<platform::Object>> pendingDestroy_;

  // In the order they run; the states by id, as long as their slots hold them.
  std::vector<RoutineSlot> routines_;
  std::unordered_map<platform::RoutineId, RoutineState*> routineById_;
  platform::RoutineId nextRoutineId_ = 1;
  std::vector<std::shared_ptr<TimedCall>> timed_;
  std::uint64_t timedSeq_ = 0;
  std::vector<std::function<void()>> renderHooks_, clickHooks_, tweenHooks_;
  std::map<std::string, std::vector<std::shared_ptr<const platform::GameObject>>, std::less<>> scenes_;
  // With the frame each was started in: a load activates from the next frame on.
  std::vector<std::pair<std::shared_ptr<platform::SceneLoadOperation>, int>> pendingLoads_;
  std::string layers_[32];
  std::map<std::string, std::shared_ptr<platform::Shader>, std::less<>> shaders_;
  Phase phase_ = Phase::Idle;
  bool anyFinished_ = false;
  bool anyEndOfFrameWait_ = false;  // some routine may wait for the end of the frame
  int passes_ = 0;                  // routine passes under way

  bool realClock_ = false;
  std::chrono::steady_clock::time_point realStart_;
  std::int64_t realUs_ = 0, scaledUs_ = 0, unscaledUs_ = 0;
  float deltaTime_ = 0, unscaledDeltaTime_ = 0, timeScale_ = 1;
  int frameCount_ = 0;
  bool quit_ = false;
};

}  // namespace host
