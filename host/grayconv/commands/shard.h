// --shard K/N: one of N disjoint parts of a batch, so that N machines (an
// array job of a scheduler) convert one batch between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

struct Shard {
    uint32_t index = 1, count = 1; // the index-th of count parts, from 1
};

// "K/N" with whole numbers 1 <= K <= N; UsageError otherwise.
Shard ParseShard(const std::string &text);

// The positions of the inputs in the shard, in their given order. The parts
// are dealt from the inputs sorted by name (the k-th name goes to part
// k mod N), so that they depend only on the set of names and not on the order
// the inputs came in, and every part gets about as many files of each folder.
std::vector<size_t> ShardMembers(const std::vector<std::string> &names, Shard shard);

} // namespace grayconv
