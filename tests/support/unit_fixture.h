// Unit tests of internal functions link the library's objects and run inside
// an opener's global area of that in-process copy of the library.
#pragma once

#include "dravik/interface.h"
#include "internal/area.h"
#include "platform/sim.h"

#include <gtest/gtest.h>

#include <memory>

namespace vnrtest {

// Opens the in-process library, registers the calling task and enters the
// opener's global area for the lifetime of the object.
class UnitOpener {
public:
    explicit UnitOpener(const TagItem *extra_tags = nullptr);
    ~UnitOpener();
    UnitOpener(const UnitOpener &) = delete;
    UnitOpener &operator=(const UnitOpener &) = delete;

    bool ok() const { return iface_ != nullptr; }
    DravikIFace *iface() const { return iface_; }
    Library *base() const { return base_; }
    vnr_area *area() const;
    // Enters this opener's area (for a test that uses two openers).
    vnr_area_guard enter() const { return vnr_area_guard(area()); }
    // Leaves the area entered at construction (before handing the opener to
    // another thread).
    void leave() { guard_.reset(); }
    // Unregisters the task and closes the opener now.
    void close();

private:
    Library *base_ = nullptr;
    DravikIFace *iface_ = nullptr;
    std::unique_ptr<vnr_area_guard> guard_;
};

// The in-process library's primary base (made on first use).
Library *unit_primary();

// A test inside a fresh opener's global area.
class UnitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<UnitOpener> opener;
};

// A unit test whose opener has read the processor's capability words (the
// base initialisation step), so that the rows beyond the portable one are
// reached; the environment's setting is put back after each test.
class CapsUnitTest : public UnitTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace vnrtest
