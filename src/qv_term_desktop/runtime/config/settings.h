#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include <stdexcept>

namespace qv::config {

// The few values that tie the terminal to the service, read once per process from the
// environment ("QVTERM_" + field name, any letter case) and the ".env" file over the defaults.
struct DesktopSettings {
    QString api_url;
    QString api_token;
    QString ssh_host;
    double request_timeout_s = 10.0;
    QString auth_api_url;
    QString bot_username;
    // A developer's explicit ask to seal new exchange keys for the development signer key too
    // (unpackaged builds, never toward the production gateway).
    bool dev_signer_keys = false;

    // Sign-in, passcode and the account area exist only with both set.
    bool sign_in_available() const { return !auth_api_url.isEmpty() && !bot_username.isEmpty(); }
};

// A setting that cannot be used (a time-out that is not a number above 0).
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The process's settings: the first call reads the sources, later calls return the same record.
// Start-up assigns the session token to `api_token`; every later reader sees it.
DesktopSettings& get_settings();

// Reads the sources afresh with the given ".env" file (the first call of get_settings does
// this once with env_file()).
DesktopSettings read_settings(const QString& env_path);

// Name/value pairs of a ".env" text as the usual dotenv readers take them: lines end at LF or
// CRLF (a lone CR stays inside its line), "#" comments, optional "export ", single-quoted values
// literal, double-quoted with escapes, an unquoted value ends at " #".
QList<QPair<QString, QString>> parse_dotenv(const QString& text);
// The lines of a ".env" text, split as parse_dotenv splits them.
QStringList dotenv_lines(const QString& text);
// A line that parse_dotenv takes as a setting, as a refreshed file keeps it: without the blanks
// at its end, and an "export " line in the plain form (blanks around it and "export " dropped,
// the value as written, so its quotes and comment stay) unless dropping "export " would change
// the name or value it reads as. None for a line that holds no setting.
std::optional<QString> dotenv_assignment(const QString& line);

}  // namespace qv::config
