// The PEM-to-DER decoder through its dispatch table, over the default
// provider's context and a core memory transport, with a data callback
// that records the object abstraction it is handed: the label table (each
// label's object type, data type and structure; SM2 private keys among
// them), the labels it passes over, decryption of a traditional encrypted
// block through the chain's pass-phrase callback, the routing of PKCS#8 and
// SubjectPublicKeyInfo bodies by selection and wanted structure, the
// length at which a header counts as an encryption header, and its
// settable parameters.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/err.h"
#include "dravik/params.h"
#include "dravik/pem.h"
#include "dravik/provider.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "prov/bio.h"
#include "tables/decoders.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::to_hex;

// One object abstraction as the decoder handed it on.
struct Object {
    std::vector<std::string> keys;  // in order
    std::optional<std::string> data_type, data_structure;
    bytes data;
    // Stays -1 when no readable "type" arrives, a value no row of the label table expects, so a
    // missing type cannot pass for a real one.
    int type = -1;
};

// The callback's side of a decode: a test sets result before the call and reads objects after it.
// Each callback call appends one object, so the size of objects is also the number of calls.
struct Capture {
    std::vector<Object> objects;
    int result = 1;
};

// Walks the parameters up to the entry with a null key. Strings and data are copied out, because
// the getters only give pointers into the decoder's own parameters. A parameter of the wrong type
// still appears in keys but leaves its field unset, so the two can be checked separately.
int capture_cb(const VNR_PARAM params[], void *arg) {
    auto *c = static_cast<Capture *>(arg);
    Object o;
    for (const VNR_PARAM *p = params; p->key != nullptr; ++p) {
        o.keys.push_back(p->key);
        const std::string k = p->key;
        const char *s = nullptr;
        if (k == "data-type" && VNR_PARAM_get_utf8_string_ptr(p, &s)) o.data_type = s;
        if (k == "data-structure" && VNR_PARAM_get_utf8_string_ptr(p, &s)) o.data_structure = s;
        const void *d = nullptr;
        size_t n = 0;
        if (k == "data" && VNR_PARAM_get_octet_string_ptr(p, &d, &n))
            o.data.assign(static_cast<const unsigned char *>(d), static_cast<const unsigned char *>(d) + n);
        if (k == "type") VNR_PARAM_get_int(p, &o.type);
    }
    c->objects.push_back(o);
    return c->result;
}

// Steers and watches the pass-phrase callback. A Pass with a null phrase is a callback that runs
// and fails, which differs from handing decode no Pass, where the decoder gets no callback.
struct Pass {
    const char *phrase;  // null: the callback fails
    int asked = 0;
};

// Counts the request before anything can fail, so asked includes refused requests. The phrase is
// written without a terminating NUL and its length goes through len: "asdf" writes four bytes and
// sets 4. A phrase of exactly size bytes still fits; a longer one fails rather than being cut.
int pass_cb(char *pass, size_t size, size_t *len, const VNR_PARAM *, void *arg) {
    auto *p = static_cast<Pass *>(arg);
    ++p->asked;
    if (p->phrase == nullptr) return 0;
    const size_t n = std::strlen(p->phrase);
    if (n > size) return 0;
    std::memcpy(pass, p->phrase, n);
    *len = n;
    return 1;
}

class Pem2DerTest : public vnrtest::BuiltinProvidersTest {
protected:
    // The base class goes first because deflt_ comes from it. A failed assertion leaves this
    // method early with ctx_ still null, which TearDown allows for.
    void SetUp() override {
        BuiltinProvidersTest::SetUp();
        provctx_ = VNR_PROVIDER_get_ctx(deflt_);
        ASSERT_NE(nullptr, provctx_);
        // An entry with function number 0 ends the table; it is not recorded.
        for (const VNR_DISPATCH *d = vnr_pem_to_der_decoder_functions; d->function_id != 0; ++d) ids_.push_back(d->function_id);
        ctx_ = fn<vnr::func::DECODER_NEWCTX>()(provctx_);
        ASSERT_NE(nullptr, ctx_);
    }
    void TearDown() override {
        // Freed before the base class tears down, since the context was made from the context of
        // the provider the base class holds.
        if (ctx_) fn<vnr::func::DECODER_FREECTX>()(ctx_);
        BuiltinProvidersTest::TearDown();
    }

    // The table's function of that number, or null.
    template <typename Func>
    typename Func::pointer fn() {
        // The fixture calls the result without testing it for null, so a caller may only ask for
        // functions the table is known to hold; DispatchTableInOrder pins those.
        for (const VNR_DISPATCH *d = vnr_pem_to_der_decoder_functions; d->function_id != 0; ++d)
            if (d->function_id == Func::id) return vnr::dispatch_fn<Func>(d);
        return nullptr;
    }

    // Runs one decode on the fixture's context, so settings made earlier with set_text apply. The
    // input's length is passed explicitly, which lets text hold NUL bytes or be empty.
    int decode(const std::string &text, int selection, Capture &cap, Pass *pass = nullptr) {
        VNR_CORE_BIO *in = vnr_prov_bio_new_membuf(text.data(), int(text.size()));
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns int.
        EXPECT_NE(nullptr, in);
        const int r = fn<vnr::func::DECODER_DECODE>()(ctx_, in, selection, capture_cb, &cap,
                                                       pass ? pass_cb : nullptr, pass);
        vnr_prov_bio_free(in);
        return r;
    }

    // Works on a copy because the parameter takes a writable pointer. The size is given as 0
    // whatever the string, so the length has to come from its terminator. The value stays in the
    // context for later decodes.
    int set_text(const char *key, const std::string &value) {
        std::string v = value;
        VNR_PARAM params[] = {VNR_PARAM_make_utf8_string(key, v.data(), 0), VNR_PARAM_make_end()};
        return fn<vnr::func::DECODER_SET_CTX_PARAMS>()(ctx_, params);
    }

    void *provctx_ = nullptr;
    void *ctx_ = nullptr;
    std::vector<int> ids_;
};

// A header gets two line feeds: one ends its line, the other makes the blank line that separates
// it from the body. The default body "AAEC" holds the sextets 0, 0, 4 and 2, which are the bytes
// 00 01 02.
std::string block(const std::string &label, const std::string &header = "", const std::string &b64 = "AAEC\n") {
    return "-----BEGIN " + label + "-----\n" + header + (header.empty() ? "" : "\n\n") + b64 + "-----END " + label +
           "-----\n";
}

TEST_F(Pem2DerTest, DispatchTableInOrder) {
    // The order is compared as well as the content. 1 and 2 create and free a context, 11 decodes,
    // 6 lists the settable parameters and 5 sets them.
    EXPECT_EQ((std::vector<int>{1, 2, 11, 6, 5}), ids_);
    const VNR_PARAM *s = fn<vnr::func::DECODER_SETTABLE_CTX_PARAMS>()(provctx_);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("properties", s[0].key);
    EXPECT_STREQ("data-structure", s[1].key);
    EXPECT_EQ(nullptr, s[2].key);
}

struct LabelRow {
    const char *label;
    int type;
    const char *data_type;  // null: none handed on
    const char *structure;
};

// The body 00 01 02 is no valid key or certificate, yet each row expects it back unchanged: with
// selection 0 and no structure set, the label alone decides what is reported and the body is not
// parsed.
TEST_F(Pem2DerTest, LabelTable) {
    const std::vector<LabelRow> rows = {
        {"ENCRYPTED PRIVATE KEY", 2, nullptr, "EncryptedPrivateKeyInfo"},
        {"PRIVATE KEY", 2, nullptr, "PrivateKeyInfo"},
        {"PUBLIC KEY", 2, nullptr, "SubjectPublicKeyInfo"},
        {"DH PARAMETERS", 2, "DH", "type-specific"},
        {"X9.42 DH PARAMETERS", 2, "X9.42 DH", "type-specific"},
        {"DSA PRIVATE KEY", 2, "DSA", "type-specific"},
        {"DSA PUBLIC KEY", 2, "DSA", "type-specific"},
        {"DSA PARAMETERS", 2, "DSA", "type-specific"},
        {"EC PRIVATE KEY", 2, "EC", "type-specific"},
        {"EC PARAMETERS", 2, "EC", "type-specific"},
        // The key encoders write SM2 keys under this label: without its row
        // the library could not read its own SM2 key files.
        {"SM2 PRIVATE KEY", 2, "SM2", "type-specific"},
        {"SM2 PARAMETERS", 2, "SM2", "type-specific"},
        {"RSA PRIVATE KEY", 2, "RSA", "type-specific"},
        {"RSA PUBLIC KEY", 2, "RSA", "type-specific"},
        {"CERTIFICATE", 3, nullptr, "Certificate"},
        {"TRUSTED CERTIFICATE", 3, nullptr, "Certificate"},
        {"X509 CERTIFICATE", 3, nullptr, "Certificate"},
        {"X509 CRL", 4, nullptr, "CertificateList"},
    };
    for (const LabelRow &r : rows) {
        SCOPED_TRACE(r.label);
        Capture cap;
        cap.result = 7;  // the callback's result is the decoder's
        EXPECT_EQ(7, decode(block(r.label), 0, cap));
        ASSERT_EQ(1u, cap.objects.size());
        const Object &o = cap.objects[0];
        std::vector<std::string> keys;
        if (r.data_type) keys.push_back("data-type");
        // The order of the parameters is part of the check. "data-type" comes first when there is
        // one and is left out altogether, not sent empty, when the label names no key type.
        keys.insert(keys.end(), {"data-structure", "data", "type"});
        EXPECT_EQ(keys, o.keys);
        EXPECT_EQ(r.type, o.type);
        EXPECT_EQ(r.data_type ? std::optional<std::string>(r.data_type) : std::nullopt, o.data_type);
        EXPECT_EQ(std::string(r.structure), o.data_structure.value_or(""));
        EXPECT_EQ("000102", to_hex(o.data));
    }
}

TEST_F(Pem2DerTest, LabelsAndInputsPassedOver) {
    // Compared exactly; RSA-PSS key blocks have no type-specific decoder
    // and stay unread; text that is no PEM decodes nothing, without error.
    for (const std::string &text :
         {block("RSA-PSS PRIVATE KEY"), block("RSA-PSS PUBLIC KEY"), block("rsa private key"), block("OTHER"),
          std::string("\x30\x03\x02\x01\x01", 5), std::string()}) {
        SCOPED_TRACE(text);
        Capture cap;
        // Input that is passed over still returns 1, unlike a failed decryption, which returns 0.
        // Only the missing object shows that nothing was decoded.
        EXPECT_EQ(1, decode(text, 0, cap));
        EXPECT_TRUE(cap.objects.empty());
        ERR_clear_queue();  // the reader's "no start line"
    }
}

// A file that cannot be opened gives an empty string and no error, so the caller has to check for
// that.
std::string vector_text(const std::string &relative) {
    std::ifstream f(vnrtest::vectors::path(relative), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(Pem2DerTest, EncryptedTraditionalBlockThroughThePassPhraseCallback) {
    const std::string pem = vector_text("go_pem_decrypt/aes_256_cbc.pem");
    ASSERT_FALSE(pem.empty());
    {
        Pass pass{"asdf"};
        Capture cap;
        EXPECT_EQ(1, decode(pem, 0, cap, &pass));
        // One request is enough for the whole block; the phrase is not asked for again.
        EXPECT_EQ(1, pass.asked);
        ASSERT_EQ(1u, cap.objects.size());
        EXPECT_EQ("RSA", cap.objects[0].data_type.value_or(""));
        EXPECT_EQ("type-specific", cap.objects[0].data_structure.value_or(""));
        ASSERT_GT(cap.objects[0].data.size(), 2u);
        EXPECT_EQ(0x30, cap.objects[0].data[0]) << "the plaintext RSAPrivateKey";
    }
    struct Fail {
        const char *phrase;
        int reason;
    };
    // The two failures stop at different points: a wrong phrase gets as far as decryption, while a
    // failing callback stops at reading the phrase. Both return 0 and hand on no object, so the
    // newest error's reason is what tells them apart.
    for (const Fail &f : {Fail{"wrong", PEM_R_BAD_DECRYPT}, Fail{nullptr, PEM_R_BAD_PASSWORD_READ}}) {
        Pass pass{f.phrase};
        Capture cap;
        EXPECT_EQ(0, decode(pem, 0, cap, &pass));
        EXPECT_TRUE(cap.objects.empty());
        const uint32_t code = ERR_peek_newest_code();
        EXPECT_EQ(ERR_LIB_PEM, vnr_err_code_lib(code));
        EXPECT_EQ(f.reason, vnr_err_code_reason(code));
        ERR_clear_queue();
    }
    // Without a pass-phrase callback the bridge has nothing to ask.
    Capture cap;
    EXPECT_EQ(0, decode(pem, 0, cap, nullptr));
    EXPECT_EQ(PEM_R_BAD_PASSWORD_READ, vnr_err_code_reason(ERR_peek_newest_code()));
    ERR_clear_queue();
}

// The limit lies between 10 and 11 characters. "Note: abc" has 9 and its line feed makes 10, so
// the header is ignored and the body decodes. "Note: abcd" makes 11, so it is read as an
// encryption header and fails for not starting as one.
TEST_F(Pem2DerTest, HeaderLengthDecidesEncryption) {
    // Ten characters (line feed included) are no encryption header.
    Capture cap;
    EXPECT_EQ(1, decode(block("EC PRIVATE KEY", "Note: abc"), 0, cap));
    ASSERT_EQ(1u, cap.objects.size());
    EXPECT_EQ("000102", to_hex(cap.objects[0].data));
    // Eleven are parsed as one, and this one is not.
    Capture cap2;
    EXPECT_EQ(0, decode(block("EC PRIVATE KEY", "Note: abcd"), 0, cap2));
    EXPECT_TRUE(cap2.objects.empty());
    EXPECT_EQ(PEM_R_NOT_PROC_TYPE, vnr_err_code_reason(ERR_peek_newest_code()));
    ERR_clear_queue();
}

struct RouteCase {
    const char *label;
    int selection;
    const char *structure;
    bool handed_on;  // false: routed to the PKCS#8 or SubjectPublicKeyInfo routine
};

// As the rows show, PRIVATE KEY is routed for selection 0x01, ENCRYPTED PRIVATE KEY for 0x01 or
// 0x02 but not 0x04, and PUBLIC KEY for 0x02 but not 0x01. With selection 0 the matching structure
// name also routes, whatever its letter case. RSA PRIVATE KEY is handed on even when
// SubjectPublicKeyInfo is wanted.
TEST_F(Pem2DerTest, Pkcs8AndSpkiRouting) {
    const std::vector<RouteCase> cases = {
        {"PRIVATE KEY", 0, "", true},
        {"PRIVATE KEY", 0x01, "", false},
        {"PRIVATE KEY", 0, "privatekeyinfo", false},
        {"ENCRYPTED PRIVATE KEY", 0x01, "", false},
        {"ENCRYPTED PRIVATE KEY", 0x02, "", false},
        {"ENCRYPTED PRIVATE KEY", 0x04, "", true},
        {"ENCRYPTED PRIVATE KEY", 0, "EncryptedPrivateKeyInfo", false},
        {"PUBLIC KEY", 0x02, "", false},
        {"PUBLIC KEY", 0x01, "", true},
        {"PUBLIC KEY", 0, "subjectpublickeyinfo", false},
        {"PUBLIC KEY", 0, "PrivateKeyInfo", true},
        {"RSA PRIVATE KEY", 0x03, "SubjectPublicKeyInfo", true},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.selection) + " " + c.structure);
        // Set again for each row, because all rows share one context and the previous row's
        // structure would otherwise still apply.
        ASSERT_EQ(1, set_text("data-structure", c.structure));
        Pass pass{"unused"};
        Capture cap;
        const int r = decode(block(c.label), c.selection, cap, &pass);
        // The body 00 01 02 is neither structure, so a routine that receives it produces no object
        // but still returns 1. The object count therefore reveals the route, while the return
        // value is the same either way.
        EXPECT_EQ(c.handed_on ? 1u : 0u, cap.objects.size());
        EXPECT_EQ(1, r);
        EXPECT_EQ(0, pass.asked) << "a plain block asks no pass phrase";
        ERR_clear_queue();  // what the SubjectPublicKeyInfo routine's reader left of a body that is none
    }
}

// The counterpart of the routing test, with a body the routine can read. Selection 0 hands the
// block on by its label, without a key type; a selection with the public-key bit goes through the
// routine, which adds the type found in the key itself.
TEST_F(Pem2DerTest, PublicKeyBodyThroughTheSpkiRoutine) {
    // RFC 8410 section 10.1's Ed25519 public key.
    const std::string spki_b64 = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n";
    const std::string text = block("PUBLIC KEY", "", spki_b64);
    Capture plain;
    EXPECT_EQ(1, decode(text, 0, plain));
    ASSERT_EQ(1u, plain.objects.size());
    EXPECT_FALSE(plain.objects[0].data_type.has_value()) << "the label names no key type";
    // 0x03 also has the private-key bit, which does not keep a PUBLIC KEY block from the routine.
    for (int sel : {0x02, 0x03}) {
        SCOPED_TRACE(sel);
        Capture cap;
        EXPECT_EQ(1, decode(text, sel, cap));
        ASSERT_EQ(1u, cap.objects.size());
        EXPECT_EQ("ED25519", cap.objects[0].data_type.value_or(""));
        EXPECT_EQ("SubjectPublicKeyInfo", cap.objects[0].data_structure.value_or(""));
        // The routine adds a data type but leaves the DER bytes as they were.
        EXPECT_EQ(to_hex(plain.objects[0].data), to_hex(cap.objects[0].data));
    }
}

// Checks both sides of each length limit: "data-structure" takes 31 characters and refuses 32,
// "properties" takes 255 and refuses 256.
TEST_F(Pem2DerTest, SettableParameters) {
    EXPECT_EQ(1, set_text("data-structure", std::string(31, 'a')));
    EXPECT_EQ(0, set_text("data-structure", std::string(32, 'a')));
    ERR_clear_queue();
    EXPECT_EQ(1, set_text("properties", std::string(255, 'a')));
    EXPECT_EQ(0, set_text("properties", std::string(256, 'a')));
    ERR_clear_queue();
    int n = 1;
    // A known key with an integer where a string belongs is refused, while the same integer under
    // an unknown key is ignored and the call succeeds.
    VNR_PARAM wrong[] = {VNR_PARAM_make_int("data-structure", &n), VNR_PARAM_make_end()};
    EXPECT_EQ(0, fn<vnr::func::DECODER_SET_CTX_PARAMS>()(ctx_, wrong));
    ERR_clear_queue();
    VNR_PARAM other[] = {VNR_PARAM_make_int("other", &n), VNR_PARAM_make_end()};
    EXPECT_EQ(1, fn<vnr::func::DECODER_SET_CTX_PARAMS>()(ctx_, other)) << "absent keys are skipped";
}

}  // namespace
