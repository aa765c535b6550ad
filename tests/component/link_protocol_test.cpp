/*
 * Tests the Link component's message protocol end to end. Each test creates the component through
 * the component system, points it at a ScriptedHttpPeer and calls its interface. Initialize stores
 * the provider id without sending anything. SigninUser stores the session id from a typeid 3
 * reply, and each later message carries that id. Each test then checks the exact XML body the peer
 * received and how the reply became a return code, comment and status. Other tests cover binary
 * and document results, progress, limits on hostile replies and transport limits, and the layout
 * of the interface's function table. The last two tests build a Link object directly to set its
 * transport settings.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "component/ilink.h"
#include "component/link.h"
#include "platform/com/component_system.h"
#include "platform/com/utf16.h"
#include "platform/com/xml_document.h"
#include "platform/virtual/manual_clock.h"
#include "tests/component/scripted_http_peer.h"

namespace tovrik::vestrel {
namespace {

using com::BStringHolder;
using com::Ref;
using testing::ScriptedHttpPeer;

// Converts UTF-16 text to UTF-8 so expectations and failure messages can use plain strings.
std::string utf8(std::u16string_view text) { return text::utf16ToUtf8(text); }

// No registration entry of the user's is read: the component comes from the build tree.
const bool kOwnDataFolder = [] {
  // Runs at static initialisation, before any test, and points XDG_DATA_HOME at a folder named
  // with the process id, so the component lookup never reads the user's data folder and parallel
  // runs do not share one.
  const auto folder = std::filesystem::temp_directory_path() / ("tovrik-component-tests-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return true;
}();

// Parses test XML and records a test failure, naming the text, if it is not well formed, while
// still returning the document.
Ref<com::IXmlDocument> document(std::u16string_view text) {
  bool ok = false;
  auto doc = com::parseXmlDocument(text, &ok);
  EXPECT_TRUE(ok) << utf8(text);
  return doc;
}

// Passes the document to the interface as a bare IUnknown, the type its methods take; the Ref
// keeps ownership.
IUnknown* unknown(const Ref<com::IXmlDocument>& doc) { return doc.get(); }

// The provider id 6 here is what the login message later carries as <provider>6</provider>.
constexpr char16_t kInit[] = u"<?xml version=\"1.0\"?><init><provider id=\"6\">Kelvane</provider></init>";
// The two declarations differ only in the blank before "?>". Login, logout, sync and cheat
// requests begin with kD1, while save, ROM and submit requests begin with kD2.
constexpr char kD1[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
constexpr char kD2[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Builds a typeid 1 reply, whose code and description become the call's return code and comment.
std::string statusReply(const std::string& code, const std::string& description) {
  return "<msg typeid=\"1\"><code>" + code + "</code><description>" + description + "</description></msg>";
}

// Results of one call, preset to values no call returns, so an untouched output shows up as a
// mismatch.
struct Call {
  Status status = -1;
  int32_t code = 12345;
  std::string comment;
};

// A Link made through the component system, pointed at a scripted peer.
class LinkTest : public ::testing::Test {
 protected:
  // Fails the test with the reason text if the component system cannot create the Link.
  void SetUp() override {
    std::string why;
    link = com::createInstance<ILink>(kClsidLink, kIidILink, &why);
    ASSERT_TRUE(link) << why;
  }

  Call initialize(std::u16string_view text = kInit) {
    Call c;
    BStringHolder comment;
    auto doc = document(text);
    c.status = link->Initialize(unknown(doc), &c.code, comment.put());
    c.comment = utf8(comment.view());
    return c;
  }

  // Defaults to a successful sign-in that leaves session id S-77 for the messages that follow; the
  // peer's reply must be scripted before the call.
  Call signIn(const std::string& reply = "<msg typeid=\"3\"><sessionid>S-77</sessionid></msg>",
              std::u16string_view signin = u"<?xml version=\"1.0\"?><signin><user>ann</user><pass>secret1</pass></signin>") {
    peer.reply(reply);
    Call c;
    BStringHolder comment;
    auto doc = document(signin);
    const std::u16string url = peer.wideUrl();
    c.status = link->SigninUser(unknown(doc), url.c_str(), &c.code, comment.put());
    c.comment = utf8(comment.view());
    return c;
  }

  // The binary pointer and length are passed through to GetSave unchanged, so tests can check what
  // the component writes or leaves.
  Call getSave(int32_t id, uint8_t** binary, int32_t* length, TransferProgress* progress = nullptr) {
    Call c;
    BStringHolder comment;
    c.status = link->GetSave(progress, id, &c.code, comment.put(), binary, length);
    c.comment = utf8(comment.view());
    return c;
  }

  Call signOut() {
    Call c;
    BStringHolder comment;
    c.status = link->SignoutUser(&c.code, comment.put());
    c.comment = utf8(comment.view());
    return c;
  }

  std::string lastBody() const { return ScriptedHttpPeer::bodyOf(peer.lastRequest()); }

  // Members are destroyed in reverse order, so the link is released first, then the peer, then the
  // component scope.
  com::ThreadScope components;
  ScriptedHttpPeer peer;
  Ref<ILink> link;
};

// Escaped characters in the user and password are sent still escaped. The provider from Initialize
// is added to the login, and sign-out later sends the kept session id in a typeid 4 message.
TEST_F(LinkTest, SignInSendsTheLoginMessageAndKeepsTheSessionId) {
  ASSERT_EQ(initialize().code, 0);
  const Call c = signIn("<msg typeid=\"3\"><sessionid>S-77</sessionid></msg>",
                        u"<?xml version=\"1.0\"?><signin><user>a&amp;b&lt;c</user><pass>p&gt;1</pass></signin>");
  EXPECT_EQ(c.status, com::kOk);
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.comment, "Signin Success");
  EXPECT_EQ(lastBody(), std::string(kD1) +
                            "<msg typeid=\"2\"><login><user>a&amp;b&lt;c</user><pass>p&gt;1</pass>"
                            "<provider>6</provider></login></msg>");

  peer.reply("<msg typeid=\"5\"/>");
  const Call out = signOut();
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.comment, "Success");
  EXPECT_EQ(lastBody(), std::string(kD1) + "<msg typeid=\"4\"><sessionid>S-77</sessionid><logout/></msg>");
}

TEST_F(LinkTest, InitializeTakesTheProviderAndSendsNothing) {
  const Call c = initialize();
  EXPECT_EQ(c.status, com::kOk);
  EXPECT_EQ(c.comment, "Initialize Success");
  EXPECT_EQ(peer.connections(), 0);
}

// With no session, sign-out is reported as a failure to send, code -2, the same result as a failed
// transport.
TEST_F(LinkTest, OperationsBeforeSignInFailToSend) {
  const Call c = signOut();
  EXPECT_EQ(c.status, com::kFail);
  EXPECT_EQ(c.code, -2);
  EXPECT_EQ(c.comment, "Failed to send HTTP Request");
}

// A transport failure gives -2: a bad status, a line that is no HTTP, or a body shorter than its
// Content-Length. A body that does not parse gives -5, and a message without a typeid, or a status
// without a code, gives -6. A status reply gives its code, read from the leading digits, with an
// empty code read as 0. Without a description the comment is the HTTP status text. Any other
// typeid counts as success, whatever it holds.
TEST_F(LinkTest, RepliesBecomeReturnCodesAndComments) {
  struct Case {
    std::string reply;  // whole HTTP reply when it starts with "HTTP/", else a 200 body
    int32_t code;
    std::string comment;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", -2, "Failed to send HTTP Request"},
      {"HTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\n<msg>", -2, "Failed to send HTTP Request"},
      {"HELLO\r\n\r\n", -2, "Failed to send HTTP Request"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<msg typeid=\"9\"/>", -2, "Failed to send HTTP Request"},
      {"", -5, "Bad data format returned"},
      {"<msg typeid=\"1\"><code>0</code>", -5, "Bad data format returned"},
      {"not xml at all", -5, "Bad data format returned"},
      {"<msg><code>0</code></msg>", -6, "Unrecognised XML Format"},
      {"<msg typeid=\"1\"><description>no code</description></msg>", -6, "Unrecognised XML Format"},
      {statusReply("-3", "Account locked"), -3, "Account locked"},
      {statusReply("13", "Server busy"), 13, "Server busy"},
      {statusReply("0", "All fine"), 0, "All fine"},
      {statusReply("-12abc", "x"), -12, "x"},
      {statusReply("", "empty code"), 0, "empty code"},
      {"HTTP/1.1 200 Fine\r\nContent-Length: 40\r\n\r\n<msg typeid=\"1\"><code>7</code></msg>    ", 7,
       "HTTP status code: 200, reason: Fine \r\n"},
      {"<msg typeid=\"9\"><whatever/></msg>", 0, "Success"},
      {"<msg typeid=\"10\"><code>-4</code><description>ignored</description></msg>", 0, "Success"},
  };
  ASSERT_EQ(signIn().code, 0);
  for (const auto& c : cases) {
    // rfind with position 0 tests whether the text starts with the prefix, so these go out as the
    // whole raw reply.
    if (c.reply.rfind("HTTP/", 0) == 0 || c.reply.rfind("HELLO", 0) == 0) peer.replyRaw(c.reply);
    else peer.reply(c.reply);
    const Call call = signOut();
    EXPECT_EQ(call.code, c.code) << c.reply;
    EXPECT_EQ(call.comment, c.comment) << c.reply;
    // Status is kOk exactly when the code is 0.
    EXPECT_EQ(call.status, c.code == 0 ? com::kOk : com::kFail) << c.reply;
  }
}

TEST_F(LinkTest, SignInReplyWithoutSessionIdIsUnrecognised) {
  const Call c = signIn("<msg typeid=\"3\"><nothing/></msg>");
  EXPECT_EQ(c.code, -6);
  EXPECT_EQ(c.comment, "Unrecognised XML Format");
  EXPECT_EQ(c.status, com::kFail);
}

// A status reply to the second sign-in leaves S-77 in place, and the next sign-out still sends it.
TEST_F(LinkTest, FailedSignInKeepsThePreviousSessionId) {
  ASSERT_EQ(signIn().code, 0);
  EXPECT_EQ(signIn(statusReply("-3", "Account locked")).code, -3);
  peer.reply("<msg typeid=\"5\"/>");
  signOut();
  EXPECT_NE(lastBody().find("<sessionid>S-77</sessionid>"), std::string::npos);
}

// After the 503 the session id is gone, so the next sign-out sends an empty sessionid element.
TEST_F(LinkTest, SignOutForgetsTheSessionEvenWhenItFails) {
  ASSERT_EQ(signIn().code, 0);
  peer.replyRaw("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(signOut().code, -2);
  peer.reply("<msg typeid=\"5\"/>");
  signOut();
  EXPECT_EQ(lastBody(), std::string(kD1) + "<msg typeid=\"4\"><sessionid></sessionid><logout/></msg>");
}

// The search document is wrapped in <sync> with its declaration dropped and its escaping kept. The
// <response> element of the typeid 11 reply comes back as its own document, with the CRLF in the
// description kept.
TEST_F(LinkTest, SynchronizeSendsTheSearchElementAndReturnsTheResponse) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply("<msg typeid=\"11\"><response><game><title id=\"4\">Zelda</title><saves><save id=\"9\"><name>A</name>"
             "<description>line one\r\nline two</description></save></saves></game></response></msg>");
  auto search = document(u"<?xml version=\"1.0\"?><search type=\"1\"><title>Zel&amp;da</title></search>");
  int32_t code = 99;
  BStringHolder comment;
  Ref<IUnknown> content;
  EXPECT_EQ(link->SynchronizeDbContent(unknown(search), &code, comment.put(), content.put()), com::kOk);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(utf8(comment.view()), "Success");
  EXPECT_EQ(lastBody(), std::string(kD1) +
                            "<msg typeid=\"10\"><sessionid>S-77</sessionid><sync><search type=\"1\"><title>Zel&amp;da</title>"
                            "</search></sync></msg>");
  auto result = content.query<com::IXmlDocument>(com::kIidXmlDocument);
  ASSERT_TRUE(result);
  EXPECT_EQ(utf8(com::nodeText(com::selectNode(result.get(), u"/response/game/title/@id").get())), "4");
  EXPECT_EQ(utf8(com::nodeText(com::selectNode(result.get(), u"//description").get())), "line one\r\nline two");
}

TEST_F(LinkTest, SynchronizeWithoutResponseGivesAnEmptyDocument) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply("<msg typeid=\"11\"><other/></msg>");
  // The update check's query: its empty kind pair goes out as the pair it was written as.
  auto search = document(u"<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\">"
                         u"<platform>GBA</platform><region>non</region><rom></rom></search>");
  int32_t code = 99;
  BStringHolder comment;
  Ref<IUnknown> content;
  EXPECT_EQ(link->SynchronizeDbContent(unknown(search), &code, comment.put(), content.put()), com::kOk);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lastBody(), std::string(kD1) +
                            "<msg typeid=\"10\"><sessionid>S-77</sessionid><sync><search caseSensitive=\"false\" "
                            "match=\"contains\"><platform>GBA</platform><region>non</region><rom></rom></search>"
                            "</sync></msg>");
  auto result = content.query<com::IXmlDocument>(com::kIidXmlDocument);
  ASSERT_TRUE(result);
  // A reply with no <response> element still returns a document, with no content, and a success
  // code.
  EXPECT_TRUE(com::nodeXml(result.get()).empty());
}

// A server may send anything: a reply nested deeper than any real one, or one made of nothing
// but tiny nodes, is refused as a bad reply, without a crash and without the cost of a tree.
TEST_F(LinkTest, HostileSearchRepliesAreRefusedCleanly) {
  ASSERT_EQ(signIn().code, 0);
  // Builds a reply nested exactly depth levels deep, counting msg and response; for example,
  // nested(4) gives msg, response and two levels of ab.
  const auto nested = [](size_t depth) {
    std::string text = "<msg typeid=\"11\"><response>";
    for (size_t i = 2; i < depth; ++i) text += "<ab>";
    for (size_t i = 2; i < depth; ++i) text += "</ab>";
    return text + "</response></msg>";
  };
  std::string tiny = "<msg typeid=\"11\"><response>";
  // 100000 empty elements, each four bytes, make a reply that is shallow but has a very large
  // number of nodes.
  for (int i = 0; i < 100000; ++i) tiny += "<a/>";
  tiny += "</response></msg>";
  struct Case {
    const char* what;
    std::string reply;
    int32_t code;
  };
  const Case cases[] = {
      {"200,000 levels deep", nested(200000), -5},
      {"one level too deep", nested(com::kMaxNetworkDocumentDepth + 1), -5},
      {"as deep as allowed", nested(com::kMaxNetworkDocumentDepth), 0},
      {"tiny nodes only", tiny, -5},
  };
  auto search = document(u"<search><title>x</title></search>");
  for (const Case& c : cases) {
    peer.reply(c.reply);
    int32_t code = 99;
    BStringHolder comment;
    Ref<IUnknown> content;
    EXPECT_EQ(link->SynchronizeDbContent(unknown(search), &code, comment.put(), content.put()),
              c.code == 0 ? com::kOk : com::kFail)
        << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(utf8(comment.view()), "Bad data format returned") << c.what;
      // Content is only checked on failure, where no document may be handed out.
      EXPECT_FALSE(content) << c.what;
    }
  }
  // The object stays usable.
  peer.reply("<msg typeid=\"11\"><response><game/></response></msg>");
  int32_t code = 99;
  BStringHolder comment;
  Ref<IUnknown> content;
  EXPECT_EQ(link->SynchronizeDbContent(unknown(search), &code, comment.put(), content.put()), com::kOk);
  EXPECT_EQ(utf8(com::nodeXml(content.query<com::IXmlDocument>(com::kIidXmlDocument).get())),
            "<response><game/></response>");
}

// The id document goes inside <request> of a typeid 11 message, and the typeid 12 reply's
// <response> is returned.
TEST_F(LinkTest, GetCheatsSendsTheIdElement) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply("<msg typeid=\"12\"><response><cheats/></response></msg>");
  auto ids = document(u"<cheatids><id>5</id></cheatids>");
  int32_t code = 99;
  BStringHolder comment;
  Ref<IUnknown> content;
  EXPECT_EQ(link->GetCheats(unknown(ids), &code, comment.put(), content.put()), com::kOk);
  EXPECT_EQ(lastBody(), std::string(kD1) +
                            "<msg typeid=\"11\"><sessionid>S-77</sessionid><request><cheatids><id>5</id></cheatids>"
                            "</request></msg>");
  auto result = content.query<com::IXmlDocument>(com::kIidXmlDocument);
  ASSERT_TRUE(result);
  EXPECT_EQ(utf8(com::nodeXml(result.get())), "<response><cheats/></response>");
}

TEST_F(LinkTest, DocumentArgumentsThatAreNotDocumentsSendNothing) {
  ASSERT_EQ(signIn().code, 0);
  const int before = peer.connections();
  auto search = document(u"<search/>");
  // A node of a document that is not itself a document, and so must be refused like a null
  // argument.
  auto node = com::selectNode(search.get(), u"/search");  // a node, not a document
  struct Case {
    IUnknown* argument;
  };
  // Each of the three document methods is tried with null and with a plain node; all give -10 with
  // the method's own comment and make no connection.
  for (IUnknown* argument : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(node.get())}) {
    int32_t code = 0;
    BStringHolder comment;
    Ref<IUnknown> content;
    EXPECT_EQ(link->SynchronizeDbContent(argument, &code, comment.put(), content.put()), com::kFail);
    EXPECT_EQ(code, -10);
    EXPECT_EQ(utf8(comment.view()), "Invalid pXmlSearch parmaeter");
    EXPECT_FALSE(content);
    EXPECT_EQ(link->GetCheats(argument, &code, comment.put(), content.put()), com::kFail);
    EXPECT_EQ(code, -10);
    EXPECT_EQ(utf8(comment.view()), "Invalid pXmlCheatsIds parameter");
    EXPECT_EQ(link->SubmitCheats(u"t", u"r", u"p", u"c", u"l", argument, &code, comment.put()), com::kFail);
    EXPECT_EQ(code, -10);
    EXPECT_EQ(utf8(comment.view()), "Invalid pXmlCheatData parameter");
  }
  EXPECT_EQ(peer.connections(), before);
}

TEST_F(LinkTest, GetSaveAndGetRomDecodeTheBinary) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply("<msg typeid=\"12\"><binary>Zm9v\r\nYmFy</binary></msg>");
  // Both outputs are preset to values no success leaves, so the test sees that both were written.
  uint8_t* binary = reinterpret_cast<uint8_t*>(1);
  int32_t length = -1;
  const Call c = getSave(42, &binary, &length);
  EXPECT_EQ(c.status, com::kOk);
  EXPECT_EQ(c.comment, "Success");
  EXPECT_EQ(lastBody(), std::string(kD2) +
                            "<msg typeid=\"11\"><sessionid>S-77</sessionid><request><save>42</save></request></msg>");
  // The CRLF inside the base64 text is skipped, so eight characters decode to the six bytes
  // "foobar".
  ASSERT_EQ(length, 6);
  EXPECT_EQ(std::string(binary, binary + length), "foobar");

  peer.reply("<msg typeid=\"12\"><binary>AQID</binary></msg>");
  int32_t code = 0;
  BStringHolder comment;
  // GetRom sends a negative id as it is, in a <rom> element of the same request message.
  EXPECT_EQ(link->GetRom(nullptr, -7, &code, comment.put(), &binary, &length), com::kOk);
  EXPECT_EQ(lastBody(), std::string(kD2) +
                            "<msg typeid=\"11\"><sessionid>S-77</sessionid><request><rom>-7</rom></request></msg>");
  ASSERT_EQ(length, 3);
  EXPECT_EQ(binary[0], 1);
  EXPECT_EQ(binary[2], 3);
}

// Whether an empty binary element succeeds depends on the object's own buffer. With no buffer, an
// empty element gives -7; once the third case has made one, <binary/> gives -8 and
// <binary></binary> succeeds. A binary element that is never closed makes the reply unparseable,
// so it gives -5. A status reply gives its own code. On any failure the outputs are left null and
// zero.
TEST_F(LinkTest, BinaryFailures) {
  ASSERT_EQ(signIn().code, 0);
  struct Case {
    std::string reply;
    int32_t code;
    std::string comment;
  };
  // The object has no buffer yet, then gets one by the third case.
  const Case cases[] = {
      {"<msg typeid=\"12\"><nobinary/></msg>", -9, "No binary data returned"},
      {"<msg typeid=\"12\"><binary/></msg>", -7, "Unable to allocate binary buffer"},
      {"<msg typeid=\"12\"><binary>AAAA</binary></msg>", 0, "Success"},
      {"<msg typeid=\"12\"><binary/></msg>", -8, "Unable to decode binary data"},
      {"<msg typeid=\"12\"><binary></binary></msg>", 0, "Success"},
      {"<msg typeid=\"12\"><binary>QUJD</msg>", -5, "Bad data format returned"},
      {statusReply("-21", "No such save"), -21, "No such save"},
      // Text that is no base64 is not decoded to a few stray bytes.
      {"<msg typeid=\"12\"><binary>this is not base64!</binary></msg>", -8, "Unable to decode binary data"},
      {"<msg typeid=\"12\"><binary>Zm9v\xE9</binary></msg>", -8, "Unable to decode binary data"},
  };
  for (const auto& c : cases) {
    peer.reply(c.reply);
    uint8_t* binary = nullptr;
    int32_t length = 0;
    const Call call = getSave(1, &binary, &length);
    EXPECT_EQ(call.code, c.code) << c.reply;
    EXPECT_EQ(call.comment, c.comment) << c.reply;
    if (c.code != 0) {
      EXPECT_EQ(binary, nullptr) << c.reply;
      EXPECT_EQ(length, 0) << c.reply;
    }
  }
}

// 400 base64 characters decode to 300 bytes. The one byte of the second reply is written into the
// same buffer, which is still large enough, and the same pointer is returned for it.
TEST_F(LinkTest, BinaryBufferIsReusedWhileItIsLargeEnough) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply("<msg typeid=\"12\"><binary>" + std::string(400, 'Q') + "</binary></msg>");
  uint8_t* first = nullptr;
  int32_t length = 0;
  ASSERT_EQ(getSave(1, &first, &length).code, 0);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(first[0], 0x41);

  peer.reply("<msg typeid=\"12\"><binary>/w==</binary></msg>");
  uint8_t* second = nullptr;
  ASSERT_EQ(getSave(2, &second, &length).code, 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(first[0], 0xFF);  // the first image's bytes are overwritten
}

// The binary text is taken out of the reply as it comes in reads of 51200 bytes; a tag cut
// between two reads is still found, and what follows the element still reaches the parser.
TEST_F(LinkTest, BinaryTagsCutBetweenReadsAreFound) {
  ASSERT_EQ(signIn().code, 0);
  const std::string text = "Zm9vYmFy";
  for (const size_t openCut : {size_t{1}, size_t{4}, size_t{7}}) {
    for (const size_t closeCut : {size_t{1}, size_t{5}, size_t{8}}) {
      SCOPED_TRACE(std::to_string(openCut) + " " + std::to_string(closeCut));
      // "<msg typeid=\"12\">" and blanks up to the first cut, base64 blanks up to the second.
      std::string body = "<msg typeid=\"12\">";
      // Pads the body so that "<binary>" starts openCut bytes before the end of the first read.
      // For example, openCut 4 leaves "<bin" in the first read and "ary>" in the second.
      body.append(kReadChunkBytes - openCut - body.size(), ' ');
      body += "<binary>" + text;
      // Pads with newlines so that "</binary>" starts closeCut bytes before the end of the second
      // read. With closeCut 8, only ">" falls into the third read.
      body.append(2 * kReadChunkBytes - closeCut - body.size(), '\n');
      body += "</binary><name>after</name></msg>";
      peer.reply(body);
      uint8_t* binary = nullptr;
      int32_t length = 0;
      ASSERT_EQ(getSave(1, &binary, &length).code, 0);
      EXPECT_EQ(std::string(binary, binary + length), "foobar");
    }
  }
}

// Each call lacks one required output or input. All of them fail before writing the code or
// comment and before connecting, which is why code stays 777 and the comment stays empty.
TEST_F(LinkTest, MissingRequiredArgumentsFailWithoutTouchingAnything) {
  int32_t code = 777;
  BStringHolder comment;
  uint8_t* binary = nullptr;
  EXPECT_EQ(link->GetSave(nullptr, 1, &code, comment.put(), &binary, nullptr), com::kFail);
  EXPECT_EQ(link->GetRom(nullptr, 1, &code, comment.put(), nullptr, nullptr), com::kFail);
  EXPECT_EQ(link->Initialize(nullptr, &code, comment.put()), com::kFail);
  EXPECT_EQ(link->SigninUser(nullptr, u"http://x/", &code, comment.put()), com::kFail);
  EXPECT_EQ(link->SubmitSave(nullptr, u"", u"", u"", u"", u"", nullptr, 0, &code, comment.put()), com::kFail);
  EXPECT_EQ(link->SignoutUser(nullptr, comment.put()), com::kFail);
  EXPECT_EQ(link->SignoutUser(&code, nullptr), com::kFail);
  EXPECT_EQ(code, 777);
  EXPECT_TRUE(comment.empty());
  EXPECT_EQ(peer.connections(), 0);
}

// The text arguments are escaped in their elements. The cheat document goes inside <cheats> whole,
// with its own XML declaration in the middle of the message.
TEST_F(LinkTest, SubmitCheatsSendsTheWholeDocument) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply(statusReply("0", "Thanks"));
  auto cheats = document(u"<?xml version=\"1.0\"?><cheats><cheat name=\"Inf &amp; HP\">0123</cheat></cheats>");
  int32_t code = 99;
  BStringHolder comment;
  EXPECT_EQ(link->SubmitCheats(u"Game <1>", u"EU", u"GBA", u"a & b", u"en", unknown(cheats), &code, comment.put()),
            com::kOk);
  EXPECT_EQ(utf8(comment.view()), "Thanks");
  EXPECT_EQ(lastBody(), std::string(kD2) +
                            "<msg typeid=\"13\"><sessionid>S-77</sessionid><submit><title>Game &lt;1&gt;</title>"
                            "<region>EU</region><platform>GBA</platform><comments>a &amp; b</comments>"
                            "<language>en</language><cheats><?xml version=\"1.0\"?><cheats>"
                            "<cheat name=\"Inf &amp; HP\">0123</cheat></cheats></cheats></submit></msg>");
}

TEST_F(LinkTest, SubmitSaveSendsTheDataInBase64) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply(statusReply("0", "Stored"));
  const uint8_t data[] = {'f', 'o', 'o', 'b', 'a'};
  int32_t code = 99;
  BStringHolder comment;
  // The five bytes "fooba" are sent as the eight characters "Zm9vYmE=", with the padding included.
  EXPECT_EQ(link->SubmitSave(nullptr, u"T", u"R", u"P", u"C", u"L", data, 5, &code, comment.put()), com::kOk);
  EXPECT_EQ(lastBody(), std::string(kD2) +
                            "<msg typeid=\"13\"><sessionid>S-77</sessionid><submit><save><title>T</title><region>R</region>"
                            "<platform>P</platform><comments>C</comments><language>L</language>"
                            "<binary>Zm9vYmE=</binary></save></submit></msg>");

  peer.reply(statusReply("0", "Stored"));
  EXPECT_EQ(link->SubmitSave(nullptr, u"T", u"R", u"P", u"C", u"L", data, 0, &code, comment.put()), com::kOk);
  EXPECT_NE(lastBody().find("<binary></binary>"), std::string::npos);

  const int before = peer.connections();
  // A negative length is refused with -7 before any message is built or sent.
  EXPECT_EQ(link->SubmitSave(nullptr, u"T", u"R", u"P", u"C", u"L", data, -1, &code, comment.put()), com::kFail);
  EXPECT_EQ(code, -7);
  EXPECT_EQ(utf8(comment.view()), "Unable to allocate binary buffer");
  EXPECT_EQ(peer.connections(), before);
}

TEST_F(LinkTest, LargeSaveGoesOutWholeWithoutAskingToContinue) {
  ASSERT_EQ(signIn().code, 0);
  peer.reply(statusReply("0", "Stored"));
  // 3 MiB of 0x5A bytes, a multiple of three, so every group of three encodes to "Wlpa" without
  // padding, 1048576 groups in all.
  const std::vector<uint8_t> data(3 << 20, 0x5A);
  int32_t code = 99;
  BStringHolder comment;
  EXPECT_EQ(link->SubmitSave(nullptr, u"T", u"R", u"P", u"C", u"L", data.data(), static_cast<int32_t>(data.size()),
                             &code, comment.put()),
            com::kOk);
  const std::string request = peer.lastRequest();
  // No "Expect:" header is sent, so the body follows the head at once and does not wait for a
  // continue from the server.
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
  const std::string body = ScriptedHttpPeer::bodyOf(request);
  std::string expected = std::string(kD2) +
                         "<msg typeid=\"13\"><sessionid>S-77</sessionid><submit><save><title>T</title><region>R</region>"
                         "<platform>P</platform><comments>C</comments><language>L</language><binary>";
  for (size_t i = 0; i < data.size() / 3; ++i) expected += "Wlpa";
  expected += "</binary></save></submit></msg>";
  // Compared with EXPECT_TRUE so that a failure prints only the two sizes and not megabytes of
  // text.
  EXPECT_TRUE(body == expected) << body.size() << " " << expected.size();
  EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
}

// A node given in place of a document makes Initialize and SigninUser fail with -1 and "Exception
// in" and the method's name, not with the -10 that the search and cheat methods give.
TEST_F(LinkTest, UnexpectedArgumentsGiveTheOperationsExceptionText) {
  auto doc = document(u"<init/>");
  auto node = com::selectNode(doc.get(), u"/init");
  int32_t code = 0;
  BStringHolder comment;
  EXPECT_EQ(link->Initialize(node.get(), &code, comment.put()), com::kFail);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(utf8(comment.view()), "Exception in Initialize");
  EXPECT_EQ(link->SigninUser(node.get(), peer.wideUrl().c_str(), &code, comment.put()), com::kFail);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(utf8(comment.view()), "Exception in SigninUser");
}

TEST_F(LinkTest, ProgressOfADownload) {
  ASSERT_EQ(signIn().code, 0);
  struct Progress final : TransferProgress {
    void Begin(int32_t total) override { calls.push_back("Begin " + std::to_string(total)); }
    void Advance(int32_t received) override { calls.push_back("Advance " + std::to_string(received)); }
    void Finish() override { calls.push_back("Finish"); }
    std::vector<std::string> calls;
  } progress;
  const std::string body = "<msg typeid=\"12\"><binary>" + std::string(60000, 'A') + "</binary></msg>";
  peer.reply(body);
  uint8_t* binary = nullptr;
  int32_t length = 0;
  ASSERT_EQ(getSave(3, &binary, &length, &progress).code, 0);
  // 60000 base64 characters decode to 45000 bytes. The reply is longer than one 51200-byte read,
  // so one Advance comes between Begin and the final total.
  EXPECT_EQ(length, 45000);
  const std::string total = std::to_string(body.size());
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"Begin " + total, "Advance 51200", "Advance " + total, "Finish"}));

  progress.calls.clear();
  peer.replyRaw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(getSave(3, &binary, &length, &progress).code, -2);
  // As in the exchange tests, a bad status still closes the progress with Finish and nothing else.
  EXPECT_EQ(progress.calls, std::vector<std::string>{"Finish"});
}

TEST_F(LinkTest, EveryMessageIsOneLine) {
  ASSERT_EQ(signIn().code, 0);
  // Covers every request the peer has recorded, here the sign-in, since no CR or LF may appear in
  // any body.
  for (const auto& request : peer.requests()) {
    EXPECT_EQ(ScriptedHttpPeer::bodyOf(request).find_first_of("\r\n"), std::string::npos);
  }
}

// The interface's slots as a client without our headers sees them: a table of plain functions.
TEST_F(LinkTest, OperationsSitInTheirSlots) {
  using InitializeSlot = Status (*)(void*, IUnknown*, int32_t*, BString*);
  using SignoutSlot = Status (*)(void*, int32_t*, BString*);
  // Reads the object's first word as a pointer to its table of functions. Slots 0 to 2 are the
  // IUnknown methods, so Initialize sits at 3 and SignoutUser at 11.
  void** table = *reinterpret_cast<void***>(link.get());
  auto doc = document(kInit);
  int32_t code = 5;
  BStringHolder comment;
  EXPECT_EQ(reinterpret_cast<InitializeSlot>(table[3])(link.get(), doc.get(), &code, comment.put()), com::kOk);
  EXPECT_EQ(utf8(comment.view()), "Initialize Success");
  // Not signed in, so sign-out through the table fails with the same comment as a direct call.
  EXPECT_EQ(reinterpret_cast<SignoutSlot>(table[11])(link.get(), &code, comment.put()), com::kFail);
  EXPECT_EQ(utf8(comment.view()), "Failed to send HTTP Request");
}

TEST(LinkObject, TransportLimitsApplyToMessages) {
  ScriptedHttpPeer peer;
  // Built directly, not through the component system, so its transport settings can be changed;
  // AddRef brings the count to one, and Release must return 0 at the end.
  auto* link = new Link();
  link->AddRef();
  // Ten bytes is far less than the reply's size, so sign-in fails as a failure to send, code -2,
  // and no session is kept.
  link->transport().maxReplyBytes = 10;
  peer.reply("<msg typeid=\"3\"><sessionid>S</sessionid></msg>");
  auto doc = com::parseXmlDocument(u"<signin><user>u</user><pass>p</pass></signin>");
  int32_t code = 0;
  BStringHolder comment;
  EXPECT_EQ(link->SigninUser(doc.get(), peer.wideUrl().c_str(), &code, comment.put()), com::kFail);
  EXPECT_EQ(code, -2);
  EXPECT_EQ(link->Release(), 0u);
}

// A server that sends its sign-in reply one byte every 5 s does not hold the sign-in until the
// reply is complete: the floor on the rate ends it within its first window.
TEST(LinkObject, SigninToAServerThatTricklesItsReplyEnds) {
  platform::ManualClock clock;
  ScriptedHttpPeer peer;
  const std::string body = "<msg typeid=\"3\"><sessionid>S</sessionid></msg>";
  std::vector<std::string> pieces;
  // Twelve one-byte pieces, then the rest of the body, each after a 5 s step on the clock.
  for (size_t i = 0; i < 12; ++i) pieces.push_back(body.substr(i, 1));
  pieces.push_back(body.substr(12));
  peer.script({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n", false, {}, pieces,
               [&] { clock.advance(5000); }});
  auto* link = new Link();
  link->AddRef();
  link->transport().clock = &clock;
  auto doc = com::parseXmlDocument(u"<signin><user>u</user><pass>p</pass></signin>");
  int32_t code = 0;
  BStringHolder comment;
  EXPECT_EQ(link->SigninUser(doc.get(), peer.wideUrl().c_str(), &code, comment.put()), com::kFail);
  EXPECT_EQ(code, -2);
  EXPECT_EQ(utf8(comment.view()), "Failed to send HTTP Request");
  // The exchange ends before the clock reaches the stall timeout, so it was the rate floor that
  // ended it and not a stall.
  EXPECT_LT(clock.tickMs(), TransportSettings::kStallTimeoutMs);
  EXPECT_EQ(link->Release(), 0u);
}

}  // namespace
}  // namespace tovrik::vestrel
