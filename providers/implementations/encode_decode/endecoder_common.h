// Helpers the built-in key encoders and decoders share: a key manager's
// functions found in its own dispatch table (so that a codec names only the
// table of its key type), key data made and freed through that table, and
// one DER object read from a core transport.
#pragma once

#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"

#include <cstddef>

using vnr_keymgmt_new_fn = void *(*)(void *provctx);
using vnr_keymgmt_free_fn = void (*)(void *keydata);
using vnr_keymgmt_import_fn = int (*)(void *keydata, int selection, const VNR_PARAM params[]);
using vnr_keymgmt_export_fn = int (*)(void *keydata, int selection,
                                      int (*cb)(const VNR_PARAM params[], void *arg), void *cbarg);

// The function of the first entry of fns with that id, or null.
vnr_keymgmt_new_fn vnr_prov_get_keymgmt_new(const VNR_DISPATCH *fns);
vnr_keymgmt_free_fn vnr_prov_get_keymgmt_free(const VNR_DISPATCH *fns);
vnr_keymgmt_import_fn vnr_prov_get_keymgmt_import(const VNR_DISPATCH *fns);
vnr_keymgmt_export_fn vnr_prov_get_keymgmt_export(const VNR_DISPATCH *fns);

// New key data holding what params describes (new, then import), or null;
// null without a call when the table lacks new, free or import.
void *vnr_prov_import_key(const VNR_DISPATCH *fns, void *provctx, int selection, const VNR_PARAM params[]);
// Frees keydata with the table's free function (nothing without one).
void vnr_prov_free_key(const VNR_DISPATCH *fns, void *keydata);

// The selection test of the key codecs: selection 0 is any; otherwise the
// first of the levels private key (0x01), public key (0x02) and parameters
// (0x84) that the selection touches decides whether mask (the parts a codec
// handles) has it.
int vnr_codec_check_selection(int selection, int mask);

// The codecs' one setting, "properties" (a UTF-8 string): the settable list
// with that one entry, and the setter that copies it into query (size
// bytes, the terminator included): 0 when it is no text or does not fit,
// else 1 (also when absent).
const VNR_PARAM *vnr_codec_settable_properties(void);
int vnr_codec_set_properties(char *query, size_t size, const VNR_PARAM params[]);

// The export_object of the built-in key decoders, whose references are the
// address of a key of the key manager's (the size of a pointer): the key
// manager's export with the selection (every part, 0x87, for 0); 0 for a
// reference of another size or a key manager without export.
int vnr_codec_export_key(const VNR_DISPATCH *kmgmt, int selection, const void *reference, size_t reference_sz,
                         vnr::func::decoder_data_cb export_cb, void *export_cbarg);

// Frees a buffer vnr_read_der handed out (len bytes), wiped: it may hold a
// private key.
void vnr_codec_free_der(unsigned char *der, long len);

// Reads one complete DER object (definite or indefinite length) from the
// core transport in: 1 with *data (freed by the caller with VNR_free) and
// *len, 0 with nothing handed out.  Raises nothing of its own.
int vnr_read_der(PROV_CTX *provctx, VNR_CORE_BIO *in, unsigned char **data, long *len);
