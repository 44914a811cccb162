#pragma once

#include <QString>

namespace qv::config {

// Whether this is the installed (packaged) build; a build option, never a guess at run time.
bool is_frozen();

// Packaged: the folder of the executable (links resolved). Unpackaged: the root of the
// development tree.
QString base_dir();
// The per-user folder "qv-term" inside the local application-data folder: the XDG data home
// here, or the folder named by "WIN_PD_OVERRIDE_LOCAL_APPDATA" when that is set.
QString user_dir();
// The folder of the JSON state files (the per-user folder).
QString config_dir();
// The owner-only folder of sessions and device keys.
QString secret_dir();
// The ".env" file: in the per-user folder when packaged, in the development root otherwise.
QString env_file();
// Qt's download location, else "Downloads" in the home folder.
QString downloads_dir();
// The configured reports folder with blanks trimmed; the downloads folder when that is empty.
QString reports_folder(const QString& configured);

// Keeps instances with different data folders apart: empty without the override, else the first
// 8 hex digits of SHA-256 over the case-folded absolute per-user folder path.
QString data_tag();

}  // namespace qv::config
