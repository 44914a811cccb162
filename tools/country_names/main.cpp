// Writes the table of region names (two-letter code -> English and Russian display name) as JSON.
// The codes are ISO 3166-1 alpha-2 as ICU lists them plus the further region codes of CLDR that
// sign-in sessions can carry; the names are CLDR's standard display names as ICU ships them.

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// CLDR region codes outside ISO 3166-1 that the table holds as well.
const char* const EXTRA_REGIONS[] = {"AC", "CP", "CQ", "DG", "EA", "IC", "TA", "XK"};

// Names of later CLDR releases than the ICU of Debian 12 (ICU 72, CLDR 42) ships: Sark ("CQ")
// came into CLDR 44, and English CLDR now names "TR" "Türkiye". Used only with an ICU before 74.
struct Later {
    const char* code;
    const char* en;  // null: keep ICU's name
    const char* ru;
};
const Later LATER_NAMES[] = {
    {"CQ", "Sark", "Сарк"},
    {"TR", "Türkiye", nullptr},
};

std::string display_name(const std::string& code, const icu::Locale& in)
{
    const icu::Locale region("", code.c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(in, name);
    std::string out;
    name.toUTF8String(out);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> codes;
    for (const char* const* c = icu::Locale::getISOCountries(); *c != nullptr; ++c) {
        codes.emplace_back(*c);
    }
    codes.insert(codes.end(), std::begin(EXTRA_REGIONS), std::end(EXTRA_REGIONS));
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    const icu::Locale en("en");
    const icu::Locale ru("ru");
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    int supplemented = 0;
    for (const std::string& code : codes) {
        std::string en_name = display_name(code, en);
        std::string ru_name = display_name(code, ru);
        for (const Later& later : LATER_NAMES) {
            if (U_ICU_VERSION_MAJOR_NUM < 74 && code == later.code) {
                en_name = later.en != nullptr ? later.en : en_name;
                ru_name = later.ru != nullptr ? later.ru : ru_name;
                ++supplemented;
            }
        }
        if (en_name == code || ru_name == code) {
            std::cerr << "ICU " << U_ICU_VERSION << " has no name for " << code << "\n";
        }
        table[code] = {{"en", en_name}, {"ru", ru_name}};
    }
    const std::string text = table.dump(2, ' ', false) + "\n";
    std::cerr << codes.size() << " regions from ICU " << U_ICU_VERSION << ", " << supplemented << " supplemented\n";
    if (argc > 1) {
        std::ofstream out(argv[1], std::ios::binary);
        out << text;
        return out ? 0 : 1;
    }
    std::cout << text;
    return 0;
}
