// The built-in lookups over certtool's fixtures: hashed directories built
// at test time with the names' hashes (every suffix in a row loaded, a gap
// ending the probe, the revocation-list suffix memo), the default
// locations under "Dravik:" and SSL_CERT_DIR / SSL_CERT_FILE, the file
// loaders' counts and failures, and the store URI lookup over the store
// framework's stand-in; verification through a store whose issuer and
// revocation list come from a hashed directory.  Where a search or set-up drops the errors of
// files it could not use, an error the caller had queued before stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cert_files.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_lookup.h"
#include "dravik/x509_name.h"
#include "dravik/x509_store.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509err.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/x509_store.h"
#include "platform/sim.h"
#include "test_helpers.h"

namespace {

using certfiles::bytes;

// The fixture directory comes from a macro the build sets; file names in the tests are joined to
// it with a "/".
const std::string kData = VNR_LOOKUP_TEST_DATA;

// Hands back a fixture's raw text, not its decoded form, so that tests can join several PEM files
// into one bundle or write a copy under a hashed name.
std::string text_of(const std::string &file) {
    const bytes b = certfiles::read_file(kData + "/" + file);
    return std::string(b.begin(), b.end());
}

// Decodes a fixture into a certificate the caller owns and must free. The decoder moves the
// pointer it is given, hence the separate p; der has to live until the call returns. A file that
// does not decode gives null, which SetUp asserts against.
X509 *cert(const std::string &file) {
    const bytes der = certfiles::der_of(kData + "/" + file);
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, long(der.size()));
}

// The revocation-list counterpart of cert(): the caller frees the result, and null means the text
// did not decode.
X509_CRL *crl(const std::string &file) {
    const bytes der = certfiles::der_of(kData + "/" + file);
    const unsigned char *p = der.data();
    return d2i_X509_CRL(nullptr, &p, long(der.size()));
}

// Gives a name's hash as the stem of a file name in a hashed directory. It is zero-padded to eight
// digits, so a hash of 0x1a2b becomes "00001a2b"; tests append ".0" or ".1" for certificates and
// ".r0" or ".r1" for revocation lists. The hash can fail, which is reported through ok and not
// through the value, so ok is checked on its own.
std::string hex_hash(const X509_NAME *name) {
    int ok = 0;
    const unsigned long h = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    EXPECT_EQ(1, ok);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", h);
    return buf;
}

// The number of cache entries of a type.
int cached(X509_STORE *store, X509_LOOKUP_TYPE type) {
    int n = 0;
    // The stack is the store's own and is only borrowed here, so it is not freed. Counting it
    // shows what a lookup really loaded, which the lookup's return value alone does not tell.
    VELNOR_SK *objs = X509_STORE_get0_objects(store);
    for (int i = 0; i < VELNOR_sk_count(objs); ++i)
        if (X509_OBJECT_get_type(static_cast<X509_OBJECT *>(VELNOR_sk_get(objs, i))) == type) ++n;
    return n;
}

// An error the caller had queued before the call under test.
void raise_earlier() { ERR_put_error(ERR_LIB_X509, 0, X509_R_INVALID_TRUST, "caller", 1); }
// Takes the oldest error off and then looks for a second one, so both halves matter: the caller's
// error must have survived, and nothing may have been added behind it. The order counts, since the
// peek is meant to see the queue without the first error. When it returns true the queue is empty
// again.
bool only_earlier_left() {
    const uint32_t e = ERR_take_oldest_code();
    return vnr_err_code_lib(e) == ERR_LIB_X509 && vnr_err_code_reason(e) == X509_R_INVALID_TRUST &&
           ERR_peek_oldest_code() == 0;
}

// Gives each test a temporary directory, three decoded fixture certificates and an empty store.
// Tests write files with put() and subdir(), which note every path for removal, then attach a
// lookup to the store and search through it. Certificates and store belong to the fixture; a
// lookup belongs to the store it was added to and is not freed by the test.
class X509Lookup : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vnr_lookup_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        ca = cert("ca.pem");
        ca2 = cert("ca2.pem");
        leaf = cert("leaf.pem");
        ASSERT_TRUE(ca && ca2 && leaf);
        store = X509_STORE_new();
        ASSERT_NE(nullptr, store);
        // Variables set in the environment of the test run would redirect the default locations,
        // so both are dropped before a test and again after it.
        unsetenv("SSL_CERT_DIR");
        unsetenv("SSL_CERT_FILE");
    }
    void TearDown() override {
        X509_STORE_free(store);
        X509_free(ca);
        X509_free(ca2);
        X509_free(leaf);
        // Paths were noted in the order they were made, a directory before the files in it. Going
        // backwards empties each directory before its own turn; std::remove takes empty
        // directories as well as files. A path noted twice fails quietly the second time. The
        // temporary directory itself is not in the list and goes last, with rmdir.
        for (auto it = made.rbegin(); it != made.rend(); ++it) std::remove(it->c_str());
        rmdir(dir.c_str());
        // The simulated "Dravik:" location may still point at the directory just removed, so it is
        // reset for the next test.
        sim_set_dravik_dir(nullptr);
        unsetenv("SSL_CERT_DIR");
        unsetenv("SSL_CERT_FILE");
        QueueCheckedTest::TearDown();
    }
    // Writes a file below the temporary directory; the path.
    std::string put(const std::string &name, const std::string &text) {
        const std::string path = dir + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before a loader opens the file. Writing to an existing name replaces its contents,
        // which the suffix memo test relies on.
        std::ofstream(path, std::ios::binary) << text;
        made.push_back(path);
        return path;
    }
    std::string subdir(const std::string &name) {
        const std::string path = dir + "/" + name;
        // Making a directory that is still there fails, so a test that reuses a name in a loop
        // must have cleaned up the previous round.
        EXPECT_EQ(0, mkdir(path.c_str(), 0700));
        made.push_back(path);
        return path;
    }
    X509_LOOKUP *dir_lookup(const std::string &list) {
        // Uses whatever store the member holds at the moment of the call; a test that swaps in a
        // store of its own gets the lookup there. The list may name several directories separated
        // by ";".
        X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        EXPECT_NE(nullptr, lu);
        EXPECT_EQ(1, X509_LOOKUP_ctrl(lu, X509_L_ADD_DIR, list.c_str(), X509_FILETYPE_PEM, nullptr));
        return lu;
    }
    // A search through the lookup: its result; the entry holds no
    // reference of its own.
    int search(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *out = nullptr) {
        // Tests that only want the result pass no entry, and this zeroed local one takes the
        // match. The call goes to the given lookup directly, so files are probed even when the
        // cache already holds an answer.
        X509_OBJECT tmp{};
        return X509_LOOKUP_by_subject(lu, type, name, out != nullptr ? out : &tmp);
    }

    std::string dir;
    // Paths of files and directories in creation order, parents first; TearDown depends on that
    // order.
    std::vector<std::string> made;
    X509 *ca = nullptr, *ca2 = nullptr, *leaf = nullptr;
    X509_STORE *store = nullptr;
};

TEST_F(X509Lookup, MethodRecords) {
    EXPECT_STREQ("Load certs from files in a directory", X509_LOOKUP_hash_dir()->name);
    EXPECT_STREQ("Load file into cache", X509_LOOKUP_file()->name);
    EXPECT_STREQ("Load certs from STORE URIs", X509_LOOKUP_store()->name);
    EXPECT_EQ(X509_LOOKUP_file(), X509_LOOKUP_file());
    EXPECT_STREQ("Dravik:", X509_get_default_cert_area());
    EXPECT_STREQ("Dravik:certs", X509_get_default_cert_dir());
    EXPECT_STREQ("Dravik:cert.pem", X509_get_default_cert_file());
    EXPECT_STREQ("Dravik:private", X509_get_default_private_dir());
    EXPECT_STREQ("SSL_CERT_DIR", X509_get_default_cert_dir_env());
    EXPECT_STREQ("SSL_CERT_FILE", X509_get_default_cert_file_env());
}

// A control function that refuses every command. It serves only as an address that differs from
// the built-in one.
int refusing_ctrl(X509_LOOKUP *, int, const char *, long, char **) { return 0; }

// Each opener has its own records: a slot changed in one stays the
// built-in one in another.  The opener's records are filled when it comes,
// before any getter runs.
TEST_F(X509Lookup, TwoOpenersKeepSeparateRecords) {
    X509_LOOKUP_METHOD *mine = X509_LOOKUP_file();
    // Kept for two purposes: to compare with the second opener's slot, and to put back at the end
    // of the test.
    const X509_LOOKUP_ctrl_fn builtin = X509_LOOKUP_meth_get_ctrl(mine);
    ASSERT_NE(nullptr, builtin);
    ASSERT_EQ(1, X509_LOOKUP_meth_set_ctrl(mine, refusing_ctrl));
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        // From here until g goes out of scope the calls work on the second opener's records. The
        // closing brace ends g first and then the opener, so the check after the block sees the
        // first opener's record again.
        auto g = second.enter();
        // Read before X509_LOOKUP_file() is called in this opener; after that call the names could
        // not show whether opening or the getter had filled them.
        const vnr_x509_lookup_block &filled = vnr_g().x509_lookup;
        EXPECT_STREQ("Load certs from files in a directory", filled.hash_dir.name);
        EXPECT_STREQ("Load file into cache", filled.file.name);
        EXPECT_STREQ("Load certs from STORE URIs", filled.store.name);
        X509_LOOKUP_METHOD *theirs = X509_LOOKUP_file();
        EXPECT_EQ(&filled.file, theirs);
        EXPECT_NE(mine, theirs);
        EXPECT_STREQ("Load file into cache", theirs->name);
        EXPECT_EQ(builtin, X509_LOOKUP_meth_get_ctrl(theirs));
    }
    EXPECT_EQ(refusing_ctrl, X509_LOOKUP_meth_get_ctrl(mine));
    // The changed slot sits in the opener's record and not in the fixture's store, so freeing the
    // store would not undo it.
    ASSERT_EQ(1, X509_LOOKUP_meth_set_ctrl(mine, builtin));
}

// Two certificates share the CA's subject (a renewed root): the probe loads
// suffixes in a row from 0 and stops at the first missing one.
TEST_F(X509Lookup, CertificateSuffixesInARow) {
    const std::string h = hex_hash(X509_get_subject_name(ca));
    // Both files must share one hash stem, or ".1" would never be probed after ".0" for this name.
    ASSERT_EQ(h, hex_hash(X509_get_subject_name(ca2)));
    // The count tells how far the probe went. With ".0" and ".1" one search loads both, giving 2;
    // with ".0" and ".2" it stops at the missing ".1", giving 1; with ".1" alone it stops at once,
    // giving 0.
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        int found, count;
    } cases[] = {
        {"suffixes 0 and 1", {{".0", "ca.pem"}, {".1", "ca2.pem"}}, 1, 2},
        {"suffixes 0 and 2", {{".0", "ca.pem"}, {".2", "ca2.pem"}}, 1, 1},
        {"suffix 1 alone", {{".1", "ca.pem"}}, 0, 0},
        {"a list file is no certificate", {{".r0", "crl1.pem"}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string d = subdir("d");
        for (const auto &f : c.files) put("d/" + h + f.first, text_of(f.second));
        X509_STORE *s = X509_STORE_new();
        ASSERT_NE(nullptr, s);
        // Puts the fresh store into the member so that dir_lookup works on it; s holds the
        // fixture's store meanwhile. The second swap below reverses this, and only then is the
        // fresh store freed.
        std::swap(s, store);
        X509_LOOKUP *lu = dir_lookup(d);
        X509_OBJECT out{};
        EXPECT_EQ(c.found, search(lu, X509_LU_X509, X509_get_subject_name(ca), &out));
        EXPECT_EQ(c.count, cached(store, X509_LU_X509));
        // The entry borrows its certificate from the store's cache, so it is read here, before
        // that store is freed.
        if (c.found) {
            EXPECT_EQ(X509_LU_X509, out.type);
            EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(ca), X509_get_subject_name(out.data.x509)));
        }
        std::swap(s, store);
        X509_STORE_free(s);
        for (auto it = made.rbegin(); it != made.rend(); ++it) std::remove(it->c_str());
        // The next round makes "d" again, and its old paths must not be removed a second time
        // under new files.
        made.clear();
    }
}

// The first search loads r0; a later one starts at r1, so a damaged r0 is
// not read again and a list added as r1 since is picked up.
TEST_F(X509Lookup, RevocationListSuffixMemo) {
    X509_CRL *first = crl("crl1.pem");
    ASSERT_NE(nullptr, first);
    // The name belongs to the decoded list, so first stays alive until the last search is done.
    const X509_NAME *issuer = X509_CRL_get_issuer(first);
    const std::string h = hex_hash(issuer);
    const std::string r0 = put(h + ".r0", text_of("crl1.pem"));
    X509_LOOKUP *lu = dir_lookup(dir);
    EXPECT_EQ(1, search(lu, X509_LU_CRL, issuer));
    EXPECT_EQ(1, cached(store, X509_LU_CRL));

    // Overwrites the list the first search loaded. Were this file read again, it would yield no
    // list; the count of 2 after the next search comes from the cached first list plus the new
    // ".r1".
    put(h + ".r0", "damaged\n");
    put(h + ".r1", text_of("crl2.pem"));
    EXPECT_EQ(1, search(lu, X509_LU_CRL, issuer));
    EXPECT_EQ(2, cached(store, X509_LU_CRL));
    // Nothing new: the cached lists still answer.
    EXPECT_EQ(1, search(lu, X509_LU_CRL, issuer));
    EXPECT_EQ(2, cached(store, X509_LU_CRL));
    X509_CRL_free(first);
}

TEST_F(X509Lookup, DirectorySearchFailures) {
    X509_LOOKUP *lu = dir_lookup(dir);
    // A search needs a certificate or a list as its type; any other kind is refused with a reason.
    // The two searches after it, with no name and with a name that has no file, also give 0.
    EXPECT_EQ(0, search(lu, X509_LU_NONE, X509_get_subject_name(ca)));
    EXPECT_EQ(X509_R_WRONG_LOOKUP_TYPE, vnr_err_code_reason(take_error()));
    EXPECT_EQ(0, search(lu, X509_LU_X509, nullptr));
    EXPECT_EQ(0, search(lu, X509_LU_X509, X509_get_subject_name(ca)));
    // The cast gives both elements one type; a bare nullptr beside a string literal would leave
    // the list's element type undeducible.
    for (const char *bad : {"", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(0, X509_LOOKUP_ctrl(lu, X509_L_ADD_DIR, bad, X509_FILETYPE_PEM, nullptr));
        EXPECT_EQ(X509_R_INVALID_DIRECTORY, vnr_err_code_reason(take_error()));
    }
    // Empty pieces and a directory named again are skipped.
    EXPECT_EQ(1, X509_STORE_load_path(store, (";;" + dir + ";" + dir + ";").c_str()));
    EXPECT_EQ(0, X509_STORE_load_path(store, nullptr));
    // Loading a file is a command of the file lookup; the directory lookup answers it with 0 even
    // though the path exists.
    EXPECT_EQ(0, X509_LOOKUP_ctrl(lu, X509_L_FILE_LOAD, dir.c_str(), X509_FILETYPE_PEM, nullptr));
}

// A hit drops the errors of a damaged later file, back to the mark the
// search placed: the caller's earlier error stays.
TEST_F(X509Lookup, DirectoryHitKeepsEarlierErrors) {
    const std::string h = hex_hash(X509_get_subject_name(ca));
    put(h + ".0", text_of("ca.pem"));
    // The PEM framing is intact but the body carries just two bytes, too few for a certificate.
    // The probe finds ".0" good and then fails on ".1", so the search succeeds with errors raised
    // on the way.
    put(h + ".1", "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n");
    X509_LOOKUP *lu = dir_lookup(dir);
    raise_earlier();
    EXPECT_EQ(1, search(lu, X509_LU_X509, X509_get_subject_name(ca)));
    EXPECT_TRUE(only_earlier_left());
}

// SSL_CERT_DIR, a ";" list, replaces "Dravik:certs" for the default
// directories.
TEST_F(X509Lookup, DefaultDirectoriesAndTheirVariable) {
    const std::string ha = hex_hash(X509_get_subject_name(ca));
    const std::string hl = hex_hash(X509_get_subject_name(leaf));
    subdir("certs");
    put("certs/" + ha + ".0", text_of("ca.pem"));
    const std::string other = subdir("other");
    put("other/" + hl + ".0", text_of("leaf.pem"));
    // Makes "Dravik:certs" lead to the "certs" directory made above, which holds only the CA; the
    // leaf is reachable only through "other". Each row can thus tell from the two results which
    // directories were used.
    sim_set_dravik_dir(dir.c_str());
    const struct {
        const char *what;
        // "OTHER" is a placeholder replaced by the real path below. Every non-null value must
        // contain it, as replace() throws when find() comes back empty-handed. The list is split
        // at ";" because ":" is part of names such as "Dravik:certs".
        const char *env;
        int ca_found, leaf_found;
    } cases[] = {
        {"Dravik:certs", nullptr, 1, 0},
        {"SSL_CERT_DIR", "OTHER", 0, 1},
        {"SSL_CERT_DIR list", "/nonexistent;OTHER;Dravik:certs", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env != nullptr) {
            std::string v = c.env;
            v.replace(v.find("OTHER"), 5, other);
            setenv("SSL_CERT_DIR", v.c_str(), 1);
        } else {
            unsetenv("SSL_CERT_DIR");
        }
        X509_STORE *s = X509_STORE_new();
        ASSERT_NE(nullptr, s);
        X509_LOOKUP *lu = X509_STORE_add_lookup(s, X509_LOOKUP_hash_dir());
        // No path together with the default file type asks for the default directories, with
        // SSL_CERT_DIR consulted first. The variable must therefore be set before this call.
        ASSERT_EQ(1, X509_LOOKUP_ctrl(lu, X509_L_ADD_DIR, nullptr, X509_FILETYPE_DEFAULT, nullptr));
        X509_OBJECT tmp{};
        EXPECT_EQ(c.ca_found, X509_LOOKUP_by_subject(lu, X509_LU_X509, X509_get_subject_name(ca), &tmp));
        EXPECT_EQ(c.leaf_found, X509_LOOKUP_by_subject(lu, X509_LU_X509, X509_get_subject_name(leaf), &tmp));
        X509_STORE_free(s);
    }
}

// Without "Dravik:cert.pem" the set-up succeeds and leaves the caller's
// queue as it was; with the file (or SSL_CERT_FILE) its contents are
// cached.
TEST_F(X509Lookup, SetDefaultPaths) {
    sim_set_dravik_dir(dir.c_str());
    raise_earlier();
    EXPECT_EQ(1, X509_STORE_set_default_paths(store));
    EXPECT_TRUE(only_earlier_left());
    EXPECT_EQ(0, cached(store, X509_LU_X509));

    // Two certificates and one revocation list in one file, matching the counts of 2 and 1 below.
    // The new store is needed because the first one was set up while the file was absent.
    put("cert.pem", text_of("ca.pem") + text_of("leaf.pem") + text_of("crl1.pem"));
    X509_STORE *s = X509_STORE_new();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, X509_STORE_set_default_paths(s));
    EXPECT_EQ(2, cached(s, X509_LU_X509));
    EXPECT_EQ(1, cached(s, X509_LU_CRL));
    X509_STORE_free(s);

    // "cert.pem" is still in place, so a count of 1 shows that the variable replaces the default
    // file and does not add to it; both together would give 3.
    setenv("SSL_CERT_FILE", put("bundle.pem", text_of("ca2.pem")).c_str(), 1);
    s = X509_STORE_new();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, X509_STORE_set_default_paths(s));
    EXPECT_EQ(1, cached(s, X509_LU_X509));
    X509_STORE_free(s);
    EXPECT_EQ(0, X509_STORE_set_default_paths(nullptr));
}

TEST_F(X509Lookup, FileLoaderCounts) {
    // Three base64 characters do not make a full group of four, so this block already fails in the
    // PEM layer. The expected reason is therefore the PEM library's, not a certificate decoding
    // one.
    const std::string damaged = "-----BEGIN CERTIFICATE-----\nMAA\n-----END CERTIFICATE-----\n";
    // The key and the trailing text are passed over without error: two certificates and two lists
    // give a result of 4.
    const std::string mixed = put("mixed.pem", text_of("ca.pem") + text_of("leaf.key") + text_of("leaf.pem") +
                                                   text_of("crl1.pem") + text_of("crl2.pem") + "trailer\n");
    const std::string certs = put("certs.pem", text_of("ca.pem") + text_of("ca2.pem") + "trailer\n");
    const std::string lists = put("lists.pem", text_of("crl1.pem") + text_of("crl2.pem"));
    const std::string half = put("half.pem", text_of("ca.pem") + damaged);
    const std::string keyonly = put("key.pem", text_of("leaf.key"));
    const std::string missing = dir + "/missing.pem";
    const std::string cader = kData + "/ca.der", crlder = kData + "/crl1.der";
    enum Loader { kCertCrl, kCert, kCrl };
    // The result and the cache are listed separately because they can differ. In "half.pem" the CA
    // is cached before the damaged block is reached, so the loader returns 0 while one certificate
    // stays in the store. A reason of 0 means that no error may be queued.
    const struct {
        const char *what;
        Loader loader;
        std::string file;
        int type, result, certs_cached, crls_cached, reason;
    } cases[] = {
        {"certificates and lists", kCertCrl, mixed, X509_FILETYPE_PEM, 4, 2, 2, 0},
        {"DER through the combined loader", kCertCrl, cader, X509_FILETYPE_ASN1, 1, 1, 0, 0},
        {"key only", kCertCrl, keyonly, X509_FILETYPE_PEM, 0, 0, 0, X509_R_NO_CERTIFICATE_OR_CRL_FOUND},
        {"missing file", kCertCrl, missing, X509_FILETYPE_PEM, 0, 0, 0, vnr_err_code_reason(ERR_R_BIO_LIB)},
        {"certificates", kCert, certs, X509_FILETYPE_PEM, 2, 2, 0, 0},
        {"certificates, then a damaged block", kCert, half, X509_FILETYPE_PEM, 0, 1, 0,
         vnr_err_code_reason(ERR_R_PEM_LIB)},
        {"no certificate", kCert, lists, X509_FILETYPE_PEM, 0, 0, 0, X509_R_NO_CERTIFICATE_FOUND},
        {"DER certificate", kCert, cader, X509_FILETYPE_ASN1, 1, 1, 0, 0},
        {"DER that is a list", kCert, crlder, X509_FILETYPE_ASN1, 0, 0, 0, X509_R_NO_CERTIFICATE_FOUND},
        {"certificate file type", kCert, certs, X509_FILETYPE_DEFAULT, 0, 0, 0, X509_R_BAD_X509_FILETYPE},
        {"missing certificate file", kCert, missing, X509_FILETYPE_PEM, 0, 0, 0,
         vnr_err_code_reason(ERR_R_BIO_LIB)},
        {"lists", kCrl, lists, X509_FILETYPE_PEM, 2, 0, 2, 0},
        {"no list", kCrl, certs, X509_FILETYPE_PEM, 0, 0, 0, X509_R_NO_CRL_FOUND},
        {"DER list", kCrl, crlder, X509_FILETYPE_ASN1, 1, 0, 1, 0},
        {"list file type", kCrl, lists, 7, 0, 0, 0, X509_R_BAD_X509_FILETYPE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        X509_STORE *s = X509_STORE_new();
        ASSERT_NE(nullptr, s);
        X509_LOOKUP *lu = X509_STORE_add_lookup(s, X509_LOOKUP_file());
        ASSERT_NE(nullptr, lu);
        const int r = c.loader == kCertCrl ? X509_load_cert_crl_file(lu, c.file.c_str(), c.type)
                      : c.loader == kCert  ? X509_load_cert_file(lu, c.file.c_str(), c.type)
                                           : X509_load_crl_file(lu, c.file.c_str(), c.type);
        EXPECT_EQ(c.result, r);
        EXPECT_EQ(c.certs_cached, cached(s, X509_LU_X509));
        EXPECT_EQ(c.crls_cached, cached(s, X509_LU_CRL));
        // Lower layers may queue errors of their own first, so the newest one is looked at: the
        // loader's own, raised under the X509 library even where its reason names the BIO or PEM
        // library.
        const uint32_t e = ERR_peek_newest_code();
        if (c.reason == 0) {
            EXPECT_EQ(0u, e);
        } else {
            EXPECT_EQ(ERR_LIB_X509, vnr_err_code_lib(e));
            EXPECT_EQ(c.reason, vnr_err_code_reason(e));
        }
        ERR_clear_queue();
        X509_STORE_free(s);
    }
    X509_STORE *s = X509_STORE_new();
    X509_LOOKUP *lu = X509_STORE_add_lookup(s, X509_LOOKUP_file());
    // Each loader refuses a null file name with its own error, which is taken off before the next
    // round.
    for (Loader l : {kCertCrl, kCert, kCrl}) {
        const int r = l == kCertCrl ? X509_load_cert_crl_file(lu, nullptr, X509_FILETYPE_PEM)
                      : l == kCert  ? X509_load_cert_file(lu, nullptr, X509_FILETYPE_PEM)
                                    : X509_load_crl_file(lu, nullptr, X509_FILETYPE_PEM);
        EXPECT_EQ(0, r);
        EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), vnr_err_code_reason(take_error()));
    }
    // Without a lookup there is no store to load into.
    EXPECT_EQ(0, X509_load_cert_crl_file(nullptr, certs.c_str(), X509_FILETYPE_PEM));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), vnr_err_code_reason(take_error()));
    X509_STORE_free(s);
}

// The end of a list file drops only the last read's errors.
TEST_F(X509Lookup, ListFileEndKeepsEarlierErrors) {
    // The reader learns that the lists have ended only from a read that fails, here on the
    // trailing text. Those errors are dropped since two lists were already loaded.
    const std::string lists = put("lists.pem", text_of("crl1.pem") + text_of("crl2.pem") + "trailer\n");
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    raise_earlier();
    EXPECT_EQ(2, X509_load_crl_file(lu, lists.c_str(), X509_FILETYPE_PEM));
    EXPECT_TRUE(only_earlier_left());
}

TEST_F(X509Lookup, StoreSetUp) {
    const std::string bundle = put("bundle.pem", text_of("ca.pem") + text_of("crl1.pem"));
    const std::string d = subdir("hashes");
    put("hashes/" + hex_hash(X509_get_subject_name(leaf)) + ".0", text_of("leaf.pem"));
    EXPECT_EQ(0, X509_STORE_load_locations(store, nullptr, nullptr));
    EXPECT_EQ(0, X509_STORE_load_file(store, nullptr));
    // One usable location does not make up for a bad one: the missing file fails the call although
    // the directory exists.
    EXPECT_EQ(0, X509_STORE_load_locations(store, (dir + "/none.pem").c_str(), d.c_str()));
    ERR_clear_queue();
    // The file is read at once, hence one certificate and one list. The directory is only
    // remembered, so the leaf is not counted until a search asks for it.
    EXPECT_EQ(1, X509_STORE_load_locations(store, bundle.c_str(), d.c_str()));
    EXPECT_EQ(1, cached(store, X509_LU_X509));
    EXPECT_EQ(1, cached(store, X509_LU_CRL));
    // No directory is added here, yet the search finds the leaf: the store hands back the
    // directory lookup that load_locations already set up.
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    EXPECT_EQ(1, search(lu, X509_LU_X509, X509_get_subject_name(leaf)));
    EXPECT_EQ(2, cached(store, X509_LU_X509));
    // Loading the same file again adds nothing and still succeeds.
    EXPECT_EQ(1, X509_STORE_load_file(store, bundle.c_str()));
    EXPECT_EQ(2, cached(store, X509_LU_X509));
}

// Store URIs go through the store framework: a URI loaded at once fills
// the store, and a remembered URI is read when a search asks for a name.
TEST_F(X509Lookup, StoreUris) {
    const std::string bundle = put("bundle.pem", text_of("ca.pem"));
    EXPECT_EQ(0, X509_STORE_load_store(store, nullptr));
    X509_STORE *fresh = X509_STORE_new();
    ASSERT_NE(nullptr, fresh);
    X509_LOOKUP *lu = X509_STORE_add_lookup(fresh, X509_LOOKUP_store());
    ASSERT_NE(nullptr, lu);
    // A null URI is accepted and loads nothing.
    EXPECT_EQ(1, X509_LOOKUP_ctrl(lu, X509_L_ADD_STORE, nullptr, 0, nullptr));
    EXPECT_EQ(1, X509_LOOKUP_ctrl(lu, X509_L_ADD_STORE, bundle.c_str(), 0, nullptr));
    // Adding a URI only remembers it. The count goes from 0 to 1 with the search below, not here.
    EXPECT_EQ(0, cached(fresh, X509_LU_X509));
    EXPECT_EQ(1, search(lu, X509_LU_X509, X509_get_subject_name(ca)));
    EXPECT_EQ(1, cached(fresh, X509_LU_X509));
    X509_STORE_free(fresh);
    EXPECT_EQ(1, X509_STORE_load_store(store, bundle.c_str()));
    // The earlier lookup went with the store it belonged to, so a new one is fetched from the
    // fixture's store.
    lu = X509_STORE_add_lookup(store, X509_LOOKUP_store());
    ASSERT_NE(nullptr, lu);
    // The bundle was already loaded through load_store; loading it again succeeds and the count
    // stays at 1, since the same certificate is not cached twice.
    EXPECT_EQ(1, X509_LOOKUP_ctrl(lu, X509_L_LOAD_STORE, bundle.c_str(), 0, nullptr));
    EXPECT_EQ(1, cached(store, X509_LU_X509));
    // A URI that opens nothing loads nothing.
    EXPECT_EQ(0, X509_LOOKUP_ctrl(lu, X509_L_LOAD_STORE, (bundle + ".missing").c_str(), 0, nullptr));
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
}

// Verification through a store whose only source is a hashed directory:
// the issuer and the revocation list are found by the lookup on demand.
TEST_F(X509Lookup, VerifyThroughAHashedDirectory) {
    // One stem serves both kinds of file, as the CA is the issuer of the leaf and of the lists.
    const std::string h = hex_hash(X509_get_subject_name(ca));
    // Each row leaves out or swaps one file, so the expected error names the step that could not
    // be done. A missing list matters only when the flag asks for a revocation check: the first
    // and last rows have the same files and differ in the flag alone.
    const struct {
        const char *what;
        bool with_ca;
        const char *list;  // the ".r0" file, or none
        unsigned long flags;
        int result, error;
    } cases[] = {
        {"issuer found", true, nullptr, 0, 1, X509_V_OK},
        {"no issuer file", false, nullptr, 0, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"list without the leaf", true, "crl1.pem", X509_V_FLAG_CRL_CHECK, 1, X509_V_OK},
        {"list revoking the leaf", true, "crl2.pem", X509_V_FLAG_CRL_CHECK, 0, X509_V_ERR_CERT_REVOKED},
        {"no list file", true, nullptr, X509_V_FLAG_CRL_CHECK, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string d = subdir("v");
        if (c.with_ca) put("v/" + h + ".0", text_of("ca.pem"));
        if (c.list != nullptr) put("v/" + h + ".r0", text_of(c.list));
        X509_STORE *s = X509_STORE_new();
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(1, X509_STORE_load_path(s, d.c_str()));
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ASSERT_NE(nullptr, ctx);
        // No extra certificates are passed, so the issuer can come only from the directory.
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx, s, leaf, nullptr));
        X509_STORE_CTX_set_flags(ctx, c.flags);
        EXPECT_EQ(c.result, X509_verify_cert(ctx));
        EXPECT_EQ(c.error, X509_STORE_CTX_get_error(ctx));
        // The context works on the store, so it is freed first.
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(s);
        ERR_clear_queue();
        for (auto it = made.rbegin(); it != made.rend(); ++it) std::remove(it->c_str());
        // Forgets the paths just removed, so the next row can make "v" afresh with only its own
        // files in it.
        made.clear();
    }
}

}  // namespace
