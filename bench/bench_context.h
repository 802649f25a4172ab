// Set-up shared by the scene benchmarks.
#pragma once
#include <initializer_list>

#include "timeline/timeline.h"

// Headless context, textures 1 to 4, render targets and precalculated lists;
// done once per process.
void useBenchContext();
// A texture list holding these ids in this order (never freed).
TextureRef* benchList(std::initializer_list<int> ids);
