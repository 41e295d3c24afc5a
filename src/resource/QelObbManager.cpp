/*
 * Locates the expansion file, turns its header into a map from key to version and offset, and
 * opens bundles at those offsets. The look-up and load calls start with Init, which tries the
 * reading once; when that fails the map stays empty and requests find nothing. Key forms the map
 * key, Entry applies the version check, and OpenNow or OpenAsync passes path and offset to the
 * platform. Queueing and the handling of pending loads are left to the base class through Enqueue
 * and ServeNow.
 */
#include "resource/QelObbManager.h"

#include "core/QelDebuger.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/java.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resource/ObbHeader.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"

namespace Base::Resource {

std::shared_ptr<QelObbManager> QelObbManager::instance;

namespace {

const int kResetRegistered = [] {
  platform::RegisterReset([] { QelObbManager::instance.reset(); });
  return 0;
}();

bool EndsWith9(std::string_view name) { return name.ends_with(".9"); }

std::string With9(std::string_view name) {
  std::string key(name);
  if (!EndsWith9(key)) key += QelPathUtil::abSuffix();
  return key;
}

}  // namespace

QelObbManager& QelObbManager::Singleton() {
  if (!instance) instance.reset(new QelObbManager());
  return *instance;
}

void QelObbManager::Init() {
  if (inited) return;
  inited = true;  // a failed reading is not tried again
  // On other platforms the map stays empty, so GetVersion gives -1 and nothing is opened.
  if (!platform::engine().isAndroid()) return;
  ReadHeader();
}

// Builds the path from what the Java side reports. With storage "/sdcard", package
// "com.example.game" and version code 12 the result is
// "/sdcard/Android/obb/com.example.game/main.12.com.example.game.obb".
std::string QelObbManager::FindPath() {
  using platform::JavaRef;
  const JavaRef environment = platform::java().FindClass("android.os.Environment");
  const auto state = platform::CallJavaStatic<std::optional<std::string>>(environment, "getExternalStorageState");
  // A null state compares unequal to the text, so it is treated like storage that is not mounted.
  if (state != "mounted") {
    QelDebuger::Err("obb getExternalStorageState>", state);
    return "none";
  }
  const JavaRef player = platform::java().FindClass(platform::kAndroidPlayerClass);
  const auto activity = platform::GetJavaStaticField<JavaRef>(player, platform::kCurrentActivityField);
  const std::string packageName = platform::CallJava<std::optional<std::string>>(activity, "getPackageName").value_or("");
  const auto manager = platform::CallJava<JavaRef>(activity, "getPackageManager");
  // The 0 asks for no optional details; the version code belongs to the basic package information.
  const auto info = platform::CallJava<JavaRef>(manager, "getPackageInfo", {packageName, std::int32_t{0}});
  const std::int32_t versionCode = platform::GetJavaField<std::int32_t>(info, "versionCode");
  const auto directory = platform::CallJavaStatic<JavaRef>(environment, "getExternalStorageDirectory");
  const std::string storage = platform::CallJava<std::optional<std::string>>(directory, "getPath").value_or("");
  const std::string folder = storage + "/Android/obb/" + packageName;
  return folder + "/main." + std::to_string(versionCode) + "." + packageName + ".obb";
}

void QelObbManager::ReadHeader() {
  try {
    if (obbFilePath_.empty()) obbFilePath_ = FindPath();
    QelDebuger::Wrn("obbFilePath:" + obbFilePath_);
    auto& files = platform::files();
    // "none" stands for no storage: it is never looked up as a file name.
    if (obbFilePath_ == "none" || !files.Exists(obbFilePath_)) {
      QelDebuger::Err("obb file not exist");
      return;
    }
    const std::string path = obbFilePath_;
    const auto cap = platform::settings().GetInt(ObbHeader::kMaxBytesSetting, ObbHeader::kMaxBytesDefault);
    // The header reader gets only the file's size and a function that reads a range, so the
    // expansion file is not loaded as a whole here.
    const auto header = ObbHeader::Read(
        files.Size(path), [&](std::uint64_t offset, std::size_t count) { return files.ReadAt(path, offset, count); },
        cap);
    switch (header.status) {
      case ObbHeader::Status::ShorterThanInt:
        QelDebuger::Err("obb文件异常，stream.Length < intLength");
        return;
      case ObbHeader::Status::ShorterThanHeader:
        QelDebuger::Err("obb文件异常，stream.Length < length");
        return;
      case ObbHeader::Status::DigestMismatch:
        QelDebuger::Err("obb文件异常，校验失败");
        return;
      case ObbHeader::Status::Ok:
        break;
    }
    // A dropped entry costs only itself; the remaining ones are still used.
    for (const auto& e : header.dropped)
      QelDebuger::Err("obb entry dropped, its offset is outside the file", e.name, e.offset);
    // If a name occurs twice, the later entry replaces the earlier one.
    for (const auto& e : header.entries) obbMap[e.name] = Obb{e.version, e.offset};
  } catch (...) {
    LogCaughtError();
    // A throw may come while the map is being filled; clearing it keeps a partial table from being
    // used.
    obbMap.clear();
  }
}

// An entry of version 5 is found for a minimum of 5 or lower and is null for 6. The pointer refers
// into obbMap and must not outlive a change of the map.
const QelObbManager::Obb* QelObbManager::Entry(const std::string& key, int minVersion) const {
  auto it = obbMap.find(key);
  if (it == obbMap.end() || it->second.version < minVersion) return nullptr;
  return &it->second;
}

// With the language "english", a per-language resource "ui/icon" becomes "english/ui/icon.9"; any
// other resource gets no folder.
std::string QelObbManager::Key(const std::string& resName) {
  std::string key = resName;
  if (QelResDepManager::Singleton().IsDefLanguage(resName)) key = QelPathUtil::resLanguage() + "/" + resName;
  return With9(key);
}

int QelObbManager::GetVersion(std::string_view withFolderResName) {
  Init();
  auto it = obbMap.find(With9(withFolderResName));
  return it == obbMap.end() ? -1 : it->second.version;
}

// The key alone locates the bundle, so the resource name goes unused. No version is checked here;
// callers do that through Entry beforehand.
BundlePtr QelObbManager::OpenNow(const std::string&, const std::string& key) {
  auto it = obbMap.find(key);
  if (it == obbMap.end()) return nullptr;
  return platform::bundles().LoadFromFile(obbFilePath_, 0, static_cast<std::uint64_t>(it->second.offset));
}

std::shared_ptr<platform::AssetBundleCreateRequest> QelObbManager::OpenAsync(const std::string&, const std::string& key) {
  auto it = obbMap.find(key);
  if (it == obbMap.end()) return nullptr;
  return platform::bundles().LoadFromFileAsync(obbFilePath_, 0, static_cast<std::uint64_t>(it->second.offset));
}

std::string QelObbManager::NoCallbackMessage(const std::string&, const std::string& key) const {
  return "ObbManager加载ab文件，没有回调：" + key;
}

BundlePtr QelObbManager::LoadBundle(const std::string& resName, int version) {
  Init();
  const std::string key = Key(resName);
  if (!Entry(key, version)) return nullptr;
  return OpenNow(resName, key);
}

void QelObbManager::LoadBundle(const std::string& resName, int version, const ABCallback& onCmp) {
  Init();
  const std::string key = Key(resName);
  // The version check sits inside the opener, so it applies only if ServeNow has to open the
  // bundle itself.
  ServeNow(resName, key, onCmp, [&]() -> BundlePtr { return Entry(key, version) ? OpenNow(resName, key) : nullptr; });
}

void QelObbManager::LoadBundleAsync(const std::string& resName, int version, const ABCallback& onCmp,
                                    ResPriority priority) {
  Init();
  const std::string key = Key(resName);
  // An absent or outdated entry takes the immediate way too: waiting in the queue could not make
  // it available.
  if (priority == ResPriority::Sync || !Entry(key, version)) {
    LoadBundle(resName, version, onCmp);
    return;
  }
  Enqueue(resName, key, onCmp, priority);
}

}  // namespace Base::Resource
