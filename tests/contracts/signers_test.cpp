/*
 * Checks that a signer registry needs both its manifest and its signature as texts, and that the
 * manifest comes through unparsed. An absent key is reported as missing, while null or an object
 * in its place is a type error.
 */
#include "qv_term_contracts/signers.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

namespace qv::contracts::test {
namespace {

TEST(SignerRegistry, ManifestAndSignatureAreRequiredTexts)
{
    // The manifest is JSON carried inside a string, so parsing the outer object must not turn it
    // into an object.
    const Json base{{"manifest", R"({"signers":[]})"}, {"signature", "0a1b2c"}};
    check_rows<SignerRegistryView>(base,
                                   {
                                       {"complete", [](Json&) {}, "", ""},
                                       {"no signature", drop("signature"), "signature", "missing"},
                                       {"manifest as object", set("manifest", Json::object()), "manifest", "type"},
                                       {"signature null", set("signature", nullptr), "signature", "type"},
                                   });
    const auto view = wire::parse<SignerRegistryView>(base.dump());
    EXPECT_EQ(view.manifest, R"({"signers":[]})");  // kept as text for the signature check
    EXPECT_EQ(view.signature, "0a1b2c");
}

}  // namespace
}  // namespace qv::contracts::test
