#include "rates/exact_exp.hpp"

#include "platform/platform.hpp"

#if ISORATES_HAVE_AVX512
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "rates/exact_exp_table.hpp"

// GCC 12 reports the deliberately undefined lanes inside its own AVX-512 headers as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Detailed balance needs exp(-gap / kT) for every pair of levels at every temperature, and the
// tables must come out the same to the last bit as with the C library's exp. The library's exp
// is not correctly rounded, but its error is proven below 0.511 units in the last place. So:
// compute exp(x) in double-double to about 1e-3 units in the last place, round it to double, and
// look at how far the exact value lies from the half-way point between that double and its
// neighbour. When it is more than 0.015 units inside, the library cannot have returned the
// neighbour (that would be an error of more than 0.514 units), so the correctly rounded double is
// the library's result. The few arguments closer to a half-way point (about 3 in 100) are handed
// to std::exp itself, as are arguments outside [-708, 709] (subnormal results, overflow),
// not-a-number, and results that land on a power of two (where the spacing of doubles changes).
//
// exp(x) = 2^m 2^(j/16) exp(r), k = 16 m + j = nearest integer to x 16 / ln 2,
// r = x - k ln 2 / 16, |r| <= 0.0217; exp(r) - 1 - r by its series to r^9 (the next term is
// below 1e-23); 2^(j/16) from a table of double-double values small enough to stay in registers.

namespace isorates {

namespace {

// Below about -745.13 the exponential is below half the smallest subnormal: +0 exactly, with
// no need to ask the library.
constexpr double below_every_subnormal = -746.0;

double exp_one(double x) { return x < below_every_subnormal ? 0.0 : std::exp(x); }

void exp_row_scalar(double* out, const double* x, int count) {
    for (int t = 0; t < count; ++t) out[t] = exp_one(x[t]);
}

#if ISORATES_HAVE_AVX512
// Eight arguments at a time. Lanes that are not settled keep their argument in `out` and their
// index in `pending` (room for count + 8 indices); the library finishes them after the loop, so
// that the loop never branches.
// One function on purpose: the loop body is a single straight computation whose constants and
// intermediate values stay in the 32 vector registers; split into calls, they would be spilled.
__attribute__((target("avx512f"))) void exp_row_avx512(double* out, const double* x, int count, long long* pending) {
    namespace tab = exact_exp_table;
    long long pending_count = 0;

    const __m512d lowest = _mm512_set1_pd(-708.0), highest = _mm512_set1_pd(709.0);
    const __m512d underflow = _mm512_set1_pd(below_every_subnormal);
    const __m512d inverse_step = _mm512_set1_pd(tab::inverse_step);
    const __m512d shift = _mm512_set1_pd(0x1.8p52);  // adding it rounds to an integer in the low bits
    const __m512d step_1 = _mm512_set1_pd(tab::step_1), step_2 = _mm512_set1_pd(tab::step_2),
                  step_3 = _mm512_set1_pd(tab::step_3);
    const __m512d c2 = _mm512_set1_pd(1.0 / 2), c3 = _mm512_set1_pd(1.0 / 6), c4 = _mm512_set1_pd(1.0 / 24),
                  c5 = _mm512_set1_pd(1.0 / 120), c6 = _mm512_set1_pd(1.0 / 720), c7 = _mm512_set1_pd(1.0 / 5040),
                  c8 = _mm512_set1_pd(1.0 / 40320), c9 = _mm512_set1_pd(1.0 / 362880);
    const __m512d margin = _mm512_set1_pd(0.485 * 0x1p-52);  // 0.485 units in the last place of 2^e
    const __m512i exponent_bits = _mm512_set1_epi64(0x7ff0000000000000LL);
    const __m512i mantissa_bits = _mm512_set1_epi64(0x000fffffffffffffLL);
    const __m512i bias = _mm512_set1_epi64(1023 * 16);
    const __m512d hi_0_7 = _mm512_load_pd(tab::power_hi), hi_8_15 = _mm512_load_pd(tab::power_hi + 8);
    const __m512d lo_0_7 = _mm512_load_pd(tab::power_lo), lo_8_15 = _mm512_load_pd(tab::power_lo + 8);
    const __m512i lane = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);

    for (int t = 0; t < count; t += 8) {
        const __mmask8 valid = count - t >= 8 ? __mmask8(0xff) : __mmask8((1u << (count - t)) - 1);
        const __m512d arg = _mm512_maskz_loadu_pd(valid, x + t);
        const __mmask8 in_range =
            _mm512_cmp_pd_mask(arg, lowest, _CMP_GE_OQ) & _mm512_cmp_pd_mask(arg, highest, _CMP_LE_OQ);
        const __mmask8 zero_result = _mm512_cmp_pd_mask(arg, underflow, _CMP_LT_OQ);
        const __m512d v = _mm512_maskz_mov_pd(in_range, arg);  // lanes outside: 0, harmless below

        // k and the reduced argument r = rh + rl.
        __m512d kd = _mm512_add_pd(_mm512_mul_pd(v, inverse_step), shift);
        const __m512i k = _mm512_sub_epi64(_mm512_castpd_si512(kd), _mm512_castpd_si512(shift));
        kd = _mm512_sub_pd(kd, shift);
        const __m512d r1 = _mm512_sub_pd(v, _mm512_mul_pd(kd, step_1));  // exact
        const __m512d p2 = _mm512_mul_pd(kd, step_2);
        const __m512d p2_error = _mm512_fmsub_pd(kd, step_2, p2);  // kd step_2 - p2, exactly
        const __m512d rh = _mm512_sub_pd(r1, p2);
        const __m512d moved = _mm512_sub_pd(rh, r1);
        const __m512d rh_error = _mm512_add_pd(_mm512_sub_pd(r1, _mm512_sub_pd(rh, moved)),
                                               _mm512_sub_pd(_mm512_sub_pd(_mm512_setzero_pd(), p2), moved));
        const __m512d rl = _mm512_sub_pd(_mm512_sub_pd(rh_error, p2_error), _mm512_mul_pd(kd, step_3));

        // 2^(j/16) from the registers (j = the low four bits of k) and 2^m.
        const __m512d th = _mm512_permutex2var_pd(hi_0_7, k, hi_8_15);
        const __m512d tl = _mm512_permutex2var_pd(lo_0_7, k, lo_8_15);
        const __m512d scale =
            _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_srli_epi64(_mm512_add_epi64(k, bias), 4), 52));

        // exp(r) = 1 + rh + small, small = rl (1 + rh) + rh^2 (1/2 + rh/6 + ...).
        __m512d poly = _mm512_fmadd_pd(rh, c9, c8);
        poly = _mm512_fmadd_pd(rh, poly, c7);
        poly = _mm512_fmadd_pd(rh, poly, c6);
        poly = _mm512_fmadd_pd(rh, poly, c5);
        poly = _mm512_fmadd_pd(rh, poly, c4);
        poly = _mm512_fmadd_pd(rh, poly, c3);
        poly = _mm512_fmadd_pd(rh, poly, c2);
        poly = _mm512_mul_pd(_mm512_mul_pd(rh, rh), poly);
        const __m512d small = _mm512_add_pd(_mm512_fmadd_pd(rh, rl, rl), poly);

        // (th + tl)(1 + rh + small) in double-double: hi + lo.
        const __m512d p = _mm512_mul_pd(th, rh);
        const __m512d p_error = _mm512_fmsub_pd(th, rh, p);
        const __m512d q = _mm512_mul_pd(th, small);
        const __m512d hi1 = _mm512_add_pd(th, p);
        const __m512d e1 = _mm512_sub_pd(p, _mm512_sub_pd(hi1, th));
        const __m512d hi = _mm512_add_pd(hi1, q);
        const __m512d e2 = _mm512_sub_pd(q, _mm512_sub_pd(hi, hi1));
        const __m512d tail = _mm512_fmadd_pd(tl, _mm512_add_pd(rh, small), tl);
        const __m512d lo = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(e1, e2), p_error), tail);

        // The rounded value and how far the exact one lies from it.
        const __m512d rounded = _mm512_add_pd(hi, lo);
        const __m512d residual = _mm512_abs_pd(_mm512_add_pd(_mm512_sub_pd(hi, rounded), lo));
        const __m512i bits = _mm512_castpd_si512(rounded);
        const __m512d binade = _mm512_castsi512_pd(_mm512_and_si512(bits, exponent_bits));
        const __mmask8 clear = _mm512_cmp_pd_mask(residual, _mm512_mul_pd(binade, margin), _CMP_LT_OQ);
        const __mmask8 power_of_two = _mm512_testn_epi64_mask(bits, mantissa_bits);
        const __mmask8 settled = static_cast<__mmask8>((clear & in_range & ~power_of_two) | zero_result);

        // Settled lanes get their result, the others keep their argument for the library.
        __m512d result = _mm512_maskz_mov_pd(static_cast<__mmask8>(~zero_result), _mm512_mul_pd(rounded, scale));
        result = _mm512_mask_mov_pd(arg, settled, result);
        _mm512_mask_storeu_pd(out + t, valid, result);
        const __mmask8 left = static_cast<__mmask8>(valid & ~settled);
        _mm512_mask_compressstoreu_epi64(pending + pending_count, left, _mm512_add_epi64(lane, _mm512_set1_epi64(t)));
        pending_count += __builtin_popcount(left);
    }
    for (long long i = 0; i < pending_count; ++i) out[pending[i]] = std::exp(out[pending[i]]);
}

bool has_vector_unit() {
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}
#else
bool has_vector_unit() { return false; }
void exp_row_avx512(double* out, const double* x, int count, long long*) { exp_row_scalar(out, x, count); }
#endif

}  // namespace

// Each argument's exponential depends on that argument alone, so a row is taken in pieces whose
// unsettled lanes fit a buffer on the stack.
void exp_row(double* out, const double* x, int count) {
    if (!has_vector_unit()) {
        exp_row_scalar(out, x, count);
        return;
    }
    constexpr int piece = 1024;  // a multiple of the 8 lanes
    long long pending[piece + 8];
    for (int start = 0; start < count; start += piece)
        exp_row_avx512(out + start, x + start, std::min(piece, count - start), pending);
}

const char* exp_row_kind() { return has_vector_unit() ? "vector" : "scalar"; }

}  // namespace isorates
