// SPDX-License-Identifier: MIT
#include "cleaning/read/number_text.h"

#include <dragonbox/dragonbox.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tidex {
namespace {

// std::from_chars reads no leading '+', which some writers put before positive values.
const char* skipPlus(const char* begin, const char* end) {
    if (begin < end && *begin == '+' && begin + 1 < end && begin[1] != '+' && begin[1] != '-') return begin + 1;
    return begin;
}

// Digit pairs, for the exponent of the scientific form.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of x (below 10^8) as eight bytes of 0 to 9, the first digit in the
// lowest byte, so that a store puts them in reading order. Each step splits every part of the
// word in two at once with one multiplication: halves of four digits, pairs, single digits.
inline std::uint64_t eightDigits(std::uint32_t x) {
    const std::uint64_t halves = (x / 10000) | (std::uint64_t{x % 10000} << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;
    const std::uint64_t pairs = ((halves - 100 * hundreds) << 16) | hundreds;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
    return ((pairs - 10 * tens) << 8) | tens;
}
constexpr std::uint64_t kEightZeros = 0x3030303030303030u;  // '0' in every byte

inline void storeWord(char* p, std::uint64_t w) {
    // The digits are built in the order of a little-endian store.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// Sixteen digits as the bytes of one word, the first in the lowest byte.
__extension__ typedef unsigned __int128 Digits16;
constexpr Digits16 kSixteenZeros = Digits16{kEightZeros} << 64 | kEightZeros;

inline void store16(char* p, Digits16 w) {
    storeWord(p, static_cast<std::uint64_t>(w));
    storeWord(p + 8, static_cast<std::uint64_t>(w >> 64));
}

// Below this a number scaled to a whole one still has a thousand steps of its own precision
// between two whole numbers: 2^52 / 1000.
constexpr double kShortLimit = 4503599627370.496;
constexpr double kPow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// For each binary exponent from -14 (1e-4 lies in its range) to 42 (kShortLimit does): the most
// decimals k for which every number of that exponent times 10^k stays below kShortLimit. One
// more decimal may still fit a number in the lower part of the range.
constexpr int kFirstExponent = -14;
constexpr std::array<std::uint8_t, 57> makeDecimalsTable() {
    std::array<std::uint8_t, 57> t{};
    for (int e = kFirstExponent; e <= 42; ++e) {
        double top = 1;  // 2^(e + 1)
        for (int i = 0; i < e + 1; ++i) top *= 2;
        for (int i = 0; i > e + 1; --i) top /= 2;
        int k = 0;
        while (k < 16 && top * kPow10[k + 1] <= kShortLimit) ++k;
        t[static_cast<std::size_t>(e - kFirstExponent)] = static_cast<std::uint8_t>(k);
    }
    return t;
}
constexpr std::array<std::uint8_t, 57> kDecimals = makeDecimalsTable();

// Most coordinates have a few decimals and a dozen digits at most. For them the shortest form is
// found without the general conversion, several times faster: with k decimals for which the
// value times 10^k stays below kShortLimit, that product rounded to a whole m gives the value
// back as m / 10^k exactly when the text "m / 10^k" reads back to it (the division is exact in its
// operands and rounds once, as reading the text does). Below kShortLimit no other text of k
// decimals reads back to the value, and every shorter text is one of k decimals with trailing
// zeros, so the shortest is this one without its trailing zeros, the one the general
// conversion gives. The most decimals that fit are tried, so that most short decimals are met.
// False where this does not apply.
#if defined(__SSE2__) && defined(__x86_64__)
// The two powers of ten formatShortDecimal() chooses from for each binary exponent: 10^k for the
// table's k decimals and 10^(k + 1), for one more where it still fits.
struct ShortScales {
    double fewer, more;
};
constexpr std::array<ShortScales, 57> makeScalesTable() {
    std::array<ShortScales, 57> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = {kPow10[kDecimals[i]], kPow10[kDecimals[i] + 1]};
    return t;
}
constexpr std::array<ShortScales, 57> kScales = makeScalesTable();

// A constant the compiler must take as it is: it would make a multiplication by a small one
// into shifts and additions, fewer cycles of throughput but more of latency, and the digits are a
// chain of steps each waiting on the one before.
inline __m128i opaque(__m128i x) {
    asm("" : "+x"(x));
    return x;
}

// The 16 decimal digits of m (below 10^16) as the bytes 0 to 9 of one vector, the first digit in
// the lowest byte. Each step splits all the parts at once, with multiplications by reciprocals:
// two halves of eight digits, four of four, eight pairs, sixteen digits. The vector's steps are
// fewer and shorter than a word's, and the digits are worked out while the caller goes on.
inline __m128i sixteenDigits(std::uint64_t m) {
    const std::uint64_t high = m / 100000000;
    const __m128i eights =
        _mm_set_epi64x(static_cast<long long>(m - high * 100000000), static_cast<long long>(high));
    // x / 10000 as (x * 0xd1b71759) >> 45, exact below 2^32.
    const __m128i fourHigh =
        _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi32(static_cast<int>(0xd1b71759))), 45);
    const __m128i fourLow = _mm_sub_epi32(eights, _mm_mul_epu32(fourHigh, _mm_set1_epi32(10000)));
    const __m128i fours = _mm_or_si128(fourHigh, _mm_slli_epi64(fourLow, 32));
    // y / 100 as ((y * 5243) >> 16) >> 3 and z / 10 as (z * 6554) >> 16, exact below 10^4 and 100.
    const __m128i pairHigh = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
    const __m128i pairLow = _mm_sub_epi16(fours, _mm_mullo_epi16(pairHigh, opaque(_mm_set1_epi16(100))));
    const __m128i pairs = _mm_or_si128(pairHigh, _mm_slli_epi32(pairLow, 16));
    const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
    const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, opaque(_mm_set1_epi16(10))));
    return _mm_or_si128(tens, _mm_slli_epi16(ones, 8));
}

// The digits' text with 16 more bytes behind it, in memory: a load from the nth byte on gives the
// text moved down by n bytes, in one step for any n (the load waits for the stores, which costs
// less than the shifts and masks that do the same in registers).
struct DigitsText {
    alignas(16) char bytes[32];
};
inline DigitsText digitsText(__m128i digits) {
    DigitsText t;
    _mm_store_si128(reinterpret_cast<__m128i*>(t.bytes), _mm_add_epi8(digits, _mm_set1_epi8('0')));
    _mm_store_si128(reinterpret_cast<__m128i*>(t.bytes + 16), _mm_setzero_si128());
    return t;
}
inline __m128i textFrom(const DigitsText& t, int n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.bytes + n));
}
#endif

inline bool formatShortDecimal(double magnitude, bool negative, char* out, std::size_t& size) {
    if (!(magnitude >= 1e-4) || magnitude >= kShortLimit) return false;
#if defined(__SSE2__) && defined(__x86_64__)
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const auto row = static_cast<std::size_t>(static_cast<int>(bits >> 52) - 1023 - kFirstExponent);
    // Both products, the choice between them made with a mask: which one it is depends on the
    // value, and a branch on it would be mispredicted for every tenth value or so.
    const ShortScales scales = kScales[row];
    const __m128d value = _mm_set_sd(magnitude);
    const __m128d fewer = _mm_set_sd(scales.fewer), more = _mm_set_sd(scales.more);
    const __m128d scaledMore = _mm_mul_sd(value, more);
    const __m128d useMore = _mm_cmplt_sd(scaledMore, _mm_set_sd(kShortLimit));
    const int k = kDecimals[row] + (_mm_movemask_pd(useMore) & 1);
    const __m128d scale = _mm_or_pd(_mm_and_pd(useMore, more), _mm_andnot_pd(useMore, fewer));
    const __m128d scaled =
        _mm_or_pd(_mm_and_pd(useMore, scaledMore), _mm_andnot_pd(useMore, _mm_mul_sd(value, fewer)));
    // Rounded to the nearest whole number (ties to even) by the conversion itself.
    const auto m = static_cast<std::uint64_t>(_mm_cvtsd_si64(scaled));
    if (static_cast<double>(static_cast<std::int64_t>(m)) / _mm_cvtsd_f64(scale) != magnitude) return false;

    // m has 13 digits at most: made 16, with leading zeros. A zero digit is a zero byte, so one
    // mask gives the leading zeros (its lowest bits) and the trailing ones (m is not 0).
    const __m128i raw = sixteenDigits(m);
    const unsigned digits =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_setzero_si128()))) & 0xFFFFu;
    const int leading = std::countr_zero(digits);
    const int trailing = std::countl_zero(digits) - 16;
    const DigitsText text = digitsText(raw);
    const int point = 16 - k;  // where the decimals start among the 16
    // Stored 16 bytes at a time, each store on the bytes of the one before it: the whole part's
    // digits (with the decimals behind them, written again after the point), the point, the
    // decimals without their trailing zeros, or "0" for a whole number. At most 1 + 13 + 1 + 16
    // bytes are stored, and only the size counted is kept.
    char* o = out;
    *o = '-';
    o += negative;
    if (leading < point) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), textFrom(text, leading));
        o += point - leading;
    } else {
        *o++ = '0';  // below 1
    }
    *o++ = '.';
    if (k > trailing) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), textFrom(text, point));
        o += k - trailing;
    } else {
        *o++ = '0';
    }
    size = static_cast<std::size_t>(o - out);
    return true;
#else
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    int k = kDecimals[static_cast<std::size_t>(exponent - kFirstExponent)];
    k += magnitude * kPow10[k + 1] < kShortLimit;
    const double scaled = magnitude * kPow10[k];
    // Rounds to the nearest whole number (ties to even), as the default rounding of the sum does.
    const double whole = (scaled + 0x1p52) - 0x1p52;
    if (whole / kPow10[k] != magnitude) return false;

    // m has 13 digits at most: made 16, with leading zeros, in the bytes of one 128-bit word,
    // the first digit in the lowest byte, where shifts cut them without a trip through memory.
    const auto m = static_cast<std::uint64_t>(whole);
    const std::uint64_t high = eightDigits(static_cast<std::uint32_t>(m / 100000000));
    const std::uint64_t low = eightDigits(static_cast<std::uint32_t>(m % 100000000));
    const Digits16 digits = (Digits16{low} << 64 | high) + kSixteenZeros;
    // A zero digit is a zero byte: the trailing zeros are the top bytes, the leading ones the
    // bottom bytes (m is not 0).
    const int trailing = low != 0 ? std::countl_zero(low) / 8 : 8 + std::countl_zero(high) / 8;
    const int leading = high != 0 ? std::countr_zero(high) / 8 : 8 + std::countr_zero(low) / 8;
    const int point = 16 - k;  // where the decimals start among the 16
    // The decimals without their trailing zeros, or "0" for a whole number.
    const int decimalsSize = k > trailing ? k - trailing : 1;
    const Digits16 decimals = k > trailing ? digits >> (8 * point) : Digits16{'0'};
    // Stored 16 bytes at a time, each store on the bytes of the one before it: the whole
    // part's digits (with the decimals behind them, written again after the point), the
    // point, the decimals. At most 1 + 13 + 1 + 16 bytes are stored, and only the size counted
    // is kept.
    char* o = out;
    *o = '-';
    o += negative;
    if (leading < point) {
        store16(o, digits >> (8 * leading));
        o += point - leading;
    } else {
        *o++ = '0';  // below 1
    }
    *o++ = '.';
    store16(o, decimals);
    o += decimalsSize;
    size = static_cast<std::size_t>(o - out);
    return true;
#endif
}

// Any other finite value that is not zero: its shortest digits from Dragonbox, a proven shortest
// round-trip conversion (the same choice as the standard library's, the one nearest the value
// where several are as short), laid out in the form formatNumber() promises.
[[gnu::noinline]] std::size_t formatGeneral(double value, char* out) {
    const auto decimal = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
#if defined(__SSE2__) && defined(__x86_64__)
    // Up to 17 digits, without trailing zeros: the first of 17 apart, the other 16 made at once.
    // They are laid out in memory with '0's behind them, and each part of the text is loaded
    // from where it starts there.
    const std::uint64_t m = decimal.significand;
    const std::uint64_t first = m / 10000000000000000u;
    const __m128i raw = sixteenDigits(m - first * 10000000000000000u);
    alignas(16) char text[64];
    const __m128i zeros = _mm_set1_epi8('0');
    _mm_store_si128(reinterpret_cast<__m128i*>(text + 16), zeros);
    _mm_store_si128(reinterpret_cast<__m128i*>(text + 32), zeros);
    _mm_store_si128(reinterpret_cast<__m128i*>(text + 48), zeros);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 1), _mm_add_epi8(raw, zeros));
    text[0] = static_cast<char>('0' + first);
    int leading = -1;  // of the 16 (the first digit of 17 is not 0)
    if (first == 0) {
        const unsigned digits =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_setzero_si128()))) & 0xFFFFu;
        leading = std::countr_zero(digits);
    }
    const char* const d = text + 1 + leading;
    const int count = 16 - leading;
    const int point = count + decimal.exponent;  // digits before the point
    const auto copy16 = [](char* to, const char* from) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    };

    // Only the size counted is kept of what is stored (the most is 1 + 5 + 32 bytes: within
    // kNumberTextSize).
    char* o = out;
    *o = '-';
    o += value < 0;
    if (point >= -3 && point <= 16) {
        // From 1e-4 to below 1e16: plain decimals.
        if (point <= 0) {
            std::memcpy(o, "0.000000", 8);  // "0.", then the zeros before the digits
            o += 2 - point;
            copy16(o, d);
            copy16(o + 16, d + 16);
            return static_cast<std::size_t>(o + count - out);
        }
        copy16(o, d);  // the whole part's digits, then the others or '0's up to the point
        o += point;
        *o++ = '.';
        if (point >= count) {
            *o++ = '0';
            return static_cast<std::size_t>(o - out);
        }
        copy16(o, d + point);
        return static_cast<std::size_t>(o + count - point - out);
    }
    // The exponent form: the first digit, the point and the others if there are any.
    *o++ = d[0];
    if (count > 1) {
        *o++ = '.';
        copy16(o, d + 1);
        o += count - 1;
    }
#else
    // 17 digits at most, without trailing zeros: the first of 17 apart, the other 16 as the
    // bytes of one word (0 to 9, '0' added where they are stored).
    std::uint64_t m = decimal.significand;
    const bool seventeen = m >= 10000000000000000u;
    const auto first = static_cast<char>('0' + m / 10000000000000000u);
    m %= 10000000000000000u;
    const std::uint64_t high = eightDigits(static_cast<std::uint32_t>(m / 100000000));
    const std::uint64_t low = eightDigits(static_cast<std::uint32_t>(m % 100000000));
    Digits16 digits = Digits16{low} << 64 | high;
    int count = 17;
    if (!seventeen) {
        // The leading zeros shifted out; the bytes let in at the top are zero digits.
        const int leading = high != 0 ? std::countr_zero(high) / 8 : 8 + std::countr_zero(low) / 8;
        digits >>= 8 * leading;
        count = 16 - leading;
    }
    const int point = count + decimal.exponent;  // digits before the point

    // Stored 16 bytes at a time, each store on the bytes of the one before it; only the size
    // counted is kept (the most stored is 2 + 16 + 16 bytes: within kNumberTextSize).
    char* o = out;
    *o = '-';
    o += value < 0;
    if (point >= -3 && point <= 16) {
        // From 1e-4 to below 1e16: plain decimals.
        if (point <= 0) {
            std::memcpy(o, "0.000000", 8);  // "0.", then the zeros before the digits
            o += 2 - point;
        }
        if (seventeen) {
            *o++ = first;
            store16(o, digits + kSixteenZeros);
            if (point <= 0) return static_cast<std::size_t>(o + 16 - out);
            o += point - 1;
            *o++ = '.';
            store16(o, (digits >> 8 * (point - 1)) + kSixteenZeros);
            return static_cast<std::size_t>(o + 17 - point - out);
        }
        store16(o, digits + kSixteenZeros);  // the digits, then '0's up to the point
        if (point <= 0) return static_cast<std::size_t>(o + count - out);
        if (point >= count) {
            o += point;
            *o++ = '.';
            *o++ = '0';
            return static_cast<std::size_t>(o - out);
        }
        o += point;
        *o++ = '.';
        store16(o, (digits >> 8 * point) + kSixteenZeros);
        return static_cast<std::size_t>(o + count - point - out);
    }
    // The exponent form: the first digit, the point and the others if there are any.
    if (seventeen) {
        *o++ = first;
    } else {
        *o++ = static_cast<char>('0' + static_cast<std::uint8_t>(digits));
        digits >>= 8;
    }
    if (count > 1) {
        *o++ = '.';
        store16(o, digits + kSixteenZeros);
        o += count - 1;
    }
#endif
    int exponent = point - 1;
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;
    if (exponent >= 100) {
        *o++ = static_cast<char>('0' + exponent / 100);
        exponent %= 100;
    }
    std::memcpy(o, kDigitPairs + 2 * exponent, 2);
    return static_cast<std::size_t>(o + 2 - out);
}

// std::from_chars refuses a well-formed number whose value rounds to 0 or past the largest double,
// without saying which. The text tells: a number below 1 cannot be too large. Underflow reads as
// the zero it rounds to, with its sign.
[[gnu::noinline, gnu::cold]] NumberRead outOfRange(const char* begin, const char* end, double& value) {
    const char* p = begin;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The power of ten of the first digit that is not zero, before the exponent.
    std::int64_t power = -1;
    bool seen = false, point = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!seen && *p != '0') {
            seen = true;
            if (!point) power = 0;
        } else if (seen && !point) {
            ++power;
        } else if (!seen && point) {
            --power;
        }
    }
    std::int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        // Saturated: any exponent past a million decides alone.
        for (; p < end; ++p) exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1000000);
        if (down) exponent = -exponent;
    }
    if (power + exponent >= 0) return NumberRead::OutOfRange;
    value = negative ? -0.0 : 0.0;
    return NumberRead::Ok;
}

}  // namespace

std::size_t formatNumber(double value, char* out) {
    const double magnitude = std::fabs(value);
    // The quick form first: it takes most values and turns away zero, NaN and the infinities
    // with the test of its range, so they cost nothing more there.
    if (std::size_t size; formatShortDecimal(magnitude, value < 0, out, size)) return size;
    if (value == 0) {
        const bool negative = std::signbit(value);
        std::memcpy(out, "-0.0", 4);
        if (!negative) std::memcpy(out, "0.0", 3);
        return negative ? 4 : 3;
    }
    if (!std::isfinite(value)) return 0;
    return formatGeneral(value, out);
}

NumberRead readNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    if (begin == end) return NumberRead::NotNumber;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (stop != end) return NumberRead::NotNumber;
    if (error == std::errc()) [[likely]]
        return std::isfinite(value) ? NumberRead::Ok : NumberRead::NotNumber;
    if (error != std::errc::result_out_of_range) return NumberRead::NotNumber;
    return outOfRange(begin, end, value);
}

bool isNumber(std::string_view text) {
    // The plain form of nearly every coordinate, tested by hand; up to 64 characters without an
    // exponent it always fits a double, so the two tests agree.
    if (text.size() <= 64) {
        std::size_t i = 0;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        std::size_t digits = 0;
        bool point = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                ++digits;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                break;
            }
        }
        if (i == text.size() && digits > 0) return true;
    }
    double ignored;
    return parseNumber(text, ignored);
}

bool parseWholeNumber(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    if (begin == end) return false;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && stop == end) return true;
    double number;
    // 2^63 is the first double past the range; every double below it converts exactly.
    if (!parseNumber(text, number) || number != std::floor(number) || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return false;
    value = static_cast<std::int64_t>(number);
    return true;
}

}  // namespace tidex
