// The expansion file's header. Damaged bytes fail only as a bad header or an index error; a header that
// reads fits its file and the cap, a failed self-test gives no entry, and every kept entry's bundle starts
// inside the file after the header while every dropped one does not.
#include "core/XBuffer.h"
#include "fuzz.h"
#include "resource/ObbHeader.h"

using Base::Resource::ObbHeader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // A small cap now and then, so the cap's own check is reached too.
  const std::int64_t cap = in.Byte() < 32 ? std::int64_t{in.Byte()} * 4 : ObbHeader::kMaxBytesDefault;
  const auto file = in.Rest();
  ObbHeader::Result r;
  try {
    r = ObbHeader::Read(file, cap);
  } catch (const Base::Resource::ObbHeaderException&) {
    return 0;
  } catch (const Base::XBufferOutOfIndexException&) {
    return 0;
  }
  if (r.status == ObbHeader::Status::ShorterThanInt) QEL_FUZZ_CHECK(file.size() < 4);
  if (r.status != ObbHeader::Status::Ok) {
    QEL_FUZZ_CHECK(r.entries.empty() && r.dropped.empty());
    return 0;
  }
  QEL_FUZZ_CHECK(r.headerLength >= ObbHeader::kMinLength && r.headerLength <= cap);
  QEL_FUZZ_CHECK(static_cast<std::size_t>(r.headerLength) <= file.size());
  const std::size_t most = static_cast<std::size_t>(r.headerLength) / ObbHeader::kMinEntryBytes;
  QEL_FUZZ_CHECK(r.entries.size() + r.dropped.size() <= most);
  for (const auto& e : r.entries)
    QEL_FUZZ_CHECK(e.offset >= r.headerLength && static_cast<std::size_t>(e.offset) < file.size());
  for (const auto& e : r.dropped)
    QEL_FUZZ_CHECK(e.offset < r.headerLength || static_cast<std::size_t>(e.offset) >= file.size());
  return 0;
}
