#pragma once
// Names of the data folders under the persistent data folder, and the constants of the built-in packs.
#include <cstdint>
#include <string>

namespace Base::Resource {

class BibConf {
 public:
  // Folder names. An older install (both "config" and "force" present) and the editor keep the plain
  // names; otherwise each name is kept in a preference, filled with its default on first read. The test
  // is made on every read. Main thread only.
  static std::string DirWWWCache();
  static std::string DirConfig();
  static std::string DirForceAB();
  static std::string DirBackAB();
  static std::string DirLog();

  // Whether the plain names apply now.
  static bool IsLegacyLayout();

  // The built-in pack and the review pack.
  static constexpr const char* ResName = "ferociousSoliloquyVitrify.bytes";
  static constexpr int ResConfLength = 243212;
  static constexpr std::int64_t ResOffset = 0;
  static constexpr const char* ResAbcName = "b";
  static constexpr int ResAbcConfLength = 0;
  static constexpr std::int64_t ResAbcOffset = 0;
};

}  // namespace Base::Resource
