/*
 * Reads K/N and picks that part of a batch by dealing out the sorted names in turn, without any
 * exchange between the machines.
 */
#include "commands/shard.h"

#include "commands/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <numeric>
#include <optional>

namespace grayconv {

namespace {
// Digits only, because strtoull alone would also take leading blanks and a sign, and turn "-1"
// into a huge number.
std::optional<uint32_t> Count(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v > UINT32_MAX) return std::nullopt;
    return uint32_t(v);
}
} // namespace

Shard ParseShard(const std::string &text) {
    const size_t slash = text.find('/');
    const auto index = Count(text.substr(0, slash));
    // Without a slash the whole text was read as the index, and the empty count leads to the
    // error.
    const auto count = slash == std::string::npos ? std::nullopt : Count(text.substr(slash + 1));
    if (!index || !count || *index < 1 || *index > *count)
        throw UsageError("--shard wants K/N, the K-th of N parts of the batch (1 <= K <= N), not '" + text + "'");
    return Shard{*index, *count};
}

std::vector<size_t> ShardMembers(const std::vector<std::string> &names, Shard shard) {
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Equal names keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    // Part 2 of 2 over five names takes ranks 1 and 3, then stops because only 2 ranks are left.
    // The index must be at least 1, or the first rank would wrap.
    std::vector<size_t> members;
    // By the ranks left after each, so that a large N cannot wrap a 32-bit index.
    for (size_t rank = shard.index - 1; rank < order.size(); rank += shard.count) {
        members.push_back(order[rank]);
        if (order.size() - rank <= shard.count) break;
    }
    std::sort(members.begin(), members.end());
    return members;
}

} // namespace grayconv
