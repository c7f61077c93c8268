// Configuration through the built library's main interface: a program's
// load, look-ups and a module of its own, with two openers apart.

#include "library_fixture.h"

#include <cstring>

using namespace vnrtest;

namespace {

class ConfIfaceTest : public LibraryTest {};

int g_inits = 0;
int count_init(CONF_MODULE_INSTANCE *, const CONF *) { return ++g_inits; }

TEST_F(ConfIfaceTest, LoadLookUpAndRunAModule) {
    DravikIFace *i = lib.iface;
    const char text[] = "velnor_conf = m\nn = 12\n[m]\ncounter = s\n[s]\nk = v\n";
    CONF *conf = i->NCONF_new(i, i->NCONF_method_default(i));
    ASSERT_NE(nullptr, conf);
    BIO *in = i->BIO_new_mem_buf(i, text, -1);
    long line = 0;
    ASSERT_EQ(1, i->NCONF_load_bio(i, conf, in, &line));
    i->BIO_free(i, in);
    EXPECT_STREQ("v", i->NCONF_get_string(i, conf, "s", "k"));
    long n = 0;
    EXPECT_EQ(1, i->NCONF_get_number_e(i, conf, nullptr, "n", &n));
    EXPECT_EQ(12, n);
    ASSERT_EQ(1, i->CONF_module_add(i, "counter", count_init, nullptr));
    EXPECT_EQ(1, i->CONF_modules_load(i, conf, nullptr, 0));
    EXPECT_EQ(1, g_inits);

    // A second opener has its own registry: the module is unknown there.
    Opener second;
    ASSERT_TRUE(second.open());
    ASSERT_EQ(0, second.register_task());
    EXPECT_EQ(-1, second.iface->CONF_modules_load(second.iface, conf, nullptr, CONF_LOAD_NO_SHARED_OBJECT));
    second.iface->ERR_clear_queue(second.iface);
    second.unregister_task();
    second.close();

    i->CONF_modules_end(i);
    i->NCONF_free(i, conf);
}

}  // namespace
