// The machinery of the main interface's slots.
#pragma once

#include "dravik/interface.h"
#include "internal/area.h"

#include <cstdarg>

// A slot stub loads the opener's global area from the interface's
// environment pointer, calls the operation with the remaining arguments
// unchanged and returns its result unchanged.
namespace vnr {

template <auto F>
struct SlotStub;

template <typename R, typename... A, R (*F)(A...)>
struct SlotStub<F> {
    static R call(DravikIFace *self, A... args) {
        vnr_area_guard guard(self->Data.EnvironmentPointer);
        return F(args...);
    }
};

// The allocator's entries are defined beside the allocator
// (crypto/mem.cpp), where the fast path of a cached block is compiled into
// the entry itself.
template <>
struct SlotStub<&CRYPTO_alloc> {
    static void *call(DravikIFace *self, size_t size, const char *file, int line);
};
template <>
struct SlotStub<&CRYPTO_dealloc> {
    static void call(DravikIFace *self, void *block, const char *file, int line);
};

// The per-message cipher steps' entries (init, update and final) are
// defined beside the cipher front end (crypto/evp/evp_enc.cpp), where the
// step's common path is compiled into the entry itself: one call level, and
// the moves of every argument down a register, fewer.
#define VNR_SLOT_STUB_BESIDE(R, F, ...)                  \
    template <>                                          \
    struct SlotStub<&F> {                                \
        static R call(DravikIFace *self, __VA_ARGS__);   \
    }
VNR_SLOT_STUB_BESIDE(int, EVP_CipherInit_ex, EVP_CIPHER_CTX *, const EVP_CIPHER *, ENGINE *, const unsigned char *,
                     const unsigned char *, int);
VNR_SLOT_STUB_BESIDE(int, EVP_EncryptInit_ex, EVP_CIPHER_CTX *, const EVP_CIPHER *, ENGINE *, const unsigned char *,
                     const unsigned char *);
VNR_SLOT_STUB_BESIDE(int, EVP_DecryptInit_ex, EVP_CIPHER_CTX *, const EVP_CIPHER *, ENGINE *, const unsigned char *,
                     const unsigned char *);
VNR_SLOT_STUB_BESIDE(int, EVP_CipherInit_ex2, EVP_CIPHER_CTX *, const EVP_CIPHER *, const unsigned char *,
                     const unsigned char *, int, const VNR_PARAM *);
VNR_SLOT_STUB_BESIDE(int, EVP_EncryptInit_ex2, EVP_CIPHER_CTX *, const EVP_CIPHER *, const unsigned char *,
                     const unsigned char *, const VNR_PARAM *);
VNR_SLOT_STUB_BESIDE(int, EVP_DecryptInit_ex2, EVP_CIPHER_CTX *, const EVP_CIPHER *, const unsigned char *,
                     const unsigned char *, const VNR_PARAM *);
VNR_SLOT_STUB_BESIDE(int, EVP_EncryptUpdate, EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);
VNR_SLOT_STUB_BESIDE(int, EVP_DecryptUpdate, EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);
VNR_SLOT_STUB_BESIDE(int, EVP_EncryptFinal_ex, EVP_CIPHER_CTX *, unsigned char *, int *);
VNR_SLOT_STUB_BESIDE(int, EVP_DecryptFinal_ex, EVP_CIPHER_CTX *, unsigned char *, int *);
// So are the per-message digest steps', beside the digest front end
// (crypto/evp/digest.cpp).
VNR_SLOT_STUB_BESIDE(int, EVP_DigestInit_ex, EVP_MD_CTX *, const EVP_MD *, ENGINE *);
VNR_SLOT_STUB_BESIDE(int, EVP_DigestInit_ex2, EVP_MD_CTX *, const EVP_MD *, const VNR_PARAM *);
VNR_SLOT_STUB_BESIDE(int, EVP_DigestUpdate, EVP_MD_CTX *, const void *, size_t);
VNR_SLOT_STUB_BESIDE(int, EVP_DigestFinal_ex, EVP_MD_CTX *, unsigned char *, unsigned int *);
#undef VNR_SLOT_STUB_BESIDE

// An entry defined beside its operation: the operation's body (an inline
// function) run in the interface's area.
template <auto Body, typename... A>
[[gnu::always_inline]] inline auto slot_entered(DravikIFace *self, A... args) {
    vnr_area_guard guard(self->Data.EnvironmentPointer);
    return Body(args...);
}

}  // namespace vnr

// Most tags a variadic tag form gathers; further tags are dropped.
#define VNR_MAX_VARARG_TAGS 64

// Gathers tag items given as trailing arguments (tag, data, tag, data, ...
// ending with TAG_DONE, or with TAG_MORE and the list it continues at).
void vnr_gather_tags(TagItem *items, int max, Tag first, va_list ap);

extern "C" uint32 vnr_main_obtain(DravikIFace *self);
extern "C" uint32 vnr_main_release(DravikIFace *self);
extern "C" uintptr_t vnr_slot_reserved(void);
