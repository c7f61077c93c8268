// Shared pieces of the front-end tests: a fixture with the test provider
// loaded into the default library context, and error-code helpers.
#pragma once

#include "evp_test_provider.h"
#include "test_helpers.h"

#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp.h"

#include <string>
#include <vector>

namespace evptest {

constexpr uint32_t evp_code(int reason) { return (6u << 23) | static_cast<uint32_t>(reason); }

inline std::vector<unsigned char> unhex(const std::string &h) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const unsigned char *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The test provider in the default context, so that static records fetch
// from it; every test starts and ends with an empty error queue.
class EvpTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        observed() = Observed();
        ASSERT_NE(nullptr, prov = load(nullptr, kName, provider_init));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        QueueCheckedTest::TearDown();
    }
    // The oldest error's code and data text; the queue is emptied.
    uint32_t take_error_text(std::string *text) {
        const char *data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_oldest_code_data(&data, &flags);
        (void)flags;
        if (text) *text = data ? data : "";
        ERR_clear_queue();
        return code;
    }
    VNR_PROVIDER *prov = nullptr;
};

}  // namespace evptest
