/*
 * Fills the first field of a pattern with a value: text is cut or padded to the field's width, an
 * integer is set to its right edge. A finder locates the field, and one helper joins the text
 * before it, the value and the text after it.
 */
#include "console/fields.h"

namespace furlo {

namespace {

struct Field {
    std::size_t start = std::string_view::npos;
    std::size_t width = 0;
};

Field findStringField(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '\\') continue;
        std::size_t j = i + 1;
        while (j < pattern.size() && pattern[j] == ' ') ++j;
        // The width counts both backslashes. When no closing one follows, the search resumes one
        // character on, so the backslash that failed to open a field is simply text.
        if (j < pattern.size() && pattern[j] == '\\') return {i, j - i + 1};
    }
    return {};
}

Field findDigitField(std::string_view pattern) {
    const std::size_t i = pattern.find('#');
    if (i == std::string_view::npos) return {};
    std::size_t j = i;
    while (j < pattern.size() && pattern[j] == '#') ++j;
    return {i, j - i};
}

// Needs a field that was found: with `start` at npos the second substr throws.
std::string around(std::string_view pattern, Field field, std::string_view value) {
    std::string out(pattern.substr(0, field.start));
    out.append(value);
    out.append(pattern.substr(field.start + field.width));
    return out;
}

}  // namespace

std::string formatText(std::string_view pattern, std::string_view text) {
    const Field field = findStringField(pattern);
    if (field.start == std::string_view::npos) return std::string(pattern) + std::string(text);
    std::string value(text.substr(0, field.width));
    value.resize(field.width, ' ');
    return around(pattern, field, value);
}

std::string formatInteger(std::string_view pattern, std::int16_t value) {
    const std::string digits = std::to_string(value);
    const Field field = findDigitField(pattern);
    if (field.start == std::string_view::npos) return std::string(pattern) + digits;
    // The minus sign counts as a digit here. A number too wide is not cut: 123 in "##" gives
    // "%123", which pushes the rest of the pattern right.
    if (digits.size() > field.width) return around(pattern, field, "%" + digits);
    return around(pattern, field, std::string(field.width - digits.size(), ' ') + digits);
}

}  // namespace furlo
