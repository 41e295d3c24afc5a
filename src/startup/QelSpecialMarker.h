#pragma once
// The device mark: asks the server whether this device is to be treated as a reviewer's. Main thread only.
#include <string>
#include <string_view>

#include "startup/QelBaseDownloader.h"

namespace Base::StartUp {

class QelSpecialMarker : public QelBaseDownloader {
 public:
  static QelSpecialMarker& Singleton();

  std::string_view ClassName() const override { return "QelSpecialMarker"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelSpecialMarker"; }
  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;
  // The template filled with {0} channel id and {1} the device's unique identifier (percent-encoded).
  std::string getDownloadUrl() override;

  std::string ip;
  bool Marked = false;
  std::string Content;

 private:
  friend class DownloaderSlot<QelSpecialMarker>;
  QelSpecialMarker() = default;
};

}  // namespace Base::StartUp
