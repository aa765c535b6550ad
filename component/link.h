#pragma once
// Link: the component object behind ILink. It owns its internet session, the provider and
// session ids, the server address and the binary payload of the last download.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "component/http_exchange.h"
#include "component/ilink.h"
#include "platform/com/xml_document.h"

namespace tovrik::vestrel {

// The decoded bytes of the last save or ROM download and the encoded text they came from.
struct BinaryPayload {
  std::optional<std::u16string> encoded;  // between <binary> and </binary> of the last reply that had both
  std::unique_ptr<uint8_t[]> buffer;
  int32_t capacity = 0;

  // Makes the buffer at least `characters` bytes (enough for that much base64); it only grows.
  bool reserve(size_t characters);
};

class Link final : public ILink {
 public:
  Link();
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  Status QueryInterface(const Guid& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  Status Initialize(IUnknown* pXmlInitDetails, int32_t* pnRetCode, BString* pbstrRetComment) override;
  Status SigninUser(IUnknown* pXmlSigninDetails, const char16_t* bstrServerURL, int32_t* pnRetCode,
                    BString* pbstrRetComment) override;
  Status SynchronizeDbContent(IUnknown* pXmlSearch, int32_t* pnRetCode, BString* pbstrRetComment,
                              IUnknown** ppXmlContent) override;
  Status GetCheats(IUnknown* pXmlCheatIds, int32_t* pnRetCode, BString* pbstrRetComment,
                   IUnknown** ppXmlCheatData) override;
  Status GetSave(void* pProgressObject, int32_t nSaveId, int32_t* pnRetCode, BString* pbstrRetComment,
                 uint8_t** pucSaveBinary, int32_t* pnBinaryLength) override;
  Status GetRom(void* pProgressObject, int32_t nRomId, int32_t* pnRetCode, BString* pbstrRetComment,
                uint8_t** pucRomBinary, int32_t* pnBinaryLength) override;
  Status SubmitCheats(const char16_t* bstrGameTitle, const char16_t* bstrRegion, const char16_t* bstrPlatform,
                      const char16_t* bstrComments, const char16_t* bstrLanguage, IUnknown* pXmlCheatData,
                      int32_t* pnRetCode, BString* pbstrRetComment) override;
  Status SubmitSave(void* pProgressObject, const char16_t* bstrGameTitle, const char16_t* bstrRegion,
                    const char16_t* bstrPlatform, const char16_t* bstrComments, const char16_t* bstrLanguage,
                    const uint8_t* pucSaveData, int32_t nSaveDataLength, int32_t* pnRetCode,
                    BString* pbstrRetComment) override;
  Status SignoutUser(int32_t* pnRetCode, BString* pbstrRetComment) override;

  // The transport's limits, outside the interface: tests shorten the time-outs with them.
  TransportSettings& transport() { return http_.settings; }

 private:
  int ExchangeMessage(TransferProgress* progress, const std::u16string& message,
                      com::Ref<com::IXmlDocument>* reply, std::u16string& comment);
  int downloadBinary(TransferProgress* progress, const char16_t* element, int32_t id, std::u16string& comment,
                     uint8_t** binary, int32_t* length);

  std::atomic<uint32_t> references_{0};
  HttpSession http_;
  std::optional<ServerAddress> address_;
  std::u16string providerId_;
  std::u16string providerName_;
  std::u16string sessionId_;
  BinaryPayload payload_;
};

// Live objects and class-object locks of the library.
void libraryObjectCreated();
void libraryObjectDestroyed();

}  // namespace tovrik::vestrel
