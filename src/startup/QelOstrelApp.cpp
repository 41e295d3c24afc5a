/*
 * Finds the game-logic module, loads it into the runtime, then supplies the metadata images.
 * LoadGameDll asks four sources in turn and stops at the first whose bytes both pass that source's
 * own checks and load without an exception. A source that is absent or refused, or that throws,
 * only moves the search on. Run loads metadata only after a module is in place and returns 1 when
 * no source worked, 0 otherwise.
 */
#include "startup/QelOstrelApp.h"

#include <exception>
#include <functional>
#include <optional>

#include "core/QelDebuger.h"
#include "core/Signature.h"
#include "platform/assets.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resource/JsonRecord.h"
#include "resource/QelAbcManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelBibResources.h"
#include "resource/QelPathUtil.h"

using Base::QelDebuger;
using Base::Resource::QelPathUtil;

namespace {

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    QelOstrelApp::gameAss = nullptr;
    QelOstrelApp::gameAssSource.clear();
  });
  return 0;
}();

using Bytes = std::vector<std::uint8_t>;

// One candidate: its name, and how it gives its checked bytes (null when absent or refused; a refusal is
// logged where it is found) with a note on the check for the log.
struct Source {
  const char* name;
  // The check text is filled in only when bytes are returned, and is used in the success log line
  // alone.
  std::function<std::optional<Bytes>(std::string& check)> read;
};

void Refuse(const char* source, const std::string& why) { QelDebuger::Err("游戏模块被拒绝", source, why); }

std::string PersistentPath(const char* name) { return platform::device().persistentDataPath() + "/" + name; }

std::optional<Bytes> ReadOverride(std::string& check) {
  const std::string path = PersistentPath(QelOstrelApp::OverrideName);
  // Absence is the normal case and is not logged; the refusals further down are.
  if (!platform::files().Exists(path)) return std::nullopt;
  Bytes bytes = platform::files().ReadAllBytes(path);
  if (platform::settings().GetInt(QelOstrelApp::kAllowUnsignedSetting, 0) != 0) {
    check = std::string("unsigned, allowed by ") + QelOstrelApp::kAllowUnsignedSetting;
    return bytes;
  }
  // An Ed25519 public key is 32 bytes, so the setting must hold 64 hex digits. Any other length
  // refuses the override before the signature file is looked at.
  const auto key = Base::ParseHex(platform::settings().GetString(QelOstrelApp::kPublicKeySetting, ""));
  if (!key || key->size() != 32) {
    Refuse(QelOstrelApp::OverrideName, std::string("no valid ") + QelOstrelApp::kPublicKeySetting);
    return std::nullopt;
  }
  const std::string sigPath = PersistentPath(QelOstrelApp::SignatureName);
  if (!platform::files().Exists(sigPath)) {
    Refuse(QelOstrelApp::OverrideName, std::string("no signature ") + QelOstrelApp::SignatureName);
    return std::nullopt;
  }
  // The signature covers the whole file as read. The buffer that was verified is the one returned,
  // so the file is not read a second time after the check.
  if (!Base::VerifyEd25519(*key, bytes, platform::files().ReadAllBytes(sigPath))) {
    Refuse(QelOstrelApp::OverrideName, std::string("bad signature ") + QelOstrelApp::SignatureName);
    return std::nullopt;
  }
  check = "signature verified";
  return bytes;
}

std::optional<Bytes> ReadReviewPack(std::string& check) {
  auto dll = Base::Resource::QelAbcManager::Singleton().GetDll();
  if (dll) check = "came with the package";
  return dll;
}

// The MD5 that "force.conf" records for the name; null when it records none.
std::optional<std::string> RecordedMd5(const std::string& name) {
  const std::string path = QelPathUtil::ForceFileListOutPath();
  if (!platform::files().Exists(path)) return std::nullopt;
  const auto record = Base::Resource::JsonRecord::Load(path);
  const auto* entry = record.IsObject() ? record.Find(name) : nullptr;
  // The expected shape is an object keyed by bundle name whose entries hold "md5". A missing list,
  // entry or field gives null, which ReadForced treats as a refusal and not as permission. A list
  // that cannot be loaded throws, and LoadGameDll catches it.
  if (!entry || !entry->IsObject() || !entry->Has("md5")) return std::nullopt;
  return entry->GetString("md5");
}

std::optional<Bytes> ReadForced(std::string& check) {
  const std::string name = QelPathUtil::DllScriptBundleName;
  const std::string path = QelPathUtil::GetForceABPath(name);
  if (!platform::files().Exists(path)) return std::nullopt;
  const Bytes zipped = platform::files().ReadAllBytes(path);
  const auto expected = RecordedMd5(name);
  if (!expected) {
    Refuse("forced ds_pkg_711_.bytes", "force.conf records no MD5 of it");
    return std::nullopt;
  }
  // The hash is of the packed file, so the recorded MD5 must be too, and unpacking happens only
  // after a match. The texts are compared exactly, so a difference in letter case counts as a
  // mismatch.
  const std::string md5 = QelPathUtil::GetMd5(zipped);
  if (md5 != *expected) {
    Refuse("forced ds_pkg_711_.bytes", "MD5 " + md5 + " is not the recorded " + *expected);
    return std::nullopt;
  }
  check = "MD5 matches force.conf";
  return QelPathUtil::Unzip(zipped);
}

std::optional<Bytes> ReadBuiltIn(std::string& check) {
  // Has the same bundle name as the forced copy but is read from the package, with no MD5
  // comparison here.
  auto bytes = Base::Resource::LoadBuiltInPackedBytes(QelPathUtil::DllScriptBundleName);
  if (bytes) check = "came with the package";
  return bytes;
}

}  // namespace

const std::vector<std::string>& QelOstrelApp::AOTMetaAssemblyNames() {
  // These are asset names without their folder; LoadMetadataForAOTAssembly puts "Code/" in front.
  static const std::vector<std::string> names = {
      "qel-corelib.meta",   "qel-system.meta",      "qel-system-core.meta", "qel-pathtween.meta",
      "qel-zip.meta",       "qel-serialize.meta",   "qel-io-pipelines.meta"};
  return names;
}

int QelOstrelApp::Run() {
  if (!LoadGameDll()) return 1;
  LoadMetadataForAOTAssembly();
  platform::log().Write(platform::LogType::Log, "ostrel success...");
  return 0;
}

bool QelOstrelApp::LoadGameDll() {
  // The array order is the priority. For example, with no override or review pack, a forced file
  // whose MD5 differs is refused and the built-in module is loaded instead.
  const Source sources[] = {{OverrideName, ReadOverride},
                            {"review pack", ReadReviewPack},
                            {"forced ds_pkg_711_.bytes", ReadForced},
                            {"built-in ds_pkg_711_.bytes", ReadBuiltIn}};
  for (const auto& source : sources) {
    std::string check;
    // The try covers both reading and loading, so a damaged record, a failed unpack or a module
    // the runtime rejects with an exception costs just this source.
    try {
      auto bytes = source.read(check);
      if (!bytes) continue;
      gameAss = platform::modules().Load(*bytes);
      // Set only once Load has returned, so the name belongs to the module held in gameAss.
      gameAssSource = source.name;
      platform::log().Write(platform::LogType::Log,
                            std::string("game-logic module from ") + source.name + " (" + check + ")");
      return true;
    } catch (const std::exception& e) {
      Refuse(source.name, e.what());
    }
  }
  // Reached only when all four sources gave nothing that loads; Run turns the false into exit code
  // 1.
  QelDebuger::Err("没有可运行的游戏模块");
  return false;
}

void QelOstrelApp::LoadMetadataForAOTAssembly() {
  // A missing image is skipped and the rest are still supplied, so it does not change Run's
  // result.
  for (const auto& name : AOTMetaAssemblyNames()) {
    // A missing image is logged by the built-in loader; the runtime's result is not examined.
    if (auto image = Base::Resource::QelBibResources::Load<platform::TextAsset>("Code/" + name))
      platform::modules().LoadMetadataForAOTAssembly(image->bytes(), platform::HomologousImageMode::SuperSet);
  }
}
