#pragma once
// Forced-file lists and the forced update set up as the start-up sequence does, for the forced-update
// tests and their child program: list URL "<list base>{0}/{1}/{2}.json" (channel, tag, version), file
// bases "<base>{0}/" (file version), resource language "chinese", the app package's forced version 3.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Json.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resource/JsonRecord.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"
#include "startup/QelForceFileList.h"
#include "startup/QelLocalConfig.h"
#include "support/scripted_http.h"

namespace forcefx {

struct File {
  std::string res;  // "name.9", "chinese/name.lgbytes"
  std::vector<std::uint8_t> bytes;
  int ver = 7;
  std::string md5;  // empty: the bytes' MD5
  int level = 0;
  std::int64_t size = -1;  // -1: the bytes' size

  std::string Md5() const { return md5.empty() ? Base::Resource::QelPathUtil::GetMd5(bytes) : md5; }
  // The file's URL under a base holding "{0}".
  std::string Url(const std::string& base) const {
    std::string url = base;
    const auto at = url.find("{0}");
    if (at != std::string::npos) url.replace(at, 3, std::to_string(ver));
    return url + res + (res.find('.') == std::string::npos ? ".9" : "");
  }
};

inline File Make(std::string res, std::string_view content, int ver = 7) {
  return File{std::move(res), testhttp::Bytes(content), ver};
}

inline std::string ListText(const std::vector<File>& files, const std::string& tip = "chinese+更新{0}M") {
  Base::JsonNode arr = Base::JsonNode::Array();
  for (const auto& f : files) {
    Base::JsonNode e = Base::JsonNode::Object();
    e.Set("res", Base::JsonNode(f.res));
    e.Set("md5", Base::JsonNode(f.Md5()));
    e.Set("ver", Base::JsonNode(f.ver));
    e.Set("size", Base::JsonNode(f.size >= 0 ? f.size : static_cast<std::int64_t>(f.bytes.size())));
    e.Set("level", Base::JsonNode(f.level));
    arr.Add(std::move(e));
  }
  Base::JsonNode root = Base::JsonNode::Object();
  root.Set("files", std::move(arr));
  root.Set("title", Base::JsonNode("title"));
  root.Set("tip", Base::JsonNode(tip));
  return root.ToString();
}

// The forced update prepared as the start-up does, with channel "101" and tag "tag".
inline Base::StartUp::QelForceFileList& Prepare(int remoteVersion, const std::string& listBase,
                                                const std::vector<std::string>& fileBases, int forceCheck = 0,
                                                const std::string& language = "chinese") {
  Base::StartUp::QelChannelManager::curChannel = "101";
  auto& local = Base::StartUp::QelLocalConfig::Singleton();
  local.ConfigTag("tag");
  local.PacakgeForceResVersion(3);
  Base::Resource::QelPathUtil::resLanguage(language);
  Base::Resource::QelPathUtil::InitPath();
  auto& list = Base::StartUp::QelForceFileList::Singleton();
  list.ForceCheckVersion = forceCheck;
  list.Reset(remoteVersion);
  list.SetUrlList({listBase + "{0}/{1}/{2}.json"});
  list.SetDownloadUrl(fileBases);
  return list;
}

inline std::string ListUrl(const std::string& listBase, int remoteVersion) {
  return listBase + "101/tag/" + std::to_string(remoteVersion) + ".json";
}

// The list of the kill tests: a bundle, the four data kinds, a file of each language.
inline std::vector<File> KillFiles() {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += static_cast<char>('a' + i % 26);
  return {Make("a.9", big), Make("s.lbytes", "script bytes"), Make("t.bbytes", "table bytes"),
          Make("d.dbytes", "dependency bytes"), Make("chinese/l.lgbytes", "chinese language"),
          Make("english/e.lgbytes", "english language")};
}

// A record file as a tree; absent when the file is missing.
inline Base::JsonNode Record(const std::string& path) {
  if (!platform::files().Exists(path)) return {};
  return Base::Resource::JsonRecord::Load(path);
}

}  // namespace forcefx
