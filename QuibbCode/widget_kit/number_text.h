#pragma once
// A number that remembers whether it is whole or real, and its text form:
// whole numbers in decimal, real numbers in the shortest form that reads back
// to the same value, with ".0" for whole values and an exponent below 1e-4
// and from 1e16 on (45, 45.0, 0.1, 1e+16, 1.5e-05).
#include <QString>

#include <string>
#include <variant>

namespace widget_kit {

struct Number {
    std::variant<long long, double> value;
    Number(int v) : value((long long)v) {}
    Number(long long v) : value(v) {}
    Number(double v) : value(v) {}
    double as_double() const;
    bool is_whole_type() const { return std::holds_alternative<long long>(value); }
};

std::string real_text(double value);
QString number_text(const Number& n);

}  // namespace widget_kit
