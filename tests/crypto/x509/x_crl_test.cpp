// Revocation lists: Botan's lists (the NIST path-validation suite, the
// distribution-point and indirect cases, RSA-PSS signatures, a 160-bit CRL
// number, one without nextUpdate) decode and encode again byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/pem.h"
#include "dravik/x509_crl.h"
#include "internal/mem.h"
#include "internal/x509_crl.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

// The DER of a list file: PEM ("X509 CRL") or DER as it stands.
bytes crl_der(const std::string &rel) {
    bytes raw = read_file(std::string(VNR_CRL_TEST_DATA) + "/" + rel);
    const std::string text(raw.begin(), raw.end());
    if (text.find("-----BEGIN X509 CRL-----") == std::string::npos) return raw;
    BIO *b = BIO_new_mem_buf(raw.data(), int(raw.size()));
    unsigned char *data = nullptr;
    long len = 0;
    char *name = nullptr;
    bytes der;
    if (b && PEM_bytes_read_bio(&data, &len, &name, "X509 CRL", b, nullptr, nullptr)) der.assign(data, data + len);
    VNR_free(data);
    VNR_free(name);
    BIO_free(b);
    return der;
}

// Every list file of the copied vectors, relative to the data folder.
std::vector<std::string> crl_files() {
    std::vector<std::string> out;
    const std::filesystem::path root(VNR_CRL_TEST_DATA);
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".crl" || (name.rfind("crl", 0) == 0 && e.path().extension() == ".pem"))
            out.push_back(std::filesystem::relative(e.path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct CrlFree {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
using crl_ptr = std::unique_ptr<X509_CRL, CrlFree>;

crl_ptr decode(const bytes &der) {
    const unsigned char *p = der.data();
    X509_CRL *c = d2i_X509_CRL(nullptr, &p, long(der.size()));
    if (c && p != der.data() + der.size()) {
        X509_CRL_free(c);
        return nullptr;
    }
    return crl_ptr(c);
}

bytes encode(const X509_CRL *c) {
    unsigned char *out = nullptr;
    const int n = i2d_X509_CRL(c, &out);
    bytes r;
    if (n > 0) r.assign(out, out + n);
    VNR_free(out);
    return r;
}

class XCrlTest : public vnrtest::QueueCheckedTest {};

TEST_F(XCrlTest, BotanListsDecodeAndEncodeByteForByte) {
    const auto files = crl_files();
    ASSERT_GE(files.size(), 120u);
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const bytes der = crl_der(f);
        ASSERT_FALSE(der.empty());
        crl_ptr c = decode(der);
        ASSERT_TRUE(c) << "decode failed";
        EXPECT_EQ(der, encode(c.get()));
        EXPECT_TRUE(c->flags & EXFLAG_SET);
        EXPECT_FALSE(c->flags & EXFLAG_NO_FINGERPRINT);
    }
}

}  // namespace
