// RSA encryption and RSASVE under concurrent callers: eight tasks share one
// 2048-bit key object, each with contexts of its own, and encrypt, decrypt
// (OAEP, and PKCS#1 v1.5 with implicit rejection of a broken block),
// encapsulate and decapsulate at once (label tsan: the ThreadSanitizer leg
// runs it).  The key's blinding records and Montgomery caches are what the
// tasks share.

#include "rsa_enc_test_util.h"

#include "test_helpers.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace rsaenctest;

class RsaEncTasksTest : public vnrtest::QueueClearedTest {};

Ctx start(EVP_PKEY *pk, int (*init)(EVP_PKEY_CTX *, const VNR_PARAM *), const char *pad) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    char buf[16] = {};
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("pad-mode", buf, 0), VNR_PARAM_make_end()};
    if (pad) {
        std::snprintf(buf, sizeof buf, "%s", pad);
        p[0].data_size = std::strlen(buf);
    }
    return ctx && init(ctx.get(), pad ? p : nullptr) == 1 ? std::move(ctx) : nullptr;
}

TEST_F(RsaEncTasksTest, EightTasksShareOneKey) {
    Pkey key = key_from_test(rsatest::kRsa2048);
    ASSERT_TRUE(key);
    // A block of type 3: implicit rejection answers it with the same
    // substitute in every task.
    Bytes broken(256, 0x33);
    broken[0] = 0;
    {
        Ctx raw = start(key.get(), EVP_PKEY_encrypt_init_ex, "none");
        ASSERT_TRUE(raw);
        Bytes ct(256);
        size_t len = ct.size();
        ASSERT_EQ(1, EVP_PKEY_encrypt(raw.get(), ct.data(), &len, broken.data(), broken.size()));
        broken = ct;
    }
    Bytes substitute(256);
    {
        Ctx dec = start(key.get(), EVP_PKEY_decrypt_init_ex, nullptr);
        size_t len = substitute.size();
        ASSERT_EQ(1, EVP_PKEY_decrypt(dec.get(), substitute.data(), &len, broken.data(), broken.size()));
        substitute.resize(len);
    }
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        Ctx enc = start(key.get(), EVP_PKEY_encrypt_init_ex, "oaep");
        Ctx dec = start(key.get(), EVP_PKEY_decrypt_init_ex, "oaep");
        Ctx v15 = start(key.get(), EVP_PKEY_decrypt_init_ex, nullptr);
        Ctx encap = start(key.get(), EVP_PKEY_encapsulate_init, nullptr);
        Ctx decap = start(key.get(), EVP_PKEY_decapsulate_init, nullptr);
        if (!enc || !dec || !v15 || !encap || !decap) return;
        for (int round = 0; round < 10; ++round) {
            const Bytes m(static_cast<size_t>(1 + i * 10 + round), static_cast<unsigned char>(i));
            Bytes ct(256), back(256), s(256), z(256), zz(256);
            size_t len = ct.size(), blen = back.size(), slen = s.size(), zlen = z.size(), zzlen = zz.size();
            if (EVP_PKEY_encrypt(enc.get(), ct.data(), &len, m.data(), m.size()) != 1 ||
                EVP_PKEY_decrypt(dec.get(), back.data(), &blen, ct.data(), len) != 1 || Bytes(back.begin(), back.begin() + static_cast<long>(blen)) != m)
                return;
            if (EVP_PKEY_decrypt(v15.get(), s.data(), &slen, broken.data(), broken.size()) != 1 ||
                Bytes(s.begin(), s.begin() + static_cast<long>(slen)) != substitute)
                return;
            if (EVP_PKEY_encapsulate(encap.get(), ct.data(), &len, z.data(), &zlen) != 1 ||
                EVP_PKEY_decapsulate(decap.get(), zz.data(), &zzlen, ct.data(), len) != 1 || z != zz)
                return;
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
}

}  // namespace
