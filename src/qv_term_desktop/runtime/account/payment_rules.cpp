/*
 * Turns account records into the texts, rows and choices that payment screens show. Prices run
 * through one lookup that picks a period's total by currency; the cheapest total, the balance
 * check and the tiles all build on it. Money is rounded only when it becomes text. Subscription
 * lines share one date formatter, which follows the user's time zone and the interface language.
 * Referral terms pass through decoding, escaping and re-admission of a few tags. The functions
 * keep no state between calls, so their order does not matter.
 */
#include "qv_term_desktop/runtime/account/payment_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace qv::account {
namespace {

// Both sides of a currency comparison pass through here, so " usd " matches "USD".
QString upper_code(const QString& code)
{
    return code.trimmed().toUpper();
}

QString plain(const Decimal& value)
{
    return QString::fromStdString(value.to_plain_string());
}

// QChar::isDigit would also accept the digits of other scripts; the UID rule wants 0 to 9 only.
bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

// The code is compared exactly, without the trimming and upper-casing that currency codes get:
// "Premium" is not paid, and neither is a missing code.
bool is_paid_plan(const std::optional<QString>& code)
{
    return code && std::find(PAID_PLAN_CODES.begin(), PAID_PLAN_CODES.end(), *code) != PAID_PLAN_CODES.end();
}

// ---- steps and methods ----

QStringList purchase_steps(const QString& method_kind)
{
    if (method_kind == QLatin1String(KIND_BALANCE.data(), qsizetype(KIND_BALANCE.size()))) {
        return {STEP_PLAN, STEP_METHOD, STEP_CONFIRM};
    }
    return {STEP_PLAN, STEP_METHOD, STEP_SETUP, STEP_PAY};
}

QStringList gift_steps()
{
    return {STEP_RECIPIENT, STEP_PLAN, STEP_SETUP, STEP_PAY};
}

QStringList step_keys(const QStringList& steps)
{
    static const QStringList known = {STEP_PLAN, STEP_METHOD, STEP_RECIPIENT, STEP_SETUP, STEP_PAY, STEP_CONFIRM};
    QStringList keys;
    for (const QString& step : steps) {
        // An unknown step passes through without the prefix: "plan" becomes "account.step.plan",
        // "other" stays "other".
        keys.append(known.contains(step) ? QStringLiteral("account.step.") + step : step);
    }
    return keys;
}

QList<PaymentMethod> methods_for(const QList<PaymentMethod>& methods, const QString& purpose, bool from_balance)
{
    // For a gift the balance flag is dropped, so the caller gets the ordinary methods and not an
    // empty list.
    const bool balance = from_balance && purpose != QLatin1String(PURPOSE_GIFT.data(), qsizetype(PURPOSE_GIFT.size()));
    QList<PaymentMethod> out;
    for (const PaymentMethod& method : methods) {
        // Comparing the two flags covers both cases: true keeps only the balance kind, false keeps
        // everything except it.
        if ((method.kind == QLatin1String(KIND_BALANCE.data(), qsizetype(KIND_BALANCE.size()))) == balance) {
            out.append(method);
        }
    }
    return out;
}

// ---- prices ----

std::optional<Decimal> price_in(const PlanPeriod& period, const QString& currency)
{
    const QString wanted = upper_code(currency);
    for (const PeriodPrice& price : period.prices) {
        if (price.total && upper_code(price.currency_code) == wanted) {
            return price.total;
        }
    }
    return std::nullopt;
}

std::optional<Decimal> cheapest_total(const Plan& plan, const QString& currency)
{
    std::optional<Decimal> least;
    for (const PlanPeriod& period : plan.periods) {
        const std::optional<Decimal> total = price_in(period, currency);
        // Periods without a price in the currency are passed over; when none has one, the result
        // stays empty instead of becoming zero.
        if (total && (!least || *total < *least)) {
            least = total;
        }
    }
    return least;
}

bool balance_covers(const std::optional<Decimal>& balance, const Plan& plan, const QString& currency)
{
    const std::optional<Decimal> least = cheapest_total(plan, currency);
    // An equal balance is enough: 10 covers 10. True means that at least the cheapest period is
    // affordable, not every period. A missing balance or a plan without a price in the currency
    // gives false.
    return balance && least && !(*balance < *least);
}

QString money_text(const Decimal& value)
{
    // Wholeness is tested before rounding, so 150.00 gives "150" but 149.999 gives "150.00". Half
    // to even turns 2.345 into "2.34" and 2.355 into "2.36".
    if (value.is_integer()) {
        return plain(value.quantize(0, wire::Rounding::half_even));
    }
    return plain(value.quantize(-2, wire::Rounding::half_even));
}

QString amount_text(const Decimal& value, const QString& currency)
{
    const QString code = currency.trimmed();
    return code.isEmpty() ? money_text(value) : money_text(value) + QLatin1Char(' ') + code;
}

QString referral_amount_text(const std::optional<Decimal>& balance, const QString& currency)
{
    // Unlike money_text, whole amounts keep their decimals here: 5 gives "5.00" and a missing
    // balance "0.00".
    const Decimal amount = balance.value_or(Decimal(0)).quantize(-2, wire::Rounding::half_even);
    return (plain(amount) + QLatin1Char(' ') + currency.trimmed()).trimmed();
}

QList<PeriodTile> period_tiles(const Plan& plan, const QString& currency)
{
    QList<PeriodTile> tiles;
    for (const PlanPeriod& period : plan.periods) {
        const std::optional<Decimal> amount = price_in(period, currency);
        // Skipped periods make tile positions differ from period positions, so a tile must be
        // traced back by its period_id.
        if (!amount) {
            continue;
        }
        PeriodTile tile;
        tile.period_id = period.period_id;
        tile.months = period.months;
        tile.title = period.months_label;
        tile.amount = *amount;
        tile.price = amount_text(*amount, PRICE_LABEL);
        // A currency priced apart from the period's own total has no per-month figure to show.
        if (period.total && *period.total == *amount && period.per_month) {
            tile.monthly = amount_text(*period.per_month, PRICE_LABEL);
        }
        if (period.discount_percent > 0) {
            tile.discount =
                t(u"account.period.discount", {{QStringLiteral("percent"), qlonglong(period.discount_percent)}});
            // The savings note comes before the free-days note, and an empty one adds no line.
            for (const QString& note : {period.economy_text, period.free_days_text}) {
                if (!note.isEmpty()) {
                    tile.notes.append(note);
                }
            }
        }
        tile.best = period.is_best;
        tiles.append(std::move(tile));
    }
    return tiles;
}

// The pointer leads into the plan's own list, so it is valid only while that plan lives and its
// periods are not changed.
const PlanPeriod* period_of(const Plan& plan, std::optional<std::int64_t> period_id)
{
    if (!period_id) {
        return nullptr;
    }
    for (const PlanPeriod& period : plan.periods) {
        if (period.period_id == *period_id) {
            return &period;
        }
    }
    return nullptr;
}

// ---- plans and subscription lines ----

QList<Plan> plans_for_display(const QList<Plan>& plans)
{
    QList<Plan> out = plans;
    // Works on a copy, so the caller's list keeps its order. Stability matters within the groups:
    // A (buyable), B (not), C (buyable) becomes B, A, C.
    std::stable_partition(out.begin(), out.end(), [](const Plan& plan) { return !plan.purchasable; });
    return out;
}

QString buy_label_for(const std::optional<QString>& plan_code)
{
    return is_paid_plan(plan_code) ? t(u"account.extend") : t(u"account.buy");
}

QString buy_label(const CurrentSubscription& current)
{
    return buy_label_for(current.plan_code);
}

QString date_text(const QDateTime& instant)
{
    // The zone conversion must come before the time is cut off: 23:30 UTC on 1 March is already 2
    // March at UTC+3.
    const QDate date = text::to_user_tz(instant).date();
    return i18n::current_language() == u"ru" ? date.toString(QStringLiteral("dd.MM.yyyy"))
                                             : date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString plan_period_text(const AccountInvoice& invoice, const AccountMeta& meta)
{
    const Plan* plan = nullptr;
    for (const Plan& p : meta.plans) {
        if (invoice.plan_id && p.id == *invoice.plan_id) {
            plan = &p;
            break;
        }
    }
    // An invoice whose plan is not in the catalogue, or has no title there, shows its plan code
    // instead.
    const QString title = plan && !plan->title.isEmpty() ? plan->title : invoice.plan_code.value_or(QString());
    QString label;
    // Period ids are looked up only inside the matched plan; without a plan the label is left to
    // the month count below.
    if (const PlanPeriod* period = plan ? period_of(*plan, invoice.period_id) : nullptr) {
        label = period->months_label;
    }
    if (label.isEmpty() && invoice.months.value_or(0) != 0) {
        label = t(u"account.period.months", *invoice.months);
    }
    QStringList parts;
    // Empty parts are left out, so a lone title or label gets no separator.
    for (const QString& part : {title, label}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QString paid_until_text(const CurrentSubscription& current)
{
    if (!current.expires_at) {
        return t(u"account.current.endless");
    }
    return t(u"account.paid.until", {{QStringLiteral("date"), date_text(*current.expires_at)}});
}

QString subscription_tail(const CurrentSubscription& current)
{
    if (!current.expires_at) {
        // The free plan without an end date shows nothing; any other code, or none, gets the
        // no-expiry text.
        return current.plan_code.value_or(QString()) == u"free" ? QString() : t(u"account.current.no_expiry");
    }
    QString text = t(u"account.current.valid_until", {{QStringLiteral("date"), date_text(*current.expires_at)}});
    // At zero or fewer days left only the date remains.
    if (current.days_left > 0) {
        text += QStringLiteral(" · ") + t(u"account.current.days_left", current.days_left);
    }
    return text;
}

QString sidebar_expiry(const CurrentSubscription& current)
{
    // Without an end date this matches subscription_tail, so it is empty for the free plan; with
    // one it omits the days left.
    if (!current.expires_at) {
        return subscription_tail(current);
    }
    return t(u"account.paid.until", {{QStringLiteral("date"), date_text(*current.expires_at)}});
}

// ---- recipient ids ----

QString uid_digits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        // Counts kept digits, not characters read, so separators cost nothing: "12 34-5" gives
        // "12345". A leading 0 is kept, so a full-length result can still fail is_valid_uid.
        if (digits.size() == UID_LENGTH) {
            break;
        }
        if (is_ascii_digit(c)) {
            digits.append(c);
        }
    }
    return digits;
}

bool is_valid_uid(const QString& text)
{
    const QString uid = text.trimmed();
    // The length test comes first because front() must not be called on an empty string.
    return uid.size() == UID_LENGTH && uid.front() != u'0' && std::all_of(uid.begin(), uid.end(), is_ascii_digit);
}

// ---- links and channel rows ----

QPair<QString, QString> link_lines(const QString& link)
{
    QString text = link.trimmed();
    // The match is case-sensitive, so an upper-case scheme stays in the text.
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (text.startsWith(scheme)) {
            text.remove(0, scheme.size());
        }
    }
    // "host/x?y=1" gives "host/x" and "?y=1"; without a "?" the second line is empty.
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    if (query < 0) {
        return {text, QString()};
    }
    return {text.left(query), text.mid(query)};
}

QList<Channel> sidebar_channels(const QString& bot_username, const QList<Channel>& channels)
{
    QList<Channel> rows;
    QString bot = bot_username.trimmed();
    // Every leading "@" goes, so "@@name" becomes "name", and a lone "@" leaves nothing and adds
    // no bot row.
    while (bot.startsWith(QLatin1Char('@'))) {
        bot.remove(0, 1);
    }
    if (!bot.isEmpty()) {
        rows.append({SCREENER_BOT_TITLE, QStringLiteral("https://t.me/") + bot, QStringLiteral("bot")});
    }
    for (const Channel& channel : channels) {
        // The search runs over the rows built so far, so it drops repeats among the channels as
        // well as a channel that has the bot's link. The first one wins, and links are compared
        // exactly.
        const bool listed =
            std::any_of(rows.begin(), rows.end(), [&](const Channel& row) { return row.url == channel.url; });
        if (!channel.url.isEmpty() && !listed) {
            rows.append(channel);
        }
    }
    return rows;
}

// ---- referral terms ----

namespace {

// The named references a terms text is likely to hold; others stay as written.
const std::pair<QLatin1String, char16_t> NAMED_REFERENCES[] = {
    {QLatin1String("amp"), u'&'},        {QLatin1String("lt"), u'<'},          {QLatin1String("gt"), u'>'},
    {QLatin1String("quot"), u'"'},       {QLatin1String("apos"), u'\''},       {QLatin1String("nbsp"), u'\u00A0'},
    {QLatin1String("ndash"), u'\u2013'}, {QLatin1String("mdash"), u'\u2014'},  {QLatin1String("laquo"), u'\u00AB'},
    {QLatin1String("raquo"), u'\u00BB'}, {QLatin1String("hellip"), u'\u2026'}, {QLatin1String("middot"), u'\u00B7'},
    {QLatin1String("bull"), u'\u2022'},  {QLatin1String("copy"), u'\u00A9'},   {QLatin1String("reg"), u'\u00AE'},
    {QLatin1String("trade"), u'\u2122'}, {QLatin1String("euro"), u'\u20AC'},   {QLatin1String("times"), u'\u00D7'},
};

// Decodes numeric references and the named ones above; a malformed or unknown reference stays.
QString decode_references(const QString& text)
{
    // Seven decimal or six hex digits are enough for the highest code point, 0x10FFFF (1114111),
    // and cannot overflow the conversion below. A longer number does not match and stays as
    // written.
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z]{2,8});"));
    QString out;
    qsizetype from = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous reference and this one. Decoded output is not
        // scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        out += QStringView(text).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString name = m.captured(1);
        if (name.startsWith(u'#')) {
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            bool ok = false;
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero, surrogate halves and values past the Unicode range are not characters; "&#0;"
            // becomes the replacement character U+FFFD.
            const bool valid = ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
            if (valid) {
                const char32_t c = code;
                // Code points above 0xFFFF need two QChars, which fromUcs4 produces.
                out += QString::fromUcs4(&c, 1);
            } else {
                out += QChar(0xFFFD);
            }
            continue;
        }
        // Names are case-sensitive: "&amp;" is decoded, "&AMP;" stays as written.
        const auto known = std::find_if(std::begin(NAMED_REFERENCES), std::end(NAMED_REFERENCES),
                                        [&](const auto& entry) { return entry.first == name; });
        if (known != std::end(NAMED_REFERENCES)) {
            out += QChar(known->second);
        } else {
            out += m.captured(0);
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

// The line's text as rich text: references decoded, then everything escaped, then the plain
// emphasis tags let through again.
QString line_html(const QString& line)
{
    QString html = decode_references(line);
    // The ampersand must be escaped first, or the "&" of the entities added next would be escaped
    // again.
    html.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
    // Only bare lower-case tags come back; "<B>" or a tag with attributes stays visible as text.
    // Since references were decoded earlier, "&lt;b&gt;" in the source counts as a tag too.
    for (const char* tag : {"b", "i", "u", "s", "code"}) {
        const QString name = QString::fromLatin1(tag);
        html.replace(QStringLiteral("&lt;%1&gt;").arg(name), QStringLiteral("<%1>").arg(name));
        html.replace(QStringLiteral("&lt;/%1&gt;").arg(name), QStringLiteral("</%1>").arg(name));
    }
    return html;
}

}  // namespace

QString terms_html(const QString& text)
{
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression numbered(QStringLiteral("^[0-9]+[.)]\\s"));
    QString html;
    bool under_header = false;
    bool first = true;
    for (const QString& raw : text.split(line_break)) {
        const QString line = raw.trimmed();
        // A blank line adds no paragraph and does not end the current header's group.
        if (line.isEmpty()) {
            continue;
        }
        int level = 0;
        QString marker;
        // Indentation is read from the untrimmed line, which cannot be empty here. An unindented
        // line closes the group, even when it ends in ":".
        if (!raw.front().isSpace()) {
            under_header = false;
        } else if (line.endsWith(u':')) {
            level = 1;
            under_header = true;
        } else {
            // The lines "1. Terms", " Rates:" and " 5%" get levels 0, 1 and 2, which are left
            // margins of 0, 16 and 32 pixels. An indented item with no header above it stays at
            // level 1.
            level = under_header ? 2 : 1;
            marker = QStringLiteral("–&nbsp;");
        }
        // A numbered top-level line opens a section and gets a wider gap, except as the first
        // paragraph. The pattern needs a blank after the mark, so "1.5" does not count.
        const int top = level == 0 && !first && numbered.match(line).hasMatch() ? 10 : 2;
        // The line's text goes in with the last arg call, so a "%1" inside the terms is not taken
        // for a placeholder. The marker is already markup and must not pass through line_html.
        html += QStringLiteral("<p style=\"margin-top:%1px; margin-bottom:0px; margin-left:%2px;\">%3%4</p>")
                    .arg(top)
                    .arg(level * 16)
                    .arg(marker, line_html(line));
        first = false;
    }
    return html;
}

}  // namespace qv::account
