// The "file" store loader through its own dispatch table, as the store
// framework would drive it: open or attach, settings, load until eof,
// close, with an object callback that records every object abstraction.
// Inputs: a PEM file of several objects and a certificate in DER written
// by GnuTLS certtool (tests/data/keys/README), Microsoft key blobs and PVK
// files framed here, directories, URI forms and missing files.

#include "unit_fixture.h"
#include "tracking_alloc.h"

#include "dravik/bio_transport.h"
#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/params.h"
#include "dravik/pemerr.h"
#include "dravik/provider.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "platform/sim.h"
#include "prov/proverr.h"

#include "../../../../providers/implementations/storemgmt/file_store_local.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kExpectPublicKey = 3;

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string key_data(const char *name) { return std::string(VNR_KEY_TEST_DATA) + "/" + name; }

// One object abstraction as the callback saw it ("" for an absent text).
struct Obj {
    int type = -1;
    std::string data_type, data_structure, input_type;
    Bytes data;
};

std::string text_of(const VNR_PARAM *params, const char *key) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, key);
    const char *s = nullptr;
    if (p == nullptr || !VNR_PARAM_get_utf8_string_ptr(p, &s)) return "";
    return s;
}

struct Recorder {
    std::vector<Obj> objs;
    int answer = 1;
};

int record(const VNR_PARAM params[], void *arg) {
    auto *r = static_cast<Recorder *>(arg);
    Obj o;
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "type")) VNR_PARAM_get_int(p, &o.type);
    o.data_type = text_of(params, "data-type");
    o.data_structure = text_of(params, "data-structure");
    o.input_type = text_of(params, "input-type");
    const VNR_PARAM *d = VNR_PARAM_find_const(params, "data");
    if (d != nullptr && d->data_type == VNR_PARAM_OCTET_STRING) {
        const auto *b = static_cast<const unsigned char *>(d->data);
        o.data.assign(b, b + d->data_size);
    } else if (d != nullptr && d->data_type == VNR_PARAM_UTF8_STRING) {
        const auto *b = static_cast<const unsigned char *>(d->data);
        o.data.assign(b, b + std::strlen(static_cast<const char *>(d->data)));
    }
    r->objs.push_back(o);
    return r->answer;
}

int no_pass(char *, size_t, size_t *, const VNR_PARAM *, void *) { return 0; }

// Microsoft key blobs: the 16-byte header (type, version 2, reserved,
// algorithm, magic, bit length; little-endian) and a body of the length
// the format gives for it (its bytes are not read by the loader).
void put_le32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

Bytes blob(bool dss, bool pub, uint32_t bits, size_t body_len) {
    Bytes b = {static_cast<unsigned char>(pub ? 6 : 7), 2, 0, 0};
    put_le32(b, dss ? 0x2200 : 0xA400);
    const char *magic = dss ? (pub ? "DSS1" : "DSS2") : (pub ? "RSA1" : "RSA2");
    b.insert(b.end(), magic, magic + 4);
    put_le32(b, bits);
    b.resize(b.size() + body_len, 0x5a);
    return b;
}

// RSA-512 private: 4 + 2 * 64 + 5 * 32 bytes; DSA-1024 public: 44 + 3 * 128.
Bytes rsa512_private_blob() { return blob(false, false, 512, 4 + 2 * 64 + 5 * 32); }
Bytes dsa1024_public_blob() { return blob(true, true, 1024, 44 + 3 * 128); }

// A PVK file around a key blob: magic, reserved, key type, not encrypted,
// no salt, the blob's length.
Bytes pvk(const Bytes &key, uint32_t keytype, uint32_t claimed_len) {
    Bytes b;
    put_le32(b, 0xB0B5F11E);
    put_le32(b, 0);
    put_le32(b, keytype);
    put_le32(b, 0);
    put_le32(b, 0);
    put_le32(b, claimed_len);
    b.insert(b.end(), key.begin(), key.end());
    return b;
}

struct Err {
    int lib, reason;
    std::string data;
};

std::vector<Err> take_errors() {
    std::vector<Err> out;
    for (;;) {
        const char *data = nullptr;
        int flags = 0;
        const uint32_t code = ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags);
        if (code == 0) return out;
        out.push_back({vnr_err_code_lib(code), vnr_err_code_reason(code),
                       (flags & ERR_DATA_STRING) && data ? data : ""});
    }
}

class FileStoreTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        libctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, libctx);
        prov = VNR_PROVIDER_load(libctx, "default");
        ASSERT_NE(nullptr, prov);
        provctx = VNR_PROVIDER_get_ctx(prov);
        int nc = 0;
        const VNR_ALGORITHM *algs = VNR_PROVIDER_query_operation(prov, VNR_OP_STORE, &nc);
        ASSERT_NE(nullptr, algs);
        ASSERT_STREQ("file", algs[0].algorithm_names);
        fns = algs[0].implementation;
        char tmpl[] = "/tmp/vnr_file_store_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        ERR_clear_queue();
    }
    void TearDown() override {
        for (const std::string &f : made) std::remove(f.c_str());
        rmdir(dir.c_str());
        sim_set_dravik_dir(nullptr);
        if (prov) VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        ERR_clear_queue();
        UnitTest::TearDown();
    }

    template <class F>
    typename F::pointer fn() const {
        for (const VNR_DISPATCH *d = fns; d->function_id != 0; ++d)
            if (d->function_id == F::id) return vnr::dispatch_fn<F>(d);
        return nullptr;
    }

    std::string write(const std::string &name, const Bytes &content) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(content.data()),
                                                     static_cast<std::streamsize>(content.size()));
        made.push_back(path);
        return path;
    }

    void *open(const std::string &uri) { return fn<vnr::func::STORE_OPEN>()(provctx, uri.c_str()); }

    void *attach(const Bytes &content) {
        VNR_CORE_BIO *cb = vnr_core_bio_new_mem_buf(content.data(), static_cast<int>(content.size()));
        if (cb == nullptr) return nullptr;
        void *ctx = fn<vnr::func::STORE_ATTACH>()(provctx, cb);
        vnr_core_bio_free(cb);
        return ctx;
    }

    int set(void *ctx, const VNR_PARAM *params) { return fn<vnr::func::STORE_SET_CTX_PARAMS>()(ctx, params); }
    int set_int(void *ctx, const char *key, int v) {
        VNR_PARAM p[2] = {VNR_PARAM_make_int(key, &v), VNR_PARAM_make_end()};
        return set(ctx, p);
    }
    int set_text(void *ctx, const char *key, const char *v) {
        VNR_PARAM p[2] = {VNR_PARAM_make_utf8_string(key, const_cast<char *>(v), 0), VNR_PARAM_make_end()};
        return set(ctx, p);
    }

    // Loads until eof (at most 20 loads); the load results in order.
    std::vector<int> load_all(void *ctx, Recorder &r) {
        std::vector<int> results;
        for (int i = 0; i < 20 && !fn<vnr::func::STORE_EOF>()(ctx); ++i)
            results.push_back(fn<vnr::func::STORE_LOAD>()(ctx, record, &r, no_pass, nullptr));
        return results;
    }

    int close(void *ctx) { return fn<vnr::func::STORE_CLOSE>()(ctx); }

    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    void *provctx = nullptr;
    const VNR_DISPATCH *fns = nullptr;
    std::string dir;
    std::vector<std::string> made;
};

// Both providers offer "file" with the dispatch table in its order and the
// four settable parameters.
TEST_F(FileStoreTest, OfferedByTheDefaultAndBaseProviders) {
    VNR_PROVIDER *base = VNR_PROVIDER_load(libctx, "base");
    ASSERT_NE(nullptr, base);
    int nc = 0;
    for (auto [p, props] : {std::pair{prov, "provider=default,fips=yes"}, std::pair{base, "provider=base,fips=yes"}}) {
        const VNR_ALGORITHM *algs = VNR_PROVIDER_query_operation(p, VNR_OP_STORE, &nc);
        ASSERT_NE(nullptr, algs);
        EXPECT_STREQ("file", algs[0].algorithm_names);
        EXPECT_STREQ(props, algs[0].property_definition);
        EXPECT_EQ(nullptr, algs[0].algorithm_description);
        EXPECT_EQ(nullptr, algs[1].algorithm_names);
        int ids[8] = {};
        int n = 0;
        for (const VNR_DISPATCH *d = algs[0].implementation; d->function_id != 0 && n < 8; ++d) ids[n++] = d->function_id;
        EXPECT_EQ(7, n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(i + 1, ids[i]);
    }
    EXPECT_EQ(1, VNR_PROVIDER_unload(base));
    const VNR_PARAM *s = fn<vnr::func::STORE_SETTABLE_CTX_PARAMS>()(provctx);
    std::vector<std::pair<std::string, unsigned>> names;
    for (; s->key != nullptr; ++s) names.emplace_back(s->key, s->data_type);
    const std::vector<std::pair<std::string, unsigned>> want = {{"properties", VNR_PARAM_UTF8_STRING},
                                                                {"expect", VNR_PARAM_INTEGER},
                                                                {"subject", VNR_PARAM_OCTET_STRING},
                                                                {"input-type", VNR_PARAM_UTF8_STRING}};
    EXPECT_EQ(want, names);
}

// A certificate in DER goes out whole as an object of kind "not
// determined", then eof; a further load reports nothing.
TEST_F(FileStoreTest, DerFileIsPassedOnWhole) {
    const Bytes der = read_file(key_data("gnutls-p256-cert.der"));
    ASSERT_FALSE(der.empty());
    void *ctx = open(key_data("gnutls-p256-cert.der"));
    ASSERT_NE(nullptr, ctx);
    Recorder r;
    EXPECT_EQ(std::vector<int>{1}, load_all(ctx, r));
    ASSERT_EQ(1u, r.objs.size());
    EXPECT_EQ(0, r.objs[0].type);
    EXPECT_EQ("", r.objs[0].data_type);
    EXPECT_EQ("", r.objs[0].input_type);
    EXPECT_EQ(der, r.objs[0].data);
    EXPECT_EQ(1, fn<vnr::func::STORE_EOF>()(ctx));
    EXPECT_EQ(0, fn<vnr::func::STORE_LOAD>()(ctx, record, &r, no_pass, nullptr));
    EXPECT_TRUE(take_errors().empty()) << "running out of input is no error";
    EXPECT_EQ(1, close(ctx));
}

// Key blobs and PVK files go out as keys with their input type and key
// type; cut short, or claiming a body beyond the bound, they yield no key.
TEST_F(FileStoreTest, KeyBlobAndPvkFiles) {
    const Bytes rsa = rsa512_private_blob(), dsa = dsa1024_public_blob();
    const Bytes rsa_pvk = pvk(rsa, 1, static_cast<uint32_t>(rsa.size()));
    Bytes cut = rsa;
    cut.pop_back();
    struct Case {
        const char *name;
        Bytes content;
        const char *input_type, *data_type;  // null: nothing passed on
    } cases[] = {
        {"rsa.blob", rsa, "msblob", "RSA"},
        {"dsa.blob", dsa, "msblob", "DSA"},
        {"rsa.pvk", rsa_pvk, "pvk", "RSA"},
        {"cut.blob", cut, nullptr, nullptr},
        {"cut.pvk", pvk(cut, 1, static_cast<uint32_t>(rsa.size())), nullptr, nullptr},
        // A PVK header whose key length is beyond its bound fails its check.
        {"long.pvk", pvk(rsa, 1, 200000), nullptr, nullptr},
        {"huge.blob", blob(false, false, 0x80000000u, 64), nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *ctx = open(write(c.name, c.content));
        ASSERT_NE(nullptr, ctx);
        Recorder r;
        const std::vector<int> results = load_all(ctx, r);
        EXPECT_EQ(1, fn<vnr::func::STORE_EOF>()(ctx));
        EXPECT_EQ(1, close(ctx));
        if (c.input_type == nullptr) {
            // No key goes out; the DER wrapper may still read the bytes
            // as DER objects of no known kind.
            for (const Obj &o : r.objs) {
                EXPECT_EQ(0, o.type);
                EXPECT_EQ("", o.input_type);
            }
            ERR_clear_queue();
            continue;
        }
        EXPECT_EQ(std::vector<int>{1}, results);
        ASSERT_EQ(1u, r.objs.size());
        EXPECT_EQ(2, r.objs[0].type);
        EXPECT_EQ(c.input_type, r.objs[0].input_type);
        EXPECT_EQ(c.data_type, r.objs[0].data_type);
        EXPECT_EQ("", r.objs[0].data_structure);
        EXPECT_EQ(c.content, r.objs[0].data);
    }
}

// The wrapping MSBLOB decoder bounds the body a header claims before it
// allocates: a private RSA blob of 2^31 bits would claim about 1.2 GB.
TEST(FileStoreBound, KeyBlobHeaderClaimingHugeBodyIsRefusedBeforeAllocating) {
    TrackingAllocator tracker([](const unsigned char *, size_t) {});
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    VNR_PROVIDER *prov = VNR_PROVIDER_load(nullptr, "default");
    ASSERT_NE(nullptr, prov);
    void *provctx = VNR_PROVIDER_get_ctx(prov);
    const VNR_ALGORITHM &msblob = vnr_file_store_obj_decoders[1];
    ASSERT_STREQ("input=MSBLOB", msblob.property_definition);
    vnr::func::DECODER_NEWCTX::pointer newctx = nullptr;
    vnr::func::DECODER_FREECTX::pointer freectx = nullptr;
    vnr::func::DECODER_DECODE::pointer decode = nullptr;
    for (const VNR_DISPATCH *d = msblob.implementation; d->function_id != 0; ++d) {
        if (d->function_id == VNR_FUNC_DECODER_NEWCTX) newctx = vnr::dispatch_fn<vnr::func::DECODER_NEWCTX>(d);
        if (d->function_id == VNR_FUNC_DECODER_FREECTX) freectx = vnr::dispatch_fn<vnr::func::DECODER_FREECTX>(d);
        if (d->function_id == VNR_FUNC_DECODER_DECODE) decode = vnr::dispatch_fn<vnr::func::DECODER_DECODE>(d);
    }
    ASSERT_TRUE(newctx && freectx && decode);
    struct Case {
        Bytes content;
        bool passed;
    } cases[] = {
        {blob(false, false, 0x80000000u, 64), false},  // 2^31 bits, a body of 1,207,959,556 bytes claimed
        {blob(true, true, 0x80000000u, 64), false},
        {rsa512_private_blob(), true},
    };
    for (const Case &c : cases) {
        void *dctx = newctx(provctx);
        ASSERT_NE(nullptr, dctx);
        VNR_CORE_BIO *cb = vnr_core_bio_new_mem_buf(c.content.data(), static_cast<int>(c.content.size()));
        ASSERT_NE(nullptr, cb);
        Recorder r;
        tracker.forget_largest();
        EXPECT_EQ(1, decode(dctx, cb, 0, record, &r, no_pass, nullptr));
        EXPECT_LT(tracker.largest(), 65536u);
        vnr_core_bio_free(cb);
        freectx(dctx);
        EXPECT_EQ(c.passed ? 1u : 0u, r.objs.size());
        const std::vector<Err> errs = take_errors();
        if (c.passed) {
            EXPECT_TRUE(errs.empty());
        } else {
            ASSERT_EQ(1u, errs.size());
            EXPECT_EQ(ERR_LIB_PEM, errs[0].lib);
            EXPECT_EQ(PEM_R_HEADER_TOO_LONG, errs[0].reason);
        }
    }
    EXPECT_EQ(1, VNR_PROVIDER_unload(prov));
}

// "input-type" picks the wrapping decoders: DER or MSBLOB alone, each
// reading only its own kind of file; with "DER" the PEM reader is not
// used, with "PEM" the DER wrapper stays behind it.
TEST_F(FileStoreTest, InputTypeChoosesTheWrappers) {
    const std::string der = key_data("gnutls-p256-cert.der");
    const std::string pem = key_data("gnutls-p256-mixed.pem");
    const std::string msb = write("rsa.blob", rsa512_private_blob());
    // Objects of a known kind, or the whole file as one DER object: the
    // DER wrapper may read other bytes as DER objects of no known kind.
    struct Case {
        std::string path;
        const char *input_type;
        size_t objs;
    } cases[] = {
        {der, "DER", 1}, {der, "der", 1}, {der, "MSBLOB", 0}, {der, "PVK", 0},
        {msb, "MSBLOB", 1}, {msb, "DER", 0},
        {pem, "DER", 0}, {pem, "PEM", 4}, {pem, "pem", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " as " + c.input_type);
        void *ctx = open(c.path);
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(1, set_text(ctx, "input-type", c.input_type));
        Recorder r;
        load_all(ctx, r);
        const Bytes whole = read_file(c.path);
        size_t n = 0;
        for (const Obj &o : r.objs) n += o.type != 0 || o.data == whole;
        EXPECT_EQ(c.objs, n);
        EXPECT_EQ(1, close(ctx));
        ERR_clear_queue();
    }
}

// Settings are checked whole where they are set.
TEST_F(FileStoreTest, SettingsAreCheckedWhenSet) {
    void *ctx = open(key_data("gnutls-p256-cert.der"));
    ASSERT_NE(nullptr, ctx);
    VNR_PARAM empty[1] = {VNR_PARAM_make_end()};
    EXPECT_EQ(1, set(ctx, empty));
    for (int v = 0; v <= 6; ++v) EXPECT_EQ(1, set_int(ctx, "expect", v)) << v;
    for (int v : {-1, 7, 1000}) {
        EXPECT_EQ(0, set_int(ctx, "expect", v)) << v;
        const std::vector<Err> errs = take_errors();
        ASSERT_EQ(1u, errs.size());
        EXPECT_EQ(ERR_LIB_PROV, errs[0].lib);
        EXPECT_EQ(PROV_R_VALUE_ERROR, errs[0].reason);
    }
    EXPECT_EQ(0, set_text(ctx, "expect", "4"));
    EXPECT_EQ(0, set_int(ctx, "properties", 1));
    EXPECT_EQ(0, set_int(ctx, "input-type", 1));
    ERR_clear_queue();
    EXPECT_EQ(1, set_text(ctx, "properties", "provider=default"));
    EXPECT_EQ(1, set_text(ctx, "properties", "?fips=yes"));
    unsigned char name[] = {0x30, 0x00};
    VNR_PARAM subj[2] = {VNR_PARAM_make_octet_string("subject", name, sizeof name), VNR_PARAM_make_end()};
    EXPECT_EQ(0, set(ctx, subj));
    const std::vector<Err> errs = take_errors();
    ASSERT_EQ(1u, errs.size());
    EXPECT_EQ(ERR_LIB_PROV, errs[0].lib);
    EXPECT_EQ(PROV_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES, errs[0].reason);
    // The property query set does not stop the chain from being built.
    EXPECT_EQ(1, set_int(ctx, "expect", 0));
    Recorder r;
    EXPECT_EQ(std::vector<int>{1}, load_all(ctx, r));
    EXPECT_EQ(1, close(ctx));
}

// The URI forms: a path, "file:" and an absolute path, "file://" with an
// empty or "localhost" authority; what fails, with which errors.
TEST_F(FileStoreTest, UriForms) {
    const std::string path = write("c.der", read_file(key_data("gnutls-p256-cert.der")));
    sim_set_dravik_dir(dir.c_str());
    struct Case {
        std::string uri;
        std::vector<std::pair<int, std::string>> errors;  // (library, text) in order; empty: opens
        int last_reason;
    } cases[] = {
        {path, {}, 0},
        {"file:" + path, {}, 0},
        {"FILE:" + path, {}, 0},
        {"file://" + path, {}, 0},
        {"file://localhost" + path, {}, 0},
        {"file://LOCALHOST" + path, {}, 0},
        {"Dravik:c.der", {}, 0},
        {"file://host" + path, {{ERR_LIB_PROV, ""}}, PROV_R_URI_AUTHORITY_UNSUPPORTED},
        {"file://localhostx" + path, {{ERR_LIB_PROV, ""}}, PROV_R_URI_AUTHORITY_UNSUPPORTED},
        // Tried as a path first, then refused as not absolute.
        {"file:c.der", {{ERR_LIB_SYS, "calling stat(file:c.der)"}, {ERR_LIB_PROV, "Given path=c.der"}},
         PROV_R_PATH_MUST_BE_ABSOLUTE},
        {"file:Dravik:c.der",
         {{ERR_LIB_SYS, "calling stat(file:Dravik:c.der)"}, {ERR_LIB_PROV, "Given path=Dravik:c.der"}},
         PROV_R_PATH_MUST_BE_ABSOLUTE},
        // A missing file: one stat error per candidate.
        {path + ".missing", {{ERR_LIB_SYS, "calling stat(" + path + ".missing)"}}, 2},
        {"file:" + path + ".missing",
         {{ERR_LIB_SYS, "calling stat(file:" + path + ".missing)"}, {ERR_LIB_SYS, "calling stat(" + path + ".missing)"}},
         2},
        // A directory: the directory reader of this system fails.
        {dir, {{ERR_LIB_SYS, "Calling VELNOR_DIR_read(\"" + dir + "\")"}}, 22},
        {"file://" + dir, {{ERR_LIB_SYS, "Calling VELNOR_DIR_read(\"" + dir + "\")"}}, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        ERR_clear_queue();
        void *ctx = open(c.uri);
        const std::vector<Err> errs = take_errors();
        if (c.errors.empty()) {
            ASSERT_NE(nullptr, ctx);
            EXPECT_TRUE(errs.empty());
            Recorder r;
            EXPECT_EQ(std::vector<int>{1}, load_all(ctx, r));
            EXPECT_EQ(1u, r.objs.size());
            EXPECT_EQ(1, close(ctx));
            continue;
        }
        EXPECT_EQ(nullptr, ctx);
        ASSERT_EQ(c.errors.size(), errs.size());
        for (size_t i = 0; i < errs.size(); ++i) {
            EXPECT_EQ(c.errors[i].first, errs[i].lib) << i;
            EXPECT_EQ(c.errors[i].second, errs[i].data) << i;
        }
        EXPECT_EQ(c.last_reason, errs.back().reason);
    }
}

// The PEM objects of one file, in order, each as the PEM reader labels
// it; the certificate goes out as data with its structure.  Read from a
// path and through a transport the loader is attached to.
TEST_F(FileStoreTest, PemFileOfSeveralObjects) {
    const std::string path = key_data("gnutls-p256-mixed.pem");
    const Bytes content = read_file(path);
    const Bytes cert = read_file(key_data("gnutls-p256-cert.der"));
    for (bool attached : {false, true}) {
        SCOPED_TRACE(attached ? "attached" : "opened");
        void *ctx = attached ? attach(content) : open(path);
        ASSERT_NE(nullptr, ctx);
        Recorder r;
        const std::vector<int> results = load_all(ctx, r);
        EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), results);
        ASSERT_EQ(4u, r.objs.size());
        EXPECT_EQ(2, r.objs[0].type);
        EXPECT_EQ("PrivateKeyInfo", r.objs[0].data_structure);
        EXPECT_EQ(3, r.objs[1].type);
        EXPECT_EQ("Certificate", r.objs[1].data_structure);
        EXPECT_EQ("", r.objs[1].data_type);
        EXPECT_EQ(cert, r.objs[1].data);
        EXPECT_EQ(2, r.objs[2].type);
        EXPECT_EQ("SubjectPublicKeyInfo", r.objs[2].data_structure);
        EXPECT_EQ(2, r.objs[3].type);
        EXPECT_EQ("EC", r.objs[3].data_type);
        EXPECT_EQ(1, fn<vnr::func::STORE_EOF>()(ctx));
        EXPECT_EQ(0, fn<vnr::func::STORE_LOAD>()(ctx, record, &r, no_pass, nullptr));
        EXPECT_TRUE(take_errors().empty());
        EXPECT_EQ(1, close(ctx));
    }
}

// "expect" sets the structure the chain must start from.  The objects the
// PEM reader labels go to the store as labelled (the store sorts them by
// kind), but a PKCS#8 block read for a public key goes to the
// SubjectPublicKeyInfo reader and never out as a private key.
TEST_F(FileStoreTest, ExpectSetsTheStartingStructure) {
    for (int expect : {0, 3, 5}) {
        SCOPED_TRACE(expect);
        void *ctx = open(key_data("gnutls-p256-mixed.pem"));
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(1, set_int(ctx, "expect", expect));
        Recorder r;
        load_all(ctx, r);
        EXPECT_EQ(1, close(ctx));
        ERR_clear_queue();
        std::vector<std::string> structures;
        for (const Obj &o : r.objs) structures.push_back(o.data_structure);
        if (expect == kExpectPublicKey) {
            for (const std::string &st : structures) EXPECT_NE("PrivateKeyInfo", st);
        } else {
            EXPECT_EQ((std::vector<std::string>{"PrivateKeyInfo", "Certificate", "SubjectPublicKeyInfo",
                                                "type-specific"}),
                      structures);
        }
    }
}

// An object the callback refuses ends that load with 0.
TEST_F(FileStoreTest, RefusedObjectEndsTheLoad) {
    void *ctx = open(key_data("gnutls-p256-cert.der"));
    ASSERT_NE(nullptr, ctx);
    Recorder r;
    r.answer = 0;
    EXPECT_EQ(0, fn<vnr::func::STORE_LOAD>()(ctx, record, &r, no_pass, nullptr));
    EXPECT_EQ(1u, r.objs.size());
    EXPECT_EQ(1, close(ctx));
    ERR_clear_queue();
}

}  // namespace
