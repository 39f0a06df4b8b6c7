// The Windows build's operator new keeps a batch's freed blocks for the next
// request of the same size, and gives them back before a large one.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace {

TEST(GrayconvLargeBlocks, AFreedBlockGoesToTheNextRequestOfItsSize) {
    const size_t size = size_t(3) << 20;
    const void *first = nullptr;
    {
        std::vector<uint8_t> level(size, 1);
        first = level.data();
    }
    std::vector<uint8_t> next(size, 2); // written whole: a kept block is an ordinary one
    EXPECT_EQ(next.data(), first);
    EXPECT_EQ(next.front() + next.back(), 4);
    // Another size is another block.
    const std::vector<uint8_t> other(size + 4096);
    EXPECT_NE(other.data(), first);
}

TEST(GrayconvLargeBlocks, WhatCannotBeHadIsStillRefused) {
    { std::vector<uint8_t> kept(size_t(4) << 20); }
    volatile size_t tooMuch = SIZE_MAX - 4095; // more than the address space; volatile: the call stays
    EXPECT_THROW(::operator delete(::operator new(tooMuch)), std::bad_alloc);
    // Blocks of every size still come and go.
    for (size_t size : {size_t(100), size_t(600) << 10, size_t(8) << 20, size_t(9) << 20}) {
        std::vector<uint8_t> block(size, 7);
        EXPECT_EQ(block[size - 1], 7);
    }
}

} // namespace
