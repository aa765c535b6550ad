/*
 * Creates component objects by class id and keeps the registration entries that map a class id to
 * a library path. createInstance checks the calling thread's start count and builds the DOM
 * document class directly. For any other class it finds the library through locateClassLibrary
 * (the entry, else the known-library search), loads it once per path under a lock, and calls its
 * exported class-object entry for a factory that makes the object. Each failing step leaves the
 * output null and gives its reason through note. registerClass writes an entry through a temporary
 * file and a rename.
 */
#include "platform/com/component_system.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/com/xml_document.h"

namespace tovrik::com {
namespace {

// Per-thread nesting count; starting touches no other state, so initializeThread always returns
// kOk.
thread_local int threadStarts = 0;

// Classes whose library the system knows by file name, for the search without an entry.
struct KnownLibrary {
  Guid clsid;
  const char* fileName;
};
// Only classes listed here can be found without a registration entry.
constexpr KnownLibrary kKnownLibraries[] = {
    {{0xDB2DF276, 0xEC9C, 0x457C, {0x9C, 0xF3, 0xCD, 0xB2, 0x15, 0x4D, 0x76, 0x11}}, "libVestrel.so"},
};

// Libraries stay loaded for the life of the process: objects and the strings and buffers they
// hand out live in their code and data.
std::mutex librariesLock;
// Keyed by the library path string and guarded by librariesLock; entries are only added, never
// removed.
std::map<std::string, void*>& loadedLibraries() {
  static std::map<std::string, void*> libraries;
  return libraries;
}

// Overwrites any earlier text; does nothing when the caller passed no string.
void note(std::string* diagnostic, const std::string& text) {
  if (diagnostic) *diagnostic = text;
}

std::filesystem::path thisLibraryFolder() {
  Dl_info info{};
  // dladdr on a function of this file names the shared object that contains it; canonical resolves
  // links, so the parent is the real folder.
  if (dladdr(reinterpret_cast<void*>(&registrationFolder), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path() : path.parent_path();
}

std::optional<std::string> readEntry(const std::filesystem::path& entry) {
  std::ifstream in(entry);
  if (!in) return std::nullopt;
  std::string line;
  // Only the first line counts; trailing CR, spaces and tabs are cut, and an empty or unreadable
  // line gives nullopt. Whether the path exists is not checked here.
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

std::filesystem::path programFolder() {
  std::error_code ec;
  // Linux-specific: this link names the running executable.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::string Guid::toString() const {
  // 38 characters of the braced form plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

std::optional<Guid> Guid::parse(std::string_view text) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  auto hex = [&](size_t pos, size_t count, uint64_t& value) {
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
  };
  // The dashes sit at 9, 14, 19 and 24, so the hex groups start at 1, 10, 15, 20 and 25.
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
  Guid g;
  uint64_t v = 0;
  if (!hex(1, 8, v)) return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!hex(10, 4, v)) return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, v)) return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  for (size_t i = 0; i < 8; ++i) {
    // The first two bytes come from the fourth group (at 20 and 22), the other six from the fifth:
    // i = 2 reads at 25, i = 7 at 35.
    const size_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    if (!hex(pos, 2, v)) return std::nullopt;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

Status initializeThread() {
  ++threadStarts;
  return kOk;
}

void uninitializeThread() {
  if (threadStarts > 0) --threadStarts;
}

bool threadInitialized() { return threadStarts > 0; }

std::filesystem::path registrationFolder() {
  std::filesystem::path base;
  // XDG_DATA_HOME counts only when it is an absolute path, HOME only when it is non-empty.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "Kelvane" / "components";
}

std::filesystem::path registrationEntry(const Guid& clsid) { return registrationFolder() / clsid.toString(); }

bool registerClass(const Guid& clsid, const std::filesystem::path& library, std::string* error) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(library, ec);
  if (ec || !std::filesystem::is_regular_file(absolute, ec)) {
    note(error, "no library at " + library.string());
    return false;
  }
  // An error here is ignored: a folder that cannot be made shows up as the write below failing.
  std::filesystem::create_directories(registrationFolder(), ec);
  const auto entry = registrationEntry(clsid);
  // Writing beside the entry and renaming over it replaces the entry whole.
  const auto temporary = std::filesystem::path(entry.string() + ".new");
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << absolute.string() << '\n';
    // Flushing first makes a failed write show in the stream state checked next.
    out.flush();
    if (!out) {
      note(error, "cannot write " + temporary.string());
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) {
    note(error, "cannot write " + entry.string() + ": " + ec.message());
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

bool unregisterClass(const Guid& clsid, std::string* error) {
  std::error_code ec;
  // With an error code, removing a missing file sets no error, so a class with no entry still
  // succeeds.
  std::filesystem::remove(registrationEntry(clsid), ec);
  if (ec) {
    note(error, "cannot remove " + registrationEntry(clsid).string() + ": " + ec.message());
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> findUnregisteredLibrary(const Guid& clsid) {
  for (const auto& known : kKnownLibraries) {
    if (!(known.clsid == clsid)) continue;
    // The folder of this library first: an installed program's lib/, the build tree's top.
    for (const auto& folder : {thisLibraryFolder(), programFolder()}) {
      if (folder.empty()) continue;
      std::error_code ec;
      const auto candidate = folder / known.fileName;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
      // Test programs live in folders below the build tree's top, where the libraries are.
      for (auto up = folder.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
        const auto above = up / known.fileName;
        if (std::filesystem::is_regular_file(above, ec)) return above;
        if (std::filesystem::exists(up / "CMakeCache.txt", ec)) break;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> registeredLibrary(const Guid& clsid) {
  const auto entry = readEntry(registrationEntry(clsid));
  if (!entry) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*entry, ec)) return std::nullopt;
  return std::filesystem::path(*entry);
}

std::optional<std::filesystem::path> locateClassLibrary(const Guid& clsid) {
  // Unlike registeredLibrary, the entry is used even when its file is gone, so dlopen then reports
  // the failure.
  if (auto entry = readEntry(registrationEntry(clsid))) return std::filesystem::path(*entry);
  return findUnregisteredLibrary(clsid);
}

Status createInstance(const Guid& clsid, const Guid& iid, void** object, std::string* diagnostic) {
  if (!object) return kNullPointer;
  *object = nullptr;
  if (!threadInitialized()) {
    note(diagnostic, "the component system was not started on this thread");
    return kFail;
  }
  // The built-in class needs no library; any query failure is reported as kFail.
  if (clsid == kClsidXmlDocument) {
    Ref<IXmlDocument> document;
    const Status status = createXmlDocument(document.put());
    if (status != kOk) {
      note(diagnostic, "cannot create a DOM document");
      return status;
    }
    const Status query = document->QueryInterface(iid, object);
    if (query != kOk) note(diagnostic, "the DOM document has no interface " + iid.toString());
    return query == kOk ? kOk : kFail;
  }
  const auto library = locateClassLibrary(clsid);
  if (!library) {
    note(diagnostic, "class " + clsid.toString() + " is not registered (no entry " +
                         registrationEntry(clsid).string() + ") and its library was not found");
    return kFail;
  }
  void* handle = nullptr;
  {
    // The lock covers only the lookup and the dlopen, so two threads cannot load the same path
    // twice.
    std::lock_guard<std::mutex> lock(librariesLock);
    auto& loaded = loadedLibraries();
    const auto found = loaded.find(library->string());
    if (found != loaded.end()) {
      handle = found->second;
    } else {
      handle = dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = dlerror();
        note(diagnostic, "cannot load " + library->string() + ": " + (why ? why : "unknown error"));
        return kFail;
      }
      loaded.emplace(library->string(), handle);
    }
  }
  auto entry = reinterpret_cast<ClassObjectEntry>(dlsym(handle, kClassObjectEntry));
  if (!entry) {
    note(diagnostic, library->string() + " exports no " + kClassObjectEntry);
    return kFail;
  }
  Ref<IClassFactory> factory;
  // A non-kOk status and a null factory both count as the library not serving the class; reset
  // releases whatever the entry may have written.
  if (entry(&clsid, &kIidClassFactory, factory.putVoid()) != kOk || !factory) {
    factory.reset();
    note(diagnostic, library->string() + " does not serve class " + clsid.toString());
    return kFail;
  }
  const Status status = factory->CreateInstance(nullptr, iid, object);
  if (status != kOk) {
    *object = nullptr;
    note(diagnostic, "class " + clsid.toString() + " did not create an object with interface " + iid.toString());
    return kFail;
  }
  return kOk;
}

}  // namespace tovrik::com
