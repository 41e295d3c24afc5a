#pragma once
// Zip archives made in memory: the forced update's zipped files and the tests' archives.
#include <cstdint>
#include <string>
#include <vector>

namespace qelpack {

struct ZipEntry {
  std::string name;
  std::vector<std::uint8_t> data;
  bool deflate = true;  // else stored
};

// An archive of the entries, each encrypted with `password` by `method` (a ZIP_EM_* value; 1 is the
// traditional PKWARE method) unless the password is empty. Throws PackError when libzip fails.
std::vector<std::uint8_t> ZipArchive(const std::vector<ZipEntry>& entries, const std::string& password,
                                     std::uint16_t method = 1);

}  // namespace qelpack
