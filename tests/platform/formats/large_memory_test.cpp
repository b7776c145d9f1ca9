// Blocks below, at and past the sizes where memory is mapped instead of
// taken from malloc, for kept and scratch use: they read as zeros where asked,
// keep what is written across growth, and go back with the size they came with.
#include "platform/formats/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

const std::size_t kSizes[] = {1, 4095, formats::kMappedScratchBytes - 1, formats::kMappedScratchBytes,
                              formats::kMappedBytes - 1, formats::kMappedBytes, (std::size_t(2) << 20) - 1,
                              std::size_t(2) << 20, (std::size_t(5) << 20) + 3};

TEST(LargeMemory, ZeroedBlocksReadAsZeroAndHoldWhatIsWritten) {
    for (std::size_t size : kSizes) {
        formats::ZeroedArray<std::uint8_t> block(size);
        ASSERT_EQ(block.size(), size);
        std::size_t nonzero = 0;
        for (std::uint8_t b : block) nonzero += b != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        block[0] = 1;
        block[size - 1] = 2;
        EXPECT_EQ(block[0], size == 1 ? 2 : 1) << size;
        EXPECT_EQ(block[size - 1], 2) << size;
        formats::ZeroedArray<std::uint8_t> moved = std::move(block);
        EXPECT_EQ(moved.size(), size);
        EXPECT_EQ(block.size(), 0u);
    }
    for (bool scratch : {false, true})
        for (std::size_t size : kSizes) {
            void* raw = formats::AllocateLarge(size, true, scratch);
            const auto* bytes = static_cast<const std::uint8_t*>(raw);
            EXPECT_EQ(bytes[0] | bytes[size / 2] | bytes[size - 1], 0) << size;
            formats::FreeLarge(raw, size, scratch);
        }
}

TEST(LargeMemory, VectorsKeepTheirElementsAcrossGrowthAndCompareWithPlainOnes) {
    formats::ScratchVector<std::uint32_t> scratch;
    std::vector<std::uint32_t, formats::UninitializedAllocator<std::uint32_t>> kept;
    std::vector<std::uint32_t> plain;
    for (std::uint32_t i = 0; i < 3000000; ++i) {  // grows through every size above
        scratch.push_back(i * 7u);
        kept.push_back(i * 7u);
        plain.push_back(i * 7u);
    }
    EXPECT_TRUE(std::equal(scratch.begin(), scratch.end(), plain.begin(), plain.end()));
    EXPECT_EQ(kept, plain);
    EXPECT_EQ(plain, kept);
    plain.back() = 1;
    EXPECT_FALSE(kept == plain);
    kept.resize(10);
    kept.shrink_to_fit();
    EXPECT_EQ(kept.back(), 63u);
}

TEST(LargeMemory, ImpossibleSizesFailAsOutOfMemory) {
    EXPECT_THROW(formats::ZeroedArray<std::uint64_t>(std::size_t(-1) / 4), std::bad_alloc);
    EXPECT_THROW(formats::AllocateLarge(std::size_t(-1) - 100, false, true), std::bad_alloc);
    formats::ScratchVector<double> v;
    EXPECT_THROW(v.reserve(v.max_size()), std::bad_alloc);
}

}  // namespace
