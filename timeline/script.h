// Demo script parser: reads "veskar.demo" in two passes, loads every texture,
// mesh and blob object it names and fills gScenes.
#pragma once
#include <cstdint>

#include "assets/blob.h"
#include "assets/objmesh.h"
#include "timeline/timeline.h"

struct TextureAlias {
  char name[64];
  int32_t textureId;
  TextureAlias* next;
};

struct MeshObject {
  char fileName[260];
  char alias[32];
  int32_t id;
  ObjMesh mesh;
  MeshObject* next;
};

struct BlobObject {
  char fileName[260];
  char alias[32];
  int32_t id;
  float spin[3];
  float position[3];
  BlobSurface surface;
  uint32_t displayList;
  BlobObject* next;
};

extern MeshObject* gMeshObjects;
extern BlobObject* gBlobObjects;

void parseScript();
// Lookups used by the object scenes: the object with this id, or null.
MeshObject* findMeshObject(int32_t id);
BlobObject* findBlobObject(int32_t id);

// `orvelle check [--pak FILE]`: the whole start-up on the headless backend,
// reporting every problem as "veskar.demo:LINE: message". Returns the exit code.
int runCheckCommand(int argc, char** argv);
