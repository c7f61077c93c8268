/*
 * Talks to the system through sim_exec: the base is opened first and the interface taken from it,
 * and both are given back in the opposite order. LibraryTest takes an Opener through one cycle per
 * test, from open and task registration to close and expunge.
 */
#include "library_fixture.h"

namespace vnrtest {

bool Opener::open() {
    ExecIFace *exec = sim_exec();
    base = exec->OpenLibrary(exec, DRAVIK_LIBRARY_NAME, 5);
    if (!base) return false;
    iface = reinterpret_cast<DravikIFace *>(exec->GetInterface(exec, base, "main", 1, nullptr));
    return iface != nullptr;
}

int Opener::register_task(const TagItem *extra) {
    // With extra tags the list is a single TAG_MORE link to them, so extra must end its own list.
    TagItem tags[] = {{static_cast<Tag>(extra ? TAG_MORE : TAG_DONE), reinterpret_cast<uintptr_t>(extra)}};
    return iface->RegisterTaskTagList(iface, tags);
}

void Opener::unregister_task() { iface->UnregisterTaskTagList(iface, nullptr); }

bool Opener::close() {
    ExecIFace *exec = sim_exec();
    if (iface) exec->DropInterface(exec, reinterpret_cast<Interface *>(iface));
    bool unloaded = base ? exec->CloseLibrary(exec, base) != 0 : false;
    iface = nullptr;
    base = nullptr;
    return unloaded;
}

void expunge_library() {
    ExecIFace *exec = sim_exec();
    if (Library *lib = exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME)) exec->RemLibrary(exec, lib);
}

void LibraryTest::SetUp() {
    exec = sim_exec();
    ASSERT_TRUE(lib.open()) << "cannot open " DRAVIK_LIBRARY_NAME " (DRAVIK_LIBS?)";
    ASSERT_EQ(0, lib.register_task());
}

void LibraryTest::TearDown() {
    // A failed open leaves iface null, and there is then no task to unregister.
    if (lib.iface) lib.unregister_task();
    lib.close();
    expunge_library();
}

}  // namespace vnrtest
