/*
 * Converts whichever type a Number holds; as_double() may round whole numbers beyond 2^53, while
 * number_text() passes them on unconverted.
 */
#include "widget_kit/number_text.h"

#include "tessaro_storage/text_forms.h"

namespace widget_kit {

double Number::as_double() const {
    return std::visit([](auto v) { return static_cast<double>(v); }, value);
}

QString number_text(const Number& n) {
    return QString::fromStdString(std::visit([](auto v) { return text_forms::to_text(v); }, n.value));
}

}  // namespace widget_kit
