/*
 * Gives each test its own opener of a shared in-process library. Construction goes in steps: find
 * or create the library base, open it, get the interface, register the task, enter the area.
 * close() takes these back in reverse, and a failure on the way leaves ok() false. Loading this
 * code also hands the vector runner its two capability callbacks, before any test runs.
 */
#include "unit_fixture.h"

#include "impl_rows.h"

#include "dravik/init.h"
#include "internal/cpu_caps.h"
#include "internal/frame.h"
#include "internal/init.h"
#include "vectors.h"

extern "C" const Resident vnr_resident;
extern "C" const DataSegmentInfo __data_segment;

namespace vnrtest {

namespace {

// The vector runner runs each file under every capability mask of the
// opener the test is in.
uint64_t present_caps() { return vnr_current_area ? vnr_cpu_caps() | vnr_cpu_caps_x86() : 0; }
uint64_t switch_caps_off(uint64_t mask) { return vnr_current_area ? vnr_cpu_caps_switch_off(mask) : 0; }
const bool kCapabilityControl = (vectors::set_capability_control({present_caps, switch_caps_off}), true);

}  // namespace

Library *unit_primary() {
    ExecIFace *exec = sim_exec();
    if (Library *lib = exec->FindLibrary(exec, VNR_LIB_NAME)) return lib;
    return exec->InitResident(exec, &vnr_resident, sim_seglist_for_image(&__data_segment));
}

UnitOpener::UnitOpener(const TagItem *extra_tags) {
    ExecIFace *exec = sim_exec();
    if (!unit_primary()) return;
    base_ = exec->OpenLibrary(exec, VNR_LIB_NAME, 5);
    if (!base_) return;
    iface_ = reinterpret_cast<DravikIFace *>(exec->GetInterface(exec, base_, "main", 1, nullptr));
    if (!iface_) return;
    // One item is enough: TAG_MORE makes the reader go on in the caller's list, and without extra
    // tags the item is TAG_DONE and ends the list.
    TagItem tags[] = {{static_cast<Tag>(extra_tags ? TAG_MORE : TAG_DONE), reinterpret_cast<uintptr_t>(extra_tags)}};
    if (iface_->RegisterTaskTagList(iface_, tags) != 0) {
        close();
        return;
    }
    guard_ = std::make_unique<vnr_area_guard>(area());
}

UnitOpener::~UnitOpener() { close(); }

vnr_area *UnitOpener::area() const {
    return iface_ ? static_cast<vnr_area *>(iface_->Data.EnvironmentPointer) : nullptr;
}

// The area is left first, while the interface it was reached through still exists. Pointers are
// cleared as they are released, so the destructor may run this again after an explicit call.
void UnitOpener::close() {
    ExecIFace *exec = sim_exec();
    guard_.reset();
    if (iface_) {
        iface_->UnregisterTaskTagList(iface_, nullptr);
        exec->DropInterface(exec, reinterpret_cast<Interface *>(iface_));
        iface_ = nullptr;
    }
    if (base_) exec->CloseLibrary(exec, base_);
    base_ = nullptr;
}

void UnitTest::SetUp() {
    opener = std::make_unique<UnitOpener>();
    ASSERT_TRUE(opener->ok());
}

void UnitTest::TearDown() { opener.reset(); }

void CapsUnitTest::SetUp() {
    UnitTest::SetUp();
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
}

void CapsUnitTest::TearDown() {
    vnr_cpu_caps_switch_off(caps_off_setting());
    UnitTest::TearDown();
}

}  // namespace vnrtest
