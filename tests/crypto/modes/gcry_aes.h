// A libgcrypt AES handle in one mode with its key set, closed on scope
// exit: the independent peer of the mode differential tests.
#ifndef VNR_TESTS_GCRY_AES_H
#define VNR_TESTS_GCRY_AES_H

#include <gtest/gtest.h>
#include <gcrypt.h>

#include <vector>

namespace vnrtest::aead {

inline int gcry_algo(const std::vector<unsigned char> &key) {
    return key.size() == 16 ? GCRY_CIPHER_AES128 : key.size() == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
}

struct Gcry {
    Gcry(int mode, const std::vector<unsigned char> &key) {
        EXPECT_NE(nullptr, gcry_check_version(nullptr));
        EXPECT_EQ(0u, gcry_cipher_open(&h, gcry_algo(key), mode, 0));
        EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    }
    ~Gcry() { gcry_cipher_close(h); }
    Gcry(const Gcry &) = delete;
    Gcry &operator=(const Gcry &) = delete;
    gcry_cipher_hd_t h{};
};

}  // namespace vnrtest::aead

#endif
