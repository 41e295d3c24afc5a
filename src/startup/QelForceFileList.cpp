/*
 * CheckUpdate compares versions and language and either finishes at once or fetches the list.
 * onLoadCmp then rebuilds the working state: readList puts each entry to be recorded into newJson
 * and those still to be fetched into fileMap. startDownload requests the files, onFileLoaded
 * checks and writes each one and marks it in loadedMap, and tryComplete writes the records once
 * loadedMap has caught up with fileMap. A watchdog timer runs beside this and restarts the round
 * after failures. fileMap and loadedMap are keyed by resource key, filePathMap and loadingSizeMap
 * by URL, and `ended` turns away callbacks that arrive after completion.
 */
#include "startup/QelForceFileList.h"

#include <algorithm>

#include "bridge/SDKReport.h"
#include "core/PositionalFormat.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelABRequest.h"
#include "resource/QelForceManager.h"
#include "resource/QelPathUtil.h"
#include "resource/ReplaceFile.h"
#include "resource/SafePath.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelStartupTip.h"

namespace Base::StartUp {

using Resource::JsonRecord;
using Resource::QelABManager;
using Resource::QelForceManager;
using Resource::QelPathUtil;

namespace {

// The "files" of the last list read in this process, handed to the next instance.
JsonNode& LastFileArr() {
  // Built on first use and independent of the instances, so the list survives dispose() emptying
  // the slot.
  static JsonNode arr;
  return arr;
}

// The value is unused; initialising it runs the registration. The hook drops the instance as well
// as the list, because an instance carries its own copy in fileArr.
const int kResetRegistered = [] {
  platform::RegisterReset([] {
    DownloaderSlot<QelForceFileList>::Ptr().reset();
    LastFileArr() = JsonNode();
  });
  return 0;
}();

float Now() { return platform::engine().time(); }

// The inverse of the split in readList: "en/ui/a" is cut at its first slash into "en" and "ui/a"
// and joined here to the same key. Both must agree, or loadedMap would hold keys that fileMap does
// not know.
std::string KeyOf(const QelFileEntry& entry) {
  return entry.folder.empty() ? entry.resName : entry.folder + "/" + entry.resName;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty text matches at every position and the
// loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The object in a record file; absent or not an object gives `absent`. A record that cannot be read is
// logged and counts as empty; an unreadable resume file is deleted too.
JsonNode ReadRecord(const std::string& path, JsonNode absent, bool deleteUnreadable) {
  auto& files = platform::files();
  if (!files.Exists(path)) return absent;
  try {
    JsonNode node = JsonRecord::Load(path);
    return node.IsObject() ? node : JsonNode::Object();
  } catch (const Resource::JsonRecordException&) {
    Resource::LogCaughtError();
  } catch (const platform::IOException&) {
    Resource::LogCaughtError();
  }
  // With the unreadable file gone, onLoadCmp's later existence test does not take it for the trace
  // of a killed run. A failed delete is logged and the update goes on.
  if (deleteUnreadable) {
    try {
      files.Delete(path);
    } catch (const platform::IOException&) {
      Resource::LogCaughtError();
    }
  }
  return JsonNode::Object();
}

}  // namespace

// A reference to the slot's own pointer, not a copy: resetting it in dispose() empties the slot
// itself.
std::shared_ptr<QelForceFileList>& QelForceFileList::instance = DownloaderSlot<QelForceFileList>::Ptr();

QelForceFileList& QelForceFileList::Singleton() { return DownloaderSlot<QelForceFileList>::Get(); }

// Starting from the last list lets GetToDownloadLanguageFileList answer on a new instance before
// it has fetched anything.
QelForceFileList::QelForceFileList() : fileArr(LastFileArr()) {}

// Needs an object already owned by a shared_ptr, so it cannot be used in the constructor.
// Callbacks capture the result, which keeps the object alive after dispose() has released the
// slot's reference.
std::shared_ptr<QelForceFileList> QelForceFileList::Self() {
  return std::static_pointer_cast<QelForceFileList>(shared_from_this());
}

// With list version 12, a local version of 10 downloads, while 12 in an unchanged language
// finishes at once unless ForceCheckVersion is 12 too. A list version of 0 or less finishes
// whatever the language.
void QelForceFileList::CheckUpdate(int localVersion, std::function<void()> callback) {
  QelDebuger::Log("startUp ", std::string(ClassName()));
  mCallback = std::move(callback);
  try {
    SDKReport::ReportUpdateStart();
  } catch (const std::exception&) {
    Resource::LogCaughtError();  // a report is not worth the update
  }
  // The language is stored only when the check calls back, so that a kill before then still sees it
  // as changed at the next launch.
  checkedLanguage_ = QelPathUtil::resLanguage();
  // The current language is also the fallback, so an installation with nothing stored counts as
  // unchanged; finish() stores the value then.
  const bool languageChanged =
      platform::preferences().GetString(Updated_Language_Key, checkedLanguage_) != checkedLanguage_;
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckResUpdateResult);
  if (mVersion > 0 && (localVersion < mVersion || languageChanged || mVersion == ForceCheckVersion)) {
    Download();
  } else {
    finish();
  }
}

void QelForceFileList::finish() {
  auto& prefs = platform::preferences();
  // Writes only on a difference, sparing a save at each launch. HasKey covers an empty language,
  // which could otherwise look equal to a missing entry.
  if (prefs.GetString(Updated_Language_Key) != checkedLanguage_ || !prefs.HasKey(Updated_Language_Key)) {
    prefs.SetString(Updated_Language_Key, checkedLanguage_);
    prefs.Save();
  }
  Complete();
}

std::string QelForceFileList::getDownloadUrl() {
  return FormatPositional(getOrgUrl(), QelChannelManager::Channel(), QelLocalConfig::Singleton().ConfigTag(), mVersion);
}

void QelForceFileList::Download() {
  // With version 12 the address ends in "?12", so each list version has its own address. The list
  // itself reports no progress.
  QelWWWLoader::Singleton().Download(getDownloadUrl() + "?" + std::to_string(mVersion), LoadCmpCallback(), nullptr,
                                     "", false, false);
}

void QelForceFileList::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  forceUrlIdx = 0;
  // The base handler runs first and settles what Loaded() answers; when that is false, the state
  // of the current round stays untouched.
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!Loaded()) return;
  // The counts start afresh with each list. Entries left in loadedMap from an earlier list would
  // let tryComplete's size comparison succeed too early.
  ended = false;
  totalSize = loadedSize = 0;
  fileMap.clear();
  loadedMap.clear();
  filePathMap.clear();
  loadingSizeMap.clear();
  auto self = Self();
  if (!success || !data) {
    QelDebuger::Log("下载失败，请检查网络链接 null", path);
    RetryPassOrPrompt(failedTimes);
    return;
  }
  newJson = JsonNode::Object();
  tmpLoadedPath = QelPathUtil::ForceFileTmpLoadedPath();
  // The files are the truth: a record deleted by a clearing is not brought back from memory.
  jsonForceUpdated = ReadRecord(QelPathUtil::ForceFileListOutPath(), JsonNode::Object(), false);
  // Without a resume file, the entries this instance gathered in memory are used. Stale ones do no
  // harm, because resumeHolds checks each against the file on disk.
  tmpJson = ReadRecord(tmpLoadedPath, tmpJson.IsObject() ? tmpJson : JsonNode::Object(), true);
  // What a killed run was writing is of no use now.
  try {
    Resource::RemoveTemporariesIn(QelPathUtil::abforcepath());
    for (const auto& record :
         {QelPathUtil::ForceFileListOutPath(), QelPathUtil::UpdatedConfPath(), QelPathUtil::ForceFileTmpLoadedPath()})
      Resource::RemoveTemporariesOf(record);
  } catch (const platform::IOException&) {
    Resource::LogCaughtError();
  }

  const auto parsed = JsonNode::Parse(std::span<const std::uint8_t>(data->data(), data->size()));
  if (!parsed.ok() || !readList(parsed.node)) {
    QelDebuger::Log("下载失败，请检查网络链接 json 解析失败", path);
    QelStartupTip::Singleton().TipNoNetwork(std::string(ClassName()), ReDownloadCallback(), nullptr);
    return;
  }
  // On a carrier network the player is asked first and shown whole kilobytes: 3,500,000 bytes
  // appear as 3417. The captured self keeps this object alive while the prompt is open.
  if (!fileMap.empty()) {
    if (platform::device().internetReachability() == platform::Reachability::Carrier) {
      QelStartupTip::Singleton().TipForceResUpdate(parsed.node.GetString("title"), parsed.node.GetString("tip"),
                                                   totalSize / 1024, [self] { self->startDownload(); });
    } else {
      startDownload();
    }
  } else if (platform::files().Exists(tmpLoadedPath)) {
    // A run killed after its last file, or between its record writes: finish its records first.
    tryComplete();
  } else {
    finish();
  }
}

// Entries are dropped for a foreign language folder, a version the package already covers, a bad
// name or a duplicate key. The rest enter newJson, and those not yet on disk also enter fileMap,
// so fileMap's keys are a subset of newJson's. With package version 5, an entry of version 5 is
// skipped; one of version 6 is recorded, and fetched only if its MD5 is not already held.
bool QelForceFileList::readList(const JsonNode& root) {
  const JsonNode* files = root.IsObject() ? root.Find("files") : nullptr;
  if (!files || !files->IsArray()) return false;
  fileArr = *files;
  LastFileArr() = fileArr;
  const std::string language = QelPathUtil::resLanguage();
  const int packageVersion = QelLocalConfig::Singleton().PacakgeForceResVersion();
  for (const JsonNode& item : files->ItemList()) {
    QelFileEntry entry;
    const std::string key = item.GetString("res");
    const auto slash = key.find('/');
    // "en/ui" belongs to the folder "en"; a key without a slash, or starting with one, has no
    // folder and applies in every language.
    if (slash != std::string::npos && slash > 0) {
      entry.folder = key.substr(0, slash);
      entry.resName = key.substr(slash + 1);
      if (entry.folder != language) continue;
    } else {
      entry.resName = key;
    }
    entry.md5 = item.GetString("md5");
    entry.version = item.GetInt("ver");
    entry.size = item.GetInt("size");
    if (packageVersion >= entry.version) continue;
    try {
      // Called for its exception alone. A bad name costs this one entry, not the whole list, and
      // is caught before any later step builds a path from the key.
      QelPathUtil::GetForceABPathChecked(key);
    } catch (const Resource::UnsafePathException& e) {
      QelDebuger::Err("强更资源名不合法", key, e.what());
      continue;
    }
    if (newJson.Has(key) || fileMap.contains(key)) {
      // The first entry is the one fetched and the one recorded.
      QelDebuger::Err("致命错误，检测到重复的强更资源", entry.resName);
      continue;
    }
    JsonNode member = JsonNode::Object();
    member.Set("ver", JsonNode(entry.version));
    member.Set("md5", JsonNode(entry.md5));
    newJson.Set(key, std::move(member));
    // The record lookup comes first because resumeHolds reads and hashes the whole file. An
    // installed entry therefore leaves its resume entry as it is.
    if (installed(key, entry.md5) || resumeHolds(key, entry.md5)) continue;
    // A negative size counts as 0, here and in onFileLoaded, so that loadedSize can reach exactly
    // totalSize.
    totalSize += std::max<std::int64_t>(entry.size, 0);
    fileMap.insert_or_assign(key, std::move(entry));
  }
  return true;
}

bool QelForceFileList::installed(const std::string& key, const std::string& md5) const {
  auto& manager = QelABManager::Singleton();
  const auto recorded = manager.GetForceFileMD5(key);
  if (!recorded || *recorded != md5) return false;
  // jsonForce is keyed with the bundle suffix, while the list and GetForceFileMD5 use the plain
  // key.
  const std::string recordKey = QelPathUtil::WithABSuffix(key);
  // A pack match needs no file; a record match only counts while the file is still there.
  if (!manager.jsonForce.Find(recordKey)) return true;
  return platform::files().Exists(QelPathUtil::GetForceABPathChecked(key));
}

bool QelForceFileList::resumeHolds(const std::string& key, const std::string& md5) {
  const JsonNode* resumed = tmpJson.Find(key);
  if (!resumed) return false;
  // If the list now names another MD5, the file on disk is out of date and is not even read. A
  // read error falls through to the removal below as well.
  if (resumed->AsString() == md5) {
    try {
      auto& files = platform::files();
      const std::string target = QelPathUtil::GetForceABPathChecked(key);
      if (files.Exists(target) && QelPathUtil::GetMd5(files.ReadAllBytes(target)) == md5) return true;
    } catch (const platform::IOException&) {
      Resource::LogCaughtError();
    }
  }
  // A resume entry whose file is gone or changed is fetched again.
  tmpJson.Remove(key);
  return false;
}

void QelForceFileList::startDownload() {
  // tryComplete, reached through downloadFileList, may release the slot's reference; this one
  // keeps the object valid for the index update below.
  auto keep = Self();
  QelLaunchFlowRecord::DoEvent(FlowEvent::UpdateRes);
  if (checkFailed()) return;  // the check restarted the downloads itself
  downloadFileList();
  // Moves on after the requests are made, so each round uses the next base URL: with three of them
  // the order is 0, 1, 2, 0.
  ++forceUrlIdx;
  if (forceUrlIdx >= static_cast<int>(downloadUrlList.size())) forceUrlIdx = 0;
}

void QelForceFileList::downloadFileList() {
  auto keep = Self();
  ended = false;
  std::string base;
  if (downloadUrlList.empty()) {
    platform::log().Write(platform::LogType::Log, "没有找到下载地址" + std::string(ClassName()));
  } else {
    // SetDownloadUrl may have put in a shorter list since the index was set, so an index out of
    // range falls back to the first URL.
    base = downloadUrlList[forceUrlIdx >= 0 && forceUrlIdx < static_cast<int>(downloadUrlList.size())
                               ? static_cast<std::size_t>(forceUrlIdx)
                               : 0];
  }
  // Requests start only after the loop, with filePathMap complete. A callback that ran inside
  // fetchFile could then look up its URL and even clear fileMap without upsetting an iteration.
  std::vector<std::pair<std::string, QelFileEntry>> toFetch;
  for (const auto& [key, entry] : fileMap) {
    if (loadedMap.contains(key)) continue;
    std::string url = QelPathUtil::GetServerPath(base, key);
    ReplaceAll(url, "{0}", std::to_string(entry.version));
    filePathMap[url] = entry;
    toFetch.emplace_back(std::move(url), entry);
  }
  for (const auto& [url, entry] : toFetch) fetchFile(url, entry, entry.md5);
  // When every file is already loaded, no request goes out and no onFileLoaded would follow, so
  // completion has to be tried here.
  tryComplete();
}

void QelForceFileList::fetchFile(const std::string& url, const QelFileEntry& /*entry*/, const std::string& version) {
  auto self = Self();
  QelWWWLoader::Singleton().Download(
      url, [self](const std::string& p, bool ok, const QelWWWLoader::Bytes& d) { self->onFileLoaded(p, ok, d); },
      [self](const std::string& p, float f, std::uint64_t n) { self->onLoadUpdate(p, f, n); }, version, false, false);
}

void QelForceFileList::onFileLoaded(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  if (ended) return;
  auto keep = Self();
  const auto it = filePathMap.find(path);
  if (it == filePathMap.end()) {
    QelDebuger::Err("未知的强更下载", path);
    return;
  }
  // A copy, so that nothing below depends on filePathMap keeping this element.
  const QelFileEntry entry = it->second;
  const std::string key = KeyOf(entry);
  // Removed before loadedSize grows, or receivedSize() would count the file twice. For a failed
  // file this takes back its partial progress.
  loadingSizeMap.erase(path);
  if (!success || !data) {
    QelDebuger::Err("下载失败，请检查网络链接", path);
    // Only noted here: checkFailed restarts the round once there has been no progress for more
    // than five seconds.
    hasFailedFile = true;
    return;
  }
  if (checkMD5) {
    const std::string md5 = QelPathUtil::GetMd5(*data);
    if (md5 != entry.md5) {
      QelDebuger::Err("文件MD5校验失败，重新下载", path, entry.md5, md5);
      // The first mismatch fetches the file again at once, with the clock added to the version
      // text so that it differs from the first request's. A second mismatch counts as a failed
      // file and clears the mark, giving the next round two tries again.
      if (!md5FailedMap.contains(path)) {
        md5FailedMap[path] = true;
        fetchFile(path, entry, entry.md5 + std::to_string(platform::device().NowLocalTicks()));
      } else {
        md5FailedMap.erase(path);
        hasFailedFile = true;
      }
      return;
    }
  }
  try {
    Resource::ReplaceFileBytes(QelPathUtil::GetForceABPathChecked(key), *data);
  } catch (const std::exception& e) {
    QelDebuger::Err("写文件出错 ForceFileList", path, std::string(e.what()));
    // The file is not in loadedMap yet, so the retry fetches it again together with whatever else
    // is outstanding.
    QelStartupTip::Singleton().TipWriteFileError(std::string(ClassName()), [keep] { keep->startDownload(); }, nullptr);
    return;
  }
  // A restarted round can request a file whose earlier download is still under way, so it may
  // arrive twice; its size is added once.
  if (!loadedMap.contains(key)) loadedSize += std::max<std::int64_t>(entry.size, 0);
  // Set only after the write succeeded, so the resume record names no file that was not put in
  // place.
  tmpJson.Set(key, JsonNode(entry.md5));
  loadedMap[key] = true;
  lastProgressTime = Now();
  if (auto* scheduler = QelCoroutineManager::Singleton()) {
    // Each file schedules its own call; those that come after completion return at the `ended`
    // test.
    scheduler->delayedCall(0.5f, [keep] { keep->tryComplete(); });
  } else {
    QelDebuger::Err("QelForceFileList: no QelCoroutineManager");
  }
}

std::int64_t QelForceFileList::receivedSize() const {
  std::int64_t sum = loadedSize;
  for (const auto& [url, bytes] : loadingSizeMap) sum += bytes;
  return sum;
}

void QelForceFileList::onLoadUpdate(const std::string& path, float progress, std::uint64_t /*loadedBytes*/) {
  if (ended) return;
  lastProgressTime = Now();
  std::int64_t received = loadedSize;
  if (const auto it = filePathMap.find(path); it != filePathMap.end()) {
    // Taken from the listed size, not the loader's byte count, to keep the sum in the same measure
    // as totalSize: size 2000 at progress 0.25 gives 500.
    loadingSizeMap[path] = static_cast<std::int64_t>(static_cast<double>(it->second.size) * progress);
    received = receivedSize();
  }
  // An empty total counts as complete, which also avoids a division by zero.
  const double fraction =
      totalSize > 0 ? std::clamp(static_cast<double>(received) / static_cast<double>(totalSize), 0.0, 1.0) : 1.0;
  QelStartupTip::Singleton().TipProgress(std::string(ClassName()), static_cast<float>(fraction),
                                         hideLoading ? 0.0 : static_cast<double>(totalSize) / 1024.0, hideLoading);
}

bool QelForceFileList::checkFailed() {
  if (ended) return false;
  // Both conditions are needed: while other files still make progress, a failed one waits, so
  // running downloads are not requested again.
  if (hasFailedFile && Now() - lastProgressTime > 5) {
    // Cleared before startDownload(), which calls checkFailed again. That nested call must find no
    // failure, so that it arms the watchdog and lets the downloads proceed.
    hasFailedFile = false;
    lastProgressTime = Now();
    // The counter allows four automatic restarts, at 0 to 3; the fifth failed round asks the
    // player and begins counting anew.
    if (filesFailedTimes > 3) {
      filesFailedTimes = 0;
      stopWatchdog();
      auto self = Self();
      QelStartupTip::Singleton().TipNoNetwork(std::string(ClassName()), [self] { self->startDownload(); }, nullptr);
      return true;
    }
    ++filesFailedTimes;
    QelDebuger::Wrn("失败自动重新下载>", filesFailedTimes);
    startDownload();
    return true;
  }
  armWatchdog();
  return false;
}

void QelForceFileList::armWatchdog() {
  auto* scheduler = QelCoroutineManager::Singleton();
  if (!scheduler) {
    QelDebuger::Err("QelForceFileList: no QelCoroutineManager");
    return;
  }
  // At most one timer is pending, however often a round is started.
  stopWatchdog();
  auto self = Self();
  fileFailedDelayId = scheduler->delayedCall(5.0f, [self] {
    self->fileFailedDelayId = 0;  // this call is over: nothing to stop
    self->checkFailed();
  });
}

void QelForceFileList::stopWatchdog() {
  if (fileFailedDelayId == 0) return;
  if (auto* scheduler = QelCoroutineManager::Singleton()) scheduler->stopCoroutine(fileFailedDelayId);
  fileFailedDelayId = 0;
}

void QelForceFileList::writeResume() {
  try {
    JsonRecord::Save(tmpLoadedPath, tmpJson);
  } catch (const std::exception&) {
    // The resume file only saves downloads; the old one stays and the update goes on.
    Resource::LogCaughtError();
  }
}

void QelForceFileList::tryComplete() {
  if (ended) return;
  auto keep = Self();
  try {
    // Keys enter loadedMap only by way of fileMap's entries, so comparing the sizes is enough.
    // Until they match, the resume record is written at most about once in five seconds.
    if (loadedMap.size() < fileMap.size()) {
      if (Now() - lastWirteTime > 5) {
        lastWirteTime = Now();
        writeResume();
      }
      return;
    }
    // Goes through newJson, not fileMap, so files kept from a killed run are recorded too. An
    // entry that throws is left out of the record without stopping the others.
    for (const auto& [key, member] : newJson.MemberList()) {
      try {
        QelForceManager::Singleton().AddUpdateFile(key, member.GetInt("ver"));
        jsonForceUpdated.Set(key, member);
      } catch (const std::exception&) {
        Resource::LogCaughtError();
      }
    }
    QelForceManager::Singleton().UpdateEnd();
    JsonRecord::Save(QelPathUtil::ForceFileListOutPath(), jsonForceUpdated);
    QelABManager::Singleton().UpdateForceFile();
    auto& files = platform::files();
    // Deleted only after the final record is saved. A kill in between leaves the resume file, and
    // the next run's onLoadCmp sees it and comes back here.
    if (files.Exists(tmpLoadedPath)) files.Delete(tmpLoadedPath);
    // This releases the slot, so the callback in finish() already meets a fresh Singleton(). The
    // members finish() uses are not touched by it.
    dispose();
    ended = true;
    stopWatchdog();
    finish();
  } catch (const std::exception& e) {
    QelDebuger::Err(std::string(e.what()));
    QelStartupTip::Singleton().TipForRestartGame("force file update end error", nullptr);
  }
}

void QelForceFileList::dispose() {
  forceUrlIdx = 0;
  tmpJson = JsonNode();
  jsonForceUpdated = JsonNode();
  newJson = JsonNode();
  fileMap.clear();
  loadedMap.clear();
  // A newer instance in the slot is left alone. This stays last, because it may destroy the object
  // unless the caller holds a reference.
  if (instance.get() == this) instance.reset();
}

// Lists every entry of the folder, whether or not it is installed or covered by the package. A
// list without that language gives an empty vector, not null.
std::unique_ptr<std::vector<QelFileEntry>> QelForceFileList::GetToDownloadLanguageFileList(
    const std::string& language) const {
  if (!fileArr.IsArray()) return nullptr;
  auto out = std::make_unique<std::vector<QelFileEntry>>();
  for (const JsonNode& item : fileArr.ItemList()) {
    const std::string key = item.GetString("res");
    const auto slash = key.find('/');
    if (slash == std::string::npos || slash == 0 || key.substr(0, slash) != language) continue;
    QelFileEntry entry;
    entry.folder = key.substr(0, slash);
    entry.resName = key.substr(slash + 1);
    entry.version = item.GetInt("ver");
    entry.priority = item.GetInt("level");
    entry.size = item.GetInt("size");
    out->push_back(std::move(entry));
  }
  return out;
}

}  // namespace Base::StartUp
