// The device profile: a JSON text applied over the defaults. A profile that cannot be applied fails as a
// profile error naming the key, and nothing else.
#include "core/Json.h"
#include "fuzz.h"
#include "host/android/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = Base::JsonNode::Parse(fuzz::AsText({data, size}), 1 << 20);
  if (!read.ok()) return 0;
  host::HostDevice::Profile device;
  host::android::AndroidProfile android;
  try {
    host::android::ApplyDeviceProfile(read.node, device, android);
  } catch (const host::android::DeviceProfileException& e) {
    QEL_FUZZ_CHECK(*e.what() != '\0');
  }
  return 0;
}
