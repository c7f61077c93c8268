// The user-interface framework: sessions, prompt records, method tables,
// processing through a method's hooks, the password reader and the
// pass-phrase callback wrapper.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "internal/ui.h"

#include <memory>
#include <string>

namespace {

using vnrtest::UnitTest;

struct UiFree {
    void operator()(UI *ui) const { UI_free(ui); }
};
using UiPtr = std::unique_ptr<UI, UiFree>;

class UiLibTest : public UnitTest {};

std::string take_prompt(char *p) {
    std::string s = p ? p : "(null)";
    CRYPTO_dealloc(p, __FILE__, __LINE__);
    return s;
}

TEST_F(UiLibTest, ConstructPromptWithoutAHook) {
    const struct {
        const char *desc, *name, *expect;
    } cases[] = {{"pass phrase", "key.pem", "Please enter pass phrase for key.pem"},
                 {"pass phrase", nullptr, "Please enter pass phrase"},
                 {nullptr, "key.pem", "(null)"}};
    UiPtr ui(UI_new_method(UI_null()));
    for (const auto &c : cases) {
        EXPECT_EQ(c.expect, take_prompt(UI_construct_prompt(ui.get(), c.desc, c.name)));
        EXPECT_EQ(c.expect, take_prompt(UI_construct_prompt(nullptr, c.desc, c.name)));
    }
}

}  // namespace
