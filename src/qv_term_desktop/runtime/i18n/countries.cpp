/*
 * Reads the region names once from the compiled-in JSON and looks codes up in the resulting map.
 * If the file is missing or does not parse, this is logged once and the map stays empty for the
 * whole process, so country_name answers with the code itself.
 */
#include "qv_term_desktop/runtime/i18n/countries.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <nlohmann/json.hpp>

#include <QFile>

namespace qv::i18n {

const std::map<QString, CountryNames>& countries()
{
    static const std::map<QString, CountryNames> table = [] {
        std::map<QString, CountryNames> out;
        QFile file(QStringLiteral(":/i18n/countries.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            log::get("qv_term_desktop.i18n")->error("the region-name table is missing");
            return out;
        }
        const QByteArray bytes = file.readAll();
        // The last argument turns exceptions off: bad JSON gives a discarded value, which fails
        // the object test below.
        const auto doc = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!doc.is_object()) {
            log::get("qv_term_desktop.i18n")->error("the region-name table does not parse");
            return out;
        }
        for (const auto& [code, names] : doc.items()) {
            if (!names.is_object()) {
                continue;
            }
            // A language the entry lacks becomes an empty name.
            out.emplace(QString::fromStdString(code),
                        CountryNames{QString::fromStdString(names.value("en", std::string())),
                                     QString::fromStdString(names.value("ru", std::string()))});
        }
        return out;
    }();
    return table;
}

std::optional<QString> country_name(QStringView code)
{
    if (code.isEmpty()) {
        return std::nullopt;
    }
    // The table is searched by exact key, so " de " has to become "DE" first.
    const QString key = code.trimmed().toString().toUpper();
    const auto& table = countries();
    const auto found = table.find(key);
    if (found == table.end()) {
        return key;
    }
    return language() == u"ru" ? found->second.ru : found->second.en;
}

}  // namespace qv::i18n
