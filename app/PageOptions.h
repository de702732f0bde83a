// The browser page's URL parameters as the game's options, the same meanings as the
// executable's: seed, scene, set=KEY=VALUE (repeatable), autoplay=1, until=KIND[:VALUE],
// seconds=S, script=URL, trace=1, fast=1 (no real-time pacing), fps=N (game frames per
// second, as --fps) and test=1. The ones that change stored data or drive the game (set,
// script, autoplay, fast, fps) count only with
// test=1, so a shared link cannot reset a player's level. A bad value is reported and
// left out (the page plays on with the default); unknown parameters are ignored.
#pragma once
#include <string>
#include <vector>

#include "app/Options.h"

namespace hw {

struct PageOptions {
    Options game;           // headless = false: the page draws every frame
    std::string scriptUrl;  // fetched before the run starts (test=1 only)
    bool trace = false;
    bool fast = false;
    bool test = false;
    std::vector<std::string> problems;  // one message per refused parameter
};

// query: the URL's search part, with or without the leading '?'.
PageOptions ParsePageQuery(const std::string& query);

}  // namespace hw
