#pragma once
// How urgently a resource is wanted. `Sync` loads within the call wherever the source allows it; the
// other values are handed to the engine's asynchronous loads as their priority number.
namespace Base::Resource {

enum class ResPriority : int {
  Slow = 1,
  Frame = 2,
  Async = 3,
  Sync = 4,
};

}  // namespace Base::Resource
