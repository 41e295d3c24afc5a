/*
 * Fades from a captured image of the old screen to the changed scene, with its state in statics
 * shared by the pass, the holder object and the presets. Switch stores the material and callbacks
 * and leaves a step in nextFrameAct; while that step waits, Execute copies the screen into
 * oldScreenTex. The holder's next LateUpdate runs the caller's change and empties the step, after
 * which Execute draws the fade and advances curTime. OnFrameCleanup ends the transition through
 * Clear, which also calls onEnd.
 */
#include "render/SceneSwitchFeature.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/TextureExtension.h"
#include "platform/device.h"
#include "platform/log.h"

namespace {
// Each transition has its own number, so a capture step that outlives its transition changes nothing.
std::uint64_t generation = 0;

// Callbacks of the game-logic module: a throw is logged as an exception with its stack text.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    platform::log().Write(platform::LogType::Exception, platform::ExceptionText(std::current_exception()),
                          platform::log().StackText());
  }
}

bool Blank(const std::string& s) {
  // An empty string counts as blank too, so Switch enables no keyword for it.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A scene object kept across scene loads with a toggle for the slot.
platform::Ref<FeatureToggle> KeptToggle(FeatureToggle::Name slot) {
  auto& o = platform::engine().CreateGameObject("");
  platform::engine().DontDestroyOnLoad(o);
  auto* t = o.AddComponent<FeatureToggle>();
  t->enableName = slot;
  return platform::Ref<FeatureToggle>(t);
}

std::function<void()> DestroyToggle(platform::Ref<FeatureToggle> toggle) {
  return [toggle] {
    if (auto* t = toggle.get())
      if (auto* go = t->gameObject()) platform::DestroyImmediate(*go);
  };
}
}  // namespace

SceneSwitchFeature::InnerPass::InnerPass() {
  renderPassEvent = RvnPassEvent::AfterRenderingPostProcessing;
  profilingLabel = "SceneSwitchPass";
}

void SceneSwitchFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  if (isSwitch) renderer.EnqueuePass(&pass_);
}

void SceneSwitchFeature::InnerPass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  if (!isSwitch || !mat) return;
  auto& r = platform::rendering();
  // The copy is repeated on each render until the holder has run the change, so the last one is
  // the image faded from; the return keeps the clock at 0 meanwhile.
  if (nextFrameAct) {
    if (!oldScreenTex) {
      platform::RenderTextureDescriptor d{platform::device().screenWidth(), platform::device().screenHeight(),
                                          platform::RenderTextureFormat::Default, 0, 1};
      oldScreenTex = std::make_shared<platform::RenderTexture>(d);
      oldScreenTex->name("_OldScreenTex");
      mat->SetTexture("_OldScreenTex", oldScreenTex);
    }
    auto cmd = r.GetCommandBuffer("SceneSwitchPass");
    cmd->Clear();
    cmd->Blit(data.renderer->cameraColorTarget(), oldScreenTex);
    context.ExecuteCommandBuffer(*cmd);
    r.ReleaseCommandBuffer(cmd);
    return;
  }
  // Read before the clock moves, so the fade starts at 0: with totalTime 0.5 and one render per
  // 0.1 frame it goes 0, 0.2, 0.4 and so on, while the update callback first gets 0.1.
  mat->SetFloat("_FadeValue", curTime / totalTime);
  CopyAndBlit(context, *data.renderer, data, mat, "SceneSwitchPass", platform::Shader::PropertyToID("_SceneSwitchSrcCopy"));
  curTime += platform::engine().deltaTime();
  if (onUpdate) {
    // A copy, because the callback may call Clear or Switch, which reassign onUpdate while it is
    // still running.
    auto update = onUpdate;
    Guarded([&] { update(curTime); });
  }
}

void SceneSwitchFeature::InnerPass::OnFrameCleanup() {
  if (curTime >= totalTime || !platform::engine().isPlaying()) Clear();
}

void SceneSwitchFeature::Holder::LateUpdate() {
  if (nextFrameAct) {
    auto act = nextFrameAct;  // the step may end or replace the transition
    act();
  } else if (auto* go = gameObject()) {
    platform::Destroy(*go);
  }
}

void SceneSwitchFeature::Clear() {
  if (oldScreenTex) platform::DestroyImmediate(*oldScreenTex);
  // A material passed to Switch is destroyed here as well, so the caller gives it up.
  if (mat) platform::DestroyImmediate(*mat);
  oldScreenTex.reset();
  isSwitch = false;
  nextFrameAct = nullptr;
  onUpdate = nullptr;
  curTime = 0;
  mat.reset();
  ++generation;
  // Taken out after the rest is reset, so it runs once and can start a new transition that nothing
  // here wipes afterwards.
  auto end = std::exchange(onEnd, nullptr);
  if (end) Guarded(end);
}

void SceneSwitchFeature::Switch(std::function<void()> nextFrameCall, float time, bool reverse,
                                const std::optional<std::map<std::string, float>>& floatParams,
                                const std::string& effectKey, std::shared_ptr<platform::Material> switchMat,
                                std::function<void(float)> update, std::function<void()> end) {
  if (!platform::engine().isPlaying()) return;
  Clear();
  mat = std::move(switchMat);
  if (!mat)
    if (auto shader = RvnRes::GetShader("RVN/SceneSwitch")) mat = MakeHiddenMaterial(shader);
  if (!mat) {
    // No transition can be drawn: the change runs now, and the end callback once, so what the caller
    // made for the transition does not live on.
    if (nextFrameCall) Guarded(nextFrameCall);
    if (end) Guarded(end);
    return;
  }
  onUpdate = std::move(update);
  onEnd = std::move(end);
  mat->SetFloat("_Reverse", reverse ? 1.f : 0.f);
  if (floatParams)
    for (const auto& [k, v] : *floatParams) mat->SetFloat(k, v);
  mat->shaderKeywords({});
  if (!Blank(effectKey)) mat->EnableKeyword(effectKey);
  isSwitch = true;
  // Keeps the fade's divisor above 0; a time of 0 becomes 0.001, used up by one drawn frame of
  // usual length.
  totalTime = std::max(time, 0.001f);
  auto& holder = platform::engine().CreateGameObject(Holder::kObjectName);
  platform::engine().DontDestroyOnLoad(holder);
  holder.AddComponent<Holder>();
  const std::uint64_t mine = generation;
  nextFrameAct = [nextFrameCall = std::move(nextFrameCall), mine] {
    // LateUpdate comes before the frame's rendering, so the first try usually finds no capture yet
    // and waits.
    if (!oldScreenTex) return;
    if (nextFrameCall) Guarded(nextFrameCall);
    // The change may itself call Switch; the number then differs and the new transition's step
    // must stay.
    if (generation == mine) nextFrameAct = nullptr;
  };
}

void SceneSwitchFeature::BlurSwitch(std::function<void()> nextFrameCall, float T, bool reverse, float s, bool horizontal) {
  // Made before Switch, whose Clear destroys the toggle of a running preset through onEnd and
  // leaves this one alone.
  auto toggle = KeptToggle(FeatureToggle::Name::普通模糊);
  toggle->blurXStrength = 0;
  toggle->blurYStrength = 0;
  auto update = [toggle, T, s, horizontal](float t) {
    auto* tg = toggle.get();
    if (!tg) return;
    float& v = horizontal ? tg->blurXStrength : tg->blurYStrength;
    // Full strength for the first nine tenths, then a drop of s * t / T per update: with s 2 and T
    // 1, t 0.95 gives 2 - 1.9 = 0.1 and the next update 0.
    v = t > 0.9f * T ? std::max(v - s * t / T, 0.f) : s;
  };
  Switch(std::move(nextFrameCall), T, reverse, std::nullopt, horizontal ? "_Horizontal" : "_Vertical", nullptr, update,
         DestroyToggle(toggle));
}

void SceneSwitchFeature::HorizontalBlurSwitch(std::function<void()> nextFrameCall, float T, bool reverse, float s) {
  BlurSwitch(std::move(nextFrameCall), T, reverse, s, true);
}

void SceneSwitchFeature::VerticalBlurSwitch(std::function<void()> nextFrameCall, float T, bool reverse, float s) {
  BlurSwitch(std::move(nextFrameCall), T, reverse, s, false);
}

void SceneSwitchFeature::ScaleSwitch(std::function<void()> nextFrameCall, float T, bool reverse, float scale, float cut) {
  auto toggle = KeptToggle(FeatureToggle::Name::径向模糊);
  toggle->radialBlurSize = 0;
  toggle->radialBlurSamplerCount = 6;
  std::map<std::string, float> params{{"_HadeCutTime", cut}, {"_UVScale", std::clamp(scale, 0.f, 1.f)}};
  auto update = [toggle, T, cut](float t) {
    auto* tg = toggle.get();
    if (!tg) return;
    const float u = t / T - 1;
    // A quarter-circle ease from 0 to 1; the blur lasts only while it is under the cut. With cut
    // 0.5, t = 0.1T gives e 0.44 and the cap 0.04, while t = 0.2T gives e 0.6 and no blur.
    const float e = std::sqrt(1 - u * u);
    tg->radialBlurSize = e < cut ? std::min((1 - cut) * e, 0.04f) : 0.f;
  };
  Switch(std::move(nextFrameCall), T, reverse, params, "_Enlarge", nullptr, update, DestroyToggle(toggle));
}

// Unlike Clear, this calls no end callback; generation goes on counting, so numbers are not
// reused.
void SceneSwitchFeature::ResetStatics() {
  isSwitch = false;
  nextFrameAct = nullptr;
  curTime = totalTime = 0;
  mat.reset();
  oldScreenTex.reset();
  onUpdate = nullptr;
  onEnd = nullptr;
}

namespace {
const int registered = (platform::RegisterReset(&SceneSwitchFeature::ResetStatics), 0);
}  // namespace
