#pragma once
// The review pack: a bundle "b" that can carry its own game-logic module, dependencies, configuration
// tables and bundle offsets. Nothing in this system switches it on (`hasData` stays false); tests do.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "resource/QelBibManager.h"

namespace Base::Resource {

class QelAbcManager : public QelBibManager {
 public:
  static QelAbcManager& Singleton();

  bool initFlag = false;
  bool hasData = false;
  // The file of the review pack; BibConf.ResAbcName ("b", relative) unless a test chooses another.
  std::string abcPath;
  std::optional<std::vector<std::uint8_t>> dll;
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> depMap;
  std::optional<std::unordered_map<std::string, std::vector<std::uint8_t>>> beanMap;

  // From now on the table is empty: Contains answers false for every name.
  void InitConfig();
  // Called with the review-mode flag at the end of start-up.
  void Init(bool useThis);
  std::optional<std::vector<std::uint8_t>> GetDll() const { return dll; }
  std::optional<std::vector<std::uint8_t>> GetBean(const std::string& beanName) const;
  std::optional<std::vector<std::string>> GetDependence(const std::string& resName) const;

  // Reads the text asset "b". Throws XBufferOutOfIndexException or std::runtime_error for damaged bytes;
  // nothing is changed then.
  void ReadConfig(std::span<const std::uint8_t> bytes);

 private:
  QelAbcManager();
};

}  // namespace Base::Resource
