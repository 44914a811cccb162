/*
 * Checks that a validation error is shown in the current interface language, with its location in
 * front, and falls back to its own message when its rule is not in the catalogue.
 */
#include "qv_term_desktop/runtime/i18n/validation_text.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

namespace qv::i18n {
namespace {

TEST(ValidationText, UsesTheCatalogueInTheInterfaceLanguage)
{
    const wire::ValidationError gt("legs.1.size", "gt", "should be greater than 0", {{"limit", "0"}});
    // The empty location must leave no ": " prefix.
    const wire::ValidationError unknown("", "some_rule", "an English message");
    set_language(QStringLiteral("en"));
    EXPECT_EQ(validation_text(gt), QStringLiteral("legs.1.size: Must be greater than 0"));
    EXPECT_EQ(validation_text(unknown), QStringLiteral("an English message"));
    set_language(QStringLiteral("ru"));
    EXPECT_EQ(validation_text(gt), QStringLiteral("legs.1.size: Должно быть больше 0"));
    // There is no fixture here, so the process-wide language is put back by hand for later tests.
    set_language(QStringLiteral("en"));
}

}  // namespace
}  // namespace qv::i18n
