/*
 * Calls the link component's exported entry points directly. tovrikGetClassObject hands out a
 * class factory for the link class and refuses other classes. tovrikCanUnloadNow stops returning
 * kOk while a created link is alive or the server is locked, and returns it again once both are
 * released. The last test creates a link through the component system and checks which interfaces
 * it answers for.
 */
#include <gtest/gtest.h>

#include "component/ilink.h"
#include "platform/com/component_system.h"
#include "platform/com/xml_document.h"

extern "C" tovrik::com::Status tovrikGetClassObject(const tovrik::com::Guid* clsid, const tovrik::com::Guid* iid,
                                                    void** object);
extern "C" tovrik::com::Status tovrikCanUnloadNow();

namespace tovrik::vestrel {
namespace {

com::Ref<com::IClassFactory> classObject() {
  com::Ref<com::IClassFactory> factory;
  EXPECT_EQ(tovrikGetClassObject(&kClsidLink, &com::kIidClassFactory, factory.putVoid()), com::kOk);
  return factory;
}

TEST(LinkClassObject, CreatesLinksAndCountsThem) {
  auto factory = classObject();
  ASSERT_TRUE(factory);
  // Holding a factory alone does not keep the module from unloading.
  EXPECT_EQ(tovrikCanUnloadNow(), com::kOk);
  com::Ref<ILink> link;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidILink, link.putVoid()), com::kOk);
  EXPECT_NE(tovrikCanUnloadNow(), com::kOk);
  // The creating call gave the only reference.
  EXPECT_EQ(link->AddRef(), 2u);
  EXPECT_EQ(link->Release(), 1u);
  link.reset();
  EXPECT_EQ(tovrikCanUnloadNow(), com::kOk);

  EXPECT_EQ(factory->LockServer(true), com::kOk);
  EXPECT_NE(tovrikCanUnloadNow(), com::kOk);
  EXPECT_EQ(factory->LockServer(false), com::kOk);
  EXPECT_EQ(tovrikCanUnloadNow(), com::kOk);
}

TEST(LinkClassObject, RefusesWhatItCannotServe) {
  auto factory = classObject();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->CreateInstance(nullptr, kIidILink, nullptr), com::kNullPointer);
  void* object = reinterpret_cast<void*>(1);
  // The link class does not serve the XML document interface, so the call gives kNoInterface and
  // clears the out pointer.
  EXPECT_EQ(factory->CreateInstance(nullptr, com::kIidXmlDocument, &object), com::kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(tovrikCanUnloadNow(), com::kOk);  // the refused object did not stay

  // A class other than the link is refused with kFail.
  EXPECT_EQ(tovrikGetClassObject(&com::kClsidXmlDocument, &com::kIidClassFactory, &object), com::kFail);
  EXPECT_EQ(tovrikGetClassObject(&kClsidLink, &com::kIidClassFactory, nullptr), com::kNullPointer);

  com::ThreadScope components;
  std::string why;
  // Through the component system a refused interface gives kFail and a null object.
  EXPECT_EQ(com::createInstance(kClsidLink, com::kIidXmlDocument, &object, &why), com::kFail);
  EXPECT_EQ(object, nullptr);
}

TEST(LinkClassObject, LinkAnswersForItsInterfacesOnly) {
  com::ThreadScope components;
  auto link = com::createInstance<ILink>(kClsidLink, kIidILink);
  ASSERT_TRUE(link);
  auto unknown = link.query<IUnknown>(com::kIidUnknown);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(link.get()));
  // A link does not answer for the class factory interface.
  EXPECT_FALSE(link.query<IUnknown>(com::kIidClassFactory));
}

}  // namespace
}  // namespace tovrik::vestrel
