#include "core/base/find_bytes.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvanta::core {

namespace {

constexpr std::size_t npos = std::string_view::npos;

#if defined(__x86_64__)

// The two bytes of the needle compared in bulk: its second and second-to-last when it has four
// bytes or more, since the ends of a quoted word are the commonest bytes of JSON.
struct Probe {
    std::size_t first;
    std::size_t second;
};

Probe probe_of(std::string_view needle) {
    if (needle.size() >= 4)
        return {1, needle.size() - 2};
    return {0, needle.size() - 1};
}

// The match or npos; `checked` is set to how many start positions were ruled out.
__attribute__((target("avx2"))) std::size_t find_wide(const char* text, std::size_t size, std::string_view needle,
                                                      Probe probe, std::size_t& checked) {
    const __m256i first = _mm256_set1_epi8(needle[probe.first]);
    const __m256i second = _mm256_set1_epi8(needle[probe.second]);
    std::size_t at = 0;
    for (; at + 32 + needle.size() - 1 <= size; at += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + probe.first));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + probe.second));
        auto mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(text + start, needle.data(), needle.size()) == 0)
                return start;
        }
    }
    checked = at;
    return npos;
}

#endif

}  // namespace

std::size_t find_bytes(std::string_view haystack, std::string_view needle) {
    if (needle.size() < 2 || haystack.size() < needle.size())
        return haystack.find(needle);
    std::size_t checked = 0;
#if defined(__x86_64__)
    // Without AVX2 the plain search does it all.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        const std::size_t found = find_wide(haystack.data(), haystack.size(), needle, probe_of(needle), checked);
        if (found != npos)
            return found;
    }
#endif
    const std::size_t rest = haystack.substr(checked).find(needle);
    return rest == npos ? npos : checked + rest;
}

}  // namespace corvanta::core
