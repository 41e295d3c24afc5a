/*
 * Routes each bundle request to a source and keeps the version tables that the choice rests on.
 * LoadAB compares the server and local versions of a name, then tries the update folder or
 * built-in pack, the obb or a download, while the callers wait in callbackMap until an answer
 * takes them out. Version changes take effect at once in the main thread's tables and also gather
 * in jsonChange. A save hands that list to the saver thread, which applies it to its own copies
 * under wirteLock and writes both files. A reload raises saveGeneration_, so jobs handed over
 * earlier apply nothing.
 */
#include "resource/QelABManager.h"

#include <algorithm>
#include <utility>

#include "core/QelDebuger.h"
#include "core/Utf16.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "resource/JsonRecord.h"
#include "resource/QelABDownLoader.h"
#include "resource/QelABLoader.h"
#include "resource/QelAbcManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelObbManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "startup/QelLocalConfig.h"

namespace Base::Resource {

namespace {

std::unique_ptr<QelABManager>& Instance() {
  static std::unique_ptr<QelABManager> instance;
  return instance;
}

// Runs during static initialization, for its side effect alone. Instance() keeps its pointer in a
// function-local static, so the reset does not depend on the order in which globals are built.
const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

// The record at `path` when it exists and its root is an object; a failure is logged.
JsonNode ReadObject(const std::string& path) {
  // A missing file gives a none node without a log entry, as does a root that is not an object.
  // Callers test IsNone() and put an empty object in its place, so later lookups have a table to
  // search.
  if (!platform::files().Exists(path)) return {};
  try {
    auto node = JsonRecord::Load(path);
    if (node.IsObject()) return node;
  } catch (...) {
    LogCaughtError();
  }
  return {};
}

// "hero.9" in folder "english" gives "english/hero.9"; with an empty folder the name itself is the
// key.
std::string VersionKey(std::string_view resName, std::string_view folder) {
  if (folder.empty()) return std::string(resName);
  std::string key(folder);
  key += '/';
  key += resName;
  return key;
}

std::string Lowered(std::string_view text) {
  // Pure ASCII text, the empty string included, is lowered byte by byte without a round trip
  // through UTF-16. The cast matters where char is signed: a byte such as 0xC3 would be negative
  // there and pass the test.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::u16string units = Utf8ToUtf16(text);
  LowerPerUnit(units);
  return Utf16ToUtf8(units);
}

// Keeps "no row" apart from version 0: LoadAB must tell them apart, and the version getters turn a
// missing row into -1.
std::optional<int> VersionOf(const JsonNode* node) {
  if (!node) return std::nullopt;
  return node->AsInt();
}

// The routing's own guard: one caller's exception is logged as message and stack in one value, and the
// others are still called.
void CallEach(const std::vector<ABCallback>& callbacks, const std::string& resName, const BundlePtr& bundle) {
  for (const auto& cb : callbacks) {
    if (!cb) continue;
    try {
      cb(resName, bundle);
    } catch (const std::exception& e) {
      const auto& s = platform::Installed();
      QelDebuger::Err(std::string(e.what()) + "\n" + (s.log ? s.log->StackText() : std::string()));
    } catch (...) {
      const auto& s = platform::Installed();
      QelDebuger::Err(std::string("unknown exception\n") + (s.log ? s.log->StackText() : std::string()));
    }
  }
}

QelObbManager& Obb() { return QelObbManager::Singleton(); }

}  // namespace

QelABManager& QelABManager::Singleton() {
  auto& i = Instance();
  if (!i) {
    // The table reading below reaches code that asks for the manager again; it finds this one.
    i.reset(new QelABManager());
    i->LoadVersionConf();
    QelPathUtil::OnCleared([](bool versionFilesDeleted) {
      if (auto& manager = Instance()) manager->OnPathsCleared(versionFilesDeleted);
    });
  }
  return *i;
}

QelABManager::QelABManager()
    : jsonForce(JsonNode::Object()),
      jsonLocal(JsonNode::Object()),
      jsonServer(JsonNode::Object()),
      jsonLocalSave(JsonNode::Object()),
      jsonServerSave(JsonNode::Object()),
      jsonChange(JsonNode::Array()),
      localPath(QelPathUtil::BackLocalConfigPath()),
      serverPath(QelPathUtil::BackServerConfigPath()),
      thHandler(std::make_unique<QelThreadHandler>(100)) {
  // Looks the manager up through Instance() and not Singleton(), so a download that completes
  // after a reset finds null and does nothing, where Singleton() would build a new manager.
  QelABDownLoader::Singleton().OnWriteComplete = [](const std::string& withFolderName) {
    if (auto& manager = Instance()) manager->RemoveServerToLocal(withFolderName);
  };
}

QelABManager::~QelABManager() {
  QelPathUtil::OnCleared(nullptr);
  // Save jobs hold a plain `this`. wirteLock and saveGeneration_ are declared after thHandler and
  // so are destroyed before it; the thread has to be stopped here, while they still exist.
  if (thHandler) thHandler->Stop();
}

void QelABManager::ReadVersionTables() {
  auto readPair = [](const std::string& path, JsonNode& main, JsonNode& save) {
    // Two reads give each side a tree of its own: the main thread changes `main` without a lock,
    // while the saver changes `save` under wirteLock.
    main = ReadObject(path);
    save = ReadObject(path);
    // When the first read fails, both sides start empty, even if the second read worked. Otherwise
    // the saver would keep writing rows that the main thread does not have.
    if (main.IsNone()) {
      main = JsonNode::Object();
      save = JsonNode::Object();
    } else if (save.IsNone()) {
      save = JsonNode::Object();
    }
  };
  readPair(localPath, jsonLocal, jsonLocalSave);
  readPair(serverPath, jsonServer, jsonServerSave);
  UpdateForceFile();
}

// Takes no lock, since Singleton() calls it before the first save has started the saver thread.
// Reloads go through ReadVersionTables alone, so they leave buildInMD5Map as it was filled here.
void QelABManager::LoadVersionConf() {
  ReadVersionTables();
  buildInMD5Map.clear();
  if (!platform::engine().isEditor()) {
    std::unordered_map<std::string, std::string> md5;
    if (QelBibManager::LoadPackTable(md5)) buildInMD5Map = std::move(md5);
  }
}

void QelABManager::UpdateForceFile() {
  jsonForce = ReadObject(QelPathUtil::ForceFileListOutPath());
  if (jsonForce.IsNone()) jsonForce = JsonNode::Object();
}

std::optional<std::string> QelABManager::GetForceFileMD5(std::string_view withFolderResName) const {
  const std::string key = QelPathUtil::WithABSuffix(std::string(withFolderResName));
  // A forced row hides the built-in pack's digest even when its own md5 is empty. LoadAB treats an
  // empty digest like a missing one and goes on to compare versions.
  if (const auto* forced = jsonForce.Find(key)) return forced->GetString("md5");
  if (auto it = buildInMD5Map.find(key); it != buildInMD5Map.end()) return it->second;
  return std::nullopt;
}

// ---- routing ------------------------------------------------------------------------------------

void QelABManager::LoadAB(const std::string& resName, const ABCallback& callback, ResPriority priority) {
  const JsonNode* server = jsonServer.Find(resName);
  const JsonNode* local = jsonLocal.Find(resName);
  const std::string withFolderResName =
      QelResDepManager::Singleton().IsDefLanguage(resName) ? QelPathUtil::resLanguage() + "/" + resName : resName;
  // The second key is tried only when both tables miss the first, so the two versions compared
  // belong to the same key. For a default-language name with language folder "english", "hero"
  // becomes "english/hero.9".
  if (!server && !local) {
    const std::string key = QelPathUtil::WithABSuffix(withFolderResName);
    server = jsonServer.Find(key);
    local = jsonLocal.Find(key);
  }
  const std::optional<int> serverVer = VersionOf(server);
  const std::optional<int> localVer = VersionOf(local);

  auto& review = QelAbcManager::Singleton();
  // Names this manager contains skip the version check and callbackMap altogether; their callback
  // goes straight to it.
  if (review.Contains(resName)) {
    review.LoadBundleAsync(resName, callback, priority);
    return;
  }

  bool need = false;
  const auto md5 = GetForceFileMD5(withFolderResName);
  // A non-empty digest rules out the update check, whatever the versions say. Without one, server
  // 5 against local 3 or no local row needs the update, and 5 against 5 does not; FullPackage()
  // turns it off too.
  if (!md5 || md5->empty())
    need = serverVer && (!localVer || *localVer < *serverVer) && !StartUp::QelLocalConfig::Singleton().FullPackage();

  // Requests for the same name share one list. The first answer calls them all and removes the
  // list, so a later answer for that name finds nobody and returns.
  if (callback) callbackMap[resName].push_back(callback);
  const std::weak_ptr<int> alive = alive_;

  if (need) {
    const int obbVer = Obb().GetVersion(withFolderResName);
    // With server version 5, an obb at 4 leads to a download, while an obb at 5 serves the bundle
    // without one.
    if (obbVer < *serverVer) {
      // A Sync caller can't wait for the download, so it gets the copy at hand, even an outdated
      // one, or null when there is none. Earlier callers still waiting under the name are answered
      // with it.
      if (priority == ResPriority::Sync) {
        QelDebuger::Err(kSyncDownloadError, resName);
        if (callbackMap.contains(resName)) {
          BundlePtr bundle = QelPathUtil::IsInUpdateFolder(resName) ? QelABLoader::Singleton().LoadBundle(resName)
                                                                    : QelBibManager::Singleton().LoadBundle(resName);
          if (!bundle) bundle = Obb().LoadBundle(resName, 0);
          if (bundle)
            onLocalABLoaded(resName, bundle, priority);
          else
            onServerFailed(resName, nullptr);
        }
      }
      // Set after the synchronous answer, because onServerFailed erases this entry. The download
      // starts for Sync as well; if nobody is waiting when it succeeds, onServerSuccess just drops
      // the priority.
      priMap[resName] = priority;
      StartDownload(resName);
      return;
    }
    Obb().LoadBundleAsync(resName, *serverVer, ABCallback([this, alive, priority](const std::string& name, const BundlePtr& b) {
                         if (!alive.expired()) onLocalABLoaded(name, b, priority);
                       }),
                       priority);
    return;
  }

  const int abVersion = localVer.value_or(0);
  // The closure carries the local version, 0 without a row, so that checkLocalABLoaded can pass it
  // to the obb when this source yields null.
  ABCallback then([this, alive, abVersion, priority](const std::string& name, const BundlePtr& b) {
    if (!alive.expired()) checkLocalABLoaded(name, abVersion, b, priority);
  });
  if (QelPathUtil::IsInUpdateFolder(resName))
    QelABLoader::Singleton().LoadBundleAsync(resName, then, priority);
  else
    QelBibManager::Singleton().LoadBundleAsync(resName, then, priority);
}

void QelABManager::checkLocalABLoaded(const std::string& resName, int abVersion, const BundlePtr& bundle,
                                      ResPriority priority) {
  if (bundle) {
    onLocalABLoaded(resName, bundle, priority);
    return;
  }
  const std::weak_ptr<int> alive = alive_;
  Obb().LoadBundleAsync(resName, abVersion, ABCallback([this, alive, priority](const std::string& name, const BundlePtr& b) {
                       if (!alive.expired()) onLocalABLoaded(name, b, priority);
                     }),
                     priority);
}

void QelABManager::onLocalABLoaded(const std::string& resName, const BundlePtr& bundle, ResPriority priority) {
  if (!callbackMap.contains(resName)) return;
  // Sync callers get their answer here even when it is null. An asynchronous null leaves the
  // callers in callbackMap, and the download's success or failure answers them later.
  if (priority == ResPriority::Sync || bundle) {
    Answer(resName, bundle);
    return;
  }
  StartDownload(resName);  // asynchronous, and no local copy anywhere
}

void QelABManager::onServerFailed(const std::string& resName, const BundlePtr& bundle) {
  priMap.erase(resName);
  Answer(resName, bundle);
}

void QelABManager::onServerSuccess(const std::string& resName) {
  // Downloads started from onLocalABLoaded set no priMap entry, so Async is the default.
  ResPriority priority = ResPriority::Async;
  if (auto it = priMap.find(resName); it != priMap.end()) {
    priority = it->second;
    priMap.erase(it);
  }
  auto it = callbackMap.find(resName);
  if (it == callbackMap.end()) return;
  // The callers move into the closure before the load starts, so a request made meanwhile gets its
  // own list. The closure doesn't use the manager and needs no alive_ check.
  std::vector<ABCallback> callbacks = std::move(it->second);
  callbackMap.erase(it);
  QelABLoader::Singleton().LoadBundleAsync(
      resName,
      ABCallback([callbacks = std::move(callbacks)](const std::string& name, const BundlePtr& b) { CallEach(callbacks, name, b); }),
      priority);
}

void QelABManager::StartDownload(const std::string& resName) {
  // The downloader answers under its entry's name ("hero.9", with its folder); the callers wait under the
  // name they gave, which these closures carry.
  const std::weak_ptr<int> alive = alive_;
  QelABDownLoader::Singleton().Load(
      resName,
      [this, alive, resName](const std::string&, const std::optional<std::string>&) {
        if (!alive.expired()) onServerSuccess(resName);
      },
      [this, alive, resName](const std::string&, const std::optional<std::string>&, const BundlePtr& bundle) {
        if (!alive.expired()) onServerFailed(resName, bundle);
      },
      true);
}

void QelABManager::Answer(const std::string& resName, const BundlePtr& bundle) {
  auto it = callbackMap.find(resName);
  if (it == callbackMap.end()) return;
  // Taken out first, so a caller that asks for the name again starts a new request.
  std::vector<ABCallback> callbacks = std::move(it->second);
  callbackMap.erase(it);
  CallEach(callbacks, resName, bundle);
}

// ---- version tables -----------------------------------------------------------------------------

void QelABManager::SetServerVersion(std::string_view resName, std::string_view folder, int version) {
  // The main table changes at once, but nothing is saved here: the record waits in jsonChange for
  // the next save. The key is stored as given, while RemoveServerToLocal looks up a lowered one,
  // so names should arrive in lower case.
  const std::string key = VersionKey(resName, folder);
  jsonServer.Set(key, JsonNode(version));
  JsonNode change = JsonNode::Object();
  change.Set("name", JsonNode(key));
  change.Set("type", JsonNode(1));
  change.Set("ver", JsonNode(version));
  jsonChange.Add(std::move(change));
}

int QelABManager::GetLocalVersion(std::string_view resName, std::string_view folder, bool includeObb) const {
  const std::string key = VersionKey(resName, folder);
  const int local = VersionOf(jsonLocal.Find(key)).value_or(-1);
  // With local 3 and obb 5 the result is 5. A missing local row counts as -1, so an obb version of
  // 0 already beats it.
  if (includeObb) {
    const int obb = Obb().GetVersion(key);
    if (obb > local) return obb;
  }
  return local;
}

int QelABManager::GetServerVersion(std::string_view resName, std::string_view folder) const {
  return VersionOf(jsonServer.Find(VersionKey(resName, folder))).value_or(-1);
}

void QelABManager::RemoveServerToLocal(std::string_view withFolderName) {
  std::string key = Lowered(withFolderName);
  const JsonNode* node = jsonServer.Find(key);
  // "English/Hero" is looked up as "english/hero" and, if that misses, as "english/hero.9". A key
  // that already has a dot gets no second try.
  if (!node && key.find('.') == std::string::npos) {
    key += QelPathUtil::abSuffix();
    node = jsonServer.Find(key);
  }
  if (node) {
    // `node` points into jsonServer, so the version is read and the node copied before Remove ends
    // its life.
    const int version = node->AsInt();
    jsonLocal.Set(key, JsonNode(*node));
    jsonServer.Remove(key);
    JsonNode change = JsonNode::Object();
    change.Set("name", JsonNode(key));
    change.Set("type", JsonNode(2));
    change.Set("ver", JsonNode(version));
    jsonChange.Add(std::move(change));
  }
  // Runs even when no row was found, so changes gathered earlier still get their chance to be
  // saved.
  _SaveToLocalJson();
}

void QelABManager::_SaveToLocalJson() {
  const std::int64_t now = platform::device().NowLocalTicks();
  // While the downloader is busy, a save 10 s after the last one (100,000,000 ticks) is put off,
  // and one after 31 s goes through. A free downloader lifts the limit.
  if (!QelABDownLoader::Singleton().IsFree() && now - lastSaveTime <= saveCoolTime) return;  // the changes wait in jsonChange
  lastSaveTime = now;
  HandToSaver();
}

// Skips the cool time and leaves lastSaveTime alone, so the throttle still counts from the last
// throttled save.
void QelABManager::SaveVersionToDisk() { HandToSaver(); }

void QelABManager::HandToSaver() {
  // The exchange leaves a fresh array behind, so the main thread can go on gathering while the
  // saver reads the old list. The pointer type must match the any_cast below exactly, or the cast
  // throws.
  auto changes = std::make_shared<const JsonNode>(std::exchange(jsonChange, JsonNode::Array()));
  if (!thHandler->IsRunning()) thHandler->Start(600000);
  const std::uint64_t generation = saveGeneration_;  // only the main thread changes it
  thHandler->PushHandler(
      [this, generation](const std::any& param) {
        SaveJob(*std::any_cast<const std::shared_ptr<const JsonNode>&>(param), generation);
      },
      std::move(changes));
}

void QelABManager::SaveJob(const JsonNode& changes, std::uint64_t generation) {
  // Held through the writes as well, so a reload can't replace the save copies or read the files
  // halfway through a job.
  std::lock_guard lock(wirteLock);
  if (generation != saveGeneration_) return;  // handed over before a reload: its base is gone
  // Order counts: a type 1 followed by a type 2 for one key leaves it in the local table only,
  // while the reverse would leave it in both.
  for (const auto& change : changes.ItemList()) {
    const std::string& name = change.GetString("name");
    switch (change.GetInt("type")) {
      case 1:
        jsonServerSave.Set(name, JsonNode(change.GetInt("ver")));
        break;
      case 2:
        jsonServerSave.Remove(name);
        jsonLocalSave.Set(name, JsonNode(change.GetInt("ver")));
        break;
      default:
        break;
    }
  }
  auto& files = platform::files();
  try {
    // Each file is replaced in one step, so a kill or a full disk leaves it whole, old or new.
    JsonRecord::Save(localPath, jsonLocalSave);
    // Written after the local file on purpose of order: a kill in between leaves a moved key in
    // both files, say at 5 and 5, which LoadAB takes as up to date. The reverse order could lose
    // the new version from both.
    JsonRecord::Save(serverPath, jsonServerSave);
  } catch (const std::exception& e) {
    // If either write fails, both files go, so no mismatched pair stays behind. The save copies
    // keep the applied changes, and the next successful save writes the tables in full.
    try {
      if (files.Exists(localPath)) files.Delete(localPath);
      if (files.Exists(serverPath)) files.Delete(serverPath);
    } catch (...) {
      // The block below still tells what happened.
    }
    try {
      const auto& s = platform::Installed();
      std::string block = "时间:" + platform::device().NowText() + "\nab列表写入失败，已删除重新下载\nMessage:" + e.what() +
                          "\nStackTrace:" + (s.log ? s.log->StackText() : std::string()) + "\n\n";
      files.AppendAllText(ErrorLogPath(), block);
    } catch (...) {
      // A failed append is ignored.
    }
  }
}

// ---- reload after a clearing --------------------------------------------------------------------

void QelABManager::ReloadVersionTables() {
  std::lock_guard lock(wirteLock);
  ReloadLocked();
}

// Separate from ReloadVersionTables because OnPathsCleared already holds wirteLock, and a
// std::mutex must not be locked twice by one thread. The files become the truth again: a job from
// generation 4 that gets the lock after the step to 5 returns at once.
void QelABManager::ReloadLocked() {
  ++saveGeneration_;
  jsonChange = JsonNode::Array();
  ReadVersionTables();
}

void QelABManager::OnPathsCleared(bool versionFilesDeleted) {
  // One lock spans the deletion and the reading, so no save job can write the old tables back in
  // between.
  std::lock_guard lock(wirteLock);
  if (versionFilesDeleted) {
    // A save that ran while the folders were cleared may have written the files again.
    try {
      auto& files = platform::files();
      if (files.Exists(localPath)) files.Delete(localPath);
      if (files.Exists(serverPath)) files.Delete(serverPath);
    } catch (...) {
      LogCaughtError();  // the tables are still read again from what is left
    }
  }
  ReloadLocked();  // reading logs its own failures
}

}  // namespace Base::Resource
