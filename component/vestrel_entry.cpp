// The library's entries for the component system: the class object of Link and the count of
// live objects and locks that says whether the library is in use.

#include <atomic>
#include <new>

#include "component/link.h"

namespace tovrik::vestrel {
namespace {

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

class LinkClassObject final : public com::IClassFactory {
 public:
  Status QueryInterface(const Guid& iid, void** object) override {
    if (!object) return com::kNullPointer;
    if (iid == com::kIidUnknown || iid == com::kIidClassFactory) {
      *object = static_cast<com::IClassFactory*>(this);
      AddRef();
      return com::kOk;
    }
    *object = nullptr;
    return com::kNoInterface;
  }
  // The class object is static: it lives as long as the library.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  Status CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (!object) return com::kNullPointer;
    *object = nullptr;
    if (outer) return com::kFail;
    auto* link = new (std::nothrow) Link();
    if (!link) return com::kOutOfMemory;
    // The object starts at 0 references; asking it for the interface gives it its first.
    const Status status = link->QueryInterface(iid, object);
    if (status != com::kOk) delete link;
    return status;
  }
  Status LockServer(bool lock) override {
    if (lock) ++serverLocks;
    else --serverLocks;
    return com::kOk;
  }
};

LinkClassObject linkClassObject;

}  // namespace

void libraryObjectCreated() { ++liveObjects; }
void libraryObjectDestroyed() { --liveObjects; }

}  // namespace tovrik::vestrel

using tovrik::com::Guid;
using tovrik::com::Status;

extern "C" __attribute__((visibility("default"))) Status tovrikGetClassObject(const Guid* clsid, const Guid* iid,
                                                                              void** object) {
  if (!object) return tovrik::com::kNullPointer;
  *object = nullptr;
  if (!clsid || !iid) return tovrik::com::kFail;
  if (!(*clsid == tovrik::vestrel::kClsidLink)) return tovrik::com::kFail;
  return tovrik::vestrel::linkClassObject.QueryInterface(*iid, object);
}

// kOk (0) when no object is alive and no lock is held, so that the library may be unloaded.
extern "C" __attribute__((visibility("default"))) Status tovrikCanUnloadNow() {
  return tovrik::vestrel::liveObjects == 0 && tovrik::vestrel::serverLocks == 0 ? tovrik::com::kOk : 1;
}
