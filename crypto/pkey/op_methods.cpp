// The method records of the asymmetric operations: signatures (operation
// 12), key exchanges (11), key encapsulations (14) and asymmetric ciphers
// (13).  Each is built from a provider's dispatch table by a constructor
// that copies the functions into their slots (the first entry of a number
// wins) and rejects a table the front end could not drive; the records are
// fetched, counted and named alike.

#include "../evp/mac_kdf_record.h"

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

namespace {

using namespace vnr_evp;
using namespace vnr::func;

// A pair of functions where either both or neither must come (a parameter
// call and its descriptors, an init and its operation).
bool whole_or_none(int count) { return count == 0 || count == 2; }

// Whether a function's presence is backed by another's: a implies b.
bool implies(bool a, bool b) { return !a || b; }

// Builds a signature record in three steps: an empty record, one pass over the table that fills
// slots and keeps counts, then one test of the counts and slots. The result is a void * because
// the signatures alias below hands this function to shared_family as a template argument, as is
// done with the other three constructors. The pointer must therefore be an EVP_SIGNATURE, and a
// change to the parameters has to be made in all four constructors together.
void *signature_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *sig = record_new<EVP_SIGNATURE>(name_id, algodef);
    // prov is not used before record_finish, so this early return has nothing to undo on the
    // provider's side.
    if (!sig) return nullptr;
    // One counter for each group of slots that is judged together. The two parameter directions
    // are kept apart on purpose: a table with get_ctx_params and set_ctx_params but neither
    // descriptor function gives gparams 1 and sparams 1, and both fail whole_or_none, while one
    // shared counter would read 2 and pass. The tests on the totals rely on fill adding 1 for a
    // slot it sets and 0 for a repeated number.
    int ctxfns = 0, initfns = 0, gparams = 0, sparams = 0, gmdparams = 0, smdparams = 0;
    // Function number 0 ends the table, so entries after it are not seen. A null table, or one
    // that starts with the end entry, skips the loop; all counts stay 0 and the record then fails
    // on ctxfns == 2.
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        // In each case the label, the slot and the type given to dispatch_fn must name the same
        // function. They are matched by hand, and the compiler need not notice a mix-up between
        // two functions of the same signature. newctx shares its counter with freectx, since a
        // context that can be made but not released is of no use.
        case VNR_FUNC_SIGNATURE_NEWCTX: ctxfns += fill(sig->newctx, vnr::dispatch_fn<SIGNATURE_NEWCTX>(fns)); break;
        // initfns adds up the init functions of all seven kinds and is only tested for being above
        // 0. Which operation each init needs is decided from the slots after the loop.
        case VNR_FUNC_SIGNATURE_SIGN_INIT:
            initfns += fill(sig->sign_init, vnr::dispatch_fn<SIGNATURE_SIGN_INIT>(fns));
            break;
        // The result of fill is dropped here because no fixed number of operation functions is
        // right: whether sign is needed depends on which inits the table has, so the test after
        // the loop looks at the slot itself.
        case VNR_FUNC_SIGNATURE_SIGN: fill(sig->sign, vnr::dispatch_fn<SIGNATURE_SIGN>(fns)); break;
        // A message init can be completed in two ways, by sign in one call or by the update and
        // final pair, so either satisfies the test below.
        case VNR_FUNC_SIGNATURE_SIGN_MESSAGE_INIT:
            initfns += fill(sig->sign_message_init, vnr::dispatch_fn<SIGNATURE_SIGN_MESSAGE_INIT>(fns));
            break;
        case VNR_FUNC_SIGNATURE_SIGN_MESSAGE_UPDATE:
            fill(sig->sign_message_update, vnr::dispatch_fn<SIGNATURE_SIGN_MESSAGE_UPDATE>(fns));
            break;
        case VNR_FUNC_SIGNATURE_SIGN_MESSAGE_FINAL:
            fill(sig->sign_message_final, vnr::dispatch_fn<SIGNATURE_SIGN_MESSAGE_FINAL>(fns));
            break;
        case VNR_FUNC_SIGNATURE_VERIFY_INIT:
            initfns += fill(sig->verify_init, vnr::dispatch_fn<SIGNATURE_VERIFY_INIT>(fns));
            break;
        case VNR_FUNC_SIGNATURE_VERIFY: fill(sig->verify, vnr::dispatch_fn<SIGNATURE_VERIFY>(fns)); break;
        case VNR_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT:
            initfns += fill(sig->verify_message_init, vnr::dispatch_fn<SIGNATURE_VERIFY_MESSAGE_INIT>(fns));
            break;
        case VNR_FUNC_SIGNATURE_VERIFY_MESSAGE_UPDATE:
            fill(sig->verify_message_update, vnr::dispatch_fn<SIGNATURE_VERIFY_MESSAGE_UPDATE>(fns));
            break;
        case VNR_FUNC_SIGNATURE_VERIFY_MESSAGE_FINAL:
            fill(sig->verify_message_final, vnr::dispatch_fn<SIGNATURE_VERIFY_MESSAGE_FINAL>(fns));
            break;
        // Recovery has a single form: its init needs verify_recover, with no update and final pair
        // to stand in for it.
        case VNR_FUNC_SIGNATURE_VERIFY_RECOVER_INIT:
            initfns += fill(sig->verify_recover_init, vnr::dispatch_fn<SIGNATURE_VERIFY_RECOVER_INIT>(fns));
            break;
        case VNR_FUNC_SIGNATURE_VERIFY_RECOVER:
            fill(sig->verify_recover, vnr::dispatch_fn<SIGNATURE_VERIFY_RECOVER>(fns));
            break;
        // The digest functions are judged on their own and do not enter sign_any or verify_any. A
        // table with only digest_sign_init and digest_sign beside its context functions is
        // therefore accepted without sign_init or sign.
        case VNR_FUNC_SIGNATURE_DIGEST_SIGN_INIT:
            initfns += fill(sig->digest_sign_init, vnr::dispatch_fn<SIGNATURE_DIGEST_SIGN_INIT>(fns));
            break;
        case VNR_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE:
            fill(sig->digest_sign_update, vnr::dispatch_fn<SIGNATURE_DIGEST_SIGN_UPDATE>(fns));
            break;
        case VNR_FUNC_SIGNATURE_DIGEST_SIGN_FINAL:
            fill(sig->digest_sign_final, vnr::dispatch_fn<SIGNATURE_DIGEST_SIGN_FINAL>(fns));
            break;
        case VNR_FUNC_SIGNATURE_DIGEST_SIGN: fill(sig->digest_sign, vnr::dispatch_fn<SIGNATURE_DIGEST_SIGN>(fns)); break;
        case VNR_FUNC_SIGNATURE_DIGEST_VERIFY_INIT:
            initfns += fill(sig->digest_verify_init, vnr::dispatch_fn<SIGNATURE_DIGEST_VERIFY_INIT>(fns));
            break;
        case VNR_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE:
            fill(sig->digest_verify_update, vnr::dispatch_fn<SIGNATURE_DIGEST_VERIFY_UPDATE>(fns));
            break;
        case VNR_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL:
            fill(sig->digest_verify_final, vnr::dispatch_fn<SIGNATURE_DIGEST_VERIFY_FINAL>(fns));
            break;
        case VNR_FUNC_SIGNATURE_DIGEST_VERIFY:
            fill(sig->digest_verify, vnr::dispatch_fn<SIGNATURE_DIGEST_VERIFY>(fns));
            break;
        case VNR_FUNC_SIGNATURE_FREECTX: ctxfns += fill(sig->freectx, vnr::dispatch_fn<SIGNATURE_FREECTX>(fns)); break;
        // Optional: dupctx is neither counted nor tested, so a record without it is still
        // complete.
        case VNR_FUNC_SIGNATURE_DUPCTX: fill(sig->dupctx, vnr::dispatch_fn<SIGNATURE_DUPCTX>(fns)); break;
        case VNR_FUNC_SIGNATURE_GET_CTX_PARAMS:
            gparams += fill(sig->get_ctx_params, vnr::dispatch_fn<SIGNATURE_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS:
            gparams += fill(sig->gettable_ctx_params, vnr::dispatch_fn<SIGNATURE_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_SIGNATURE_SET_CTX_PARAMS:
            sparams += fill(sig->set_ctx_params, vnr::dispatch_fn<SIGNATURE_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS:
            sparams += fill(sig->settable_ctx_params, vnr::dispatch_fn<SIGNATURE_SETTABLE_CTX_PARAMS>(fns));
            break;
        // The digest's parameters have counters of their own, so a provider may offer the context
        // parameters without these, or these without the context parameters.
        case VNR_FUNC_SIGNATURE_GET_CTX_MD_PARAMS:
            gmdparams += fill(sig->get_ctx_md_params, vnr::dispatch_fn<SIGNATURE_GET_CTX_MD_PARAMS>(fns));
            break;
        case VNR_FUNC_SIGNATURE_GETTABLE_CTX_MD_PARAMS:
            gmdparams += fill(sig->gettable_ctx_md_params, vnr::dispatch_fn<SIGNATURE_GETTABLE_CTX_MD_PARAMS>(fns));
            break;
        case VNR_FUNC_SIGNATURE_SET_CTX_MD_PARAMS:
            smdparams += fill(sig->set_ctx_md_params, vnr::dispatch_fn<SIGNATURE_SET_CTX_MD_PARAMS>(fns));
            break;
        case VNR_FUNC_SIGNATURE_SETTABLE_CTX_MD_PARAMS:
            smdparams += fill(sig->settable_ctx_md_params, vnr::dispatch_fn<SIGNATURE_SETTABLE_CTX_MD_PARAMS>(fns));
            break;
        // Optional as well; its absence does not affect whether the record is accepted.
        case VNR_FUNC_SIGNATURE_QUERY_KEY_TYPES:
            fill(sig->query_key_types, vnr::dispatch_fn<SIGNATURE_QUERY_KEY_TYPES>(fns));
            break;
        // Numbers not listed above are passed over without an error and without touching a count,
        // so an unknown entry alone does not make a table fail.
        default: break;
        }
    }
    // True when at least one signing operation is present. It serves the reverse check: the
    // operations need an init just as the inits need an operation. A table with sign and
    // verify_init but no signing init has initfns 1, yet is turned down because sign could not be
    // started.
    bool sign_any = sig->sign || sig->sign_message_update || sig->sign_message_final;
    // The same reverse check for verification. verify_recover is left out because it has its own
    // init, which neither verify_init nor verify_message_init replaces.
    bool verify_any = sig->verify || sig->verify_message_update || sig->verify_message_final;
    // All conditions must hold. newctx, freectx, sign_init and sign pass: ctxfns is 2, initfns is
    // 1 and the remaining implications have a false left side or a true right side. Take sign away
    // and implies(true, false) fails. With sign_message_init, sign_message_update and no sign, the
    // left side is true and the right side false for want of sign_message_final, so the table is
    // refused; adding either sign or the final function mends it. A table that only verifies
    // passes too, since the signing conditions then have nothing to demand.
    bool complete =
        ctxfns == 2 && whole_or_none(gparams) && whole_or_none(sparams) && whole_or_none(gmdparams) &&
        whole_or_none(smdparams) && initfns > 0 && implies(bool(sig->sign_init), bool(sig->sign)) &&
        implies(sig->sign_message_init && !sig->sign, sig->sign_message_update && sig->sign_message_final) &&
        implies(sign_any, sig->sign_init || sig->sign_message_init) &&
        implies(bool(sig->verify_init), bool(sig->verify)) &&
        implies(sig->verify_message_init && !sig->verify, sig->verify_message_update && sig->verify_message_final) &&
        implies(verify_any, sig->verify_init || sig->verify_message_init) &&
        implies(bool(sig->verify_recover_init), bool(sig->verify_recover)) &&
        implies(sig->digest_sign_init && !sig->digest_sign, sig->digest_sign_update && sig->digest_sign_final) &&
        implies(sig->digest_verify_init && !sig->digest_verify,
                sig->digest_verify_update && sig->digest_verify_final);
    // The verdict is handed on instead of being acted on here, so complete and incomplete records
    // leave by the same call and the record must not be used after it except through the returned
    // pointer.
    return record_finish(sig, complete, prov);
}

// Follows the same steps as the signature constructor, but a key exchange has one init and one
// operation, so a plain count can replace the implications between slots.
void *keyexch_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *ex = record_new<EVP_KEYEXCH>(name_id, algodef);
    if (!ex) return nullptr;
    // fns_needed counts the four required functions: newctx, init, derive and freectx. Only those
    // cases may add to it; counting an optional function here would let it make up for a missing
    // required one.
    int fns_needed = 0, sparams = 0, gparams = 0;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_KEYEXCH_NEWCTX: fns_needed += fill(ex->newctx, vnr::dispatch_fn<KEYEXCH_NEWCTX>(fns)); break;
        case VNR_FUNC_KEYEXCH_INIT: fns_needed += fill(ex->init, vnr::dispatch_fn<KEYEXCH_INIT>(fns)); break;
        // set_peer is left out of fns_needed, so an exchange that lacks it is still accepted.
        case VNR_FUNC_KEYEXCH_SET_PEER: fill(ex->set_peer, vnr::dispatch_fn<KEYEXCH_SET_PEER>(fns)); break;
        case VNR_FUNC_KEYEXCH_DERIVE: fns_needed += fill(ex->derive, vnr::dispatch_fn<KEYEXCH_DERIVE>(fns)); break;
        case VNR_FUNC_KEYEXCH_FREECTX: fns_needed += fill(ex->freectx, vnr::dispatch_fn<KEYEXCH_FREECTX>(fns)); break;
        case VNR_FUNC_KEYEXCH_DUPCTX: fill(ex->dupctx, vnr::dispatch_fn<KEYEXCH_DUPCTX>(fns)); break;
        case VNR_FUNC_KEYEXCH_SET_CTX_PARAMS:
            sparams += fill(ex->set_ctx_params, vnr::dispatch_fn<KEYEXCH_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYEXCH_SETTABLE_CTX_PARAMS:
            sparams += fill(ex->settable_ctx_params, vnr::dispatch_fn<KEYEXCH_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYEXCH_GET_CTX_PARAMS:
            gparams += fill(ex->get_ctx_params, vnr::dispatch_fn<KEYEXCH_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS:
            gparams += fill(ex->gettable_ctx_params, vnr::dispatch_fn<KEYEXCH_GETTABLE_CTX_PARAMS>(fns));
            break;
        default: break;
        }
    }
    // Exactly 4 means that all the required slots are filled. With newctx, init and derive but no
    // freectx the count is 3 and the record is refused, however many optional functions came
    // along.
    return record_finish(ex, fns_needed == 4 && whole_or_none(sparams) && whole_or_none(gparams), prov);
}

// Counts the encapsulating and decapsulating functions separately, so that the two sides can be
// checked each alone and then against each other.
void *kem_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *kem = record_new<EVP_KEM>(name_id, algodef);
    if (!kem) return nullptr;
    // encfns and decfns can each reach 3: the plain init, the authenticated init and the
    // operation.
    int ctxfns = 0, encfns = 0, decfns = 0, gparams = 0, sparams = 0;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_KEM_NEWCTX: ctxfns += fill(kem->newctx, vnr::dispatch_fn<KEM_NEWCTX>(fns)); break;
        case VNR_FUNC_KEM_ENCAPSULATE_INIT:
            encfns += fill(kem->encapsulate_init, vnr::dispatch_fn<KEM_ENCAPSULATE_INIT>(fns));
            break;
        // The authenticated init adds to the same count as the plain one, so either of them,
        // together with encapsulate, brings the side to 2.
        case VNR_FUNC_KEM_AUTH_ENCAPSULATE_INIT:
            encfns += fill(kem->auth_encapsulate_init, vnr::dispatch_fn<KEM_AUTH_ENCAPSULATE_INIT>(fns));
            break;
        case VNR_FUNC_KEM_ENCAPSULATE: encfns += fill(kem->encapsulate, vnr::dispatch_fn<KEM_ENCAPSULATE>(fns)); break;
        case VNR_FUNC_KEM_DECAPSULATE_INIT:
            decfns += fill(kem->decapsulate_init, vnr::dispatch_fn<KEM_DECAPSULATE_INIT>(fns));
            break;
        case VNR_FUNC_KEM_AUTH_DECAPSULATE_INIT:
            decfns += fill(kem->auth_decapsulate_init, vnr::dispatch_fn<KEM_AUTH_DECAPSULATE_INIT>(fns));
            break;
        case VNR_FUNC_KEM_DECAPSULATE: decfns += fill(kem->decapsulate, vnr::dispatch_fn<KEM_DECAPSULATE>(fns)); break;
        case VNR_FUNC_KEM_FREECTX: ctxfns += fill(kem->freectx, vnr::dispatch_fn<KEM_FREECTX>(fns)); break;
        case VNR_FUNC_KEM_DUPCTX: fill(kem->dupctx, vnr::dispatch_fn<KEM_DUPCTX>(fns)); break;
        case VNR_FUNC_KEM_GET_CTX_PARAMS:
            gparams += fill(kem->get_ctx_params, vnr::dispatch_fn<KEM_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KEM_GETTABLE_CTX_PARAMS:
            gparams += fill(kem->gettable_ctx_params, vnr::dispatch_fn<KEM_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KEM_SET_CTX_PARAMS:
            sparams += fill(kem->set_ctx_params, vnr::dispatch_fn<KEM_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KEM_SETTABLE_CTX_PARAMS:
            sparams += fill(kem->settable_ctx_params, vnr::dispatch_fn<KEM_SETTABLE_CTX_PARAMS>(fns));
            break;
        default: break;
        }
    }
    // Two or three of each side's functions, as many on both sides.  Two
    // inits without the operation also count two, yet leave nothing to run
    // once started: the operation itself must be among them.
    auto side_ok = [](int count, bool operation) { return count == 0 || ((count == 2 || count == 3) && operation); };
    // The sides must also agree in number. encapsulate_init with encapsulate gives 2; set against
    // all three decapsulation functions, which give 3, each side passes side_ok but 2 == 3 fails.
    // A table that only encapsulates fails in the same way, with 2 against 0. The operation slots
    // are passed along because the counts do not tell which functions were counted.
    bool complete = ctxfns == 2 && side_ok(encfns, bool(kem->encapsulate)) && side_ok(decfns, bool(kem->decapsulate)) &&
                    encfns == decfns && whole_or_none(gparams) && whole_or_none(sparams);
    return record_finish(kem, complete, prov);
}

// Unlike key encapsulation, the two directions are independent here: a table may offer encryption
// alone, decryption alone or both.
void *asym_cipher_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *ciph = record_new<EVP_ASYM_CIPHER>(name_id, algodef);
    if (!ciph) return nullptr;
    int ctxfns = 0, encfns = 0, decfns = 0, gparams = 0, sparams = 0;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_ASYM_CIPHER_NEWCTX: ctxfns += fill(ciph->newctx, vnr::dispatch_fn<ASYM_CIPHER_NEWCTX>(fns)); break;
        // An init and its operation share a counter, so that whole_or_none can tell a full
        // direction (2) from an absent one (0) and refuse a half one (1).
        case VNR_FUNC_ASYM_CIPHER_ENCRYPT_INIT:
            encfns += fill(ciph->encrypt_init, vnr::dispatch_fn<ASYM_CIPHER_ENCRYPT_INIT>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_ENCRYPT:
            encfns += fill(ciph->encrypt, vnr::dispatch_fn<ASYM_CIPHER_ENCRYPT>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_DECRYPT_INIT:
            decfns += fill(ciph->decrypt_init, vnr::dispatch_fn<ASYM_CIPHER_DECRYPT_INIT>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_DECRYPT:
            decfns += fill(ciph->decrypt, vnr::dispatch_fn<ASYM_CIPHER_DECRYPT>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_FREECTX:
            ctxfns += fill(ciph->freectx, vnr::dispatch_fn<ASYM_CIPHER_FREECTX>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_DUPCTX: fill(ciph->dupctx, vnr::dispatch_fn<ASYM_CIPHER_DUPCTX>(fns)); break;
        case VNR_FUNC_ASYM_CIPHER_GET_CTX_PARAMS:
            gparams += fill(ciph->get_ctx_params, vnr::dispatch_fn<ASYM_CIPHER_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_GETTABLE_CTX_PARAMS:
            gparams += fill(ciph->gettable_ctx_params, vnr::dispatch_fn<ASYM_CIPHER_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_SET_CTX_PARAMS:
            sparams += fill(ciph->set_ctx_params, vnr::dispatch_fn<ASYM_CIPHER_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS:
            sparams += fill(ciph->settable_ctx_params, vnr::dispatch_fn<ASYM_CIPHER_SETTABLE_CTX_PARAMS>(fns));
            break;
        default: break;
        }
    }
    // The sum rules out a cipher with neither direction, which whole_or_none would let through as
    // 0 and 0. Encryption alone gives 2 + 0 and passes; encrypt_init with decrypt gives 1 and 1, a
    // sum above 0, but fails whole_or_none on both sides.
    bool complete = ctxfns == 2 && whole_or_none(encfns) && whole_or_none(decfns) && (encfns + decfns) > 0 &&
                    whole_or_none(gparams) && whole_or_none(sparams);
    return record_finish(ciph, complete, prov);
}

using signatures = shared_family<EVP_SIGNATURE, VNR_OP_SIGNATURE, signature_from_algorithm>;
using keyexchs = shared_family<EVP_KEYEXCH, VNR_OP_KEYEXCH, keyexch_from_algorithm>;
using kems = shared_family<EVP_KEM, VNR_OP_KEM, kem_from_algorithm>;
using asym_ciphers = shared_family<EVP_ASYM_CIPHER, VNR_OP_ASYM_CIPHER, asym_cipher_from_algorithm>;

}  // namespace

// Gives callers the digest parameter functions of a record as plain values. No reference is taken
// on the record, so keeping it alive remains the caller's concern. Because the constructor checks
// each pair, a finished record has a call together with its descriptor function or has neither;
// the get pair may still be there without the set pair.
vnr_signature_digest_params vnr_signature_md_params(const EVP_SIGNATURE *signature) {
    // A null record yields a value-initialised struct instead of an error.
    if (!signature) return {};
    // The values are positional: both calls first, then both descriptor functions. This differs
    // from the order of the cases in the constructor and has to follow the order of the struct's
    // fields.
    return {signature->get_ctx_md_params.get(), signature->set_ctx_md_params.get(),
            signature->gettable_ctx_md_params.get(), signature->settable_ctx_md_params.get()};
}

// The operations every family of these records offers alike: TYPE_fetch and
// the rest public, prefix_fetch_from_prov and prefix_get_number internal.
#define VNR_OP_METHOD_FAMILY(TYPE, prefix, family)                                                         \
    TYPE *prefix##_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties) {                \
        return family::fetch_from_prov(prov, name, properties);                                                   \
    }                                                                                                             \
    int prefix##_get_number(const TYPE *method) { return method->name_id; }                                       \
    extern "C" {                                                                                                  \
    TYPE *TYPE##_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties) {                       \
        return family::fetch(ctx, algorithm, properties);                                                         \
    }                                                                                                             \
    void TYPE##_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(TYPE *method, void *arg), void *arg) {          \
        family::do_all(libctx, fn, arg);                                                                          \
    }                                                                                                             \
    int TYPE##_up_ref(TYPE *method) { return record_up_ref(method); }                                           \
    void TYPE##_free(TYPE *method) { record_free(method); }                                                     \
    const VNR_PROVIDER *TYPE##_get0_provider(const TYPE *method) { return method ? method->prov : nullptr; }    \
    const char *TYPE##_get0_name(const TYPE *method) { return method ? method->type_name : nullptr; }           \
    const char *TYPE##_get0_description(const TYPE *method) { return method ? method->description : nullptr; }  \
    int TYPE##_is_a(const TYPE *method, const char *name) { return record_is_a(method, name); }                 \
    int TYPE##_names_do_all(const TYPE *method, void (*fn)(const char *name, void *data), void *data) {         \
        return record_names_do_all(method, fn, data);                                                             \
    }                                                                                                             \
    const VNR_PARAM *TYPE##_gettable_ctx_params(const TYPE *method) {                                           \
        return record_ctx_descriptors(method, &TYPE::gettable_ctx_params);                                        \
    }                                                                                                             \
    const VNR_PARAM *TYPE##_settable_ctx_params(const TYPE *method) {                                           \
        return record_ctx_descriptors(method, &TYPE::settable_ctx_params);                                        \
    }                                                                                                             \
    }

// Each line defines one family's functions; TYPE is pasted into the public names and prefix into
// the internal ones, so changing either argument renames functions that callers link to. A new
// family needs a constructor, a shared_family alias and a line here, and its record must have the
// fields the macro reads, such as name_id, prov and both descriptor slots. The get0 functions
// answer null for a null method, but prefix_get_number reads the record directly and needs a real
// one. No semicolon follows, as the expansion ends with the closing brace of its extern "C" block.
VNR_OP_METHOD_FAMILY(EVP_SIGNATURE, evp_signature, signatures)
VNR_OP_METHOD_FAMILY(EVP_KEYEXCH, evp_keyexch, keyexchs)
VNR_OP_METHOD_FAMILY(EVP_KEM, evp_kem, kems)
VNR_OP_METHOD_FAMILY(EVP_ASYM_CIPHER, evp_asym_cipher, asym_ciphers)

#undef VNR_OP_METHOD_FAMILY
