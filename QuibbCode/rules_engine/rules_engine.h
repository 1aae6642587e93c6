#pragma once
// The card rules and the computer player, in one include: the card model,
// pairs and tractors, patterns, lead and follow checks, the trick winner and
// scores, the bottom, trump choice, partners and anti-calls, the shared random
// generator, the log text forms, the computer player and self-play.
#include "bottom.h"
#include "card_model.h"
#include "follow_obligations.h"
#include "lead_checks.h"
#include "log_text.h"
#include "pairs_tractors.h"
#include "patterns.h"
#include "rule_based_bot.h"
#include "seat_player.h"
#include "self_play.h"
#include "shared_random.h"
#include "trick_scoring.h"
#include "trump_partners.h"
