// Thread primitives on exec mutexes.

#include "internal/frame.h"

int vnr_threads_opener_init(void) {
    vnr_frame_block &f = vnr_g().frame;
    const TagItem tags[] = {{ASOMUTEX_Recursive, TRUE}, {TAG_DONE, 0}};
    f.once_mutex = f.exec->AllocSysObject(f.exec, ASOT_MUTEX, tags);
    return f.once_mutex != nullptr;
}

int vnr_threads_opener_cleanup(void) {
    vnr_frame_block &f = vnr_g().frame;
    if (f.once_mutex) f.exec->FreeSysObject(f.exec, ASOT_MUTEX, f.once_mutex);
    f.once_mutex = nullptr;
    return 1;
}
