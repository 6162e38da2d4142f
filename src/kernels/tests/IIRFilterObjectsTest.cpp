#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "kernels/IIRFilters2D.h"

namespace {

// Shows the state buffers of a fourth-order vector filter.
class CFourthOrderProbe : public C2DIIRFilter4Order_FloatSSE2 {
public:
    using C2DIIRFilter4Order_FloatSSE2::C2DIIRFilter4Order_FloatSSE2;
    void* First() const { return m_state1; }
    void* Second() const { return m_state2; }
    int RowLength() const { return m_stride; }
    int RowCount() const { return m_rows; }
    // As if the second buffer could not be allocated.
    void DropSecond() {
        std::free(m_state2);
        m_state2 = nullptr;
    }
};

class CSecondOrderProbe : public C2DIIRFilter2Order_Float {
public:
    using C2DIIRFilter2Order_Float::C2DIIRFilter2Order_Float;
    void* State() const { return m_state; }
    void Drop() {
        std::free(m_state);
        m_state = nullptr;
    }
};

} // namespace

TEST(IIRFilterObjects, StateBuffersAreAlignedAndSizedForTheRowLength) {
    static_assert(std::has_virtual_destructor_v<C2DIIRFilter4Order_Float>);
    static_assert(std::has_virtual_destructor_v<C2DIIRFilter2Order_Float>);
    static_assert(std::has_virtual_destructor_v<C2DIIRFilter2Order_Short>);
    static_assert(std::has_virtual_destructor_v<C2DIIRFilter4Order_Short>);
    static_assert(std::has_virtual_destructor_v<C2DIIRFilter2Order_UShort>);
    auto* probe = new CFourthOrderProbe(100, 50);
    EXPECT_EQ(probe->RowLength(), 100);
    EXPECT_EQ(probe->RowCount(), 50);
    for (void* buffer : {probe->First(), probe->Second()}) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 16, 0u);
        EXPECT_GE(malloc_usable_size(buffer), 1600u); // four floats a column
    }
    EXPECT_NE(probe->First(), probe->Second());
    // Released through the plain form (a leak shows under the address sanitizer).
    std::unique_ptr<C2DIIRFilter4Order_Float> owner(probe);
    owner.reset();

    CFourthOrderProbe empty(0, 10);
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(empty.Second(), nullptr);
    float plane[4] = {1, 2, 3, 4};
    empty.Apply(plane, plane, 4, 1, FourthOrderCoefficients(10), 100, 0);
    EXPECT_EQ(plane[2], 3.0f);
}

TEST(IIRFilterObjects, MissingStateRefusesToFilter) {
    std::vector<float> source(16 * 16, 100.0f), destination(16 * 16, -1.0f);
    source[8 * 16 + 8] = 5000.0f;
    CFourthOrderProbe fourth(16, 16);
    fourth.DropSecond();
    fourth.Apply(source.data(), destination.data(), 16, 16, FourthOrderCoefficients(10), 1e9f, -1e9f);
    for (float v : destination)
        ASSERT_EQ(v, -1.0f);
    CSecondOrderProbe second(16, 16);
    ASSERT_NE(second.State(), nullptr);
    second.Drop();
    second.Apply(source.data(), destination.data(), 16, 16, SecondOrderCoefficients(10), 1e9f, -1e9f);
    for (float v : destination)
        ASSERT_EQ(v, -1.0f);
    // With its state the same call filters.
    CSecondOrderProbe whole(16, 16);
    whole.Apply(source.data(), destination.data(), 16, 16, SecondOrderCoefficients(10), 1e9f, -1e9f);
    EXPECT_LT(destination[8 * 16 + 8], 5000.0f);
    EXPECT_GT(destination[8 * 16 + 8], 100.0f);
}
