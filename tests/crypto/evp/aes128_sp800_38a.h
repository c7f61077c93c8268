// The AES-128 examples of SP 800-38A appendix F that the reused-context
// tests share: the key, the four-block plaintext and, per mode, the IV and
// the ciphertext (F.1.1, F.2.1, F.5.1; the decryptions F.1.2, F.2.2 and
// F.5.2 are the same texts the other way).
#pragma once

#include <string>
#include <vector>

namespace sp800_38a {

constexpr const char *kKey = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char *kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

struct Example {
    const char *name;
    const char *iv;  // none in ECB: a 16-byte one given is ignored
    const char *cipher;
};

constexpr Example kCbc = {"AES-128-CBC", "000102030405060708090a0b0c0d0e0f",
                          "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                          "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"};
constexpr Example kCtr = {"AES-128-CTR", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
                          "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                          "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"};
constexpr Example kEcb = {"AES-128-ECB", "000102030405060708090a0b0c0d0e0f",
                          "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                          "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"};

// An example as bytes.
struct Vector {
    const char *name;
    std::vector<unsigned char> iv;
    std::vector<unsigned char> cipher;  // of the plaintext under the key
};

inline std::vector<unsigned char> unhex(const char *h) {
    std::vector<unsigned char> out;
    for (; h[0] && h[1]; h += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
    return out;
}

inline Vector vector(const Example &e) { return {e.name, unhex(e.iv), unhex(e.cipher)}; }

}  // namespace sp800_38a
