// The library frame: the resident record, the library's initialisation, the
// manager interface (Open, Close, Expunge) and the per-opener start-up and
// clean-up.
//
// Every Open makes a new library base and a private copy of the library's
// data segment, in which the opener's global area is constructed; the
// opener's main interface points its environment pointer at that area, so
// every operation called through it runs with the opener's own state.

#include "internal/frame.h"
#include "internal/frame_hooks.h"
#include "internal/refcount.h"
#include "internal/slot68k.h"
#include "internal/slot_stub.h"
#include "platform/locale.h"
#include "platform/emulation.h"

#include <cstring>
#include <new>

namespace {

// Serves both the resident record and lib_IdString. vnr_version_tag repeats the same text after
// its marker, so the two strings have to be changed together.
constexpr const char kIdString[] = "dravik_v350.library 5.20 (21.12.2026) os4 version\r\n";

// ---- the manager interface --------------------------------------------------

uint32 mgr_obtain(Interface *self) {
    return vnr::ref_up(&self->Data.RefCount);
}

// Only the interface's count changes here. An opener's resources are released by frame_lib_close,
// not by the count kept in this interface.
uint32 mgr_release(Interface *self) {
    return vnr::ref_down(&self->Data.RefCount);
}

Library *frame_lib_open(Interface *self, uint32 version);
BPTR_SEGLIST frame_lib_close(Interface *self);
BPTR_SEGLIST frame_lib_expunge(Interface *self);

// A vector's position is what callers go by, so the null entries hold their places and nothing may
// be reordered. The table ends at the -1 entry, not at the first null.
const VectorFn kManagerVectors[] = {
    reinterpret_cast<VectorFn>(&mgr_obtain),
    reinterpret_cast<VectorFn>(&mgr_release),
    nullptr,
    nullptr,
    reinterpret_cast<VectorFn>(&frame_lib_open),
    reinterpret_cast<VectorFn>(&frame_lib_close),
    reinterpret_cast<VectorFn>(&frame_lib_expunge),
    nullptr,
    reinterpret_cast<VectorFn>(static_cast<intptr_t>(-1)),
};

// The auxiliary base's manager interface: eight empty vectors.
const VectorFn kAuxManagerVectors[] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<VectorFn>(static_cast<intptr_t>(-1)),
};

}  // namespace

extern "C" const VectorFn vnr_main_vectors[];

namespace {

const TagItem kManagerTags[] = {
    {MIT_Name, reinterpret_cast<uintptr_t>("__library")},
    {MIT_VectorTable, reinterpret_cast<uintptr_t>(kManagerVectors)},
    {MIT_Version, 1},
    {TAG_DONE, 0},
};

const TagItem kMainTags[] = {
    {MIT_Name, reinterpret_cast<uintptr_t>("main")},
    {MIT_VectorTable, reinterpret_cast<uintptr_t>(vnr_main_vectors)},
    {MIT_Version, 1},
    {TAG_DONE, 0},
};

const TagItem *const kInterfaces[] = {kManagerTags, kMainTags, nullptr};

const TagItem kAuxManagerTags[] = {
    {MIT_Name, reinterpret_cast<uintptr_t>("__library")},
    {MIT_VectorTable, reinterpret_cast<uintptr_t>(kAuxManagerVectors)},
    {MIT_Version, 1},
    {TAG_DONE, 0},
};

const TagItem *const kAuxInterfaces[] = {kAuxManagerTags, nullptr};

// Used twice: by the resident record for the primary base and by frame_lib_open for each opener's
// base. Both therefore have the size of OPENER_BASE and pass through frame_lib_init, which tells
// them apart by the segment list.
const TagItem kCreateTags[] = {
    {CLT_DataSize, sizeof(OPENER_BASE)},
    {CLT_InitFunc, reinterpret_cast<uintptr_t>(&frame_lib_init)},
    {CLT_Interfaces, reinterpret_cast<uintptr_t>(kInterfaces)},
    {CLT_Vector68K, reinterpret_cast<uintptr_t>(vnr_68k_vectors1)},
    {TAG_DONE, 0},
};

// Names no init function; frame_aux_library_new fills in the parent and exec fields itself. The
// data size is again that of OPENER_BASE, which makes its casts from Library valid.
const TagItem kAuxCreateTags[] = {
    {CLT_DataSize, sizeof(OPENER_BASE)},
    {CLT_Interfaces, reinterpret_cast<uintptr_t>(kAuxInterfaces)},
    {CLT_Vector68K, reinterpret_cast<uintptr_t>(vnr_68k_vectors2)},
    {CLT_NoLegacyIFace, 1},
    {TAG_DONE, 0},
};

}  // namespace

// The resident record the system finds by scanning the image.
extern "C" {
// A const object at namespace scope has internal linkage in C++, even inside an extern "C" block.
// These extern declarations ahead of the definitions give the three symbols external linkage.
extern const Resident vnr_resident;
extern const char vnr_version_tag[];
extern __attribute__((visibility("default"))) const DataSegmentInfo __data_segment;

// The second field points back at the record, which lets a scan tell it from a stray match word;
// the third tells the scan where to go on. With RTF_AUTOINIT set, the last field is read as the
// creation tags instead of as a function to call.
__attribute__((used)) const Resident vnr_resident = {
    RTC_MATCHWORD,
    &vnr_resident,
    &vnr_resident + 1,
    RTF_AUTOINIT | RTF_NATIVE,
    VNR_LIB_VERSION,
    NT_LIBRARY,
    0,
    VNR_LIB_NAME,
    kIdString,
    kCreateTags,
};

// The version text once more behind the version-string marker, for tools
// that search the file for it.
__attribute__((used)) const char vnr_version_tag[] =
    "$VER: dravik_v350.library 5.20 (21.12.2026) os4 version\r\n";

// What elf.library needs to make the per-opener data copies.
const DataSegmentInfo __data_segment = {
    static_cast<uint32>(sizeof(vnr_area)), static_cast<uint32>(alignof(vnr_area)), 0};
}

// constinit makes the compiler reject any initialiser that would need code at run time, so a
// thread's first access never depends on a constructor having run.
thread_local constinit vnr_thread_state vnr_current VNR_TLS_MODEL{};

namespace {

// The context is the exec interface handed to task_table_create. The memory must be shared because
// tasks of different openers work on the one table in the primary base.
void *shared_alloc(void *ctx, size_t size) {
    auto *exec = static_cast<ExecIFace *>(ctx);
    return exec->AllocVecTags(exec, static_cast<uint32>(size), MEMF_SHARED | MEMF_CLEAR);
}

void shared_free(void *ctx, void *block) {
    auto *exec = static_cast<ExecIFace *>(ctx);
    exec->FreeVec(exec, block);
}

// Recursive, so a task that already holds the mutex can obtain it again without blocking on
// itself.
APTR new_mutex(ExecIFace *exec) {
    const TagItem tags[] = {{ASOMUTEX_Recursive, TRUE}, {TAG_DONE, 0}};
    return exec->AllocSysObject(exec, ASOT_MUTEX, tags);
}

// Accepts an empty slot and clears the slot afterwards, which lets the failure paths call it
// without knowing how far the set-up came.
void free_mutex(ExecIFace *exec, APTR *m) {
    if (*m) exec->FreeSysObject(exec, ASOT_MUTEX, *m);
    *m = nullptr;
}

// Gives either both the interface and its library base or neither: if the interface cannot be had,
// the library is closed again and the stored base is cleared. Callers need to test only the
// interface.
template <typename IFace>
IFace *open_iface(ExecIFace *exec, const char *name, uint32 version, Library **base_out) {
    Library *base = exec->OpenLibrary(exec, name, version);
    *base_out = base;
    if (!base) return nullptr;
    auto *iface = reinterpret_cast<IFace *>(exec->GetInterface(exec, base, "main", 1, nullptr));
    if (!iface) {
        exec->CloseLibrary(exec, base);
        *base_out = nullptr;
    }
    return iface;
}

// The interface is dropped before its library is closed, because it belongs to that library. Each
// half is skipped when null and both are cleared, so a second call does nothing.
template <typename IFace>
void close_iface(ExecIFace *exec, IFace **iface, Library **base) {
    if (*iface) exec->DropInterface(exec, reinterpret_cast<Interface *>(*iface));
    if (*base) exec->CloseLibrary(exec, *base);
    *iface = nullptr;
    *base = nullptr;
}

// Removes the library: the primary base's expunge once nobody has it open.
BPTR_SEGLIST frame_lib_remove(OPENER_BASE *primary) {
    // Copied to locals because DeleteLibrary at the end releases the base that holds them, while
    // exec and the segment list are still needed for that call and for the return value.
    ExecIFace *exec = primary->exec;
    BPTR_SEGLIST seg = primary->seglist;
    // The ELF handle is closed through the elf interface, so this has to come before that
    // interface is given back.
    if (primary->elf_handle) primary->elf->CloseElfTags(primary->elf, primary->elf_handle, nullptr);
    close_iface(exec, &primary->elf, &primary->elf_base);
    free_mutex(exec, &primary->open_close_mutex);
    exec->RemoveLibraryNode(exec, &primary->lib);
    task_table_destroy(primary->task_table);
    primary->task_table = nullptr;
    free_mutex(exec, &primary->task_mutex);
    close_iface(exec, &primary->dos, &primary->dos_base);
    exec->DeleteLibrary(exec, &primary->lib);
    return seg;
}

// The offset is the one CopyDataSegment reported for this copy. An offset from another copy must
// not be used with it.
vnr_area *area_of(OPENER_BASE *base, uint32 offset) {
    return reinterpret_cast<vnr_area *>(static_cast<unsigned char *>(base->data_copy) + offset);
}

DravikIFace *main_of(ExecIFace *exec, Library *base) {
    return reinterpret_cast<DravikIFace *>(exec->FindInterface(exec, base, "main"));
}

// Releases what Open made for an opener that did not come up.
void discard_opener(OPENER_BASE *primary, OPENER_BASE *nb, bool area_built, uint32 offset) {
    ExecIFace *exec = primary->exec;
    if (nb->data_copy) {
        if (area_built) area_of(nb, offset)->~vnr_area();
        primary->elf->FreeDataSegmentCopy(primary->elf, primary->elf_handle, nb->data_copy);
    }
    if (nb->aux_base) {
        exec->DropInterface(exec, reinterpret_cast<Interface *>(main_of(exec, &nb->lib)));
        exec->DeleteLibrary(exec, nb->aux_base);
    }
    free_mutex(exec, &nb->open_close_mutex);
    exec->DeleteLibrary(exec, &nb->lib);
}

Library *frame_aux_library_new(ExecIFace *exec, OPENER_BASE *nb) {
    Library *aux = exec->CreateLibrary(exec, kAuxCreateTags);
    if (!aux) return nullptr;
    // 68k calls through the auxiliary base find its interface through exec.
    reinterpret_cast<OPENER_BASE *>(aux)->parent = nb;
    reinterpret_cast<OPENER_BASE *>(aux)->exec = exec;
    auto *main = reinterpret_cast<Interface *>(main_of(exec, &nb->lib));
    // The auxiliary base gets the opener's own main interface, not a second one, so calls by
    // either route share one environment pointer. The GetInterface after it takes the reference
    // that frame_lib_close and discard_opener drop before they delete the auxiliary base.
    exec->SetInterfaceSlot(exec, aux, "main", main);
    exec->GetInterface(exec, aux, "main", 1, nullptr);
    return aux;
}

// Returns a new base for each successful call, never the primary one, and ignores the requested
// version. The primary's mutex is held throughout, so opens and closes run one at a time.
Library *frame_lib_open(Interface *self, uint32) {
    auto *primary = reinterpret_cast<OPENER_BASE *>(self->Data.LibBase);
    ExecIFace *exec = primary->exec;
    exec->MutexObtain(exec, primary->open_close_mutex);
    // A new open cancels a pending delayed expunge; the flag stays cleared even if this open then
    // fails.
    primary->lib.lib_Flags &= ~LIBF_DELEXP;
    // A temporary count that keeps the primary in use while the opener is built. From 0, a
    // successful open goes 1, 2, 1 and leaves one count for the opener; a failed one goes 1, 0.
    primary->lib.lib_OpenCnt++;

    OPENER_BASE *result = nullptr;
    auto *nb = reinterpret_cast<OPENER_BASE *>(exec->CreateLibrary(exec, kCreateTags));
    if (nb) {
        bool ok = false;
        bool area_built = false;
        uint32 offset = 0;
        nb->open_close_mutex = new_mutex(exec);
        nb->parent = primary;
        nb->opener_id = 0;
        nb->exec = exec;
        DravikIFace *main = main_of(exec, &nb->lib);
        // Each step runs only if the one before it succeeded, so a non-null data_copy proves that
        // the mutex, the main interface and the auxiliary base all exist.
        if (nb->open_close_mutex && main) nb->aux_base = frame_aux_library_new(exec, nb);
        if (nb->aux_base) nb->data_copy = primary->elf->CopyDataSegment(primary->elf, primary->elf_handle, &offset);
        if (nb->data_copy) {
            // Placement new: the area is built inside the opener's copy of the data segment. It is
            // therefore never deleted, only destroyed by an explicit destructor call before the
            // copy is freed.
            vnr_area *area = new (area_of(nb, offset)) vnr_area();
            area_built = true;
            area->frame.exec = exec;
            area->frame.exec_base = exec->Data.LibBase;
            area->frame.dos = primary->dos;
            area->frame.dos_base = primary->dos_base;
            // Must be set before the opener is handed out, as calls through the interface find
            // their state here; frame_lib_close also reads the area back from it.
            main->Data.EnvironmentPointer = area;
            nb->lib.lib_OpenCnt = 1;
            // frame_opener_init takes its state from vnr_g(), so the new area has to be current
            // during the call. The guard's scope ends before discard_opener could destroy the
            // area.
            vnr_area_guard guard(area);
            ok = frame_opener_init(main, nb) != 0;
        }
        if (ok) {
            primary->lib.lib_OpenCnt++;
            result = nb;
        } else {
            discard_opener(primary, nb, area_built, offset);
        }
    }

    primary->lib.lib_OpenCnt--;
    exec->MutexRelease(exec, primary->open_close_mutex);
    return result ? &result->lib : nullptr;
}

// While openers remain, the request is only recorded and null tells the system there is nothing to
// unload. The last frame_lib_close then finds the flag and does the removal.
BPTR_SEGLIST frame_lib_expunge_primary(OPENER_BASE *primary) {
    if (primary->lib.lib_OpenCnt == 0) return frame_lib_remove(primary);
    primary->lib.lib_Flags |= LIBF_DELEXP;
    return nullptr;
}

BPTR_SEGLIST frame_lib_close(Interface *self) {
    auto *base = reinterpret_cast<OPENER_BASE *>(self->Data.LibBase);
    // Taken from the opener's base now, because that base is deleted below while the primary is
    // still needed for its mutex, its count and the possible removal.
    OPENER_BASE *primary = base->parent;
    ExecIFace *exec = primary->exec;
    // Every count change happens under the primary base's open/close mutex,
    // so concurrent Opens and Closes cannot lose an update.
    exec->MutexObtain(exec, primary->open_close_mutex);
    if (base->lib.lib_OpenCnt > 0) base->lib.lib_OpenCnt--;
    if (base->lib.lib_OpenCnt > 0) {
        exec->MutexRelease(exec, primary->open_close_mutex);
        return nullptr;
    }

    // The opener's last Close.
    DravikIFace *main = main_of(exec, &base->lib);
    // The area pointer is fetched before the interface's reference is dropped and its base
    // deleted; the clean-up and the destructor below both need it.
    auto *area = static_cast<vnr_area *>(main->Data.EnvironmentPointer);
    free_mutex(exec, &base->open_close_mutex);
    if (base->aux_base) {
        exec->DropInterface(exec, reinterpret_cast<Interface *>(main));
        exec->DeleteLibrary(exec, base->aux_base);
        base->aux_base = nullptr;
    }
    {
        // The clean-up reads its state through vnr_g(), so the area is made current for it. The
        // inner block ends the guard before the area is destroyed and its memory freed.
        vnr_area_guard guard(area);
        frame_opener_cleanup(main, base);
    }
    area->~vnr_area();
    primary->elf->FreeDataSegmentCopy(primary->elf, primary->elf_handle, base->data_copy);
    exec->DeleteLibrary(exec, &base->lib);

    if (primary->lib.lib_OpenCnt > 0) primary->lib.lib_OpenCnt--;
    // Flag and count are read while the mutex is still held. The segment list goes back to the
    // caller only if an expunge was requested earlier and this was the last opener.
    bool expunge = (primary->lib.lib_Flags & LIBF_DELEXP) != 0;
    if (expunge && primary->lib.lib_OpenCnt == 0) {
        // The mutex goes away with the library: release it first.
        exec->MutexRelease(exec, primary->open_close_mutex);
        return frame_lib_remove(primary);
    }
    exec->MutexRelease(exec, primary->open_close_mutex);
    return nullptr;
}

BPTR_SEGLIST frame_lib_expunge(Interface *self) {
    auto *base = reinterpret_cast<OPENER_BASE *>(self->Data.LibBase);
    // The primary is its own parent, so this finds it from any base. An expunge that arrives
    // through an opener's base only sets the delayed flag, whatever the count, since that opener
    // is still there.
    OPENER_BASE *primary = base->parent ? base->parent : base;
    if (base != primary) {
        primary->lib.lib_Flags |= LIBF_DELEXP;
        return nullptr;
    }
    return frame_lib_expunge_primary(primary);
}

}  // namespace

// ---- library initialisation ------------------------------------------------

extern "C" Library *frame_lib_init(Library *lib, BPTR_SEGLIST seglist, Interface *exec_if) {
    auto *base = reinterpret_cast<OPENER_BASE *>(lib);
    auto *exec = reinterpret_cast<ExecIFace *>(exec_if);
    lib->lib_Node.ln_Type = NT_LIBRARY;
    lib->lib_Node.ln_Pri = 0;
    lib->lib_Node.ln_Name = VNR_LIB_NAME;
    lib->lib_Flags = LIBF_CHANGED | LIBF_SUMUSED;
    lib->lib_Version = VNR_LIB_VERSION;
    lib->lib_Revision = VNR_LIB_REVISION;
    lib->lib_IdString = kIdString;
    base->seglist = seglist;
    if (!seglist) return lib;  // an opener or auxiliary base: nothing more

    base->exec = exec;
    base->dos = open_iface<DOSIFace>(exec, "dos.library", 52, &base->dos_base);
    if (base->dos) base->open_close_mutex = new_mutex(exec);
    if (base->open_close_mutex) base->elf = open_iface<ElfIFace>(exec, "elf.library", 52, &base->elf_base);
    if (base->elf) {
        // Stays null if the query supplies no handle; elf_handle is then never opened and the load
        // fails below.
        APTR handle = nullptr;
        const TagItem q[] = {{GSLI_ElfHandle, reinterpret_cast<uintptr_t>(&handle)}, {TAG_DONE, 0}};
        base->dos->GetSegListInfoTags(base->dos, seglist, q);
        // True from elf.library 53.35 on: 53.34 gives false, 53.35 and 54.0 give true. Only then
        // is a read-only copy asked for.
        bool newer = base->elf_base->lib_Version > 53 ||
                     (base->elf_base->lib_Version == 53 && base->elf_base->lib_Revision >= 35);
        const TagItem o[] = {{OET_ElfHandle, reinterpret_cast<uintptr_t>(handle)},
                             {OET_ReadOnlyCopy, newer ? 1u : 0u},
                             {TAG_DONE, 0}};
        if (handle) base->elf_handle = base->elf->OpenElfTags(base->elf, o);
        // Makes the primary its own parent, which is how frame_lib_close reaches it from an opener
        // and how frame_lib_expunge recognises it.
        base->parent = base;
    }
    if (base->elf_handle) {
        base->task_table = task_table_create(7, shared_alloc, shared_free, exec);
        if (base->task_table) base->task_mutex = new_mutex(exec);
        base->opener_counter = 0;
    }
    // The task mutex is the last link of the chain, so having it means that everything before it
    // exists. Below this line it is null, which is why the release code does not mention it.
    if (base->task_mutex) return lib;

    // Something is missing: release what was made; the library does not load.
    if (base->elf_handle) base->elf->CloseElfTags(base->elf, base->elf_handle, nullptr);
    close_iface(exec, &base->elf, &base->elf_base);
    task_table_destroy(base->task_table);
    free_mutex(exec, &base->open_close_mutex);
    close_iface(exec, &base->dos, &base->dos_base);
    exec->DeleteLibrary(exec, lib);
    return nullptr;
}

// ---- per-opener start-up and clean-up -------------------------------------

// The offset of local time from UTC in minutes west: timezone.library
// version 52 when it opens, else the default locale's offset from GMT, else 0.
int frame_read_utc_offset(ExecIFace *exec, LocaleIFace *locale) {
    Library *tzbase = nullptr;
    if (auto *tz = open_iface<TimezoneIFace>(exec, "timezone.library", 52, &tzbase)) {
        int32 west = 0;
        const TagItem tags[] = {{TZA_UTCOffset, reinterpret_cast<uintptr_t>(&west)}, {TAG_DONE, 0}};
        uint32 got = tz->GetTimezoneAttrs(tz, nullptr, tags);
        close_iface(exec, &tz, &tzbase);
        if (got) return west;
    }
    if (locale) {
        if (Locale *loc = locale->OpenLocale(locale, nullptr)) {
            int west = loc->loc_GMTOffset;
            locale->CloseLocale(locale, loc);
            return west;
        }
    }
    return 0;
}

int frame_runtime_start(void) {
    vnr_frame_block &f = vnr_g().frame;
    ExecIFace *exec = f.exec;
    // Static because f.pool_debug keeps pointing at it after this function returns. The pool tag
    // below receives the address of f.pool_debug, so it leads to this word through one more
    // pointer.
    static const uint32 kNoDebugging = 0;
    f.pool_debug = &kNoDebugging;
    // Cleared first, so that if exec supplies no bounds frame_is_native_code sees null and asks
    // exec for every address.
    f.m68k_code_bounds = nullptr;
    const TagItem cpu_tags[] = {{GCIT_EmulatedCodeBounds, reinterpret_cast<uintptr_t>(&f.m68k_code_bounds)},
                                {TAG_DONE, 0}};
    exec->GetCPUInfoTags(exec, cpu_tags);
    const TagItem pool_tags[] = {{ASOPOOL_MFlags, MEMF_SHARED},
                                 {ASOPOOL_Puddle, 8192},
                                 {ASOPOOL_Threshold, 4096},
                                 {ASOPOOL_Name, reinterpret_cast<uintptr_t>("Dravik")},
                                 {ASOPOOL_LockMem, 1},
                                 {ASOPOOL_DebugWord, reinterpret_cast<uintptr_t>(&f.pool_debug)},
                                 {TAG_DONE, 0}};
    // The pool and the stdio mutex are the two things the opener cannot do without. On failure
    // this function frees what it made, so its caller must not run frame_runtime_end.
    f.pool = exec->AllocSysObject(exec, ASOT_MEMPOOL, pool_tags);
    if (!f.pool) return 0;
    f.stdio_mutex = new_mutex(exec);
    if (!f.stdio_mutex) {
        exec->FreeSysObject(exec, ASOT_MEMPOOL, f.pool);
        f.pool = nullptr;
        return 0;
    }
    // A missing locale.library is not a failure; the offset of local time
    // from UTC then stays 0.
    f.locale = open_iface<Interface>(exec, "locale.library", 50, &f.locale_base);
    f.utc_offset_minutes = frame_read_utc_offset(exec, reinterpret_cast<LocaleIFace *>(f.locale));
    f.clock_start = 0;
    if (f.dos && f.dos->DateStamp) {
        DateStamp ds{};
        f.dos->DateStamp(f.dos, &ds);
        // Whole minutes become ticks and the ticks within the minute are added. At 50 ticks a
        // second, day 1, minute 1, tick 100 gives (1440 + 1) * 60 * 50 + 100 = 4323100. The cast
        // to int64 comes first because 32 signed bits would overflow after about 497 days.
        f.clock_start = (static_cast<int64>(ds.ds_Days) * 1440 + ds.ds_Minute) * 60 * TICKS_PER_SECOND + ds.ds_Tick;
    }
    return 1;
}

// Undoes frame_runtime_start in reverse order, with the pool last. A missing locale.library needs
// no special case, as close_iface skips null pointers.
void frame_runtime_end(void) {
    vnr_frame_block &f = vnr_g().frame;
    ExecIFace *exec = f.exec;
    close_iface(exec, &f.locale, &f.locale_base);
    free_mutex(exec, &f.stdio_mutex);
    if (f.pool) exec->FreeSysObject(exec, ASOT_MEMPOOL, f.pool);
    f.pool = nullptr;
}

int frame_opener_init(DravikIFace *main_iface, OPENER_BASE *base) {
    vnr_frame_block &f = vnr_g().frame;
    ExecIFace *exec = f.exec;
    f.own_base = base;
    f.primary = base->parent;
    f.main_iface = main_iface;
    // A failed runtime start has already cleaned up after itself, so this returns directly; later
    // failures go through frame_opener_cleanup.
    if (!frame_runtime_start()) return 0;

    OPENER_BASE *primary = base->parent;
    exec->MutexObtain(exec, primary->task_mutex);
    // The counter is shared by all openers and is stepped under the task mutex. The first opener
    // gets 1, so the 0 set by frame_lib_open marks a base that has no number yet.
    base->opener_id = ++primary->opener_counter;
    exec->MutexRelease(exec, primary->task_mutex);

    bool ok = vnr_frame_hook_opener_open() != 0;
    if (ok) f.intuition = open_iface<IntuitionIFace>(exec, "intuition.library", 50, &f.intuition_base);
    // Looks only at the interface: if the hook failed, intuition was never opened and its pointer
    // is still null, so utility is skipped as well.
    if (f.intuition) f.utility = open_iface<UtilityIFace>(exec, "utility.library", 50, &f.utility_base);
    if (ok && f.utility) return 1;
    // Also reached when the open hook itself failed, so the close hook has to cope with an open
    // that did not complete.
    frame_opener_cleanup(main_iface, base);
    return 0;
}

void frame_opener_cleanup(DravikIFace *, OPENER_BASE *base) {
    vnr_frame_block &f = vnr_g().frame;
    ExecIFace *exec = f.exec;
    // The hook runs first, while the pool, the opened libraries and the opener's task entries are
    // all still there for it to use.
    vnr_frame_hook_opener_close();

    OPENER_BASE *primary = base->parent;
    int id = base->opener_id;
    exec->MutexObtain(exec, primary->task_mutex);
    // The table in the primary base holds entries of every opener, so the walk is given this
    // opener's id and runs under the task mutex.
    task_table_for_each(primary->task_table, frame_purge_opener_task, &id);
    exec->MutexRelease(exec, primary->task_mutex);

    close_iface(exec, &f.utility, &f.utility_base);
    close_iface(exec, &f.intuition, &f.intuition_base);
    frame_runtime_end();
}

// ---- calls through function pointers ---------------------------------------

// Code outside the bounds of 68k memory is native: two loads and compares
// answer for it; inside them exec decides.
bool frame_is_native_code(const void *code) {
    const vnr_frame_block &f = vnr_g().frame;
    const auto addr = reinterpret_cast<uintptr_t>(code);
    // b[0] is the first address inside the 68k range and b[1] the first one past it. With bounds
    // 0x1000 and 0x2000, 0x2000 and 0x0fff are native at once, while 0x1000 goes on to IsNative.
    // The bounds are loaded anew on each call, so a change made by the system is noticed.
    if (const uintptr_t *b = f.m68k_code_bounds)
        if (addr >= __atomic_load_n(&b[1], __ATOMIC_ACQUIRE) || addr < __atomic_load_n(&b[0], __ATOMIC_ACQUIRE))
            return true;
    return f.exec->IsNative(f.exec, code) != 0;
}

// Runs 68k code in the emulator: the arguments go into D0-D7 and A0-A4 in
// order, the target into A5, and the glue for that argument count pushes
// them (first argument at the lowest address), calls the target and drops
// them again; the result is the target's D0.
uint32 frame_call_68k(int argc, const void *target, const uint32 *args) {
    // The bound protects both the tag array and the glue table. A caller cannot tell this 0 from a
    // target that returned 0.
    if (argc < 0 || argc > VNR_68K_MAX_ARGS) return 0;
    ExecIFace *exec = vnr_g().frame.exec;
    // Two entries beyond the arguments: one for the target in A5 and one for the terminator.
    TagItem tags[VNR_68K_MAX_ARGS + 2];
    // The register tags are consecutive, so argument 0 goes to D0, argument 7 to D7 and argument 8
    // to A0.
    for (int i = 0; i < argc; ++i) tags[i] = {ET_RegisterD0 + static_cast<Tag>(i), args[i]};
    tags[argc] = {ET_RegisterA5, static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(target))};
    tags[argc + 1] = {TAG_DONE, 0};
    // The glue is chosen by the exact argument count, since it pushes and drops that many; a call
    // without arguments uses entry 0.
    return exec->EmulateTags(exec, vnr_g().m68k.call_glue[argc].data(), tags);
}
