// Forced-update archives with the default password, from the zip fixture of the tests. Encryption
// headers are random, so these seeds differ at each writing.
#include <zip.h>

#include "resource/QelPathUtil.h"
#include "seeds.h"
#include "support/zip_fixture.h"

QEL_SEEDS(unzip) {
  const std::string password = Base::Resource::QelPathUtil::kZipPasswordDefault;
  std::vector<std::uint8_t> table;
  for (int i = 0; i < 300; ++i) table.push_back(static_cast<std::uint8_t>("forced table line\n"[i % 18]));
  out.AddVarying("deflated", testzip::Make({{"force.bytes", table, true}}, password));
  out.AddVarying("stored-aes", testzip::Make({{"force.bytes", {1, 2, 3}, false}}, password, ZIP_EM_AES_128));
  out.AddVarying("two-entries", testzip::Make({{"a", {}, true}, {"b", {7}, true}}, password));
  out.Add("no-entries", testzip::Empty());
  // A small archive that declares a 256 MiB entry: once a buffer of that size was made before reading.
  auto huge = testzip::Make({{"x", {1, 2, 3, 4, 5}, true}}, password);
  testzip::PatchDeclaredSize(huge, static_cast<std::uint32_t>(Base::Resource::QelPathUtil::kUnzipMaxBytesDefault));
  out.AddVarying("declares-256MiB", huge);
  // An encryption method no reader supports: the zip library leaked what it made to open it.
  auto strong = testzip::Make({{"x", {1, 2, 3}, true}}, password);
  testzip::SetCentralFlags(strong, 0x40);
  out.AddVarying("unsupported-encryption", strong);
}
