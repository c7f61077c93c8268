// The task registry: the double-hashed task table, registration tags, the
// error-number location, environment lookups and the purge at an opener's
// last Close.

#include "unit_fixture.h"

#include "dravik/rand.h"
#include "dravik/tasktags.h"
#include "internal/frame.h"

#include <cstdlib>
#include <string>
#include <thread>

using namespace vnrtest;

namespace {

// Zeroed memory comes from calloc and goes back through free. Neither hook reads its first
// argument, so the tables here are created with a null last argument.
void *plain_alloc(void *, size_t n) { return std::calloc(1, n); }
void plain_free(void *, void *p) { std::free(p); }

// Eight entries push a 7-slot table to 15 slots, and taking five out leaves three and brings it
// back to 7. Every surviving key must still be found after each resize, since a new size changes
// where keys hash.
TEST(TaskTable, GrowsAfterEightEntriesAndShrinksBackToItsInitialSize) {
    TASK_TABLE *t = task_table_create(7, plain_alloc, plain_free, nullptr);
    ASSERT_NE(nullptr, t);
    uintptr_t keys[8];
    for (int i = 0; i < 8; ++i) {
        // Keys run 0x1000, 0x1040 up to 0x11c0. Each value is its key plus one and is never
        // dereferenced, so a lookup that landed on another key's slot would show.
        keys[i] = 0x1000 + 0x40 * i;
        ASSERT_EQ(1, task_table_insert(t, keys[i], reinterpret_cast<void *>(keys[i] + 1)));
    }
    EXPECT_EQ(15u, t->size);
    EXPECT_EQ(8u, t->used);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(reinterpret_cast<void *>(keys[i] + 1), task_table_find(t, keys[i]));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(1, task_table_remove(t, keys[i]));
    EXPECT_EQ(3u, t->used);
    EXPECT_EQ(7u, t->size);
    for (int i = 5; i < 8; ++i) EXPECT_NE(nullptr, task_table_find(t, keys[i]));
    // Never below the initial size.
    for (int i = 5; i < 8; ++i) ASSERT_EQ(1, task_table_remove(t, keys[i]));
    EXPECT_EQ(7u, t->size);
    EXPECT_EQ(nullptr, task_table_find(t, keys[0]));
    // Removing a key that is no longer there returns 0 and leaves the table usable.
    EXPECT_EQ(0, task_table_remove(t, keys[0]));
    task_table_destroy(t);
}

// Each size is twice the last plus one. Twenty entries already need 63 slots, so the table grows
// well before it is full and probing keeps finding free slots.
TEST(TaskTable, SizesRunSevenFifteenThirtyOne) {
    TASK_TABLE *t = task_table_create(7, plain_alloc, plain_free, nullptr);
    std::vector<uint32> sizes{t->size};
    for (uintptr_t k = 1; k <= 20; ++k) {
        ASSERT_EQ(1, task_table_insert(t, k * 8 + 0x100, nullptr));
        // Only a change of size is recorded, so the vector holds the sequence of sizes and not one
        // entry per insert.
        if (t->size != sizes.back()) sizes.push_back(t->size);
    }
    EXPECT_EQ((std::vector<uint32>{7, 15, 31, 63}), sizes);
    task_table_destroy(t);
}

// The walk relies on the slots staying where they are. An insert could resize the table under it
// and is refused, while a removal is allowed because the shrink waits until the walk has ended.
TEST(TaskTable, ForEachMayRemoveAndInsertIsRefusedWhilePinned) {
    TASK_TABLE *t = task_table_create(7, plain_alloc, plain_free, nullptr);
    for (uintptr_t k = 1; k <= 8; ++k) task_table_insert(t, k * 16, reinterpret_cast<void *>(k));
    struct Ctx {
        TASK_TABLE *t;
        int seen;
        int refused;
    } ctx{t, 0, 0};
    // The callback captures nothing, so its counters and the table reach it through the argument
    // pointer.
    task_table_for_each(t, [](uintptr_t key, void *, void *arg) {
        auto *c = static_cast<Ctx *>(arg);
        c->seen++;
        // 0x9990 is none of the stored keys 0x10 to 0x80, so the refusal comes from the walk and
        // not from the key.
        if (task_table_insert(c->t, 0x9990, nullptr) == 0) c->refused++;
        task_table_remove(c->t, key);
    }, &ctx);
    EXPECT_EQ(8, ctx.seen);
    EXPECT_EQ(8, ctx.refused);
    // Zero entries also shows that none of the eight refused inserts left anything behind.
    EXPECT_EQ(0u, t->used);
    EXPECT_EQ(7u, t->size);  // the shrink test runs once the walk is over
    task_table_destroy(t);
}

// Inserting an existing key adds a second entry and replaces nothing. Find and remove both act on
// the older one, so the newer appears only after one removal, which means a lookup must carry on
// past the vacated slot.
TEST(TaskTable, ARepeatedKeyKeepsFindingTheOlderEntry) {
    TASK_TABLE *t = task_table_create(7, plain_alloc, plain_free, nullptr);
    // Only the addresses matter, as two distinct values; neither variable is read.
    int a, b;
    task_table_insert(t, 0x4000, &a);
    task_table_insert(t, 0x4000, &b);
    EXPECT_EQ(&a, task_table_find(t, 0x4000));
    task_table_remove(t, 0x4000);
    EXPECT_EQ(&b, task_table_find(t, 0x4000));
    task_table_destroy(t);
}

TEST(TaskRegistry, ErrorNumbersLandInTheCallersVariable) {
    // Declared before the opener so that it is destroyed after it: the task's record keeps a
    // pointer to this variable.
    int my_errno = 0;
    TagItem tags[] = {{TASKTAG_ErrnoLocation, reinterpret_cast<uintptr_t>(&my_errno)}, {TAG_DONE, 0}};
    UnitOpener o(tags);
    ASSERT_TRUE(o.ok());
    frame_set_errno(35);
    EXPECT_EQ(35, my_errno);
    EXPECT_EQ(35, frame_get_errno());
    TASK_RECORD *rec = frame_task_record();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(&my_errno, rec->errno_ptr);
    // The record's own cell stays at zero because the write goes through errno_ptr alone.
    EXPECT_EQ(0, rec->errno_cell);
}

// With no tag, errno_ptr points at the record's own cell, so setting and getting the number take
// the same path through the pointer in both cases.
TEST(TaskRegistry, WithoutALocationTheRecordsCellHoldsTheErrorNumber) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    frame_set_errno(57);
    TASK_RECORD *rec = frame_task_record();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(&rec->errno_cell, rec->errno_ptr);
    EXPECT_EQ(57, rec->errno_cell);
    EXPECT_EQ(57, frame_get_errno());
}

TEST(TaskRegistry, RegistrationTagsHandOutTheBasesAndInterface) {
    DravikIFace *main = nullptr;
    Library *base = nullptr, *aux = nullptr;
    TagItem tags[] = {{TASKTAG_GetMainInterface, reinterpret_cast<uintptr_t>(&main)},
                      {TASKTAG_GetLibraryBase, reinterpret_cast<uintptr_t>(&base)},
                      {TASKTAG_GetAuxBase, reinterpret_cast<uintptr_t>(&aux)},
                      {TAG_DONE, 0}};
    UnitOpener o(tags);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.iface(), main);
    EXPECT_EQ(o.base(), base);
    ASSERT_NE(nullptr, aux);
    EXPECT_NE(base, aux);
    // The auxiliary base carries the opener's main interface.
    ExecIFace *exec = sim_exec();
    EXPECT_EQ(reinterpret_cast<Interface *>(main), exec->FindInterface(exec, aux, "main"));
}

TEST(TaskRegistry, SocketInterfaceTagsFollowTheirPrecedence) {
    // Real socket interfaces: registration tells them the error location.
    ExecIFace *exec = sim_exec();
    Library *base_a = exec->OpenLibrary(exec, "bsdsocket.library", 4);
    Library *base_b = exec->OpenLibrary(exec, "bsdsocket.library", 4);
    ASSERT_NE(nullptr, base_a);
    ASSERT_NE(nullptr, base_b);
    Interface *mine = exec->GetInterface(exec, base_a, "main", 1, nullptr);
    Interface *given = exec->GetInterface(exec, base_b, "main", 1, nullptr);
    Interface *variable = nullptr;
    {
        // A location counts alone; the caller may fill it later.
        TagItem tags[] = {{TASKTAG_SocketInterface, reinterpret_cast<uintptr_t>(given)},
                          {TASKTAG_SocketInterfaceLocation, reinterpret_cast<uintptr_t>(&variable)},
                          {TAG_DONE, 0}};
        UnitOpener o(tags);
        ASSERT_TRUE(o.ok());
        // The location tag wins even while its variable is null; the interface given directly is
        // not used as a fallback.
        EXPECT_EQ(nullptr, frame_socket_interface());
        // Filling the variable after registration is enough, since the lookup reads through the
        // location at each call.
        variable = mine;
        EXPECT_EQ(mine, frame_socket_interface());
    }
    {
        TagItem tags[] = {{TASKTAG_SocketInterface, reinterpret_cast<uintptr_t>(given)}, {TAG_DONE, 0}};
        UnitOpener o(tags);
        ASSERT_TRUE(o.ok());
        EXPECT_EQ(given, frame_socket_interface());
    }
    {
        UnitOpener o;
        ASSERT_TRUE(o.ok());
        EXPECT_EQ(nullptr, frame_socket_interface());
    }
    // The openers above are gone by now, so no registration still refers to these interfaces. Each
    // interface is dropped before the library base it came from is closed.
    exec->DropInterface(exec, mine);
    exec->DropInterface(exec, given);
    exec->CloseLibrary(exec, base_a);
    exec->CloseLibrary(exec, base_b);
}

TEST(TaskRegistry, LongEnvironmentValuesComeBackWhole) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    std::string big(3000, 'x');
    // A repeating alphabet, ending in 'j' at index 2999, makes a value that was cut short or
    // joined at the wrong offset compare unequal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    setenv("VNR_TEST_LONG_VALUE", big.c_str(), 1);
    // With its terminator this value fills exactly 1024 bytes, a length at which an off-by-one in
    // buffer sizing would lose the last character.
    setenv("VNR_TEST_EXACT", std::string(1023, 'q').c_str(), 1);
    const char *v = frame_task_getenv("VNR_TEST_LONG_VALUE");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(big, v);
    v = frame_task_getenv("VNR_TEST_EXACT");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(std::string(1023, 'q'), v);
    EXPECT_EQ(nullptr, frame_task_getenv("VNR_TEST_NO_SUCH_VARIABLE"));
    unsetenv("VNR_TEST_LONG_VALUE");
    unsetenv("VNR_TEST_EXACT");
}

TEST(TaskRegistry, LastCloseDropsOnlyTheClosingOpenersRecords) {
    UnitOpener a;
    ASSERT_TRUE(a.ok());
    auto *primary = reinterpret_cast<OPENER_BASE *>(unit_primary());
    // This count already includes a's own record, which the sums below depend on.
    uint32 before = primary->task_table->used;

    // A second task registers through another opener and stays registered.
    std::unique_ptr<UnitOpener> b;
    std::thread([&] {
        // The opener is built on the new thread but owned outside it, so it outlives that task and
        // can be closed later from the main one.
        b = std::make_unique<UnitOpener>();
        ASSERT_TRUE(b->ok());
        b->leave();
    }).join();
    // Two more tasks register through the first opener and never unregister.
    for (int i = 0; i < 2; ++i) {
        std::thread([&] {
            // The guard makes a's area current on this thread, so the registration is counted
            // against a. No unregister call follows, which leaves the record orphaned when the
            // thread ends.
            vnr_area_guard g(a.area());
            ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        }).join();
    }
    // One record from b's task and two orphans make before + 3. Closing a takes away three, its
    // own and the orphans, giving before again; closing b then leaves before - 1.
    EXPECT_EQ(before + 3, primary->task_table->used);
    int b_id = reinterpret_cast<OPENER_BASE *>(b->base())->opener_id;
    a.close();
    // a's own record and its two orphans are gone; b's stays.
    EXPECT_EQ(before, primary->task_table->used);
    bool found_b = false;
    for (uint32 i = 0; i < primary->task_table->size; ++i) {
        // Slots with key 0 or 1 hold no record, so the value is cast only above that.
        if (primary->task_table->slots[i].key > 1)
            found_b |= static_cast<TASK_RECORD *>(primary->task_table->slots[i].value)->opener_id == b_id;
    }
    EXPECT_TRUE(found_b);
    // b's task is gone; its record is removed by its opener's last Close.
    b->close();
    EXPECT_EQ(before - 1, primary->task_table->used);
}

// A task registered with two openers that unregisters from the second
// keeps its registration with the first: the second's record goes, the
// first's stays and serves the calls made through the first.
TEST(TaskRegistry, UnregisteringFromOneOpenerKeepsTheOthersRecord) {
    UnitOpener a;
    ASSERT_TRUE(a.ok());
    const int a_id = reinterpret_cast<OPENER_BASE *>(a.base())->opener_id;
    {
        UnitOpener b;
        ASSERT_TRUE(b.ok());
        const int b_id = reinterpret_cast<OPENER_BASE *>(b.base())->opener_id;
        b.close();  // unregisters through b
        auto *primary = reinterpret_cast<OPENER_BASE *>(unit_primary());
        bool a_left = false, b_left = false;
        for (uint32 i = 0; i < primary->task_table->size; ++i) {
            if (primary->task_table->slots[i].key <= 1) continue;
            const auto *rec = static_cast<TASK_RECORD *>(primary->task_table->slots[i].value);
            // Records of other tasks may share the table; only those of the calling task count
            // here.
            if (rec->task != sim_exec()->FindTask(sim_exec(), nullptr)) continue;
            // One task can hold a record per opener in separate slots, so the results are gathered
            // over the whole table.
            a_left |= rec->opener_id == a_id;
            b_left |= rec->opener_id == b_id;
        }
        EXPECT_TRUE(a_left) << "the first opener's record was removed";
        EXPECT_FALSE(b_left) << "the second opener's record stayed";
    }
    // The calls below act on the current opener, so a's area is entered again after b's use.
    vnr_area_guard g = a.enter();
    TASK_RECORD *rec = frame_task_record();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(a_id, rec->opener_id);
    unsigned char buf[32];
    // A real library call through a shows that the remaining record still serves, beyond merely
    // being present.
    EXPECT_EQ(1, RAND_bytes(buf, sizeof buf));
}

TEST(TaskRegistry, UnregisteringAnUnregisteredTaskDoesNothing) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    // The opener registered the main task only, so this new thread has no record. Unregistering
    // still returns 0, and reading the error number gives 0 without a record to read from.
    std::thread([&] {
        vnr_area_guard g(o.area());
        EXPECT_EQ(0, UnregisterTaskTagList(nullptr));
        EXPECT_EQ(nullptr, frame_task_record());
        EXPECT_EQ(0, frame_get_errno());
    }).join();
}

}  // namespace
