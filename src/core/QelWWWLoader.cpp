/*
 * Fetches files by path over HTTP, merging requests for the same path and optionally keeping
 * bodies in a versioned disk cache. Download records the callbacks in loadingMap and the path in
 * loadingList; a limited number of Worker coroutines take paths from the list, and Request polls
 * each transfer until it ends, fails or falls silent. A body fit for the cache is written on a
 * background thread, then moved into place and indexed back on the main thread. Closing the loader
 * sets a flag that the coroutines and pending writes check whenever they resume.
 */
#include "core/QelWWWLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Json.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/threads.h"
#include "resource/SafePath.h"

namespace Base {

using platform::Routine;

namespace {

constexpr const char* kWritingFolder = ".writing";

std::shared_ptr<QelWWWLoader>& Instance() {
  static std::shared_ptr<QelWWWLoader> instance;
  return instance;
}

// A callback's exception is logged and the request goes on.
template <class F, class... A>
void Guarded(const F& f, A&&... args) {
  if (!f) return;
  try {
    f(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    QelDebuger::Err(e.what(), platform::log().StackText());
  } catch (...) {
    QelDebuger::Err("unknown exception", platform::log().StackText());
  }
}

// The tolerance is relative: 0.5 against 0.5000001 differs by about 1e-7, below the allowed 5e-7,
// and counts as standing still. The tiny floor covers values next to zero, where the relative part
// vanishes.
bool ProgressMoved(float a, float b) {
  const float scale = std::max(std::abs(a), std::abs(b));
  return std::abs(a - b) > std::max(1e-6f * scale, 8 * std::numeric_limits<float>::denorm_min());
}

std::string NetworkUrl(const std::string& path, const std::string& version) {
  return version.empty() ? path : path + "?" + version;
}

// The last segment of the path cut at its first "?".
std::string LastSegment(const std::string& path) {
  // Cutting first keeps a slash inside the query from counting: "img/a.png?x=1/2" gives "a.png". A
  // path ending in a slash gives an empty name.
  const std::string cut = path.substr(0, path.find('?'));
  const auto slash = cut.rfind('/');
  return slash == std::string::npos ? cut : cut.substr(slash + 1);
}

// UTF-8 as a decoder reads it: each maximal invalid sequence becomes one U+FFFD.
std::string DecodeUtf8(const std::vector<std::uint8_t>& b) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(b.size());
  const std::size_t n = b.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int need = 0;
    // These bounds apply to the second byte only. The narrower ones below refuse overlong forms
    // (E0, F0), surrogates (ED) and values above U+10FFFF (F4); later bytes get the full range
    // back inside the loop.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n && b[j] >= lo && b[j] <= hi) {
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (got == need)
      out.append(reinterpret_cast<const char*>(b.data() + i), j - i);
    else
      out += kReplacement;
    // The byte that broke a sequence is not consumed and is read again as a start: E2 82 41
    // becomes one U+FFFD followed by "A".
    i = j;
  }
  return out;
}

void DeleteQuietly(const std::string& path) {
  try {
    platform::files().Delete(path);
  } catch (const std::exception&) {
  }
}

}  // namespace

QelWWWLoader::QelWWWLoader() : cachePath(platform::device().persistentDataPath() + "/98/") {}

QelWWWLoader& QelWWWLoader::Singleton() {
  static const bool registered = (platform::RegisterReset(&QelWWWLoader::ResetSingleton), true);
  (void)registered;
  auto& instance = Instance();
  if (!instance) instance = std::make_shared<QelWWWLoader>();
  return *instance;
}

void QelWWWLoader::ResetSingleton() {
  // The slot is emptied before Close, so the next Singleton call builds a new loader even while
  // old coroutines still hold this one.
  if (auto instance = std::exchange(Instance(), nullptr)) instance->Close();
}

void QelWWWLoader::Close() {
  // Running coroutines keep their own reference to the loader and end when they next see this
  // flag. Callbacks of requests still waiting are dropped without being told of a failure.
  closed_ = true;
  loadingMap.clear();
  loadingList.clear();
}

bool QelWWWLoader::IsCacheName(std::string_view name) {
  // The name is appended to cachePath, so it must be a plain file name and must not collide with
  // the index or the folder for unfinished writes.
  return Resource::SafePath::IsFileName(name) && name != listName && name != kWritingFolder;
}

void QelWWWLoader::UseCache(bool value) {
  m_usecache = value;
  if (value) initCache();
}

void QelWWWLoader::initCache() {
  auto& files = platform::files();
  try {
    files.CreateDirectory(cachePath);
    // Bodies half written when the last run ended are of no use.
    if (!writingCleaned_) {
      // Set before the deletion, so the folder is cleared at most once per loader and later calls
      // cannot remove files this run is still writing.
      writingCleaned_ = true;
      if (files.DirectoryExists(WritingFolder())) files.DeleteDirectory(WritingFolder());
    }
  } catch (const std::exception& e) {
    QelDebuger::Err("QelWWWLoader cache 目录创建失败", e.what());
  }
  const std::string index = cachePath + listName;
  // The index is read only while the map is empty; once entries exist, memory takes precedence
  // over the disk. This also keeps the call in every Download cheap in parsing.
  if (!cacheVersionMap.empty() || !files.Exists(index)) return;
  std::string text;
  try {
    text = files.ReadAllText(index);
  } catch (const std::exception& e) {
    QelDebuger::Err("QelWWWLoader cache 读文件失败", e.what());
    return;
  }
  auto parsed = JsonNode::Parse(text);
  if (!parsed.ok() || !parsed.node.IsArray()) {
    // An index that cannot be read counts as empty; the next save writes a sound one.
    QelDebuger::Err("QelWWWLoader cache 索引无法解析", parsed.ok() ? "not an array" : parsed.message);
    DeleteQuietly(index);
    return;
  }
  for (const auto& item : parsed.node.ItemList()) {
    if (!item.IsObject()) continue;
    const std::string& name = item.GetString("name");
    if (!IsCacheName(name)) continue;
    // If the index lists a name twice, the later version wins.
    cacheVersionMap.insert_or_assign(name, item.GetString("ver"));
  }
}

void QelWWWLoader::ClearCache() {
  // Loads the index first, because only files named in the map are deleted below.
  initCache();
  auto& files = platform::files();
  try {
    // The index goes before the bodies, so an interruption leaves unlisted files rather than an
    // index naming deleted ones.
    files.Delete(cachePath + listName);
  } catch (const std::exception& e) {
    QelDebuger::Err("QelWWWLoader cache 删除失败", e.what());
  }
  for (const auto& entry : cacheVersionMap) {
    const std::string path = cachePath + entry.key();
    try {
      if (files.Exists(path)) files.Delete(path);
    } catch (const std::exception& e) {
      QelDebuger::Err("QelWWWLoader cache 删除失败", e.what());
    }
  }
  cacheVersionMap.clear();
}

void QelWWWLoader::SaveCacheList() {
  if (cacheVersionMap.empty()) return;
  JsonNode list = JsonNode::Array();
  for (const auto& entry : cacheVersionMap) {
    JsonNode item = JsonNode::Object();
    item.Set("name", entry.key());
    item.Set("ver", entry.value());
    list.Add(std::move(item));
  }
  auto& files = platform::files();
  // The sequence number gives each write its own temporary name. The finished text is then moved
  // over the index, so a failed write leaves the previous index in place.
  const std::string temp = WritingFolder() + listName + "." + std::to_string(++writeSeq_);
  try {
    files.CreateDirectory(WritingFolder());
    files.WriteAllText(temp, list.ToString());
    files.Move(temp, cachePath + listName);
  } catch (const std::exception& e) {
    QelDebuger::Err("QelWWWLoader cache 写文件失败", e.what());
    DeleteQuietly(temp);
  }
  // Stored bodies are at most MaxCacheFileSize each, so limiting the number of entries to this
  // quotient bounds the total size. Were the limits 100 and 5 units, the 21st entry would empty
  // the whole cache, the newest body included.
  if (cacheVersionMap.size() > static_cast<std::size_t>(MaxCacheDiskSize / MaxCacheFileSize)) ClearCache();
}

void QelWWWLoader::StoreBody(const std::string& name, const std::string& version, Bytes body) {
  auto& files = platform::files();
  auto& threads = platform::threads();
  try {
    files.CreateDirectory(WritingFolder());
  } catch (const std::exception& e) {
    QelDebuger::Err("QelWWWLoader 写文件失败 ", e.what());
    return;
  }
  // Written under a name of its own and moved into place on the main thread, so that neither a kill nor a
  // failed write leaves a torn body listed in the index.
  std::string temp = WritingFolder() + name + "." + std::to_string(++writeSeq_);
  // The task holds only a weak reference, so a slow write does not keep the loader alive.
  threads.RunTask(
      [&files, &threads, weak = weak_from_this(), temp = std::move(temp), name, version, body = std::move(body)] {
        std::string error;
        try {
          files.WriteAllBytes(temp, *body);
        } catch (const std::exception& e) {
          error = e.what();
        }
        // The error travels as text and the outcome is handled on the main thread, because the
        // version map and the index are not locked.
        threads.PostToMain([weak, temp, name, version, error] {
          auto self = weak.lock();
          if (!self || self->closed_) {
            DeleteQuietly(temp);
            return;
          }
          self->Stored(temp, name, version, error);
        });
      });
}

void QelWWWLoader::Stored(const std::string& temp, const std::string& name, const std::string& version,
                          const std::string& error) {
  if (!error.empty()) {
    QelDebuger::Err("QelWWWLoader 写文件失败 ", error);
    DeleteQuietly(temp);
    return;
  }
  try {
    platform::files().Move(temp, cachePath + name);
  } catch (const std::exception& e) {
    QelDebuger::Err("QelWWWLoader 写文件失败 ", e.what());
    DeleteQuietly(temp);
    return;
  }
  // Reached only after a successful move, so a failed store leaves the earlier entry as it was.
  cacheVersionMap.insert_or_assign(name, version);
  SaveCacheList();
}

void QelWWWLoader::Download(const std::string& path, CompleteCallback onComplete, ProgressCallback onProgress,
                            const std::string& version, bool fromCache, bool priority) {
  initCache();
  // A path already queued or in flight gains callbacks but no second transfer. The version, cache
  // choice and priority of the first request stay in force; a differing version is only logged,
  // and the late caller receives the first one's data.
  if (auto it = loadingMap.find(path); it != loadingMap.end()) {
    loadInfo& info = *it->second;
    if (onComplete) info.cmpCb.push_back(std::move(onComplete));
    if (onProgress) info.updateCb.push_back(std::move(onProgress));
    if (info.version != version) QelDebuger::Err("已经有不同同版本号的www在加载了", info.version);
    return;
  }
  auto info = std::make_shared<loadInfo>();
  if (onComplete) info->cmpCb.push_back(std::move(onComplete));
  if (onProgress) info->updateCb.push_back(std::move(onProgress));
  info->version = version;
  info->useCache = fromCache;
  loadingMap.emplace(path, std::move(info));
  if (priority)
    loadingList.push_front(path);
  else
    loadingList.push_back(path);
  // Idle workers are included in the count, so a new one starts only when queued paths outnumber
  // them. With one worker counted, one queued path waits for it, while a second queued path starts
  // another worker if the limit allows.
  if (nowCorNum < MaxCorNum && nowCorNum < static_cast<int>(loadingList.size())) {
    auto* scheduler = QelCoroutineManager::Singleton();
    // Without a scheduler the request waits in the queue for the next worker that starts.
    if (!scheduler || scheduler->startCoroutine(Worker(shared_from_this())) < 0)
      QelDebuger::Err("QelWWWLoader 没有可用的 QelCoroutineManager", path);
  }
}

void QelWWWLoader::DownLoad(const std::string& path, BytesCallback callback, const std::string& version) {
  if (!callback) return;
  Download(
      path,
      [callback = std::move(callback)](const std::string&, bool success, const Bytes& data) {
        callback(success ? data : nullptr);
      },
      nullptr, version, false, false);
}

void QelWWWLoader::DownLoad(const std::string& path, TextCallback callback, const std::string& version) {
  if (!callback) return;
  Download(
      path,
      [callback = std::move(callback)](const std::string&, bool success, const Bytes& data) {
        // A failure arrives as nullopt and an empty file as an empty string, so the caller can
        // tell them apart.
        if (success && data)
          callback(DecodeUtf8(*data));
        else
          callback(std::nullopt);
      },
      nullptr, version, false, false);
}

// Taking the shared pointer by value stores it in the coroutine frame, which keeps the loader
// alive across every suspension.
Routine QelWWWLoader::Worker(std::shared_ptr<QelWWWLoader> self) {
  ++self->nowCorNum;
  // A worker whose frame is dropped without ending (its scheduler destroyed) no longer counts.
  struct Live {
    QelWWWLoader* loader;
    bool counted = true;
    ~Live() {
      if (counted) --loader->nowCorNum;
    }
  } live{self.get()};
  float idle = 0;
  for (;;) {
    if (self->closed_) co_return;
    if (self->loadingList.empty()) {
      idle += platform::engine().deltaTime();
      if (idle >= 30) {
        // Cleared before the manual decrement, so the destructor of live does not subtract this
        // worker a second time.
        live.counted = false;
        --self->nowCorNum;
        co_return;
      }
      co_yield platform::NextFrame{};
      continue;
    }
    idle = 0;
    std::string path = std::move(self->loadingList.front());
    self->loadingList.pop_front();
    co_yield Request(self, std::move(path));
    co_yield platform::NextFrame{};
  }
}

Routine QelWWWLoader::Request(std::shared_ptr<QelWWWLoader> self, std::string path) {
  QelDebuger::Log("www下载：" + path);
  auto found = self->loadingMap.find(path);
  if (found == self->loadingMap.end()) co_return;
  // This reference keeps the callbacks alive after the map entry is erased.
  std::shared_ptr<loadInfo> info = found->second;

  // A request whose frame is dropped before it ends leaves the map, so the path can be fetched again.
  struct Pending {
    QelWWWLoader* loader;
    const std::string& path;
    const std::shared_ptr<loadInfo>& info;
    bool armed = true;
    ~Pending() {
      if (!armed || loader->closed_) return;
      auto it = loader->loadingMap.find(path);
      // The entry is compared by identity, so a newer request registered for the same path is left
      // alone.
      if (it != loader->loadingMap.end() && it->second == info) loader->loadingMap.erase(it);
    }
  } pending{self.get(), path, info};

  std::string name;
  bool useCache = false;
  if (self->m_usecache && info->useCache) {
    name = LastSegment(path);
    useCache = IsCacheName(name);  // any other name bypasses the cache
  }
  bool fromCache = false;
  std::shared_ptr<platform::IHttpRequest> request;
  if (useCache) {
    const std::string* cached = self->cacheVersionMap.get(name);
    // A cached body is used only if it is indexed, has exactly the requested version and still
    // exists on disk; otherwise the request goes to the network.
    if (cached && *cached == info->version && platform::files().Exists(self->cachePath + name)) {
      const std::string url = "file://" + self->cachePath + name;
      QelDebuger::Log("从缓存读取 ", url);
      // Reading the cache through the HTTP interface lets cached and remote bodies share the
      // polling loop below.
      request = platform::http().Get(url);
      fromCache = true;
    }
  }
  if (!request) request = platform::http().Get(NetworkUrl(path, info->version));

  co_yield self->waitPointOneSecond;
  auto& engine = platform::engine();
  float lastProgress = 0;
  std::uint64_t lastBytes = 0;
  float clock = engine.time();
  for (;;) {
    if (self->closed_) co_return;
    const bool done = request->isDone();
    const float progress = request->progress();
    const std::uint64_t bytes = request->bytesReceived();
    // Bytes count as progress too: a body without a length shows none otherwise while it flows.
    if (ProgressMoved(progress, lastProgress) || bytes != lastBytes) {
      lastProgress = progress;
      lastBytes = bytes;
      clock = engine.time();
    }
    // A request that has finished is judged by its result, however long it was silent.
    if (!done && engine.time() - clock > TimeOut) {
      QelDebuger::Err("自定义超时>", TimeOut, path);
      pending.armed = false;
      // Erased before the callbacks run, so a callback may request the same path again and get a
      // new transfer. It also means Download can no longer append to cmpCb while the loop walks
      // it.
      self->loadingMap.erase(path);
      request.reset();
      for (const auto& cb : info->cmpCb) Guarded(cb, path, false, Bytes{});
      co_return;
    }
    // The entry is still in the map here, so Download may grow the vector during a callback.
    // Indexing with a copy survives a reallocation, and callbacks added in this pass are also
    // called in it.
    for (std::size_t i = 0; i < info->updateCb.size(); ++i) {
      const ProgressCallback cb = info->updateCb[i];  // a callback may add callbacks
      Guarded(cb, path, progress, std::uint64_t{0});
    }
    if (self->closed_) co_return;
    if (done) {
      const std::string error = request->error();
      // A cached file that fails to load is replaced by a network request for the same waiting
      // callbacks. This happens at most once, since fromCache is then false, and a successful
      // download is stored again under the same name.
      if (!error.empty() && fromCache) {
        QelDebuger::Err("cache 转从服务器拉", name, error);
        request = platform::http().Get(NetworkUrl(path, info->version));
        fromCache = false;
        DeleteQuietly(self->cachePath + name);
        // The network request gets its own time from now.
        lastProgress = 0;
        lastBytes = 0;
        clock = engine.time();
        continue;
      }
      pending.armed = false;
      self->loadingMap.erase(path);
      if (!error.empty()) {
        QelDebuger::Err(error + "\n" + path);
        request.reset();
        for (const auto& cb : info->cmpCb) Guarded(cb, path, false, Bytes{});
        co_return;
      }
      // Listeners get a final value of exactly 1 before completion, whatever the last poll
      // reported.
      for (std::size_t i = 0; i < info->updateCb.size(); ++i) {
        const ProgressCallback cb = info->updateCb[i];
        Guarded(cb, path, 1.f, std::uint64_t{0});
      }
      // The body is taken once and shared read-only by the callbacks and the cache write.
      auto body = std::make_shared<const std::vector<std::uint8_t>>(request->TakeBody());
      request.reset();
      for (const auto& cb : info->cmpCb) Guarded(cb, path, true, Bytes(body));
      // Bodies that came from the cache are not written back, and a body of exactly the size limit
      // is still stored. The closed flag is tested again because a completion callback may have
      // closed the loader.
      if (useCache && !fromCache && !self->closed_ && static_cast<std::int64_t>(body->size()) <= MaxCacheFileSize)
        self->StoreBody(name, info->version, std::move(body));
      co_yield platform::NextFrame{};
      co_return;
    }
    co_yield self->waitPointOneSecond;
  }
}

}  // namespace Base
