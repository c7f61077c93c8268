/* Opens the library twice, registers this task through both openers, shows
 * that the two openers have separate identifiers and separate state, then
 * unregisters and closes. */

#include <stdio.h>
#include <string.h>

#include "dravik/interface.h"
#include "platform/sim.h"

/* Pairs a library base with the interface obtained from it, so that main can hold two openings
   side by side and pick the state a call acts on by picking the pair. Both pointers are kept
   because teardown hands back the interface and the base separately. */
struct Opener {
    struct Library *base;
    struct DravikIFace *iface;
};

/* Gives 1 only when both steps succeed; a null base returns before GetInterface, which needs it. */
static int open_one(struct ExecIFace *exec, struct Opener *o) {
    o->base = exec->OpenLibrary(exec, DRAVIK_LIBRARY_NAME, 5);
    if (!o->base) return 0;
    o->iface = (struct DravikIFace *)exec->GetInterface(exec, o->base, "main", 1, NULL);
    return o->iface != NULL;
}

int main(void) {
    struct ExecIFace *exec = sim_exec();
    struct Opener a, b;
    if (!open_one(exec, &a) || !open_one(exec, &b)) {
        fprintf(stderr, "cannot open %s (set DRAVIK_LIBS to its directory)\n", DRAVIK_LIBRARY_NAME);
        return 20;
    }
    printf("opened %s twice: bases %p and %p\n", DRAVIK_LIBRARY_NAME, (void *)a.base, (void *)b.base);

    int err_a = 0, err_b = 0;
    struct Library *lib_a = NULL, *lib_b = NULL;
    /* Registration gets the addresses of these locals, so lib_a can be printed afterwards;
       TAG_DONE ends the list. */
    struct TagItem tags_a[] = {{TASKTAG_ErrnoLocation, (uintptr_t)&err_a},
                               {TASKTAG_GetLibraryBase, (uintptr_t)&lib_a},
                               {TAG_DONE, 0}};
    struct TagItem tags_b[] = {{TASKTAG_ErrnoLocation, (uintptr_t)&err_b},
                               {TASKTAG_GetLibraryBase, (uintptr_t)&lib_b},
                               {TAG_DONE, 0}};
    if (DRAVIK_CALL(a.iface, RegisterTaskTagList, tags_a) != 0 ||
        DRAVIK_CALL(b.iface, RegisterTaskTagList, tags_b) != 0) {
        fprintf(stderr, "task registration failed\n");
        return 20;
    }
    printf("task registered through both openers (bases %p and %p)\n", (void *)lib_a, (void *)lib_b);

    /* Each opener has its own allocator state: allocating through the first
     * ends customisation there, while the second can still take its own. */
    char *p = DRAVIK_CALL(a.iface, CRYPTO_alloc, 32, __FILE__, __LINE__);
    strcpy(p, "opener A's memory");
    /* Must follow the allocation through a, which is what makes the two results differ. */
    int late_a = DRAVIK_CALL(a.iface, CRYPTO_set_allocator, NULL, NULL, NULL);
    int late_b = DRAVIK_CALL(b.iface, CRYPTO_set_allocator, NULL, NULL, NULL);
    printf("after allocating through opener A: set_allocator gives A=%d, B=%d\n", late_a, late_b);
    /* Goes back through a, the opener that allocated it, with the same size of 32. */
    DRAVIK_CALL(a.iface, CRYPTO_dealloc_wiped, p, 32, __FILE__, __LINE__);

    /* Unregistering is itself a call through the interface, so it precedes DropInterface, and the
       bases are closed last. */
    DRAVIK_CALL(b.iface, UnregisterTaskTagList, NULL);
    DRAVIK_CALL(a.iface, UnregisterTaskTagList, NULL);
    exec->DropInterface(exec, (struct Interface *)b.iface);
    exec->DropInterface(exec, (struct Interface *)a.iface);
    exec->CloseLibrary(exec, b.base);
    exec->CloseLibrary(exec, a.base);
    printf("unregistered and closed both openers\n");
    /* A=0 with B=1 exits 0; were the state shared, B would be 0 too and the exit code 10. */
    return late_a == 0 && late_b == 1 ? 0 : 10;
}
