#pragma once
// A number that remembers whether it is whole or real, and its caption form:
// whole numbers in decimal, real numbers in the shared text form of reals
// (45, 45.0, 0.1, 1e+16, 1.5e-05).
#include <QString>

#include <variant>

namespace widget_kit {

struct Number {
    std::variant<long long, double> value;
    Number(int v) : value(static_cast<long long>(v)) {}
    Number(long long v) : value(v) {}
    Number(double v) : value(v) {}
    double as_double() const;
    bool is_whole_type() const { return std::holds_alternative<long long>(value); }
};

QString number_text(const Number& n);

}  // namespace widget_kit
