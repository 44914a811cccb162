/*
 * Works out where the program keeps its files, from environment variables, the build kind and Qt's
 * standard locations. The per-user folder is the root from which the configuration, secrets and
 * packaged ".env" paths are built, so an override of the data folder moves them together. The
 * functions only compute paths: they create no folder and keep no result, so a changed environment
 * shows at the next call.
 */
#include "qv_term_desktop/runtime/config/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <filesystem>
#include <vector>

namespace qv::config {
namespace {

QString local_appdata()
{
    const QString override_dir = qEnvironmentVariable("WIN_PD_OVERRIDE_LOCAL_APPDATA");
    if (!override_dir.isEmpty()) {
        return override_dir;
    }
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG base directory rules have relative paths ignored, so such a value falls through to
    // the default under the home folder.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Full Unicode case folding (not Qt's simple folding), so paths that differ only in letter
// case, "ß" against "SS" included, give one tag.
QString full_case_fold(const QString& text)
{
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    UErrorCode status = U_ZERO_ERROR;
    // The first call has no buffer and only measures, since folding can lengthen the text: "ß" is
    // one unit and becomes "ss". It leaves an overflow status behind, so status must be reset
    // before the second call, or ICU would return at once.
    const int32_t needed =
        u_strFoldCase(nullptr, 0, src, static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    // One unit more than needed leaves room for the terminating NUL.
    std::vector<UChar> out(static_cast<std::size_t>(needed) + 1);
    status = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), src,
                                    static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        return text.toCaseFolded();
    }
    return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

}  // namespace

bool is_frozen()
{
#ifdef QV_PACKAGED
    return true;
#else
    return false;
#endif
}

QString base_dir()
{
    if (is_frozen()) {
        // applicationFilePath needs the QCoreApplication object, so a packaged build must create
        // that before asking for this folder.
        return QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()).absolutePath();
    }
    return QStringLiteral(QV_SOURCE_ROOT);
}

QString user_dir()
{
    return QDir::cleanPath(local_appdata() + QStringLiteral("/qv-term"));
}

QString config_dir()
{
    return user_dir();
}

QString secret_dir()
{
    return user_dir() + QStringLiteral("/secrets");
}

QString env_file()
{
    return (is_frozen() ? user_dir() : base_dir()) + QStringLiteral("/.env");
}

QString downloads_dir()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!location.isEmpty()) {
        return location;
    }
    return QDir::homePath() + QStringLiteral("/Downloads");
}

QString reports_folder(const QString& configured)
{
    const QString trimmed = configured.trimmed();
    return trimmed.isEmpty() ? downloads_dir() : trimmed;
}

QString data_tag()
{
    if (qEnvironmentVariable("WIN_PD_OVERRIDE_LOCAL_APPDATA").isEmpty()) {
        return {};
    }
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so
    // the folder need not exist yet.
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(user_dir().toStdString()), error);
    const QString path = error ? QFileInfo(user_dir()).absoluteFilePath()
                               : QDir::toNativeSeparators(QString::fromStdString(resolved.string()));
    const QByteArray digest = QCryptographicHash::hash(full_case_fold(path).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(8));
}

}  // namespace qv::config
