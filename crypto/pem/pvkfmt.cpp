// RSA and DSA keys in Microsoft CryptoAPI's key blobs (PUBLICKEYBLOB and
// PRIVATEKEYBLOB with the RSA1/RSA2 and DSS1/DSS2 layouts) and PVK files.
//
// Every integer of both formats is little-endian and is read and written
// byte by byte through internal/endian.h, so a file reads the same on either
// byte order; key numbers are unsigned little-endian, zero-padded on the
// high side to their field.  A reader bounds every length a header claims
// (a blob body or a PVK key at most 102400 bytes, a salt at most 10240)
// before it allocates.
//
// Not constant time: the numbers are parsed and laid out by their lengths,
// which are public; the DSA public value is computed from the private one
// with the constant-time exponentiation.

#include "internal/pvkfmt.h"

#include "dravik/bn.h"
#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/pvk.h"
#include "dravik/rand.h"
#include "dravik/rsa.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Converts RSA and DSA keys between key records and two byte formats: a bare key blob, and a PVK
// file that wraps a private blob, optionally under RC4. A reader checks the header first, which
// settles the key kind and the public or private half through in-out flags. The body length then
// follows from the bit length, and the numbers are read into a record that evp_pkey_new0_key
// wraps. A writer first checks that the numbers fit their fields, then sizes and fills the blob.
// The PVK code uses the same blob reader and writer for its inner blob.
constexpr unsigned char kPublicKeyBlob = 0x6;
constexpr unsigned char kPrivateKeyBlob = 0x7;
constexpr unsigned char kBlobVersion = 2;

// The magics, as the little-endian integers of "RSA1", "RSA2", "DSS1" and
// "DSS2".
constexpr uint32_t kMagicRsa1 = 0x31415352;
// Stored low byte first, 0x32415352 becomes 52 53 41 32, the text "RSA2". The magics ending in "2"
// mark private blobs, those ending in "1" public ones.
constexpr uint32_t kMagicRsa2 = 0x32415352;
constexpr uint32_t kMagicDss1 = 0x31535344;
constexpr uint32_t kMagicDss2 = 0x32535344;

// Key algorithm identifiers: CALG_RSA_KEYX and CALG_DSS_SIGN.
constexpr uint32_t kAlgRsaKeyx = 0xA400;
constexpr uint32_t kAlgDssSign = 0x2200;

// Stored little-endian, so a PVK file begins with the bytes 1E F1 B5 B0.
constexpr uint32_t kPvkMagic = 0xB0B5F11E;
// Key type 1 goes with an RSA blob and 2 with a DSA blob, in both reading and writing.
constexpr uint32_t kPvkKeyExchange = 1;
constexpr uint32_t kPvkSignature = 2;
// The salt length used when writing; a reader takes the length from the file's header, up to
// VNR_PVK_MAX_SALTLEN.
constexpr uint32_t kPvkSaltLen = 16;

// The clear part of an encrypted PVK blob: type, version, reserved and
// algorithm identifier.
constexpr uint32_t kPvkClearLen = 8;

constexpr int kPassBufLen = 1024;
// A whole SHA-1 digest; RC4 is keyed with its first 16 bytes.
constexpr size_t kDerivedLen = 20;
constexpr size_t kRc4KeyLen = 16;
// The field width of both q and the private value x, 160 bits each.
constexpr size_t kDsaQLen = 20;
constexpr size_t kDsaSeedLen = 24;

// The sum is taken in 64 bits because a header may claim any bit length: 0xFFFFFFFF + 7 would wrap
// to 6 in 32 bits and give 0 bytes.
uint32_t nbytes_of(uint32_t bitlen) { return static_cast<uint32_t>((uint64_t{bitlen} + 7) / 8); }
// Half the modulus length in bytes, rounded up: 2048 bits give 128, 1025 bits give 65 (beside 129
// for the whole number).
uint32_t hnbytes_of(uint32_t bitlen) { return static_cast<uint32_t>((uint64_t{bitlen} + 15) / 16); }

using bn_handle = vnr::handle<BIGNUM, BN_free>;

// A heap buffer that held key material: wiped and freed at the end of the
// scope unless its pointer is cleared.
struct wiped_buffer {
    wiped_buffer(unsigned char *buf, size_t len) : p(buf), n(len) {}
    ~wiped_buffer() {
        if (p) VNR_clear_free(p, n);
    }
    // A copy would free the same buffer a second time.
    wiped_buffer(const wiped_buffer &) = delete;
    wiped_buffer &operator=(const wiped_buffer &) = delete;
    unsigned char *p;
    size_t n;
};
using secret_bn = vnr::handle<BIGNUM, BN_clear_free>;

// A number of len little-endian bytes at *p, advancing the cursor; a
// private one in secure memory.
BIGNUM *read_number(const unsigned char **p, uint32_t len, bool secret) {
    BIGNUM *ret = secret ? BN_secure_new() : BN_new();
    if (!ret) return nullptr;
    // No length is checked here: the caller must already have compared its buffer with
    // vnr_blob_length.
    if (!BN_lebin2bn(*p, static_cast<int>(len), ret)) {
        // Wiped whichever kind it is, since a private number may be partly stored. The cursor has
        // not moved on this path.
        BN_clear_free(ret);
        return nullptr;
    }
    *p += len;
    return ret;
}

// A blob in memory: the RSA or DSA record (its kind in *isdss), or NULL.
void *do_b2i_key(const unsigned char **in, size_t length, int *isdss, int *ispub) {
    // A local cursor: the caller's *in stays where it was, on success too.
    const unsigned char *p = *in;
    uint32_t magic = 0, bitlen = 0;
    if (vnr_do_blob_header(&p, length, &magic, &bitlen, isdss, ispub) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_KEYBLOB_HEADER_PARSE_ERROR, nullptr);
    // This cannot wrap, because the header check has refused anything shorter than a header.
    length -= VNR_BLOB_HEADER_LEN;
    // The one bound for every read that follows, as the two body readers take no length. A private
    // RSA blob of 2048 bits needs 4 + 2 * 256 + 5 * 128 = 1156 bytes after its header.
    if (length < vnr_blob_length(bitlen, *isdss, *ispub))
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT, nullptr);
    void *key = *isdss ? static_cast<void *>(vnr_b2i_DSA_after_header(&p, bitlen, *ispub))
                       : static_cast<void *>(vnr_b2i_RSA_after_header(&p, bitlen, *ispub));
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE, nullptr);
    return key;
}

// Records travel as void pointers beside their kind, so the flag passed here must be the one the
// reader set with the record; it picks the type to free.
void free_record(void *key, int isdss) {
    if (isdss)
        DSA_free(static_cast<DSA *>(key));
    else
        RSA_free(static_cast<RSA *>(key));
}

// ---- writing a blob ----------------------------------------------------------------------

struct blob_layout {
    int isdss;
    // The size of the modulus n or of the DSA prime p; all variable field widths and the blob's
    // length derive from it.
    uint32_t bitlen;
    uint32_t magic;
    uint32_t alg;
};

// Whether the RSA key's numbers fit the blob's fields (a private blob: two
// primes).
bool rsa_layout(const RSA *rsa, int ispub, blob_layout *out) {
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    RSA_get0_key(rsa, &n, &e, &d);
    // The blob keeps e in four bytes: 65537 (17 bits) fits, an exponent of 33 bits is refused.
    if (!n || !e || BN_num_bits(e) > 32) return false;
    const int bits = RSA_bits(rsa);
    const int nbyte = RSA_size(rsa);
    // The same rounding as hnbytes_of, which the writer uses for the field widths; the two must
    // agree or a number checked here could overrun its field there.
    const int hnbyte = (bits + 15) / 16;
    if (!ispub) {
        // The private blob holds two primes: a key of more cannot be
        // written as one (it would read back with factors that do not make
        // its modulus).
        if (RSA_get_multi_prime_extra_count(rsa) > 0) return false;
        const BIGNUM *p = nullptr, *q = nullptr, *dmp1 = nullptr, *dmq1 = nullptr, *iqmp = nullptr;
        RSA_get0_factors(rsa, &p, &q);
        RSA_get0_crt_params(rsa, &dmp1, &dmq1, &iqmp);
        // A key with only its public half has no d and cannot become a private blob.
        if (!d || BN_num_bytes(d) > nbyte) return false;
        // A key may hold n, e and d without the factors or CRT values; the blob has no way to
        // leave them out, so such a key is refused.
        for (const BIGNUM *h : {p, q, dmp1, dmq1, iqmp})
            if (!h || BN_num_bytes(h) > hnbyte) return false;
    }
    *out = {0, static_cast<uint32_t>(bits), ispub ? kMagicRsa1 : kMagicRsa2, kAlgRsaKeyx};
    return true;
}

// Whether the DSA key's numbers fit the blob's fields: p a whole number of
// bytes, q of 160 bits, g and y no longer than p, x of at most 160 bits.
bool dsa_layout(const DSA *dsa, int ispub, blob_layout *out) {
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *pub = nullptr, *priv = nullptr;
    DSA_get0_pqg(dsa, &p, &q, &g);
    DSA_get0_key(dsa, &pub, &priv);
    if (!p || !q || !g) return false;
    const int bits = BN_num_bits(p);
    // A reader learns the width of p, g and y from the bit length alone, and q has a fixed 20-byte
    // field.
    if ((bits & 7) != 0 || BN_num_bits(q) != 160 || BN_num_bits(g) > bits) return false;
    // Only the half to be written is required: a key without x can still give a public blob, and
    // one without y a private blob.
    if (ispub ? (!pub || BN_num_bits(pub) > bits) : (!priv || BN_num_bits(priv) > 160)) return false;
    *out = {1, static_cast<uint32_t>(bits), ispub ? kMagicDss1 : kMagicDss2, kAlgDssSign};
    return true;
}

void put_number(unsigned char **p, const BIGNUM *bn, uint32_t len) {
    // Fills exactly len bytes, with zeros on the high side: the number 5 in a 4-byte field is 05
    // 00 00 00. The layout checks have proved the fit beforehand, so the result is not tested.
    BN_bn2lebinpad(bn, *p, static_cast<int>(len));
    *p += len;
}

void write_rsa_body(unsigned char *p, const RSA *rsa, const blob_layout &l, int ispub) {
    const uint32_t nbyte = nbytes_of(l.bitlen), hnbyte = hnbytes_of(l.bitlen);
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    RSA_get0_key(rsa, &n, &e, &d);
    // The cast loses nothing, as rsa_layout has limited e to 32 bits.
    vnr::store_le32(p, static_cast<uint32_t>(BN_get_word(e)));
    p += 4;
    put_number(&p, n, nbyte);
    // A public body ends with the modulus: 4 + 256 = 260 bytes for 2048 bits.
    if (ispub) return;
    const BIGNUM *pp = nullptr, *q = nullptr, *dmp1 = nullptr, *dmq1 = nullptr, *iqmp = nullptr;
    RSA_get0_factors(rsa, &pp, &q);
    RSA_get0_crt_params(rsa, &dmp1, &dmq1, &iqmp);
    // The order is part of the format and must match vnr_b2i_RSA_after_header: five half-width
    // numbers, then d at the full width of n.
    for (const BIGNUM *h : {pp, q, dmp1, dmq1, iqmp}) put_number(&p, h, hnbyte);
    put_number(&p, d, nbyte);
}

void write_dsa_body(unsigned char *p, const DSA *dsa, const blob_layout &l, int ispub) {
    const uint32_t nbyte = nbytes_of(l.bitlen);
    const BIGNUM *pp = nullptr, *q = nullptr, *g = nullptr, *pub = nullptr, *priv = nullptr;
    DSA_get0_pqg(dsa, &pp, &q, &g);
    DSA_get0_key(dsa, &pub, &priv);
    put_number(&p, pp, nbyte);
    put_number(&p, q, kDsaQLen);
    put_number(&p, g, nbyte);
    // The last number is y at the width of p, or x in 20 bytes. A private blob carries no y; the
    // reader computes it again.
    if (ispub)
        put_number(&p, pub, nbyte);
    else
        put_number(&p, priv, kDsaQLen);
    // The seed structure (counter and seed) is not kept: written as unset.
    std::memset(p, 0xFF, kDsaSeedLen);
}

// The blob of the key: its length, or -1 (an unsupported key type without a
// reason). out NULL: only the length; *out NULL: a new buffer handed back
// through it; otherwise written at *out, which is advanced.
int write_key_blob(unsigned char **out, const EVP_PKEY *pk, int ispub) {
    blob_layout l{};
    const RSA *rsa = nullptr;
    const DSA *dsa = nullptr;
    if (EVP_PKEY_is_a(pk, "RSA")) {
        rsa = EVP_PKEY_get0_RSA(pk);
        if (!rsa || !rsa_layout(rsa, ispub, &l)) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS, -1);
    } else if (EVP_PKEY_is_a(pk, "DSA")) {
        dsa = EVP_PKEY_get0_DSA(pk);
        if (!dsa || !dsa_layout(dsa, ispub, &l)) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS, -1);
    } else {
        return -1;
    }
    // Summed in 64 bits so that the limit below sees the true size before it is narrowed to int.
    const uint64_t total = VNR_BLOB_HEADER_LEN + uint64_t{vnr_blob_length(l.bitlen, l.isdss, ispub)};
    if (total > 0x7FFFFFFF) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS, -1);
    const int outlen = static_cast<int>(total);
    // The layout check has already run, so a call for the length alone also tells whether the key
    // can be written at all.
    if (!out) return outlen;
    unsigned char *p = *out;
    const bool allocated = p == nullptr;
    if (allocated) {
        // From here on nothing fails, so a new buffer reaches the caller through *out completely
        // filled, and the caller must free it.
        p = static_cast<unsigned char *>(VNR_alloc(total));
        if (!p) return -1;
        *out = p;
    } else {
        *out += outlen;
    }
    // Header layout: type at byte 0, version at 1, reserved bytes at 2 and 3, algorithm at 4,
    // magic at 8, bit length at 12. vnr_do_blob_header relies on the same offsets.
    p[0] = ispub ? kPublicKeyBlob : kPrivateKeyBlob;
    p[1] = kBlobVersion;
    p[2] = p[3] = 0;
    vnr::store_le32(p + 4, l.alg);
    vnr::store_le32(p + 8, l.magic);
    vnr::store_le32(p + 12, l.bitlen);
    if (rsa)
        write_rsa_body(p + VNR_BLOB_HEADER_LEN, rsa, l, ispub);
    else
        write_dsa_body(p + VNR_BLOB_HEADER_LEN, dsa, l, ispub);
    return outlen;
}

int do_i2b_bio(BIO *out, const EVP_PKEY *pk, int ispub) {
    // NULL here makes write_key_blob allocate the buffer, which this function then owns.
    unsigned char *tmp = nullptr;
    const int outlen = write_key_blob(&tmp, pk, ispub);
    if (outlen < 0) return -1;
    const int wrlen = BIO_write(out, tmp, outlen);
    // Wiped as well as freed, since the blob may hold a private key, and done before the write's
    // result is judged so that both outcomes pass through it.
    VNR_clear_free(tmp, static_cast<size_t>(outlen));
    // A short write counts as a failure; the bytes already sent are not taken back.
    return wrlen == outlen ? outlen : -1;
}

// ---- PVK -------------------------------------------------------------------------------------

// The 20-byte PVK key: SHA-1 of the salt followed by the pass phrase,
// through the "PVKKDF" derivation.
int derive_pvk_key(unsigned char *key, const unsigned char *salt, size_t saltlen, const unsigned char *pass,
                   size_t passlen, VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<EVP_KDF, EVP_KDF_free> kdf(EVP_KDF_fetch(libctx, "PVKKDF", propq));
    if (!kdf) return 0;
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> kctx(EVP_KDF_CTX_new(kdf.get()));
    if (!kctx) return 0;
    // Room for salt, pass phrase, digest, the optional properties and the end mark; another
    // parameter needs a larger array.
    VNR_PARAM params[5];
    VNR_PARAM *p = params;
    *p++ = VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(salt), saltlen);
    *p++ = VNR_PARAM_make_octet_string("pass", const_cast<unsigned char *>(pass), passlen);
    *p++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA1"), 0);
    if (propq) *p++ = VNR_PARAM_make_utf8_string("properties", const_cast<char *>(propq), 0);
    *p = VNR_PARAM_make_end();
    // Always asks for 20 bytes, so key must have room for kDerivedLen.
    return EVP_KDF_derive(kctx.get(), key, kDerivedLen, params) > 0 ? 1 : 0;
}

// The pass phrase through the callback (PEM_def_callback when NULL): its
// length, or -1 for a failure or a length the buffer cannot hold.
int get_pass(char *buf, int rwflag, pem_password_cb cb, void *u) {
    // The flag passed on is 0 when reading a file and 1 when writing one.
    const int len = cb ? cb(buf, kPassBufLen, rwflag, u) : PEM_def_callback(buf, kPassBufLen, rwflag, u);
    // A length above the buffer would make the key derivation read past it. Exactly 1024 is
    // allowed, as the length is passed along and no terminating zero is needed.
    return len > kPassBufLen ? -1 : len;
}

// Serves as the test of a decryption: RC4 gives some output under any key, and only the right one
// brings back "RSA2" or "DSS2" at the start of the encrypted part.
bool is_private_magic(const unsigned char *p) {
    const uint32_t magic = vnr::load_le32(p);
    return magic == kMagicRsa2 || magic == kMagicDss2;
}

// RC4 over len bytes of in into out under the 16-byte key.
int rc4_run(EVP_CIPHER_CTX *cctx, const EVP_CIPHER *rc4, int enc, const unsigned char *key, unsigned char *out,
            const unsigned char *in, int len) {
    int outl = 0;
    // Setting the key restarts the key stream, so the same context can serve a second attempt from
    // the first byte.
    if (!EVP_CipherInit_ex(cctx, rc4, nullptr, key, nullptr, enc)) return 0;
    // RC4 is a stream cipher: the output is as long as the input, and out may be the same buffer
    // as in.
    return EVP_CipherUpdate(cctx, out, &outl, in, len);
}

// The key of a PVK body (salt, then a key blob of keylen bytes).
void *do_PVK_body_key(const unsigned char *buf, uint32_t saltlen, uint32_t keylen, pem_password_cb cb, void *u,
                      int *isdss, int *ispub, VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> cctx(EVP_CIPHER_CTX_new());
    if (!cctx) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_EVP_LIB, nullptr);
    const unsigned char *p = buf + saltlen;
    // Without a salt the blob is taken as clear and no pass phrase is asked for.
    if (saltlen == 0) return do_b2i_key(&p, keylen, isdss, ispub);

    char psbuf[kPassBufLen];
    vnr_wipe_guard wipe_pass(psbuf, sizeof psbuf);
    // An empty pass phrase (length 0) is accepted when reading; only a negative length is a
    // failure.
    const int inlen = get_pass(psbuf, 0, cb, u);
    if (inlen < 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ, nullptr);
    // The clear part must be there before it is copied.
    if (keylen < kPvkClearLen) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT, nullptr);
    // The 8 spare zero bytes keep the magic test inside the buffer. With keylen 8 nothing is
    // decrypted, and the test reads bytes 8 to 11 of 16, finds zeros and refuses them.
    const size_t tmplen = size_t{keylen} + kPvkClearLen;
    auto *enctmp = static_cast<unsigned char *>(VNR_zalloc(tmplen));
    if (!enctmp) return nullptr;
    wiped_buffer own_tmp{enctmp, tmplen};

    unsigned char keybuf[kDerivedLen];
    vnr_wipe_guard wipe_key(keybuf, sizeof keybuf);
    // The salt stands at the start of the body, so buf itself is passed as the salt.
    if (!derive_pvk_key(keybuf, buf, saltlen, reinterpret_cast<const unsigned char *>(psbuf),
                        static_cast<size_t>(inlen), libctx, propq))
        return nullptr;
    // The first 8 bytes were never encrypted; RC4 starts at the magic.
    std::memcpy(enctmp, p, kPvkClearLen);
    vnr::handle<EVP_CIPHER, EVP_CIPHER_free> rc4(EVP_CIPHER_fetch(libctx, "RC4", propq));
    if (!rc4) return nullptr;
    const int enclen = static_cast<int>(keylen - kPvkClearLen);
    // The full 16-byte key is tried first, and the 40-bit form only when the magic does not come
    // out.
    if (!rc4_run(cctx.get(), rc4.get(), 0, keybuf, enctmp + kPvkClearLen, p + kPvkClearLen, enclen))
        return nullptr;
    if (!is_private_magic(enctmp + kPvkClearLen)) {
        // The 40-bit form: only the first 5 bytes of the 16-byte key vary.
        std::memset(keybuf + 5, 0, kRc4KeyLen - 5);
        // Decrypts again from the file's bytes at p, not from enctmp, which now holds the output
        // of the failed attempt.
        if (!rc4_run(cctx.get(), rc4.get(), 0, keybuf, enctmp + kPvkClearLen, p + kPvkClearLen, enclen))
            return nullptr;
        if (!is_private_magic(enctmp + kPvkClearLen)) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_DECRYPT, nullptr);
    }
    const unsigned char *q = enctmp;
    // The blob's own header is checked now, and its kind must agree with the key type of the PVK
    // header, already in *isdss.
    return do_b2i_key(&q, keylen, isdss, ispub);
}

// A PVK file from a transport: the record (its kind in *isdss), or NULL.
void *do_PVK_key_bio(BIO *in, pem_password_cb cb, void *u, int *isdss, int *ispub, VNR_LIB_CTX *libctx,
                     const char *propq) {
    unsigned char pvk_hdr[VNR_PVK_HEADER_LEN];
    if (vnr_blob_read_full(in, pvk_hdr, sizeof pvk_hdr) != sizeof pvk_hdr)
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_PVK_DATA_TOO_SHORT, nullptr);
    const unsigned char *p = pvk_hdr;
    uint32_t saltlen = 0, keylen = 0;
    // Both lengths are bounded in here, before they decide the size of the allocation below.
    if (!vnr_do_PVK_header(&p, sizeof pvk_hdr, 0, isdss, &saltlen, &keylen)) return nullptr;
    const size_t buflen = size_t{saltlen} + keylen;
    // A header may claim zero for both lengths; asking for one byte then keeps a NULL result
    // meaning only that the allocation failed.
    auto *buf = static_cast<unsigned char *>(VNR_alloc(buflen ? buflen : 1));
    if (!buf) return nullptr;
    wiped_buffer own_buf{buf, buflen};
    // A transport that ends before the claimed lengths is refused, so the body reader can rely on
    // all saltlen + keylen bytes.
    if (vnr_blob_read_full(in, buf, buflen) != buflen) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_PVK_DATA_TOO_SHORT, nullptr);
    return do_PVK_body_key(buf, saltlen, keylen, cb, u, isdss, ispub, libctx, propq);
}

EVP_PKEY *pvk_key_any(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq) {
    // A kind of -1 accepts RSA or DSA and is replaced by what the header says; ispub 0 insists on
    // a private blob.
    int isdss = -1, ispub = 0;
    void *key = do_PVK_key_bio(in, cb, u, &isdss, &ispub, libctx, propq);
    // After a failed read isdss may still be -1, which would select DSA here, but a NULL key is
    // returned before the type matters.
    return evp_pkey_new0_key(key, isdss ? EVP_PKEY_DSA : EVP_PKEY_RSA);
}

void *pvk_key_of(BIO *in, pem_password_cb cb, void *u, int isdss, VNR_LIB_CTX *libctx, const char *propq) {
    // With isdss given as 0 or 1, a file of the other kind is refused, which is what lets the
    // callers cast the result to RSA or DSA.
    int ispub = 0;
    return do_PVK_key_bio(in, cb, u, &isdss, &ispub, libctx, propq);
}

// The PVK file of the key in a new buffer (*out): its length, or -1.
int i2b_PVK(unsigned char **out, const EVP_PKEY *pk, int enclevel, pem_password_cb cb, void *u,
            VNR_LIB_CTX *libctx, const char *propq) {
    // A first pass for the length only; it also refuses an unsuitable key before anything is
    // allocated or asked for.
    const int pklen = write_key_blob(nullptr, pk, 0);
    if (pklen < 0) return -1;
    // Any level other than 0 adds a salt, and so encryption.
    const size_t saltlen = enclevel ? kPvkSaltLen : 0;
    const size_t outlen = VNR_PVK_HEADER_LEN + saltlen + static_cast<size_t>(pklen);
    if (outlen > 0x7FFFFFFF) return -1;
    auto *start = static_cast<unsigned char *>(VNR_alloc(outlen));
    if (!start) return -1;
    wiped_buffer own{start, outlen};
    vnr::handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> cctx(EVP_CIPHER_CTX_new());
    if (!cctx) return -1;

    unsigned char *p = start;
    vnr::store_le32(p, kPvkMagic);
    vnr::store_le32(p + 4, 0);
    // Must match the kind of the blob inside, because a reader carries this type into the blob
    // header check.
    vnr::store_le32(p + 8, EVP_PKEY_get_id(pk) == EVP_PKEY_RSA ? kPvkKeyExchange : kPvkSignature);
    vnr::store_le32(p + 12, enclevel ? 1 : 0);
    vnr::store_le32(p + 16, static_cast<uint32_t>(saltlen));
    vnr::store_le32(p + 20, static_cast<uint32_t>(pklen));
    p += VNR_PVK_HEADER_LEN;
    // The salt is generated in its place in the output and read from there again for the key
    // derivation.
    unsigned char *salt = p;
    if (enclevel) {
        if (RAND_bytes_ex(libctx, salt, saltlen, 0) <= 0) return -1;
        p += saltlen;
    }
    // Kept apart because write_key_blob moves p past the blob.
    unsigned char *blob = p;
    // With p not NULL the blob is written straight into the file buffer, in the room reserved by
    // the first pass.
    if (write_key_blob(&p, pk, 0) != pklen) return -1;

    if (enclevel) {
        char psbuf[kPassBufLen];
        vnr_wipe_guard wipe_pass(psbuf, sizeof psbuf);
        const int inlen = get_pass(psbuf, 1, cb, u);
        // Stricter than reading: an empty pass phrase is refused as well.
        if (inlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ, -1);
        unsigned char keybuf[kDerivedLen];
        vnr_wipe_guard wipe_key(keybuf, sizeof keybuf);
        if (!derive_pvk_key(keybuf, salt, saltlen, reinterpret_cast<const unsigned char *>(psbuf),
                            static_cast<size_t>(inlen), libctx, propq))
            return -1;
        vnr::handle<EVP_CIPHER, EVP_CIPHER_free> rc4(EVP_CIPHER_fetch(libctx, "RC4", propq));
        if (!rc4) return -1;
        // Level 1 is the 40-bit form: bytes 5 to 15 of the RC4 key become zero. Other nonzero
        // levels keep all 16 derived bytes, which a reader tries first.
        if (enclevel == 1) std::memset(keybuf + 5, 0, kRc4KeyLen - 5);
        // Encrypts in place from the magic on, leaving the first 8 bytes clear, so the readable
        // private numbers do not remain in the buffer.
        if (!rc4_run(cctx.get(), rc4.get(), 1, keybuf, blob + kPvkClearLen, blob + kPvkClearLen,
                     pklen - static_cast<int>(kPvkClearLen)))
            return -1;
    }
    *out = start;
    // Hands the buffer to the caller; otherwise the guard would wipe and free it on return.
    own.p = nullptr;
    return static_cast<int>(outlen);
}

}  // namespace

// ---- the building blocks -----------------------------------------------------------------

size_t vnr_blob_read_full(BIO *in, unsigned char *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        size_t r = 0;
        // A transport may deliver fewer bytes than asked, so reading goes on until n are there. An
        // error or the end stops it, and the caller sees a count below n.
        if (BIO_read_ex(in, buf + got, n - got, &r) <= 0 || r == 0) break;
        got += r;
    }
    return got;
}

int vnr_do_blob_header(const unsigned char **in, size_t length, uint32_t *pmagic, uint32_t *pbitlen, int *pisdss,
                       int *pispub) {
    const unsigned char *p = *in;
    if (length < VNR_BLOB_HEADER_LEN) return 0;
    if (p[0] == kPublicKeyBlob) {
        // On entry *pispub is a demand, 0 for private and 1 for public, and any other value
        // accepts both; on success it holds what was found.
        if (*pispub == 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_PRIVATE_KEY_BLOB, 0);
        *pispub = 1;
    } else if (p[0] == kPrivateKeyBlob) {
        if (*pispub == 1) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_PUBLIC_KEY_BLOB, 0);
        *pispub = 0;
    } else {
        return 0;
    }
    if (p[1] != kBlobVersion) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_VERSION_NUMBER, 0);
    // Bytes 2 to 7: reserved and the algorithm identifier, not read.
    const uint32_t magic = vnr::load_le32(p + 8);
    // Taken as claimed, without a limit; the callers compare the resulting length with their input
    // or with a maximum before they read a body.
    const uint32_t bitlen = vnr::load_le32(p + 12);
    int isdss = 0;
    switch (magic) {
    case kMagicDss1:
        isdss = 1;
        [[fallthrough]];
    case kMagicRsa1:
        // The magic must agree with the type byte: *pispub now holds what that byte said, so a
        // private type with a public magic is refused here.
        if (*pispub == 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_PRIVATE_KEY_BLOB, 0);
        break;
    case kMagicDss2:
        isdss = 1;
        [[fallthrough]];
    case kMagicRsa2:
        if (*pispub == 1) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_PUBLIC_KEY_BLOB, 0);
        break;
    default:
        // An unknown magic gives -1 where the other refusals give 0; callers test for <= 0 to
        // catch both.
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_MAGIC_NUMBER, -1);
    }
    // *pisdss works in the same way: 0 demands RSA, 1 demands DSA, and -1 takes either.
    if (isdss && *pisdss == 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_RSA_KEY_BLOB, 0);
    if (!isdss && *pisdss == 1) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_DSS_KEY_BLOB, 0);
    *pisdss = isdss;
    *pmagic = magic;
    *pbitlen = bitlen;
    *in = p + VNR_BLOB_HEADER_LEN;
    return 1;
}

// The length of the body after the header. For a 1024-bit DSA key a public blob takes 44 + 3 * 128
// = 428 bytes (p, g, y, q and the seed structure), a private one 64 + 2 * 128 = 320, with x in
// place of y.
uint32_t vnr_blob_length(uint32_t bitlen, int isdss, int ispub) {
    const uint64_t nbyte = nbytes_of(bitlen), hnbyte = hnbytes_of(bitlen);
    uint64_t len;
    if (isdss)
        len = ispub ? 44 + 3 * nbyte : 64 + 2 * nbyte;
    else
        len = ispub ? 4 + nbyte : 4 + 2 * nbyte + 5 * hnbyte;
    // The cast loses nothing: the largest bit length gives 2415919108 for a private RSA blob,
    // which still fits in 32 bits.
    return static_cast<uint32_t>(len);
}

// Reads the body from *in, which must hold at least vnr_blob_length bytes; nothing here checks
// that. *in moves past the numbers only on success.
RSA *vnr_b2i_RSA_after_header(const unsigned char **in, uint32_t bitlen, int ispub) {
    const uint32_t nbyte = nbytes_of(bitlen), hnbyte = hnbytes_of(bitlen);
    const unsigned char *p = *in;
    bn_handle e(BN_new());
    if (!e || !BN_set_word(e.get(), vnr::load_le32(p))) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
    p += 4;
    bn_handle n(read_number(&p, nbyte, false));
    if (!n) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
    // These stay empty for a public blob, and RSA_set0_key is then given a NULL d.
    secret_bn pp, q, dmp1, dmq1, iqmp, d;
    if (!ispub) {
        pp.reset(read_number(&p, hnbyte, true));
        q.reset(read_number(&p, hnbyte, true));
        dmp1.reset(read_number(&p, hnbyte, true));
        dmq1.reset(read_number(&p, hnbyte, true));
        iqmp.reset(read_number(&p, hnbyte, true));
        d.reset(read_number(&p, nbyte, true));
        // One test after all six reads is enough: a failed read leaves the cursor where it was, so
        // the later ones stay inside the checked length.
        if (!pp || !q || !dmp1 || !dmq1 || !iqmp || !d) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
    }
    vnr::handle<RSA, RSA_free> rsa(RSA_new());
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_RSA_LIB, nullptr);
    if (!ispub) {
        // RSA_set0_factors takes the numbers over only when it succeeds. The handles therefore let
        // go after the call: earlier, a failure would leak them; not at all, they would be freed
        // twice.
        if (!RSA_set0_factors(rsa.get(), pp.get(), q.get())) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_RSA_LIB, nullptr);
        pp.release();
        q.release();
        if (!RSA_set0_crt_params(rsa.get(), dmp1.get(), dmq1.get(), iqmp.get()))
            VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_RSA_LIB, nullptr);
        dmp1.release();
        dmq1.release();
        iqmp.release();
    }
    if (!RSA_set0_key(rsa.get(), n.get(), e.get(), d.get())) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_RSA_LIB, nullptr);
    n.release();
    e.release();
    d.release();
    *in = p;
    return rsa.release();
}

// The caller must have checked the length, as for RSA. The seed structure after the numbers is
// counted in vnr_blob_length but not read here.
DSA *vnr_b2i_DSA_after_header(const unsigned char **in, uint32_t bitlen, int ispub) {
    const uint32_t nbyte = nbytes_of(bitlen);
    const unsigned char *p = *in;
    bn_handle pbn(read_number(&p, nbyte, false));
    bn_handle qbn(read_number(&p, kDsaQLen, false));
    bn_handle gbn(read_number(&p, nbyte, false));
    if (!pbn || !qbn || !gbn) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
    bn_handle pub;
    secret_bn priv;
    if (ispub) {
        pub.reset(read_number(&p, nbyte, false));
        if (!pub) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
    } else {
        // y = g^x mod p costs time cubic in the length of p: a modulus
        // beyond what DSA accepts is refused before it is computed.
        if (bitlen > DSA_MAX_MODULUS_BITS) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_DSA_LIB, nullptr);
        priv.reset(read_number(&p, kDsaQLen, true));
        if (!priv) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
        // Must come before BN_mod_exp, which looks at this flag to choose the constant-time method
        // for the private exponent.
        BN_set_flags(priv.get(), BN_FLG_CONSTTIME);
        vnr::handle<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
        pub.reset(BN_new());
        if (!ctx || !pub || !BN_mod_exp(pub.get(), gbn.get(), priv.get(), pbn.get(), ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BN_LIB, nullptr);
    }
    vnr::handle<DSA, DSA_free> dsa(DSA_new());
    if (!dsa) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_DSA_LIB, nullptr);
    if (!DSA_set0_pqg(dsa.get(), pbn.get(), qbn.get(), gbn.get())) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_DSA_LIB, nullptr);
    pbn.release();
    qbn.release();
    gbn.release();
    // For a public blob priv is empty and the record gets a NULL private value.
    if (!DSA_set0_key(dsa.get(), pub.get(), priv.get())) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_DSA_LIB, nullptr);
    pub.release();
    priv.release();
    *in = p;
    return dsa.release();
}

int vnr_do_PVK_header(const unsigned char **in, size_t length, int skip_magic, int *pisdss, uint32_t *psaltlen,
                      uint32_t *pkeylen) {
    const unsigned char *p = *in;
    if (skip_magic) {
        // With skip_magic the caller has already consumed the 4 magic bytes, so the header is that
        // much shorter and starts at the reserved field.
        if (length < VNR_PVK_HEADER_LEN - 4) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT, 0);
    } else {
        if (length < VNR_PVK_HEADER_LEN) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT, 0);
        if (vnr::load_le32(p) != kPvkMagic) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_MAGIC_NUMBER, 0);
        p += 4;
    }
    p += 4;  // reserved
    const uint32_t keytype = vnr::load_le32(p);
    if (keytype == kPvkKeyExchange) {
        // A kind demanded by the caller must match; -1 accepts either and is replaced here.
        if (*pisdss == 1) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_DSS_KEY_BLOB, 0);
        *pisdss = 0;
    } else if (keytype == kPvkSignature) {
        if (*pisdss == 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_EXPECTING_RSA_KEY_BLOB, 0);
        *pisdss = 1;
    } else {
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PVK_KEY_TYPE, 0);
    }
    const uint32_t is_encrypted = vnr::load_le32(p + 4);
    const uint32_t saltlen = vnr::load_le32(p + 8);
    const uint32_t keylen = vnr::load_le32(p + 12);
    if (keylen > VNR_PVK_MAX_KEYLEN || saltlen > VNR_PVK_MAX_SALTLEN) return 0;
    // The body reader goes by the salt length alone, so a set flag without a salt would have
    // encrypted bytes parsed as a clear blob.
    if (is_encrypted && saltlen == 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_INCONSISTENT_HEADER, 0);
    *psaltlen = saltlen;
    *pkeylen = keylen;
    *in = p + 16;
    return 1;
}

EVP_PKEY *evp_pkey_new0_key(void *key, int evp_type) {
    // A NULL key is a reader's failure passed along, so no further error is raised here.
    if (!key) return nullptr;
    if (evp_type != EVP_PKEY_RSA && evp_type != EVP_PKEY_DSA)
        VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_INTERNAL_ERROR, nullptr);
    const int isdss = evp_type == EVP_PKEY_DSA;
    EVP_PKEY *pkey = EVP_PKEY_new();
    const int ok = pkey != nullptr && (isdss ? EVP_PKEY_set1_DSA(pkey, static_cast<DSA *>(key))
                                             : EVP_PKEY_set1_RSA(pkey, static_cast<RSA *>(key)));
    // The set1 call takes its own reference, so the caller's is dropped whether or not it
    // succeeded; callers must not use the record afterwards.
    free_record(key, isdss);
    if (ok) return pkey;
    EVP_PKEY_free(pkey);
    VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_EVP_LIB, nullptr);
}

// Parses the blob in memory through a copy of the cursor, so *in is not advanced for the caller.
EVP_PKEY *vnr_b2i(const unsigned char **in, size_t length, int *ispub) {
    int isdss = -1;
    const unsigned char *p = *in;
    void *key = do_b2i_key(&p, length, &isdss, ispub);
    return evp_pkey_new0_key(key, isdss ? EVP_PKEY_DSA : EVP_PKEY_RSA);
}

EVP_PKEY *vnr_b2i_bio(BIO *in, int *ispub) {
    unsigned char hdr[VNR_BLOB_HEADER_LEN];
    if (vnr_blob_read_full(in, hdr, sizeof hdr) != sizeof hdr) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT, nullptr);
    const unsigned char *p = hdr;
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1;
    if (vnr_do_blob_header(&p, sizeof hdr, &magic, &bitlen, &isdss, ispub) <= 0) return nullptr;
    const uint32_t length = vnr_blob_length(bitlen, isdss, *ispub);
    // Without this limit a header claiming 0xFFFFFFFF bits would ask for more than 2 GB before any
    // of the body was seen.
    if (length > VNR_BLOB_MAX_LENGTH) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG, nullptr);
    auto *buf = static_cast<unsigned char *>(VNR_alloc(length));
    if (!buf) return nullptr;
    wiped_buffer own{buf, length};
    if (vnr_blob_read_full(in, buf, length) != length) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT, nullptr);
    // The header went into a buffer of its own, so the body starts at the first byte of buf.
    p = buf;
    void *key = isdss ? static_cast<void *>(vnr_b2i_DSA_after_header(&p, bitlen, *ispub))
                      : static_cast<void *>(vnr_b2i_RSA_after_header(&p, bitlen, *ispub));
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE, nullptr);
    return evp_pkey_new0_key(key, isdss ? EVP_PKEY_DSA : EVP_PKEY_RSA);
}

RSA *vnr_b2i_RSA_PVK_bio_ex(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq) {
    return static_cast<RSA *>(pvk_key_of(in, cb, u, 0, libctx, propq));
}

DSA *vnr_b2i_DSA_PVK_bio_ex(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq) {
    return static_cast<DSA *>(pvk_key_of(in, cb, u, 1, libctx, propq));
}

RSA *b2i_RSA_PVK_bio(BIO *in, pem_password_cb cb, void *u) {
    return vnr_b2i_RSA_PVK_bio_ex(in, cb, u, nullptr, nullptr);
}

DSA *b2i_DSA_PVK_bio(BIO *in, pem_password_cb cb, void *u) {
    return vnr_b2i_DSA_PVK_bio_ex(in, cb, u, nullptr, nullptr);
}

// ---- the public operations ----------------------------------------------------------------

extern "C" {

EVP_PKEY *b2i_PrivateKey(const unsigned char **in, long length) {
    int ispub = 0;
    // A negative length is refused first, since as a size_t it would become huge and pass every
    // length check.
    return length < 0 ? nullptr : vnr_b2i(in, static_cast<size_t>(length), &ispub);
}

EVP_PKEY *b2i_PublicKey(const unsigned char **in, long length) {
    int ispub = 1;
    return length < 0 ? nullptr : vnr_b2i(in, static_cast<size_t>(length), &ispub);
}

EVP_PKEY *b2i_PrivateKey_bio(BIO *in) {
    int ispub = 0;
    return vnr_b2i_bio(in, &ispub);
}

EVP_PKEY *b2i_PublicKey_bio(BIO *in) {
    int ispub = 1;
    return vnr_b2i_bio(in, &ispub);
}

int i2b_PrivateKey_bio(BIO *out, const EVP_PKEY *pk) { return do_i2b_bio(out, pk, 0); }

int i2b_PublicKey_bio(BIO *out, const EVP_PKEY *pk) { return do_i2b_bio(out, pk, 1); }

EVP_PKEY *b2i_PVK_bio(BIO *in, pem_password_cb cb, void *u) { return pvk_key_any(in, cb, u, nullptr, nullptr); }

EVP_PKEY *b2i_PVK_bio_ex(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq) {
    return pvk_key_any(in, cb, u, libctx, propq);
}

int i2b_PVK_bio_ex(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                   const char *propq) {
    unsigned char *tmp = nullptr;
    const int outlen = i2b_PVK(&tmp, pk, enclevel, cb, u, libctx, propq);
    if (outlen < 0) return -1;
    const int wrlen = BIO_write(out, tmp, outlen);
    // The file image may hold an unencrypted private key, so it is wiped before the write's result
    // is looked at.
    VNR_clear_free(tmp, static_cast<size_t>(outlen));
    if (wrlen != outlen) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BIO_WRITE_FAILURE, -1);
    return outlen;
}

int i2b_PVK_bio(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb cb, void *u) {
    return i2b_PVK_bio_ex(out, pk, enclevel, cb, u, nullptr, nullptr);
}

}  // extern "C"
