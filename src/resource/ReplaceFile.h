#pragma once
// Whole-file writes that never leave a torn file: the bytes go to a temporary name unique to the call and
// are renamed over the target.
#include <cstdint>
#include <string_view>
#include <vector>

namespace Base::Resource {

// Writes `bytes` to `path`, making its folder when missing. A kill or a full disk leaves the old file or
// the new one. A failure throws platform::IOException, keeps the old file and removes the temporary.
// Callable from any thread.
void ReplaceFileBytes(std::string_view path, const std::vector<std::uint8_t>& bytes);

// The temporaries a killed process left behind: files named as ReplaceFileBytes names them ("<target>.tmp"
// and digits). Only for targets no other writer is busy with. File system errors reach the caller.
bool IsReplaceTemporary(std::string_view path);
void RemoveTemporariesOf(std::string_view target);  // beside one target
void RemoveTemporariesIn(std::string_view folder);  // anywhere under a folder

}  // namespace Base::Resource
