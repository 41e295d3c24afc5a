#pragma once
// The component of the demo panel's friend list. The panel reaches it by message name; its members log
// and hand a chosen friend to the facade.
#include <string>

#include "platform/engine.h"

class FriendScrollView : public platform::Component {
  QEL_TYPE(FriendScrollView, "FriendScrollView", platform::Component)

 public:
  // The messages "handleReresh", "updateFriendState" and "JoinFriend".
  static void Describe(platform::TypeInfo& type);

  // Set in the scene; nothing here uses them.
  platform::TransformRef contentTransform;
  platform::Ref<platform::GameObject> gameInfoItem;

  void handleReresh(const std::string& friendDataJson);
  void updateFriendState(const std::string& data);
  void JoinFriend(const std::string& userID);
};
