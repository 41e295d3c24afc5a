/*
 * Reads built test modules from disk and signs bytes with throwaway Ed25519 keys through OpenSSL.
 * Each SigningKey owns one key pair from construction to destruction, and Sign and PublicHex both
 * use that pair, so a signature verifies only against the hex from the same object.
 */
#include "support/module_fixture.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace modulefx {

std::vector<std::uint8_t> ModuleBytes(const std::string& variant) {
  const std::string path = std::string(QEL_TEST_MODULE_DIR) + "/module_" + variant + ".so";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no test module " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  // The checks run left to right, so a null context is never used. Key generation allocates the
  // pair into the null impl_->key, which the destructor later frees.
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &impl_->key) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
}

SigningKey::~SigningKey() { EVP_PKEY_free(impl_->key); }

std::string SigningKey::PublicHex() const {
  unsigned char raw[32];
  std::size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(impl_->key, raw, &len) != 1 || len != 32) throw std::runtime_error("no raw key");
  std::string hex;
  // Two digits and the terminator that snprintf writes. The zero padding turns byte 5 into "05",
  // which keeps 32 bytes at 64 digits.
  char two[3];
  for (unsigned char b : raw) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::vector<std::uint8_t> SigningKey::Sign(const std::vector<std::uint8_t>& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<std::uint8_t> sig(64);
  std::size_t len = sig.size();
  // Ed25519 takes no separate digest, hence the null type, and signs the whole message in one
  // call. `len` goes in as the buffer's size and comes back as the signature's.
  const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key) == 1 &&
                  EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size()) == 1 && len == 64;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("Ed25519 signing failed");
  return sig;
}

}  // namespace modulefx
