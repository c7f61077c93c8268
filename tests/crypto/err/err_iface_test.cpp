// The error queue and the formatter through the built library's main
// interface, including the variadic forms' stubs.

#include "library_fixture.h"

#include <cstring>

using namespace vnrtest;

namespace {

class ErrIfaceTest : public LibraryTest {};

TEST_F(ErrIfaceTest, VariadicFormsReachTheirListForms) {
    DravikIFace *i = lib.iface;
    char buf[32];
    // Every call passes the interface again as its first argument. "abcd-007" has 8 characters,
    // and that length is returned.
    EXPECT_EQ(8, i->BIO_snprintf(i, buf, sizeof buf, "%s-%03d", "abcd", 7));
    EXPECT_STREQ("abcd-007", buf);
    // 12345 needs 6 bytes with its terminator and only 4 are allowed, so the result is -1 and not
    // the length that would be needed.
    EXPECT_EQ(-1, i->BIO_snprintf(i, buf, 4, "%d", 12345));

    i->ERR_clear_queue(i);
    i->ERR_start_entry(i);
    i->ERR_set_location(i, "crypto/app", 5, "main");
    i->ERR_set_reason(i, 15, 7, "n=%d %s", 3, "x");
    // The 2 is the number of texts that follow; they are appended to "n=3 x" from the formatted
    // reason.
    i->ERR_attach_texts(i, 2, " and", " more");
    const char *file = nullptr, *func = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    EXPECT_EQ((15u << 23) | 7u, i->ERR_take_oldest_code_all(i, &file, &line, &func, &data, &flags));
    EXPECT_STREQ("crypto/app", file);
    EXPECT_EQ(5, line);
    EXPECT_STREQ("main", func);
    EXPECT_STREQ("n=3 x and more", data);
    EXPECT_EQ(3, flags);
    EXPECT_EQ(0u, i->ERR_peek_oldest_code(i));
}

}  // namespace
