// Keys against independent implementations (x86-64 leg): keys generated
// here pass Go's Validate (tests/peers/go/rsapeer) and libgcrypt's key
// test; PKCS#1 keys made by Go (three-prime included) and by GnuTLS's
// certtool decode here and encode again to the same bytes.  A peer program
// that is not installed skips its part, saying so.

#include "rsa_keys_test_util.h"

#include "dravik/rsa_keys.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace rsakeys;

namespace {

using bytes = std::vector<unsigned char>;

#ifndef VNR_RSAPEER
#define VNR_RSAPEER ""
#endif

// A peer counts as present only if this process may execute it; both tests use this to choose
// between running a part and printing a note.
bool executable(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Looks in three fixed directories and not in PATH; the first executable hit wins, and an empty
// result means no certtool.
std::string certtool_path() {
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string p = std::string(dir) + "/certtool";
        if (executable(p)) return p;
    }
    return "";
}

// Each test works in a temporary directory of its own, so the fixed file names used below cannot
// collide between tests or parallel runs.
class RsaGenPeerTest : public vnrtest::UnitTest {
protected:
    static void SetUpTestSuite() {
        // libgcrypt requires this call before its other functions, since it also initializes the
        // library; null asks for no minimum version. The control call after it declares the set-up
        // finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        // A writable array, because mkdtemp replaces the six X's in place.
        char tmpl[] = "/tmp/rsa_gen_peer_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, std::system(cmd.c_str()));
        vnrtest::UnitTest::TearDown();
    }
    std::string file(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

void write_file(const std::string &path, const bytes &b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened reads as empty, so a comparison with a real encoding fails rather
// than passes.
bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command; its exit status.
int run(const std::string &cmd) {
    // std::system gives a wait status, not an exit code. A command ended by a signal becomes -1,
    // which no caller takes for the 0 of success.
    const int st = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// libgcrypt's key test over the parts of a two-prime key.  libgcrypt keeps
// p < q with u = p^-1 mod q: our q, our p and our iqmp = q^-1 mod p.
bool gcrypt_testkey(const RSA *rsa) {
    // BN_bn2bin writes the magnitude big-endian, which is the form GCRYMPI_FMT_USG reads.
    auto mpi = [](const BIGNUM *b) {
        bytes buf(size_t(BN_num_bytes(b)));
        BN_bn2bin(b, buf.data());
        gcry_mpi_t m = nullptr;
        gcry_mpi_scan(&m, GCRYMPI_FMT_USG, buf.data(), buf.size(), nullptr);
        return m;
    };
    // The swap leaves the coefficient unchanged. With our p = 11 and q = 5, iqmp is 5^-1 mod 11 =
    // 9 (45 = 4 * 11 + 1); libgcrypt then sees p = 5, q = 11 and needs u = 5^-1 mod 11, the same
    // 9.
    gcry_mpi_t n = mpi(RSA_get0_n(rsa)), e = mpi(RSA_get0_e(rsa)), d = mpi(RSA_get0_d(rsa)),
               p = mpi(RSA_get0_q(rsa)), q = mpi(RSA_get0_p(rsa)), u = mpi(RSA_get0_iqmp(rsa));
    gcry_sexp_t key = nullptr;
    gcry_error_t err = gcry_sexp_build(&key, nullptr, "(private-key (rsa (n %m) (e %m) (d %m) (p %m) (q %m) (u %m)))",
                                       n, e, d, p, q, u);
    // A failed build leaves key null, so the key test runs only without an error. The expression
    // holds its own copies of the numbers, hence the separate releases below.
    const bool ok = !err && gcry_pk_testkey(key) == 0;
    gcry_sexp_release(key);
    for (gcry_mpi_t m : {n, e, d, p, q, u}) gcry_mpi_release(m);
    return ok;
}

// Bytes left over after the key are not noticed here; the callers catch them by comparing the
// whole input with the new encoding.
Rsa decode(const bytes &b) {
    const unsigned char *in = b.data();
    return Rsa(d2i_RSAPrivateKey(nullptr, &in, long(b.size())));
}

TEST_F(RsaGenPeerTest, KeysGeneratedHerePassGoValidateAndLibgcryptsKeyTest) {
    const bool go = executable(VNR_RSAPEER);
    if (!go) std::printf("note: the Go peer (%s) is not built (go not found): Validate is not run\n", VNR_RSAPEER);
    struct {
        int bits, primes;
    } cases[] = {{2048, 2}, {3072, 2}, {4096, 2}, {2048, 3}, {4096, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.primes << " primes");
        Rsa rsa(RSA_new());
        Bn e = word(RSA_F4);
        ASSERT_EQ(1, RSA_generate_multi_prime_key(rsa.get(), c.bits, c.primes, e.get(), nullptr));
        EXPECT_EQ(c.bits, RSA_bits(rsa.get()));
        EXPECT_EQ(1, RSA_check_key(rsa.get()));
        // The expression built for libgcrypt has room for p, q and u only, so keys with further
        // primes are left to RSA_check_key and Go.
        if (c.primes == 2) {
            EXPECT_TRUE(gcrypt_testkey(rsa.get()));
        }
        if (!go) continue;
        const std::string path = file("ours.der");
        write_file(path, der<RSA>(rsa.get(), i2d_RSAPrivateKey));
        EXPECT_EQ(0, run(std::string(VNR_RSAPEER) + " validate -key " + path));
        // Go's own encoding of the key is ours.
        EXPECT_EQ(0, run(std::string(VNR_RSAPEER) + " reencode -key " + path + " -out " + file("go.der")));
        // Both names are reused in every round, but a go.der left from an earlier round holds
        // another key and would not match.
        EXPECT_EQ(read_file(path), read_file(file("go.der")));
    }
}

TEST_F(RsaGenPeerTest, KeysFromGoAndCerttoolDecodeAndEncodeIdentically) {
    // Counts the peers found; the test is reported as skipped only if it stays 0, so one peer is
    // enough for a real result.
    int peers = 0;
    if (executable(VNR_RSAPEER)) {
        peers++;
        struct {
            int bits, primes;
        } cases[] = {{2048, 2}, {3072, 2}, {2048, 3}, {4096, 3}};
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "Go " << c.bits << " bits, " << c.primes << " primes");
            const std::string path = file("go_key.der");
            ASSERT_EQ(0, run(std::string(VNR_RSAPEER) + " keygen -bits " + std::to_string(c.bits) + " -primes " +
                             std::to_string(c.primes) + " -out " + path));
            const bytes theirs = read_file(path);
            Rsa rsa = decode(theirs);
            ASSERT_TRUE(rsa);
            // The count leaves out p and q: a three-prime key reports 1, a two-prime key 0.
            EXPECT_EQ(c.primes - 2, RSA_get_multi_prime_extra_count(rsa.get()));
            EXPECT_EQ(1, RSA_check_key(rsa.get()));
            EXPECT_EQ(theirs, der<RSA>(rsa.get(), i2d_RSAPrivateKey));
        }
    } else {
        std::printf("note: the Go peer (%s) is not built (go not found): no Go keys\n", VNR_RSAPEER);
    }
    const std::string certtool = certtool_path();
    if (!certtool.empty()) {
        peers++;
        for (int bits : {2048, 3072}) {
            SCOPED_TRACE(testing::Message() << "certtool " << bits << " bits");
            const std::string path = file("gnutls_key.der");
            ASSERT_EQ(0, run(certtool + " --generate-privkey --rsa --bits " + std::to_string(bits) +
                             " --outder --outfile " + path));
            const bytes theirs = read_file(path);
            Rsa rsa = decode(theirs);
            ASSERT_TRUE(rsa);
            EXPECT_EQ(bits, RSA_bits(rsa.get()));
            EXPECT_EQ(1, RSA_check_key(rsa.get()));
            EXPECT_EQ(theirs, der<RSA>(rsa.get(), i2d_RSAPrivateKey));
        }
    } else {
        std::printf("note: certtool (gnutls-bin) is not installed: no GnuTLS keys\n");
    }
    if (peers == 0) GTEST_SKIP() << "neither the Go peer nor certtool is available";
}

}  // namespace
