#pragma once

// Downloaded account reports and their file names. A served name (or the fallback built from the
// report code) is reduced to one plain file name, so a report saved under it always stays in the
// folder it is saved to.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

namespace qv::account {

// One downloaded report; built by the client from the raw answer, never changed afterwards.
struct ReportFile {
    QString code;
    QString filename;
    QByteArray content;
    std::optional<QDate> period_from;
    std::optional<QDate> period_to;
};

// What is left when even the fallback reduces to nothing.
inline constexpr const char* LAST_RESORT_REPORT_NAME = "report.xlsx";

// The file name from a `Content-Disposition` header: the first `filename` or `filename*`
// parameter (its charset'' prefix dropped, percent-decoded as UTF-8), with slashes, the
// characters < > : " | ? * and control characters removed, only the last path component kept
// and blanks and dots trimmed from both ends. The fallback goes through the same steps when the
// header gives nothing.
QString safe_report_filename(QStringView header, const QString& fallback);

// The last steps alone: a text reduced to one plain file name (may be empty).
QString plain_file_name(const QString& raw);

}  // namespace qv::account
