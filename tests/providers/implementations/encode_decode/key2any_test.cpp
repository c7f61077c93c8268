// The key-to-DER and PEM encoders, run directly through their dispatch
// tables from the default provider's query, their output read back through
// the key decoders: every row on a key of its type (each structure and
// output, equal keys), the AlgorithmIdentifier parameters of each key type,
// the RFC 8410 keys re-encoded byte for byte, the EncryptedPrivateKeyInfo's
// PBES2 parameters, the settings and the refusals with their reasons, and
// the pass phrase of encrypted type-specific PEM taken from the encode
// call's source only (never a prompt).

#include "unit_fixture.h"

#include "decoder_harness.h"
#include "der_bytes.h"
#include "vectors.h"

#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/decoder.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/encoder.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_encode.h"
#include "dravik/objects.h"
#include "dravik/pem.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/bio_core.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ui.h"
#include "prov/proverr.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vnrtest;
using vectors::bytes_t;
using vectors::from_hex;

namespace {

// Selection bits for asking about one part of a key. The private and public parts take one bit
// each, while 0x84 sets two (0x80 and 0x04), so a test with & can match parameters on either of
// them.
constexpr int kPriv = 0x01;
constexpr int kPub = 0x02;
constexpr int kParams = 0x84;

// A deleter without state, which lets unique_ptr free a key on every way out of a test, including
// the early return of a failed ASSERT.
struct pkey_free_t {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free_t>;

// The name and the properties are copies, but fns still points into the provider's own tables. A
// row can therefore be encoded with only while its provider is loaded; its text may be used later.
struct enc_row {
    std::string name, props;
    const VNR_DISPATCH *fns;
    // From "provider=default,fips=yes,output=der", prop("fips") gives "yes". For the last property
    // find returns npos, and npos - from is still longer than the rest, so substr stops at the
    // end. The key is matched as a plain substring, so it must not be the tail of an earlier
    // property's name.
    std::string prop(const std::string &key) const {
        const size_t at = props.find(key + "=");
        if (at == std::string::npos) return "";
        const size_t from = at + key.size() + 1;
        return props.substr(from, props.find(',', from) - from);
    }
};

// The key-to-DER and PEM rows of a provider's encoder table, in table order.
std::vector<enc_row> der_pem_rows(const VNR_PROVIDER *prov) {
    std::vector<enc_row> out;
    int no_cache = 0;
    const VNR_ALGORITHM *t = VNR_PROVIDER_query_operation(prov, VNR_OP_ENCODER, &no_cache);
    // The table ends at an entry with a null name. A null table, as from a provider with no
    // encoders, skips the loop and gives no rows.
    for (const VNR_ALGORITHM *a = t; a != nullptr && a->algorithm_names != nullptr; ++a) {
        enc_row r{a->algorithm_names, a->property_definition, a->implementation};
        if (r.prop("output") == "der" || r.prop("output") == "pem") out.push_back(r);
    }
    // Handed back only after the loop, since the entries are read until then. The rows keep the
    // implementation pointers, not the entries themselves.
    VNR_PROVIDER_unquery_operation(prov, VNR_OP_ENCODER, t);
    return out;
}

// A pass-phrase callback answering the text of its argument; null: it fails.
int answer_pass(char *pass, size_t size, size_t *len, const VNR_PARAM[], void *arg) {
    // This is how a test makes the callback itself fail, as opposed to passing no callback at all.
    if (arg == nullptr) return 0;
    const std::string p = static_cast<const char *>(arg);
    // A pass phrase longer than the buffer is refused, not cut, since a shortened one would
    // encrypt under a different secret.
    if (p.size() > size) return 0;
    // No terminating zero is written; the reader has to go by *len.
    std::memcpy(pass, p.data(), p.size());
    *len = p.size();
    return 1;
}

// The starting -1 differs from the 0 of a refusal and the 1 of success, so a result that was never
// set cannot pass for either.
struct encoded {
    int ret = -1;
    std::string out;
};

// One encoder context of a row, driven as the encoding chain would.
class encoder {
public:
    // The context is made here and freed in the destructor, so settings given through set stay in
    // force over several encode calls on one object. The provider context is kept as well, because
    // does needs it.
    encoder(const VNR_DISPATCH *fns, void *provctx) : fns_(fns), provctx_(provctx) {
        using namespace vnr::func;
        ctx_ = d2k::fn_of<ENCODER_NEWCTX::pointer>(fns, VNR_FUNC_ENCODER_NEWCTX)(provctx);
    }
    ~encoder() { d2k::fn_of<vnr::func::ENCODER_FREECTX::pointer>(fns_, VNR_FUNC_ENCODER_FREECTX)(ctx_); }
    // A copy would hold the same context, and both destructors would free it.
    encoder(const encoder &) = delete;
    encoder &operator=(const encoder &) = delete;

    // Gives back the encoder's own result, so a test can tell a refused setting (0) from an
    // accepted one (1).
    int set(const VNR_PARAM *params) {
        return d2k::fn_of<vnr::func::ENCODER_SET_CTX_PARAMS::pointer>(fns_, VNR_FUNC_ENCODER_SET_CTX_PARAMS)(ctx_,
                                                                                                           params);
    }
    int set_cipher(const char *name) {
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("cipher", const_cast<char *>(name), 0), VNR_PARAM_make_end()};
        return set(p);
    }
    // The question goes to the provider context, not to ctx_, so the answer describes the row and
    // cannot depend on settings made on this object.
    int does(int selection) const {
        return d2k::fn_of<vnr::func::ENCODER_DOES_SELECTION::pointer>(fns_, VNR_FUNC_ENCODER_DOES_SELECTION)(
            provctx_, selection);
    }
    // The last arguments give three cases. With a text, answer_pass hands it out; with null and
    // with_cb true, the callback is called and fails; with with_cb false, the encoder gets no
    // callback at all. The tests expect the last two to end in the same error.
    encoded encode(const void *key, int selection, const char *pass = nullptr, bool with_cb = true,
                   const VNR_PARAM *abstract = nullptr) {
        encoded r;
        BIO *mem = BIO_new(BIO_mem_method());
        VNR_CORE_BIO *cb = vnr_core_bio_new_from_bio(mem);
        auto fn = d2k::fn_of<vnr::func::ENCODER_ENCODE::pointer>(fns_, VNR_FUNC_ENCODER_ENCODE);
        r.ret = fn(ctx_, cb, key, abstract, selection, with_cb ? answer_pass : nullptr,
                   const_cast<char *>(pass));
        // Only the core wrapper goes here. The memory transport lives on and is read afterwards,
        // which is why it has a free of its own below.
        vnr_core_bio_free(cb);
        // The output is drained in pieces: 1300 bytes come as 512, 512 and 276, and the next read
        // gives no positive count and ends the loop. A failed encode that wrote nothing leaves out
        // empty.
        char buf[512];
        int n;
        while ((n = BIO_read(mem, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
        BIO_free(mem);
        return r;
    }
    // For dispatch functions the class does not wrap, such as import_object. The encoder keeps
    // ownership.
    void *ctx() const { return ctx_; }

private:
    const VNR_DISPATCH *fns_;
    void *provctx_;
    void *ctx_ = nullptr;
};

bytes_t bytes_of(const std::string &s) { return bytes_t(s.begin(), s.end()); }

// The first PEM block's label.
std::string pem_label(const std::string &pem) {
    // rfind from position 0 matches only at the start, so text before the block gives "". The
    // closing dashes are looked for after the 11 characters of "-----BEGIN ", as a search from 0
    // would find the leading dashes. "-----BEGIN PUBLIC KEY-----" gives "PUBLIC KEY".
    const std::string begin = "-----BEGIN ";
    if (pem.rfind(begin, 0) != 0) return "";
    return pem.substr(begin.size(), pem.find("-----", begin.size()) - begin.size());
}

using d2k::pem_der;

std::string file_text(const std::string &relative) {
    // A file that cannot be opened gives an empty string and no error, so callers have to check
    // for emptiness.
    std::ifstream f(vectors::path(relative));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool contains(const bytes_t &hay, const bytes_t &needle) {
    // A plain byte search that knows nothing of DER boundaries. The needles should be whole
    // encodings with tag and length, long enough that a chance match in random key bytes is out of
    // the question.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Packs a reason with the provider library number, the form in which queue entries are compared.
uint32_t prov_code(int reason) { return vnr_err_pack(ERR_LIB_PROV, reason); }

// Whether the queue holds an entry of that code (and clears the queue).
bool queue_has(uint32_t code) {
    bool found = false;
    // The loop runs on after a match so that the queue is empty afterwards. One failure can thus
    // be asked about one code only, and anything that peeks at the queue must run before this.
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;) found = found || e == code;
    return found;
}

// A user interface that counts its prompts and answers each with "prompted",
// the opener's default while the object lives.
struct counting_ui {
    // UI_default_method_set receives the address of this member, so the object must stay in place
    // while it is installed; that is why copying is deleted.
    UI_METHOD method{};
    counting_ui() {
        method.name = "counting";
        method.ui_read_string = read;
        UI_default_method_set(&method);
        // The counter is static because read is a plain function with no access to the object. It
        // is reset here so that prompts counted by an earlier test do not carry over.
        count() = 0;
    }
    // Takes the pointer out of the global default before the member it points at is destroyed.
    ~counting_ui() { UI_default_method_set(nullptr); }
    counting_ui(const counting_ui &) = delete;
    counting_ui &operator=(const counting_ui &) = delete;
    static int &count() {
        static int n = 0;
        return n;
    }
    static int read(UI *ui, UI_STRING *uis) {
        ++count();
        // UI_set_result gives 0 on success while a reader gives 1, hence the inversion. Since the
        // prompt is answered, an encoder that did prompt could go on and succeed; only the count
        // would give it away.
        return UI_set_result(ui, uis, "prompted") == 0 ? 1 : 0;
    }
};

// Gives each test a library context of its own with the default provider loaded in it, and the
// rows of that provider. The helpers below make keys, find rows by name and decode output, all in
// that same context.
class Key2anyTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
        prov = VNR_PROVIDER_load(libctx, "default");
        ASSERT_NE(nullptr, prov);
        // The rows point into the provider, so they are taken after loading and are good for
        // encoding until TearDown unloads it.
        rows = der_pem_rows(prov);
        // Several tests assert that the queue is empty after a success, so whatever loading left
        // behind must not count.
        ERR_clear_queue();
    }
    void TearDown() override {
        // The provider goes before the context it was loaded into. The keys and encoders of a test
        // are locals of its body, so they are already gone when this runs.
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        UnitTest::TearDown();
    }

    void *provctx() const { return VNR_PROVIDER_get_ctx(prov); }

    const enc_row &row(const std::string &wanted) const {
        for (const enc_row &r : rows) {
            if (row_name(r) == wanted) return r;
        }
        // The failure is recorded, but a reference still has to be returned, so the first row
        // stands in. The checks that follow may then fail as well; this message is the one to read
        // first. It relies on rows not being empty.
        ADD_FAILURE() << "no row " << wanted;
        return rows.front();
    }

    // The row name the properties give (the prefix rule of the table).
    static std::string row_name(const enc_row &r) {
        // The structure property says "type-specific" for all of these, while the row name also
        // tells which parts are written, so the ending depends on the key type. "RSA" with output
        // "der" becomes "rsa_to_type_specific_keypair_der".
        static const std::map<std::string, std::string> ts_kind = {
            {"RSA", "type_specific_keypair"}, {"DH", "type_specific_params"}, {"DHX", "type_specific_params"},
            {"DSA", "type_specific"},         {"EC", "type_specific_no_pub"}, {"SM2", "type_specific_no_pub"}};
        // Structure names that are spelled differently in the row name: "X9.42" for DHX gives
        // "dhx_to_X9_42_der". Names not listed, such as PrivateKeyInfo, are used as they are.
        static const std::map<std::string, std::string> named = {
            {"rsa", "RSA"}, {"pkcs1", "PKCS1"}, {"dh", "DH"},   {"pkcs3", "PKCS3"}, {"dhx", "DHX"},
            {"X9.42", "X9_42"}, {"dsa", "DSA"}, {"ec", "EC"},   {"X9.62", "X9_62"}};
        std::string prefix;
        // Lower case with dashes turned into underscores: "SLH-DSA-SHA2-128s" becomes
        // "slh_dsa_sha2_128s".
        for (char c : r.name) prefix += c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
        // The general rule would give "rsa_pss", but this row prefix has no underscore.
        if (r.name == "RSA-PSS") prefix = "rsapss";
        const std::string s = r.prop("structure");
        std::string kind = s;
        if (s == "type-specific") {
            // at throws for a key type with no entry, so a new type with a type-specific row needs
            // one in ts_kind.
            kind = ts_kind.at(r.name);
        } else if (named.count(s)) {
            kind = named.at(s);
        }
        return prefix + "_to_" + kind + "_" + r.prop("output");
    }

    EVP_PKEY *keygen(const char *type, const VNR_PARAM *params = nullptr, EVP_PKEY *templ = nullptr) {
        // With a template the key type and the domain parameters come from it, and type is not
        // used.
        EVP_PKEY_CTX *ctx = templ != nullptr ? EVP_PKEY_CTX_new_from_pkey(libctx, templ, nullptr)
                                             : EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        EVP_PKEY *pk = nullptr;
        // The steps run in order and stop at the first failure. Settings go in after keygen_init,
        // which puts the context into key generation, and before the key is made.
        if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 ||
            (params != nullptr && EVP_PKEY_CTX_set_params(ctx, params) != 1) || EVP_PKEY_keygen(ctx, &pk) != 1) {
            // Every failure comes back as null, so callers have a single thing to check.
            pk = nullptr;
        }
        EVP_PKEY_CTX_free(ctx);
        return pk;
    }

    // A key of type from domain parameters p, q, g (selection 0x84).
    EVP_PKEY *ffc_params(const char *type, const BIGNUM *p, const BIGNUM *q, const BIGNUM *g) {
        // Builder, parameter array and context are all released at the end on both paths, and only
        // after fromdata has read them.
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_BN(bld, "p", p);
        VNR_PARAM_BLD_push_BN(bld, "q", q);
        VNR_PARAM_BLD_push_BN(bld, "g", g);
        VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
        EVP_PKEY *pk = nullptr;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
            EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEY_PARAMETERS, params) != 1) {
            pk = nullptr;
        }
        EVP_PKEY_CTX_free(ctx);
        VNR_PARAM_release(params);
        VNR_PARAM_BLD_destroy(bld);
        return pk;
    }

    // RFC 5114's 2048-bit group with its 256-bit subgroup.
    EVP_PKEY *rfc5114_params(const char *type) {
        DH *dh = DH_get_2048_256();
        const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
        // p, q and g are borrowed from dh, so it may be freed only after ffc_params has read them.
        DH_get0_pqg(dh, &p, &q, &g);
        EVP_PKEY *pk = ffc_params(type, p, q, g);
        DH_free(dh);
        return pk;
    }

    // One key of every key type the rows name.
    std::map<std::string, pkey_ptr> all_keys() {
        std::map<std::string, pkey_ptr> keys;
        // The parameter array holds the address of bits, so the variable has to live until both
        // RSA keys are made.
        size_t bits = 1024;
        const VNR_PARAM rsa_bits[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
        keys["RSA"].reset(keygen("RSA", rsa_bits));
        keys["RSA-PSS"].reset(keygen("RSA-PSS", rsa_bits));
        const VNR_PARAM ffdhe[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>("ffdhe2048"), 0),
                                   VNR_PARAM_make_end()};
        keys["DH"].reset(keygen("DH", ffdhe));
        // DHX and DSA need domain parameters before a key can be made, so a parameters-only key
        // serves as the template for keygen; it is freed when this function returns.
        pkey_ptr dhx(rfc5114_params("DHX"));
        keys["DHX"].reset(keygen("DHX", nullptr, dhx.get()));
        pkey_ptr dsa(rfc5114_params("DSA"));
        keys["DSA"].reset(keygen("DSA", nullptr, dsa.get()));
        const VNR_PARAM p256[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>("P-256"), 0),
                                  VNR_PARAM_make_end()};
        keys["EC"].reset(keygen("EC", p256));
        // These types fix their parameters by name, so keygen gets no settings.
        for (const char *t : {"SM2", "X25519", "X448", "ED25519", "ED448", "SLH-DSA-SHA2-128s", "SLH-DSA-SHA2-128f",
                              "SLH-DSA-SHA2-192s", "SLH-DSA-SHA2-192f", "SLH-DSA-SHA2-256s", "SLH-DSA-SHA2-256f",
                              "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f", "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f",
                              "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f", "ML-KEM-512", "ML-KEM-768", "ML-KEM-1024",
                              "ML-DSA-44", "ML-DSA-65", "ML-DSA-87"}) {
            // A failed generation is stored as null under its type; the map is complete either
            // way, and the tests see the null when they use the key.
            keys[t].reset(keygen(t));
        }
        return keys;
    }

    // What the key decoders make of the bytes (input "DER" or "PEM").
    pkey_ptr decode(const std::string &in, const std::string &input, const char *type, int selection,
                    const char *pass = nullptr) {
        // The decoder context is given the address of pk and fills it in while it reads, so pk
        // must stay in scope until VNR_DECODER_from_data returns. Its result is not looked at: a
        // pk that is still null is the sign of failure. A null type leaves the choice of key type
        // to the decoders.
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *d =
            VNR_DECODER_CTX_new_for_pkey(&pk, input.c_str(), nullptr, type, selection, libctx, nullptr);
        if (d == nullptr) return nullptr;
        if (pass != nullptr) {
            VNR_DECODER_CTX_set_passphrase(d, reinterpret_cast<const unsigned char *>(pass), std::strlen(pass));
        }
        // Both the pointer and the length are passed by address and may be moved on by the call,
        // so they are locals and not the string's own.
        const auto *p = reinterpret_cast<const unsigned char *>(in.data());
        size_t len = in.size();
        VNR_DECODER_from_data(d, &p, &len);
        VNR_DECODER_CTX_free(d);
        return pkey_ptr(pk);
    }

    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    // Filled once in SetUp; row hands out references into this vector, so a test must not change
    // it.
    std::vector<enc_row> rows;
};

// ---- the rows -----------------------------------------------------------------------

TEST_F(Key2anyTest, TheRowsOfBothProvidersWithTheirDispatchLayoutAndFipsProperty) {
    VNR_PROVIDER *base = VNR_PROVIDER_load(libctx, "base");
    ASSERT_NE(nullptr, base);
    std::vector<std::string> mine, theirs;
    for (const enc_row &r : rows) mine.push_back(r.name + " " + r.props);
    for (const enc_row &r : der_pem_rows(base)) {
        std::string p = r.props;
        // 13 is the length of "provider=base". With the provider name evened out, the comparison
        // covers everything else: names, the remaining properties and the table order. A row
        // without that text would make replace throw, as find gives npos.
        p.replace(p.find("provider=base"), 13, "provider=default");
        theirs.push_back(r.name + " " + p);
    }
    // The base provider can go here because theirs holds only text; no function of its rows is
    // called.
    VNR_PROVIDER_unload(base);
    EXPECT_EQ(mine, theirs);
    // The ids are compared as a sequence, so the order in the table counts too, with 6 before 5.
    // The entry with id 0 ends a table and is not collected.
    const std::vector<int> ids = {1, 2, 6, 5, 10, 20, 21, 11};
    size_t sm2 = 0;
    for (const enc_row &r : rows) {
        std::vector<int> got;
        for (const VNR_DISPATCH *f = r.fns; f->function_id != 0; ++f) got.push_back(f->function_id);
        EXPECT_EQ(ids, got) << row_name(r);
        EXPECT_EQ(r.name == "SM2" ? "no" : "yes", r.prop("fips")) << row_name(r);
        // The comparison adds 1 for an SM2 row and 0 for the others.
        sm2 += r.name == "SM2";
        // Every row answers selection 0.
        EXPECT_EQ(1, encoder(r.fns, provctx()).does(0)) << row_name(r);
    }
    // Three shared structures and one type-specific structure, each as DER and PEM: (3 + 1) * 2 =
    // 8.
    EXPECT_EQ(8u, sm2);
    // The 29 key types of all_keys have three shared structures in two outputs, 29 * 6 = 174. The
    // structures of their own add RSA 6, RSA-PSS 2, DH 6, DHX 6, DSA 4, EC 6 and SM2 2, which is
    // 32, and 174 + 32 = 206. A new row or key type changes this number.
    EXPECT_EQ(206u, rows.size());
}

// Every row once, on a key of its type, at the first part it writes: the
// output decodes (with the pass phrase for EncryptedPrivateKeyInfo) to a
// key equal to the original; PEM under the label the row names.
TEST_F(Key2anyTest, EveryRowRoundTripsThroughTheDecoders) {
    auto keys = all_keys();
    // Checked before the loop because the rows below use keydata without looking at the pointer
    // again.
    for (const auto &[type, pk] : keys) ASSERT_NE(nullptr, pk) << type;
    const std::map<std::string, std::string> stems = {{"RSA", "RSA"}, {"RSA-PSS", "RSA-PSS"},   {"DH", "DH"},
                                                      {"DHX", "X9.42 DH"}, {"DSA", "DSA"}, {"EC", "EC"},
                                                      {"SM2", "SM2"}};
    for (const enc_row &r : rows) {
        const std::string where = row_name(r);
        const EVP_PKEY *pk = keys.at(r.name).get();
        encoder e(r.fns, provctx());
        // Asks the row from the most private part down. A PrivateKeyInfo row answers to the
        // private bit and gets the key pair, a SubjectPublicKeyInfo row only to the public one,
        // and a DH type-specific row to neither, so it gets the parameters.
        const int selection = e.does(kPriv) ? EVP_PKEY_KEYPAIR : e.does(kPub) ? EVP_PKEY_PUBLIC_KEY : kParams;
        const std::string structure = r.prop("structure"), output = r.prop("output");
        const bool encrypted = structure == "EncryptedPrivateKeyInfo";
        if (encrypted) {
            // These rows write nothing until a cipher is set.
            ASSERT_EQ(1, e.set_cipher("AES-256-CBC")) << where;
        }
        // The pass phrase is offered to every row, though only the encrypted ones have a cipher to
        // use it with.
        const encoded enc = e.encode(pk->keydata, selection, "pass phrase");
        ASSERT_EQ(1, enc.ret) << where;
        // A success must not leave entries behind, not even from something tried along the way.
        EXPECT_EQ(0u, ERR_peek_newest_code()) << where;
        // The shared structures have labels without a key type and are tested first. The other
        // rows put the stem in front, so DHX parameters give "X9.42 DH PARAMETERS". stems lists
        // only the types with structures of their own, and at would throw for the rest.
        std::string label = encrypted                                ? "ENCRYPTED PRIVATE KEY"
                            : structure == "PrivateKeyInfo"          ? "PRIVATE KEY"
                            : structure == "SubjectPublicKeyInfo"    ? "PUBLIC KEY"
                            : selection == kParams                   ? stems.at(r.name) + " PARAMETERS"
                                                                     : stems.at(r.name) + " PRIVATE KEY";
        std::string der = enc.out;
        if (output == "pem") {
            EXPECT_EQ(label, pem_label(enc.out)) << where;
            const bytes_t b = pem_der(enc.out);
            der.assign(b.begin(), b.end());
        }
        if (r.name == "RSA-PSS" && structure == "pkcs1") {
            // No decoder reads an RSA-PSS key from PKCS#1: the components
            // come back as a plain RSA key.
            pkey_ptr back = decode(der, "DER", "RSA", selection);
            ASSERT_NE(nullptr, back) << where;
            // Both numbers start as null, so the getter allocates them and they are freed here.
            BIGNUM *n1 = nullptr, *n2 = nullptr;
            EVP_PKEY_get_bn_param(pk, "n", &n1);
            EVP_PKEY_get_bn_param(back.get(), "n", &n2);
            EXPECT_EQ(0, BN_cmp(n1, n2)) << where;
            BN_free(n1);
            BN_free(n2);
            continue;
        }
        // A PrivateKeyInfo under id-ecPublicKey names no SM2 key type of its
        // own: the SM2 keys are decoded without one (as the key readers do)
        // and come back SM2 by their curve.
        const char *as = r.name == "SM2" ? nullptr : r.name.c_str();
        // Decodes enc.out and not der, so a PEM row is read by way of the PEM decoder and its
        // label counts.
        pkey_ptr back = decode(enc.out, output == "pem" ? "PEM" : "DER", as, selection,
                               encrypted ? "pass phrase" : nullptr);
        ASSERT_NE(nullptr, back) << where;
        EXPECT_TRUE(EVP_PKEY_is_a(back.get(), r.name.c_str())) << where;
        // A parameters-only encoding brings back no public key, so a full key comparison could not
        // hold.
        if (selection == kParams) {
            EXPECT_EQ(1, EVP_PKEY_parameters_eq(pk, back.get())) << where;
        } else {
            EXPECT_EQ(1, EVP_PKEY_eq(pk, back.get())) << where;
        }
        // The queue must be empty again before the next row, whose success is checked against an
        // empty queue.
        ERR_clear_queue();
    }
}

// The second and third parts of the rows that write several: DSA's public
// key and parameters, RSA's public key; a named row writes exactly what
// the type-specific row of its key type writes.
TEST_F(Key2anyTest, TypeSpecificPartsAndNamedStructuresWriteTheSameBytes) {
    auto keys = all_keys();
    // same_as names the row for one particular structure, whose output has to equal that of the
    // type-specific row. selection picks the part, so one row can appear more than once.
    struct part_case {
        const char *row, *same_as;
        const char *type;
        int selection;
    };
    const part_case cases[] = {
        {"dsa_to_type_specific_der", "dsa_to_DSA_der", "DSA", EVP_PKEY_PUBLIC_KEY},
        {"dsa_to_type_specific_pem", "dsa_to_DSA_pem", "DSA", kParams},
        {"dsa_to_type_specific_der", "dsa_to_DSA_der", "DSA", EVP_PKEY_KEYPAIR},
        {"rsa_to_type_specific_keypair_pem", "rsa_to_PKCS1_pem", "RSA", EVP_PKEY_PUBLIC_KEY},
        {"rsa_to_type_specific_keypair_der", "rsa_to_RSA_der", "RSA", EVP_PKEY_KEYPAIR},
        {"dh_to_type_specific_params_der", "dh_to_PKCS3_der", "DH", kParams},
        {"dh_to_type_specific_params_pem", "dh_to_DH_pem", "DH", kParams},
        {"dhx_to_type_specific_params_der", "dhx_to_X9_42_der", "DHX", kParams},
        {"dhx_to_type_specific_params_pem", "dhx_to_DHX_pem", "DHX", kParams},
        {"ec_to_type_specific_no_pub_der", "ec_to_X9_62_der", "EC", kParams},
        {"ec_to_type_specific_no_pub_pem", "ec_to_EC_pem", "EC", EVP_PKEY_KEYPAIR},
    };
    for (const part_case &c : cases) {
        const std::string where = std::string(c.row) + " " + std::to_string(c.selection);
        const EVP_PKEY *pk = keys.at(c.type).get();
        encoder a(row(c.row).fns, provctx()), b(row(c.same_as).fns, provctx());
        // No cipher is set, so nothing random goes into the output and the two can be compared
        // byte for byte. If the second row failed, its shorter output would not match.
        const encoded x = a.encode(pk->keydata, c.selection), y = b.encode(pk->keydata, c.selection);
        ASSERT_EQ(1, x.ret) << where;
        EXPECT_EQ(x.out, y.out) << where;
        // The output form is read off the row name, since the rows of the table mix both.
        const bool pem = std::string(c.row).find("_pem") != std::string::npos;
        pkey_ptr back = decode(x.out, pem ? "PEM" : "DER", c.type, c.selection);
        ASSERT_NE(nullptr, back) << where;
        EXPECT_EQ(1, c.selection == kParams ? EVP_PKEY_parameters_eq(pk, back.get()) : EVP_PKEY_eq(pk, back.get()))
            << where;
    }
    // The public key of RSA in PKCS#1 and of DSA under its own labels.
    encoder rsa(row("rsa_to_type_specific_keypair_pem").fns, provctx());
    // One row writes several parts under different labels, and the selection decides which. The
    // label is the visible sign that the right part was chosen.
    EXPECT_EQ("RSA PUBLIC KEY", pem_label(rsa.encode(keys.at("RSA")->keydata, EVP_PKEY_PUBLIC_KEY).out));
    encoder dsa(row("dsa_to_type_specific_pem").fns, provctx());
    EXPECT_EQ("DSA PUBLIC KEY", pem_label(dsa.encode(keys.at("DSA")->keydata, EVP_PKEY_PUBLIC_KEY).out));
    EXPECT_EQ("DSA PARAMETERS", pem_label(dsa.encode(keys.at("DSA")->keydata, kParams).out));
    encoder pss(row("rsapss_to_PKCS1_pem").fns, provctx());
    EXPECT_EQ("RSA-PSS PUBLIC KEY", pem_label(pss.encode(keys.at("RSA-PSS")->keydata, EVP_PKEY_PUBLIC_KEY).out));
}

// ---- AlgorithmIdentifier parameters ---------------------------------------------

struct algid {
    // -2 means no identifier was read. It differs from V_ASN1_UNDEF, which says that one was read
    // and its parameters are absent, so a failed parse cannot pass for absent parameters.
    int nid = 0, ptype = -2;
    bytes_t param;  // the OID's or the SEQUENCE's DER
};

algid algid_of(const X509_ALGOR *a) {
    algid out;
    const ASN1_OBJECT *obj = nullptr;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(&obj, &out.ptype, &pval, a);
    out.nid = OBJ_object2nid(obj);
    // pval may be cast only after ptype has told what it points at. An OBJECT is encoded again to
    // get its DER, while a SEQUENCE string already holds its complete DER. NULL and absent
    // parameters both leave param empty and are told apart by ptype alone.
    if (out.ptype == V_ASN1_OBJECT) {
        out.param = der(static_cast<const ASN1_OBJECT *>(pval), i2d_ASN1_OBJECT);
    } else if (out.ptype == V_ASN1_SEQUENCE) {
        const auto *s = static_cast<const ASN1_STRING *>(pval);
        out.param.assign(ASN1_STRING_get_data(s), ASN1_STRING_get_data(s) + ASN1_STRING_get_length(s));
    }
    return out;
}

algid spki_algid(const std::string &der_text) {
    const auto *p = reinterpret_cast<const unsigned char *>(der_text.data());
    X509_PUBKEY *pub = d2i_X509_PUBKEY(nullptr, &p, long(der_text.size()));
    X509_ALGOR *a = nullptr;
    algid out;
    // The identifier belongs to pub, so algid_of copies what it needs before pub is freed. If
    // parsing fails, the result stays at its defaults, with nid 0 and ptype -2, and matches no
    // case.
    if (pub != nullptr && X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &a, pub)) out = algid_of(a);
    X509_PUBKEY_free(pub);
    return out;
}

algid p8_algid(const std::string &der_text, bytes_t *octets = nullptr) {
    const auto *p = reinterpret_cast<const unsigned char *>(der_text.data());
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der_text.size()));
    const X509_ALGOR *a = nullptr;
    const unsigned char *k = nullptr;
    int klen = 0;
    algid out;
    // Both the octets and the identifier point into p8, so they are copied out before the free
    // below. octets is left as it was when parsing fails.
    if (p8 != nullptr && PKCS8_pkey_get_fields(nullptr, &k, &klen, &a, p8)) {
        out = algid_of(a);
        if (octets != nullptr) octets->assign(k, k + klen);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    return out;
}

TEST_F(Key2anyTest, AlgorithmIdentifierParametersOfEachKeyType) {
    auto keys = all_keys();
    size_t bits = 1024;
    char sha256[] = "SHA256";
    int saltlen = 32;
    // The array refers to bits, sha256 and saltlen by address, so all three must live until keygen
    // has run. Digest, MGF1 digest and salt length together restrict the key, which is what makes
    // parameters appear in its identifier.
    const VNR_PARAM restricted[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_utf8_string("digest", sha256, 0),
                                    VNR_PARAM_make_utf8_string("mgf1-digest", sha256, 0),
                                    VNR_PARAM_make_int("saltlen", &saltlen), VNR_PARAM_make_end()};
    pkey_ptr pss(keygen("RSA-PSS", restricted));
    ASSERT_NE(nullptr, pss);
    const EVP_PKEY *dsa = keys.at("DSA").get();
    const bytes_t dss_parms = der(static_cast<const DSA *>(dsa->keydata), i2d_DSAparams);
    // A duplicate, because the next step changes a flag on the key itself; on the original it
    // would turn the "EC named curve" case into an explicit one.
    pkey_ptr ec_explicit(EVP_PKEY_dup(keys.at("EC").get()));
    ASSERT_NE(nullptr, ec_explicit);
    // Without the named-curve flag the curve is written out as explicit parameters, a SEQUENCE in
    // place of an OID.
    EC_KEY_set_asn1_flag(static_cast<EC_KEY *>(ec_explicit->keydata), 0);
    const bytes_t ec_params = der(static_cast<const EC_KEY *>(ec_explicit->keydata), i2d_ECParameters);
    const bytes_t p256_oid = from_hex("06082a8648ce3d030107"), sm2_oid = from_hex("06082a811ccf5501822d");
    // RFC 4055 section 3.1: [0] hashAlgorithm sha256, [1] MGF1 with
    // sha256, [2] saltLength 32 (the restriction's defaults).
    const bytes_t pss_params = from_hex("3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609"
                                        "6086480165030402010500a203020120");
    // save is the value given to "save-parameters"; nid, ptype and param are what both the public
    // and the private structure must then hold.
    struct algid_case {
        const char *what, *prefix;
        const EVP_PKEY *key;
        int save, nid, ptype;
        bytes_t param;
    };
    // The PSS bytes begin 30 34, so 52 content bytes: [0] takes 2 + 15 = 17, [1] takes 2 + 28 = 30
    // and [2] takes 2 + 3 = 5. The two DSA rows use the same key and differ only in save, so the
    // setting alone removes the parameters.
    const algid_case cases[] = {
        {"RSA: NULL", "rsa", keys.at("RSA").get(), 1, EVP_PKEY_RSA, V_ASN1_NULL, {}},
        {"RSA-PSS unrestricted: absent", "rsapss", keys.at("RSA-PSS").get(), 1, EVP_PKEY_RSA_PSS, V_ASN1_UNDEF, {}},
        {"RSA-PSS restricted: RSASSA-PSS-params", "rsapss", pss.get(), 1, EVP_PKEY_RSA_PSS, V_ASN1_SEQUENCE, pss_params},
        {"DSA saved: Dss-Parms", "dsa", dsa, 1, EVP_PKEY_DSA, V_ASN1_SEQUENCE, dss_parms},
        {"DSA not saved: absent", "dsa", dsa, 0, EVP_PKEY_DSA, V_ASN1_UNDEF, {}},
        {"EC named curve", "ec", keys.at("EC").get(), 1, EVP_PKEY_EC, V_ASN1_OBJECT, p256_oid},
        {"EC explicit", "ec", ec_explicit.get(), 1, EVP_PKEY_EC, V_ASN1_SEQUENCE, ec_params},
        {"SM2 under id-ecPublicKey", "sm2", keys.at("SM2").get(), 1, EVP_PKEY_EC, V_ASN1_OBJECT, sm2_oid},
        {"Ed25519: absent", "ed25519", keys.at("ED25519").get(), 1, EVP_PKEY_ED25519, V_ASN1_UNDEF, {}},
        {"SLH-DSA: absent", "slh_dsa_sha2_128s", keys.at("SLH-DSA-SHA2-128s").get(), 1, 1460, V_ASN1_UNDEF, {}},
    };
    for (const algid_case &c : cases) {
        // The settings array takes the address of a changeable int, and c is const, so the value
        // is copied first.
        int save = c.save;
        const VNR_PARAM settings[] = {VNR_PARAM_make_int("save-parameters", &save), VNR_PARAM_make_end()};
        // The setting is per context, so each of the two encoders has to be given it.
        encoder spki(row(std::string(c.prefix) + "_to_SubjectPublicKeyInfo_der").fns, provctx());
        encoder p8(row(std::string(c.prefix) + "_to_PrivateKeyInfo_der").fns, provctx());
        ASSERT_EQ(1, spki.set(settings));
        ASSERT_EQ(1, p8.set(settings));
        const encoded s = spki.encode(c.key->keydata, EVP_PKEY_PUBLIC_KEY);
        const encoded k = p8.encode(c.key->keydata, EVP_PKEY_KEYPAIR);
        ASSERT_EQ(1, s.ret) << c.what;
        ASSERT_EQ(1, k.ret) << c.what;
        // The public and the private structure must carry the same identifier for a key, so one
        // expectation serves both.
        for (const algid &a : {spki_algid(s.out), p8_algid(k.out)}) {
            EXPECT_EQ(c.nid, a.nid) << c.what;
            EXPECT_EQ(c.ptype, a.ptype) << c.what;
            EXPECT_EQ(vectors::to_hex(c.param), vectors::to_hex(a.param)) << c.what;
        }
        if (c.ptype == V_ASN1_NULL) {
            // Checks the raw bytes as well: the rsaEncryption OID followed directly by 05 00, an
            // explicit NULL and not an absent field.
            EXPECT_TRUE(contains(bytes_of(s.out), from_hex("06092a864886f70d0101010500")));
        }
        // The bytes are what the public-key information and PKCS#8 records
        // encode to, whichever way the rows wrote them.
        const bytes_t spki_der = bytes_of(s.out), p8_der = bytes_of(k.out);
        // d2i moves this pointer past what it read, so it is a separate variable and the buffer's
        // start is not lost. It is set anew for the second structure.
        const unsigned char *in = spki_der.data();
        X509_PUBKEY *rec = d2i_X509_PUBKEY(nullptr, &in, static_cast<long>(spki_der.size()));
        ASSERT_NE(nullptr, rec) << c.what;
        // Reading a record and writing it again gives the same bytes only if the encoder produced
        // the form the library itself writes.
        EXPECT_EQ(vectors::to_hex(spki_der), vectors::to_hex(der(rec, i2d_X509_PUBKEY))) << c.what;
        X509_PUBKEY_free(rec);
        in = p8_der.data();
        PKCS8_PRIV_KEY_INFO *p8rec = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, static_cast<long>(p8_der.size()));
        ASSERT_NE(nullptr, p8rec) << c.what;
        EXPECT_EQ(vectors::to_hex(p8_der), vectors::to_hex(der(p8rec, i2d_PKCS8_PRIV_KEY_INFO))) << c.what;
        PKCS8_PRIV_KEY_INFO_free(p8rec);
    }
    // An SM2 key's SubjectPublicKeyInfo is what the EC row writes for it.
    const void *sm2 = keys.at("SM2")->keydata;
    EXPECT_EQ(encoder(row("ec_to_SubjectPublicKeyInfo_der").fns, provctx()).encode(sm2, EVP_PKEY_PUBLIC_KEY).out,
              encoder(row("sm2_to_SubjectPublicKeyInfo_der").fns, provctx()).encode(sm2, EVP_PKEY_PUBLIC_KEY).out);
    // An SLH-DSA PrivateKeyInfo holds the 4n raw private key bytes, no
    // inner OCTET STRING.
    {
        const EVP_PKEY *slh = keys.at("SLH-DSA-SHA2-128s").get();
        bytes_t octets;
        p8_algid(encoder(row("slh_dsa_sha2_128s_to_PrivateKeyInfo_der").fns, provctx())
                     .encode(slh->keydata, EVP_PKEY_KEYPAIR)
                     .out,
                 &octets);
        // 64 is 4 * 16, as n is 16 bytes for the 128-bit parameter sets.
        unsigned char raw[64];
        size_t raw_len = 0;
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(slh, "priv", raw, sizeof raw, &raw_len));
        EXPECT_EQ(vectors::to_hex(bytes_t(raw, raw + raw_len)), vectors::to_hex(octets));
        // An inner OCTET STRING would add the header 04 40 and make this 66.
        EXPECT_EQ(64u, octets.size());
    }
    // The ECPrivateKey inside the PrivateKeyInfo has no parameters field
    // ([0]), and the key's encoding flags are as before.
    EC_KEY *ec = static_cast<EC_KEY *>(keys.at("EC")->keydata);
    // Sets a known value first. Leaving out the parameters is done by a flag on the key, so the
    // check for 0 at the end shows that encoding did not leave that flag set on the caller's key.
    EC_KEY_set_enc_flags(ec, 0);
    encoder p8(row("ec_to_PrivateKeyInfo_der").fns, provctx());
    bytes_t octets;
    p8_algid(p8.encode(ec, EVP_PKEY_KEYPAIR).out, &octets);
    // The ECPrivateKey starts 30 len 02 01 01 04 20: the SEQUENCE header takes bytes 0 and 1, the
    // version bytes 2 to 4, and the private key's tag is at 5 with its length, 32, at 6. What
    // follows is at 5 + 2 + 32 = 39, so more than 40 bytes keeps every index below in range.
    ASSERT_GT(octets.size(), 40u);
    EXPECT_EQ(0x04, octets[5]);                                   // the private key's OCTET STRING
    EXPECT_EQ(0xa1, octets[5 + 2 + octets[6]]);                   // then [1] publicKey, no [0]
    EXPECT_EQ(0u, EC_KEY_get_enc_flags(ec));
}

// RFC 8410 section 10: the example keys re-encoded byte for byte; the
// Ed25519 PrivateKeyInfo holds the CurvePrivateKey OCTET STRING (04 20 and
// the key).
TEST_F(Key2anyTest, Rfc8410KeysReencodeByteForByte) {
    struct rfc_case {
        const char *file, *row;
        int selection;
    };
    for (const rfc_case &c : {rfc_case{"rfc8410/ed25519_private_10.3.pem", "ed25519_to_PrivateKeyInfo_pem",
                                       EVP_PKEY_KEYPAIR},
                              rfc_case{"rfc8410/ed25519_public_10.1.pem", "ed25519_to_SubjectPublicKeyInfo_pem",
                                       EVP_PKEY_PUBLIC_KEY}}) {
        const std::string text = file_text(c.file);
        // Catches a vector file that was not found, which would otherwise show up only as a failed
        // decode.
        ASSERT_FALSE(text.empty()) << c.file;
        pkey_ptr pk = decode(text, "PEM", "ED25519", c.selection);
        ASSERT_NE(nullptr, pk) << c.file;
        encoder pem(row(c.row).fns, provctx());
        // Replaces the last three characters, so "ed25519_to_PrivateKeyInfo_pem" becomes
        // "ed25519_to_PrivateKeyInfo_der" and each case also covers the matching DER row.
        const std::string der_row = std::string(c.row).replace(std::string(c.row).size() - 3, 3, "der");
        encoder der_enc(row(der_row).fns, provctx());
        const encoded p = pem.encode(pk->keydata, c.selection), d = der_enc.encode(pk->keydata, c.selection);
        ASSERT_EQ(1, p.ret);
        ASSERT_EQ(1, d.ret);
        EXPECT_EQ(vectors::to_hex(pem_der(text)), vectors::to_hex(bytes_of(d.out))) << c.file;
        // The PEM rows are compared by their decoded content, so differences in line breaks around
        // the base64 do not matter.
        EXPECT_EQ(vectors::to_hex(pem_der(text)), vectors::to_hex(pem_der(p.out))) << c.file;
        if (c.selection == EVP_PKEY_KEYPAIR) {
            bytes_t octets;
            p8_algid(d.out, &octets);
            // 04 20 is the header of the inner OCTET STRING with 32 bytes of key, 34 bytes in all.
            // Unlike the SLH-DSA key above, this key type does have the inner wrapping.
            EXPECT_EQ("0420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842", vectors::to_hex(octets));
        }
    }
}

// ---- encryption -----------------------------------------------------------------

// RFC 8018: PBES2 with PBKDF2, a 16-byte salt, 2048 iterations and the
// PRF the cipher names (hmacWithSHA256 here), and the cipher's 16-byte IV.
TEST_F(Key2anyTest, EncryptedPrivateKeyInfoIsPbes2WithPbkdf2At2048Iterations) {
    pkey_ptr pk(keygen("ED25519"));
    ASSERT_NE(nullptr, pk);
    encoder e(row("ed25519_to_EncryptedPrivateKeyInfo_der").fns, provctx());
    // The cipher stays set on the context, so both encodings below use the same cipher, key and
    // pass phrase; only random input can make them differ.
    ASSERT_EQ(1, e.set_cipher("AES-128-CBC"));
    const encoded a = e.encode(pk->keydata, EVP_PKEY_KEYPAIR, "one");
    const encoded b = e.encode(pk->keydata, EVP_PKEY_KEYPAIR, "one");
    ASSERT_EQ(1, a.ret);
    const bytes_t der_a = bytes_of(a.out);
    EXPECT_TRUE(contains(der_a, from_hex("06092a864886f70d01050d")));  // PBES2
    EXPECT_TRUE(contains(der_a, from_hex("06092a864886f70d01050c")));  // PBKDF2
    EXPECT_TRUE(contains(der_a, from_hex("06082a864886f70d0209")));    // hmacWithSHA256
    EXPECT_TRUE(contains(der_a, from_hex("060960864801650304010204")));  // aes128-CBC, 16-byte IV
    // salt OCTET STRING of 16 bytes, then INTEGER 2048
    const bytes_t salt_head = from_hex("0410");
    // The key derivation parameters come before the cipher's, so the first 04 10 is the salt and
    // not the IV, which has the same header. Header and salt take 2 + 16 = 18 bytes, so the
    // iteration count is at 18 to 21: 02 02 08 00, with 0x0800 = 2048.
    auto at = std::search(der_a.begin(), der_a.end(), salt_head.begin(), salt_head.end());
    ASSERT_NE(der_a.end(), at);
    EXPECT_EQ(vectors::to_hex(from_hex("02020800")), vectors::to_hex(bytes_t(at + 18, at + 22)));
    // A fresh salt and IV each time.
    EXPECT_NE(a.out, b.out);
    pkey_ptr back = decode(a.out, "DER", "ED25519", EVP_PKEY_KEYPAIR, "one");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), back.get()));
    // The wrong pass phrase must give no key at all, which shows that the output really depends on
    // it.
    EXPECT_EQ(nullptr, decode(a.out, "DER", "ED25519", EVP_PKEY_KEYPAIR, "two"));
    ERR_clear_queue();
}

TEST_F(Key2anyTest, CipherSettingSwitchesPrivateKeyInfoToTheEncryptedForm) {
    pkey_ptr pk(keygen("X25519"));
    ASSERT_NE(nullptr, pk);
    // Without a cipher the EncryptedPrivateKeyInfo writers write nothing,
    // raising nothing of their own.
    for (const char *r : {"x25519_to_EncryptedPrivateKeyInfo_der", "x25519_to_EncryptedPrivateKeyInfo_pem"}) {
        encoder e(row(r).fns, provctx());
        const encoded out = e.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p");
        EXPECT_EQ(0, out.ret) << r;
        EXPECT_TRUE(out.out.empty()) << r;
        // An empty queue makes this different from a refusal: the writer has nothing to say about
        // a context that was simply given no cipher.
        EXPECT_EQ(0u, ERR_peek_newest_code()) << r;
    }
    encoder pem(row("x25519_to_PrivateKeyInfo_pem").fns, provctx());
    encoder der_e(row("x25519_to_PrivateKeyInfo_der").fns, provctx());
    // The rows here are the plain PrivateKeyInfo ones; setting a cipher alone turns their output
    // into the encrypted structure, and the PEM label changes with it.
    ASSERT_EQ(1, pem.set_cipher("AES-256-CBC"));
    ASSERT_EQ(1, der_e.set_cipher("AES-256-CBC"));
    const encoded p = pem.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p");
    ASSERT_EQ(1, p.ret);
    EXPECT_EQ("ENCRYPTED PRIVATE KEY", pem_label(p.out));
    const encoded d = der_e.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p");
    ASSERT_EQ(1, d.ret);
    pkey_ptr back = decode(d.out, "DER", "X25519", EVP_PKEY_KEYPAIR, "p");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), back.get()));
    // An unknown cipher: refused where set, then PrivateKeyInfo fails
    // silently until "cipher" is set again.
    EXPECT_EQ(0, pem.set_cipher("NO-SUCH-CIPHER"));
    ERR_clear_queue();
    // After a refused cipher the context must not fall back to the plain form, or a caller who
    // ignored the result of set would get the private key in the clear. Nothing is written
    // instead.
    const encoded none = pem.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p");
    EXPECT_EQ(0, none.ret);
    EXPECT_TRUE(none.out.empty());
    EXPECT_EQ(0u, ERR_peek_newest_code());
    // "properties" alone changes nothing; a null cipher clears it.
    char props[] = "provider=default";
    const VNR_PARAM only_props[] = {VNR_PARAM_make_utf8_string("properties", props, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, pem.set(only_props));
    // The context still remembers the refused cipher, since naming only the properties does not
    // count as setting one.
    EXPECT_EQ(0, pem.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p").ret);
    // A utf8_ptr record holds the address of a char pointer, so it is no_cipher being null, and
    // not the record's own data, that says "none".
    char *no_cipher = nullptr;
    const VNR_PARAM clear[] = {VNR_PARAM_make_utf8_ptr("cipher", &no_cipher, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, pem.set(clear));
    const encoded plain = pem.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p");
    ASSERT_EQ(1, plain.ret);
    EXPECT_EQ("PRIVATE KEY", pem_label(plain.out));
    // So does a UTF-8 string record without text (the encoding context's
    // cipher setter naming no cipher and no query).
    ASSERT_EQ(1, pem.set_cipher("AES-256-CBC"));
    const VNR_PARAM no_text[] = {VNR_PARAM_make_utf8_string("cipher", nullptr, 0),
                                 VNR_PARAM_make_utf8_string("properties", nullptr, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, pem.set(no_text));
    // The plain label proves that the cipher set just before was cleared again, as it would
    // otherwise read "ENCRYPTED PRIVATE KEY".
    EXPECT_EQ("PRIVATE KEY", pem_label(pem.encode(pk->keydata, EVP_PKEY_KEYPAIR, "p").out));
    // A pass-phrase callback that fails: nothing written, the reason said.
    ASSERT_EQ(1, der_e.set_cipher("AES-256-CBC"));
    // Null with the default with_cb passes answer_pass a null argument, so the callback is called
    // and reports failure.
    const encoded failed = der_e.encode(pk->keydata, EVP_PKEY_KEYPAIR, nullptr);
    EXPECT_EQ(0, failed.ret);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_TRUE(queue_has(prov_code(PROV_R_UNABLE_TO_GET_PASSPHRASE)));
    // The same context with another callback asks that one.
    const encoded other = der_e.encode(pk->keydata, EVP_PKEY_KEYPAIR, "other");
    // The failed attempt above must leave nothing behind in the context: the pass phrase is asked
    // for anew on each encode call.
    ASSERT_EQ(1, other.ret);
    EXPECT_NE(nullptr, decode(other.out, "DER", "X25519", EVP_PKEY_KEYPAIR, "other"));
    // The settable list names "cipher" and "properties" only.
    auto settable = d2k::fn_of<vnr::func::ENCODER_SETTABLE_CTX_PARAMS::pointer>(row("x25519_to_PrivateKeyInfo_der").fns,
                                                                               VNR_FUNC_ENCODER_SETTABLE_CTX_PARAMS);
    std::vector<std::string> names;
    // The list ends at a record with a null key. Names are collected in order, so the comparison
    // fixes their order too.
    for (const VNR_PARAM *q = settable(provctx()); q->key != nullptr; ++q) names.push_back(q->key);
    EXPECT_EQ((std::vector<std::string>{"cipher", "properties"}), names);
}

// The type-specific PEM writers of public keys and parameters, on a context
// with a cipher, take the pass phrase from the encode call's source as the
// private-key writer does; without a source they fail with "unable to get
// passphrase" and never prompt (the PEM writer's own prompt would).
TEST_F(Key2anyTest, EncryptedTypeSpecificPublicAndParameterPemNeverPrompts) {
    // Installed before any encoding and alive to the end of the test, so a prompt from any of the
    // calls is counted.
    counting_ui ui;
    auto keys = all_keys();
    // d2i is a lambda without captures, which turns into the plain function pointer that
    // PEM_ASN1_read_bio takes. It fits the typed reader to the void * signature and returns a new
    // object for the caller to free.
    struct pem_case {
        const char *row, *type, *label;
        int selection;
        d2i_of_void *d2i;
    };
    const pem_case cases[] = {
        {"rsa_to_type_specific_keypair_pem", "RSA", "RSA PUBLIC KEY", EVP_PKEY_PUBLIC_KEY,
         [](void **, const unsigned char **in, long len) -> void * { return d2i_RSAPublicKey(nullptr, in, len); }},
        {"dsa_to_DSA_pem", "DSA", "DSA PARAMETERS", kParams,
         [](void **, const unsigned char **in, long len) -> void * { return d2i_DSAparams(nullptr, in, len); }},
        {"dsa_to_type_specific_pem", "DSA", "DSA PRIVATE KEY", EVP_PKEY_KEYPAIR,
         [](void **, const unsigned char **in, long len) -> void * { return d2i_DSAPrivateKey(nullptr, in, len); }},
    };
    for (const pem_case &c : cases) {
        const void *key = keys.at(c.type)->keydata;
        encoder e(row(c.row).fns, provctx());
        ASSERT_EQ(1, e.set_cipher("AES-128-CBC"));
        // Without a source further down the same context fails, so this success shows that the
        // pass phrase came with this call.
        const encoded ok = e.encode(key, c.selection, "secret");
        ASSERT_EQ(1, ok.ret) << c.row;
        EXPECT_EQ(c.label, pem_label(ok.out)) << c.row;
        // Type-specific PEM is encrypted at the PEM level: the label keeps its name, and the two
        // header lines carry the encryption and the cipher with its IV.
        EXPECT_NE(std::string::npos, ok.out.find("Proc-Type: 4,ENCRYPTED")) << c.row;
        EXPECT_NE(std::string::npos, ok.out.find("DEK-Info: AES-128-CBC,")) << c.row;
        // Read back under the same pass phrase.
        BIO *in = BIO_new_mem_buf(ok.out.data(), int(ok.out.size()));
        char secret[] = "secret";
        // With no callback, the last argument is itself taken as a zero-terminated pass phrase.
        void *back = PEM_ASN1_read_bio(c.d2i, c.label, in, nullptr, nullptr, secret);
        EXPECT_NE(nullptr, back) << c.row;
        BIO_free(in);
        // back is a void pointer, so the type of the case has to choose the matching free
        // function.
        if (std::string(c.type) == "RSA") {
            RSA_free(static_cast<RSA *>(back));
        } else {
            DSA_free(static_cast<DSA *>(back));
        }
        // No source on the next call: the earlier callback is not reused.
        const encoded refused = e.encode(key, c.selection, nullptr, false);
        // with_cb is false here, so the encoder gets no callback at all, unlike a callback that
        // fails. The context had a working one a moment ago and must not keep it.
        EXPECT_EQ(0, refused.ret) << c.row;
        EXPECT_TRUE(refused.out.empty()) << c.row;
        EXPECT_TRUE(queue_has(prov_code(PROV_R_UNABLE_TO_GET_PASSPHRASE))) << c.row;
    }
    // Looked at once after all cases, since the counter only grows while ui lives.
    EXPECT_EQ(0, counting_ui::count());
}

// ---- refusals -------------------------------------------------------------------

TEST_F(Key2anyTest, RefusalsCarryTheirReasonsAndTheRowsEncodeName) {
    auto keys = all_keys();
    // Reads the function of the oldest entry, the first error of a failure, and leaves it in the
    // queue. It has to be called before queue_has, which empties the queue.
    const auto newest_func = [] {
        const char *func = nullptr;
        ERR_peek_oldest_code_function(&func);
        // An entry without a function name, or an empty queue, gives "" here.
        return std::string(func != nullptr ? func : "");
    };
    const void *rsa = keys.at("RSA")->keydata;
    encoder rsa_p8(row("rsa_to_PrivateKeyInfo_der").fns, provctx());
    // A parameter array in place of key data.
    const VNR_PARAM abstract[] = {VNR_PARAM_make_end()};
    // The array is empty and the key is a good one, so it is the mere presence of an abstract
    // object that gets refused.
    EXPECT_EQ(0, rsa_p8.encode(rsa, EVP_PKEY_KEYPAIR, nullptr, true, abstract).ret);
    EXPECT_EQ("rsa_to_PrivateKeyInfo_der_encode", newest_func());
    EXPECT_TRUE(queue_has(prov_code(ERR_R_PASSED_INVALID_ARGUMENT)));
    // Selection 0, or one of no level the row has.
    EXPECT_EQ(0, rsa_p8.encode(rsa, 0).ret);
    // Encoding needs a definite part, although does answers 1 to selection 0 on the same row.
    EXPECT_EQ("rsa_to_PrivateKeyInfo_der_encode", newest_func());
    EXPECT_TRUE(queue_has(prov_code(ERR_R_PASSED_INVALID_ARGUMENT)));
    encoder ec_ts(row("ec_to_type_specific_no_pub_der").fns, provctx());
    // does and encode have to agree: this row has private and parameter parts, so a request for
    // the public part alone is refused by both.
    EXPECT_EQ(0, ec_ts.does(kPub));
    EXPECT_EQ(0, ec_ts.encode(keys.at("EC")->keydata, kPub).ret);
    EXPECT_TRUE(queue_has(prov_code(ERR_R_PASSED_INVALID_ARGUMENT)));
    // No key.
    EXPECT_EQ(0, rsa_p8.encode(nullptr, EVP_PKEY_KEYPAIR).ret);
    EXPECT_TRUE(queue_has(prov_code(ERR_R_PASSED_NULL_PARAMETER)));
    // A key of the other type of the family.
    struct wrong {
        // type is the key actually passed, while row names an encoder for its sibling type.
        const char *row, *type;
        int selection;
    };
    for (const wrong &w : {wrong{"rsa_to_SubjectPublicKeyInfo_der", "RSA-PSS", EVP_PKEY_PUBLIC_KEY},
                           wrong{"rsapss_to_PKCS1_der", "RSA", EVP_PKEY_KEYPAIR},
                           wrong{"dh_to_PKCS3_der", "DHX", kParams},
                           wrong{"dh_to_type_specific_params_der", "DHX", kParams},
                           wrong{"dhx_to_PrivateKeyInfo_pem", "DH", EVP_PKEY_KEYPAIR}}) {
        encoder e(row(w.row).fns, provctx());
        // The encoder receives key data as a bare pointer, so it has to ask the key itself whether
        // it is RSA or RSA-PSS, DH or DHX. Without that check it would write one under the other's
        // identifier.
        const encoded out = e.encode(keys.at(w.type)->keydata, w.selection);
        EXPECT_EQ(0, out.ret) << w.row;
        EXPECT_TRUE(out.out.empty()) << w.row;
        // Each row reports under its own name, so the function in an error tells which encoder
        // refused.
        EXPECT_EQ(std::string(w.row) + "_encode", newest_func());
        EXPECT_TRUE(queue_has(prov_code(ERR_R_PASSED_INVALID_ARGUMENT))) << w.row;
    }
    // A DH key of parameters alone has no private key for PrivateKeyInfo
    // and no public key for SubjectPublicKeyInfo.
    pkey_ptr params(rfc5114_params("DH"));
    ASSERT_NE(nullptr, params);
    encoder dh_p8(row("dh_to_PrivateKeyInfo_der").fns, provctx());
    EXPECT_EQ(0, dh_p8.encode(params->keydata, EVP_PKEY_KEYPAIR).ret);
    // Two entries are expected, so both ends of the queue are looked at: the oldest is the cause
    // and the newest the layer that gave up because of it. queue_has would lose that order.
    EXPECT_EQ(prov_code(PROV_R_NOT_A_PRIVATE_KEY), ERR_peek_oldest_code());
    EXPECT_EQ(prov_code(ERR_R_ASN1_LIB), ERR_peek_newest_code());
    ERR_clear_queue();
    encoder dh_spki(row("dh_to_SubjectPublicKeyInfo_pem").fns, provctx());
    EXPECT_EQ(0, dh_spki.encode(params->keydata, EVP_PKEY_PUBLIC_KEY).ret);
    // The same key fails for another reason here, as the row wants the public part, and the outer
    // entry names the X.509 layer in place of ASN.1.
    EXPECT_EQ(prov_code(PROV_R_NOT_A_PUBLIC_KEY), ERR_peek_oldest_code());
    EXPECT_EQ(prov_code(ERR_R_X509_LIB), ERR_peek_newest_code());
    ERR_clear_queue();
    // A public key alone has nothing for the type-specific private writer.
    pkey_ptr pub = decode(encoder(row("ec_to_SubjectPublicKeyInfo_der").fns, provctx())
                              .encode(keys.at("EC")->keydata, EVP_PKEY_PUBLIC_KEY)
                              .out,
                          "DER", "EC", EVP_PKEY_PUBLIC_KEY);
    // The key was made by encoding only the public half and reading it back, so it really has no
    // private part.
    ASSERT_NE(nullptr, pub);
    // The selection asks for a pair and the row accepts that level, so the failure comes from the
    // key's content and not from the selection check.
    EXPECT_EQ(0, ec_ts.encode(pub->keydata, EVP_PKEY_KEYPAIR).ret);
    EXPECT_EQ(prov_code(ERR_R_PROV_LIB), ERR_peek_newest_code());
    ERR_clear_queue();
}

// import_object makes key data of the row's key manager from parameters,
// which encode then writes; free_object frees it.
TEST_F(Key2anyTest, ImportObjectBuildsKeyDataTheRowEncodes) {
    pkey_ptr pk(keygen("ED448"));
    ASSERT_NE(nullptr, pk);
    VNR_PARAM *params = nullptr;
    // Exports the full pair as a parameter array, which this test then owns and must release.
    ASSERT_EQ(1, EVP_PKEY_todata(pk.get(), EVP_PKEY_KEYPAIR, &params));
    const VNR_DISPATCH *fns = row("ed448_to_PrivateKeyInfo_der").fns;
    encoder e(fns, provctx());
    void *obj = d2k::fn_of<vnr::func::ENCODER_IMPORT_OBJECT::pointer>(fns, VNR_FUNC_ENCODER_IMPORT_OBJECT)(
        e.ctx(), EVP_PKEY_KEYPAIR, params);
    // Released before encoding, so the imported object must stand on its own without these
    // parameters.
    VNR_PARAM_release(params);
    ASSERT_NE(nullptr, obj);
    const encoded from_import = e.encode(obj, EVP_PKEY_KEYPAIR), from_key = e.encode(pk->keydata, EVP_PKEY_KEYPAIR);
    // Freed before the assertions, since a failed ASSERT returns at once and would skip it.
    d2k::fn_of<vnr::func::ENCODER_FREE_OBJECT::pointer>(fns, VNR_FUNC_ENCODER_FREE_OBJECT)(obj);
    ASSERT_EQ(1, from_import.ret);
    // Import followed by encode must lose nothing: the bytes equal those written from the original
    // key data.
    EXPECT_EQ(from_key.out, from_import.out);
}

// ---- through the encoding chain --------------------------------------------------

// What a key-encoding context of the default provider writes for the key,
// or "" when it has no encoder or fails; with pass, a cipher and that pass
// phrase.
std::string chain_encode(const EVP_PKEY *pk, int selection, const char *output, const char *structure,
                         const char *cipher = nullptr, const char *pass = nullptr, int *count = nullptr) {
    // The context collects the encoders that can turn this key into the wanted output and
    // structure. A missing context gives "" and leaves *count untouched, which is why the caller
    // starts it at 0.
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(pk, selection, output, structure, nullptr);
    if (ctx == nullptr) return "";
    if (count != nullptr) *count = VNR_ENCODER_CTX_count_encoders(ctx);
    if (cipher != nullptr) VNR_ENCODER_CTX_set_cipher(ctx, cipher, nullptr);
    if (pass != nullptr) {
        // The length is passed explicitly, so the pass phrase is handed over without its
        // terminating zero.
        VNR_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char *>(pass), std::strlen(pass));
    }
    unsigned char *data = nullptr;
    size_t len = 0;
    std::string out;
    // data starts as null and len as 0, so the call allocates the buffer and reports its size. The
    // bytes are copied into the result before the buffer is released.
    if (VNR_ENCODER_to_data(ctx, &data, &len) == 1) out.assign(reinterpret_cast<char *>(data), len);
    VNR_ENCODER_CTX_free(ctx);
    // The buffer may hold a private key, so it is cleared as it is freed; this needs len as the
    // call left it.
    CRYPTO_dealloc_wiped(data, len, __FILE__, __LINE__);
    return out;
}

// Each key type through a key-encoding context, every structure it has and
// both outputs, read back by the decoders to an equal key.
TEST_F(Key2anyTest, EveryKeyTypeAndStructureThroughTheEncodingChain) {
    auto keys = all_keys();
    // The structures a type has beyond the three shared ones. A type that is missing here gets
    // just those three, and so does RSA-PSS with its empty list.
    const std::map<std::string, std::vector<std::string>> own = {
        {"RSA", {"type-specific", "rsa", "pkcs1"}}, {"RSA-PSS", {}},
        {"DH", {"type-specific", "dh", "pkcs3"}},   {"DHX", {"type-specific", "dhx", "X9.42"}},
        {"DSA", {"type-specific", "dsa"}},          {"EC", {"type-specific", "ec", "X9.62"}},
        {"SM2", {"type-specific"}}};
    for (const auto &[type, pk] : keys) {
        ASSERT_NE(nullptr, pk) << type;
        std::vector<std::string> structures = {"PrivateKeyInfo", "EncryptedPrivateKeyInfo", "SubjectPublicKeyInfo"};
        if (own.count(type)) structures.insert(structures.end(), own.at(type).begin(), own.at(type).end());
        for (const std::string &structure : structures) {
            for (const char *output : {"DER", "PEM"}) {
                const std::string where = type + " " + structure + " " + output;
                const bool params_only = type == "DH" || type == "DHX";
                // Public for SubjectPublicKeyInfo. The search for "PrivateKeyInfo" also matches
                // the encrypted form, so both get the pair. Of the remaining structures DH and DHX
                // can write parameters only, so DH with pkcs3 asks for parameters, while EC with
                // X9.62 asks for the pair.
                const int selection = structure == "SubjectPublicKeyInfo" ? EVP_PKEY_PUBLIC_KEY
                                      : structure.find("PrivateKeyInfo") != std::string::npos || !params_only
                                          ? EVP_PKEY_KEYPAIR
                                          : EVP_PKEY_KEY_PARAMETERS;
                const bool encrypted = structure == "EncryptedPrivateKeyInfo";
                int count = 0;
                // Cipher and pass phrase are given together or not at all, so the other structures
                // run on a context without encryption settings.
                const std::string out = chain_encode(pk.get(), selection, output, structure.c_str(),
                                                     encrypted ? "AES-128-CBC" : nullptr, encrypted ? "pw" : nullptr,
                                                     &count);
                // Separates two failures that both end in an empty string: no encoder found, and
                // an encoder that failed.
                EXPECT_LT(0, count) << where;
                ASSERT_FALSE(out.empty()) << where;
                // SM2 is again decoded without a key type, for the reason given in the row test.
                pkey_ptr back = decode(out, output, type == "SM2" ? nullptr : type.c_str(), selection,
                                       encrypted ? "pw" : nullptr);
                ASSERT_NE(nullptr, back) << where;
                EXPECT_EQ(1, selection == EVP_PKEY_KEY_PARAMETERS ? EVP_PKEY_parameters_eq(pk.get(), back.get())
                                                                  : EVP_PKEY_eq(pk.get(), back.get()))
                    << where;
                // Trying several decoders may leave errors even when one succeeds; they are
                // dropped between combinations.
                ERR_clear_queue();
            }
        }
    }
}

// Through the chain too, the encrypted type-specific PEM of a public key
// takes the context's pass phrase, and without one fails unprompted.
TEST_F(Key2anyTest, ChainEncryptedPublicKeyPemUsesTheContextsPassPhraseOnly) {
    // Installed before the chain is used, since the encoder for public keys would otherwise be
    // free to ask the default interface without anyone noticing.
    counting_ui ui;
    size_t bits = 1024;
    const VNR_PARAM rsa_bits[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
    pkey_ptr pk(keygen("RSA", rsa_bits));
    ASSERT_NE(nullptr, pk);
    const std::string ok = chain_encode(pk.get(), EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", "AES-128-CBC", "pw");
    EXPECT_EQ("RSA PUBLIC KEY", pem_label(ok));
    // Shows that the cipher took effect; the label alone is the same with and without encryption.
    EXPECT_NE(std::string::npos, ok.find("Proc-Type: 4,ENCRYPTED"));
    BIO *in = BIO_new_mem_buf(ok.data(), int(ok.size()));
    char pw[] = "pw";
    RSA *back = static_cast<RSA *>(PEM_ASN1_read_bio(
        [](void **, const unsigned char **p, long len) -> void * { return d2i_RSAPublicKey(nullptr, p, len); },
        "RSA PUBLIC KEY", in, nullptr, nullptr, pw));
    EXPECT_NE(nullptr, back);
    RSA_free(back);
    BIO_free(in);
    // A cipher without a pass phrase has to give nothing at all: neither an unencrypted block nor
    // a prompt, whose answer "prompted" would have let the call succeed.
    EXPECT_EQ("", chain_encode(pk.get(), EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", "AES-128-CBC"));
    // Together with the empty output, this tells a missing pass phrase from a chain that found no
    // encoder.
    EXPECT_TRUE(queue_has(prov_code(PROV_R_UNABLE_TO_GET_PASSPHRASE)));
    EXPECT_EQ(0, counting_ui::count());
}

}  // namespace
