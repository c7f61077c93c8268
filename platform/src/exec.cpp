// Simulated exec.library.
//
// Libraries live in one list.  A library is made from a creation tag list:
// exec allocates the base record, builds its interfaces from their vector
// tables and runs the library's initialisation function.  OpenLibrary finds
// a library in the list or loads its file (an ELF shared object) from the
// libraries directory, scans the image for its resident record and
// initialises it, then calls the library's own Open through its manager
// interface.

#include "platform/emulation.h"
#include "sim_internal.h"

#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LibInfo {
    std::vector<Interface *> interfaces;  // interfaces made for this base
    std::map<std::string, Interface *> slots;  // name -> interface handed out
    const void *vector68k = nullptr;
    unsigned char *mem = nullptr;      // start of the allocation (jump table first)
    bool mem_68k = false;              // allocated with sim_68k_alloc
    unsigned char *trap_copies = nullptr;  // copies of trap records out of 68k reach
    BPTR_SEGLIST seglist = nullptr;
    bool builtin = false;
    bool in_list = false;
    uint32 size = 0;
};

struct ExecState {
    std::recursive_mutex lock;
    std::map<Library *, LibInfo> libs;
    std::vector<Library *> list;  // the system's library list, in order of adding
    std::string libs_dir;
    bool libs_dir_set = false;
    uint32 cpu_family = CPUFAMILY_74XX;
    uint32 cpu_vector = VECTORTYPE_ALTIVEC;
    std::vector<std::string> loaded;  // paths of images still loaded
};

ExecState &state() {
    static ExecState *s = new ExecState();
    return *s;
}

std::atomic<long> g_pool_fail_after{-1};

// Memory debugging in use: bit 0 while a failure countdown is armed, bit 1
// from the first count of a pool's live blocks on.  Callers read it through
// the address that ASOPOOL_DebugWord hands out.
constexpr uint32 kDebugFailArmed = 1, kDebugCounted = 2;
uint32 g_pool_debug = 0;

// ---- memory pools -------------------------------------------------------
//
// As the system's pools do, a pool carves the blocks up to its threshold
// from puddles (host blocks of its puddle size) and hands larger ones out
// one host block each.  A freed small block waits on the pool's list for its
// size and serves the next request of that size; puddles go back to the host
// when the pool is deleted.  Every block has a tag in front of it with the
// size it was carved at (0 for a large block), so FreePooled finds its list
// whatever size the caller gives back.

constexpr size_t kPoolAlign = alignof(std::max_align_t);

struct alignas(kPoolAlign) BlockTag {
    size_t carved;     // size of a small block's room, 0 for a large block
    BlockTag *next;    // next free block of the same size
};
static_assert(sizeof(BlockTag) == kPoolAlign, "a tag keeps blocks aligned");

// A large block is linked into its pool, so that deleting the pool frees it.
struct LargeBlock {
    LargeBlock *prev;
    LargeBlock *next;
    alignas(kPoolAlign) BlockTag tag;
};

struct Puddle {
    Puddle *next;
    alignas(kPoolAlign) unsigned char room[1];
};

constexpr size_t kPuddleHeader = offsetof(Puddle, room);

struct Pool {
    std::mutex lock;
    LargeBlock head{&head, &head, {0, nullptr}};
    long live = 0;
    size_t puddle_size = 8192;         // room of a puddle
    size_t threshold = 4096;           // largest block carved from puddles
    Puddle *puddles = nullptr;
    unsigned char *fresh = nullptr;    // uncarved room of the newest puddle
    size_t fresh_left = 0;
    std::vector<BlockTag *> free;      // free small blocks by room / kPoolAlign
};

// For AddressSanitizer (the marks do nothing without it) a small block's
// tag, the free blocks and the uncarved room of a puddle are unaddressable,
// so an overrun into the next block or a use after free is still reported
// although the memory is the pool's.
inline void pool_poison(const void *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void pool_unpoison(const void *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }

void pool_set_sizes(Pool *p, const TagItem *tags) {
    size_t puddle = 0, threshold = 0;
    const TagItem *st = tags;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st)) {
        if (ti->ti_Tag == ASOPOOL_Puddle) puddle = ti->ti_Data;
        if (ti->ti_Tag == ASOPOOL_Threshold) threshold = ti->ti_Data;
    }
    if (puddle) p->puddle_size = (puddle + kPoolAlign - 1) & ~(kPoolAlign - 1);
    p->threshold = threshold ? threshold : p->puddle_size / 2;
    // A carved block with its tag must fit in a puddle.
    if (p->threshold + sizeof(BlockTag) > p->puddle_size) p->threshold = p->puddle_size - sizeof(BlockTag);
    p->free.assign(p->threshold / kPoolAlign + 2, nullptr);
}

// A small block of the given room (a multiple of kPoolAlign), lock held.
void *pool_carve(Pool *p, size_t room) {
    BlockTag *t = p->free[room / kPoolAlign];
    if (t) {
        pool_unpoison(t, sizeof(BlockTag));
        p->free[room / kPoolAlign] = t->next;
    } else {
        size_t need = sizeof(BlockTag) + room;
        if (p->fresh_left < need) {
            auto *d = static_cast<Puddle *>(std::malloc(kPuddleHeader + p->puddle_size));
            if (!d) return nullptr;
            d->next = p->puddles;
            p->puddles = d;
            p->fresh = d->room;
            p->fresh_left = p->puddle_size;
            pool_poison(d->room, p->puddle_size);
        }
        t = reinterpret_cast<BlockTag *>(p->fresh);
        p->fresh += need;
        p->fresh_left -= need;
        pool_unpoison(t, sizeof(BlockTag));
        t->carved = room;
    }
    t->next = nullptr;
    pool_poison(t, sizeof(BlockTag));
    pool_unpoison(t + 1, room);
    return t + 1;
}

void pool_delete(Pool *p) {
    LargeBlock *b = p->head.next;
    while (b != &p->head) {
        LargeBlock *n = b->next;
        std::free(b);
        b = n;
    }
    while (Puddle *d = p->puddles) {
        p->puddles = d->next;
        pool_unpoison(d->room, p->puddle_size);
        std::free(d);
    }
    delete p;
}

bool pool_should_fail() {
    long n = g_pool_fail_after.load();
    while (n >= 0) {
        if (n == 0) return true;
        if (g_pool_fail_after.compare_exchange_weak(n, n - 1)) return false;
    }
    return false;
}

// ---- mutexes ------------------------------------------------------------

struct Mutex {
    std::recursive_mutex m;
};

// ---- interfaces ---------------------------------------------------------

uint32 count_vectors(const VectorFn *table) {
    uint32 n = 0;
    while (table[n] != reinterpret_cast<VectorFn>(static_cast<intptr_t>(-1))) ++n;
    return n;
}

Interface *make_interface(Library *base, const TagItem *tags) {
    const char *name = nullptr;
    const VectorFn *vectors = nullptr;
    uint32 version = 1;
    uint32 extra = 0;
    const TagItem *state = tags;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &state)) {
        switch (ti->ti_Tag) {
            case MIT_Name: name = reinterpret_cast<const char *>(ti->ti_Data); break;
            case MIT_VectorTable: vectors = reinterpret_cast<const VectorFn *>(ti->ti_Data); break;
            case MIT_Version: version = static_cast<uint32>(ti->ti_Data); break;
            case MIT_DataSize: extra = static_cast<uint32>(ti->ti_Data); break;
            default: break;
        }
    }
    if (!name || !vectors) return nullptr;
    uint32 n = count_vectors(vectors);
    size_t size = sizeof(InterfaceData) + n * sizeof(VectorFn) + extra;
    auto *iface = static_cast<Interface *>(std::calloc(1, size));
    if (!iface) return nullptr;
    iface->Data.Link.ln_Type = NT_INTERFACE;
    iface->Data.Link.ln_Name = name;
    iface->Data.LibBase = base;
    iface->Data.Version = version;
    iface->Data.NumVectors = n;
    std::memcpy(iface->Vectors, vectors, n * sizeof(VectorFn));
    return iface;
}

using OpenFn = Library *(*)(Interface *, uint32);
using CloseFn = BPTR_SEGLIST (*)(Interface *);
using ExpungeFn = BPTR_SEGLIST (*)(Interface *);

Interface *manager_of(Library *base) {
    auto &s = state();
    auto it = s.libs.find(base);
    if (it == s.libs.end()) return nullptr;
    auto slot = it->second.slots.find("__library");
    return slot == it->second.slots.end() ? nullptr : slot->second;
}

void unload_seglist(BPTR_SEGLIST seg) {
    if (!seg) return;
    auto &s = state();
    for (auto it = s.loaded.begin(); it != s.loaded.end(); ++it) {
        if (*it == seg->path) {
            s.loaded.erase(it);
            break;
        }
    }
    if (seg->dl_handle) dlclose(seg->dl_handle);
    delete seg;
}

// Finds the resident record of a loaded image: a 2-byte match word 0x4AFC
// followed by a pointer to the record itself, in any loaded segment.
struct ScanCtx {
    const char *path;
    const Resident *found;
};

// The scan reads the whole image, redzones of an instrumented build included.
__attribute__((no_sanitize("address"))) int scan_object(struct dl_phdr_info *info, size_t, void *arg) {
    auto *ctx = static_cast<ScanCtx *>(arg);
    if (!info->dlpi_name || std::strcmp(info->dlpi_name, ctx->path) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum && !ctx->found; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_R)) continue;
        auto *start = reinterpret_cast<const unsigned char *>(info->dlpi_addr + ph.p_vaddr);
        size_t len = ph.p_memsz;
        for (size_t off = 0; off + sizeof(Resident) <= len; off += 2) {
            const unsigned char *p = start + off;
            if ((reinterpret_cast<uintptr_t>(p) % alignof(Resident)) != 0) continue;
            const Resident *cand = reinterpret_cast<const Resident *>(p);
            if (cand->rt_MatchWord != RTC_MATCHWORD) continue;
            if (cand->rt_MatchTag == cand) {
                ctx->found = cand;
                break;
            }
        }
    }
    return ctx->found ? 1 : 0;
}

std::string libs_dir() {
    auto &s = state();
    if (s.libs_dir_set) return s.libs_dir;
    const char *env = std::getenv("DRAVIK_LIBS");
    return env ? env : ".";
}

Library *load_library(ExecIFace *self, const char *name) {
    std::string path = libs_dir() + "/" + name;
    char resolved[4096];
    if (!realpath(path.c_str(), resolved)) return nullptr;
    void *h = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    // dl_iterate_phdr reports the name the object was opened with.
    ScanCtx ctx{resolved, nullptr};
    dl_iterate_phdr(scan_object, &ctx);
    if (!ctx.found) {
        dlclose(h);
        return nullptr;
    }
    auto *seg = new (std::nothrow) SimSegList();
    if (!seg) {
        dlclose(h);
        return nullptr;
    }
    seg->dl_handle = h;
    seg->path = resolved;
    seg->data = static_cast<const DataSegmentInfo *>(dlsym(h, "__data_segment"));
    state().loaded.push_back(seg->path);
    Library *lib = self->InitResident(self, ctx.found, seg);
    if (!lib) {
        unload_seglist(seg);
        return nullptr;
    }
    return lib;
}

// ---- 68k jump tables ------------------------------------------------------------
//
// A library with a 68k vector list gets a jump table below its base: entry i
// at base - 6 * (i + 1) is JMP <vector i>.  Such a base lies in 68k memory so
// that a 68k program can address it.  Where a vector lies out of 68k reach
// (a library image above 4 GB), the jump goes to a copy of its trap record
// in 68k memory.

bool fits_68k(const void *p) { return reinterpret_cast<uintptr_t>(p) <= 0xFFFFFFFFu; }

uint32 count_68k_vectors(const void *const *vec) {
    uint32 n = 0;
    while (vec[n] != reinterpret_cast<const void *>(static_cast<intptr_t>(-1))) ++n;
    return n;
}

void put_be16(unsigned char *p, uint32 v) {
    p[0] = uint8(v >> 8);
    p[1] = uint8(v);
}

// Allocates a base of `size` bytes with the jump table of `vec` below it.
Library *alloc_68k_base(uint32 size, const void *const *vec, LibInfo &info) {
    uint32 n = count_68k_vectors(vec);
    uint32 neg = (n * 6 + 15) & ~15u;  // the base keeps its natural alignment
    if (neg > 0xFFFF) return nullptr;
    size_t copies = 0;
    for (uint32 i = 0; i < n; ++i)
        if (!fits_68k(vec[i])) ++copies;
    auto *mem = static_cast<unsigned char *>(sim_68k_alloc(neg + size));
    if (!mem) return nullptr;
    unsigned char *traps = nullptr;
    if (copies) {
        traps = static_cast<unsigned char *>(sim_68k_alloc(copies * sizeof(EmuTrap)));
        if (!traps) {
            sim_68k_free(mem);
            return nullptr;
        }
    }
    auto *base = reinterpret_cast<Library *>(mem + neg);
    size_t c = 0;
    for (uint32 i = 0; i < n; ++i) {
        const void *target = vec[i];
        if (!fits_68k(target)) {
            unsigned char *copy = traps + c++ * sizeof(EmuTrap);
            std::memcpy(copy, target, sizeof(EmuTrap));
            target = copy;
        }
        auto addr = static_cast<uint32>(reinterpret_cast<uintptr_t>(target));
        unsigned char *e = reinterpret_cast<unsigned char *>(base) - 6 * (i + 1);
        put_be16(e, 0x4EF9);  // JMP abs.l
        put_be16(e + 2, addr >> 16);
        put_be16(e + 4, addr);
    }
    base->lib_NegSize = static_cast<uint16>(neg);
    base->lib_PosSize = static_cast<uint16>(size > 0xFFFF ? 0xFFFF : size);
    info.mem = mem;
    info.mem_68k = true;
    info.trap_copies = traps;
    return base;
}

void free_base(Library *base, LibInfo *info) {
    if (info && info->mem_68k) {
        sim_68k_free(info->trap_copies);
        sim_68k_free(info->mem);
        return;
    }
    std::free(base);
}

// ---- the interface functions ---------------------------------------------

Library *exec_create_library(ExecIFace *self, const TagItem *tags) {
    uint32 size = sizeof(Library);
    LibInitFn init = nullptr;
    const TagItem *const *ifaces = nullptr;
    const void *vec68k = nullptr;
    BPTR_SEGLIST seg = nullptr;
    const TagItem *st = tags;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st)) {
        switch (ti->ti_Tag) {
            case CLT_DataSize: size = static_cast<uint32>(ti->ti_Data); break;
            case CLT_InitFunc: init = reinterpret_cast<LibInitFn>(ti->ti_Data); break;
            case CLT_Interfaces: ifaces = reinterpret_cast<const TagItem *const *>(ti->ti_Data); break;
            case CLT_Vector68K: vec68k = reinterpret_cast<const void *>(ti->ti_Data); break;
            case CLT_Seglist: seg = reinterpret_cast<BPTR_SEGLIST>(ti->ti_Data); break;
            default: break;
        }
    }
    if (size < sizeof(Library)) size = sizeof(Library);
    LibInfo made;
    Library *base = vec68k ? alloc_68k_base(size, static_cast<const void *const *>(vec68k), made)
                           : static_cast<Library *>(std::calloc(1, size));
    if (!base) return nullptr;
    base->lib_Node.ln_Type = NT_LIBRARY;
    {
        std::lock_guard<std::recursive_mutex> g(state().lock);
        LibInfo &info = state().libs[base];
        info = made;
        info.vector68k = vec68k;
        info.size = size;
        for (size_t i = 0; ifaces && ifaces[i]; ++i) {
            Interface *iface = make_interface(base, ifaces[i]);
            if (!iface) {
                for (Interface *f : info.interfaces) std::free(f);
                LibInfo gone = info;
                state().libs.erase(base);
                free_base(base, &gone);
                return nullptr;
            }
            info.interfaces.push_back(iface);
            info.slots[iface->Data.Link.ln_Name] = iface;
        }
    }
    if (init) {
        // The initialisation deletes the base itself when it fails.
        return init(base, seg, reinterpret_cast<Interface *>(self));
    }
    return base;
}

void exec_delete_library(ExecIFace *, Library *base) {
    if (!base) return;
    std::lock_guard<std::recursive_mutex> g(state().lock);
    LibInfo gone;
    auto it = state().libs.find(base);
    if (it != state().libs.end()) {
        for (Interface *f : it->second.interfaces) std::free(f);
        gone = it->second;
        state().libs.erase(it);
    }
    auto &l = state().list;
    for (auto li = l.begin(); li != l.end(); ++li) {
        if (*li == base) {
            l.erase(li);
            break;
        }
    }
    free_base(base, &gone);
}

void exec_add_library(ExecIFace *, Library *base) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().list.push_back(base);
    state().libs[base].in_list = true;
}

void exec_remove_library_node(ExecIFace *, Library *base) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    auto &l = state().list;
    for (auto li = l.begin(); li != l.end(); ++li) {
        if (*li == base) {
            l.erase(li);
            break;
        }
    }
    auto it = state().libs.find(base);
    if (it != state().libs.end()) it->second.in_list = false;
}

Library *exec_find_library(ExecIFace *, const char *name) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    for (Library *l : state().list)
        if (l->lib_Node.ln_Name && std::strcmp(l->lib_Node.ln_Name, name) == 0) return l;
    return nullptr;
}

Library *exec_init_resident(ExecIFace *self, const Resident *res, BPTR_SEGLIST seg) {
    if (!res || res->rt_MatchWord != RTC_MATCHWORD || res->rt_MatchTag != res) return nullptr;
    if (!(res->rt_Flags & RTF_AUTOINIT) || !res->rt_Init) return nullptr;
    // The creation tag list continues with the segment list.
    TagItem tags[] = {{CLT_Seglist, reinterpret_cast<uintptr_t>(seg)},
                      {TAG_MORE, reinterpret_cast<uintptr_t>(res->rt_Init)}};
    Library *lib = exec_create_library(self, tags);
    if (!lib) return nullptr;
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().libs[lib].seglist = seg;
    exec_add_library(self, lib);
    return lib;
}

Library *exec_open_library(ExecIFace *self, const char *name, uint32 version) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    Library *lib = exec_find_library(self, name);
    if (!lib) lib = load_library(self, name);
    if (!lib) return nullptr;
    if (lib->lib_Version < version) return nullptr;
    LibInfo &info = state().libs[lib];
    if (info.builtin) {
        if (std::strcmp(name, "requester.class") == 0 && !sim::requester_class_available()) return nullptr;
        lib->lib_OpenCnt++;
        return lib;
    }
    Interface *mgr = manager_of(lib);
    if (!mgr || mgr->Data.NumVectors < 7) return nullptr;
    return reinterpret_cast<OpenFn>(mgr->Vectors[4])(mgr, version);
}

BOOL exec_close_library(ExecIFace *, Library *base) {
    if (!base) return FALSE;
    std::lock_guard<std::recursive_mutex> g(state().lock);
    auto it = state().libs.find(base);
    if (it == state().libs.end()) return FALSE;
    if (it->second.builtin) {
        if (base->lib_OpenCnt) base->lib_OpenCnt--;
        return FALSE;
    }
    Interface *mgr = manager_of(base);
    if (!mgr) return FALSE;
    BPTR_SEGLIST seg = reinterpret_cast<CloseFn>(mgr->Vectors[5])(mgr);
    if (!seg) return FALSE;
    unload_seglist(seg);
    return TRUE;
}

BOOL exec_rem_library(ExecIFace *, Library *base) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    Interface *mgr = manager_of(base);
    if (!mgr) return FALSE;
    BPTR_SEGLIST seg = reinterpret_cast<ExpungeFn>(mgr->Vectors[6])(mgr);
    if (!seg) return FALSE;
    unload_seglist(seg);
    return TRUE;
}

Interface *exec_find_interface(ExecIFace *, Library *base, const char *name) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    auto it = state().libs.find(base);
    if (it == state().libs.end()) return nullptr;
    auto s = it->second.slots.find(name);
    return s == it->second.slots.end() ? nullptr : s->second;
}

Interface *exec_get_interface(ExecIFace *self, Library *base, const char *name, uint32 version,
                              const TagItem *) {
    Interface *iface = exec_find_interface(self, base, name);
    if (!iface || iface->Data.Version < version) return nullptr;
    using ObtainFn = uint32 (*)(Interface *);
    reinterpret_cast<ObtainFn>(iface->Vectors[0])(iface);
    return iface;
}

void exec_drop_interface(ExecIFace *, Interface *iface) {
    if (!iface) return;
    using ReleaseFn = uint32 (*)(Interface *);
    reinterpret_cast<ReleaseFn>(iface->Vectors[1])(iface);
}

void exec_set_interface_slot(ExecIFace *, Library *base, const char *name, Interface *iface) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    auto it = state().libs.find(base);
    if (it == state().libs.end()) return;
    it->second.slots[name] = iface;
}

APTR exec_alloc_sys_object(ExecIFace *, uint32 kind, const TagItem *tags) {
    switch (kind) {
        case ASOT_MUTEX: return new (std::nothrow) Mutex();
        case ASOT_MEMPOOL: {
            auto *p = new (std::nothrow) Pool();
            if (!p) return nullptr;
            pool_set_sizes(p, tags);
            const TagItem *st = tags;
            while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st))
                if (ti->ti_Tag == ASOPOOL_DebugWord && ti->ti_Data)
                    *reinterpret_cast<const uint32 **>(ti->ti_Data) = &g_pool_debug;
            return p;
        }
        default: return nullptr;
    }
}

void exec_free_sys_object(ExecIFace *, uint32 kind, APTR obj) {
    if (!obj) return;
    switch (kind) {
        case ASOT_MUTEX: delete static_cast<Mutex *>(obj); break;
        case ASOT_MEMPOOL: {
            pool_delete(static_cast<Pool *>(obj));
            break;
        }
        default: break;
    }
}

void exec_mutex_obtain(ExecIFace *, APTR m) { static_cast<Mutex *>(m)->m.lock(); }
BOOL exec_mutex_attempt(ExecIFace *, APTR m) { return static_cast<Mutex *>(m)->m.try_lock(); }
void exec_mutex_release(ExecIFace *, APTR m) { static_cast<Mutex *>(m)->m.unlock(); }

APTR exec_alloc_pooled(ExecIFace *, APTR pool, uint32 size) {
    auto *p = static_cast<Pool *>(pool);
    if (!p || pool_should_fail()) return nullptr;
    size_t room = size ? (static_cast<size_t>(size) + kPoolAlign - 1) & ~(kPoolAlign - 1) : kPoolAlign;
    if (room <= p->threshold) {
        std::lock_guard<std::mutex> g(p->lock);
        void *d = pool_carve(p, room);
        if (d) p->live++;
        return d;
    }
    if (sizeof(LargeBlock) > SIZE_MAX - size_t(size)) return nullptr;
    auto *b = static_cast<LargeBlock *>(std::malloc(sizeof(LargeBlock) + size));
    if (!b) return nullptr;
    b->tag.carved = 0;
    b->tag.next = nullptr;
    std::lock_guard<std::mutex> g(p->lock);
    b->next = p->head.next;
    b->prev = &p->head;
    p->head.next->prev = b;
    p->head.next = b;
    p->live++;
    return &b->tag + 1;
}

void exec_free_pooled(ExecIFace *, APTR pool, APTR block, uint32) {
    if (!pool || !block) return;
    auto *p = static_cast<Pool *>(pool);
    BlockTag *t = static_cast<BlockTag *>(block) - 1;
    pool_unpoison(t, sizeof(BlockTag));
    std::lock_guard<std::mutex> g(p->lock);
    p->live--;
    if (size_t room = t->carved) {
        t->next = p->free[room / kPoolAlign];
        p->free[room / kPoolAlign] = t;
        pool_poison(t, sizeof(BlockTag) + room);
        return;
    }
    auto *b = reinterpret_cast<LargeBlock *>(reinterpret_cast<unsigned char *>(t) - offsetof(LargeBlock, tag));
    b->prev->next = b->next;
    b->next->prev = b->prev;
    std::free(b);
}

APTR exec_alloc_vec(ExecIFace *, uint32 size, uint32 flags) {
    void *p = std::malloc(size ? size : 1);
    if (p && (flags & MEMF_CLEAR)) std::memset(p, 0, size);
    return p;
}

void exec_free_vec(ExecIFace *, APTR p) { std::free(p); }

// A task's record with its signal state.  The low 16 signal bits are the
// system's; AllocSignal hands out the others.
struct SimTask {
    Task task{};
    std::mutex lock;
    std::condition_variable woken;
    uint32 received = 0;
    uint32 allocated = 0xffffu;
};
thread_local SimTask t_task;

// The task record is the first member of its SimTask.
SimTask *sim_task_of(Task *t) { return reinterpret_cast<SimTask *>(t); }

Task *exec_find_task(ExecIFace *, const char *name) {
    if (name) return nullptr;
    return &t_task.task;
}

int8 exec_alloc_signal(ExecIFace *, int8 signum) {
    SimTask &t = t_task;
    std::lock_guard<std::mutex> g(t.lock);
    int bit = signum;
    if (bit < 0) {
        for (bit = 31; bit >= 16 && (t.allocated & (1u << bit)); --bit) {
        }
        if (bit < 16) return -1;
    } else if (bit > 31 || (t.allocated & (1u << bit))) {
        return -1;
    }
    t.allocated |= 1u << bit;
    t.received &= ~(1u << bit);
    return static_cast<int8>(bit);
}

void exec_free_signal(ExecIFace *, int8 signum) {
    if (signum < 16 || signum > 31) return;
    SimTask &t = t_task;
    std::lock_guard<std::mutex> g(t.lock);
    t.allocated &= ~(1u << signum);
}

void exec_signal(ExecIFace *, Task *task, uint32 signals) {
    if (!task) return;
    SimTask *t = sim_task_of(task);
    // Notified under the lock: a waiter that sees the bit may leave and end
    // its thread (and so its record) at once after the lock is released.
    std::lock_guard<std::mutex> g(t->lock);
    t->received |= signals;
    t->woken.notify_all();
}

// A task runs its function on a thread of its own, which ends with it.
Task *exec_create_task(ExecIFace *, const char *name, int32, const void *initpc, uint32, const TagItem *tags) {
    if (!initpc) return nullptr;
    void *param = nullptr;
    const TagItem *st = tags;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st))
        if (ti->ti_Tag == CT_Param1) param = reinterpret_cast<void *>(ti->ti_Data);
    auto entry = reinterpret_cast<void (*)(void *)>(const_cast<void *>(initpc));
    // The new task's record exists once its thread runs; the creator learns
    // it through a hand-over slot.
    struct handover {
        std::mutex m;
        std::condition_variable cv;
        Task *task = nullptr;
    } h;
    try {
        std::thread([entry, param, name, &h] {
            t_task.task.tc_Node.ln_Name = name;
            {
                // Notified under the lock: the creator returns, and so ends
                // the hand-over slot on its stack, as soon as it sees the
                // task, which may be before a notification outside the lock.
                std::lock_guard<std::mutex> g(h.m);
                h.task = &t_task.task;
                h.cv.notify_all();
            }
            entry(param);
        }).detach();
    } catch (...) {
        return nullptr;
    }
    std::unique_lock<std::mutex> g(h.m);
    h.cv.wait(g, [&h] { return h.task != nullptr; });
    return h.task;
}

void exec_get_cpu_info(ExecIFace *, const TagItem *tags) {
    const TagItem *st = tags;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st)) {
        if (ti->ti_Tag == GCIT_Family) *reinterpret_cast<uint32 *>(ti->ti_Data) = state().cpu_family;
        if (ti->ti_Tag == GCIT_VectorUnit)
            *reinterpret_cast<uint32 *>(ti->ti_Data) = state().cpu_vector;
        if (ti->ti_Tag == GCIT_EmulatedCodeBounds)
            *reinterpret_cast<const uintptr_t **>(ti->ti_Data) = sim::g_m68k_bounds.word;
    }
}

// Code is native unless it lies in memory handed out for 68k programs.
BOOL exec_is_native(ExecIFace *, const void *code) {
    return sim::m68k_within_bounds(code) && sim::m68k_is_68k_code(code) ? FALSE : TRUE;
}

uint32 exec_emulate(ExecIFace *, const void *code, const TagItem *tags) { return sim::m68k_run(code, tags); }

// Waits for signals.  A task that waits for no signal is never woken: the
// simulation ends the program there rather than hang.
uint32 exec_wait(ExecIFace *, uint32 signals) {
    if (signals == 0) {
        std::fprintf(stderr, "exec: task suspended for good (Wait with no signals)\n");
        std::abort();
    }
    SimTask &t = t_task;
    std::unique_lock<std::mutex> g(t.lock);
    t.woken.wait(g, [&t, signals] { return (t.received & signals) != 0; });
    const uint32 got = t.received & signals;
    t.received &= ~got;
    return got;
}

uint32 exec_atomic_add(ExecIFace *, uint32 *word, int32 delta) {
    return __atomic_add_fetch(word, static_cast<uint32>(delta), __ATOMIC_SEQ_CST);
}

ExecIFace make_exec() {
    ExecIFace e{};
    e.Data.Link.ln_Name = "main";
    e.Data.Version = 53;
    e.Data.RefCount = 1;
    e.Obtain = [](ExecIFace *s) { return sim::iface_obtain(reinterpret_cast<Interface *>(s)); };
    e.Release = [](ExecIFace *s) { return sim::iface_release(reinterpret_cast<Interface *>(s)); };
    e.OpenLibrary = exec_open_library;
    e.CloseLibrary = exec_close_library;
    e.CreateLibrary = exec_create_library;
    e.DeleteLibrary = exec_delete_library;
    e.AddLibrary = exec_add_library;
    e.RemLibrary = exec_rem_library;
    e.RemoveLibraryNode = exec_remove_library_node;
    e.FindLibrary = exec_find_library;
    e.InitResident = exec_init_resident;
    e.GetInterface = exec_get_interface;
    e.DropInterface = exec_drop_interface;
    e.FindInterface = exec_find_interface;
    e.SetInterfaceSlot = exec_set_interface_slot;
    e.AllocSysObject = exec_alloc_sys_object;
    e.FreeSysObject = exec_free_sys_object;
    e.MutexObtain = exec_mutex_obtain;
    e.MutexAttempt = exec_mutex_attempt;
    e.MutexRelease = exec_mutex_release;
    e.AllocPooled = exec_alloc_pooled;
    e.FreePooled = exec_free_pooled;
    e.AllocVecTags = exec_alloc_vec;
    e.FreeVec = exec_free_vec;
    e.FindTask = exec_find_task;
    e.GetCPUInfoTags = exec_get_cpu_info;
    e.IsNative = exec_is_native;
    e.EmulateTags = exec_emulate;
    e.AtomicAdd = exec_atomic_add;
    e.Wait = exec_wait;
    e.CreateTask = exec_create_task;
    e.AllocSignal = exec_alloc_signal;
    e.FreeSignal = exec_free_signal;
    e.Signal = exec_signal;
    return e;
}

}  // namespace

namespace sim {

uint32 iface_obtain(Interface *self) {
    return __atomic_add_fetch(&self->Data.RefCount, 1u, __ATOMIC_SEQ_CST);
}

uint32 iface_release(Interface *self) {
    return __atomic_sub_fetch(&self->Data.RefCount, 1u, __ATOMIC_SEQ_CST);
}

Library *make_builtin_library(const char *name, uint16 version, Interface *iface, uint32 nvectors) {
    auto *lib = static_cast<Library *>(std::calloc(1, sizeof(Library)));
    lib->lib_Node.ln_Type = NT_LIBRARY;
    lib->lib_Node.ln_Name = name;
    lib->lib_Version = version;
    iface->Data.LibBase = lib;
    iface->Data.Link.ln_Name = "main";
    iface->Data.NumVectors = nvectors;
    if (!iface->Data.Version) iface->Data.Version = 1;
    std::lock_guard<std::recursive_mutex> g(state().lock);
    LibInfo &info = state().libs[lib];
    info.builtin = true;
    info.slots["main"] = iface;
    state().list.push_back(lib);
    info.in_list = true;
    return lib;
}

}  // namespace sim

extern "C" {

ExecIFace *sim_exec(void) {
    static ExecIFace *exec = [] {
        auto *e = new ExecIFace(make_exec());
        auto *lib = static_cast<Library *>(std::calloc(1, sizeof(Library)));
        lib->lib_Node.ln_Type = NT_LIBRARY;
        lib->lib_Node.ln_Name = "exec.library";
        lib->lib_Version = 53;
        e->Data.LibBase = lib;
        {
            std::lock_guard<std::recursive_mutex> g(state().lock);
            LibInfo &info = state().libs[lib];
            info.builtin = true;
            info.slots["main"] = reinterpret_cast<Interface *>(e);
            state().list.push_back(lib);
        }
        sim::utility_iface();
        sim::dos_iface();
        sim::elf_iface();
        sim::intuition_iface();
        sim::install_device_calls(e);
        sim::timer_init();
        sim::locale_init();
        sim::bsdsocket_init(e);
        return e;
    }();
    return exec;
}

void sim_set_libs_dir(const char *dir) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().libs_dir_set = dir != nullptr;
    state().libs_dir = dir ? dir : "";
}

BPTR_SEGLIST sim_seglist_for_image(const DataSegmentInfo *info) {
    auto *seg = new SimSegList();
    seg->data = info;
    return seg;
}

int sim_image_loaded(const char *name) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    for (const auto &p : state().loaded) {
        size_t n = std::strlen(name);
        if (p.size() >= n && p.compare(p.size() - n, n, name) == 0) return 1;
    }
    return 0;
}

void sim_set_cpu(uint32 family, uint32 vector_unit) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().cpu_family = family;
    state().cpu_vector = vector_unit;
}

void sim_exec_forbid(void) { state().lock.lock(); }

void sim_exec_permit(void) { state().lock.unlock(); }

void sim_set_exec_version(uint16 version, uint16 revision) {
    Library *lib = sim_exec()->Data.LibBase;
    lib->lib_Version = version;
    lib->lib_Revision = revision;
}

void sim_fail_pool_allocs_after(long n) {
    g_pool_fail_after.store(n);
    if (n >= 0)
        __atomic_fetch_or(&g_pool_debug, kDebugFailArmed, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(&g_pool_debug, ~kDebugFailArmed, __ATOMIC_SEQ_CST);
}

long sim_pool_live_blocks(APTR pool) {
    __atomic_fetch_or(&g_pool_debug, kDebugCounted, __ATOMIC_SEQ_CST);
    auto *p = static_cast<Pool *>(pool);
    std::lock_guard<std::mutex> g(p->lock);
    return p->live;
}

void sim_pool_counting_off(void) { __atomic_fetch_and(&g_pool_debug, ~kDebugCounted, __ATOMIC_SEQ_CST); }

}  // extern "C"
