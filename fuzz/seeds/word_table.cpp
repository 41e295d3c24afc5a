// One byte for the word column (+1), a text to query (a count byte, then the text), then the table.
#include "seeds.h"

namespace {

seeds::Bytes Input(int badIdx, std::string_view text, const seeds::Bytes& table) {
  seeds::Codec c;
  c.Byte(static_cast<std::uint8_t>(badIdx + 1)).Byte(static_cast<std::uint8_t>(text.size()));
  c.Raw(seeds::Bytes(text.begin(), text.end())).Raw(table);
  return c.bytes;
}

}  // namespace

QEL_SEEDS(word_table) {
  // id (int), word (string), stamp (long), note (string), flag (type 3), a type that takes no bytes.
  seeds::Codec t;
  t.Int(6).Byte(0).Byte(2).Byte(1).Byte(2).Byte(3).Byte(9);
  t.String("id").String("word").String("stamp").String("note").String("flag").String("");
  const char* words[] = {"ab", "CD", "傻瓜", "", "a b"};
  for (int i = 0; i < 5; ++i) t.Int(i).String(words[i]).Long(-1).String("n").Int(7);
  out.Add("table", Input(1, "xab cd 傻 瓜 AB", t.bytes));

  // One 4-byte column among 1,000 that take no bytes: its read once cost every column per row.
  seeds::Codec wide;
  wide.Int(1002).Byte(0);
  for (int c = 0; c < 1000; ++c) wide.Byte(static_cast<std::uint8_t>(4 + c % 250));
  wide.Byte(2);
  for (int c = 0; c < 1002; ++c) wide.String("");
  for (int r = 0; r < 20; ++r) wide.Int(r).String("w" + std::to_string(r));
  out.Add("wide-table-of-empty-columns", Input(1001, "w7", wide.bytes));

  // Rows, but no column that takes bytes: corrupt.
  seeds::Codec none;
  none.Int(2).Byte(9).Byte(200).String("a").String("b").String("ab");
  out.Add("rows-without-byte-columns", Input(0, "ab", none.bytes));

  seeds::Codec negative;
  negative.Int(1).Byte(2).String("w").String("ab").Short(-3);
  out.Add("negative-string-count", Input(0, "ab", negative.bytes));
}
