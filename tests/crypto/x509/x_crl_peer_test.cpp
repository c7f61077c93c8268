// Revocation lists made by independent peers: GnuTLS certtool (RSA-2048 and
// P-256 issuers, revoked serials, a CRL number), Botan's X509_CA (the
// library: its command line makes no lists; a P-256 issuer, random serials
// with reason codes, a CRL number) and Go's x509.CreateRevocationList
// (tests/peers/go/crlpeer: random 20-octet serials with reason codes, a CRL
// number, an issuing distribution point) decode, encode again byte for
// byte and verify with the issuer's key (1, and not 1 once a signature bit
// is flipped); the issuer, the times, the CRL number, the extensions and
// every entry agree with what Go's x509.ParseRevocationList reads from the
// same bytes.  Native leg only; skips when a peer is missing.

#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/ecdsa.h>
#include <botan/pkcs10.h>
#include <botan/x509_ca.h>
#include <botan/x509_key.h>
#include <botan/x509self.h>

#include <chrono>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/pem.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "internal/mem.h"
#include "internal/x509_crl.h"
#include "peer_commands.h"
#include "test_helpers.h"

#ifndef VNR_CRLPEER
#define VNR_CRLPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

bytes bytes_of(const std::string &s) { return bytes(s.begin(), s.end()); }

std::string hex(const unsigned char *p, size_t n) {
    // The digits are lower case because our_view's text is compared as a whole with crlpeer's
    // output. The high half of an octet comes first: 0xa7 gives 'a' (10) and then '7'.
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// A signed integer in Go's big.Int Text(16) form.
std::string int_text(const ASN1_INTEGER *a) {
    BIGNUM *bn = ASN1_INTEGER_as_BN(a, nullptr);
    char *h = bn ? BN_bn2hex(bn) : nullptr;
    // A failed conversion leaves "?", which passes through the steps below unchanged and so shows
    // up as a mismatch with Go's text, not as a crash.
    std::string s(h ? h : "?");
    VNR_free(h);
    BN_free(bn);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool neg = !s.empty() && s[0] == '-';
    std::string mag = neg ? s.substr(1) : s;
    // Hex from a big number comes in whole octets, Go's text without leading zeros, so "07" must
    // become "7" and "80ff" stay as it is. The bound of size minus one keeps the last digit: for
    // "00" the search finds nothing, one character is erased and "0" remains.
    mag.erase(0, std::min(mag.find_first_not_of('0'), mag.size() - 1));
    return (neg ? "-" : "") + mag;
}

long long unix_of(const ASN1_TIME *t) {
    // An absent or unreadable time gives -1. timegm takes the broken-down time as UTC, so the
    // result does not depend on the time zone of the machine, as mktime's would.
    struct tm tm {};
    if (!t || !ASN1_TIME_to_tm(t, &tm)) return -1;
    return (long long)timegm(&tm);
}

template <class T>
bytes der_of(const T *v, int (*i2d)(const T *, unsigned char **)) {
    // A null output pointer asks the encoder to allocate the buffer, which is freed here once
    // copied. On failure the result is empty, so a comparison with real DER fails.
    unsigned char *out = nullptr;
    const int n = i2d(v, &out);
    bytes b;
    if (n > 0) b.assign(out, out + n);
    VNR_free(out);
    return b;
}

// What Go's ParseRevocationList answers, in crlpeer's line form, made from
// our decoding.
std::string our_view(X509_CRL *crl) {
    // Order and spelling of the lines are part of the contract with crlpeer: check_list compares
    // the two texts as one string, so a line added or moved here needs the same change in the Go
    // program.
    std::ostringstream o;
    const bytes issuer = der_of(X509_CRL_get_issuer(crl), i2d_X509_NAME);
    o << "issuer " << hex(issuer.data(), issuer.size()) << "\n";
    o << "this " << unix_of(X509_CRL_get0_lastUpdate(crl)) << "\n";
    if (X509_CRL_get0_nextUpdate(crl))
        o << "next " << unix_of(X509_CRL_get0_nextUpdate(crl)) << "\n";
    else
        o << "next none\n";
    // This reads the number the decoder derived and stored in the list. The extension it came from
    // is written as raw octets in the loop below, so both the derived value and the wire form are
    // compared.
    o << "number " << (crl->crl_number ? int_text(crl->crl_number) : "none") << "\n";
    for (int i = 0; i < X509_CRL_get_ext_count(crl); ++i) {
        X509_EXTENSION *e = X509_CRL_get_ext(crl, i);
        char oid[80];
        // The last argument asks for the dotted numeric form. With names from the object table the
        // text could not agree with the numbers Go prints.
        OBJ_obj2text(oid, sizeof oid, X509_EXTENSION_get_object(e), 1);
        const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(e);
        o << "ext " << oid << " " << (X509_EXTENSION_get_critical(e) ? "true" : "false") << " "
          << hex(ASN1_STRING_get_data(v), size_t(ASN1_STRING_get_length(v))) << "\n";
    }
    VELNOR_SK *revoked = X509_CRL_get_REVOKED(crl);
    // A list without entries has no positive count, so the loop body does not run and no entry
    // line is written. The entries are printed in the order in which the stack holds them at this
    // moment.
    for (int i = 0; i < VELNOR_sk_count(revoked); ++i) {
        auto *r = static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i));
        o << "entry " << int_text(X509_REVOKED_get0_serialNumber(r)) << " "
          << unix_of(X509_REVOKED_get0_revocationDate(r)) << " " << X509_REVOKED_get_ext_count(r) << "\n";
    }
    o << "end\n";
    return o.str();
}

struct CrlFree {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};

// Fixture for the three peers. check_list does the common work; a failed ASSERT in it returns from
// check_list alone, so the calling test goes on to its next list.
class XCrlPeerTest : public vnrtest::BuiltinProvidersTest {
protected:
    // The checks every peer's list passes: byte-for-byte re-encoding, the
    // signature, agreement with Go, and the lookup of each entry.
    void check_list(const std::string &path, EVP_PKEY *issuer_key, long expected_entries) {
        SCOPED_TRACE(path);
        const bytes der = bytes_of(vnrtest::slurp_file(path));
        const unsigned char *p = der.data();
        std::unique_ptr<X509_CRL, CrlFree> crl(d2i_X509_CRL(nullptr, &p, long(der.size())));
        ASSERT_TRUE(crl);
        // The decoder moves p past what it consumed. Ending exactly at the end of the buffer shows
        // that no octets were left over, which the decoder by itself would not report.
        ASSERT_EQ(der.data() + der.size(), p);
        EXPECT_EQ(der, der_of(crl.get(), i2d_X509_CRL));
        // An unknown critical extension would set EXFLAG_CRITICAL, and an extension that does not
        // decode EXFLAG_INVALID. The critical distribution point in Go's lists therefore has to be
        // recognised to pass here.
        EXPECT_EQ(0u, crl->flags & (EXFLAG_INVALID | EXFLAG_CRITICAL));
        // A list without entries leaves the field out (no stack).
        EXPECT_EQ(expected_entries, std::max(0, VELNOR_sk_count(X509_CRL_get_REVOKED(crl.get()))));
        EXPECT_EQ(1, X509_CRL_verify(crl.get(), issuer_key));

        if (vnrtest::have_peer_program(VNR_CRLPEER)) {
            const std::string go = vnrtest::command_output(std::string(VNR_CRLPEER) + " parse " + path);
            // This comparison has to come before the lookups below. The first lookup sorts the
            // stack by serial number, while Go reports the entries in wire order, so random
            // serials would no longer line up.
            EXPECT_EQ(go, our_view(crl.get()));
        }
        VELNOR_SK *revoked = X509_CRL_get_REVOKED(crl.get());
        for (int i = 0; i < VELNOR_sk_count(revoked); ++i) {
            auto *r = static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i));
            X509_REVOKED *found = nullptr;
            EXPECT_EQ(1, X509_CRL_get0_by_serial(crl.get(), &found, X509_REVOKED_get0_serialNumber(r)));
            // Comparing pointers shows that the lookup hands out the list's own entry and not a
            // copy, so there is nothing to free.
            EXPECT_EQ(r, found);
        }

        // One flipped bit of the signature value fails the verification.
        bytes bad = der;
        // The signature is the last field of a list, so the fifth octet from the end lies in its
        // value: in the RSA number, or in the second integer of an ECDSA signature. Tags and
        // lengths stay intact, and the changed list must still decode.
        bad[bad.size() - 5] ^= 0x01;
        p = bad.data();
        std::unique_ptr<X509_CRL, CrlFree> flipped(d2i_X509_CRL(nullptr, &p, long(bad.size())));
        ASSERT_TRUE(flipped);
        // Either kind of failure is accepted, a plain mismatch or an error, as long as the result
        // is not 1. Errors this may have queued are cleared next, so that they do not carry over
        // to the following list.
        EXPECT_NE(1, X509_CRL_verify(flipped.get(), issuer_key));
        ERR_clear_queue();
    }
};

// Returns null when the text holds no readable key. The caller owns the result; the test below
// wraps it in KeyFree and checks it before use.
EVP_PKEY *private_key_pem(const std::string &path) {
    const std::string pem = vnrtest::slurp_file(path);
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *k = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return k;
}

TEST_F(XCrlPeerTest, CerttoolListsDecodeVerifyAndAgreeWithGo) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool not found";
    struct Issuer {
        const char *name, *keyopts;
    };
    for (const Issuer is : {Issuer{"RSA-2048", "--key-type rsa --bits 2048"}, Issuer{"P-256", "--key-type ecdsa --curve secp256r1"}}) {
        SCOPED_TRACE(is.name);
        // Both rounds use the same file names, so each issuer gets a directory of its own.
        vnrtest::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string q = " >/dev/null 2>&1";
        const std::string key = dir.file("ca.key"), ca = dir.file("ca.pem");
        ASSERT_EQ(0, std::system(("certtool --generate-privkey " + std::string(is.keyopts) + " --outfile " + key + q).c_str()));
        // certtool reads from the template what it would otherwise ask for. The two key usages
        // match what the issuer does later: sign the leaf certificates and sign the list.
        dir.put("ca.tmpl", bytes_of("cn = \"certtool CRL issuer\"\norganization = \"Dravik tests\"\nserial = 1\n"
                                    "expiration_days = 3650\nca\ncert_signing_key\ncrl_signing_key\n"));
        ASSERT_EQ(0, std::system(("certtool --generate-self-signed --load-privkey " + key + " --template " +
                                  dir.file("ca.tmpl") + " --outfile " + ca + q).c_str()));
        // Three certificates to revoke: serials of one octet, one with the
        // high bit set (a leading zero octet) and one of 20 octets.
        const char *serials[] = {"7", "0x80ff", "0x7a1b2c3d4e5f60718293a4b5c6d7e8f901234567"};
        std::string revoked;
        for (int i = 0; i < 3; ++i) {
            const std::string t = dir.file("leaf" + std::to_string(i) + ".tmpl");
            dir.put("leaf" + std::to_string(i) + ".tmpl",
                    bytes_of("cn = \"leaf\"\nserial = " + std::string(serials[i]) + "\nexpiration_days = 365\n"));
            const std::string out = dir.file("leaf" + std::to_string(i) + ".pem");
            // The leaves reuse the issuer's key pair, which saves making three more. The list
            // names certificates by serial number, so their keys do not matter to it.
            ASSERT_EQ(0, std::system(("certtool --generate-certificate --load-privkey " + key +
                                      " --load-ca-certificate " + ca + " --load-ca-privkey " + key + " --template " +
                                      t + " --outfile " + out + q).c_str()));
            // The PEM blocks are joined into one file, from which certtool makes one entry for
            // each certificate; hence the three entries expected below.
            revoked += vnrtest::slurp_file(out);
        }
        dir.put("revoked.pem", bytes_of(revoked));
        dir.put("crl.tmpl", bytes_of("crl_next_update = 30\ncrl_number = 4711\n"));
        const std::string list = dir.file("crl.der");
        // --outder is needed because check_list hands the file to the DER decoder as it stands,
        // without looking for PEM.
        ASSERT_EQ(0, std::system(("certtool --generate-crl --load-ca-privkey " + key + " --load-ca-certificate " + ca +
                                  " --load-certificate " + dir.file("revoked.pem") + " --template " +
                                  dir.file("crl.tmpl") + " --outder --outfile " + list + q).c_str()));
        std::unique_ptr<EVP_PKEY, KeyFree> pkey(private_key_pem(key));
        ASSERT_TRUE(pkey);
        check_list(list, pkey.get(), 3);
    }
}

TEST_F(XCrlPeerTest, GoListsDecodeVerifyAndAgreeWithGo) {
    // The whole test is skipped here, because the peer makes the lists. In check_list a missing
    // peer leaves out just the comparison with Go, and the other checks still run.
    if (!vnrtest::have_peer_program(VNR_CRLPEER)) GTEST_SKIP() << "the Go peer is not built (go not found)";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // With 0 the entry field is absent, with 1 it is at its smallest. With 64, at about 37 octets
    // for serial and time (22 + 15), the entries pass 2,300 octets and need a two-octet DER
    // length.
    for (int n : {0, 1, 64}) {
        SCOPED_TRACE(n);
        const std::string list = dir.file("go.crl"), spki = dir.file("go.spki");
        // One run writes both files, so the public key belongs to this list. The names are reused
        // from round to round, which is why both are read again after the call.
        ASSERT_EQ(0, std::system((std::string(VNR_CRLPEER) + " make -n " + std::to_string(n) + " -crl " + list +
                                  " -key " + spki).c_str()));
        const bytes key = bytes_of(vnrtest::slurp_file(spki));
        const unsigned char *p = key.data();
        std::unique_ptr<EVP_PKEY, KeyFree> pkey(d2i_PUBKEY(nullptr, &p, long(key.size())));
        ASSERT_TRUE(pkey);
        check_list(list, pkey.get(), n);
        // The distribution point Go wrote: present, critical, a full name.
        const bytes der = bytes_of(vnrtest::slurp_file(list));
        p = der.data();
        std::unique_ptr<X509_CRL, CrlFree> crl(d2i_X509_CRL(nullptr, &p, long(der.size())));
        ASSERT_TRUE(crl);
        // The comparison is exact: besides being present, the distribution point may not be
        // limited to one kind of certificate, be indirect, carry reasons or be marked invalid.
        EXPECT_EQ(uint32_t(IDP_PRESENT), crl->idp_flags);
        ASSERT_NE(nullptr, crl->issuing_dist_point);
        ASSERT_NE(nullptr, crl->issuing_dist_point->distpoint);
        EXPECT_EQ(0, crl->issuing_dist_point->distpoint->type);
        EXPECT_EQ(4242, ASN1_INTEGER_to_long(crl->crl_number));
        ASSERT_NE(nullptr, crl->authority_key_id);
    }
}

TEST_F(XCrlPeerTest, BotanListsDecodeVerifyAndAgreeWithGo) {
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    Botan::AutoSeeded_RNG rng;
    Botan::ECDSA_PrivateKey key(rng, Botan::EC_Group("secp256r1"));
    Botan::X509_Cert_Options opts("Botan CRL issuer/US/Dravik tests");
    // Without this mark the self-signed certificate would be an ordinary one, and Botan's X509_CA
    // refuses an issuer certificate that is not for a CA.
    opts.CA_key();
    const Botan::X509_Certificate ca_cert = Botan::X509::create_self_signed_cert(opts, key, "SHA-256", rng);
    Botan::X509_CA ca(ca_cert, key, "SHA-256", rng);
    const auto now = std::chrono::system_clock::now();
    std::vector<Botan::CRL_Entry> entries;
    const Botan::CRL_Code codes[] = {Botan::CRL_Code::KEY_COMPROMISE, Botan::CRL_Code::SUPERSEDED,
                                     Botan::CRL_Code::CESSATION_OF_OPERATION};
    for (int i = 0; i < 3; ++i) {
        Botan::X509_Cert_Options leaf_opts("leaf " + std::to_string(i) + "/US/Dravik tests");
        const Botan::PKCS10_Request req = Botan::X509::create_cert_req(leaf_opts, key, "SHA-256", rng);
        const Botan::X509_Certificate leaf =
            ca.sign_request(req, rng, Botan::X509_Time(now), Botan::X509_Time(now + std::chrono::hours(24 * 365)));
        entries.emplace_back(leaf, codes[i]);
    }
    for (size_t n : {size_t(0), entries.size()}) {
        SCOPED_TRACE(n);
        // new_crl signs an empty list, which serves the round with n = 0. For the other round
        // update_crl signs a successor holding the three entries, so both ways Botan makes lists
        // are covered.
        Botan::X509_CRL crl = ca.new_crl(rng, 3600);
        if (n) crl = ca.update_crl(crl, entries, rng, 3600);
        const std::vector<uint8_t> der = crl.BER_encode();
        const std::string list = dir.put("botan.crl", bytes(der.begin(), der.end()));
        // Although key is a private key, Botan's X509::BER_encode writes its public half as a
        // SubjectPublicKeyInfo, the form d2i_PUBKEY reads.
        const std::vector<uint8_t> spki = Botan::X509::BER_encode(key);
        const unsigned char *p = spki.data();
        std::unique_ptr<EVP_PKEY, KeyFree> pkey(d2i_PUBKEY(nullptr, &p, long(spki.size())));
        ASSERT_TRUE(pkey);
        check_list(list, pkey.get(), long(n));
    }
}

}  // namespace
