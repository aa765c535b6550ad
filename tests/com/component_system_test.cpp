/*
 * Checks the braced text form of Guid, the BString helpers and the component system. Creation
 * works only on a thread that holds a ThreadScope. A class is found either through a registration
 * entry or by a search of the build tree. An entry is a file named after the braced GUID whose
 * first line is the library path. The fixture points XDG_DATA_HOME at a per-test folder, so
 * entries are written and read there.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/com/bstring.h"
#include "platform/com/component_system.h"
#include "platform/com/xml_document.h"
#include "fakes/test_folder.h"

namespace tovrik::com {
namespace {

// The class that the last test finds in the build tree without any entry.
constexpr Guid kLinkClass{0xDB2DF276, 0xEC9C, 0x457C, {0x9C, 0xF3, 0xCD, 0xB2, 0x15, 0x4D, 0x76, 0x11}};
constexpr Guid kOtherClass{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A data folder of our own, so that no entry of the user's is read or written.
class ComponentSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::perTestFolder("tovrik-com");
    std::filesystem::create_directories(folder_);
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST(Guid, FormatsAndParsesTheBracedForm) {
  EXPECT_EQ(kLinkClass.toString(), "{DB2DF276-EC9C-457C-9CF3-CDB2154D7611}");
  EXPECT_EQ(Guid::parse("{db2df276-ec9c-457c-9cf3-cdb2154d7611}"), kLinkClass);
  // Rejected in turn: empty text, no braces, one digit short, a non-hex digit and a missing
  // separator.
  for (const char* bad : {"", "DB2DF276-EC9C-457C-9CF3-CDB2154D7611", "{DB2DF276-EC9C-457C-9CF3-CDB2154D761}",
                          "{DB2DF276-EC9C-457C-9CF3-CDB2154D761G}", "{DB2DF276EEC9C-457C-9CF3-CDB2154D7611}"}) {
    EXPECT_FALSE(Guid::parse(bad)) << bad;
  }
}

TEST(BString, CarriesItsLengthAndANul) {
  BString text = allocBString(u"ab\0c");  // the view stops at the NUL of the literal
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(bstringLength(text), 2u);
  EXPECT_EQ(text[2], u'\0');
  freeBString(text);

  const std::u16string withNul(u"a\0b", 3);
  // With an explicit length the embedded NUL is kept: bstringLength gives all 3 stored units,
  // while wideLength stops at the NUL after one.
  text = allocBString(withNul);
  EXPECT_EQ(bstringLength(text), 3u);
  EXPECT_EQ(wideLength(text), 1u);
  freeBString(text);

  text = allocBString(u"");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(bstringLength(text), 0u);
  freeBString(text);
  // A null string is accepted by both calls, and its length is 0.
  freeBString(nullptr);
  EXPECT_EQ(bstringLength(nullptr), 0u);
}

TEST_F(ComponentSystemTest, CreationNeedsTheThreadStarted) {
  std::string why;
  // Set to non-null beforehand so the check below proves that a failed call clears it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(createInstance(kClsidXmlDocument, kIidXmlDocument, &object, &why), kFail);
  EXPECT_EQ(object, nullptr);
  EXPECT_NE(why.find("not started"), std::string::npos);
  {
    ThreadScope outer;
    ThreadScope inner;
  }
  EXPECT_FALSE(threadInitialized());
  ThreadScope scope;
  EXPECT_TRUE(threadInitialized());
  // Each thread starts it for itself.
  bool otherThread = true;
  std::thread([&] { otherThread = threadInitialized(); }).join();
  EXPECT_FALSE(otherThread);
  // A null out pointer is refused with kNullPointer rather than reaching the class lookup.
  EXPECT_EQ(createInstance(kClsidXmlDocument, kIidXmlDocument, nullptr), kNullPointer);
}

TEST_F(ComponentSystemTest, RegistrationWritesAndRemovesTheEntry) {
  const auto library = folder_ / "libSomething.so";
  std::ofstream(library) << "not really a library";
  std::string error;
  ASSERT_TRUE(registerClass(kOtherClass, library, &error)) << error;
  const auto entry = folder_ / "Kelvane" / "components" / "{12345678-9ABC-DEF0-0102-030405060708}";
  EXPECT_EQ(registrationEntry(kOtherClass), entry);
  std::ifstream in(entry);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, library.string());
  EXPECT_EQ(locateClassLibrary(kOtherClass), library);

  // The entry names a file that is no library: creation fails and says why.
  ThreadScope scope;
  std::string why;
  void* object = nullptr;
  // The entry exists and names a real file, but that file is no loadable library, so creation
  // stops at loading.
  EXPECT_EQ(createInstance(kOtherClass, kIidUnknown, &object, &why), kFail);
  EXPECT_NE(why.find("cannot load"), std::string::npos) << why;

  EXPECT_TRUE(unregisterClass(kOtherClass, &error));
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Removing an entry that is already gone still succeeds.
  EXPECT_TRUE(unregisterClass(kOtherClass, &error));  // nothing left to remove
  EXPECT_FALSE(locateClassLibrary(kOtherClass));
  // A library path that does not exist is refused, and no entry is written for it.
  EXPECT_FALSE(registerClass(kOtherClass, folder_ / "missing.so", &error));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(ComponentSystemTest, AnEntryNamingARemovedLibraryIsNoRegisteredLibraryButStillTheOneUsed) {
  const auto library = folder_ / "libSomething.so";
  std::ofstream(library) << "not really a library";
  ASSERT_TRUE(registerClass(kLinkClass, library));
  ASSERT_EQ(registeredLibrary(kLinkClass), library);
  std::filesystem::remove(library);
  // registeredLibrary answers only while the named file exists.
  EXPECT_FALSE(registeredLibrary(kLinkClass));
  // The entry still decides, though the search would find the build tree's library.
  EXPECT_EQ(locateClassLibrary(kLinkClass), library);
  ThreadScope scope;
  std::string why;
  void* object = nullptr;
  EXPECT_EQ(createInstance(kLinkClass, kIidUnknown, &object, &why), kFail);
  EXPECT_NE(why.find("cannot load"), std::string::npos) << why;
}

TEST_F(ComponentSystemTest, UnknownClassIsNotCreated) {
  ThreadScope scope;
  std::string why;
  void* object = nullptr;
  EXPECT_EQ(createInstance(kOtherClass, kIidUnknown, &object, &why), kFail);
  EXPECT_NE(why.find("not registered"), std::string::npos) << why;
}

TEST_F(ComponentSystemTest, OnlineComponentIsFoundInTheBuildTreeWithoutAnEntry) {
  // With no entry written, the search of the build tree locates the component's library.
  const auto found = findUnregisteredLibrary(kLinkClass);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "libVestrel.so");
  EXPECT_EQ(locateClassLibrary(kLinkClass), found);
}

}  // namespace
}  // namespace tovrik::com
