// Pass-phrase sources, the cache and the prompts through user-interface
// methods.

#include "tracking_alloc.h"
#include "unit_fixture.h"

#include "internal/err.h"
#include "internal/frame.h"
#include "internal/passphrase.h"
#include "platform/intuition.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using vnrtest::UnitTest;

// Packs a reason under the crypto library's number, the form in which ERR_take_oldest_code returns
// it. Errors raised by the UI library are packed in place with ERR_LIB_UI instead.
uint32_t code(int reason) { return vnr_err_pack(ERR_LIB_CRYPTO, reason); }

class PassphraseTest : public UnitTest {
protected:
    // The zeroed structure is the state with no source set. The error queue is emptied too, since
    // the tests compare the oldest code in it, and a leftover entry would be taken first.
    void SetUp() override {
        UnitTest::SetUp();
        std::memset(&pw, 0, sizeof pw);
        sim_requester_reset();
        ERR_clear_queue();
    }
    void TearDown() override {
        vnr_pw_clear(&pw);
        sim_requester_reset();
        UnitTest::TearDown();
    }
    // Returns the pass phrase as a string built from the reported length, so no terminator is
    // needed. A failure gives "<failed>", which keeps it apart from a valid empty pass phrase; ok
    // receives the raw result. The spare byte is not announced to the callee.
    std::string get(size_t size, int verify = 0, const VNR_PARAM *params = nullptr, int *ok = nullptr) {
        std::vector<char> buf(size + 1, 0);
        size_t len = 99;
        int r = vnr_pw_get_passphrase(buf.data(), size, &len, params, verify, &pw);
        if (ok) *ok = r;
        return r ? std::string(buf.data(), len) : std::string("<failed>");
    }
    VNR_PASSPHRASE_DATA pw;
};

TEST_F(PassphraseTest, FixedPassPhraseIsCutToTheBuffer) {
    ASSERT_EQ(1, vnr_pw_set_passphrase(&pw, reinterpret_cast<const unsigned char *>("correct horse"), 13));
    EXPECT_EQ("correct horse", get(64));
    // A short buffer is no error: 4 of the 13 bytes are returned and the call still succeeds.
    EXPECT_EQ("corr", get(4));
    // A length of zero is a valid pass phrase, unlike a null pointer, and it replaces the one set
    // before.
    ASSERT_EQ(1, vnr_pw_set_passphrase(&pw, reinterpret_cast<const unsigned char *>(""), 0));
    EXPECT_EQ("", get(8));
}

TEST_F(PassphraseTest, NullArgumentsAndMissingSourcesAreRefused) {
    EXPECT_EQ(0, vnr_pw_set_passphrase(nullptr, reinterpret_cast<const unsigned char *>("x"), 1));
    EXPECT_EQ(code(VNR_PW_R_PASSED_NULL_PARAMETER), ERR_take_oldest_code());
    EXPECT_EQ(0, vnr_pw_set_passphrase(&pw, nullptr, 1));
    EXPECT_EQ(0, vnr_pw_set_pem_password_cb(&pw, nullptr, nullptr));
    EXPECT_EQ(0, vnr_pw_set_ui_method(nullptr, UI_builtin_method(), nullptr));
    // Drops whatever the refused setters queued, so that the code taken below belongs to the
    // request itself.
    ERR_clear_queue();
    // Starts at 1 so that the 0 expected below can only come from the call.
    int ok = 1;
    get(8, 0, nullptr, &ok);
    EXPECT_EQ(0, ok);
    EXPECT_EQ(code(VNR_PW_R_PASSED_INVALID_ARGUMENT), ERR_take_oldest_code());
    EXPECT_EQ(0, vnr_pw_clear(nullptr));
}

int g_cb_calls;
// The user pointer carries the text to answer with. At most size bytes are copied, without a
// terminator, and the length goes out through len.
int library_cb(char *pass, size_t size, size_t *len, const VNR_PARAM *, void *user) {
    ++g_cb_calls;
    const char *text = static_cast<const char *>(user);
    size_t n = std::strlen(text) < size ? std::strlen(text) : size;
    std::memcpy(pass, text, n);
    *len = n;
    return 1;
}

TEST_F(PassphraseTest, CacheAnswersTheSecondAskUntilDropped) {
    char answer[] = "first answer";
    ASSERT_EQ(1, vnr_pw_set_vnr_passphrase_cb(&pw, library_cb, answer));
    vnr_pw_enable_cache(&pw);
    g_cb_calls = 0;
    EXPECT_EQ("first answer", get(64));
    // Changes the callback's answer in place; both texts have 12 characters, so the array still
    // fits. From here on, the old text can only come from the cache.
    std::strcpy(answer, "other answer");
    EXPECT_EQ("first answer", get(64));
    // The cached copy is cut to the buffer like a fixed one, and the cache still holds the whole
    // phrase.
    EXPECT_EQ("first", get(5));
    EXPECT_EQ(1, g_cb_calls);
    vnr_pw_drop_cache(&pw);
    EXPECT_EQ("other answer", get(64));
    EXPECT_EQ(2, g_cb_calls);
    // With the cache off, both requests below reach the callback, taking the count from 2 to 4.
    vnr_pw_disable_cache(&pw);
    get(64);
    get(64);
    EXPECT_EQ(4, g_cb_calls);
}

std::vector<int> g_pem_verify_flags;
// Unlike library_cb, this kind of callback returns the length as its result and is told whether it
// should verify. Each flag is recorded, so the test sees both the number of calls and their mode.
int pem_cb(char *buf, int size, int verify, void *user) {
    g_pem_verify_flags.push_back(verify);
    const char *text = static_cast<const char *>(user);
    int n = static_cast<int>(std::strlen(text));
    if (n > size) n = size;
    std::memcpy(buf, text, static_cast<size_t>(n));
    return n;
}

TEST_F(PassphraseTest, PemCallbackThroughTheWrappingMethodAndTheAdapters) {
    char answer[] = "pem secret";
    ASSERT_EQ(1, vnr_pw_set_pem_password_cb(&pw, pem_cb, answer));
    g_pem_verify_flags.clear();
    char buf[64] = {};
    EXPECT_EQ(10, vnr_pw_pem_prompt_callback(buf, sizeof buf, 0, &pw));
    // The comparison relies on the zeroed buffer, because pem_cb writes no terminator.
    EXPECT_STREQ("pem secret", buf);
    // Encrypting asks once with the read/write flag set: the wrapping
    // method leaves the verification prompt to the callback.
    size_t len = 0;
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(1, vnr_pw_callback_encrypting(buf, sizeof buf, &len, nullptr, &pw));
    EXPECT_EQ(10u, len);
    // The 0 comes from the prompt callback and the single 1 from the encrypting adapter; a
    // separate verification call would add a third entry.
    EXPECT_EQ((std::vector<int>{0, 1}), g_pem_verify_flags);
}

TEST_F(PassphraseTest, InfoOfTheWrongTypeIsRefused) {
    ASSERT_EQ(1, vnr_pw_set_ui_method(&pw, UI_builtin_method(), nullptr));
    char bytes[] = "PEM";
    // The bytes would do as text, but the entry is typed as an octet string. The entry with a null
    // key ends the array.
    VNR_PARAM params[] = {{"info", VNR_PARAM_OCTET_STRING, bytes, 3, 0}, {nullptr, 0, nullptr, 0, 0}};
    int ok = 1;
    get(32, 0, params, &ok);
    EXPECT_EQ(0, ok);
    EXPECT_EQ(code(VNR_PW_R_PASSED_INVALID_ARGUMENT), ERR_take_oldest_code());
    // The refusal comes before any requester is shown.
    EXPECT_EQ(0, sim_requester_count());
}

TEST_F(PassphraseTest, BuiltInMethodAsksInAStringRequester) {
    ASSERT_EQ(1, vnr_pw_set_ui_method(&pw, UI_builtin_method(), nullptr));
    sim_requester_script(1, "typed phrase");
    char buf[64] = {};
    EXPECT_EQ(12, vnr_pw_pvk_prompt_callback(buf, sizeof buf, 0, &pw));
    EXPECT_STREQ("typed phrase", buf);
    ASSERT_EQ(1, sim_requester_count());
    EXPECT_STREQ("Please enter pass phrase for PVK", sim_requester_shown(0)->body);
    EXPECT_EQ(1, sim_requester_shown(0)->invisible);
    EXPECT_EQ(8191u, sim_requester_shown(0)->max_chars);

    // Nothing scripted: the requester cancels and no pass phrase comes back;
    // the dialogue reports its failed read first.
    int ok = 1;
    get(32, 0, nullptr, &ok);
    EXPECT_EQ(0, ok);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_UI, UI_R_PROCESSING_ERROR), ERR_take_oldest_code());
    EXPECT_EQ(code(VNR_PW_R_UI_LIB), ERR_take_oldest_code());

    // A verification that does not match fails.
    sim_requester_script(1, "one");
    // Verification asks twice, so each prompt uses up one scripted answer.
    sim_requester_script(1, "two");
    get(32, 1, nullptr, &ok);
    EXPECT_EQ(0, ok);
}

// A reader returning -1 signals cancellation, which is reported with its own reason rather than
// VNR_PW_R_UI_LIB.
int cancelling_read(UI *, UI_STRING *) { return -1; }

TEST_F(PassphraseTest, CancellationIsReportedAsSuch) {
    UI_METHOD cancel = {"cancel", nullptr, nullptr, nullptr, cancelling_read, nullptr, nullptr, nullptr, nullptr,
                        {nullptr, 0}};
    ASSERT_EQ(1, vnr_pw_set_ui_method(&pw, &cancel, nullptr));
    int ok = 1;
    get(32, 0, nullptr, &ok);
    EXPECT_EQ(0, ok);
    EXPECT_EQ(code(VNR_PW_R_INTERRUPTED_OR_CANCELLED), ERR_take_oldest_code());
}

// Every pass-phrase copy and answer buffer is zero when it is freed.
TEST(PassphraseWiping, CopiesAndAnswerBuffersAreZeroWhenFreed) {
    // Declared before the tracker, whose callback holds references to both variables, so they
    // outlive it.
    std::vector<size_t> dirty;
    int freed = 0;
    vnrtest::TrackingAllocator tracker([&](const unsigned char *p, size_t n) {
        ++freed;
        // A pass phrase of the test left in the block?
        for (const char *secret : {"fixed", "asked once"}) {
            size_t k = std::strlen(secret);
            // Written as i + k <= n because n - k would wrap around for a block shorter than the
            // secret.
            for (size_t i = 0; i + k <= n; ++i)
                if (std::memcmp(p + i, secret, k) == 0) {
                    dirty.push_back(n);
                    break;
                }
        }
    });
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    sim_requester_reset();
    VNR_PASSPHRASE_DATA pw;
    std::memset(&pw, 0, sizeof pw);

    ASSERT_EQ(1, vnr_pw_set_passphrase(&pw, reinterpret_cast<const unsigned char *>("fixed"), 5));
    EXPECT_EQ(1, vnr_pw_clear(&pw));
    // Clearing must leave the structure all zero, which also lets it take a new source below.
    const unsigned char zero[sizeof pw] = {};
    EXPECT_EQ(0, std::memcmp(zero, &pw, sizeof pw));

    ASSERT_EQ(1, vnr_pw_set_ui_method(&pw, UI_builtin_method(), nullptr));
    vnr_pw_enable_cache(&pw);
    sim_requester_script(1, "asked once");
    sim_requester_script(1, "asked once");
    char buf[32];
    size_t len = 0;
    EXPECT_EQ(1, vnr_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 1, &pw));
    EXPECT_EQ(10u, len);
    // Releases the cached copy while the tracker is still watching, before the count is checked.
    vnr_pw_clear(&pw);
    // The fixed pass phrase, the two prompt buffers, the two requester
    // answers, the cache, the prompt text and the UI object were freed, none
    // with a pass phrase left in it.
    EXPECT_GE(freed, 7);
    for (size_t n : dirty) ADD_FAILURE() << "a block of " << n << " bytes was freed with a pass phrase in it";
    o.close();
    sim_requester_reset();
}

}  // namespace
