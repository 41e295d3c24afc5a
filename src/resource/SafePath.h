#pragma once
// The one gate through which a name from outside (a remote list, a downloaded entry, an index file, a file
// name taken from a URL, a language code) becomes a path. Writers and deleters never join such a name to
// a folder by hand.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Base::Resource {

// A name refused by the gate. Callers treat it as an error of that one entry.
class UnsafePathException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SafePath {
 public:
  // "/"-separated segments, none empty, "." or ".."; no "\", ":" or NUL anywhere; no leading "/".
  static bool IsRelativeName(std::string_view name);
  // One segment of a relative name: no "/" at all.
  static bool IsFileName(std::string_view name);
  // One segment of [a-z0-9_-].
  static bool IsLanguageCode(std::string_view code);

  // Each throws UnsafePathException naming the refused text.
  static void RequireRelativeName(std::string_view name);
  static void RequireFileName(std::string_view name);
  static void RequireLanguageCode(std::string_view code);

  // `folder` + "/" + a checked relative name (one "/" between them whether or not `folder` ends in one).
  // Every segment being a plain name keeps the result inside `folder`.
  static std::string Join(std::string_view folder, std::string_view relativeName);
  // The same for a single file name.
  static std::string JoinFileName(std::string_view folder, std::string_view fileName);
};

}  // namespace Base::Resource
