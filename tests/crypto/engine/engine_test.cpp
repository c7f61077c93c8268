// Engines: structural and functional references through listing, lookup,
// initialisation and finishing; the list's errors; lookup of an id that is
// not listed; key loaders; controls by number and by word.

#include "test_helpers.h"

#include "dravik/engine.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/init.h"
#include "internal/engine.h"
#include "internal/err.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

constexpr uint32_t kEngine(int reason) { return (38u << 23) | static_cast<uint32_t>(reason); }
// The reason fits in the low 23 bits, so OR-ing it in leaves the library number untouched.
constexpr uint32_t kNullParam = (38u << 23) | ERR_R_PASSED_NULL_PARAMETER;

// Holds a copy of the data text, because the queue's own text lasts only until its position is
// used again.
struct Raised {
    uint32_t code;
    std::string data;
};

// Empties the queue from the oldest entry on, so element 0 is the error raised first, usually the
// cause, and the last is the one raised by the outermost call. A code of 0 means the queue is
// empty and ends the loop.
std::vector<Raised> take_errors() {
    std::vector<Raised> out;
    const char *file, *data;
    int line, flags;
    uint32_t code;
    while ((code = ERR_take_oldest_code_location_data(&file, &line, &data, &flags)) != 0)
        out.push_back({code, data && (flags & ERR_DATA_STRING) ? data : ""});
    return out;
}

int g_inits, g_finishes, g_init_result;
// Counts the call before it returns, so a refused initialisation is counted as well.
int counting_init(ENGINE *) {
    ++g_inits;
    return g_init_result;
}
int counting_finish(ENGINE *) {
    ++g_finishes;
    return 1;
}

// Returns a recognisable address that must never be read through; getting it back proves that the
// loader was reached.
EVP_PKEY *fake_loader(ENGINE *, const char *, UI_METHOD *, void *) {
    return reinterpret_cast<EVP_PKEY *>(0x10);
}

class EngineTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // Loads the reason texts that the ERR_reason_text checks compare. The queue is cleared
        // after it, so the tests start without errors.
        ERR_load_ENGINE_texts();
        ERR_clear_queue();
        g_inits = g_finishes = 0;
        g_init_result = 1;
    }
    // A null id or name leaves that field unset, which is how ListErrors builds an engine that
    // ENGINE_add refuses.
    ENGINE *make(const char *id, const char *name = "test engine") {
        ENGINE *e = ENGINE_new();
        EXPECT_NE(nullptr, e);
        if (id) ENGINE_set_id(e, id);
        if (name) ENGINE_set_name(e, name);
        return e;
    }
};

TEST_F(EngineTest, ReferencesThroughAddFindInitFinish) {
    ENGINE *e = make("counted");
    ENGINE_set_init_handler(e, counting_init);
    ENGINE_set_finish_handler(e, counting_finish);
    EXPECT_EQ(1, e->struct_ref.get());
    ASSERT_EQ(1, ENGINE_add(e));
    EXPECT_EQ(2, e->struct_ref.get());  // the list holds one

    ENGINE *found = ENGINE_by_id("counted");
    // An ordinary engine is found as the listed record itself, with one more structural reference;
    // the engine "dynamic" behaves differently, see DynamicEngineCopiesHaveTheirOwnSettings.
    ASSERT_EQ(e, found);
    EXPECT_EQ(3, e->struct_ref.get());
    EXPECT_EQ(0, e->funct_ref);

    ASSERT_EQ(1, ENGINE_init(found));
    EXPECT_EQ(1, g_inits);
    EXPECT_EQ(1, e->funct_ref);
    EXPECT_EQ(4, e->struct_ref.get());  // a functional reference holds a structural one
    ASSERT_EQ(1, ENGINE_init(found));
    EXPECT_EQ(1, g_inits);  // the init handler runs only for the first
    EXPECT_EQ(2, e->funct_ref);
    EXPECT_EQ(5, e->struct_ref.get());

    // Going from 2 to 1 functional references does not call the finish handler; the second call,
    // from 1 to 0, does.
    EXPECT_EQ(1, ENGINE_finish(found));
    EXPECT_EQ(0, g_finishes);
    EXPECT_EQ(1, ENGINE_finish(found));
    EXPECT_EQ(1, g_finishes);
    EXPECT_EQ(0, e->funct_ref);
    // Down from 5 to 3: each finish also gave back the structural reference that its functional
    // one held.
    EXPECT_EQ(3, e->struct_ref.get());

    // found and e are the same record but stand for two references, one from ENGINE_by_id and one
    // from make, so both are freed.
    EXPECT_EQ(1, ENGINE_free(found));
    EXPECT_EQ(1, ENGINE_free(e));
    EXPECT_EQ(1, e->struct_ref.get());  // only the list's
    // This releases the last reference, so e must not be used afterwards.
    EXPECT_EQ(1, ENGINE_remove(e));  // and the record goes with it
    // Null is accepted and reported as success by both release calls, so cleanup code need not
    // test for it.
    EXPECT_EQ(1, ENGINE_finish(nullptr));
    EXPECT_EQ(1, ENGINE_free(nullptr));
    EXPECT_TRUE(take_errors().empty());
}

TEST_F(EngineTest, FailingInitChangesNothing) {
    ENGINE *e = make("refuses");
    ENGINE_set_init_handler(e, counting_init);
    g_init_result = 0;
    EXPECT_EQ(0, ENGINE_init(e));
    // A refusal takes neither kind of reference, so there is nothing to finish after it.
    EXPECT_EQ(0, e->funct_ref);
    EXPECT_EQ(1, e->struct_ref.get());
    g_init_result = 7;
    // The handler's own value is passed on, so callers have to test for non-zero and not for 1.
    EXPECT_EQ(7, ENGINE_init(e));
    EXPECT_EQ(1, ENGINE_finish(e));
    ENGINE_free(e);
}

TEST_F(EngineTest, ListErrors) {
    ENGINE *a = make("same"), *b = make("same");
    ASSERT_EQ(1, ENGINE_add(a));
    EXPECT_EQ(0, ENGINE_add(b));
    auto errs = take_errors();
    // A list failure raises two errors: first the cause, then INTERNAL_LIST_ERROR from the caller
    // around it. The size is asserted first because the next lines index both.
    ASSERT_EQ(2u, errs.size());
    EXPECT_EQ(kEngine(ENGINE_R_CONFLICTING_ENGINE_ID), errs[0].code);
    EXPECT_EQ(kEngine(ENGINE_R_INTERNAL_LIST_ERROR), errs[1].code);
    // The refused engine keeps its count of 1: the list takes its reference only when the add
    // succeeds.
    EXPECT_EQ(1, b->struct_ref.get());
    ENGINE *first = ENGINE_get_first();
    EXPECT_EQ(a, first);
    // ENGINE_get_first returns a structural reference of its own, which the caller gives back.
    ENGINE_free(first);

    // An engine is removed by its record and not by its id: one called "same" is listed, but it is
    // a, so b is reported as missing.
    EXPECT_EQ(0, ENGINE_remove(b));
    errs = take_errors();
    ASSERT_EQ(2u, errs.size());
    EXPECT_EQ(kEngine(ENGINE_R_ENGINE_IS_NOT_IN_LIST), errs[0].code);
    EXPECT_EQ(kEngine(ENGINE_R_INTERNAL_LIST_ERROR), errs[1].code);
    EXPECT_STREQ("engine is not in the list", ERR_reason_text(errs[0].code));

    ENGINE *nameless = make("nameless", nullptr);
    EXPECT_EQ(0, ENGINE_add(nameless));
    EXPECT_EQ(kEngine(ENGINE_R_ID_OR_NAME_MISSING), ERR_take_oldest_code());
    EXPECT_STREQ("'id' or 'name' missing", ERR_reason_text(kEngine(ENGINE_R_ID_OR_NAME_MISSING)));
    EXPECT_EQ(0, ENGINE_add(nullptr));
    EXPECT_EQ(kNullParam, ERR_take_oldest_code());
    EXPECT_EQ(0, ENGINE_set_id(nameless, nullptr));
    EXPECT_EQ(kNullParam, ERR_take_oldest_code());
    ENGINE_free(nameless);
    ENGINE_free(b);
    // a is still in the list, which keeps its own reference, so the record survives this call.
    ENGINE_free(a);
}

TEST_F(EngineTest, IterationKeepsTheCounts) {
    ENGINE *e[3] = {make("one"), make("two"), make("three")};
    for (ENGINE *x : e) ASSERT_EQ(1, ENGINE_add(x));
    std::vector<int> before;
    // The counts are taken after the adds, so they include the list's reference.
    for (ENGINE *x : e) before.push_back(x->struct_ref.get());
    std::vector<std::string> ids;
    // ENGINE_get_next releases the engine it is given and returns the following one with a new
    // reference, so a loop that runs to the end owes nothing. A loop left early would have to free
    // the current engine.
    for (ENGINE *it = ENGINE_get_first(); it; it = ENGINE_get_next(it))
        if (std::string(it->id) != "dynamic") ids.push_back(it->id);
    std::vector<std::string> back;
    for (ENGINE *it = ENGINE_get_last(); it; it = ENGINE_get_prev(it))
        if (std::string(it->id) != "dynamic") back.push_back(it->id);
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), ids);
    EXPECT_EQ((std::vector<std::string>{"three", "two", "one"}), back);
    // Two full walks, one in each direction, must leave no reference behind and release none too
    // many.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i], e[i]->struct_ref.get());
    for (ENGINE *x : e) ENGINE_free(x);
}

TEST_F(EngineTest, UnknownIdEndsWithNoSuchEngine) {
    // Runs once with the directory variable unset and once with it set; both must end in the same
    // two errors.
    for (const char *dir : {static_cast<const char *>(nullptr), "/tmp/engines-here"}) {
        if (dir)
            setenv("VELNOR_ENGINES", dir, 1);
        else
            unsetenv("VELNOR_ENGINES");
        ERR_clear_queue();
        EXPECT_EQ(nullptr, ENGINE_by_id("no-such-id"));
        auto errs = take_errors();
        // Only the engine directory is searched, and the shared-object
        // layer merges no names, so nothing is even tried.
        ASSERT_EQ(2u, errs.size());
        EXPECT_EQ(kEngine(ENGINE_R_DSO_NOT_FOUND), errs[0].code);
        EXPECT_EQ(kEngine(ENGINE_R_NO_SUCH_ENGINE), errs[1].code);
        // The outer error carries the id that was asked for, so the message names what was
        // missing.
        EXPECT_EQ("id=no-such-id", errs[1].data);
        EXPECT_STREQ("no such engine", ERR_reason_text(errs.back().code));
    }
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    unsetenv("VELNOR_ENGINES");
    EXPECT_EQ(nullptr, ENGINE_by_id(nullptr));
    EXPECT_EQ(kNullParam, ERR_take_oldest_code());
}

TEST_F(EngineTest, KeyLoadersNeedAFunctionalReference) {
    ENGINE *e = make("loader");
    ENGINE_set_private_key_loader(e, fake_loader);
    // The loader is set, but the engine has no functional reference yet, so the call is refused
    // before the loader runs.
    EXPECT_EQ(nullptr, ENGINE_load_private_key(e, "key", nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_NOT_INITIALISED), ERR_take_oldest_code());
    ASSERT_EQ(1, ENGINE_init(e));
    EXPECT_EQ(reinterpret_cast<EVP_PKEY *>(0x10), ENGINE_load_private_key(e, "key", nullptr, nullptr));
    // Each kind of loader is separate: a private key loader does not serve public keys, and the
    // missing one is reported although the engine is initialised.
    EXPECT_EQ(nullptr, ENGINE_load_public_key(e, "key", nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_NO_LOAD_FUNCTION), ERR_take_oldest_code());
    EXPECT_EQ(0, ENGINE_load_ssl_client_cert(e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_NO_LOAD_FUNCTION), ERR_take_oldest_code());
    ENGINE_finish(e);
    ENGINE_free(e);
}

// ---- a first use on many tasks ---------------------------------------------------------

// The first initialisation of an opener lists the built-in engines on one
// task while seven others look engines up, find them or miss them and raise
// errors (which initialise too): every task finishes.  Each round uses a
// fresh opener, whose first initialisation it is.
TEST(EngineFirstUse, InitialisationBesideLookupsOnEightTasksFinishes) {
    for (int round = 0; round < 10; ++round) {
        UnitOpener fresh;
        ASSERT_TRUE(fresh.ok());
        // Written on another task and read here after all have finished.
        std::atomic<int> init_ok{0};
        on_tasks_at_once(fresh.area(), 8, [&](int i) {
            if (i == 0) {
                init_ok = VELNOR_init_crypto(VELNOR_INIT_ENGINE_ALL_BUILTIN | VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr);
                return;
            }
            for (int k = 0; k < 20; ++k) {
                // Even rounds ask for "dynamic", odd ones for "velnor". The latter may not be
                // listed yet, so a null result is no failure and there is simply nothing to free.
                if (ENGINE *e = ENGINE_by_id(k % 2 ? "velnor" : "dynamic")) ENGINE_free(e);
                EXPECT_EQ(nullptr, ENGINE_by_id("no-such-engine"));
                // Each miss raises errors; clearing them here makes the error queue part of the
                // contest in every round.
                ERR_clear_queue();
            }
        });
        EXPECT_EQ(1, init_ok.load());
        // Whatever the order of the tasks was, the engine must be listed once the initialisation
        // has returned.
        ENGINE *e = ENGINE_by_id("velnor");
        ASSERT_NE(nullptr, e);
        ENGINE_free(e);
    }
}

// ---- the dynamic engine --------------------------------------------------------------

TEST_F(EngineTest, BuiltinSetListsTheDynamicEngineOnly) {
    EXPECT_EQ(1, ENGINE_load_builtin_set());
    std::vector<std::string> ids;
    for (ENGINE *it = ENGINE_get_first(); it; it = ENGINE_get_next(it)) ids.push_back(it->id);
    EXPECT_EQ(std::vector<std::string>{"dynamic"}, ids);
    // The software engine is added by its own option and goes to the end of the list, behind
    // "dynamic".
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_ENGINE_SOFTWARE, nullptr));
    ids.clear();
    for (ENGINE *it = ENGINE_get_first(); it; it = ENGINE_get_next(it)) ids.push_back(it->id);
    EXPECT_EQ((std::vector<std::string>{"dynamic", "velnor"}), ids);
    // Listing the same engine again leaves no error behind.
    engine_load_software();
    // ENGINE_add raises two errors for an id that is already listed; neither of them may reach the
    // caller here.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(EngineTest, DynamicEngineCopiesHaveTheirOwnSettings) {
    // Looking up "dynamic" returns a fresh copy and not the listed record, so the path, id and
    // handle set on one do not show on the other.
    ENGINE *a = ENGINE_by_id("dynamic");
    ENGINE *b = ENGINE_by_id("dynamic");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_STREQ("Dynamic engine loading support", ENGINE_get_name(a));
    EXPECT_EQ(nullptr, a->pkey_asn1_meths);
    EXPECT_EQ(nullptr, a->load_ssl_client_cert);
    // This engine exists to be given commands; it has to load another one before anything can be
    // initialised.
    EXPECT_EQ(0, ENGINE_init(a));  // never initialisable

    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(a, "SO_PATH", "/x/y", 0));
    // b has no path and no id: LOAD gives 0 without an error of its own and
    // keeps the handle, so every later command is refused.
    ERR_clear_queue();
    // Contrast with a below: here the handle stays, so the following ID command meets
    // ALREADY_LOADED.
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(b, "LOAD", nullptr, 0));
    EXPECT_TRUE(take_errors().empty());
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(b, "ID", "x", 0));
    EXPECT_EQ(kEngine(ENGINE_R_ALREADY_LOADED), ERR_take_oldest_code());

    // a has a path: LOAD fails with "dso not found" and leaves no handle.
    for (int i = 0; i < 2; ++i) {
        // The second round proves that no handle was left by the first: otherwise it would end in
        // ALREADY_LOADED and not in the same error.
        EXPECT_EQ(0, ENGINE_ctrl_cmd_string(a, "LOAD", nullptr, 0));
        auto errs = take_errors();
        ASSERT_FALSE(errs.empty());
        // Only the last error is checked, because lower layers may raise their own before it.
        EXPECT_EQ(kEngine(ENGINE_R_DSO_NOT_FOUND), errs.back().code);
    }
    ENGINE_free(a);
    ENGINE_free(b);
}

TEST_F(EngineTest, DynamicEngineCommandArguments) {
    ENGINE *d = ENGINE_by_id("dynamic");
    ASSERT_NE(nullptr, d);
    // 2 is accepted just below, so 3 is the first value past the upper end.
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(d, "LIST_ADD", "3", 0));
    EXPECT_EQ(kEngine(ENGINE_R_INVALID_ARGUMENT), ERR_take_oldest_code());
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(d, "LIST_ADD", "2", 0));
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(d, "DIR_LOAD", "0", 0));
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(d, "DIR_ADD", "", 0));
    EXPECT_EQ(kEngine(ENGINE_R_INVALID_ARGUMENT), ERR_take_oldest_code());
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(d, "DIR_ADD", "Dravik:more", 0));
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(d, "NO_VCHECK", "1", 0));
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(d, "SO_PATH", "", 0));  // clears the path
    // A command by number goes straight to the engine's handler, which reports it as not
    // implemented; a command by word would fail earlier, at the search for its name.
    EXPECT_EQ(0, ENGINE_ctrl(d, 299, 0, nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_CTRL_COMMAND_NOT_IMPLEMENTED), ERR_take_oldest_code());
    // The argument is checked against the command's flags before the command runs, so nothing is
    // loaded here. ID below shows the opposite case, an input that is required but missing.
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(d, "LOAD", "x", 0));
    EXPECT_EQ(kEngine(ENGINE_R_COMMAND_TAKES_NO_INPUT), ERR_take_oldest_code());
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(d, "ID", nullptr, 0));
    EXPECT_EQ(kEngine(ENGINE_R_COMMAND_TAKES_INPUT), ERR_take_oldest_code());
    ENGINE_free(d);
}

// ---- controls ------------------------------------------------------------------------

int echo_ctrl(ENGINE *, int cmd, long i, void *, void (*)(void)) { return cmd == 201 ? static_cast<int>(i) : 1; }

// The table ends at the entry with number 0 and a null name. The numbers rise with a gap after
// 201, so 202 and 207 serve as unknown commands. COUNT has no description, which lets the queries
// show how a null one is reported.
constexpr ENGINE_CMD_DEF kTable[] = {
    {200, "PATH", "a path", ENGINE_CMD_STRING},
    {201, "COUNT", nullptr, ENGINE_CMD_NUMERIC},
    {206, "GO", "go", ENGINE_CMD_NO_INPUT},
    {0, nullptr, nullptr, 0},
};

TEST_F(EngineTest, QueriesWithoutAControlHandler) {
    ENGINE *e = make("plain");
    // Asking whether there is a handler is a plain question: the answer 0 raises no error. The
    // other queries return -1 and raise one, while a real command number returns 0 and raises one.
    EXPECT_EQ(0, ENGINE_ctrl(e, ENGINE_Q_HAS_CTRL, 0, nullptr, nullptr));
    EXPECT_TRUE(take_errors().empty());
    EXPECT_EQ(-1, ENGINE_ctrl(e, ENGINE_Q_FIRST_CMD, 0, nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_NO_CONTROL_FUNCTION), ERR_take_oldest_code());
    EXPECT_EQ(0, ENGINE_ctrl(e, 200, 0, nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_NO_CONTROL_FUNCTION), ERR_take_oldest_code());
    // The last argument marks the command as optional, so its absence counts as success. The same
    // call with 0 there fails on the next line.
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(e, "PATH", "p", 1));
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(e, "PATH", "p", 0));
    EXPECT_EQ(kEngine(ENGINE_R_INVALID_CMD_NAME), ERR_take_oldest_code());
    ENGINE_free(e);
}

TEST_F(EngineTest, CommandTableQueries) {
    ENGINE *e = make("table");
    ENGINE_set_ctrl_handler(e, echo_ctrl);
    ENGINE_set_cmd_table(e, kTable);
    EXPECT_EQ(1, ENGINE_ctrl(e, ENGINE_Q_HAS_CTRL, 0, nullptr, nullptr));
    // Walks the table: first 200, then 200 leads to 201, 201 to 206, and 206 to 0, which marks the
    // end and is not an error.
    EXPECT_EQ(200, ENGINE_ctrl(e, ENGINE_Q_FIRST_CMD, 0, nullptr, nullptr));
    EXPECT_EQ(201, ENGINE_ctrl(e, ENGINE_Q_NEXT_CMD, 200, nullptr, nullptr));
    EXPECT_EQ(206, ENGINE_ctrl(e, ENGINE_Q_NEXT_CMD, 201, nullptr, nullptr));
    EXPECT_EQ(0, ENGINE_ctrl(e, ENGINE_Q_NEXT_CMD, 206, nullptr, nullptr));
    EXPECT_EQ(-1, ENGINE_ctrl(e, ENGINE_Q_NAME_LEN, 202, nullptr, nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_INVALID_CMD_NUMBER), ERR_take_oldest_code());
    // Lengths leave out the terminating zero: "COUNT" is 5, so a buffer for it needs 6 bytes.
    EXPECT_EQ(5, ENGINE_ctrl(e, ENGINE_Q_NAME_LEN, 201, nullptr, nullptr));
    char buf[16];
    EXPECT_EQ(5, ENGINE_ctrl(e, ENGINE_Q_NAME, 201, buf, nullptr));
    EXPECT_STREQ("COUNT", buf);
    EXPECT_EQ(0, ENGINE_ctrl(e, ENGINE_Q_DESC_LEN, 201, nullptr, nullptr));
    // A missing description reads as an empty text of length 0. buf held "COUNT" before, so the
    // check below proves that the terminator is written.
    EXPECT_EQ(0, ENGINE_ctrl(e, ENGINE_Q_DESC, 201, buf, nullptr));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(6, ENGINE_ctrl(e, ENGINE_Q_DESC, 200, buf, nullptr));
    EXPECT_STREQ("a path", buf);
    EXPECT_EQ(ENGINE_CMD_NO_INPUT, ENGINE_ctrl(e, ENGINE_Q_CMD_FLAGS, 206, nullptr, nullptr));
    EXPECT_EQ(206, ENGINE_ctrl(e, ENGINE_Q_CMD_BY_NAME, 0, const_cast<char *>("GO"), nullptr));
    // Names are matched with their case, so "go" is not "GO".
    EXPECT_EQ(-1, ENGINE_ctrl(e, ENGINE_Q_CMD_BY_NAME, 0, const_cast<char *>("go"), nullptr));
    EXPECT_EQ(kEngine(ENGINE_R_INVALID_CMD_NAME), ERR_take_oldest_code());
    EXPECT_EQ(-1, ENGINE_ctrl(e, ENGINE_Q_NAME, 201, nullptr, nullptr));
    EXPECT_EQ(kNullParam, ERR_take_oldest_code());
    EXPECT_EQ(1, ENGINE_cmd_is_executable(e, 206));
    // 207 is not in the table, and an unknown number counts as not executable.
    EXPECT_EQ(0, ENGINE_cmd_is_executable(e, 207));
    ENGINE_free(e);
}

TEST_F(EngineTest, CommandsByName) {
    ENGINE *e = make("named");
    ENGINE_set_ctrl_handler(e, echo_ctrl);
    ENGINE_set_cmd_table(e, kTable);
    // The whole text has to be a number; the leading 12 is not taken on its own.
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(e, "COUNT", "12x", 0));
    EXPECT_EQ(kEngine(ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER), ERR_take_oldest_code());
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(e, "COUNT", "", 0));
    EXPECT_EQ(kEngine(ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER), ERR_take_oldest_code());
    // More than a 64-bit long can hold: overflow is refused and not cut to the largest value.
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(e, "COUNT", "99999999999999999999999", 0));
    EXPECT_EQ(kEngine(ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER), ERR_take_oldest_code());
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(e, "COUNT", "12", 0));  // echo_ctrl returns 12
    // The handler's result is reduced to success or failure: above 0 becomes 1, anything else 0. A
    // negative count therefore reads as failure although the handler did run.
    EXPECT_EQ(0, ENGINE_ctrl_cmd_string(e, "COUNT", "-3", 0));  // ... and -3
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(e, "PATH", "anything", 0));
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(e, "GO", nullptr, 0));
    // The number goes directly to the handler here: 4 comes back as 4 and counts as success, 0 in
    // the next line as failure.
    EXPECT_EQ(1, ENGINE_ctrl_cmd(e, "COUNT", 4, nullptr, nullptr, 0));
    EXPECT_EQ(0, ENGINE_ctrl_cmd(e, "COUNT", 0, nullptr, nullptr, 0));

    // An unknown optional command succeeds and empties the whole queue.
    VNR_RAISE(ERR_LIB_ENGINE, ENGINE_R_NO_REFERENCE);
    EXPECT_EQ(1, ENGINE_ctrl_cmd_string(e, "NOPE", "x", 1));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(1, ENGINE_ctrl_cmd(e, "NOPE", 0, nullptr, nullptr, 1));
    // Without the optional flag the same unknown word fails and leaves its error in the queue.
    EXPECT_EQ(0, ENGINE_ctrl_cmd(e, "NOPE", 0, nullptr, nullptr, 0));
    EXPECT_EQ(kEngine(ENGINE_R_INVALID_CMD_NAME), ERR_take_oldest_code());
    ENGINE_free(e);
}

}  // namespace
