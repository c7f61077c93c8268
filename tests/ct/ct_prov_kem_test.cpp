// Constant time of decapsulation through the default provider's KEM
// implementations and the key front end (EVP_PKEY_decapsulate): run under
// valgrind's memcheck (label ct-valgrind) with the key's private parts
// marked undefined, a branch or memory index that depends on them fails
// the test; natively it checks the values only.
//
// Secret inputs, marked in the key record the key manager holds
// (ct_prov_marks.h): ML-KEM-768's s-hat and rejection secret z (so the
// decrypted message, the re-encryption, its comparison with the ciphertext
// and the choice between the real and the implicit-rejection secret);
// both halves of an X25519MLKEM768 key; the X25519 private key and the
// P-256 private scalar of DHKEM (RFC 9180 section 4.1: DH, the
// ExtractAndExpand over it).  The ciphertexts of ML-KEM and of the hybrid
// and the X25519 encapsulated key are marked too, so that nothing branches
// on what the re-encryption is compared with nor on the peer's share; the
// P-256 encapsulated key is decoded and checked as a point, public work,
// and stays unmarked.  Public: every length, and the answer of each call
// with the secret it wrote (revealed after the call, as a caller reads
// them).  Covered: a valid
// ciphertext and altered ones (ML-KEM's implicit-rejection path; for the
// hybrid, either half altered; for DHKEM another public value, or an
// encoding the point check refuses), each secret equal to the one of an
// unmarked decapsulation.  ML-KEM and the hybrid run on every Keccak row
// this processor reaches, DHKEM(P-256) on every row of the big-number word
// routines.

#include "ct_prov_marks.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace cttest;
using namespace ctprov;

struct Case {
    const char *label;
    const char *type, *curve;  // the key of EVP_PKEY_keygen_by_name
    Marker marker;
    const char *op;  // the KEM "operation", or null
    Rows rows;       // the implementation rows walked
    bool mark_ct;    // the ciphertext marked too
};

const Case kCases[] = {
    {"ML-KEM-768", "ML-KEM-768", nullptr, mark_ml_kem, nullptr, Rows::kKeccak, true},
    {"X25519MLKEM768", "X25519MLKEM768", nullptr, mark_mlx_x25519, nullptr, Rows::kKeccak, true},
    {"DHKEM(X25519)", "X25519", nullptr, mark_ecx, "DHKEM", Rows::kDefault, true},
    {"DHKEM(P-256)", "EC", "P-256", mark_ec, "DHKEM", Rows::kBnWords, false},
};

std::vector<VNR_PARAM> settings(const Case &c, std::string &op) {
    std::vector<VNR_PARAM> p;
    if (c.op) {
        op = c.op;
        p.push_back(VNR_PARAM_make_utf8_string("operation", op.data(), 0));
    }
    p.push_back(VNR_PARAM_make_end());
    return p;
}

struct Result {
    int ok = 0;
    bytes secret;
    bool operator==(const Result &) const = default;
};

// One decapsulation of ct, its answer, length and secret revealed.
Result decapsulate(EVP_PKEY *pk, const Case &c, const bytes &ct) {
    std::string op;
    const std::vector<VNR_PARAM> p = settings(c, op);
    Result r;
    r.secret.assign(64, 0);
    size_t len = r.secret.size();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    if (ctx && EVP_PKEY_decapsulate_init(ctx, p.data()) == 1)
        r.ok = EVP_PKEY_decapsulate(ctx, r.secret.data(), &len, ct.data(), ct.size());
    EVP_PKEY_CTX_free(ctx);
    ct::declassify(&r.ok, sizeof r.ok);
    ct::declassify(&len, sizeof len);
    reveal(r.secret);
    r.secret.resize(r.ok == 1 ? len : 0);
    return r;
}

using CtProvKem = CtTest;

TEST_F(CtProvKem, DecapsulationWithMarkedPrivateKey) {
    each_case(kCases, [&](const Case &c) {
        EVP_PKEY *pk = EVP_PKEY_keygen_by_name(nullptr, nullptr, c.type, c.curve);
        ASSERT_NE(nullptr, pk);
        std::string op;
        const std::vector<VNR_PARAM> p = settings(c, op);
        EVP_PKEY_CTX *enc = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
        ASSERT_EQ(1, EVP_PKEY_encapsulate_init(enc, p.data()));
        size_t clen = 0, slen = 0;
        ASSERT_EQ(1, EVP_PKEY_encapsulate(enc, nullptr, &clen, nullptr, &slen));
        bytes ctext(clen), secret(slen);
        ASSERT_EQ(1, EVP_PKEY_encapsulate(enc, ctext.data(), &clen, secret.data(), &slen));
        EVP_PKEY_CTX_free(enc);

        std::vector<bytes> cts = {ctext};
        for (size_t at : {size_t{0}, ctext.size() / 2, ctext.size() - 1}) {
            bytes b = ctext;
            b[at] ^= 0x04;
            cts.push_back(b);
        }
        for (size_t i = 0; i < cts.size(); ++i) {
            SCOPED_TRACE(i);
            const Result want = decapsulate(pk, c, cts[i]);
            if (i == 0) {
                EXPECT_EQ(1, want.ok);
                EXPECT_EQ(secret, want.secret);
            }
            bytes marked_ct = cts[i];
            if (c.mark_ct) cttest::secret(marked_ct);
            c.marker(pk, true);
            const Result got = decapsulate(pk, c, marked_ct);
            c.marker(pk, false);
            EXPECT_EQ(want, got);
        }
        EVP_PKEY_free(pk);
    });
    ERR_clear_queue();
}

}  // namespace
