// Opens the built library file as a program does: OpenLibrary, the "main"
// interface, task registration; and closes it again.
#pragma once

#include "dravik/interface.h"
#include "platform/sim.h"

#include <gtest/gtest.h>

namespace vnrtest {

struct Opener {
    Library *base = nullptr;
    DravikIFace *iface = nullptr;

    // Opens the library and obtains its main interface.
    bool open();
    // Registers the calling task; extra tags go before TAG_DONE.
    int register_task(const TagItem *extra = nullptr);
    void unregister_task();
    // Drops the interface and closes the base; true when the library's
    // image was unloaded as a result.
    bool close();
};

// Removes the library from the system when nobody has it open, so the next
// test loads it afresh.
void expunge_library();

// A test that opens the library once, registers its task and closes at the
// end.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ExecIFace *exec = nullptr;
    Opener lib;
};

}  // namespace vnrtest
