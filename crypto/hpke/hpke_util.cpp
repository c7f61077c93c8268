// The HPKE tables, lookups, suite strings and labelled HKDF steps of
// RFC 9180 (sections 4, 7.1, 7.2 and 7.3), and the DHKEM steps that the
// KEMs and the keys' DeriveKeyPair share (sections 4.1 and 7.1.3).

#include "internal/hpke_util.h"

#include <cstring>
#include <iterator>

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/evp_mac.h"
#include "dravik/params.h"
#include "dravik/rand.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/err_prov.h"

namespace {

// RFC 9180 section 7.1, table 2 (Nsecret, Nenc, Npk, Nsk) and section
// 7.1.3 (the candidate mask: P-521's private key has 521 bits in 66 bytes).
constexpr VNR_HPKE_KEM_INFO kKems[] = {
    {0x0010, "EC", "P-256", "sha256", 32, 65, 65, 32, 0xFF},
    {0x0011, "EC", "P-384", "sha384", 48, 97, 97, 48, 0xFF},
    {0x0012, "EC", "P-521", "sha512", 64, 133, 133, 66, 0x01},
    {0x0020, "X25519", nullptr, "sha256", 32, 32, 32, 32, 0x00},
    {0x0021, "X448", nullptr, "sha512", 64, 56, 56, 56, 0x00},
};

// RFC 9180 section 7.2, table 3.
constexpr VNR_HPKE_KDF_INFO kKdfs[] = {
    {0x0001, "sha256", 32},
    {0x0002, "sha384", 48},
    {0x0003, "sha512", 64},
};

// RFC 9180 section 7.3, table 5; the export-only entry is last, so the
// random choice takes the first three.
constexpr VNR_HPKE_AEAD_INFO kAeads[] = {
    {0x0001, "aes-128-gcm", 16, 16, 12},
    {0x0002, "aes-256-gcm", 16, 32, 12},
    {0x0003, "chacha20-poly1305", 16, 32, 12},
    {VNR_HPKE_AEAD_ID_EXPORTONLY, nullptr, 0, 0, 0},
};
// Must match the number of real ciphers at the head of kAeads. A new cipher has to go before the
// export-only entry, with this count raised, or the random choice will miss it.
constexpr size_t kRandomAeads = 3;

// The texts a suite string may name each entry by, any letter case.
struct Synonyms {
    uint16_t id;
    // All four slots need a text, because find_synonym hands each one to the comparison without a
    // null check.
    const char *names[4];
};
// The repeated hex texts fill the fourth slot for ids that already have two hex digits.
constexpr Synonyms kKemNames[] = {
    {0x0010, {"P-256", "0x10", "0x10", "16"}},
    {0x0011, {"P-384", "0x11", "0x11", "17"}},
    {0x0012, {"P-521", "0x12", "0x12", "18"}},
    {0x0020, {"X25519", "0x20", "0x20", "32"}},
    {0x0021, {"X448", "0x21", "0x21", "33"}},
};
// The same short text can name entries in different tables: "0x1" is a KDF here and an AEAD below.
// The position of the field in the suite string decides which table is searched.
constexpr Synonyms kKdfNames[] = {
    {0x0001, {"hkdf-sha256", "0x1", "0x01", "1"}},
    {0x0002, {"hkdf-sha384", "0x2", "0x02", "2"}},
    {0x0003, {"hkdf-sha512", "0x3", "0x03", "3"}},
};
constexpr Synonyms kAeadNames[] = {
    {0x0001, {"aes-128-gcm", "0x1", "0x01", "1"}},
    {0x0002, {"aes-256-gcm", "0x2", "0x02", "2"}},
    {0x0003, {"chacha20-poly1305", "0x3", "0x03", "3"}},
    {0xFFFF, {"exporter", "ff", "0xff", "255"}},
};

constexpr char kVersionLabel[] = "HPKE-v1";
// Leaves out the terminating zero, so 7 bytes of "HPKE-v1" enter the hashed input.
constexpr size_t kVersionLabelLen = sizeof kVersionLabel - 1;
// These two values go to the KDF as its "mode" parameter and split HKDF into its separate halves.
constexpr int kModeExtractOnly = 1;
constexpr int kModeExpandOnly = 2;

// The field to compare is given as a pointer to member, so one search serves the KEM, KDF and AEAD
// tables. The result points into the static table, so callers must not free it.
template <class T, size_t N>
const T *find_by_id(const T (&table)[N], uint16_t id, uint16_t T::*field) {
    for (const T &e : table)
        if (e.*field == id) return &e;
    return nullptr;
}

// A uniform index below n (n <= 256) from the context's generator, or -1:
// bytes at or above the largest multiple of n are drawn again.
long random_index(VNR_LIB_CTX *libctx, size_t n) {
    // For n = 5 the limit is 255: bytes 0 to 254 give each index 51 times and 255 is drawn again.
    // Without the redraw, index 0 would come up slightly more often than the others.
    const unsigned limit = 256 - 256 % n;
    for (;;) {
        unsigned char b = 0;
        if (RAND_bytes_ex(libctx, &b, 1, 0) <= 0) return -1;
        if (b < limit) return static_cast<long>(b % n);
    }
}

// The first match wins, and *id is left unwritten when nothing matches. An empty field fails here,
// as no table holds an empty text.
bool find_synonym(const Synonyms *table, size_t n, const char *text, uint16_t *id) {
    for (size_t i = 0; i < n; ++i)
        for (const char *name : table[i].names)
            if (VELNOR_compare_nocase(text, name) == 0) {
                *id = table[i].id;
                return true;
            }
    return false;
}

// Appends n bytes at *pos within [buf, buf + cap): false when they do not fit.
bool put(unsigned char *buf, size_t cap, size_t *pos, const void *p, size_t n) {
    // Subtracting from cap avoids the overflow that *pos + n could cause. It relies on *pos never
    // exceeding cap, which holds because *pos starts at 0 and grows only after this test.
    if (n > cap - *pos) return false;
    // An empty part may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(buf + *pos, p, n);
    *pos += n;
    return true;
}

// One HKDF step: "mode", then "salt", "key" and "info" where given.
int kdf_derive(EVP_KDF_CTX *kctx, unsigned char *out, size_t outlen, int mode, const unsigned char *salt,
               size_t saltlen, const unsigned char *ikm, size_t ikmlen, const unsigned char *info, size_t infolen) {
    // Room for the mode, the three optional inputs and the end marker.
    VNR_PARAM params[5];
    VNR_PARAM *p = params;
    *p++ = VNR_PARAM_make_int("mode", &mode);
    // The pointer decides, not the length: a null input is left out of the list, while a non-null
    // one of length 0 is still passed.
    if (salt) *p++ = VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(salt), saltlen);
    if (ikm) *p++ = VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(ikm), ikmlen);
    if (info) *p++ = VNR_PARAM_make_octet_string("info", const_cast<unsigned char *>(info), infolen);
    *p = VNR_PARAM_make_end();
    if (EVP_KDF_derive(kctx, out, outlen, params) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION, 0);
    return 1;
}

}  // namespace

// The reserved id is turned down before the table is searched. It and an unknown id both raise an
// error and return null.
const VNR_HPKE_KEM_INFO *vnr_HPKE_KEM_INFO_find_id(uint16_t kemid) {
    const VNR_HPKE_KEM_INFO *e = kemid == VNR_HPKE_KEM_ID_RESERVED ? nullptr
                                                                    : find_by_id(kKems, kemid, &VNR_HPKE_KEM_INFO::kem_id);
    if (!e) VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
    return e;
}

const VNR_HPKE_KEM_INFO *vnr_HPKE_KEM_INFO_find_curve(const char *curve) {
    if (curve)
        for (const VNR_HPKE_KEM_INFO &e : kKems) {
            // The EC entries are told apart by their group, such as "P-256". X25519 and X448 have
            // no group name, so their key type is compared instead.
            const char *name = e.groupname ? e.groupname : e.keytype;
            if (VELNOR_compare_nocase(curve, name) == 0) return &e;
        }
    // Reached by a null curve as well as by an unknown name.
    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CURVE, nullptr);
}

const VNR_HPKE_KDF_INFO *vnr_HPKE_KDF_INFO_find_id(uint16_t kdfid) {
    const VNR_HPKE_KDF_INFO *e = find_by_id(kKdfs, kdfid, &VNR_HPKE_KDF_INFO::kdf_id);
    if (!e) VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KDF);
    return e;
}

const VNR_HPKE_AEAD_INFO *vnr_HPKE_AEAD_INFO_find_id(uint16_t aeadid) {
    const VNR_HPKE_AEAD_INFO *e = find_by_id(kAeads, aeadid, &VNR_HPKE_AEAD_INFO::aead_id);
    if (!e) VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_AEAD);
    return e;
}

// A null result here means that the random generator failed, as the index is otherwise within the
// table.
const VNR_HPKE_KEM_INFO *vnr_HPKE_KEM_INFO_find_random(VNR_LIB_CTX *libctx) {
    long i = random_index(libctx, std::size(kKems));
    return i < 0 ? nullptr : &kKems[i];
}

const VNR_HPKE_KDF_INFO *vnr_HPKE_KDF_INFO_find_random(VNR_LIB_CTX *libctx) {
    long i = random_index(libctx, std::size(kKdfs));
    return i < 0 ? nullptr : &kKdfs[i];
}

const VNR_HPKE_AEAD_INFO *vnr_HPKE_AEAD_INFO_find_random(VNR_LIB_CTX *libctx) {
    // Draws from the leading entries only, so the export-only AEAD is never picked at random.
    long i = random_index(libctx, kRandomAeads);
    return i < 0 ? nullptr : &kAeads[i];
}

// Returns a context that the caller owns and frees with EVP_KDF_CTX_free, or null on failure. A
// null mdname skips the parameters, leaving the digest unset.
EVP_KDF_CTX *vnr_kdf_ctx_create(const char *kdfname, const char *mdname, VNR_LIB_CTX *libctx, const char *propq) {
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, kdfname, propq);
    if (!kdf) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_FETCH_FAILED, nullptr);
    EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
    // The fetched KDF is released whether or not the context was made, so the later paths have
    // just the context to look after.
    EVP_KDF_free(kdf);
    if (kctx && mdname) {
        VNR_PARAM params[3];
        VNR_PARAM *p = params;
        *p++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(mdname), 0);
        // The property query also goes to the KDF, so that it can apply to the digest and not just
        // to the fetch above.
        if (propq) *p++ = VNR_PARAM_make_utf8_string("properties", const_cast<char *>(propq), 0);
        *p = VNR_PARAM_make_end();
        if (EVP_KDF_CTX_set_params(kctx, params) <= 0) {
            EVP_KDF_CTX_free(kctx);
            return nullptr;
        }
    }
    return kctx;
}

// The extract half of HKDF: the input keying material is passed as "key", and there is no info.
int vnr_hpke_kdf_extract(EVP_KDF_CTX *kctx, unsigned char *prk, size_t prklen, const unsigned char *salt,
                         size_t saltlen, const unsigned char *ikm, size_t ikmlen) {
    return kdf_derive(kctx, prk, prklen, kModeExtractOnly, salt, saltlen, ikm, ikmlen, nullptr, 0);
}

// The expand half of HKDF: here the pseudorandom key takes the "key" place, and there is no salt.
int vnr_hpke_kdf_expand(EVP_KDF_CTX *kctx, unsigned char *okm, size_t okmlen, const unsigned char *prk,
                        size_t prklen, const unsigned char *info, size_t infolen) {
    return kdf_derive(kctx, okm, okmlen, kModeExpandOnly, nullptr, 0, prk, prklen, info, infolen);
}

int vnr_hpke_labeled_extract(EVP_KDF_CTX *kctx, unsigned char *prk, size_t prklen, const unsigned char *salt,
                             size_t saltlen, const char *protocol_label, const unsigned char *suiteid,
                             size_t suiteidlen, const char *label, const unsigned char *ikm, size_t ikmlen) {
    const size_t protlen = std::strlen(protocol_label), labellen = std::strlen(label);
    // The exact sum of the five parts, so the puts below fill the buffer to the last byte.
    const size_t cap = kVersionLabelLen + protlen + suiteidlen + labellen + ikmlen;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(cap));
    if (!buf) return 0;
    size_t len = 0;
    int ret = 0;
    // labeled_ikm = "HPKE-v1" || protocol label || suite_id || label || ikm
    if (!put(buf, cap, &len, kVersionLabel, kVersionLabelLen) || !put(buf, cap, &len, protocol_label, protlen) ||
        !put(buf, cap, &len, suiteid, suiteidlen) || !put(buf, cap, &len, label, labellen) ||
        !put(buf, cap, &len, ikm, ikmlen))
        VNR_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    else
        ret = kdf_derive(kctx, prk, prklen, kModeExtractOnly, salt, saltlen, buf, len, nullptr, 0);
    // The buffer holds a copy of the secret ikm, so it is cleared before it is freed, on failure
    // as well.
    VNR_clear_free(buf, cap);
    return ret;
}

int vnr_hpke_labeled_expand(EVP_KDF_CTX *kctx, unsigned char *okm, size_t okmlen, const unsigned char *prk,
                            size_t prklen, const char *protocol_label, const unsigned char *suiteid,
                            size_t suiteidlen, const char *label, const unsigned char *info, size_t infolen) {
    const size_t protlen = std::strlen(protocol_label), labellen = std::strlen(label);
    // The parts written below need less than this, as okmlen and prklen are added on top. That is
    // why len, not cap, is passed to the derivation.
    const size_t cap = 2 + okmlen + prklen + kVersionLabelLen + protlen + labellen + suiteidlen + infolen;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(cap));
    if (!buf) return 0;
    size_t len = 0;
    int ret = 0;
    // labeled_info = I2OSP(L, 2) || "HPKE-v1" || protocol label || suite_id
    //                || label || info
    const unsigned char L[2] = {static_cast<unsigned char>(okmlen >> 8), static_cast<unsigned char>(okmlen)};
    // The length test comes first because L holds just two bytes: 32 is encoded as 00 20, but
    // 65536 would wrap to 00 00 and bind the wrong length into the output.
    if (okmlen > 0xFFFF || !put(buf, cap, &len, L, 2) || !put(buf, cap, &len, kVersionLabel, kVersionLabelLen) ||
        !put(buf, cap, &len, protocol_label, protlen) || !put(buf, cap, &len, suiteid, suiteidlen) ||
        !put(buf, cap, &len, label, labellen) || !put(buf, cap, &len, info, infolen))
        VNR_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    else
        ret = kdf_derive(kctx, okm, okmlen, kModeExpandOnly, nullptr, 0, prk, prklen, buf, len);
    VNR_free(buf);
    return ret;
}

// Parses "KEM,KDF,AEAD", where each field is a name or a number from the tables above. For
// example, "X25519,hkdf-sha256,0x2" gives the ids 0x0020, 0x0001 and 0x0002. Malformed or unknown
// text returns 0 without raising an error, unlike the null and length checks.
int vnr_hpke_str2suite(const char *suitestr, VNR_HPKE_SUITE *suite) {
    if (!suitestr || !*suitestr || !suite) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The scan is bounded, so a string with no terminator within the limit is refused before
    // strdup and strchr, which need one.
    const size_t len = strnlen(suitestr, VNR_HPKE_MAX_SUITESTR);
    if (len >= VNR_HPKE_MAX_SUITESTR) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // The index is valid because an empty string was refused above. A trailing comma would mean an
    // empty AEAD field.
    if (suitestr[len - 1] == ',') return 0;
    size_t commas = 0;
    for (size_t i = 0; i < len; ++i) commas += suitestr[i] == ',';
    // Exactly two commas guarantee that both strchr calls below find one, so their results are
    // written through without a null check.
    if (commas != 2) return 0;

    // The fields are split by writing zeros over the commas, which must not touch the caller's
    // const string.
    char *copy = VNR_strdup(suitestr);
    if (!copy) return 0;
    // Fields in the order KEM, KDF, AEAD.
    char *fields[3];
    fields[0] = copy;
    char *c1 = std::strchr(copy, ',');
    *c1 = '\0';
    fields[1] = c1 + 1;
    char *c2 = std::strchr(fields[1], ',');
    *c2 = '\0';
    fields[2] = c2 + 1;
    uint16_t kem = 0, kdf = 0, aead = 0;
    const bool ok = find_synonym(kKemNames, std::size(kKemNames), fields[0], &kem) &&
                    find_synonym(kKdfNames, std::size(kKdfNames), fields[1], &kdf) &&
                    find_synonym(kAeadNames, std::size(kAeadNames), fields[2], &aead);
    VNR_free(copy);
    if (!ok) return 0;
    // The suite is written only after all three fields matched, so a failed parse leaves the
    // caller's structure as it was.
    suite->kem_id = kem;
    suite->kdf_id = kdf;
    suite->aead_id = aead;
    return 1;
}

extern "C" int VNR_HPKE_str2suite(const char *str, VNR_HPKE_SUITE *suite) { return vnr_hpke_str2suite(str, suite); }

// ---- the DHKEM steps (RFC 9180 sections 4.1 and 7.1.3) ----------------------

void vnr_dhkem_suiteid(const VNR_HPKE_KEM_INFO *info, unsigned char suiteid[2]) {
    // The id goes in high byte first: 0x0020 becomes 00 20.
    suiteid[0] = static_cast<unsigned char>(info->kem_id >> 8);
    suiteid[1] = static_cast<unsigned char>(info->kem_id);
}

// On success the caller gets both the extracted key in dkp_prk and the HKDF context, which it owns
// and can use for the expand steps that follow. On failure it gets null.
EVP_KDF_CTX *vnr_dhkem_dkp_prk(const VNR_HPKE_KEM_INFO *info, VNR_LIB_CTX *libctx, const char *propq,
                               const unsigned char *ikm, size_t ikmlen, unsigned char dkp_prk[64]) {
    // The keying material must be at least as long as the private key to be derived, which is 32
    // bytes for P-256 and 66 for P-521.
    if (ikmlen < info->Nsk) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, "ikm length is :%zu, should be at least %zu",
                       ikmlen, info->Nsk);
        return nullptr;
    }
    // The extract writes Nsecret bytes into the caller's buffer, so the size is checked first. The
    // largest value in kKems is 64.
    if (info->Nsecret > kDhkemMaxNsecret) return nullptr;
    // The handle frees the context on the early returns below, until release() passes it to the
    // caller.
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> kctx(vnr_kdf_ctx_create("HKDF", info->mdname, libctx, propq));
    if (!kctx) return nullptr;
    unsigned char suiteid[2];
    vnr_dhkem_suiteid(info, suiteid);
    // dkp_prk = LabeledExtract("", "dkp_prk", ikm)
    if (!vnr_hpke_labeled_extract(kctx.get(), dkp_prk, info->Nsecret, nullptr, 0, kDhkemLabel, suiteid,
                                  sizeof suiteid, "dkp_prk", ikm, ikmlen)) {
        // A failed extract may have left part of the secret behind, so the whole output area is
        // wiped, not just Nsecret bytes.
        VELNOR_wipe(dkp_prk, kDhkemMaxNsecret);
        return nullptr;
    }
    return kctx.release();
}

