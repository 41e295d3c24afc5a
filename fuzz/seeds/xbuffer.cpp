// A start offset (4 bytes), the reads to make (a count, then one byte per read: 0 int, 1 short, 2 long,
// 3 float, 4 double, 5 byte, 6 sbyte, 7 bool, 8 string, 9 bytes), then the buffer.
#include "seeds.h"

namespace {

seeds::Bytes Script(std::uint32_t offset, const seeds::Bytes& reads, const seeds::Bytes& buffer) {
  seeds::Codec c;
  c.Int(static_cast<std::int32_t>(offset)).Byte(static_cast<std::uint8_t>(reads.size())).Raw(reads).Raw(buffer);
  return c.bytes;
}

}  // namespace

QEL_SEEDS(xbuffer) {
  seeds::Codec record;
  record.Int(7).String("abc").Block({1, 2}).Long(-2).Short(-3).Float(1.5f).Double(-0.25).Byte(200).SByte(-1).Bool(true);
  record.String("傻瓜");
  out.Add("record", Script(0, {0, 8, 9, 2, 1, 3, 4, 5, 6, 7, 8, 0}, record.bytes));
  seeds::Codec counts;
  counts.Short(-1).Int(-5).Int(0x7FFFFFFF).Short(32767);
  out.Add("bad-counts", Script(0, {8, 9, 9, 8}, counts.bytes));
  out.Add("negative-offset", Script(0x80000001u, {0, 8}, record.bytes));
  out.Add("ill-formed-utf8", Script(0, {8}, {0, 4, 0xC3, 0x28, 0xFF, 'a'}));
}
