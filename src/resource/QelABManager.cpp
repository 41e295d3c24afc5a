#include "resource/QelABManager.h"

#include "core/QelDebuger.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resource/JsonRecord.h"
#include "resource/QelBibManager.h"
#include "resource/QelPathUtil.h"

namespace Base::Resource {

namespace {

std::unique_ptr<QelABManager>& Instance() {
  static std::unique_ptr<QelABManager> instance;
  return instance;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

// The record at `path` when it exists and its root is an object; a failure is logged.
JsonNode ReadObject(const std::string& path) {
  if (!platform::files().Exists(path)) return {};
  try {
    auto node = JsonRecord::Load(path);
    if (node.IsObject()) return node;
  } catch (...) {
    LogCaughtError();
  }
  return {};
}

}  // namespace

QelABManager& QelABManager::Singleton() {
  auto& i = Instance();
  if (!i) {
    // The table reading below reaches code that asks for the manager again; it finds this one.
    i.reset(new QelABManager());
    i->LoadVersionConf();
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
      thHandler(std::make_unique<QelThreadHandler>(100)) {}

QelABManager::~QelABManager() {
  if (thHandler) thHandler->Stop();
}

void QelABManager::LoadVersionConf() {
  auto readPair = [](const std::string& path, JsonNode& main, JsonNode& save) {
    main = ReadObject(path);
    save = ReadObject(path);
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
  std::string key(withFolderResName);
  if (key.find('.') == std::string::npos) key += QelPathUtil::abSuffix();
  if (const auto* forced = jsonForce.Find(key)) return forced->GetString("md5");
  if (auto it = buildInMD5Map.find(key); it != buildInMD5Map.end()) return it->second;
  return std::nullopt;
}

}  // namespace Base::Resource
