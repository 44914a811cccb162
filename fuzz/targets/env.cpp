// The ".env" reader and the refresh that rewrites the file: a refresh keeps every setting the
// reader takes, with its value, and a second refresh changes nothing.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/config/bootstrap.h"
#include "qv_term_desktop/runtime/config/settings.h"

QV_FUZZ_TARGET(env)
{
    const QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
    const auto before = qv::config::parse_dotenv(text);
    const QString rebuilt = qv::config::rebuild_env_text(text);
    qv::fuzz::check(qv::config::parse_dotenv(rebuilt) == before, "a refresh changed the settings");
    qv::fuzz::check(qv::config::rebuild_env_text(rebuilt) == rebuilt, "a second refresh changed the file");
}
