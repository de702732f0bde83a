// The path follower lives with the path it follows (engine/components/Path.h).
#pragma once
#include "engine/components/Path.h"
