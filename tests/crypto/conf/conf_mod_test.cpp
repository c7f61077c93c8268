// Configuration modules: running a configuration's modules, loading the
// configuration file, finishing, the list splitter and the "ssl_conf" sets.

#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "dravik/init.h"
#include "internal/conf.h"
#include "internal/err.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vnrtest;

namespace {

// Runs configuration modules from text in memory or from files in a temporary directory, and
// checks what was started, finished and reported. The callbacks of the test module record into the
// global g_probe, which SetUp resets together with the directory, the environment variable and the
// error queue. A test registers the module, loads a configuration with load() or writes one with
// put(), runs it, and compares g_probe and take_errors() with what it expects. Module instances
// and registrations belong to the library and not to the fixture, so tests that need the finish
// step call CONF_modules_end themselves.
struct Probe {
    int init_result = 1;
    int inits = 0;
    int finishes = 0;
    std::vector<std::string> values;
};
Probe g_probe;

// Counts and records before returning, so a refused start shows up in inits and values too. The
// value is the text to the right of the module's name in the configuration.
int probe_init(CONF_MODULE_INSTANCE *md, const CONF *) {
    g_probe.inits++;
    g_probe.values.push_back(CONF_module_instance_get_value(md));
    return g_probe.init_result;
}
void probe_finish(CONF_MODULE_INSTANCE *) { g_probe.finishes++; }

// Receives the elements of CONF_parse_list; result is what the callback answers, and 0 ends the
// split.
struct Entries {
    std::vector<std::pair<std::string, int>> seen;
    int result = 1;
};
// An empty element arrives as a null pointer and is stored as "<null>". The others are built from
// pointer and length, because an element inside the list ends at len and not at a terminator.
int collect(const char *elem, int len, void *arg) {
    auto *e = static_cast<Entries *>(arg);
    e->seen.emplace_back(elem ? std::string(elem, len) : "<null>", len);
    return e->result;
}

class ConfModTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        g_probe = Probe{};
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/vnr_confmod_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        // Names starting with "Dravik:" now lead to the temporary directory. The variable is unset
        // as well, because it would select another default file.
        sim_set_dravik_dir(dir_.c_str());
        unsetenv("VELNOR_CONF");
        ERR_clear_queue();
    }
    void TearDown() override {
        NCONF_free(conf_);
        unsetenv("VELNOR_CONF");
        sim_set_dravik_dir(nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
        UnitTest::TearDown();
    }
    void put(const std::string &name, const std::string &text) const {
        std::ofstream f(dir_ + "/" + name, std::ios::binary);
        f << text;
    }
    // Replaces the fixture's configuration: the pointer from an earlier load() is dead after this
    // call, and TearDown frees the last one. The check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    const CONF *load(const std::string &text) {
        NCONF_free(conf_);
        conf_ = NCONF_new(nullptr);
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(1, NCONF_load_bio(conf_, in, nullptr));
        BIO_free(in);
        return conf_;
    }
    // Empties the queue from the oldest entry on, so errs[0] is the first cause and later entries
    // are the wider reports. Data that is not marked as a string is returned as empty text.
    static std::vector<std::pair<int, std::string>> take_errors() {
        std::vector<std::pair<int, std::string>> out;
        const char *file, *data;
        int line, flags;
        uint32_t code;
        while ((code = ERR_take_oldest_code_location_data(&file, &line, &data, &flags)) != 0)
            out.emplace_back(vnr_err_code_reason(code), data && (flags & ERR_DATA_STRING) ? data : "");
        return out;
    }
    std::string dir_;
    CONF *conf_ = nullptr;
};

TEST_F(ConfModTest, ModuleSectionLookup) {
    // Without a velnor_conf entry, or without any configuration, there is nothing to run and the
    // load succeeds.
    EXPECT_EQ(1, CONF_modules_load(load("k = v\n"), nullptr, 0));
    EXPECT_EQ(1, CONF_modules_load(nullptr, nullptr, 0));

    EXPECT_EQ(0, CONF_modules_load(load("velnor_conf = main\n"), nullptr, 0));
    auto errs = take_errors();
    ASSERT_EQ(1u, errs.size());
    EXPECT_EQ(CONF_R_VELNOR_CONF_REFERENCES_MISSING_SECTION, errs[0].first);
    EXPECT_EQ("velnor_conf=main", errs[0].second);
    // The silent flag drops the report but not the failure: the result is still 0.
    EXPECT_EQ(0, CONF_modules_load(conf_, nullptr, CONF_LOAD_SILENT));
    EXPECT_TRUE(take_errors().empty());

    // An application name selects its own entry, else velnor_conf with 0x20.
    ASSERT_EQ(1, CONF_module_add("probe", probe_init, probe_finish));
    load("app = app_sect\nvelnor_conf = main\n[app_sect]\nprobe = a\n[main]\nprobe = m\n");
    // "app" has its own entry and runs app_sect, giving "a". "other" has none: with the
    // default-section flag it falls back to velnor_conf and gives "m", without the flag it runs
    // nothing and still succeeds.
    EXPECT_EQ(1, CONF_modules_load(conf_, "app", 0));
    EXPECT_EQ(1, CONF_modules_load(conf_, "other", CONF_LOAD_DEFAULT_SECTION));
    EXPECT_EQ(1, CONF_modules_load(conf_, "other", 0));
    EXPECT_EQ((std::vector<std::string>{"a", "m"}), g_probe.values);
    CONF_modules_end();
}

TEST_F(ConfModTest, ModulesAreFoundByPrefix) {
    ASSERT_EQ(1, CONF_module_add("probe_module", probe_init, probe_finish));
    load("velnor_conf = m\n[m]\nprobe_module.2 = first\nprobe = second\n");
    EXPECT_EQ(1, CONF_modules_load(conf_, nullptr, 0));
    // Both lines reach the one registered module: "probe_module.2" loses the part from the dot on,
    // and "probe" is enough as the beginning of "probe_module".
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), g_probe.values);
    EXPECT_EQ(0, g_probe.finishes);
    CONF_modules_end();
    // One finish for each of the two instances, and not before the end.
    EXPECT_EQ(2, g_probe.finishes);
    // After the end the same configuration initialises its modules again.
    EXPECT_EQ(1, CONF_modules_load(conf_, nullptr, 0));
    // The registration outlives the end, so the second run adds two more starts.
    EXPECT_EQ(4, g_probe.inits);
    CONF_modules_end();
    EXPECT_EQ(4, g_probe.finishes);
}

TEST_F(ConfModTest, UnknownModules) {
    load("velnor_conf = m\n[m]\nnosuch = s\n[s]\npath = /lib/x.so\n");
    // The name is not registered, so a shared object is tried next, at the path from the module's
    // section. That attempt and the unknown name each leave an error.
    EXPECT_EQ(-1, CONF_modules_load(conf_, nullptr, 0));
    auto errs = take_errors();
    ASSERT_EQ(2u, errs.size());
    EXPECT_EQ(CONF_R_ERROR_LOADING_DSO, errs[0].first);
    EXPECT_EQ("module=nosuch, path=/lib/x.so", errs[0].second);
    EXPECT_EQ(CONF_R_UNKNOWN_MODULE_NAME, errs[1].first);
    EXPECT_EQ("module=nosuch", errs[1].second);

    // With no shared object tried, only the unknown name is reported.
    EXPECT_EQ(-1, CONF_modules_load(conf_, nullptr, CONF_LOAD_NO_SHARED_OBJECT));
    errs = take_errors();
    ASSERT_EQ(1u, errs.size());
    EXPECT_EQ(CONF_R_UNKNOWN_MODULE_NAME, errs[0].first);

    // Silent removes the report of the unknown name; the one from the failed shared object
    // remains.
    EXPECT_EQ(-1, CONF_modules_load(conf_, nullptr, CONF_LOAD_SILENT));
    errs = take_errors();
    ASSERT_EQ(1u, errs.size());
    EXPECT_EQ(CONF_R_ERROR_LOADING_DSO, errs[0].first);

    // With 0x01 the failure does not stop the load.
    EXPECT_EQ(1, CONF_modules_load(conf_, nullptr, CONF_LOAD_IGNORE_ERRORS));
    // The ignored failure leaves nothing in the queue either.
    EXPECT_TRUE(take_errors().empty());
}

TEST_F(ConfModTest, FailedInitIsFinishedAtOnce) {
    ASSERT_EQ(1, CONF_module_add("probe", probe_init, probe_finish));
    g_probe.init_result = 0;
    load("velnor_conf = m\n[m]\nprobe = sect\n");
    // A start that returns 0 counts as failed, fails the whole load and is followed at once by the
    // finish callback.
    EXPECT_EQ(-1, CONF_modules_load(conf_, nullptr, 0));
    EXPECT_EQ(1, g_probe.inits);
    EXPECT_EQ(1, g_probe.finishes);
    auto errs = take_errors();
    ASSERT_EQ(1u, errs.size());
    EXPECT_EQ(CONF_R_MODULE_INITIALIZATION_ERROR, errs[0].first);
    // The text shows -1 although the callback returned 0, and pads the number to eight characters.
    EXPECT_EQ("module=probe, value=sect retcode=-1      ", errs[0].second);
    // The failed instance is not kept: the end finishes nothing more.
    CONF_modules_end();
    EXPECT_EQ(1, g_probe.finishes);
}

TEST_F(ConfModTest, LoadingTheConfigurationFile) {
    char *file = CONF_default_config_file();
    ASSERT_NE(nullptr, file);
    EXPECT_STREQ("Dravik:velnor.cnf", file);
    // The name is allocated for the caller, who has to free it in both cases.
    CRYPTO_dealloc(file, __FILE__, __LINE__);
    setenv("VELNOR_CONF", "Dravik:other.cnf", 1);
    file = CONF_default_config_file();
    EXPECT_STREQ("Dravik:other.cnf", file);
    CRYPTO_dealloc(file, __FILE__, __LINE__);
    unsetenv("VELNOR_CONF");

    // The directory is still empty here, so the default file is missing; only the flag turns that
    // into success.
    EXPECT_EQ(1, CONF_modules_load_config(nullptr, nullptr, CONF_LOAD_IGNORE_MISSING_FILE));
    EXPECT_TRUE(take_errors().empty());
    EXPECT_EQ(0, CONF_modules_load_config(nullptr, nullptr, 0));
    auto errs = take_errors();
    ASSERT_FALSE(errs.empty());
    // Only the newest entry is compared, so earlier ones from opening the file do not matter.
    EXPECT_EQ(CONF_R_NO_SUCH_FILE, errs.back().first);
    // An empty file name succeeds although there is still no file: it means that nothing is to be
    // loaded.
    EXPECT_EQ(1, CONF_modules_load_config("", nullptr, 0));

    // A failing module: the default flags hide it, diagnostics show it.
    put("velnor.cnf", "velnor_conf = m\n[m]\nnosuch = x\n");
    EXPECT_EQ(1, CONF_modules_load_config(nullptr, nullptr, 0x32));
    EXPECT_TRUE(take_errors().empty());
    put("velnor.cnf", "config_diagnostics = 1\nvelnor_conf = m\n[m]\nnosuch = x\n");
    // Same flags and same failing module as before; the config_diagnostics line alone turns the
    // result into -1 and keeps the errors.
    EXPECT_EQ(-1, CONF_modules_load_config(nullptr, nullptr, 0x32));
    errs = take_errors();
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(CONF_R_UNKNOWN_MODULE_NAME, errs.back().first);
    // The file switched this on in the library context, which TearDown does not reset.
    VNR_LIB_CTX_set_conf_diagnostics(nullptr, 0);
}

TEST_F(ConfModTest, LoadedAtInitialisationOnce) {
    // Registered before the first request, because that request loads the file and has to find the
    // module.
    ASSERT_EQ(1, CONF_module_add("probe", probe_init, probe_finish));
    put("velnor.cnf", "velnor_conf = m\n[m]\nprobe = at_init\n");
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr));
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr));
    EXPECT_EQ(1, g_probe.inits);
    EXPECT_EQ((std::vector<std::string>{"at_init"}), g_probe.values);
    // Later requests load nothing.
    EXPECT_EQ(1, vnr_config_load_once(nullptr));
    // The count stays at 1 after two initialisations and a direct request, although each of them
    // reports success.
    EXPECT_EQ(1, g_probe.inits);
}

TEST_F(ConfModTest, MissingFileAtInitialisationIsIgnored) {
    // No velnor.cnf was written in this test, yet the call succeeds and queues nothing.
    EXPECT_EQ(1, VELNOR_configure("app"));
    EXPECT_TRUE(take_errors().empty());
}

TEST_F(ConfModTest, ParseList) {
    // With nospc set, " a , ,b" gives "a", an empty element and "b"; without it, " a , b " keeps
    // its blanks and gives two elements of length 3. A trailing separator yields a last empty
    // element, and a separator of 0 leaves the text whole.
    const struct {
        const char *text;
        int sep;
        int nospc;
        std::vector<std::pair<std::string, int>> want;
    } cases[] = {
        {" a , ,b", ',', 1, {{"a", 1}, {"<null>", 0}, {"b", 1}}},
        {"", ',', 1, {{"<null>", 0}}},
        {" a , b ", ',', 0, {{" a ", 3}, {" b ", 3}}},
        {"a,", ',', 1, {{"a", 1}, {"<null>", 0}}},
        {"a:b", 0, 1, {{"a:b", 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Entries e;
        EXPECT_EQ(1, CONF_parse_list(c.text, c.sep, c.nospc, collect, &e));
        EXPECT_EQ(c.want, e.seen);
    }
    Entries stop;
    stop.result = 0;
    // The callback's 0 becomes the result, and "b" is never delivered.
    EXPECT_EQ(0, CONF_parse_list("a,b", ',', 1, collect, &stop));
    EXPECT_EQ(1u, stop.seen.size());
    EXPECT_EQ(0, CONF_parse_list(nullptr, ',', 1, collect, &stop));
    EXPECT_EQ(CONF_R_LIST_CANNOT_BE_NULL, vnr_err_code_reason(ERR_peek_newest_code()));
}

TEST_F(ConfModTest, SslConfSetsKeepTheirCommandsInOrder) {
    load("velnor_conf = m\n[m]\nssl_conf = tls_sect\n[tls_sect]\nserver = server_cmds\nclient = client_cmds\n"
         "[server_cmds]\nMinProtocol = TLSv1.2\n1.CipherString = HIGH\na.b.c = x\n"
         "[client_cmds]\n1.Options = A\n2.Options = B\nOptions = C\n");
    ASSERT_EQ(1, CONF_modules_load(conf_, nullptr, 0));
    size_t idx = 99;
    // Set names are matched with case, and a null name finds nothing.
    EXPECT_EQ(0, vnr_ssl_conf_find_set("Server", &idx));
    EXPECT_EQ(0, vnr_ssl_conf_find_set(nullptr, &idx));
    ASSERT_EQ(1, vnr_ssl_conf_find_set("server", &idx));
    const char *name;
    size_t count;
    const SSL_CONF_COMMAND_PAIR *cmds = vnr_ssl_conf_get_set(idx, &name, &count);
    EXPECT_STREQ("server", name);
    const std::vector<std::pair<std::string, std::string>> want_server = {
        {"MinProtocol", "TLSv1.2"}, {"CipherString", "HIGH"}, {"b.c", "x"}};
    std::vector<std::pair<std::string, std::string>> got;
    for (size_t i = 0; i < count; i++) {
        const char *cmd, *arg;
        vnr_ssl_conf_get_command(cmds, i, &cmd, &arg);
        got.emplace_back(cmd, arg);
    }
    // The part up to the first dot is dropped from a command: "1.CipherString" becomes
    // "CipherString" and "a.b.c" becomes "b.c".
    EXPECT_EQ(want_server, got);
    ASSERT_EQ(1, vnr_ssl_conf_find_set("client", &idx));
    cmds = vnr_ssl_conf_get_set(idx, &name, &count);
    // The number prefixes keep the keys apart, so one command can occur three times; the arguments
    // stay in file order.
    ASSERT_EQ(3u, count);
    EXPECT_STREQ("Options", cmds[0].cmd);
    EXPECT_STREQ("B", cmds[1].arg);
    EXPECT_STREQ("C", cmds[2].arg);

    // A second configuration replaces the sets.
    load("velnor_conf = m\n[m]\nssl_conf = t\n[t]\nother = c\n[c]\nx = 1\n");
    ASSERT_EQ(1, CONF_modules_load(conf_, nullptr, 0));
    EXPECT_EQ(0, vnr_ssl_conf_find_set("server", &idx));
    EXPECT_EQ(1, vnr_ssl_conf_find_set("other", &idx));
    CONF_modules_end();
    // Ending the modules discards the sets as well.
    EXPECT_EQ(0, vnr_ssl_conf_find_set("other", &idx));
}

TEST_F(ConfModTest, SslConfRefusesMissingSections) {
    const struct {
        const char *text;
        int reason;
        const char *data;
    } cases[] = {
        {"velnor_conf = m\n[m]\nssl_conf = nowhere\n", CONF_R_SSL_SECTION_NOT_FOUND, "section=nowhere"},
        {"velnor_conf = m\n[m]\nssl_conf = t\n[t]\ns = nowhere\n", CONF_R_SSL_COMMAND_SECTION_NOT_FOUND,
         "name=s, value=nowhere"},
        {"velnor_conf = m\n[m]\nssl_conf = t\n[t]\ns = e\n[e]\n", CONF_R_SSL_COMMAND_SECTION_EMPTY,
         "name=s, value=e"},
        {"velnor_conf = m\n[m]\nssl_conf = t\n[t]\n", CONF_R_SSL_SECTION_EMPTY, "section=t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ERR_clear_queue();
        load(c.text);
        // Each case leaves two errors: first the exact reason with the section or name, then the
        // general one for the failed module.
        EXPECT_EQ(-1, CONF_modules_load(conf_, nullptr, 0));
        auto errs = take_errors();
        ASSERT_EQ(2u, errs.size());
        EXPECT_EQ(c.reason, errs[0].first);
        EXPECT_EQ(c.data, errs[0].second);
        EXPECT_EQ(CONF_R_MODULE_INITIALIZATION_ERROR, errs[1].first);
        size_t idx;
        // No set remains from a refused configuration, not even for the name that was being read.
        EXPECT_EQ(0, vnr_ssl_conf_find_set("s", &idx));
    }
}

// The "oid_section" module: the objects its section names exist after the
// configuration file is loaded, and are found by identifier and by name.
TEST_F(ConfModTest, OidSectionCreatesObjects) {
    put("oids.cnf",
        "velnor_conf = m\n[m]\noid_section = my_oids\n[my_oids]\n"
        "vnrConfOid = Conf Test Object , 1.3.6.1.4.1.99999.7\nvnrConfOid2 = 1.3.6.1.4.1.99999.8\n");
    // Here the text comes from a file and not through load(), so conf_ stays null.
    ASSERT_EQ(1, CONF_modules_load_config("Dravik:oids.cnf", nullptr, 0));
    EXPECT_TRUE(take_errors().empty());

    // With 1 the text is taken as a dotted identifier; the look-ups below pass 0 so that names are
    // accepted.
    ASN1_OBJECT *obj = OBJ_txt2obj("1.3.6.1.4.1.99999.7", 1);
    ASSERT_NE(nullptr, obj);
    const int nid = OBJ_object2nid(obj);
    ASN1_OBJECT_free(obj);
    EXPECT_NE(0, nid);
    EXPECT_EQ(nid, OBJ_sn2nid("vnrConfOid"));
    // The text before the comma becomes the long name. An entry without a comma uses its key for
    // both names, as vnrConfOid2 shows below.
    EXPECT_STREQ("Conf Test Object", OBJ_nid2longname(nid));
    obj = OBJ_txt2obj("Conf Test Object", 0);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(nid, OBJ_object2nid(obj));
    ASN1_OBJECT_free(obj);
    obj = OBJ_txt2obj("vnrConfOid2", 0);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(OBJ_text2nid("1.3.6.1.4.1.99999.8"), OBJ_object2nid(obj));
    EXPECT_STREQ("vnrConfOid2", OBJ_nid2longname(OBJ_object2nid(obj)));
    ASN1_OBJECT_free(obj);
}

TEST_F(ConfModTest, OidSectionFailures) {
    const struct {
        const char *text;
        int reason;
        const char *kept;  // an entry before the failing one, still created
    } cases[] = {
        {"velnor_conf = m\n[m]\noid_section = nowhere\n", ASN1_R_ERROR_LOADING_SECTION, nullptr},
        {"velnor_conf = m\n[m]\noid_section = s\n[s]\nvnrKept = 1.3.6.1.4.1.99999.9\nvnrBad = Name ,\n",
         ASN1_R_ADDING_OBJECT, "vnrKept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ERR_clear_queue();
        load(c.text);
        // Accepts 0 as well as a negative result; the reasons are checked separately.
        EXPECT_GE(0, CONF_modules_load(conf_, nullptr, 0));
        auto errs = take_errors();
        ASSERT_EQ(2u, errs.size());
        EXPECT_EQ(c.reason, errs[0].first);
        EXPECT_EQ(CONF_R_MODULE_INITIALIZATION_ERROR, errs[1].first);
        if (c.kept) {
            // Objects are created entry by entry and not taken back: vnrKept stays although
            // vnrBad, with nothing after its comma, fails the load.
            EXPECT_NE(0, OBJ_sn2nid(c.kept));
        }
        EXPECT_EQ(0, OBJ_sn2nid("vnrBad"));
    }
}

}  // namespace
