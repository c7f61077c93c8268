// Checks of a key family's SubjectPublicKeyInfo slots that every family's
// tests share: a peer's DER read through the legacy reader to the peer's
// key and written again by every writer, and a refusal of the pub_decode
// slot with its reason, the key object left without a key and the reader
// leaving its input unmoved; and the newest error's library and reason.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "der_bytes.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/x509.h"
#include "test_helpers.h"
#include "vectors.h"

namespace vnrtest {

// The library and reason of the newest entry on the error queue, the
// queue emptied.
inline std::pair<int, int> take_newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

// The legacy reader makes a key of type id equal to priv from all of der;
// i2d_PUBKEY of it and of priv, and a record set from priv, write der.
inline void expect_spki_round_trip(const std::vector<unsigned char> &der, int id, EVP_PKEY *priv) {
    using vectors::to_hex;
    const unsigned char *p = der.data();
    EVP_PKEY *pk = vnr_d2i_PUBKEY_legacy(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(der.data() + der.size(), p);
    EXPECT_EQ(id, EVP_PKEY_get_id(pk));
    EXPECT_EQ(1, EVP_PKEY_eq(pk, priv));
    EXPECT_EQ(to_hex(der), to_hex(der_allocated(pk, i2d_PUBKEY)));
    EVP_PKEY_free(pk);

    EXPECT_EQ(to_hex(der), to_hex(der_allocated(priv, i2d_PUBKEY)));
    X509_PUBKEY *xpk = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&xpk, priv));
    EXPECT_EQ(to_hex(der), to_hex(der_allocated(xpk, i2d_X509_PUBKEY)));
    X509_PUBKEY_free(xpk);
}

// der is a well-formed record (which decodes without a key and leaves
// nothing on the queue) that the pub_decode slot of type refuses with the
// newest entry (lib, reason), keeping no key; the legacy reader refuses it
// with its input unmoved.
inline void expect_spki_refused(const std::vector<unsigned char> &der, int type, int lib, int reason) {
    const unsigned char *p = der.data();
    X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, xpk);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(pk, type));
    EXPECT_EQ(0, pk->ameth->pub_decode(pk, xpk));
    EXPECT_EQ(std::make_pair(lib, reason), take_newest_reason());
    EXPECT_EQ(nullptr, pk->pkey);
    EVP_PKEY_free(pk);
    X509_PUBKEY_free(xpk);

    p = der.data();
    EVP_PKEY *read = vnr_d2i_PUBKEY_legacy(nullptr, &p, long(der.size()));
    EXPECT_EQ(nullptr, read);
    EVP_PKEY_free(read);
    EXPECT_EQ(der.data(), p);
    ERR_clear_queue();
}

}  // namespace vnrtest
