// For tests: puts the console library back as a new run finds it.
#pragma once

namespace platform {

void ResetConsole();

}  // namespace platform
