// The machinery of the 68k jump tables.
//
// Every position of the two tables is a trap record whose native function
// receives the 68k registers.  An operation's function takes each argument
// from the register the slot list assigns it, finds the main interface of
// the library base in A6 and calls the operation's entry through it, so
// that what the interface holds in that entry is what runs; the result goes
// back in D0.
#pragma once

#include "dravik/interface.h"
#include "internal/area.h"
#include "platform/emulation.h"

#include <type_traits>

struct ui_method_st;

extern "C" {
// Positions 0-3 of the first table: the 68k Open, Close, Expunge and a
// reserved entry; also every empty or reserved position.
uint32 frame_68k_open(uint32 *regs);
uint32 frame_68k_close(uint32 *regs);
uint32 frame_68k_reserved(uint32 *regs);

// The 68k variants of the user-interface method getters.
const struct ui_method_st *UI_default_method_get_68k(void);
const struct ui_method_st *UI_builtin_method_68k(void);

// The two tables, as vector lists for library creation (ended by -1).
extern const void *const vnr_68k_vectors1[];
extern const void *const vnr_68k_vectors2[];
}

// The main interface that belongs to a library base (an opener base or its
// auxiliary base); NULL for anything else.
DravikIFace *frame_68k_main_of(uint32 base);

namespace vnr {

template <typename T>
T from_68k(uint32 v) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(v);
    } else if constexpr (std::is_signed_v<T>) {
        // Signed values keep their sign where the type is wider than 32 bits.
        return static_cast<T>(static_cast<int32>(v));
    } else {
        return static_cast<T>(v);
    }
}

template <typename T>
uint32 to_68k(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32>(reinterpret_cast<uintptr_t>(v));
    } else if constexpr (std::is_class_v<T>) {
        // A record returned by value has no 68k register form.
        (void)v;
        return 0;
    } else {
        return static_cast<uint32>(v);
    }
}

template <int... R>
struct Regs68k {};

template <auto Member, typename Regs>
struct Trap68k;

template <typename Ret, typename... A, Ret (*DravikIFace::*M)(DravikIFace *, A...), int... R>
struct Trap68k<M, Regs68k<R...>> {
    static_assert(sizeof...(A) == sizeof...(R), "one 68k register per argument");
    static uint32 call(uint32 *regs) {
        DravikIFace *main = frame_68k_main_of(regs[REG68K_A6]);
        if (!main) return 0;
        if constexpr (std::is_class_v<Ret> || (std::is_class_v<A> || ...)) {
            // Records passed or returned by value do not fit the 68k
            // registers: such an operation has no 68k form and its position
            // answers 0, like a reserved one.
            return 0;
        } else if constexpr (std::is_void_v<Ret>) {
            (main->*M)(main, from_68k<A>(regs[R])...);
            return 0;
        } else {
            return to_68k((main->*M)(main, from_68k<A>(regs[R])...));
        }
    }
};

// A position that leads to a 68k variant of an operation without
// arguments: runs it in the opener's global area.
template <auto F>
struct Trap68kVariant {
    static uint32 call(uint32 *regs) {
        DravikIFace *main = frame_68k_main_of(regs[REG68K_A6]);
        if (!main) return 0;
        vnr_area_guard guard(main->Data.EnvironmentPointer);
        return to_68k(F());
    }
};

}  // namespace vnr
