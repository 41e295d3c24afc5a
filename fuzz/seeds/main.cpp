// qel-fuzz-seeds DIR          writes the seeds of every harness into DIR/NAME/
// qel-fuzz-seeds --check DIR  fails unless DIR holds every seed, byte for byte
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "seeds.h"

namespace fs = std::filesystem;

// The map is a local static because QEL_SEEDS registers during static initialization, whose order
// across source files is not fixed. The first call builds it, whichever file makes that call.
std::map<std::string, seeds::Writer>& seeds::Registry() {
  static std::map<std::string, Writer> r;
  return r;
}

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: qel-fuzz-seeds [--check] DIR\n");
    return 2;
  }
  const fs::path dir = argv[argc - 1];
  int stale = 0;
  for (const auto& [harness, writer] : seeds::Registry()) {
    seeds::Out out;
    writer(out);
    for (const auto& [name, bytes] : out.files) {
      const fs::path path = dir / harness / name;
      const bool varies = std::find(out.varying.begin(), out.varying.end(), name) != out.varying.end();
      if (check) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const seeds::Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that did not open reads as no bytes and would equal an empty seed, such as the
        // empty one of scene_layer, so opening is tested separately. A varying seed only has to
        // open.
        if (!in.is_open() || (!varies && have != bytes)) {
          std::fprintf(stderr, "stale or missing seed %s (run qel-fuzz-seeds fuzz/corpus)\n", path.c_str());
          ++stale;
        }
        continue;
      }
      if (varies && fs::exists(path)) continue;  // kept: it would only differ in its random bytes
      fs::create_directories(path.parent_path());
      // The stream is a temporary, so the file is closed at the end of this statement.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  return stale == 0 ? 0 : 1;
}
