// Simulated elf.library: data-segment copies of a loaded image.  Every copy
// is a zeroed block of the size the image declares; the library constructs
// its global area in it, as the loader would fill .data and .bss.

#include "sim_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct ElfHandle {
    BPTR_SEGLIST seg;
};

APTR elf_open(ElfIFace *, const TagItem *tags) {
    const TagItem *st = tags;
    BPTR_SEGLIST seg = nullptr;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st)) {
        if (ti->ti_Tag == OET_ElfHandle) seg = reinterpret_cast<BPTR_SEGLIST>(ti->ti_Data);
    }
    if (!seg || !seg->data) return nullptr;
    return new (std::nothrow) ElfHandle{seg};
}

void elf_close(ElfIFace *, APTR handle, const TagItem *) { delete static_cast<ElfHandle *>(handle); }

APTR elf_copy_data(ElfIFace *, APTR handle, uint32 *offset) {
    auto *h = static_cast<ElfHandle *>(handle);
    if (!h) return nullptr;
    const DataSegmentInfo *d = h->seg->data;
    // The copy lies in memory that 68k code addresses, as all memory is on
    // the real system: the library keeps its 68k call glue there.  Mapped
    // memory is page-aligned and zeroed.
    if (d->align > 4096) return nullptr;
    void *p = sim_68k_alloc(d->size);
    if (!p) return nullptr;
    if (offset) *offset = d->offset;
    return p;
}

void elf_free_copy(ElfIFace *, APTR, APTR copy) { sim_68k_free(copy); }

}  // namespace

namespace sim {

ElfIFace *elf_iface() {
    static ElfIFace *e = [] {
        auto *i = new ElfIFace{};
        i->Data.Version = 1;
        i->Obtain = [](ElfIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](ElfIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        i->OpenElfTags = elf_open;
        i->CloseElfTags = elf_close;
        i->CopyDataSegment = elf_copy_data;
        i->FreeDataSegmentCopy = elf_free_copy;
        Library *lib = make_builtin_library("elf.library", 53, reinterpret_cast<Interface *>(i), 6);
        lib->lib_Revision = 35;
        return i;
    }();
    return e;
}

}  // namespace sim
