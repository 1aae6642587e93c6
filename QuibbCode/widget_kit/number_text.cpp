#include "widget_kit/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace widget_kit {

double Number::as_double() const {
    return std::visit([](auto v) { return double(v); }, value);
}

std::string real_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // [-]d[.ddd]e±XX, the shortest digits
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto e_pos = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);
    std::string digits;
    for (size_t i = 0; i < e_pos; ++i)
        if (sci[i] != '.') digits += sci[i];

    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        std::string exp_text = std::to_string(std::abs(exponent));
        if (exp_text.size() < 2) exp_text = "0" + exp_text;
        return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp_text;
    }
    std::string out;
    if (exponent < 0) {
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
        out = digits + std::string(size_t(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
    }
    return sign + out;
}

QString number_text(const Number& n) {
    if (const auto* whole = std::get_if<long long>(&n.value)) return QString::number(*whole);
    return QString::fromStdString(real_text(std::get<double>(n.value)));
}

}  // namespace widget_kit
