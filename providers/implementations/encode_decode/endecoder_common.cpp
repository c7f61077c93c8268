// Helpers the built-in key encoders and decoders share (endecoder_common.h).

#include "endecoder_common.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bn.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "internal/ffc.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"

#include <cstring>

namespace {

// The first entry of fns with that id (the table ends with id 0), or null.
template <typename Fn>
Fn find_fn(const VNR_DISPATCH *fns, int id) {
    // A null table counts as an empty one, so the lookups built on this may be handed null and
    // simply find nothing.
    for (; fns != nullptr && fns->function_id != 0; ++fns) {
        // The table stores its functions under one generic pointer type. Nothing here checks the
        // cast, so Fn has to be the true signature of the function filed under this id.
        if (fns->function_id == id) return reinterpret_cast<Fn>(fns->function);
    }
    return nullptr;
}

enum class codec_p { properties, n_ };
constexpr vnr::param_desc<codec_p> kCodecParams[] = {
    vnr::pd(codec_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kCodecParams));
constexpr auto kCodecSettable = vnr::param_list<kCodecParams>();

}  // namespace

// Only the first level touched counts, later ones are not tried: selection 0x87 against mask 0x86
// stops at 0x01, which the mask lacks, and gives 0, while selection 0x86 against the same mask
// stops at 0x02 and gives 1. For 0x84 either bit is enough on each side. A selection with none of
// these bits, such as 0x08, gives 0.
int vnr_codec_check_selection(int selection, int mask) {
    if (selection == 0) return 1;
    for (const int level : {0x01, 0x02, 0x84}) {
        if (selection & level) return (mask & level) != 0;
    }
    return 0;
}

// The list has static storage: the pointer stays valid for the whole run and is not the caller's
// to free.
const VNR_PARAM *vnr_codec_settable_properties(void) { return kCodecSettable.data(); }

int vnr_codec_set_properties(char *query, size_t size, const VNR_PARAM params[]) {
    const auto f = vnr::pick(params, kCodecParams);
    if (const VNR_PARAM *p = f[codec_p::properties]) {
        // Read into a buffer of its own first: a refused text (one that
        // does not fit) leaves the setting whole and terminated.
        char text[256];
        char *t = text;
        // The limit passed on is the size of query, not of text, so whatever is accepted also fits
        // the copy below. The first test keeps that limit within text: a query of more than 256
        // bytes is refused whenever the property is present.
        if (size > sizeof text || !VNR_PARAM_get_utf8_string(p, &t, size)) return 0;
        std::memcpy(query, text, std::strlen(text) + 1);
    }
    return 1;
}

int vnr_codec_export_key(const VNR_DISPATCH *kmgmt, int selection, const void *reference, size_t reference_sz,
                         vnr::func::decoder_data_cb export_cb, void *export_cbarg) {
    const auto kmgmt_export = vnr_prov_get_keymgmt_export(kmgmt);
    if (reference_sz != sizeof(void *) || reference == nullptr || kmgmt_export == nullptr) return 0;
    // The reference is the place where the key's address is stored, not the key itself, hence the
    // extra indirection once the size has been checked. The key is only lent to the export and is
    // not freed here.
    void *key = *static_cast<void *const *>(reference);
    return kmgmt_export(key, selection != 0 ? selection : 0x87, export_cb, export_cbarg);
}

// A negative length must not reach the cast: -1 would become the largest size_t and the wipe would
// run far past the buffer.
void vnr_codec_free_der(unsigned char *der, long len) { VNR_clear_free(der, len > 0 ? size_t(len) : 0); }

vnr_keymgmt_new_fn vnr_prov_get_keymgmt_new(const VNR_DISPATCH *fns) {
    return find_fn<vnr_keymgmt_new_fn>(fns, VNR_FUNC_KEYMGMT_NEW);
}

vnr_keymgmt_free_fn vnr_prov_get_keymgmt_free(const VNR_DISPATCH *fns) {
    return find_fn<vnr_keymgmt_free_fn>(fns, VNR_FUNC_KEYMGMT_FREE);
}

vnr_keymgmt_import_fn vnr_prov_get_keymgmt_import(const VNR_DISPATCH *fns) {
    return find_fn<vnr_keymgmt_import_fn>(fns, VNR_FUNC_KEYMGMT_IMPORT);
}

vnr_keymgmt_export_fn vnr_prov_get_keymgmt_export(const VNR_DISPATCH *fns) {
    return find_fn<vnr_keymgmt_export_fn>(fns, VNR_FUNC_KEYMGMT_EXPORT);
}

void *vnr_prov_import_key(const VNR_DISPATCH *fns, void *provctx, int selection, const VNR_PARAM params[]) {
    vnr_keymgmt_new_fn kmgmt_new = vnr_prov_get_keymgmt_new(fns);
    vnr_keymgmt_free_fn kmgmt_free = vnr_prov_get_keymgmt_free(fns);
    vnr_keymgmt_import_fn kmgmt_import = vnr_prov_get_keymgmt_import(fns);
    // All three are required before anything is made, so a key whose import fails can always be
    // released.
    if (kmgmt_new == nullptr || kmgmt_free == nullptr || kmgmt_import == nullptr) return nullptr;
    void *key = kmgmt_new(provctx);
    if (key == nullptr || !kmgmt_import(key, selection, params)) {
        // This also runs when new itself gave null, so a key manager's free function has to accept
        // null.
        kmgmt_free(key);
        return nullptr;
    }
    return key;
}

void vnr_prov_free_key(const VNR_DISPATCH *fns, void *keydata) {
    vnr_keymgmt_free_fn kmgmt_free = vnr_prov_get_keymgmt_free(fns);
    if (kmgmt_free != nullptr) kmgmt_free(keydata);
}

int vnr_read_der(PROV_CTX *provctx, VNR_CORE_BIO *in, unsigned char **data, long *len) {
    vnr::handle<BIO, BIO_free> bio(vnr_bio_new_from_core_bio(provctx, in));
    if (!bio) return 0;
    BUF_MEM *mem = nullptr;
    const int n = asn1_d2i_read_bio(bio.get(), &mem);
    if (n < 0 || mem == nullptr) {
        BUF_MEM_destroy(mem);
        return 0;
    }
    *data = reinterpret_cast<unsigned char *>(mem->data);
    *len = n;
    // The caller owns the bytes from here on. Without this line the destroy below would free the
    // buffer just handed out.
    mem->data = nullptr;
    BUF_MEM_destroy(mem);
    return 1;
}

int vnr_bio_print_labeled_bignum(BIO *out, const char *label, const BIGNUM *bn) {
    if (bn == nullptr) return 0;
    const char *sep = label != nullptr ? " " : "";
    if (label == nullptr) label = "";
    if (BN_is_zero(bn)) return BIO_printf(out, "%s%s0\n", label, sep) > 0;
    const char *neg = BN_is_negative(bn) ? "-" : "";
    const int bits = BN_num_bits(bn);
    if (bits <= 32) {
        // BN_get_word gives the magnitude, which fits 32 bits here, so the sign is printed
        // separately: minus five reads "-5 (-0x5)".
        const auto w = static_cast<unsigned int>(BN_get_word(bn));
        return BIO_printf(out, "%s%s%s%u (%s0x%x)\n", label, sep, neg, w, neg, w) > 0;
    }
    if (BIO_printf(out, "%s%s\n", label, *neg ? " (Negative)" : "") <= 0) return 0;
    // The magnitude after a zero byte, which the dump keeps when the first
    // byte's top bit is set (the value stays visibly positive).  It may be
    // a private value: wiped when freed.
    const size_t n = static_cast<size_t>(bits + 7) / 8;
    // The zeroed allocation supplies the leading 00 byte in buf[0].
    auto *buf = static_cast<unsigned char *>(VNR_zalloc(n + 1));
    if (buf == nullptr) return 0;
    BN_bn2bin(bn, buf + 1);
    // BN_bn2bin fills exactly n bytes with no leading zero, so buf[1] is the top byte. A 33-bit
    // number has n = 5 and top byte 01 and is dumped as 5 bytes; a 40-bit one has its top bit set
    // and is dumped as 6, starting with 00.
    const bool lead = (buf[1] & 0x80) != 0;
    const int ret = ASN1_print_hex_buffer(out, lead ? buf : buf + 1, lead ? n + 1 : n, 4);
    VNR_clear_free(buf, n + 1);
    return ret;
}

// Unlike the number printer, this one needs a label that is not null.
int vnr_bio_print_labeled_buf(BIO *out, const char *label, const unsigned char *buf, size_t len) {
    return BIO_printf(out, "%s\n", label) > 0 && ASN1_print_hex_buffer(out, buf, len, 4);
}

int vnr_bio_print_ffc_params(BIO *out, const FFC_PARAMS *ffc) {
    // A named group is printed by name alone; the numbers, seed and counters are not looked at.
    if (ffc->nid != 0) {
        const char *name = vnr_ffc_named_group_get_name(vnr_ffc_uid_to_dh_named_group(ffc->nid));
        return name != nullptr && BIO_printf(out, "GROUP: %s\n", name) > 0;
    }
    // The chain stops at the first failure, leaving earlier lines written. p and g have no null
    // test of their own, so a missing one makes the whole call give 0. A gindex or pcounter of 0
    // is a real value and is printed.
    return vnr_bio_print_labeled_bignum(out, "P:   ", ffc->p) &&
           (ffc->q == nullptr || vnr_bio_print_labeled_bignum(out, "Q:   ", ffc->q)) &&
           vnr_bio_print_labeled_bignum(out, "G:   ", ffc->g) &&
           (ffc->j == nullptr || vnr_bio_print_labeled_bignum(out, "J:   ", ffc->j)) &&
           (ffc->seed == nullptr || vnr_bio_print_labeled_buf(out, "SEED:", ffc->seed, ffc->seedlen)) &&
           (ffc->gindex == -1 || BIO_printf(out, "gindex: %d\n", ffc->gindex) > 0) &&
           (ffc->pcounter == -1 || BIO_printf(out, "pcounter: %d\n", ffc->pcounter) > 0) &&
           (ffc->h == 0 || BIO_printf(out, "h: %d\n", ffc->h) > 0);
}
