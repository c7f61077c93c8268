// EME-OAEP encoding and its check (RFC 8017 7.1.1 step 2, 7.1.2 step 3).
// Constant time in the decrypted block for the check (every byte read,
// every decision a mask, the message moved by masked passes; the one
// failure reason is raised on every path and cleared when the block was
// good); the encoder has no secret input but the seed, which it only
// hashes and XORs.

#include <cstring>

#include "dravik/evp.h"
#include "dravik/rand.h"
#include "dravik/rsa_padding.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "rsa_pad_local.h"

using namespace vnr::rsapad;
namespace ct = vnr::ct;

extern "C" int vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(VNR_LIB_CTX *libctx, unsigned char *to, int tlen,
                                                      const unsigned char *from, int flen, const unsigned char *label,
                                                      int llen, const EVP_MD *md, const EVP_MD *mgf1md) {
    if (md == nullptr) md = EVP_sha1();
    if (mgf1md == nullptr) mgf1md = md;
    const int mdlen = EVP_MD_get_size(md);
    if (mdlen <= 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_LENGTH, 0);
    if (flen < 0 || llen < 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_LENGTH, 0);
    // The message test comes first (RFC 8017 7.1.1 step 1b).
    if (flen > tlen - 2 * mdlen - 2) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, 0);
    if (tlen - 1 < 2 * mdlen + 1) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL, 0);

    to[0] = 0;
    unsigned char *seed = to + 1;
    unsigned char *db = to + mdlen + 1;
    const int dblen = tlen - mdlen - 1;
    if (!EVP_Digest(label, static_cast<size_t>(llen), db, nullptr, md, nullptr)) return 0;
    std::memset(db + mdlen, 0, static_cast<size_t>(tlen - flen - 2 * mdlen - 2));
    db[dblen - flen - 1] = 0x01;
    if (flen > 0) std::memcpy(db + dblen - flen, from, static_cast<size_t>(flen));
    if (RAND_bytes_ex(libctx, seed, static_cast<size_t>(mdlen), 0) <= 0) return 0;

    auto *dbmask = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(dblen)));
    if (dbmask == nullptr) return 0;
    vnr::scope_exit free_mask([&] { VNR_clear_free(dbmask, static_cast<size_t>(dblen)); });
    unsigned char seedmask[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe(seedmask, sizeof seedmask);
    if (PKCS1_MGF1(dbmask, dblen, seed, mdlen, mgf1md) < 0) return 0;
    for (int i = 0; i < dblen; i++) db[i] ^= dbmask[i];
    if (PKCS1_MGF1(seedmask, mdlen, db, dblen, mgf1md) < 0) return 0;
    for (int i = 0; i < mdlen; i++) seed[i] ^= seedmask[i];
    return 1;
}

extern "C" int RSA_padding_add_PKCS1_OAEP_mgf1(unsigned char *to, int tlen, const unsigned char *from, int flen,
                                               const unsigned char *label, int llen, const EVP_MD *md,
                                               const EVP_MD *mgf1md) {
    return vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, to, tlen, from, flen, label, llen, md, mgf1md);
}

extern "C" int RSA_padding_add_PKCS1_OAEP(unsigned char *to, int tlen, const unsigned char *from, int flen,
                                          const unsigned char *label, int llen) {
    return vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, to, tlen, from, flen, label, llen, nullptr, nullptr);
}

extern "C" int RSA_padding_check_PKCS1_OAEP_mgf1(unsigned char *to, int tlen, const unsigned char *from, int flen,
                                                 int num, const unsigned char *label, int llen, const EVP_MD *md,
                                                 const EVP_MD *mgf1md) {
    if (md == nullptr) md = EVP_sha1();
    if (mgf1md == nullptr) mgf1md = md;
    const int mdlen = EVP_MD_get_size(md);
    if (tlen <= 0 || flen <= 0 || mdlen <= 0 || llen < 0) return -1;
    // Public lengths (RFC 8017 7.1.2 step 1): a modulus too short for two
    // digests or a block longer than the modulus.
    if (num < flen || num < 2 * mdlen + 2) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR, -1);

    const size_t n = static_cast<size_t>(num), hlen = static_cast<size_t>(mdlen);
    const size_t dblen = n - hlen - 1;
    auto *db = static_cast<unsigned char *>(VNR_alloc(dblen));
    auto *em = static_cast<unsigned char *>(VNR_alloc(n));
    unsigned char seed[EVP_MAX_MD_SIZE];
    vnr::scope_exit clean([&] {
        VELNOR_wipe(seed, sizeof seed);
        if (db != nullptr) VNR_clear_free(db, dblen);
        if (em != nullptr) VNR_clear_free(em, n);
    });
    if (db == nullptr || em == nullptr) return -1;
    copy_right_aligned(em, n, from, static_cast<size_t>(flen));

    size_t good = ct::mask_zero(static_cast<size_t>(em[0]));
    const unsigned char *masked_seed = em + 1;
    const unsigned char *masked_db = em + 1 + hlen;
    if (PKCS1_MGF1(seed, mdlen, masked_db, static_cast<long>(dblen), mgf1md) < 0) return -1;
    for (size_t i = 0; i < hlen; i++) seed[i] ^= masked_seed[i];
    if (PKCS1_MGF1(db, static_cast<long>(dblen), seed, mdlen, mgf1md) < 0) return -1;
    for (size_t i = 0; i < dblen; i++) db[i] ^= masked_db[i];

    unsigned char phash[EVP_MAX_MD_SIZE];
    if (!EVP_Digest(label, static_cast<size_t>(llen), phash, nullptr, md, nullptr)) return -1;
    good &= size_t{0} - (ct::mask_equal_bytes(db, phash, hlen) & 1);

    // PS (zeros) up to the first 0x01; any other byte before it fails.
    size_t found_one = 0, one_index = 0;
    for (size_t i = hlen; i < dblen; i++) {
        const size_t is_zero = ct::mask_zero(static_cast<size_t>(db[i]));
        const size_t is_one = ct::mask_eq(static_cast<size_t>(db[i]), size_t{1});
        one_index = ct::select(~found_one & is_one, i, one_index);
        found_one |= is_one;
        good &= found_one | is_zero;
    }
    good &= found_one;
    const size_t mlen = dblen - one_index - 1;
    good &= ct::mask_ge(static_cast<size_t>(tlen), mlen);

    // The message to db[hlen + 1] whatever its length, then out under the
    // mask.
    const size_t span = dblen - hlen - 1;
    shift_down_ct(db, dblen, hlen + 1, span - mlen);
    const size_t room = static_cast<size_t>(tlen) < span ? static_cast<size_t>(tlen) : span;
    for (size_t i = 0; i < room; i++) {
        auto m = static_cast<unsigned char>(good & ct::mask_lt(i, mlen));
        to[i] = static_cast<unsigned char>((db[hlen + 1 + i] & m) | (to[i] & ~m));
    }
    // One reason for every failure, raised always and cleared when good.
    VNR_RAISE(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR);
    vnr_err_flag_newest_cleared(static_cast<int>(good & 1));
    return ct::select_int(static_cast<unsigned>(good), static_cast<int>(mlen), -1);
}

extern "C" int RSA_padding_check_PKCS1_OAEP(unsigned char *to, int tlen, const unsigned char *from, int flen, int num,
                                            const unsigned char *label, int llen) {
    return RSA_padding_check_PKCS1_OAEP_mgf1(to, tlen, from, flen, num, label, llen, nullptr, nullptr);
}
