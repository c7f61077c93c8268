// TLS feature extensions (RFC 7633) written by GnuTLS's certtool: read and
// printed here as status_request and status_request_v2, and the same
// features read from configuration text give certtool's bytes (native
// leg; skipped when certtool is absent).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "peer_commands.h"
#include "test_helpers.h"
#include "v3_ext_der.h"

#include "dravik/conf.h"
#include "dravik/x509.h"
#include "dravik/x509v3.h"

namespace {

using v3der::bytes;

class TlsFeaturePeer : public vnrtest::QueueCheckedTest {};

// Checks both directions against certtool for each feature set: its extension is decoded and
// printed here, then the extension made here from text is compared with its bytes.
TEST_F(TlsFeaturePeer, CerttoolFeaturesReadAndWritten) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string key = dir.file("k.pem");
    vnrtest::command_output("certtool --generate-privkey --key-type=ed25519 --outfile " + key);
    const struct {
        // Feature numbers as written to the certtool template: 5 is status_request and 17 is
        // status_request_v2.
        std::vector<int> features;
        const char *conf;   // the same features as configuration text
        const char *pairs;  // their one-line form here
    } rows[] = {
        {{5}, "status_request", "status_request"},
        {{17}, "17", "status_request_v2"},
        {{5, 17}, "STATUS_REQUEST, status_request_v2", "status_request, status_request_v2"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.conf);
        const std::string tmpl = dir.file("t.cfg"), cert = dir.file("c.der");
        {
            // The block closes the stream, so the template is complete on disk before certtool
            // reads it. Each feature gets its own tls_feature line, in the order of the row.
            std::ofstream t(tmpl);
            t << "cn = \"tls feature peer\"\nexpiration_days = 30\n";
            for (int f : r.features) t << "tls_feature = " << f << "\n";
        }
        // Template and certificate keep the same file names for all rows and are overwritten each
        // time; the key is made once, before the loop.
        vnrtest::command_output("certtool --generate-self-signed --load-privkey " + key + " --template " + tmpl +
                                " --outder --outfile " + cert);
        const std::string der = vnrtest::slurp_file(cert);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
        X509 *x = d2i_X509(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, x);
        // 1020 is the NID of the TLS feature extension, and -1 starts the search at the first
        // extension.
        const int loc = X509_get_ext_by_NID(x, 1020, -1);
        ASSERT_GE(loc, 0) << "certtool wrote the TLS feature extension";
        X509_EXTENSION *ext = X509_get_ext(x, loc);
        // ext and peer point into x, so x is freed last, after the comparison below.
        const ASN1_OCTET_STRING *peer = X509_EXTENSION_get_data(ext);

        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, X509V3_EXT_print(b, ext, 0, 0));
        // A number with a known name prints as that name: the row written as "17" gives
        // "status_request_v2".
        EXPECT_EQ(r.pairs, vnrtest::drain(b));
        BIO_free(b);

        X509_EXTENSION *mine = X509V3_EXT_conf_nid(nullptr, nullptr, 1020, r.conf);
        ASSERT_NE(nullptr, mine);
        const ASN1_OCTET_STRING *ours = X509_EXTENSION_get_data(mine);
        // Equal bytes mean the same numbers in the same order and the same DER form.
        EXPECT_EQ(bytes(peer->data, peer->data + peer->length), bytes(ours->data, ours->data + ours->length));
        X509_EXTENSION_free(mine);
        X509_free(x);
    }
}

}  // namespace
