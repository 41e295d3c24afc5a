#pragma once
// Detached Ed25519 signatures and the hex text keys are written in.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Base {

// True only for a 32-byte public key and a 64-byte signature that verifies over the whole message.
bool VerifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

// The bytes of an even-length text of hex digits (either case); null for anything else.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text);

}  // namespace Base
