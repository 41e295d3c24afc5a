#include "ObbWriter.h"
#include "resource/ObbHeader.h"
#include "seeds.h"

// The harness takes one byte first: 32 or more reads with the default cap.
QEL_SEEDS(obb_header) {
  const auto withCap = [](std::uint8_t capByte, seeds::Bytes file) {
    file.insert(file.begin(), capByte);
    return file;
  };
  qelpack::ObbWriter two;
  two.Add(qelpack::ObbKeyFor("ui_main"), 5, {1, 2, 3});
  two.Add(qelpack::ObbKeyFor("hero", "english"), 7, {4, 5});
  out.Add("two", withCap(0xFF, two.Build()));
  qelpack::ObbWriter none;
  out.Add("empty", withCap(0xFF, none.Build()));
  auto tampered = two.Build();
  tampered.back() ^= 1;              // a bundle byte: the header still passes
  tampered[Base::Resource::ObbHeader::kTableAt] ^= 1;  // the writer text: the self-test fails
  out.Add("tampered", withCap(0xFF, tampered));
  out.Add("short", withCap(0xFF, {0, 0}));
}
