/*
 * Assembles the key-creation guide for one exchange and language from tables built once, on first
 * use. Two language fillers supply the exchanges' own steps, and the lookup appends the closing
 * step from a separate map. Map reads go through value(), so an unknown code yields an empty
 * result and inserts nothing.
 */
#include "qv_term_desktop/screens/connections/key_guide.h"

namespace qv::screens::connections {

namespace {

const QHash<QString, QString>& finals()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("en"),
         QStringLiteral("Below, tick the box accepting the terms and run Test connection. If every check passes, click "
                        "Save connection. If a check fails, follow the hints")},
        {QStringLiteral("ru"),
         QStringLiteral("Ниже поставьте галочку согласия с условиями и пройдите Тест соединения. Если все проверки "
                        "успешны, то нажмите Сохранить подключение. В случае ошибки следите за подсказками")},
    };
    return texts;
}

const QHash<QString, QString>& notes()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("en"),
         QStringLiteral(
             "Exchange interfaces may change over time. Whenever a discrepancy is found, the instructions are "
             "updated. If you have any difficulty creating an API key, contact Quenvale support")},
        {QStringLiteral("ru"),
         QStringLiteral("Со временем интерфейсы бирж могут меняться. При выявлении расхождений инструкции обновляются. "
                        "В случае возникновения трудностей в создании API-ключа, обратитесь в поддержку Quenvale")},
    };
    return texts;
}

}  // namespace

const StepTable& instructions()
{
    // The lambda runs once, and concurrent first callers wait for it, so nobody sees a half-filled
    // table.
    static const StepTable table = [] {
        StepTable t;
        detail::add_english(t);
        detail::add_russian(t);
        return t;
    }();
    return table;
}

QStringList steps(const QString& exchange, const QString& language)
{
    const QStringList own = instructions().value(exchange).value(language);
    // The second test covers a language that has steps but no closing text, which would otherwise
    // append an empty step. Bybit in English has 8 own steps, so 9 come back.
    if (own.isEmpty() || !finals().contains(language)) {
        return {};
    }
    return own + QStringList{finals().value(language)};
}

QString note(const QString& language)
{
    return notes().value(language);
}

QString ip_separator(const QString& exchange)
{
    if (exchange == u"coinex") {
        return QStringLiteral("\n");
    }
    if (exchange == u"aster") {
        return QStringLiteral(" ");
    }
    // Every other code gets this, unknown ones included; the comparisons above are case-sensitive.
    return QStringLiteral(", ");
}

}  // namespace qv::screens::connections
