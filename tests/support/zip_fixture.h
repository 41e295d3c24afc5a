#pragma once
// Zip archives made in memory for tests.
#include <cstdint>
#include <string>
#include <vector>

#include "ZipWriter.h"

namespace testzip {

using Entry = qelpack::ZipEntry;

// An archive of the entries, each encrypted with `password` by `method` (a ZIP_EM_* value) unless the
// password is empty. Throws qelpack::PackError when libzip fails.
std::vector<std::uint8_t> Make(const std::vector<Entry>& entries, const std::string& password,
                               std::uint16_t method = 1 /* ZIP_EM_TRAD_PKWARE */);

// A valid archive with no entries: the end-of-central-directory record alone.
std::vector<std::uint8_t> Empty();

// Rewrites the declared uncompressed size of the first entry, in its local and central headers.
void PatchDeclaredSize(std::vector<std::uint8_t>& archive, std::uint32_t size);

// Sets bits of the first entry's general-purpose flags in its central header (bit 6: strong encryption,
// a method no reader here supports).
void SetCentralFlags(std::vector<std::uint8_t>& archive, std::uint16_t bits);

// The offset of the first entry's data (after its local header); for corrupting it.
std::size_t FirstDataOffset(const std::vector<std::uint8_t>& archive);

}  // namespace testzip
