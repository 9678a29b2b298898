/*
 * Hashes a byte string with OpenSSL's one-shot digest call and returns the result in hexadecimal,
 * throwing std::runtime_error if the library reports failure.
 */
#include "platform/engine/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/engine/Hex.h"

namespace eng {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return HexEncode(std::span<const unsigned char>(digest, size));
}

}  // namespace eng
