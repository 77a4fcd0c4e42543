// The qualification interview on a horse's current form.
#pragma once

namespace furlo {

class Console;
struct RaceCard;

enum class FormOutcome { Dismissed, RateAbility };

// Interviews the user about the horse in progress. On Dismissed the verdict
// has been shown, the horse stored with "NQ" and a key taken; on RateAbility
// the horse in progress holds its status (" Q" or " U") and Form Points.
FormOutcome runFormInterview(Console& console, RaceCard& card);

}  // namespace furlo
