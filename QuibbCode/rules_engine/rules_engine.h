#pragma once
// The card rules and the computer player, in one include: the card model,
// pairs and tractors, patterns, lead checks, the follow obligations and the
// follow check, the trick winner and scores, the bottom, trump choice,
// partners and anti-calls, the shared random generator, the log text forms,
// the computer player and self-play.
#include "rules_engine/bottom.h"
#include "rules_engine/card_model.h"
#include "rules_engine/follow_check.h"
#include "rules_engine/follow_obligations.h"
#include "rules_engine/lead_checks.h"
#include "rules_engine/log_text.h"
#include "rules_engine/pairs_tractors.h"
#include "rules_engine/patterns.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/self_play.h"
#include "rules_engine/shared_random.h"
#include "rules_engine/trick_scoring.h"
#include "rules_engine/trump_partners.h"
