// Asset store: the meshes and blob objects a script loads, each under the id
// its load line gets (counted per kind from 0), newest first. Adds them,
// compiles their display lists and finds them by id or alias.
// Floor 2 (assets): may use the mesh and blob modules and platform.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "assets/blob.h"
#include "assets/objmesh.h"
#include "platform/text.h"

struct MeshObject {
  char fileName[260];
  char alias[32];
  int32_t id;
  ObjMesh mesh;
  uint64_t sourceHash;  // of the member's bytes: a reload reuses an unchanged list
  MeshObject* next;
};

struct BlobObject {
  char fileName[260];
  char alias[32];
  int32_t id;
  float spin[3];
  float position[3];
  BlobSurface surface;  // a 64-cell grid, ready for its blobs
  uint32_t displayList;
  uint64_t sourceHash;  // of the description's bytes: a reload reuses an unchanged list
  BlobObject* next;
};

// The store in one value: both object lists, and the display lists a reload
// keeps aside by the hash of their member (those only store.cpp touches).
struct ObjectStore {
  MeshObject* meshes = nullptr;
  BlobObject* blobs = nullptr;
  struct KeptList {
    uint64_t hash;
    uint32_t displayList;
  };
  std::vector<KeptList> keptBlobLists;
  std::vector<KeptList> keptMeshLists;
};
extern ObjectStore gObjects;

// A new empty object at the front of its list; names are cut to their fields.
MeshObject* addMeshObject(int32_t id, std::string_view fileName, std::string_view alias);
BlobObject* addBlobObject(int32_t id, std::string_view fileName, std::string_view alias);
// Compiles the mesh's faces, or the blob surface, into the object's display list.
void compileMeshObject(MeshObject* object);
void compileBlobObject(BlobObject* object);

MeshObject* findMeshObject(int32_t id);
BlobObject* findBlobObject(int32_t id);
const MeshObject* findMeshAlias(std::string_view alias);
const BlobObject* findBlobAlias(std::string_view alias);

// Before a reload: the compiled lists of the blob objects and meshes are kept
// aside by the hash of their member; takeKept*List hands an unchanged one back
// (0 when there is none), dropKept*Lists deletes the rest. Besides the time,
// this saves memory: the GL does not give back all of a deleted list.
void keepBlobLists(BlobObject* list);
uint32_t takeKeptBlobList(uint64_t sourceHash);
void dropKeptBlobLists();
void keepMeshLists(MeshObject* list);
uint32_t takeKeptMeshList(uint64_t sourceHash);
void dropKeptMeshLists();

// Frees a whole list with its meshes, surfaces and display lists (a reload
// replaces the store, a dry run throws its own away).
void freeMeshObjects(MeshObject* list);
void freeBlobObjects(BlobObject* list);
