/*
 * Builds the paths of the package, force, back and config folders, clears the three writable ones,
 * unpacks archives held in memory and formats MD5 digests. The path strings, the archive password
 * and the language live in one mutex-guarded struct and are handed out as copies. All but the
 * language are filled on first use by Made. PathIn holds the naming rule shared by the local
 * folders, and GetABPath searches them in the order force, back, package. The clearing functions
 * notify a registered hook even when the clearing throws.
 */
#include "resource/QelPathUtil.h"

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resource/BibConf.h"
#include "resource/QelBibManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelResDepManager.h"
#include "resource/SafePath.h"

namespace Base::Resource {

namespace {

// `lock` guards all the other members. `made` covers everything except resLanguage, which is set
// on its own and may be read before the paths exist.
struct Statics {
  std::mutex lock;
  bool made = false;
  std::string abBuildinPath, abBackPath, abforcepath;
  std::string forceFileListOutPath, forceFileTmpLoadedPath, updatedConfPath, backLocalConfigPath,
      backServerConfigPath;
  std::string byteCode;
  std::string resLanguage;
};

// A function-local static is built on first call, so it is ready even for code that runs during
// static initialisation.
Statics& S() {
  static Statics s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    auto& s = S();
    std::lock_guard g(s.lock);
    // With the flag down, the next use reads the device paths and the password preference again.
    // The language has no such source and has to be set anew.
    s.made = false;
    s.abBuildinPath.clear();
    s.abBackPath.clear();
    s.abforcepath.clear();
    s.forceFileListOutPath.clear();
    s.forceFileTmpLoadedPath.clear();
    s.updatedConfPath.clear();
    s.backLocalConfigPath.clear();
    s.backServerConfigPath.clear();
    s.byteCode.clear();
    s.resLanguage.clear();
  });
  return 0;
}();

std::string Persistent() { return platform::device().persistentDataPath(); }

std::string PackagePath() { return "jar:file://" + platform::device().dataPath() + "!/assets/"; }

// The statics, made on first use. Their inputs (device, preferences) are read outside the lock, so a
// first use from two threads at once makes them twice with the same values and keeps the first.
Statics& Made() {
  auto& s = S();
  {
    std::lock_guard g(s.lock);
    if (s.made) return s;
  }
  const std::string persistent = Persistent();
  const std::string buildin = PackagePath();
  const std::string back = persistent + "/" + BibConf::DirBackAB() + "/";
  const std::string force = persistent + "/" + BibConf::DirForceAB() + "/";
  // GetConfigPath works straight from the device path. A getter that goes through Read must not be
  // used here, as it would call Made again without end.
  const std::string config = QelPathUtil::GetConfigPath();
  const std::string byteCode =
      platform::settings().GetString(QelPathUtil::kZipPasswordSetting, QelPathUtil::kZipPasswordDefault);
  std::lock_guard g(s.lock);
  // Checked again because another thread may have finished between the two locks. Without this, a
  // password set through ByteCode in the meantime would be overwritten by the preference.
  if (!s.made) {
    s.abBuildinPath = buildin;
    s.abBackPath = back;
    s.abforcepath = force;
    s.forceFileListOutPath = config + "force.conf";
    s.forceFileTmpLoadedPath = config + "tmpLoaded.conf";
    s.updatedConfPath = config + "important.json";
    s.backLocalConfigPath = config + "local.conf";
    s.backServerConfigPath = config + "server.conf";
    s.byteCode = byteCode;
    s.made = true;
  }
  return s;
}

// Takes a pointer to the member so that one function serves all the getters. The copy is made
// under the lock, since a setter or a reset may change the string right after.
std::string Read(std::string Statics::*field) {
  auto& s = Made();
  std::lock_guard g(s.lock);
  return s.*field;
}

// A dot anywhere in the name counts, also one in its folder part: "a.b/ui" is taken to have a
// suffix already.
bool HasDot(std::string_view name) { return name.find('.') != std::string_view::npos; }

// Algorithm of every place but the server: folder, language sub-folder, name, suffix.
std::string PathIn(std::string folder, std::string_view resName, bool appendSuffix) {
  // An empty name asks for the folder itself, with neither language nor suffix added.
  if (resName.empty()) return folder;
  const std::string language = QelPathUtil::resLanguage();
  // With the folder "/d/force/" and the language "english", a per-language "ui" becomes
  // "/d/force/english/ui" plus the suffix, while "ui.conf" keeps its own ending. Without a
  // language set, no sub-folder is added.
  if (QelResDepManager::Singleton().IsDefLanguage(resName, folder) && !language.empty()) folder += language + "/";
  folder += resName;
  if (!HasDot(resName) && appendSuffix) folder += QelPathUtil::abSuffix();
  return folder;
}

void DeleteWhenPresent(const std::string& path) {
  auto& files = platform::files();
  if (files.Exists(path)) files.Delete(path);
}

// Empties a base folder when it exists. Removing the folder as a whole removes a link in it (or a link
// that stands in for the folder itself) without following it, which walking the files below it would
// not; the folder is then made again, empty.
void EmptyFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  auto& files = platform::files();
  // A missing folder is not created here; InitPath does that.
  if (!files.DirectoryExists(folder)) return;
  files.DeleteDirectory(folder);
  files.CreateDirectory(folder);
}

// The hot-update record held in memory is read again once its file may be gone, also after a throw.
struct RecordReread {
  ~RecordReread() { QelForceManager::Reread(); }
};

struct ZipCloser {
  // The archive is only read, so it is discarded instead of closed: there are no changes to write
  // back.
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

[[noreturn]] void ThrowZip(const std::string& what, zip_error_t* error) {
  // The error belongs to a handle that is released as the exception unwinds, so its text is copied
  // into the message first.
  std::string text = "Unzip: " + what;
  if (error) text += ": " + std::string(zip_error_strerror(error));
  throw ZipException(text);
}

[[noreturn]] void ThrowZip(const std::string& what, zip_t* za) { ThrowZip(what, zip_get_error(za)); }

[[noreturn]] void ThrowZipFile(const std::string& what, zip_file_t* f) { ThrowZip(what, zip_file_get_error(f)); }

}  // namespace

std::string QelPathUtil::abBuildinPath() { return Read(&Statics::abBuildinPath); }
std::string QelPathUtil::abBackPath() { return Read(&Statics::abBackPath); }
std::string QelPathUtil::abforcepath() { return Read(&Statics::abforcepath); }
std::string QelPathUtil::ForceFileListOutPath() { return Read(&Statics::forceFileListOutPath); }
std::string QelPathUtil::ForceFileTmpLoadedPath() { return Read(&Statics::forceFileTmpLoadedPath); }
std::string QelPathUtil::UpdatedConfPath() { return Read(&Statics::updatedConfPath); }
std::string QelPathUtil::BackLocalConfigPath() { return Read(&Statics::backLocalConfigPath); }
std::string QelPathUtil::BackServerConfigPath() { return Read(&Statics::backServerConfigPath); }

std::string QelPathUtil::ByteCode() { return Read(&Statics::byteCode); }

void QelPathUtil::ByteCode(std::string value) {
  // An empty value is ignored and the current password stays.
  if (value.empty()) return;
  // The first-use filling has to happen before the assignment, or it would later replace the new
  // value with the preference.
  auto& s = Made();
  std::lock_guard g(s.lock);
  s.byteCode = std::move(value);
}

std::string QelPathUtil::resLanguage() {
  auto& s = S();
  std::lock_guard g(s.lock);
  return s.resLanguage;
}

// The value becomes a folder name in paths, so it has to pass the language-code check. A refused
// value leaves the old one in place; an empty one skips the check and switches the language folder
// off.
bool QelPathUtil::resLanguage(std::string_view value) {
  if (!value.empty()) {
    try {
      SafePath::RequireLanguageCode(value);
    } catch (const UnsafePathException& e) {
      QelDebuger::Err("QelPathUtil.resLanguage", e.what());
      return false;
    }
  }
  auto& s = S();
  std::lock_guard g(s.lock);
  s.resLanguage = std::string(value);
  return true;
}

void QelPathUtil::InitPath() {
  auto& files = platform::files();
  for (const std::string& folder : {GetConfigPath(), abBackPath(), abforcepath()})
    if (!files.DirectoryExists(folder)) files.CreateDirectory(folder);
}

std::string QelPathUtil::GetConfigPath() { return Persistent() + "/" + BibConf::DirConfig() + "/"; }

std::string QelPathUtil::GetForceABPath(std::string_view resName) { return PathIn(abforcepath(), resName, true); }
std::string QelPathUtil::GetBackABPath(std::string_view resName) { return PathIn(abBackPath(), resName, true); }

std::string QelPathUtil::GetABBuildinPath(std::string_view resName, bool checkSuffix) {
  return PathIn(abBuildinPath(), resName, checkSuffix);
}

std::string QelPathUtil::GetWWWABBuildInPath(std::string_view resName) { return PathIn(PackagePath(), resName, true); }

// `url` has to bring its own trailing slash, as the name is joined to it directly. No language
// folder is added, so the caller includes it where needed.
std::string QelPathUtil::GetServerPath(std::string_view url, std::string_view resName) {
  std::string out(url);
  out += resName;
  if (!HasDot(resName)) out += abSuffix();
  return out;
}

std::string QelPathUtil::GetABPath(std::string_view resName, bool wwwPath) {
  auto& files = platform::files();
  std::string force = GetForceABPath(resName);
  if (files.Exists(force)) return force;
  std::string back = GetBackABPath(resName);
  if (files.Exists(back)) return back;
  // The package path is the fallback and is returned without looking whether the file exists.
  return wwwPath ? GetWWWABBuildInPath(resName) : GetABBuildinPath(resName, true);
}

bool QelPathUtil::IsInUpdateFolder(std::string_view resName) {
  auto& files = platform::files();
  return files.Exists(GetForceABPath(resName)) || files.Exists(GetBackABPath(resName));
}

std::string QelPathUtil::GetForceABPathChecked(std::string_view resName) {
  // Throws for a refused name before a path is formed from it, so callers handling names from
  // recorded data have to expect an exception.
  SafePath::RequireRelativeName(resName);
  return GetForceABPath(resName);
}

std::string QelPathUtil::GetBackABPathChecked(std::string_view resName) {
  SafePath::RequireRelativeName(resName);
  return GetBackABPath(resName);
}

namespace {

QelPathUtil::ClearedHook& ClearedHookSlot() {
  static QelPathUtil::ClearedHook hook;
  return hook;
}

const int kClearedHookReset = [] {
  platform::RegisterReset([] { ClearedHookSlot() = nullptr; });
  return 0;
}();

// Runs `clear`, then the hook, also when `clear` throws (its exception goes on to the caller).
template <class F>
void ClearThenNotify(bool versionFilesDeleted, F&& clear) {
  try {
    clear();
  } catch (...) {
    // The hook is copied before the call, so it may replace or remove itself through OnCleared
    // while running. If it throws here, its exception takes the place of the one being handled.
    if (auto hook = ClearedHookSlot()) hook(versionFilesDeleted);
    throw;
  }
  if (auto hook = ClearedHookSlot()) hook(versionFilesDeleted);
}

}  // namespace

void QelPathUtil::OnCleared(ClearedHook hook) { ClearedHookSlot() = std::move(hook); }

void QelPathUtil::ClearForce() {
  // Declared first and so destroyed last: the record in memory is dropped after both the deletions
  // and the hook, on the normal way out as well as on a throw.
  const RecordReread reread;
  // `false` because the local and server version files in the config folder stay untouched.
  ClearThenNotify(false, [] {
    // The record goes before the files it names, so a throw further down leaves unlisted files
    // rather than entries whose files are gone.
    DeleteWhenPresent(UpdatedConfPath());
    DeleteWhenPresent(ForceFileListOutPath());
    DeleteWhenPresent(ForceFileTmpLoadedPath());
    EmptyFolder(abforcepath());
  });
}

// The hot-update record is not among the files deleted here, so it need not be read again.
void QelPathUtil::ClearBack() {
  ClearThenNotify(true, [] {
    DeleteWhenPresent(BackLocalConfigPath());
    DeleteWhenPresent(BackServerConfigPath());
    EmptyFolder(abBackPath());
  });
}

void QelPathUtil::ClearConfigAndForceAndBack() {
  const RecordReread reread;
  ClearThenNotify(true, [] {
    // Takes the hot-update record and both version files along with whatever else the folder
    // holds, hence the reread above and the `true`.
    EmptyFolder(GetConfigPath());
    EmptyFolder(abforcepath());
    EmptyFolder(abBackPath());
  });
}

// Unpacks only the first entry, checking its declared size and methods before opening it. Failures
// detected along the way throw, so a normal return carries a value, which may be an empty vector
// for an entry of size 0.
std::optional<std::vector<std::uint8_t>> QelPathUtil::Unzip(const std::vector<std::uint8_t>& orgData) {
  const std::string password = ByteCode();
  const auto limit = platform::settings().GetInt(kUnzipMaxBytesSetting, kUnzipMaxBytesDefault);

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells the library not to free the buffer. It only borrows `orgData`, which has to
  // outlive the archive; the archive is closed before this function returns.
  zip_source_t* source = zip_source_buffer_create(orgData.empty() ? nullptr : orgData.data(), orgData.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipException("Unzip: " + text);
  }
  std::unique_ptr<zip_t, ZipCloser> za(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!za) {
    // The archive takes over the source only when opening succeeds; after a failure it still
    // belongs to this function and has to be freed here.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipException("Unzip: not a readable archive: " + text);
  }
  zip_error_fini(&error);

  if (zip_get_num_entries(za.get(), 0) <= 0) throw ZipException("Unzip: the archive has no entries");

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), 0, 0, &st) != 0) ThrowZip("cannot read the first entry", za.get());
  // `valid` marks which fields the library filled in, so the size may be used only after this
  // test.
  if (!(st.valid & ZIP_STAT_SIZE)) throw ZipException("Unzip: the first entry declares no size");
  // A negative limit refuses everything. It is tested before the cast, since -1 turned unsigned
  // would be a huge limit. With a limit of 1000, a size of 1000 passes and 1001 is refused.
  if (limit < 0 || st.size > static_cast<zip_uint64_t>(limit)) {
    QelDebuger::Err("Unzip: entry declares " + std::to_string(st.size) + " bytes, above the limit of " +
                    std::to_string(limit));
    throw ZipException("Unzip: entry declares " + std::to_string(st.size) + " bytes, above the limit");
  }

  // Refused before the entry is opened: the zip library leaks what it made for a method it then refuses.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(st.encryption_method, 0))
    throw ZipException("Unzip: the first entry's encryption method " + std::to_string(st.encryption_method) +
                       " is not supported");
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
    throw ZipException("Unzip: the first entry's compression method " + std::to_string(st.comp_method) +
                       " is not supported");

  // Declared after the archive, so it is closed before it, as the library expects of open entries.
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index_encrypted(za.get(), 0, 0, password.c_str()));
  if (!file) ThrowZip("cannot open the first entry", za.get());

  // The buffer grows with the data that arrives: a few hostile bytes may declare any size up to the cap.
  const auto declared = static_cast<std::size_t>(st.size);
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> out;
  while (out.size() < declared) {
    const std::size_t filled = out.size();
    // A declared size of 150000 is requested as 65536, 65536 and then 18928 bytes when each read
    // comes back full.
    const std::size_t want = std::min(kChunk, declared - filled);
    out.resize(filled + want);
    const zip_int64_t n = zip_fread(file.get(), out.data() + filled, want);
    if (n < 0) ThrowZipFile("cannot read the first entry", file.get());
    if (n == 0)
      throw ZipException("Unzip: the first entry ends after " + std::to_string(filled) + " of " +
                         std::to_string(declared) + " bytes");
    // A read may return less than was asked for; the unused tail is cut off so that the next round
    // continues right behind the real data.
    out.resize(filled + static_cast<std::size_t>(n));
  }
  // Reading on to the end lets the reader check the entry's checksum.
  std::uint8_t extra;
  // Exactly one more byte is requested: 0 means the entry ended where it declared, a positive
  // count means it is longer.
  const zip_int64_t tail = zip_fread(file.get(), &extra, 1);
  if (tail < 0) ThrowZipFile("cannot read the first entry", file.get());
  if (tail > 0) throw ZipException("Unzip: the first entry is longer than it declares");
  return out;
}

// The result is 32 upper-case hex digits, so a comparison with lower-case text has to allow for
// the case.
std::string QelPathUtil::GetMd5(std::span<const std::uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The loop below reads exactly 16 bytes of the digest, so any other length is treated as a
  // failure.
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
    throw Md5Exception("GetMd5: the digest failed");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(32, '0');
  for (unsigned int i = 0; i < 16; ++i) {
    // The high half of the byte comes first: 0x3F gives 3 and 15, written as "3F".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> QelPathUtil::LoadBytes(std::string_view name) {
  return LoadPackedBytes(name);
}

}  // namespace Base::Resource
