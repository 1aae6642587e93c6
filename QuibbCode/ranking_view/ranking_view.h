#pragma once
// The leaderboard overlay: LeaderBoardPanel and its rows.
#include "ranking_view/leaderboard_panel.h"
#include "ranking_view/leaderboard_row.h"
