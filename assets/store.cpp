// Asset store: meshes and blob objects in newest-first lists, as the object
// scenes look them up.
#include "assets/store.h"

#include <cstring>

#include "platform/gl.h"

// Keeps meshes and blob objects in two linked lists and carries their compiled display lists
// across a reload. New objects go in at the head, so a lookup returns the newest when two share an
// id or alias. An object is added empty, filled by the caller and then compiled. For a reload, the
// display lists are moved out before the old objects are freed, claimed again by content hash, and
// the leftovers deleted.
ObjectStore gObjects;

// Cuts at fieldSize - 1 bytes to leave room for the terminator: a 40-byte alias keeps 31 bytes in
// its 32-byte field. fieldSize must be at least 1, or the subtraction wraps.
static void copyField(char* field, size_t fieldSize, std::string_view text) {
  size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

MeshObject* addMeshObject(int32_t id, std::string_view fileName, std::string_view alias) {
  MeshObject* object = new MeshObject{};
  copyField(object->fileName, sizeof object->fileName, fileName);
  copyField(object->alias, sizeof object->alias, alias);
  object->id = id;
  object->next = gObjects.meshes;
  gObjects.meshes = object;
  return object;
}

BlobObject* addBlobObject(int32_t id, std::string_view fileName, std::string_view alias) {
  BlobObject* object = new BlobObject();
  object->surface.init(64, 64, 64);
  copyField(object->fileName, sizeof object->fileName, fileName);
  copyField(object->alias, sizeof object->alias, alias);
  object->id = id;
  object->next = gObjects.blobs;
  gObjects.blobs = object;
  return object;
}

void compileMeshObject(MeshObject* object) {
  // The mesh must be loaded before this point: the list records vertex values, so later changes to
  // the arrays do not show in it.
  object->mesh.displayList = glGenLists(1);
  glNewList(object->mesh.displayList, GL_COMPILE);
  drawObjMesh(&object->mesh);
  glEndList();
}

void compileBlobObject(BlobObject* object) {
  object->displayList = glGenLists(1);
  glNewList(object->displayList, GL_COMPILE);
  object->surface.draw();
  glEndList();
}

MeshObject* findMeshObject(int32_t id) {
  for (MeshObject* object = gObjects.meshes; object; object = object->next)
    if (object->id == id) return object;
  return nullptr;
}

BlobObject* findBlobObject(int32_t id) {
  for (BlobObject* object = gObjects.blobs; object; object = object->next)
    if (object->id == id) return object;
  return nullptr;
}

// The comparison is exact and case-sensitive. A name longer than 31 bytes finds nothing, because
// the stored alias was cut.
const MeshObject* findMeshAlias(std::string_view alias) {
  for (const MeshObject* object = gObjects.meshes; object; object = object->next)
    if (alias == object->alias) return object;
  return nullptr;
}

const BlobObject* findBlobAlias(std::string_view alias) {
  for (const BlobObject* object = gObjects.blobs; object; object = object->next)
    if (alias == object->alias) return object;
  return nullptr;
}

void freeMeshObjects(MeshObject* list) {
  while (list) {
    MeshObject* next = list->next;
    // A list set aside by keepMeshLists() has left 0 here, so freeing the object does not delete
    // it.
    if (list->mesh.displayList) glDeleteLists(list->mesh.displayList, 1);
    freeObjMesh(&list->mesh);
    delete list;
    list = next;
  }
}

void freeBlobObjects(BlobObject* list) {
  while (list) {
    BlobObject* next = list->next;
    if (list->displayList) glDeleteLists(list->displayList, 1);
    list->surface.release();
    delete list;
    list = next;
  }
}

namespace {
using KeptList = ObjectStore::KeptList;

uint32_t takeKept(std::vector<KeptList>* kept, uint64_t sourceHash) {
  for (size_t i = 0; i < kept->size(); ++i) {
    if ((*kept)[i].hash != sourceHash) continue;
    uint32_t list = (*kept)[i].displayList;
    // The entry leaves the store as it is handed out, so two objects with identical content cannot
    // share one list and delete it twice. Returning 0 can mean "none" because GL never uses 0 as a
    // list name.
    kept->erase(kept->begin() + long(i));
    return list;
  }
  return 0;
}

void dropKept(std::vector<KeptList>* kept) {
  for (const KeptList& k : *kept) glDeleteLists(k.displayList, 1);
  kept->clear();
}
}  // namespace

void keepMeshLists(MeshObject* list) {
  for (MeshObject* object = list; object; object = object->next) {
    if (!object->mesh.displayList) continue;
    gObjects.keptMeshLists.push_back(KeptList{object->sourceHash, object->mesh.displayList});
    // Ownership has moved to the kept entry; a name left here would be deleted by
    // freeMeshObjects() while still on offer.
    object->mesh.displayList = 0;
  }
}

uint32_t takeKeptMeshList(uint64_t sourceHash) { return takeKept(&gObjects.keptMeshLists, sourceHash); }

void dropKeptMeshLists() { dropKept(&gObjects.keptMeshLists); }

void keepBlobLists(BlobObject* list) {
  for (BlobObject* object = list; object; object = object->next) {
    if (!object->displayList) continue;
    gObjects.keptBlobLists.push_back(KeptList{object->sourceHash, object->displayList});
    object->displayList = 0;
  }
}

uint32_t takeKeptBlobList(uint64_t sourceHash) { return takeKept(&gObjects.keptBlobLists, sourceHash); }

void dropKeptBlobLists() { dropKept(&gObjects.keptBlobLists); }
