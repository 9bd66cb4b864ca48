// A SQLite file layer over the system's own that fails on request, as a disk
// does: a database file that opens only for reading (its permissions or its
// folder say so), or writes to it that fail (an immutable file, a full disk).
// While a FaultyFiles lives it is SQLite's default layer, so the store's own
// connections go through it; a connection opened with the "unix" layer by
// name does not.
#pragma once

#include <sqlite3.h>

#include <cstring>

class FaultyFiles {
 public:
  // What happens to the main database files opened while it lives.
  enum class Writes { work, fail, full };
  bool readOnly = false;  // opened for writing, they open for reading only
  Writes writes = Writes::work;

  FaultyFiles() {
    real_ = sqlite3_vfs_find("unix");
    vfs_ = *real_;
    vfs_.zName = "faulty";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyFiles() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

 private:
  struct File {
    sqlite3_file base;
    FaultyFiles* owner;
    bool mainDb;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    auto* self = static_cast<FaultyFiles*>(vfs->pAppData);
    File* f = of(file);
    std::memset(f, 0, sizeof(File));
    f->owner = self;
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    if (f->mainDb && self->readOnly && (flags & SQLITE_OPEN_READWRITE)) {
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int rc = self->real_->xOpen(self->real_, name, f->real(), flags, outFlags);
    if (f->real()->pMethods) f->base.pMethods = &kMethods;
    return rc;
  }

  static int failure(File* f, int ioCode) {
    if (!f->mainDb) return SQLITE_OK;
    switch (f->owner->writes) {
      case Writes::work: return SQLITE_OK;
      case Writes::fail: return ioCode;
      case Writes::full: return SQLITE_FULL;
    }
    return SQLITE_OK;
  }

  static int close(sqlite3_file* f) {
    const int rc = of(f)->real()->pMethods->xClose(of(f)->real());
    f->pMethods = nullptr;
    return rc;
  }
  static int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), p, n, at);
  }
  static int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    if (int rc = failure(of(f), SQLITE_IOERR_WRITE)) return rc;
    return of(f)->real()->pMethods->xWrite(of(f)->real(), p, n, at);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = failure(of(f), SQLITE_IOERR_TRUNCATE)) return rc;
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
  }
  static int sync(sqlite3_file* f, int flags) {
    return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
  }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
  }
  static int lock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xLock(of(f)->real(), level);
  }
  static int unlock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
  }
  static int checkReservedLock(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
  }
  static int fileControl(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
  }
  static int sectorSize(sqlite3_file* f) {
    return of(f)->real()->pMethods->xSectorSize(of(f)->real());
  }
  static int deviceCharacteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
  }
  static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return of(f)->real()->pMethods->xShmMap(of(f)->real(), region, size, extend, out);
  }
  static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
  }
  static void shmBarrier(sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); }
  static int shmUnmap(sqlite3_file* f, int remove) {
    return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove);
  }
  static int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;  // no memory mapping: every read goes through read()
    return SQLITE_OK;
  }
  static int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

  static constexpr sqlite3_io_methods kMethods = {
      3,         close,       read,     write,    truncate,   sync,    fileSize,
      lock,      unlock,      checkReservedLock,  fileControl, sectorSize,
      deviceCharacteristics,  shmMap,   shmLock,  shmBarrier, shmUnmap, fetch,
      unfetch};

  sqlite3_vfs* real_;
  sqlite3_vfs vfs_;
};
