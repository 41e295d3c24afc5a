/*
 * Loads resources together with their dependencies, counts the references to them, pools scene
 * objects and unloads what may be collected. Request puts a task in loadingTaskMap; the task
 * requests its dependencies and starts its own bundle load once all have arrived. OnBundleLoaded
 * then replaces the task with a record in loadedAssetsMap and runs the waiting callbacks. A record
 * must exist before GetLoadedObj or RequestDep can use it, while LoadObjSync and LoadGoSync
 * request it themselves. Getters take a reference, ReturnObj gives one back, and each pool slot
 * can hold one of its own.
 */
#include "resource/QelResManager.h"

#include <algorithm>
#include <unordered_map>

#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/bundles.h"
#include "platform/instantiate.h"
#include "platform/platform.h"
#include "resource/QelABManager.h"
#include "resource/QelResDepManager.h"

namespace Base::Resource {

namespace {

std::unique_ptr<QelResManager>& Instance() {
  static std::unique_ptr<QelResManager> instance;
  return instance;
}

// A reset destroys the manager with its tasks, records and pools; the next Singleton() call makes
// an empty one.
const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

constexpr const char* kIllegalPriority = "资源加载优先级不合法";
constexpr const char* kPooledDestroyed = "缓存中的go已经被销毁: ";

// Runs code handed in from outside. An exception is logged and goes no further, so one failing
// callback cannot stop the callbacks after it or break off a load.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    LogCaughtError();
  }
}

// The dependencies of a resource, each once, in table order.
std::optional<std::vector<std::string>> UniqueDependencies(const std::string& resName) {
  auto deps = QelResDepManager::Singleton().GetDependence(resName, false);
  if (!deps) return deps;
  // A repeated name would stall the load: the task counts arrivals once per name but compares them
  // with the length of this list, so [a, b, a] would wait for three arrivals and get two.
  std::vector<std::string> unique;
  unique.reserve(deps->size());
  for (auto& d : *deps)
    if (std::find(unique.begin(), unique.end(), d) == unique.end()) unique.push_back(std::move(d));
  return unique;
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += names[i];
  }
  return out;
}

platform::GameObject* SceneObjectOf(const std::shared_ptr<platform::Object>& asset) {
  // The type must be exactly GameObject, compared by the address of its type record, which makes
  // the static_cast below valid. The pointer returned is borrowed, so the caller must keep `asset`
  // alive while using it.
  if (!asset || &asset->type() != &platform::GameObject::StaticType()) return nullptr;
  return static_cast<platform::GameObject*>(asset.get());
}

std::shared_ptr<platform::Object> Shared(platform::GameObject& go) {
  // Joins the ownership the object already has, so the object must already be held by a
  // shared_ptr.
  return std::static_pointer_cast<platform::Object>(go.shared_from_this());
}

}  // namespace

// ---- the load task ------------------------------------------------------------------------------

void QelABLoadingTask::Init(std::string res, ABCallback onResLoaded, ResCallback outCb,
                            std::optional<std::vector<std::string>> deps, ResPriority p) {
  resName = std::move(res);
  resCallBack = std::move(onResLoaded);
  outCallBack.clear();
  if (outCb) outCallBack.push_back(std::move(outCb));
  dependences = std::move(deps);
  priority = p;
  // All the bookkeeping is cleared before Setup, because dependencies that are already loaded
  // answer inside that call and are counted at once.
  loadedDepNum = 0;
  loadedDepMap.clear();
  cycleEdges.clear();
  Setup();
}

void QelABLoadingTask::AddCallback(ResPriority newPriority, ResCallback callback) {
  // Stored before Setup runs, since Setup may finish the load within the call and OnBundleLoaded
  // then takes the callback list.
  if (callback) outCallBack.push_back(std::move(callback));
  // A higher priority runs Setup again so that the dependencies and the bundle are asked for at
  // the new priority. An equal or lower one only adds the callback.
  if (static_cast<int>(newPriority) > static_cast<int>(priority)) {
    priority = newPriority;
    Setup();
  }
}

bool QelABLoadingTask::WaitsOn(const std::string& dep) const {
  // A dependency counted as arrived because of a cycle is in loadedDepMap too, so CyclePath does
  // not follow that edge again.
  if (!dependences || loadedDepMap.contains(dep)) return false;
  return std::find(dependences->begin(), dependences->end(), dep) != dependences->end();
}

void QelABLoadingTask::Setup() {
  auto self = shared_from_this();  // the loads below may finish the task and drop it from the map
  auto& manager = QelResManager::Singleton();
  // With nothing to wait for, the bundle load starts at once.
  if (!dependences || dependences->empty()) {
    QelABManager::Singleton().LoadAB(resName, resCallBack, priority);
    return;
  }
  depCount = static_cast<int>(dependences->size());
  // The dependency's task stores the callback below. A weak pointer keeps it from holding this
  // task alive, and an arrival after the task is gone does nothing.
  const std::weak_ptr<QelABLoadingTask> weak = self;
  const std::vector<std::string> deps = *dependences;
  for (const auto& dep : deps) {
    // When Setup runs again for a raised priority, this edge has already been counted and must not
    // be requested.
    if (std::find(cycleEdges.begin(), cycleEdges.end(), dep) != cycleEdges.end()) continue;
    if (!loadedDepMap.contains(dep)) {
      // Say A and B need each other and A was requested first. A's Setup requests B; B's Setup
      // then finds that A's task waits on B, gets the path B -> A -> B, and counts A as arrived so
      // that B can load.
      const auto cycle = manager.CyclePath(resName, dep);
      if (!cycle.empty()) {
        // Waiting for it would wait for ourselves: it counts as arrived and takes no reference.
        QelDebuger::Err("资源依赖成环，此依赖按已加载处理：" + Joined(cycle, " -> "), resName);
        cycleEdges.push_back(dep);
        loadedDepMap[dep] = true;
        ++loadedDepNum;
        // The broken edge may have been the last one missing, and no later arrival would then
        // start the load.
        if (loadedDepNum >= depCount) QelABManager::Singleton().LoadAB(resName, resCallBack, priority);
        continue;
      }
    }
    // A dependency that is already recorded answers within this call. Passing false keeps it out
    // of logicMap, so being needed by another resource does not by itself make it a candidate for
    // GCByTime.
    manager.Request(
        dep,
        [weak](const std::string& name) {
          if (auto task = weak.lock()) task->OnDepLoaded(name);
        },
        priority, false);
  }
}

void QelABLoadingTask::OnDepLoaded(const std::string& name) {
  auto self = shared_from_this();
  // Setup can request the same dependency more than once, so a name may arrive repeatedly. It is
  // counted and referenced only the first time; a second reference would have no owner to give it
  // back.
  if (!loadedDepMap.contains(name)) {
    ++loadedDepNum;
    loadedDepMap[name] = true;
    QelResManager::Singleton().AddRef(name);
  }
  // The reference is taken before the bundle load starts, so this dependency is already held while
  // the load runs.
  if (loadedDepNum >= depCount) QelABManager::Singleton().LoadAB(resName, resCallBack, priority);
}

// ---- the manager --------------------------------------------------------------------------------

QelResManager& QelResManager::Singleton() {
  auto& i = Instance();
  if (!i) i.reset(new QelResManager());
  return *i;
}

QelResManager::QelResManager() {
  // Copies of this callback are handed to tasks and to the bundle manager and can outlive this
  // object. Once alive_ is gone the callback returns without touching `this`.
  const std::weak_ptr<int> alive = alive_;
  bundleLoaded_ = ABCallback([this, alive](const std::string& name, const BundlePtr& bundle) {
    if (!alive.expired()) OnBundleLoaded(name, bundle);
  });
}

QelGameAsset* QelResManager::Record(const std::string& resName) const {
  // A record that was unloaded but waits in a removal batch is still in the map and is treated
  // here as absent. The pointer is borrowed from the map and must not be used after the entry is
  // erased.
  const auto* record = loadedAssetsMap.get(resName);
  return record && !(*record)->Unloaded() ? record->get() : nullptr;
}

QelResManager::RemovalBatch::~RemovalBatch() {
  // Batches can nest; only the outermost one erases the collected names.
  if (--m_.removalDepth_ > 0) return;
  const auto names = std::move(m_.pendingRemoval_);
  m_.pendingRemoval_.clear();
  m_.RemoveRecords(names);
}

void QelResManager::Request(const std::string& resName, ResCallback func, ResPriority priority, bool isLogicReq) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.Request 资源名字为空");
    if (func) func(resName);
    return;
  }
  // A loaded resource answers within the call. No reference is taken for the caller; that is left
  // to the getters.
  if (Record(resName)) {
    if (func) Guarded([&] { func(resName); });
    return;
  }
  if (!IsLegalPriority(priority)) {
    QelDebuger::Wrn(kIllegalPriority);
    priority = ResPriority::Async;
  }
  if (isLogicReq) logicMap[resName] = true;
  // The united priority overrides the caller's, including one that was just corrected to Async.
  if (isPriorityUnited) priority = unitePriority;
  if (auto* pending = loadingTaskMap.get(resName)) {
    // The shared pointer is copied because AddCallback may finish the load, which erases the map
    // entry that `pending` points to.
    auto task = *pending;
    task->AddCallback(priority, std::move(func));
    return;
  }
  // Collection runs before the new task exists, and a failure in it is logged without stopping the
  // request.
  Guarded([this] { RunGCPolicy(); });
  auto task = std::make_shared<QelABLoadingTask>();
  loadingTaskMap[resName] = task;  // first: Init can finish the load before it returns
  task->Init(resName, bundleLoaded_, std::move(func), UniqueDependencies(resName), priority);
}

void QelResManager::RunGCPolicy() {
  // An installed policy replaces the built-in one entirely, the counter included.
  if (gcPolicyFunc) {
    gcPolicyFunc();
    return;
  }
  // Only requests that start a new task get here. With gcTriggerNum at 3, two of them just count
  // and the third collects and sets the counter back to 0.
  if (++tryGCNum >= gcTriggerNum) {
    tryGCNum = 0;
    // Trimming the pools first gives back the references of the dropped slots, so their records
    // can be at zero when GCByTime looks.
    ClearCache(5);
    GCByTime(20);
  }
}

std::vector<std::string> QelResManager::CyclePath(const std::string& requester, const std::string& dep) const {
  // A resource that lists itself is the shortest cycle, with the path A -> A.
  if (dep == requester) return {requester, dep};
  // Depth first through the tasks that `dep` waits on, remembering how each was reached.
  std::unordered_map<std::string, std::string> reachedFrom{{dep, requester}};
  std::vector<std::string> stack{dep};
  while (!stack.empty()) {
    const std::string at = std::move(stack.back());
    stack.pop_back();
    const auto* task = loadingTaskMap.get(at);
    // A name without a task is either loaded or not requested yet, so it waits on nothing and ends
    // this branch.
    if (!task || !(*task)->dependences) continue;
    for (const auto& next : *(*task)->dependences) {
      if (!(*task)->WaitsOn(next)) continue;
      if (next == requester) {
        std::vector<std::string> path{requester};
        // Walks back from the last task to the requester, then turns the middle round. If A asks
        // for B, B waits on C and C waits on A, the walk gives A, C, B; reversing all but the
        // first gives A, B, C, and the closing A completes the path.
        for (std::string n = at; n != requester; n = reachedFrom.at(n)) path.push_back(n);
        std::reverse(path.begin() + 1, path.end());
        path.push_back(requester);
        return path;
      }
      // Only names seen for the first time are pushed, so the search ends even when the waiting
      // tasks contain other loops.
      if (reachedFrom.emplace(next, at).second) stack.push_back(next);
    }
  }
  return {};
}

void QelResManager::OnBundleLoaded(const std::string& resName, const BundlePtr& bundle) {
  // A raised priority can ask for the same bundle again. A second delivery is dropped here, so the
  // existing record keeps its reference count.
  if (Record(resName)) {
    QelDebuger::Log("==========资源加载重复了？？？？:" + resName);
    return;
  }
  std::shared_ptr<QelABLoadingTask> task;
  if (auto* pending = loadingTaskMap.get(resName)) task = *pending;
  std::vector<std::string> deps;
  if (task) {
    // Exactly the dependencies the task took a reference on.
    if (task->dependences)
      for (const auto& d : *task->dependences)
        if (std::find(task->cycleEdges.begin(), task->cycleEdges.end(), d) == task->cycleEdges.end()) deps.push_back(d);
  } else if (auto table = UniqueDependencies(resName)) {
    // Without a task no one has filtered the dependencies, so they come straight from the table.
    deps = std::move(*table);
  }
  auto record = std::make_shared<QelGameAsset>();
  record->Init(resName, bundle, std::move(deps));
  // The record is stored before any callback runs, so a callback can call GetLoadedObj for this
  // name.
  loadedAssetsMap[resName] = std::move(record);
  if (!task) return;
  // The callbacks are copied and the task is erased before they run. A callback that requests this
  // name again then meets the finished record and not a task that has already completed.
  std::vector<ResCallback> callbacks = task->GetOutCallBack();
  loadingTaskMap.erase(resName);
  for (const auto& cb : callbacks)
    if (cb) Guarded([&] { cb(resName); });
}

void QelResManager::UnitePriority(bool unite, ResPriority priority) {
  // The check covers both uses: with an illegal priority even a call to switch the override off
  // changes nothing.
  if (!IsLegalPriority(priority)) {
    QelDebuger::Wrn(kIllegalPriority);
    return;
  }
  isPriorityUnited = unite;
  unitePriority = priority;
}

bool QelResManager::IsResLoaded(const std::string& resName) const { return !resName.empty() && Record(resName); }

bool QelResManager::IsResCompleteLoaded(const std::string& resName) const {
  // Each resource once per call: one already on the walk counts as complete.
  std::unordered_map<std::string, bool> seen;
  std::vector<std::string> stack{resName};
  auto& dep = QelResDepManager::Singleton();
  while (!stack.empty()) {
    std::string name = std::move(stack.back());
    stack.pop_back();
    if (!seen.emplace(name, true).second) continue;
    const auto* record = name.empty() ? nullptr : Record(name);
    // One missing or empty record anywhere below the resource makes the whole answer false.
    if (!record || record->IsEmpty()) return false;
    // Pushed in reverse because the stack takes the last one first, so dependencies are visited in
    // table order.
    if (auto deps = dep.GetDependence(name, false))
      for (auto it = deps->rbegin(); it != deps->rend(); ++it) stack.push_back(*it);
  }
  return true;
}

void QelResManager::AddRef(const std::string& resName) {
  if (auto* record = Record(resName))
    record->AddRef();
  else
    QelDebuger::Err("找不到资源，无法添加引用 > " + resName);
}

// Gives back one reference taken by GetLoadedObj, LoadObjSync or LoadGoSync, so calls should match
// one to one.
void QelResManager::ReturnObj(const std::string& resName) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.ReturnObj 资源名字为空");
    return;
  }
  if (auto* record = Record(resName))
    record->RemoveRef();
  else
    QelDebuger::Wrn("退还资源不在资源列表里：" + resName);
}

platform::GameObject* QelResManager::TakeFromPool(const std::string& resName) {
  for (;;) {
    auto* pool = cachePool.get(resName);
    if (!pool || pool->empty()) return nullptr;
    // The newest slot is taken first. The reference it holds passes to the caller, which is why a
    // slot with holdsRef set needs no AddRef here. The object comes back still inactive and the
    // caller activates it.
    PoolSlot slot = std::move(pool->back());
    pool->pop_back();
    if (auto* go = slot.go.get()) {
      // A slot pooled without a reference takes one now, so the caller owns one like any other.
      if (!slot.holdsRef)
        if (auto* record = Record(resName)) record->AddRef();
      return go;
    }
    // Destroyed while pooled: this one alone is dropped, with the reference its slot held.
    QelDebuger::Err(kPooledDestroyed + resName);
    if (slot.holdsRef)
      if (auto* record = Record(resName)) record->RemoveRef();
  }
}

std::shared_ptr<platform::Object> QelResManager::GetLoadedObj(const std::string& resName, const std::string& depName,
                                                              const platform::TypeInfo* type) {
  return GetLoadedObjImpl(resName, depName, type, true);
}

std::shared_ptr<platform::Object> QelResManager::GetLoadedObjImpl(const std::string& resName, const std::string& depName,
                                                                  const platform::TypeInfo* type, bool usePool) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.GetLoadedObj 资源名字为空");
    return nullptr;
  }
  if (usePool) {
    if (auto* go = TakeFromPool(resName)) {
      go->SetActive(true);
      return Shared(*go);
    }
  }
  // An empty depName asks for the asset that bears the resource's own name.
  const std::string asset = depName.empty() ? resName : depName;
  auto* record = Record(resName);
  if (!record) {
    QelDebuger::Err("没有你要的资源，请先Request资源:" + resName + "," + asset);
    return nullptr;
  }
  record->AddRef();
  auto found = record->GetAsset(asset, type);
  if (auto* tpl = SceneObjectOf(found)) {
    auto& copy = platform::Instantiate(*tpl);
    // RecycleObj uses the object's name as its pool key, so the copy must bear the template's name
    // whatever name Instantiate gave it. Assets of other types are returned as they are, shared
    // and not copied.
    copy.name(tpl->name());
    return Shared(copy);
  }
  return found;
}

std::shared_ptr<platform::Object> QelResManager::LoadObjSync(const std::string& resName, const std::string& depName,
                                                             const platform::TypeInfo* type) {
  return LoadObjSyncImpl(resName, depName, type, true);
}

std::shared_ptr<platform::Object> QelResManager::LoadObjSyncImpl(const std::string& resName, const std::string& depName,
                                                                 const platform::TypeInfo* type, bool usePool) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.LoadObjSync 资源名字为空");
    return nullptr;
  }
  if (Record(resName)) return GetLoadedObjImpl(resName, depName, type, usePool);
  // If a task is already pending, Request joins it and does not start a second load. If there is
  // still no record when Request returns, the lookup below finds nothing and the result is null.
  Request(resName, nullptr, ResPriority::Sync, true);
  if (auto found = GetLoadedObjImpl(resName, depName, type, usePool)) return found;
  QelDebuger::Wrn("QelResManager.LoadObjSync 没有找到资源 >> " + resName);
  return nullptr;
}

platform::GameObject* QelResManager::LoadGoSync(const std::string& resName, platform::Vector3 position,
                                                platform::Quaternion rotation, bool preferCache) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.LoadObjSync 资源名字为空");
    return nullptr;
  }
  if (!Record(resName)) Request(resName, nullptr, ResPriority::Sync, true);
  if (preferCache) {
    if (auto* go = TakeFromPool(resName)) {
      // The object is placed before it is activated, so whatever SetActive sets off already sees
      // the new position and rotation.
      go->transform().position(position);
      go->transform().rotation(rotation);
      go->SetActive(true);
      return go;
    }
  }
  auto* record = Record(resName);
  // The synchronous request left no record, so the call ends without taking a reference.
  if (!record) return nullptr;
  record->AddRef();
  auto found = record->GetAsset(resName, &platform::GameObject::StaticType());
  if (auto* tpl = SceneObjectOf(found)) {
    auto& copy = platform::Instantiate(*tpl, position, rotation);
    copy.name(tpl->name());
    return &copy;
  }
  if (found) QelDebuger::Err("QelResManager.LoadGoSync 请求的资源不是GameObject", resName);
  return nullptr;
}

void QelResManager::RequestDep(const std::string& resName, const std::string& depName, const platform::TypeInfo* type,
                               AssetCallback callback, ResPriority priority) {
  // On the early exits the callback still runs, so a caller waiting for it is not left hanging. It
  // receives only names and the type, and must look up for itself whether the asset exists.
  auto callNow = [&] {
    if (callback) Guarded([&] { callback(resName, depName, type); });
  };
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.GetLoadedObj 资源名字为空");
    callNow();
    return;
  }
  const std::string asset = depName.empty() ? resName : depName;
  // The map is read directly, not through Record, because the shared pointer itself is needed to
  // keep the record alive during the load.
  auto* recordPtr = loadedAssetsMap.get(resName);
  if (!recordPtr || (*recordPtr)->Unloaded()) {
    QelDebuger::Err("资源未加载，请先Request", resName);
    callNow();
    return;
  }
  if (!IsLegalPriority(priority)) {
    QelDebuger::Wrn(kIllegalPriority);
    priority = ResPriority::Async;
  }
  auto record = *recordPtr;  // held: the load may answer within the call
  record->LoadAsset(asset, type, std::move(callback), priority);
}

// ---- pools --------------------------------------------------------------------------------------

void QelResManager::RecycleObj(platform::GameObject* go) {
  if (platform::IsMissing(go)) return;
  const std::string key = go->name();
  // A full pool destroys the object at once. With cacheMaxNum at 0 nothing is ever pooled.
  if (static_cast<int>(cachePool[key].size()) >= cacheMaxNum) {
    platform::engine().DestroyImmediate(*go);
    return;
  }
  const platform::Ref<platform::GameObject> handle(go);
  go->SetActive(false);  // its disable callbacks may touch the pools
  // The callbacks set off by SetActive may have destroyed the object; pooling it then would only
  // store a dead slot.
  if (handle.missing()) return;
  auto* record = Record(key);
  cachePool[key].push_back({handle, record != nullptr});
  // Detached from its parent, so destroying that parent does not take the pooled object with it.
  go->SetParent(nullptr, false);
  // This reference belongs to the slot. The one the caller got with the object is not given back
  // here and still needs ReturnObj.
  if (record) record->AddRef();
}

void QelResManager::ClearCache(int leftMax) {
  // A negative limit counts as 0. With a limit of 5, a pool of 7 loses two objects and a pool of 3
  // is left alone.
  const std::size_t keep = leftMax < 0 ? 0 : static_cast<std::size_t>(leftMax);
  // The names are copied first because a destroy callback may recycle objects and add pools, which
  // would upset a walk over the map itself.
  std::vector<std::string> names;
  names.reserve(cachePool.size());
  for (const auto& [name, pool] : cachePool) names.push_back(name);
  for (const auto& name : names) {
    // Looked up again each time: a destroy callback may recycle into this pool.
    for (auto* pool = cachePool.get(name); pool && pool->size() > keep; pool = cachePool.get(name)) {
      // The slot leaves the pool before its object is destroyed, so a callback cannot be given the
      // object that is going away. Its reference is returned even if the object was already gone.
      PoolSlot slot = std::move(pool->back());
      pool->pop_back();
      if (auto* go = slot.go.get()) platform::engine().DestroyImmediate(*go);
      if (slot.holdsRef)
        if (auto* record = Record(name)) record->RemoveRef();
    }
  }
}

void QelResManager::SetMaxCacheNum(int num) {
  cacheMaxNum = num;
  // Pools already above the new limit are trimmed at once, not at the next recycle.
  ClearCache(num);
}

bool QelResManager::HasCache(const std::string& resName) const {
  if (resName.empty()) return false;
  const auto* pool = cachePool.get(resName);
  // A pooled object may have been destroyed from outside and still count here, so true does not
  // promise that TakeFromPool finds one.
  return pool && !pool->empty();
}

void QelResManager::AddConstRes(const std::string& resName) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.AddConstRes 资源名字为空");
    return;
  }
  // This is a mark, not a count: the resource need not be loaded yet, and one RemoveConstRes
  // undoes any number of calls.
  constResMap[resName] = true;
}

void QelResManager::RemoveConstRes(const std::string& resName) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.RemoveConstRes 资源名字为空");
    return;
  }
  constResMap.erase(resName);
}

// ---- collection ---------------------------------------------------------------------------------

bool QelResManager::UnloadAndRemove(const std::string& resName, bool unloadDep) {
  if (!Record(resName)) return false;
  // Holds the record through the unload and the erase, either of which could otherwise drop the
  // last owner while it is in use.
  auto record = *loadedAssetsMap.get(resName);
  if (!record->Unload(unloadDep)) return false;
  // Inside a batch the entry stays in the map until the batch ends. Record already hides it, since
  // it reports itself unloaded.
  if (removalDepth_ > 0)
    pendingRemoval_.push_back(resName);
  else
    loadedAssetsMap.erase(resName);
  return true;
}

void QelResManager::GCObj(const std::string& resName) {
  if (resName.empty()) {
    QelDebuger::Err("QelResManager.GCObj 资源名字为空");
    return;
  }
  if (!Record(resName)) {
    QelDebuger::Wrn("GC资源不在资源列表里：" + resName);
    return;
  }
  if (!_CanGC(resName)) return;
  RemovalBatch batch(*this);
  UnloadAndRemove(resName, true);
}

void QelResManager::GCByName(const std::string& name, bool mustEqual, bool gcDep) {
  if (name.empty()) {
    QelDebuger::Err("QelResManager.GCByName 资源名字为空");
    return;
  }
  // Names are chosen first and unloaded afterwards, so that unloading cannot change the map during
  // the walk.
  std::vector<std::string> chosen;
  for (const auto& [key, record] : loadedAssetsMap) {
    if (record->refNum() > 0 || !_CanGC(key)) continue;
    // Without mustEqual any key containing the text matches: "ui" picks both "ui_main" and "gui".
    if (mustEqual ? key == name : key.find(name) != std::string::npos) chosen.push_back(key);
  }
  RemovalBatch batch(*this);
  // UnloadAndRemove looks each name up again, so one that has gone since it was chosen is passed
  // over.
  for (const auto& key : chosen) UnloadAndRemove(key, gcDep);
}

// A cheap test that spares the callers a copy of the whole record map when there is nothing to
// collect.
bool QelResManager::AnyCollectable() const {
  for (const auto& [key, record] : loadedAssetsMap)
    if (record->refNum() <= 0 && _CanGC(key)) return true;
  return false;
}

// The copy shares ownership, so records stay alive and the walk stays valid while unloading
// changes the map.
std::vector<std::pair<std::string, std::shared_ptr<QelGameAsset>>> QelResManager::SnapshotRecords() const {
  std::vector<std::pair<std::string, std::shared_ptr<QelGameAsset>>> walk;
  walk.reserve(loadedAssetsMap.size());
  for (const auto& [key, record] : loadedAssetsMap) walk.emplace_back(key, record);
  return walk;
}

void QelResManager::RemoveRecords(const std::vector<std::string>& names) {
  // Only records that were unloaded go: a name recorded again meanwhile stays.
  if (names.size() <= 1) {
    for (const auto& name : names)
      if (auto* r = loadedAssetsMap.get(name); r && (*r)->Unloaded()) loadedAssetsMap.erase(name);
    return;
  }
  // One pass instead of one shift of the whole map per name.
  const std::unordered_set<std::string_view> gone(names.begin(), names.end());
  loadedAssetsMap.erase_if([&](const auto& entry) { return entry.value()->Unloaded() && gone.contains(entry.key()); });
}

bool QelResManager::StepGC(int gcNum) {
  std::vector<std::string> noted;
  if (AnyCollectable()) {
    for (const auto& [key, record] : SnapshotRecords()) {
      // Checked again for each record, because unloading an earlier one may have changed the
      // counts since the snapshot.
      if (record->refNum() > 0 || !_CanGC(key)) continue;
      if (!record->Unload(false)) continue;
      noted.push_back(key);
      if (static_cast<int>(noted.size()) >= gcNum) break;
    }
  }
  RemoveRecords(noted);
  // True means the quota was reached and more may be left. If five records can be unloaded and
  // gcNum is 3, one call unloads three and returns true, and the next unloads two and returns
  // false.
  return static_cast<int>(noted.size()) >= gcNum;
}

void QelResManager::GC(bool depGC, bool clearCache) {
  // Pool slots hold references, so emptying the pools first lets those records reach zero.
  if (clearCache) ClearCache(0);
  for (;;) {
    if (!AnyCollectable()) return;
    std::vector<std::string> noted;
    for (const auto& [key, record] : SnapshotRecords())
      if (record->refNum() <= 0 && _CanGC(key) && record->Unload(false)) noted.push_back(key);
    RemoveRecords(noted);
    // With depGC the passes repeat, which picks up records whose count fell to zero during an
    // earlier pass. A pass that unloads nothing ends the loop, even if records that refuse to
    // unload still look collectable.
    if (!depGC || noted.empty()) return;
  }
}

void QelResManager::GCByTime(int gcNum) {
  if (gcTimeList.empty()) gcTimeList = {60, 180, 300, 600};
  const float now = platform::engine().time();
  std::vector<std::string> chosen;
  std::unordered_map<std::string, bool> isChosen;
  bool enough = false;
  // The list must be in ascending order: it is walked from the largest threshold down, so the
  // longest unused records are chosen first. With the default list, a record unused for 400 fails
  // 600 and is chosen at 300, while one unused for 30 is not chosen.
  for (auto threshold = gcTimeList.rbegin(); threshold != gcTimeList.rend() && !enough; ++threshold) {
    for (const auto& [key, record] : loadedAssetsMap) {
      // Only names requested with isLogicReq set are candidates, and a name chosen at a larger
      // threshold is not added again.
      if (record->refNum() >= 1 || isChosen.contains(key) || !logicMap.contains(key) || !_CanGC(key)) continue;
      if (!(now - record->lastRefTime() > *threshold)) continue;
      chosen.push_back(key);
      isChosen[key] = true;
      if (static_cast<int>(chosen.size()) > gcNum) {
        enough = true;
        break;
      }
    }
  }
  RemovalBatch batch(*this);
  for (const auto& key : chosen) UnloadAndRemove(key, true);
}

void QelResManager::DebugAllRefNow() const {
  QelDebuger::Wrn("当前引用计数：----------------------↓↓↓↓--------------------------" + std::to_string(loadedAssetsMap.size()));
  for (const auto& [key, record] : loadedAssetsMap)
    QelDebuger::Wrn("resName:" + key + "\trefNum: " + std::to_string(record->refNum()) +
                    "\tlastRefTime:" + platform::field_text::Format(record->lastRefTime()));
}

std::shared_ptr<platform::Object> QelResManager::LoadEditorAsset(const std::string&, const platform::TypeInfo*) {
  QelDebuger::Err("QelResManager.LoadEditorAsset is editor only api");
  return nullptr;
}

}  // namespace Base::Resource
