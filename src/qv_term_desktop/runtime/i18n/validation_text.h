#pragma once

#include "qv_term_desktop/wire/validation_error.h"

#include <QString>

namespace qv::i18n {

// The text a screen shows for a refused value: the catalogue text of its rule
// ("validation.<rule>") in the interface language with the rule's values filled in, after the
// field path when there is one ("legs.1.size: Must be greater than 0"). A rule without a
// catalogue text shows the error's own message.
QString validation_text(const wire::ValidationError& error);

}  // namespace qv::i18n
