/*
 * Takes a bundle from request to callback. Load stores the callers under the entry's key and
 * queues the entry; a worker routine takes it from the queue, polls the GET once a frame, hands
 * the body to Save and polls for the result, which Collected passes on to the callers. The queue,
 * loadingMap and writingMap belong to the main thread, and wroteMap is the one map the writer
 * shares, under wirteLock. A job number ties each result to its hand-over. The file list must be
 * filled and downloads switched on before Load can queue anything.
 */
#include "resource/QelABDownLoader.h"

#include <exception>
#include <utility>

#include "core/PercentEncode.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resource/QelPathUtil.h"
#include "resource/ReplaceFile.h"
#include "resource/SafePath.h"

namespace Base::Resource {

using platform::Routine;

namespace {

// A caller's exception is logged and the download goes on.
template <class F, class... A>
void Guarded(const F& f, const A&... args) {
  // An empty std::function would throw bad_function_call when called and be logged as an error, so
  // it is skipped.
  if (!f) return;
  try {
    f(args...);
  } catch (const std::exception& e) {
    QelDebuger::Err(e.what(), platform::log().StackText());
  } catch (...) {
    QelDebuger::Err("unknown exception", platform::log().StackText());
  }
}

// Replaces each {0} by the decimal version and searches on behind it: "a/{0}/b{0}" with version 12
// gives "a/12/b12". Without a placeholder the loop does not run and the last append copies the
// whole pattern.
std::string WithVersion(const std::string& pattern, std::int32_t version) {
  static constexpr std::string_view kPlaceholder = "{0}";
  const std::string text = std::to_string(version);
  std::string out;
  std::size_t from = 0;
  for (auto at = pattern.find(kPlaceholder); at != std::string::npos; at = pattern.find(kPlaceholder, from)) {
    out.append(pattern, from, at - from);
    out += text;
    from = at + kPlaceholder.size();
  }
  out.append(pattern, from);
  return out;
}

}  // namespace

QelABDownLoader& QelABDownLoader::Singleton() {
  // The static registers the reset once per process, however often the instance is dropped and
  // made again.
  static const bool registered = (platform::RegisterReset(&QelABDownLoader::ResetSingleton), true);
  (void)registered;
  // The constructor is private, so make_shared cannot be used; the shared_ptr must own the object
  // because Load calls shared_from_this.
  if (!instance) instance.reset(new QelABDownLoader());
  return *instance;
}

QelABDownLoader::~QelABDownLoader() {
  // Its jobs touch wroteMap and wirteLock: they end before any member goes.
  thHandler.Stop();
}

// Routines hold their own shared_ptr, so the object can outlive this call; Close makes them end.
void QelABDownLoader::ResetSingleton() {
  if (auto self = std::exchange(instance, nullptr)) self->Close();
}

// closed_ is set first, so a routine that still resumes returns before it uses the emptied maps.
// Pending callers are dropped without a call, whereas ClearAll fails them.
void QelABDownLoader::Close() {
  closed_ = true;
  thHandler.Stop();
  if (auto* scheduler = QelCoroutineManager::Singleton())
    for (const auto id : corIdList) scheduler->stopCoroutine(id);
  corIdList.clear();
  loadingMap.clear();
  toLoadList.clear();
  writingMap.clear();
}

std::string QelABDownLoader::withFolderName(const QelFileEntry& entry) {
  return entry.folder.empty() ? entry.resName : entry.folder + "/" + entry.resName;
}

std::string QelABDownLoader::DownloadUrl(const QelFileEntry& entry) const {
  std::string pattern;
  if (serverUrlList.empty())
    QelDebuger::Err("没有找到下载地址 > ABDownloader");
  else
    pattern = serverUrlList.front();
  return QelPathUtil::GetServerPath(WithVersion(pattern, entry.version), PercentEncodePath(withFolderName(entry))) +
         "?" + std::to_string(entry.version);
}

void QelABDownLoader::SetDownLoadServers(std::vector<std::string> servers) { serverUrlList = std::move(servers); }

void QelABDownLoader::SetFileList(const std::vector<QelFileEntry>& files) {
  for (const auto& file : files) AddFile(file);
}

// The map is keyed by resName alone, so a later entry of the same name replaces the earlier one,
// even if its folder differs.
void QelABDownLoader::AddFile(const QelFileEntry& file) { backFileMap.insert_or_assign(file.resName, file); }

void QelABDownLoader::SetDownloadEnable(bool value) {
  QelDebuger::Log(std::string("资源下载开关>") + (value ? "True" : "False"));
  downloadEnable_ = value;
  if (value) return;
  // Every caller is taken out before any is called, so a callback that loads again or throws cannot
  // change whom the others are.
  std::vector<std::pair<std::string, LoaderCb>> pending;
  pending.reserve(loadingMap.size());
  // The key stays in loadingMap with no callers, because its download goes on. A Load made once
  // downloads are enabled again joins it instead of starting a second one.
  for (auto& entry : loadingMap) pending.emplace_back(entry.key(), std::exchange(entry.value(), LoaderCb{}));
  for (auto& [key, callbacks] : pending) {
    // "ui/a.9" is split into folder "ui" and name "a.9"; a key without a slash leaves the folder
    // null.
    const auto slash = key.find('/');
    std::optional<std::string> folder;
    std::string name = key;
    if (slash != std::string::npos) {
      folder = key.substr(0, slash);
      name = key.substr(slash + 1);
    }
    for (const auto& cb : callbacks.failedCb) Guarded(cb, name, folder, Bundle{});
  }
}

// A file can be counted in two of the maps at once, which does not matter as the sum is only
// compared with zero.
bool QelABDownLoader::IsFree() const { return toLoadList.size() + writingMap.size() + loadingMap.size() == 0; }

// The failure callback can run before Load returns: for a name that is not in the list, with
// folder "", and while downloads are off.
void QelABDownLoader::Load(const std::string& resName, SuccessCallback onSuccess, FailedCallback onFailed,
                           bool important) {
  const std::string suffix = QelPathUtil::abSuffix();
  std::string name = resName;
  if (!name.ends_with(suffix)) name += suffix;
  const auto found = backFileMap.find(name);
  if (found == backFileMap.end()) {
    QelDebuger::Err("abdownloader列表中不包含资源", name);
    Guarded(onFailed, name, std::optional<std::string>(""), Bundle{});
    return;
  }
  const QelFileEntry entry = found->second;
  if (!downloadEnable_) {
    Guarded(onFailed, name, std::optional<std::string>(entry.folder), Bundle{});
    return;
  }
  const std::string key = withFolderName(entry);
  // Joining leaves the queue as it is, so `important` has no effect on a download already asked
  // for.
  if (auto* joined = loadingMap.get(key)) {
    if (onFailed) joined->failedCb.push_back(std::move(onFailed));
    if (onSuccess) joined->successCb.push_back(std::move(onSuccess));
    return;
  }
  LoaderCb callbacks;
  if (onSuccess) callbacks.successCb.push_back(std::move(onSuccess));
  if (onFailed) callbacks.failedCb.push_back(std::move(onFailed));
  // Callers and entry are stored before a worker is started, so it finds them even if its first
  // step runs inside startCoroutine.
  loadingMap.insert_or_assign(key, std::move(callbacks));
  if (important)
    toLoadList.push_front(entry);
  else
    toLoadList.push_back(entry);
  // An idle worker does not end, so each new download adds one more until five exist; after that
  // the running ones serve the queue.
  if (nowCoroutineNum < MaxCoroutineNum) {
    auto* scheduler = QelCoroutineManager::Singleton();
    const std::int64_t id = scheduler ? scheduler->startCoroutine(downloadResourceLimited(shared_from_this())) : -1;
    if (id >= 0)
      corIdList.push_back(id);
    else
      QelDebuger::Err("QelABDownLoader 没有可用的 QelCoroutineManager", key);
  }
}

void QelABDownLoader::ClearAll() {
  // Must come before the maps are cleared, since it takes the callers to fail from loadingMap. A
  // callback that loads again fails at once, as downloads are already off.
  SetDownloadEnable(false);
  writingMap.clear();
  toLoadList.clear();
  loadingMap.clear();
  // Stopped workers do not count themselves out; without this reset a later Load could find the
  // limit reached and start none.
  nowCoroutineNum = 0;
  if (auto* scheduler = QelCoroutineManager::Singleton())
    for (const auto id : corIdList) scheduler->stopCoroutine(id);
  corIdList.clear();
}

Routine QelABDownLoader::downloadResourceLimited(std::shared_ptr<QelABDownLoader> self) {
  ++self->nowCoroutineNum;
  for (;;) {
    // While downloads are off the entries stay queued, and the worker looks again every second.
    while (!self->closed_ && self->downloadEnable_ && !self->toLoadList.empty()) {
      QelFileEntry entry = std::move(self->toLoadList.front());
      self->toLoadList.pop_front();
      if (!self->writingMap.contains(withFolderName(entry))) co_yield downloadResource(self, std::move(entry));
    }
    if (self->closed_) co_return;
    co_yield platform::WaitForSecondsRealtime(1);
  }
}

Routine QelABDownLoader::downloadResource(std::shared_ptr<QelABDownLoader> self, QelFileEntry entry) {
  const std::string key = withFolderName(entry);
  const std::optional<std::string> folder = entry.folder;
  std::string diskPath;
  // C++ allows no co_yield inside a catch handler, so the handler only sets this flag and the
  // routine yields after it.
  bool refused = false;
  try {
    diskPath = QelPathUtil::GetBackABPathChecked(entry.resName);
  } catch (const UnsafePathException& e) {
    QelDebuger::Err("QelABDownLoader 拒绝不安全的资源名", e.what());
    refused = true;
  }
  if (refused) {
    // A name that would leave the back folder is never fetched.
    self->FailPending(key, entry.resName, folder);
    co_yield platform::NextFrame{};
    co_return;
  }

  const std::string url = self->DownloadUrl(entry);
  std::shared_ptr<platform::IHttpRequest> request = platform::http().Get(url);
  auto& engine = platform::engine();
  const double stallLimit = platform::settings().GetDouble(kStallSecondsSetting, kStallSecondsDefault);
  std::uint64_t lastBytes = 0;
  // The clock starts with the request, so a server that never answers counts as stalled too. With
  // the limit at 30, bytes last seen at second 100 mean an abort on the first frame at or after
  // 130, while a slow transfer that keeps receiving goes on.
  double lastChange = engine.realtimeSinceStartup();
  std::string error;
  for (;;) {
    co_yield platform::NextFrame{};
    // Close may have run during the yield. It has emptied the maps, so nobody is left to be told.
    if (self->closed_) co_return;
    if (request->isDone()) {
      error = request->error();
      break;
    }
    // Five transfers that stall for good would stop every later download.
    const std::uint64_t bytes = request->bytesReceived();
    const double now = engine.realtimeSinceStartup();
    if (bytes != lastBytes) {
      lastBytes = bytes;
      lastChange = now;
    } else if (now - lastChange >= stallLimit) {
      request->Abort();
      error = "download stalled: no bytes for " + ToLogText(stallLimit) + " s";
      break;
    }
  }

  if (!error.empty()) {
    QelDebuger::Err(error, url);
    request.reset();
    self->FailPending(key, entry.resName, folder);
    co_yield platform::NextFrame{};
    co_return;
  }

  std::uint64_t job = 0;
  if (auto writing = self->writingMap.find(key); writing != self->writingMap.end()) {
    job = writing->second.job;
  } else {
    // writingMap keeps a second reference to the bytes, so that they can still be loaded from
    // memory when the disk write fails.
    auto data = std::make_shared<std::vector<std::uint8_t>>(request->TakeBody());
    job = self->writeToDisk(entry, data, std::move(diskPath));
    self->writingMap.insert_or_assign(key, Writing{std::move(data), job});
  }
  request.reset();

  // Zero means no result yet; the Result_ values start at 1.
  int result = 0;
  for (;;) {
    {
      // The lock ends with this block, before the yield. Held across it, it would keep Save from
      // storing the very result this loop waits for.
      std::lock_guard lock(self->wirteLock);
      auto found = self->wroteMap.find(key);
      // Only the result of this hand-over: a job left over from before a ClearAll is not ours.
      if (found != self->wroteMap.end() && !found->second.deal && found->second.job == job) {
        found->second.deal = true;
        result = found->second.result;
      }
    }
    if (result != 0) break;
    co_yield platform::WaitForSecondsRealtime(0.1f);
    if (self->closed_) co_return;
  }

  Bytes data;
  // The key leaves writingMap before the callbacks run. A callback may load the same file again,
  // and a worker skips a queued entry whose key is still in this map.
  if (auto found = self->writingMap.find(key); found != self->writingMap.end()) {
    data = std::move(found->second.data);
    self->writingMap.erase(found);
  }
  self->Collected(entry, key, result, std::move(data));
  co_yield platform::NextFrame{};
}

void QelABDownLoader::Collected(const QelFileEntry& entry, const std::string& key, int result, Bytes data) {
  LoaderCb callbacks;
  if (auto* found = loadingMap.get(key)) {
    callbacks = std::exchange(*found, {});
    loadingMap.erase(key);
  }
  const std::optional<std::string> folder = entry.folder;
  if (result == WriteInfo::Result_Success) {
    // Runs before the callers, so the file is already reported when they react, and also when no
    // caller is left.
    Guarded(OnWriteComplete, key);
    for (const auto& cb : callbacks.successCb) Guarded(cb, entry.resName, folder);
    return;
  }
  // Bytes that failed the digest are not the bundle: nobody may record them as loaded. Bytes that
  // passed it but could not be written still are.
  Bundle bundle;
  if (result == WriteInfo::Result_SaveDisk_Failed && data && !callbacks.failedCb.empty()) {
    // Save drops its reference before it publishes the result, so the bytes can normally be moved.
    // If another holder remained, moving would empty its buffer, hence the copy.
    std::vector<std::uint8_t> bytes = data.use_count() == 1 ? std::move(*data) : *data;
    data.reset();
    bundle = platform::bundles().LoadFromMemory(std::move(bytes));
  }
  FailAll(std::move(callbacks), entry.resName, folder, bundle);
}

void QelABDownLoader::FailPending(const std::string& key, const std::string& resName,
                                  const std::optional<std::string>& folder) {
  auto* found = loadingMap.get(key);
  if (!found) return;
  LoaderCb taken = std::exchange(*found, {});
  // Out of the map first: a caller that asks again starts a new download.
  loadingMap.erase(key);
  FailAll(std::move(taken), resName, folder, {});
}

// Takes the callers by value, so a callback that changes loadingMap does not disturb the loop.
void QelABDownLoader::FailAll(LoaderCb callbacks, const std::string& resName, const std::optional<std::string>& folder,
                              const Bundle& bundle) {
  for (const auto& cb : callbacks.failedCb) Guarded(cb, resName, folder, bundle);
}

std::uint64_t QelABDownLoader::writeToDisk(const QelFileEntry& entry, Bytes data, std::string diskPath) {
  auto info = std::make_shared<SaveInfo>();
  info->data = std::move(data);
  info->file = entry;
  info->diskPath = std::move(diskPath);
  // Numbers start at 1, so the default job 0 matches no hand-over.
  info->job = ++jobCount_;
  const std::uint64_t job = info->job;
  // Saving here blocks the calling thread, but the result is stored before the return and the
  // first poll finds it.
  if (!WriteFileInBackThread) {
    Save(*info);
    return job;
  }
  if (!thHandler.IsRunning()) thHandler.Start(600000);
  // The job holds a bare `this`, which is why Close and the destructor stop the thread first. The
  // any_cast must name exactly the stored type, or it throws.
  thHandler.PushHandler(
      [this](const std::any& param) { Save(*std::any_cast<const std::shared_ptr<SaveInfo>&>(param)); }, info);
  return job;
}

void QelABDownLoader::Save(SaveInfo& info) {
  const std::string key = withFolderName(info.file);
  // Every path below must end with a non-zero result, or the waiting routine would poll forever.
  // The inner try tells a failed write from a failed digest, because only after a failed write are
  // the bytes still usable.
  int result = WriteInfo::Result_Md5_Error;
  try {
    // Hashing and writing stay outside the lock, so the main thread's poll never waits on the disk.
    if (QelPathUtil::GetMd5(*info.data) == info.file.md5) {
      try {
        ReplaceFileBytes(info.diskPath, *info.data);
        result = WriteInfo::Result_Success;
      } catch (const std::exception&) {
        result = WriteInfo::Result_SaveDisk_Failed;
      }
    }
  } catch (const std::exception&) {
    result = WriteInfo::Result_Md5_Error;
  }
  // The main thread may take the bytes over once the result is in.
  info.data.reset();
  std::lock_guard lock(wirteLock);
  WriteInfo& written = wroteMap[key];
  // The entry may remain from an earlier download of the same key, already marked as collected;
  // without this the new result would never be picked up.
  written.deal = false;
  written.result = result;
  written.job = info.job;
}

}  // namespace Base::Resource
