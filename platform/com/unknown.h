#pragma once
// The component system's foundation: status codes, class and interface identifiers, the base
// interface every component object speaks (query interface, add reference, release), the class
// object that creates instances, and a small owning reference for callers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovrik::com {

// The status every interface operation returns.
using Status = int32_t;

inline constexpr Status kOk = 0;
inline constexpr Status kFail = static_cast<Status>(0x80004005u);
inline constexpr Status kOutOfMemory = static_cast<Status>(0x8007000Eu);
inline constexpr Status kNullPointer = static_cast<Status>(0x80004003u);
inline constexpr Status kNoInterface = static_cast<Status>(0x80004002u);

constexpr bool succeeded(Status status) { return status >= 0; }

// A class or interface identifier, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  friend constexpr bool operator==(const Guid&, const Guid&) = default;

  // Upper-case hexadecimal in braces, the form registration entries are named by.
  std::string toString() const;
  // Accepts the braced form in either case; nullopt for anything else.
  static std::optional<Guid> parse(std::string_view text);
};

// The base interface. Slots: query interface, add reference, release. Objects are never deleted
// through this interface: the last Release destroys them.
class IUnknown {
 public:
  virtual Status QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

inline constexpr Guid kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A library's class object: makes instances of one class.
class IClassFactory : public IUnknown {
 public:
  // `outer` must be null (no aggregation). kNullPointer when `object` is null, kOutOfMemory when
  // the object cannot be allocated.
  virtual Status CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  // Keeps the library loaded while locked.
  virtual Status LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr Guid kIidClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The entry a component library exports, by this name, with C linkage.
inline constexpr const char* kClassObjectEntry = "tovrikGetClassObject";
using ClassObjectEntry = Status (*)(const Guid* clsid, const Guid* iid, void** object);

// One owned reference to an interface; releases it when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds.
  static Ref adopt(T* raw) {
    Ref r;
    r.p_ = raw;
    return r;
  }
  // Takes a new reference of its own.
  static Ref share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (auto* old = std::exchange(p_, nullptr)) old->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an output parameter: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  // Gives the reference away.
  T* detach() { return std::exchange(p_, nullptr); }

  // Asks the held object for another interface; empty when it has none.
  template <class U>
  Ref<U> query(const Guid& iid) const {
    Ref<U> out;
    if (p_) {
      void* raw = nullptr;
      if (p_->QueryInterface(iid, &raw) == kOk) out = Ref<U>::adopt(static_cast<U*>(raw));
    }
    return out;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace tovrik::com
