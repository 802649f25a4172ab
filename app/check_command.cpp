// `orvelle check [--pak FILE]`: runs the start-up (script, assets,
// precalculation) headless with the parser in check mode, so every problem of
// the script is listed, then exits 1 if there was any.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/platform.h"
#include "timeline/script.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: orvelle check [--pak FILE]\n");
  return 2;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pak") && i + 1 < argc)
      pakPath = argv[++i];
    else
      return usage();
  }
  gPlatformOptions.backend = BackendKind::Headless;
  gPakPath = pakPath;
  gScriptCheckMode = true;
  // A missing archive or loading picture is still fatal here: both come
  // before the script.
  startShow();
  platformClose();
  std::fprintf(stderr, "veskar.demo: %d error(s), %d warning(s), %u entries\n",
               gScriptErrorCount, gScriptWarningCount, gSceneWordCount / 8);
  return gScriptErrorCount > 0 ? 1 : 0;
}
