// The settings file's text: every "name = value" line with a name that is no comment gives a value,
// trimmed and on one line; the typed reads never fail; the first line the check refuses is one LoadText skipped.
#include <sstream>

#include "fuzz.h"
#include "host/settings.h"

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::AsText({data, size}));
  host::HostSettings settings;
  settings.LoadText(text);
  const auto bad = host::HostSettings::FirstBadLine(text);
  std::istringstream lines(text);
  std::string line;
  const std::string missing = "\n(missing)";
  for (int n = 1; std::getline(lines, line); ++n) {
    line = Trim(line);
    const auto eq = line.find('=');
    if (bad && n == *bad) QEL_FUZZ_CHECK(eq == std::string::npos || Trim(line.substr(0, eq)).empty());
    if (bad && n < *bad) QEL_FUZZ_CHECK(line.empty() || line[0] == '#' || eq != std::string::npos);
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, eq));
    if (name.empty()) {  // skipped, as the check refuses it
      QEL_FUZZ_CHECK(settings.GetString(name, missing) == missing);
      continue;
    }
    const std::string value = settings.GetString(name, missing);
    QEL_FUZZ_CHECK(value != missing);
    QEL_FUZZ_CHECK(value.find('\n') == std::string::npos && value == Trim(value));
    settings.GetInt(name, 0);
    settings.GetDouble(name, 0);
  }
  return 0;
}
