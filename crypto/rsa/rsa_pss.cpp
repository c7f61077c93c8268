// EMSA-PSS encoding and verification (RFC 8017 9.1.1, 9.1.2) with the
// negative salt-length conventions, and the PSS restriction record of an
// RSA-PSS key (RFC 4055 3.1 defaults).  Not constant time: the encoded
// block, the digest and the salt are public in a signature.

#include <cstring>

#include "dravik/evp.h"
#include "dravik/rand.h"
#include "dravik/rsa_padding.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "rsa_pad_local.h"

namespace {

// The eight zero bytes that begin the input of the PSS hash.
constexpr unsigned char kZeroes[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// H = Hash(8 zero bytes || mHash || salt) (RFC 8017 9.1.1 steps 5-6).
bool pss_hash(unsigned char *out, const EVP_MD *md, const unsigned char *mHash, size_t hlen, const unsigned char *salt,
              size_t slen) {
    // A false result covers a failed allocation as well as each digest step. An empty salt skips
    // its update, so salt may be null when slen is 0. out needs room for the full digest.
    vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free> c(EVP_MD_CTX_new());
    return c && EVP_DigestInit_ex(c.get(), md, nullptr) && EVP_DigestUpdate(c.get(), kZeroes, sizeof kZeroes) &&
           EVP_DigestUpdate(c.get(), mHash, hlen) && (slen == 0 || EVP_DigestUpdate(c.get(), salt, slen)) &&
           EVP_DigestFinal_ex(c.get(), out, nullptr);
}

// The record's defaults (RFC 4055 3.1: SHA-1, MGF1 with SHA-1, 20 bytes
// of salt, trailer field 1).
constexpr int32_t kNidSha1 = 64, kNidMgf1 = 911, kDefaultSaltLen = 20, kDefaultTrailer = 1;

}  // namespace

namespace vnr::rsapad {

// Writes rsa_size bytes to EM. *sLen gives the wanted salt length or a negative constant and
// receives the length really used, but only on success. Returns 1 or 0, and func names the caller
// in the error entries.
int pss_encode(VNR_LIB_CTX *libctx, int modbits, int rsa_size, unsigned char *EM, const unsigned char *mHash,
               const EVP_MD *Hash, const EVP_MD *mgf1Hash, int *sLen, const char *func) {
    if (mgf1Hash == nullptr) mgf1Hash = Hash;
    const int hLen = EVP_MD_get_size(Hash);
    if (hLen <= 0) return 0;
    // The constants are first sorted into a fixed length or the largest that fits, because the
    // largest is known only once emLen is. cap stays -1 where no digest limit applies.
    int slen = *sLen;
    bool largest = false;
    int cap = -1;
    if (slen == RSA_PSS_SALTLEN_DIGEST) {
        slen = hLen;
    } else if (slen == RSA_PSS_SALTLEN_AUTO || slen == RSA_PSS_SALTLEN_MAX) {
        largest = true;
    } else if (slen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) {
        largest = true;
        cap = hLen;
    } else if (slen < RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_SLEN_CHECK_FAILED);
        return 0;
    }
    // The encoded message has modbits - 1 bits, and MSBits is how many of them lie in its first
    // byte, 0 meaning a full byte. For 2048 bits it is 7 and emLen stays 256; for 2049 bits it is
    // 0, so a zero byte is written first and emLen drops from 257 to 256.
    const int MSBits = (modbits - 1) & 0x7;
    int emLen = rsa_size;
    if (MSBits == 0) {
        *EM++ = 0;
        emLen--;
    }
    if (emLen < hLen + 2) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    if (largest) {
        // For 2048 bits and SHA-256 this gives 256 - 32 - 2 = 222 bytes, or 32 with the digest
        // cap. With 1024 bits and SHA-512 only 62 fit, so the cap of 64 has no effect.
        slen = emLen - hLen - 2;
        if (cap >= 0 && slen > cap) slen = cap;
    } else if (slen > emLen - hLen - 2) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    unsigned char *salt = nullptr;
    // Captures slen by reference, so slen must not change after the allocation or the wipe would
    // cover the wrong length.
    vnr::scope_exit free_salt([&] {
        if (salt != nullptr) VNR_clear_free(salt, static_cast<size_t>(slen));
    });
    if (slen > 0) {
        salt = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(slen)));
        if (salt == nullptr) return 0;
        if (RAND_bytes_ex(libctx, salt, static_cast<size_t>(slen), 0) <= 0) return 0;
    }
    // EM is maskedDB || H || 0xBC. With emLen 256 and SHA-256, maskedDB takes bytes 0 to 222, H
    // bytes 223 to 254 and the trailer byte 255.
    const int maskedDBLen = emLen - hLen - 1;
    unsigned char *H = EM + maskedDBLen;
    if (!pss_hash(H, Hash, mHash, static_cast<size_t>(hLen), salt, static_cast<size_t>(slen))) return 0;
    // The mask is written straight into EM, so the data block can be XORed onto it in place
    // without a second buffer.
    if (PKCS1_MGF1(EM, maskedDBLen, H, hLen, mgf1Hash) < 0) return 0;
    // DB = PS || 0x01 || salt; PS is zero, so only the rest is XORed in.
    unsigned char *p = EM + (emLen - slen - hLen - 2);
    *p++ ^= 0x01;
    for (int i = 0; i < slen; i++) *p++ ^= salt[i];
    // Clears the bits above modbits - 1, which keeps the block below the modulus. For 2048 bits
    // the mask is 0x7F.
    if (MSBits != 0) EM[0] &= static_cast<unsigned char>(0xFF >> (8 - MSBits));
    EM[emLen - 1] = 0xBC;
    *sLen = slen;
    return 1;
}

// Undoes pss_encode and recomputes the hash. EM must hold rsa_size bytes. *sLen gives the expected
// salt length, or a constant that lets the length be taken from the block, and receives the length
// found.
int pss_verify(int modbits, int rsa_size, const unsigned char *mHash, const EVP_MD *Hash, const EVP_MD *mgf1Hash,
               const unsigned char *EM, int *sLen, const char *func) {
    if (mgf1Hash == nullptr) mgf1Hash = Hash;
    const int hLen = EVP_MD_get_size(Hash);
    if (hLen <= 0) return 0;
    int slen = *sLen;
    if (slen == RSA_PSS_SALTLEN_DIGEST) {
        slen = hLen;
    } else if (slen < RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_SLEN_CHECK_FAILED);
        return 0;
    }
    const int MSBits = (modbits - 1) & 0x7;
    int emLen = rsa_size;
    // The unused top bits must be zero: bit 0x80 for a 2048-bit key. When MSBits is 0 the whole
    // first byte is tested, and it is then skipped below.
    if (EM[0] & (0xFF << MSBits)) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_FIRST_OCTET_INVALID);
        return 0;
    }
    if (MSBits == 0) {
        EM++;
        emLen--;
    }
    if (emLen < hLen + 2) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return 0;
    }
    // On verification the maximum is an exact demand: the signature must carry the largest salt
    // that fits. The negative automatic constants pass the size test below untouched.
    if (slen == RSA_PSS_SALTLEN_MAX) {
        slen = emLen - hLen - 2;
    } else if (slen > emLen - hLen - 2) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return 0;
    }
    if (EM[emLen - 1] != 0xBC) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_LAST_OCTET_INVALID);
        return 0;
    }
    // The size check above guarantees at least one byte of DB, which the padding scan relies on.
    const int maskedDBLen = emLen - hLen - 1;
    const unsigned char *H = EM + maskedDBLen;
    auto *DB = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(maskedDBLen)));
    if (DB == nullptr) return 0;
    vnr::scope_exit free_db([&] { VNR_free(DB); });
    if (PKCS1_MGF1(DB, maskedDBLen, H, hLen, mgf1Hash) < 0) return 0;
    for (int i = 0; i < maskedDBLen; i++) DB[i] ^= EM[i];
    if (MSBits != 0) DB[0] &= static_cast<unsigned char>(0xFF >> (8 - MSBits));
    int i = 0;
    while (DB[i] == 0 && i < maskedDBLen - 1) i++;
    // The scan stops at the last byte at the latest, so this read stays inside DB. A block of
    // zeros only fails here, since its last byte is not 0x01.
    if (DB[i++] != 0x01) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_SLEN_RECOVERY_FAILED);
        return 0;
    }
    // Whatever follows the 0x01 byte is the salt, possibly nothing. For 2048 bits and SHA-256 with
    // the separator at index 190, found is 223 - 191 = 32.
    const int found = maskedDBLen - i;
    if (slen != RSA_PSS_SALTLEN_AUTO && slen != RSA_PSS_SALTLEN_AUTO_DIGEST_MAX && found != slen) {
        ERR_start_entry();
        ERR_set_location(VNR_ERR_FILE, __LINE__, func);
        ERR_set_reason(ERR_LIB_RSA, RSA_R_SLEN_CHECK_FAILED, "expected: %d retrieved: %d", slen, found);
        return 0;
    }
    unsigned char H2[EVP_MAX_MD_SIZE];
    // The salt length is reported before the hashes are compared, so *sLen is already changed when
    // a mismatch returns 0.
    if (!pss_hash(H2, Hash, mHash, static_cast<size_t>(hLen), DB + i, static_cast<size_t>(found))) return 0;
    *sLen = found;
    if (std::memcmp(H2, H, static_cast<size_t>(hLen)) != 0) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
        return 0;
    }
    return 1;
}

}  // namespace vnr::rsapad

extern "C" {

// Sets the record to the values that the getters report for a null pointer.
int vnr_rsa_pss_settings_set_defaults(RSA_PSS_SETTINGS *s) {
    if (s == nullptr) return 0;
    *s = {kNidSha1, kNidMgf1, kNidSha1, kDefaultSaltLen, kDefaultTrailer};
    return 1;
}

// Restricted means that at least one field is nonzero. A null record and an all-zero one both
// count as unrestricted, but a record filled with the defaults does not.
int vnr_rsa_pss_settings_is_unrestricted(const RSA_PSS_SETTINGS *s) {
    return s == nullptr || (s->hash_algorithm_nid == 0 && s->mask_gen_algorithm_nid == 0 &&
                            s->mask_gen_hash_algorithm_nid == 0 && s->salt_len == 0 && s->trailer_field == 0);
}

int vnr_rsa_pss_settings_copy(RSA_PSS_SETTINGS *to, const RSA_PSS_SETTINGS *from) {
    if (to == nullptr || from == nullptr) return 0;
    *to = *from;
    return 1;
}

// The setters store the value unchecked and fail only on a null record. Setting the hash leaves
// the MGF1 hash alone, so a caller who wants them equal must set both.
int vnr_rsa_pss_settings_set_hashalg(RSA_PSS_SETTINGS *s, int nid) {
    if (s == nullptr) return 0;
    s->hash_algorithm_nid = nid;
    return 1;
}

int vnr_rsa_pss_settings_set_maskgenhashalg(RSA_PSS_SETTINGS *s, int nid) {
    if (s == nullptr) return 0;
    s->mask_gen_hash_algorithm_nid = nid;
    return 1;
}

int vnr_rsa_pss_settings_set_saltlen(RSA_PSS_SETTINGS *s, int saltlen) {
    if (s == nullptr) return 0;
    s->salt_len = saltlen;
    return 1;
}

int vnr_rsa_pss_settings_set_trailerfield(RSA_PSS_SETTINGS *s, int trailer) {
    if (s == nullptr) return 0;
    s->trailer_field = trailer;
    return 1;
}

// The getters answer a null record with the defaults. An all-zero record yields its zeros instead,
// so callers should first ask vnr_rsa_pss_settings_is_unrestricted.
int vnr_rsa_pss_settings_hashalg(const RSA_PSS_SETTINGS *s) { return s == nullptr ? kNidSha1 : s->hash_algorithm_nid; }
int vnr_rsa_pss_settings_maskgenalg(const RSA_PSS_SETTINGS *s) {
    return s == nullptr ? kNidMgf1 : s->mask_gen_algorithm_nid;
}
int vnr_rsa_pss_settings_maskgenhashalg(const RSA_PSS_SETTINGS *s) {
    return s == nullptr ? kNidSha1 : s->mask_gen_hash_algorithm_nid;
}
int vnr_rsa_pss_settings_saltlen(const RSA_PSS_SETTINGS *s) { return s == nullptr ? kDefaultSaltLen : s->salt_len; }
int vnr_rsa_pss_settings_trailerfield(const RSA_PSS_SETTINGS *s) {
    return s == nullptr ? kDefaultTrailer : s->trailer_field;
}

}  // extern "C"
