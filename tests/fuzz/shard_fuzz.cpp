// The input's first line as --shard's text, its later lines as the batch's
// names. The text is taken exactly when it is two whole numbers 1 <= K <= N
// of 32 bits around one slash (std::from_chars the judge); the shard then
// holds every N-th position of the names in sorted order from the K-th, in
// ascending order, the same names whatever order the batch came in, and the N
// shards of a small N share out the batch.
#include "commands/cli.h"
#include "commands/shard.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace grayconv;

namespace {
std::optional<uint32_t> Number(const std::string &text) {
    uint32_t v = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, v);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return v;
}

std::optional<Shard> Expected(const std::string &text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto k = Number(text.substr(0, slash)), n = Number(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *k > *n) return std::nullopt;
    return Shard{*k, *n};
}

std::vector<std::string> NamesOf(const std::vector<std::string> &names, const std::vector<size_t> &positions) {
    std::vector<std::string> out;
    for (size_t i : positions) out.push_back(names[i]);
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string text = input.substr(0, lineEnd);
    std::vector<std::string> names;
    for (size_t start = lineEnd + 1; start <= input.size();) {
        const size_t end = std::min(input.find('\n', start), input.size());
        names.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    std::optional<Shard> shard;
    try {
        shard = ParseShard(text);
    } catch (const UsageError &) {
    }
    const std::optional<Shard> expected = Expected(text);
    if (shard.has_value() != expected.has_value() ||
        (shard && (shard->index != expected->index || shard->count != expected->count)))
        std::abort();
    if (!shard) return 0;

    const size_t n = names.size();
    const std::vector<size_t> members = ShardMembers(names, *shard);
    const size_t want = n >= shard->index ? (n - shard->index) / shard->count + 1 : 0;
    if (members.size() != want || !std::is_sorted(members.begin(), members.end()) ||
        std::adjacent_find(members.begin(), members.end()) != members.end() || (want && members.back() >= n))
        std::abort();
    const std::vector<std::string> reversed(names.rbegin(), names.rend());
    if (NamesOf(reversed, ShardMembers(reversed, *shard)) != NamesOf(names, members)) std::abort();
    if (shard->count <= 16) {
        std::vector<int> owners(n, 0);
        for (uint32_t k = 1; k <= shard->count; ++k)
            for (size_t i : ShardMembers(names, Shard{k, shard->count})) ++owners[i];
        if (std::count(owners.begin(), owners.end(), 1) != std::ptrdiff_t(n)) std::abort();
    }
    return 0;
}
