/*
 * Keeps one JSON object that lists forced files by kind, with a version and a name for each, and
 * turns that list back into file contents. AddUpdateFile and AddUpdateLanguage change the object
 * in memory, and UpdateEnd writes it out. The four public loaders go through Load, which picks the
 * matching entries, reads and unzips each file and passes the bytes to the callback. Reread moves
 * the current object to a retired list instead of destroying it, so Clear can go on using its own
 * members afterwards.
 */
#include "resource/QelForceManager.h"

#include <algorithm>
#include <charconv>

#include "core/QelDebuger.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resource/JsonRecord.h"
#include "resource/QelABRequest.h"
#include "resource/QelPathUtil.h"
#include "resource/SafePath.h"

namespace Base::Resource {

std::unique_ptr<QelForceManager> QelForceManager::m_instance;

namespace {

// Records cleared while someone may still hold a reference to them; they live as long as the process.
std::vector<std::unique_ptr<QelForceManager>>& Retired() {
  static std::vector<std::unique_ptr<QelForceManager>> retired;
  return retired;
}

// Each suffix is also the key of its array in the record. No suffix ends with another one, so a
// name matches at most one kind.
constexpr const char* kKinds[] = {QelPathUtil::UpdateLuaSuffix, QelPathUtil::UpdateBeanSuffix,
                                  QelPathUtil::UpdateDepSuffix, QelPathUtil::UpdateLanguageSuffix};

// A 64-bit integer as the platform parses one: white space around, an optional sign, digits.
bool IsInt64(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  // from_chars accepts a leading minus but no plus, so the plus is removed by hand. "+-5" is
  // refused here, because the remaining "-5" would parse.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-') return false;
  }
  if (s.empty()) return false;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be consumed and the value has to fit: "12a" stops at the letter, and a
  // number beyond 64 bits sets an error.
  return ec == std::errc() && end == s.data() + s.size();
}

// Removes each occurrence, going left to right. `part` must not be empty, since the search
// position advances by its length.
std::string RemoveAll(std::string_view text, std::string_view part) {
  std::string out;
  for (std::size_t at = 0;;) {
    const auto hit = text.find(part, at);
    if (hit == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, hit - at));
    at = hit + part.size();
  }
}

JsonNode ReadRecord() {
  const std::string path = QelPathUtil::UpdatedConfPath();
  try {
    if (!platform::files().Exists(path)) return JsonNode::Object();
    auto node = JsonRecord::Load(path);
    if (node.IsObject()) return node;
  } catch (const std::exception& e) {
    // An unreadable record counts as empty: the next UpdateEnd writes a sound one.
    QelDebuger::Err("important.json unreadable, taken as empty", e.what());
  }
  return JsonNode::Object();
}

const int kResetRegistered = [] {
  // Frees the live record and the retired ones, so a reference must not be kept across a platform
  // reset.
  platform::RegisterReset([] {
    QelForceManager::m_instance.reset();
    Retired().clear();
  });
  return 0;
}();

}  // namespace

QelForceManager& QelForceManager::Singleton() {
  if (!m_instance) m_instance.reset(new QelForceManager());
  return *m_instance;
}

QelForceManager::QelForceManager() : json(ReadRecord()) {
  for (const char* kind : kKinds) Array(kind);
}

// The result points into `json` and must not be kept once that member or the whole object is
// replaced.
JsonNode::Items& QelForceManager::Array(const char* key) {
  JsonNode* node = json.Find(key);
  // A member of another kind is damage: it is replaced rather than failing every later call.
  if (!node || !node->IsArray()) node = &json.Set(key, JsonNode::Array());
  return node->MutableItems();
}

void QelForceManager::AddUpdateFile(std::string_view name, int version) {
  const char* kind = nullptr;
  for (const char* k : kKinds)
    if (name.ends_with(k)) {
      kind = k;
      break;
    }
  if (!kind) return;
  const std::string_view suffix(kind);
  // For these two kinds, a name that is not a plain number starts the list afresh. "12.dbytes"
  // leaves "12" and joins the entries already there; "base.dbytes" leaves "base" and empties the
  // array first.
  if ((suffix == QelPathUtil::UpdateDepSuffix || suffix == QelPathUtil::UpdateLanguageSuffix) &&
      !IsInt64(RemoveAll(name, suffix)))
    Array(kind).clear();
  const std::string stem(name.substr(0, name.size() - suffix.size()));
  auto& items = Array(kind);
  // A name already recorded gets the new version in place and keeps its position, which is the
  // load order for scripts and beans.
  for (auto& entry : items)
    if (entry.IsObject() && entry.GetString("name") == stem) {
      entry.Set("ver", version);
      return;
    }
  auto entry = JsonNode::Object();
  entry.Set("ver", version);
  entry.Set("name", stem);
  items.push_back(std::move(entry));
}

void QelForceManager::AddUpdateLanguage(std::string_view language) {
  auto& items = Array(LanguageListKey);
  for (const auto& l : items)
    if (l.AsString() == language) return;
  items.emplace_back(language);
}

std::vector<std::string> QelForceManager::LoadLanguageList() const {
  std::vector<std::string> out;
  for (const auto& l : json[LanguageListKey].ItemList()) out.push_back(l.AsString());
  return out;
}

void QelForceManager::UpdateEnd() { JsonRecord::Save(QelPathUtil::UpdatedConfPath(), json); }

void QelForceManager::Reread() {
  if (m_instance) Retired().push_back(std::move(m_instance));
}

void QelForceManager::Clear() {
  json = JsonNode::Object();
  // Retired first, so the next use reads the file whatever the write below does.
  Reread();
  // `json` is still alive here because Reread only moved the ownership of this object to the
  // retired list.
  JsonRecord::Save(QelPathUtil::UpdatedConfPath(), json);
}

void QelForceManager::Load(const ForceFileCallback& callback, std::string_view name, const char* suffix, bool byVersion) {
  if (!callback) return;
  const JsonNode* array = json.Find(suffix);
  if (!array || !array->IsArray()) return;
  // The pointers, and the name taken from each entry below, refer into `json`, so a callback must
  // not change this record while the loop runs.
  std::vector<const JsonNode*> entries;
  for (const auto& e : array->ItemList())
    if (e.IsObject()) entries.push_back(&e);
  // The sort is stable, so entries of equal version stay in record order and the highest version
  // is handed over last.
  if (byVersion)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const JsonNode* a, const JsonNode* b) { return a->GetInt("ver") < b->GetInt("ver"); });
  auto& files = platform::files();
  for (const JsonNode* e : entries) {
    const std::string& entryName = e->GetString("name");
    if (!name.empty() && entryName != name) continue;
    const std::string file = entryName + suffix;
    std::vector<std::uint8_t> bytes;
    try {
      const std::string path = QelPathUtil::GetForceABPathChecked(file);
      if (!files.Exists(path)) continue;
      // Unzip reports its failures by throwing, so the optional holds a value here.
      bytes = *QelPathUtil::Unzip(files.ReadAllBytes(path));
    } catch (const std::exception& error) {
      QelDebuger::Err("forced file skipped", file, error.what());
      continue;
    }
    // A separate try keeps a throwing callback from stopping the files after it.
    try {
      callback(entryName, std::move(bytes));
    } catch (...) {
      LogCaughtError();
    }
  }
}

void QelForceManager::LoadLua(const ForceFileCallback& callback, std::string_view name) {
  Load(callback, name, QelPathUtil::UpdateLuaSuffix, false);
}

void QelForceManager::LoadBean(const ForceFileCallback& callback, std::string_view name) {
  Load(callback, name, QelPathUtil::UpdateBeanSuffix, false);
}

void QelForceManager::LoadDep(const ForceFileCallback& callback, std::string_view name) {
  Load(callback, name, QelPathUtil::UpdateDepSuffix, true);
}

void QelForceManager::LoadLanguage(const ForceFileCallback& callback, std::string_view name) {
  Load(callback, name, QelPathUtil::UpdateLanguageSuffix, true);
}

}  // namespace Base::Resource
