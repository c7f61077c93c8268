// Calls through function pointers: native code or 68k code.
//
// A function pointer that an outside caller hands in (a callback, a slot of a
// method record an application made, a function of a provider's dispatch
// table) may be 68k code, which runs in the emulator.  Its kind is decided
// once, when the pointer comes in, and kept with it:
//
//     vnr::callback<BIO_write_ex_fn> bwrite;          // pointer and kind
//     m->bwrite = vnr::outside(fn);                   // at the hand-in: asks exec once
//     int r = m->bwrite(b, data, len, &done);         // one predictable branch
//
// The library's own functions are native by construction.  A slot of a
// record that both the library and outside callers fill holds a
// vnr::callback; the library's own records initialise it from a function
// name, which only compiles for a constant (the constructor is consteval),
// so an outside pointer can never pass for one of ours:
//
//     constexpr BIO_METHOD kMem = {BIO_TYPE_MEM, "memory", mem_write, ...};
//
// A record that only the library fills (a front end's construction
// callbacks, a built-in table) holds vnr::direct, which is always called
// directly and cannot be made from a pointer known only at run time.
//
// vnr_call(fn, args...) decides at the call, for a pointer used once or held
// in a record whose layout is fixed (public records, records 68k programs
// read).  Every form converts the arguments to the declared parameter types
// and refuses at compile time a parameter or result that cannot travel in a
// 68k register (floating point, 64-bit integers, records by value,
// references).
#pragma once

#include "internal/m68k_block.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

bool frame_is_native_code(const void *code);
uint32 frame_call_68k(int argc, const void *target, const uint32 *args);

namespace vnr {

namespace detail {

template <typename T>
inline constexpr bool is_long_long_v =
    std::is_same_v<std::remove_cv_t<T>, long long> || std::is_same_v<std::remove_cv_t<T>, unsigned long long>;

// A 68k register holds 32 bits: pointers, enumerations and integers of at
// most the width of a pointer (which is 32 bits on the real machine; 64-bit
// quantities are explicit there and refused everywhere).
template <typename T>
constexpr bool fits_68k_register() {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T> || std::is_enum_v<T>)
        return true;
    else if constexpr (std::is_integral_v<T>)
        return sizeof(T) <= sizeof(void *) && !is_long_long_v<T>;
    else
        return false;
}
template <typename T>
inline constexpr bool fits_68k_register_v = fits_68k_register<T>();

template <typename R>
inline constexpr bool fits_d0_v = std::is_void_v<R> || fits_68k_register<R>();

template <typename T>
uint32 to_word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32>(reinterpret_cast<uintptr_t>(v));
    else if constexpr (std::is_null_pointer_v<T>)
        return 0;
    else if constexpr (std::is_enum_v<T>)
        return to_word(static_cast<std::underlying_type_t<T>>(v));
    else if constexpr (std::is_signed_v<T>)
        return static_cast<uint32>(static_cast<int32>(v));
    else
        return static_cast<uint32>(v);
}

template <typename R>
R from_d0(uint32 r) {
    if constexpr (std::is_void_v<R>) {
        (void)r;
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(static_cast<uintptr_t>(r));
    } else if constexpr (std::is_same_v<R, bool>) {
        return r != 0;
    } else if constexpr (std::is_enum_v<R>) {
        return static_cast<R>(from_d0<std::underlying_type_t<R>>(r));
    } else if constexpr (std::is_signed_v<R>) {
        // D0 is a 32-bit value: a negative result stays negative in a wider type.
        return static_cast<R>(static_cast<int32>(r));
    } else {
        return static_cast<R>(r);
    }
}

// Copy-initialisation: the implicit conversion to a declared parameter type.
template <typename T, typename U>
constexpr T as_param(U &&v) {
    return std::forward<U>(v);
}

template <typename R, typename... A>
constexpr bool callable_68k() {
    return sizeof...(A) <= VNR_68K_MAX_ARGS && (fits_68k_register_v<A> && ...) && fits_d0_v<R>;
}

template <typename R, typename... A>
constexpr void check_68k_signature() {
    static_assert(sizeof...(A) <= VNR_68K_MAX_ARGS, "a 68k call takes at most 13 arguments (D0-D7, A0-A4)");
    static_assert((fits_68k_register_v<A> && ...), "a parameter of this type cannot travel in a 68k register");
    static_assert(fits_d0_v<R>, "a result of this type cannot come back in D0");
}

// Runs fn as 68k code with arguments already of the declared types.
template <typename R, typename... A>
R call_68k(R (*fn)(A...), A... args) {
    check_68k_signature<R, A...>();
    uint32 words[sizeof...(A) > 0 ? sizeof...(A) : 1] = {to_word<A>(args)...};
    return from_d0<R>(frame_call_68k(static_cast<int>(sizeof...(A)), reinterpret_cast<const void *>(fn), words));
}

}  // namespace detail

template <typename F>
class callback;

// A function pointer with its kind (native or 68k), decided once.  A
// signature that cannot travel in 68k registers is native only: outside()
// refuses 68k code for it (the slot stays empty).
template <typename R, typename... A>
class callback<R (*)(A...)> {
public:
    using pointer = R (*)(A...);
    static constexpr bool k68k_callable = detail::callable_68k<R, A...>();

    constexpr callback() noexcept = default;
    constexpr callback(std::nullptr_t) noexcept {}
    // One of the library's own functions, named in the library's code (a
    // function or a captureless lambda).
    consteval callback(pointer fn) noexcept : fn_(fn) {}
    template <typename L>
        requires(std::is_convertible_v<L, pointer> && !std::is_same_v<std::decay_t<L>, pointer> &&
                 !std::is_null_pointer_v<std::decay_t<L>>)
    consteval callback(L fn) noexcept : fn_(fn) {}

    // A pointer an outside caller handed in: asks exec once what it is.
    static callback outside(pointer fn) {
        callback c;
        c.m68k_ = fn != nullptr && !frame_is_native_code(reinterpret_cast<const void *>(fn));
        if (!c.m68k_ || k68k_callable) c.fn_ = fn;
        return c;
    }
    // One of the library's own functions chosen at run time.
    static constexpr callback own(pointer fn) noexcept {
        callback c;
        c.fn_ = fn;
        return c;
    }

    R operator()(A... args) const {
        if constexpr (k68k_callable) {
            if (__builtin_expect(m68k_, 0)) return detail::call_68k<R, A...>(fn_, args...);
        }
        return fn_(args...);
    }

    constexpr pointer get() const noexcept { return fn_; }
    constexpr bool is_68k() const noexcept { return m68k_ && fn_ != nullptr; }
    constexpr explicit operator bool() const noexcept { return fn_ != nullptr; }
    friend constexpr bool operator==(const callback &a, std::nullptr_t) noexcept { return a.fn_ == nullptr; }
    friend constexpr bool operator==(const callback &a, const callback &b) noexcept { return a.fn_ == b.fn_; }

private:
    pointer fn_ = nullptr;
    bool m68k_ = false;
};

// The kind-checked form of an outside pointer.
template <typename R, typename... A>
callback<R (*)(A...)> outside(R (*fn)(A...)) {
    return callback<R (*)(A...)>::outside(fn);
}

// Keeps a function of a dispatch table in a slot of the caller's type, its
// kind asked of exec.  The function comes typed (vnr::dispatch_fn of
// internal/dispatch.h), so a slot of another type does not compile.
template <typename F>
void adopt(callback<F> &slot, std::type_identity_t<F> fn) {
    slot = callback<F>::outside(fn);
}

template <typename F>
class direct;

// A function of the library's own, in a record only the library fills:
// always called directly.
template <typename R, typename... A>
class direct<R (*)(A...)> {
public:
    using pointer = R (*)(A...);

    constexpr direct() noexcept = default;
    constexpr direct(std::nullptr_t) noexcept {}
    consteval direct(pointer fn) noexcept : fn_(fn) {}
    template <typename L>
        requires(std::is_convertible_v<L, pointer> && !std::is_same_v<std::decay_t<L>, pointer> &&
                 !std::is_null_pointer_v<std::decay_t<L>>)
    consteval direct(L fn) noexcept : fn_(fn) {}
    // One of the library's own functions chosen at run time.
    static constexpr direct own(pointer fn) noexcept {
        direct d;
        d.fn_ = fn;
        return d;
    }

    R operator()(A... args) const { return fn_(args...); }
    constexpr pointer get() const noexcept { return fn_; }
    constexpr explicit operator bool() const noexcept { return fn_ != nullptr; }
    friend constexpr bool operator==(const direct &a, std::nullptr_t) noexcept { return a.fn_ == nullptr; }

private:
    pointer fn_ = nullptr;
};

}  // namespace vnr

// Calls fn, asking at the call whether it is native code or 68k code.
template <typename R, typename... A, typename... B>
inline R vnr_call(R (*fn)(A...), B &&...args) {
    static_assert(sizeof...(A) == sizeof...(B), "vnr_call: wrong number of arguments");
    vnr::detail::check_68k_signature<R, A...>();
    if (__builtin_expect(frame_is_native_code(reinterpret_cast<const void *>(fn)), 1))
        return fn(vnr::detail::as_param<A>(std::forward<B>(args))...);
    return vnr::detail::call_68k<R, A...>(fn, vnr::detail::as_param<A>(std::forward<B>(args))...);
}
