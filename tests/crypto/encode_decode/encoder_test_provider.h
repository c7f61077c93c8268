// Encoder providers of the tests' own, over the TOY key records of
// decoder_test_provider.h:
//   "enctest": the TOY key manager (with export) and encoders of its keys:
//     TOY (output der, structure ToyStruct): "TOYK", a length byte and the
//       payload (the decoders' format);
//     TOY (output pem, structure PrivateKeyInfo): "PKI:" and the payload;
//     TOY (output pem, structure Other): "OTHER:" and the payload;
//     DER (output pem): "-----TOY-----\n" and the DER it is handed;
//     TOY (output der, structure Failing): fails with a PROV error;
//     TOY (output der, structure Encrypted): "ENC(<cipher>,<pass phrase>):"
//       and the payload, the pass phrase asked through the callback;
//     TOY (output der, structure Params): only for selections with domain
//       parameters;
//     TOY (output der, structures type-specific, PrivateKeyInfo and
//       SubjectPublicKeyInfo): the key writers' outputs, the last two as
//       DER of the key's object identifier with the payload;
//     TOY (output text): "toy key <payload>, selection <n>" on one line;
//   "encother": TOY encoders that take imported copies (their own records,
//     which they check), for every structure above but Encrypted, plus
//     OtherOnly, and one without import_object (NoImport).
// What the encoders saw is recorded in enctest::rec().
#pragma once

#include "decoder_test_provider.h"

#include "dravik/encoder.h"
#include "internal/object_params.h"

#include <mutex>
#include <set>

namespace enctest {

using dectest::ToyKey;

// What the providers below saw, for tests to check. The counters are atomic, while params_seen and
// imported are changed by the encoders under lock. The selections start at -1, so a value of 0 or
// more shows that the export or import really ran.
struct Record {
    std::atomic<int> imports{0};
    std::atomic<int> frees{0};
    std::atomic<int> exports{0};
    std::atomic<int> encodes{0};
    std::atomic<int> export_selection{-1};
    std::atomic<int> import_selection{-1};
    std::atomic<int> pw_verify{-1};
    std::string data_type, data_structure, data;  // what the DER-to-PEM encoder was handed
    std::vector<std::string> params_seen;         // "key=value" of set_ctx_params
    std::mutex lock;
    std::set<const void *> imported;  // the live copies of "encother"
};
// An inline function's local static is one object for the whole test program, so a test and the
// callbacks see the same record whichever source file they are compiled in.
inline Record &rec() {
    static Record r;
    return r;
}
// Run by SetUp before anything is encoded; it takes no lock. It leaves imported alone, because
// that set mirrors copies which still exist: an entry goes away when other_free deletes its copy.
inline void reset() {
    Record &r = rec();
    r.imports = r.frees = r.exports = r.encodes = 0;
    r.export_selection = r.import_selection = r.pw_verify = -1;
    r.data_type.clear();
    r.data_structure.clear();
    r.data.clear();
    r.params_seen.clear();
}

// Hands the payload to cb and returns cb's result. The selection is recorded but does not change
// what is exported. The array lives on this stack frame and the parameter is built from the key's
// own buffer, so a callback that wants to keep the payload has to copy it, as other_import does.
inline int km_export(void *k, int selection, VNR_CALLBACK *cb, void *cbarg) {
    rec().exports++;
    rec().export_selection = selection;
    auto *key = static_cast<ToyKey *>(k);
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("payload", key->payload.data(), key->payload.size()),
                          VNR_PARAM_make_end()};
    return cb(params, cbarg);
}
// Everything but the export comes from the decoder tests' key manager. Import and export share one
// types function, since both carry the same payload parameter.
inline const VNR_DISPATCH kKeymgmt[] = {VNR_FN(KEYMGMT_FREE, dectest::km_free),
                                        VNR_FN(KEYMGMT_HAS, dectest::km_has),
                                        VNR_FN(KEYMGMT_NEW, dectest::km_new),
                                        VNR_FN(KEYMGMT_IMPORT, dectest::km_import),
                                        VNR_FN(KEYMGMT_IMPORT_TYPES, dectest::km_import_types),
                                        VNR_FN(KEYMGMT_EXPORT, km_export),
                                        VNR_FN(KEYMGMT_EXPORT_TYPES, dectest::km_import_types),
                                        {0, nullptr}};

// An encoder context: what set_ctx_params brought.
struct EncCtx {
    // Empty until a "cipher" parameter arrives; encrypted_encode copies it into its output.
    std::string cipher;
};
inline void *enc_newctx(void *) { return new EncCtx; }
inline void enc_freectx(void *c) { delete static_cast<EncCtx *>(c); }
// Records each parameter up to the one with a null key, so params must point to a terminated
// array. A UTF-8 string "X" under "cipher" is recorded as "cipher=X" and also kept in the context;
// an integer 3 under "n" becomes "n=3". A value of another type, or one that cannot be read, is
// recorded as "n=" with nothing after it. Unknown keys are accepted too, so the call returns 1
// whatever it is given.
inline int enc_set_params(void *c, const VNR_PARAM params[]) {
    for (const VNR_PARAM *p = params; p->key; ++p) {
        std::string v;
        const char *s = nullptr;
        int i = 0;
        if (p->data_type == VNR_PARAM_UTF8_STRING && VNR_PARAM_get_utf8_string_ptr(p, &s))
            v = s ? s : "(null)";
        else if (p->data_type == VNR_PARAM_INTEGER && VNR_PARAM_get_int(p, &i))
            v = std::to_string(i);
        if (std::strcmp(p->key, "cipher") == 0) static_cast<EncCtx *>(c)->cipher = v;
        std::lock_guard<std::mutex> g(rec().lock);
        rec().params_seen.push_back(std::string(p->key) + "=" + v);
    }
    return 1;
}

// A short write counts as a failure, so an encoder reports success only when its whole output
// reached the BIO.
inline bool put(VNR_CORE_BIO *out, const std::string &s) {
    size_t done = 0;
    return vnr_core_bio_write_ex(out, s.data(), s.size(), &done) && done == s.size();
}

// Dereferences obj, so each encoder tests for null first, most of them through the short circuit
// of &&.
inline std::string payload_of(const void *obj) { return static_cast<const ToyKey *>(obj)->payload; }

// The prefix is a template argument because a dispatch table holds plain function pointers with no
// room for extra data. It has to be a named array such as kPki, as a string literal cannot be a
// template argument. With kPki and the payload "abc" the output is "PKI:abc".
template <const char *kPrefix>
int prefix_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int, vnr::func::decoder_pw_cb,
                  void *) {
    rec().encodes++;
    return obj && put(out, kPrefix + payload_of(obj)) ? 1 : 0;
}
inline constexpr char kPki[] = "PKI:";
inline constexpr char kOther[] = "OTHER:";
inline constexpr char kParams[] = "PARAMS:";

// The length is a single byte, so a payload may have at most 255 bytes. "abc" gives "TOYK", the
// byte 3 and "abc", eight bytes in all.
inline int der_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int, vnr::func::decoder_pw_cb,
                      void *) {
    // Counted before the null check, so a refused call shows up in encodes as well.
    rec().encodes++;
    if (!obj) return 0;
    std::string p = payload_of(obj);
    return put(out, "TOYK" + std::string(1, static_cast<char>(p.size())) + p) ? 1 : 0;
}

// The second step of a chain: its input is not a key but DER that another encoder produced,
// described by the abstract parameters. The type, structure and bytes it was handed are recorded
// so that a test can check what was passed between the steps.
inline int pem_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM abstract[], int,
                      vnr::func::decoder_pw_cb, void *) {
    rec().encodes++;
    // The reverse of the key encoders' check: an object, or a call without parameters, means this
    // encoder was used as if it took keys.
    if (obj || !abstract) return 0;
    const char *type = nullptr, *structure = nullptr;
    const void *data = nullptr;
    size_t n = 0;
    const auto f = vnr::pick(abstract, vnr::kObjectParams);
    const VNR_PARAM *p = f[vnr::obj_p::data_type];
    // The type and the structure are optional. When one is absent the record keeps its earlier
    // value, which is empty after reset().
    if (p && VNR_PARAM_get_utf8_string_ptr(p, &type)) rec().data_type = type;
    p = f[vnr::obj_p::data_structure];
    if (p && VNR_PARAM_get_utf8_string_ptr(p, &structure)) rec().data_structure = structure;
    p = f[vnr::obj_p::data];
    // The data is required, as there is nothing to wrap without it.
    if (!p || !VNR_PARAM_get_octet_string_ptr(p, &data, &n)) return 0;
    // Copied with its explicit length, since DER may contain zero bytes.
    rec().data.assign(static_cast<const char *>(data), n);
    return put(out, "-----TOY-----\n" + rec().data) ? 1 : 0;
}

// Writes nothing and leaves one PROV entry in the error queue, so a test can tell the encoder's
// own error from those added by its callers.
inline int failing_encode(void *, VNR_CORE_BIO *, const void *, const VNR_PARAM[], int, vnr::func::decoder_pw_cb,
                          void *) {
    rec().encodes++;
    ERR_start_entry();
    ERR_set_reason(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "toy encoding failure");
    return 0;
}

inline int encrypted_encode(void *c, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int,
                            vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    rec().encodes++;
    char pass[64];
    size_t len = 0;
    // The object is tested first, so nobody is asked for a pass phrase when there is no key to
    // encode. A callback that fails ends the encoding before anything is written.
    if (!obj || !pw_cb(pass, sizeof pass, &len, nullptr, pw_cbarg)) return 0;
    // Cipher and pass phrase appear in the output so that a test can read both back: cipher "X",
    // pass phrase "pw" and payload "abc" give "ENC(X,pw):abc". The pass phrase is taken by the
    // length the callback set, not up to a terminating zero.
    return put(out, "ENC(" + static_cast<EncCtx *>(c)->cipher + "," + std::string(pass, len) +
                        "):" + payload_of(obj))
               ? 1
               : 0;
}

// DER of PKCS#8 (RFC 5958) and SubjectPublicKeyInfo (RFC 5280 section
// 4.1) under the key's object identifier 1.3.6.1.4.1.99999.7, the payload
// (at most 100 bytes) as the key.
inline std::string toy_algorithm() { return std::string("\x30\x0b\x06\x09\x2b\x06\x01\x04\x01\x86\x8d\x1f\x07", 13); }
// Writes the length as one byte, which is valid DER up to 127. That is where the limit on the
// payload comes from: with 100 bytes the PKCS#8 body is 3 + 13 + 102 = 118 bytes and the
// public-key body 13 + 103 = 116.
inline std::string der_tlv(char tag, const std::string &v) { return std::string(1, tag) + char(v.size()) + v; }
inline std::string toy_pkcs8(const std::string &payload) {
    // The version needs its explicit length of 3, because its last byte is zero and would
    // otherwise end the string early. For "abc" the body is 3 + 13 + 5 = 21 bytes and the whole
    // output 23.
    return der_tlv(0x30, std::string("\x02\x01\x00", 3) + toy_algorithm() + der_tlv(0x04, payload));
}
inline std::string toy_spki(const std::string &payload) {
    // The zero byte in front of the payload is the BIT STRING's count of unused bits. For "abc"
    // the body is 13 + 6 = 19 bytes and the whole output 21.
    return der_tlv(0x30, toy_algorithm() + der_tlv(0x03, std::string(1, '\0') + payload));
}
// This encoder, spki_encode and text_encode do not add to encodes, so a test has to judge them by
// their output.
inline int pkcs8_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int, vnr::func::decoder_pw_cb,
                        void *) {
    return obj && put(out, toy_pkcs8(payload_of(obj))) ? 1 : 0;
}
inline int spki_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int, vnr::func::decoder_pw_cb,
                       void *) {
    return obj && put(out, toy_spki(payload_of(obj))) ? 1 : 0;
}
// Prints the selection in decimal, which lets a test see the value that reached the encoder.
inline int text_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int selection,
                       vnr::func::decoder_pw_cb, void *) {
    return obj && put(out, "toy key " + payload_of(obj) + ", selection " + std::to_string(selection) + "\n") ? 1 : 0;
}

// One common bit is enough: a selection that asks for parameters together with a key is accepted
// as well.
inline int params_only(void *, int selection) { return (selection & EVP_PKEY_KEY_PARAMETERS) != 0; }

// ---- "encother": its own copies ----

inline void *other_import(void *, int selection, const VNR_PARAM params[]) {
    // Builds the copy from the exported "payload" parameter and enters it in imported, which is
    // what makes other_encode accept it. The caller owns the result and gives it back through
    // other_free. Without a readable payload it returns null and raises no error, but the call
    // still counts in imports.
    rec().imports++;
    rec().import_selection = selection;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "payload");
    const void *v = nullptr;
    size_t n = 0;
    if (!p || !VNR_PARAM_get_octet_string_ptr(p, &v, &n)) return nullptr;
    auto *k = new ToyKey{std::string(static_cast<const char *>(v), n)};
    std::lock_guard<std::mutex> g(rec().lock);
    rec().imported.insert(k);
    return k;
}
inline void other_free(void *obj) {
    rec().frees++;
    {
        std::lock_guard<std::mutex> g(rec().lock);
        // Taken out of the set before the delete. The other way round, a concurrent import could
        // be given the freed address and have its new entry erased here.
        rec().imported.erase(obj);
    }
    delete static_cast<ToyKey *>(obj);
}
// Writes "TOYO" and the payload of a copy it imported; anything else is
// refused.
inline int other_encode(void *, VNR_CORE_BIO *out, const void *obj, const VNR_PARAM[], int, vnr::func::decoder_pw_cb,
                        void *) {
    rec().encodes++;
    {
        std::lock_guard<std::mutex> g(rec().lock);
        // The pointer is looked up without being dereferenced, so any object can be tested. The
        // lookup matters because the keys of "enctest" are ToyKey records too: one passed across
        // without an import would encode without complaint if it were not refused here.
        if (!obj || !rec().imported.count(obj)) {
            ERR_start_entry();
            ERR_set_reason(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "not an object of this provider");
            return 0;
        }
    }
    return put(out, "TOYO" + payload_of(obj)) ? 1 : 0;
}

// The context entries that all encoder tables share; undefined again after the last table.
#define ENCTEST_CTX VNR_FN(ENCODER_NEWCTX, enc_newctx), VNR_FN(ENCODER_FREECTX, enc_freectx), \
                    VNR_FN(ENCODER_SET_CTX_PARAMS, enc_set_params)
inline const VNR_DISPATCH kDerEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, der_encode), {0, nullptr}};
inline const VNR_DISPATCH kPkiEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, prefix_encode<kPki>), {0, nullptr}};
inline const VNR_DISPATCH kOtherEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, prefix_encode<kOther>),
                                             {0, nullptr}};
inline const VNR_DISPATCH kPemEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, pem_encode), {0, nullptr}};
inline const VNR_DISPATCH kFailingEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, failing_encode), {0, nullptr}};
inline const VNR_DISPATCH kEncryptedEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, encrypted_encode),
                                                 {0, nullptr}};
// The one table with a selection check; the others leave that entry out.
inline const VNR_DISPATCH kParamsEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_DOES_SELECTION, params_only),
                                              VNR_FN(ENCODER_ENCODE, prefix_encode<kParams>), {0, nullptr}};
inline const VNR_DISPATCH kPkcs8Encoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, pkcs8_encode), {0, nullptr}};
inline const VNR_DISPATCH kSpkiEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, spki_encode), {0, nullptr}};
inline const VNR_DISPATCH kTextEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, text_encode), {0, nullptr}};
// Import and free belong together, as a copy made by other_import has to leave the set through
// other_free.
inline const VNR_DISPATCH kImportingEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, other_encode),
                                                 VNR_FN(ENCODER_IMPORT_OBJECT, other_import),
                                                 VNR_FN(ENCODER_FREE_OBJECT, other_free), {0, nullptr}};
// The same encode function without a way to import: handed a key that did not come from
// other_import, it refuses.
inline const VNR_DISPATCH kNoImportEncoder[] = {ENCTEST_CTX, VNR_FN(ENCODER_ENCODE, other_encode), {0, nullptr}};
#undef ENCTEST_CTX

// The object identifier after the colon is the one toy_algorithm() encodes; change the two
// together.
inline const VNR_ALGORITHM kKeymgmts[] = {{"TOY:1.3.6.1.4.1.99999.7", "provider=enctest", kKeymgmt, "toy keys"},
                                          {nullptr, nullptr, nullptr, nullptr}};
// The name is what an encoder takes as input and the output property what it produces. The DER
// entry can therefore follow any of the TOY entries with DER output to reach PEM, while the two
// TOY entries with PEM output get there in one step.
inline const VNR_ALGORITHM kEncoders[] = {
    {"TOY", "provider=enctest,output=der,structure=ToyStruct", kDerEncoder, "toy to DER"},
    {"TOY", "provider=enctest,output=pem,structure=PrivateKeyInfo", kPkiEncoder, "toy to PEM"},
    {"TOY", "provider=enctest,output=pem,structure=Other", kOtherEncoder, "toy to other PEM"},
    {"DER", "provider=enctest,output=pem", kPemEncoder, "DER to PEM"},
    {"TOY", "provider=enctest,output=der,structure=Failing", kFailingEncoder, "failing toy"},
    {"TOY", "provider=enctest,output=der,structure=Encrypted", kEncryptedEncoder, "encrypted toy"},
    {"TOY", "provider=enctest,output=der,structure=Params", kParamsEncoder, "toy parameters"},
    {"TOY", "provider=enctest,output=der,structure=type-specific", kDerEncoder, "toy key writer"},
    {"TOY", "provider=enctest,output=der,structure=PrivateKeyInfo", kPkcs8Encoder, "toy PKCS#8"},
    {"TOY", "provider=enctest,output=der,structure=SubjectPublicKeyInfo", kSpkiEncoder, "toy public-key info"},
    {"TOY", "provider=enctest,output=text", kTextEncoder, "toy text"},
    {nullptr, nullptr, nullptr, nullptr}};
// Serves key managers and encoders; any other operation gets null. The tables are constants with
// static lifetime, so nothing has to be released.
inline const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    if (op == VNR_OP_KEYMGMT) return kKeymgmts;
    if (op == VNR_OP_ENCODER) return kEncoders;
    return nullptr;
}
inline const VNR_DISPATCH kProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, query), {0, nullptr}};
// There is no provider context, which is why enc_newctx and the encoders ignore theirs.
inline int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// ToyStruct and Failing are offered by "enctest" as well, so for these a test has two candidates.
// The Failing entry here does encode: an imported copy of "abc" gives "TOYOabc". OtherOnly and
// NoImport exist in this provider alone.
inline const VNR_ALGORITHM kOtherEncoders[] = {
    {"TOY", "provider=encother,output=der,structure=ToyStruct", kImportingEncoder, "imported toy"},
    {"TOY", "provider=encother,output=der,structure=Failing", kImportingEncoder, "imported toy"},
    {"TOY", "provider=encother,output=der,structure=OtherOnly", kImportingEncoder, "imported toy"},
    {"TOY", "provider=encother,output=der,structure=NoImport", kNoImportEncoder, "toy without import"},
    {nullptr, nullptr, nullptr, nullptr}};
// No key manager is offered, so the keys come from elsewhere and have to be brought in through the
// import.
inline const VNR_ALGORITHM *other_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_ENCODER ? kOtherEncoders : nullptr;
}
inline const VNR_DISPATCH kOtherProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, other_query), {0, nullptr}};
inline int other_provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out,
                               void **provctx) {
    *out = kOtherProvider;
    *provctx = nullptr;
    return 1;
}

// Packs an error code as the queue returns it, with 59 from bit 23 up and the reason below: reason
// 101 gives 494927872 + 101 = 494927973.
constexpr uint32_t encoder_code(int reason) { return (59u << 23) | static_cast<uint32_t>(reason); }

// A library context holding the two providers, and a TOY key of
// "enctest" with the payload "abc".
class ProviderTest : public vnrtest::QueueCheckedTest {
protected:
    // A failed ASSERT leaves this function at once, but TearDown still runs, so it must cope with
    // members that were never set.
    void SetUp() override {
        vnrtest::QueueCheckedTest::SetUp();
        reset();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
        ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "enctest", provider_init));
        ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "encother", other_provider_init));
        prov = VNR_PROVIDER_load(libctx, "enctest");
        other = VNR_PROVIDER_load(libctx, "encother");
        ASSERT_NE(nullptr, prov);
        ASSERT_NE(nullptr, other);
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "TOY", nullptr);
        ASSERT_NE(nullptr, km);
        key = evp_keymgmt_util_make_pkey(km, new ToyKey{"abc"});
        // Released before the check on key, so that a failed check does not leak the fetched
        // reference.
        EVP_KEYMGMT_free(km);
        ASSERT_NE(nullptr, key);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the key goes before the providers whose functions it uses, and
        // the library context last.
        EVP_PKEY_free(key);
        if (other) VNR_PROVIDER_unload(other);
        if (prov) VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        vnrtest::QueueCheckedTest::TearDown();
    }
    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    VNR_PROVIDER *other = nullptr;
    EVP_PKEY *key = nullptr;
};

}  // namespace enctest
