// XBuffer encode and decode against memcpy of the same bytes. Each iteration times one batch of the codec
// and one memcpy of the batch's bytes; the reported time is the codec's, and the counters give both rates
// in MB/s (10^6 bytes) and ratio = codec MB/s / memcpy MB/s.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/XBuffer.h"

using Base::XBuffer;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecords = 1000;

struct Record {
  std::int32_t id = 123456;
  std::int16_t kind = 7;
  std::int64_t stamp = 638'500'000'000'000'000;
  float scale = 1.25f;
  double weight = 3.141592653589793;
  std::uint8_t flags = 0xA5;
  bool active = true;
  std::string name = "bundle/ui_main_01";
  Bytes md5 = Bytes(16, 0x3C);
};

// Takes the vector and the offset by reference, as the pack writers do: every writer then re-reads the
// vector's bounds after each byte store (a byte may alias them) and stores the offset back, which the
// throw rule needs. Passing a span, or inlining this into the loop, would time a caller the code has not.
void Write(const Record& r, Bytes& b, int& o) {
  XBuffer::WriteInt(r.id, b, o);
  XBuffer::WriteShort(r.kind, b, o);
  XBuffer::WriteLong(r.stamp, b, o);
  XBuffer::WriteFloat(r.scale, b, o);
  XBuffer::WriteDouble(r.weight, b, o);
  XBuffer::WriteByte(r.flags, b, o);
  XBuffer::WriteBool(r.active, b, o);
  XBuffer::WriteString(r.name, b, o);
  XBuffer::WriteBytes(r.md5, b, o);
}

void Read(const Bytes& b, int& o, Record& r) {
  r.id = XBuffer::ReadInt(b, o);
  r.kind = XBuffer::ReadShort(b, o);
  r.stamp = XBuffer::ReadLong(b, o);
  r.scale = XBuffer::ReadFloat(b, o);
  r.weight = XBuffer::ReadDouble(b, o);
  r.flags = XBuffer::ReadByte(b, o);
  r.active = XBuffer::ReadBool(b, o);
  r.name = XBuffer::ReadString(b, o);
  r.md5 = XBuffer::ReadBytes(b, o);
}

Bytes EncodeRecords(const Record& r) {
  Bytes none;
  int size = 0;
  for (int i = 0; i < kRecords; ++i) Write(r, none, size);  // measuring pass
  Bytes out(static_cast<std::size_t>(size));
  int o = 0;
  for (int i = 0; i < kRecords; ++i) Write(r, out, o);
  return out;
}

// Runs `codec` (one batch of `bytes` bytes) against a memcpy of as many bytes.
template <class F>
void Compare(benchmark::State& state, std::size_t bytes, F&& codec) {
  Bytes src(bytes, 0x11), dst(bytes);
  double codecSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    codec();
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    const double c = std::chrono::duration<double>(t1 - t0).count();
    codecSeconds += c;
    copySeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(c);
  }
  const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
  const double codecRate = total / codecSeconds / 1e6, copyRate = total / copySeconds / 1e6;
  state.counters["MB/s"] = codecRate;
  state.counters["memcpy_MB/s"] = copyRate;
  state.counters["ratio"] = codecRate / copyRate;
}

void BM_RecordEncode(benchmark::State& state) {
  const Record r;
  Bytes out = EncodeRecords(r);
  Compare(state, out.size(), [&] {
    int o = 0;
    for (int i = 0; i < kRecords; ++i) Write(r, out, o);
    benchmark::DoNotOptimize(out.data());
  });
}

// The floor for any writer that writes this record field by field: the same bytes through a raw pointer,
// with no bounds checks, no measuring rule and nothing re-read. The codec's record ratio can only be
// judged against this one (printed as ratio too), not against memcpy alone.
template <class U>
std::uint8_t* PutUnchecked(std::uint8_t* p, U bits) {
  bits = Base::detail::BigEndian(bits);
  std::memcpy(p, &bits, sizeof(U));
  return p + sizeof(U);
}

// Both of the record's byte runs are 16 to 32 bytes: two overlapping 16-byte moves, memcpy otherwise.
std::uint8_t* CopyUnchecked(std::uint8_t* p, const void* src, std::size_t n) {
  const auto* s = static_cast<const std::uint8_t*>(src);
  if (n >= 16 && n <= 32) {
    std::memcpy(p, s, 16);
    std::memcpy(p + n - 16, s + n - 16, 16);
  } else {
    std::memcpy(p, s, n);
  }
  return p + n;
}

std::uint8_t* WriteUnchecked(const Record& r, std::uint8_t* p) {
  p = PutUnchecked(p, static_cast<std::uint32_t>(r.id));
  p = PutUnchecked(p, static_cast<std::uint16_t>(r.kind));
  p = PutUnchecked(p, static_cast<std::uint64_t>(r.stamp));
  p = PutUnchecked(p, std::bit_cast<std::uint32_t>(r.scale));
  p = PutUnchecked(p, std::bit_cast<std::uint64_t>(r.weight));
  p = PutUnchecked(p, r.flags);
  p = PutUnchecked(p, static_cast<std::uint8_t>(r.active ? 1 : 0));
  p = PutUnchecked(p, static_cast<std::uint16_t>(r.name.size()));
  p = CopyUnchecked(p, r.name.data(), r.name.size());
  p = PutUnchecked(p, static_cast<std::uint32_t>(r.md5.size()));
  return CopyUnchecked(p, r.md5.data(), r.md5.size());
}

void BM_RecordEncodeUnchecked(benchmark::State& state) {
  const Record r;
  const Bytes expected = EncodeRecords(r);
  Bytes out(expected.size());
  std::uint8_t* p = out.data();
  for (int i = 0; i < kRecords; ++i) p = WriteUnchecked(r, p);
  if (out != expected) {
    state.SkipWithError("the unchecked writer's bytes differ from the codec's");
    return;
  }
  Compare(state, out.size(), [&] {
    std::uint8_t* q = out.data();
    for (int i = 0; i < kRecords; ++i) q = WriteUnchecked(r, q);
    benchmark::DoNotOptimize(q);
  });
}

void BM_RecordDecode(benchmark::State& state) {
  const Bytes in = EncodeRecords(Record{});
  Record r;
  Compare(state, in.size(), [&] {
    int o = 0;
    for (int i = 0; i < kRecords; ++i) Read(in, o, r);
    benchmark::DoNotOptimize(r);
  });
}

void BM_BulkBytesEncode(benchmark::State& state) {
  const Bytes block(static_cast<std::size_t>(state.range(0)), 0x5A);
  Bytes out(block.size() + 4);
  Compare(state, out.size(), [&] {
    int o = 0;
    XBuffer::WriteBytes(block, out, o);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_BulkBytesDecode(benchmark::State& state) {
  Bytes in(static_cast<std::size_t>(state.range(0)) + 4);
  int o = 0;
  XBuffer::WriteBytes(Bytes(static_cast<std::size_t>(state.range(0)), 0x5A), in, o);
  Compare(state, in.size(), [&] {
    int off = 0;
    Bytes block = XBuffer::ReadBytes(in, off);
    benchmark::DoNotOptimize(block.data());
  });
}

// Whole arrays of one field type (1 MiB of fields) through the array writers and readers.
template <class T, auto Write, auto Read>
void BM_BulkEncode(benchmark::State& state) {
  std::vector<T> values(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<T>(i * 7 + 1);
  Bytes out(values.size() * sizeof(T));
  Compare(state, out.size(), [&] {
    int o = 0;
    Write(values, out, o);
    benchmark::DoNotOptimize(out.data());
  });
}

template <class T, auto Write, auto Read>
void BM_BulkDecode(benchmark::State& state) {
  std::vector<T> values(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<T>(i * 7 + 1);
  Bytes in(values.size() * sizeof(T));
  int o = 0;
  Write(values, in, o);
  Compare(state, in.size(), [&] {
    int off = 0;
    Read(in, off, values);
    benchmark::DoNotOptimize(values.data());
  });
}

#define QEL_BULK(T, Name)                                                                               \
  BENCHMARK(BM_BulkEncode<T, XBuffer::Write##Name, XBuffer::Read##Name>)->Arg((1 << 20) / sizeof(T))->UseManualTime(); \
  BENCHMARK(BM_BulkDecode<T, XBuffer::Write##Name, XBuffer::Read##Name>)->Arg((1 << 20) / sizeof(T))->UseManualTime();

}  // namespace

BENCHMARK(BM_RecordEncode)->UseManualTime();
BENCHMARK(BM_RecordEncodeUnchecked)->UseManualTime();
BENCHMARK(BM_RecordDecode)->UseManualTime();
BENCHMARK(BM_BulkBytesEncode)->Arg(1 << 20)->UseManualTime();
BENCHMARK(BM_BulkBytesDecode)->Arg(1 << 20)->UseManualTime();
QEL_BULK(std::int16_t, Shorts)
QEL_BULK(std::int32_t, Ints)
QEL_BULK(std::int64_t, Longs)
QEL_BULK(float, Floats)
QEL_BULK(double, Doubles)

BENCHMARK_MAIN();
