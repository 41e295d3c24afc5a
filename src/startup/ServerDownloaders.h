#pragma once
// The server list, the notice, the maintenance notice and the login history: the four downloaders the
// game-logic module reads before and at login. Process-wide singletons, main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/MaintainNoticeBody.h"
#include "startup/QelBaseDownloader.h"
#include "startup/ServerHistoryInfo.h"
#include "startup/ServerListBody.h"

namespace Base::StartUp {

class QelServerList : public QelBaseDownloader {
 public:
  using Server = ServerListServer;
  using ServerGroup = ServerListGroup;
  using ServerGate = ServerListGate;
  using ServerState = StartUp::ServerState;

  // Integer preference holding the id of the saved server.
  static constexpr const char* Last_Server_Key = "Last_Server_key";
  static constexpr int kNoSavedServer = -123456;

  static QelServerList& Singleton();
  std::string_view ClassName() const override { return "QelServerList"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelServerList"; }

  // Of the last list read; none before the first list (groups and gates also after ReDownload with
  // clearOld, until the next list).
  const std::optional<std::string>& CloseDesc() const { return closeDesc_; }
  const ServerGroupList* ServerGroups() const { return groups_ ? &*groups_ : nullptr; }
  const std::vector<ServerGate>* ServerGates() const { return gates_ ? &*gates_ : nullptr; }
  const std::string& Content() const { return content_; }

  std::shared_ptr<Server> LastServer() const;
  // The current server: the one set, else the saved one, else one chosen at random (then kept).
  std::shared_ptr<Server> CurrentServer();
  void CurrentServer(std::shared_ptr<Server> server) { curServer = std::move(server); }
  void SaveCurrentServer();

  std::shared_ptr<Server> GetServer(int serverID) const;
  std::shared_ptr<ServerGroup> GetServerGroup(int serverID) const;
  // None without a list.
  std::optional<std::vector<std::shared_ptr<Server>>> GetTypeServers(ServerState state) const;
  void SetRandomWeightTo0(const std::vector<int>& serverList, int change2State);

  using QelBaseDownloader::ReDownload;
  // Fetches the list from `targetUrl`; on failure the configured templates follow.
  void ReDownload(const std::string& targetUrl, const std::string& version, bool clearOld);

  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;

 private:
  std::shared_ptr<Server> RandomServer() const;
  // At the front of the loader's queue.
  void Queue(const std::string& url, const std::string& version);

  std::optional<std::string> closeDesc_;
  std::optional<ServerGroupList> groups_;
  std::optional<std::vector<ServerGate>> gates_;
  std::string content_;
  std::shared_ptr<Server> curServer;

  QelServerList() = default;
  friend class DownloaderSlot<QelServerList>;
};

class QelNotice : public QelBaseDownloader {
  QelNotice() = default;
  friend class DownloaderSlot<QelNotice>;

 public:
  static QelNotice& Singleton();
  std::string_view ClassName() const override { return "QelNotice"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelNotice"; }
  const std::string& Content() const { return content_; }

  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;

 private:
  std::string content_;
};

class QelMaintainNotice : public QelBaseDownloader {
  QelMaintainNotice() = default;
  friend class DownloaderSlot<QelMaintainNotice>;

 public:
  static constexpr std::int64_t kThrottleTicks = 10 * 10'000'000LL;  // 10 s

  static QelMaintainNotice& Singleton();
  std::string_view ClassName() const override { return "QelMaintainNotice"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelMaintainNotice"; }
  const std::string& Content() const { return content_; }
  std::int64_t OpenTime() const { return body_.OpenTime; }
  const std::optional<JsonNode>& json() const { return body_.json; }
  std::int64_t startTick() const { return body_.startTick; }
  std::int64_t endTick() const { return body_.endTick; }
  std::int64_t loadedTime() const { return loadedTime_; }
  std::string GetNotice(const std::string& langauge) const;

  // Within 10 s (local clock) of the last successful read: the callback at once, no fetch.
  void CheckUpdate(std::function<void()> callback, bool useCache) override;
  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;

 private:
  std::string content_;
  MaintainNoticeBody body_;
  std::int64_t loadedTime_ = 0;  // local ticks; the minimum date at first
};

class QelHistoryServer : public QelBaseDownloader {
  QelHistoryServer() = default;
  friend class DownloaderSlot<QelHistoryServer>;

 public:
  static QelHistoryServer& Singleton();
  std::string_view ClassName() const override { return "QelHistoryServer"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelHistoryServer"; }
  const std::string& Content() const { return content_; }
  const std::vector<std::int32_t>& ServerList() const { return serverList_; }
  const std::string& downLoadPath() const { return downLoadPath_; }
  const std::string& UserName() const { return userName_; }
  const std::optional<HistoryMap>& historyMap() const { return historyMap_; }

  void StartDownload(const std::string& userName, const std::string& cmd);
  // Newest login first; none without records.
  const std::vector<ServerHistoryInfo>* GetHistoryServerList();
  const ServerHistoryInfo* GetHistoryInfoById(int serverId) const;
  void UploadHistory(const ServerHistoryInfo& info, const std::string& cmd);

  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;
  void updateComp(const std::string& path, bool success, const QelWWWLoader::Bytes& data);

 private:
  std::string Url(const std::string& cmd, const std::string& roleId, const std::string& record);

  std::string content_;
  std::vector<std::int32_t> serverList_;
  std::optional<HistoryMap> historyMap_;
  std::vector<ServerHistoryInfo> sortServerHistoryList;
  std::string downLoadPath_;
  std::string userName_;
};

}  // namespace Base::StartUp
