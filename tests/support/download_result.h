#pragma once
// What one loader request handed to its callback, for tests of the HTTP loader.
#include <string>

#include "core/QelWWWLoader.h"

struct DownloadResult {
  int calls = 0;
  bool ok = false;
  Base::QelWWWLoader::Bytes data;

  std::string text() const { return data ? std::string(data->begin(), data->end()) : "<null>"; }
  // A callback that records into this result (which must outlive the request).
  Base::QelWWWLoader::CompleteCallback Into() {
    return [this](const std::string&, bool success, const Base::QelWWWLoader::Bytes& bytes) {
      ++calls;
      ok = success;
      data = bytes;
    };
  }
};
