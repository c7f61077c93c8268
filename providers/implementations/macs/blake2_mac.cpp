// The provider MACs BLAKE2BMAC and BLAKE2SMAC: keyed BLAKE2b and BLAKE2s
// (RFC 7693) with an output length ("size"), personalisation ("custom") and
// salt, one implementation over both variants.

#include "dravik/core.h"
#include "internal/blake2.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <cstring>

namespace {

// The readable parameters (list 1) and the settable ones (list 2).
constexpr unsigned int kGet = 1, kSet = 2;
enum class b2m_p { size, key, custom, salt, block_size };
// The masks decide what a caller can read back: only "size" is in both lists, "block-size" is
// read-only, and the key, personalisation and salt can be set but never fetched.
constexpr vnr::param_desc<b2m_p> kBlake2MacDesc[] = {
    vnr::pd(b2m_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(b2m_p::key, "key", VNR_PARAM_OCTET_STRING, kSet),
    vnr::pd(b2m_p::custom, "custom", VNR_PARAM_OCTET_STRING, kSet),
    vnr::pd(b2m_p::salt, "salt", VNR_PARAM_OCTET_STRING, kSet),
    vnr::pd(b2m_p::block_size, "block-size", VNR_PARAM_UNSIGNED_INTEGER, kGet),
};
static_assert(vnr::param_table_ok(kBlake2MacDesc));
constexpr auto kGettableCtx = vnr::param_list<kBlake2MacDesc, kGet>();
constexpr auto kSettableCtx = vnr::param_list<kBlake2MacDesc, kSet>();

// Everything that differs between the variants (state and parameter types, length limits, the hash
// calls) comes from the template argument, so the checks below hold for both without a branch.
template <class V>
struct blake2_mac {
    // The parameter block and the key outlast a message, while the state is rebuilt from them by
    // init. Setting a parameter therefore never disturbs a message in progress.
    struct ctx {
        typename V::ctx state;
        typename V::param block;
        unsigned char key[V::kKey];  // zero-padded
    };
    static ctx *self(void *c) { return static_cast<ctx *>(c); }

    // The context starts zeroed because init takes a block.key_length of 0 to mean that no key was
    // ever set.
    static void *newctx(void *provctx) {
        if (!vnr_prov_is_running(provctx)) return nullptr;
        ctx *c = static_cast<ctx *>(VNR_zalloc(sizeof(ctx)));
        if (c != nullptr) V::param_init(&c->block);
        return c;
    }
    // A byte copy is a full duplicate, key and half-absorbed message included, only as long as the
    // context owns nothing through a pointer. A member that did would end up shared by both copies
    // and need a copy step here.
    static void *dupctx(void *src) {
        if (!vnr_prov_is_running(nullptr)) return nullptr;
        void *c = VNR_alloc(sizeof(ctx));
        if (c != nullptr) std::memcpy(c, src, sizeof(ctx));
        return c;
    }
    // The key and the keyed state are secrets: the whole context is wiped.
    static void freectx(void *c) { VNR_clear_free(c, sizeof(ctx)); }

    // Takes 1 to kKey bytes. A refused length leaves the earlier key in place, and an accepted key
    // reaches the hash state only at the next init.
    static int setkey(ctx *c, const unsigned char *key, size_t len) {
        if (len == 0 || len > V::kKey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
        std::memcpy(c->key, key, len);
        // Clears what a longer earlier key left behind: with a kKey of 64, a 16-byte key fills
        // bytes 0 to 15 and bytes 16 to 63 become zero. Without this the old tail would be hashed
        // in with the new key.
        std::memset(c->key + len, 0, V::kKey - len);
        V::set_key_length(&c->block, static_cast<uint8_t>(len));
        return 1;
    }

    // Records are applied in the fixed order size, key, custom, salt, whatever their order in the
    // array. A refusal stops there, and the values applied before it stay set.
    static int set_ctx_params(void *vc, const VNR_PARAM params[]) {
        if (params == nullptr || params->key == nullptr) return 1;
        ctx *c = self(vc);
        const auto f = vnr::pick(params, kBlake2MacDesc);
        const VNR_PARAM *p;
        if ((p = f[b2m_p::size]) != nullptr) {
            size_t size = 0;
            // The range is checked before the narrowing to uint8_t below, where a size of 256
            // would otherwise turn into 0.
            if (!VNR_PARAM_get_size_t(p, &size) || size == 0 || size > V::kOut) {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_XOF_OR_INVALID_LENGTH, 0);
            }
            V::set_digest_length(&c->block, static_cast<uint8_t>(size));
        }
        // A key given this way is kept for a later init with a null key.
        if ((p = f[b2m_p::key]) != nullptr &&
            (p->data_type != VNR_PARAM_OCTET_STRING || !setkey(c, static_cast<const unsigned char *>(p->data),
                                                                p->data_size)))
            return 0;
        if ((p = f[b2m_p::custom]) != nullptr) {
            if (p->data_type != VNR_PARAM_OCTET_STRING || p->data_size > V::kPersonal) {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CUSTOM_LENGTH, 0);
            }
            V::set_personal(&c->block, static_cast<const uint8_t *>(p->data), p->data_size);
        }
        if ((p = f[b2m_p::salt]) != nullptr) {
            if (p->data_type != VNR_PARAM_OCTET_STRING || p->data_size > V::kSalt) {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
            }
            V::set_salt(&c->block, static_cast<const uint8_t *>(p->data), p->data_size);
        }
        return 1;
    }

    // Parameters go first, so a size, salt or personalisation passed here shapes this very
    // message, and the key argument replaces a "key" record given in the same call.
    static int init(void *vc, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
        if (!vnr_prov_is_running(nullptr) || !set_ctx_params(vc, params)) return 0;
        ctx *c = self(vc);
        // A null key means reuse: the key of an earlier init or "key" record serves again, and
        // only a context that never had one is refused.
        if (key != nullptr) {
            if (!setkey(c, key, keylen)) return 0;
        } else if (c->block.key_length == 0) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
        }
        // Starts the message afresh from the block and the padded key, dropping whatever an
        // unfinished message had absorbed.
        return V::init_key(&c->state, &c->block, c->key);
    }

    // An empty piece succeeds without looking at data, which may then be null.
    static int update(void *vc, const unsigned char *data, size_t len) {
        return len == 0 ? 1 : V::update(&self(vc)->state, data, len);
    }

    // The output is the digest length the state was keyed with (a size set
    // after init applies from the next init); a buffer that cannot take it
    // is refused rather than overrun.
    static int final(void *vc, unsigned char *out, size_t *outl, size_t outsize) {
        if (!vnr_prov_is_running(nullptr)) return 0;
        ctx *c = self(vc);
        *outl = c->state.outlen;
        // The needed length is already in *outl when this refuses: a 32-byte MAC with an outsize
        // of 16 reports 32 and fails. The state is not finalised yet, so the caller can try again
        // with a larger buffer.
        if (outsize < c->state.outlen) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
        }
        // The result is held so that the stack is burnt whether or not the final succeeds.
        const int ok = V::final(out, &c->state);
        // The compression's frames (update's and this final's, one level
        // below this one) may hold the keyed chaining words in spill slots
        // (GCC 12 at -O2 spills them): burnt once per message, here.
        vnr_burn_stack(kVnrBurnDefault);
        return ok;
    }

    // "size" is read from the parameter block, not the running state: after an init at 64 bytes
    // and a later size of 32, this answers 32 while the current message still yields 64.
    static int get_ctx_params(void *vc, VNR_PARAM params[]) {
        const auto f = vnr::pick(params, kBlake2MacDesc);
        VNR_PARAM *p;
        if ((p = f[b2m_p::size]) != nullptr && !VNR_PARAM_set_size_t(p, self(vc)->block.digest_length)) return 0;
        if ((p = f[b2m_p::block_size]) != nullptr && !VNR_PARAM_set_size_t(p, V::kBlock)) return 0;
        return 1;
    }
};

// One pair of lists serves both variants, since names and types are the same; the limits that
// differ are enforced in set_ctx_params.
const VNR_PARAM *blake2_gettable_ctx_params(void *, void *) { return kGettableCtx.data(); }
const VNR_PARAM *blake2_mac_settable_ctx_params(void *, void *) { return kSettableCtx.data(); }

using Blake2bMac = blake2_mac<vnr::blake2::b>;
using Blake2sMac = blake2_mac<vnr::blake2::s>;

}  // namespace

// Expands to one variant's function table, closed by the zero entry that marks its end.
#define VNR_BLAKE2_MAC_TABLE(name, M)                                                       \
    const VNR_DISPATCH name[] = {                                                            \
        VNR_FN(MAC_NEWCTX, M::newctx),                                                       \
        VNR_FN(MAC_DUPCTX, M::dupctx),                                                       \
        VNR_FN(MAC_FREECTX, M::freectx),                                                     \
        VNR_FN(MAC_INIT, M::init),                                                           \
        VNR_FN(MAC_UPDATE, M::update),                                                       \
        VNR_FN(MAC_FINAL, M::final),                                                         \
        VNR_FN(MAC_GETTABLE_CTX_PARAMS, blake2_gettable_ctx_params),                         \
        VNR_FN(MAC_GET_CTX_PARAMS, M::get_ctx_params),                                       \
        VNR_FN(MAC_SETTABLE_CTX_PARAMS, blake2_mac_settable_ctx_params),                     \
        VNR_FN(MAC_SET_CTX_PARAMS, M::set_ctx_params),                                       \
        {0, nullptr}}

VNR_BLAKE2_MAC_TABLE(vnr_blake2bmac_functions, Blake2bMac);
VNR_BLAKE2_MAC_TABLE(vnr_blake2smac_functions, Blake2sMac);
