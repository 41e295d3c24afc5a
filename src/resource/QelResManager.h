#pragma once
// The resource manager: loads resources (one bundle each) by name after their dependencies, records each
// loaded bundle with a reference count, hands out assets and copies of scene objects, keeps pools of
// scene-object instances, and collects records that nobody references. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/OrderedMap.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "resource/QelABRequest.h"
#include "resource/QelGameAsset.h"
#include "resource/ResPriority.h"

namespace Base::Resource {

using ResCallback = std::function<void(const std::string& resName)>;

// 2 to 5 are legal priorities; anything else is loaded as Async.
constexpr bool IsLegalPriority(ResPriority p) { return static_cast<int>(p) >= 2 && static_cast<int>(p) <= 5; }

class QelResManager;

// One resource being loaded: its dependencies first, then its own bundle.
class QelABLoadingTask : public std::enable_shared_from_this<QelABLoadingTask> {
 public:
  std::string resName;
  ResPriority priority = ResPriority::Async;
  std::optional<std::vector<std::string>> dependences;  // direct dependencies, each once
  std::vector<ResCallback> outCallBack;                  // every requester's, in order of registration
  ABCallback resCallBack;                                // the manager's bundle-loaded step
  Base::OrderedMap<std::string, bool> loadedDepMap;      // dependencies counted so far
  int depCount = 0;
  int loadedDepNum = 0;
  // Dependencies that would close a cycle: counted as arrived, holding no reference.
  std::vector<std::string> cycleEdges;

  void Init(std::string res, ABCallback onResLoaded, ResCallback outCb, std::optional<std::vector<std::string>> deps,
            ResPriority priority);
  // Merges the callback; a higher priority re-runs the setup at that priority.
  void AddCallback(ResPriority newPriority, ResCallback callback);
  const std::vector<ResCallback>& GetOutCallBack() const { return outCallBack; }
  // Whether the task still waits for `dep`.
  bool WaitsOn(const std::string& dep) const;

 private:
  void Setup();
  void OnDepLoaded(const std::string& name);
};

class QelResManager {
 public:
  static QelResManager& Singleton();

  // A pooled instance and whether it holds a reference on its record.
  struct PoolSlot {
    platform::Ref<platform::GameObject> go;
    bool holdsRef = false;
  };

  std::function<void()> gcPolicyFunc;  // null: the built-in policy
  bool isPriorityUnited = false;
  ResPriority unitePriority = ResPriority::Async;
  Base::OrderedMap<std::string, bool> logicMap;
  Base::OrderedMap<std::string, bool> constResMap;
  Base::OrderedMap<std::string, std::shared_ptr<QelGameAsset>> loadedAssetsMap;
  Base::OrderedMap<std::string, std::shared_ptr<QelABLoadingTask>> loadingTaskMap;
  int cacheMaxNum = 10;
  Base::OrderedMap<std::string, std::vector<PoolSlot>> cachePool;  // last in, first out
  int tryGCNum = 0;
  int gcTriggerNum = 20;
  std::vector<float> gcTimeList;

  // ---- requests and records ----
  void Request(const std::string& resName, ResCallback func, ResPriority priority = ResPriority::Async, bool isLogicReq = true);
  void UnitePriority(bool unite, ResPriority priority);
  void SetGCPolicy(std::function<void()> policyFunc) { gcPolicyFunc = std::move(policyFunc); }
  bool IsResLoaded(const std::string& resName) const;
  bool IsResCompleteLoaded(const std::string& resName) const;
  void AddRef(const std::string& resName);
  void ReturnObj(const std::string& resName);

  // A pooled instance, else the asset (a new copy for a scene object), adding one reference.
  std::shared_ptr<platform::Object> GetLoadedObj(const std::string& resName, const std::string& depName = {},
                                                 const platform::TypeInfo* type = nullptr);
  template <class T>
  std::shared_ptr<T> GetLoadedObj(const std::string& resName, const std::string& depName = {}) {
    return As<T>(GetLoadedObjImpl(resName, depName, &T::StaticType(), IsSceneObject<T>()));
  }
  // Requests the resource within the call when it is not recorded, then GetLoadedObj.
  std::shared_ptr<platform::Object> LoadObjSync(const std::string& resName, const std::string& depName = {},
                                                const platform::TypeInfo* type = nullptr);
  template <class T>
  std::shared_ptr<T> LoadObjSync(const std::string& resName, const std::string& depName = {}) {
    return As<T>(LoadObjSyncImpl(resName, depName, &T::StaticType(), IsSceneObject<T>()));
  }
  platform::GameObject* LoadGoSync(const std::string& resName, platform::Vector3 position, platform::Quaternion rotation,
                                   bool preferCache = true);
  // Warms one asset of a recorded resource asynchronously, then calls back.
  void RequestDep(const std::string& resName, const std::string& depName, const platform::TypeInfo* type,
                  AssetCallback callback, ResPriority priority = ResPriority::Async);

  // ---- pools and collection ----
  void RecycleObj(platform::GameObject* go);
  void ClearCache(int leftMax);
  void SetMaxCacheNum(int num);
  bool HasCache(const std::string& resName) const;
  void AddConstRes(const std::string& resName);
  void RemoveConstRes(const std::string& resName);
  void GCObj(const std::string& resName);
  void GCByName(const std::string& name, bool mustEqual, bool gcDep);
  bool StepGC(int gcNum);
  void GC(bool depGC = true, bool clearCache = false);
  void GCByTime(int gcNum);
  void DebugAllRefNow() const;
  std::shared_ptr<platform::Object> LoadEditorAsset(const std::string& path, const platform::TypeInfo* type);

  // The path of dependencies by which `dep`, or a task it waits on, waits on `requester`:
  // requester, dep, ..., requester. Empty when there is none.
  std::vector<std::string> CyclePath(const std::string& requester, const std::string& dep) const;
  // The bundle-loaded step of every task.
  void OnBundleLoaded(const std::string& resName, const BundlePtr& bundle);

 private:
  friend class QelABLoadingTask;
  QelResManager();

  template <class T>
  static constexpr bool IsSceneObject() {
    return std::is_same_v<T, platform::GameObject>;
  }
  template <class T>
  static std::shared_ptr<T> As(const std::shared_ptr<platform::Object>& o) {
    if (o && o->type().IsA(T::StaticType())) return std::static_pointer_cast<T>(o);
    return nullptr;
  }
  std::shared_ptr<platform::Object> GetLoadedObjImpl(const std::string& resName, const std::string& depName,
                                                     const platform::TypeInfo* type, bool usePool);
  std::shared_ptr<platform::Object> LoadObjSyncImpl(const std::string& resName, const std::string& depName,
                                                    const platform::TypeInfo* type, bool usePool);
  // Pops the pool of `resName` until a live instance turns up; destroyed ones are dropped one by one.
  platform::GameObject* TakeFromPool(const std::string& resName);
  void RunGCPolicy();
  bool _CanGC(const std::string& resName) const { return !constResMap.contains(resName); }
  QelGameAsset* Record(const std::string& resName) const;
  bool AnyCollectable() const;
  // The records as they stand, for walks that call out (the map may change under them).
  std::vector<std::pair<std::string, std::shared_ptr<QelGameAsset>>> SnapshotRecords() const;
  void RemoveRecords(const std::vector<std::string>& names);
  // Unloads the record and removes it when that succeeds.
  bool UnloadAndRemove(const std::string& resName, bool unloadDep);

  // Removals of unloaded records wait while a collection runs, then go in one pass over the map.
  class RemovalBatch {
   public:
    explicit RemovalBatch(QelResManager& m) : m_(m) { ++m_.removalDepth_; }
    ~RemovalBatch();
    RemovalBatch(const RemovalBatch&) = delete;
    RemovalBatch& operator=(const RemovalBatch&) = delete;

   private:
    QelResManager& m_;
  };
  int removalDepth_ = 0;
  std::vector<std::string> pendingRemoval_;

  ABCallback bundleLoaded_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Base::Resource
