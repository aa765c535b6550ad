/*
 * Exercises the XML document component through its interfaces and the helpers selectNode, nodeText
 * and nodeXml. LoadXml returns kOk even on bad text and reports well-formedness through its flag.
 * Paths select the first matching node, and serialisation keeps CR, non-ASCII characters and the
 * written form of empty elements. SetDocumentElement moves an element into another document and
 * leaves nodes outside it usable; parsing and moving both cope with depths of 200,000.
 * parseNetworkDocument adds bounds on depth and on nodes per byte.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/com/component_system.h"
#include "platform/com/utf16.h"
#include "platform/com/xml_document.h"

namespace tovrik::com {
namespace {

std::string utf8(std::u16string_view text) { return text::utf16ToUtf8(text); }

// Records a failure for text that is not well-formed but still returns the document, so the later
// checks run.
Ref<IXmlDocument> load(std::u16string_view text) {
  bool ok = false;
  auto doc = parseXmlDocument(text, &ok);
  EXPECT_TRUE(ok) << utf8(text);
  return doc;
}

// "(none)" marks a path that matched nothing, as distinct from a node whose text is empty.
std::string textAt(IXmlNode* from, std::u16string_view path) {
  auto node = selectNode(from, path);
  return node ? utf8(nodeText(node.get())) : std::string("(none)");
}

TEST(XmlDocument, ReportsWhetherTheTextWasWellFormed) {
  struct Case {
    const char16_t* text;
    bool wellFormed;
  };
  // Leading whitespace and a trailing CRLF are allowed. Empty text, bare text, an unclosed or
  // mismatched tag, two roots, a repeated attribute and text after the root are not.
  const Case cases[] = {
      {u"<msg typeid=\"1\"><code>0</code></msg>", true},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><msg/>", true},
      {u"  <msg/>\r\n", true},
      {u"", false},
      {u"just text", false},
      {u"<msg>", false},
      {u"<a></b>", false},
      {u"<a/><b/>", false},
      {u"<a x=\"1\" x=\"2\"/>", false},
      {u"<msg/>trailing", false},
  };
  for (const auto& c : cases) {
    auto doc = newXmlDocument();
    ASSERT_TRUE(doc);
    // Starting from the opposite of the expected answer catches a LoadXml that leaves the flag
    // untouched.
    bool ok = !c.wellFormed;
    EXPECT_EQ(doc->LoadXml(c.text, &ok), kOk);
    EXPECT_EQ(ok, c.wellFormed) << utf8(c.text);
    // A refused text leaves the document without content, so it serialises to nothing.
    if (!ok) {
      EXPECT_TRUE(nodeXml(doc.get()).empty()) << utf8(c.text);
    }
  }
}

TEST(XmlDocument, SelectsTheFirstNodeForAPath) {
  auto doc = load(u"<msg typeid=\"1\"><a><code>-3</code></a><code>7</code><description>x &amp; y</description>"
                  u"<provider id=\"6\">Kel<b>v</b>ane</provider></msg>");
  EXPECT_EQ(textAt(doc.get(), u"/msg/@typeid"), "1");
  // //code matches both the nested -3 and the later 7; the first in document order wins.
  EXPECT_EQ(textAt(doc.get(), u"//code"), "-3");
  EXPECT_EQ(textAt(doc.get(), u"//description"), "x & y");
  EXPECT_EQ(textAt(doc.get(), u"//provider/@id"), "6");
  // An element's text joins the text of all its descendants: "Kel", "v" and "ane".
  EXPECT_EQ(textAt(doc.get(), u"//provider"), "Kelvane");
  EXPECT_EQ(textAt(doc.get(), u"//missing"), "(none)");
  EXPECT_EQ(textAt(doc.get(), u"/other/@typeid"), "(none)");
  Ref<IXmlNode> node;
  // A path that cannot be parsed is an error rather than an empty match, and the out node stays
  // empty.
  EXPECT_EQ(doc->SelectSingleNode(u"//[", node.put()), kFail);
  EXPECT_FALSE(node);
}

TEST(XmlDocument, KeepsCarriageReturnLineFeedInText) {
  // A lone CR and a CRLF are both kept as written, not turned into LF.
  auto doc = load(u"<d>line one\r\nline two\rthree\nfour</d>");
  EXPECT_EQ(textAt(doc.get(), u"//d"), "line one\r\nline two\rthree\nfour");
  // The same text comes back after serialising and parsing again.
  auto again = load(nodeXml(doc.get()));
  EXPECT_EQ(textAt(again.get(), u"//d"), "line one\r\nline two\rthree\nfour");
}

TEST(XmlDocument, SerialisesNodesAndDocuments) {
  auto doc = load(u"<?xml version=\"1.0\"?><search type=\"1\"><title>A &lt;B&gt; &amp; C</title><empty/></search>");
  // Serialising the whole document keeps its declaration and writes the entities back in escaped
  // form.
  EXPECT_EQ(utf8(nodeXml(doc.get())),
            "<?xml version=\"1.0\"?><search type=\"1\"><title>A &lt;B&gt; &amp; C</title><empty/></search>");
  // The root element alone is written without the declaration, and an attribute alone is written
  // as name="value".
  EXPECT_EQ(utf8(nodeXml(selectNode(doc.get(), u"/*").get())),
            "<search type=\"1\"><title>A &lt;B&gt; &amp; C</title><empty/></search>");
  EXPECT_EQ(utf8(nodeXml(selectNode(doc.get(), u"/search/@type").get())), "type=\"1\"");
  auto plain = load(u"<a>\u00E9\u20AC</a>");
  // Non-ASCII characters are written as themselves, not as character references.
  EXPECT_EQ(nodeXml(plain.get()), u"<a>\u00E9\u20AC</a>");
}

TEST(XmlDocument, EmptyElementsKeepTheFormTheyWereWrittenIn) {
  const char16_t* const texts[] = {
      u"<search match=\"a/>b\" c='>'><rom></rom><save/><t x=\"1\" /><u\n></u\n><v>1</v></search>",
      u"<?xml version=\"1.0\"?><search><region>non</region><rom></rom></search>",
  };
  // Whitespace inside tags is dropped and single quotes become double. A '>' or '/>' within an
  // attribute value does not end the tag. <rom></rom> stays a pair and <save/> stays short.
  const char* const expected[] = {
      "<search match=\"a/>b\" c=\">\"><rom></rom><save/><t x=\"1\"/><u></u><v>1</v></search>",
      "<search><region>non</region><rom></rom></search>",
  };
  for (size_t i = 0; i < std::size(texts); ++i) {
    auto doc = load(texts[i]);
    EXPECT_EQ(utf8(nodeXml(selectNode(doc.get(), u"/*").get())), expected[i]);
    // Both forms of an empty element have empty text, not "(none)".
    EXPECT_EQ(textAt(doc.get(), u"//rom"), "");
  }
  // The pair survives the move into a new document.
  auto reply = load(u"<msg typeid=\"11\"><response><game></game></response></msg>");
  auto content = newXmlDocument();
  // The moved element keeps its pair form in the new document.
  ASSERT_EQ(content->SetDocumentElement(selectNode(reply.get(), u"//response").get()), kOk);
  EXPECT_EQ(utf8(nodeXml(content.get())), "<response><game></game></response>");
}

TEST(XmlDocument, MovesAnElementInAsRoot) {
  auto reply = load(u"<msg typeid=\"11\"><response><game id=\"4\"/></response><tail/></msg>");
  auto response = selectNode(reply.get(), u"//response");
  auto game = selectNode(reply.get(), u"//game");
  ASSERT_TRUE(response);
  auto content = newXmlDocument();
  ASSERT_EQ(content->SetDocumentElement(response.get()), kOk);
  EXPECT_EQ(utf8(nodeXml(content.get())), "<response><game id=\"4\"/></response>");
  // The element is gone from its old document, and what was around it stays.
  EXPECT_EQ(utf8(nodeXml(reply.get())), "<msg typeid=\"11\"><tail/></msg>");
  // The moved node now stands for the element in its new document; others inside it went with it.
  EXPECT_EQ(textAt(response.get(), u"game/@id"), "4");
  // A node for a descendant, taken before the move, no longer serialises to anything.
  EXPECT_TRUE(nodeXml(game.get()).empty());

  // An attribute or a document cannot become a root.
  auto attribute = selectNode(content.get(), u"//@id");
  // Only an element is accepted: an attribute or a whole document gives kFail, and null gives
  // kNullPointer.
  EXPECT_EQ(content->SetDocumentElement(attribute.get()), kFail);
  EXPECT_EQ(content->SetDocumentElement(reply.get()), kFail);
  EXPECT_EQ(content->SetDocumentElement(nullptr), kNullPointer);
}

TEST(XmlDocument, NodesKeepTheirDocumentAlive) {
  Ref<IXmlNode> code;
  {
    auto doc = load(u"<msg><code>42</code></msg>");
    code = selectNode(doc.get(), u"//code");
  }
  // The node's reference keeps the document alive after the last document reference has gone.
  EXPECT_EQ(utf8(nodeText(code.get())), "42");
}

TEST(XmlDocument, AnswersOnlyForItsOwnInterfaces) {
  auto doc = newXmlDocument();
  void* raw = nullptr;
  // An unsupported interface gives kNoInterface and clears the out pointer.
  EXPECT_EQ(doc->QueryInterface(kIidClassFactory, &raw), kNoInterface);
  EXPECT_EQ(raw, nullptr);
  Ref<IUnknown> unknown = Ref<IXmlDocument>(doc).query<IUnknown>(kIidUnknown);
  ASSERT_TRUE(unknown);
  // Asking for IUnknown returns the same pointer as the document.
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(doc.get()));

  auto node = selectNode(load(u"<a/>").get(), u"/a");
  // A node answers for IXmlNode but not for IXmlDocument.
  EXPECT_FALSE(node.query<IXmlDocument>(kIidXmlDocument));
  EXPECT_TRUE(node.query<IXmlNode>(kIidXmlNode));
}

TEST(XmlDocument, CreatedByClassIdThroughTheComponentSystem) {
  // Creation by class id needs the component system started on this thread.
  ThreadScope components;
  auto doc = createInstance<IXmlDocument>(kClsidXmlDocument, kIidXmlDocument);
  ASSERT_TRUE(doc);
  bool ok = false;
  EXPECT_EQ(doc->LoadXml(u"<init/>", &ok), kOk);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace tovrik::com

namespace tovrik::com {
namespace {

TEST(XmlDocument, DeeplyNestedReplyIsHandledWithoutRecursion) {
  // Parsing, the path search, the text and the serialiser each have to walk all 200,000 levels.
  constexpr int kDepth = 200000;
  std::u16string text;
  for (int i = 0; i < kDepth; ++i) text += u"<a>";
  text += u"<code>5</code>";
  for (int i = 0; i < kDepth; ++i) text += u"</a>";
  auto doc = load(text);
  EXPECT_EQ(textAt(doc.get(), u"//code"), "5");
  EXPECT_EQ(utf8(nodeText(doc.get())), "5");
  // The text has no declaration or whitespace, so serialising reproduces it character for
  // character.
  EXPECT_EQ(nodeXml(doc.get()).size(), text.size());
}

}  // namespace
}  // namespace tovrik::com

namespace tovrik::com {
namespace {

// A deep element moves into another document without the recursion that would overflow the
// stack, and leaves its old document behind as it was around it.
TEST(XmlDocument, MovesADeepElementWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::u16string text = u"<msg typeid=\"11\"><response>";
  for (int i = 0; i < kDepth; ++i) text += u"<a>";
  text += u"<code>5</code>";
  for (int i = 0; i < kDepth; ++i) text += u"</a>";
  text += u"</response><tail/></msg>";
  auto reply = load(text);
  auto response = selectNode(reply.get(), u"//response");
  auto content = newXmlDocument();
  ASSERT_EQ(content->SetDocumentElement(response.get()), kOk);
  EXPECT_EQ(utf8(nodeXml(reply.get())), "<msg typeid=\"11\"><tail/></msg>");
  EXPECT_EQ(textAt(content.get(), u"//code"), "5");
  // The new document holds only the response element. Its length is the input's less the <msg
  // typeid="11"> and </msg> wrapper and the <tail/> left behind.
  EXPECT_EQ(nodeXml(content.get()).size(), text.size() - std::u16string_view(u"<msg typeid=\"11\"></msg><tail/>").size());
  // And back again, within one document.
  ASSERT_EQ(content->SetDocumentElement(selectNode(content.get(), u"//code").get()), kOk);
  EXPECT_EQ(utf8(nodeXml(content.get())), "<code>5</code>");
}

// The nodes handed out for what stays behind go on standing for it in the old document.
TEST(XmlDocument, NodesOutsideAMovedElementStayWithTheirDocument) {
  auto reply = load(u"<msg typeid=\"11\"><head a=\"1\" b=\"2\"/><response><game/></response><tail>t</tail></msg>");
  auto type = selectNode(reply.get(), u"/msg/@typeid");
  auto second = selectNode(reply.get(), u"//head/@b");
  auto tail = selectNode(reply.get(), u"//tail");
  auto msg = selectNode(reply.get(), u"/msg");
  auto content = newXmlDocument();
  ASSERT_EQ(content->SetDocumentElement(selectNode(reply.get(), u"//response").get()), kOk);
  // Handles taken before the move, to an attribute, an element and the root of the old document,
  // keep working afterwards.
  EXPECT_EQ(utf8(nodeText(type.get())), "11");
  EXPECT_EQ(utf8(nodeXml(second.get())), "b=\"2\"");
  EXPECT_EQ(utf8(nodeXml(msg.get())), "<msg typeid=\"11\"><head a=\"1\" b=\"2\"/><tail>t</tail></msg>");
  EXPECT_EQ(textAt(msg.get(), u"tail"), "t");
  // What stayed can move on in turn.
  auto other = newXmlDocument();
  ASSERT_EQ(other->SetDocumentElement(tail.get()), kOk);
  EXPECT_EQ(utf8(nodeXml(other.get())), "<tail>t</tail>");
  EXPECT_EQ(utf8(nodeXml(reply.get())), "<msg typeid=\"11\"><head a=\"1\" b=\"2\"/></msg>");
  EXPECT_EQ(utf8(nodeXml(content.get())), "<response><game/></response>");
}

// Elements nested `depth` levels, each named so that they stay within the node bound.
std::string nested(size_t depth) {
  // Each level costs 9 bytes, "<ab></ab>", more than the 8 bytes per element of the densest
  // allowed case, so only depth can fail these texts.
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "<ab>";
  for (size_t i = 0; i < depth; ++i) text += "</ab>";
  return text;
}

std::string repeated(std::string_view piece, int times) {
  // Wraps `times` copies of the piece in one <r> root element.
  std::string text = "<r>";
  for (int i = 0; i < times; ++i) text += piece;
  return text + "</r>";
}

// A document from the network is bounded in depth and in nodes per byte, whatever its form.
TEST(XmlDocument, NetworkDocumentsAreBounded) {
  struct Case {
    const char* what;
    std::string text;
    NetworkParse outcome;
  };
  // Depth is bounded at exactly kMaxNetworkDocumentDepth levels, with one more level failing. For
  // density, "<abcde/>" at 8 bytes per element passes while "<abcd/>" at 7 fails, and "x<b/>"
  // counts a text and an element in 5 bytes.
  const Case cases[] = {
      {"a search reply", "<msg typeid=\"11\"><response><game><title id=\"4\">Zelda</title><saves><save id=\"9\">"
                         "<name>A</name><description>one\r\ntwo</description></save></saves></game></response></msg>",
       NetworkParse::Ok},
      {"short saves", repeated("<save id=\"1\"><name>A</name></save>", 10000), NetworkParse::Ok},
      {"empty pairs", repeated("<rom></rom>", 10000), NetworkParse::Ok},
      {"as deep as allowed", nested(kMaxNetworkDocumentDepth), NetworkParse::Ok},
      {"one level deeper", nested(kMaxNetworkDocumentDepth + 1), NetworkParse::TooDeep},
      {"200,000 levels", nested(200000), NetworkParse::TooDeep},
      {"as dense as allowed", repeated("<abcde/>", 10000), NetworkParse::Ok},
      {"denser", repeated("<abcd/>", 10000), NetworkParse::TooManyNodes},
      {"tiny elements", repeated("<a/>", 10000), NetworkParse::TooManyNodes},
      {"tiny texts", repeated("x<b/>", 10000), NetworkParse::TooManyNodes},
      // Checked for names given twice in time linear in their number.
      {"many attributes", "<r " + [] {
         std::string attributes;
         // Builds 100,000 distinct attributes a0='' a1='' and so on for a single element.
         for (int i = 0; i < 100000; ++i) attributes += "a" + std::to_string(i) + "='' ";
         return attributes;
       }() + "/>",
       NetworkParse::Ok},
      {"an attribute twice", "<root first='1' second='2' first='3'/>", NetworkParse::NotWellFormed},
      // Markup inside a quoted value is no node; quotes in a comment hide nothing.
      {"markup in a value", "<r v=\"" + repeated("<a/>", 10000) + "\"/>", NetworkParse::Ok},
      {"quote in a comment", "<r><!-- \" -->" + repeated("<a/>", 10000) + "</r>", NetworkParse::TooManyNodes},
      {"not well-formed", "<msg><code>", NetworkParse::NotWellFormed},
  };
  for (const Case& c : cases) {
    NetworkParse outcome = NetworkParse::Ok;
    const auto document = parseNetworkDocument(c.text, outcome);
    EXPECT_EQ(outcome, c.outcome) << c.what;
    // A document comes back exactly when the outcome is Ok.
    EXPECT_EQ(static_cast<bool>(document), c.outcome == NetworkParse::Ok) << c.what;
  }
  NetworkParse outcome = NetworkParse::NotWellFormed;
  // Narrow text is accepted, and the result answers paths like any other document.
  const auto reply = parseNetworkDocument("<msg typeid=\"1\"><code>-3</code></msg>", outcome);
  EXPECT_EQ(textAt(reply.get(), u"//code"), "-3");
}

}  // namespace
}  // namespace tovrik::com
