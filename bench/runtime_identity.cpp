// Receipt verification, cold (first sight of a receipt text) and cached (the same receipt
// again, as on every state frame), and one passcode derivation at the default cost.

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/runtime/identity/passcode_rules.h"
#include "qv_term_desktop/runtime/identity/receipts.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qv::identity;

// One signing key and 4096 distinct receipts signed with it, built before timing starts, so that
// the two verification benchmarks measure checking alone and draw on the same texts.
struct SignedReceipts {
    SignedReceipts()
    {
        auto [blob, point] = ecdsa_new();
        key = SignerKey{key_id(point), b64_text(point)};
        // The version runs from 1 to 4096, so no two texts are equal and none can be answered from
        // the cache on another's account.
        for (int i = 0; i < 4096; ++i) {
            const std::string receipt = R"({"binding": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "version": )" +
                                        std::to_string(i + 1) + R"(, "status": "accepted", "legs": 2, "kid": ")" +
                                        key.kid.toStdString() + R"("})";
            // The signature covers the SHA-256 of the receipt's canonical form, while the envelope
            // below carries the receipt as written, spaces included.
            const QByteArray sig = ecdsa_sign(blob, {sha256(canonical(*parse_json(receipt)))}).first();
            texts.append(QStringLiteral("{\"receipt\": %1, \"sig\": \"%2\"}")
                             .arg(QString::fromStdString(receipt), b64_text(sig)));
        }
    }
    SignerKey key;
    QList<QString> texts;
};

const SignedReceipts& receipts()
{
    // Built on the first call and then kept, since the library may enter a benchmark several times
    // while it settles the iteration count.
    static const SignedReceipts instance;
    return instance;
}

void BM_ReceiptVerifyCold(benchmark::State& state)
{
    const auto& r = receipts();
    qsizetype i = 0;
    for (auto _ : state) {
        // At i = 4096 the index returns to text 0, which is cached by then; clearing at each wrap,
        // and at i = 0, keeps every pass cold, with the clearing itself untimed.
        if (i % r.texts.size() == 0) {
            state.PauseTiming();
            clear_receipt_cache();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(verify(r.texts[i % r.texts.size()], {r.key}));
        ++i;
    }
}
BENCHMARK(BM_ReceiptVerifyCold);

void BM_ReceiptVerifyCached(benchmark::State& state)
{
    const auto& r = receipts();
    clear_receipt_cache();
    // Fills the cache, so that even the first timed pass is a repeat.
    verify(r.texts.first(), {r.key});
    for (auto _ : state) {
        benchmark::DoNotOptimize(verify(r.texts.first(), {r.key}));
    }
}
BENCHMARK(BM_ReceiptVerifyCached);

void BM_PasscodeDerivation(benchmark::State& state)
{
    const KdfParams params = new_params();  // N = 2^17, r = 8, p = 1
    for (auto _ : state) {
        benchmark::DoNotOptimize(derive_key(QStringLiteral("k7m2q9"), params));
    }
}
BENCHMARK(BM_PasscodeDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
