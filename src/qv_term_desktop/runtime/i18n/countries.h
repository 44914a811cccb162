#pragma once

#include <QString>
#include <QStringView>

#include <map>
#include <optional>

namespace qv::i18n {

struct CountryNames {
    QString en;
    QString ru;
};

// Region names by two-letter upper-case code: ISO 3166-1 alpha-2 and CLDR's further regions.
const std::map<QString, CountryNames>& countries();

// The region's name in the current language; the trimmed upper-case code itself when the table
// lacks it; none for an empty code.
std::optional<QString> country_name(QStringView code);

}  // namespace qv::i18n
