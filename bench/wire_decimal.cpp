// Decimal speed on the paths the terminal uses: wire text in and out, and the arithmetic of
// prices and sizes. "short" values are typical prices; "long" ones need the heap coefficient.

#include <benchmark/benchmark.h>

#include "qv_term_desktop/wire/decimal.h"

namespace {

using qv::wire::Decimal;
using qv::wire::Rounding;

constexpr const char* SHORT_TEXT = "12.50";
// 28 places but 26 significant digits, since the two zeros after the point add nothing to the
// coefficient.
constexpr const char* MEDIUM_TEXT = "0.0099009900990099009900990099";
// 45 digits before the point and 4 after it make 49.
constexpr const char* LONG_TEXT = "123456789012345678901234567890123456789012345.6789";

void BM_ParseShort(benchmark::State& state)
{
    // DoNotOptimize makes the result count as used; without it the compiler could drop a parse
    // whose value nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(Decimal::from_string(SHORT_TEXT));
}
BENCHMARK(BM_ParseShort);

void BM_ParseMedium(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Decimal::from_string(MEDIUM_TEXT));
}
BENCHMARK(BM_ParseMedium);

void BM_ParseLong(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Decimal::from_string(LONG_TEXT));
}
BENCHMARK(BM_ParseLong);

void BM_SciStringShort(benchmark::State& state)
{
    // Parsed once ahead of the loop, so only the formatting is timed.
    const Decimal v = Decimal::from_string(SHORT_TEXT);
    for (auto _ : state) benchmark::DoNotOptimize(v.to_sci_string());
}
BENCHMARK(BM_SciStringShort);

void BM_SciStringMedium(benchmark::State& state)
{
    const Decimal v = Decimal::from_string(MEDIUM_TEXT);
    for (auto _ : state) benchmark::DoNotOptimize(v.to_sci_string());
}
BENCHMARK(BM_SciStringMedium);

void BM_SciStringLong(benchmark::State& state)
{
    const Decimal v = Decimal::from_string(LONG_TEXT);
    for (auto _ : state) benchmark::DoNotOptimize(v.to_sci_string());
}
BENCHMARK(BM_SciStringLong);

void BM_AddShort(benchmark::State& state)
{
    // The exponents differ, so the operands have to be aligned: 1250 at -2 becomes 125000 at -4,
    // and adding 375 gives 125375, or 12.5375.
    const Decimal a = Decimal::from_string("12.50");
    const Decimal b = Decimal::from_string("0.0375");
    for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_AddShort);

void BM_AddRounded(benchmark::State& state)
{  // 28-digit operands whose sum must be rounded
    // The exact sum has 28 digits before the point and 28 after, 56 in all. Rounding it up to 28
    // digits carries through every nine, to 1E+28.
    const Decimal a = Decimal::from_string("9999999999999999999999999999");
    const Decimal b = Decimal::from_string("0.5555555555555555555555555555");
    for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_AddRounded);

void BM_AddLong(benchmark::State& state)
{
    const Decimal a = Decimal::from_string(LONG_TEXT);
    const Decimal b = Decimal::from_string("0.25");
    for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_AddLong);

void BM_MultiplyShort(benchmark::State& state)
{
    // No alignment is needed here: 431255 times 15 is 6468825 and the exponents -1 and -4 add up
    // to -5, giving 64.68825.
    const Decimal a = Decimal::from_string("43125.5");
    const Decimal b = Decimal::from_string("0.0015");
    for (auto _ : state) benchmark::DoNotOptimize(a * b);
}
BENCHMARK(BM_MultiplyShort);

void BM_MultiplyRounded(benchmark::State& state)
{  // the product needs more than 38 digits
    // Two 28-digit coefficients give an exact product of 56 digits, about 12.19.
    const Decimal a = Decimal::from_string("1.234567890123456789012345678");
    const Decimal b = Decimal::from_string("9.876543210987654321098765432");
    for (auto _ : state) benchmark::DoNotOptimize(a * b);
}
BENCHMARK(BM_MultiplyRounded);

void BM_DivideShort(benchmark::State& state)
{
    // The quotient has no finite decimal form, so the division has to stop at a precision limit;
    // 12.50 / 4 below ends by itself at 3.125.
    const Decimal a = Decimal::from_string("1");
    const Decimal b = Decimal::from_string("3");
    for (auto _ : state) benchmark::DoNotOptimize(a / b);
}
BENCHMARK(BM_DivideShort);

void BM_DivideExact(benchmark::State& state)
{
    const Decimal a = Decimal::from_string("12.50");
    const Decimal b = Decimal::from_string("4");
    for (auto _ : state) benchmark::DoNotOptimize(a / b);
}
BENCHMARK(BM_DivideExact);

void BM_DivideLong(benchmark::State& state)
{
    const Decimal a = Decimal::from_string(LONG_TEXT);
    const Decimal b = Decimal::from_string("98765432109876543210.123");
    for (auto _ : state) benchmark::DoNotOptimize(a / b);
}
BENCHMARK(BM_DivideLong);

void BM_QuantizeShort(benchmark::State& state)
{
    // The first argument is the exponent of the last place kept: -2 leaves 1.23, as the dropped
    // 456789 is below half.
    const Decimal v = Decimal::from_string("1.23456789");
    for (auto _ : state) benchmark::DoNotOptimize(v.quantize(-2, Rounding::half_even));
}
BENCHMARK(BM_QuantizeShort);

void BM_QuantizeLong(benchmark::State& state)
{
    const Decimal v = Decimal::from_string(LONG_TEXT);
    // The division is done ahead of timing. The digits that quantize then drops begin with 0, so
    // half_up leaves 123456789012345.6789.
    const Decimal scaled = v / Decimal::from_string("1E+30");  // 28 digits, 15 of them before the point
    for (auto _ : state) benchmark::DoNotOptimize(scaled.quantize(-4, Rounding::half_up));
}
BENCHMARK(BM_QuantizeLong);

void BM_CompareAndHash(benchmark::State& state)
{
    // Equal values in different forms, 1250 at -2 and 125 at -1, so comparing coefficients alone
    // would not do; the hash must likewise not depend on the trailing zero.
    const Decimal a = Decimal::from_string("12.50");
    const Decimal b = Decimal::from_string("12.5");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a.hash());
    }
}
BENCHMARK(BM_CompareAndHash);

}  // namespace

BENCHMARK_MAIN();
