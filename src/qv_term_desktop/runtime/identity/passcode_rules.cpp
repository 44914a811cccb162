/*
 * Judges whether a new passcode is acceptable and derives a key from a passcode with scrypt.
 * passcode_problem normalises the text to NFC, works on whole code points and stops at the first
 * broken rule; its last step, is_obvious, folds case, looks for an exact match in a word list and
 * then tries the shape tests. The derivation half does not call those rules, so a passcode that
 * breaks them still derives. Cost parameters travel through to_record and from_record, and
 * derive_key checks them again before use. The one piece of shared mutable state is the mutex that
 * lines derivations up.
 */
#include "qv_term_desktop/runtime/identity/passcode_rules.h"

#include "qv_term_desktop/runtime/identity/bytes.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <mutex>

namespace qv::identity {
namespace {

using CodePoints = std::u32string;

const std::array<const char*, 7> KEYBOARD_ROWS = {
    "1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm", "йцукенгшщзхъ", "фывапролджэ", "ячсмитьбю",
};

// Compared with the whole folded passcode, so entries must be in folded NFC form; an upper-case
// letter here would never match. The entry password hits for PassWord but not for password1.
const std::array<const char*, 33> OBVIOUS = {
    "пароль",   "102030",   "121314",    "123654",    "123qwe",    "135790",    "147258",   "159357",   "159753",
    "1q2w3e",   "258456",   "456852",    "654123",    "741852",    "753951",    "789456",   "963852",   "abc123",
    "q1w2e3",   "qazwsx",   "qwe123",    "secret",    "1q2w3e4r",  "1qaz2wsx",  "admin123", "iloveyou", "passw0rd",
    "password", "zaq12wsx", "147258369", "741852963", "789456123", "963852741",
};

CodePoints code_points(const QString& text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return CodePoints(ucs4.cbegin(), ucs4.cend());
}

CodePoints from_utf8(const char* text)
{
    return code_points(QString::fromUtf8(text));
}

// Full Unicode case folding (a character may fold to several).
QString fold_case(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    UErrorCode status = U_ZERO_ERROR;
    // This call only measures: it has no buffer, returns the length needed and sets an overflow
    // status. The status must be reset afterwards, because ICU does nothing when entered with a
    // failure code. Straße has 6 units and needs 7 once ß becomes ss.
    const int32_t needed =
        u_strFoldCase(nullptr, 0, src, static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    QString out(needed, QChar());
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar*>(out.data()), needed, src, static_cast<int32_t>(text.size()),
                  U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) ? out : text.toCaseFolded();
}

// True when neighbouring characters differ by one constant, non-zero step. ASCII digits wrap
// modulo 10: in 890123 the step from 9 to 0 is -9, which becomes 1 like the others. Other text
// compares raw code points, so acegik is stepped by 2.
bool stepped(const CodePoints& s)
{
    if (s.size() < 2) {
        return false;
    }
    const bool digits = std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
    auto diff = [&](std::size_t i) -> long long {
        const long long d = static_cast<long long>(s[i + 1]) - static_cast<long long>(s[i]);
        return digits ? ((d % 10) + 10) % 10 : d;
    };
    const long long first = diff(0);
    if (first == 0) {
        return false;
    }
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (diff(i) != first) {
            return false;
        }
    }
    return true;
}

// Tries each period up to half the length, so the pattern must occur at least twice, though the
// last copy may be cut short. 1231231 matches with p = 3; a single character has no period to try.
bool periodic(const CodePoints& s)
{
    for (std::size_t p = 1; p <= s.size() / 2; ++p) {
        bool all = true;
        for (std::size_t i = 0; i < s.size() && all; ++i) {
            all = s[i] == s[i % p];
        }
        if (all) {
            return true;
        }
    }
    return false;
}

// The whole passcode must lie inside one row, read in either direction: ytrewq is found in the
// reversed second row. An empty string is found in the first row, so is_obvious is true for it.
bool keyboard_run(const CodePoints& s)
{
    for (const char* row_text : KEYBOARD_ROWS) {
        const CodePoints row = from_utf8(row_text);
        const CodePoints reversed(row.rbegin(), row.rend());
        if (row.find(s) != CodePoints::npos || reversed.find(s) != CodePoints::npos) {
            return true;
        }
    }
    return false;
}

// Collapses runs of equal characters, then asks whether the runs share one length of at least 2
// and their characters are stepped. 112233 gives heads 123 and lengths 2, 2, 2; 111222 gives heads
// 12 and lengths 3, 3.
bool doubled_steps(const CodePoints& s)
{
    CodePoints heads;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        while (j < s.size() && s[j] == s[i]) {
            ++j;
        }
        heads.push_back(s[i]);
        lengths.push_back(j - i);
        i = j;
    }
    if (lengths.size() < 2 || lengths[0] < 2) {
        return false;
    }
    for (const std::size_t n : lengths) {
        if (n != lengths[0]) {
            return false;
        }
    }
    return stepped(heads);
}

bool stepped_palindrome(const CodePoints& s)
{
    const CodePoints reversed(s.rbegin(), s.rend());
    if (s.empty() || s != reversed) {
        return false;
    }
    // The half includes the middle character: 1234321 has 7, so (7 + 1) / 2 = 4 takes 1234, while
    // 123321 takes 123.
    return stepped(s.substr(0, (s.size() + 1) / 2));
}

bool is_letter_or_digit(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

std::mutex& derivation_lock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

wire::Json KdfParams::to_record() const
{
    wire::Json record = wire::Json::object();
    record["name"] = "scrypt";
    record["n"] = n;
    record["r"] = r;
    record["p"] = p;
    record["salt"] = b64(salt).toStdString();
    return record;
}

std::optional<KdfParams> KdfParams::from_record(const wire::Json* record)
{
    if (!record || !record->is_object()) {
        return std::nullopt;
    }
    const auto name = record->find("name");
    if (name == record->end() || !name->is_string() || name->get<std::string>() != "scrypt") {
        return std::nullopt;
    }
    auto integer = [&](const char* key, long long low, long long high) -> std::optional<int> {
        const auto it = record->find(key);
        if (it == record->end() || !it->is_number_integer()) {
            return std::nullopt;
        }
        if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(high)) {
            return std::nullopt;
        }
        const long long v = it->get<long long>();
        if (v < low || v > high) {
            return std::nullopt;
        }
        return static_cast<int>(v);
    };
    const auto n = integer("n", 2, 262144);
    const auto r = integer("r", 1, 16);
    const auto p = integer("p", 1, 4);
    // A power of two shares no bit with its predecessor: 131072 & 131071 is 0, while 100000 &
    // 99999 is not.
    if (!n || !r || !p || (*n & (*n - 1)) != 0) {
        return std::nullopt;
    }
    std::string salt_text;
    const auto salt = record->find("salt");
    if (salt != record->end()) {
        if (!salt->is_string()) {
            return std::nullopt;
        }
        salt_text = salt->get<std::string>();
    }
    const auto bytes = b64_strict(QByteArray::fromStdString(salt_text));
    if (!bytes || bytes->size() < SALT_BYTES) {
        return std::nullopt;
    }
    return KdfParams{*bytes, *n, *r, *p};
}

QString KdfParams::tag() const
{
    // The costs do not enter the tag, so two parameter sets with the same salt share it.
    return QString::fromLatin1(hex(sha256(salt)).left(16));
}

std::optional<QString> passcode_problem(const QString& passcode)
{
    // NFC comes first so that a letter typed as base plus combining mark, where a composed form
    // exists, counts once and passes the charset test, which refuses marks.
    const CodePoints s = code_points(passcode.normalized(QString::NormalizationForm_C));
    if (s.size() < static_cast<std::size_t>(MIN_LENGTH)) {
        return QStringLiteral("short");
    }
    if (!std::all_of(s.begin(), s.end(), is_letter_or_digit)) {
        return QStringLiteral("charset");
    }
    if (is_obvious(passcode)) {
        return QStringLiteral("obvious");
    }
    return std::nullopt;
}

bool is_obvious(const QString& passcode)
{
    const CodePoints s = code_points(fold_case(passcode.normalized(QString::NormalizationForm_C)));
    for (const char* entry : OBVIOUS) {
        if (s == from_utf8(entry)) {
            return true;
        }
    }
    return periodic(s) || stepped(s) || keyboard_run(s) || doubled_steps(s) || stepped_palindrome(s);
}

KdfParams new_params()
{
    return KdfParams{random_bytes(SALT_BYTES), SCRYPT_N, SCRYPT_R, SCRYPT_P};
}

QByteArray derive_key(const QString& passcode, const KdfParams& params)
{
    if (const auto* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread()) {
        throw std::logic_error("the passcode derivation must not run on the GUI thread");
    }
    if (params.n < 2 || (params.n & (params.n - 1)) != 0 || params.r < 1 || params.p < 1 || params.salt.isEmpty()) {
        throw std::invalid_argument("unusable scrypt parameters");
    }
    QByteArray password = passcode.normalized(QString::NormalizationForm_C).toUtf8();
    // Declared after password, so it is destroyed first, while the buffer still exists, on the
    // throwing path too.
    WipeOnExit wipe_password(password);
    // 128ULL keeps the product in 64 bits. The default costs give 128 * 8 * 131074 * 1 =
    // 134,219,776 bytes, and scrypt is allowed twice that; OpenSSL fails the call when the ceiling
    // is too low.
    const std::uint64_t working = 128ULL * static_cast<std::uint64_t>(params.r) *
                                  (static_cast<std::uint64_t>(params.n) + 2) * static_cast<std::uint64_t>(params.p);
    QByteArray key(KEY_BYTES, '\0');
    int ok = 0;
    {
        // One derivation at a time: each takes hundreds of megabytes.
        const std::lock_guard guard(derivation_lock());
        ok = EVP_PBE_scrypt(password.constData(), static_cast<size_t>(password.size()),
                            reinterpret_cast<const unsigned char*>(params.salt.constData()),
                            static_cast<size_t>(params.salt.size()), static_cast<uint64_t>(params.n),
                            static_cast<uint64_t>(params.r), static_cast<uint64_t>(params.p), 2 * working,
                            reinterpret_cast<unsigned char*>(key.data()), static_cast<size_t>(key.size()));
    }
    if (ok != 1) {
        wipe(key);
        throw KdfFailure("the passcode derivation could not run (memory)");
    }
    return key;
}

}  // namespace qv::identity
