#pragma once
// Places a resource's scene object under its own object, at once or after an asynchronous load.
#include <string>

#include "platform/engine.h"

namespace Base::Resource {

class GoLoader : public platform::Component {
  QEL_TYPE(GoLoader, "Base.Resource.GoLoader", platform::Component)

 public:
  static void Describe(platform::TypeInfo& t);

  std::string layer;    // a layer name for the object and all its children, or empty
  std::string resName;
  bool async = false;
  bool loaded = false;
  bool killed = false;

  void Start() override;
  void OnDestroy() override;

 private:
  void OnBundle();
  void Create();
};

}  // namespace Base::Resource
