#pragma once
// The rendering kind without a GPU: every executed command is recorded with symbolic target contents
// (a blit writes "shader#pass(source)", a clear "clear(colour)", a draw "scene(tags)"), temporary targets
// come from a pool, and misuse is kept as a fault: a target leaked at camera end, released twice or read
// while not held, a command buffer not returned.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/device.h"
#include "platform/log.h"
#include "platform/rendering.h"

namespace host {

struct RenderRecord {
  int frame = 0;
  std::string camera;   // the scene object of the camera rendering, "" outside a camera
  std::string pass;     // the pass label the pipeline gave
  std::string buffer;   // the command buffer's name; "context" for the context's own calls
  std::string command;
  std::string args;
  std::string target;   // the target written, "" when none
  std::string contents; // the target's contents after the command
};

class HostRendering final : public platform::IRendering {
 public:
  HostRendering(platform::ILog& log, HostDevice& device, std::function<int()> frameCount);
  ~HostRendering() override;

  // The engine's render step: the installed asset's pipeline renders the enabled cameras.
  void RenderFrame();
  // The pipeline made from the active asset, made or remade when the asset changed; null without one.
  platform::RenderPipeline* ActivePipeline();
  void Reset();

  const std::vector<RenderRecord>& records() const { return records_; }
  void ClearRecords() { records_.clear(); }
  // Turns recording off (and on) for measurements; the contents are still tracked.
  void recording(bool on) { recording_ = on; }
  // Commands seen, recorded or not.
  std::uint64_t commandCount() const { return commandCount_; }
  const std::vector<std::string>& faults() const { return faults_; }
  std::vector<std::string> TakeFaults() { return std::exchange(faults_, {}); }
  const std::string& screenContents() const { return screen_; }
  // The contents a global texture was bound to by a command buffer ("" when none).
  std::string GlobalTargetContents(std::string_view name) const;
  std::size_t heldTemporaryCount() const { return held_.size() + temps_.size(); }
  std::size_t pooledTemporaryCount() const { return pool_.size(); }
  std::size_t outstandingBufferCount() const { return outstanding_.size(); }
  std::size_t pooledBufferCount() const { return bufferPool_.size(); }

  // IRendering
  void AddBeginContextRendering(platform::ContextRenderingEvent e) override { beginContext_.push_back(std::move(e)); }
  void RemoveBeginContextRendering(const platform::ContextRenderingEvent& e) override { Remove(beginContext_, e); }
  void AddEndContextRendering(platform::ContextRenderingEvent e) override { endContext_.push_back(std::move(e)); }
  void RemoveEndContextRendering(const platform::ContextRenderingEvent& e) override { Remove(endContext_, e); }
  void AddBeginCameraRendering(platform::CameraRenderingEvent e) override { beginCamera_.push_back(std::move(e)); }
  void RemoveBeginCameraRendering(const platform::CameraRenderingEvent& e) override { Remove(beginCamera_, e); }
  void AddEndCameraRendering(platform::CameraRenderingEvent e) override { endCamera_.push_back(std::move(e)); }
  void RemoveEndCameraRendering(const platform::CameraRenderingEvent& e) override { Remove(endCamera_, e); }
  void RaiseBeginContextRendering(platform::RenderContext& c, const std::vector<platform::Camera*>& cameras) override;
  void RaiseEndContextRendering(platform::RenderContext& c, const std::vector<platform::Camera*>& cameras) override;
  void RaiseBeginCameraRendering(platform::RenderContext& c, platform::Camera& camera) override;
  void RaiseEndCameraRendering(platform::RenderContext& c, platform::Camera& camera) override;

  std::vector<platform::Camera*> allCameras() const override;
  void CameraEnabled(platform::Camera& camera, bool enabled) override;
  void RenderSingleCamera(platform::Camera& camera) override;

  std::shared_ptr<platform::RenderPipelineAsset> defaultRenderPipeline() const override { return defaultAsset_; }
  void defaultRenderPipeline(std::shared_ptr<platform::RenderPipelineAsset> a) override { defaultAsset_ = std::move(a); }
  int qualityLevel() const override { return qualityLevel_; }
  void qualityLevel(int level) override;
  std::shared_ptr<platform::RenderPipelineAsset> qualityRenderPipeline() const override;
  void qualityRenderPipeline(std::shared_ptr<platform::RenderPipelineAsset> a) override;
  bool fog() const override { return fog_; }
  void fog(bool on) override { fog_ = on; }
  int maximumLODLevel() const override { return maximumLOD_; }
  void maximumLODLevel(int level) override { maximumLOD_ = level; }
  float lodBias() const override { return lodBias_; }
  void lodBias(float bias) override { lodBias_ = bias; }
  bool invertCulling() const override { return invertCulling_; }
  void invertCulling(bool on) override { invertCulling_ = on; }

  void SetGlobalValue(int id, platform::ShaderValue v) override { globals_[id] = std::move(v); }
  std::optional<platform::ShaderValue> GetGlobalValue(int id) const override;
  void EnableKeyword(const std::string& k) override { keywords_.insert(k); }
  void DisableKeyword(const std::string& k) override { keywords_.erase(k); }
  bool IsKeywordEnabled(std::string_view k) const override { return keywords_.find(k) != keywords_.end(); }

  std::shared_ptr<platform::RenderTexture> GetTemporary(const platform::RenderTextureDescriptor& d) override;
  void ReleaseTemporary(const std::shared_ptr<platform::RenderTexture>& t) override;
  std::shared_ptr<platform::CommandBuffer> GetCommandBuffer(std::string_view name) override;
  void ReleaseCommandBuffer(const std::shared_ptr<platform::CommandBuffer>& b) override;
  std::shared_ptr<platform::Mesh> fullscreenMesh() override { return fullscreenMesh_; }
  platform::GameObject& CreateQuad() override;

  bool SupportsRenderTextureFormat(platform::RenderTextureFormat f) const override;
  bool supportsComputeShaders() const override { return device_.profile().supportsComputeShaders; }
  int graphicsDeviceType() const override { return device_.profile().graphicsDeviceType; }

  // Every renderer and light of active objects, for culling.
  static std::vector<platform::Renderer*> SceneRenderers();
  static std::vector<platform::Light*> SceneLights();

 private:
  class Context;
  struct CameraFrame {
    platform::Camera* camera = nullptr;
    platform::Camera* base = nullptr;  // whose target an overlay draws into
  };
  struct Temp {
    platform::RenderTextureDescriptor descriptor;
    std::string contents;
    std::size_t level = 0;
  };
  struct Held {
    std::shared_ptr<platform::RenderTexture> texture;
    std::size_t level = 0;
  };

  template <class E>
  static void Remove(std::vector<E>& list, const E& e) {
    std::erase(list, e);
  }
  template <class E, class... A>
  void Raise(const std::vector<E>& list, const char* what, A&... args);
  void Fault(std::string text);
  void Record(std::string buffer, std::string command, std::string args, std::string target, std::string contents);
  // Contents of a target as read by a command; a read of an unheld target is a fault.
  std::string Read(const platform::RenderTargetIdentifier& t, const char* what);
  void Write(const platform::RenderTargetIdentifier& t, std::string contents);
  std::string TargetName(const platform::RenderTargetIdentifier& t) const;
  std::string* CameraTargetContents();
  void Execute(const std::string& buffer, const platform::RenderCommand& c);
  void DrawOver(const platform::RenderTargetIdentifier& t, const std::string& what, const std::string& buffer,
                const std::string& command, const std::string& args);
  std::size_t level() const { return cameras_.size(); }
  void CheckCameraEnd();

  platform::ILog& log_;
  HostDevice& device_;
  std::function<int()> frameCount_;
  std::unique_ptr<Context> context_;

  std::vector<platform::ContextRenderingEvent> beginContext_, endContext_;
  std::vector<platform::CameraRenderingEvent> beginCamera_, endCamera_;
  std::vector<platform::Ref<platform::Camera>> enabledCameras_;

  std::shared_ptr<platform::RenderPipelineAsset> defaultAsset_;
  std::vector<std::shared_ptr<platform::RenderPipelineAsset>> qualityAssets_;
  int qualityLevel_ = 2;
  std::weak_ptr<platform::RenderPipelineAsset> pipelineAsset_;
  bool hasPipelineAsset_ = false;
  std::unique_ptr<platform::RenderPipeline> pipeline_;
  bool fog_ = false;
  int maximumLOD_ = 0;
  float lodBias_ = 1;

  std::map<int, platform::ShaderValue> globals_;
  std::map<int, std::string> globalTargets_;
  std::set<std::string, std::less<>> keywords_;

  std::vector<CameraFrame> cameras_;
  std::string pass_;
  platform::RenderTargetIdentifier active_ = platform::RenderTargetIdentifier::CameraTarget();
  std::string screen_;
  std::map<int, Temp> temps_;
  std::map<const platform::RenderTexture*, Held> held_;
  std::vector<std::shared_ptr<platform::RenderTexture>> pool_;
  int tempSerial_ = 0;
  std::map<const platform::CommandBuffer*, std::pair<std::shared_ptr<platform::CommandBuffer>, std::size_t>> outstanding_;
  std::vector<std::shared_ptr<platform::CommandBuffer>> bufferPool_;
  bool invertCulling_ = false;
  std::shared_ptr<platform::Mesh> fullscreenMesh_;

  bool recording_ = true;
  std::uint64_t commandCount_ = 0;
  std::vector<RenderRecord> records_;
  std::vector<std::string> faults_;
};

}  // namespace host
