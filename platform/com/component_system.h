#pragma once
// The component system: started and stopped per thread, it creates objects by class id.
//
// A class is found through its registration entry: a small text file named after the class id
// (upper-case, in braces) in the user's data folder, $XDG_DATA_HOME/Kelvane/components/ (or
// ~/.local/share/Kelvane/components/), holding the path of the library that serves the class.
// The library is loaded with dlopen and its exported class-object entry (kClassObjectEntry)
// hands out the class object, which makes the instance. A class without an entry is looked for
// under its library's file name beside the executable, beside this library, and in the build
// tree, so that a fresh build runs with no install step. The DOM document class is built in.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/unknown.h"

namespace tovrik::com {

// Starts the component system for the calling thread; calls nest and each needs its stop.
Status initializeThread();
void uninitializeThread();
bool threadInitialized();

// Starts the component system for one scope.
class ThreadScope {
 public:
  ThreadScope() : status_(initializeThread()) {}
  ~ThreadScope() {
    if (succeeded(status_)) uninitializeThread();
  }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
  Status status() const { return status_; }

 private:
  Status status_;
};

// Creates an object of class `clsid` and asks it for `iid`. kFail when the thread has not
// started the component system, when the class cannot be found or loaded, or when it has no
// such interface; `diagnostic`, when given, then says which step failed.
Status createInstance(const Guid& clsid, const Guid& iid, void** object, std::string* diagnostic = nullptr);

template <class T>
Ref<T> createInstance(const Guid& clsid, const Guid& iid, std::string* diagnostic = nullptr) {
  Ref<T> out;
  if (createInstance(clsid, iid, out.putVoid(), diagnostic) != kOk) out.reset();
  return out;
}

// The folder of the registration entries.
std::filesystem::path registrationFolder();
std::filesystem::path registrationEntry(const Guid& clsid);

// Writes the entry for `clsid` naming `library` (made absolute); false with a reason when the
// library is not a file or the entry cannot be written.
bool registerClass(const Guid& clsid, const std::filesystem::path& library, std::string* error = nullptr);
// Removes the entry; true also when there was none.
bool unregisterClass(const Guid& clsid, std::string* error = nullptr);

// The library the entry of `clsid` names; nullopt without an entry, and when the entry names no
// file (a library removed since it was registered).
std::optional<std::filesystem::path> registeredLibrary(const Guid& clsid);
// The library that serves `clsid`: the one the entry names (even when it is gone, so that
// creation then fails), else the first found of the built-in search places; nullopt when none
// is known.
std::optional<std::filesystem::path> locateClassLibrary(const Guid& clsid);
// Only the search places, ignoring any registration entry: the folder of the component
// system's own library (an installed program's lib/), then the running program's folder, and
// above either up to the top of a build tree.
std::optional<std::filesystem::path> findUnregisteredLibrary(const Guid& clsid);

// The folder of the running program; empty when it cannot be told.
std::filesystem::path programFolder();

}  // namespace tovrik::com
