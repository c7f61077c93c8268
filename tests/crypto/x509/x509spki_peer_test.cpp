// Signed public keys and challenges exchanged with GnuTLS (native leg), on
// random challenges: the SPKAC parts signed here verify under GnuTLS's
// gnutls_pubkey_verify_data2 with the key read from their own public-key
// information (and a changed part does not), and GnuTLS's signatures over
// the same parts, put in place of ours, verify here.

#include <gtest/gtest.h>

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_spki.h"
#include "internal/mem.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector rather than an error, so callers have to
// notice it themselves.
bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Starting from a null out makes the encoder allocate the buffer, which is copied and then
// released with VNR_free. A failed encoding comes back as an empty vector.
template <class T>
bytes der(const T *v, int (*i2d)(const T *, unsigned char **)) {
    unsigned char *out = nullptr;
    const int n = i2d(v, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

// Borrows the vector's storage without copying: the vector must outlive the datum and must not be
// resized meanwhile. The cast is there because the datum's pointer is not const.
gnutls_datum_t datum(const bytes &b) {
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), static_cast<unsigned int>(b.size())};
}

class SpkiPeerTest : public vnrtest::QueueCheckedTest {};

TEST_F(SpkiPeerTest, SignaturesBothWaysWithGnuTLS) {
    struct Row {
        const char *key;
        const EVP_MD *md;
        gnutls_sign_algorithm_t algo;
    };
    // md and algo must name the same scheme, since each side checks what the other signed. Ed25519
    // takes no separate digest, hence the null md.
    const Row rows[] = {
        {"go-rsa2048-p8.der", EVP_sha256(), GNUTLS_SIGN_RSA_SHA256},
        {"go-ec-p256-p8.der", EVP_sha256(), GNUTLS_SIGN_ECDSA_SHA256},
        {"go-ed25519-p8.der", nullptr, GNUTLS_SIGN_EDDSA_ED25519},
    };
    // The fixed seed repeats the same challenges on every run; the generator sits outside the
    // loop, so it carries on from key to key instead of restarting.
    std::mt19937 rng(20270104);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        const bytes p8 = read_file(std::string(VNR_KEY_TEST_DATA) + "/" + row.key);
        // The decoder advances the pointer it is given, so it gets a copy and p8 stays whole for
        // the GnuTLS import below.
        const unsigned char *p = p8.data();
        EVP_PKEY *k = d2i_AutoPrivateKey(nullptr, &p, long(p8.size()));
        ASSERT_NE(nullptr, k);

        gnutls_x509_privkey_t xkey = nullptr;
        gnutls_privkey_t gkey = nullptr;
        ASSERT_EQ(0, gnutls_x509_privkey_init(&xkey));
        gnutls_datum_t p8d = datum(p8);
        ASSERT_EQ(0, gnutls_x509_privkey_import_pkcs8(xkey, &p8d, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN));
        ASSERT_EQ(0, gnutls_privkey_init(&gkey));
        // With AUTO_RELEASE gkey takes over xkey, so only gkey is deinitialised at the end.
        ASSERT_EQ(0, gnutls_privkey_import_x509(gkey, xkey, GNUTLS_PRIVKEY_IMPORT_AUTO_RELEASE));

        for (int i = 0; i < 8; i++) {
            // Lengths run from 0 to 63, so an empty challenge is possible; the characters run from
            // 32 (space) to 32 + 94 = 126 (tilde).
            std::string challenge(rng() % 64, ' ');
            for (char &c : challenge) c = static_cast<char>(' ' + rng() % 95);
            SCOPED_TRACE(challenge);
            NETSCAPE_SPKI *s = NETSCAPE_SPKI_new();
            ASSERT_NE(nullptr, s);
            ASSERT_EQ(1, NETSCAPE_SPKI_set_pubkey(s, k));
            // The challenge is part of what gets signed, so it has to be set before signing.
            ASSERT_EQ(1, ASN1_STRING_set(s->spkac->challenge, challenge.data(), int(challenge.size())));
            ASSERT_LT(0, NETSCAPE_SPKI_sign(s, k, row.md));

            // Ours, verified by GnuTLS under the key of the signed part.
            const bytes spkac = der(s->spkac, i2d_NETSCAPE_SPKAC);
            const bytes spki = der(s->spkac->pubkey, i2d_X509_PUBKEY);
            const bytes sig(ASN1_STRING_get_data(s->signature),
                            ASN1_STRING_get_data(s->signature) + ASN1_STRING_get_length(s->signature));
            gnutls_pubkey_t pub = nullptr;
            ASSERT_EQ(0, gnutls_pubkey_init(&pub));
            gnutls_datum_t spkid = datum(spki), data = datum(spkac), sigd = datum(sig);
            ASSERT_EQ(0, gnutls_pubkey_import(pub, &spkid, GNUTLS_X509_FMT_DER));
            // GnuTLS reports failure as a negative code, so zero or more means verified.
            EXPECT_LE(0, gnutls_pubkey_verify_data2(pub, row.algo, 0, &data, &sigd));
            bytes changed = spkac;
            // The challenge is the last field of the encoding, so this flips a bit of its final
            // character, or of its zero length octet when it is empty. Working on a copy leaves
            // spkac intact for GnuTLS to sign below.
            changed.back() ^= 0x01;
            gnutls_datum_t changedd = datum(changed);
            EXPECT_GT(0, gnutls_pubkey_verify_data2(pub, row.algo, 0, &changedd, &sigd));
            gnutls_pubkey_deinit(pub);

            // GnuTLS's, over the same part, verified here.
            gnutls_datum_t gsig{nullptr, 0};
            ASSERT_EQ(0, gnutls_privkey_sign_data2(gkey, row.algo, 0, &data, &gsig));
            // Only the signature bytes are replaced; the algorithm recorded when signing stays and
            // must match row.algo.
            ASSERT_EQ(1, ASN1_STRING_set(s->signature, gsig.data, int(gsig.size)));
            gnutls_free(gsig.data);
            EXPECT_EQ(1, NETSCAPE_SPKI_verify(s, k));
            // And through the Base64 form.
            char *b64 = NETSCAPE_SPKI_b64_encode(s);
            // Length 0 has the decoder take the text up to its terminating NUL.
            NETSCAPE_SPKI *back = NETSCAPE_SPKI_b64_decode(b64, 0);
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(1, NETSCAPE_SPKI_verify(back, k));
            NETSCAPE_SPKI_free(back);
            VNR_free(b64);
            NETSCAPE_SPKI_free(s);
        }
        gnutls_privkey_deinit(gkey);
        EVP_PKEY_free(k);
    }
}

}  // namespace
