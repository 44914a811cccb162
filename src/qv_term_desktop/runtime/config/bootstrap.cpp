#include "qv_term_desktop/runtime/config/bootstrap.h"

#include "qv_term_desktop/runtime/config/atomic_file.h"
#include "qv_term_desktop/runtime/config/build_settings.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/runtime/config/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace qv::config {
namespace {

const QString KEPT_HEADER = QStringLiteral("\n# --- Ваши настройки, перенесённые при обновлении ---\n");

// The window-state files, which start as an empty object; "prefs.json" starts with the defaults.
constexpr const char* STATE_FILES[] = {"layout.json", "tables.json", "view_state.json"};
constexpr const char* PREFS_FILE = "prefs.json";

// Copies `name` from one folder to the other unless the target has it or the source lacks it.
void copy_if_missing(const QString& from_dir, const QString& to_dir, const char* name)
{
    const QString from = from_dir + QLatin1Char('/') + QLatin1String(name);
    const QString to = to_dir + QLatin1Char('/') + QLatin1String(name);
    if (QFileInfo::exists(from) && !QFileInfo::exists(to)) {
        QFile::copy(from, to);
    }
}

// A state file is written only where none exists; a failure here is left for its writer.
void write_if_missing(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo::exists(path)) {
        return;
    }
    try {
        write_file_atomic(path, bytes);
    } catch (const std::exception&) {
        // The owner of the file creates it again when it first saves.
    }
}

}  // namespace

QString env_template()
{
    const QString gateway = QString::fromLatin1(GATEWAY_URL);
    return QStringLiteral("# Quenvale | Velthorn — переопределения подключения к сервису\n"
                          "# Менять здесь ничего не нужно: без правок терминал работает через шлюз сервиса %1\n"
                          "# Раскомментируйте строку (уберите «#») только если об этом попросила поддержка.\n"
                          "# После правки перезапустите терминал.\n"
                          "\n"
                          "# Адрес сервера (REST и WebSocket)\n"
                          "#QVTERM_API_URL=%1\n")
        .arg(gateway);
}

QString rebuild_env_text(const QString& old_text)
{
    QStringList kept;
    // Every line the settings reader takes as a setting is kept, so a refresh never changes
    // what the program reads; only the comments around them are renewed.
    for (const QString& line : dotenv_lines(old_text)) {
        if (auto assignment = dotenv_assignment(line)) {
            kept << *assignment;
        }
    }
    if (kept.isEmpty()) {
        return env_template();
    }
    return env_template() + KEPT_HEADER + kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<QString> refresh_env_template()
{
    return refresh_env_template(env_file());
}

std::optional<QString> refresh_env_template(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Файл .env не прочитан (%1); его справка оставлена как была").arg(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QStringLiteral("Файл .env не прочитан (текст не в UTF-8); его справка оставлена как была");
    }
    // Line ends as the settings reader splits them: a lone CR belongs to its line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString rebuilt = rebuild_env_text(text);
    if (rebuilt == text) {
        return std::nullopt;
    }
    try {
        write_file_atomic(path, rebuilt.toUtf8(), Access::owner_only);
    } catch (const std::exception& e) {
        return QStringLiteral("Файл .env не перезаписан (%1); его справка оставлена как была")
            .arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("Файл .env приведён к текущему шаблону, устаревшая справка удалена");
}

void migrate_portable_config()
{
    if (is_frozen()) {
        migrate_portable_config_from(base_dir());
    }
}

void migrate_portable_config_from(const QString& program_dir)
{
    const QString target = user_dir();
    QDir().mkpath(target);
    const QString portable = program_dir + QStringLiteral("/config");
    for (const char* name : STATE_FILES) {
        copy_if_missing(portable, target, name);
    }
    copy_if_missing(portable, target, PREFS_FILE);
    copy_if_missing(program_dir, target, ".env");
}

QStringList bootstrap_user_dir()
{
    return is_frozen() ? prepare_user_dir(base_dir()) : QStringList{};
}

QStringList prepare_user_dir(const QString& program_dir)
{
    QStringList notes;
    migrate_portable_config_from(program_dir);
    const QString dir = user_dir();
    QDir().mkpath(dir);
    const QString env = dir + QStringLiteral("/.env");
    if (!QFileInfo::exists(env)) {
        try {
            write_file_atomic(env, env_template().toUtf8(), Access::owner_only);
        } catch (const std::exception& e) {
            notes << QStringLiteral("Файл .env не создан (%1)").arg(QString::fromUtf8(e.what()));
        }
    } else {
        ::chmod(QFile::encodeName(env).constData(), 0600);
        if (auto note = refresh_env_template(env)) {
            notes << *note;
        }
    }
    for (const char* name : STATE_FILES) {
        write_if_missing(dir + QLatin1Char('/') + QLatin1String(name), QByteArrayLiteral("{}\n"));
    }
    write_if_missing(dir + QLatin1Char('/') + QLatin1String(PREFS_FILE),
                     JsonStore::serialise(prefs_to_json(DesktopPrefs{})));
    return notes;
}

}  // namespace qv::config
