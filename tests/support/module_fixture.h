#pragma once
// The game-logic modules the test build makes, and Ed25519 keys made per test to sign them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace modulefx {

// "a", "b" (working builds that log "GameManager.Initialize build=<v> object=<name> debug=<flag>"),
// "throws", "notype", "nomethod", "notable", "abi".
std::vector<std::uint8_t> ModuleBytes(const std::string& variant);

class SigningKey {
 public:
  SigningKey();  // a fresh key pair
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  // The public key as 64 hex digits, as the setting holds it.
  std::string PublicHex() const;
  // A detached signature: 64 bytes.
  std::vector<std::uint8_t> Sign(const std::vector<std::uint8_t>& message) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace modulefx
