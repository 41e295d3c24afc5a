#pragma once
// Where each resource lives: the data folders, the path rules by which a resource name becomes a file
// path or URL in each place, the current resource language, unzipping forced-update files and MD5 text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Base::Resource {

// A forced-update archive that cannot be read: damaged, wrong password, empty, short or oversized.
class ZipException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Md5Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QelPathUtil {
 public:
  static constexpr const char* BuildInVersionConfigName = "LocalConfig.json";
  static constexpr const char* DllScriptBundleName = "ds_pkg_711_.bytes";
  static constexpr const char* LuaScriptsBundleName = "ls_pkg_711_.bytes";
  static constexpr const char* ConfigBundleName = "cb_pkg_711_.bytes";
  static constexpr const char* BuildinDepConfName = "dc_pkg_711_.bytes";
  static constexpr const char* LanguageConfName = "lg_pkg_711_.bytes";
  static constexpr const char* BuildInFileListName = "buildin_res_list.bytes";
  static constexpr const char* BuildFlagFile = "buildFlag.txt";
  static constexpr const char* NameRefName = "res_name_ref_map.bytes";
  static constexpr const char* UpdateLuaSuffix = ".lbytes";
  static constexpr const char* UpdateBeanSuffix = ".bbytes";
  static constexpr const char* UpdateDepSuffix = ".dbytes";
  static constexpr const char* UpdateLanguageSuffix = ".lgbytes";
  static std::string abSuffix() { return ".9"; }
  // A bundle key: the name with abSuffix() when it has no suffix of its own.
  static std::string WithABSuffix(std::string key) {
    if (key.find('.') == std::string::npos) key += abSuffix();
    return key;
  }
  static std::string bytesSuffix() { return ".bytes"; }

  // Settings: the password of the forced-update archives, and the largest entry Unzip will unpack.
  static constexpr const char* kZipPasswordSetting = "force_zip_password";
  static constexpr const char* kZipPasswordDefault = "7392";
  static constexpr const char* kUnzipMaxBytesSetting = "unzip_max_entry_bytes";
  static constexpr std::int64_t kUnzipMaxBytesDefault = 256LL * 1024 * 1024;

  // Base paths, made on first use (on the main thread) and fixed afterwards; readable from any thread.
  static std::string abBuildinPath();  // "jar:file://" + app data path + "!/assets/"
  static std::string abBackPath();     // persistent + "/" + DirBackAB + "/"
  static std::string abforcepath();    // persistent + "/" + DirForceAB + "/"
  // Record files in the config folder.
  static std::string ForceFileListOutPath();    // "force.conf"
  static std::string ForceFileTmpLoadedPath();  // "tmpLoaded.conf"
  static std::string UpdatedConfPath();         // "important.json"
  static std::string BackLocalConfigPath();     // "local.conf"
  static std::string BackServerConfigPath();    // "server.conf"

  // The archive password: the setting until the remote configuration gives another (an empty one is
  // ignored). Never logged.
  static std::string ByteCode();
  static void ByteCode(std::string value);

  // The current resource language code, empty until the start-up picks one. The setter takes a code of
  // [a-z0-9_-] or empty; any other text is refused with an error log and the language stays as it was.
  static std::string resLanguage();
  static bool resLanguage(std::string_view value);

  static void InitPath();  // the config, back and force folders
  static std::string GetConfigPath();  // persistent + "/" + DirConfig + "/", computed on each call

  // The path of a resource in one place: the place's folder, the language sub-folder when the language
  // rule marks the name, then the name, with ".9" when it has no ".". An empty name gives the folder.
  // These are rules on text: a writer or deleter handed a name from outside checks it with SafePath first
  // (or uses the Checked forms).
  static std::string GetForceABPath(std::string_view resName);
  static std::string GetBackABPath(std::string_view resName);
  static std::string GetABBuildinPath(std::string_view resName, bool checkSuffix);
  static std::string GetWWWABBuildInPath(std::string_view resName);
  static std::string GetServerPath(std::string_view url, std::string_view resName);
  // The force file when present, else the back file when present, else the package path.
  static std::string GetABPath(std::string_view resName, bool wwwPath);
  static bool IsInUpdateFolder(std::string_view resName);

  // The force and back paths of a name from outside; throw UnsafePathException for a refused name.
  static std::string GetForceABPathChecked(std::string_view resName);
  static std::string GetBackABPathChecked(std::string_view resName);

  // Clearing leaves the base folders in place, empty. Links inside are removed, never followed. File
  // system errors reach the caller.
  static void ClearForce();
  static void ClearBack();
  static void ClearConfigAndForceAndBack();
  // Called at the end of each clearing, also when it throws, with whether the clearing deleted the
  // version tables. The bundle manager installs it to read its tables again; null removes it.
  using ClearedHook = std::function<void(bool versionFilesDeleted)>;
  static void OnCleared(ClearedHook hook);

  // The content of the first entry of a password-protected zip archive. Null for null; a damaged
  // archive, a wrong password, an archive with no entries, a short entry or a declared size above the
  // setting throws ZipException.
  static std::optional<std::vector<std::uint8_t>> Unzip(std::nullptr_t) { return std::nullopt; }
  static std::optional<std::vector<std::uint8_t>> Unzip(const std::vector<std::uint8_t>& orgData);

  // 32 upper-case hexadecimal characters. Uses no shared state: callable from any thread.
  static std::string GetMd5(std::span<const std::uint8_t> data);

  // The bytes of a packed file: the forced-update copy when there is one, else the built-in pack's.
  static std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name);
};

}  // namespace Base::Resource
