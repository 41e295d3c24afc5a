#pragma once
// What the test panels show of an SDK result. Their lines go to the device log and onto the screen,
// so credentials and personal data in a result never appear in them in the clear.
#include <cstdint>
#include <string>
#include <string_view>

namespace SdkPanels {

// The one list of member names whose values are hidden ("***"), matched ignoring ASCII case.
bool IsSecretMember(std::string_view name);

// Whether a result of this integer request code may carry secrets in a data text that is not JSON.
bool MayCarrySecrets(std::int32_t requestCode);

// The data text as a panel may show it. A JSON text with a listed member at any depth is written again
// with those values masked; JSON without one is kept as it is. A text that is not JSON is kept as it
// is, unless `opaqueIsSecret`, where it becomes a placeholder with its length.
std::string MaskData(std::string_view data, bool opaqueIsSecret);
std::string MaskData(std::string_view data, std::int32_t requestCode);

// A device identifier as a panel may show it: its length only.
std::string MaskDeviceId(std::string_view id);

}  // namespace SdkPanels
