// A decoder provider of the tests' own ("dectest"): one key manager, "TOY",
// and decoders over trivial formats:
//   TOY (input der, structure ToyStruct): "TOYK", a length byte and that
//     many payload bytes make a key reference; a payload "BAD" is a key the
//     key manager refuses, a payload "FAIL" a fatal decoding error;
//   TOY (input pem): the same reader, kept or dropped by the start type;
//   DER (input pem, without decoder contexts): "-----TOY-----\n" and the
//     rest, handed on as type-specific TOY data;
//   DER (input der): reads nothing and hands nothing on;
//   C0 ... C14: C<k> reads "c<k+1>", a chain longer than add_extra follows.
// What the decoders saw is recorded in dectest::rec().
#pragma once

#include "test_helpers.h"

#include "dravik/context.h"
#include "dravik/decoder.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/provider.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"
#include "internal/encode_decode.h"
#include "internal/evp_pkey.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace dectest {

// State shared by the callbacks and the tests. The two counters are atomic, so decoder contexts
// may be made and freed from several tasks at once; the other fields are plain and need one task
// at a time.
struct Record {
    std::atomic<int> newctx{0};
    std::atomic<int> freectx{0};
    std::vector<std::string> params_seen;  // keys handed to set_ctx_params (one task only)
    bool refuse_params = false;
    bool record_params = false;
    // Stays -1 until pem_decode has run, then holds 1 for a null context and 0 for any other.
    int pem_ctx_was_null = -1;
    int import_selection = -1;
};
// A static inside an inline function is one object for the whole program, so every source file
// that includes this header sees the same record.
inline Record &rec() {
    static Record r;
    return r;
}

struct ToyKey {
    std::string payload;
};

// The reference is the payload bytes themselves, not the address of a key. They are copied into
// the new ToyKey because toy_decode passes a buffer on its stack. An empty payload gives a valid
// key with an empty string.
inline void *km_load(const void *ref, size_t sz) {
    std::string payload(static_cast<const char *>(ref), sz);
    if (payload == "BAD") return nullptr;
    return new ToyKey{payload};
}
inline void km_free(void *k) { delete static_cast<ToyKey *>(k); }
// The selection is ignored: any key that exists counts as having every part asked for.
inline int km_has(const void *k, int) { return k != nullptr; }
inline void *km_new(void *) { return new ToyKey; }
inline int km_import(void *k, int selection, const VNR_PARAM params[]) {
    // Noted before the parameters are looked at, so a failed import leaves its selection here as
    // well.
    rec().import_selection = selection;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "payload");
    const void *v = nullptr;
    size_t n = 0;
    if (!p || !VNR_PARAM_get_octet_string_ptr(p, &v, &n)) return 0;
    // The bytes found belong to the caller's parameter, so the key takes its own copy.
    static_cast<ToyKey *>(k)->payload.assign(static_cast<const char *>(v), n);
    return 1;
}
inline const VNR_PARAM *km_import_types(int) {
    static const VNR_PARAM kTypes[] = {VNR_PARAM_make_octet_string("payload", nullptr, 0), VNR_PARAM_make_end()};
    return kTypes;
}

struct DecCtx {
    int unused = 0;
};
inline void *dec_newctx(void *) {
    rec().newctx++;
    return new DecCtx;
}
inline void dec_freectx(void *c) {
    rec().freectx++;
    delete static_cast<DecCtx *>(c);
}
// Recording comes before the verdict, so keys are listed even when refuse_params makes the call
// fail. The list is a plain vector, which is why it is filled only when a test turns record_params
// on.
inline int dec_set_params(void *, const VNR_PARAM params[]) {
    if (rec().record_params)
        for (const VNR_PARAM *p = params; p->key; ++p) rec().params_seen.push_back(p->key);
    return rec().refuse_params ? 0 : 1;
}
// Turns down exactly EVP_PKEY_KEY_PARAMETERS; every other selection, 0 included, is accepted.
inline int toy_does_selection(void *, int selection) { return selection != EVP_PKEY_KEY_PARAMETERS; }

// One read must deliver all n bytes; a short read counts as failure. With n == 0 the BIO is not
// touched, so a key with an empty payload is accepted even at the end of the input.
inline bool read_all(VNR_CORE_BIO *in, unsigned char *buf, size_t n) {
    size_t got = 0;
    return n == 0 || (vnr_core_bio_read_ex(in, buf, n, &got) && got == n);
}

// Returning 1 without calling cb means the input is not in this format, which is no error; 0 is
// kept for a fatal failure. For "TOYK", the byte 3 and "abc", hdr[4] is 3 and cb receives the
// three bytes "abc" as the reference.
inline int toy_decode(void *, VNR_CORE_BIO *in, int, vnr::func::decoder_data_cb cb, void *cbarg,
                      vnr::func::decoder_pw_cb, void *) {
    unsigned char hdr[5];
    // 255 is the largest value a length byte can hold, so the read of hdr[4] bytes cannot overrun
    // this buffer.
    unsigned char payload[255];
    if (!read_all(in, hdr, 5) || std::memcmp(hdr, "TOYK", 4) != 0 || !read_all(in, payload, hdr[4])) return 1;
    // The length is tested first, so that only bytes really read are compared and a longer payload
    // that merely starts with "FAIL" still makes a key.
    if (hdr[4] == 4 && std::memcmp(payload, "FAIL", 4) == 0) {
        ERR_start_entry();
        ERR_set_reason(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "toy failure");
        return 0;
    }
    int type = 2;
    // These parameters point at locals of this function, so whoever receives them in cb must copy
    // what is to outlive the call.
    VNR_PARAM params[] = {VNR_PARAM_make_int("type", &type),
                          VNR_PARAM_make_utf8_string("data-type", const_cast<char *>("TOY"), 0),
                          VNR_PARAM_make_octet_string("reference", payload, hdr[4]), VNR_PARAM_make_end()};
    return cb(params, cbarg);
}

inline int pem_decode(void *ctx, VNR_CORE_BIO *in, int, vnr::func::decoder_data_cb cb, void *cbarg,
                      vnr::func::decoder_pw_cb, void *) {
    // Set before the input is checked, so it is recorded for input without the marker too.
    rec().pem_ctx_was_null = ctx == nullptr;
    static const char kMarker[] = "-----TOY-----\n";
    unsigned char buf[512];
    size_t got = 0;
    // sizeof kMarker - 1 leaves out the terminating null, which makes the marker 14 bytes. The
    // test of got comes before memcmp so that unread bytes of buf are never compared.
    if (!vnr_core_bio_read_ex(in, buf, sizeof buf, &got) || got < sizeof kMarker - 1 ||
        std::memcmp(buf, kMarker, sizeof kMarker - 1) != 0)
        return 1;
    // The data is what follows the marker in this single read: with 22 bytes read, the 8 from
    // offset 14 on. Input has to fit in buf to be handed on whole, and a marker alone gives data
    // of length 0.
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("data", buf + sizeof kMarker - 1, got - (sizeof kMarker - 1)),
                          VNR_PARAM_make_utf8_string("data-type", const_cast<char *>("TOY"), 0),
                          VNR_PARAM_make_utf8_string("data-structure", const_cast<char *>("type-specific"), 0),
                          VNR_PARAM_make_end()};
    return cb(params, cbarg);
}

inline int nothing_decode(void *, VNR_CORE_BIO *, int, vnr::func::decoder_data_cb, void *, vnr::func::decoder_pw_cb,
                          void *) {
    // Success without a call of cb, the same answer toy_decode gives for input it does not
    // recognise.
    return 1;
}

inline const VNR_DISPATCH kToyKeymgmt[] = {VNR_FN(KEYMGMT_LOAD, km_load),     VNR_FN(KEYMGMT_FREE, km_free),
                                           VNR_FN(KEYMGMT_HAS, km_has),       VNR_FN(KEYMGMT_NEW, km_new),
                                           VNR_FN(KEYMGMT_IMPORT, km_import), VNR_FN(KEYMGMT_IMPORT_TYPES, km_import_types),
                                           {0, nullptr}};
inline const VNR_DISPATCH kToyDecoder[] = {VNR_FN(DECODER_NEWCTX, dec_newctx),
                                           VNR_FN(DECODER_FREECTX, dec_freectx),
                                           VNR_FN(DECODER_SET_CTX_PARAMS, dec_set_params),
                                           VNR_FN(DECODER_DOES_SELECTION, toy_does_selection),
                                           VNR_FN(DECODER_DECODE, toy_decode),
                                           {0, nullptr}};
// Without a DECODER_NEWCTX entry there is no context to pass, the case that pem_ctx_was_null
// reports.
inline const VNR_DISPATCH kPemDecoder[] = {VNR_FN(DECODER_DECODE, pem_decode), {0, nullptr}};
inline const VNR_DISPATCH kNothingDecoder[] = {VNR_FN(DECODER_NEWCTX, dec_newctx),
                                               VNR_FN(DECODER_FREECTX, dec_freectx),
                                               VNR_FN(DECODER_SET_CTX_PARAMS, dec_set_params),
                                               VNR_FN(DECODER_DECODE, nothing_decode),
                                               {0, nullptr}};

inline const VNR_ALGORITHM kKeymgmts[] = {{"TOY:1.3.6.1.4.1.99999.7", "provider=dectest", kToyKeymgmt, "toy keys"},
                                          {nullptr, nullptr, nullptr, nullptr}};

// The preprocessor cannot add one to k, so the next number is passed in: DECTEST_CHAIN(0, 1) gives
// the name "C0" with "input=c1". The names and inputs must stay consecutive or the chain breaks.
#define DECTEST_CHAIN(k, next) {"C" #k, "provider=dectest,input=c" #next, kNothingDecoder, "chain link"}
inline const VNR_ALGORITHM kDecoders[] = {
    {"TOY", "provider=dectest,input=der,structure=ToyStruct", kToyDecoder, "toy from DER"},
    {"TOY", "provider=dectest,input=pem", kToyDecoder, "toy from PEM"},
    {"DER", "provider=dectest,input=pem", kPemDecoder, "PEM to DER"},
    {"DER", "provider=dectest,input=der", kNothingDecoder, "DER to DER"},
    DECTEST_CHAIN(0, 1), DECTEST_CHAIN(1, 2), DECTEST_CHAIN(2, 3), DECTEST_CHAIN(3, 4), DECTEST_CHAIN(4, 5),
    DECTEST_CHAIN(5, 6), DECTEST_CHAIN(6, 7), DECTEST_CHAIN(7, 8), DECTEST_CHAIN(8, 9), DECTEST_CHAIN(9, 10),
    DECTEST_CHAIN(10, 11), DECTEST_CHAIN(11, 12), DECTEST_CHAIN(12, 13), DECTEST_CHAIN(13, 14),
    DECTEST_CHAIN(14, 15),
    {nullptr, nullptr, nullptr, nullptr}};
#undef DECTEST_CHAIN

inline const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    // The tables handed out are constants with static lifetime, so the caller may keep the
    // pointers.
    if (op == VNR_OP_KEYMGMT) return kKeymgmts;
    if (op == VNR_OP_DECODER) return kDecoders;
    return nullptr;
}
inline const VNR_DISPATCH kProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, query), {0, nullptr}};
inline int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// "decexp": a TOY decoder (input der, structure Exported) of a provider
// without a key manager: its references reach the key manager of
// "dectest" through export_object.
inline int exp_decode(void *, VNR_CORE_BIO *in, int, vnr::func::decoder_data_cb cb, void *cbarg,
                      vnr::func::decoder_pw_cb, void *) {
    unsigned char hdr[5];
    unsigned char payload[255];
    // The marker differs from "TOYK" in its last letter, so toy_decode passes over this format and
    // this function passes over the other.
    if (!read_all(in, hdr, 5) || std::memcmp(hdr, "TOYX", 4) != 0 || !read_all(in, payload, hdr[4])) return 1;
    VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("data-type", const_cast<char *>("TOY"), 0),
                          VNR_PARAM_make_octet_string("reference", payload, hdr[4]), VNR_PARAM_make_end()};
    return cb(params, cbarg);
}
// Wraps the reference as "payload", the name km_import looks up. The bytes "abc" after "TOYX" and
// the length 3 thus become a ToyKey holding "abc". Nothing is copied here; the reference must stay
// valid until cb returns.
inline int exp_export(void *, const void *ref, size_t sz, vnr::func::decoder_data_cb cb, void *cbarg) {
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("payload", const_cast<void *>(ref), sz), VNR_PARAM_make_end()};
    return cb(params, cbarg);
}
// There is no DECODER_SET_CTX_PARAMS entry, so refuse_params and record_params have no effect on
// this decoder.
inline const VNR_DISPATCH kExportingDecoder[] = {VNR_FN(DECODER_NEWCTX, dec_newctx),
                                                 VNR_FN(DECODER_FREECTX, dec_freectx),
                                                 VNR_FN(DECODER_DECODE, exp_decode),
                                                 VNR_FN(DECODER_EXPORT_OBJECT, exp_export),
                                                 {0, nullptr}};
inline const VNR_ALGORITHM kExportingDecoders[] = {
    {"TOY", "provider=decexp,input=der,structure=Exported", kExportingDecoder, "exporting toy"},
    {nullptr, nullptr, nullptr, nullptr}};
inline const VNR_ALGORITHM *exp_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_DECODER ? kExportingDecoders : nullptr;
}
inline const VNR_DISPATCH kExpProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, exp_query), {0, nullptr}};
inline int exp_provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out,
                             void **provctx) {
    *out = kExpProvider;
    *provctx = nullptr;
    return 1;
}

// "decec": decoders named EC and SM2 that read nothing, beside the key
// managers of the built-in default provider.
inline const VNR_ALGORITHM kEcDecoders[] = {{"EC", "provider=decec,input=der", kNothingDecoder, "EC"},
                                            {"SM2", "provider=decec,input=der", kNothingDecoder, "SM2"},
                                            {nullptr, nullptr, nullptr, nullptr}};
inline const VNR_ALGORITHM *ec_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_DECODER ? kEcDecoders : nullptr;
}
inline const VNR_DISPATCH kEcProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, ec_query), {0, nullptr}};
inline int ec_provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kEcProvider;
    *provctx = nullptr;
    return 1;
}

// Puts 60 above the low 23 bits and the reason into them: reason 1 gives 503316481. A reason must
// be non-negative and below 2^23, or it would alter the upper part.
constexpr uint32_t decoder_code(int reason) { return (60u << 23) | static_cast<uint32_t>(reason); }

// A library context holding only the test provider.
class ProviderTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        vnrtest::QueueCheckedTest::SetUp();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
        // The provider has to be registered under its name before the load by that name can find
        // it.
        ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "dectest", provider_init));
        prov = VNR_PROVIDER_load(libctx, "dectest");
        ASSERT_NE(nullptr, prov);
        // rec() outlives each test, so these settings are put back here. The context counters,
        // pem_ctx_was_null and import_selection are not: a test has to reset them or compare with
        // the values it started from.
        rec().params_seen.clear();
        rec().refuse_params = false;
        rec().record_params = false;
    }
    void TearDown() override {
        // prov is null when SetUp stopped early, as TearDown runs even then. The provider is
        // unloaded before the library context it was loaded into is freed.
        if (prov) VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        vnrtest::QueueCheckedTest::TearDown();
    }
    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
};

}  // namespace dectest
