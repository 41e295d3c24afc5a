#pragma once
// The distribution channel of this package, read from the built-in text "channel":
// {"current": <name>, <name>: <id>, ...}. Main thread only.
#include <string>

namespace Base::StartUp {

class QelChannelManager {
 public:
  // "-1" also means the text has not been read (or named no id for the current channel).
  static inline std::string curChannel = "-1";
  static inline std::string curChannelName = "editor";

  static const std::string& Channel() { return curChannel; }
  static const std::string& ChannelName() { return curChannelName; }

  // Reads the text until a channel id is found.
  static void Init();
};

}  // namespace Base::StartUp
