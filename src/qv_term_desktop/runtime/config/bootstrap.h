#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv::config {

// The commented ".env" template; it holds no active assignment, so a fresh file changes nothing.
QString env_template();

// The refreshed ".env" text: the template, then (when the old text had any) the kept-settings
// block with every setting the settings reader takes from the old text, in order, each in its
// plain form (see dotenv_assignment). Stable: rebuilding
// its own output gives the same text.
QString rebuild_env_text(const QString& old_text);

// Brings an existing ".env" to the current template, keeping its active assignments. Never
// fails: a read or write error becomes the returned note and the file keeps its old text.
std::optional<QString> refresh_env_template();
std::optional<QString> refresh_env_template(const QString& path);

// Packaged build: copies the files of the older portable layout ("config" folder and ".env"
// beside the executable) into the per-user folder where it has none. Unpackaged: nothing.
void migrate_portable_config();
// The same from an explicit program folder, whatever the build.
void migrate_portable_config_from(const QString& program_dir);

// Prepares the per-user folder at start-up (packaged build only) and returns notes for the log.
QStringList bootstrap_user_dir();
// The packaged preparation itself, for a program installed in `program_dir`.
QStringList prepare_user_dir(const QString& program_dir);

}  // namespace qv::config
