// SLH-DSA key managers (FIPS 205), one per parameter set, over the SLH-DSA
// key record: 4n bytes SK.seed | SK.prf | PK.seed | PK.root.  The private
// encoding is the whole 4n bytes (it holds the public key), the public one
// PK.seed | PK.root.  All twelve share their operations; only the set name
// given to key creation differs.
#include "internal/slh_dsa.h"

#include "pq_sig_kmgmt.h"
#include "tables/keymgmt.h"

namespace {

using namespace vnr_kmgmt;
using namespace vnr_pqsig;

// The position in this array is the set number that the template parameter Set and the dispatch
// tables at the end of the file use. Reordering or inserting an entry silently gives the later
// tables another parameter set, since nothing ties the two lists together at compile time.
constexpr const char *kSets[] = {
    "SLH-DSA-SHA2-128s",  "SLH-DSA-SHA2-128f",  "SLH-DSA-SHA2-192s",  "SLH-DSA-SHA2-192f",
    "SLH-DSA-SHA2-256s",  "SLH-DSA-SHA2-256f",  "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
    "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f",
};

// 3n bytes at most: SK.seed, SK.prf and PK.seed (FIPS 205 Algorithm 21).
constexpr size_t kMaxSeed = 3 * SLH_DSA_MAX_N;

// State of one key generation. The generation entries of the dispatch table pass it between them
// as void *, so each of them has to be instantiated with, or cast to, this same type.
struct vnr_slh_dsa_gen_context {
    SLH_DSA_HASH_CTX *hash_ctx;  // not set here: gen makes its own
    VNR_LIB_CTX *libctx;
    // The seed buffer is sized for the largest n, so seed_len tells how much of it counts; 0 means
    // that no seed was given.
    vnr_pqsig::gen_seed<kMaxSeed> s;
};

// The set is a template argument because the caller hands over only the provider context: each set
// needs a function address of its own.
template <int Set>
void *slh_dsa_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    // A key made here has no property query, while slh_dsa_gen passes the one held in its
    // generation context.
    return vnr_slh_dsa_key_new(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), nullptr, kSets[Set]);
}

int slh_dsa_import(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<SLH_DSA_KEY *>(keydata);
    // Either half of the key pair is enough to go on; a selection with neither fails instead of
    // succeeding with nothing imported.
    if (key == nullptr || (selection & kKeyPair) == 0) return 0;
    return vnr_slh_dsa_key_fromdata(key, params, (selection & kPrivate) != 0);
}

// One list serves both import and export, so the two directions advertise the same names.
constexpr auto kKeyTypes = vnr::param_list<vnr_pqsig::kKeyParams, vnr_pqsig::kSlhDsaIo>();

const VNR_PARAM *slh_dsa_key_types(int selection) {
    return (selection & kKeyPair) != 0 ? kKeyTypes.data() : nullptr;
}

// Exactly one record: the private key (which holds the public one) when
// asked for and present, else the public key.
int slh_dsa_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const SLH_DSA_KEY *>(keydata);
    // The public key decides whether there is anything to export, even if only the private half
    // was asked for.
    if (key == nullptr || (selection & kKeyPair) == 0 || vnr_slh_dsa_key_get_pub(key) == nullptr) return 0;
    // Null covers both "not asked for" and "not present", so a request for the private key of a
    // public-only record still succeeds and yields "pub".
    const uint8_t *sk = (selection & kPrivate) != 0 ? vnr_slh_dsa_key_get_priv(key) : nullptr;
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) {
            // For n = 16 this record is 4n = 64 bytes, against 2n = 32 for the public one.
            if (sk != nullptr)
                return VNR_PARAM_BLD_push_octet_string(bld, "priv", sk, vnr_slh_dsa_key_get_priv_len(key));
            return VNR_PARAM_BLD_push_octet_string(bld, "pub", vnr_slh_dsa_key_get_pub(key),
                                                   vnr_slh_dsa_key_get_pub_len(key));
        },
        cb, cbarg);
}

int slh_dsa_get_params(void *keydata, VNR_PARAM params[]) {
    const auto *key = static_cast<const SLH_DSA_KEY *>(keydata);
    if (key == nullptr) return 0;
    const size_t n = vnr_slh_dsa_key_get_n(key);
    using vnr_pqsig::key_p;
    const auto f = vnr::pick(params, vnr_pqsig::kKeyParams);
    // Both bit counts come from n: with n = 16 the public key has 32 bytes, giving 8 * 32 = 256,
    // and 8 * n gives 128. The chain stops at the first failure, so records further down are then
    // left unanswered.
    return vnr_pqsig::get_size_params(f, static_cast<int>(8 * vnr_slh_dsa_key_get_pub_len(key)),
                                      static_cast<int>(8 * n), static_cast<int>(vnr_slh_dsa_key_get_sig_len(key))) &&
           vnr_pqsig::get_octets(f, key_p::priv, vnr_slh_dsa_key_get_priv(key), vnr_slh_dsa_key_get_priv_len(key)) &&
           vnr_pqsig::get_octets(f, key_p::pub, vnr_slh_dsa_key_get_pub(key), vnr_slh_dsa_key_get_pub_len(key)) &&
           vnr_pqsig::get_mandatory_digest(f);
}

// The mask chooses only what is advertised; slh_dsa_get_params picks from the whole kKeyParams
// table.
constexpr auto kGettable = vnr::param_list<vnr_pqsig::kKeyParams, vnr_pqsig::kSlhDsaGet>();

const VNR_PARAM *slh_dsa_gettable_params(void *) { return kGettable.data(); }

// Passed to gen_init as a template argument, to fill in what is particular to this context type.
// The library context is stored as a plain pointer, which slh_dsa_gen later reads.
void slh_dsa_gen_bind(vnr_slh_dsa_gen_context &gctx, PROV_CTX *provctx) {
    gctx.libctx = vnr_prov_ctx_get0_libctx(provctx);
}

// A stored seed must be exactly 3n bytes; without one the key comes from
// the random generators (FIPS 205 Algorithm 21).
template <int Set>
void *slh_dsa_gen(void *genctx, VNR_CALLBACK *, void *) {
    auto *gctx = static_cast<vnr_slh_dsa_gen_context *>(genctx);
    if (gctx == nullptr) return nullptr;
    // The new key belongs to this function until it is returned, so each failure below has to free
    // it.
    SLH_DSA_KEY *key = vnr_slh_dsa_key_new(gctx->libctx, gctx->s.propq, kSets[Set]);
    if (key == nullptr) return nullptr;
    // Built from the key, hence released before the key on the failure path.
    SLH_DSA_HASH_CTX *hctx = vnr_slh_dsa_hash_ctx_new(key);
    // With seed_len 0 both the pointer and the length say "no seed". For a 192-bit set, n = 24 and
    // a stored seed is 72 bytes.
    int ok = hctx != nullptr && vnr_slh_dsa_generate_key(hctx, key, gctx->libctx,
                                                         gctx->s.seed_len != 0 ? gctx->s.seed : nullptr,
                                                         gctx->s.seed_len);
    // Reached on success and failure alike, and with null when the hash context could not be made.
    vnr_slh_dsa_hash_ctx_free(hctx);
    if (!ok) {
        vnr_slh_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

// Needs no set argument, unlike slh_dsa_new: the record taken over was given its parameter set
// when it was created.
void *slh_dsa_load(const void *reference, size_t reference_sz) {
    SLH_DSA_KEY *key = nullptr;
    return take_reference(reference, reference_sz, &key) ? key : nullptr;
}

}  // namespace

// The name forms the table's symbol and the set number reaches only slh_dsa_new and slh_dsa_gen;
// the other entries are the same functions in each table. The {0, nullptr} entry marks the end and
// has to stay last.
#define VNR_SLH_DSA_KEYMGMT(name, set)                                                      \
    const VNR_DISPATCH vnr_slh_dsa_##name##_keymgmt_functions[] = {                         \
        VNR_FN(KEYMGMT_NEW, slh_dsa_new<set>),                                              \
        VNR_FN(KEYMGMT_GEN_INIT, gen_init<vnr_slh_dsa_gen_context, slh_dsa_gen_bind>),      \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, gen_set_params<vnr_slh_dsa_gen_context>),            \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, gen_settable_params),                           \
        VNR_FN(KEYMGMT_GEN, slh_dsa_gen<set>),                                              \
        VNR_FN(KEYMGMT_GEN_CLEANUP, gen_cleanup<vnr_slh_dsa_gen_context>),                  \
        VNR_FN(KEYMGMT_LOAD, slh_dsa_load),                                                 \
        VNR_FN(KEYMGMT_FREE, free_key<SLH_DSA_KEY, vnr_slh_dsa_key_free>),                  \
        VNR_FN(KEYMGMT_GET_PARAMS, slh_dsa_get_params),                                     \
        VNR_FN(KEYMGMT_GETTABLE_PARAMS, slh_dsa_gettable_params),                           \
        VNR_FN(KEYMGMT_HAS, has<SLH_DSA_KEY, vnr_slh_dsa_key_has>),                         \
        VNR_FN(KEYMGMT_VALIDATE,                                                            \
               validate<SLH_DSA_KEY, vnr_slh_dsa_key_has, vnr_slh_dsa_key_pairwise_check>), \
        VNR_FN(KEYMGMT_MATCH, match<SLH_DSA_KEY, vnr_slh_dsa_key_equal>),                   \
        VNR_FN(KEYMGMT_IMPORT, slh_dsa_import),                                             \
        VNR_FN(KEYMGMT_IMPORT_TYPES, slh_dsa_key_types),                                    \
        VNR_FN(KEYMGMT_EXPORT, slh_dsa_export),                                             \
        VNR_FN(KEYMGMT_EXPORT_TYPES, slh_dsa_key_types),                                    \
        VNR_FN(KEYMGMT_DUP, dup<SLH_DSA_KEY, vnr_slh_dsa_key_dup>),                         \
        {0, nullptr},                                                                       \
    }

VNR_SLH_DSA_KEYMGMT(sha2_128s, 0);
VNR_SLH_DSA_KEYMGMT(sha2_128f, 1);
VNR_SLH_DSA_KEYMGMT(sha2_192s, 2);
VNR_SLH_DSA_KEYMGMT(sha2_192f, 3);
VNR_SLH_DSA_KEYMGMT(sha2_256s, 4);
VNR_SLH_DSA_KEYMGMT(sha2_256f, 5);
// The SHAKE sets follow in the same order as the SHA2 ones, so each number is its SHA2 counterpart
// plus 6: sha2_128f is 1 and shake_128f is 7, which selects "SLH-DSA-SHAKE-128f".
VNR_SLH_DSA_KEYMGMT(shake_128s, 6);
VNR_SLH_DSA_KEYMGMT(shake_128f, 7);
VNR_SLH_DSA_KEYMGMT(shake_192s, 8);
VNR_SLH_DSA_KEYMGMT(shake_192f, 9);
VNR_SLH_DSA_KEYMGMT(shake_256s, 10);
VNR_SLH_DSA_KEYMGMT(shake_256f, 11);
