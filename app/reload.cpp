// Live reload from a folder: the script and every member it names are tried
// first without touching what plays (a dry check); only a script without
// errors replaces the show, which then jumps back to the music time it had.
// Pictures whose bytes did not change are reused as they are. Each member is
// read once, for both the check and the build, so a file saved meanwhile
// cannot slip in unchecked; the bytes are let go when the reload ends.
#include <chrono>

#include "app/app.h"
#include "archive/archive.h"
#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

// Check mode over the current script, with its own scene array and store, so
// the playing show is left as it is. Returns the number of errors.
int dryCheck(std::vector<std::string>* messages) {
  SceneEntry* scenes = gScenes;
  SceneLine* lines = gSceneLines;
  uint32_t words = gSceneWordCount;
  MeshObject* meshes = gMeshObjects;
  BlobObject* blobs = gBlobObjects;
  uint32_t showEnd = gShowEnd;
  TempoGrid tempo = gShowTempo;
  gScenes = nullptr;
  gSceneLines = nullptr;
  gMeshObjects = nullptr;
  gBlobObjects = nullptr;
  gScriptCheckMode = true;
  gScriptDryRun = true;
  gScriptErrorCount = gScriptWarningCount = 0;
  gScriptMessages.clear();
  parseScript(kSceneTable, kSceneCount);
  int errors = gScriptErrorCount;
  *messages = gScriptMessages;
  releaseScenes();
  freeMeshObjects(gMeshObjects);
  freeBlobObjects(gBlobObjects);
  gScenes = scenes;
  gSceneLines = lines;
  gSceneWordCount = words;
  gMeshObjects = meshes;
  gBlobObjects = blobs;
  gShowEnd = showEnd;
  gShowTempo = tempo;
  gScriptDryRun = false;
  return errors;
}

double msSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

ReloadReport reloadShow(uint32_t now) {
  auto started = std::chrono::steady_clock::now();
  ReloadReport report;
  std::string caption = platformCaption();
  gArchive.holdMembers();
  report.ok = dryCheck(&report.messages) == 0;
  report.checkMs = msSince(started);
  if (report.ok) {
    // The show as at start-up, its script and assets read again, then the
    // jump back to where the music is.
    setCheckpointsAside();
    restoreShowStart();
    releaseScenes();
    keepMeshLists(gMeshObjects);
    freeMeshObjects(gMeshObjects);
    keepBlobLists(gBlobObjects);
    freeBlobObjects(gBlobObjects);
    gMeshObjects = nullptr;
    gBlobObjects = nullptr;
    releaseScriptTextures();
    gScriptMessages.clear();
    parseScript(kSceneTable, kSceneCount);
    dropKeptTextures();
    dropKeptBlobLists();
    dropKeptMeshLists();
    bindTexture(0);
    saveShowStart();
    timelineRebuildWorkingCopy();
    takeBackCheckpoints();
    auto jumpStarted = std::chrono::steady_clock::now();
    jumpTo(now, kJumpFps, 1);
    report.jumpMs = msSince(jumpStarted);
  }
  gArchive.releaseHeldMembers();
  gScriptCheckMode = false;
  platformSetCaption(caption.c_str());
  report.ms = msSince(started);
  return report;
}
