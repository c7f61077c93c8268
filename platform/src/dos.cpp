// Simulated dos.library: environment variables from the host environment,
// the per-task error code, segment-list information and path joining.

#include "sim_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

thread_local int32 t_ioerr = 0;

int32 dos_get_var(DOSIFace *, const char *name, char *buffer, int32 size, uint32) {
    const char *v = name ? std::getenv(name) : nullptr;
    if (!v) {
        t_ioerr = ERROR_OBJECT_NOT_FOUND;
        return -1;
    }
    if (!buffer || size <= 0) return 0;
    size_t len = std::strlen(v);
    size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
    std::memcpy(buffer, v, n);
    buffer[n] = 0;
    return static_cast<int32>(n);
}

int32 dos_ioerr(DOSIFace *) { return t_ioerr; }

int32 dos_set_ioerr(DOSIFace *, int32 code) {
    int32 old = t_ioerr;
    t_ioerr = code;
    return old;
}

int32 dos_get_seglist_info(DOSIFace *, BPTR_SEGLIST seg, const TagItem *tags) {
    int32 n = 0;
    const TagItem *st = tags;
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st)) {
        if (ti->ti_Tag == GSLI_ElfHandle) {
            *reinterpret_cast<APTR *>(ti->ti_Data) = seg;
            ++n;
        }
    }
    return n;
}

BOOL dos_add_part(DOSIFace *, char *buffer, const char *name, uint32 size) {
    size_t len = std::strlen(buffer);
    size_t nlen = std::strlen(name);
    if (std::strchr(name, ':')) {
        // An absolute name replaces the path.
        if (nlen + 1 > size) return FALSE;
        std::memmove(buffer, name, nlen + 1);
        return TRUE;
    }
    bool sep = len > 0 && buffer[len - 1] != ':' && buffer[len - 1] != '/';
    if (len + (sep ? 1 : 0) + nlen + 1 > size) return FALSE;
    if (sep) buffer[len++] = '/';
    std::memcpy(buffer + len, name, nlen + 1);
    return TRUE;
}

}  // namespace

namespace sim {

DOSIFace *dos_iface() {
    static DOSIFace *d = [] {
        auto *i = new DOSIFace{};
        i->Data.Version = 1;
        i->Obtain = [](DOSIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](DOSIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        i->GetVar = dos_get_var;
        i->IoErr = dos_ioerr;
        i->SetIoErr = dos_set_ioerr;
        i->GetSegListInfoTags = dos_get_seglist_info;
        i->AddPart = dos_add_part;
        make_builtin_library("dos.library", 53, reinterpret_cast<Interface *>(i), 7);
        return i;
    }();
    return d;
}

}  // namespace sim
