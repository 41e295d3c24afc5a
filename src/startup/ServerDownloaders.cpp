/*
 * Fetches the server list, the notice, the maintenance notice and the login history through four
 * downloaders that share one flow. Download queues a request, and onLoadCmp lets the base class
 * handle the answer, stores the text and calls Complete; all but the maintenance notice then
 * dispatch an event. Failures differ: the server list tries again later without completing, while
 * the others log and complete. Server queries work on the last list that parsed, and the chosen
 * server reaches the preferences only through SaveCurrentServer.
 */
#include "startup/ServerDownloaders.h"

#include <algorithm>
#include <exception>

#include "core/BaseEventID.h"
#include "core/GED.h"
#include "core/PercentEncode.h"
#include "core/PositionalFormat.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "core/QelWWWLoader.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "resource/QelPathUtil.h"

namespace Base::StartUp {

namespace {

template <class T>
T& SingletonOf() {
  // The static runs once for each T, on first use, so repeated calls do not pile up reset
  // handlers. The comma expression only gives the registration a value to store.
  static const bool registered = (platform::RegisterReset([] { DownloaderSlot<T>::Ptr().reset(); }), true);
  (void)registered;
  return DownloaderSlot<T>::Get();
}

std::string Text(const QelWWWLoader::Bytes& data) { return data ? std::string(data->begin(), data->end()) : ""; }

void Dispatch(BaseEventID id) { GED::ED().dispatchEvent(id); }

}  // namespace

// ---- server list

QelServerList& QelServerList::Singleton() { return SingletonOf<QelServerList>(); }

void QelServerList::Download() {
  const std::string url = getDownloadUrl();
  QelDebuger::Log("服务器列表下载地址 " + url);
  Queue(url, std::to_string(mVersion));
}

void QelServerList::Queue(const std::string& url, const std::string& version) {
  QelWWWLoader::Singleton().Download(url, LoadCmpCallback(), LoadUpdateCallback(), version, loadCache, true);
}

void QelServerList::ReDownload(const std::string& targetUrl, const std::string& version, bool clearOld) {
  QelDebuger::Log("服务器列表重新下载 地址=" + targetUrl);
  // With clearOld the queries find no list until the answer arrives; without it they go on serving
  // the old one. The current server is kept in both cases.
  if (clearOld) {
    groups_.reset();
    gates_.reset();
    content_.clear();
  }
  Loaded(false);
  Queue(targetUrl, version);
}

void QelServerList::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!Loaded()) return;
  if (!success || !data) {
    QelDebuger::Err("服务器列表下载失败，重新下载 3秒");
    // Neither Complete nor the event follows a failure, so those waiting keep waiting for the
    // retry. Without a scheduler no retry is queued.
    if (auto* scheduler = QelCoroutineManager::Singleton()) scheduler->delayedCall(3, ReDownloadCallback());
    return;
  }
  content_ = Text(data);
  // An empty body skips the parsing, keeps the earlier list and still completes.
  if (!content_.empty()) {
    QelDebuger::Log("服务器列表下载成功");
    QelDebuger::Log(content_);
    // Read whole before anything changes: a body of another shape leaves the last list in place.
    ServerListBody body;
    try {
      body = ServerListBody::Parse(content_);
    } catch (const ServerListFormatException& e) {
      QelDebuger::Err(e.what());
      return;
    }
    closeDesc_ = std::move(body.CloseDesc);
    groups_ = std::move(body.ServerGroups);
    gates_ = std::move(body.ServerGates);
  }
  Complete();
  Dispatch(BaseEventID::ServerListLoaded);
}

std::shared_ptr<QelServerList::Server> QelServerList::LastServer() const {
  const int id = platform::preferences().GetInt(Last_Server_Key, kNoSavedServer);
  if (id == kNoSavedServer) return nullptr;
  return GetServer(id);
}

std::shared_ptr<QelServerList::Server> QelServerList::CurrentServer() {
  // While a current server is set, the same object is returned, even after the list has been
  // loaded again.
  if (curServer) return curServer;
  const int id = platform::preferences().GetInt(Last_Server_Key, kNoSavedServer);
  std::shared_ptr<Server> server = id == kNoSavedServer ? nullptr : GetServer(id);
  // Covers both no saved id and a saved id that the list does not contain. The pick is remembered
  // in memory only, and if it is null the next call tries again.
  if (!server) server = RandomServer();
  curServer = server;
  return curServer;
}

void QelServerList::SaveCurrentServer() {
  auto& prefs = platform::preferences();
  if (curServer) {
    prefs.SetInt(Last_Server_Key, curServer->id);
  } else {
    QelDebuger::Err("当前服务器被设置为空");
    // Removing the key makes LastServer return null and lets CurrentServer pick at random again.
    prefs.DeleteKey(Last_Server_Key);
  }
  prefs.Save();
}

std::shared_ptr<QelServerList::Server> QelServerList::GetServer(int serverID) const {
  return groups_ ? FindServer(*groups_, serverID) : nullptr;
}

std::shared_ptr<QelServerList::ServerGroup> QelServerList::GetServerGroup(int serverID) const {
  return groups_ ? FindServerGroup(*groups_, serverID) : nullptr;
}

std::optional<std::vector<std::shared_ptr<QelServerList::Server>>> QelServerList::GetTypeServers(
    ServerState state) const {
  // No value means that no list has been loaded, which callers can tell apart from a result
  // without servers.
  if (!groups_) return std::nullopt;
  return TypeServers(*groups_, state, Resource::QelPathUtil::resLanguage());
}

void QelServerList::SetRandomWeightTo0(const std::vector<int>& serverList, int change2State) {
  // Changes the loaded groups themselves, so later random picks see the new weights until another
  // list replaces them.
  if (groups_) SetWeightsTo0(*groups_, serverList, change2State);
}

std::shared_ptr<QelServerList::Server> QelServerList::RandomServer() const {
  if (!groups_) return nullptr;
  return ChooseRandomServer(*groups_, Resource::QelPathUtil::resLanguage(), DeviceRandom());
}

// ---- notice

QelNotice& QelNotice::Singleton() { return SingletonOf<QelNotice>(); }

void QelNotice::Download() {
  // Uses the configured version, so the request stays the same until that number changes, unlike
  // the maintenance notice with its ticks.
  Fetch(getDownloadUrl(), std::to_string(mVersion));
}

void QelNotice::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!Loaded()) return;
  // After a failure content_ keeps its former text, and listeners still get their event and can go
  // on.
  if (success && data) {
    content_ = Text(data);
    QelDebuger::Log("Notice: " + content_);
  } else {
    QelDebuger::Err("notice 下载失败");
  }
  Complete();
  Dispatch(BaseEventID::NoticeLoaded);
}

// ---- maintenance notice

QelMaintainNotice& QelMaintainNotice::Singleton() { return SingletonOf<QelMaintainNotice>(); }

void QelMaintainNotice::CheckUpdate(std::function<void()> callback, bool useCache) {
  const std::int64_t elapsed = platform::device().NowLocalTicks() - loadedTime_;
  // A negative span means the clock was set back: the throttle has then run out.
  if (elapsed >= 0 && elapsed < kThrottleTicks) {
    // Inside the throttle span the callback runs at once, within this call and without a request.
    if (callback) callback();
    return;
  }
  QelBaseDownloader::CheckUpdate(std::move(callback), useCache);
}

void QelMaintainNotice::Download() {
  Fetch(getDownloadUrl(), std::to_string(platform::device().NowLocalTicks()));
}

void QelMaintainNotice::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!Loaded()) return;
  if (success && data) {
    content_ = Text(data);
    QelDebuger::Log("MaintainNotice: " + content_);
    auto& device = platform::device();
    try {
      // The converter is passed in, so the body can turn its UTC times into local ticks without
      // knowing the device.
      body_.Read(content_, [&device](std::int64_t utc) { return device.UtcToLocalTicks(utc); });
      // Reached only if Read did not throw, so a failed or malformed answer does not start the
      // throttle and the next check downloads again.
      loadedTime_ = device.NowLocalTicks();
    } catch (const MaintainNoticeFormatException& e) {
      QelDebuger::Err("MaintainNotice json 解析失败");
      QelDebuger::Err(e.what());
    }
  } else {
    QelDebuger::Err("MaintainNotice 下载失败");
  }
  Complete();
}

std::string QelMaintainNotice::GetNotice(const std::string& langauge) const {
  // Takes UTC for the current time, whereas the throttle counts local ticks.
  return body_.GetNotice(langauge, platform::device().NowUtcTicks());
}

// ---- login history

QelHistoryServer& QelHistoryServer::Singleton() { return SingletonOf<QelHistoryServer>(); }

std::string QelHistoryServer::Url(const std::string& cmd, const std::string& roleId, const std::string& record) {
  // Values from outside cannot change the URL's structure.
  return FormatPositional(getOrgUrl(), PercentEncode(cmd), PercentEncode(userName_), PercentEncode(roleId),
                          PercentEncode(record));
}

void QelHistoryServer::StartDownload(const std::string& userName, const std::string& cmd) {
  // Set before Url, which reads it. The finished address is stored so that a plain Download
  // repeats the same query.
  userName_ = userName;
  downLoadPath_ = Url(cmd, "0", "0");
  Download();
}

void QelHistoryServer::Download() {
  // The map and the sorted copy go together, because the copy is rebuilt only when empty and would
  // otherwise keep old entries. Pointers handed out earlier must not be used after this.
  historyMap_.reset();
  sortServerHistoryList.clear();
  // One try per fetch, however it was started: the one template counts as tried.
  urlIdx = static_cast<int>(urlList.size());
  Fetch(downLoadPath_, "");
}

void QelHistoryServer::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!Loaded()) return;
  if (success && data) {
    content_ = Text(data);
    QelDebuger::Log("--------->> 历史记录拉取结果", content_);
  } else {
    QelDebuger::Err("历史区服记录获取失败!");
  }
  if (!content_.empty()) {
    try {
      ReadHistoryBody(content_, historyMap_, serverList_);
    } catch (const std::exception&) {
      QelDebuger::Err(platform::ExceptionText(std::current_exception()), platform::log().StackText());
    }
  }
  Complete();
  Dispatch(BaseEventID::LoginHistory);
}

const std::vector<ServerHistoryInfo>* QelHistoryServer::GetHistoryServerList() {
  // No map and an empty map both give null, so callers need a single test.
  if (!historyMap_ || historyMap_->empty()) return nullptr;
  // Built on the first request and kept until the next Download clears it.
  if (sortServerHistoryList.empty()) {
    for (const auto& [id, info] : *historyMap_) sortServerHistoryList.push_back(info);
    // Newest login first: times 100, 300, 200 come out as 300, 200, 100. Equal times keep the
    // map's order.
    std::stable_sort(sortServerHistoryList.begin(), sortServerHistoryList.end(),
                     [](const ServerHistoryInfo& a, const ServerHistoryInfo& b) { return a.loginTime > b.loginTime; });
  }
  return &sortServerHistoryList;
}

const ServerHistoryInfo* QelHistoryServer::GetHistoryInfoById(int serverId) const {
  if (!historyMap_) return nullptr;
  const auto it = historyMap_->find(serverId);
  // Points into the map, so it holds only until the next Download drops the map.
  return it == historyMap_->end() ? nullptr : &it->second;
}

void QelHistoryServer::UploadHistory(const ServerHistoryInfo& info, const std::string& cmd) {
  const std::string url = Url(cmd, std::to_string(info.roleId), info.ToJson().ToString());
  // The callback owns a reference, so the object outlives the request even if a platform reset
  // empties its slot meanwhile. This needs the instance to be held by a shared_ptr.
  auto self = std::static_pointer_cast<QelHistoryServer>(shared_from_this());
  QelWWWLoader::Singleton().Download(
      url,
      [self](const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
        // A separate completion keeps the upload's reply from being parsed as a history list.
        self->updateComp(path, success, data);
      },
      nullptr, "", loadCache, false);
}

void QelHistoryServer::updateComp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  // The qualified call goes to the base handling and bypasses this class's own onLoadCmp, so
  // neither the history nor its event is touched here.
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!Loaded()) return;
  if (success && data)
    QelDebuger::Log("更新历史服结果:" + Text(data));
  else
    QelDebuger::Err("更新历史服失败");
}

}  // namespace Base::StartUp
