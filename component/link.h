#pragma once
// Link: the component object behind ILink. It owns its internet session, the provider and
// session ids, the server address and the binary payload of the last download.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "component/base64.h"
#include "component/http_exchange.h"
#include "component/ilink.h"
#include "platform/com/xml_document.h"

namespace tovrik::vestrel {

// The decoded bytes of the last save or ROM download. The buffer only grows: a download that
// fits in it is decoded into it.
struct BinaryPayload {
  std::unique_ptr<uint8_t[]> buffer;
  int32_t capacity = 0;
};

// Takes the text between a reply's first "<binary>" and the "</binary>" after it out of the
// reply as it arrives, so that neither the response text nor the parser ever hold it (the reply
// keeps "<binary></binary>"), and for a download decodes it at once: into the payload's buffer
// when the rest of the reply fits in it as decoded bytes, else into a buffer of its own, made
// once for the most bytes the rest of the reply can decode to.
class BinaryExtractor final : public ReplyFilter {
 public:
  // Without a payload the text is only counted and dropped.
  explicit BinaryExtractor(BinaryPayload* payload) : payload_(payload) {}

  bool pass(std::string_view bytes, uint32_t remaining, std::string& text) override;
  bool end(std::string& text) override;

  bool found() const { return closed_; }               // both tags were read
  bool unterminated() const { return open_ && !closed_; }
  size_t characters() const { return characters_; }   // between the tags
  bool noMemory() const { return noMemory_; }
  bool clean() const { return !decoder_ || decoder_->clean(); }
  // Ends the decoding and makes its buffer the payload's; the bytes decoded.
  size_t finish();

 private:
  void begin(size_t bound);
  void take(std::string_view text);

  BinaryPayload* payload_;
  bool open_ = false;
  bool closed_ = false;
  std::string carry_;  // the end of the bytes so far, which may be the start of a tag
  size_t characters_ = 0;
  bool noMemory_ = false;
  std::unique_ptr<uint8_t[]> own_;
  size_t ownSize_ = 0;
  std::optional<Base64Decoder> decoder_;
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
  // `binary` takes the reply's binary text; without it the text is dropped.
  int ExchangeMessage(TransferProgress* progress, const std::u16string& message,
                      com::Ref<com::IXmlDocument>* reply, std::u16string& comment, BinaryExtractor* binary = nullptr);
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
