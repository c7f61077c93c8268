// Certificate requests exchanged with independent implementations (native
// leg): requests GnuTLS's certtool writes at test time (RSA, P-256 and
// Ed25519 keys, with and without an extension request, in DER and in its
// "NEW CERTIFICATE REQUEST" PEM) decode, re-encode byte for byte, verify
// under their own key and give the extensions GnuTLS reads from them;
// requests built and signed here pass gnutls_x509_crq_verify, certtool
// --crq-info and Go 1.19's ParseCertificateRequest with CheckSignature; and
// a certificate made from a request verifies with GnuTLS and Go and carries
// a positive serial.

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_req.h"
#include "der_bytes.h"
#include "peer_commands.h"
#include "test_helpers.h"
#include "x509_req_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

using namespace vnrtest::req;

constexpr int kNidChallengePassword = 54;
constexpr int kNidSubjectAltName = 85;
constexpr int kNidKeyUsage = 83;

bytes as_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// The last argument of 1 asks for the dotted number even when the object has a registered name, so
// the text can be compared with the OID strings GnuTLS gives.
std::string oid_text(const ASN1_OBJECT *obj) {
    char buf[128];
    OBJ_obj2text(buf, sizeof buf, obj, 1);
    return buf;
}

// The OIDs of the extensions GnuTLS reads from a DER request, in order.
std::vector<std::string> gnutls_extension_oids(const bytes &der, bool *verified) {
    std::vector<std::string> out;
    gnutls_x509_crq_t crq;
    *verified = false;
    // Both a failed init and a refused import leave the list empty and verified false. An empty
    // list is also right for a request without extensions, so callers must check verified as well
    // as the list.
    if (gnutls_x509_crq_init(&crq) < 0) return out;
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()), unsigned(der.size())};
    if (gnutls_x509_crq_import(crq, &d, GNUTLS_X509_FMT_DER) == 0) {
        *verified = gnutls_x509_crq_verify(crq, 0) == 0;
        // The loop has no count to go by: GnuTLS answers an index past the last extension with a
        // negative code, and that ends it. With two extensions, indexes 0 and 1 are stored and
        // index 2 breaks out.
        for (unsigned i = 0;; ++i) {
            char oid[128];
            // The call takes the buffer's capacity in size and writes the text's length back to
            // it, so size must be set afresh in each round.
            size_t size = sizeof oid;
            unsigned critical = 0;
            if (gnutls_x509_crq_get_extension_info(crq, i, oid, &size, &critical) < 0) break;
            out.push_back(oid);
        }
    }
    gnutls_x509_crq_deinit(crq);
    return out;
}

// Checks a self-signed certificate by giving it as its own single CA. The call's return code tells
// only that the check ran and status holds the verdict, so both must be zero; status starts at 1
// so that it can't pass by being left unset.
bool gnutls_verifies_cert(const bytes &der, bool *positive_serial) {
    gnutls_x509_crt_t crt;
    *positive_serial = false;
    if (gnutls_x509_crt_init(&crt) < 0) return false;
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()), unsigned(der.size())};
    unsigned status = 1;
    bool ok = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) == 0 &&
              gnutls_x509_crt_verify(crt, &crt, 1, 0, &status) == 0 && status == 0;
    unsigned char serial[64];
    size_t size = sizeof serial;
    // In a DER INTEGER the top bit of the first octet is the sign, so a serial starting 0x7f
    // counts as positive and one starting 0x80 as negative. The size is that of the encoded
    // octets, including a leading zero if there is one.
    if (gnutls_x509_crt_get_serial(crt, serial, &size) == 0 && size > 0)
        *positive_serial = (serial[0] & 0x80) == 0 && size <= 20;
    gnutls_x509_crt_deinit(crt);
    return ok;
}

// The exit status of a command, -1 when it did not run to an end.
int run(const std::string &cmd) {
    // std::system gives a wait status, not an exit code. A child ended by a signal gives -1 here,
    // while a program the shell can't find gives the shell's own 127, so neither can be taken for
    // an expected 0 or 1.
    const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The base SetUp runs before either skip, and a skip in SetUp keeps the test body from running.
// The tests reuse fixed file names in the scratch directory, so each round overwrites the files of
// the round before.
class X509ReqPeer : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
        if (!dir_.ok()) GTEST_SKIP() << "no scratch directory";
    }
    vnrtest::ScratchDir dir_;
};

// Each row describes one kind of key twice: as certtool options, and as the type, group and bits
// given to generate. A bits value of 0 goes with keys whose size follows from the type or group;
// digestless rows are signed with a null digest.
const struct {
    const char *what, *certtool_key, *type, *group;
    int bits;
    bool digestless;
} kKeys[] = {
    {"RSA-2048", "--key-type=rsa --bits=2048", "RSA", nullptr, 2048, false},
    {"P-256", "--key-type=ecdsa --curve=secp256r1", "EC", "P-256", 0, false},
    {"Ed25519", "--key-type=ed25519", "ED25519", nullptr, 0, true},
};

TEST_F(X509ReqPeer, CerttoolRequestsReadHere) {
    {
        // The streams live in a block of their own, so both templates are flushed and closed
        // before certtool opens them.
        std::ofstream t(dir_.file("req.tmpl"));
        t << "cn = \"certtool request\"\norganization = \"Dravik\"\ndns_name = \"req.example\"\n"
             "signing_key\ntls_www_client\nchallenge_password = \"sesame\"\n";
        std::ofstream p(dir_.file("plain.tmpl"));
        // The plain template still has a challenge password, so the request without extensions is
        // not one without attributes.
        p << "cn = \"certtool request\"\nchallenge_password = \"sesame\"\n";
    }
    for (const auto &k : kKeys) {
        const std::string key = dir_.file("k.pem");
        vnrtest::command_output("certtool --generate-privkey " + std::string(k.certtool_key) + " --outfile " + key);
        for (const bool with_ext : {true, false}) {
            SCOPED_TRACE(std::string(k.what) + (with_ext ? " with" : " without") + " an extension request");
            // The flag that leaves out the extension request is joined to the plain template's
            // path only, inside the parentheses; the output options are appended to either form
            // afterwards.
            const std::string base = "certtool --generate-request --load-privkey " + key + " --template " +
                                     (with_ext ? dir_.file("req.tmpl") : dir_.file("plain.tmpl") + " --no-crq-extensions");
            vnrtest::command_output(base + " --outder --outfile " + dir_.file("r.der"));
            // This second run signs anew, and an ECDSA signature may differ from run to run. The
            // PEM request is therefore verified by itself below and not compared with r.der.
            vnrtest::command_output(base + " --outfile " + dir_.file("r.pem"));
            const bytes der = as_bytes(vnrtest::slurp_file(dir_.file("r.der")));
            ASSERT_FALSE(der.empty());
            const unsigned char *p = der.data();
            req_ptr r(d2i_X509_REQ(nullptr, &p, long(der.size())));
            ASSERT_TRUE(r);
            // The decoder moves p past what it read, so equality with the end shows that no bytes
            // were left over.
            EXPECT_EQ(p, der.data() + der.size());
            EXPECT_EQ(vnrtest::der_allocated(r.get(), i2d_X509_REQ), der);
            EXPECT_EQ(X509_REQ_verify(r.get(), X509_REQ_get0_pubkey(r.get())), 1);
            EXPECT_GE(X509_REQ_get_attr_by_NID(r.get(), kNidChallengePassword, -1), 0);

            bool verified = false;
            const std::vector<std::string> theirs = gnutls_extension_oids(der, &verified);
            EXPECT_TRUE(verified);
            // A request without extensions must give an empty list here, not null; null is the
            // answer for a failed read.
            exts_ptr mine(X509_REQ_get_extensions(r.get()));
            ASSERT_TRUE(mine);
            std::vector<std::string> ours;
            for (int i = 0; i < VELNOR_sk_count(mine.get()); ++i)
                ours.push_back(oid_text(X509_EXTENSION_get_object(X509v3_get_ext(mine.get(), i))));
            EXPECT_EQ(ours, theirs);
            // Without this check two empty lists would agree and pass even for the request that
            // does ask for extensions.
            EXPECT_EQ(ours.empty(), !with_ext);

            // certtool's PEM carries the older label.
            const std::string pem = vnrtest::slurp_file(dir_.file("r.pem"));
            EXPECT_NE(pem.find("-----BEGIN NEW CERTIFICATE REQUEST-----"), std::string::npos);
            BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
            req_ptr from_pem(PEM_read_bio_X509_REQ(b, nullptr, nullptr, nullptr));
            BIO_free(b);
            ASSERT_TRUE(from_pem);
            EXPECT_EQ(X509_REQ_verify(from_pem.get(), X509_REQ_get0_pubkey(from_pem.get())), 1);
        }
    }
}

TEST_F(X509ReqPeer, SignedHereAcceptedByGnutlsAndGo) {
    const bool have_go = vnrtest::have_peer_program(VNR_REQPEER);
    for (const auto &k : kKeys) {
        SCOPED_TRACE(k.what);
        pkey_ptr key = generate(k.type, k.group, k.bits);
        ASSERT_TRUE(key);
        req_ptr r = make_request(key.get(), "built here");
        ASSERT_TRUE(r);
        // The length of -1 has the string measured up to its terminator. Attributes and extensions
        // are part of what is signed, so both are added before X509_REQ_sign.
        ASSERT_EQ(X509_REQ_add1_attr_by_NID(r.get(), kNidChallengePassword, MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char *>("sesame"), -1),
                  1);
        exts_ptr exts = ext_list({ext(kNidSubjectAltName, "300d820b7265712e6578616d706c65"), ext(kNidKeyUsage, "03020780")});
        ASSERT_EQ(X509_REQ_add_extensions(r.get(), exts.get()), 1);
        ASSERT_GT(X509_REQ_sign(r.get(), key.get(), k.digestless ? nullptr : EVP_sha256()), 0);
        const bytes der = vnrtest::der_allocated(r.get(), i2d_X509_REQ);
        ASSERT_FALSE(der.empty());

        bool verified = false;
        const std::vector<std::string> theirs = gnutls_extension_oids(der, &verified);
        EXPECT_TRUE(verified) << "gnutls_x509_crq_verify refuses it";
        // GnuTLS must list subjectAltName and then keyUsage, the order in which ext_list was given
        // them and not the order of their numbers.
        EXPECT_EQ(theirs, (std::vector<std::string>{"2.5.29.17", "2.5.29.15"}));
        const std::string path = dir_.put("here.der", der);
        EXPECT_NE(vnrtest::command_output("certtool --crq-info --inder --infile " + path).find("Self signature: verified"),
                  std::string::npos)
            << "certtool --crq-info does not verify it";
        if (have_go) {
            EXPECT_EQ(run(std::string(VNR_REQPEER) + " check-req " + path), 0) << "Go refuses it";
        }

        // One flipped signature bit: GnuTLS and Go refuse it too.
        bytes bad = der;
        // The signature BIT STRING is the last field of a request, so the third byte from the end
        // lies inside the signature value. Changing one bit there leaves every tag and length as
        // it was: the request still parses and only its signature is wrong.
        bad[bad.size() - 3] ^= 0x01;
        gnutls_extension_oids(bad, &verified);
        EXPECT_FALSE(verified);
        if (have_go) {
            // Exactly 1 is expected, not just a nonzero status, so a program that crashed or did
            // not start can't pass for one that refused the request.
            EXPECT_EQ(run(std::string(VNR_REQPEER) + " check-req " + dir_.put("bad.der", bad)), 1);
        }
    }
    // The skip comes after the loop, so the GnuTLS checks have run by then; a failure they
    // recorded still fails the test.
    if (!have_go) GTEST_SKIP() << "Go's reqpeer is not built: GnuTLS only";
}

TEST_F(X509ReqPeer, CertificateFromRequestAcceptedByGnutlsAndGo) {
    const bool have_go = vnrtest::have_peer_program(VNR_REQPEER);
    for (const auto &k : kKeys) {
        SCOPED_TRACE(k.what);
        pkey_ptr key = generate(k.type, k.group, k.bits);
        ASSERT_TRUE(key);
        req_ptr r = make_request(key.get(), "from a request");
        ASSERT_TRUE(r);
        // The same key that the request carries signs the certificate, which makes it self-signed;
        // gnutls_verifies_cert relies on that.
        cert_ptr x(X509_REQ_to_X509(r.get(), 30, key.get()));
        ASSERT_TRUE(x);
        const bytes der = vnrtest::der_allocated(x.get(), i2d_X509);
        bool positive = false;
        EXPECT_TRUE(gnutls_verifies_cert(der, &positive)) << "GnuTLS refuses it";
        EXPECT_TRUE(positive) << "GnuTLS reads no positive serial of at most 20 octets";
        const std::string path = dir_.put("cert.der", der);
        if (have_go) {
            // The certificate is its own issuer, so one file serves for both arguments.
            EXPECT_EQ(run(std::string(VNR_REQPEER) + " check-cert " + path + " " + path), 0) << "Go refuses it";
        }
    }
    if (!have_go) GTEST_SKIP() << "Go's reqpeer is not built: GnuTLS only";
}

}  // namespace
