// The 68k emulation of the simulated exec: a small interpreter of 68000
// user-mode code, enough for call glue, jump-table traps and short
// functions: moves, arithmetic and logic, compares, shifts, address and
// stack operations, branches, JSR/JMP/RTS, LINK/UNLK and MOVEM.
//
// 68k addresses are host addresses (zero-extended) and memory is read in
// 68k byte order.  A run starts with a return address that the interpreter
// recognises as the end of the run, so the code's final RTS ends it.  A
// jump to a trap record calls the record's native function with the
// register array and returns to the 68k caller.

#include "platform/emulation.h"
#include "sim_internal.h"

#include <sys/mman.h>

// gcc says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SIM_ASAN_BUILD)
#include <sanitizer/lsan_interface.h>
// LeakSanitizer does not search plain mmap memory for pointers, so sim_68k_alloc has to register
// its blocks as root regions.
#define SIM_LSAN_ROOTS 1
#endif

#include <cstdio>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>

namespace {

// ---- memory the 68k side can address ---------------------------------------

struct LowMem {
    // Guards the map and is held by sim_68k_alloc while it widens g_m68k_bounds. The bounds are
    // stored atomically as well, so that they can be read without this lock.
    std::mutex lock;
    std::map<uintptr_t, size_t> regions;  // start -> size; their bounds in g_m68k_bounds
};

}  // namespace

namespace sim {
// constinit makes the compiler set the starting values, so the bounds are usable before any
// constructor has run.
constinit M68kBounds g_m68k_bounds;
}  // namespace sim

namespace {

LowMem &lowmem() {
    static LowMem *m = new LowMem();
    return *m;
}

constexpr uint32 kStackSize = 64 * 1024;
constexpr long kStepLimit = 50'000'000;  // a runaway program ends the run

// The calling thread's 68k stack, and the top of the stack in use by an
// outer run (a trap that calls 68k code again continues below it).
struct ThreadStack {
    // One block per thread: the exit word at base, then the stack from base + 16 up to base + 16 +
    // kStackSize.
    unsigned char *base = nullptr;
    // 0 means that no outer run is active on this thread.
    uint32 in_use_top = 0;
    // A two-byte word in 68k memory whose address ends a run when returned to.
    uint32 exit_addr = 0;
};
thread_local ThreadStack t_stack;

// The number is used as a pointer without a check, so 68k code may only touch memory that is
// mapped below 4 GB.
uint8 *host(uint32 a) { return reinterpret_cast<uint8 *>(static_cast<uintptr_t>(a)); }

uint32 rd8(uint32 a) { return *host(a); }
// Works byte by byte, so neither the host's byte order nor its alignment rules matter: the bytes
// 12 34 read as 0x1234.
uint32 rd16(uint32 a) { return (uint32(host(a)[0]) << 8) | host(a)[1]; }
uint32 rd32(uint32 a) { return (rd16(a) << 16) | rd16(a + 2); }
void wr8(uint32 a, uint32 v) { *host(a) = uint8(v); }
void wr16(uint32 a, uint32 v) {
    host(a)[0] = uint8(v >> 8);
    host(a)[1] = uint8(v);
}
void wr32(uint32 a, uint32 v) {
    wr16(a, v >> 16);
    wr16(a + 2, v);
}

// ---- the processor ------------------------------------------------------------

enum Size { B = 0, W = 1, L = 2 };

// The values of Size equal the two-bit size field of most opcodes, so a decoded field can be
// passed straight in. The field value 3 is no size and has to be sorted out before.
uint32 mask(int sz) { return sz == B ? 0xFFu : sz == W ? 0xFFFFu : 0xFFFFFFFFu; }
uint32 msb(int sz) { return sz == B ? 0x80u : sz == W ? 0x8000u : 0x80000000u; }

// An operand that has been located but not yet read. For IMM, addr holds the value itself; reg
// counts only for the two register kinds.
struct Ea {
    enum Kind { DREG, AREG, MEM, IMM } kind;
    int reg;
    uint32 addr;
};

struct Cpu {
    // Trap functions, MOVEM lists, index words and the register tags of m68k_run all number the
    // registers in this order.
    uint32 r[16];  // D0-D7, A0-A7
    uint32 pc = 0;
    bool x = false, n = false, z = false, v = false, c = false;
    bool fault = false;
    uint32 fault_pc = 0;
    uint32 exit_addr = 0;

    uint32 &d(int i) { return r[i]; }
    uint32 &a(int i) { return r[8 + i]; }

    uint32 fetch16() {
        uint32 w = rd16(pc);
        pc += 2;
        return w;
    }
    uint32 fetch32() {
        // The high word is fetched in a statement of its own, because C++ does not fix which side
        // of | is evaluated first.
        uint32 h = fetch16();
        return (h << 16) | fetch16();
    }

    // Keeps only the first failing address, the one m68k_run reports. Once fault is set, the run's
    // result is 0.
    void fail(uint32 at) {
        if (!fault) {
            fault = true;
            fault_pc = at;
        }
    }

    uint32 index_value(uint32 ext) {
        // The four bits run over D0-D7 and A0-A7, so they index r directly. Bit 11 selects the
        // full register instead of its sign-extended low word. For example, 0x10FE means D1 as a
        // word, minus 2.
        int xr = (ext >> 12) & 15;
        uint32 xv = r[xr];
        if (!(ext & 0x800)) xv = uint32(int16(xv));
        return uint32(int8(ext & 0xFF)) + xv;
    }

    // Consumes extension words and changes the register in the increment modes. Call it exactly
    // once per operand and in the order of the instruction stream, then use the same Ea for both
    // read and write.
    Ea ea(int mode, int reg, int sz) {
        // A byte step on A7 is 2, which keeps the stack pointer even.
        uint32 step = sz == B ? (reg == 7 ? 2 : 1) : sz == W ? 2 : 4;
        switch (mode) {
            case 0: return {Ea::DREG, reg, 0};
            case 1: return {Ea::AREG, reg, 0};
            case 2: return {Ea::MEM, 0, a(reg)};
            case 3: {
                uint32 ad = a(reg);
                a(reg) += step;
                return {Ea::MEM, 0, ad};
            }
            case 4: a(reg) -= step; return {Ea::MEM, 0, a(reg)};
            case 5: return {Ea::MEM, 0, a(reg) + uint32(int16(fetch16()))};
            case 6: {
                uint32 ext = fetch16();
                return {Ea::MEM, 0, a(reg) + index_value(ext)};
            }
            default: break;
        }
        switch (reg) {
            // Short absolute addresses are sign-extended: 0x8000 means 0xFFFF8000.
            case 0: return {Ea::MEM, 0, uint32(int16(fetch16()))};
            case 1: return {Ea::MEM, 0, fetch32()};
            case 2: {
                // PC-relative operands count from the extension word itself, so pc is saved before
                // the fetch moves it.
                uint32 base = pc;
                return {Ea::MEM, 0, base + uint32(int16(fetch16()))};
            }
            case 3: {
                uint32 base = pc;
                uint32 ext = fetch16();
                return {Ea::MEM, 0, base + index_value(ext)};
            }
            case 4: {
                // A byte immediate still takes up a whole word, of which the low byte counts.
                uint32 imm = sz == L ? fetch32() : fetch16() & mask(sz);
                return {Ea::IMM, 0, imm};
            }
            default: fail(pc - 2); return {Ea::IMM, 0, 0};
        }
    }

    uint32 read(const Ea &e, int sz) {
        switch (e.kind) {
            case Ea::DREG: return r[e.reg] & mask(sz);
            case Ea::AREG: return r[8 + e.reg] & mask(sz);
            case Ea::IMM: return e.addr & mask(sz);
            case Ea::MEM: return sz == B ? rd8(e.addr) : sz == W ? rd16(e.addr) : rd32(e.addr);
        }
        return 0;
    }

    // A data register keeps the bits above the operand size: writing the byte 0xFF to 0x11223344
    // gives 0x112233FF. An address register changes as a whole, with words sign-extended.
    void write(const Ea &e, int sz, uint32 val) {
        switch (e.kind) {
            case Ea::DREG: r[e.reg] = (r[e.reg] & ~mask(sz)) | (val & mask(sz)); break;
            case Ea::AREG: r[8 + e.reg] = sz == W ? uint32(int16(val)) : val; break;
            case Ea::MEM:
                if (sz == B) wr8(e.addr, val);
                else if (sz == W) wr16(e.addr, val);
                else wr32(e.addr, val);
                break;
            case Ea::IMM: fail(pc); break;
        }
    }

    void nz(uint32 val, int sz) {
        val &= mask(sz);
        n = (val & msb(sz)) != 0;
        z = val == 0;
    }
    void logic_flags(uint32 val, int sz) {
        nz(val, sz);
        v = c = false;
    }

    uint32 add(uint32 s, uint32 dv, int sz, bool with_x_update = true) {
        uint32 m = mask(sz);
        // Summed in 64 bits so that the carry out of a long addition is still there to test.
        uint64 sum = uint64(s & m) + uint64(dv & m);
        uint32 res = uint32(sum) & m;
        c = (sum >> (sz == B ? 8 : sz == W ? 16 : 32)) & 1;
        // Overflow means that both operands have the same sign and the result has the other one.
        // The bytes 0x7F + 0x01 give 0x80 with V and N set and C clear.
        v = ((~(s ^ dv) & (s ^ res)) & msb(sz)) != 0;
        nz(res, sz);
        if (with_x_update) x = c;
        return res;
    }
    // Computes dv - s, with the subtrahend first. C is the borrow: the byte case sub(1, 0) gives
    // 0xFF with C and N set. Compares pass false for update_x, since they must leave X alone.
    uint32 sub(uint32 s, uint32 dv, int sz, bool update_x = true) {
        uint32 m = mask(sz);
        uint32 res = (dv - s) & m;
        c = (s & m) > (dv & m);
        v = (((s ^ dv) & (res ^ dv)) & msb(sz)) != 0;
        nz(res, sz);
        if (update_x) x = c;
        return res;
    }

    // cc is the condition field as it stands in the opcode. In branches, 1 means BSR and is
    // handled before this is asked.
    bool cond(int cc) const {
        switch (cc) {
            case 0: return true;
            case 1: return false;
            case 2: return !c && !z;    // HI
            case 3: return c || z;      // LS
            case 4: return !c;          // CC
            case 5: return c;           // CS
            case 6: return !z;          // NE
            case 7: return z;           // EQ
            case 8: return !v;          // VC
            case 9: return v;           // VS
            case 10: return !n;         // PL
            case 11: return n;          // MI
            case 12: return n == v;     // GE
            case 13: return n != v;     // LT
            case 14: return !z && n == v;  // GT
            default: return z || n != v;   // LE
        }
    }

    void push32(uint32 val) {
        a(7) -= 4;
        wr32(a(7), val);
    }
    uint32 pop32() {
        uint32 val = rd32(a(7));
        a(7) += 4;
        return val;
    }

    // A jump to a trap record: call its function, then return as RTS.
    void trap(uint32 record) {
        auto *t = reinterpret_cast<const EmuTrap *>(host(record));
        // The type word is read in 68k byte order, while Function is read as an ordinary host
        // pointer.
        uint32 type = rd16(record + 4);
        if ((type != TRAPTYPE && type != TRAPTYPENR) || !t->Function) {
            fail(record);
            return;
        }
        // The function may run 68k code again: it continues below our stack.
        uint32 saved_top = t_stack.in_use_top;
        // A nested m68k_run starts below this address, so it cannot overwrite the return address
        // that is popped further down.
        t_stack.in_use_top = a(7);
        uint32 res = t->Function(r);
        t_stack.in_use_top = saved_top;
        // With TRAPTYPENR the result is dropped and D0 stays as it is in the register array after
        // the call.
        if (type == TRAPTYPE) d(0) = res;
        pc = pop32();
    }

    bool step();
};

bool Cpu::step() {
    uint32 at = pc;
    // Tested before anything is fetched, so the ILLEGAL word at the exit address is never decoded.
    if (at == exit_addr) return false;
    if (at & 1) {
        fail(at);
        return false;
    }
    uint32 op = fetch16();
    // The fields overlap and each group uses the ones it needs. For example, 0xD081 splits into
    // top 0xD, rx 0, szf 2, mode 0 and ry 1, which is ADD.L D1,D0.
    int top = op >> 12;
    int rx = (op >> 9) & 7;
    int ry = op & 7;
    int mode = (op >> 3) & 7;
    int szf = (op >> 6) & 3;

    // Returning true means the instruction is done. Breaking out of this switch reaches the fail()
    // at the end, which reports the instruction's own address rather than the advanced pc.
    switch (top) {
        case 0x0: {
            if (op & 0x100 || szf == 3) break;
            int kind = (op >> 9) & 7;
            // The immediate comes before the operand's extension words in the code, so it has to
            // be fetched before ea() runs.
            uint32 imm = szf == L ? fetch32() : fetch16() & mask(szf);
            Ea e = ea(mode, ry, szf);
            uint32 dv = read(e, szf);
            switch (kind) {
                case 0: dv |= imm; logic_flags(dv, szf); write(e, szf, dv); return true;   // ORI
                case 1: dv &= imm; logic_flags(dv, szf); write(e, szf, dv); return true;   // ANDI
                case 2: write(e, szf, sub(imm, dv, szf)); return true;                      // SUBI
                case 3: write(e, szf, add(imm, dv, szf)); return true;                      // ADDI
                case 5: dv ^= imm; logic_flags(dv, szf); write(e, szf, dv); return true;   // EORI
                case 6: sub(imm, dv, szf, false); return true;                              // CMPI
                default: break;
            }
            break;
        }
        case 0x1:
        case 0x2:
        case 0x3: {
            // MOVE has its own size code, 1 for byte, 3 for word and 2 for long, which does not
            // match Size.
            int sz = top == 1 ? B : top == 2 ? L : W;
            Ea src = ea(mode, ry, sz);
            uint32 val = read(src, sz);
            // The destination field has mode and register swapped compared with the source: mode
            // in bits 6-8, register in bits 9-11.
            int dmode = (op >> 6) & 7;
            if (dmode == 1) {  // MOVEA
                if (sz == B) break;
                a(rx) = sz == W ? uint32(int16(val)) : val;
                return true;
            }
            // Resolved only after the source was read. The source's extension words come first,
            // and an increment of a shared register must already be visible here.
            Ea dst = ea(dmode, rx, sz);
            write(dst, sz, val);
            logic_flags(val, sz);
            return true;
        }
        case 0x4: {
            if (op == 0x4E75) {  // RTS
                pc = pop32();
                return true;
            }
            if (op == 0x4E71) return true;  // NOP
            // With A7 = 0x1000, LINK A6,#-8 saves the old A6 at 0xFFC, sets A6 to 0xFFC and A7 to
            // 0xFF4. UNLK goes back through A6 and leaves A7 at 0x1000 again.
            if ((op & 0xFFF8) == 0x4E50) {  // LINK.W An,#d
                int32 disp = int16(fetch16());
                push32(a(ry));
                a(ry) = a(7);
                a(7) += uint32(disp);
                return true;
            }
            if ((op & 0xFFF8) == 0x4E58) {  // UNLK An
                a(7) = a(ry);
                a(ry) = pop32();
                return true;
            }
            if ((op & 0xFFC0) == 0x4E80 || (op & 0xFFC0) == 0x4EC0) {  // JSR, JMP
                bool is_jsr = (op & 0xFFC0) == 0x4E80;
                // A JMP through a short absolute address of 0 marks a trap record. Callers reach
                // it by JSR, so their return address is on top of the stack when trap() runs.
                if (!is_jsr && mode == 7 && ry == 0 && rd16(pc) == 0) {
                    trap(at);  // the record starts with this instruction
                    return true;
                }
                Ea e = ea(mode, ry, L);
                if (e.kind != Ea::MEM) break;
                // By now ea() has consumed the extension words, so pc is the address of the next
                // instruction.
                if (is_jsr) push32(pc);
                pc = e.addr;
                return true;
            }
            if ((op & 0xF1C0) == 0x41C0) {  // LEA
                Ea e = ea(mode, ry, L);
                if (e.kind != Ea::MEM) break;
                a(rx) = e.addr;
                return true;
            }
            // Has to come before PEA, whose wider mask also matches the SWAP opcodes.
            if ((op & 0xFFF8) == 0x4840) {  // SWAP
                d(ry) = (d(ry) >> 16) | (d(ry) << 16);
                logic_flags(d(ry), L);
                return true;
            }
            if ((op & 0xFFC0) == 0x4840) {  // PEA
                Ea e = ea(mode, ry, L);
                if (e.kind != Ea::MEM) break;
                push32(e.addr);
                return true;
            }
            // Both EXT forms have to come before MOVEM, whose mask matches them too.
            if ((op & 0xFFF8) == 0x4880) {  // EXT.W
                write({Ea::DREG, ry, 0}, W, uint32(int8(d(ry))));
                logic_flags(d(ry), W);
                return true;
            }
            if ((op & 0xFFF8) == 0x48C0) {  // EXT.L
                d(ry) = uint32(int16(d(ry)));
                logic_flags(d(ry), L);
                return true;
            }
            if ((op & 0xFB80) == 0x4880) {  // MOVEM
                bool to_regs = (op & 0x400) != 0;
                int sz = (op & 0x40) ? L : W;
                // The register list precedes the operand's extension words, so it is fetched
                // before ea().
                uint32 list = fetch16();
                uint32 bytes = sz == L ? 4 : 2;
                if (!to_regs && mode == 4) {
                    // Predecrement: the list is reversed (bit 0 = A7).
                    uint32 addr = a(ry);
                    for (int i = 0; i < 16; ++i) {
                        if (!(list & (1u << i))) continue;
                        addr -= bytes;
                        // The highest register goes to the highest address, so the block in memory
                        // has the same layout as in the other modes, with the lowest register
                        // first. A(ry) is updated after the loop, so if it is in the list its old
                        // value is stored.
                        uint32 val = r[15 - i];
                        if (sz == L) wr32(addr, val);
                        else wr16(addr, val);
                    }
                    a(ry) = addr;
                    return true;
                }
                uint32 addr;
                // Handled here because ea() would advance the register by one operand instead of
                // by the whole block.
                if (to_regs && mode == 3) {
                    addr = a(ry);
                } else {
                    Ea e = ea(mode, ry, sz);
                    if (e.kind != Ea::MEM) break;
                    addr = e.addr;
                }
                for (int i = 0; i < 16; ++i) {
                    if (!(list & (1u << i))) continue;
                    // A word loaded by MOVEM is sign-extended into the full register, for data
                    // registers too.
                    if (to_regs) r[i] = sz == L ? rd32(addr) : uint32(int16(rd16(addr)));
                    else if (sz == L) wr32(addr, r[i]);
                    else wr16(addr, r[i]);
                    addr += bytes;
                }
                // Done last, so the end address wins over a value just loaded into the same
                // register.
                if (to_regs && mode == 3) a(ry) = addr;
                return true;
            }
            if (op == 0x4AFC) break;  // ILLEGAL
            if (szf != 3) {
                int kind = (op >> 8) & 0xF;
                if (kind == 0x2 || kind == 0x4 || kind == 0x6 || kind == 0xA) {
                    Ea e = ea(mode, ry, szf);
                    uint32 dv = read(e, szf);
                    switch (kind) {
                        case 0x2: write(e, szf, 0); logic_flags(0, szf); return true;         // CLR
                        // Negation is 0 - dv, so C and X are set for any value except 0.
                        case 0x4: write(e, szf, sub(dv, 0, szf)); return true;               // NEG
                        case 0x6: write(e, szf, ~dv); logic_flags(~dv, szf); return true;    // NOT
                        default: logic_flags(dv, szf); return true;                          // TST
                    }
                }
            }
            break;
        }
        case 0x5: {
            if (szf == 3) {
                int cc = (op >> 8) & 0xF;
                if (mode == 1) {  // DBcc
                    uint32 base = pc;
                    int32 disp = int16(fetch16());
                    // A true condition ends the loop without counting.
                    if (cond(cc)) return true;
                    // Only the low word counts, and the loop ends when it passes 0: starting from
                    // 2 it goes 1, 0, 0xFFFF, so the body runs three times. Flags are not touched.
                    uint32 cnt = (d(ry) - 1) & 0xFFFF;
                    write({Ea::DREG, ry, 0}, W, cnt);
                    if (cnt != 0xFFFF) pc = base + uint32(disp);
                    return true;
                }
                Ea e = ea(mode, ry, B);  // Scc
                write(e, B, cond(cc) ? 0xFF : 0);
                return true;
            }
            // The three-bit field cannot hold 8, so 0 stands for it.
            uint32 q = rx ? uint32(rx) : 8;
            bool is_sub = (op & 0x100) != 0;
            if (mode == 1) {  // to an address register: whole register, no flags
                a(ry) = is_sub ? a(ry) - q : a(ry) + q;
                return true;
            }
            Ea e = ea(mode, ry, szf);
            uint32 dv = read(e, szf);
            write(e, szf, is_sub ? sub(q, dv, szf) : add(q, dv, szf));
            return true;
        }
        case 0x6: {
            int cc = (op >> 8) & 0xF;
            // Both displacement sizes count from the word after the opcode. In 0x66FE the
            // displacement is -2, so the branch goes to itself.
            uint32 base = pc;
            int32 disp = int8(op & 0xFF);
            // A zero byte means that the displacement is in the next word. BSR pushes pc after
            // this fetch, so it returns past that word.
            if (disp == 0) disp = int16(fetch16());
            if (cc == 1) {  // BSR
                push32(pc);
                pc = base + uint32(disp);
                return true;
            }
            if (cond(cc)) pc = base + uint32(disp);
            return true;
        }
        case 0x7: {
            if (op & 0x100) break;
            d(rx) = uint32(int8(op & 0xFF));
            logic_flags(d(rx), L);
            return true;
        }
        case 0x8:
        case 0x9:
        case 0xB:
        case 0xC:
        case 0xD: {
            // The low two bits are the size and the third gives the direction, with set meaning
            // that the result goes to the operand. The size value 3 marks the multiplications and
            // the address register forms.
            int opmode = (op >> 6) & 7;
            if (opmode == 3 || opmode == 7) {
                if (top == 0x8) break;  // DIVU/DIVS: not provided
                if (top == 0xC) {       // MULU.W / MULS.W
                    Ea e = ea(mode, ry, W);
                    uint32 s = read(e, W);
                    uint32 res = opmode == 3 ? (s & 0xFFFF) * (d(rx) & 0xFFFF)
                                             : uint32(int32(int16(s)) * int32(int16(d(rx))));
                    d(rx) = res;
                    logic_flags(res, L);
                    return true;
                }
                // ADDA, SUBA, CMPA
                int sz = opmode == 3 ? W : L;
                Ea e = ea(mode, ry, sz);
                uint32 s = read(e, sz);
                // A word source is widened first, since address registers are added to, subtracted
                // from and compared in full.
                if (sz == W) s = uint32(int16(s));
                if (top == 0xD) a(rx) += s;
                else if (top == 0x9) a(rx) -= s;
                else sub(s, a(rx), L, false);
                return true;
            }
            int sz = opmode & 3;
            bool to_ea = opmode >= 4;
            if (top == 0xB && to_ea) {  // EOR Dn,<ea>
                Ea e = ea(mode, ry, sz);
                uint32 val = read(e, sz) ^ d(rx);
                logic_flags(val, sz);
                write(e, sz, val);
                return true;
            }
            if (to_ea && mode <= 1) break;  // ADDX/SUBX/ABCD and the like
            Ea e = ea(mode, ry, sz);
            uint32 ev = read(e, sz);
            uint32 dv = d(rx) & mask(sz);
            // s is the source and t the destination, which matters for subtraction: SUB D1,(A0)
            // computes (A0) - D1.
            uint32 s = to_ea ? dv : ev;
            uint32 t = to_ea ? ev : dv;
            uint32 res;
            switch (top) {
                case 0x8: res = s | t; logic_flags(res, sz); break;
                case 0xC: res = s & t; logic_flags(res, sz); break;
                case 0x9: res = sub(s, t, sz); break;
                case 0xD: res = add(s, t, sz); break;
                default: sub(s, t, sz, false); return true;  // CMP
            }
            if (to_ea) write(e, sz, res);
            else write({Ea::DREG, rx, 0}, sz, res);
            return true;
        }
        case 0xE: {
            if (szf == 3) break;  // memory shifts: not provided
            // The count is either a register taken modulo 64 or the field rx, where 0 stands for
            // 8.
            uint32 cnt = (op & 0x20) ? d(rx) & 63 : (rx ? uint32(rx) : 8);
            bool left = (op & 0x100) != 0;
            int type = (op >> 3) & 3;
            uint32 m = mask(szf);
            uint32 val = d(ry) & m;
            c = false;
            v = false;
            // Shifts one bit at a time, because C is the last bit shifted out and V depends on
            // every step. With a count of 0 the loop is skipped: C is clear and X keeps its value.
            for (uint32 i = 0; i < cnt; ++i) {
                if (left) {
                    bool out = (val & msb(szf)) != 0;
                    uint32 nv = (val << 1) & m;
                    if (type == 3 && out) nv |= 1;
                    // An arithmetic left shift sets V if the sign changes at any step. The byte
                    // 0x40 shifted by 2 goes to 0x80 and then 0x00, so V is set although the first
                    // and last signs agree.
                    if (type == 0 && ((nv & msb(szf)) != 0) != ((val & msb(szf)) != 0)) v = true;
                    val = nv;
                    c = out;
                } else {
                    bool out = (val & 1) != 0;
                    uint32 nv = val >> 1;
                    if (type == 0 && (val & msb(szf))) nv |= msb(szf);
                    if (type == 3 && out) nv |= msb(szf);
                    val = nv;
                    c = out;
                }
                if (type != 3) x = c;
            }
            if (type == 2) break;  // ROX: not provided
            nz(val, szf);
            write({Ea::DREG, ry, 0}, szf, val);
            return true;
        }
        default: break;
    }
    fail(at);
    return false;
}

void ensure_stack() {
    if (t_stack.base) return;
    // The 16 extra bytes hold the exit word. If the allocation fails, base stays null, m68k_run
    // returns 0 and the next run tries again.
    t_stack.base = static_cast<unsigned char *>(sim_68k_alloc(kStackSize + 16));
    if (!t_stack.base) return;
    // The end-of-run word lies below the stack: ILLEGAL, never executed.
    t_stack.exit_addr = static_cast<uint32>(reinterpret_cast<uintptr_t>(t_stack.base));
    wr16(t_stack.exit_addr, 0x4AFC);
}

}  // namespace

namespace sim {

// True for any address inside a live sim_68k_alloc block, whether it holds code or data.
bool m68k_is_68k_code(const void *p) {
    auto addr = reinterpret_cast<uintptr_t>(p);
    if (!m68k_within_bounds(p)) return false;
    LowMem &m = lowmem();
    std::lock_guard<std::mutex> g(m.lock);
    // Finds the first block that starts above addr; the one before it is the only one that can
    // contain it. With a block of 0x1000 bytes at 0x1000, 0x1800 is inside and 0x3000 is not.
    auto it = m.regions.upper_bound(addr);
    if (it == m.regions.begin()) return false;
    --it;
    return addr < it->first + it->second;
}

// Returns D0 at the end of the run. It also returns 0 when the code cannot be started or fails, so
// 0 alone does not prove success.
uint32 m68k_run(const void *code, const TagItem *tags) {
    auto code_addr = reinterpret_cast<uintptr_t>(code);
    if (code_addr > 0xFFFFFFFFu || (code_addr & 1)) return 0;
    ensure_stack();
    if (!t_stack.base) return 0;
    Cpu cpu;
    std::memset(cpu.r, 0, sizeof cpu.r);
    // A nested run leaves a gap of 64 bytes below the outer stack and rounds down to a multiple of
    // 4: 0x10102 becomes 0x100C0.
    uint32 sp = t_stack.in_use_top
                    ? (t_stack.in_use_top - 64) & ~3u
                    : static_cast<uint32>(reinterpret_cast<uintptr_t>(t_stack.base + 16 + kStackSize));
    const TagItem *st = tags;
    while (TagItem *ti = utility_iface()->NextTagItem(utility_iface(), &st)) {
        // This relies on the register tags being numbered in the order of r. A7 is not in the
        // range; it is set through ET_StackPtr.
        if (ti->ti_Tag >= ET_RegisterD0 && ti->ti_Tag <= ET_RegisterA6)
            cpu.r[ti->ti_Tag - ET_RegisterD0] = static_cast<uint32>(ti->ti_Data);
        else if (ti->ti_Tag == ET_StackPtr)
            sp = static_cast<uint32>(ti->ti_Data);
    }
    cpu.a(7) = sp;
    cpu.exit_addr = t_stack.exit_addr;
    // Pushed after the tags are read, so the exit address also lands on a stack the caller
    // supplied.
    cpu.push32(t_stack.exit_addr);
    cpu.pc = static_cast<uint32>(code_addr);
    uint32 saved_top = t_stack.in_use_top;
    long steps = 0;
    while (cpu.step()) {
        if (++steps > kStepLimit) {
            cpu.fail(cpu.pc);
            break;
        }
    }
    t_stack.in_use_top = saved_top;
    if (cpu.fault) {
        std::fprintf(stderr, "68k emulation: cannot run the instruction at $%08X\n",
                     static_cast<unsigned>(cpu.fault_pc));
        return 0;
    }
    return cpu.d(0);
}

}  // namespace sim

extern "C" {

void *sim_68k_alloc(size_t size) {
    // mmap refuses a length of 0.
    if (size == 0) size = 1;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    if (sizeof(void *) > 4) flags |= MAP_32BIT;
#endif
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Checks the last byte of the block, not just its start. A mapping that reaches beyond 32 bits
    // is given back and counts as a failed allocation.
    if (reinterpret_cast<uintptr_t>(p) + size - 1 > 0xFFFFFFFFu) {
        munmap(p, size);
        return nullptr;
    }
#ifdef SIM_LSAN_ROOTS
    // Pointers kept in this memory keep their blocks alive for the leak check.
    __lsan_register_root_region(p, size);
#endif
    LowMem &m = lowmem();
    std::lock_guard<std::mutex> g(m.lock);
    auto start = reinterpret_cast<uintptr_t>(p);
    m.regions[start] = size;
    sim::M68kBounds &b = sim::g_m68k_bounds;
    // The bounds only ever widen: word[0] is the lowest start and word[1] the end of the highest
    // block. Freeing does not shrink them, so an address within them still needs the lookup in the
    // map.
    if (start < __atomic_load_n(&b.word[0], __ATOMIC_RELAXED)) __atomic_store_n(&b.word[0], start, __ATOMIC_RELEASE);
    if (start + size > __atomic_load_n(&b.word[1], __ATOMIC_RELAXED))
        __atomic_store_n(&b.word[1], start + size, __ATOMIC_RELEASE);
    return p;
}

void sim_68k_free(void *p) {
    if (!p) return;
    size_t size = 0;
    {
        LowMem &m = lowmem();
        std::lock_guard<std::mutex> g(m.lock);
        auto it = m.regions.find(reinterpret_cast<uintptr_t>(p));
        // A pointer that is not the start of a live block is ignored.
        if (it == m.regions.end()) return;
        size = it->second;
        // The entry goes before the memory is unmapped. Otherwise another thread could be given
        // the same address by mmap, and its new entry would be the one erased.
        m.regions.erase(it);
    }
#ifdef SIM_LSAN_ROOTS
    // Comes before munmap, so that the leak check does not read memory that is no longer mapped.
    __lsan_unregister_root_region(p, size);
#endif
    munmap(p, size);
}

}  // extern "C"
