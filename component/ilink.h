#pragma once
// The interface of the online component Vestrel. A client creates a `Link` by its class id
// through the component system (platform/com/component_system.h), asking for `ILink`, and talks
// to the online database only through it. This header is all a client needs: it declares no
// code of the library.
//
// Conventions of every operation:
// - the status is kOk when the return code is 0 and kFail otherwise; a missing required argument
//   gives kFail at once with nothing else done (not even the return code set);
// - input documents and strings are borrowed for the call; input strings are read up to their
//   NUL, so a plain wide literal will do;
// - `pbstrRetComment` receives a new string that the caller frees (com::freeBString);
// - `ppXmlContent` and `ppXmlCheatData` receive a new reference to a DOM document, given as its
//   base interface (ask it for com::kIidXmlDocument), which the caller releases;
// - `pucSaveBinary` and `pucRomBinary` point into the object's own buffer: copy the bytes, never
//   free them; they stay valid until the next GetSave or GetRom on the same object or until the
//   object is released;
// - `pProgressObject` points to a TransferProgress, or is null; it is borrowed for the call.

#include <cstdint>

#include "platform/com/bstring.h"
#include "platform/com/unknown.h"

namespace tovrik::vestrel {

using com::BString;
using com::Guid;
using com::IUnknown;
using com::Status;

inline constexpr Guid kClsidLink{0xDB2DF276, 0xEC9C, 0x457C, {0x9C, 0xF3, 0xCD, 0xB2, 0x15, 0x4D, 0x76, 0x11}};
inline constexpr Guid kIidILink{0xFFB6000B, 0xB606, 0x4B7C, {0xA1, 0x0F, 0x4A, 0x23, 0x81, 0xB2, 0x0B, 0xF6}};
inline constexpr Guid kLibidVestrelLib{0x3C8908A2, 0x2FFA, 0x4B06, {0xB5, 0x7B, 0x98, 0x01, 0x8E, 0xE6, 0x1C, 0xE6}};
inline constexpr Guid kAppidVestrel{0x8BB3BDF9, 0xF419, 0x408D, {0xB1, 0x26, 0x9F, 0x9A, 0x14, 0x70, 0xFD, 0x9E}};
inline constexpr const char* kLinkProgId = "Vestrel.Link.1";
inline constexpr const char* kLinkVersionIndependentProgId = "Vestrel.Link";
inline constexpr const char* kLinkDescription = "Link Class";
inline constexpr const char* kILinkDescription = "ILink Interface";

// What the caller of a long transfer may hand in to watch it. Called on the thread that runs
// the exchange, in this order: Begin with the reply's length, Advance after every chunk with
// the bytes received so far, Finish once at the end. The component never owns or frees it.
class TransferProgress {
 public:
  virtual void Begin(int32_t total) = 0;
  virtual void Advance(int32_t received) = 0;
  virtual void Finish() = 0;

 protected:
  ~TransferProgress() = default;
};

// The operations in slot order after the three of the base interface.
class ILink : public IUnknown {
 public:
  virtual Status Initialize(IUnknown* pXmlInitDetails, int32_t* pnRetCode, BString* pbstrRetComment) = 0;
  virtual Status SigninUser(IUnknown* pXmlSigninDetails, const char16_t* bstrServerURL, int32_t* pnRetCode,
                            BString* pbstrRetComment) = 0;
  virtual Status SynchronizeDbContent(IUnknown* pXmlSearch, int32_t* pnRetCode, BString* pbstrRetComment,
                                      IUnknown** ppXmlContent) = 0;
  virtual Status GetCheats(IUnknown* pXmlCheatIds, int32_t* pnRetCode, BString* pbstrRetComment,
                           IUnknown** ppXmlCheatData) = 0;
  virtual Status GetSave(void* pProgressObject, int32_t nSaveId, int32_t* pnRetCode, BString* pbstrRetComment,
                         uint8_t** pucSaveBinary, int32_t* pnBinaryLength) = 0;
  virtual Status GetRom(void* pProgressObject, int32_t nRomId, int32_t* pnRetCode, BString* pbstrRetComment,
                        uint8_t** pucRomBinary, int32_t* pnBinaryLength) = 0;
  virtual Status SubmitCheats(const char16_t* bstrGameTitle, const char16_t* bstrRegion, const char16_t* bstrPlatform,
                              const char16_t* bstrComments, const char16_t* bstrLanguage, IUnknown* pXmlCheatData,
                              int32_t* pnRetCode, BString* pbstrRetComment) = 0;
  virtual Status SubmitSave(void* pProgressObject, const char16_t* bstrGameTitle, const char16_t* bstrRegion,
                            const char16_t* bstrPlatform, const char16_t* bstrComments, const char16_t* bstrLanguage,
                            const uint8_t* pucSaveData, int32_t nSaveDataLength, int32_t* pnRetCode,
                            BString* pbstrRetComment) = 0;
  virtual Status SignoutUser(int32_t* pnRetCode, BString* pbstrRetComment) = 0;

 protected:
  ~ILink() = default;
};

}  // namespace tovrik::vestrel
