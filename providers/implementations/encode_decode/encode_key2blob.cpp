// The raw-point encoders of EC and SM2 keys (output "blob"): the public
// point alone, as the octet string of SEC 1 section 2.3.3 in the key's
// conversion form (04 || x || y uncompressed, 02 or 03 || x compressed),
// with no structure around it, for a caller that wants the bare public key
// of a key exchange.
//
// The encoders keep no context of their own: newctx hands back the
// provider context.  A complete write gives 1, anything else 0 (the
// encoder interface's result, which the encoding chain reads; a byte count
// or -1 would not do).

#include "endecoder_common.h"

#include "dravik/bio_transport.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"
#include "tables/encoders.h"
#include "tables/keymgmt.h"

namespace {

constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;
constexpr int kAllParameters = 0x84;

void *key2blob_newctx(void *provctx) { return provctx; }

void key2blob_freectx(void *) {}

// The first of the private, public and parameter levels that the selection
// touches decides: the private level cannot be written, the others can
// (the point is what a public key or its domain parameters are asked for).
int key2blob_does_selection(void *, int selection) {
    if (selection == 0) return 1;
    if (selection & kPrivate) return 0;
    if (selection & kPublic) return 1;
    return (selection & kAllParameters) != 0 ? 1 : 0;
}

template <const VNR_DISPATCH *Kmgmt>
void *key2blob_import_object(void *provctx, int selection, const VNR_PARAM params[]) {
    return vnr_prov_import_key(Kmgmt, provctx, selection, params);
}

template <const VNR_DISPATCH *Kmgmt>
void key2blob_free_object(void *key) {
    vnr_prov_free_key(Kmgmt, key);
}

// The key's public point to out; the selection is not consulted (the point
// is all this encoder writes), and a key without one gives 0.
int key2blob_encode(void *provctx, VNR_CORE_BIO *cout, const void *key, const VNR_PARAM key_abstract[], int,
                    vnr::func::decoder_pw_cb, void *) {
    if (key_abstract != nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    unsigned char *point = nullptr;
    const int len = i2o_ECPublicKey(static_cast<const EC_KEY *>(key), &point);
    if (len <= 0) return 0;
    vnr::scope_exit own([&] { VNR_free(point); });
    vnr::handle<BIO, BIO_free> out(vnr_bio_new_from_core_bio(static_cast<PROV_CTX *>(provctx), cout));
    if (!out) return 0;
    return BIO_write(out.get(), point, len) == len ? 1 : 0;
}

}  // namespace

#define KEY2BLOB_FUNCTIONS(symbol, kmgmt)                                       \
    const VNR_DISPATCH symbol[] = {                                             \
        VNR_FN(ENCODER_NEWCTX, key2blob_newctx),                                \
        VNR_FN(ENCODER_FREECTX, key2blob_freectx),                              \
        VNR_FN(ENCODER_DOES_SELECTION, key2blob_does_selection),                \
        VNR_FN(ENCODER_IMPORT_OBJECT, key2blob_import_object<kmgmt>),           \
        VNR_FN(ENCODER_FREE_OBJECT, key2blob_free_object<kmgmt>),               \
        VNR_FN(ENCODER_ENCODE, key2blob_encode),                                \
        {0, nullptr},                                                           \
    }

KEY2BLOB_FUNCTIONS(vnr_ec_to_blob_encoder_functions, vnr_ec_keymgmt_functions);
KEY2BLOB_FUNCTIONS(vnr_sm2_to_blob_encoder_functions, vnr_sm2_keymgmt_functions);
