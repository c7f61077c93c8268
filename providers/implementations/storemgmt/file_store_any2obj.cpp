// The wrapping decoders of the "file" store loader ("obj" reading DER,
// MSBLOB and PVK): each reads one object's bytes from its input and passes
// them on as an object abstraction, with no interpretation beyond the
// length its header gives.  A key blob or PVK file is sized by its header
// (the Microsoft key-blob format; PVK after it), and a header claiming a
// body beyond the key readers' bound is refused before any body buffer is
// allocated.  Not constant time: it only moves public framing.

#include "file_store_local.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "dravik/err.h"
#include "dravik/pemerr.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/pvkfmt.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"

#include <cstring>
#include <utility>

namespace {

struct any2obj_ctx {
    PROV_CTX *provctx;
    char data_structure[32];  // empty unless "data-structure" was set
};

enum class obj_p { data_structure, n_ };
constexpr vnr::param_desc<obj_p> kObjParams[] = {
    vnr::pd(obj_p::data_structure, "data-structure", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kObjParams));
constexpr auto kObjSettable = vnr::param_list<kObjParams>();

using bio_handle = vnr::handle<BIO, BIO_free>;
using buf_handle = vnr::handle<BUF_MEM, BUF_MEM_destroy>;

void *any2obj_newctx(void *provctx) {
    auto *ctx = static_cast<any2obj_ctx *>(VNR_zalloc(sizeof(any2obj_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    return ctx;
}

void any2obj_freectx(void *vctx) { VNR_free(vctx); }

const VNR_PARAM *any2obj_settable_ctx_params(void *) { return kObjSettable.data(); }

int any2obj_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<any2obj_ctx *>(vctx);
    const auto f = vnr::pick(params, kObjParams);
    if (const VNR_PARAM *p = f[obj_p::data_structure]) {
        char *buf = ctx->data_structure;
        if (!VNR_PARAM_get_utf8_string(p, &buf, sizeof ctx->data_structure)) return 0;
    }
    return 1;
}

// Hands the bytes read (if any) to the data callback as one object; with
// nothing read the result is 1 and nothing is passed on.
int any2obj_decode_final(any2obj_ctx *ctx, int objtype, const char *input_type, const char *data_type,
                         buf_handle mem, vnr::func::decoder_data_cb data_cb, void *data_cbarg) {
    if (!mem) return 1;
    VNR_PARAM params[6];
    size_t k = 0;
    if (data_type != nullptr)
        params[k++] = VNR_PARAM_make_utf8_string("data-type", const_cast<char *>(data_type), 0);
    if (input_type != nullptr)
        params[k++] = VNR_PARAM_make_utf8_string("input-type", const_cast<char *>(input_type), 0);
    if (ctx->data_structure[0] != '\0')
        params[k++] = VNR_PARAM_make_utf8_string("data-structure", ctx->data_structure, 0);
    params[k++] = VNR_PARAM_make_int("type", &objtype);
    params[k++] = VNR_PARAM_make_octet_string("data", mem->data, mem->length);
    params[k] = VNR_PARAM_make_end();
    return data_cb(params, data_cbarg);
}

// Reads exactly n bytes into buf; false on a short read.
bool read_exact(BIO *in, unsigned char *buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t got = 0;
        if (BIO_read_ex(in, buf + done, n - done, &got) <= 0 || got == 0) return false;
        done += got;
    }
    return true;
}

int der2obj_decode(void *vctx, VNR_CORE_BIO *cin, int, vnr::func::decoder_data_cb data_cb, void *data_cbarg, vnr::func::decoder_pw_cb,
                   void *) {
    auto *ctx = static_cast<any2obj_ctx *>(vctx);
    bio_handle in(vnr_bio_new_from_core_bio(ctx->provctx, cin));
    if (!in) return 0;
    BUF_MEM *raw = nullptr;
    ERR_place_mark();
    const int ok = asn1_d2i_read_bio(in.get(), &raw) >= 0;
    ERR_unwind_to_mark();
    buf_handle mem(ok ? raw : nullptr);
    if (!ok) BUF_MEM_destroy(raw);
    in.reset();
    return any2obj_decode_final(ctx, VNR_OBJECT_UNKNOWN, nullptr, nullptr, std::move(mem), data_cb,
                                data_cbarg);
}

// What a key-file header told: the body length after it and the key type.
struct header_result {
    bool parsed;
    size_t body_len;
    int isdss;
};

header_result parse_blob_header(const unsigned char *hdr) {
    const unsigned char *p = hdr;
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1, ispub = -1;
    if (vnr_do_blob_header(&p, VNR_BLOB_HEADER_LEN, &magic, &bitlen, &isdss, &ispub) <= 0) return {false, 0, 0};
    return {true, vnr_blob_length(bitlen, isdss, ispub), isdss};
}

header_result parse_pvk_header(const unsigned char *hdr) {
    const unsigned char *p = hdr;
    int isdss = -1;
    uint32_t saltlen = 0, keylen = 0;
    if (vnr_do_PVK_header(&p, VNR_PVK_HEADER_LEN, 0, &isdss, &saltlen, &keylen) <= 0) return {false, 0, 0};
    return {true, static_cast<size_t>(saltlen) + keylen, isdss};
}

// Reads a key file of a fixed-length header and the body it announces.
// The reads and the parse raise nothing that stays: a file that is not of
// this kind, or is cut short, gives 1 with nothing passed on.  A body
// beyond max_body (the key-blob readers' bound; a PVK header's own check
// keeps its salt and key within theirs) is refused with "header too long"
// before the buffer grows.
int keyfile2obj_decode(any2obj_ctx *ctx, VNR_CORE_BIO *cin, size_t header_len,
                       header_result (*parse)(const unsigned char *), size_t max_body, const char *input_type,
                       vnr::func::decoder_data_cb data_cb, void *data_cbarg) {
    bio_handle in(vnr_bio_new_from_core_bio(ctx->provctx, cin));
    if (!in) return 0;
    buf_handle mem(BUF_MEM_create());
    if (!mem || BUF_MEM_grow(mem.get(), header_len) == 0) {
        VNR_RAISE(ERR_LIB_PEM, ERR_R_BUF_LIB);
        return 0;
    }
    auto *buf = reinterpret_cast<unsigned char *>(mem->data);
    ERR_place_mark();
    header_result h{false, 0, 0};
    if (read_exact(in.get(), buf, header_len)) h = parse(buf);
    ERR_unwind_to_mark();
    bool whole = h.parsed;
    if (whole && h.body_len > max_body) {
        VNR_RAISE(ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG);
        whole = false;
    }
    if (whole) {
        if (BUF_MEM_grow(mem.get(), header_len + h.body_len) == 0) {
            VNR_RAISE(ERR_LIB_PEM, ERR_R_BUF_LIB);
            return 0;
        }
        buf = reinterpret_cast<unsigned char *>(mem->data);
        ERR_place_mark();
        whole = read_exact(in.get(), buf + header_len, h.body_len);
        ERR_unwind_to_mark();
    }
    in.reset();
    if (!whole) mem.reset();
    return any2obj_decode_final(ctx, VNR_OBJECT_PKEY, input_type, h.isdss ? "DSA" : "RSA",
                                std::move(mem), data_cb, data_cbarg);
}

int msblob2obj_decode(void *vctx, VNR_CORE_BIO *cin, int, vnr::func::decoder_data_cb data_cb, void *data_cbarg,
                      vnr::func::decoder_pw_cb, void *) {
    return keyfile2obj_decode(static_cast<any2obj_ctx *>(vctx), cin, VNR_BLOB_HEADER_LEN, parse_blob_header,
                              VNR_BLOB_MAX_LENGTH, "msblob", data_cb, data_cbarg);
}

int pvk2obj_decode(void *vctx, VNR_CORE_BIO *cin, int, vnr::func::decoder_data_cb data_cb, void *data_cbarg, vnr::func::decoder_pw_cb,
                   void *) {
    return keyfile2obj_decode(static_cast<any2obj_ctx *>(vctx), cin, VNR_PVK_HEADER_LEN, parse_pvk_header,
                              VNR_PVK_MAX_SALTLEN + VNR_PVK_MAX_KEYLEN, "pvk", data_cb, data_cbarg);
}

#define OBJ_DECODER_FUNCTIONS(decode)                                            \
    {                                                                            \
        VNR_FN(DECODER_NEWCTX, any2obj_newctx), VNR_FN(DECODER_FREECTX, any2obj_freectx), \
            VNR_FN(DECODER_DECODE, decode),                                      \
            VNR_FN(DECODER_SETTABLE_CTX_PARAMS, any2obj_settable_ctx_params),    \
            VNR_FN(DECODER_SET_CTX_PARAMS, any2obj_set_ctx_params), {0, nullptr} \
    }

const VNR_DISPATCH kDer2Obj[] = OBJ_DECODER_FUNCTIONS(der2obj_decode);
const VNR_DISPATCH kMsblob2Obj[] = OBJ_DECODER_FUNCTIONS(msblob2obj_decode);
const VNR_DISPATCH kPvk2Obj[] = OBJ_DECODER_FUNCTIONS(pvk2obj_decode);

}  // namespace

const VNR_ALGORITHM vnr_file_store_obj_decoders[] = {
    {"obj", "input=DER", kDer2Obj, nullptr},
    {"obj", "input=MSBLOB", kMsblob2Obj, nullptr},
    {"obj", "input=PVK", kPvk2Obj, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
