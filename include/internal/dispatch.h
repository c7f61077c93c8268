// The signature behind every function number of a dispatch table, and the
// two typed ends of a table: the entry a provider or the core writes and the
// function a reader takes out of it.
//
// A dispatch table keeps its functions as void (*)(void) beside their
// numbers.  Both ends go through the one definition per number kept here,
// so a function of another type fails to compile where the table is
// written, and a reader's slot of another type fails where it reads:
//
//     const VNR_DISPATCH kHmacFunctions[] = {
//         VNR_FN(MAC_NEWCTX, hmac_new),   // hmac_new must be void *(void *)
//         ...
//         {0, nullptr},
//     };
//
//     case VNR_FUNC_MAC_NEWCTX: fill(mac->newctx, vnr::dispatch_fn<vnr::func::MAC_NEWCTX>(fns)); break;
//
// The entry is a macro, not a function: the conversion to void (*)(void) is
// a reinterpret_cast, which no constexpr function may hold, and written in
// place it keeps the tables constant-initialised (read-only data, no start-up
// code).  The type check beside it costs nothing at run time.
//
// Numbers repeat across kinds of table (1 is a digest's, a cipher's, a MAC's
// newctx and the core's gettable-params), so an entry names its function by
// the name after VNR_FUNC_, which the macro pastes into both the number and
// the signature.
#pragma once

#include "dravik/core.h"
#include "dravik/errtext.h"
#include "dravik/params.h"
#include "dravik/self_test.h"
#include "internal/bio_core.h"
#include "internal/init.h"
#include "internal/provider.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vnr::func {

// One function number: its value and the type of the function it stands for.
#define VNR_DISPATCH_SIGNATURE(NAME, ...)            \
    struct NAME {                                    \
        static constexpr int id = VNR_FUNC_##NAME;   \
        using type = __VA_ARGS__;                    \
        using pointer = type *;                      \
    }

// ---- digests ------------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(DIGEST_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(DIGEST_INIT, int(void *dctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(DIGEST_UPDATE, int(void *dctx, const unsigned char *in, size_t inl));
VNR_DISPATCH_SIGNATURE(DIGEST_FINAL, int(void *dctx, unsigned char *out, size_t *outl, size_t outsz));
VNR_DISPATCH_SIGNATURE(DIGEST_DIGEST, int(void *provctx, const unsigned char *in, size_t inl, unsigned char *out,
                                          size_t *outl, size_t outsz));
VNR_DISPATCH_SIGNATURE(DIGEST_FREECTX, void(void *dctx));
VNR_DISPATCH_SIGNATURE(DIGEST_DUPCTX, void *(const void *dctx));
VNR_DISPATCH_SIGNATURE(DIGEST_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(DIGEST_SET_CTX_PARAMS, int(void *dctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(DIGEST_GET_CTX_PARAMS, int(void *dctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(DIGEST_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(DIGEST_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *dctx, void *provctx));
VNR_DISPATCH_SIGNATURE(DIGEST_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *dctx, void *provctx));
VNR_DISPATCH_SIGNATURE(DIGEST_SQUEEZE, int(void *dctx, unsigned char *out, size_t *outl, size_t outsz));
VNR_DISPATCH_SIGNATURE(DIGEST_COPYCTX, void(void *dst, const void *src));

// ---- ciphers ------------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(CIPHER_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(CIPHER_ENCRYPT_INIT, int(void *cctx, const unsigned char *key, size_t keylen,
                                                const unsigned char *iv, size_t ivlen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_DECRYPT_INIT, int(void *cctx, const unsigned char *key, size_t keylen,
                                                const unsigned char *iv, size_t ivlen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_UPDATE, int(void *cctx, unsigned char *out, size_t *outl, size_t outsize,
                                          const unsigned char *in, size_t inl));
VNR_DISPATCH_SIGNATURE(CIPHER_FINAL, int(void *cctx, unsigned char *out, size_t *outl, size_t outsize));
VNR_DISPATCH_SIGNATURE(CIPHER_CIPHER, int(void *cctx, unsigned char *out, size_t *outl, size_t outsize,
                                          const unsigned char *in, size_t inl));
VNR_DISPATCH_SIGNATURE(CIPHER_FREECTX, void(void *cctx));
VNR_DISPATCH_SIGNATURE(CIPHER_DUPCTX, void *(void *cctx));
VNR_DISPATCH_SIGNATURE(CIPHER_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_GET_CTX_PARAMS, int(void *cctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_SET_CTX_PARAMS, int(void *cctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(CIPHER_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *cctx, void *provctx));
VNR_DISPATCH_SIGNATURE(CIPHER_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *cctx, void *provctx));
VNR_DISPATCH_SIGNATURE(CIPHER_PIPELINE_ENCRYPT_INIT,
                       int(void *cctx, const unsigned char *key, size_t keylen, size_t numpipes,
                           const unsigned char **iv, size_t ivlen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_PIPELINE_DECRYPT_INIT,
                       int(void *cctx, const unsigned char *key, size_t keylen, size_t numpipes,
                           const unsigned char **iv, size_t ivlen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_PIPELINE_UPDATE, int(void *cctx, size_t numpipes, unsigned char **out, size_t *outl,
                                                   const size_t *outsize, const unsigned char **in,
                                                   const size_t *inl));
VNR_DISPATCH_SIGNATURE(CIPHER_PIPELINE_FINAL,
                       int(void *cctx, size_t numpipes, unsigned char **out, size_t *outl, const size_t *outsize));
VNR_DISPATCH_SIGNATURE(CIPHER_ENCRYPT_SKEY_INIT, int(void *cctx, void *keydata, const unsigned char *iv,
                                                     size_t ivlen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CIPHER_DECRYPT_SKEY_INIT, int(void *cctx, void *keydata, const unsigned char *iv,
                                                     size_t ivlen, const VNR_PARAM params[]));

// The AEAD tag read (get != 0) or set, as the "tag" context parameter would
// be, with the same checks and reasons: the front end's tag controls take it
// where a cipher has it.  Internal to the built-in providers: its number is
// far above every public one and no outside provider is to write it.  The
// buffer is never null (a missing buffer goes through the parameter).
#define VNR_FUNC_CIPHER_AEAD_TAG 0x7f01
VNR_DISPATCH_SIGNATURE(CIPHER_AEAD_TAG, int(void *cctx, unsigned char *tag, size_t len, int get));

// The address of a byte in the provider context that is nonzero exactly
// while the final would return 1 with nothing written and nothing else
// done (no block buffered, no padding to add or check, a key set): the
// front end's final reads it in place of the call.  The address holds for
// the context's life; a copy has its own.  Internal to the built-in
// providers, as the tag entry above.
#define VNR_FUNC_CIPHER_FINAL_IDLE 0x7f02
VNR_DISPATCH_SIGNATURE(CIPHER_FINAL_IDLE, const unsigned char *(void *cctx));

// The update with the front end's int counts: as the update entry called
// with the output room the front end offers (the input plus one block,
// the input alone for a block size of 1), its count stored in *outl where
// it returns 1.  -1, with *outl untouched, for a count beyond INT_MAX,
// which the front end refuses (or 0, the count refused already).  The
// length is never negative.  Internal to the built-in providers, as the
// entries above.
#define VNR_FUNC_CIPHER_UPDATE_INT 0x7f03
VNR_DISPATCH_SIGNATURE(CIPHER_UPDATE_INT,
                       int(void *cctx, unsigned char *out, int *outl, const unsigned char *in, int inl));

// A record layer's re-init with a new IV and nothing else (no key, no
// parameters), in the direction enc (0 or 1), as the init entry would make
// it.  Offered only where the IV length is fixed for the context's life,
// or is the one the provider context holds and reports (which the entry
// reads there): the IV is of that length.  It cannot fail (it returns 1),
// and it reads and writes the provider context alone, never the library's
// global area, so the front end may call it without entering it.  Internal
// to the built-in providers, as the entries above.
#define VNR_FUNC_CIPHER_IV_INIT 0x7f04
VNR_DISPATCH_SIGNATURE(CIPHER_IV_INIT, int(void *cctx, const unsigned char *iv, int enc));

// The update with int counts for a call made before the library's global
// area is entered: as the int update above, given first the area the call
// runs in (null: the one already entered), which the entry enters for every
// step that may need it (its record layer's case needs none); a count
// beyond INT_MAX it refuses itself (0, "update error" raised), so that its
// result is the update's.  The front end's slot entry reaches it by a jump
// with the caller's last four arguments where they came (the area and the
// provider context in place of the interface and the context).
// Internal to the built-in providers, as the entries above.
#define VNR_FUNC_CIPHER_UPDATE_AREA 0x7f05
VNR_DISPATCH_SIGNATURE(CIPHER_UPDATE_AREA,
                       int(void *area, void *cctx, unsigned char *out, int *outl, const unsigned char *in, int inl));

// ---- MACs ---------------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(MAC_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(MAC_DUPCTX, void *(void *algctx));
VNR_DISPATCH_SIGNATURE(MAC_FREECTX, void(void *algctx));
VNR_DISPATCH_SIGNATURE(MAC_INIT, int(void *algctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(MAC_UPDATE, int(void *algctx, const unsigned char *data, size_t datalen));
VNR_DISPATCH_SIGNATURE(MAC_FINAL, int(void *algctx, unsigned char *out, size_t *outl, size_t outsize));
VNR_DISPATCH_SIGNATURE(MAC_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(MAC_GET_CTX_PARAMS, int(void *algctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(MAC_SET_CTX_PARAMS, int(void *algctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(MAC_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(MAC_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *algctx, void *provctx));
VNR_DISPATCH_SIGNATURE(MAC_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *algctx, void *provctx));
VNR_DISPATCH_SIGNATURE(MAC_INIT_SKEY, int(void *algctx, void *keydata, const VNR_PARAM params[]));

// ---- key derivations ----------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(KDF_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(KDF_DUPCTX, void *(void *algctx));
VNR_DISPATCH_SIGNATURE(KDF_FREECTX, void(void *algctx));
VNR_DISPATCH_SIGNATURE(KDF_RESET, void(void *algctx));
VNR_DISPATCH_SIGNATURE(KDF_DERIVE, int(void *algctx, unsigned char *key, size_t keylen, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KDF_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(KDF_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *algctx, void *provctx));
VNR_DISPATCH_SIGNATURE(KDF_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *algctx, void *provctx));
VNR_DISPATCH_SIGNATURE(KDF_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KDF_GET_CTX_PARAMS, int(void *algctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KDF_SET_CTX_PARAMS, int(void *algctx, const VNR_PARAM params[]));

// ---- key managers -------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(KEYMGMT_NEW, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_INIT, void *(void *provctx, int selection, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_SET_TEMPLATE, int(void *genctx, void *templ));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_SET_PARAMS, int(void *genctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_SETTABLE_PARAMS, const VNR_PARAM *(void *genctx, void *provctx));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_GET_PARAMS, int(void *genctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_GETTABLE_PARAMS, const VNR_PARAM *(void *genctx, void *provctx));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN, void *(void *genctx, VNR_CALLBACK *cb, void *cbarg));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GEN_CLEANUP, void(void *genctx));
VNR_DISPATCH_SIGNATURE(KEYMGMT_LOAD, void *(const void *reference, size_t reference_sz));
VNR_DISPATCH_SIGNATURE(KEYMGMT_FREE, void(void *keydata));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GET_PARAMS, int(void *keydata, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYMGMT_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(KEYMGMT_SET_PARAMS, int(void *keydata, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYMGMT_SETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(KEYMGMT_QUERY_OPERATION_NAME, const char *(int operation_id));
VNR_DISPATCH_SIGNATURE(KEYMGMT_HAS, int(const void *keydata, int selection));
VNR_DISPATCH_SIGNATURE(KEYMGMT_VALIDATE, int(const void *keydata, int selection, int checktype));
VNR_DISPATCH_SIGNATURE(KEYMGMT_MATCH, int(const void *keydata1, const void *keydata2, int selection));
VNR_DISPATCH_SIGNATURE(KEYMGMT_IMPORT, int(void *keydata, int selection, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYMGMT_IMPORT_TYPES, const VNR_PARAM *(int selection));
VNR_DISPATCH_SIGNATURE(KEYMGMT_IMPORT_TYPES_EX, const VNR_PARAM *(void *provctx, int selection));
VNR_DISPATCH_SIGNATURE(KEYMGMT_EXPORT, int(void *keydata, int selection, VNR_CALLBACK *param_cb, void *cbarg));
VNR_DISPATCH_SIGNATURE(KEYMGMT_EXPORT_TYPES, const VNR_PARAM *(int selection));
VNR_DISPATCH_SIGNATURE(KEYMGMT_EXPORT_TYPES_EX, const VNR_PARAM *(void *provctx, int selection));
VNR_DISPATCH_SIGNATURE(KEYMGMT_DUP, void *(const void *keydata_from, int selection));

// ---- symmetric key managers ----------------------------------------------------------
VNR_DISPATCH_SIGNATURE(SKEYMGMT_FREE, void(void *keydata));
VNR_DISPATCH_SIGNATURE(SKEYMGMT_IMPORT, void *(void *provctx, int selection, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SKEYMGMT_EXPORT, int(void *keydata, int selection, VNR_CALLBACK *param_cb, void *cbarg));
VNR_DISPATCH_SIGNATURE(SKEYMGMT_GENERATE, void *(void *provctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SKEYMGMT_GET_KEY_ID, const char *(void *keydata));
VNR_DISPATCH_SIGNATURE(SKEYMGMT_IMP_SETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(SKEYMGMT_GEN_SETTABLE_PARAMS, const VNR_PARAM *(void *provctx));

// ---- signatures ---------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(SIGNATURE_NEWCTX, void *(void *provctx, const char *propq));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SIGN_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SIGN, int(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                                           const unsigned char *tbs, size_t tbslen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SIGN_MESSAGE_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SIGN_MESSAGE_UPDATE, int(void *ctx, const unsigned char *in, size_t inlen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SIGN_MESSAGE_FINAL,
                       int(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY, int(void *ctx, const unsigned char *sig, size_t siglen,
                                             const unsigned char *tbs, size_t tbslen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY_MESSAGE_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY_MESSAGE_UPDATE, int(void *ctx, const unsigned char *in, size_t inlen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY_MESSAGE_FINAL, int(void *ctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY_RECOVER_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_VERIFY_RECOVER, int(void *ctx, unsigned char *rout, size_t *routlen,
                                                     size_t routsize, const unsigned char *sig, size_t siglen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_SIGN_INIT,
                       int(void *ctx, const char *mdname, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_SIGN_UPDATE, int(void *ctx, const unsigned char *data, size_t datalen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_SIGN_FINAL, int(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_SIGN, int(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                                                  const unsigned char *tbs, size_t tbslen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_VERIFY_INIT,
                       int(void *ctx, const char *mdname, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_VERIFY_UPDATE, int(void *ctx, const unsigned char *data, size_t datalen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_VERIFY_FINAL, int(void *ctx, const unsigned char *sig, size_t siglen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DIGEST_VERIFY, int(void *ctx, const unsigned char *sig, size_t siglen,
                                                    const unsigned char *tbs, size_t tbslen));
VNR_DISPATCH_SIGNATURE(SIGNATURE_FREECTX, void(void *ctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_DUPCTX, void *(void *ctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_GET_CTX_PARAMS, int(void *ctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SET_CTX_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_GET_CTX_MD_PARAMS, int(void *ctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_GETTABLE_CTX_MD_PARAMS, const VNR_PARAM *(void *ctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SET_CTX_MD_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(SIGNATURE_SETTABLE_CTX_MD_PARAMS, const VNR_PARAM *(void *ctx));
VNR_DISPATCH_SIGNATURE(SIGNATURE_QUERY_KEY_TYPES, const char **(void));

// ---- key exchanges ------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(KEYEXCH_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(KEYEXCH_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYEXCH_SET_PEER, int(void *ctx, void *provkey));
VNR_DISPATCH_SIGNATURE(KEYEXCH_DERIVE, int(void *ctx, unsigned char *secret, size_t *secretlen, size_t outlen));
VNR_DISPATCH_SIGNATURE(KEYEXCH_FREECTX, void(void *ctx));
VNR_DISPATCH_SIGNATURE(KEYEXCH_DUPCTX, void *(void *ctx));
VNR_DISPATCH_SIGNATURE(KEYEXCH_SET_CTX_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYEXCH_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));
VNR_DISPATCH_SIGNATURE(KEYEXCH_GET_CTX_PARAMS, int(void *ctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEYEXCH_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));

// ---- key encapsulations -------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(KEM_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(KEM_ENCAPSULATE_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEM_AUTH_ENCAPSULATE_INIT,
                       int(void *ctx, void *provkey, void *authprivkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEM_ENCAPSULATE, int(void *ctx, unsigned char *out, size_t *outlen, unsigned char *secret,
                                            size_t *secretlen));
VNR_DISPATCH_SIGNATURE(KEM_DECAPSULATE_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEM_AUTH_DECAPSULATE_INIT,
                       int(void *ctx, void *provkey, void *authpubkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEM_DECAPSULATE, int(void *ctx, unsigned char *out, size_t *outlen, const unsigned char *in,
                                            size_t inlen));
VNR_DISPATCH_SIGNATURE(KEM_FREECTX, void(void *ctx));
VNR_DISPATCH_SIGNATURE(KEM_DUPCTX, void *(void *ctx));
VNR_DISPATCH_SIGNATURE(KEM_GET_CTX_PARAMS, int(void *ctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEM_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));
VNR_DISPATCH_SIGNATURE(KEM_SET_CTX_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(KEM_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));

// ---- asymmetric ciphers -------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_ENCRYPT_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_ENCRYPT, int(void *ctx, unsigned char *out, size_t *outlen, size_t outsize,
                                                const unsigned char *in, size_t inlen));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_DECRYPT_INIT, int(void *ctx, void *provkey, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_DECRYPT, int(void *ctx, unsigned char *out, size_t *outlen, size_t outsize,
                                                const unsigned char *in, size_t inlen));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_FREECTX, void(void *ctx));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_DUPCTX, void *(void *ctx));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_GET_CTX_PARAMS, int(void *ctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_SET_CTX_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ASYM_CIPHER_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *ctx, void *provctx));

// ---- random generators --------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(RAND_NEWCTX, void *(void *provctx, void *parent, const VNR_DISPATCH *parent_calls));
VNR_DISPATCH_SIGNATURE(RAND_FREECTX, void(void *vctx));
VNR_DISPATCH_SIGNATURE(RAND_INSTANTIATE, int(void *vctx, unsigned int strength, int prediction_resistance,
                                             const unsigned char *pstr, size_t pstr_len, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(RAND_UNINSTANTIATE, int(void *vctx));
VNR_DISPATCH_SIGNATURE(RAND_GENERATE, int(void *vctx, unsigned char *out, size_t outlen, unsigned int strength,
                                          int prediction_resistance, const unsigned char *addin, size_t addin_len));
VNR_DISPATCH_SIGNATURE(RAND_RESEED, int(void *vctx, int prediction_resistance, const unsigned char *ent,
                                        size_t ent_len, const unsigned char *addin, size_t addin_len));
VNR_DISPATCH_SIGNATURE(RAND_NONCE, size_t(void *vctx, unsigned char *out, unsigned int strength, size_t min_noncelen,
                                          size_t max_noncelen));
VNR_DISPATCH_SIGNATURE(RAND_ENABLE_LOCKING, int(void *vctx));
VNR_DISPATCH_SIGNATURE(RAND_LOCK, int(void *vctx));
VNR_DISPATCH_SIGNATURE(RAND_UNLOCK, void(void *vctx));
VNR_DISPATCH_SIGNATURE(RAND_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(RAND_GETTABLE_CTX_PARAMS, const VNR_PARAM *(void *vctx, void *provctx));
VNR_DISPATCH_SIGNATURE(RAND_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *vctx, void *provctx));
VNR_DISPATCH_SIGNATURE(RAND_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(RAND_GET_CTX_PARAMS, int(void *vctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(RAND_SET_CTX_PARAMS, int(void *vctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(RAND_VERIFY_ZEROIZATION, int(void *vctx));
VNR_DISPATCH_SIGNATURE(RAND_GET_SEED, size_t(void *vctx, unsigned char **buffer, int entropy, size_t min_len,
                                             size_t max_len, int prediction_resistance, const unsigned char *adin,
                                             size_t adin_len));
VNR_DISPATCH_SIGNATURE(RAND_CLEAR_SEED, void(void *vctx, unsigned char *buffer, size_t b_len));

// ---- a provider's own table, read by the core ---------------------------------------
VNR_DISPATCH_SIGNATURE(PROVIDER_TEARDOWN, void(void *provctx));
VNR_DISPATCH_SIGNATURE(PROVIDER_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(PROVIDER_GET_PARAMS, int(void *provctx, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(PROVIDER_QUERY_OPERATION, const VNR_ALGORITHM *(void *provctx, int operation_id, int *no_cache));
VNR_DISPATCH_SIGNATURE(PROVIDER_UNQUERY_OPERATION, void(void *provctx, int operation_id, const VNR_ALGORITHM *algs));
VNR_DISPATCH_SIGNATURE(PROVIDER_GET_REASON_STRINGS, const ERR_TEXT_ITEM *(void *provctx));
VNR_DISPATCH_SIGNATURE(PROVIDER_GET_CAPABILITIES,
                       int(void *provctx, const char *capability, VNR_CALLBACK *cb, void *arg));
VNR_DISPATCH_SIGNATURE(PROVIDER_SELF_TEST, int(void *provctx));
VNR_DISPATCH_SIGNATURE(PROVIDER_RANDOM_BYTES, int(void *provctx, int which, void *buf, size_t n, unsigned int strength));

// ---- the core's table, handed to every provider -------------------------------------
VNR_DISPATCH_SIGNATURE(CORE_GETTABLE_PARAMS, const VNR_PARAM *(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(CORE_GET_PARAMS, int(const VNR_CORE_HANDLE *handle, VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(CORE_THREAD_START, int(const VNR_CORE_HANDLE *handle, vnr_thread_stop_fn fn, void *arg));
VNR_DISPATCH_SIGNATURE(CORE_GET_LIBCTX, VNR_LIB_CTX *(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(CORE_START_ERROR, void(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(CORE_SET_ERROR_LOCATION,
                       void(const VNR_CORE_HANDLE *handle, const char *file, int line, const char *func));
VNR_DISPATCH_SIGNATURE(CORE_VSET_ERROR_REASON,
                       void(const VNR_CORE_HANDLE *handle, uint32_t reason, const char *fmt, va_list args));
VNR_DISPATCH_SIGNATURE(CORE_PLACE_ERROR_MARK, int(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(CORE_DROP_ERROR_MARK, int(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(CORE_UNWIND_TO_ERROR_MARK, int(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(CORE_OBJ_ADD_SIGID, int(const VNR_CORE_HANDLE *handle, const char *sign_name,
                                               const char *digest_name, const char *pkey_name));
VNR_DISPATCH_SIGNATURE(CORE_OBJ_CREATE,
                       int(const VNR_CORE_HANDLE *handle, const char *oid, const char *sn, const char *ln));
VNR_DISPATCH_SIGNATURE(CRYPTO_ALLOC, void *(size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_ALLOC_ZEROED, void *(size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_DEALLOC, void(void *block, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_DEALLOC_WIPED, void(void *block, size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_RESIZE, void *(void *block, size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_RESIZE_WIPED,
                       void *(void *block, size_t old_size, size_t new_size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_SECHEAP_ALLOC, void *(size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_SECHEAP_ALLOC_ZEROED, void *(size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_SECHEAP_DEALLOC, void(void *block, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_SECHEAP_DEALLOC_WIPED, void(void *block, size_t size, const char *file, int line));
VNR_DISPATCH_SIGNATURE(CRYPTO_SECHEAP_CONTAINS, int(const void *ptr));
VNR_DISPATCH_SIGNATURE(VELNOR_WIPE, void(void *ptr, size_t size));
VNR_DISPATCH_SIGNATURE(BIO_NEW_FILE, VNR_CORE_BIO *(const char *filename, const char *mode));
VNR_DISPATCH_SIGNATURE(BIO_NEW_MEMBUF, VNR_CORE_BIO *(const void *buf, int len));
VNR_DISPATCH_SIGNATURE(BIO_READ_EX, int(VNR_CORE_BIO *bio, void *data, size_t len, size_t *bytes_read));
VNR_DISPATCH_SIGNATURE(BIO_WRITE_EX, int(VNR_CORE_BIO *bio, const void *data, size_t len, size_t *written));
VNR_DISPATCH_SIGNATURE(BIO_UP_REF, int(VNR_CORE_BIO *bio));
VNR_DISPATCH_SIGNATURE(BIO_FREE, int(VNR_CORE_BIO *bio));
VNR_DISPATCH_SIGNATURE(BIO_VPRINTF, int(VNR_CORE_BIO *bio, const char *format, va_list args));
VNR_DISPATCH_SIGNATURE(BIO_VSNPRINTF, int(char *buf, size_t size, const char *format, va_list args));
VNR_DISPATCH_SIGNATURE(BIO_PUTS, int(VNR_CORE_BIO *bio, const char *text));
VNR_DISPATCH_SIGNATURE(BIO_GETS, int(VNR_CORE_BIO *bio, char *buf, int size));
VNR_DISPATCH_SIGNATURE(BIO_CTRL, long(VNR_CORE_BIO *bio, int cmd, long larg, void *parg));
VNR_DISPATCH_SIGNATURE(SELF_TEST_CB, void(VNR_LIB_CTX *libctx, VNR_CALLBACK **cb, void **cbarg));
VNR_DISPATCH_SIGNATURE(INDICATOR_CB, void(VNR_LIB_CTX *libctx, VNR_INDICATOR_CALLBACK **cb));
VNR_DISPATCH_SIGNATURE(GET_ENTROPY, size_t(const VNR_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                                           size_t min_len, size_t max_len));
VNR_DISPATCH_SIGNATURE(GET_USER_ENTROPY, size_t(const VNR_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                                                size_t min_len, size_t max_len));
VNR_DISPATCH_SIGNATURE(CLEANUP_ENTROPY, void(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len));
VNR_DISPATCH_SIGNATURE(CLEANUP_USER_ENTROPY, void(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len));
VNR_DISPATCH_SIGNATURE(GET_NONCE, size_t(const VNR_CORE_HANDLE *handle, unsigned char **pout, size_t min_len,
                                         size_t max_len, const void *salt, size_t salt_len));
VNR_DISPATCH_SIGNATURE(GET_USER_NONCE, size_t(const VNR_CORE_HANDLE *handle, unsigned char **pout, size_t min_len,
                                              size_t max_len, const void *salt, size_t salt_len));
VNR_DISPATCH_SIGNATURE(CLEANUP_NONCE, void(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len));
VNR_DISPATCH_SIGNATURE(CLEANUP_USER_NONCE, void(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len));
VNR_DISPATCH_SIGNATURE(PROVIDER_REGISTER_CHILD_CB,
                       int(const VNR_CORE_HANDLE *handle, vnr_child_create_fn create_cb, vnr_child_remove_fn remove_cb,
                           vnr_child_global_props_fn global_props_cb, void *cbdata));
VNR_DISPATCH_SIGNATURE(PROVIDER_DEREGISTER_CHILD_CB, void(const VNR_CORE_HANDLE *handle));
VNR_DISPATCH_SIGNATURE(PROVIDER_NAME, const char *(const VNR_CORE_HANDLE *prov));
VNR_DISPATCH_SIGNATURE(PROVIDER_GET0_PROVIDER_CTX, void *(const VNR_CORE_HANDLE *prov));
VNR_DISPATCH_SIGNATURE(PROVIDER_GET0_DISPATCH, const VNR_DISPATCH *(const VNR_CORE_HANDLE *prov));
VNR_DISPATCH_SIGNATURE(PROVIDER_UP_REF, int(const VNR_CORE_HANDLE *prov, int activate));
VNR_DISPATCH_SIGNATURE(PROVIDER_FREE, int(const VNR_CORE_HANDLE *prov, int deactivate));



// ---- decoders -----------------------------------------------------------------------
// decode(ctx, in, selection, data_cb, data_cbarg, pw_cb, pw_cbarg): the data
// callback takes one object abstraction; the pass-phrase callback is a
// library-style one (pass, size, length out, parameters, argument).
using decoder_data_cb = int (*)(const VNR_PARAM params[], void *arg);
using decoder_pw_cb = int (*)(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[], void *arg);
VNR_DISPATCH_SIGNATURE(DECODER_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(DECODER_FREECTX, void(void *ctx));
VNR_DISPATCH_SIGNATURE(DECODER_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(DECODER_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(DECODER_SET_CTX_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(DECODER_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(DECODER_DOES_SELECTION, int(void *provctx, int selection));
VNR_DISPATCH_SIGNATURE(DECODER_DECODE, int(void *ctx, VNR_CORE_BIO *in, int selection, decoder_data_cb data_cb,
                                           void *data_cbarg, decoder_pw_cb pw_cb, void *pw_cbarg));
VNR_DISPATCH_SIGNATURE(DECODER_EXPORT_OBJECT, int(void *ctx, const void *objref, size_t objref_sz,
                                                  decoder_data_cb export_cb, void *export_cbarg));

// ---- encoders -----------------------------------------------------------------------
// encode(ctx, out, obj, obj_abstract, selection, pw_cb, pw_cbarg): obj is a
// provider-side key or NULL, obj_abstract a parameter array describing one
// (imported through import_object) or NULL; the pass-phrase callback is the
// library-style one of the decoders.
VNR_DISPATCH_SIGNATURE(ENCODER_NEWCTX, void *(void *provctx));
VNR_DISPATCH_SIGNATURE(ENCODER_FREECTX, void(void *ctx));
VNR_DISPATCH_SIGNATURE(ENCODER_GET_PARAMS, int(VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ENCODER_GETTABLE_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(ENCODER_SET_CTX_PARAMS, int(void *ctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ENCODER_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(ENCODER_DOES_SELECTION, int(void *provctx, int selection));
VNR_DISPATCH_SIGNATURE(ENCODER_ENCODE, int(void *ctx, VNR_CORE_BIO *out, const void *obj,
                                           const VNR_PARAM obj_abstract[], int selection, decoder_pw_cb pw_cb,
                                           void *pw_cbarg));
VNR_DISPATCH_SIGNATURE(ENCODER_IMPORT_OBJECT, void *(void *ctx, int selection, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(ENCODER_FREE_OBJECT, void(void *obj));

// ---- store loaders ------------------------------------------------------------------
VNR_DISPATCH_SIGNATURE(STORE_OPEN, void *(void *provctx, const char *uri));
VNR_DISPATCH_SIGNATURE(STORE_ATTACH, void *(void *provctx, VNR_CORE_BIO *in));
VNR_DISPATCH_SIGNATURE(STORE_SETTABLE_CTX_PARAMS, const VNR_PARAM *(void *provctx));
VNR_DISPATCH_SIGNATURE(STORE_SET_CTX_PARAMS, int(void *loaderctx, const VNR_PARAM params[]));
VNR_DISPATCH_SIGNATURE(STORE_LOAD, int(void *loaderctx, decoder_data_cb object_cb, void *object_cbarg,
                                       decoder_pw_cb pw_cb, void *pw_cbarg));
VNR_DISPATCH_SIGNATURE(STORE_EOF, int(void *loaderctx));
VNR_DISPATCH_SIGNATURE(STORE_CLOSE, int(void *loaderctx));
VNR_DISPATCH_SIGNATURE(STORE_EXPORT_OBJECT, int(void *loaderctx, const void *objref, size_t objref_sz,
                                                VNR_CALLBACK *export_cb, void *export_cbarg));
VNR_DISPATCH_SIGNATURE(STORE_DELETE, int(void *provctx, const char *uri, const VNR_PARAM params[],
                                         decoder_pw_cb pw_cb, void *pw_cbarg));
VNR_DISPATCH_SIGNATURE(STORE_OPEN_EX, void *(void *provctx, const char *uri, const VNR_PARAM params[],
                                             decoder_pw_cb pw_cb, void *pw_cbarg));
#undef VNR_DISPATCH_SIGNATURE
}  // namespace vnr::func

// One entry of a dispatch table: VNR_FN(MAC_NEWCTX, hmac_new) is
// {VNR_FUNC_MAC_NEWCTX, hmac_new} when hmac_new has the type that number
// stands for, and a compile error otherwise.  The function may be a template
// specialisation or an overloaded name; the static_cast picks the one of the
// number's type.
#define VNR_FN(NAME, ...) \
    {VNR_FUNC_##NAME, reinterpret_cast<void (*)(void)>(static_cast<::vnr::func::NAME::pointer>(__VA_ARGS__))}

namespace vnr {

// The function of a dispatch entry as the type its number stands for; the
// reader names the number, so a slot of another type does not compile.
template <typename Func>
inline typename Func::pointer dispatch_fn(const VNR_DISPATCH *entry) {
    return reinterpret_cast<typename Func::pointer>(entry->function);
}

}  // namespace vnr
