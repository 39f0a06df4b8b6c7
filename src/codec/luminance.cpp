#include "codec/luminance.h"

#include "codec/simd/kernel_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace grayscale::codec {
namespace {

// Leaves every equal-channel pixel but black open (docs/luminance.md 4).
int32_t SlackWithCopy(const FixedScale &f, int bits) {
    if (f.slack < 0) return -1;
    const int32_t off = f.q[0] + f.q[1] + f.q[2] - (1 << bits);
    if (off < -2 || off > 2) return -1;
    if (f.slack == 0 && off == 0) return 0;
    const int32_t leaveEqualOpen = 255 * (off < 0 ? -off : off) + 1;
    return f.slack > leaveEqualOpen ? f.slack : leaveEqualOpen;
}

FixedScale ScaleFor(const double (&w)[3], double sum, int bits) {
    FixedScale f{};
    // Only non-negative finite weights over a positive finite sum (docs/luminance.md 1).
    bool covered = std::isfinite(sum) && sum > 0.0;
    for (double v : w) covered = covered && v >= 0.0 && std::isfinite(v);
    if (!covered) {
        f.slack = f.copySlack = -1;
        return f;
    }
    int exponent;
    bool exact = std::frexp(sum, &exponent) == 0.5;
    double rounding = 0; // sum of |q - w / S * 2^bits|
    for (int k = 0; k < 3; ++k) {
        double scaled = w[k] / sum * double(1 << bits);
        double q = std::round(scaled);
        exact = exact && q == scaled;
        rounding += std::fabs(q - scaled);
        f.q[k] = int32_t(q);
    }
    // 2 more cover the double formula's own error (docs/luminance.md 2).
    f.slack = exact ? 0 : int32_t(255.0 * rounding) + 2;
    f.copySlack = SlackWithCopy(f, bits);
    return f;
}

// q's 14-bit halves as 16-bit words.
void HalvesOf(FixedScale &f) {
    for (int k = 0; k < 3; ++k) {
        f.multipliers[0] |= uint64_t(f.q[k] >> 14) << (16 * k);
        f.multipliers[1] |= uint64_t(f.q[k] & 0x3FFF) << (16 * k);
    }
}
// q = d2 * 2^(2 * Bits) + d1 * 2^Bits + d0 in balanced digits, as bytes (docs/luminance.md 6).
template <int Bits> void DigitsOf(FixedScale &f) {
    constexpr int32_t half = 1 << (Bits - 1), base = 1 << Bits;
    for (int k = 0; k < 3; ++k) {
        int32_t rest = f.q[k];
        for (int d = 0; d < 3; ++d) {
            const int32_t digit = d == 2 ? rest : ((rest + half) & (base - 1)) - half;
            f.multipliers[d] |= uint64_t(uint8_t(int8_t(digit))) << (8 * k);
            rest = (rest - digit) / base;
        }
    }
}

// The weights (and S) as multiples of one power of two: its exponent, and that
// of the largest weight. Zero weights count for neither.
struct Span {
    int lowest, highest;
};
Span SpanOf(const double (&w)[3], double sum) {
    Span s{INT_MAX / 2, INT_MIN / 2};
    int exponent;
    for (double v : {w[0], w[1], w[2], sum}) {
        if (v == 0.0) continue;
        std::frexp(v, &exponent); // v < 2^exponent; its last bit of 24 is 2^(exponent - 24)
        s.lowest = std::min(s.lowest, exponent - 24);
        if (v != sum) s.highest = std::max(s.highest, exponent);
    }
    return s;
}

// The conditions and multipliers of docs/luminance.md 5.
void ResidualOf(FixedGray &f, const double (&w)[3], double sum) {
    if (f.fine.slack < 0) return; // not covered
    const Span span = SpanOf(w, sum);
    const bool exactSums = span.highest + 10 - span.lowest <= 53;
    const double gap = std::ldexp(1.0, span.lowest) / sum; // how close a non-integer L gets
    if (!exactSums || std::ldexp(gap, 37) <= 768.0) return;
    auto r = [&](int k, int bits, int32_t q) {
        return int32_t(std::round((w[k] / sum * double(1 << bits) - q) * 32768.0)); // |r| <= 2^14
    };
    FixedScale digits{};
    for (int k = 0; k < 3; ++k) {
        f.residual |= uint64_t(uint16_t(int16_t(r(k, 23, f.fine.q[k])))) << (16 * k);
        digits.q[k] = r(k, 22, f.dot.q[k]);
    }
    DigitsOf<8>(digits); // two digits: the third is 0
    f.dotResidual[0] = digits.multipliers[0];
    f.dotResidual[1] = digits.multipliers[1];
    f.residualDecides = true;
    // w / S near a multiple of 1/n: q * n within n of a multiple of 2^22 (the dot q).
    constexpr uint32_t kMask = (1u << 22) - 1;
    for (uint32_t n = 2; n <= 32 && !f.nearMultiples; ++n) {
        int k = 0;
        for (; k < 3; ++k) {
            const uint32_t rest = uint32_t(f.dot.q[k]) * n & kMask;
            if (std::min(rest, kMask + 1 - rest) > n) break;
        }
        f.nearMultiples = k == 3;
    }
}

FixedGray FixedFor(double red, double green, double blue, double sum) {
    const double w[3] = {blue, green, red};
    FixedGray f{ScaleFor(w, sum, 23), ScaleFor(w, sum, 20), ScaleFor(w, sum, 22), false, false, 0,
                {}, red, green, blue, sum};
    HalvesOf(f.fine);
    DigitsOf<7>(f.coarse);
    DigitsOf<8>(f.dot);
    ResidualOf(f, w, sum);
    return f;
}

// The weight sets seen so far, each set up once and kept until the module
// unloads: a host converts its many small textures with one record, and
// setting the weights up costs more than converting such a texture. A slot is
// filled once and never changes after, so a reader needs neither a lock nor a
// copy; a writer claims the first empty slot with one compare-and-swap, and a
// slot being filled is passed over. Once every slot is taken, a new weight set
// is set up for each call.
class WeightSets {
public:
    using Key = std::array<uint32_t, 3>; // the weights' bits

    const Luminance *Find(const Key &key) const {
        for (const Slot &slot : slots_) {
            const State state = slot.state.load(std::memory_order_acquire);
            // Slots are claimed in order: none after an empty one is taken.
            if (state == kEmpty) return nullptr;
            if (state == kReady && slot.key == key) return slot.Value();
        }
        return nullptr;
    }
    const Luminance *Add(const Key &key, const CompressParams &params) {
        for (Slot &slot : slots_) {
            State expected = kEmpty;
            if (!slot.state.compare_exchange_strong(expected, kFilling,
                                                    std::memory_order_relaxed))
                continue;
            slot.key = key;
            new (slot.storage) Luminance(params);
            slot.state.store(kReady, std::memory_order_release);
            return slot.Value();
        }
        return nullptr;
    }

private:
    enum State : uint32_t { kEmpty, kFilling, kReady };
    static_assert(std::is_trivially_destructible_v<Luminance>); // nothing to run at unload
    struct Slot {
        std::atomic<State> state;
        Key key;
        alignas(Luminance) unsigned char storage[sizeof(Luminance)];
        const Luminance *Value() const {
            return std::launder(reinterpret_cast<const Luminance *>(storage));
        }
    };
    Slot slots_[16];
};
// Zero-initialised storage, no constructor run at load.
static_assert(std::is_trivially_default_constructible_v<WeightSets>);
WeightSets g_weightSets;

uint32_t BitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

Luminance::Luminance(const CompressParams &params) {
    red_ = params.fWeightingRed;
    green_ = params.fWeightingGreen;
    blue_ = params.fWeightingBlue;
    sum_ = RoundToFloat((double(params.fWeightingRed) + double(params.fWeightingGreen)) +
                        double(params.fWeightingBlue));
    if (sum_ == 0.0) {
        // A zero sum gives gray 0 everywhere; 0/0 and x/0 would give NaN and infinity.
        red_ = green_ = blue_ = 0.0;
        sum_ = 1.0;
    }
    fixed_ = FixedFor(red_, green_, blue_, sum_);
}

const Luminance &SharedLuminance(const CompressParams &params, std::optional<Luminance> &own) {
    const WeightSets::Key key = {BitsOf(params.fWeightingRed), BitsOf(params.fWeightingGreen),
                                 BitsOf(params.fWeightingBlue)};
    if (const Luminance *shared = g_weightSets.Find(key)) return *shared;
    if (const Luminance *added = g_weightSets.Add(key, params)) return *added;
    return own.emplace(params);
}

void Luminance::GrayRow(const uint8_t *bgra, uint8_t *gray, uint32_t count, SimdPath path) const {
    GrayRowFor(path)(*this, bgra, gray, count);
}

} // namespace grayscale::codec
