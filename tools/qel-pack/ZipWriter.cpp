/*
 * Builds a zip wholly in memory through libzip and returns its bytes. Entries are first registered
 * with their compression and optional encryption, then closing the archive does the real writing
 * into a buffer source, which is finally reopened and read back. Any libzip failure along the way
 * releases the handles and becomes a PackError.
 */
#include "ZipWriter.h"

#include <zip.h>

#include <cstdio>

#include "BundleWriter.h"

namespace qelpack {

std::vector<std::uint8_t> ZipArchive(const std::vector<ZipEntry>& entries, const std::string& password,
                                     std::uint16_t method) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!out) throw PackError("zip: no buffer");
  // Closing or discarding the archive drops one reference to the buffer; this extra one keeps it
  // readable afterwards.
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (!za) {
    zip_source_free(out);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw PackError("zip: " + text);
  }
  for (const auto& e : entries) {
    // The final 0 leaves the bytes owned by `entries`, which must stay unchanged until zip_close
    // reads them.
    zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = s ? zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 ||
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
        (!password.empty() &&
         zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), method, password.c_str()) != 0)) {
      // A successful add hands the source to the archive, so it is freed here only when the add
      // failed.
      if (s && index < 0) zip_source_free(s);
      std::string text = zip_strerror(za);
      zip_discard(za);
      zip_source_free(out);
      throw PackError("zip: " + text);
    }
  }
  if (zip_close(za) != 0) {
    std::string text = zip_strerror(za);
    zip_discard(za);
    zip_source_free(out);
    throw PackError("zip: " + text);
  }
  std::vector<std::uint8_t> bytes;
  if (zip_source_open(out) == 0) {
    zip_source_seek(out, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(out)));
    zip_source_seek(out, 0, SEEK_SET);
    if (!bytes.empty() && zip_source_read(out, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
      bytes.clear();
    zip_source_close(out);
  }
  zip_source_free(out);
  // A short read ends up here too, since it clears the bytes.
  if (bytes.empty()) throw PackError("zip: nothing written");
  return bytes;
}

}  // namespace qelpack
