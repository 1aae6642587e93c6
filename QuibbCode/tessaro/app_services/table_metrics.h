#pragma once
// The table's scale factors and sizes: the one record of them, for the table
// view, the shell's resize handling and the screens alike. Qt-free.
namespace tessaro {

struct TableMetrics {
    double font_size = 15;
    double card_width = 70;
    double card_height = 100;
    double overlap_step_width = 25;
    double overlap_step_height = 25;
    double scale = 1.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    friend bool operator==(const TableMetrics&, const TableMetrics&) = default;
};

}  // namespace tessaro
