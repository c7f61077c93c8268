// The named groups and the shared secret against independent peers: each
// RFC 7919 group's p, q and g equal GnuTLS's and Botan's, each RFC 3526
// group's p equals Botan's, and on random keys of several groups the
// public values and secrets equal GMP's modular exponentiation.

#include <gtest/gtest.h>

#include <gmp.h>
#include <gnutls/gnutls.h>

#include <botan/bigint.h>
#include <botan/dl_group.h>

#include <string>
#include <vector>

#include "dravik/dh.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

class DhPeerTest : public vnrtest::QueueClearedTest {};

bytes bin(const BIGNUM *b) {
    bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// Big-endian bytes without leading zeros.
bytes trimmed(const unsigned char *p, size_t n) {
    size_t i = 0;
    while (i < n && p[i] == 0) i++;
    return bytes(p + i, p + n);
}

bytes botan_bytes(const Botan::BigInt &v) {
    const std::vector<uint8_t> e = Botan::BigInt::encode(v);
    return bytes(e.begin(), e.end());
}

TEST_F(DhPeerTest, NamedGroupsEqualThePeers) {
    struct Ffdhe {
        int nid;
        const gnutls_datum_t *p, *q, *g;
        const char *botan;
    } ffdhe[] = {
        {1126, &gnutls_ffdhe_2048_group_prime, &gnutls_ffdhe_2048_group_q, &gnutls_ffdhe_2048_group_generator,
         "ffdhe/ietf/2048"},
        {1127, &gnutls_ffdhe_3072_group_prime, &gnutls_ffdhe_3072_group_q, &gnutls_ffdhe_3072_group_generator,
         "ffdhe/ietf/3072"},
        {1128, &gnutls_ffdhe_4096_group_prime, &gnutls_ffdhe_4096_group_q, &gnutls_ffdhe_4096_group_generator,
         "ffdhe/ietf/4096"},
        {1129, &gnutls_ffdhe_6144_group_prime, &gnutls_ffdhe_6144_group_q, &gnutls_ffdhe_6144_group_generator,
         "ffdhe/ietf/6144"},
        {1130, &gnutls_ffdhe_8192_group_prime, &gnutls_ffdhe_8192_group_q, &gnutls_ffdhe_8192_group_generator,
         "ffdhe/ietf/8192"},
    };
    for (const Ffdhe &f : ffdhe) {
        SCOPED_TRACE(f.nid);
        DH *dh = DH_new_by_nid(f.nid);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(trimmed(f.p->data, f.p->size), bin(DH_get0_p(dh)));
        EXPECT_EQ(trimmed(f.q->data, f.q->size), bin(DH_get0_q(dh)));
        EXPECT_EQ(trimmed(f.g->data, f.g->size), bin(DH_get0_g(dh)));
        Botan::DL_Group group(f.botan);
        EXPECT_EQ(botan_bytes(group.get_p()), bin(DH_get0_p(dh)));
        DH_free(dh);
    }
    struct Modp {
        int nid;
        const char *botan;
    } modp[] = {{1212, "modp/ietf/1536"}, {1213, "modp/ietf/2048"}, {1214, "modp/ietf/3072"},
                {1215, "modp/ietf/4096"}, {1216, "modp/ietf/6144"}, {1217, "modp/ietf/8192"}};
    for (const Modp &m : modp) {
        SCOPED_TRACE(m.nid);
        DH *dh = DH_new_by_nid(m.nid);
        ASSERT_NE(nullptr, dh);
        Botan::DL_Group group(m.botan);
        EXPECT_EQ(botan_bytes(group.get_p()), bin(DH_get0_p(dh)));
        EXPECT_EQ(botan_bytes(group.get_g()), bin(DH_get0_g(dh)));
        DH_free(dh);
    }
}

// y = g^x mod p and z = y'^x mod p equal GMP's, padded to the size of p.
TEST_F(DhPeerTest, SecretsEqualGmp) {
    mpz_t p, g, x, y, z, t;
    mpz_inits(p, g, x, y, z, t, nullptr);
    auto to_mpz = [](mpz_t r, const BIGNUM *b) {
        const bytes v = bin(b);
        mpz_import(r, v.size(), 1, 1, 0, 0, v.data());
    };
    auto from_mpz = [](const mpz_t v, size_t n) {
        bytes out(n, 0);
        size_t count = 0;
        std::vector<unsigned char> raw((mpz_sizeinbase(v, 2) + 7) / 8 + 1);
        mpz_export(raw.data(), &count, 1, 1, 0, 0, v);
        std::copy(raw.begin(), raw.begin() + count, out.end() - count);
        return out;
    };
    for (int nid : {1126, 1127, 1212, 1213}) {
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(nid);
            DH *a = DH_new_by_nid(nid), *b = DH_new_by_nid(nid);
            ASSERT_EQ(1, DH_generate_key(a));
            ASSERT_EQ(1, DH_generate_key(b));
            to_mpz(p, DH_get0_p(a));
            to_mpz(g, DH_get0_g(a));
            to_mpz(x, DH_get0_priv_key(a));
            mpz_powm(t, g, x, p);
            const size_t n = static_cast<size_t>(DH_size(a));
            EXPECT_EQ(from_mpz(t, n), [&] {
                bytes v(n);
                BN_bn2binpad(DH_get0_pub_key(a), v.data(), static_cast<int>(n));
                return v;
            }());
            to_mpz(y, DH_get0_pub_key(b));
            mpz_powm(z, y, x, p);
            bytes ours(n);
            ASSERT_EQ(static_cast<int>(n), DH_compute_key_padded(ours.data(), DH_get0_pub_key(b), a));
            EXPECT_EQ(from_mpz(z, n), ours);
            DH_free(a);
            DH_free(b);
        }
    }
    mpz_clears(p, g, x, y, z, t, nullptr);
}

}  // namespace
