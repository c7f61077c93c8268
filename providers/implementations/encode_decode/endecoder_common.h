// Helpers the built-in key encoders and decoders share: a key manager's
// functions found in its own dispatch table (so that a codec names only the
// table of its key type), key data made and freed through that table, one
// DER object read from a core transport, and the labelled printers of the
// text encoders.
#pragma once

#include "dravik/bn.h"
#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/ffc.h"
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

// The labelled printers of key text.  Byte dumps are two lower-case digits
// a byte, ":" between bytes, 15 bytes to a line, each line indented by four
// spaces; each printer gives 1, or 0 as soon as a write fails.
//
// A number: zero as "label 0"; up to 32 significant bits on the label's
// line as "label 65537 (0x10001)" ("-" before both values when negative);
// a longer one as the label line (" (Negative)" added when negative) and a
// dump of its magnitude, led by a 00 byte when the top bit of the first
// byte is set.  Without a label the label and its space are left out.  A
// null number gives 0 and writes nothing.
int vnr_bio_print_labeled_bignum(BIO *out, const char *label, const BIGNUM *bn);
// The label line, then a dump of the len bytes (an empty line for none).
int vnr_bio_print_labeled_buf(BIO *out, const char *label, const unsigned char *buf, size_t len);
// Finite-field parameters: "GROUP: name" when they name a group (0 for a
// group number without a name); otherwise p, q, g and j (q and j only when
// present) as labelled numbers, the seed as labelled bytes when present,
// and the lines of gindex and pcounter (unless -1) and of h (unless 0).
int vnr_bio_print_ffc_params(BIO *out, const FFC_PARAMS *ffc);
