// The common context of the built-in provider ciphers and the table of
// three functions through which a cipher reaches its core, the generic
// dispatch functions most ciphers put straight into their tables, the block
// buffering and padding routines and the generic mode steps.
//
// Every algorithm context begins with a PROV_CIPHER_CTX and continues with
// its own key record; the context's key-schedule pointer points at that
// record, so a copy re-points it at its own.
#pragma once

#include "dravik/core.h"
#include "dravik/evp.h"
#include "dravik/modes.h"
#include "dravik/params.h"
#include "internal/area.h"
#include "internal/dispatch.h"
#include "internal/evp.h"
#include "internal/param_desc.h"
#include "prov/provider_ctx.h"

#include <cstddef>
#include <cstdint>

// Algorithm flags, as passed to vnr_cipher_generic_initkey and
// vnr_cipher_generic_get_params.
#define PROV_CIPHER_FLAG_AEAD 0x0001
#define PROV_CIPHER_FLAG_CUSTOM_IV 0x0002
#define PROV_CIPHER_FLAG_CTS 0x0004
#define PROV_CIPHER_FLAG_TLS1_MULTIBLOCK 0x0008
#define PROV_CIPHER_FLAG_RAND_KEY 0x0010
#define PROV_CIPHER_FLAG_VARIABLE_LENGTH 0x0100
#define PROV_CIPHER_FLAG_INVERSE_CIPHER 0x0200

// Mode numbers beyond those of the cipher front end (EVP_CIPH_*_MODE).
#define PROV_CIPH_SIV_MODE 0x10004
#define PROV_CIPH_GCM_SIV_MODE 0x10005

#define GENERIC_BLOCK_SIZE 16

// A core's whole-run ECB function: (input, output, length, key, encrypt).
typedef void (*ecb128_f)(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);

struct PROV_CIPHER_HW;

struct PROV_CIPHER_CTX {
    unsigned char oiv[GENERIC_BLOCK_SIZE];  // the IV as last given
    unsigned char buf[GENERIC_BLOCK_SIZE];  // partial block; the encrypted counter in CTR mode
    unsigned char iv[GENERIC_BLOCK_SIZE];   // chaining value or counter
    block128_f block;
    union {
        cbc128_f cbc;
        ctr128_f ctr;
        ecb128_f ecb;
    } stream;  // a whole-run function of the core, or none
    unsigned int mode;
    size_t keylen;
    size_t ivlen;
    size_t blocksize;
    size_t bufsz;           // valid bytes in buf
    unsigned int cts_mode;  // 0 CS1, 1 CS2, 2 CS3
    unsigned int pad : 1;
    unsigned int variable_keylength : 1;
    unsigned int inverse_cipher : 1;
    unsigned int use_bits : 1;
    // The flags every init writes and every update reads, 0 or 1 each in a
    // byte of its own: a re-init stores each alone (no read of a word of
    // flags and its write back), and the update's read of one is served by
    // that store.
    unsigned char enc;
    unsigned char iv_set;
    unsigned char key_set;
    unsigned char updated;
    // The key schedule serves only the direction it was made for (the
    // inverse cipher of ECB and CBC decryption): key_dir_made says there is
    // one so bound (set with the key where key_dir_bound is, so that a
    // re-init asks one question), key_enc for which direction.  A re-init
    // without a key in the other direction leaves the context without a
    // usable key.
    unsigned char key_dir_bound;
    unsigned char key_dir_made;
    unsigned char key_enc;
    unsigned int tlsversion;  // 0 outside the TLS record mode
    unsigned char *tlsmac;    // the MAC taken off the last decrypted TLS record
    int alloced;              // 1 when tlsmac is a copy the context owns
    size_t tlsmacsize;
    int removetlspad;
    size_t removetlsfixed;
    unsigned int num;  // bytes of the current keystream block used
    // A record layer's update in one test: lean[enc] is kLeanCbc when
    // there is a key for that direction, outside a TLS record, for the
    // generic CBC step of 16-byte blocks with the core's whole-run function
    // and no block held back for a padding; kLeanEcb likewise for the
    // generic ECB step with the core's whole-run function; kLeanCtr for the
    // generic CTR step with the core's 32-bit counter function; kLeanNone
    // otherwise.  Both entries are worked out again when the key, the mode
    // functions or the parameters change; a re-init without a key changes
    // none of what they rest on.  The buffered bytes and the counter's
    // position are still the update's to check.
    unsigned char lean[2];
    // The final's nothing-to-do byte the front end reads in place of the
    // call (VNR_FUNC_CIPHER_FINAL_IDLE): final_idle is 1 only while the
    // generic final would return 1 with nothing written, that is with a
    // key set, nothing buffered and final_idle_base, which is 1 for the
    // stream final and, for the block final (ECB, CBC), outside a TLS
    // record without padding.  The base is worked out with lean, and the
    // byte with it and again by the block update and final, which move the
    // buffered bytes; a re-init without a key only clears it with key_set.
    // A 0 where 1 would do costs the call only, whose own case sets it.
    unsigned char final_idle_base;
    unsigned char final_idle;
    const PROV_CIPHER_HW *hw;
    const void *ks;  // the key record inside the algorithm context
    VNR_LIB_CTX *libctx;
};

enum : unsigned char { kLeanNone = 0, kLeanCbc = 1, kLeanCtr = 2, kLeanEcb = 3 };

struct PROV_CIPHER_HW {
    int (*init)(PROV_CIPHER_CTX *dat, const unsigned char *key, size_t keylen);
    int (*cipher)(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
    void (*copyctx)(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src);
};

// The opaque symmetric key a cipher can be initialised with; the ciphers
// read only the raw bytes and their length.
struct PROV_SKEY;

// ---- the generic context and dispatch functions -----------------------------

void vnr_cipher_generic_initkey(void *vctx, size_t kbits, size_t blkbits, size_t ivbits, unsigned int mode,
                                uint64_t flags, const PROV_CIPHER_HW *hw, void *provctx);
int vnr_cipher_generic_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]);
int vnr_cipher_generic_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]);
// A record layer's re-init with an IV alone (VNR_FUNC_CIPHER_IV_INIT), for
// the tables whose init is the generic one (their IV length is fixed).
int vnr_cipher_generic_iv_init(void *vctx, const unsigned char *iv, int enc);
int vnr_cipher_generic_skey_einit(void *vctx, void *skeydata, const unsigned char *iv, size_t ivlen,
                                  const VNR_PARAM params[]);
int vnr_cipher_generic_skey_dinit(void *vctx, void *skeydata, const unsigned char *iv, size_t ivlen,
                                  const VNR_PARAM params[]);
int vnr_cipher_generic_initiv(PROV_CIPHER_CTX *ctx, const unsigned char *iv, size_t ivlen);
int vnr_cipher_generic_block_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                    const unsigned char *in, size_t inl);
int vnr_cipher_generic_block_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize);
int vnr_cipher_generic_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                     const unsigned char *in, size_t inl);
int vnr_cipher_generic_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize);
// The address of the context's final_idle (VNR_FUNC_CIPHER_FINAL_IDLE), for
// the tables whose final is the generic block or stream final.
const unsigned char *vnr_cipher_generic_final_idle(void *vctx);
// The same updates with the front end's int counts (VNR_FUNC_CIPHER_UPDATE_INT):
// a record layer's lean case taken in place, the rest through the update.
int vnr_cipher_generic_block_update_int(void *vctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
int vnr_cipher_generic_stream_update_int(void *vctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
// And given the area to enter for the general case (VNR_FUNC_CIPHER_UPDATE_AREA);
// the int forms above are these in the area already entered.
int vnr_cipher_generic_block_update_area(void *area, void *vctx, unsigned char *out, int *outl,
                                         const unsigned char *in, int inl);
int vnr_cipher_generic_stream_update_area(void *area, void *vctx, unsigned char *out, int *outl,
                                          const unsigned char *in, int inl);
typedef int (*vnr_cipher_update_size_fn)(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                         const unsigned char *in, size_t inl);
// 0 with the front end's reason for an update count beyond INT_MAX raised.
int vnr_cipher_update_count_refused();

// An update in the int form: update called with the room the front end
// offers for a block of block bytes (the input plus a block, the input
// alone for a block size of 1), the count converted, a count beyond
// INT_MAX refused with the front end's reason.
template <class Update>
[[gnu::always_inline]] inline int vnr_cipher_update_counted(Update update, size_t block, void *vctx,
                                                            unsigned char *out, int *outl, const unsigned char *in,
                                                            int inl) {
    size_t soutl = 0;
    const size_t len = static_cast<size_t>(inl);
    const int ret = update(vctx, out, &soutl, evp_cipher_update_room(block, len), in, len);
    if (!ret) return ret;
    if (!evp_count_fits_int(soutl)) [[unlikely]]
        return vnr_cipher_update_count_refused();
    *outl = static_cast<int>(soutl);
    return ret;
}

// step() in the area given (null: the one already entered).
template <class Step>
[[gnu::always_inline]] inline int vnr_cipher_in_area(void *area, Step &&step) {
    if (area == nullptr) return step();
    vnr_area_guard guard(area);
    return step();
}

// Any update of a context that begins with a PROV_CIPHER_CTX in the int
// form, in the area given (the general case of the int updates above and
// of XTS), with the context's block size.
int vnr_cipher_update_int_in_area(vnr_cipher_update_size_fn update, void *vctx, unsigned char *out, int *outl,
                                  const unsigned char *in, int inl, void *area);

// The int updates (VNR_FUNC_CIPHER_UPDATE_INT and VNR_FUNC_CIPHER_UPDATE_AREA)
// of a cipher whose every update is its update entry's in the area (the
// AEADs, whose updates raise their refusals there), of block size Block.
// Given the area (null: the one already entered), which it enters.
template <vnr_cipher_update_size_fn Update, size_t Block>
int vnr_cipher_update_area_of(void *area, void *vctx, unsigned char *out, int *outl, const unsigned char *in,
                              int inl) {
    return vnr_cipher_in_area(area, [&] { return vnr_cipher_update_counted(Update, Block, vctx, out, outl, in, inl); });
}

// In the area entered.
template <vnr_cipher_update_size_fn Update, size_t Block>
int vnr_cipher_update_int_of(void *vctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    return vnr_cipher_update_counted(Update, Block, vctx, out, outl, in, inl);
}

// The table entries of both, for a cipher of block size Block whose update
// entry is Update.
#define VNR_CIPHER_INT_UPDATES(Update, Block)                                     \
    VNR_FN(CIPHER_UPDATE_INT, (vnr_cipher_update_int_of<Update, Block>)),          \
        VNR_FN(CIPHER_UPDATE_AREA, (vnr_cipher_update_area_of<Update, Block>))
int vnr_cipher_generic_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                              size_t inl);
int vnr_cipher_generic_get_params(VNR_PARAM params[], unsigned int md, uint64_t flags, size_t kbits, size_t blkbits,
                                  size_t ivbits);
int vnr_cipher_generic_get_ctx_params(void *vctx, VNR_PARAM params[]);
// An "ivlen" entry on a cipher whose IV length is fixed: 1 when absent or
// equal to that length, else 0 with "invalid IV length" raised.
int vnr_cipher_fixed_ivlen_param(const VNR_PARAM params[], size_t ivlen);
// A "keylen" entry on a cipher whose key length is fixed, likewise, with
// "invalid key length".
int vnr_cipher_fixed_keylen_param(const VNR_PARAM params[], size_t keylen);
// The same check on one entry already found (null: absent), with reason
// raised when it names another length.
int vnr_cipher_fixed_length_entry(const VNR_PARAM *p, size_t len, int reason);
int vnr_cipher_generic_set_ctx_params(void *vctx, const VNR_PARAM params[]);
int vnr_cipher_var_keylen_set_ctx_params(void *vctx, const VNR_PARAM params[]);
void vnr_cipher_generic_release_tlsmac(PROV_CIPHER_CTX *ctx);
// The duplicate's own copy of an owned extracted MAC; 0 (after freeing
// nothing) when it cannot be made.
int vnr_cipher_generic_dup_tlsmac(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src);

const VNR_PARAM *vnr_cipher_generic_gettable_params(void *provctx);
const VNR_PARAM *vnr_cipher_generic_gettable_ctx_params(void *cctx, void *provctx);
const VNR_PARAM *vnr_cipher_generic_settable_ctx_params(void *cctx, void *provctx);
const VNR_PARAM *vnr_cipher_var_keylen_settable_ctx_params(void *cctx, void *provctx);
const VNR_PARAM *vnr_cipher_aead_gettable_ctx_params(void *cctx, void *provctx);
const VNR_PARAM *vnr_cipher_aead_settable_ctx_params(void *cctx, void *provctx);

// ---- block buffering and padding ------------------------------------------

// Null buffers with a length are refused: 0 with the reason raised.
int vnr_cipher_check_buffers(const unsigned char *out, const unsigned char *in, size_t inl);
size_t vnr_cipher_fillblock(unsigned char *buf, size_t *buflen, size_t blocksize, const unsigned char **in,
                            size_t *inlen);
int vnr_cipher_trailingdata(unsigned char *buf, size_t *buflen, size_t blocksize, const unsigned char **in,
                            size_t *inlen);
void vnr_cipher_padblock(unsigned char *buf, size_t *buflen, size_t blocksize);
int vnr_cipher_unpadblock(unsigned char *buf, size_t *buflen, size_t blocksize);
int vnr_cipher_tlsunpadblock(VNR_LIB_CTX *libctx, unsigned int tlsversion, unsigned char *buf, size_t *buflen,
                             size_t blocksize, unsigned char **mac, int *alloced, size_t macsize, int aead);

// ---- the generic steps (the cipher slot of a hardware table) ---------------

int vnr_cipher_hw_generic_cbc(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_generic_ecb(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_generic_ofb128(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_generic_cfb128(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_generic_cfb8(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_generic_cfb1(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_generic_ctr(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_chunked_cbc(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_chunked_ofb64(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_chunked_cfb128(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);
int vnr_cipher_hw_chunked_cfb8(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len);

// ---- CBC with ciphertext stealing ------------------------------------------

const char *vnr_cipher_cbc_cts_mode_id2name(unsigned int id);
int vnr_cipher_cbc_cts_mode_name2id(const char *name);
int vnr_cipher_cbc_cts_block_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                    const unsigned char *in, size_t inl);
int vnr_cipher_cbc_cts_block_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize);

// ---- writing dispatch tables -----------------------------------------------

// The entries of the gettable and settable lists: a key and its type, no
// data; the list ends with kEnd.
namespace vnr_cipher_list {
constexpr VNR_PARAM param(const char *key, unsigned int type) { return {key, type, nullptr, 0, VNR_PARAM_UNSET}; }
constexpr VNR_PARAM kEnd = {nullptr, 0, nullptr, 0, 0};

// The generic context's readable parameters (list 1); the members that add
// their own after them (RC2, RC5) list those but the extracted TLS MAC
// (list 2).
constexpr unsigned int kGenericGet = 1, kPlainGet = 2;
enum class get_p { keylen, ivlen, padding, num, iv, updated_iv, tls_mac };
inline constexpr vnr::param_desc<get_p> kGetParams[] = {
    vnr::pd(get_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kGenericGet | kPlainGet),
    vnr::pd(get_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, kGenericGet | kPlainGet),
    vnr::pd(get_p::padding, "padding", VNR_PARAM_UNSIGNED_INTEGER, kGenericGet | kPlainGet),
    vnr::pd(get_p::num, "num", VNR_PARAM_UNSIGNED_INTEGER, kGenericGet | kPlainGet),
    vnr::pd(get_p::iv, "iv", VNR_PARAM_OCTET_STRING, kGenericGet | kPlainGet),
    vnr::pd(get_p::updated_iv, "updated-iv", VNR_PARAM_OCTET_STRING, kGenericGet | kPlainGet),
    vnr::pd(get_p::tls_mac, "tls-mac", VNR_PARAM_OCTET_PTR, kGenericGet),
};
static_assert(vnr::param_table_ok(kGetParams));

// The settable ones of the generic ciphers (list 1) and of those of
// variable key length (list 2, whose setter takes the generic ones first;
// RC2 and RC5 list their own after these), and the first two alone (list
// 4, which CBC-CTS lists before its own).
// The IV length, and the key length of a fixed-length cipher, are taken
// only to be compared with the context's (a changed one is refused), so
// they are in neither list.
constexpr unsigned int kGenericSet = 1, kVarKeylenSet = 2, kPlainSet = 4;
enum class set_p { padding, num, use_bits, tls_version, tls_mac_size, keylen, ivlen };
inline constexpr vnr::param_desc<set_p> kSetParams[] = {
    vnr::pd(set_p::padding, "padding", VNR_PARAM_UNSIGNED_INTEGER, kGenericSet | kVarKeylenSet | kPlainSet),
    vnr::pd(set_p::num, "num", VNR_PARAM_UNSIGNED_INTEGER, kGenericSet | kVarKeylenSet | kPlainSet),
    vnr::pd(set_p::use_bits, "use-bits", VNR_PARAM_UNSIGNED_INTEGER, kGenericSet),
    vnr::pd(set_p::tls_version, "tls-version", VNR_PARAM_UNSIGNED_INTEGER, kGenericSet),
    vnr::pd(set_p::tls_mac_size, "tls-mac-size", VNR_PARAM_UNSIGNED_INTEGER, kGenericSet),
    vnr::pd(set_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kVarKeylenSet),
    vnr::pd(set_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, 0),
};
static_assert(vnr::param_table_ok(kSetParams));

// The context parameters of the AEAD modes (CCM and GCM): readable (list
// 1) and settable (list 2).
constexpr unsigned int kAeadGet = 1, kAeadSet = 2;
enum class aead_p { keylen, ivlen, taglen, iv, updated_iv, tag, tlsaadpad, tlsivgen, iv_generated, tlsaad,
                    tlsivfixed, tlsivinv };
inline constexpr vnr::param_desc<aead_p> kAeadDesc[] = {
    vnr::pd(aead_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kAeadGet),
    vnr::pd(aead_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, kAeadGet | kAeadSet),
    vnr::pd(aead_p::taglen, "taglen", VNR_PARAM_UNSIGNED_INTEGER, kAeadGet),
    vnr::pd(aead_p::iv, "iv", VNR_PARAM_OCTET_STRING, kAeadGet),
    vnr::pd(aead_p::updated_iv, "updated-iv", VNR_PARAM_OCTET_STRING, kAeadGet),
    vnr::pd(aead_p::tag, "tag", VNR_PARAM_OCTET_STRING, kAeadGet | kAeadSet),
    vnr::pd(aead_p::tlsaadpad, "tlsaadpad", VNR_PARAM_UNSIGNED_INTEGER, kAeadGet),
    vnr::pd(aead_p::tlsivgen, "tlsivgen", VNR_PARAM_OCTET_STRING, kAeadGet),
    vnr::pd(aead_p::iv_generated, "iv-generated", VNR_PARAM_UNSIGNED_INTEGER, kAeadGet),
    vnr::pd(aead_p::tlsaad, "tlsaad", VNR_PARAM_OCTET_STRING, kAeadSet),
    vnr::pd(aead_p::tlsivfixed, "tlsivfixed", VNR_PARAM_OCTET_STRING, kAeadSet),
    vnr::pd(aead_p::tlsivinv, "tlsivinv", VNR_PARAM_OCTET_STRING, kAeadSet),
};
static_assert(vnr::param_table_ok(kAeadDesc));
}  // namespace vnr_cipher_list

// ---- the life cycle of an algorithm context (a PROV_CIPHER_CTX first) -----

#include "internal/mem.h"

// A zeroed context set up by vnr_cipher_generic_initkey; nothing when the
// provider is not running or memory runs out.
template <class Ctx>
void *vnr_cipher_newctx(void *provctx, size_t kbits, size_t blkbits, size_t ivbits, unsigned int mode,
                        uint64_t flags, const PROV_CIPHER_HW *hw) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    Ctx *ctx = static_cast<Ctx *>(VNR_zalloc(sizeof(Ctx)));
    if (ctx != nullptr) vnr_cipher_generic_initkey(ctx, kbits, blkbits, ivbits, mode, flags, hw, provctx);
    return ctx;
}

// A copy by the hardware table's copyctx, with its own copy of an owned
// extracted MAC.
template <class Ctx>
void *vnr_cipher_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const PROV_CIPHER_CTX *in = static_cast<const PROV_CIPHER_CTX *>(vctx);
    PROV_CIPHER_CTX *ret = static_cast<PROV_CIPHER_CTX *>(VNR_alloc(sizeof(Ctx)));
    if (ret == nullptr) return nullptr;
    in->hw->copyctx(ret, in);
    if (!vnr_cipher_generic_dup_tlsmac(ret, in)) {
        VNR_clear_free(ret, sizeof(Ctx));
        return nullptr;
    }
    return ret;
}

// The extracted MAC released, the whole context wiped and freed.
template <class Ctx>
void vnr_cipher_freectx(void *vctx) {
    if (vctx == nullptr) return;
    vnr_cipher_generic_release_tlsmac(static_cast<PROV_CIPHER_CTX *>(vctx));
    VNR_clear_free(vctx, sizeof(Ctx));
}
