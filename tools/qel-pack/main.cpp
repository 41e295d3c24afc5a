// qel-pack: builds the built-in pack, loose package bundles, the expansion file and the review pack from a folder
// description, or lists what a bundle holds.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "PackDescription.h"
#include "host/bundles/BundleContainer.h"

namespace {

int Usage() {
  std::cerr << "usage: qel-pack DESCRIPTION.json OUTPUT_FOLDER\n"
               "       qel-pack --list FILE [OFFSET]\n";
  return 2;
}

// Reads the whole file, drops everything before `offset`, and lists the one bundle that then
// starts at byte 0. For a bundle inside a built pack the offset is absolute: table offset 500 is
// given as 243212 + 500 = 243712.
int List(const std::string& path, std::uint64_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "qel-pack: cannot read " << path << "\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An offset equal to the size passes and leaves an empty source: for 1000 bytes, 1000 goes on
  // and 1001 is refused.
  if (offset > bytes.size()) {
    std::cerr << "qel-pack: offset past the end of " << path << "\n";
    return 1;
  }
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  host::bundles::MemorySource source(std::move(bytes));
  const auto info = host::bundles::ReadContainer(source);
  std::cout << "bundle " << info.name << ", " << info.totalLength << " bytes, " << info.assets.size() << " assets\n";
  for (const auto& a : info.assets) std::cout << "  " << a.typeName << " " << a.name << " " << a.length << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Tested before the count check because "--list FILE" also gives argc 3 and would otherwise be
    // taken for a build. A non-numeric offset makes stoull throw, which ends in the handler below
    // with exit code 1.
    if (argc >= 3 && std::string(argv[1]) == "--list") return List(argv[2], argc > 3 ? std::stoull(argv[3]) : 0);
    if (argc != 3) return Usage();
    const auto out = qelpack::BuildFromFile(argv[1]);
    qelpack::WriteOutput(out, argv[2]);
    for (const auto& [path, bytes] : out.files) std::cout << path << " " << bytes.size() << " bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qel-pack: " << e.what() << "\n";
    return 1;
  }
}
