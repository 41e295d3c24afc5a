#pragma once
// The remote version configuration. For now only the process-wide review-mode flag, which the language
// rule and the start-up read before the configuration itself is fetched.
namespace Base::StartUp {

class QelVersionConfig {
 public:
  // Review mode: false until the remote configuration decides it; safe to read from any thread.
  static bool IsUnderMark();
  static void IsUnderMark(bool value);
};

}  // namespace Base::StartUp
