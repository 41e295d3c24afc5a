/*
 * Holds XBuffer and SpanExtension to an exact big-endian byte layout by comparing what they write
 * with literal bytes and reading it back. The offset, passed by reference, carries the position
 * from call to call: success moves it past the field, and an exception leaves it where it was. An
 * XBuffer writer skips a field that does not fit yet still moves the offset, so the same calls
 * first measure on an empty buffer and then fill one of that size. SpanExtension throws in that
 * case instead. Many cases are tables of lambdas run by one loop, and the array calls are checked
 * against the single-value calls.
 */
#include "core/XBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/SpanExtension.h"

using Base::XBuffer;
using Base::XBufferOutOfIndexException;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes ints so that rows can hold values such as 0xFF without casts; only the low eight bits of
// each are kept.
Bytes Hex(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// Both passes must make the same calls, or the measured size would not match. Here it is 4 for the
// int, 2 + 3 for the string and 4 + 2 for the bytes, 15 in all.
void WriteRecord(Bytes& buffer, int& offset) {
  XBuffer::WriteInt(7, buffer, offset);
  XBuffer::WriteString("abc", buffer, offset);
  XBuffer::WriteBytes(Hex({1, 2}), buffer, offset);
}

}  // namespace

TEST(XBufferTest, MeasuringPassThenWritePassFillsTheRecordExactly) {
  Bytes empty;
  int offset = 0;
  WriteRecord(empty, offset);
  EXPECT_EQ(offset, 15);
  EXPECT_TRUE(empty.empty());

  // The measuring pass left the size in offset. It has to go back to 0 before the write pass,
  // which would otherwise start at 15 and skip every field.
  Bytes buffer(static_cast<std::size_t>(offset));
  offset = 0;
  WriteRecord(buffer, offset);
  EXPECT_EQ(offset, 15);
  EXPECT_EQ(buffer, Hex({0, 0, 0, 7, 0, 3, 0x61, 0x62, 0x63, 0, 0, 0, 2, 1, 2}));

  // The record holds no tags or types, so the reads must follow the order of the writes.
  offset = 0;
  EXPECT_EQ(XBuffer::ReadInt(buffer, offset), 7);
  EXPECT_EQ(XBuffer::ReadString(buffer, offset), "abc");
  EXPECT_EQ(XBuffer::ReadBytes(buffer, offset), Hex({1, 2}));
  EXPECT_EQ(offset, 15);
}

TEST(XBufferTest, AFieldThatDoesNotFitIsSkippedButMeasured) {
  Bytes buffer(6, 0xEE);
  // The offset goes 4, 8, 10 although the buffer ends at 6. A caller learns that something was
  // skipped only by comparing the offset with the size.
  int offset = 0;
  XBuffer::WriteInt(0x01020304, buffer, offset);  // fits
  XBuffer::WriteInt(0x05060708, buffer, offset);  // 2 bytes left: skipped
  XBuffer::WriteShort(0x0A0B, buffer, offset);    // offset 8, past the end: skipped
  EXPECT_EQ(offset, 10);
  // The two 0xEE bytes show that the second int was left out whole, not written as far as it would
  // go.
  EXPECT_EQ(buffer, Hex({1, 2, 3, 4, 0xEE, 0xEE}));
}

// Every field's encoding, and that it reads back to the value written.
TEST(XBufferTest, FieldEncodingsRoundTrip) {
  // The size of bytes is also the size expected from the measuring pass and the offset expected
  // after reading back.
  struct Case {
    const char* name;
    std::function<void(Bytes&, int&)> write;
    Bytes bytes;
    std::function<void(const Bytes&, int&)> readBack;
  };
  // The expected bytes are worked out by hand from the formats. For -2.5, which is -1.25 * 2^1,
  // the exponent field is 1023 + 1 = 0x400, the sign bit makes that 0xC00, and the fraction .25
  // gives the next digit 4, hence C0 04. A string's count is in bytes, so the one character "中"
  // has a count of 3.
  const std::vector<Case> cases = {
      {"int 7", [](Bytes& b, int& o) { XBuffer::WriteInt(7, b, o); }, Hex({0, 0, 0, 7}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadInt(b, o), 7); }},
      {"int min", [](Bytes& b, int& o) { XBuffer::WriteInt(INT32_MIN, b, o); }, Hex({0x80, 0, 0, 0}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadInt(b, o), INT32_MIN); }},
      {"short -2", [](Bytes& b, int& o) { XBuffer::WriteShort(-2, b, o); }, Hex({0xFF, 0xFE}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadShort(b, o), -2); }},
      {"long", [](Bytes& b, int& o) { XBuffer::WriteLong(0x0102030405060708LL, b, o); }, Hex({1, 2, 3, 4, 5, 6, 7, 8}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadLong(b, o), 0x0102030405060708LL); }},
      {"long -1", [](Bytes& b, int& o) { XBuffer::WriteLong(-1, b, o); }, Bytes(8, 0xFF),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadLong(b, o), -1); }},
      {"float 1", [](Bytes& b, int& o) { XBuffer::WriteFloat(1.0f, b, o); }, Hex({0x3F, 0x80, 0, 0}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadFloat(b, o), 1.0f); }},
      {"double -2.5", [](Bytes& b, int& o) { XBuffer::WriteDouble(-2.5, b, o); }, Hex({0xC0, 0x04, 0, 0, 0, 0, 0, 0}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadDouble(b, o), -2.5); }},
      {"byte", [](Bytes& b, int& o) { XBuffer::WriteByte(0xAB, b, o); }, Hex({0xAB}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadByte(b, o), 0xAB); }},
      {"sbyte -1", [](Bytes& b, int& o) { XBuffer::WriteSByte(-1, b, o); }, Hex({0xFF}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadSByte(b, o), -1); }},
      {"bool true", [](Bytes& b, int& o) { XBuffer::WriteBool(true, b, o); }, Hex({1}),
       [](const Bytes& b, int& o) { EXPECT_TRUE(XBuffer::ReadBool(b, o)); }},
      {"bool false", [](Bytes& b, int& o) { XBuffer::WriteBool(false, b, o); }, Hex({0}),
       [](const Bytes& b, int& o) { EXPECT_FALSE(XBuffer::ReadBool(b, o)); }},
      {"string empty", [](Bytes& b, int& o) { XBuffer::WriteString("", b, o); }, Hex({0, 0}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadString(b, o), ""); }},
      {"string utf-8", [](Bytes& b, int& o) { XBuffer::WriteString("中", b, o); }, Hex({0, 3, 0xE4, 0xB8, 0xAD}),
       [](const Bytes& b, int& o) { EXPECT_EQ(XBuffer::ReadString(b, o), "中"); }},
      {"bytes empty", [](Bytes& b, int& o) { XBuffer::WriteBytes({}, b, o); }, Hex({0, 0, 0, 0}),
       [](const Bytes& b, int& o) { EXPECT_TRUE(XBuffer::ReadBytes(b, o).empty()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes measure;
    int offset = 0;
    c.write(measure, offset);
    // An ASSERT, because the buffer below is sized from the expected bytes, and comparing contents
    // tells little once the size is wrong.
    ASSERT_EQ(offset, static_cast<int>(c.bytes.size()));
    Bytes buffer(c.bytes.size());
    offset = 0;
    c.write(buffer, offset);
    EXPECT_EQ(buffer, c.bytes);
    offset = 0;
    c.readBack(buffer, offset);
    // The reader must consume exactly what the writer produced, or the next field of a record
    // would be read from the wrong place.
    EXPECT_EQ(offset, static_cast<int>(c.bytes.size()));
  }
}

TEST(XBufferTest, LongStringAndBlockCounts) {
  // 70000 is more than 16 bits can count. It is 65536 + 4464, or 0x00011170, which gives the four
  // count bytes expected below.
  const Bytes block(70000, 0x5A);
  Bytes buffer(4 + block.size());
  int offset = 0;
  XBuffer::WriteBytes(block, buffer, offset);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), Hex({0x00, 0x01, 0x11, 0x70}));
  offset = 0;
  EXPECT_EQ(XBuffer::ReadBytes(buffer, offset), block);

  // 32767 bytes is the most a string holds; one more would wrap the count and is refused, also when measuring.
  const std::string longest(32767, 'x');
  // 32767 is 0x7FFF, the largest signed 16-bit value, so the count bytes are 7F FF. With the top
  // bit set, the reader would take the count as negative.
  buffer.assign(2 + longest.size(), 0);
  offset = 0;
  XBuffer::WriteString(longest, buffer, offset);
  EXPECT_EQ(buffer[0], 0x7F);
  EXPECT_EQ(buffer[1], 0xFF);
  offset = 0;
  EXPECT_EQ(XBuffer::ReadString(buffer, offset), longest);

  Bytes none;
  offset = 0;
  EXPECT_THROW(XBuffer::WriteString(std::string(32768, 'x'), none, offset), std::length_error);
  EXPECT_EQ(offset, 0);
}

// The same four bytes are decoded twice. A reader that swapped the byte order in place would get
// 1.0 the first time and something else the second.
TEST(XBufferTest, ReadsDecodeWithoutChangingTheBuffer) {
  const Bytes one = Hex({0x3F, 0x80, 0, 0});
  Bytes copy = one;
  int offset = 0;
  EXPECT_EQ(XBuffer::ReadFloat(copy, offset), 1.0f);
  offset = 0;
  EXPECT_EQ(XBuffer::ReadFloat(copy, offset), 1.0f);
  EXPECT_EQ(copy, one);

  offset = 0;
  // WriteBool writes 1 for true, but the reader accepts this other non-zero byte as true as well.
  EXPECT_TRUE(XBuffer::ReadBool(Hex({0x7F}), offset));
}

// Reads past the end, negative and huge counts and offsets: the exception, nothing read, the offset kept.
TEST(XBufferTest, OutOfIndexReadsThrowAndConsumeNothing) {
  // The offset is both where the read starts and where it must still be after the exception.
  struct Case {
    const char* name;
    Bytes bytes;
    int offset;
    std::function<void(const Bytes&, int&)> read;
  };
  auto readInt = [](const Bytes& b, int& o) { XBuffer::ReadInt(b, o); };
  auto readString = [](const Bytes& b, int& o) { XBuffer::ReadString(b, o); };
  auto readBytes = [](const Bytes& b, int& o) { XBuffer::ReadBytes(b, o); };
  // The extreme offsets defeat a simple end check: INT_MAX + 4 overflows an int, while INT_MIN + 4
  // is still negative and so lies below any size. The counts are tried on both sides as well. In
  // the last row the count 3 stands at offset 1, its data begins at 5, and only two bytes are
  // left.
  const std::vector<Case> cases = {
      {"int at 6 of 8", Bytes(8), 6, readInt},
      {"long at 1 of 8", Bytes(8), 1, [](const Bytes& b, int& o) { XBuffer::ReadLong(b, o); }},
      {"byte of empty", {}, 0, [](const Bytes& b, int& o) { XBuffer::ReadByte(b, o); }},
      {"negative offset", Bytes(8), -1, [](const Bytes& b, int& o) { XBuffer::ReadByte(b, o); }},
      {"most negative offset", Bytes(8), INT_MIN, readInt},
      {"offset past the end", Bytes(8), INT_MAX, readInt},
      {"string count past the end", Hex({0, 5, 'a', 'b', 'c'}), 0, readString},
      {"string count -1", Hex({0xFF, 0xFF, 'a', 'b'}), 0, readString},
      {"string count -32768", Hex({0x80, 0x00, 'a', 'b'}), 0, readString},
      {"string count cut", Hex({0}), 0, readString},
      {"bytes count -1", Hex({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}), 0, readBytes},
      {"bytes count huge", Hex({0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3}), 0, readBytes},
      {"bytes count one too many", Hex({0, 0, 0, 4, 1, 2, 3}), 0, readBytes},
      {"bytes count at an offset", Hex({9, 0, 0, 0, 3, 1, 2}), 1, readBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since the rows are const and the starting value is needed again for the comparison.
    int offset = c.offset;
    EXPECT_THROW(c.read(c.bytes, offset), XBufferOutOfIndexException);
    // In most string and bytes rows the count itself can be read before the data proves too short,
    // so an unchanged offset means the step over the count was taken back too.
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(XBufferTest, WritersRefuseOffsetsNoBufferCanHave) {
  Bytes buffer(8, 0);
  // An int at -4 would end at 0, which is within the buffer, so a check of the end alone would let
  // it write in front of the first byte.
  int offset = -4;
  EXPECT_THROW(XBuffer::WriteInt(1, buffer, offset), XBufferOutOfIndexException);
  EXPECT_EQ(offset, -4);
  EXPECT_EQ(buffer, Bytes(8, 0));

  // A measuring pass that would run past 2^31 - 1 fails instead of wrapping.
  offset = INT_MAX - 4;
  EXPECT_THROW(XBuffer::WriteLong(1, buffer, offset), XBufferOutOfIndexException);
  EXPECT_EQ(offset, INT_MAX - 4);
  XBuffer::WriteInt(1, buffer, offset);
  EXPECT_EQ(offset, INT_MAX);
}

// A run of writers that fails midway leaves the offset where the fields before the failing one left it,
// their bytes written.
TEST(XBufferTest, ARunOfWritersFailingMidwayKeepsTheOffsetOfTheFieldsBefore) {
  // The offset goes from start to kept, and written lists the bytes the buffer must begin with
  // afterwards.
  struct Case {
    const char* name;
    int start;
    int kept;
    bool tooLong;  // std::length_error rather than XBufferOutOfIndexException
    Bytes written;
    std::function<void(Bytes&, int&)> run;
  };
  // First row: 4 for the int and 2 for the short take INT_MAX - 10 to INT_MAX - 4, where a long no
  // longer fits. Second row: 1 for the bool and 2 + 3 for the string reach INT_MAX - 3, and the
  // array needs 4 + 1. Neither row writes a byte, as its offsets lie beyond the buffer. Third row:
  // 4 + 2 + 1 gives 7. The writers placed after the failing one would move the offset further if
  // they ran.
  const Case cases[] = {
      {"a long past 2^31 - 1", INT_MAX - 10, INT_MAX - 4, false, {},
       [](Bytes& b, int& o) {
         XBuffer::WriteInt(1, b, o);
         XBuffer::WriteShort(2, b, o);
         XBuffer::WriteLong(3, b, o);
         XBuffer::WriteByte(4, b, o);
       }},
      {"a byte array past 2^31 - 1", INT_MAX - 9, INT_MAX - 3, false, {},
       [](Bytes& b, int& o) {
         XBuffer::WriteBool(true, b, o);
         XBuffer::WriteString("abc", b, o);
         XBuffer::WriteBytes(Hex({1}), b, o);
       }},
      {"a string over 32767 bytes", 0, 7, true, Hex({0, 0, 0, 1, 0, 2, 3}),
       [](Bytes& b, int& o) {
         XBuffer::WriteInt(1, b, o);
         XBuffer::WriteShort(2, b, o);
         XBuffer::WriteByte(3, b, o);
         XBuffer::WriteString(std::string(32768, 'x'), b, o);
         XBuffer::WriteInt(4, b, o);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer(16, 0);
    int offset = c.start;
    // EXPECT_THROW takes its exception type at compile time, so each type needs its own branch.
    if (c.tooLong) {
      EXPECT_THROW(c.run(buffer, offset), std::length_error);
    } else {
      EXPECT_THROW(c.run(buffer, offset), XBufferOutOfIndexException);
    }
    EXPECT_EQ(offset, c.kept);
    Bytes expected = c.written;
    // Filling up with zeros makes the comparison cover the whole buffer, so a stray byte from the
    // failing writer would show.
    expected.resize(16, 0);
    EXPECT_EQ(buffer, expected);
  }
}

// Strings and byte arrays are copied in pieces sized by their length: every length class.
TEST(XBufferTest, EveryLengthOfStringAndBytesIsCopiedWhole) {
  // Running to 70 takes in lengths just below, at and just above 8, 16, 32 and 64.
  for (std::size_t n = 0; n <= 70; ++n) {
    std::string text;
    // The letters repeat every 26 bytes, not every 8, 16 or 32, so a piece of such a size copied
    // from or to a neighbouring piece's place changes the text.
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    const Bytes block(text.begin(), text.end());
    // For n = 3 the string takes 5 bytes and the block 7, so the spare byte is the thirteenth.
    Bytes buffer(2 + n + 4 + n + 1, 0xEE);  // one spare byte must stay untouched
    int offset = 0;
    XBuffer::WriteString(text, buffer, offset);
    XBuffer::WriteBytes(block, buffer, offset);
    ASSERT_EQ(offset, static_cast<int>(2 + n + 4 + n));
    EXPECT_EQ(buffer.back(), 0xEE) << n;
    offset = 0;
    EXPECT_EQ(XBuffer::ReadString(buffer, offset), text) << n;
    EXPECT_EQ(XBuffer::ReadBytes(buffer, offset), block) << n;
  }
}

namespace {

// The array writers against one writer call per value, over every buffer length around the array.
template <class T>
void CheckArrayWriter(void (*array)(std::span<const T>, std::span<std::uint8_t>, int&),
                      void (*single)(T, std::span<std::uint8_t>, int&), std::vector<T> values) {
  // Starting at 3 puts the values at unaligned addresses and leaves bytes in front that must stay
  // 0xEE. Lengths below 3 put the whole array past the end.
  const int start = 3;
  const int whole = start + static_cast<int>(values.size() * sizeof(T));
  for (int length = 0; length <= whole + 2; ++length) {
    Bytes want(static_cast<std::size_t>(length), 0xEE), got = want;
    int wantOffset = start, gotOffset = start;
    // The single writer sets the standard: values that fit are written, the rest are skipped, and
    // the offset moves over all of them. With shorts and a length of 8, the values at 3 and 5 fit,
    // while the one at 7 would need a ninth byte, so byte 7 must stay 0xEE.
    for (T v : values) single(v, want, wantOffset);
    array(values, got, gotOffset);
    EXPECT_EQ(got, want) << "length " << length;
    EXPECT_EQ(gotOffset, wantOffset) << "length " << length;
  }
}

// Reads the same bytes once value by value and once as an array, starting at offset 1 so that the
// values are not aligned. The bytes must hold at least that first one, or the count below would
// wrap.
template <class T>
void CheckArrayReader(void (*array)(std::span<const std::uint8_t>, int&, std::span<T>),
                      T (*single)(std::span<const std::uint8_t>, int&), const Bytes& bytes) {
  // Rounds down, so a tail too short for a value is left over. With 76 bytes, 75 remain after the
  // first: 37 shorts, 18 ints or 9 longs.
  const std::size_t count = (bytes.size() - 1) / sizeof(T);
  std::vector<T> want(count), got(count);
  int wantOffset = 1, gotOffset = 1;
  for (T& v : want) v = single(bytes, wantOffset);
  array(bytes, gotOffset, got);
  // Compares memory instead of values, because arbitrary bytes may decode to a NaN, which is not
  // equal to itself.
  EXPECT_EQ(0, std::memcmp(got.data(), want.data(), count * sizeof(T)));
  EXPECT_EQ(gotOffset, wantOffset);

  // One value more than is left: nothing read, offset kept.
  std::vector<T> tooMany(count + 1, T{}), untouched = tooMany;
  gotOffset = 1;
  EXPECT_THROW(array(bytes, gotOffset, tooMany), XBufferOutOfIndexException);
  EXPECT_EQ(gotOffset, 1);
  // Since count values would have fitted, an unchanged destination shows that room for the whole
  // array is checked before the first value is stored.
  EXPECT_EQ(0, std::memcmp(tooMany.data(), untouched.data(), tooMany.size() * sizeof(T)));
}

}  // namespace

TEST(XBufferTest, ArrayWritersMatchOneWriterCallPerValue) {
  // The values include negative ones, the smallest of each integer type and some whose bytes all
  // differ, so that a wrong byte order or a lost sign shows. As the results are compared as bytes,
  // -0.0f is also told apart from 0.0f.
  CheckArrayWriter<std::int16_t>(XBuffer::WriteShorts, XBuffer::WriteShort, {1, -2, 0x1234, INT16_MIN, 77});
  CheckArrayWriter<std::int32_t>(XBuffer::WriteInts, XBuffer::WriteInt,
                                 {1, -2, 0x12345678, INT32_MIN, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  CheckArrayWriter<std::int64_t>(XBuffer::WriteLongs, XBuffer::WriteLong, {1, -2, 0x0102030405060708LL, INT64_MIN, 5});
  CheckArrayWriter<float>(XBuffer::WriteFloats, XBuffer::WriteFloat, {1.0f, -0.5f, 3.25e7f, 0.0f, -0.0f});
  CheckArrayWriter<double>(XBuffer::WriteDoubles, XBuffer::WriteDouble, {1.0, -0.5, 3.141592653589793, 1e300});
  // Nothing to write is no call at all, even at an offset a writer would refuse.
  Bytes buffer(4);
  int offset = -1;
  XBuffer::WriteInts({}, buffer, offset);
  EXPECT_EQ(offset, -1);
  offset = -1;
  EXPECT_THROW(XBuffer::WriteInts(std::vector<std::int32_t>{1}, buffer, offset), XBufferOutOfIndexException);
  EXPECT_EQ(offset, -1);
  // The first int alone would fit and end exactly on INT_MAX. The array is still refused as a
  // whole, and the offset does not move by 4 as it would with two separate WriteInt calls.
  offset = INT_MAX - 4;
  EXPECT_THROW(XBuffer::WriteInts(std::vector<std::int32_t>{1, 2}, buffer, offset), XBufferOutOfIndexException);
  EXPECT_EQ(offset, INT_MAX - 4);
}

TEST(XBufferTest, ArrayReadersReadEverythingOrNothing) {
  // One byte to pass over, room for nine 8-byte values, and three bytes that are too few for
  // another int, long, float or double.
  Bytes bytes(1 + 8 * 9 + 3);
  // 37 is odd, so i * 37 + 11 does not repeat modulo 256 within these 76 bytes, and a value read
  // from the wrong place differs.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  CheckArrayReader<std::int16_t>(XBuffer::ReadShorts, XBuffer::ReadShort, bytes);
  CheckArrayReader<std::int32_t>(XBuffer::ReadInts, XBuffer::ReadInt, bytes);
  CheckArrayReader<std::int64_t>(XBuffer::ReadLongs, XBuffer::ReadLong, bytes);
  CheckArrayReader<float>(XBuffer::ReadFloats, XBuffer::ReadFloat, bytes);
  CheckArrayReader<double>(XBuffer::ReadDoubles, XBuffer::ReadDouble, bytes);
  // As with the writers, an empty array makes no check of the offset.
  int offset = -3;
  std::vector<std::int32_t> none;
  XBuffer::ReadInts(bytes, offset, none);
  EXPECT_EQ(offset, -3);
}

TEST(XBufferTest, InvalidUtf8ReadsAsReplacementCharacters) {
  // These three bytes are the UTF-8 form of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // A sequence that starts validly and is then cut gives one replacement for all its bytes: E4 B8
  // before "x" becomes one. Where the second byte can never follow the first, as with E0 80 80,
  // each byte is replaced on its own, giving three. In these literals a hex escape runs on through
  // any hex digit, so a letter from a to f must not follow one directly.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"中文", "中文"},
      {"\xFF", r},
      {"a\xC3", "a" + r},                     // cut two-byte sequence
      {"\xE4\xB8x", r + "x"},                 // cut three-byte sequence: one replacement
      {"\xF0\x9F\x98", r},                    // cut four-byte sequence
      {"\xC0\xAF", r + r},                    // overlong
      {"\xE0\x80\x80", r + r + r},            // overlong three-byte
      {"\xED\xA0\x80", r + r + r},            // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // past U+10FFFF
      {"ok\x80ok", "ok" + r + "ok"},          // stray continuation byte
  };
  for (const auto& [in, want] : cases) {
    Bytes buffer(2 + in.size());
    int offset = 0;
    XBuffer::WriteString(in, buffer, offset);
    offset = 0;
    EXPECT_EQ(XBuffer::ReadString(buffer, offset), want) << testing::PrintToString(in);
    // The offset moves by the stored byte count, not by the length of the repaired text. "\xFF"
    // ends at 2 + 1 = 3, although the string returned is itself three bytes long.
    EXPECT_EQ(offset, static_cast<int>(buffer.size()));
  }
}

TEST(SpanExtensionTest, WritesBigEndianWithAStrictBound) {
  // Exactly 4 + 8 bytes, so the long ends on the last one: reaching the end is allowed, passing it
  // is not.
  Bytes buffer(12, 0);
  int offset = 0;
  SpanExtension::WriteInt(buffer, 0x01020304, offset);
  SpanExtension::WriteLong(buffer, -2, offset);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(buffer, Hex({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));

  // The text is the full message expected: the end position the write asked for, then the length
  // of the span.
  struct Case {
    const char* name;
    std::size_t length;
    int offset;
    std::function<void(std::span<std::uint8_t>, int&)> write;
    const char* text;
  };
  const Bytes four = Hex({9, 8, 7, 6});
  // The first number in each message is the offset plus the bytes demanded: 6 + 4 = 10 and 1 + 8 =
  // 9. At -4 the sum is 0, which is within 8, so that row is refused for its negative offset. Raw
  // bytes demand four more than they copy, so four bytes do not go into a span of four: 0 + 4 + 4
  // = 8.
  const std::vector<Case> cases = {
      {"int at 6 of 8", 8, 6, [](std::span<std::uint8_t> s, int& o) { SpanExtension::WriteInt(s, 1, o); },
       "xbuffer write out of index 10, 8"},
      {"long at 1 of 8", 8, 1, [](std::span<std::uint8_t> s, int& o) { SpanExtension::WriteLong(s, 1, o); },
       "xbuffer write out of index 9, 8"},
      {"negative offset", 8, -4, [](std::span<std::uint8_t> s, int& o) { SpanExtension::WriteInt(s, 1, o); },
       "xbuffer write out of index 0, 8"},
      {"bytes check count + 4", 4, 0,
       [&](std::span<std::uint8_t> s, int& o) { SpanExtension::WriteBytesWithoutLength(s, four, o); },
       "xbuffer write out of index 8, 4"},
      {"null bytes need 4", 3, 0,
       [](std::span<std::uint8_t> s, int& o) { SpanExtension::WriteBytesWithoutLength(s, nullptr, o); },
       "xbuffer write out of index 4, 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes span(c.length, 0);
    int o = c.offset;
    // EXPECT_THROW would check only the type, and here the wording counts too. Reaching
    // ADD_FAILURE means that no exception came.
    try {
      c.write(span, o);
      ADD_FAILURE() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(o, c.offset);
    EXPECT_EQ(span, Bytes(c.length, 0));
  }
}

TEST(SpanExtensionTest, WriteBytesWithoutLength) {
  // Four bytes are copied, but the span needs eight because of the extra four in the check. The
  // offset still moves only by the four written.
  Bytes span(8, 0);
  int offset = 0;
  SpanExtension::WriteBytesWithoutLength(span, Hex({9, 8, 7, 6}), offset);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(span, Hex({9, 8, 7, 6, 0, 0, 0, 0}));

  // A null array is a 32-bit zero; an empty one writes nothing.
  span.assign(8, 0xEE);
  offset = 2;
  SpanExtension::WriteBytesWithoutLength(span, nullptr, offset);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(span, Hex({0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE}));
  offset = 4;
  SpanExtension::WriteBytesWithoutLength(span, Bytes{}, offset);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(span, Hex({0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE}));
}

TEST(SpanExtensionTest, GetArrayNeedsMemoryBackedByAnArray) {
  const Bytes array = Hex({1, 2, 3, 4, 5});
  const ByteArraySegment segment = SpanExtension::GetArray(ReadOnlyByteMemory(array, 1, 3));
  // The segment points at the vector itself, not at a copy, so the vector has to outlive it.
  EXPECT_EQ(segment.Array, &array);
  EXPECT_EQ(segment.Offset, 1);
  EXPECT_EQ(segment.Count, 3);

  try {
    // Native is given only a pointer and a size, so there is no array object for GetArray to
    // return, even though these bytes do lie in one.
    SpanExtension::GetArray(ReadOnlyByteMemory::Native(array.data(), array.size()));
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Buffer backed by array was expected");
  }
  // A range of 3 from position 3 would end at 6, past the five bytes, and is refused as soon as
  // the memory object is constructed.
  EXPECT_THROW(ReadOnlyByteMemory(array, 3, 3), std::out_of_range);
}
