// The cipher records built from providers' dispatch tables: their fetch,
// the constants cached from a provider's parameters, the reference counts
// and the record's own parameter lists.

#include "internal/evp.h"
#include "internal/evp_record.h"

#include "dravik/objects.h"
#include "internal/core.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/provider.h"

#include <climits>

namespace {

// Builds cipher records from a provider's algorithm entry and hands them out through the generic
// fetch. The constructor, evp_cipher_from_algorithm, allocates a record, copies the dispatch
// table's entries into its slots, checks that they form a usable set, takes a reference on the
// provider and then reads the constants through the slots just filled. The fetch functions pass
// that constructor on, together with the up-ref and free adapters, so the method store can build
// and count records without knowing their type. A record starts with one reference and ends in
// evp_cipher_free_int, which also serves for half-built ones.
EVP_CIPHER *evp_cipher_new() {
    // Zeroed memory is needed here: the slots must start empty for the first entry of a number to
    // be told from a repeat, and evp_cipher_free_int may meet fields that were never set.
    auto *cipher = static_cast<EVP_CIPHER *>(VNR_zalloc(sizeof(EVP_CIPHER)));
    if (cipher) cipher->refcnt.init(1);
    return cipher;
}

// Reads the provider's parameters once into plain fields, so that later steps need not ask again.
// It must run after the dispatch table is read, because it goes through the record's own slots and
// also looks at ccipher. Returns 0 when the query fails or a size does not fit.
int evp_cipher_cache_constants(EVP_CIPHER *cipher) {
    // A parameter the provider leaves unanswered keeps its zero, which means a size of 0 or a flag
    // that is off.
    size_t ivlen = 0, blksz = 0, keylen = 0;
    unsigned int mode = 0;
    int aead = 0, custom_iv = 0, cts = 0, multiblock = 0, randkey = 0;
    VNR_PARAM params[10] = {
        VNR_PARAM_make_size_t("blocksize", &blksz),   VNR_PARAM_make_size_t("ivlen", &ivlen),
        VNR_PARAM_make_size_t("keylen", &keylen),     VNR_PARAM_make_uint("mode", &mode),
        VNR_PARAM_make_int("aead", &aead),            VNR_PARAM_make_int("custom-iv", &custom_iv),
        VNR_PARAM_make_int("cts", &cts),              VNR_PARAM_make_int("tls-multi", &multiblock),
        VNR_PARAM_make_int("has-randkey", &randkey),  VNR_PARAM_make_end(),
    };
    // The record keeps the sizes as int. A block size of 2147483648, one above INT_MAX, would turn
    // negative in the casts below, so it is refused.
    if (evp_do_cipher_get_params(cipher, params) <= 0 || blksz > INT_MAX || ivlen > INT_MAX || keylen > INT_MAX)
        return 0;
    cipher->block_size = static_cast<int>(blksz);
    cipher->iv_len = static_cast<int>(ivlen);
    cipher->key_len = static_cast<int>(keylen);
    // An assignment, not an or: the mode has to go in first, as the lines below only add bits to
    // it. It is read back later by masking with EVP_CIPH_MODE.
    cipher->flags = mode;
    if (aead) cipher->flags |= EVP_CIPH_FLAG_AEAD_CIPHER;
    if (custom_iv) cipher->flags |= EVP_CIPH_CUSTOM_IV;
    if (cts) cipher->flags |= EVP_CIPH_FLAG_CTS;
    if (multiblock) cipher->flags |= EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK;
    // This flag comes from the dispatch table and not from a parameter: it is set when the
    // provider gave a CIPHER_CIPHER entry.
    if (cipher->ccipher) cipher->flags |= EVP_CIPH_FLAG_CUSTOM_CIPHER;
    if (randkey) cipher->flags |= EVP_CIPH_RAND_KEY;
    // Only the presence of the name in the gettable list counts; no value is asked for.
    if (VNR_PARAM_find_const(EVP_CIPHER_gettable_ctx_params(cipher), "algorithm-id-params"))
        cipher->flags |= EVP_CIPH_FLAG_CUSTOM_ASN1;
    return 1;
}

template <typename F>
bool fill_once(vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    // The result is added to the counters of evp_cipher_from_algorithm as 0 or 1, so an entry that
    // did not fill its slot is not counted. The type_identity on fn keeps it out of deduction,
    // leaving F to be fixed by the slot alone.
    return evp_fill_once(slot, fn);
}

// A built-in provider's internal entry (always native code), the first of
// its number; an outside provider's entry of that number is never taken.
template <typename Func, typename F>
void fill_own(const VNR_PROVIDER *prov, vnr::direct<F> &slot, const VNR_DISPATCH *fns) {
    if (prov != nullptr && prov->own_code && !slot) slot = vnr::direct<F>::own(vnr::dispatch_fn<Func>(fns));
}

// The constructor callback of the generic fetch, hence the void pointer. Returns a record with one
// reference, or null with what was built so far released.
void *evp_cipher_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    EVP_CIPHER *cipher = evp_cipher_new();
    if (!cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, nullptr);
    if (!evp_record_start(cipher, &EVP_CIPHER::nid, EVP_CIPHER_get_nid, OBJ_NAME_TYPE_CIPHER_METH, name_id, algodef,
                          prov)) {
        evp_cipher_free_int(cipher);
        return nullptr;
    }

    // What the table offers, for the check after the loop. encinit and decinit are flags and not
    // sums, because a direction may come as a plain init, a secret-key-object init or both, and
    // counts once in each case. The others add up filled slots: update and final, the four
    // pipeline entries, and newctx with freectx.
    int fnciphcnt = 0, encinit = 0, decinit = 0, fnpipecnt = 0, fnctxcnt = 0;
    // A null table gives no entries at all and then fails the check below, since fnctxcnt stays 0.
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_CIPHER_NEWCTX:
            fnctxcnt += fill_once(cipher->newctx, vnr::dispatch_fn<vnr::func::CIPHER_NEWCTX>(fns));
            break;
        case VNR_FUNC_CIPHER_ENCRYPT_INIT:
            if (fill_once(cipher->einit, vnr::dispatch_fn<vnr::func::CIPHER_ENCRYPT_INIT>(fns))) encinit = 1;
            break;
        case VNR_FUNC_CIPHER_DECRYPT_INIT:
            if (fill_once(cipher->dinit, vnr::dispatch_fn<vnr::func::CIPHER_DECRYPT_INIT>(fns))) decinit = 1;
            break;
        case VNR_FUNC_CIPHER_ENCRYPT_SKEY_INIT:
            if (fill_once(cipher->einit_skey, vnr::dispatch_fn<vnr::func::CIPHER_ENCRYPT_SKEY_INIT>(fns))) encinit = 1;
            break;
        case VNR_FUNC_CIPHER_DECRYPT_SKEY_INIT:
            if (fill_once(cipher->dinit_skey, vnr::dispatch_fn<vnr::func::CIPHER_DECRYPT_SKEY_INIT>(fns))) decinit = 1;
            break;
        case VNR_FUNC_CIPHER_UPDATE:
            fnciphcnt += fill_once(cipher->cupdate, vnr::dispatch_fn<vnr::func::CIPHER_UPDATE>(fns));
            break;
        case VNR_FUNC_CIPHER_FINAL:
            fnciphcnt += fill_once(cipher->cfinal, vnr::dispatch_fn<vnr::func::CIPHER_FINAL>(fns));
            break;
        case VNR_FUNC_CIPHER_CIPHER: fill_once(cipher->ccipher, vnr::dispatch_fn<vnr::func::CIPHER_CIPHER>(fns)); break;
        case VNR_FUNC_CIPHER_PIPELINE_ENCRYPT_INIT:
            fnpipecnt += fill_once(cipher->p_einit, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_ENCRYPT_INIT>(fns));
            break;
        case VNR_FUNC_CIPHER_PIPELINE_DECRYPT_INIT:
            fnpipecnt += fill_once(cipher->p_dinit, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_DECRYPT_INIT>(fns));
            break;
        case VNR_FUNC_CIPHER_PIPELINE_UPDATE:
            fnpipecnt += fill_once(cipher->p_cupdate, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_UPDATE>(fns));
            break;
        case VNR_FUNC_CIPHER_PIPELINE_FINAL:
            fnpipecnt += fill_once(cipher->p_cfinal, vnr::dispatch_fn<vnr::func::CIPHER_PIPELINE_FINAL>(fns));
            break;
        case VNR_FUNC_CIPHER_FREECTX:
            fnctxcnt += fill_once(cipher->freectx, vnr::dispatch_fn<vnr::func::CIPHER_FREECTX>(fns));
            break;
        case VNR_FUNC_CIPHER_DUPCTX: fill_once(cipher->dupctx, vnr::dispatch_fn<vnr::func::CIPHER_DUPCTX>(fns)); break;
        case VNR_FUNC_CIPHER_GET_PARAMS:
            fill_once(cipher->get_params, vnr::dispatch_fn<vnr::func::CIPHER_GET_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_GET_CTX_PARAMS:
            fill_once(cipher->get_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_SET_CTX_PARAMS:
            fill_once(cipher->set_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_GETTABLE_PARAMS:
            fill_once(cipher->gettable_params, vnr::dispatch_fn<vnr::func::CIPHER_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS:
            fill_once(cipher->gettable_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS:
            fill_once(cipher->settable_ctx_params, vnr::dispatch_fn<vnr::func::CIPHER_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_CIPHER_AEAD_TAG:
            // Internal to the built-in providers: an outside provider's
            // table entry of that number is ignored (its tag goes through
            // the "tag" parameter).
            if (prov != nullptr && prov->own_code)
                fill_once(cipher->aead_tag, vnr::dispatch_fn<vnr::func::CIPHER_AEAD_TAG>(fns));
            break;
        case VNR_FUNC_CIPHER_FINAL_IDLE:
            // Likewise: an outside provider's final is always called.
            if (prov != nullptr && prov->own_code)
                fill_once(cipher->final_idle, vnr::dispatch_fn<vnr::func::CIPHER_FINAL_IDLE>(fns));
            break;
        // Likewise: an outside provider's update is called through its own
        // entry, and its re-init through its init.
        case VNR_FUNC_CIPHER_UPDATE_INT: fill_own<vnr::func::CIPHER_UPDATE_INT>(prov, cipher->update_int, fns); break;
        case VNR_FUNC_CIPHER_UPDATE_AREA:
            fill_own<vnr::func::CIPHER_UPDATE_AREA>(prov, cipher->update_area, fns);
            break;
        case VNR_FUNC_CIPHER_IV_INIT: fill_own<vnr::func::CIPHER_IV_INIT>(prov, cipher->iv_init, fns); break;
        default: break;
        }
    }
    const int total = fnciphcnt + encinit + decinit;
    // Update, final and an encrypt init give 3 and pass, with a decrypt init 4; update and final
    // alone give 2 and are refused. A total of 0 needs a CIPHER_CIPHER entry or pipeline entries
    // instead. Three pipeline slots including update and final leave at least one init among them.
    // Both newctx and freectx are required in every case.
    if ((total != 0 && total != 3 && total != 4) || (total == 0 && !cipher->ccipher && fnpipecnt == 0) ||
        (fnpipecnt != 0 && (fnpipecnt < 3 || !cipher->p_cupdate || !cipher->p_cfinal)) || fnctxcnt != 2) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        evp_cipher_free_int(cipher);
        return nullptr;
    }
    // The field is set only after the reference is held, since evp_cipher_free_int gives back
    // whatever provider the field names.
    if (prov && !vnr_provider_up_ref(prov)) {
        evp_cipher_free_int(cipher);
        return nullptr;
    }
    cipher->prov = prov;
    if (!evp_cipher_cache_constants(cipher)) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_CACHE_CONSTANTS_FAILED);
        // The record now owns its provider reference; dropping the single reference from
        // evp_cipher_new releases both.
        EVP_CIPHER_free(cipher);
        return nullptr;
    }
    // The int entries stand for the update call with the room a block
    // cipher's update is offered: a record the update would refuse, or
    // whose room is a key wrap's, keeps to the update entry.
    if (!cipher->cupdate || cipher->block_size < 1 || (cipher->flags & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE)
        cipher->update_int = nullptr;
    // An area entry is kept only beside an int entry, so this line has to follow the one that may
    // clear update_int.
    if (!cipher->update_int) cipher->update_area = nullptr;
    return cipher;
}

}  // namespace

// The adapters give the method store one signature for all kinds of record. The address of this
// one also matters: put_evp_method_in_store compares it to recognise a cipher and choose
// evp_cipher_hold and evp_cipher_let_go. A fetch that passed another wrapper would lose that
// choice.
int evp_cipher_up_ref(void *cipher) { return EVP_CIPHER_up_ref(static_cast<EVP_CIPHER *>(cipher)); }
void evp_cipher_free(void *cipher) { EVP_CIPHER_free(static_cast<EVP_CIPHER *>(cipher)); }
int evp_cipher_hold(void *cipher) { return evp_record_hold(static_cast<EVP_CIPHER *>(cipher)); }
// The counterpart of evp_cipher_hold; it destroys the record itself when evp_record_let_go reports
// that nothing holds it any more.
void evp_cipher_let_go(void *cipher) {
    if (evp_record_let_go(static_cast<EVP_CIPHER *>(cipher))) evp_cipher_free_int(static_cast<EVP_CIPHER *>(cipher));
}

// Destroys the record without looking at its count, so it is only for a record that was never
// handed out or whose last reference is gone. The record's own memory goes last, because the lines
// before still read its fields.
void evp_cipher_free_int(EVP_CIPHER *cipher) {
    cipher->refcnt.release_memory();
    VNR_free(cipher->type_name);
    vnr_provider_free(cipher->prov);
    VNR_free(cipher);
}

// Like EVP_CIPHER_fetch, but only the given provider's implementations are considered, and the
// library context is the provider's own.
EVP_CIPHER *evp_cipher_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties) {
    return static_cast<EVP_CIPHER *>(evp_generic_fetch_from_prov(prov, VNR_OP_CIPHER, algorithm, properties,
                                                                 evp_cipher_from_algorithm, evp_cipher_up_ref,
                                                                 evp_cipher_free));
}

extern "C" {

EVP_CIPHER *EVP_CIPHER_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties) {
    return static_cast<EVP_CIPHER *>(evp_generic_fetch(ctx, VNR_OP_CIPHER, algorithm, properties,
                                                       evp_cipher_from_algorithm, evp_cipher_up_ref,
                                                       evp_cipher_free));
}

void EVP_CIPHER_do_all_provided(VNR_LIB_CTX *libctx, EVP_CIPHER_provided_fn fn, void *arg) {
    evp_do_all_provided_of<EVP_CIPHER>(libctx, VNR_OP_CIPHER, fn, arg, evp_cipher_from_algorithm, evp_cipher_up_ref,
                                       evp_cipher_free);
}

int EVP_CIPHER_up_ref(EVP_CIPHER *cipher) { return evp_record_up_ref(cipher); }

void EVP_CIPHER_free(EVP_CIPHER *cipher) {
    if (evp_record_drop(cipher)) evp_cipher_free_int(cipher);
}

// A null cipher and a provider without the entry both give 0, which a caller cannot tell from a
// failed query.
int EVP_CIPHER_get_params(EVP_CIPHER *cipher, VNR_PARAM params[]) {
    if (cipher && cipher->get_params) return cipher->get_params(params);
    return 0;
}

const VNR_PARAM *EVP_CIPHER_gettable_params(const EVP_CIPHER *cipher) {
    return evp_descriptors_of(cipher, &EVP_CIPHER::gettable_params);
}

// The null stands where an operation context would go, so the record alone is asked.
// evp_cipher_cache_constants depends on that, as it calls this while the record is still being
// built.
const VNR_PARAM *EVP_CIPHER_gettable_ctx_params(const EVP_CIPHER *cipher) {
    return evp_ctx_descriptors_of(cipher, &EVP_CIPHER::gettable_ctx_params, nullptr);
}

const VNR_PARAM *EVP_CIPHER_settable_ctx_params(const EVP_CIPHER *cipher) {
    return evp_ctx_descriptors_of(cipher, &EVP_CIPHER::settable_ctx_params, nullptr);
}

}  // extern "C"
