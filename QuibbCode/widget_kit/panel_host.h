#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include <QWidget>

class QLabel;

namespace widget_kit {

// What an overlay panel (friends, leaderboard) asks of the widget it was added
// to. The table widget implements it; tests use a recording host. A panel finds
// its host with `PanelHost::of(parent)`: a parent that is no host, or a host
// whose callback is empty, takes the panel's failure branch.
class PanelHost {
 public:
  // `together_list` is handed on by reference: the panel keeps its order.
  using CreateTable = std::function<void(nlohmann::ordered_json& together_list)>;
  using JoinTable = std::function<void(const nlohmann::ordered_json& table_id)>;

  PanelHost() = default;
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;
  virtual ~PanelHost() = default;

  // Empty when the host offers no table creation.
  virtual CreateTable create_table_callback() const { return {}; }
  // Empty when the host offers no joining of a table.
  virtual JoinTable join_table_callback() const { return {}; }
  // The line panels report on; null when the host has none.
  virtual QLabel* message_label() const { return nullptr; }

  // The host behind `parent`, or null. Never throws.
  static PanelHost* of(QWidget* parent) { return dynamic_cast<PanelHost*>(parent); }
};

}  // namespace widget_kit
