// The 68k jump tables: 68k programs call the library through negative
// offsets from the library base and from the opener's auxiliary base.

#include "unit_fixture.h"

#include "dravik/slot68k_map.h"
#include "internal/frame.h"
#include "internal/slot68k.h"

#include <cstring>

namespace {

using vnrtest::UnitTest;

uint32 addr68k(const void *p) { return uint32(reinterpret_cast<uintptr_t>(p)); }

int position_of(unsigned entry) {
    for (const auto &s : dravik_68k_slots)
        if (s.entry == entry) return s.position;
    return -1;
}

class JumpTable68kTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // JSR d16(A6); RTS -- the offset is patched per call.
        glue = static_cast<uint8 *>(sim_68k_alloc(8));
        const uint8 code[] = {0x4E, 0xAE, 0, 0, 0x4E, 0x75};
        std::memcpy(glue, code, sizeof code);
        buf_a = static_cast<uint8 *>(sim_68k_alloc(64));
        buf_b = static_cast<uint8 *>(sim_68k_alloc(64));
    }
    void TearDown() override {
        sim_68k_free(glue);
        sim_68k_free(buf_a);
        sim_68k_free(buf_b);
        UnitTest::TearDown();
    }

    Library *base() const { return opener->base(); }
    Library *aux() const { return reinterpret_cast<OPENER_BASE *>(opener->base())->aux_base; }

    // Calls 68k position p (of the table on `lib`) with D0-D2 set.
    uint32 call(Library *lib, int index, uint32 d0 = 0, uint32 d1 = 0, uint32 d2 = 0) {
        int off = -6 * (index + 1);
        glue[2] = uint8(off >> 8);
        glue[3] = uint8(off);
        const TagItem tags[] = {{ET_RegisterD0, d0}, {ET_RegisterD1, d1}, {ET_RegisterD2, d2},
                                {ET_RegisterA6, addr68k(lib)}, {TAG_DONE, 0}};
        ExecIFace *exec = sim_exec();
        return exec->EmulateTags(exec, glue, tags);
    }

    uint8 *glue = nullptr;
    uint8 *buf_a = nullptr;
    uint8 *buf_b = nullptr;
};

TEST_F(JumpTable68kTest, TablesSitBelowTheBasesIn68kMemory) {
    EXPECT_EQ(32768u, base()->lib_NegSize);  // 5,461 entries of 6 bytes, aligned
    ASSERT_NE(nullptr, aux());
    EXPECT_GE(aux()->lib_NegSize, 6u * DRAVIK_68K_TABLE2);
    EXPECT_LE(reinterpret_cast<uintptr_t>(base()), uintptr_t(0xFFFFFFFFu));
    const uint8 *first = reinterpret_cast<const uint8 *>(base()) - 6;
    EXPECT_EQ(0x4E, first[0]);  // JMP abs.l
    EXPECT_EQ(0xF9, first[1]);
}

TEST_F(JumpTable68kTest, ProgramReachesOperationsThroughTheLibraryBase) {
    int compare = position_of(32);  // CRYPTO_compare_const_time(a, b, size): d0, d1, d2
    int wipe = position_of(31);     // VELNOR_wipe(ptr, size): d0, d1
    ASSERT_GT(compare, 3);
    ASSERT_GT(wipe, 3);
    std::memcpy(buf_a, "same bytes", 10);
    std::memcpy(buf_b, "same bytes", 10);
    EXPECT_EQ(0u, call(base(), compare, addr68k(buf_a), addr68k(buf_b), 10));
    buf_b[9] = 'S';
    EXPECT_NE(0u, call(base(), compare, addr68k(buf_a), addr68k(buf_b), 10));

    call(base(), wipe, addr68k(buf_a), 10);
    const uint8 zero[10] = {};
    EXPECT_EQ(0, std::memcmp(zero, buf_a, 10));
}

TEST_F(JumpTable68kTest, ReservedAndEmptyPositionsReturnZero) {
    EXPECT_EQ(0u, call(base(), 2, 7, 7, 7));  // Expunge
    EXPECT_EQ(0u, call(base(), 3, 7, 7, 7));  // reserved
    EXPECT_EQ(0u, call(base(), 4, 7, 7, 7));  // entry 4: does nothing
    // Entry 9 is reserved; with entries 6 and 8 variadic it is position 7.
    ASSERT_EQ(-1, position_of(9));
    ASSERT_EQ(8, position_of(5) + 3);
    EXPECT_EQ(0u, call(base(), 7, 7, 7, 7));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0u, call(aux(), i, 7, 7, 7)) << "aux index " << i;
    EXPECT_EQ(0u, call(aux(), DRAVIK_68K_TABLE2 - 1, 7, 7, 7));
}

TEST_F(JumpTable68kTest, AuxiliaryBaseLeadsToTheOpenersMainInterface) {
    EXPECT_EQ(opener->iface(), frame_68k_main_of(addr68k(aux())));
    EXPECT_EQ(opener->iface(), frame_68k_main_of(addr68k(base())));
    // An operation's trap called with A6 holding the auxiliary base reaches
    // the operation, as every position of the second table does.
    uint32 regs[16] = {};
    std::memcpy(buf_a, "abc", 3);
    std::memcpy(buf_b, "abd", 3);
    regs[REG68K_D0] = addr68k(buf_a);
    regs[REG68K_D1] = addr68k(buf_b);
    regs[REG68K_D2] = 3;
    regs[REG68K_A6] = addr68k(aux());
    using Compare = vnr::Trap68k<&DravikIFace::CRYPTO_compare_const_time,
                                 vnr::Regs68k<REG68K_D0, REG68K_D1, REG68K_D2>>;
    EXPECT_NE(0u, Compare::call(regs));
    regs[REG68K_D2] = 2;
    EXPECT_EQ(0u, Compare::call(regs));
}

TEST_F(JumpTable68kTest, OpenAndCloseThroughTheFirstTable) {
    ExecIFace *exec = sim_exec();
    Library *primary = exec->FindLibrary(exec, VNR_LIB_NAME);
    ASSERT_NE(nullptr, primary);
    uint16 count = primary->lib_OpenCnt;
    // A 68k program reaches these entries through exec's OpenLibrary and
    // CloseLibrary, which call them under exec's lock: called so here too.
    sim_exec_forbid();
    uint32 nb = call(primary, 0, 5);
    sim_exec_permit();
    ASSERT_NE(0u, nb);
    auto *opened = reinterpret_cast<OPENER_BASE *>(static_cast<uintptr_t>(nb));
    EXPECT_STREQ(VNR_LIB_NAME, opened->lib.lib_Node.ln_Name);
    EXPECT_NE(opened, reinterpret_cast<OPENER_BASE *>(base()));
    EXPECT_EQ(count + 1, primary->lib_OpenCnt);
    sim_exec_forbid();
    EXPECT_EQ(0u, call(&opened->lib, 1));
    sim_exec_permit();
    EXPECT_EQ(count, primary->lib_OpenCnt);
}

}  // namespace
