#pragma once
// The record of hot-updated scripts, tables, dependency and language tables and chosen languages
// ("important.json" in the config folder), and the hand-over of those forced files to their stores.
// Main thread only.
//
// The forced files are not signed: what proves them is the MD5 of the forced-file list, fetched over
// verified TLS, checked when they were downloaded.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Json.h"

namespace Base::Resource {

// Table and script bytes, held by the stores and handed out without copies.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// (the file's name without its suffix, with its language folder when it has one; its unzipped bytes)
using ForceFileCallback = std::function<void(const std::string& name, std::vector<std::uint8_t> data)>;

class QelForceManager {
 public:
  // Made on first use by reading "important.json"; after Clear the next call reads it again. A reference
  // taken before Clear stays valid (it refers to the cleared record).
  static QelForceManager& Singleton();
  static std::unique_ptr<QelForceManager> m_instance;

  // {".lbytes": [...], ".bbytes": [...], ".dbytes": [...], ".lgbytes": [...], "lg_pkg_711_.bytes": [...]}
  // with entries {"ver": int, "name": text}.
  JsonNode json;

  // Records a forced file by its key ("name.bbytes", "english/name.lgbytes"); other suffixes are ignored.
  void AddUpdateFile(std::string_view name, int version);
  void AddUpdateLanguage(std::string_view language);
  // Writes the record. A failed write throws platform::IOException and leaves the old file.
  void UpdateEnd();
  // Empties the record, writes it and lets the next Singleton() read the file again.
  void Clear();
  // Lets the next Singleton() read the file again, writing nothing: for the folder clearings, so that no
  // record read before one is written back after it.
  static void Reread();

  // Each calls back once per recorded file of its kind that the force folder holds, in record order
  // (dependency and language tables by ascending version); an empty name is every file. A file that
  // cannot be read or unzipped is skipped with an error log; the others still load.
  void LoadLua(const ForceFileCallback& callback, std::string_view name = {});
  void LoadBean(const ForceFileCallback& callback, std::string_view name = {});
  void LoadDep(const ForceFileCallback& callback, std::string_view name = {});
  void LoadLanguage(const ForceFileCallback& callback, std::string_view name = {});
  // The languages recorded for the language table, in order.
  std::vector<std::string> LoadLanguageList() const;

  static constexpr const char* LanguageListKey = "lg_pkg_711_.bytes";

 private:
  QelForceManager();
  void Load(const ForceFileCallback& callback, std::string_view name, const char* suffix, bool byVersion);
  JsonNode::Items& Array(const char* key);
};

}  // namespace Base::Resource
