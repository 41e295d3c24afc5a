/*
 * Walks a list of URL templates until a download yields data, showing progress and, after repeated
 * failure, a no-network prompt. getOrgUrl advances urlIdx as it hands out a template, so onLoadCmp
 * finds the index already past the URL just tried. Download only logs here; an override does the
 * fetching, with Fetch, RetryPassOrPrompt and Complete as its building blocks.
 */
#include "startup/QelBaseDownloader.h"

#include "core/PositionalFormat.h"
#include "core/QelDebuger.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelStartupTip.h"

namespace Base::StartUp {

void QelBaseDownloader::CheckUpdate(std::function<void()> callback, bool useCache) {
  QelDebuger::Log("startUp " + std::string(ClassName()));
  urlIdx = 0;
  mCallback = std::move(callback);
  loadCache = useCache;
  Download();
}

void QelBaseDownloader::ReDownload() {
  urlIdx = 0;
  Download();
}

void QelBaseDownloader::Download() { QelDebuger::Log("请重写下载接口", std::string(ClassName())); }

void QelBaseDownloader::onLoadCmp(const std::string& /*path*/, bool success, const QelWWWLoader::Bytes& data) {
  // With two URLs, the first failure finds urlIdx at 1 and fetches again; the second finds it at 2
  // and ends the pass. loaded_ therefore means that the pass is over, not that data arrived.
  if ((success && data) || AllUrlTried()) {
    loaded_ = true;
    return;
  }
  loaded_ = false;
  Download();
}

void QelBaseDownloader::onLoadUpdate(const std::string& /*path*/, float progress, std::uint64_t loadedBytes) {
  if (progress > 0 && loadedBytes > 0) {
    // The total is estimated from the share done: 300 bytes at 0.25 give 1200. The guard above
    // keeps zero progress out of the division.
    const auto total = static_cast<std::int64_t>(static_cast<double>(loadedBytes) / progress);
    QelStartupTip::Singleton().TipProgress(std::string(ClassName()), progress, static_cast<double>(total), false);
  }
}

std::string QelBaseDownloader::getOrgUrl() {
  // An index past the end wraps to the first template, so a caller that has to stop must test
  // AllUrlTried.
  if (urlIdx < 0 || static_cast<std::size_t>(urlIdx) >= urlList.size()) urlIdx = 0;
  if (urlList.empty()) {
    QelDebuger::Err("没有找到下载地址" + std::string(ClassName()));
    return "";
  }
  return urlList[static_cast<std::size_t>(urlIdx++)];
}

std::string QelBaseDownloader::getDownloadUrl() {
  return FormatPositional(getOrgUrl(), QelChannelManager::Channel(), QelLocalConfig::Singleton().ConfigTag());
}

void QelBaseDownloader::Reset(int version) {
  urlIdx = 0;
  mVersion = version;
  urlList.clear();
}

bool QelBaseDownloader::AllUrlTried() const { return urlIdx < 0 || static_cast<std::size_t>(urlIdx) >= urlList.size(); }

void QelBaseDownloader::SetUrlList(const std::vector<std::string>& list) {
  if (!list.empty()) urlList = list;
}

QelWWWLoader::CompleteCallback QelBaseDownloader::LoadCmpCallback() {
  return [self = shared_from_this()](const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
    self->onLoadCmp(path, success, data);
  };
}

QelWWWLoader::ProgressCallback QelBaseDownloader::LoadUpdateCallback() {
  return [self = shared_from_this()](const std::string& path, float progress, std::uint64_t count) {
    self->onLoadUpdate(path, progress, count);
  };
}

std::function<void()> QelBaseDownloader::ReDownloadCallback() {
  return [self = shared_from_this()] { self->ReDownload(); };
}

void QelBaseDownloader::Fetch(const std::string& url, const std::string& version) {
  QelWWWLoader::Singleton().Download(url, LoadCmpCallback(), LoadUpdateCallback(), version, loadCache, false);
}

void QelBaseDownloader::RetryPassOrPrompt(int& failedTimes) {
  if (failedTimes < 4) {
    ++failedTimes;
    QelDebuger::Log("失败后自动从新下载>", failedTimes);
    ReDownload();
  } else {
    // Clearing the count before the prompt gives a retry by the player four automatic passes
    // again.
    failedTimes = 0;
    QelStartupTip::Singleton().TipNoNetwork(std::string(ClassName()), ReDownloadCallback(), nullptr);
  }
}

void QelBaseDownloader::Complete() {
  if (!mCallback) return;
  auto callback = mCallback;  // a completion may start the next pass and replace it
  callback();
}

}  // namespace Base::StartUp
